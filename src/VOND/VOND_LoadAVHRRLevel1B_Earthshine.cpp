// Earthshine in the 3.7 um calibration: the gain of a line is modelled as the
// black-body term plus eta times the line's mean earth-view radiance, and eta is chosen
// by Newton iteration so that, over the selected lines, the gain no longer correlates
// with that radiance. The gains at the final eta go back to the recalibration.
#include <algorithm>
#include <cmath>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr float kEtaStart = 0.005f;
constexpr float kEtaShift = 0.0001f;
constexpr float kEtaShiftInverse = 10000.0f;
constexpr std::int32_t kMaxIterations = 20;
constexpr float kSettled = 1e-5f;
constexpr float kSettledStep = 1e-6f;  // a step this small ends the iteration whatever eta is
constexpr float kBbFactor = 0.98514f;   // on the black-body radiance in the gain
constexpr float kNightZenith = 90.0f;  // a centre-pixel solar zenith of at least this is night

bool missing(float v) { return v == kFillReal || std::isnan(v); }

// The line carries the smoothed calibration views the 3.7 um gain is made from.
bool has_views(const AvhrrScanData& d, std::int32_t i)
{
    return !missing(d.smoothPrt(i)) && !missing(d.smoothBB3(i)) && !missing(d.smoothSp3(i)) &&
           d.smoothBB3(i) > 0.0f && d.smoothSp3(i) > 0.0f;
}

// The line has at least one earth-view 3.7 um count, so its mean radiance exists.
bool has_counts(const AvhrrScanData& d, std::int32_t i)
{
    for (std::int32_t p = 1; p <= d.nelem; ++p)
        if (!missing(d.Counts3(p, i))) return true;
    return false;
}

// Line i takes part in the correction: flagged good, with views and counts.
bool selected(const AvhrrScanData& d, const hesk::Array<std::int32_t, 1>& good, std::int32_t first, std::int32_t i)
{
    return good(i - first + 1) != kFalse && has_views(d, i) && has_counts(d, i);
}

// The earthshine term eta x radiance of every selected line is no larger than the
// black-body term b0 + (b1 + 0.98514) R_BB of its gain. An eta beyond that is no
// earthshine but a root the iteration found where gain and radiance merely stopped
// correlating (as on an orbit whose gains do not vary at all).
bool earthshine_in_range(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t first,
                         std::int32_t last, const hesk::Array<std::int32_t, 1>& good,
                         const hesk::Array<float, 1>& radiance, float eta)
{
    std::int32_t n = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        if (!selected(d, good, first, i)) continue;
        const float rbb = convertradiance(d.smoothPrt(i), c.central_wavenumber, c.band_corr_a, c.band_corr_b);
        const float blackBody = c.bb_radiance_offset + (c.bb_factor_correction + kBbFactor) * rbb;
        if (!(std::fabs(eta * radiance(++n)) <= std::fabs(blackBody))) return false;
    }
    return true;
}

std::string trimmed(const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

}  // namespace

void get_gain_with_eta(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata, std::int32_t& n,
                       std::int32_t first, std::int32_t last, hesk::Array<float, 1>& gain,
                       const hesk::Array<std::int32_t, 1>& good, hesk::Array<float, 1>& radiance, float eta,
                       std::optional<std::int32_t> refresh)
{
    const float a0 = c.radiance_offset;
    const float a2 = c.nonlinearity;
    const float b0 = c.bb_radiance_offset;
    const float b1 = c.bb_factor_correction;
    const bool refreshRadiance = refresh.has_value() && *refresh != 0;
    n = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        if (!selected(d, good, first, i)) continue;
        // Never more than one entry per span line.
        if (n >= ndata) out_error("J3 > ndata", "Get_gain_with_eta", kSource, 0, " ");
        const float rbb = convertradiance(d.smoothPrt(i), c.central_wavenumber, c.band_corr_a, c.band_corr_b);
        const float sp = d.smoothSp3(i);
        const float D = sp - d.smoothBB3(i);
        ++n;
        gain(n) = (eta * radiance(n) + b0 + (b1 + kBbFactor) * rbb - a2 * D * D) * (1.0f / D);
        if (refreshRadiance) {
            float sum = 0.0f;
            std::int32_t m = 0;
            for (std::int32_t p = 1; p <= d.nelem; ++p) {
                const float count = d.Counts3(p, i);
                if (missing(count)) continue;
                const float x = sp - count;
                sum += a0 + gain(n) * x + a2 * x * x;
                ++m;
            }
            radiance(n) = sum / static_cast<float>(m);
        }
    }
}

float get_correlation(std::int32_t n, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y)
{
    // Fewer than two points, or a series without spread, has no correlation: 0, which
    // the iteration then meets as a zero slope.
    if (n < 2) return 0.0f;
    float sx = 0.0f, sy = 0.0f;
    for (std::int32_t k = 1; k <= n; ++k) {
        sx += x(k);
        sy += y(k);
    }
    const float inv = 1.0f / static_cast<float>(n);
    const float mx = sx * inv;
    const float my = sy * inv;
    float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
    for (std::int32_t k = 1; k <= n; ++k) {
        const float dx = x(k) - mx;
        const float dy = y(k) - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    const float denominator = std::sqrt(syy * sxx);
    if (!(denominator > 0.0f)) return 0.0f;
    return sxy / denominator;
}

void get_function_deriv(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata,
                        std::int32_t first, std::int32_t last, hesk::Array<float, 1>& gain,
                        const hesk::Array<std::int32_t, 1>& good, hesk::Array<float, 1>& radiance, float eta,
                        float& f, float& slope, std::int32_t& n)
{
    f = 0.0f;
    slope = 0.0f;
    get_gain_with_eta(d, c, ndata, n, first, last, gain, good, radiance, eta);
    f = get_correlation(n, radiance, gain);
    get_gain_with_eta(d, c, ndata, n, first, last, gain, good, radiance, eta + kEtaShift, 1);
    slope = (get_correlation(n, radiance, gain) - f) * kEtaShiftInverse;
}

void newton_rapson(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata, std::int32_t first,
                   std::int32_t last, hesk::Array<float, 1>& gain, const hesk::Array<std::int32_t, 1>& good,
                   hesk::Array<float, 1>& radiance, float& eta)
{
    eta = kEtaStart;
    for (std::int32_t pass = 1; pass <= kMaxIterations; ++pass) {
        float f = 0.0f, slope = 0.0f;
        std::int32_t n = 0;
        get_function_deriv(d, c, ndata, first, last, gain, good, radiance, eta, f, slope, n);
        // Fewer than two lines, or a flat or undefined function: no step can be taken.
        if (n < 2 || !(slope != 0.0f) || !std::isfinite(slope) || !std::isfinite(f)) break;
        const float step = (1.0f / slope) * f;
        eta = eta - step;
        if (!std::isfinite(eta)) break;
        // Settled when the step is small against eta, or small outright: near eta = 0 the
        // relative test alone would never be met.
        if (pass >= 2 && (!(std::fabs(step / eta) >= kSettled) || std::fabs(step) < kSettledStep)) return;
    }
    out_warning("Exceeded number of iterations in Newton-Rapson", "Newton_Rapson", kSource, 1, " ");
    eta = 0.0f;
}

void earthshine_correct(AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata,
                        const hesk::Array<std::int32_t, 1>& mask, std::int32_t first, std::int32_t last,
                        bool nightOnly, hesk::Array<float, 1>& gain)
{
    hesk::Array<float, 1> radiance, series;
    hesk::Array<std::int32_t, 1> own;
    const bool allocated =
        hesk::try_allocate(radiance, ndata) && hesk::try_allocate(own, ndata) && hesk::try_allocate(series, ndata);
    check_ios(allocated ? 0 : 1, "Cannot allocate radiance/good array", "Earthshine_Correct", kSource, 0, " ");

    if (nightOnly) {
        own.fill(kFalse);
        std::int32_t count = 0;
        const std::int32_t centre = d.nelem / 2;
        for (std::int32_t i = first; i <= last; ++i) {
            if (!has_views(d, i)) continue;
            ++count;
            if (d.solZA(centre, i) >= kNightZenith) own(i - first + 1) = kTrue;
        }
        if (count != ndata) out_error("ndata_new != ndata", "Earthshine_Correct", kSource, 1, " ");
    } else {
        for (std::int32_t k = 1; k <= ndata; ++k) own(k) = mask(k);
    }

    // The gains are found on their own compacted series; only the final ones go back to
    // the recalibration's array, each at the span position of its line.
    std::int32_t n = 0;
    get_gain_with_eta(d, c, ndata, n, first, last, series, own, radiance, 0.0f, 1);
    float eta = 0.0f;
    newton_rapson(d, c, ndata, first, last, series, own, radiance, eta);
    if (!earthshine_in_range(d, c, first, last, own, radiance, eta)) {
        out_warning("Earthshine eta " + trimmed(hesk::fmt::ES(eta, 12, 5)) + " out of range; eta set to 0",
                    "Earthshine_Correct", kSource, 0, " ");
        eta = 0.0f;
    }
    hesk::units::write_line(hesk::units::kStdout, "    Correcting for Eartshine");
    get_gain_with_eta(d, c, ndata, n, first, last, series, own, radiance, eta);
    std::int32_t k = 0;
    for (std::int32_t i = first; i <= last && k < n; ++i)
        if (selected(d, own, first, i)) gain(i - first + 1) = series(++k);

    d.earthshine_eta = eta;
    hesk::units::write_line(hesk::units::kStdout, "    eta = " + hesk::fmt::ES(eta, 12, 5));
}

}  // namespace VOND_LoadAVHRRLevel1B
