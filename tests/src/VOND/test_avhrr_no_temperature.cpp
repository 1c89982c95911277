// Earth-view radiances that are not positive have no brightness temperature: such pixels
// hold the fill value, on the Level 1B values of both layouts and on the recalibrated
// ones, and no value that is not a number reaches the store or the image.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_avhrr_orbit.hpp"
#include "test_avhrr_recal_support.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

constexpr float kFill = L1b::kFillReal;

// Lines 2, 3 and 4 get the 3.7 um radiance 0, -1e-4 and -1 on every pixel; line 5 the
// 11 um radiance -1. Lines 1 and 6 keep the writer's positive radiances.
struct Row {
    int line;
    double radiance;
    int channel;  // 3 (3B) or 4
};
const std::vector<Row> kRows = {{2, 0.0, 3}, {3, -1e-4, 3}, {4, -1.0, 3}, {5, -1.0, 4}};
constexpr int kLines = 6;

const Row* row_of(int line)
{
    for (const Row& r : kRows)
        if (r.line == line) return &r;
    return nullptr;
}

bool is_nan_free(const hesk::Array<float, 2>& a)
{
    for (hesk::Array<float, 2>::Index k = 0; k < a.size(); ++k)
        if (std::isnan(a.data()[k])) return false;
    return true;
}

// Every pixel of the rows holds the fill value in its channel, the other lines a
// temperature; neither the store nor the image holds a value that is not a number.
void expect_rows_filled(const OrbitRead& r)
{
    const auto& d = r.store;
    ASSERT_EQ(d.arraySize, kLines);
    ASSERT_EQ(r.img.Npts.line, kLines);
    for (int L = 1; L <= kLines; ++L) {
        SCOPED_TRACE("line " + std::to_string(L));
        const Row* row = row_of(L);
        for (int p = 1; p <= d.nelem; ++p) {
            const bool fill3 = row != nullptr && row->channel == 3;
            const bool fill4 = row != nullptr && row->channel == 4;
            ASSERT_EQ(d.array3B(p, L) == kFill, fill3) << "pixel " << p << ": " << d.array3B(p, L);
            ASSERT_EQ(d.array4(p, L) == kFill, fill4) << "pixel " << p << ": " << d.array4(p, L);
            ASSERT_EQ(r.img.Chan_Data(6)(p, L), d.array3B(p, L)) << "pixel " << p;
            ASSERT_EQ(r.img.Chan_Data(8)(p, L), d.array4(p, L)) << "pixel " << p;
            if (!fill3) {
                ASSERT_GT(d.array3B(p, L), 150.0f) << "pixel " << p;
            }
        }
    }
    for (const auto* a : {&d.array3B, &d.array4, &d.array5}) EXPECT_TRUE(is_nan_free(*a));
    for (const int m : {6, 8, 9}) EXPECT_TRUE(is_nan_free(r.img.Chan_Data(m))) << "map " << m;
}

using NoTemperature = hesk_test::DirTest;

TEST_F(NoTemperature, KlmLevel1bValues)
{
    W::Orbit o;
    o.lines = kLines;
    // Radiance a0 + a1 C + a2 C^2 with a1 = a2 = 0: a0 (x 1e-6) on every pixel.
    o.editRecord = [](int line, std::vector<std::uint8_t>& rec) {
        const Row* row = row_of(line);
        if (row == nullptr) return;
        const std::size_t off = row->channel == 3 ? 228 : 252;
        W::put32(rec, off, std::llround(row->radiance * 1e6));
        W::put32(rec, off + 4, 0);
        W::put32(rec, off + 8, 0);
    };
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    expect_rows_filled(r);
}

TEST_F(NoTemperature, PodLevel1bValues)
{
    // VOND-12 has no radiance nonlinearity in channel 3 and a table correction in
    // channel 4, so the radiance is the record's slope x C + intercept.
    W::PodOrbit o;
    o.spacecraftId = 5;
    o.lines = kLines;
    o.editRecord = [](int line, std::vector<std::uint8_t>& rec) {
        const Row* row = row_of(line);
        if (row == nullptr) return;
        const std::size_t off = static_cast<std::size_t>(12 + 8 * (row->channel - 1));
        W::put32(rec, off, 0);                                                   // slope
        W::put32(rec, off + 4, std::llround(row->radiance * std::pow(2.0, 22)));  // intercept x 2^-22
    };
    OrbitRead r;
    read_pod(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_EQ(r.store.AVHRR_No, 12);
    expect_rows_filled(r);
}

// The recalibration of AVHRR-19 has no radiance offset, nonlinearity or correction, so a
// count equal to the line's smoothed space count has the radiance 0 exactly (the two
// products G C_SP cancel), and a count d above it -G d. With the space views of
// channel 3B the same on every line the smoothed space count is that value.
TEST(NoTemperatureRecal, RecalibratedValues)
{
    constexpr float kSpace = 985.0f;
    recal_test::OrbitShape s;
    s.avhrr = 19;
    s.sp = [](int i, int c) {
        return c == 3 ? kSpace : static_cast<float>(985.0 - 5.0 * c + 2.0 * std::cos(0.71 * i + c));
    };
    L1b::AvhrrScanData d;
    recal_test::make_orbit(d, s);
    // Span 102 to 159. Rows 120, 121, 122: radiance 0, -1e-4 and -1.
    const std::vector<std::pair<int, double>> rows = {{120, 0.0}, {121, -1e-4}, {122, -1.0}};
    for (const auto& [line, rad] : rows) {
        const double G = recal_test::expected_line(d, line, 0, 288.0).gain;
        for (int p = 1; p <= s.pixels; ++p) d.Counts3(p, line) = static_cast<float>(kSpace - rad / G);
    }
    avhrr_test::Capture cap;
    L1b::recalibrate_avhrr(d, 0);
    for (int i = 102; i <= 159; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        bool row = false;
        for (const auto& [line, rad] : rows) row = row || line == i;
        for (int p = 1; p <= s.pixels; ++p) {
            if (row) {
                EXPECT_EQ(d.new_array3B(p, i), kFill) << p;
                EXPECT_EQ(d.new_array3B_error(p, i), kFill) << p;
            } else {
                EXPECT_GT(d.new_array3B(p, i), 150.0f) << p;
            }
        }
    }
    for (const auto* a : {&d.new_array3B, &d.new_array4, &d.new_array5, &d.new_array3B_error, &d.new_array4_error,
                          &d.new_array5_error})
        EXPECT_TRUE(is_nan_free(*a));
}

}  // namespace

}  // namespace HESK_TEST_FILE
