// The radiative-transfer results of a run on the forecast grid.
//
// How a run uses it: once the auxiliary data are loaded and the forecast grid size is
// copied into RtmData (NCols, NRows), the main routine calls allocate_rtm with the
// number of background states. That makes, per job channel (by its map index), the
// grids of clear-sky value, optical depth, emissivity and emissivity sensitivity, the
// done flags of the grid points, the tangent-linear grid (state, job channel, column,
// row) and each selected model's tangent-linear work array (state, job channel). Every
// grid starts at 0 and every done flag at 0. The per-pixel driver (HeskRunRTM) then
// fills the grids grid point by grid point. release_rtm frees all of it.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskRTM {

// Make (again) every result grid, the done flags and the tangent linears of the
// forecast grid in rtm (NCols x NRows), with `states` tangent-linear rows. A present
// array is freed first, so a second call clears every flag and value. Result 0, or -1
// when any allocation failed (or a count is outside its limits: a negative grid size
// or state count, more than 30 job channels, a map index outside 1 to 30, a model id
// outside 1 to 7); the caller decides what follows.
std::int32_t allocate_rtm(HeskGlobals::RtmData& rtm, std::int32_t states);

// Free the four corner profiles and the tangent-linear array of every model slot, the
// done flags, the per-channel grids and the tangent-linear grid, where present. Result
// 0, or -1 when a release failed.
std::int32_t release_rtm(HeskGlobals::RtmData& rtm);

}  // namespace HeskRTM
