#include "HeskMod_CleanUp/HeskCleanUp.hpp"

#include <algorithm>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_RTM/HeskRTM.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "common/HeskLogLine.hpp"

namespace HeskCleanUp {

using namespace HeskGlobals;

namespace {

// Release one array when present. Giving storage back cannot fail here, so the status
// is always 0; the callers still keep the last non-zero status and report it as the
// record's description asks.
template <typename A>
std::int32_t release(A& a)
{
    if (a.allocated()) a.deallocate();
    return 0;
}

// Keep the status of the last failed release.
void note(std::int32_t& status, std::int32_t s)
{
    if (s != 0) status = s;
}

// Release an array and write the text to the log channel when the release fails.
template <typename A>
void release_logged(A& a, std::int32_t& status, const std::string& text)
{
    const std::int32_t s = release(a);
    if (s != 0) {
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, text);
        status = s;
    }
}

// A map index taken from a record, usable only when it names one of the 30 slots.
bool valid_map_index(std::int32_t m)
{
    return m >= 1 && m <= Hesk_Max_Chans;
}

// Number of entries of a 30-slot channel list that a count read from a record may cover.
int channel_count(std::int32_t n)
{
    return std::clamp<int>(n, 0, Hesk_Max_Chans);
}

}  // namespace

std::int32_t release_satellite(SatelliteInfo& sat)
{
    std::int32_t status = 0;
    note(status, release(sat.ChanID));
    note(status, release(sat.ChanMap));
    note(status, release(sat.NEdT));
    note(status, release(sat.CWN));
    note(status, release(sat.Planck_Offset));
    note(status, release(sat.Planck_Slope));
    return status;
}

std::int32_t release_imagery(ImageData& img)
{
    std::int32_t status = 0;

    // The job's channels first, then whatever other map index still holds an array.
    auto release_channel = [&](std::int32_t m) {
        note(status, release(img.Chan_Data(m)));
        note(status, release(img.Chan_LSD(m)));
        note(status, release(img.Land_LSD(m)));
    };
    for (int k = 1; k <= channel_count(img.NChan); ++k)
        if (valid_map_index(img.ChanMap(k))) release_channel(img.ChanMap(k));
    for (int m = 1; m <= Hesk_Max_Chans; ++m) release_channel(m);

    note(status, release(img.Lat));
    note(status, release(img.Lon));
    note(status, release(img.SatZA));
    note(status, release(img.SolZA));
    note(status, release(img.RelAz));
    note(status, release(img.LandSeaMask));
    note(status, release(img.CloudMask));
    note(status, release(img.Bad_Data));

    note(status, release(img.dBT_Atm));
    note(status, release(img.edBT_Atm));
    note(status, release(img.dBT_Glint));
    note(status, release(img.edBT_Glint));
    note(status, release(img.BT_MOD));
    note(status, release(img.eBT_MOD));

    note(status, release(img.Land_Cover));
    note(status, release(img.Elevation));
    note(status, release(img.Surface_Temp));

    note(status, release(img.ICT_temp));
    note(status, release(img.scanLineNumber));
    note(status, release(img.badTime));
    note(status, release(img.badNavigation));
    note(status, release(img.badCalibration));
    note(status, release(img.scanline_time));
    note(status, release(img.scanline_dtime));
    return status;
}

std::int32_t release_auxillary(AuxData& aux)
{
    std::int32_t status = 0;
    ForecastModelData& fcm = aux.Model;

    note(status, HeskForecastModel::free_forecast_model(fcm));

    // Whatever the forecast model's own release left behind.
    release_logged(fcm.Lat, status, "Error releasing Model Lat");
    release_logged(fcm.Lon, status, "Error releasing Model Lon");
    release_logged(fcm.SatZA, status, "Error releasing Model SatZA");
    release_logged(fcm.SolZA, status, "Error releasing Model SolZA");
    release_logged(fcm.Surface_Type, status, "Error releasing Model Surface_Type");
    for (int k = 1; k <= Hesk_Max_Fields; ++k)
        release_logged(fcm.Srf(k), status, "Error releasing Model Srf(" + std::to_string(k) + ")");
    // Every slot is looked at, not only the job's selected fields: a field grid beyond
    // the selection count is released too.
    for (int k = 1; k <= Hesk_Max_Fields; ++k)
        release_logged(fcm.Atm(k), status, "Error releasing Model Atm(" + std::to_string(k) + ")");

    release_logged(aux.Cov.Values, status, "Error releasing Model covariance matrix data");

    const int order[Hesk_Num_PDF] = {PDF_Spec_Night,   PDF_Spec_Twi,     PDF_Spec_Day,
                                     PDF_Text_Night,   PDF_Text_Twi,     PDF_Text_Day,
                                     PDF_Clr_Text_Day, PDF_Clr_Text_Twi, PDF_Clr_Text_Night};
    for (int i : order) note(status, release(aux.PDF(i).Densities));
    for (int i = 1; i <= 4; ++i) note(status, release(aux.NcPDF(i).Data));

    note(status, release(aux.SST_Clim.SST));
    note(status, release(aux.Vis_Table));

    aux.Loaded = false;
    return status;
}

std::int32_t srt_release_slot(const RtmData& rtm)
{
    const int n = std::clamp<int>(rtm.NRTM, 0, Hesk_Max_RTMs);
    for (int k = 1; k <= n; ++k) {
        const std::int32_t id = rtm.IDs(k);
        if (id == 1 || id == 6 || id == 7) return id;
    }
    return 0;
}

std::int32_t release_rtm(RtmData& rtm, HeskRunSRT::RunSRTState& srt)
{
    std::int32_t status = 0;
    if (const std::int32_t id = srt_release_slot(rtm); id != 0)
        note(status, HeskRunSRT::deallocate_srt(srt, rtm.Slot(id)));
    note(status, HeskRTM::release_rtm(rtm));
    return status;
}

std::int32_t clean_up(SatelliteInfo& sat, ImageData& img, AuxData& aux, RtmData& rtm, HeskRunSRT::RunSRTState& srt)
{
    using HeskErrorHandler::hesk_log_file_unit;
    using HeskErrorHandler::hesk_verbosity;

    if (hesk_verbosity > 1) hesk::write_log_line(hesk_log_file_unit, "  Clean Up");

    std::int32_t status = release_satellite(sat);
    if (hesk_verbosity > 3) hesk::write_log_line(hesk_log_file_unit, "    Release Satellite Status = ", status);

    status = release_imagery(img);
    if (hesk_verbosity > 3) hesk::write_log_line(hesk_log_file_unit, "    Release Imagery Status   = ", status);

    status = release_auxillary(aux);
    if (hesk_verbosity > 3) hesk::write_log_line(hesk_log_file_unit, "    Release Auxillary Status = ", status);

    status = release_rtm(rtm, srt);
    if (hesk_verbosity > 3) hesk::write_log_line(hesk_log_file_unit, "    Release RTM Status       = ", status);

    return 0;
}

}  // namespace HeskCleanUp
