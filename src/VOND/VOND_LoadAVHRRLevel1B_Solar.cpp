// Solar contamination of the 3.7 um calibration views. Over most of an orbit a line's
// gain follows a smooth curve of its black-body radiance (the PRT value); where
// sunlight reaches the calibration views the gains of a run of lines leave it. The
// curve is the squared gain as a quadratic in the PRT value, fitted outside the
// solar-zenith windows in which sunlight can reach the views; window lines that leave
// it are cleared, widened, from the recalibration's mask of good lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Windows of solar zenith (degrees, both bounds included) where the views may be lit:
// where the zenith rises and where it falls over the orbit.
constexpr float kRisingLow = 110.0f;
constexpr float kFallingLow = 50.0f;
constexpr float kWindowHigh = 121.0f;
constexpr float kNight = 90.0f;  // night: solar zenith above this

constexpr float kDetectRms = 10.0f;
constexpr float kCoreRms = 4.0f;
constexpr float kWideRms = 2.0f;
constexpr std::int32_t kWiden = 150;        // lines added at each end of a wide span
constexpr float kLeastSpreadRatio = 0.5f;   // night PRT spread over day PRT spread

// The fitted gain at PRT value p: the square root of the quadratic with the given sign.
// A missing p, or a negative (or not-a-number) quadratic, has no fitted gain.
bool fitted_gain(const std::array<float, 3>& c, float p, float sign, float& g)
{
    if (p == kFillReal) return false;
    const float q = c[0] + c[1] * p + c[2] * p * p;
    if (!(q >= 0.0f) || !std::isfinite(q)) return false;
    g = sign * std::sqrt(q);
    return true;
}

// The lines from first to last; empty while last < first.
struct Span {
    std::int32_t first;
    std::int32_t last;
    void extend(std::int32_t i)
    {
        first = std::min(first, i);
        last = std::max(last, i);
    }
    bool empty() const { return last < first; }
};

struct Segment {
    std::int32_t from;
    std::int32_t to;
    float low;  // window of solar zenith, both bounds included
    float high;
};

void write_plain(const char* line) { hesk::units::write_line(hesk::units::kStdout, line); }

// Every per-line array handed in must hold lines 1..n.
template <typename T>
void require_span_lines(const hesk::Array<T, 1>& a, std::int32_t n, std::string_view routine)
{
    if (n > 0 && (!a.allocated() || a.lbound(1) != 1 || a.ubound(1) < n))
        out_error("Per-line array shorter than the span", routine, kSource, 1, std::to_string(n) + " lines");
}

}  // namespace

bool get_poly_coefs(std::int32_t n, const hesk::Array<float, 1>& prt, const hesk::Array<float, 1>& gain,
                    const hesk::Array<std::int32_t, 1>& mask, float& rms, float& maxdev, std::array<float, 3>& coefs)
{
    rms = 0.0f;
    maxdev = 0.0f;
    require_span_lines(prt, n, "Get_Poly_Coefs");
    require_span_lines(gain, n, "Get_Poly_Coefs");
    require_span_lines(mask, n, "Get_Poly_Coefs");
    hesk::Array<float, 1> prtFit;
    hesk::Array<float, 1> gainFit;
    hesk::Array<float, 1> fitted;
    const bool allocated = hesk::try_allocate(prtFit, n) && hesk::try_allocate(gainFit, n) &&
                           hesk::try_allocate(fitted, n);
    check_ios(allocated ? 0 : 1, "Allocating prt_fit,gain_fit", "Get_Poly_Coefs", kSource, 0, " ");

    // The mask alone decides which lines take part.
    std::int32_t m = 0;
    float sum = 0.0f;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (mask(i) == 0) continue;
        ++m;
        prtFit(m) = prt(i);
        gainFit(m) = gain(i) * gain(i);
        sum += gain(i);
    }
    if (m <= 1) {
        out_warning("No good data", "Get_Poly_Coefs", kSource, 0, " ");
        return true;
    }
    const float mf = static_cast<float>(m);
    const float sign = sum / mf < 0.0f ? -1.0f : 1.0f;

    hesk::Array<float, 1> a(3);
    if (poly_fit(m, prtFit, gainFit, 3, a)) return true;
    const std::array<float, 3> c = {a(1), a(2), a(3)};

    // Residuals of the lines with a fitted gain; a line without one adds nothing, so the
    // rms and the largest residual stay finite.
    float sumSq = 0.0f;
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (mask(i) == 0) continue;
        ++k;
        if (!fitted_gain(c, prtFit(k), sign, fitted(k))) continue;
        const float residual = gain(i) - fitted(k);
        maxdev = std::max(maxdev, std::fabs(residual));
        sumSq += residual * residual;
    }
    rms = std::sqrt(sumSq / (mf - 1.0f));
    coefs = c;
    return false;
}

bool remove_solar_entries(std::int32_t n, const hesk::Array<float, 1>& solza, const hesk::Array<float, 1>& gain,
                          const hesk::Array<float, 1>& prt, hesk::Array<std::int32_t, 1>& mask,
                          std::int32_t& nightOnly)
{
    for (const auto* a : {&solza, &gain, &prt}) require_span_lines(*a, n, "Remove_Solar_Entries");
    require_span_lines(mask, n, "Remove_Solar_Entries");
    hesk::Array<float, 1> goodPrt, goodGain, goodGainSq, fitted;
    hesk::Array<std::int32_t, 1> likely, maskCopy;
    if (!hesk::try_allocate(goodPrt, n) || !hesk::try_allocate(goodGain, n) || !hesk::try_allocate(goodGainSq, n) ||
        !hesk::try_allocate(likely, n) || !hesk::try_allocate(maskCopy, n) || !hesk::try_allocate(fitted, n))
        out_error("Cannot allocate good_prt,good_gain", "Remove_Solar_Entries", kSource, 0, " ");

    // Lines of the largest (hi) and the smallest (lo) zenith: the first of equal
    // smallest values and the last of equal largest ones.
    float smallest = 1e20f;
    float largest = -1e20f;
    std::int32_t lo = 1;
    std::int32_t hi = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float z = solza(i);
        if (z == kFillReal) continue;
        if (z < smallest) {
            smallest = z;
            lo = i;
        } else if (z >= largest) {
            largest = z;
            hi = i;
        }
    }

    // Three consecutive segments split at hi and lo; the rising window applies where
    // the zenith rises towards hi, the falling one where it falls towards lo.
    const std::array<Segment, 3> seg =
        hi < lo ? std::array<Segment, 3>{{{1, hi, kRisingLow, kWindowHigh},
                                          {hi + 1, lo, kFallingLow, kWindowHigh},
                                          {lo + 1, n, kRisingLow, kWindowHigh}}}
                : std::array<Segment, 3>{{{1, lo, kFallingLow, kWindowHigh},
                                          {lo + 1, hi, kRisingLow, kWindowHigh},
                                          {hi + 1, n, kFallingLow, kWindowHigh}}};
    const auto segment_of = [&seg](std::int32_t i) -> std::size_t {
        for (std::size_t s = 0; s < 3; ++s)
            if (i >= seg[s].from && i <= seg[s].to) return s;
        return 0;  // not reached: the segments cover 1..n
    };
    const Span emptySpan{n, 0};
    std::array<Span, 3> likelySpan{emptySpan, emptySpan, emptySpan};

    std::int32_t m = 0;
    float sum = 0.0f;
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::int32_t i = seg[s].from; i <= seg[s].to; ++i) {
            likely(i) = 0;
            const float z = solza(i);
            if (z >= seg[s].low && z <= seg[s].high) {
                likely(i) = 1;
                likelySpan[s].extend(i);
            } else if (gain(i) != kFillReal && prt(i) != kFillReal) {
                ++m;
                goodPrt(m) = prt(i);
                goodGain(m) = gain(i);
                goodGainSq(m) = gain(i) * gain(i);
                sum += gain(i);
            }
        }
    }
    if (m < 2) out_error("No good data for solar contamination", "Remove_Solar_Entries", kSource, 0, " ");

    // Failure of a fit: the window lines may not serve, and night lines alone cannot be
    // trusted to predict the gain.
    const auto fail = [&]() {
        for (std::int32_t i = 1; i <= n; ++i)
            if (likely(i) != 0) mask(i) = kFalse;
        out_warning("Problem in fitting gain vs prt for solar contamination", "Remove_Solar_Entries", kSource, 0,
                    " ");
        out_warning("Setting likely range to bad", "Remove_Solar_Entries", kSource, 0, " ");
        nightOnly = 0;
        return true;
    };

    const float mf = static_cast<float>(m);
    const float sign = sum / mf < 0.0f ? -1.0f : 1.0f;
    hesk::Array<float, 1> a(3);
    if (poly_fit(m, goodPrt, goodGainSq, 3, a)) return fail();
    std::array<float, 3> c = {a(1), a(2), a(3)};

    float sumSq = 0.0f;
    for (std::int32_t k = 1; k <= m; ++k) {
        float g = 0.0f;
        if (!fitted_gain(c, goodPrt(k), sign, g)) continue;
        sumSq += (goodGain(k) - g) * (goodGain(k) - g);
    }
    float rms = std::sqrt(sumSq / (mf - 1.0f));

    // |fitted - gain| of a window line with a gain, at least threshold x rms; a line
    // without a fitted gain never reaches it.
    const auto deviates = [&](std::int32_t i, float threshold) {
        if (likely(i) == 0 || gain(i) == kFillReal) return false;
        if (!fitted_gain(c, prt(i), sign, fitted(i))) return false;
        return std::fabs(fitted(i) - gain(i)) >= threshold * rms;
    };

    bool found = false;
    for (std::int32_t i = 1; i <= n && !found; ++i) found = deviates(i, kDetectRms);
    if (!found) return false;

    write_plain("   **********************************");
    write_plain("      Removing Solar Contamination");
    write_plain("   **********************************");

    std::array<Span, 3> core{emptySpan, emptySpan, emptySpan};
    for (std::int32_t i = 1; i <= n; ++i)
        if (deviates(i, kCoreRms)) core[segment_of(i)].extend(i);

    for (std::int32_t i = 1; i <= n; ++i) maskCopy(i) = mask(i);
    for (const auto& span : core)
        for (std::int32_t i = span.first; i <= span.last; ++i) maskCopy(i) = kFalse;

    float maxdev = 0.0f;
    if (get_poly_coefs(n, prt, gain, maskCopy, rms, maxdev, c)) return fail();

    std::array<Span, 3> wide{emptySpan, emptySpan, emptySpan};
    for (std::int32_t i = 1; i <= n; ++i)
        if (deviates(i, kWideRms)) wide[segment_of(i)].extend(i);
    for (auto& span : wide) {
        if (span.empty()) continue;
        span.first = std::max(span.first - kWiden, 1);
        span.last = std::min(span.last + kWiden, n);
        for (std::int32_t i = span.first; i <= span.last; ++i) mask(i) = kFalse;
    }

    // Can the night lines left predict the day gains? Only when their PRT values span
    // at least half the range of the day lines'.
    float nightMin = 1e30f, nightMax = -1e30f, dayMin = 1e30f, dayMax = -1e30f;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (mask(i) == 0) continue;
        const float p = prt(i);
        if (solza(i) > kNight) {
            nightMin = std::min(nightMin, p);
            nightMax = std::max(nightMax, p);
        } else {
            dayMin = std::min(dayMin, p);
            dayMax = std::max(dayMax, p);
        }
    }
    nightOnly = 1;
    const float ratio = (nightMax - nightMin) / (dayMax - dayMin);
    if (!(ratio >= kLeastSpreadRatio)) {
        write_plain("    Cannot use nighttime only for prediction");
        nightOnly = 0;
    }
    return false;
}

}  // namespace VOND_LoadAVHRRLevel1B
