// The grow and trim family and the scan-line store of the Level 1B reader.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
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

namespace {

// ---------------------------------------------------------------------------------
// The family: one set of cases run on each of the seven kinds.

template <typename T, int R>
struct Member {
    using Fill = std::conditional_t<std::is_same_v<T, std::int32_t>, std::optional<std::int32_t>, std::optional<T>>;
    // Adapter over one grow routine: the array, the number of lines to add, an out parameter that
    // receives the new line count, and an optional fill for the added lines. run_family calls it
    // with increments 2, 0, 5, 3 and -1.
    std::function<void(hesk::Array<T, R>&, std::int32_t, std::int32_t&, std::optional<T>)> grow;
    // Adapter over the matching trim routine: a line count, or a range of old lines that takes
    // precedence over the count. For example, count 99 with range 2..5 keeps 4 lines.
    std::function<void(hesk::Array<T, R>&, std::int32_t, std::optional<L1b::LineRange>)> trim;
    // Routine names as the stop message prints them; each refusal case compares one of them with
    // the second captured line.
    std::string growName, trimName;
    T fill;     // the fill a grow is given
    bool logical;  // values are 0 and 1 only
};

// The value of element (i, line j) of a test array; extremes of the type at two corners.
template <typename T>
T value_at(std::int64_t i, std::int64_t j, std::int64_t p, std::int64_t lines, bool logical)
{
    // Logical kinds get an alternating 0/1 pattern, so neighbouring lines differ and a copy
    // shifted by one line would be noticed.
    if (logical) return static_cast<T>((i + j) % 2);
    // The type's lowest value at the first element and a value at the last element that uses the
    // whole width of the type mean a copy through a narrower type would change them.
    if (i == 1 && j == 1) return std::numeric_limits<T>::lowest();
    if (i == p && j == lines) {
        if constexpr (std::is_same_v<T, double>)
            return std::bit_cast<double>(std::uint64_t{0x8000000000000001});  // needs all 64 bits
        else
            return std::numeric_limits<T>::max();
    }
    return static_cast<T>(i + 10 * j);
}

template <typename T, int R>
hesk::Array<T, R> make_array(std::int64_t p, std::int64_t lines, bool logical)
{
    // Rank 2 arrays hold p elements per line, with lines on the second extent; rank 1 arrays hold
    // one element per line, and p is 1 for them, so the inner loop runs once.
    hesk::Array<T, R> a;
    if constexpr (R == 2)
        a.allocate(p, lines);
    else
        a.allocate(lines);
    for (std::int64_t j = 1; j <= lines; ++j)
        for (std::int64_t i = 1; i <= p; ++i) {
            if constexpr (R == 2)
                a(i, j) = value_at<T>(i, j, p, lines, logical);
            else
                a(j) = value_at<T>(i, j, p, lines, logical);
        }
    return a;
}

template <typename T, int R>
T elem(const hesk::Array<T, R>& a, std::int64_t i, std::int64_t j)
{
    // A rank 1 array ignores i, so the same line checks serve both ranks.
    if constexpr (R == 2)
        return a(i, j);
    else
        return a(j);
}

template <typename T>
bool same_bits(T a, T b)
{
    // Compares the bytes rather than the numbers, so values that compare equal but differ in bits
    // are told apart, and a value compares equal to an exact copy of itself even where == would
    // not.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Line `to` of `got` equals line `from` of a fresh test array of p x lines.
template <typename T, int R>
void expect_line(const hesk::Array<T, R>& got, std::int64_t to, std::int64_t from, std::int64_t p, std::int64_t lines,
                 bool logical)
{
    // Rebuilds the expected values of old line `from` through value_at with the original sizes, so
    // a moved line is checked against where it came from.
    for (std::int64_t i = 1; i <= p; ++i)
        EXPECT_TRUE(same_bits(elem(got, i, to), value_at<T>(i, from, p, lines, logical)))
            << "element " << i << " of line " << to << " (old line " << from << ")";
}

template <typename T, int R>
void run_family(const Member<T, R>& m)
{
    SCOPED_TRACE(m.growName);
    // Three elements per line for rank 2 kinds and one for rank 1 keep every case small while
    // still covering the first extent.
    const std::int64_t p = R == 2 ? 3 : 1;
    // The line count is the last extent: 2 for rank 2 arrays, 1 for rank 1 arrays.
    const auto lines_of = [](const hesk::Array<T, R>& a) { return a.size(R); };

    {  // grow by 2 with a fill: old lines kept, new lines filled
        auto a = make_array<T, R>(p, 4, m.logical);
        // Preset to -1 so that a grow which never writes the new size fails the check.
        std::int32_t newSize = -1;
        m.grow(a, 2, newSize, m.fill);
        EXPECT_EQ(newSize, 6);
        ASSERT_EQ(lines_of(a), 6);
        if constexpr (R == 2) {
            // Growing adds lines only; the per-line extent must stay at p.
            EXPECT_EQ(a.size(1), p);
        }
        // The grown array must still number its lines from 1, as every index in these tests
        // assumes.
        EXPECT_EQ(a.lbound(R), 1);
        for (std::int64_t j = 1; j <= 4; ++j) expect_line(a, j, j, p, 4, m.logical);
        for (std::int64_t j = 5; j <= 6; ++j)
            for (std::int64_t i = 1; i <= p; ++i) EXPECT_EQ(elem(a, i, j), m.fill);
    }
    {  // grow by 0, with and without a fill, and a grow without a fill
        // An increment of 0 must leave the four lines and the count unchanged, whether or not a
        // fill is passed.
        for (const auto& fill : {std::optional<T>(m.fill), std::optional<T>()}) {
            auto a = make_array<T, R>(p, 4, m.logical);
            std::int32_t newSize = -1;
            m.grow(a, 0, newSize, fill);
            EXPECT_EQ(newSize, 4);
            ASSERT_EQ(lines_of(a), 4);
            for (std::int64_t j = 1; j <= 4; ++j) expect_line(a, j, j, p, 4, m.logical);
        }
        auto a = make_array<T, R>(p, 4, m.logical);
        std::int32_t newSize = -1;
        // Without a fill the five added lines have no defined value, so only the new count of 9
        // and the four kept lines are checked.
        m.grow(a, 5, newSize, std::nullopt);
        EXPECT_EQ(newSize, 9);
        ASSERT_EQ(lines_of(a), 9);
        for (std::int64_t j = 1; j <= 4; ++j) expect_line(a, j, j, p, 4, m.logical);
    }
    {  // an array with no lines grown by 3
        // A zero-line array grows like any other: all 3 new lines take the fill.
        auto a = make_array<T, R>(p, 0, m.logical);
        std::int32_t newSize = -1;
        m.grow(a, 3, newSize, m.fill);
        EXPECT_EQ(newSize, 3);
        ASSERT_EQ(lines_of(a), 3);
        for (std::int64_t j = 1; j <= 3; ++j)
            for (std::int64_t i = 1; i <= p; ++i) EXPECT_EQ(elem(a, i, j), m.fill);
    }
    {  // trims: by count, by range (count ignored), to the whole extent, to nothing
        struct Trim {
            std::int32_t nLines;
            std::optional<L1b::LineRange> range;
            std::int64_t kept, firstOld;
        };
        for (const auto& t : std::vector<Trim>{{4, std::nullopt, 4, 1},
                                               {99, L1b::LineRange{2, 5}, 4, 2},
                                               {6, std::nullopt, 6, 1},
                                               {0, std::nullopt, 0, 1},
                                               {-3, std::nullopt, 0, 1},
                                               {1, L1b::LineRange{6, 6}, 1, 6}}) {
            SCOPED_TRACE("trim to " + std::to_string(t.kept) + " lines from old line " + std::to_string(t.firstOld));
            auto a = make_array<T, R>(p, 6, m.logical);
            m.trim(a, t.nLines, t.range);
            // Even a trim to zero lines must leave the array allocated.
            ASSERT_TRUE(a.allocated());
            ASSERT_EQ(lines_of(a), t.kept);
            if constexpr (R == 2) {
                EXPECT_EQ(a.size(1), p) << "the first extent stays";
            }
            for (std::int64_t j = 1; j <= t.kept; ++j) expect_line(a, j, t.firstOld + j - 1, p, 6, m.logical);
        }
    }
    {  // refused: each names the member
        struct Refusal {
            const char* what;
            std::function<void(hesk::Array<T, R>&)> call;
            std::string routine;
        };
        const std::vector<Refusal> refusals = {
            {"negative increment", [&](auto& a) { std::int32_t n; m.grow(a, -1, n, m.fill); }, m.growName},
            {"more lines than held", [&](auto& a) { m.trim(a, 7, std::nullopt); }, m.trimName},
            {"range before line 1", [&](auto& a) { m.trim(a, 3, L1b::LineRange{0, 2}); }, m.trimName},
            {"range past the last line", [&](auto& a) { m.trim(a, 3, L1b::LineRange{5, 7}); }, m.trimName},
            {"array not allocated", [&](auto& a) { a.deallocate(); m.trim(a, 1, std::nullopt); }, m.trimName},
        };
        for (const auto& r : refusals) {
            SCOPED_TRACE(r.what);
            auto a = make_array<T, R>(p, 6, m.logical);
            Capture cap;
            EXPECT_EQ(stop_of([&] { r.call(a); }).status, 1);
            const auto lines = cap.lines();
            // A refusal prints exactly three lines, and the second names the routine.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], "          SUBROUTINE " + r.routine);
        }
    }
}

}  // namespace

TEST(AvhrrGrowTrim, AllSevenKinds)
{
    using A2f = hesk::Array<float, 2>;
    // Rank 2 float kind with fill -999; the routine name strings must match what the routine
    // prints when it stops.
    run_family(Member<float, 2>{[](A2f& a, std::int32_t k, std::int32_t& n, std::optional<float> f) {
                                    L1b::reallocate_arrays_real2d(a, k, n, f);
                                },
                                [](A2f& a, std::int32_t n, std::optional<L1b::LineRange> r) {
                                    L1b::reallocate_final_arrays_real2d(a, n, r);
                                },
                                "Reallocate_Arrays_Real2D", "Reallocate_Final_Arrays_Real2D", -999.0f, false});
    run_family(Member<std::int32_t, 2>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<std::int32_t> f) {
            L1b::reallocate_arrays_int_2d(a, k, n, f);
        },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) { L1b::reallocate_final_arrays_int_2d(a, n, r); },
        "Reallocate_Arrays_Int_2D", "Reallocate_Final_Arrays_Int_2D", -32768, false});
    run_family(Member<std::int16_t, 2>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<std::int16_t> f) {
            L1b::reallocate_arrays_int2_2d(a, k, n, f);
        },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) { L1b::reallocate_final_arrays_int2_2d(a, n, r); },
        "Reallocate_Arrays_Int2_2D", "Reallocate_Final_Arrays_Int2_2D", std::int16_t{3}, false});
    run_family(Member<float, 1>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<float> f) { L1b::reallocate_arrays_real1d(a, k, n, f); },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) { L1b::reallocate_final_arrays_real1d(a, n, r); },
        "Reallocate_Arrays_Real1D", "Reallocate_Final_Arrays_Real1D", -1e30f, false});
    run_family(Member<std::int32_t, 1>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<std::int32_t> f) {
            L1b::reallocate_arrays_int1d(a, k, n, f);
        },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) { L1b::reallocate_final_arrays_int1d(a, n, r); },
        "Reallocate_Arrays_Int1D", "Reallocate_Final_Arrays_Int1D", -32768, false});
    // The logical kind keeps its values in int32 as 0 and 1. Its routine takes an optional bool,
    // so the adapter turns the int fill 1 into true and passes no fill as no fill.
    run_family(Member<std::int32_t, 1>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<std::int32_t> f) {
            std::optional<bool> b;
            if (f) b = *f != 0;
            L1b::reallocate_arrays_logical1d(a, k, n, b);
        },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) {
            L1b::reallocate_final_arrays_logical1d(a, n, r);
        },
        "Reallocate_Arrays_Logical1D", "Reallocate_Final_Arrays_Logical1D", 1, true});
    // The double kind uses fill -1e300; its corner value is the one that needs all 64 bits to
    // survive.
    run_family(Member<double, 1>{
        [](auto& a, std::int32_t k, std::int32_t& n, std::optional<double> f) {
            L1b::reallocate_arrays_double1d(a, k, n, f);
        },
        [](auto& a, std::int32_t n, std::optional<L1b::LineRange> r) { L1b::reallocate_final_arrays_double1d(a, n, r); },
        "Reallocate_Arrays_Double1D", "Reallocate_Final_Arrays_Double1D", -1e300, false});
}

// ---------------------------------------------------------------------------------
// The store

namespace {

// Elements per line for each line shape: Pixel follows the pixel count, Two, Three and Ten are
// fixed, and Line is one per line.
std::int64_t extent_of_shape(L1b::LineShape s, std::int64_t nelem)
{
    switch (s) {
    case L1b::LineShape::Pixel: return nelem;
    case L1b::LineShape::Two: return 2;
    case L1b::LineShape::Three: return 3;
    case L1b::LineShape::Ten: return 10;
    case L1b::LineShape::Line: return 1;
    }
    // Reached only for a value outside the listed enumerators.
    return 1;
}

template <typename T, int R>
std::int64_t lines_in(const hesk::Array<T, R>& a)
{
    return a.size(R);
}

// Every recalibration array allocated with `lines` lines and its values set to the line
// number, as the recalibration leaves them.
void make_recalibrated(L1b::AvhrrScanData& d, std::int64_t lines)
{
    // Rank 2 float arrays named with the new_calib prefix get 3 elements per line, and other rank
    // 2 arrays get nelem. Every element holds its line number, so after a trim, element 1 shows
    // which old line came first.
    L1b::visit_recal_arrays(d, [&](auto& a, const char* name, L1b::IntKind, bool) {
        using A = std::remove_reference_t<decltype(a)>;
        if constexpr (std::is_same_v<A, hesk::Array<float, 2>>) {
            // rfind with position 0 matches only at the start, so this is a prefix test on the
            // name.
            const std::int64_t p = std::string(name).rfind("new_calib", 0) == 0 ? 3 : d.nelem;
            a.allocate(p, lines);
            for (std::int64_t j = 1; j <= lines; ++j)
                for (std::int64_t i = 1; i <= p; ++i) a(i, j) = static_cast<float>(j);
        } else {
            a.allocate(lines);
            for (std::int64_t j = 1; j <= lines; ++j) a(j) = static_cast<typename A::value_type>(j);
        }
    });
    // Marks the record as recalibrated, as the recalibration does; the trim tests then clear or
    // keep this flag.
    d.recalibrated = true;
}

// The store's per-pixel and per-line fields, line j written as a parser would.
void write_line(L1b::AvhrrScanData& d, std::int32_t j)
{
    // Every value is built from the line number j, or from j and the pixel i, so
    // expect_line_written can rebuild it for any old line after a grow or trim moves it.
    d.scanLineNumber(j) = j;
    d.badTime(j) = L1b::kFalse;
    d.time(j) = 1.0e9 + j;
    d.year(j) = 2000 + j % 7;
    d.satelliteAltitude(j) = 800.0f + static_cast<float>(j) * 0.1f;
    for (std::int32_t i = 1; i <= d.nelem; ++i) {
        d.Lat(i, j) = static_cast<float>(j) + 0.25f * static_cast<float>(i);
        d.Lon(i, j) = -static_cast<float>(j);
        d.array4(i, j) = 270.0f + static_cast<float>(i);
        d.clavr_mask(i, j) = static_cast<std::int16_t>((i + j) % 4);
        d.clavrx_prb(i, j) = i * j;
    }
    // Ten values per line for bbodyFilter4 and three for calib5 cover the fixed Ten and Three
    // shapes.
    for (std::int32_t k = 1; k <= 10; ++k) d.bbodyFilter4(k, j) = 100 * j + k;
    for (std::int32_t k = 1; k <= 3; ++k) d.calib5(k, j) = static_cast<float>(j) * 0.5f + static_cast<float>(k);
}

void expect_line_written(const L1b::AvhrrScanData& d, std::int32_t now, std::int32_t j)
{
    SCOPED_TRACE("line " + std::to_string(now) + " holds old line " + std::to_string(j));
    EXPECT_EQ(d.scanLineNumber(now), j);
    EXPECT_EQ(d.badTime(now), L1b::kFalse);
    EXPECT_EQ(d.time(now), 1.0e9 + j);
    EXPECT_EQ(d.year(now), 2000 + j % 7);
    for (std::int32_t i = 1; i <= d.nelem; ++i) {
        EXPECT_EQ(d.Lat(i, now), static_cast<float>(j) + 0.25f * static_cast<float>(i));
        EXPECT_EQ(d.Lon(i, now), -static_cast<float>(j));
        EXPECT_EQ(d.array4(i, now), 270.0f + static_cast<float>(i));
        EXPECT_EQ(d.clavr_mask(i, now), (i + j) % 4);
        EXPECT_EQ(d.clavrx_prb(i, now), i * j);
    }
    for (std::int32_t k = 1; k <= 10; ++k) EXPECT_EQ(d.bbodyFilter4(k, now), 100 * j + k);
    for (std::int32_t k = 1; k <= 3; ++k) EXPECT_EQ(d.calib5(k, now), static_cast<float>(j) * 0.5f + static_cast<float>(k));
}

// A store of a few pixels per line, all 20000 lines written.
void make_read_store(L1b::AvhrrScanData& d, std::int32_t nelem = 3)
{
    // Without a line count the store gets kStoreLines lines, 20000 as the allocation test shows.
    L1b::allocate_outdata(nelem, d);
    for (std::int32_t j = 1; j <= L1b::kStoreLines; ++j) write_line(d, j);
}

}  // namespace

TEST(AvhrrStore, AllocationExtentsAndLineFills)
{
    L1b::AvhrrScanData d;
    L1b::allocate_outdata(409, d);
    EXPECT_EQ(d.nelem, 409);
    EXPECT_EQ(d.arraySize, 20000);
    EXPECT_EQ(d.Lat.size(1), 409);
    EXPECT_EQ(d.Lat.size(2), 20000);
    EXPECT_EQ(d.bbodyFilter4.size(1), 10);
    EXPECT_EQ(d.calib2_2.size(1), 2);
    EXPECT_EQ(d.calib5.size(1), 3);
    EXPECT_EQ(d.calib5.size(2), 20000);
    EXPECT_EQ(d.time.size(1), 20000);
    EXPECT_EQ(d.clavr_mask.size(1), 409);
    static_assert(std::is_same_v<decltype(d.clavr_mask)::value_type, std::int16_t>);
    static_assert(std::is_same_v<decltype(d.time)::value_type, double>);

    // Collecting the names lets the test check that the visitor reports 71 distinct arrays, not
    // one array twice.
    std::set<std::string> names;
    int count = 0;
    // The visitor gets each base array with its name, line shape, integer kind, optional missing
    // value and one more argument not used here.
    L1b::visit_base_arrays(d, [&](auto& a, const char* name, L1b::LineShape shape, L1b::IntKind, const auto& fill,
                                  const auto&) {
        SCOPED_TRACE(name);
        ++count;
        names.insert(name);
        ASSERT_TRUE(a.allocated());
        EXPECT_EQ(lines_in(a), 20000);
        using A = std::remove_reference_t<decltype(a)>;
        // For rank 2 kinds the first extent must follow the shape, for example Ten gives 10. Rank
        // 1 arrays must report the Line shape.
        if constexpr (std::is_same_v<A, hesk::Array<float, 2>> || std::is_same_v<A, hesk::Array<std::int32_t, 2>> ||
                      std::is_same_v<A, hesk::Array<std::int16_t, 2>>)
            EXPECT_EQ(a.size(1), extent_of_shape(shape, 409));
        else
            EXPECT_EQ(shape, L1b::LineShape::Line);
        // Per-line arrays hold their missing value on every line from the start.
        if (fill) {
            // An array with a missing value holds it in every element from allocation on; only
            // per-pixel arrays may have none.
            for (auto v : a) ASSERT_EQ(v, *fill);
        } else {
            EXPECT_EQ(shape, L1b::LineShape::Pixel);
        }
    });
    // Both counts must be 71, so no array is visited twice and none is left out.
    EXPECT_EQ(count, 71);
    EXPECT_EQ(names.size(), 71u);
    // Spot checks per kind: flags start true on every line, and time, integers and counts start at
    // their missing values.
    EXPECT_EQ(d.badTime(1), 1);
    EXPECT_EQ(d.badCalibration(20000), 1);
    EXPECT_EQ(d.time(7), -1e300);
    EXPECT_EQ(d.UTC_msecs(7), -32768);
    EXPECT_EQ(d.spaceFilter3(10, 7), -32768);
    // The float missing value of prt2 is compared by its bits, so no rounding in the comparison
    // can hide a difference.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d.prt2(7)), 0xF149F2CAu);
    EXPECT_EQ(d.orig_solar_contamination_5(7), 0);
    // allocate_outdata must leave every recalibration array unallocated; only recalibration
    // creates them.
    L1b::visit_recal_arrays(d, [](auto& a, const char* name, L1b::IntKind, bool) {
        EXPECT_FALSE(a.allocated()) << name;
    });

    // A store made for the lines an orbit's header announces holds just those.
    L1b::AvhrrScanData few;
    // The third argument sets the line count, so a store of 4 lines is allocated and filled to its
    // last line.
    L1b::allocate_outdata(409, few, 4);
    EXPECT_EQ(few.arraySize, 4);
    L1b::visit_base_arrays(few, [&](auto& a, const char* name, L1b::LineShape, L1b::IntKind, const auto&,
                                    const auto&) { EXPECT_EQ(lines_in(a), 4) << name; });
    EXPECT_EQ(few.badCalibration(4), 1);
}

TEST(AvhrrStore, AllocatedArrayNamedBeforeTheStop)
{
    // When a base array is already allocated, allocate_outdata prints that array's name, with a
    // leading space, before the error block and stops. If both are allocated, badTime is the name
    // printed.
    struct Case {
        const char* what;
        bool badTime, lat;
        std::string named;
    };
    for (const auto& c : std::vector<Case>{{"Lat alone", false, true, " Lat"}, {"badTime and Lat", true, true, " badTime"}}) {
        SCOPED_TRACE(c.what);
        L1b::AvhrrScanData d;
        if (c.badTime) d.badTime.allocate(5);
        if (c.lat) d.Lat.allocate(2, 5);
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::allocate_outdata(409, d); }).status, 1);
        auto expected = error_lines("  ERROR: Array should not be allocated", "Allocate_OutData");
        // The name line comes before the standard error lines.
        expected.insert(expected.begin(), c.named);
        EXPECT_EQ(cap.lines(), expected);
    }
}

TEST(AvhrrStore, GrowKeepsLinesAndFillsTheNewOnes)
{
    L1b::AvhrrScanData d;
    make_read_store(d);
    // One old flag set to false shows that growing keeps written values instead of refilling old
    // lines.
    d.badNavigation(20000) = L1b::kFalse;
    // A recalibration array given 20000 lines must still have 20000 after the grow, because only
    // base arrays are grown.
    d.Interpolated.allocate(20000);  // a recalibration array is not grown
    L1b::reallocate_outdata(d, 20000);

    // Growing by 20000 from 20000 gives 40000 lines in every base array.
    EXPECT_EQ(d.arraySize, 40000);
    L1b::visit_base_arrays(d, [](auto& a, const char* name, auto...) { EXPECT_EQ(lines_in(a), 40000) << name; });
    EXPECT_EQ(d.Interpolated.size(1), 20000);
    for (std::int32_t j : {1, 2, 9999, 20000}) expect_line_written(d, j, j);
    EXPECT_EQ(d.badNavigation(20000), L1b::kFalse);
    // Added lines hold the same missing values a fresh allocation has: true flags, -999
    // coordinates, and the -1e300, -32768 and -1e30 fills.
    for (std::int32_t j : {20001, 30000, 40000}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(d.badTime(j), L1b::kTrue);
        EXPECT_EQ(d.badNavigation(j), L1b::kTrue);
        EXPECT_EQ(d.badCalibration(j), L1b::kTrue);
        for (std::int32_t i = 1; i <= d.nelem; ++i) {
            EXPECT_EQ(d.Lat(i, j), -999.0f);
            EXPECT_EQ(d.Lon(i, j), -999.0f);
        }
        EXPECT_EQ(d.time(j), -1e300);
        EXPECT_EQ(d.scanLineNumber(j), -32768);
        EXPECT_EQ(d.motorCurrent(j), -1e30f);
        EXPECT_EQ(d.calib1(2, j), -1e30f);
        EXPECT_EQ(d.bbodyFilter4(10, j), -32768);
    }
}

TEST(AvhrrStore, TrimByCountAndByRange)
{
    struct Case {
        const char* what;
        std::int32_t nLines;
        std::optional<L1b::LineRange> range;
        std::int32_t altitudePresent;
        std::int32_t firstOld;
        std::int64_t altitudeLines;
    };
    const std::vector<Case> cases = {
        {"POD orbit: altitude keeps its lines", 13000, std::nullopt, 0, 1, 40000},
        {"KLM orbit: altitude trimmed too", 13000, std::nullopt, 1, 1, 13000},
        {"good-time range", 11900, L1b::LineRange{101, 12000}, 1, 101, 11900},
        {"to nothing", 0, std::nullopt, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        L1b::AvhrrScanData d;
        make_read_store(d);
        // Grown first, so each trim starts from 40000 lines, the last 20000 of them fill.
        L1b::reallocate_outdata(d, 20000);
        d.altitude_present = c.altitudePresent;
        L1b::reallocate_final_outdata(d, c.nLines, c.range);

        EXPECT_EQ(d.arraySize, c.nLines);
        L1b::visit_base_arrays(d, [&](auto& a, const char* name, auto...) {
            // Only satelliteAltitude may differ from the trimmed count, depending on
            // altitude_present.
            EXPECT_EQ(lines_in(a), std::string(name) == "satelliteAltitude" ? c.altitudeLines : c.nLines) << name;
        });
        if (c.nLines > 0) {
            for (std::int32_t j : {1, 2, c.nLines}) expect_line_written(d, j, c.firstOld + j - 1);
            if (c.altitudeLines == c.nLines) {
                // The altitude is checked only when it was trimmed with the rest; its value then
                // shows the first kept old line.
                EXPECT_EQ(d.satelliteAltitude(1), 800.0f + static_cast<float>(c.firstOld) * 0.1f);
            }
        }
    }
}

TEST(AvhrrStore, RecalibrationArraysTrimmedOnlyWhenPresent)
{
    struct Case {
        const char* what;
        bool recalibrated, solar;
        std::int64_t plainLines, solarLines;
    };
    // Without the recalibrated flag nothing is trimmed. With it, all 25 recalibration arrays,
    // including the four of the solar group, go to 500 lines whether or not solar correction is
    // on.
    const std::vector<Case> cases = {
        {"not recalibrated: none trimmed", false, true, 20000, 20000},
        {"without solar correction: the solar four trimmed too, so their lines match", true, false, 500, 500},
        {"with solar correction: all 25", true, true, 500, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        L1b::AvhrrScanData d;
        make_read_store(d);
        make_recalibrated(d, 20000);
        d.recalibrated = c.recalibrated;
        d.solar_correction = c.solar;
        L1b::reallocate_final_outdata(d, 500, L1b::LineRange{11, 510});
        int n = 0;
        L1b::visit_recal_arrays(d, [&](auto& a, const char* name, L1b::IntKind, bool solarGroup) {
            ++n;
            const std::int64_t lines = solarGroup ? c.solarLines : c.plainLines;
            EXPECT_EQ(lines_in(a), lines) << name;
            // A trimmed array starts at old line 11.
            const std::int64_t first = lines == 500 ? 11 : 1;
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(a)>, hesk::Array<float, 2>>)
                EXPECT_EQ(a(1, 1), static_cast<float>(first)) << name;
            else
                EXPECT_EQ(a(1), first) << name;
        });
        // The visitor must report 25 recalibration arrays in every case.
        EXPECT_EQ(n, 25);
    }
}

TEST(AvhrrStore, Release)
{
    {  // an empty record, twice
        L1b::AvhrrScanData d;
        d.filled = true;
        d.arraySize = 7;
        Capture cap;
        // Releasing an already empty record a second time must print nothing and leave it cleared.
        L1b::deallocate_outdata_pntr(d);
        L1b::deallocate_outdata_pntr(d);
        EXPECT_FALSE(d.filled);
        EXPECT_EQ(d.arraySize, 0);
        EXPECT_EQ(cap.out.str(), "");
    }
    {  // a recalibrated record: one line, everything released, the head kept
        L1b::AvhrrScanData d;
        make_read_store(d, 2);
        make_recalibrated(d, 20000);
        d.filled = true;
        d.AVHRR_No = 18;
        d.start_valid = 4;
        d.solar_fit_rms3 = 0.5f;
        Capture cap;
        // Both release calls together print exactly one line, naming new_calib3, and release base
        // and recalibration arrays alike.
        L1b::deallocate_outdata(d);
        L1b::deallocate_outdata_pntr(d);
        EXPECT_EQ(cap.lines(), std::vector<std::string>{" Deallocate(2) new_calib3"});
        EXPECT_FALSE(d.recalibrated);
        EXPECT_FALSE(d.filled);
        EXPECT_EQ(d.arraySize, 0);
        // Release frees arrays and resets the flags and line count, but keeps header fields such
        // as the instrument number, pixel count, start index and fit rms.
        EXPECT_EQ(d.AVHRR_No, 18);
        EXPECT_EQ(d.nelem, 2);
        EXPECT_EQ(d.start_valid, 4);
        EXPECT_EQ(d.solar_fit_rms3, 0.5f);
        L1b::visit_base_arrays(d, [](auto& a, const char* name, auto...) { EXPECT_FALSE(a.allocated()) << name; });
        L1b::visit_recal_arrays(d, [](auto& a, const char* name, auto...) { EXPECT_FALSE(a.allocated()) << name; });
        // The record can be allocated again.
        L1b::allocate_outdata(409, d);
        EXPECT_EQ(d.Lat.size(1), 409);
    }
    {  // recalibrated without new_calib3: cleared, no line
        L1b::AvhrrScanData d;
        // The recalibrated flag with no arrays behind it is cleared silently.
        d.recalibrated = true;
        Capture cap;
        L1b::deallocate_outdata_pntr(d);
        EXPECT_FALSE(d.recalibrated);
        EXPECT_EQ(cap.out.str(), "");
    }
    {  // a base array missing while scanLineNumber is allocated
        L1b::AvhrrScanData d;
        make_read_store(d, 2);
        // With scanLineNumber present, every other base array is expected to be allocated; one
        // missing array stops the release with status 1.
        d.relAz.deallocate();
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::deallocate_outdata_pntr(d); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: DeAllocating outData", "DeAllocate_OutData"));
    }
    {  // a recalibration array missing while new_calib3 is allocated
        L1b::AvhrrScanData d;
        // Recalibration arrays alone, with no base store; one missing array stops the release
        // after the new_calib3 line has been printed.
        make_recalibrated(d, 10);
        d.smoothSp4.deallocate();
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::deallocate_outdata_pntr(d); }).status, 1);
        auto expected = error_lines("  ERROR: DeAllocating outData (recal)", "Deallocate_OutData");
        expected.insert(expected.begin(), " Deallocate(2) new_calib3");
        EXPECT_EQ(cap.lines(), expected);
    }
}

// Resident memory is measured in Release builds without sanitizers only.
#if defined(NDEBUG) && !defined(HESK_BOUNDS_CHECK) && !defined(__SANITIZE_ADDRESS__)
#define AVHRR_MEASURE_RESIDENT 1
#endif

#ifdef AVHRR_MEASURE_RESIDENT
namespace {

// Resident memory of the process in kB: now (VmRSS) and its peak (VmHWM).
struct Resident {
    // -1 stays when a field is not found in the status file.
    long rss = -1, peak = -1;
};

Resident resident()
{
    Resident r;
    // The Linux per-process status file; its VmRSS and VmHWM lines give kB values after the label.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // The label is 6 characters; stol skips the spaces after it and stops at the space before
        // the unit.
        if (line.rfind("VmRSS:", 0) == 0) r.rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stol(line.substr(6));
    }
    return r;
}

// Resets the peak to the present resident size; false when the system does not allow it.
bool reset_peak()
{
    // A failed open or write leaves the stream bad, and the returned flag reports that, so peak
    // checks run only when the reset took effect.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace
#endif

TEST(AvhrrStore, FullResolutionStoreCostsOnlyWhatIsWritten)
{
#ifndef AVHRR_MEASURE_RESIDENT
    GTEST_SKIP() << "resident memory is measured in Release builds without sanitizers";
#else
    // 100 MiB expressed in kB, the unit of the status file.
    constexpr long kLimitKb = 100 * 1024;
    L1b::AvhrrScanData d;
    {
        // The peak is reset before each step so that VmHWM reflects only that step's transient
        // use.
        const bool peakReset = reset_peak();
        const Resident before = resident();
        ASSERT_GT(before.rss, 0);
        // Lat alone is 2048 x 20000 floats, about 160,000 kB, above the 102,400 kB limit. The
        // check can pass only if allocation does not touch the pages it has not written.
        L1b::allocate_outdata(2048, d);
        const Resident after = resident();
        EXPECT_EQ(d.Lat.size(), 2048LL * 20000);
        EXPECT_LT(after.rss - before.rss, kLimitKb) << "allocation";
        if (peakReset) {
            EXPECT_LT(after.peak - before.rss, kLimitKb) << "allocation, peak";
        }
    }
    // Only three lines are written, so most of each array has never been touched before the trim.
    for (std::int32_t j = 1; j <= 3; ++j) write_line(d, j);
    {
        const bool peakReset = reset_peak();
        const Resident before = resident();
        // A count-only trim to 3 lines must not touch the untouched pages, neither when copying
        // nor at its peak.
        L1b::reallocate_final_outdata(d, 3);
        const Resident after = resident();
        EXPECT_LT(after.rss - before.rss, kLimitKb) << "trim";
        if (peakReset) {
            EXPECT_LT(after.peak - before.rss, kLimitKb) << "trim, peak";
        }
        // Records the measured growth as a test property, so it shows in the test report even when
        // the check passes.
        RecordProperty("resident_kb_after_trim", std::to_string(after.rss - before.rss));
        EXPECT_EQ(d.Lat.size(2), 3);
        for (std::int32_t j = 1; j <= 3; ++j) expect_line_written(d, j, j);
    }
#endif
}

}  // namespace HESK_TEST_FILE
