// The sensor-specific sea-ice and snow emissivity models: validity windows and
// defaults, method choice, replaced temperatures and depths, frequency interpolation of
// the regressed values (expected values from the coefficient tables), the snow-type
// matching with its residual boundary and the case of no type within reach, the
// surface-type recognition of the seven-node spectra, and the equal-polarisation case
// of the 19 GHz levelling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

#include "srt/PRAVEL_AMSRE_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SnowEM_Module.hpp"
#include "srt/PRAVEL_LandEM_Module.hpp"
#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SeaIceEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SIceEM_Module.hpp"

namespace HESK_TEST_FILE {

namespace {

double f32(double x) { return static_cast<float>(x); }

TEST(MHSSeaIce, WindowsMethodsAndFrequencyInterpolation)
{
    namespace M = PRAVEL_MHS_SICEEM_Module;
    double h, v;
    // An observation on its window's edge: the defaults, exact at equal angles.
    const double bad[2] = {250.0, 320.0};
    M::pravel_iceem_mhs(40.0, 40.0, 89.0, 250.0, bad, h, v);
    EXPECT_EQ(h, 0.82);
    EXPECT_EQ(v, 0.85);
    // ts = 150 K: the method without the surface temperature.
    const double tb[2] = {230.0, 220.0};
    const double z = 40.0;
    const double e89 = f32(0.1095665) + f32(0.00655159) * 230.0 + f32(-0.003253155) * 220.0 + f32(0.0001998972) * z;
    const double e157 = f32(0.1443208) + f32(0.002904739) * 230.0 + f32(0.0001281714) * 220.0 + f32(0.0003014659) * z;
    struct Case {
        double f, e;
    };
    for (const Case c : {Case{88.9, e89}, Case{89.0, e89}, Case{123.0, (e89 + e157) / 2}, Case{157.0, e157},
                         Case{183.0, e157}}) {
        M::pravel_iceem_mhs(z, z, c.f, 150.0, tb, h, v);
        EXPECT_NEAR(v, std::max(std::min(c.e, 1.0), 0.3), 1e-12) << c.f;
        EXPECT_EQ(h, v);
    }
    // With a plausible ts the other table: e89 with the ts term.
    const double t89 = f32(0.7980265) + f32(0.005158272) * 230.0 + f32(-0.0004294968) * 220.0 +
                       f32(-0.0002504401) * z + f32(-0.003908565) * 250.0;
    M::pravel_iceem_mhs(z, z, 50.0, 250.0, tb, h, v);
    EXPECT_NEAR(v, t89, 1e-12);
    // Off the observation angle both move by the land model's change at 2 mm of snow.
    double ho, vo, hr, vr;
    PRAVEL_LandEM_Module::pravel_landem(z, 50.0, 0.0, 0.0, 250.0, 250.0, 2.0, ho, vo);
    PRAVEL_LandEM_Module::pravel_landem(10.0, 50.0, 0.0, 0.0, 250.0, 250.0, 2.0, hr, vr);
    M::pravel_iceem_mhs(z, 10.0, 50.0, 250.0, tb, h, v);
    EXPECT_NEAR(v, t89 - ((ho - hr) + (vo - vr)) / 2, 1e-12);
}

TEST(AMSUSeaIce, MethodsAndTheReplacedTemperature)
{
    namespace A = PRAVEL_AMSU_SICEEM_Module;
    const double tba[4] = {240.0, 235.0, 230.0, 225.0}, tbb[2] = {220.0, 215.0};
    const double none[4] = {-99.9, -99.9, -99.9, -99.9};
    double h, v;
    // No usable observation: the defaults, exact at equal angles.
    double ts = 250.0;
    A::pravel_iceem_amsu(30.0, 30.0, 50.0, ts, none, none, h, v);
    EXPECT_EQ(h, 0.82);
    EXPECT_EQ(v, 0.85);
    // The temperature window (150, 280) K: its edges are replaced by 260 K.
    for (const double t : {150.0, 280.0, 320.0}) {
        ts = t;
        A::pravel_iceem_amsu(30.0, 30.0, 50.0, ts, none, none, h, v);
        EXPECT_EQ(ts, 260.0) << t;
    }
    // AMSU-A at 23.8 GHz gives the first regression alone.
    ts = 250.0;
    A::pravel_iceem_amsu(30.0, 30.0, 23.8, ts, tba, none, h, v);
    EXPECT_NEAR(v, 0.9815214 + 0.003783815 * 240.0 + 0.0006391155 * 235.0 - 9.106375e-05 * 225.0 - 0.004263206 * 250.0,
                1e-12);
    EXPECT_EQ(h, v);
    // A value of 320 K in tba: AMSU-B with the cosine of the requested angle.
    const double tba_bad[4] = {240.0, 235.0, 320.0, 225.0};
    A::pravel_iceem_amsu(30.0, 30.0, 23.8, ts, tba_bad, tbb, h, v);
    EXPECT_NEAR(v,
                2.239429 - 0.02153967 * 220.0 + 5.785736e-05 * 220.0 * 220.0 + 0.01366728 * 215.0 -
                    3.749251e-05 * 215.0 * 215.0 - 0.05128486 * std::cos(30.0 * M_PI / 180.0) - 0.002184161 * 250.0,
                1e-12);
}

TEST(AMSUSnow, MethodChoiceAndDefaults)
{
    namespace S = PRAVEL_AMSU_SnowEM_Module;
    double h, v;
    const double bad[4] = {-99.9, -99.9, -99.9, -99.9};
    // Nothing usable (ts 295 K also disables the land-model method): powder snow, 0.93.
    S::pravel_amsu_snowem(30.0, 30.0, 23.8, 50.0, 295.0, bad, bad, h, v);
    EXPECT_EQ(v, 0.93);
    EXPECT_EQ(h, 0.93);
    // ts 295 K with both sets valid: the method on the brightness temperatures alone.
    const double tba[4] = {220.0, 215.0, 230.0, 205.0}, tbb[2] = {200.0, 190.0};
    const double tb[5] = {220.0, 215.0, 230.0, 205.0, 190.0};
    int type = S::UNDETERMINED_TYPE;
    const auto ab = S::amsu_ab(36.0, tb, type);
    ASSERT_TRUE(ab.has_value());
    S::pravel_amsu_snowem(30.0, 30.0, 36.0, 50.0, 295.0, tba, tbb, h, v);
    EXPECT_NEAR(v, std::max(std::min(*ab, 1.0), 0.3), 1e-15);
    // 290 K in tba counts as invalid: AMSU-B alone.
    const double tba_edge[4] = {220.0, 290.0, 230.0, 205.0};
    type = S::UNDETERMINED_TYPE;
    const auto b = S::amsu_amsub(36.0, tbb, type);
    ASSERT_TRUE(b.has_value());
    S::pravel_amsu_snowem(30.0, 30.0, 36.0, 50.0, 295.0, tba_edge, tbb, h, v);
    EXPECT_NEAR(v, std::max(std::min(*b, 1.0), 0.3), 1e-15);
}

TEST(AMSUSnow, TypeMatchingAndTheResidualBoundary)
{
    namespace S = PRAVEL_AMSU_SnowEM_Module;
    // RS snow (A) at 23.8, 31.4, 50.3, 89, 150 GHz: an exact match keeps its spectrum.
    std::array<double, 5> e = {0.86, 0.86, 0.85, 0.82, 0.82};
    int type = S::UNDETERMINED_TYPE;
    auto r = S::em_interpolate(40.0, e, type);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(type, 3);
    EXPECT_NEAR(*r, 0.86 + (0.85 - 0.86) * (40.0 - 31.4) / (50.3 - 31.4), 1e-15);
    // A residual just below 0.04 keeps the spectrum; just above, the estimates replace it.
    for (const double d : {0.0399, 0.0401}) {
        e = {0.86, 0.86, 0.85, 0.82, 0.82 + d};
        type = 3;
        r = S::em_interpolate(160.0, e, type);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(*r, d < 0.04 ? 0.82 : 0.82 + d, 1e-15) << d;
    }
    // Estimates that no spectrum comes near: no type, no value.
    e = {-5.0, -5.0, -5.0, -5.0, -5.0};
    type = S::UNDETERMINED_TYPE;
    EXPECT_FALSE(S::em_interpolate(40.0, e, type).has_value());
    EXPECT_EQ(type, S::UNDETERMINED_TYPE);
    // Threshold tests: -999.9 passes, 1, 2, 6 at or above, 3, 4, 5 at or below.
    const auto pass = S::six_indices({0.9, 0.8, 0.1, 0.2, 0.3, 200.0}, {0.9, 0.81, -999.9, 0.2, 0.29, 200.0});
    EXPECT_EQ(pass, (std::array<bool, 6>{true, false, true, true, false, true}));
}

TEST(AMSRESeaIce, WindowsReferenceAngleAndReplacedTemperature)
{
    namespace A = PRAVEL_AMSRE_SICEEM_Module;
    const double tv[6] = {250.0, 252.0, 250.0, 248.0, 240.0, 225.0};
    const double th[6] = {225.0, 230.0, 232.0, 230.0, 225.0, 215.0};
    double h, v, tice = 260.0;
    // An observation on a window's edge: the defaults without correction.
    double tv_edge[6] = {250.0, 252.0, 100.0, 248.0, 240.0, 225.0};
    A::pravel_amsre_ssiceem(36.5, 20.0, tv_edge, th, 260.0, tice, h, v);
    EXPECT_EQ(h, 0.82);
    EXPECT_EQ(v, 0.85);
    double th_edge[6] = {50.0, 230.0, 232.0, 230.0, 225.0, 215.0};
    A::pravel_amsre_ssiceem(36.5, 20.0, tv, th_edge, 260.0, tice, h, v);
    EXPECT_EQ(v, 0.85);
    // At the reference angle the method's value, limited.
    double em[2];
    A::amsre_ice_tbts(36.5, 55.0, tv, th, 262.0, 258.0, em);
    tice = 258.0;
    A::pravel_amsre_ssiceem(36.5, 55.0, tv, th, 262.0, tice, h, v);
    EXPECT_EQ(h, std::max(std::min(em[0], 1.0), 0.3));
    EXPECT_EQ(v, std::max(std::min(em[1], 1.0), 0.3));
    // 277 K is implausible: replaced by ts, in the caller's variable.
    tice = 277.0;
    A::pravel_amsre_ssiceem(36.5, 55.0, tv, th, 262.0, tice, h, v);
    EXPECT_EQ(tice, 262.0);
    A::amsre_ice_tbts(36.5, 55.0, tv, th, 262.0, 262.0, em);
    EXPECT_EQ(v, std::max(std::min(em[1], 1.0), 0.3));
    // ts = 300 K: the method without temperature.
    tice = 258.0;
    A::amsre_ice_tb(36.5, 55.0, tv, th, em);
    A::pravel_amsre_ssiceem(36.5, 55.0, tv, th, 300.0, tice, h, v);
    EXPECT_EQ(v, std::max(std::min(em[1], 1.0), 0.3));
    // Beyond the nodes the end values.
    double a[2], b[2];
    A::amsre_ice_tb(5.0, 55.0, tv, th, a);
    A::amsre_ice_tb(6.925, 55.0, tv, th, b);
    EXPECT_EQ(a[1], b[1]);
    A::amsre_ice_tb(183.0, 55.0, tv, th, a);
    A::amsre_ice_tb(157.0, 55.0, tv, th, b);
    EXPECT_EQ(a[0], b[0]);
}

TEST(AMSRESeaIce, TypeRecognitionAndTheSeventhNode)
{
    namespace A = PRAVEL_AMSRE_SICEEM_Module;
    // At 0 degrees the mixed spectrum is the vertical one: first-year ice exactly.
    double ev[7] = {0.93, 0.93, 0.92, 0.92, 0.89, 0.78, 0.0};
    double eh[7] = {0.93, 0.93, 0.92, 0.92, 0.89, 0.78, 0.0};
    EXPECT_EQ(A::siceemiss_extrapolate(ev, eh, 0.0), 6);
    EXPECT_NEAR(ev[6], 0.78 + (0.75 - 0.84), 1e-15);
    EXPECT_NEAR(eh[6], 0.78 + (0.67 - 0.76), 1e-15);
    // No candidate: the default by the 36.5-to-89 GHz slope (flat: type 2).
    double fv[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0};
    double fh[7] = {0.99, 0.99, 0.99, 0.99, 0.99, 0.99, 0.0};
    EXPECT_EQ(A::siceemiss_extrapolate(fv, fh, 0.0), 2);
    EXPECT_NEAR(fv[6], 0.5 + (0.93 - 0.94), 1e-15);
    // The horizontal spectrum is held at 0.98, the vertical at 1.
    EXPECT_EQ(fh[0], 0.98);
}

TEST(SSMISeaIce, DefaultsDepthAndTheNineteenGHzLevel)
{
    namespace I = PRAVEL_SSMI_SIceEM_Module;
    const double tb[7] = {250.0, 230.0, 252.0, 248.0, 232.0, 240.0, 225.0};
    double h, v, depth = 5.0;
    // ts = 140 K: the defaults 0.6 / 0.75, exact at 53 degrees, shifted alike elsewhere.
    I::pravel_ssmi_siceem(37.0, 53.0, 140.0, tb, depth, h, v);
    EXPECT_EQ(h, 0.6);
    EXPECT_EQ(v, 0.75);
    I::pravel_ssmi_siceem(37.0, 20.0, 140.0, tb, depth, h, v);
    EXPECT_NEAR(h - 0.6, v - 0.75, 1e-15);
    // The depth is limited in place (the optics pass a copy).
    depth = 25.0;
    I::pravel_ssmi_siceem(37.0, 20.0, 250.0, tb, depth, h, v);
    EXPECT_EQ(depth, 10.0);
    depth = 0.05;
    I::pravel_ssmi_siceem(37.0, 20.0, 250.0, tb, depth, h, v);
    EXPECT_EQ(depth, 0.1);

    // Equal 19 GHz polarisations: e19v is 1 when pd (ts - tv1) >= 0, else 0.2.
    const double tv[4] = {240.0, 245.0, 238.0, 230.0}, th[3] = {240.0, 225.0, 220.0};
    const double pd = 0.011 + (-7.217788e-5) * (238.0 - 225.0) + 0.0001018791 * (230.0 - 220.0);
    ASSERT_GT(pd, 0.0);
    double em[2];
    I::ssmi_iceem_core(19.35, 260.0, tv, th, em);
    EXPECT_NEAR(em[1], 1.0, 1e-15);
    EXPECT_NEAR(em[0], 1.0 - pd, 1e-15);
    I::ssmi_iceem_core(19.35, 200.0, tv, th, em);
    EXPECT_NEAR(em[1], 0.2, 1e-15);
}

TEST(SSMISSeaIce, WindowsAndMethods)
{
    namespace I = PRAVEL_SSMIS_SeaIceEM_Module;
    double tb[8] = {250.0, 230.0, 252.0, 248.0, 232.0, 240.0, 225.0, 330.0};
    double h, v;
    I::pravel_ssmis_iceem(37.0, 20.0, 250.0, tb, 5.0, h, v);  // 330 K: defaults, uncorrected
    EXPECT_EQ(h, 0.88);
    EXPECT_EQ(v, 0.9);
    tb[7] = 220.0;
    double em[2];
    I::ssmis_iceem_tb(100.0, tb, em);  // ts = 330 K: the method without temperature
    I::pravel_ssmis_iceem(100.0, 53.0, 330.0, tb, 5.0, h, v);
    EXPECT_EQ(h, std::max(std::min(em[0], 1.0), 0.3));
    EXPECT_EQ(v, std::max(std::max(std::min(em[1], 1.0), 0.3), h));
    // 100 GHz: the last vertical node, a horizontal value between 91.655 and 150 GHz.
    double last[2], h150[2];
    I::ssmis_iceem_tb(91.655, tb, last);
    I::ssmis_iceem_tb(150.0, tb, h150);
    EXPECT_EQ(em[1], last[1]);
    EXPECT_NEAR(em[0], last[0] + (h150[0] - last[0]) * (100.0 - 91.655) / (150.0 - 91.655), 1e-15);
}

}  // namespace

}  // namespace HESK_TEST_FILE
