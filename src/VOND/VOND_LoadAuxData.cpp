// The auxiliary-data sequence: which loaders run, in which order, and what is logged
// around them.
#include "VOND/VOND_LoadAuxData.hpp"

#include <string>

#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"

namespace VOND_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskErrorHandler::hesk_log_file_unit;
using HeskErrorHandler::hesk_verbosity;
using HeskErrorHandler::hesk_warning;

constexpr char kRoutine[] = "Load_AUX_Data";
constexpr char kModule[] = "VOND/VOND_LoadAuxData";

constexpr std::int32_t kAerosolModelId = 6;  // the radiative-transfer model that always carries aerosols

// Time-of-day selectors of the table loaders and the kinds of a cloudy table.
constexpr std::int32_t kDay = 0, kTwilight = 1, kNight = 2;
constexpr std::int32_t kSpectral = 0, kTextural = 1;

// A five-character table id as the log shows it: cut or blank-padded to five.
std::string id5(const std::string& id)
{
    std::string s = id.substr(0, 5);
    s.resize(5, ' ');
    return s;
}

void log_progress(const std::string& text)
{
    if (hesk_verbosity > 2) hesk::write_log_line(hesk_log_file_unit, text);
}

// The forecast readers by the model's format word, which must equal a row's word. A new
// forecast form is its reader module plus one row here.
struct ForecastFormat {
    const char* word;
    void (*load)(const SatelliteInfo&, const ImageData&, AuxData&, AuxLoadState&);
};
constexpr ForecastFormat kForecastFormats[] = {
    {"IMAGO", [](const SatelliteInfo& sat, const ImageData& image, AuxData& aux,
                 AuxLoadState& state) { imago_load_aux_data(sat, image, aux, state); }},
    {"IMAGO26", [](const SatelliteInfo& sat, const ImageData& image, AuxData& aux,
                   AuxLoadState& state) { imago_load_aux_data(sat, image, aux, state, 1); }},
    {"BOM-NETCDF-GASP",
     [](const SatelliteInfo& sat, const ImageData& image, AuxData& aux, AuxLoadState& state) {
         BOM_LoadAuxData::bom_netcdf_load_aux_data(sat, image, aux, state.ozone_top);
     }},
};

}  // namespace

std::int32_t vond_load_cov_mat(std::string_view data_dir, std::string_view file, CovarianceMatrix& cov)
{
    return HeskCovMatLoaders::read_cov_mat(data_dir, file, cov, {"VOND_Load_Cov_Mat", kModule, true});
}

bool aerosols_needed(const RtmData& rtm)
{
    for (std::int32_t i = 1; i <= rtm.NRTM && i <= HeskGlobals::Hesk_Max_RTMs; ++i) {
        const std::int32_t id = rtm.IDs(i);
        if (id == kAerosolModelId) return true;
        if (id >= 1 && id <= HeskGlobals::Hesk_Max_RTMs && rtm.Slot(id).Solar == 1) return true;
    }
    return false;
}

std::int32_t load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux, const RtmData& rtm,
                           AuxLoadState& state, IMAGO_LoadImagery::LandSeaMaskGrid& mask,
                           std::optional<std::int32_t> renormalise)
{
    auto& fcm = aux.Model;

    // 1. Forecast fields, by the exact format word.
    const ForecastFormat* format = nullptr;
    for (const ForecastFormat& f : kForecastFormats) {
        if (fcm.Format != f.word) continue;
        format = &f;
        break;
    }
    if (format == nullptr)
        hesk_critical(true, " ERROR: Cannot find " + fcm.Format + " as a valid format", kRoutine, kModule);
    else
        format->load(sat, image, aux, state);

    // 2. Aerosols, only for a radiative-transfer model that uses them.
    if (aerosols_needed(rtm)) {
        log_progress("    Load Forecast Model Aerosol from climatology");
        get_aerosol_from_clim(aux.DataPath, image.Image_Time, fcm);
    } else {
        fcm.NAerosol = 0;
    }

    // 3. Background covariance (its result is not examined: every failure stops inside).
    log_progress("    Load Forecast Model Covariance Matrix");
    vond_load_cov_mat(aux.DataPath, aux.CovFile, aux.Cov);
    if (hesk_verbosity > 3) {
        const auto& cov = aux.Cov;
        hesk::write_log_line(hesk_log_file_unit, "      Matrix Size     = ", cov.NDim, " x ", cov.NDim);
        hesk::write_log_line(hesk_log_file_unit, "      Number of Bands = ", cov.NMatrices);
        for (std::int32_t b = 1; b <= cov.NMatrices; ++b)
            hesk::units::write_line(hesk_log_file_unit, "      " + hesk::fmt::I(b, 3) +
                                                            hesk::fmt::F(cov.Lat_Lo(b), 7, 2) +
                                                            hesk::fmt::F(cov.Lat_Hi(b), 7, 2));
    }

    // 4. The table ids.
    log_progress("    Load Cloudy Sky PDF (Old) Look Up Tables");
    if (hesk_verbosity > 3) {
        const auto& id = aux.PDF_ID;
        hesk::write_log_line(hesk_log_file_unit, "      Spectral PDF Numbers = ", id5(id(3)), " ", id5(id(2)), " ",
                             id5(id(1)));
        hesk::write_log_line(hesk_log_file_unit, "      Textural PDF Numbers = ", id5(id(6)), " ", id5(id(5)), " ",
                             id5(id(4)));
    }

    // 5. Cloudy tables, night first; any failure stops the run, a table whose channels
    // are not its test's among them (the loader's log block names both).
    struct Cloudy {
        std::int32_t kind, selector, table;
    };
    static constexpr Cloudy kCloudy[] = {
        {kSpectral, kNight, HeskGlobals::PDF_Spec_Night}, {kSpectral, kTwilight, HeskGlobals::PDF_Spec_Twi},
        {kSpectral, kDay, HeskGlobals::PDF_Spec_Day},     {kTextural, kNight, HeskGlobals::PDF_Text_Night},
        {kTextural, kTwilight, HeskGlobals::PDF_Text_Twi}, {kTextural, kDay, HeskGlobals::PDF_Text_Day},
    };
    for (const auto& c : kCloudy) {
        const std::int32_t rc = HeskPDFLoaders::load_pdf_lut(sat, aux, c.kind, c.selector, aux.PDF(c.table));
        hesk_critical(rc > 0, "Error loading PDF LUT", kRoutine, kModule);
    }

    // 6. Clear-sky textural tables: a failure (a table whose channels are not its
    // test's too) falls back to the theoretical distribution, the table taking the
    // dimensions of the cloudy textural one.
    struct Clear {
        std::int32_t selector, table, cloudy;
        const char* warning;
    };
    static constexpr Clear kClear[] = {
        {kNight, HeskGlobals::PDF_Clr_Text_Night, HeskGlobals::PDF_Text_Night,
         "Problem loading PDF LUT (Clear Scene Nighttime) - using theoretical dist"},
        {kTwilight, HeskGlobals::PDF_Clr_Text_Twi, HeskGlobals::PDF_Text_Twi,
         "Problem loading PDF LUT (Clear Scene Twilight) - using theoretical dist"},
        {kDay, HeskGlobals::PDF_Clr_Text_Day, HeskGlobals::PDF_Text_Day,
         "Problem loading PDF LUT (Clear Scene Daytime) - using theoretical dist"},
    };
    for (const auto& c : kClear) {
        auto& table = aux.PDF(c.table);
        if (HeskPDFLoaders::load_clr_pdf_lut(sat, aux, kTextural, c.selector, table) > 0) {
            hesk_warning(true, c.warning, kRoutine, kModule);
            const auto& cloudy = aux.PDF(c.cloudy);
            table.Spectral = 0;
            table.NDims = cloudy.NDims;
            table.Chan_Index = cloudy.Chan_Index;
        }
    }

    // 7. Model surface temperature reset, always before any high-resolution SST exists.
    reset_model_surface_temp(aux, image, mask);

    // 8. High-resolution SST and, for the climatology (or on request), its renormalisation.
    if (aux.HighRes_SST) {
        auto& clim = aux.SST_Clim;
        load_sst_climatology(image, aux, clim, image.Start_Time);
        if (clim.SST.allocated() && (clim.Description == kSstClimKey || renormalise.value_or(0) != 0))
            renormalize_highres_sst(aux, hesk::MatView<float>(clim.SST.data(), clim.SST.size(1), clim.SST.size(2)),
                                    clim);
    }

    return 0;
}

}  // namespace VOND_LoadAuxData
