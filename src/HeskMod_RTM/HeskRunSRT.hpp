// The radiative-transfer run of one forecast grid point and its satellite lookup.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskRunSRT {

// The satellite number that selects the radiative-transfer coefficient files, from
// the satellite's family code, sensor code and number. A known family with another
// sensor code gives -1; an unknown family or a number outside the family's list
// stops the run with a critical message.
std::int32_t get_satid_from_hesk(const HeskGlobals::SatelliteInfo& sat);

}  // namespace HeskRunSRT
