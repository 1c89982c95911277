// Moon events in the space view: lines clipped at mean plus three sigma of the space
// counts, long events widened, lines marked and their smoothed views blanked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;

namespace {

constexpr float kSmoothMarker = 123.0f;  // smoothed values before the search

// Quiet space counts: 950 with a deterministic noise of at most 3 counts.
float quiet(int line, int channel) { return static_cast<float>(950.0 + 3.0 * std::sin(1.7 * line + 0.9 * channel)); }

struct Bump {
    int channel;  // 0, 1, 2 for sp3, sp4, sp5
    int from, to;
    float count;
};

// A record of `lines` lines with the arrays the search reads and writes: quiet space
// counts with the bumps laid on them, smoothed values at a marker, and every line
// marked as moon-contaminated so that a line the search fails to clear shows.
L1b::AvhrrScanData make_record(int lines, const std::vector<Bump>& bumps)
{
    L1b::AvhrrScanData r;
    r.arraySize = lines;
    for (auto* a : {&r.sp3, &r.sp4, &r.sp5, &r.smoothPrt, &r.smoothSp3, &r.smoothSp4, &r.smoothSp5, &r.smoothBB3,
                    &r.smoothBB4, &r.smoothBB5})
        a->allocate(lines);
    r.moon_contamination.allocate(lines);
    r.moon_contamination.fill(L1b::kTrue);
    std::array<hesk::Array<float, 1>*, 3> sp = {&r.sp3, &r.sp4, &r.sp5};
    for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= lines; ++i) (*sp[c])(i) = quiet(i, c);
    for (const auto& b : bumps)
        for (int i = b.from; i <= b.to; ++i) (*sp[b.channel])(i) = b.count;
    for (auto* a : {&r.smoothPrt, &r.smoothSp3, &r.smoothSp4, &r.smoothSp5, &r.smoothBB3, &r.smoothBB4, &r.smoothBB5})
        a->fill(kSmoothMarker);
    return r;
}

// The test's own clipping: per channel two passes of mean + 3 sigma over the usable
// counts (strictly inside 900..1000) of the lines still kept, in double precision.
std::set<int> clipped_lines(const L1b::AvhrrScanData& r, int first, int last)
{
    std::set<int> removed;
    for (const auto* sp : {&r.sp3, &r.sp4, &r.sp5}) {
        std::vector<bool> kept(static_cast<std::size_t>(last) + 1, true);
        for (int pass = 0; pass < 2; ++pass) {
            double s = 0.0;
            int n = 0;
            for (int i = first; i <= last; ++i)
                if (kept[i] && (*sp)(i) > 900.0f && (*sp)(i) < 1000.0f) {
                    s += (*sp)(i);
                    ++n;
                }
            const double mean = s / n;
            double v = 0.0;
            for (int i = first; i <= last; ++i)
                if (kept[i] && (*sp)(i) > 900.0f && (*sp)(i) < 1000.0f) v += ((*sp)(i) - mean) * ((*sp)(i) - mean);
            const double limit = mean + 3.0 * std::sqrt(v / (n - 1));
            for (int i = first; i <= last; ++i)
                if ((*sp)(i) > limit) kept[i] = false;
        }
        for (int i = first; i <= last; ++i)
            if (!kept[i]) removed.insert(i);
    }
    return removed;
}

std::set<int> lines_of(const std::vector<std::pair<int, int>>& ranges)
{
    std::set<int> s;
    for (const auto& [a, b] : ranges)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

std::set<int> marked(const L1b::AvhrrScanData& r)
{
    std::set<int> s;
    for (int i = 1; i <= r.arraySize; ++i) {
        EXPECT_TRUE(r.moon_contamination(i) == L1b::kTrue || r.moon_contamination(i) == L1b::kFalse);
        if (r.moon_contamination(i) == L1b::kTrue) s.insert(i);
    }
    return s;
}

// Smoothed values blanked exactly on the marked lines, untouched elsewhere.
void expect_blanked_on(const L1b::AvhrrScanData& r, const std::set<int>& lines)
{
    for (const auto* a : {&r.smoothPrt, &r.smoothSp3, &r.smoothSp4, &r.smoothSp5, &r.smoothBB3, &r.smoothBB4,
                          &r.smoothBB5})
        for (int i = 1; i <= r.arraySize; ++i)
            ASSERT_EQ((*a)(i), lines.count(i) ? L1b::kFillReal : kSmoothMarker) << "line " << i;
}

std::vector<std::string> warning(const std::string& text, const std::string& routine)
{
    return error_lines("  WARNING: " + text, routine);
}

}  // namespace

TEST(AvhrrMoon, EventsMarkedWidenedAndBlanked)
{
    struct Case {
        const char* what;
        int lines, first, last;
        std::vector<Bump> bumps;
        std::vector<std::pair<int, int>> bumpLines;  // what the clipping must remove
        // Marked after widening: a run i..j-1 of L + 1 bad lines with L > 10 becomes
        // i - w .. j + w with w = L / 10 (j the first good line after it), within line 1
        // and the span's last line.
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"whole record",
         1000,
         1,
         1000,
         {
             {0, 1, 12, 975.0f},       // 12 lines at line 1: cut at line 1
             {1, 100, 110, 1000.0f},   // 11 lines at the unusable count 1000: not widened
             {2, 200, 211, 1023.0f},   // 12 lines above the usable window: w = 1
             {0, 300, 320, 975.0f},    // 21 lines: w = 2
             {0, 400, 434, 1023.0f},   // 35 lines in all three channels: w = 3
             {1, 400, 434, 1023.0f},
             {2, 400, 434, 1023.0f},
             {1, 500, 505, 900.0f},    // a dip to 900 is neither usable nor clipped
             {2, 960, 998, 1023.0f},   // 39 lines, widening cut at the span's last line
         },
         {{1, 12}, {100, 110}, {200, 211}, {300, 320}, {400, 434}, {960, 998}},
         {{1, 14}, {100, 110}, {199, 213}, {298, 323}, {397, 438}, {957, 1000}}},
        {"span inside the record",
         1000,
         51,
         950,
         {
             {0, 51, 70, 1023.0f},   // 20 lines at the span's first line: line 50 is never marked
             {1, 930, 950, 1023.0f}, // reaches the span's last line: not widened
             {2, 951, 970, 1023.0f}, // outside the span
             {2, 20, 40, 1023.0f},   // outside the span
         },
         {{51, 70}, {930, 950}},
         {{51, 72}, {930, 950}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = make_record(c.lines, c.bumps);
        ASSERT_EQ(clipped_lines(r, c.first, c.last), lines_of(c.bumpLines)) << "fixture: the clipping removes the bumps";
        Capture cap;
        L1b::find_moon_events(c.first, c.last, r);
        const auto want = lines_of(c.expected);
        EXPECT_EQ(marked(r), want);
        expect_blanked_on(r, want);
        EXPECT_EQ(cap.lines(), warning("Moon events detected", "Find_Moon_Events")) << "reported once";
    }
}

TEST(AvhrrMoon, NothingMarkedWhenAChannelIsQuietOrShort)
{
    const std::vector<Bump> events = {{0, 300, 320, 975.0f}, {1, 500, 520, 1023.0f}};
    const auto notEnough = warning("Not enough data to find moon events", "Filter_Moon_Events");
    struct Case {
        const char* what;
        int first, last;
        std::vector<Bump> extra;
        std::vector<std::string> output;
    };
    const std::vector<Case> cases = {
        // 11 um flat at 950: no usable count 2 above the mean, although 3.7 um had outliers.
        {"quiet 11 um channel", 1, 1000, {{1, 1, 1000, 950.0f}}, {}},
        {"quiet 12 um channel, 1 count above the mean", 1, 1000, {{2, 1, 1000, 950.0f}, {2, 7, 7, 951.0f}}, {}},
        {"12 um at 1000 throughout", 1, 1000, {{2, 1, 1000, 1000.0f}}, notEnough},
        {"3.7 um at 900 throughout", 1, 1000, {{0, 1, 1000, 900.0f}}, notEnough},
        {"99 usable counts in the 11 um channel", 1, 1000, {{1, 100, 1000, 1023.0f}}, notEnough},
        {"empty span", 600, 599, {}, notEnough},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bump> bumps = events;
        bumps.insert(bumps.end(), c.extra.begin(), c.extra.end());
        auto r = make_record(1000, bumps);
        Capture cap;
        L1b::find_moon_events(c.first, c.last, r);
        EXPECT_EQ(marked(r), std::set<int>{}) << "moon_contamination cleared on every line";
        expect_blanked_on(r, {});
        EXPECT_EQ(cap.lines(), c.output);
    }
    {
        // 11 um: lines 2..100 at 950 and line 1 at 960 are the 100 usable counts; the rest
        // at 1023. First pass: mean 950.1, sigma 1 (in double), so line 1 and 101..1000
        // go; the second pass has 99 usable counts, warns, and the search goes on.
        SCOPED_TRACE("100 usable counts are enough; a short second pass only warns");
        auto r = make_record(1000, {{0, 300, 320, 975.0f}, {1, 101, 1000, 1023.0f}, {1, 2, 100, 950.0f},
                                    {1, 1, 1, 960.0f}});
        Capture cap;
        L1b::find_moon_events(1, 1000, r);
        const auto want = lines_of({{1, 1}, {101, 1000}});
        EXPECT_EQ(marked(r), want);
        expect_blanked_on(r, want);
        auto output = warning("Not enough data to find moon events", "Filter_Moon_Events");
        for (const auto& l : warning("Moon events detected", "Find_Moon_Events")) output.push_back(l);
        EXPECT_EQ(cap.lines(), output);
    }
}

TEST(AvhrrMoon, FilterPassStopsOrClips)
{
    // 200 lines at 950 or 951, one line at 1023 and one not a number.
    hesk::Array<float, 1> counts(200);
    for (int i = 1; i <= 200; ++i) counts(i) = i % 2 ? 950.0f : 951.0f;
    counts(50) = 1023.0f;
    counts(60) = std::numeric_limits<float>::quiet_NaN();
    hesk::Array<bool, 1> mask(200);
    mask.fill(true);

    Capture cap;
    std::int32_t firstPass = 1;
    // A first pass without a usable count 2 above the mean stops, mask and flag kept.
    EXPECT_EQ(L1b::filter_moon_events(1, 200, mask, counts, 3.0f, firstPass), 1);
    EXPECT_EQ(firstPass, 1);
    for (int i = 1; i <= 200; ++i) ASSERT_TRUE(mask(i));
    // A later pass clips at about 950.5 + 3 x 0.5 (100 counts of 950, 98 of 951), so 951
    // stays and 1023 and the not-a-number go.
    firstPass = 0;
    EXPECT_EQ(L1b::filter_moon_events(1, 200, mask, counts, 3.0f, firstPass), 0);
    EXPECT_EQ(firstPass, 0);
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(mask(i), i != 50 && i != 60) << "line " << i;
    EXPECT_EQ(cap.out.str(), "");
}

}  // namespace HESK_TEST_FILE
