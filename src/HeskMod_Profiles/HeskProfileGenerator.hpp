// Life cycle of the atmospheric column of one forecast grid point, and interpolation of
// any quantity from the pressure levels of one column to another set of pressures.
//
// A column is created once with its level and absorber counts, filled per grid point,
// copied into the per-model corner slots and destroyed at the end of the run. Copies
// between columns of the same sizes reuse the destination's arrays, so a run that
// refills the same columns allocates nothing after the first grid point.
//
// Interpolation: gen_interpol_weights finds for every target pressure its interval of
// the source column (linear in ln p, the surface at surface_pressure being the lowest
// node, never extrapolating); apply_interpol_weights then gives any quantity of the
// source column at the targets with those weights.
#pragma once

#include <cstdint>
#include <span>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskProfileGenerator {

// Size z, P, T, altitude_weight, A(1..n_absorbers) and the eight aerosol arrays to
// n_levels elements each (a present array is released first) and store the counts.
// A level count below 1 or an absorber count outside 0 to 10 allocates nothing and
// gives status 1 after a warning line on the log channel; a failed allocation writes
// its warning line. Result 0 when every array was sized, and only then is_allocated 1.
std::int32_t create_profile(std::int32_t n_levels, std::int32_t n_absorbers, HeskGlobals::NwpProfile& profile);

// Release the level arrays z, P, T and the absorber arrays A(1..n_absorbers) that are
// present; is_allocated becomes 0, n_levels and n_absorbers stay. A failed release
// writes a warning line to the log channel. Result: 0, or the status of the last
// failed release. The aerosol arrays and altitude_weight are not touched.
std::int32_t destroy_profile(HeskGlobals::NwpProfile& profile);

// Copy a column by value into dst: every field, and the contents of every array. An
// array of dst of the source's size is reused; any other is released and made anew.
void copy_profile(const HeskGlobals::NwpProfile& src, HeskGlobals::NwpProfile& dst);

// The surface level of a column: the index of the last level whose pressure does not
// exceed surface_pressure, minus one, at least 1; n_levels when no level qualifies.
std::int32_t surface_level(const HeskGlobals::NwpProfile& profile);

// Interval index and weight of each of the n_target target pressures (hPa) in the
// source column of the profile (n_levels, P, surface_pressure), and k_below, the first
// source level below the surface (n_levels + 1 when none is). A column that starts at
// the surface (P(1) > P(2)) stops the run with status 1 after its two lines on standard
// output; so do counts larger than the arrays they index. Result 0.
std::int32_t gen_interpol_weights(const HeskGlobals::NwpProfile& profile, std::int32_t n_target,
                                  std::span<const float> target_pressure, std::span<std::int32_t> index,
                                  std::span<float> weight, std::int32_t& k_below);

// The quantity at the targets: (1 - w) values(l) + w b, with b = values(l + 1) when
// l + 1 < k_below and the surface value otherwise. values[i - 1] holds the quantity at
// source level i; result[i - 1] receives target i.
void apply_interpol_weights(std::span<const float> values, float surface_value, std::int32_t n_target,
                            std::span<const std::int32_t> index, std::span<const float> weight, std::int32_t k_below,
                            std::span<float> result);

}  // namespace HeskProfileGenerator
