// Ozone on the forecast levels from a climatology table the test writes: latitude
// bands and their edges, the nearest level and its tie, the month's column, the
// humidity rules, the top of the profile, the registry, and every way the table or the
// forecast fields can be refused. Also the re-gridding of a profile.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_OzoneClimatology.hpp"
#include "hesk_test_support.hpp"
#include "srt/Units_Conversion.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace VOND_OzoneClimatology;
using HeskGlobals::AuxData;

constexpr int kMonths = 12;

// Climatology level k (1 to 91) lies at 0.005 hPa (k = 1) or 10 (k - 1) hPa.
// The table's ozone value (10^-6 hPa) of level k, band b, month m: exact in binary.
float table_value(int k, int b, int m) { return static_cast<float>(100 * b + 5 * m) + 0.25f * static_cast<float>(k); }
// The partial pressure the system keeps: the product formed in single precision.
double kept_pp(int k, int b, int m) { return static_cast<double>(table_value(k, b, m) * 1.0e-6f); }

// The table: odd bands list their levels from the top down, even bands from the bottom
// up (rows need not be in pressure order); one row runs over two lines.
std::string table_text()
{
    std::string s = "Ozone partial pressure climatology\nzonal means\n  p  z  Jan ... Dec\n";
    for (int b = 1; b <= kBands; ++b) {
        s += "Band " + std::to_string(b) + "\n--\n--\n";
        for (int i = 1; i <= kClimLevels; ++i) {
            const int k = b % 2 == 1 ? i : kClimLevels + 1 - i;
            s += (k == 1 ? std::string("0.005") : std::to_string(10 * (k - 1))) + " 0";
            for (int m = 1; m <= kMonths; ++m) {
                s += (b == 3 && i == 7 && m == 9) ? "\n" : " ";
                s += std::to_string(table_value(k, b, m));
            }
            s += "\n";
        }
    }
    return s;
}

struct Column {
    float lat;
    std::vector<float> p, t, rh;
};

class OzoneTable : public hesk_test::DirLogTest {
protected:
    // A forecast model of one row of columns, three levels each.
    void make_model(const std::vector<Column>& cols)
    {
        auto& fcm = aux.Model;
        const int nx = static_cast<int>(cols.size());
        fcm.Grid.NCols = nx;
        fcm.Grid.NRows = 1;
        fcm.Grid.NLevels = 3;
        fcm.Lat.allocate(nx, 1);
        for (int code : {2, 3, 4}) fcm.Atm(code).allocate(nx, 1, 3);
        for (int x = 1; x <= nx; ++x) {
            const Column& c = cols[static_cast<std::size_t>(x - 1)];
            fcm.Lat(x, 1) = c.lat;
            for (int k = 1; k <= 3; ++k) {
                fcm.Atm(2)(x, 1, k) = c.p[static_cast<std::size_t>(k - 1)];
                fcm.Atm(3)(x, 1, k) = c.t[static_cast<std::size_t>(k - 1)];
                fcm.Atm(4)(x, 1, k) = c.rh[static_cast<std::size_t>(k - 1)];
            }
        }
    }
    void write_table(const std::string& text) { hesk_test::write_text(path("Orvane_PP_extended_table.txt"), text); }
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        aux.DataPath = dir_slash();
    }
    // The stop a call ends with and whether the log names the message.
    void expect_stop(const std::string& message)
    {
        EXPECT_EQ(hesk_test::stop_status([&] { get_ozone_climatology(3, aux, top); }), 1) << message;
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << log();
        clear_log();
    }

    AuxData aux;
    OzoneTop top;
};

TEST_F(OzoneTable, BandsLevelsMonthAndHumidity)
{
    const std::vector<float> p{15.0f, 34.0f, 500.0f};  // 15: halfway between 10 and 20
    const std::vector<float> t{220.0f, 230.0f, 280.0f};
    const std::vector<float> rh{0.0f, 50.0f, 120.0f};  // 120 is taken as 100
    struct Expect {
        Column col;
        int band;
    };
    const std::vector<Expect> cases = {
        {{-90.0f, p, t, rh}, 1},  {{-80.0f, p, t, rh}, 2},  {{79.9f, p, t, rh}, 17},
        {{80.0f, p, t, rh}, 18},  {{90.0f, p, t, rh}, 18},  {{-95.0f, p, t, rh}, 1},
        {{95.0f, p, t, rh}, 18},  {{-0.5f, p, t, rh}, 9},
    };
    std::vector<Column> cols;
    for (const auto& c : cases) cols.push_back(c.col);
    cols.push_back({0.0f, p, t, {-5.0f, 0.0f, -1.0f}});     // no humidity anywhere: no ozone
    cols.push_back({0.0f, p, {220.0f, 0.0f, 280.0f}, rh});  // a bad temperature ends the column
    make_model(cols);
    write_table(table_text());
    get_ozone_climatology(3, aux, top);

    const auto& o3 = aux.Model.Atm(5);
    ASSERT_TRUE(o3.allocated());
    EXPECT_EQ(o3.size(1), static_cast<std::int64_t>(cols.size()));
    EXPECT_EQ(o3.size(3), 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int x = static_cast<int>(i) + 1;
        const int b = cases[i].band;
        SCOPED_TRACE(::testing::Message() << "latitude " << cases[i].col.lat << ", band " << b);
        // 15 hPa ties 10 and 20: the level listed first, 10 in odd bands, 20 in even ones.
        const int tie = b % 2 == 1 ? 2 : 3;
        const std::array<int, 3> k = {tie, 4, 51};
        // Level 1 has no humidity: exactly 10^6 pp / P.
        EXPECT_EQ(o3(x, 1, 1), static_cast<float>(kept_pp(k[0], b, 3) * 1.0e6 / 15.0));
        for (int lev = 2; lev <= 3; ++lev) {
            const double pl = p[static_cast<std::size_t>(lev - 1)];
            const double mr = Units_Conversion::rh_to_mr(pl, t[static_cast<std::size_t>(lev - 1)], lev == 2 ? 50.0 : 100.0);
            const double wv = Units_Conversion::mr_to_ppmv(mr, 1);
            const double pp = kept_pp(k[static_cast<std::size_t>(lev - 1)], b, 3);
            if (lev == 3) {
                ASSERT_GT(wv, 0.0);  // humid enough to matter
            }
            EXPECT_FLOAT_EQ(o3(x, 1, lev), static_cast<float>(1.0e6 * pp / pl * (1.0 + 1.0e-6 * wv)));
        }
    }
    const int dry = static_cast<int>(cases.size()) + 1;
    for (int lev = 1; lev <= 3; ++lev) EXPECT_EQ(o3(dry, 1, lev), 0.0f);
    const int bad = dry + 1;
    EXPECT_GT(o3(bad, 1, 1), 0.0f);
    EXPECT_EQ(o3(bad, 1, 2), -1.0f);
    EXPECT_EQ(o3(bad, 1, 3), -1.0f);

    // Registered as ppmv.
    const int slot = aux.Model.Atm_Index(5);
    ASSERT_GT(slot, 0);
    EXPECT_EQ(aux.Model.Atm_Units(slot), 3);

    // The top of the profile: 10^6 pp / 0.005 of each band's 0.005 hPa level.
    ASSERT_TRUE(top.ozone_top_there);
    float sum = 0.0f;
    for (int b = 1; b <= kBands; ++b) {
        const float expected = static_cast<float>(kept_pp(1, b, 3) * 1.0e6 / 0.005);
        EXPECT_FLOAT_EQ(top.ozone_top(b), expected) << "band " << b;
        sum += top.ozone_top(b);
    }
    EXPECT_FLOAT_EQ(top.average_ozone_top, sum / 18.0f);
    EXPECT_EQ(return_srt_top_level(top), top.average_ozone_top);
    for (const auto& [lat, band] : std::vector<std::pair<int, int>>{{-90, 1}, {-81, 1}, {-80, 2}, {89, 18}, {90, 18},
                                                                   {-91, 1}, {200, 18}})
        EXPECT_EQ(return_srt_top_level(top, lat), top.ozone_top(band)) << lat;
}

TEST_F(OzoneTable, MonthColumnAndTopLevelOfTheForecast)
{
    // A forecast level at 0.005 hPa takes the level that gives the band's top value;
    // December takes only December's column.
    make_model({{45.0f, {0.005f, 300.0f, 305.0f}, {220.0f, 230.0f, 280.0f}, {1.0f, 1.0f, 1.0f}}});
    write_table(table_text());
    get_ozone_climatology(12, aux, top);
    const int b = 14;
    const double wv1 =
        Units_Conversion::mr_to_ppmv(Units_Conversion::rh_to_mr(0.005, 220.0, 1.0), 1);
    ASSERT_GE(wv1, 0.0);
    EXPECT_FLOAT_EQ(aux.Model.Atm(5)(1, 1, 1),
                    static_cast<float>(1.0e6 * kept_pp(1, b, 12) / 0.005 * (1.0 + 1.0e-6 * wv1)));
    // 305 hPa ties 300 and 310; band 14 lists from the bottom up, so 310 comes first.
    const double mr = Units_Conversion::rh_to_mr(305.0, 280.0, 1.0);
    const double wv = Units_Conversion::mr_to_ppmv(mr, 1);
    EXPECT_FLOAT_EQ(aux.Model.Atm(5)(1, 1, 3), static_cast<float>(1.0e6 * kept_pp(32, b, 12) / 305.0 * (1.0 + 1.0e-6 * wv)));
    EXPECT_FLOAT_EQ(top.ozone_top(b), static_cast<float>(kept_pp(1, b, 12) * 1.0e6 / 0.005));
}

TEST_F(OzoneTable, EachColumnTakesTheLevelsOfItsOwnPressures)
{
    // Three columns of one band (14, which lists its levels from the bottom up); the
    // middle one has other pressures at every level, the last the first's again.
    const std::vector<float> t{220.0f, 230.0f, 280.0f}, rh{0.0f, 0.0f, 10.0f};
    const std::vector<float> first{15.0f, 34.0f, 500.0f}, other{34.0f, 500.0f, 15.0f};
    make_model({{45.0f, first, t, rh}, {45.0f, other, t, rh}, {45.0f, first, t, rh}});
    write_table(table_text());
    get_ozone_climatology(3, aux, top);
    const int b = 14;
    // 15 hPa ties 10 and 20 (20 listed first in this band), 34 is nearest 30, 500 is 500.
    const auto level_of = [](float p) { return p == 15.0f ? 3 : p == 34.0f ? 4 : 51; };
    const auto& o3 = aux.Model.Atm(5);
    for (int x = 1; x <= 3; ++x) {
        const std::vector<float>& p = x == 2 ? other : first;
        // Levels without humidity: exactly 10^6 pp / P.
        for (int lev = 1; lev <= 2; ++lev) {
            const float pl = p[static_cast<std::size_t>(lev - 1)];
            EXPECT_EQ(o3(x, 1, lev), static_cast<float>(kept_pp(level_of(pl), b, 3) * 1.0e6 / pl))
                << "column " << x << ", level " << lev;
        }
    }
}

TEST_F(OzoneTable, RefusedTablesAndFields)
{
    const std::vector<float> p{15.0f, 34.0f, 500.0f}, t{220.0f, 230.0f, 280.0f}, rh{10.0f, 10.0f, 10.0f};
    make_model({{0.0f, p, t, rh}});

    EXPECT_EQ(hesk_test::stop_status([&] { return_srt_top_level(top); }), 1);
    EXPECT_NE(log().find("CRITICAL : Ozone TOA value not yet defined"), std::string::npos);
    clear_log();

    expect_stop("Ozone climatology file does not exist");
    EXPECT_FALSE(top.ozone_top_there);

    const std::string full = table_text();
    const std::vector<std::string> lines = hesk_test::lines_of(full);
    auto first_lines = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += lines[i] + "\n";
        return s;
    };
    // Band b's header starts at line 3 + (b - 1) x 94 (0-based); band 3 has one row on two lines.
    const std::size_t band5 = 3 + 4 * 94 + 1;
    struct Bad {
        std::string text;
        std::string message;
    };
    std::string word = full;
    word.replace(word.find("\n500 0 ") + 7, 1, "x");
    const std::vector<Bad> bad = {
        {first_lines(2), "Reading ozone climatology header"},
        {first_lines(band5 + 1), "Reading ozone climatology header"},
        {first_lines(lines.size() - 1), "Reading ozone climatology data"},
        {first_lines(band5 + 30) + "20 0 1 2 3\n", "Reading ozone climatology data"},
        {word, "Reading ozone climatology data"},
    };
    for (const Bad& b : bad) {
        write_table(b.text);
        expect_stop(b.message);
    }

    write_table(full);
    aux.Model.Atm(5).allocate(1, 1, 4);  // a caller's ozone field of another level count
    expect_stop("Ozone field is 1 x 1 x 4, the forecast grid 1 x 1 x 3");
    aux.Model.Atm(5).deallocate();

    aux.Model.Lat(1, 1) = std::numeric_limits<float>::quiet_NaN();
    expect_stop("Grid latitude is not a finite number: nan");
    aux.Model.Lat(1, 1) = 0.0f;

    aux.Model.Atm(4).deallocate();
    expect_stop("Forecast relative humidity field (code 4) is missing or not 1 x 1 x 3");

    EXPECT_EQ(hesk_test::stop_status([&] { get_ozone_climatology(13, aux, top); }), 1);
}

TEST_F(OzoneTable, RemapProfile)
{
    // Target levels at the source pressures, the second coordinate the pressure itself:
    // the coordinate made from it is the source pressure and every value comes back.
    const std::vector<float> a{100.0f, 200.0f, 400.0f, 800.0f};
    const std::vector<double> b{1.0, 2.0, 8.0, 0.5};
    const std::vector<double> d{100.0, 200.0, 400.0, 800.0};
    std::vector<double> e(4, -7.0);
    remap_ozone_clim(4, a, b, 4, d, d, e);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(e[i], b[i], 1e-5 * b[i]) << i;

    // Between levels: log-linear; a value not positive gives 0; outside the source the
    // end values.
    const std::vector<double> b2{1.0, 4.0, 0.0, 2.0};
    const std::vector<double> d2{50.0, 141.42135623730951, 300.0, 900.0};
    std::vector<double> e2(4, -7.0);
    remap_ozone_clim(4, a, b2, 4, d2, d2, e2);
    EXPECT_EQ(e2[0], 1.0);
    EXPECT_EQ(e2[2], 0.0);
    EXPECT_EQ(e2[3], 2.0);
    EXPECT_GT(e2[1], 1.0);
    EXPECT_LT(e2[1], 4.0);

    const std::vector<float> many(151, 1.0f);
    const std::vector<double> manyb(151, 1.0);
    EXPECT_EQ(hesk_test::stop_status([&] { remap_ozone_clim(151, many, manyb, 4, d, d, e); }), 1);
    EXPECT_NE(log().find("Maximum number of allowed levels exceeded"), std::string::npos);
    EXPECT_EQ(hesk_test::stop_status([&] { remap_ozone_clim(4, a, b, 5, d, d, e); }), 1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
