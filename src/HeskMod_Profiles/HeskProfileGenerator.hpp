// Life cycle of the atmospheric column of one forecast grid point.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskProfileGenerator {

// Size the level arrays z, P, T and the absorber arrays A(1..n_absorbers) to n_levels
// elements each (zeroed), replacing arrays the profile already holds; n_levels and
// n_absorbers are recorded first. Each allocation that fails writes a warning line to
// the log channel; a count past the ten absorber slots fails like an allocation of
// A(11). Result: 0 when every array was sized, and only then is_allocated becomes 1;
// otherwise the status of the last failure (1). The aerosol arrays and
// altitude_weight are left to the code that fills them.
std::int32_t create_profile(std::int32_t n_levels, std::int32_t n_absorbers, HeskGlobals::NwpProfile& profile);

// Release the level arrays z, P, T and the absorber arrays A(1..n_absorbers) that are
// present; is_allocated becomes 0, n_levels and n_absorbers stay. A failed release
// writes a warning line to the log channel. Result: 0, or the status of the last
// failed release. The aerosol arrays and altitude_weight are not touched.
std::int32_t destroy_profile(HeskGlobals::NwpProfile& profile);

}  // namespace HeskProfileGenerator
