// Bad days, the scan-line quality checks and the blanking of a line's value groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

// ---------------------------------------------------------------------------------
// Date rules

TEST(AvhrrDates, BadDaysByInstrumentAndValidityDates)
{
    // bad, solza and sbbc are the expected badDay, validSolzaDecimal and validSbbc results of
    // checkdate for that single day.
    struct Case {
        std::int32_t avhrr, year, month, day;
        bool bad, solza, sbbc;
    };
    // For AVHRR 11, 1992-10-21 is still invalid and 1992-10-22 is valid for solza; sbbc switches
    // on only from 1994-11-16.
    const Case cases[] = {
        // Every listed bad day, for its instruments and one other.
        {12, 1996, 3, 28, true, true, true},    {14, 1996, 3, 28, false, true, true},
        {12, 2000, 8, 29, true, true, true},    {14, 2000, 8, 29, true, true, true},
        {15, 2000, 8, 29, false, true, true},   {12, 2001, 1, 1, true, true, true},
        {14, 2001, 1, 1, true, true, true},     {12, 2001, 1, 2, true, true, true},
        {14, 2001, 1, 2, true, true, true},     {12, 2001, 1, 24, true, true, true},
        {14, 2001, 1, 24, true, true, true},    {16, 2001, 1, 24, false, true, true},
        {15, 2000, 12, 14, true, true, true},   {16, 2000, 12, 14, true, true, true},
        {17, 2000, 12, 14, false, true, true},  {12, 2000, 12, 14, false, true, true},
        {-1, 2000, 12, 14, false, true, true},  {14, 2001, 1, 3, false, true, true},
        {14, 2001, 1, 23, false, true, true},   {12, 1997, 3, 28, false, true, true},
        // Both validity dates are exclusive.
        {11, 1992, 10, 21, false, false, false}, {11, 1992, 10, 22, false, true, false},
        {11, 1992, 11, 1, false, true, false},   {11, 1993, 1, 1, false, true, false},
        {11, 1992, 9, 30, false, false, false},  {11, 1991, 12, 31, false, false, false},
        {11, 1994, 11, 15, false, true, false},  {11, 1994, 11, 16, false, true, true},
        {11, 1994, 12, 1, false, true, true},    {11, 1995, 1, 1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("AVHRR " + std::to_string(c.avhrr) + " " + std::to_string(c.year) + "-" +
                     std::to_string(c.month) + "-" + std::to_string(c.day));
        const auto r = L1b::checkdate(c.year, c.month, c.day, c.avhrr);
        EXPECT_EQ(r.badDay, c.bad);
        EXPECT_EQ(r.validSolzaDecimal, c.solza);
        EXPECT_EQ(r.validSbbc, c.sbbc);
    }
}

// A pass counts as bad when its start day or its end day is bad, but the validity flags need both
// days valid. In the AVHRR 11 case, a start of 1994-11-15 keeps validsbbc at 0 even though the end
// day alone would make it 1.
TEST(AvhrrDates, StartOrEndMakesTheBadDayBothMakeValidity)
{
    struct Case {
        std::int32_t avhrr;
        std::array<std::int32_t, 3> start, end;
        std::int32_t bad, solza, sbbc;
    };
    const Case cases[] = {
        {14, {2001, 1, 23}, {2001, 1, 24}, 1, 1, 1},  // the end alone
        {14, {2001, 1, 24}, {2001, 1, 25}, 1, 1, 1},  // the start alone
        {14, {2001, 1, 3}, {2001, 1, 3}, 0, 1, 1},
        {16, {2000, 12, 13}, {2000, 12, 14}, 1, 1, 1},
        {17, {2000, 12, 13}, {2000, 12, 14}, 0, 1, 1},
        {11, {1994, 11, 15}, {1994, 11, 16}, 0, 1, 0},
        {11, {1992, 10, 21}, {1992, 10, 22}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.avhrr);
        // A new ReaderState for each case, so no flag is left over from the previous case.
        L1b::ReaderState st;
        st.start_time.year = c.start[0];
        st.start_time.month = c.start[1];
        st.start_time.day = c.start[2];
        st.end_time.year = c.end[0];
        st.end_time.month = c.end[1];
        st.end_time.day = c.end[2];
        L1b::apply_date_rules(st, c.avhrr);
        EXPECT_EQ(st.badday, c.bad);
        EXPECT_EQ(st.validsolzadecimal, c.solza);
        EXPECT_EQ(st.validsbbc, c.sbbc);
    }
}

// ---------------------------------------------------------------------------------
// Line checks

namespace {

using Words = std::array<std::int16_t, 7>;
// The two patterns differ only in bit 1 of word 7. The frame-sync test shows that KLM needs that
// bit set, while POD ignores it.
constexpr Words kGoodPod = {644, 367, 860, 413, 527, 149, 0};
constexpr Words kGoodKlm = {644, 367, 860, 413, 527, 149, 2};

// Splits a 32-bit quality word into four bytes, most significant first: pod(0x01020304) gives {1,
// 2, 3, 4}, so bit 31 is the top bit of the first byte.
L1b::PodQualityWord pod(std::uint32_t w)
{
    return {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(w)};
}

// Reinterprets the word as signed, so a word with bit 31 set becomes negative.
std::int32_t klm(std::uint32_t w) { return static_cast<std::int32_t>(w); }

// Bits 0 to 31 split by whether a check counts them.
std::vector<int> others(const std::vector<int>& listed)
{
    std::vector<int> v;
    for (int b = 0; b < 32; ++b)
        if (std::find(listed.begin(), listed.end(), b) == listed.end()) v.push_back(b);
    return v;
}

}  // namespace

// Each check must report no problem for a zero word, a problem for each listed bit set alone, and
// no problem for any other bit set alone.
TEST(AvhrrLineChecks, QualityWordBitsAlone)
{
    struct Check {
        const char* name;
        std::vector<int> bits;  // each alone makes a problem; every other bit alone does not
        std::function<bool(std::uint32_t)> run;
    };
    const std::vector<Check> checks = {
        {"checktopv1",
         {31, 28, 24, 23, 22, 21, 20, 19, 15, 14, 13, 12, 11, 7, 6, 5, 4, 3, 2},
         [](std::uint32_t w) { return L1b::checktopv1(pod(w), kGoodPod); }},
        {"checknavigationv1", {30, 29, 26}, [](std::uint32_t w) { return L1b::checknavigationv1(pod(w)); }},
        {"checktimev1", {30, 29}, [](std::uint32_t w) { return L1b::checktimev1(pod(w)); }},
        {"checkcalibrationv1", {27},
         [](std::uint32_t w) {
             // The three flag outputs are not checked here; only the returned problem is.
             bool a, b, c;
             return L1b::checkcalibrationv1(pod(w), 1, a, b, c);
         }},
        {"checktopv2_v3",
         {31, 25, 24, 23, 22, 21, 20, 8, 1, 0},
         [](std::uint32_t w) { return L1b::checktopv2_v3(klm(w), kGoodKlm, 0); }},
        {"checknavigationv2_v3", {30, 29, 27, 26},
         [](std::uint32_t w) { return L1b::checknavigationv2_v3(klm(w), 0, 0, 0, 18); }},
        {"checknavigationv3", {30, 29, 27, 26},
         [](std::uint32_t w) { return L1b::checknavigationv3(klm(w), 0, 0, 1 << 17, 18); }},
        {"checktimev2_v3", {30, 29, 26}, [](std::uint32_t w) { return L1b::checktimev2_v3(klm(w), 0); }},
        {"checkcalibrationv2_v3", {28},
         [](std::uint32_t w) {
             bool a, b, c;
             return L1b::checkcalibrationv2_v3(klm(w), 0, a, b, c);
         }},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run(0));
        for (const int b : c.bits) EXPECT_TRUE(c.run(1u << b)) << "bit " << b;
        for (const int b : others(c.bits)) EXPECT_FALSE(c.run(1u << b)) << "bit " << b;
    }
}

TEST(AvhrrLineChecks, FrameSyncWordsAndErrorCount)
{
    struct Case {
        const char* what;
        Words words;
        std::int32_t syncErrors;
        bool podProblem, klmProblem;
    };
    // Word 7 bit 2 alone is a problem for both formats; the other set bits of 0x3FB are not. Any
    // nonzero sync-error count is a problem only for KLM.
    const Case cases[] = {
        {"pattern, word 7 bit 1 set", kGoodKlm, 0, false, false},
        {"pattern, word 7 bit 1 clear", kGoodPod, 0, false, true},
        {"word 7 bit 2 set", {644, 367, 860, 413, 527, 149, 6}, 0, true, true},
        {"word 7 bits 0, 3 to 9 set", {644, 367, 860, 413, 527, 149, 0x3FB}, 0, false, false},
        {"word 1 off", {645, 367, 860, 413, 527, 149, 2}, 0, true, true},
        {"word 2 off", {644, 366, 860, 413, 527, 149, 2}, 0, true, true},
        {"word 3 off", {644, 367, 0, 413, 527, 149, 2}, 0, true, true},
        {"word 4 off", {644, 367, 860, 412, 527, 149, 2}, 0, true, true},
        {"word 5 off", {644, 367, 860, 413, 528, 149, 2}, 0, true, true},
        {"word 6 off", {644, 367, 860, 413, 527, 148, 2}, 0, true, true},
        {"one frame-sync error", kGoodKlm, 1, false, true},
        {"many frame-sync errors", kGoodKlm, 65535, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // POD runs with a zero quality word and ignores syncErrors; KLM takes the count as its
        // third argument.
        EXPECT_EQ(L1b::checktopv1(pod(0), c.words), c.podProblem);
        EXPECT_EQ(L1b::checktopv2_v3(0, c.words, c.syncErrors), c.klmProblem);
    }
}

TEST(AvhrrLineChecks, KlmNavigationStatusAndProblemCodes)
{
    constexpr std::int32_t b17 = 1 << 17, b18 = 1 << 18;
    struct Case {
        const char* what;
        std::int32_t timeCode, locationCode, status, avhrr;
        bool v2Problem, v3Problem;
    };
    // Bits 11 to 8 act as one 4-bit field: the value 1 passes and 2 or more fails. Bit 18 fails
    // for AVHRR numbers -1 and 0 but not for 15 or 18. A clear bit 17 fails only under v3.
    const Case cases[] = {
        {"clean", 0, 0, b17, 18, false, false},
        {"bit 17 clear", 0, 0, 0, 18, false, true},
        {"bit 17 clear MetOp-A", 0, 0, 0, -1, false, true},
        {"bits 11-8 hold 1", 0, 0, b17 | (1 << 8), 18, false, false},
        {"bits 11-8 hold 2", 0, 0, b17 | (2 << 8), 18, true, true},
        {"bits 11-8 hold 15", 0, 0, b17 | (15 << 8), 18, true, true},
        {"bit 12", 0, 0, b17 | (1 << 12), 18, true, true},
        {"bit 13", 0, 0, b17 | (1 << 13), 18, true, true},
        {"bit 14", 0, 0, b17 | (1 << 14), 18, true, true},
        {"bit 15", 0, 0, b17 | (1 << 15), 18, true, true},
        {"bits 7-0 and 16", 0, 0, b17 | 0xFF | (1 << 16), 18, false, false},
        {"bit 18 AVHRR-18", 0, 0, b17 | b18, 18, false, false},
        {"bit 18 AVHRR-15", 0, 0, b17 | b18, 15, false, false},
        {"bit 18 MetOp-A", 0, 0, b17 | b18, -1, true, true},
        {"bit 18 number 0", 0, 0, b17 | b18, 0, true, true},
        {"time problem code", 1, 0, b17, 18, true, true},
        {"earth-location problem code", 0, 128, b17, 18, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(L1b::checknavigationv2_v3(0, c.timeCode, c.locationCode, c.status, c.avhrr), c.v2Problem);
        EXPECT_EQ(L1b::checknavigationv3(0, c.timeCode, c.locationCode, c.status, c.avhrr), c.v3Problem);
    }
    // Any nonzero time problem code is a problem, whatever the quality word.
    EXPECT_TRUE(L1b::checktimev2_v3(0, 1));
    EXPECT_TRUE(L1b::checktimev2_v3(0, 255));
    EXPECT_FALSE(L1b::checktimev2_v3(0, 0));
}

// The flags start as true, so each case shows that the call writes every flag, including those it
// clears.
TEST(AvhrrLineChecks, CalibrationProblemsAndSolarFlags)
{
    struct Case {
        const char* what;
        std::uint32_t quality;
        std::int32_t code;  // KLM calibration problem code
        bool problem;
        std::array<bool, 3> flags;
    };
    // In these cases KLM codes 1 and 128 are problems while 2 and 126 are not. Bit pairs 7-6, 5-4
    // and 3-2 set the channel 3B, 4 and 5 flags in turn. Any problem clears all three flags.
    const Case klmCases[] = {
        {"clean", 0, 0, false, {false, false, false}},
        {"code 2", 0, 2, false, {false, false, false}},
        {"code 126", 0, 126, false, {false, false, false}},
        {"code 1", 0, 1, true, {false, false, false}},
        {"code 128", 0, 128, true, {false, false, false}},
        {"bit 7", 1u << 7, 0, false, {true, false, false}},
        {"bit 6", 1u << 6, 0, false, {true, false, false}},
        {"bit 5", 1u << 5, 0, false, {false, true, false}},
        {"bit 4", 1u << 4, 0, false, {false, true, false}},
        {"bit 3", 1u << 3, 0, false, {false, false, true}},
        {"bit 2", 1u << 2, 0, false, {false, false, true}},
        {"bits 7-2 with bit 28", 0x100000FCu, 0, true, {false, false, false}},
        {"bits 7-2 with code 1", 0xFCu, 1, true, {false, false, false}},
    };
    for (const auto& c : klmCases) {
        SCOPED_TRACE(c.what);
        bool f3 = true, f4 = true, f5 = true;
        EXPECT_EQ(L1b::checkcalibrationv2_v3(klm(c.quality), c.code, f3, f4, f5), c.problem);
        EXPECT_EQ((std::array{f3, f4, f5}), c.flags);
    }

    struct PodCase {
        const char* what;
        std::uint32_t quality;
        std::int32_t validsbbc;
        bool problem;
        std::array<bool, 3> flags;
    };
    // POD bits 18, 17 and 16 set the flags only when validsbbc is 1; bit 27 makes a problem and
    // clears them.
    const PodCase podCases[] = {
        {"bit 18", 1u << 18, 1, false, {true, false, false}},
        {"bit 17", 1u << 17, 1, false, {false, true, false}},
        {"bit 16", 1u << 16, 1, false, {false, false, true}},
        {"bits 18-16, SBBC not valid", 7u << 16, 0, false, {false, false, false}},
        {"bit 27 clears them", (1u << 27) | (7u << 16), 1, true, {false, false, false}},
    };
    for (const auto& c : podCases) {
        SCOPED_TRACE(c.what);
        bool f3 = true, f4 = true, f5 = true;
        EXPECT_EQ(L1b::checkcalibrationv1(pod(c.quality), c.validsbbc, f3, f4, f5), c.problem);
        EXPECT_EQ((std::array{f3, f4, f5}), c.flags);
    }
}

// ---------------------------------------------------------------------------------
// Blanking

namespace {

// None is never assigned in the table; it only gives the enum a value that no op blanks.
enum Group { None, Time, Nav, Calib };

// The group of every base array and its fill; arrays not listed are never blanked.
struct Blank {
    Group group;
    double fill;
};
// Maps each base-array name to the group that blanks it and the fill that group writes; names not
// in the map must never change.
std::map<std::string, Blank> blank_table()
{
    std::map<std::string, Blank> b;
    {
        for (const char* n : {"year", "month", "day", "dayNo", "UTC_msecs"}) b[n] = {Time, -32768};
        b["hours"] = {Time, -1e30};
        b["time"] = {Time, -1e300};
        for (const char* n : {"Lon", "Lat", "satZA", "solZA", "relAz"}) b[n] = {Nav, -1e30};
        for (const char* n :
             {"Counts1", "Counts2", "Counts3", "Counts4", "Counts5", "array1", "array2", "array3A", "array3B", "array4",
              "array5", "prt1", "prt2", "prt3", "prt4", "bb3", "bb4", "bb5", "sp3", "sp4", "sp5", "patch",
              "patchExtended", "Radiator", "Cooler", "a_d_conv", "motor", "electronics", "baseplate", "calib1",
              "calib1_2", "calib2", "calib2_2", "calib3A", "calib3A_2", "calib1_intercept", "calib2_intercept",
              "calib3A_intercept", "calib3", "calib4", "calib5"})
            b[n] = {Calib, -1e30};
        for (const char* n :
             {"bbodyFilter3", "bbodyFilter4", "bbodyFilter5", "spaceFilter3", "spaceFilter4", "spaceFilter5"})
            b[n] = {Calib, -32768};
        for (const char* n : {"orig_solar_contamination_3B", "orig_solar_contamination_4", "orig_solar_contamination_5"})
            b[n] = {Calib, 0};
        b["clavr_mask"] = {Calib, 3};
        b["clavrx_mask"] = {Calib, 7};
        b["clavrx_prb"] = {Calib, -128};
    }
    return b;
}

// The sentinel 5 differs from every fill in the table, so a blanked element cannot pass as
// untouched.
constexpr std::int32_t kPixels = 4, kLines = 3, kSentinel = 5;

// A small store: every base array allocated for 4 pixels and 3 lines and set to 5.
L1b::AvhrrScanData small_store()
{
    L1b::AvhrrScanData d;
    d.nelem = kPixels;
    d.arraySize = kLines;
    L1b::visit_base_arrays(d, [](auto& a, const char*, L1b::LineShape shape, L1b::IntKind, auto, auto) {
        using A = std::decay_t<decltype(a)>;
        using T = typename A::value_type;
        if constexpr (std::is_same_v<A, hesk::Array<T, 2>>) {
            const int first = shape == L1b::LineShape::Pixel ? kPixels
                              : shape == L1b::LineShape::Two ? 2
                              : shape == L1b::LineShape::Three ? 3
                                                               : 10;
            a.allocate(first, kLines);
        } else {
            a.allocate(kLines);
        }
        a.fill(static_cast<T>(kSentinel));
    });
    return d;
}

// Every element of every base array at the fill of its group for line 2 when the group
// was blanked, else still the sentinel.
void expect_blanked(L1b::AvhrrScanData& d, std::initializer_list<Group> groups)
{
    const auto table = blank_table();
    L1b::visit_base_arrays(d, [&](auto& a, const char* name, L1b::LineShape, L1b::IntKind, auto, auto) {
        using A = std::decay_t<decltype(a)>;
        using T = typename A::value_type;
        const auto it = table.find(name);
        // An array counts as blanked only when it is in the table and its group is among those
        // passed in.
        const bool blanked = it != table.end() && std::find(groups.begin(), groups.end(), it->second.group) != groups.end();
        constexpr bool two = std::is_same_v<A, hesk::Array<T, 2>>;
        // A one-dimensional array is walked as if it had one element per line.
        const std::int64_t n1 = two ? a.size(1) : 1;
        // Indexing is 1-based in both dimensions, matching the allocate calls in small_store.
        for (int line = 1; line <= kLines; ++line) {
            for (std::int64_t i = 1; i <= n1; ++i) {
                T v;
                if constexpr (two)
                    v = a(i, line);
                else
                    v = a(line);
                if (!blanked || line != 2) {
                    EXPECT_EQ(v, static_cast<T>(kSentinel)) << name << " (" << i << ", " << line << ")";
                } else if constexpr (std::is_same_v<T, float>) {
                    // For float arrays the table's fill is not used: every element of the blanked
                    // line must hold this exact bit pattern.
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0xF149F2CAu) << name << " element " << i;
                } else {
                    EXPECT_EQ(v, static_cast<T>(it->second.fill)) << name << " element " << i;
                }
            }
        }
    });
}

}  // namespace

TEST(AvhrrBlanking, EachGroupAtItsFillsAndNothingElse)
{
    struct Case {
        const char* what;
        void (*op)(L1b::AvhrrScanData&, std::int32_t);
        std::initializer_list<Group> groups;
    };
    const Case cases[] = {
        {"set_time_bad", L1b::set_time_bad, {Time}},
        {"set_nav_bad", L1b::set_nav_bad, {Nav}},
        {"set_calib_bad", L1b::set_calib_bad, {Calib}},
        {"set_outdata_bad", L1b::set_outdata_bad, {Time, Nav, Calib}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = small_store();
        c.op(d, 2);
        expect_blanked(d, c.groups);
    }
    // The table above names each array once and only arrays of the store.
    const auto table = blank_table();
    std::size_t known = 0;
    auto d = small_store();
    // Adds 1 for each visited name found in the table, so the total equals the table size only if
    // every table name belongs to the store.
    L1b::visit_base_arrays(d, [&](auto&, const char* name, auto, auto, auto, auto) { known += table.count(name); });
    EXPECT_EQ(known, table.size());
    EXPECT_EQ(table.size(), 65u);  // 71 base arrays less the six never blanked
}

TEST(AvhrrBlanking, LineOutsideTheStoreRefused)
{
    for (const std::int32_t line : {0, 4, -1}) {
        SCOPED_TRACE(line);
        auto d = small_store();
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::set_calib_bad(d, line); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Line outside the scan-line store line " + std::to_string(line) +
                                               " of 3",
                                           "Set_Calib_Bad"));
    }
    L1b::AvhrrScanData empty;
    Capture cap;
    EXPECT_EQ(stop_of([&] { L1b::set_time_bad(empty, 1); }).status, 1);
}

}  // namespace HESK_TEST_FILE
