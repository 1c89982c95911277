#include "VOND/VOND_ProcessImagery.hpp"

#include <cstdint>

namespace VOND_ProcessImagery {

namespace {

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

}  // namespace VOND_ProcessImagery
