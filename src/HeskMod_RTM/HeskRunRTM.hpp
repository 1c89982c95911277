// The per-pixel radiative-transfer driver: makes sure the clear-sky simulation exists
// at the four forecast grid points around the pixel being processed.
//
// How a run uses it: the main routine owns one RunRTMState for the run (the working
// profile, the radiative-transfer library's state, the visible model's coefficients
// and the sea and land emissivity tables) and hands it to the pixel loop, which calls
// run_rtm once per pixel of its first pass, after the pixel has its grid corners and
// background state. For each corner whose done flag is still 0, run_rtm extracts the
// forecast column, completes its satellite zenith (from the nearest image pixel when
// the forecast model has no zenith grid) and surface emissivities, runs each selected
// infrared model (ids 1, 6, 7) once and stores its values (brightness temperature minus
// the channel bias), emissivities, optical depths and tangent linears in the grids of
// RtmData; the corner is then marked done and counted, whatever models were selected.
// The visible model (id 5) runs for the pixel itself and its reflectances and tangent
// linears are written to all four corners every time. Models 2, 3 and 4 compute nothing.
// Profiles are created once and refilled, so a pixel whose corners are done allocates
// nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "HeskMod_Emissivity/HeskLSEModel.hpp"
#include "HeskMod_Emissivity/HeskSSEModel.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "HeskMod_RTM/HeskRunVISRTM.hpp"

namespace HeskRunRTM {

// What the radiative-transfer bridge keeps for the run.
struct RunRTMState {
    HeskGlobals::NwpProfile profile;        // the working profile of a grid point
    HeskGlobals::NwpProfile pixel_profile;  // the pixel loop's own, for the land emissivity of a pixel
    HeskRunSRT::RunSRTState srt;            // the radiative-transfer library's state
    HeskRunVISRTM::VisRtmCoef vis;          // the visible model's coefficients
    HeskSSEModel::SseCoef sse;              // sea-surface emissivity table (never loaded by the run)
    HeskLSEModel::LseLut lse;               // land-surface emissivity table (never loaded by the run)
};

// Compute the grid points of the pixel's four corners that are not done yet and write
// the visible model's results for the pixel at all four. value is handed unchanged to
// the infrared runs (their relative-humidity ceiling). rtm must have been made by
// allocate_rtm. Stops the run (exit status 1) when a profile cannot be created, when
// the result grids are missing or a corner lies outside them, or when a model channel
// names a job channel or map index the grids do not hold.
//
// The usual pixel, whose four corners lie in the grids and are done in a job without
// the visible model, has nothing to compute: run_rtm finds that inline, from the done
// flags and the model list, and calls run_rtm_models only for the others.
void run_rtm_models(RunRTMState& state, const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
                    const HeskGlobals::AuxData& aux, const HeskPixel::PixelData& pixel, HeskGlobals::RtmData& rtm,
                    std::optional<float> value);

// Whether every corner of the pixel lies in the grids and is done already.
inline bool corners_done(const HeskGlobals::RtmData& rtm, const HeskPixel::PixelData& pixel)
{
    // 1 <= c <= ncols as one unsigned comparison of c - 1 (a c below 1 wraps far above).
    const hesk::Array<std::int32_t, 2>& done = rtm.Done;
    const auto ncols = static_cast<std::uint64_t>(done.size(1)), nrows = static_cast<std::uint64_t>(done.size(2));
    for (std::int32_t k = 1; k <= 4; ++k) {
        const std::int32_t c = pixel.Corner(k).x, r = pixel.Corner(k).y;
        if (static_cast<std::uint64_t>(std::int64_t{c} - 1) >= ncols ||
            static_cast<std::uint64_t>(std::int64_t{r} - 1) >= nrows || done(c, r) != 1)
            return false;
    }
    return true;
}

// Whether the job's model list holds the visible model (id 5).
inline bool runs_visible_model(const HeskGlobals::RtmData& rtm)
{
    const std::int32_t nrtm = rtm.NRTM < HeskGlobals::Hesk_Max_RTMs ? rtm.NRTM : HeskGlobals::Hesk_Max_RTMs;
    for (std::int32_t n = 1; n <= nrtm; ++n)
        if (rtm.IDs(n) == 5) return true;
    return false;
}

// Whether the result grids are there and the pixel's four corners lie in them and are
// done: without the visible model, run_rtm then has nothing to do for the pixel.
inline bool grid_points_done(const HeskGlobals::RtmData& rtm, const HeskPixel::PixelData& pixel)
{
    return rtm.Done.allocated() && rtm.TL.allocated() && corners_done(rtm, pixel);
}

inline void run_rtm(RunRTMState& state, const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
                    const HeskGlobals::AuxData& aux, const HeskPixel::PixelData& pixel, HeskGlobals::RtmData& rtm,
                    std::optional<float> value = std::nullopt)
{
    if (grid_points_done(rtm, pixel) && !runs_visible_model(rtm)) return;
    run_rtm_models(state, sat, image, aux, pixel, rtm, value);
}

}  // namespace HeskRunRTM
