// Gravity, geopotential heights and the level-to-layer conversion, and the chain that
// turns a forecast column into radiative-transfer layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/Error_Handler.hpp"
#include "srt/Geopotential.hpp"
#include "srt/Level_Layer_Conversion.hpp"
#include "srt/Units_Conversion.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace geo = Geopotential;
namespace llc = Level_Layer_Conversion;
namespace uc = Units_Conversion;

namespace {

using V = std::vector<double>;
// Marks output slots a call must not write: any -99 left in place shows that the routine wrote
// only as many values as its inputs have levels or layers.
constexpr double kSentinel = -99.0;
constexpr std::int32_t kSuccess = Error_Handler::SUCCESS;
constexpr std::int32_t kWarning = Error_Handler::WARNING;

// Rounds to three significant figures. For 887.4, e = floor(2.948) - 2 = 0 and the result is 887.
// For 9.8322, e = -2 and round(983.22) gives 9.83. x must be nonzero, since log10(0) has no finite
// floor.
double sig3(double x)
{
    const double e = std::floor(std::log10(std::fabs(x))) - 2.0;
    return std::round(x / std::pow(10.0, e)) * std::pow(10.0, e);
}

// Normal gravity on the ellipsoid with the centrifugal part put back, scaled by the
// inverse square distance, less the centrifugal acceleration of air moving at u, v.
double gravity_reference(double z, double lat_deg, double u, double v)
{
    // Polar radius 6356911 m, equatorial radius 6378388 m.
    const double a = 6378388.0, b2 = 6356911.0 * 6356911.0, omega = 7.292123516990375e-05;
    // Only |latitude| is used, so the southern hemisphere mirrors the northern; the south-pole
    // case depends on this.
    const double phi = std::fabs(lat_deg) * std::numbers::pi / 180.0;
    const double e2 = 1.0 - b2 / (a * a);
    // Radius of the ellipsoid at this latitude, b/sqrt(1 - e2 cos^2 phi). At the equator this
    // reduces to b/(b/a) = a, and at the pole it gives b.
    const double R = std::sqrt(b2 / (1.0 - e2 * std::cos(phi) * std::cos(phi)));
    const double r = R + z;
    const double s2 = std::sin(phi) * std::sin(phi);
    // Normal gravity is a series in sin^2 phi. At the equator s2 = 0, so gamma is exactly
    // 9.7803267715, the value the equator cases expect.
    const double gamma = 9.7803267715 * (1.0 + 0.0052790414 * s2 + 2.32718e-05 * s2 * s2);
    const double c = omega * std::cos(phi);
    // c*r + u is the eastward speed about the axis and v the meridional speed; their centrifugal
    // term is subtracted. With z = 0 and no wind the R c^2 added back cancels this term, leaving
    // gamma. An eastward wind of 10 m/s at the equator lowers the result by (20 c R + 100) / R.
    return (gamma + R * c * c) * (R * R) / (r * r) - ((c * r + u) * (c * r + u) + v * v) / r;
}

// Thickness between two levels by the hypsometric equation with density-weighted
// mean temperature and gas constant of moist air.
double thickness(double p1, double t1, double e1, double p2, double t2, double e2, double g)
{
    // Molecular weight of moist air, mixed from dry air and water by the vapour fraction e/p. With
    // e = 0 it is the dry value 28.9648.
    const double mw1 = 28.9648 - (28.9648 - 18.01528) * e1 / p1;
    const double mw2 = 28.9648 - (28.9648 - 18.01528) * e2 / p2;
    // Ideal-gas density in kg/m^3: pressure is converted from hPa to Pa, and 8314.472 J/(kmol K)
    // is used with molecular weights in kg/kmol.
    const double rho1 = mw1 * p1 * 100.0 / (8314.472 * t1), rho2 = mw2 * p2 * 100.0 / (8314.472 * t2);
    const double R1 = 8314.472 / mw1, R2 = 8314.472 / mw2;
    const double tm = (rho1 * t1 + rho2 * t2) / (rho1 + rho2), rm = (rho1 * R1 + rho2 * R2) / (rho1 + rho2);
    // Hypsometric thickness Rm Tm / g ln(p1/p2). It is positive when p1 is the lower,
    // higher-pressure level.
    return rm * tm / g * std::log(p1 / p2);
}

}  // namespace

TEST(Geopotential, Gravity)
{
    // With the latitude omitted the result is expected to equal the equator value, so an absent
    // latitude behaves like 0.
    const double g0 = geo::gravity(0.0);
    const double g45 = geo::gravity(0.0, 45.0);
    struct Case {
        const char* what;
        double got, expected;
    };
    const Case cases[] = {
        {"equator, latitude absent", g0, 9.7803267715},
        {"equator", geo::gravity(0.0, 0.0), 9.7803267715},
        {"north pole", geo::gravity(0.0, 90.0), gravity_reference(0.0, 90.0, 0.0, 0.0)},
        {"south pole", geo::gravity(0.0, -90.0), gravity_reference(0.0, 90.0, 0.0, 0.0)},
        {"10 km at 45", geo::gravity(10000.0, 45.0), gravity_reference(10000.0, 45.0, 0.0, 0.0)},
        {"zonal wind at the equator", geo::gravity(0.0, 0.0, 10.0), gravity_reference(0.0, 0.0, 10.0, 0.0)},
        {"winds at 30", geo::gravity(500.0, 30.0, -7.0, 12.0), gravity_reference(500.0, 30.0, -7.0, 12.0)},
        {"only a meridional wind", geo::gravity(0.0, 60.0, std::nullopt, 12.0), gravity_reference(0.0, 60.0, 0.0, 12.0)},
        {"both winds 0", geo::gravity(300.0, 20.0, 0.0, 0.0), geo::gravity(300.0, 20.0)},
    };
    // The relative tolerance is a few rounding steps, so the formulas must agree term for term,
    // not just physically.
    for (const auto& c : cases) EXPECT_NEAR(c.got, c.expected, 2e-15 * c.expected) << c.what;
    EXPECT_EQ(sig3(geo::gravity(0.0, 90.0)), sig3(9.83));
    EXPECT_EQ(sig3(geo::gravity(10000.0, 45.0)), sig3(9.78));
    // Gravity falls with height, and an eastward wind lowers it further through the centrifugal
    // term.
    EXPECT_LT(geo::gravity(10000.0, 45.0), g45);
    EXPECT_LT(geo::gravity(0.0, 0.0, 10.0), g0);
}

TEST(Geopotential, Heights)
{
    // Both reference thicknesses use standard gravity 9.80665. The moist one comes out larger (890
    // m against 887 m) because lighter air has a larger gas constant.
    const double dry = thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, 9.80665);
    const double moist = thickness(1000.0, 290.0, 10.0, 900.0, 285.0, 8.0, 9.80665);
    const double g_eq = gravity_reference(0.0, 0.0, 0.0, 0.0), g_45 = gravity_reference(0.0, 45.0, 0.0, 0.0);
    ASSERT_EQ(sig3(dry), 887.0);
    ASSERT_EQ(sig3(moist), 890.0);
    ASSERT_EQ(sig3(thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, g_eq)), 889.0);

    // P runs from the bottom level first and Pr from the top level first; the heights must follow
    // whichever order is given.
    const V P{1000.0, 900.0}, T{290.0, 285.0}, E{0.0, 0.0};
    const V Pr{900.0, 1000.0}, Tr{285.0, 290.0};
    struct Case {
        const char* what;
        std::function<std::int32_t(std::span<double>)> call;
        std::int32_t status;
        V heights;  // then the sentinel in the rest of a 3-element output
        std::vector<std::string> lines;
    };
    const std::string zonal = " Geopotential_Height(WARNING) : Input ZONAL_WIND_VELOCITY has inconsistent size. Setting to 0.0.";
    const std::string merid = " Geopotential_Height(WARNING) : Input MERIDIONAL_WIND_VELOCITY has inconsistent size. Setting to 0.0.";
    // Each case also fixes which output slots are written. The wrong-length winds warn and are
    // treated as zero only when the gravity correction is switched on (1). Switch 2 falls back to
    // constant gravity.
    const Case cases[] = {
        {"dry, bottom first", [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h); }, kSuccess,
         {0.0, dry}, {}},
        {"dry, top first", [&](std::span<double> h) { return geo::geopotential_height(Pr, Tr, E, h); }, kSuccess,
         {dry, 0.0}, {}},
        {"surface height", [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h, 100.0); }, kSuccess,
         {100.0, 100.0 + dry}, {}},
        {"moist", [&](std::span<double> h) { return geo::geopotential_height(P, T, V{10.0, 8.0}, h); }, kSuccess,
         {0.0, moist}, {}},
        {"gravity correction at the equator",
         [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h, std::nullopt, 1); }, kSuccess,
         {0.0, thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, g_eq)}, {}},
        {"gravity correction at 45",
         [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h, std::nullopt, 1, 45.0); }, kSuccess,
         {0.0, thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, g_45)}, {}},
        {"correction switch 2 is constant gravity",
         [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h, std::nullopt, 2, 45.0); }, kSuccess,
         {0.0, dry}, {}},
        {"winds of the wrong length, correction on",
         [&](std::span<double> h) {
             return geo::geopotential_height(P, T, E, h, std::nullopt, 1, 45.0, V{5.0}, V{1.0, 2.0, 3.0});
         },
         kWarning, {0.0, thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, g_45)}, {zonal, merid}},
        {"winds of the wrong length, correction off",
         [&](std::span<double> h) { return geo::geopotential_height(P, T, E, h, std::nullopt, 0, 45.0, V{5.0}); },
         kSuccess, {0.0, dry}, {}},
        {"equal first two pressures: the last level is the surface",
         [&](std::span<double> h) {
             // With the first two pressures equal, the order cannot be read from them; the
             // expected heights show the last level taken as the surface.
             return geo::geopotential_height(V{900.0, 900.0, 1000.0}, V{285.0, 285.0, 290.0}, V{0.0, 0.0, 0.0}, h);
         },
         kSuccess, {dry, dry, 0.0}, {}},
        {"one level", [&](std::span<double> h) { return geo::geopotential_height(V{1000.0}, V{290.0}, V{0.0}, h, 12.5); },
         kSuccess, {12.5}, {}},
        {"no level", [&](std::span<double> h) { return geo::geopotential_height(V{}, V{}, V{}, h, 12.5); }, kSuccess,
         {}, {}},
    };
    for (const auto& c : cases) {
        srt_test::StdoutCapture out;
        // Three slots against at most three levels: any slot beyond the input length must keep the
        // sentinel.
        V h(3, kSentinel);
        EXPECT_EQ(c.call(h), c.status) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            const double e = i < c.heights.size() ? c.heights[i] : kSentinel;
            EXPECT_NEAR(h[i], e, 1e-12 * std::max(1.0, std::fabs(e))) << c.what << " level " << i + 1;
        }
        // Standard output must match the expected warnings exactly, and must be empty when none
        // are expected.
        EXPECT_EQ(out.lines(), c.lines) << c.what;
    }
    // The given winds take part in the gravity correction.
    V h_calm(2), h_wind(2);
    // Winds of matching length are used in the correction: 30 m/s eastward at the equator gives
    // the wind-reduced gravity of gravity_reference.
    geo::geopotential_height(P, T, E, h_calm, std::nullopt, 1, 0.0, V{0.0, 0.0}, V{0.0, 0.0});
    geo::geopotential_height(P, T, E, h_wind, std::nullopt, 1, 0.0, V{30.0, 0.0}, V{0.0, 0.0});
    EXPECT_NEAR(h_calm[1], thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, g_eq), 1e-9);
    EXPECT_NEAR(h_wind[1], thickness(1000.0, 290.0, 0.0, 900.0, 285.0, 0.0, gravity_reference(0.0, 0.0, 30.0, 0.0)),
                1e-9);
    std::string id;
    V h1(1);
    // The trailing pointer receives an identifier string, which must come back filled.
    geo::geopotential_height(V{1000.0}, V{290.0}, V{0.0}, h1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, &id);
    EXPECT_FALSE(id.empty());
}

TEST(LevelLayerConversion, Sublevels)
{
    // The arrays are indexed from 1, with rows for levels and columns for absorbers.
    hesk::Array<double, 2> lev(2, 1);
    lev(1, 1) = 10.0;
    lev(2, 1) = 0.0;
    V sp(5, kSentinel), st(5, kSentinel);
    hesk::Array<double, 2> sa(5, 2);
    sa.fill(kSentinel);
    // Two levels with 2 sublayers each give 2*(2-1)+1 = 3 sublevels. Pressure is interpolated in
    // ln p, so the middle value is sqrt(1000*100). Temperature and absorber take midpoints, 250
    // and 5. Rows 4 and 5, and absorber column 2, are beyond what the inputs cover and keep the
    // sentinel.
    ASSERT_EQ(llc::create_sublevels(V{1000.0, 100.0}, V{300.0, 200.0}, lev, 2, sp, st, sa), kSuccess);
    EXPECT_NEAR(sp[0], 1000.0, 1e-12);
    EXPECT_NEAR(sp[1], std::sqrt(1000.0 * 100.0), 1e-12);
    EXPECT_EQ(sp[2], 100.0);
    EXPECT_EQ(st, (V{300.0, 250.0, 200.0, kSentinel, kSentinel}));
    const V a_expected{10.0, 5.0, 0.0, kSentinel, kSentinel};
    for (int s = 1; s <= 5; ++s) {
        EXPECT_EQ(sa(s, 1), a_expected[static_cast<std::size_t>(s - 1)]) << s;
        EXPECT_EQ(sa(s, 2), kSentinel) << s;
    }
    EXPECT_EQ(sp[3], kSentinel);

    // One sublayer per layer reproduces the levels; one level is the single sublevel.
    hesk::Array<double, 2> lev3(3, 1), sa3(3, 1);
    V lp{1000.0, 700.0, 300.0}, sp3(3), st3(3);
    ASSERT_EQ(llc::create_sublevels(lp, V{290.0, 270.0, 230.0}, lev3, 1, sp3, st3, sa3), kSuccess);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(sp3[i], lp[i], 1e-12 * lp[i]);
    EXPECT_EQ(st3, (V{290.0, 270.0, 230.0}));
    // A single level yields a single sublevel that copies its inputs, whatever the number of
    // sublayers (5 here).
    hesk::Array<double, 2> lev1(1, 1), sa1(1, 1);
    lev1(1, 1) = 4.0;
    V sp1(1), st1(1);
    ASSERT_EQ(llc::create_sublevels(V{850.0}, V{280.0}, lev1, 5, sp1, st1, sa1), kSuccess);
    EXPECT_EQ(sp1[0], 850.0);
    EXPECT_EQ(st1[0], 280.0);
    EXPECT_EQ(sa1(1, 1), 4.0);
}

TEST(LevelLayerConversion, EffectiveLayer)
{
    V ep(2, kSentinel), et(2, kSentinel), ep2(1), et2(1);
    ASSERT_EQ(llc::effective_layer_tp(V{0.0, 1000.0}, V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, 0.0}, ep, et),
              kSuccess);
    // The heights differ from the first call (5 to 7000 m against 0 to 1000 m), yet the effective
    // pressure and temperature must come out the same.
    ASSERT_EQ(llc::effective_layer_tp(V{5.0, 7000.0}, V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, 0.0}, ep2, et2),
              kSuccess);
    EXPECT_EQ(sig3(ep[0]), 950.0);
    EXPECT_EQ(sig3(et[0]), 288.0);
    EXPECT_NEAR(ep2[0], ep[0], 1e-10 * ep[0]);
    EXPECT_NEAR(et2[0], et[0], 1e-10 * et[0]);
    // Two levels make one layer, so the second output slot stays untouched.
    EXPECT_EQ(ep[1], kSentinel);
    // Between the levels: pressure within the layer, temperature within the two.
    EXPECT_GT(ep[0], 900.0);
    EXPECT_LT(ep[0], 1000.0);
    EXPECT_GT(et[0], 285.0);
    EXPECT_LT(et[0], 290.0);
    V one(1, kSentinel), one_t(1, kSentinel);
    // One level makes no layer, and the call still succeeds without writing.
    EXPECT_EQ(llc::effective_layer_tp(V{0.0}, V{1000.0}, V{290.0}, V{0.0}, one, one_t), kSuccess);
    EXPECT_EQ(one[0], kSentinel);
}

TEST(LevelLayerConversion, IntegrateTwoSublevels)
{
    hesk::Array<double, 2> sa(2, 1), la(2, 1);
    sa.fill(1000.0);
    la.fill(kSentinel);
    V lp(2, kSentinel), lt(2, kSentinel);
    ASSERT_EQ(llc::integrate_sublevels(V{0.0, 1000.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sa, 1, 1, lp, lt, la),
              kSuccess);
    // Layer pressure is the ln-p mean (p2 - p1) / ln(p2/p1); for 1000 and 900 hPa it is about
    // 949.1 hPa.
    const double p_eff = (900.0 - 1000.0) / std::log(0.9);
    const double nd1 = 1000.0 / 290.0, nd2 = 900.0 / 285.0;  // proportional to number density
    // Temperature is averaged with weights p/T, which are proportional to the number density at
    // each level.
    const double t_eff = (nd2 * 285.0 + nd1 * 290.0) / (nd1 + nd2);
    const double nd_total = p_eff * 100.0 / (1.3806504e-23 * t_eff);
    const double x = 1000.0e-6;
    // x/(1+x) converts the 1000 ppmv mixing ratio to a fraction of moist air. Multiplying by the
    // 1000 m thickness and the number density gives molecules per m^2. The factor 1e-4 turns that
    // into per cm^2, and dividing by Avogadro's number per kmol gives kmol/cm^2, about 3.97e-6.
    const double column = x / (1.0 + x) * 1000.0 * nd_total * 1e-4 / 6.02214179e26;
    EXPECT_NEAR(lp[0], p_eff, 1e-12 * p_eff);
    EXPECT_NEAR(lt[0], t_eff, 1e-12 * t_eff);
    EXPECT_NEAR(la(1, 1), column, 1e-6 * column);  // independent physical constants
    EXPECT_EQ(sig3(lp[0]), 949.0);
    EXPECT_EQ(sig3(lt[0]), 288.0);
    EXPECT_EQ(sig3(la(1, 1)), sig3(3.97e-6));
    EXPECT_EQ(lp[1], kSentinel);
    EXPECT_EQ(la(2, 1), kSentinel);
    V none(1, kSentinel), none_t(1, kSentinel);
    hesk::Array<double, 2> sa1(1, 1), la1(1, 1);
    la1.fill(kSentinel);
    // A single sublevel holds no layer, so nothing is written even with N = 5, and empty inputs
    // also succeed.
    EXPECT_EQ(llc::integrate_sublevels(V{0.0}, V{1000.0}, V{290.0}, sa1, 5, 1, none, none_t, la1), kSuccess);
    EXPECT_EQ(none[0], kSentinel);
    EXPECT_EQ(la1(1, 1), kSentinel);
    hesk::Array<double, 2> empty(0, 1);
    EXPECT_EQ(llc::integrate_sublevels(V{}, V{}, V{}, empty, 5, 1, none, none_t, la1), kSuccess);
}

namespace {

// What the forecast-to-layer chain gives for one column.
struct ChainLayers {
    // Holds the last non-success status returned by any step of the chain.
    std::int32_t status = kSuccess;
    V pressure, temperature, h2o_kmol, o3_kmol, h2o_ppmv, o3_ppmv;
};

// Levels to sublevels (5 per layer), sublevel water vapour in ppmv and as partial
// pressure, heights, integration into layers, and the layer columns back to ppmv.
ChainLayers run_chain(const V& P, const V& T, const V& h2o_mr, const V& o3_ppmv)
{
    // Messages from the conversion routines are sent to this path, which keeps standard output
    // empty for the check in the test.
    constexpr std::string_view log = "/dev/null";
    constexpr int N = 5;
    ChainLayers out;
    // For 54 levels this gives 5*53+1 = 266 sublevels and 53 layers. P must hold at least one
    // level, since n - 1 is taken on an unsigned size.
    const std::size_t n = P.size(), n_sub = N * (n - 1) + 1, L = n - 1;
    hesk::Array<double, 2> lev(n, 2), sa(n_sub, 2), la(L, 2);
    for (std::size_t i = 1; i <= n; ++i) {
        lev(i, 1) = h2o_mr[i - 1];
        lev(i, 2) = o3_ppmv[i - 1];
    }
    V sp(n_sub), st(n_sub), H(n_sub);
    auto check = [&](std::int32_t s) {
        if (s != kSuccess) out.status = s;
    };
    check(llc::create_sublevels(P, T, lev, N, sp, st, sa, nullptr, log));
    // Reads column 1 (water vapour) as n_sub contiguous values, as this code and the extraction of
    // the layer columns below rely on.
    const std::span<const double> s_mr(&sa(1, 1), n_sub);
    const auto wv_ppmv = uc::mr_to_ppmv(s_mr, std::nullopt, log);
    // Partial pressure is taken from the same mixing-ratio column. It must be computed before that
    // column is overwritten with ppmv.
    const auto wv_pp = uc::mr_to_pp(sp, s_mr, std::nullopt, std::nullopt, log);
    check(geo::geopotential_height(sp, st, wv_pp, H, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, nullptr, log));
    // Column 1 is replaced by ppmv so that both absorbers (ozone is already in ppmv) enter the
    // integration in the same units.
    for (std::size_t s = 1; s <= n_sub; ++s) sa(s, 1) = wv_ppmv(s);
    out.pressure.resize(L);
    out.temperature.resize(L);
    check(llc::integrate_sublevels(H, sp, st, sa, N, 1, out.pressure, out.temperature, la, nullptr, log));
    V dz(L);
    // Each layer spans sublevels k*N to (k+1)*N. fabs keeps the thickness positive when the column
    // is ordered top first.
    for (std::size_t k = 0; k < L; ++k) dz[k] = std::fabs(H[(k + 1) * N] - H[k * N]);
    out.h2o_kmol.assign(&la(1, 1), &la(1, 1) + L);
    out.o3_kmol.assign(&la(1, 2), &la(1, 2) + L);
    const auto h2o = uc::kmol_to_ppmv(out.pressure, out.temperature, dz, out.h2o_kmol, std::nullopt, log);
    // Ozone is converted after water vapour because the water-vapour ppmv is passed to its
    // conversion; the order of these two calls matters.
    const auto o3 = uc::kmol_to_ppmv(out.pressure, out.temperature, dz, out.o3_kmol, h2o, log);
    out.h2o_ppmv.assign(h2o.begin(), h2o.end());
    out.o3_ppmv.assign(o3.begin(), o3.end());
    return out;
}

// A 54-level column from 1000 to 0.1 hPa, bottom first or top first.
void column54(bool top_first, bool isothermal, V& P, V& T)
{
    P.resize(54);
    T.resize(54);
    for (int i = 0; i < 54; ++i) {
        // Pressure is spaced evenly in ln p, from 1000 hPa at i = 0 to 1000*1e-4 = 0.1 hPa at i =
        // 53. The cosine makes T 288 K at the bottom and 212 K at the top.
        P[static_cast<std::size_t>(i)] = 1000.0 * std::pow(1e-4, i / 53.0);
        T[static_cast<std::size_t>(i)] = isothermal ? 250.0 : 250.0 + 38.0 * std::cos(std::numbers::pi * i / 53.0);
    }
    if (top_first) {
        std::reverse(P.begin(), P.end());
        std::reverse(T.begin(), T.end());
    }
}

}  // namespace

TEST(LevelLayerConversion, ForecastColumnChain)
{
    const double mr = 5.0, o3 = 0.5;
    // Mixing ratio 5 per 1000 becomes specific humidity 5/1005 ≈ 0.004975.
    const double q = mr / (1000.0 + mr);  // water-vapour mass per mass of moist air
    for (const bool top_first : {false, true}) {
        SCOPED_TRACE(top_first ? "top first" : "bottom first");
        V P, T;
        column54(top_first, false, P, T);
        srt_test::StdoutCapture out;
        const auto c = run_chain(P, T, V(54, mr), V(54, o3));
        ASSERT_EQ(c.status, kSuccess);
        ASSERT_EQ(c.h2o_ppmv.size(), 53u);
        for (std::size_t k = 0; k < 53; ++k) {
            EXPECT_NEAR(uc::ppmv_to_mr(c.h2o_ppmv[k]), mr, 1e-3 * mr) << "layer " << k + 1;
            EXPECT_NEAR(c.o3_ppmv[k], o3, 1e-3 * o3) << "layer " << k + 1;
            // Hydrostatic column: mass per area dp/g, water vapour q of it, in kmol/cm^2.
            const double dp = std::fabs(P[k + 1] - P[k]) * 100.0;
            // Layer mass per area is dp/g. Water vapour is q of it, and dividing by 18.01528
            // kg/kmol and multiplying by 1e-4 gives kmol/cm^2. For the first layer, dp ≈ 15950 Pa,
            // so the expected value is about 4.49e-5.
            const double expected = q * dp / 9.80665 / 18.01528 * 1e-4;
            EXPECT_NEAR(c.h2o_kmol[k], expected, 1e-3 * expected) << "layer " << k + 1;
            // The effective pressure must lie strictly between the layer's two levels, whichever
            // order they come in.
            const double lo = std::min(P[k], P[k + 1]), hi = std::max(P[k], P[k + 1]);
            EXPECT_GT(c.pressure[k], lo);
            EXPECT_LT(c.pressure[k], hi);
        }
        EXPECT_EQ(out.text(), "");
    }
    V P, T;
    column54(false, true, P, T);
    // In an isothermal column any weighted mean temperature must stay at 250 K, however the
    // weights are formed.
    const auto iso = run_chain(P, T, V(54, mr), V(54, o3));
    ASSERT_EQ(iso.status, kSuccess);
    for (std::size_t k = 0; k < 53; ++k) EXPECT_NEAR(iso.temperature[k], 250.0, 1e-11) << "layer " << k + 1;
}

}  // namespace HESK_TEST_FILE
