/*
 * Tests of the profile generator. create_profile sizes every per-level array of a column and
 * rejects counts out of range. copy_profile copies values into the destination's own arrays.
 * surface_level picks a level from the surface pressure. gen_interpol_weights and
 * apply_interpol_weights interpolate linearly in ln p, using the surface as the lowest node. The
 * weights call must run first, because it fills the index, weight and k_below arrays that the
 * apply call reads; a column ordered surface-first stops the run instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using HeskGlobals::NwpProfile;
namespace PG = HeskProfileGenerator;

TEST(CreateProfile, SizesEveryLevelArrayAndChecksCounts)
{
    NwpProfile p;
    ASSERT_EQ(PG::create_profile(5, 2, p), 0);
    EXPECT_EQ(p.is_allocated, 1);
    EXPECT_EQ(p.n_levels, 5);
    for (auto* a : {&p.z, &p.P, &p.T, &p.altitude_weight, &p.A(1), &p.A(2), &p.aerosol(1), &p.aerosol(8)})
        EXPECT_EQ(a->size(), 5);
    // Only the first n_absorbers absorber slots get arrays, while aerosol slots 1 and 8 are sized
    // even with two absorbers.
    EXPECT_FALSE(p.A(3).allocated());

    ASSERT_EQ(PG::create_profile(7, 0, p), 0);  // a live profile is re-sized
    EXPECT_EQ(p.z.size(), 7);
    // Aerosol arrays are resized even when the absorber count is zero.
    EXPECT_EQ(p.aerosol(3).size(), 7);

    hesk_test::StdoutCapture cap;
    // Zero levels, a negative absorber count and eleven absorbers all fail with 1 and leave the
    // profile marked unallocated, even after the earlier good call.
    for (auto [n, a] : {std::pair{0, 1}, std::pair{5, -1}, std::pair{5, 11}}) {
        EXPECT_EQ(PG::create_profile(n, a, p), 1) << n << " " << a;
        EXPECT_EQ(p.is_allocated, 0);
    }
    // The warning quotes the counts of the failing call; this is the last one, 5 and 11.
    EXPECT_NE(cap.out.str().find("  WARNING : Profile counts out of range: levels 5 absorbers 11"), std::string::npos);
}

TEST(CopyProfile, CopiesContentsIntoTheDestinationsArrays)
{
    NwpProfile a, b;
    ASSERT_EQ(PG::create_profile(4, 2, a), 0);
    ASSERT_EQ(PG::create_profile(4, 2, b), 0);
    for (int k = 1; k <= 4; ++k) {
        a.P(k) = 100.0f * k;
        a.A(2)(k) = 0.1f * k;
    }
    a.surface_pressure = 1013.0f;
    a.emissivity(8) = 0.97f;
    // copy_profile must write into b's existing buffer, so the data pointer stays the same.
    const float* keep = b.P.data();
    PG::copy_profile(a, b);
    EXPECT_EQ(b.P.data(), keep);
    EXPECT_EQ(b.P(3), 300.0f);
    EXPECT_EQ(b.A(2)(4), 0.4f);
    EXPECT_EQ(b.surface_pressure, 1013.0f);
    EXPECT_EQ(b.emissivity(8), 0.97f);
    a.P(3) = 1.0f;
    EXPECT_EQ(b.P(3), 300.0f);  // a copy, not a share

    // A destination made with 9 levels and 1 absorber is resized to the source's 4 levels, and it
    // gains absorber 2.
    NwpProfile c;
    ASSERT_EQ(PG::create_profile(9, 1, c), 0);
    PG::copy_profile(a, c);
    EXPECT_EQ(c.P.size(), 4);
    EXPECT_EQ(c.A(2).size(), 4);
}

TEST(SurfaceLevel, LevelAboveTheLastLevelAboveTheSurface)
{
    NwpProfile p;
    ASSERT_EQ(PG::create_profile(4, 0, p), 0);
    for (int k = 1; k <= 4; ++k) p.P(k) = 100.0f * k;
    struct Case {
        float psfc;
        std::int32_t want;
    };
    // With levels at 100 to 400 hPa: 350 gives 2 (levels 1 to 3 are above, less one); 400 gives 3
    // (a level at the surface pressure counts as above); 150 gives 1 (never below 1); 50 gives 4
    // (no level above gives the level count).
    for (const Case c : {Case{350.0f, 2}, Case{1000.0f, 3}, Case{400.0f, 3}, Case{150.0f, 1}, Case{50.0f, 4}}) {
        p.surface_pressure = c.psfc;
        EXPECT_EQ(PG::surface_level(p), c.want) << c.psfc;
    }
}

// Interpolation linear in ln p with the surface as the lowest node, never extrapolating.
TEST(InterpolWeights, LinearInLogPressureWithTheSurfaceNode)
{
    NwpProfile p;
    ASSERT_EQ(PG::create_profile(5, 0, p), 0);
    const std::vector<float> P = {10.0f, 100.0f, 300.0f, 700.0f, 1000.0f};
    const std::vector<float> v = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    for (int k = 1; k <= 5; ++k) p.P(k) = P[static_cast<std::size_t>(k - 1)];
    p.surface_pressure = 850.0f;  // level 5 lies below the surface
    // The field's value at the surface, used as the node at surface_pressure.
    const float sfc = 10.0f;

    // Reference value for a target x between nodes (p0, v0) and (p1, v1). For 500 between 300 and
    // 700: (ln 500 − ln 300)/(ln 700 − ln 300) ≈ 0.603, so 4 + 0.603·4 ≈ 6.41.
    auto lin = [](double p0, double p1, double v0, double v1, double x) {
        return v0 + (std::log(x) - std::log(p0)) / (std::log(p1) - std::log(p0)) * (v1 - v0);
    };
    struct Case {
        float target;
        double want;
    };
    const std::vector<Case> cases = {
        {5.0f, 1.0},                              // above the top: level 1
        {10.0f, 1.0},
        {50.0f, lin(10, 100, 1, 2, 50)},
        {100.0f, 2.0},                            // exactly at a level: the lower interval, weight 0
        {500.0f, lin(300, 700, 4, 8, 500)},
        {800.0f, lin(700, 850, 8, 10, 800)},      // last interval reaches the surface
        {950.0f, 10.0},                           // below the surface: the surface value
    };
    std::vector<float> t;
    for (const Case& c : cases) t.push_back(c.target);
    std::vector<std::int32_t> idx(t.size());
    std::vector<float> w(t.size()), out(t.size());
    std::int32_t k_below = 0;
    ASSERT_EQ(PG::gen_interpol_weights(p, static_cast<std::int32_t>(t.size()), t, idx, w, k_below), 0);
    // Level 5 (1000 hPa) is the first one below the 850 hPa surface, so from it on the surface
    // node replaces the levels.
    EXPECT_EQ(k_below, 5);
    EXPECT_EQ(idx[3], 2);
    EXPECT_EQ(w[3], 0.0f);
    PG::apply_interpol_weights(v, sfc, static_cast<std::int32_t>(t.size()), idx, w, k_below, out);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_NEAR(out[i], cases[i].want, 1e-5) << cases[i].target;

    // Every level above the surface: the last interval runs from level 5 to the surface.
    p.surface_pressure = 1100.0f;
    // With every level above the surface, k_below is one past the last level, and 1050 lies
    // between level 5 (1000, 16) and the surface (1100, 10).
    const std::vector<float> t2 = {1050.0f};
    ASSERT_EQ(PG::gen_interpol_weights(p, 1, t2, idx, w, k_below), 0);
    EXPECT_EQ(k_below, 6);
    PG::apply_interpol_weights(v, sfc, 1, idx, w, k_below, out);
    EXPECT_NEAR(out[0], lin(1000, 1100, 16, 10, 1050), 1e-5);
}

TEST(InterpolWeights, SurfaceFirstColumnStops)
{
    NwpProfile p;
    ASSERT_EQ(PG::create_profile(3, 0, p), 0);
    p.P(1) = 1000.0f;
    p.P(2) = 500.0f;
    p.P(3) = 100.0f;
    p.surface_pressure = 1000.0f;
    std::vector<float> t = {300.0f}, w(1);
    std::vector<std::int32_t> idx(1);
    std::int32_t kb = 0;
    hesk_test::StdoutCapture cap;
    // A first pressure above the second means the column starts at the surface; this stops the run
    // with status 1 and the two-line message.
    EXPECT_EQ(hesk_test::stop_status([&] { PG::gen_interpol_weights(p, 1, t, idx, w, kb); }), 1);
    EXPECT_EQ(cap.out.str(),
              "Surface-up profiles not supported\nEither invert when loading or add support to Profile interpolator\n");
    // With equal first and second pressures the check passes, even though the column still falls
    // towards level 3.
    p.P(1) = 500.0f;  // equal first pressures pass
    EXPECT_EQ(PG::gen_interpol_weights(p, 1, t, idx, w, kb), 0);
}

}  // namespace HESK_TEST_FILE
