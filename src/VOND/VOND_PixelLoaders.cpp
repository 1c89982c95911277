#include "VOND/VOND_PixelLoaders.hpp"

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

namespace VOND_PixelLoaders {

namespace {

constexpr float kSpecFloor = 1e-10f;    // cloudy spectral density floor
constexpr float kTextFloor = 3e-5f;     // cloudy textural density floor of the table form
constexpr float kNoVisFactor = -999.9f;
constexpr std::int32_t kMaxReflectanceMap = 5;  // map indices 1 to 5 observe reflectances

// Product of the analytic cloudy densities of the visible reflectances among the
// pixel's spectral channels; 1 when there is none.
float visible_factor(const PixelData& pixel)
{
    float f = 1.0f;
    for (std::int32_t k = 1; k <= pixel.NSpec; ++k) {
        const std::int32_t c = pixel.Chan(pixel.Spec_Chan(k));
        if (c <= kMaxReflectanceMap) f = HeskPixelLoaders::prob_visobs_cld_func1(pixel.Obs(c), c) * f;
    }
    return f;
}

// Pixel class as the tables know it: 0 day, 1 twilight, anything else night.
std::int32_t table_class(const PixelData& pixel)
{
    return (pixel.DayNight == 0 || pixel.DayNight == 1) ? pixel.DayNight : 2;
}

}  // namespace

std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel)
{
    if (pixel.NSpec < 1) {
        pixel.PDF_Spec(2) = static_cast<double>(kSpecFloor);
        pixel.PDF_Text(2) = static_cast<double>(kTextFloor);
        return 0;
    }
    const std::int32_t cls = table_class(pixel);
    const float d = HeskPDFLoaders::look_up_pdf(aux.PDF(HeskGlobals::PDF_Spec_Day + cls), pixel);
    pixel.CldPDFSpec_LUT = d;
    float s = d;
    if (cls == 0) {
        const float f = visible_factor(pixel);
        pixel.CldPDFSpec_Vis = f;
        s = f * d;
    } else {
        pixel.CldPDFSpec_Vis = kNoVisFactor;
    }
    if (s <= kSpecFloor) s = kSpecFloor;

    float t = HeskPDFLoaders::look_up_pdf(aux.PDF(HeskGlobals::PDF_Text_Day + cls), pixel);
    if (t < kTextFloor) t = kTextFloor;

    pixel.PDF_Spec(2) = static_cast<double>(s);
    pixel.PDF_Text(2) = static_cast<double>(t);
    return 0;
}

std::int32_t get_cloudy_pdf_from_lut_new(const AuxData& aux, PixelData& pixel)
{
    if (pixel.NSpec < 1) {
        pixel.PDF_Spec(2) = static_cast<double>(kSpecFloor);
        pixel.PDF_Text(2) = static_cast<double>(kSpecFloor);
        return 0;
    }
    const std::int32_t cls = table_class(pixel);
    const auto& spec = aux.NcPDF(cls == 2 ? HeskGlobals::NcPDF_Spec_Night : HeskGlobals::NcPDF_Spec_DayTwi);
    const float d = HeskPDFLookup::lookup_pdf(spec, pixel);
    pixel.CldPDFSpec_LUT = d;
    float s = d;
    if (cls == 0) {
        const auto& vis = aux.NcPDF(HeskGlobals::NcPDF_Vis);
        const float f = vis.Data.allocated() ? HeskPDFLookup::lookup_pdf(vis, pixel) : visible_factor(pixel);
        pixel.CldPDFSpec_Vis = f;
        s = d * f;
    } else {
        pixel.CldPDFSpec_Vis = kNoVisFactor;
    }
    if (s <= kSpecFloor) s = kSpecFloor;

    float t = 1.0f;
    if (pixel.NText >= 1) {
        t = HeskPDFLookup::lookup_pdf(aux.NcPDF(HeskGlobals::NcPDF_Text), pixel);
        if (t <= kSpecFloor) t = kSpecFloor;
    }
    pixel.PDF_Spec(2) = static_cast<double>(s);
    pixel.PDF_Text(2) = static_cast<double>(t);
    return 0;
}

}  // namespace VOND_PixelLoaders
