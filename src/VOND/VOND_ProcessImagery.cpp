#include "VOND/VOND_ProcessImagery.hpp"

#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>

#include "common/HeskLogLine.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"

namespace VOND_ProcessImagery {

std::int32_t atmos_corr_nelem = 0;
std::int32_t atmos_corr_nline = 0;
std::int32_t print_calc03x = 0;

namespace {

constexpr std::string_view kModule = "VOND/VOND_ProcessImagery";
constexpr float kDegToRad = 0.017453292f;
constexpr std::int32_t kIR03 = 6;   // map index of the 3.x um channel
constexpr std::int32_t kIR10 = 8;   // map index of the 11 um channel
constexpr std::int32_t kVIS06 = 3;  // map index of the 0.6 um channel

// The verdict of a rejected pixel in the product.
bool reject_missing(std::int32_t e, std::int32_t l, ProductData& prd)
{
    prd.Flags(e, l) = 128;
    prd.PClr(e, l) = kMissing;
    prd.PClrSpec(e, l) = kMissing;
    return true;
}

bool reject_flag(std::int32_t e, std::int32_t l, ProductData& prd, std::int16_t flag)
{
    prd.Flags(e, l) = flag;
    return true;
}

// The satellite and hours at which scattered light is looked for.
bool scattered_light_possible(const ImageData& image, const SatelliteInfo& sat)
{
    if (sat.Platform_ID != 15 || sat.Number != 2) return false;
    const std::int32_t hour = image.Start_Time.hour;
    return hour >= 12 && hour <= 15;
}

}  // namespace

bool coarsescreen(std::int32_t e, std::int32_t l, const ImageData& image, ProductData& prd)
{
    if (!(image.Lat(e, l) >= -998.0f)) return reject_missing(e, l, prd);
    if (!(image.Lon(e, l) >= -998.0f)) return reject_missing(e, l, prd);
    const std::int8_t mask = image.LandSeaMask(e, l);
    if (mask == 127) return reject_missing(e, l, prd);
    // An image without an 11 um channel has no valid value anywhere.
    const hesk::Array<float, 2>& t11 = image.Chan_Data(kIR10);
    if (!t11.allocated()) return reject_missing(e, l, prd);
    const float t = t11(e, l);
    if (!(t > -1073741824.0f)) return reject_missing(e, l, prd);

    float threshold = 260.0f;
    if (mask != 1) {
        if (image.Sea_Only) return reject_flag(e, l, prd, 1);
        threshold = 200.0f;
    }
    if (!(t >= threshold)) return reject_flag(e, l, prd, 4);
    if (image.SatZA(e, l) > 65.0f) return reject_flag(e, l, prd, 4);
    return false;
}

bool check_scattered_light(const ImageData& image, const SatelliteInfo& sat)
{
    if (!scattered_light_possible(image, sat)) return false;
    const hesk::Array<float, 2>& vis = image.Chan_Data(kVIS06);
    if (!vis.allocated()) return false;
    float count = 0.0f;
    for (std::int32_t l = 1; l <= image.Npts.line; ++l)
        for (std::int32_t e = 1; e <= image.Npts.elem; ++e)
            if (image.SolZA(e, l) > 95.0f && !(image.SatZA(e, l) > 65.0f) && vis(e, l) > 0.0025f) count += 1.0f;
    return count >= 1000000.0f;
}

bool check_scattered_light_elem(std::int32_t e, std::int32_t l, const ImageData& image, const SatelliteInfo& sat,
                                ProductData& prd)
{
    if (!scattered_light_possible(image, sat)) return false;
    const hesk::Array<float, 2>& vis = image.Chan_Data(kVIS06);
    if (!vis.allocated()) return false;
    if (image.SolZA(e, l) > 90.0f && vis(e, l) > 0.0025f) return reject_missing(e, l, prd);
    return false;
}

void empirical_bt_correction(PixelData& pixel)
{
    static constexpr float kLandError[3] = {0.04552866f, 0.05819081f, 0.06100718f};
    static constexpr float kSeaOffset[3] = {0.004638087f, 0.009675321f, 0.015566365f};
    static constexpr float kOtherOffset[3] = {0.026055051f, 0.035073154f, 0.039256386f};
    for (int k = 0; k < 3; ++k) {
        const std::int32_t m = 3 + k;
        if (pixel.SurfaceType == 0) pixel.RTM_Error(m) = kLandError[k];
        pixel.BTb(m) += pixel.SurfaceType == 1 ? kSeaOffset[k] : kOtherOffset[k];
        pixel.BTb_NoBias(m) = pixel.BTb(m);
    }
}

// ---- 3.x um solar correction ---------------------------------------------------------------

void reset_process_imagery_state()
{
    atmos_corr_nelem = 0;
    atmos_corr_nline = 0;
    print_calc03x = 0;
}

std::int32_t calc03xsolarcorrection(PixelData& pixel, std::int32_t nelem, std::int32_t nline, std::int32_t e,
                                    std::int32_t l, const RtmData& rtm, ImageData& image, const AuxData& aux,
                                    ProductData& /*prd*/, bool solar_in_model)
{
    using namespace HeskScattPhysics;
    constexpr std::string_view kRoutine = "Calculate03xSolarCorrection";

    // The six arrays of the segment, created once per segment size (and again for an
    // image record that does not hold them yet).
    if (nelem != atmos_corr_nelem || nline != atmos_corr_nline || !image.dBT_Atm.allocated()) {
        hesk::Array<float, 2>* arrays[6] = {&image.dBT_Atm, &image.edBT_Atm, &image.dBT_Glint,
                                            &image.edBT_Glint, &image.BT_MOD, &image.eBT_MOD};
        static constexpr std::string_view kMessages[6] = {
            "Error allocating dBT_Atm Matrix Space",    "Error allocating edBT_Atm Matrix Space",
            "Error allocating dBT_Glint Matrix Space",  "Error allocating edBT_Glint Matrix Space",
            "Error allocating BT_MOD Matrix Space",     "Error allocating eBT_MOD Matrix Space"};
        if (image.dBT_Atm.allocated())
            for (auto* a : arrays) a->deallocate();
        for (int k = 0; k < 6; ++k) {
            bool ok = true;
            try {
                arrays[k]->allocate(image.Npts.elem, image.Npts.line);
            } catch (const std::bad_alloc&) {
                ok = false;
            } catch (const std::length_error&) {
                ok = false;
            }
            HeskErrorHandler::hesk_critical(!ok, kMessages[k], kRoutine, kModule);
        }
        image.Solar_Corrected = true;
        for (auto* a : arrays) a->fill(0.0f);
        atmos_corr_nelem = nelem;
        atmos_corr_nline = nline;
        print_calc03x = 0;
    }
    if (print_calc03x == 0) {
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit,
                             solar_in_model ? "Calculating GLINT Flag for 03x channel"
                                            : "Calculating solar correction for 03x channel");
        print_calc03x = 1;
    }

    const float nu = image.CWN(kIR03);
    const float a = image.Planck_Offset(kIR03);
    const float b = image.Planck_Slope(kIR03);
    const float satza = pixel.SatZA * kDegToRad;
    const float solza = pixel.SolZA * kDegToRad;

    // Two-way transmittance of the sun's path from the 3.x um optical depth of the cell.
    float trans = 0.5f;
    float wind = 0.0f;
    bool has_03x = false;
    for (std::int32_t i = 1; i <= rtm.NChan; ++i)
        if (rtm.ChanMap(i) == kIR03) has_03x = true;
    if (has_03x && rtm.OpticalDepth(kIR03).allocated()) {
        const std::int32_t xs[4] = {pixel.Grid_Lon_Index(1), pixel.Grid_Lon_Index(2), pixel.Grid_Lon_Index(2),
                                    pixel.Grid_Lon_Index(1)};
        const std::int32_t ys[4] = {pixel.Grid_Lat_Index(1), pixel.Grid_Lat_Index(1), pixel.Grid_Lat_Index(2),
                                    pixel.Grid_Lat_Index(2)};
        hesk::List<float, 4> values;
        hesk::List<std::int32_t, 4> flags;
        const hesk::Array<std::int32_t, 2>& stype = aux.Model.Surface_Type;
        int other = 0;
        for (int k = 1; k <= 4; ++k) {
            values(k) = rtm.OpticalDepth(kIR03)(xs[k - 1], ys[k - 1]);
            flags(k) = (stype.allocated() && stype(xs[k - 1], ys[k - 1]) != pixel.SurfaceType) ? 1 : 0;
            other += flags(k);
        }
        for (int k = 1; k <= 4; ++k) {
            const bool missing = !(values(k) > -1.0e30f);
            if (other == 4)
                flags(k) = missing ? 1 : 0;
            else if (missing)
                flags(k) = 1;
        }
        const float tau = HeskInterpolators::interpolate(flags, pixel.Grid_Lon_Frac, pixel.Grid_Lat_Frac, values);
        if (tau != 0.0f && tau == tau) {
            wind = std::fabs(pixel.Wind_Speed) * 1.0225319f;
            trans = std::exp(-(std::cos(satza) / std::cos(solza) + 1.0f) * tau);
        }
    }

    // Sun glint.
    const float obs = pixel.Obs(kIR03);
    const float rad = t_to_rad(obs, nu, a, b);
    const float glint = cox_munk_correction(satza, solza, pixel.RelAz * kDegToRad, wind) * trans * 15.647779f;
    float bt_glint = 0.0f;
    if (rad > glint)
        bt_glint = rad_to_t(rad - glint, nu, a, b);
    else
        pixel.Flags |= 8;
    const float dbt_glint = obs - bt_glint;
    const float edbt_glint = 0.2f * dbt_glint;
    pixel.dBT_Glint = dbt_glint;
    image.dBT_Glint(e, l) = dbt_glint;
    image.edBT_Glint(e, l) = edbt_glint;

    // Scattered sunlight, unless the radiative-transfer model already includes it.
    if (!solar_in_model) {
        const float scatt = atm_scatt_rad(satza, solza, 27.0f);
        float bt_corr = 0.0f;
        float dbt_atm = 0.0f;
        if (rad > glint + scatt) {
            bt_corr = rad_to_t(rad - glint - scatt, nu, a, b);
            image.BT_MOD(e, l) = bt_corr;
            dbt_atm = bt_glint - bt_corr;
        } else if (rad > scatt) {
            bt_corr = rad_to_t(rad - scatt, nu, a, b);
            image.BT_MOD(e, l) = bt_corr;
            dbt_atm = obs - bt_corr;
            pixel.Flags |= 8;
        } else {
            image.BT_MOD(e, l) = 0.0f;
            bt_corr = 0.0f;
            dbt_atm = obs;
            pixel.Flags |= 8;
        }
        pixel.dBT_Atm = dbt_atm;
        image.dBT_Atm(e, l) = dbt_atm;
        const float k = pixel.SatZA >= 80.0f ? 1.1517538f : 0.2f / std::cos(satza);
        const float edbt_atm = dbt_atm * k;
        image.edBT_Atm(e, l) = edbt_atm;
        const float noise = pixel.Noise(kIR03);
        const float ebt_mod = std::sqrt(noise * noise + edbt_atm * edbt_atm + edbt_glint * edbt_glint);
        image.eBT_MOD(e, l) = ebt_mod;
        pixel.Obs(kIR03) = bt_corr;
        pixel.Noise(kIR03) = ebt_mod;
    }

    if (!(dbt_glint <= 1.0f)) pixel.Flags |= 8;
    return 0;
}

}  // namespace VOND_ProcessImagery
