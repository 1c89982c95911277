// The copy of a scan-line record to a caller's record, and the tie-point grid of a GAC
// orbit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_avhrr_recal_support.hpp"

namespace HESK_TEST_FILE {

using namespace recal_test;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

// Gives the rank R of an hesk::Array type, so the generic visitor lambdas can tell 1-D from 2-D
// arrays at compile time. The primary template has no body, so any other type fails to compile.
template <typename>
struct ArrayRank;
template <typename T, int R>
struct ArrayRank<hesk::Array<T, R>> {
    static constexpr int value = R;
};

// A source of `lines` lines and 4 pixels whose values tell their line.
L1b::AvhrrScanData make_source(int lines, bool recalibrated)
{
    L1b::AvhrrScanData d;
    OrbitShape s;
    s.lines = lines;
    s.pixels = 4;
    make_orbit(d, s);
    for (int i = 1; i <= lines; ++i) {
        d.scanLineNumber(i) = 1000 + i;
        d.time(i) = 10.0 * i;
        for (int p = 1; p <= 4; ++p) d.Lat(p, i) = static_cast<float>(i + 0.01 * p);
        d.calib4(2, i) = static_cast<float>(i);
        d.clavr_mask(3, i) = static_cast<std::int16_t>(i);
    }
    d.AVHRR_No = 18;
    d.isGAC = 1;
    // The copy carries these from the source unchanged. With 8 source lines every case expects
    // start_valid 3 and end_valid 7, whatever range is copied.
    d.start_valid = 3;
    d.end_valid = lines - 1;
    d.clavr_present = 1;
    if (recalibrated) {
        // Arrays of the recalibration set as a recalibration leaves them.
        d.recalibrated = true;
        L1b::visit_recal_arrays(d, [&](auto& a, const char* name, L1b::IntKind, bool) {
            using A = std::remove_reference_t<decltype(a)>;
            if constexpr (ArrayRank<A>::value == 2) {
                // new_calib arrays get a first extent of 3, the other 2-D recalibration arrays 4.
                // Element (1,i) holds i, and 1-D arrays hold i at line i, so a copied line shows
                // its source line.
                a.allocate(std::string_view(name).starts_with("new_calib") ? 3 : 4, lines);
                for (int i = 1; i <= lines; ++i) a(1, i) = static_cast<typename A::value_type>(i);
            } else {
                a.allocate(lines);
                for (int i = 1; i <= lines; ++i) a(i) = static_cast<typename A::value_type>(i);
            }
        });
        // A non-zero eta lets the test see that the copy leaves earthshine_eta at 0 in the
        // destination.
        d.earthshine_eta = 0.5f;
    }
    return d;
}

// Counts the recalibration-set arrays that are allocated. A copy of a recalibrated source expects
// 25, any other copy 0.
int recal_arrays_allocated(L1b::AvhrrScanData& d)
{
    int n = 0;
    L1b::visit_recal_arrays(d, [&](auto& a, const char*, L1b::IntKind, bool) { n += a.allocated() ? 1 : 0; });
    return n;
}

TEST(AvhrrCopyOut, LinesOfTheRange)
{
    struct Case {
        const char* what;
        bool recalibrated;
        int first, last;
    };
    const std::vector<Case> cases = {
        {"lines 2 to 5", false, 2, 5}, {"one line", false, 4, 4}, {"recalibrated", true, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        L1b::AvhrrScanData src = make_source(8, c.recalibrated);
        // The destination held a recalibrated orbit of another size.
        L1b::AvhrrScanData dst = make_source(11, true);
        Capture cap;
        L1b::copy_outdata(src, dst, c.first, c.last, 4);
        const int n = c.last - c.first + 1;
        // The " Allocate new_calib3" log line appears only when the source is recalibrated.
        EXPECT_EQ(cap.out.str(), c.recalibrated ? " Allocate new_calib3\n" : "");
        ASSERT_TRUE(dst.filled);
        EXPECT_EQ(dst.arraySize, n);
        EXPECT_EQ(dst.recalibrated, c.recalibrated);
        EXPECT_EQ(recal_arrays_allocated(dst), c.recalibrated ? 25 : 0);
        // AVHRR_No, isGAC and earthshine_eta come out 0 although the source has 18, 1 and (when
        // recalibrated) 0.5. The copy does not carry them.
        EXPECT_EQ(dst.AVHRR_No, 0);
        EXPECT_EQ(dst.isGAC, 0);
        EXPECT_EQ(dst.earthshine_eta, 0.0f);
        EXPECT_EQ(dst.start_valid, 3);
        EXPECT_EQ(dst.end_valid, 7);
        EXPECT_EQ(dst.nelem, 4);
        EXPECT_EQ(dst.clavr_present, 1);
        // The line extent is the last dimension, whose index equals the rank, and every base array
        // must have n lines there.
        L1b::visit_base_arrays(dst, [&](auto& a, const char* name, L1b::LineShape, L1b::IntKind, const auto&,
                                        const auto&) {
            EXPECT_EQ(a.size(ArrayRank<std::remove_reference_t<decltype(a)>>::value), n) << name;
        });
        for (int j = 1; j <= n; ++j) {
            const int i = c.first + j - 1;
            EXPECT_EQ(dst.scanLineNumber(j), 1000 + i);
            EXPECT_EQ(dst.time(j), 10.0 * i);
            EXPECT_EQ(dst.Lat(4, j), src.Lat(4, i));
            EXPECT_EQ(dst.calib4(2, j), static_cast<float>(i));
            EXPECT_EQ(dst.clavr_mask(3, j), i);
            if (c.recalibrated) {
                EXPECT_EQ(dst.new_calib5(1, j), static_cast<float>(i));
                EXPECT_EQ(dst.new_array3B_error(1, j), static_cast<float>(i));
                EXPECT_EQ(dst.moon_contamination(j), i);
            }
        }
        // Twice the same copy gives the same record.
        L1b::AvhrrScanData again = make_source(2, false);
        // Two copies into the same record must give n lines with the same values, not a doubled
        // record.
        L1b::copy_outdata(src, again, c.first, c.last, 4);
        L1b::copy_outdata(src, again, c.first, c.last, 4);
        EXPECT_EQ(again.arraySize, n);
        EXPECT_EQ(again.scanLineNumber(n), dst.scanLineNumber(n));
        EXPECT_EQ(recal_arrays_allocated(again), recal_arrays_allocated(dst));
    }
}

// Nothing to copy gives an empty destination with a warning; a range beyond the
// source's lines stops the run; an empty range gives a filled record of no line.
TEST(AvhrrCopyOut, EmptyAndRefusedRanges)
{
    const auto warning = error_lines("  WARNING: outData not filled with data", "Copy_OutData");
    for (int start : {-1, 0}) {
        L1b::AvhrrScanData src = make_source(8, true);
        L1b::AvhrrScanData dst = make_source(5, true);
        Capture cap;
        L1b::copy_outdata(src, dst, start, start, 4);
        EXPECT_EQ(cap.lines(), warning);
        EXPECT_FALSE(dst.filled);
        EXPECT_FALSE(dst.recalibrated);
        EXPECT_EQ(dst.arraySize, 0);
        EXPECT_FALSE(dst.Lat.allocated());
        EXPECT_EQ(recal_arrays_allocated(dst), 0);
    }
    {
        L1b::AvhrrScanData src = make_source(8, false);
        // A source marked unfilled gives the same warning and an emptied destination, even though
        // 1 to 8 is a valid range.
        src.filled = false;
        L1b::AvhrrScanData dst = make_source(5, false);
        Capture cap;
        L1b::copy_outdata(src, dst, 1, 8, 4);
        EXPECT_EQ(cap.lines(), warning);
        EXPECT_FALSE(dst.scanLineNumber.allocated());
    }
    {
        L1b::AvhrrScanData src = make_source(8, false);
        L1b::AvhrrScanData dst;
        Capture cap;
        // A last line of 9 past the 8 source lines stops the run with status 1. The message quotes
        // the range and the line count.
        EXPECT_EQ(stop_of([&] { L1b::copy_outdata(src, dst, 3, 9, 4); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Line range outside the record 3 to 9 of 8 lines", "Copy_OutData"));
    }
    {
        L1b::AvhrrScanData src = make_source(8, false);
        L1b::AvhrrScanData dst;
        // First 5 after last 4 gives n = 0: a filled record with zero lines and no stop.
        L1b::copy_outdata(src, dst, 5, 4, 4);
        EXPECT_TRUE(dst.filled);
        EXPECT_EQ(dst.arraySize, 0);
        EXPECT_EQ(dst.Lat.size(2), 0);
    }
}

// ---------------------------------------------------------------------------------
// Tie points

// A GAC orbit of n lines, every flag good, values telling their pixel and line.
L1b::AvhrrScanData make_gac(int n)
{
    L1b::AvhrrScanData d;
    // 409 pixels per line. Lon = p+1000i, and Lat is its negative, so each value identifies its
    // pixel and line.
    L1b::allocate_outdata(409, d);
    L1b::reallocate_final_outdata(d, n);
    for (int i = 1; i <= n; ++i) {
        d.badTime(i) = d.badNavigation(i) = L1b::kFalse;
        d.time(i) = 1000.0 + i;
        for (int p = 1; p <= 409; ++p) {
            d.Lon(p, i) = static_cast<float>(p + 1000 * i);
            d.Lat(p, i) = static_cast<float>(-p - 1000 * i);
            d.satZA(p, i) = d.solZA(p, i) = d.relAz(p, i) = static_cast<float>(p);
        }
    }
    return d;
}

// Lists the lines whose badNavigation is not kFalse after get_tie_points has widened the flags.
std::vector<int> bad_lines(const L1b::AvhrrScanData& d)
{
    std::vector<int> v;
    for (int i = 1; i <= d.arraySize; ++i)
        if (d.badNavigation(i) != L1b::kFalse) v.push_back(i);
    return v;
}
// Inclusive range; it is empty when a > b.
std::vector<int> range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

TEST(AvhrrTiePoints, GridAndWidenedNavigation)
{
    struct Case {
        int n;
        int badLine;  // 0: none
        int nTie;
        std::vector<int> bad;
    };
    std::vector<int> v42 = {1};
    for (int i : range(3, 21)) v42.push_back(i);
    v42.insert(v42.begin() + 1, 2);
    const std::vector<Case> cases = {
        {0, 0, 0, {}},
        {1, 0, 0, {1}},
        {21, 0, 1, range(1, 21)},
        {22, 0, 2, {1}},
        {41, 0, 2, [] {
             std::vector<int> v = {1};
             for (int i = 23; i <= 41; ++i) v.push_back(i);
             return v;
         }()},
        {42, 0, 3, {1}},
        {42, 10, 3, v42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.badLine);
        L1b::AvhrrScanData d = make_gac(c.n);
        if (c.badLine > 0) d.badNavigation(c.badLine) = L1b::kTrue;
        L1b::AvhrrScanData t;
        L1b::get_tie_points(d, t);
        EXPECT_EQ(t.arraySize, c.nTie);
        // The grid always has 137 pixels. Tie pixel k is GAC pixel 3k-2, so pixel 137 is 409 and
        // relAz(2) is pixel 4.
        EXPECT_EQ(t.nelem, 137);
        EXPECT_EQ(bad_lines(d), c.bad);
        for (int k = 1; k <= c.nTie; ++k) {
            // For k=3, L=42, giving time 1042 and Lon(1,3) = 1+42000.
            const int L = 2 + 20 * (k - 1);
            EXPECT_EQ(t.time(k), 1000.0 + L);
            EXPECT_EQ(t.Lon(1, k), static_cast<float>(1 + 1000 * L));
            EXPECT_EQ(t.Lat(137, k), static_cast<float>(-409 - 1000 * L));
            EXPECT_EQ(t.relAz(2, k), 4.0f);
            EXPECT_EQ(t.badNavigation(k), L1b::kFalse);
        }
    }
}

// Bad tie lines: 0.0 in the navigation and angles, the time of the first good-time line.
TEST(AvhrrTiePoints, BadTieLinesAndLac)
{
    L1b::AvhrrScanData d = make_gac(45);
    d.badTime(1) = d.badTime(2) = L1b::kTrue;
    d.badNavigation(22) = L1b::kTrue;
    L1b::AvhrrScanData t;
    L1b::get_tie_points(d, t);
    ASSERT_EQ(t.arraySize, 3);
    EXPECT_EQ(t.badTime(1), L1b::kTrue);
    EXPECT_EQ(t.time(1), 1003.0);
    EXPECT_EQ(t.badNavigation(2), L1b::kTrue);
    for (auto* a : {&t.Lon, &t.Lat, &t.satZA, &t.solZA, &t.relAz}) {
        EXPECT_EQ((*a)(1, 2), 0.0f);
        EXPECT_EQ((*a)(137, 2), 0.0f);
    }
    EXPECT_EQ(d.Lon(1, 22), static_cast<float>(1 + 22000));
    // Both intervals beside the bad tie line, and the tie line, are bad.
    EXPECT_EQ(bad_lines(d), range(1, 45));
    {  // every time bad: 0
        L1b::AvhrrScanData e = make_gac(22);
        // With no good time at all, both tie times are 0.
        for (int i = 1; i <= 22; ++i) e.badTime(i) = L1b::kTrue;
        L1b::AvhrrScanData u;
        L1b::get_tie_points(e, u);
        EXPECT_EQ(u.time(1), 0.0);
        EXPECT_EQ(u.time(2), 0.0);
    }
    {  // LAC refused
        L1b::AvhrrScanData lac;
        // 2048 pixels instead of 409 is refused with a stop of status 1.
        lac.nelem = 2048;
        L1b::AvhrrScanData u;
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::get_tie_points(lac, u); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Data not GAC", "Get_Tie_Points"));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
