/*
 * Carries out the per-pixel work behind run_rtm. For each pixel corner not yet done,
 * infrared_corners extracts the forecast column into the working profile, completes its zenith and
 * emissivities, copies it into each infrared slot's corner profile, runs the model and writes
 * values, emissivities, optical depths and tangent linears into the grids under each channel's map
 * index. run_rtm_models then runs the visible model for the pixel and writes its values to all
 * four corners. target_of and store_tl turn a model channel into its job channel and map index and
 * copy its tangent linears; any channel or grid that does not fit stops the run.
 */
#include "HeskMod_RTM/HeskRunRTM.hpp"

#include <algorithm>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_ProcessImagery/HeskGetNearestSatZA.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "common/HeskStop.hpp"

namespace HeskRunRTM {

using namespace HeskGlobals;

namespace {

constexpr char kRoutine[] = "Run_RTM";
constexpr char kModule[] = "HeskMod_RTM/HeskRunRTM";

// The messages are built only when the run stops: nothing is allocated per pixel.
[[noreturn]] void stop(const std::string& message)
{
    HeskErrorHandler::hesk_critical(true, message, kRoutine, kModule);
    hesk::stop_run(hesk::kExitCritical);  // not reached: the critical check ends the run
}

// These ids run per grid point in infrared_corners; id 5 is handled in run_rtm_models and any
// other id is passed over in both.
bool infrared(std::int32_t id) { return id == 1 || id == 6 || id == 7; }

// The job channel and map index of model channel i of a slot, checked against the grids.
struct Target {
    std::int32_t job = 0, map = 0;
};

Target target_of(const RtmData& rtm, const RtmSlot& slot, std::int32_t i)
{
    // Row 2 of Chan names the job channel; ChanMap turns that into the index of the result grids,
    // which allocate_rtm made only for mapped job channels. Example: Chan(2, 2) = 3 and ChanMap(3)
    // = 5 send model channel 2 to BT(5).
    const std::int32_t j = slot.Chan(2, i);
    if (j < 1 || j > rtm.NChan)
        stop("Model " + std::to_string(slot.ID) + " channel " + std::to_string(i) +
             " names job channel " + std::to_string(j) + " outside the job's channels");
    const std::int32_t m = rtm.ChanMap(j);
    if (m < 1 || m > Hesk_Max_Chans || !rtm.BT(m).allocated())
        stop("Job channel " + std::to_string(j) + " has no result grids (map index " + std::to_string(m) + ")");
    return {j, m};
}

// Copy a slot's tangent linears of model channel i into the grid at (job channel j, c, r).
void store_tl(RtmData& rtm, const RtmSlot& slot, std::int32_t i, std::int32_t j, std::int32_t c, std::int32_t r)
{
    // Nothing is copied when the slot has no tangent linears or fewer channel columns than i;
    // otherwise only the state rows both arrays hold are copied.
    if (!slot.TL.allocated() || i > slot.TL.size(2)) return;
    const std::int64_t ns = std::min(rtm.TL.size(1), slot.TL.size(1));
    for (std::int64_t s = 1; s <= ns; ++s) rtm.TL(s, j, c, r) = slot.TL(s, i);
}

void check_slot_channels(const RtmSlot& slot)
{
    if (slot.NChan < 0 || slot.NChan > Hesk_Max_Chans)
        stop("Model " + std::to_string(slot.ID) + " channel count outside 0 to 30");
}

// The infrared models at the corners not done yet.
[[gnu::noinline]] void infrared_corners(RunRTMState& state, const SatelliteInfo& sat, const ImageData& image,
                                        const AuxData& aux, const HeskPixel::PixelData& pixel, RtmData& rtm,
                                        std::optional<float> value)
{
    const ForecastModelData& fcm = aux.Model;
    NwpProfile& profile = state.profile;
    const std::int32_t nrtm = std::clamp(rtm.NRTM, 0, Hesk_Max_RTMs);
    const std::int32_t year = image.Image_Time.year, month = image.Image_Time.month, day = image.Image_Time.day;

    // The corners not done yet.
    for (std::int32_t k = 1; k <= 4; ++k) {
        // Corners come from the pixel and are checked against the done-flag grid, which
        // allocate_rtm gives the same size as every result grid.
        const std::int32_t c = pixel.Corner(k).x, r = pixel.Corner(k).y;
        if (c < 1 || c > rtm.Done.size(1) || r < 1 || r > rtm.Done.size(2))
            stop("Grid corner (" + std::to_string(c) + ", " + std::to_string(r) + ") outside the forecast grid");
        // A corner shared with an earlier pixel was computed then and is not run again.
        if (rtm.Done(c, r) == 1) continue;

        // The working profile, once per run, when the first grid point needs it.
        if (profile.is_allocated == 0)
            HeskErrorHandler::hesk_critical(
                HeskProfileGenerator::create_profile(fcm.Grid.NLevels, fcm.NAbs, profile) != 0,
                "Error Allocating Profile Space", kRoutine, kModule);

        // Zenith and emissivities below complete the extracted column before any model copies it.
        HeskForecastModel::extract_profile(fcm, c, r, profile);
        if (!fcm.SatZA.allocated())
            HeskGetNearestSatZA::get_nearest_sat_za(fcm, image, pixel, c, r, profile.sat_zenith);
        // Surface type 1 takes the sea table, 0 the land table, and any other value the default
        // emissivity on every channel.
        if (profile.surface_type == 1)
            HeskSSEModel::get_profile_sse(state.sse, profile);
        else if (profile.surface_type == 0)
            HeskLSEModel::get_profile_lse(state.lse, profile);
        else
            profile.emissivity.fill(HeskSSEModel::kDefaultEmissivity);

        for (std::int32_t n = 1; n <= nrtm; ++n) {
            const std::int32_t id = rtm.IDs(n);
            if (!infrared(id)) continue;
            RtmSlot& slot = rtm.Slot(id);
            check_slot_channels(slot);
            NwpProfile& corner = slot.Profile(k);
            // Created once per slot and corner; later grid points reuse it, and copy_profile keeps
            // its arrays when the level counts match.
            if (corner.is_allocated == 0) {
                // The slot's profiles take the working profile's level count.
                slot.NLevels = profile.n_levels;
                HeskErrorHandler::hesk_critical(
                    HeskProfileGenerator::create_profile(slot.NLevels, rtm.NAbs, corner) != 0,
                    "Error Allocating SRT Profile Space", kRoutine, kModule);
            }
            HeskProfileGenerator::copy_profile(profile, corner);
            // Corner k of the slot is run with sublevels allowed and no level-profile flag, so the
            // simple layer path is taken; value serves as the relative-humidity ceiling.
            HeskRunSRT::run_srt(state.srt, sat, slot, k, aux.Cov, 1, id, year, month, day, std::nullopt, value);

            for (std::int32_t i = 1; i <= slot.NChan; ++i) {
                const Target t = target_of(rtm, slot, i);
                // The bias is taken per map index; the emissivity stored is the profile's at that
                // index only for models with Option 1, else 0.
                rtm.BT(t.map)(c, r) = slot.BT(i) - rtm.RTM_Bias(t.map);
                rtm.dBT_dEmis(t.map)(c, r) = slot.dBT_dEmis(i);
                rtm.OpticalDepth(t.map)(c, r) = slot.OpticalDepth(i);
                rtm.Emissivity(t.map)(c, r) = slot.Option == 1 ? profile.emissivity(t.map) : 0.0f;
                store_tl(rtm, slot, i, t.job, c, r);
            }
        }
        // Set whatever models ran, so the corner is never extracted again; NProfiles counts grid
        // points computed.
        rtm.Done(c, r) = 1;
        ++rtm.NProfiles;
    }
}

}  // namespace

void run_rtm_models(RunRTMState& state, const SatelliteInfo& sat, const ImageData& image, const AuxData& aux,
                    const HeskPixel::PixelData& pixel, RtmData& rtm, std::optional<float> value)
{
    // Checked here too because run_rtm reaches this function whenever its quick test fails,
    // including when these grids are missing.
    if (!rtm.Done.allocated() || !rtm.TL.allocated()) stop("RTM arrays not allocated");
    if (!corners_done(rtm, pixel)) infrared_corners(state, sat, image, aux, pixel, rtm, value);

    // The visible model, for the pixel, at all four corners.
    const std::int32_t nrtm = std::clamp(rtm.NRTM, 0, Hesk_Max_RTMs);
    for (std::int32_t n = 1; n <= nrtm; ++n) {
        // Each listing of id 5 runs the model again; the coefficients are read on first use only.
        if (rtm.IDs(n) != 5) continue;
        RtmSlot& slot = rtm.Slot(5);
        check_slot_channels(slot);
        if (!state.vis.Coef.allocated()) HeskRunVISRTM::initialize_visrtm(state.vis, sat, aux.DataPath);
        HeskRunVISRTM::run_visrtm(state.vis, pixel, slot, aux.Cov, pixel.TCWVb, pixel.Wind_Speed, 1);
        for (std::int32_t k = 1; k <= 4; ++k) {
            const std::int32_t c = pixel.Corner(k).x, r = pixel.Corner(k).y;
            for (std::int32_t i = 1; i <= slot.NChan; ++i) {
                const Target t = target_of(rtm, slot, i);
                // Unlike the infrared values no channel bias is subtracted, and the same pixel
                // value goes to all four corners.
                rtm.BT(t.map)(c, r) = slot.BT(i);
                store_tl(rtm, slot, i, t.job, c, r);
            }
        }
    }
}

}  // namespace HeskRunRTM
