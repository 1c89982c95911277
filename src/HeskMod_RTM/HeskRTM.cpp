/*
 * Makes and frees the arrays of RtmData: four NCols by NRows grids per job channel under its map
 * index, the done flags, the tangent-linear grid and the work array of each selected model slot.
 * release_rtm also destroys the four corner profiles of every slot. Each array is released before
 * it is made, so allocate_rtm can be called again on the same data. A bad count or failed
 * allocation sets the result to -1 while the remaining arrays are still attempted, except that a
 * model count outside 0 to Hesk_Max_RTMs returns at once.
 */
#include "HeskMod_RTM/HeskRTM.hpp"

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"

namespace HeskRTM {

using namespace HeskGlobals;

namespace {

bool valid_map_index(std::int32_t m) { return m >= 1 && m <= Hesk_Max_Chans; }

template <typename A>
void release(A& a)
{
    if (a.allocated()) a.deallocate();
}

}  // namespace

std::int32_t allocate_rtm(RtmData& rtm, std::int32_t states)
{
    std::int32_t status = 0;
    HeskErrorHandler::hesk_log(2, "      Allocate space for RTM");

    const std::int32_t ncols = rtm.NCols, nrows = rtm.NRows;
    // A negative size only marks failure here; the done flags and tangent-linear grid below are
    // then released but not made.
    const bool sizes_ok = ncols >= 0 && nrows >= 0 && states >= 0;
    const std::int32_t nchan = rtm.NChan;
    const bool chans_ok = nchan >= 0 && nchan <= Hesk_Max_Chans;
    if (!sizes_ok || !chans_ok) status = -1;

    // Per job channel, the four grids of its map index, freed first and all zero.
    if (sizes_ok && chans_ok) {
        for (std::int32_t k = 1; k <= nchan; ++k) {
            const std::int32_t m = rtm.ChanMap(k);
            if (!valid_map_index(m)) {
                status = -1;
                continue;
            }
            release(rtm.BT(m));
            release(rtm.Emissivity(m));
            release(rtm.dBT_dEmis(m));
            release(rtm.OpticalDepth(m));
            // The chain stops at its first failed allocation, so the later grids of that channel
            // stay absent.
            if (!(hesk::try_allocate(rtm.BT(m), ncols, nrows) && hesk::try_allocate(rtm.Emissivity(m), ncols, nrows) &&
                  hesk::try_allocate(rtm.dBT_dEmis(m), ncols, nrows) &&
                  hesk::try_allocate(rtm.OpticalDepth(m), ncols, nrows)))
                status = -1;
        }
    }

    release(rtm.Done);
    if (!(sizes_ok && hesk::try_allocate(rtm.Done, ncols, nrows))) status = -1;

    HeskErrorHandler::hesk_log(1, "        Allocate space for RTM Tangent Linear Field");
    release(rtm.TL);
    if (!(sizes_ok && chans_ok && hesk::try_allocate(rtm.TL, states, nchan, ncols, nrows))) status = -1;

    // Each selected model's work array; a model listed twice is made twice.
    const std::int32_t nrtm = rtm.NRTM;
    // Returns before the slot loop, leaving every grid made above in place.
    if (nrtm < 0 || nrtm > Hesk_Max_RTMs) return -1;
    for (std::int32_t k = 1; k <= nrtm; ++k) {
        const std::int32_t id = rtm.IDs(k);
        if (id < 1 || id > Hesk_Max_RTMs) {
            status = -1;
            continue;
        }
        RtmSlot& slot = rtm.Slot(id);
        release(slot.TL);
        if (!(sizes_ok && chans_ok && hesk::try_allocate(slot.TL, states, nchan))) status = -1;
    }
    return status;
}

std::int32_t release_rtm(RtmData& rtm)
{
    std::int32_t status = 0;
    for (int s = 1; s <= Hesk_Max_RTMs; ++s) {
        RtmSlot& slot = rtm.Slot(s);
        for (int c = 1; c <= 4; ++c)
            if (HeskProfileGenerator::destroy_profile(slot.Profile(c)) != 0) status = -1;
        release(slot.TL);
    }
    release(rtm.Done);
    // Every map index: the job's channels and any grid left under another index.
    for (int m = 1; m <= Hesk_Max_Chans; ++m) {
        release(rtm.BT(m));
        release(rtm.Emissivity(m));
        release(rtm.dBT_dEmis(m));
        release(rtm.OpticalDepth(m));
    }
    release(rtm.TL);
    return status;
}

}  // namespace HeskRTM
