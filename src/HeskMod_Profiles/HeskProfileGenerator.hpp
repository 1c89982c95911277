// Life cycle of the atmospheric column of one forecast grid point.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskProfileGenerator {

// Release the level arrays z, P, T and the absorber arrays A(1..n_absorbers) that are
// present; is_allocated becomes 0, n_levels and n_absorbers stay. A failed release
// writes a warning line to the log channel. Result: 0, or the status of the last
// failed release. The aerosol arrays and altitude_weight are not touched.
std::int32_t destroy_profile(HeskGlobals::NwpProfile& profile);

}  // namespace HeskProfileGenerator
