// Moon events in the space view: when the Moon passes through the space view, the
// space counts of a run of lines rise above their usual level and those lines cannot
// be calibrated. The lines are found by clipping each infrared channel's space counts
// at mean plus three sigma, twice, then marked and their smoothed views blanked so
// that the recalibration treats them as missing.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Space counts usable for the statistics lie strictly inside this window.
constexpr float kUsableLow = 900.0f;
constexpr float kUsableHigh = 1000.0f;
// Fewest usable counts for a pass.
constexpr std::int32_t kLeastCounts = 100;
// A first pass stops the search unless some usable count is this far above the mean.
constexpr float kLeastExcess = 2.0f;
// Bad runs longer than this (in lines, minus one) are widened by a tenth of it.
constexpr std::int32_t kWidenAbove = 10;
constexpr float kClipSigmas = 3.0f;

bool usable(float x) { return x > kUsableLow && x < kUsableHigh; }

// A per-line array of the record that the search reads or writes must hold the
// record's lines.
template <typename T>
void require_lines(const hesk::Array<T, 1>& a, std::int32_t lines, std::string_view name)
{
    if (!a.allocated() || a.lbound(1) != 1 || a.ubound(1) < lines)
        out_error("Array does not hold the record's lines", "Find_Moon_Events", kSource, 1, name);
}

}  // namespace

std::int32_t filter_moon_events(std::int32_t first, std::int32_t last, hesk::Array<bool, 1>& mask,
                                const hesk::Array<float, 1>& counts, float k, std::int32_t& firstPass)
{
    std::int32_t n = 0;
    float sum = 0.0f;
    float maxCount = 0.0f;
    for (std::int32_t i = first; i <= last; ++i) {
        const float x = counts(i);
        if (!mask(i) || !usable(x)) continue;
        ++n;
        sum += x;
        if (x > maxCount) maxCount = x;
    }
    if (n < kLeastCounts) {
        out_warning("Not enough data to find moon events", "Filter_Moon_Events", kSource, 0, " ");
        return 1;
    }
    const float nf = static_cast<float>(n);
    const float mean = sum / nf;
    if (!(maxCount - mean >= kLeastExcess) && firstPass != 0) return 1;
    firstPass = 0;

    float sumSq = 0.0f;
    for (std::int32_t i = first; i <= last; ++i) {
        const float x = counts(i);
        if (!mask(i) || !usable(x)) continue;
        sumSq += (x - mean) * (x - mean);
    }
    const float sigma = std::sqrt(sumSq / (nf - 1.0f));
    const float limit = mean + k * sigma;

    // Every line of the span is clipped, usable or not; a count that is not a number
    // is clipped too.
    for (std::int32_t i = first; i <= last; ++i)
        if (!(counts(i) <= limit)) mask(i) = false;
    return 0;
}

void find_moon_events(std::int32_t first, std::int32_t last, AvhrrScanData& outData)
{
    const std::int32_t lines = outData.arraySize;
    if (first <= last && (first < 1 || last > lines))
        out_error("Span outside the record", "Find_Moon_Events", kSource, 1,
                  std::to_string(first) + " to " + std::to_string(last) + " of " + std::to_string(lines));
    require_lines(outData.sp3, lines, "sp3");
    require_lines(outData.sp4, lines, "sp4");
    require_lines(outData.sp5, lines, "sp5");
    require_lines(outData.moon_contamination, lines, "moon_contamination");
    const std::array<hesk::Array<float, 1>*, 7> blanked = {&outData.smoothPrt, &outData.smoothSp3, &outData.smoothSp4,
                                                           &outData.smoothSp5, &outData.smoothBB3, &outData.smoothBB4,
                                                           &outData.smoothBB5};
    for (const auto* a : blanked) require_lines(*a, lines, "smoothed calibration views");

    std::array<hesk::Array<bool, 1>, 3> ok;
    const std::int32_t extent = std::max(lines, 0);
    if (!hesk::try_allocate(ok[0], extent) || !hesk::try_allocate(ok[1], extent) ||
        !hesk::try_allocate(ok[2], extent))
        out_error("Cannot allocate OK array", "Find_Moon_Events", kSource, 0, " ");
    for (auto& m : ok) {
        m.fill(false);
        for (std::int32_t i = first; i <= last; ++i) m(i) = true;
    }
    for (std::int32_t i = 1; i <= lines; ++i) outData.moon_contamination(i) = kFalse;

    const std::array<const hesk::Array<float, 1>*, 3> space = {&outData.sp3, &outData.sp4, &outData.sp5};
    for (std::size_t c = 0; c < 3; ++c) {
        std::int32_t firstPass = 1;
        if (filter_moon_events(first, last, ok[c], *space[c], kClipSigmas, firstPass) == 1) return;
        filter_moon_events(first, last, ok[c], *space[c], kClipSigmas, firstPass);
    }

    const auto good = [&ok](std::int32_t i) { return ok[0](i) && ok[1](i) && ok[2](i); };

    // Widen runs of 12 or more bad lines by a tenth of their length at each end, within
    // line 1 and the span's last line. A run reaching the span's end is left as it is.
    std::int32_t i = first;
    while (i <= last) {
        if (good(i)) {
            ++i;
            continue;
        }
        std::int32_t j = i + 1;
        while (j <= last && !good(j)) ++j;
        if (j > last) break;  // no good line follows: nothing further to widen
        const std::int32_t runMinusOne = j - 1 - i;
        if (runMinusOne <= kWidenAbove) {
            i = j + 1;
            continue;
        }
        const std::int32_t w = runMinusOne / 10;
        const std::int32_t from = std::max(i - w, 1);
        const std::int32_t to = std::min(j + w, last);
        for (auto& m : ok)
            for (std::int32_t l = from; l <= to; ++l) m(l) = false;
        i = to;
    }

    bool reported = false;
    for (std::int32_t l = first; l <= last; ++l) {
        if (good(l)) continue;
        outData.moon_contamination(l) = kTrue;
        for (auto* a : blanked) (*a)(l) = kFillReal;
        if (!reported) {
            out_warning("Moon events detected", "Find_Moon_Events", kSource, 0, " ");
            reported = true;
        }
    }
}

}  // namespace VOND_LoadAVHRRLevel1B
