// Navigation of "TANC" areas: against the textbook tangent conformal cone on a sphere of
// 6371.2 km, north and south, beside the cone's cut; round trips over the grid; the codes
// and debug messages of every entry (before a load, refused blocks, output choices, points
// out of range, at the poles and in the cone's gap); a refused block leaves the module
// not loaded whatever output is chosen after it; x, y, z; "SPOS" and "SCAL"; nvset on an
// area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/TancNavBlock.hpp"
#include "imago/nv1tanc.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::kPi;
using map_nav_test::Point;
using map_nav_test::wrap180;
using TancNavBlock::Tanc;

constexpr double kEarth = 6371.2;

class TancNavTest : public area_test::AreaTest {
protected:
    std::int32_t ini(std::int32_t ifunc, const std::vector<std::int32_t>& words)
    {
        return ImSlotDispatch::nvini(1, ifunc, words);
    }
    std::int32_t choose(const char* code) { return ini(2, {word(code)}); }
};

double t_of(double lat) { return std::tan(kPi / 4.0 + lat * kDeg / 2.0); }

// The cone constant n = sin |phi0|.
double cone_of(const Tanc& t) { return std::sin(std::fabs(t.lat0) * kDeg); }

// Distance (km) from the apex: R cot phi0 (t(phi0) / t(phi))^n, mirrored for a southern
// cone.
double apex_km(const Tanc& t, double lat)
{
    const double h = t.lat0 < 0.0 ? -1.0 : 1.0;
    return kEarth / std::tan(h * t.lat0 * kDeg) * std::pow(t_of(h * t.lat0) / t_of(h * lat), cone_of(t));
}

// The textbook tangent cone: angle n times the longitude east of the standard one; the
// standard longitude down the image from a northern apex, up it from a southern one.
Point cone_point(const Tanc& t, double lat, double lon)
{
    const double h = t.lat0 < 0.0 ? -1.0 : 1.0;
    const double rho = apex_km(t, lat) / t.scale_km;
    const double theta = cone_of(t) * wrap180(t.lon0 - lon) * kDeg;
    return {t.origin_line + h * rho * std::cos(theta), t.origin_elem + rho * std::sin(theta), lat, lon};
}

TEST_F(TancNavTest, AgainstTheTextbookConeAndRoundTrips)
{
    const Tanc north{-200.0, 700.0, 10.0, 45.0, 90.0};
    const Tanc south{1300.5, 600.25, 12.5, -35.0, -150.0};
    const Tanc dateline{-100.0, 500.0, 20.0, 60.0, 180.0};
    struct Case {
        Tanc tanc;
        std::vector<std::array<double, 2>> earth;  // latitude, longitude
    };
    const Case cases[] = {
        {north, {{45, 90}, {30, 120}, {60, 0}, {10, 170}, {80, -89}, {50, -91}, {0, 91}}},
        {south, {{-35, -150}, {-20, -100}, {-60, 150}, {-10, 31}, {-50, 29}, {5, -150}}},
        {dateline, {{60, 180}, {45, 170}, {70, -170}, {50, 1}, {50, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tanc.lat0);
        map_nav_test::load(1, TancNavBlock::tanc_block(c.tanc));
        std::vector<Point> points;
        for (const auto& p : c.earth) points.push_back(cone_point(c.tanc, p[0], p[1]));
        map_nav_test::check_points(1, points, 2e-4, 0.01);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(-1500, 2500, 21),
                                           map_nav_test::span_of(-1000, 2200, 23), 0.01),
                  200);
    }
}

TEST_F(TancNavTest, CodesAndMessages)
{
    float lat = 0, lon = 0, z = 0, line = 0, elem = 0, d = 0;
    std::array<float, 2> out{};
    // Never loaded: -6 from every entry, the outputs missing.
    EXPECT_EQ(ImSlotDispatch::nvprep(1, std::vector<std::int32_t>(6, word("TANC"))), -3);
    debug();
    EXPECT_EQ(ImSlotDispatch::nvsae(1, 1.0f, 1.0f, 0.0f, lat, lon, z), -6);
    EXPECT_EQ(lat, -1e10f);
    EXPECT_EQ(lon, -1e10f);
    EXPECT_EQ(z, -1e10f);
    EXPECT_EQ(ImSlotDispatch::nveas(1, 10.0f, 10.0f, 0.0f, line, elem, d), -6);
    EXPECT_EQ(line, -1e10f);
    EXPECT_EQ(d, -1e10f);
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, out), -6);
    EXPECT_EQ(out[0], -1e10f);

    const Tanc good{-200.0, 700.0, 10.0, 45.0, 90.0};
    struct Load {
        std::vector<std::int32_t> block;
        std::int32_t result;
        std::string message;
    };
    auto with = [&](int k, std::int32_t value) {
        std::vector<std::int32_t> b = TancNavBlock::tanc_block(good);
        b[static_cast<std::size_t>(k)] = value;
        return b;
    };
    const Load loads[] = {
        {TancNavBlock::tanc_block(good), 0, " tanc nav - ini: Lat0, Lon0      45.0000     90.0000"},
        {TancNavBlock::tanc_block(good), 0, " tanc nav ini: Coscl,   Tancl 0.7071 1.0000"},
        {with(0, word("TANK")), -4, "tanc nav ini: parameter type bad"},
        {with(3, 0), -3, "tanc nav ini: scale is negative"},
        {with(3, -10000), -3, "tanc nav ini: scale is negative"},
        {with(4, 900000), -3, "tanc nav ini: standard lat out of range"},
        {with(4, -900000), -3, "tanc nav ini: standard lat out of range"},
        {with(4, 0), -3, " tanc nav ini: standard lat equal to 0 not allowed"},
        {with(5, -1800001), -3, "tanc nav ini: standard lon out of range"},
        {with(5, 1800001), -3, "tanc nav ini: standard lon out of range"},
        {with(5, -1800000), 0, " tanc nav - ini: Lat0, Lon0      45.0000    180.0000"},
        {with(5, 1800000), 0, "Mxtheta "},
    };
    for (const Load& l : loads) {
        EXPECT_EQ(ini(1, l.block), l.result) << l.message;
        const std::string lines = debug();
        EXPECT_NE(lines.find("tanc nav ini: option=1"), std::string::npos) << lines;
        EXPECT_NE(lines.find(l.message), std::string::npos) << lines;
    }
    EXPECT_EQ(ini(3, {}), -4);
    EXPECT_NE(debug().find("tanc nav ini: unrecognized output option 3"), std::string::npos);
    EXPECT_EQ(choose("ABCD"), 0);
    EXPECT_NE(debug().find("option=2 coord ABCD not supported"), std::string::npos);
    std::array<float, 2> spos{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_FLOAT_EQ(spos[0], 45.0f);
    EXPECT_FLOAT_EQ(spos[1], 180.0f);

    // A block refused for its values leaves the module not loaded, and choosing the output
    // afterwards does not load it.
    ASSERT_EQ(ini(1, TancNavBlock::tanc_block(good)), 0);
    EXPECT_EQ(ini(1, with(3, 0)), -3);
    EXPECT_EQ(choose("LL  "), 0);
    EXPECT_EQ(ImSlotDispatch::nvsae(1, 1.0f, 700.0f, 0.0f, lat, lon, z), -6);
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), -6);
    ASSERT_EQ(ini(1, TancNavBlock::tanc_block(good)), 0);
    EXPECT_EQ(ImSlotDispatch::nvsae(1, 1.0f, 700.0f, 0.0f, lat, lon, z), 0);

    // Earth to image out of range (-2), at the poles (-1); image to earth in the gap
    // across the apex from the standard longitude (-1); options not offered (-5).
    struct Eas {
        float lat, lon;
        std::int32_t result;
    };
    for (const Eas& e : {Eas{90.5f, 0.0f, -2}, Eas{-91.0f, 0.0f, -2}, Eas{10.0f, -360.0f, -2}, Eas{10.0f, 361.0f, -2},
                         Eas{90.0f, 0.0f, -1}, Eas{-90.0f, 0.0f, -1}, Eas{10.0f, 360.0f, 0}, Eas{10.0f, -359.0f, 0}}) {
        EXPECT_EQ(ImSlotDispatch::nveas(1, e.lat, e.lon, 0.0f, line, elem, d), e.result) << e.lat << " " << e.lon;
        EXPECT_EQ(d, e.result == 0 ? 0.0f : -1e10f);
    }
    EXPECT_EQ(ImSlotDispatch::nvsae(1, -500.0f, 700.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(ImSlotDispatch::nvsae(1, -500.0f, 650.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(lat, -1e10f);
    // The apex is the pole.
    ASSERT_EQ(ImSlotDispatch::nvsae(1, -200.0f, 700.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 90.0f);
    EXPECT_EQ(z, 0.0f);
    std::array<float, 4> in{24180, 3, 0, 0};
    for (const char* code : {"HGT ", "ANG ", "ORAD", "ZZZZ"})
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word(code), in, out), -5) << code;
}

TEST_F(TancNavTest, ScaleAndEarth)
{
    const Tanc t{-200.0, 700.0, 10.0, 45.0, 90.0};
    map_nav_test::load(1, TancNavBlock::tanc_block(t));
    // "SCAL": the scale times the cone's scale factor k = n rho / (R cos phi) there.
    for (const double lat : {45.0, 60.0, 20.0, -30.0}) {
        std::array<float, 1> in{float(lat)}, out{};
        ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SCAL"), in, out), 0) << lat;
        const double k = cone_of(t) * apex_km(t, lat) / (kEarth * std::cos(lat * kDeg));
        EXPECT_NEAR(out[0], 10.0 * k, 1e-4 * 10.0 * k) << lat;
    }
    std::array<float, 1> out{};
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("SCAL"), std::array<float, 1>{90.0f}, out), -1);
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("SCAL"), std::array<float, 1>{-95.0f}, out), -2);
    EXPECT_EQ(out[0], -1e10f);

    // x, y, z on the fixed ellipsoid (a^2 = 40683830, b^2 = 40410332 km^2).
    const map_nav_test::Ellipsoid fixed{std::sqrt(40683830.0), std::sqrt(1.0 - 40410332.0 / 40683830.0)};
    const Point p = cone_point(t, 50.0, 100.0);
    map_nav_test::check_xyz(1, p.line, p.elem, fixed, 50.0, -100.0, false, 0.05, 0.01);
}

TEST_F(TancNavTest, AreaFromTheWriter)
{
    const Tanc t{1300.5, 600.25, 12.5, -35.0, -150.0};
    area_writer::AreaImage im = area_test::small_area(90, 2, 4, 1, 1);
    im.nav = TancNavBlock::tanc_block(t);
    im.order = area_writer::ByteOrder::Swapped;
    write(90, im);
    map_nav_test::expect_area_point(90, cone_point(t, -40.0, -120.0), 2e-4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
