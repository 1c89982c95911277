#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"

namespace HeskPixelLoaders {

namespace {

constexpr std::string_view kModule = "HeskMod_ProcessImagery/HeskPixelLoaders";

// Allocate a matrix or vector; false when the memory cannot be had.
template <typename A, typename... E>
bool try_allocate(A& a, E... extents)
{
    try {
        a.allocate(extents...);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// exp(-z^2 / 2) in single precision.
inline float gauss(float z) { return std::exp(-(z * z) / 2.0f); }

}  // namespace

// ---- Pixel record ----------------------------------------------------------------------

std::int32_t allocate_pixel(PixelData& pixel)
{
    using HeskErrorHandler::hesk_critical;
    const std::int32_t ns = pixel.NState;
    const std::int32_t nc = pixel.NChan;
    bool ok = true;
    ok = try_allocate(pixel.H, ns, nc) && ok;
    ok = try_allocate(pixel.B, ns, ns) && ok;
    ok = try_allocate(pixel.R, nc, nc) && ok;
    ok = try_allocate(pixel.S, nc, nc) && ok;
    hesk_critical(!ok, "Unable to allocate space for pixel H/B/R/S matricies", "Allocate_Pixel", kModule);

    const std::int32_t nk = pixel.NClass;
    ok = true;
    ok = try_allocate(pixel.Prior, nk) && ok;
    ok = try_allocate(pixel.PDF_Spec, nk) && ok;
    ok = try_allocate(pixel.PDF_Text, nk) && ok;
    ok = try_allocate(pixel.Prob, nk) && ok;
    ok = try_allocate(pixel.Prob_Spec, nk) && ok;
    ok = try_allocate(pixel.Prob_Text, nk) && ok;
    hesk_critical(!ok, "Unable to allocate space for pixel probabilities", "Allocate_Pixel", kModule);
    return 0;
}

std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image)
{
    pixel.Flags = 0;
    pixel.Obs.fill(0.0f);
    pixel.Noise.fill(0.0f);

    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        const std::int32_t id = image.ChanID(j);
        pixel.Obs(m) = image.Chan_Data(m)(e, l);
        pixel.Noise(m) = get_scaled_error_from_nedt(m, image.NEdT(id), pixel.Obs(m), 300.0f, image.CWN(m),
                                                    image.Planck_Offset(m), image.Planck_Slope(m));
        pixel.Noise_Init(m) = pixel.Noise(m);
    }

    pixel.LSD.fill(0.0f);
    pixel.LSD_Count.fill(0);
    pixel.BTb.fill(0.0f);
    pixel.RTM_Error.fill(0.0f);
    pixel.ObsMinusBkg.fill(0.0);

    pixel.SSTb = 0.0f;
    pixel.SSTb_Error = 0.0f;
    pixel.TCWVb = 0.0f;
    pixel.TCWVb_Error = 0.0f;
    pixel.SurfaceType = -1;
    pixel.DayNight = -1;

    pixel.Prior.fill(-1.0);
    pixel.PDF_Spec.fill(-1.0);
    pixel.PDF_Text.fill(-1.0);
    pixel.Prob.fill(-1.0);
    pixel.Prob_Spec.fill(-1.0);
    pixel.Prob_Text.fill(-1.0);

    pixel.ST = 0.0f;
    pixel.Emissivity.fill(0.0f);
    pixel.S.fill(0.0);
    return 0;
}

std::int32_t release_pixel(PixelData& pixel)
{
    // Releasing memory cannot fail here; every allocated array is given back.
    auto release = [](auto& a) {
        if (a.allocated()) a.deallocate();
    };
    release(pixel.H);
    release(pixel.B);
    release(pixel.R);
    release(pixel.S);
    release(pixel.Prior);
    release(pixel.PDF_Spec);
    release(pixel.PDF_Text);
    release(pixel.Prob);
    release(pixel.Prob_Spec);
    release(pixel.Prob_Text);
    return 0;
}

float get_scaled_error_from_nedt(std::int32_t map, float nedt, float bt, float tref, float cwn, float offset,
                                 float slope)
{
    using HeskScattPhysics::rad_to_t;
    using HeskScattPhysics::t_to_rad;
    if (map <= 5 || bt <= 200.0f) return nedt;

    // The NEdT as a radiance noise around the reference temperature.
    const float l0 = t_to_rad(tref, cwn, offset, slope);
    const float lp = t_to_rad(tref + nedt, cwn, offset, slope);
    const float lm = t_to_rad(tref - nedt, cwn, offset, slope);
    const float dl = 0.5f * (std::fabs(lm - l0) + std::fabs(lp - l0));

    // The same radiance noise expressed at the observed temperature.
    const float l = t_to_rad(bt, cwn, offset, slope);
    if (l - dl <= 0.0f) return nedt;
    return 0.5f * (std::fabs(bt - rad_to_t(l + dl, cwn, offset, slope)) +
                   std::fabs(bt - rad_to_t(l - dl, cwn, offset, slope)));
}

float prob_visobs_cld_func1(float r, std::int32_t m)
{
    if (!(r >= 0.0f)) return 100.0f;
    if (m == 3 || m == 4) {
        const float x = std::log(r);
        const double sum = 0.39894228040143265 * gauss((x + 0.35f) * 18.181818f) +
                           1.662259538827032 * gauss((x + 1.3f) * 3.3333333f) +
                           2.713893066156149 * gauss((x + 2.3f) * 1.6666666f) +
                           0.5540864785401268 * gauss((x + 0.63f) * 6.6666665f) +
                           0.39894228040143265 * gauss((x + 1.77f) * 5.0f);
        return static_cast<float>(sum);
    }
    if (m == 5) {
        const float x = std::sqrt(r);
        const double sum = 1.9947113722836476 * gauss((x - 0.21f) * 20.0f) +
                           1.3298075484963046 * gauss((x - 0.62f) * 16.666668f) +
                           3.989422744567295 * gauss((x - 0.42f) * 12.5f);
        return static_cast<float>(sum);
    }
    const float d1 = r - 0.35f;
    const float d2 = std::pow(r, -0.003f) - 1.0075f;
    return std::exp(-50.0f * (d1 * d1)) + 5.335f * std::exp(-166666.66f * (d2 * d2));
}

// ---- Error covariances and differences ----------------------------------------------------

std::int32_t get_b_matrix(const AuxData& aux, PixelData& pixel)
{
    const HeskGlobals::CovarianceMatrix& cov = aux.Cov;
    const float lat = pixel.Loc.lat;
    std::int32_t c = 1;
    if (cov.NMatrices > 1) {
        c = 0;
        for (std::int32_t k = 1; k <= cov.NMatrices; ++k) {
            if (lat < cov.Lat_Lo(k) || lat <= cov.Lat_Hi(k)) {
                c = k;
                break;
            }
        }
        if (c == 0) c = cov.NMatrices;
    }
    pixel.Cov_Band = c;

    const std::int32_t ns = pixel.NState;
    HeskErrorHandler::hesk_critical(!cov.Values.allocated() || cov.Values.size(1) < ns || cov.Values.size(2) < ns ||
                                        cov.Values.size(3) < c,
                                    "Background covariance does not cover the state of the pixel", "Get_B_Matrix",
                                    "HeskPixelLoaders");
    for (std::int32_t j = 1; j <= ns; ++j)
        for (std::int32_t i = 1; i <= ns; ++i) pixel.B(i, j) = static_cast<double>(cov.Values(i, j, c));

    const std::int32_t nk = std::min(cov.NStates, ns);
    for (std::int32_t k = 1; k <= nk; ++k) {
        if (cov.State_Mult(k) != 2) continue;
        HeskErrorHandler::hesk_critical(cov.State_ID(k) != 10, "Multiplicative Covariance is only supported for TCWV",
                                        "Get_B_Matrix", "HeskPixelLoaders");
        const float t2 = pixel.TCWVb * pixel.TCWVb;
        pixel.B(k, k) = pixel.B(k, k) / static_cast<double>(t2);
    }
    return 0;
}

std::int32_t get_r_matrix(PixelData& pixel)
{
    pixel.R.fill(0.0);
    const float mu = std::cos(pixel.SatZA * 0.017453292f);
    for (std::int32_t j = 1; j <= pixel.NChan; ++j) {
        const std::int32_t m = pixel.Chan(j);
        const float e = pixel.RTM_Error(m) / mu;
        const float n2 = pixel.Noise(m) * pixel.Noise(m);
        const float r = pixel.SurfaceType == 1 ? e * e + n2 : 4.0f * (e * e) + n2;
        pixel.R(j, j) = static_cast<double>(r);
    }
    return 0;
}

}  // namespace HeskPixelLoaders
