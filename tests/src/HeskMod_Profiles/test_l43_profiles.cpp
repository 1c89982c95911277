#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HeskMod_Profiles/HeskL43Profiles.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace L43 = HeskL43Profiles;
using HeskGlobals::NwpProfile;

namespace {

// A column given level by level (top first) with its surface values.
struct Column {
    std::vector<float> P, T;
    std::vector<std::vector<float>> A;  // per absorber slot
    float psfc = 0.0f, t2m = 0.0f;
    std::vector<float> a_sfc;           // per absorber slot
};

NwpProfile make_input(const Column& c)
{
    NwpProfile p;
    const auto n = static_cast<std::int32_t>(c.P.size());
    const auto na = static_cast<std::int32_t>(c.A.size());
    if (n > 0) {
        EXPECT_EQ(HeskProfileGenerator::create_profile(n, na, p), 0);
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        p.P(i) = c.P[static_cast<std::size_t>(i - 1)];
        p.T(i) = c.T[static_cast<std::size_t>(i - 1)];
        p.z(i) = 1000.0f * static_cast<float>(n - i);
        for (std::int32_t k = 1; k <= na; ++k)
            p.A(k)(i) = c.A[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i - 1)];
    }
    for (std::int32_t k = 1; k <= na; ++k) {
        p.absorber_id(k) = k;
        p.absorber_units(k) = 20 + k;
        p.absorber_sfc(k) = c.a_sfc[static_cast<std::size_t>(k - 1)];
        p.absorber_sfc_units(k) = 30 + k;
    }
    p.surface_pressure = c.psfc;
    p.temp_2m = c.t2m;
    p.surface_height = 12.0f;
    p.surface_temp = 293.5f;
    p.grid_x = 7;
    p.grid_y = 9;
    p.sat_zenith = 33.0f;
    p.sol_zenith = 71.0f;
    p.rel_azimuth = 120.0f;
    p.wind_u = -3.0f;
    p.wind_v = 4.0f;
    p.wind_speed = 5.0f;
    p.surface_type = 1;
    for (int m = 1; m <= HeskGlobals::Hesk_Max_Chans; ++m) p.emissivity(m) = 0.9f + 0.001f * static_cast<float>(m);
    return p;
}

NwpProfile make_output(std::int32_t levels, std::int32_t absorbers)
{
    NwpProfile out;
    EXPECT_EQ(HeskProfileGenerator::create_profile(levels, absorbers, out), 0);
    return out;
}

// Independent reference: the nodes are the levels at or above the surface pressure and
// then the surface itself; a value at p is linear in ln p between the two nodes around
// it, the top value above the first node and the surface value from the surface down.
double reference(const Column& c, const std::vector<float>& level, float sfc, double p)
{
    std::vector<double> x, y;
    for (std::size_t i = 0; i < c.P.size(); ++i)
        if (c.P[i] <= c.psfc) {
            x.push_back(std::log(double(c.P[i])));
            y.push_back(level[i]);
        }
    x.push_back(std::log(double(c.psfc)));
    y.push_back(sfc);
    const double lp = std::log(p);
    if (lp <= x.front()) return y.front();
    if (p >= c.psfc) return sfc;
    for (std::size_t j = 1; j < x.size(); ++j)
        if (lp < x[j]) return y[j - 1] + (y[j] - y[j - 1]) * (lp - x[j - 1]) / (x[j] - x[j - 1]);
    return sfc;
}

// Levels at 50 hPa (above the first target but one), at two target pressures (102.05 and
// 702.73 hPa) and below the 1000 hPa surface; water vapour and ozone.
Column standard_column()
{
    return {{50.0f, 102.05f, 321.5f, 702.73f, 950.0f, 1050.0f},
            {215.0f, 205.0f, 230.0f, 275.0f, 288.0f, 299.0f},
            {{0.003f, 0.004f, 0.05f, 3.0f, 9.0f, 14.0f}, {6.0f, 4.0f, 1.0f, 0.1f, 0.05f, 0.04f}},
            1000.0f,
            291.0f,
            {10.0f, 0.03f}};
}

// Tolerance on a quantity: single-precision logarithms, relative to its largest value.
double tolerance(const std::vector<float>& level, float sfc)
{
    double m = std::abs(sfc);
    for (const float v : level) m = std::max(m, double(std::abs(v)));
    return 1e-5 * m;
}

void expect_matches_reference(const Column& c, const NwpProfile& out)
{
    for (std::int32_t i = 1; i <= L43::kL43Levels; ++i) {
        const float p = L43::plevels[static_cast<std::size_t>(i - 1)];
        SCOPED_TRACE(testing::Message() << "target " << p);
        ASSERT_EQ(out.P(i), p);
        EXPECT_EQ(out.z(i), 0.0f);
        const double t = reference(c, c.T, c.t2m, p);
        EXPECT_NEAR(out.T(i), t, tolerance(c.T, c.t2m));
        for (std::size_t k = 0; k < c.A.size(); ++k) {
            const double a = reference(c, c.A[k], c.a_sfc[k], p);
            EXPECT_NEAR(out.A(static_cast<std::int32_t>(k + 1))(i), a, tolerance(c.A[k], c.a_sfc[k])) << "absorber " << k + 1;
        }
    }
}

}  // namespace

// Every target against the reference, the exact rules at the ends and on levels, and
// what is copied. A second column has a level exactly at the surface pressure.
TEST(L43Profile, InterpolatesInLnPWithoutExtrapolatingAndCopiesTheRest)
{
    const Column sfc_level{{0.5f, 10.0f, 300.0f, 800.0f, 1000.0f},
                           {250.0f, 220.0f, 240.0f, 280.0f, 290.0f},
                           {{0.002f, 0.003f, 0.2f, 5.0f, 11.0f}},
                           1000.0f,
                           292.5f,
                           {12.0f}};
    for (const Column& c : {standard_column(), sfc_level}) {
        const NwpProfile in = make_input(c);
        NwpProfile out = make_output(L43::kL43Levels, 3);
        L43::L43Work work;
        ASSERT_EQ(L43::gen_l43_profile(in, out, work), 0);
        expect_matches_reference(c, out);

        // Above the top level: the top level's values exactly.
        EXPECT_EQ(out.T(1), c.T[0]);
        EXPECT_EQ(out.A(1)(1), c.A[0][0]);
        // At or below the surface pressure: the 2 m values exactly.
        for (std::int32_t i : {42, 43}) {
            EXPECT_EQ(out.T(i), c.t2m);
            EXPECT_EQ(out.A(1)(i), c.a_sfc[0]);
        }
        // Surface values, geometry and emissivities copied; output heights zero.
        EXPECT_EQ(out.n_absorbers, static_cast<std::int32_t>(c.A.size()));
        EXPECT_EQ(out.absorber_id(1), 1);
        EXPECT_EQ(out.absorber_units(1), 21);
        EXPECT_EQ(out.absorber_sfc_units(1), 31);
        EXPECT_EQ(out.absorber_sfc(1), c.a_sfc[0]);
        EXPECT_EQ(out.temp_2m, c.t2m);
        EXPECT_EQ(out.surface_pressure, c.psfc);
        EXPECT_EQ(out.surface_temp, 293.5f);
        EXPECT_EQ(out.surface_type, 1);
        EXPECT_EQ(out.grid_x, 7);
        EXPECT_EQ(out.grid_y, 9);
        EXPECT_EQ(out.sat_zenith, 33.0f);
        EXPECT_EQ(out.sol_zenith, 71.0f);
        EXPECT_EQ(out.rel_azimuth, 120.0f);
        EXPECT_EQ(out.wind_u, -3.0f);
        EXPECT_EQ(out.wind_v, 4.0f);
        EXPECT_EQ(out.wind_speed, 5.0f);
        EXPECT_EQ(out.emissivity.v, in.emissivity.v);
    }

    // A target on a level returns that level's values (weight 0 on the level below).
    const Column c = standard_column();
    const NwpProfile in = make_input(c);
    NwpProfile out = make_output(L43::kL43Levels, 2);
    L43::L43Work work;
    L43::gen_l43_profile(in, out, work);
    EXPECT_EQ(out.T(17), c.T[1]);  // 102.05 hPa
    EXPECT_EQ(out.A(2)(17), c.A[1][1]);
    EXPECT_EQ(out.T(34), c.T[3]);  // 702.73 hPa
    EXPECT_EQ(out.A(1)(34), c.A[0][3]);

    // The work profile: the levels above the surface, then the surface.
    const NwpProfile& w = work.profile_srf;
    ASSERT_EQ(w.n_levels, 6);
    EXPECT_EQ(w.P(5), 950.0f);
    EXPECT_EQ(w.P(6), 1000.0f);
    EXPECT_EQ(w.T(6), 291.0f);
    EXPECT_EQ(w.z(6), 12.0f);
    EXPECT_EQ(w.A(2)(6), 0.03f);
}

TEST(L43Profile, FindLayerGivesTheIntervalBelowAndTheEnds)
{
    NwpProfile w;
    ASSERT_EQ(HeskProfileGenerator::create_profile(4, 0, w), 0);
    w.P(1) = 100.0f;
    w.P(2) = 500.0f;
    w.P(3) = 900.0f;
    w.P(4) = 1000.0f;  // the surface
    w.surface_pressure = 1000.0f;
    struct Case {
        float p;
        std::int32_t index;
    };
    for (const Case c : {Case{50.0f, 0}, Case{100.0f, 0}, Case{100.5f, 2}, Case{500.0f, 3}, Case{899.0f, 3},
                         Case{900.0f, 4}, Case{999.9f, 4}, Case{1000.0f, 5}, Case{1013.25f, 5}})
        EXPECT_EQ(L43::find_layer(w, c.p), c.index) << c.p;
    EXPECT_FLOAT_EQ(L43::linear_interpolate(1.0f, 3.0f, 1.5f, 10.0f, 30.0f), 15.0f);
}

// Columns without a level above the surface, or ordered from the surface up, stop the
// run (status 1) after the line.
TEST(L43Profile, SurfaceUpColumnsStop)
{
    struct Case {
        const char* name;
        Column c;
    };
    const Case cases[] = {
        {"first level below the surface", {{1010.0f, 1020.0f}, {290.0f, 291.0f}, {}, 1000.0f, 289.0f, {}}},
        {"surface first", {{1000.0f, 700.0f, 300.0f}, {290.0f, 270.0f, 230.0f}, {}, 990.0f, 289.0f, {}}},
        {"surface first, all above the surface", {{900.0f, 700.0f, 300.0f}, {290.0f, 270.0f, 230.0f}, {}, 990.0f, 289.0f, {}}},
        {"no levels", {{}, {}, {}, 1000.0f, 289.0f, {}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const NwpProfile in = make_input(k.c);
        NwpProfile out = make_output(L43::kL43Levels, 0);
        L43::L43Work work;
        hesk_test::StdoutCapture cap;
        EXPECT_EQ(hesk_test::stop_status([&] { L43::gen_l43_profile(in, out, work); }), 1);
        EXPECT_EQ(cap.out.str(), " Surface-up profiles not supported\n");
    }
}

// An output that cannot take the result is refused before anything is written.
TEST(L43Profile, RefusesAnOutputWithoutFortyThreeLevelsOrTheInputsAbsorbers)
{
    const NwpProfile in = make_input(standard_column());
    struct Case {
        const char* name;
        std::int32_t levels, absorbers;
        const char* message;
    };
    const Case cases[] = {
        {"42 levels", 42, 2, "Output profile not created with 43 levels"},
        {"44 levels", 44, 2, "Output profile not created with 43 levels"},
        {"never created", 0, 0, "Output profile not created with 43 levels"},
        {"one absorber slot", 43, 1, "Output profile has fewer absorber slots than the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NwpProfile out;
        if (c.levels > 0) {
            ASSERT_EQ(HeskProfileGenerator::create_profile(c.levels, c.absorbers, out), 0);
            out.T(1) = -1.0f;
        }
        L43::L43Work work;
        hesk_test::StdoutCapture cap;
        EXPECT_EQ(hesk_test::stop_status([&] { L43::gen_l43_profile(in, out, work); }), 1);
        EXPECT_EQ(cap.out.str(), std::string(" CRITICAL : ") + c.message +
                                     "\n  ROUTINE - Gen_L43_Profile\n   MODULE - HeskMod_Profiles/HeskL43Profiles\n");
        if (c.levels > 0) {
            EXPECT_EQ(out.T(1), -1.0f);
        }
        EXPECT_EQ(work.profile_srf.is_allocated, 0);
    }
}

// The work profile is made for the first column; a later column with more levels or
// absorbers gets a larger one (and correct values), a smaller one reuses it.
TEST(L43Profile, WorkProfileGrowsForLargerColumns)
{
    L43::L43Work work;
    NwpProfile out = make_output(L43::kL43Levels, 3);

    Column small{{200.0f, 800.0f}, {220.0f, 280.0f}, {{0.1f, 6.0f}}, 1000.0f, 290.0f, {9.0f}};
    ASSERT_EQ(L43::gen_l43_profile(make_input(small), out, work), 0);
    EXPECT_EQ(work.profile_srf.P.size(), 3);
    expect_matches_reference(small, out);

    // 30 levels from 1 to 1050 hPa and three absorbers.
    Column big;
    for (int i = 0; i < 30; ++i) {
        const float p = 1.0f * std::pow(1050.0f, static_cast<float>(i) / 29.0f);
        big.P.push_back(p);
        big.T.push_back(200.0f + 3.0f * static_cast<float>(i));
    }
    for (int k = 0; k < 3; ++k) {
        std::vector<float> a;
        for (int i = 0; i < 30; ++i) a.push_back(0.5f + static_cast<float>((k + 1) * i));
        big.A.push_back(a);
        big.a_sfc.push_back(100.0f + static_cast<float>(k));
    }
    big.psfc = 1013.0f;
    big.t2m = 288.0f;
    ASSERT_EQ(L43::gen_l43_profile(make_input(big), out, work), 0);
    EXPECT_EQ(work.profile_srf.P.size(), 31);
    for (std::int32_t k = 1; k <= 3; ++k) EXPECT_EQ(work.profile_srf.A(k).size(), 31);
    expect_matches_reference(big, out);

    ASSERT_EQ(L43::gen_l43_profile(make_input(small), out, work), 0);
    EXPECT_EQ(work.profile_srf.P.size(), 31);
    expect_matches_reference(small, out);
}

}  // namespace HESK_TEST_FILE
