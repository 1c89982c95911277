// Breakpoint tables (loading, the worked examples, refused tables keeping the previous
// one), the cubic curve (a straight line inside and outside the table, a sine within
// a bound derived from the spacing, fewer than three points), and Planck brightness
// against the Planck law evaluated here in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/HeskArray.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImCalCurves;

// Text of exactly `width` characters, right-aligned.
std::string field(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
}

using Points = std::vector<std::pair<std::string, std::string>>;

struct TableFile {
    explicit TableFile(Points p) : points(std::move(p)) {}
    std::string type = "BRIT";
    std::string kind = "LIN ";
    std::string count;  // blank: the number of points
    std::optional<std::pair<std::string, std::string>> range;
    Points points;
    std::size_t keep_bytes = 0;  // cut the file to this size when not 0

    std::string bytes() const
    {
        std::string b(68, ' ');
        b.replace(0, 8, "XXXXXXXX");
        b.replace(8, 4, type);
        b.replace(12, 4, kind);
        b.replace(16, 4, field(count.empty() ? std::to_string(points.size()) : count, 4));
        if (range) {
            b.replace(28, 12, field(range->first, 12));
            b.replace(40, 12, field(range->second, 12));
        }
        for (const auto& [x, y] : points) b += field(x, 12) + field(y, 12);
        if (keep_bytes != 0) b.resize(keep_bytes);
        return b;
    }
};

class CalCurvesTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
    }
    void write(const std::string& name, const TableFile& t)
    {
        std::ofstream(dir() / name, std::ios::binary) << t.bytes();
    }
    imago_test::Pipe error_;
};

TEST_F(CalCurvesTest, TwoPointTableWithoutRange)
{
    write("STRETCH.ST", TableFile({{"0", "0"}, {"200", "100"}}));
    BreakpointTable table;
    std::string type = "none";
    ASSERT_EQ(brkset(table, "STRETCH", type), 0);  // ".ST" added to a name without '.'
    EXPECT_EQ(type, "BRIT");
    EXPECT_EQ(table.n, 2);
    EXPECT_FALSE(table.range);
    const std::pair<float, std::int32_t> cases[] = {{51.0f, 26}, {-10.0f, 0}, {1000.0f, 255}, {0.0f, 0},
                                                    {200.0f, 100}, {100.0f, 50}, {49.0f, 25}, {600.0f, 255}};
    for (const auto& [v, g] : cases) EXPECT_EQ(brkval(table, v), g) << v;
    EXPECT_EQ(error_.drain(), "");
}

TEST_F(CalCurvesTest, TableWithRange)
{
    TableFile file({{"0", "10"}, {"100", "200"}});
    file.range = {"-50", "150"};
    write("RANGE.ST", file);
    BreakpointTable table;
    std::string type;
    ASSERT_EQ(brkset(table, "RANGE   ", type), 0);
    EXPECT_TRUE(table.range);
    EXPECT_DOUBLE_EQ(table.lo, -50.0);
    EXPECT_DOUBLE_EQ(table.hi, 150.0);
    // 0 at lo rising to 10 at x1 (slope 0.2); 200 at xn rising to 255 at hi (slope 1.1).
    const std::pair<float, std::int32_t> cases[] = {{-25.0f, 5},  {-60.0f, 0},  {125.0f, 228}, {151.0f, 255},
                                                    {-50.0f, 0},  {150.0f, 255}, {50.0f, 105},  {-1.0f, 10}};
    for (const auto& [v, g] : cases) EXPECT_EQ(brkval(table, v), g) << v;
}

TEST_F(CalCurvesTest, EqualAbscissasGiveAFlatSegmentAndTheFirstSegmentDecides)
{
    write("STEP.TAB", TableFile({{"0", "0"}, {"100", "50"}, {"100", "150"}, {"2.0E2", "200"}}));
    BreakpointTable table;
    std::string type;
    ASSERT_EQ(brkset(table, "STEP.TAB", type), 0);  // a name with '.' is used as it stands
    EXPECT_DOUBLE_EQ(table.s(1), 0.5);
    EXPECT_DOUBLE_EQ(table.s(2), 0.0);
    EXPECT_DOUBLE_EQ(table.s(3), 0.5);
    EXPECT_EQ(brkval(table, 100.0f), 50);
    EXPECT_EQ(brkval(table, 150.0f), 175);
    EXPECT_EQ(brkval(table, 300.0f), 250);  // beyond the table: last slope
    EXPECT_EQ(brkval(table, 99.0f), 50);    // 49.5 rounds up
}

TEST_F(CalCurvesTest, RefusedTablesKeepThePreviousOne)
{
    write("GOOD.ST", TableFile({{"0", "0"}, {"200", "100"}}));
    BreakpointTable table;
    std::string type = "none";
    ASSERT_EQ(brkset(table, "GOOD", type), 0);
    type = "kept";

    auto expect_kept = [&](const char* what) {
        EXPECT_EQ(type, "kept") << what;
        EXPECT_EQ(table.n, 2) << what;
        EXPECT_EQ(brkval(table, 51.0f), 26) << what;
    };

    EXPECT_EQ(brkset(table, "MISSING", type), -1);
    expect_kept("missing");
    EXPECT_EQ(error_.drain(), "");

    Points many;
    for (int i = 1; i <= 65; ++i) many.emplace_back(std::to_string(i), std::to_string(i));
    write("MANY.ST", TableFile(many));
    EXPECT_EQ(brkset(table, "MANY", type), -1);
    expect_kept("65 points");
    EXPECT_EQ(error_.drain(), "Unknown command: BRKSET -- TABLE MANY.ST: BREAKPOINT COUNT 65 IS NOT 2 TO 64\n");

    write("ONE.ST", TableFile(Points{{"5", "5"}}));
    EXPECT_EQ(brkset(table, "ONE", type), -1);
    expect_kept("one point");
    EXPECT_NE(error_.drain().find("ONE.ST"), std::string::npos);

    TableFile nocount({{"0", "0"}, {"1", "1"}});
    nocount.count = "ab";
    write("NOCOUNT.ST", nocount);
    EXPECT_EQ(brkset(table, "NOCOUNT", type), -1);
    expect_kept("unreadable count");
    EXPECT_NE(error_.drain().find("NOCOUNT.ST"), std::string::npos);

    // Three breakpoints announced, the file ends inside the third.
    TableFile cut({{"0", "0"}, {"1", "1"}, {"2", "2"}});
    cut.keep_bytes = 68 + 24 * 2 + 20;
    write("SHORT.ST", cut);
    EXPECT_EQ(brkset(table, "SHORT", type), -1);
    expect_kept("short file");
    EXPECT_EQ(error_.drain(), "Unknown command: BRKSET -- TABLE SHORT.ST ENDS BEFORE ITS 3 BREAKPOINTS\n");
}

TEST_F(CalCurvesTest, SixtyFourBreakpointsFillTheWordsRead)
{
    Points points;
    for (int i = 1; i <= 64; ++i) points.emplace_back(std::to_string(10 * i), std::to_string(4 * i - 1));
    write("FULL.ST", TableFile(points));
    BreakpointTable table;
    std::string type;
    ASSERT_EQ(brkset(table, "FULL", type), 0);
    EXPECT_EQ(table.n, 64);
    EXPECT_DOUBLE_EQ(table.x(64), 640.0);
    EXPECT_DOUBLE_EQ(table.y(64), 255.0);
    EXPECT_EQ(brkval(table, 635.0f), 253);  // 251 + 5 * 0.4
    EXPECT_EQ(brkval(table, 15.0f), 5);     // 3 + 5 * 0.4
}

TEST(CalCurves, BrkvalWithoutATablePassesTheValueThrough)
{
    const BreakpointTable none;
    EXPECT_EQ(brkval(none, 12.4f), 12);
    EXPECT_EQ(brkval(none, 12.5f), 13);
    EXPECT_EQ(brkval(none, -3.0f), 0);
    EXPECT_EQ(brkval(none, 300.0f), 255);
    EXPECT_EQ(brkval(none, std::nanf("")), 0);
}

// Fits the points and returns the coefficient array (4 x n).
hesk::Array<float, 2> fit(const std::vector<float>& x, const std::vector<float>& y)
{
    hesk::Array<float, 2> c;
    c.allocate(4, static_cast<std::int64_t>(x.size()));
    asspl2(static_cast<std::int32_t>(x.size()), x, y, hesk::MatView<float>(c));
    return c;
}

TEST(CalCurves, StraightLineReproducedInsideAndOutside)
{
    const std::vector<float> x = {1.0f, 2.0f, 4.0f, 7.0f, 11.0f};
    std::vector<float> y;
    for (float v : x) y.push_back(3.0f - 0.5f * v);
    const hesk::Array<float, 2> c = fit(x, y);
    SplineCursor cursor;
    for (int k = -50; k <= 200; ++k) {
        const float v = 0.1f * static_cast<float>(k);
        const double expected = 3.0 - 0.5 * static_cast<double>(v);
        EXPECT_NEAR(fval(cursor, 5, v, x, hesk::MatView<const float>(c)), expected, 1e-4) << v;
    }
    // Out-of-order calls: the remembered interval must not stick.
    for (float v : {10.0f, 1.5f, 25.0f, -3.0f, 4.0f, 7.0f}) {
        EXPECT_NEAR(fval(cursor, 5, v, x, hesk::MatView<const float>(c)), 3.0 - 0.5 * v, 1e-4) << v;
    }
}

TEST(CalCurves, FewerThanThreePoints)
{
    const hesk::Array<float, 2> two = fit({2.0f, 6.0f}, {1.0f, 3.0f});
    SplineCursor cursor;
    const std::vector<float> x2 = {2.0f, 6.0f};
    for (float v : {-4.0f, 2.0f, 3.0f, 6.0f, 10.0f})
        EXPECT_NEAR(fval(cursor, 2, v, x2, hesk::MatView<const float>(two)), 0.5 * v, 1e-6) << v;

    const hesk::Array<float, 2> one = fit({5.0f}, {7.5f});
    const std::vector<float> x1 = {5.0f};
    for (float v : {-1.0f, 5.0f, 9.0f}) EXPECT_EQ(fval(cursor, 1, v, x1, hesk::MatView<const float>(one)), 7.5f);

    const hesk::Array<float, 2> same = fit({3.0f, 3.0f}, {4.0f, 8.0f});
    EXPECT_EQ(fval(cursor, 2, 10.0f, x2, hesk::MatView<const float>(same)), 4.0f);
}

TEST(CalCurves, SineOnACoarseGridWithinTheDerivedBound)
{
    // Knots h apart on [0, 6.5]. On an interval the cubic is the Hermite interpolant
    // with slopes t and s in place of the true ones: error <= h^4/384 max|f''''|
    // + (4/27) h (|dt| + |ds|), (4/27) h being the largest value of the Hermite
    // slope basis. For the sine (derivatives at most 1) a central slope errs by at
    // most h^2/6 and the three-point end slope by at most h/6 + h^2/3. A factor 2
    // covers the neglected higher orders and 32-bit rounding.
    const double h = 0.5;
    const int n = 14;
    std::vector<float> x, y;
    for (int i = 0; i < n; ++i) {
        x.push_back(static_cast<float>(h * i));
        y.push_back(static_cast<float>(std::sin(h * i)));
    }
    const hesk::Array<float, 2> c = fit(x, y);
    const double hermite = std::pow(h, 4) / 384.0;
    const double interior = 2.0 * (hermite + 4.0 / 27.0 * h * 2.0 * (h * h / 6.0));
    const double end = 2.0 * (hermite + 4.0 / 27.0 * h * (h / 6.0 + h * h / 3.0 + h * h / 6.0));
    SplineCursor cursor;
    double worst_interior = 0.0;
    for (int k = 0; k <= 650; ++k) {
        const float v = static_cast<float>(0.01 * k);
        const double err = std::fabs(fval(cursor, n, v, x, hesk::MatView<const float>(c)) - std::sin(v));
        const bool at_end = v < x[1] || v > x[n - 2];
        EXPECT_LE(err, at_end ? end : interior) << v;
        if (!at_end) worst_interior = std::max(worst_interior, err);
    }
    EXPECT_GT(worst_interior, 0.0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(fval(cursor, n, x[i], x, hesk::MatView<const float>(c)), y[i], 2e-5) << i;
}

// Planck radiance in mW/(m^2 sr cm^-1) with the system's two radiation constants.
double planck(double wavenumber, double temperature)
{
    const double nu = 100.0 * wavenumber;
    return 1.1910438644275077e-16 * nu * nu * nu / std::expm1(0.0143876858 * nu / temperature) / 1e-5;
}

TEST(CalCurves, BritemInvertsThePlanckLaw)
{
    // Float inputs and result limit the round trip to a few 1e-5 K; a second
    // radiation constant off by 6e-6 (relative) would be 2 mK off at 330 K.
    for (double wavenumber : {700.0, 927.3, 1400.0, 2500.0}) {
        for (int t = 180; t <= 330; t += 5) {
            const float radiance = static_cast<float>(planck(wavenumber, t));
            EXPECT_NEAR(britem(static_cast<float>(wavenumber), radiance), t, 2e-4) << wavenumber << " " << t;
        }
    }
    EXPECT_EQ(britem(900.0f, 0.0f), -1.0f);
    EXPECT_EQ(britem(900.0f, -5.0f), -1.0f);
    EXPECT_EQ(britem(0.0f, 100.0f), -1.0f);
    EXPECT_EQ(britem(-900.0f, 100.0f), -1.0f);
}

TEST(CalCurves, BrightUsesTheBandConstantsOfPlnctn)
{
    Plnctn plnctn;
    struct Band {
        int k;
        double wavenumber, a, b;
    };
    const Band bands[] = {{1, 668.0, 0.02, 0.9995}, {8, 898.5, -0.1, 1.0002}, {18, 2510.0, 0.3, 0.998},
                          {20, 2660.0, 0.0, 1.0}};
    for (const Band& band : bands) {
        plnctn(20 + band.k) = static_cast<float>(1.1910438644275077e-5 * std::pow(band.wavenumber, 3));
        plnctn(40 + band.k) = static_cast<float>(1.43876858 * band.wavenumber);
        plnctn(59 + 2 * band.k) = static_cast<float>(band.a);
        plnctn(60 + 2 * band.k) = static_cast<float>(band.b);
    }
    for (const Band& band : bands) {
        for (double t : {200.0, 250.0, 300.0}) {
            const double radiance = planck(band.wavenumber, t);
            const double expected =
                (1.43876858 * band.wavenumber / std::log(1.1910438644275077e-5 * std::pow(band.wavenumber, 3) / radiance + 1.0) -
                 band.a) /
                band.b;
            EXPECT_NEAR(bright(plnctn, static_cast<float>(radiance), band.k), expected, 2e-3) << band.k << " " << t;
        }
    }
    const float radiance = static_cast<float>(planck(2510.0, 280.0));
    EXPECT_EQ(bright(plnctn, radiance, 21), bright(plnctn, radiance, 18));
    EXPECT_EQ(bright(plnctn, radiance, 0), -1.0f);
    EXPECT_EQ(bright(plnctn, radiance, 22), -1.0f);
}

}  // namespace

}  // namespace HESK_TEST_FILE
