// "MSAT" calibration: radiance from the slope and space count of the directory words,
// the radiance-to-temperature table chosen by date, satellite code and sensor, the curve
// through it (held against a cubic Hermite curve computed here), grey brightness, the
// visible band and the refused lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1msat.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Two of the radiance tables, transcribed here independently of the module.
constexpr std::array<std::int32_t, 34> kTable1{217,  271,  335,  409,  494,  591,  700,  823,  959,  1111, 1277, 1459,
                                               1658, 1873, 2106, 2356, 2623, 2910, 3214, 3537, 3879, 4239, 4619, 5017,
                                               5435, 5872, 6327, 6802, 7296, 7808, 8339, 8889, 9457, 10043};
constexpr std::array<std::int32_t, 34> kTable10{10,   17,   25,   35,   49,   68,   92,   122,  161,  209,  269,  341,
                                                429,  534,  658,  805,  977,  1176, 1405, 1668, 1967, 2307, 2689, 3118,
                                                3598, 4130, 4720, 5370, 6085, 6867, 7721, 8649, 9656, 10744};

// Temperature x 10 at radiance x 1,000 R on the cubic Hermite curve through the table's
// points (slopes from the neighbouring points, end slopes from three points; the end
// cubics extended beyond the table).
double curve(const kb1msat::RadianceTable& table, double r)
{
    const int n = 34;
    auto x = [&](int i) { return static_cast<double>(table[static_cast<std::size_t>(i - 1)]); };
    auto y = [](int i) { return 1650.0 + 50.0 * (i - 1); };
    auto slope = [&](int i) {
        if (i == 1) return 2 * (y(2) - y(1)) / (x(2) - x(1)) - ((y(2) + y(3)) / 2 - y(1)) / ((x(2) + x(3)) / 2 - x(1));
        if (i == n)
            return 2 * (y(n) - y(n - 1)) / (x(n) - x(n - 1)) - (y(n) - (y(n - 1) + y(n - 2)) / 2) / (x(n) - (x(n - 1) + x(n - 2)) / 2);
        return (y(i + 1) - y(i - 1)) / (x(i + 1) - x(i - 1));
    };
    int i = 1;
    while (i < n - 1 && r > x(i + 1)) ++i;
    const double h = x(i + 1) - x(i);
    const double t = (r - x(i)) / h;
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
    return h00 * y(i) + h10 * h * slope(i) + h01 * y(i + 1) + h11 * h * slope(i + 1);
}

std::vector<std::uint32_t> all_counts()
{
    std::vector<std::uint32_t> v;
    for (std::uint32_t c = 0; c < 256; ++c) v.push_back(c);
    return v;
}

class MsatCal : public ::testing::Test {
protected:
    cal_line::Line run(const char* unit, const ImAreaFormat::AreaDirectory& d, std::int32_t band)
    {
        const std::array<std::int32_t, 5> iopt{1, 4, unit_word(unit), 1, unit_word("MSAT")};
        EXPECT_EQ(kb1msat::kb1inimsat(s, unit_word("RAW "), unit_word(unit), iopt), 0);
        return cal_line::run(&kb1msat::kb1calmsat, s, {}, d, band, all_counts(), 1, 4);
    }
    kb1msat::State s;
};

ImAreaFormat::AreaDirectory msat_dir(std::int32_t area, std::int32_t date, std::array<std::int32_t, 4> w21_24)
{
    auto d = cal_line::directory(area, 20);
    d(4) = date;
    for (int i = 0; i < 4; ++i) d(21 + i) = w21_24[static_cast<std::size_t>(i)];
    return d;
}

TEST_F(MsatCal, TranscribedTablesMatch)
{
    EXPECT_EQ(kb1msat::kRadianceTables[0], kTable1);
    EXPECT_EQ(kb1msat::kRadianceTables[9], kTable10);
    for (const auto& t : kb1msat::kRadianceTables)
        for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]);  // increasing with temperature
}

// Radiance and temperature of one header: slope, space count and table as chosen here.
TEST_F(MsatCal, RadianceAndTemperatureByHeader)
{
    struct Case {
        const char* name;
        std::int32_t date;
        std::array<std::int32_t, 4> words;  // directory words 21 to 24
        std::int32_t band;
        double slope;
        double space;
        std::int32_t table;  // 1 or 10 (the transcribed ones)
    };
    const Case cases[] = {
        {"old format, default slope of band 10", 88100, {0, 0, 0, 0}, 10, 0.008, 5.0, 1},
        {"old format, default slope of band 8", 88223, {0, 0, 0, 0}, 8, 0.04, 5.0, 1},
        {"old format, band 8 rescaled", 87001, {800, 60000, 0, 0}, 8, 0.06 * 121.0 / 8.0, 5.0, 1},
        {"old format, band 10 slope x 10^5", 88000, {900, 0, 1200, 0}, 10, 0.012 * 121.0 / 9.0, 5.0, 1},
        {"old format, band 10 slope x 10^6", 88000, {900, 0, 9000, 0}, 10, 0.009 * 121.0 / 9.0, 5.0, 1},
        {"new format, 54517 band 10 sensor 2", 95001, {54517, 1400, 52, 2}, 10, 0.014, 5.2, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto d = msat_dir(3, k.date, k.words);
        const auto rad = run("RAD ", d, k.band);
        ASSERT_EQ(rad.status, 0);
        const auto temp = run("TEMP", d, k.band);
        ASSERT_EQ(temp.status, 0);
        const auto& table = k.table == 1 ? kTable1 : kTable10;
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::int64_t r = std::max<std::int64_t>(0, hesk::nint(1000.0 * (c - k.space) * k.slope));
            ASSERT_EQ(rad.values[c], r) << c;
            const double want = curve(table, static_cast<double>(r));
            EXPECT_NEAR(static_cast<double>(temp.values[c]), want, 1.0 + 1e-5 * std::fabs(want)) << c;
        }
    }
    // The edge case of the old format: counts up to 5 give 0, count 130 gives 1.0.
    const auto d = msat_dir(3, 88100, {0, 0, 0, 0});
    const auto rad = run("RAD ", d, 10);
    EXPECT_EQ(rad.values[5], 0);
    EXPECT_EQ(rad.values[130], 1000);
}

// The table by satellite code, band and sensor (unknown ones keep table 2): the
// temperatures follow the curve through the table chosen here.
TEST_F(MsatCal, TableBySatelliteBandAndSensor)
{
    struct Case {
        std::int32_t code, band, sensor, table;
    };
    const Case cases[] = {{54515, 8, 0, 3},  {54515, 10, 1, 4}, {54516, 8, 2, 5},   {54516, 10, 0, 6},
                          {54517, 8, 1, 7},  {54517, 10, 1, 8}, {54517, 8, 2, 9},   {54517, 10, 2, 10},
                          {54518, 8, 1, 11}, {54518, 10, 2, 14}, {54519, 8, 2, 17}, {54519, 10, 1, 16},
                          {54520, 8, 1, 2},  {54518, 8, 0, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " band " + std::to_string(k.band) + " sensor " + std::to_string(k.sensor));
        // Slope 0.1, space count 0: count c has radiance x 1,000 = 100 c.
        const auto temp = run("TEMP", msat_dir(4, 90001, {k.code, 10000, 0, k.sensor}), k.band);
        ASSERT_EQ(temp.status, 0);
        const auto& table = kb1msat::kRadianceTables[static_cast<std::size_t>(k.table - 1)];
        for (std::size_t c = 0; c < 256; c += 5) {
            const double want = curve(table, 100.0 * static_cast<double>(c));
            EXPECT_NEAR(static_cast<double>(temp.values[c]), want, 1.0 + 1e-5 * std::fabs(want)) << c;
        }
    }
}

TEST_F(MsatCal, GreyVisibleAndRefusals)
{
    const auto d = msat_dir(5, 88100, {0, 0, 0, 0});
    const auto temp = run("TEMP", d, 10);
    const auto grey = run("BRIT", d, 10);
    ASSERT_EQ(grey.status, 0);
    for (std::size_t c = 0; c < 256; ++c) {
        const double t = temp.values[c] / 10.0;
        const std::int64_t want = t >= 242.0 ? std::max(0, 660 - static_cast<std::int32_t>(2 * t))
                                             : std::min(255, 418 - static_cast<std::int32_t>(t));
        EXPECT_EQ(grey.values[c], want) << c;
    }
    // The band from word 19 when the band passed is 0.
    auto d19 = d;
    d19(19) = 128;
    EXPECT_EQ(run("RAD ", d19, 0).values[105], hesk::nint(1000.0 * 100 * 0.04));
    // Visible band: the counts as grey values; no radiance or temperature.
    const auto vis = run("MODB", d, 1);
    EXPECT_EQ(vis.values, cal_line::delivered(cal_line::stored(all_counts(), 4, 4), 256, 4));
    struct Refused {
        const char* name;
        const char* unit;
        std::int32_t band;
        std::int32_t date;
        std::array<std::int32_t, 4> words;
    };
    const Refused refused[] = {
        {"visible RAD", "RAD ", 1, 88100, {0, 0, 0, 0}},
        {"visible TEMP", "TEMP", 1, 88100, {0, 0, 0, 0}},
        {"sensor 3", "TEMP", 8, 95001, {54517, 1400, 52, 3}},
        {"slope 0, new format", "RAD ", 8, 95001, {54515, 0, 52, 1}},
        {"slope 0, old format", "RAD ", 8, 88100, {500, 0, 0, 0}},
    };
    for (const Refused& k : refused) {
        SCOPED_TRACE(k.name);
        const auto got = run(k.unit, msat_dir(6, k.date, k.words), k.band);
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 4));
    }
    const std::array<std::int32_t, 5> iopt{1, 4, 0, 1, 0};
    for (const char* unit : {"ALB ", "RAW "}) EXPECT_EQ(kb1msat::kb1inimsat(s, unit_word("RAW "), unit_word(unit), iopt), -1);
    EXPECT_EQ(kb1msat::kb1inimsat(s, unit_word("BRIT"), unit_word("TEMP"), iopt), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
