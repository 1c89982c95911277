// Release of the run records at the end of a run.
//
// Every release step returns a status: 0 when each of its releases succeeded,
// otherwise the status of the last release that failed. An array that is absent is
// skipped and counts as success. No status stops the run.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"

namespace HeskCleanUp {

// Release the arrays of the four records, writing "  Clean Up" (verbosity above 1) and
// the four step statuses (verbosity above 3) to the log channel. Result 0.
std::int32_t clean_up(HeskGlobals::SatelliteInfo& sat, HeskGlobals::ImageData& img,
                      HeskGlobals::AuxData& aux, HeskGlobals::RtmData& rtm, HeskRunSRT::RunSRTState& srt);

// ChanID, ChanMap, NEdT, CWN, Planck_Offset and Planck_Slope.
std::int32_t release_satellite(HeskGlobals::SatelliteInfo& sat);

// Every image array that is present: channel data and textures (the job's channels
// first), geometry and masks, the 3.x um correction arrays, the land fields and the
// per-scan-line arrays.
std::int32_t release_imagery(HeskGlobals::ImageData& img);

// The forecast model's grids and fields, the covariance values, the nine table
// densities, the SST grid and the visible table; clears Loaded whatever happened.
std::int32_t release_auxillary(HeskGlobals::AuxData& aux);

// The radiative-transfer library's state of the run (released once, with the slot that
// srt_release_slot names, when the job has an SRT model), the corner profiles and work
// arrays of the seven model slots, the done flags, the per-channel result grids and the
// tangent linears.
std::int32_t release_rtm(HeskGlobals::RtmData& rtm, HeskRunSRT::RunSRTState& srt);

// Id of the model whose slot holds the radiative-transfer library's state for the run:
// the first model of the job, in IDs order, with id 1, 6 or 7; 0 when there is none.
// That slot is the one whose library state is released once at the end of the run.
std::int32_t srt_release_slot(const HeskGlobals::RtmData& rtm);

}  // namespace HeskCleanUp
