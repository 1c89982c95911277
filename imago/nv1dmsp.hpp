// Navigation type "DMSP": AREA images of the instruments OLS, SSM/I, SSM/T and SSM/T-2
// of the Defense Meteorological Satellite Program. A thin layer over the generic
// planetary navigation (ImPlanetNav), which the block's scan geometry (ImScanGeom
// describes the block) drives under a navigation handle of the slot's own.
//
// The slot's State is its handle word, bound by ImHandles::m0nchdl at every set-up: the
// first set-up of a slot takes the next handle number (1, 2, 3, ... in the order slots
// are first set up) and later ones keep it. The handles' records are one `PlanetNav`
// the three slots share (each reads only its own handle's).
//
// ini: IFUNC 1 loads the block, IFUNC 2 chooses the output ("LL  " latitude/longitude,
// "XYZ " x, y, z), other IFUNC -10; sae: image to earth, always on detector 1; eas:
// earth to image, the third output the detector; opt: "SPOS" and "ORBT", any other
// option -2. The codes are those of ImPlanetNav; a negative one writes a debug line
// naming the call that gave it ("m0nchdl() return code=", "imgpnini() return code=",
// "imgpnfwd() return code=", "imgpninv() return code=").
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImPlanetNav.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1dmsp {

struct State {
    std::int32_t handle = 0;  // the slot's navigation handle (0 before its first set-up)
};
using Shared = ImPlanetNav::PlanetNav;

std::int32_t nv1inidmsp(State& s, Shared& nav, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv1saedmsp(State& s, Shared& nav, const float& line, const float& elem, const float& dummy, float& lat,
                        float& lon, float& z);
std::int32_t nv1easdmsp(State& s, Shared& nav, const float& lat, const float& lon, const float& z, float& line,
                        float& elem, float& dummy);
std::int32_t nv1optdmsp(State& s, Shared& nav, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, Shared, &nv1inidmsp, &nv1saedmsp, &nv1easdmsp, &nv1optdmsp>("DMSP");

}  // namespace nv1dmsp
