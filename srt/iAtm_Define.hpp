// The work record of one extension of a profile to the top of the atmosphere: the
// levels and layers that are added above the caller's profile, with the caller's
// absorbers. srt_atmosphere_addlayers creates one per call and destroys it before it
// returns.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"

namespace iAtm_Define {

struct iAtm {
    std::int32_t n_Layers = 0;                  // added layers n
    std::int32_t n_Absorbers = 0;               // absorbers J of the caller's profile
    hesk::Array<double, 1> Level_Pressure;      // 0..n, hPa
    hesk::Array<double, 1> Level_Temperature;   // 0..n, kelvin
    hesk::Array<double, 2> Level_Absorber;      // (0..n, 1..J)
    hesk::Array<double, 1> Pressure;            // 1..n, hPa
    hesk::Array<double, 1> Temperature;         // 1..n, kelvin
    hesk::Array<double, 2> Absorber;            // (1..n, 1..J)
};

// True when any of the arrays is allocated.
bool iatm_associated(const iAtm& a);

// Free the arrays and reset the record to empty.
void iatm_destroy(iAtm& a);

// Free the record, then, when n and J are both positive, allocate every array for n
// layers and J absorbers, zeroed. A failed allocation leaves the record empty.
void iatm_create(iAtm& a, std::int32_t n, std::int32_t J);

}  // namespace iAtm_Define
