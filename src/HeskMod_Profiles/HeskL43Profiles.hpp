// A forecast column re-gridded onto the fixed 43-level pressure set.
//
// How a caller uses it: it owns one L43Work for the run and an output NwpProfile that it
// has created with 43 levels and at least as many absorber slots as its inputs carry
// (create_profile(kL43Levels, n_absorbers, output)). For each column gen_l43_profile
// appends the surface to a copy of the column (the work profile) and interpolates
// temperature and every absorber to the 43 pressures, linearly in ln p; surface values,
// geometry and emissivities are copied. Nothing is extrapolated: a pressure above the
// column's top takes the top level's values, a pressure at or below the surface the 2 m
// values. The output's heights are 0.
//
// The work profile is made at the first column with room for its levels plus the
// surface, and made again, larger, whenever a later column has more levels or absorbers
// than it holds.
//
// Stops (exit status 1): an output that was not created with 43 levels or holds fewer
// absorber slots than the input uses, or an input whose arrays do not hold its counts,
// is refused with a critical message; a column ordered from the surface up, or with no
// level above its surface, stops after "Surface-up profiles not supported"; a work
// profile that cannot be allocated stops after three log lines.
#pragma once

#include <array>
#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskL43Profiles {

inline constexpr std::int32_t kL43Levels = 43;

// The target pressures, hPa, top first.
inline constexpr std::array<float, kL43Levels> plevels = {
    0.1f,    0.29f,   0.69f,   1.42f,   2.611f,  4.407f,  6.95f,   10.37f,  14.81f,  20.4f,   27.26f,
    35.51f,  45.29f,  56.73f,  69.97f,  85.18f,  102.05f, 122.04f, 143.84f, 167.95f, 194.36f, 222.94f,
    253.71f, 286.6f,  321.5f,  358.28f, 396.81f, 436.95f, 478.54f, 521.46f, 565.54f, 610.6f,  656.43f,
    702.73f, 749.12f, 795.09f, 839.95f, 882.8f,  922.46f, 957.44f, 985.88f, 1005.43f, 1013.25f};

// What the module keeps from column to column: the input column with its surface
// inserted. Starts unallocated.
struct L43Work {
    HeskGlobals::NwpProfile profile_srf;
};

// Fill output (created with 43 levels) from input: pressures plevels, heights 0,
// temperature and absorbers A(1..input.n_absorbers) interpolated, and the input's grid
// indices, absorber ids and units, geometry, wind, surface values and emissivities.
// Result 0.
std::int32_t gen_l43_profile(const HeskGlobals::NwpProfile& input, HeskGlobals::NwpProfile& output, L43Work& work);

// Copy the input's levels, absorbers and surface values into the work profile and
// append the surface as a last level (P = surface_pressure, T = temp_2m,
// z = surface_height, A(j) = absorber_sfc(j)) after the last level whose pressure does
// not exceed the surface pressure; levels below the surface drop out. The work profile
// must hold the input's levels plus one and its absorbers (a critical stop otherwise).
void insert_surface(const HeskGlobals::NwpProfile& input, HeskGlobals::NwpProfile& work);

// Interval index of pressure p in a profile of n levels ending at its surface: 0 when p
// is at or above the top level, n + 1 when p is at or below the surface pressure, else
// the first level i >= 2 with P(i) > p (n + 1 when none).
std::int32_t find_layer(const HeskGlobals::NwpProfile& profile, float p);

// Temperature at p in the interval find_layer gave: T(1) for index 0 (and 1), temp_2m
// past the last level, else linear in ln p between levels index - 1 and index.
float interpolate_t(const HeskGlobals::NwpProfile& profile, float p, std::int32_t index);

// The same for absorber slot k, with absorber_sfc(k) past the last level.
float interpolate_absorber(const HeskGlobals::NwpProfile& profile, float p, std::int32_t index, std::int32_t k);

// y = (1 - w) y1 + w y2 with w = (x - x1) / (x2 - x1), in single precision.
float linear_interpolate(float x1, float x2, float x, float y1, float y2);

}  // namespace HeskL43Profiles
