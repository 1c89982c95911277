#include <cmath>

#include "HeskMod_Physics/HeskScattPhysics.hpp"
#include "test_chain_fixtures.hpp"
#include "VOND/VOND_ProcessImagery.hpp"

namespace HESK_TEST_FILE {

using namespace VOND_ProcessImagery;
using chain_test::ChainTest;
namespace sp = HeskScattPhysics;

namespace {

constexpr double kD2R = 0.017453292;
constexpr float kNu = 2700.0f;

// A 3 x 2 segment, a sea pixel in a 2 x 2 forecast cell whose four corners carry the
// 3.x um optical depths 0.1, 0.2, 0.3, 0.4 (corner order), fractions (0.25, 0.5).
class ChainSolar : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        img.Npts = {2, 3};
        img.CWN(6) = kNu;
        img.Planck_Offset(6) = 0.0f;
        img.Planck_Slope(6) = 1.0f;
        rtm.NChan = 2;
        rtm.ChanMap(1) = 8;
        rtm.ChanMap(2) = 6;
        rtm.OpticalDepth(6).allocate(2, 2);
        rtm.OpticalDepth(6)(1, 1) = 0.1f;
        rtm.OpticalDepth(6)(2, 1) = 0.2f;
        rtm.OpticalDepth(6)(2, 2) = 0.3f;
        rtm.OpticalDepth(6)(1, 2) = 0.4f;
        aux.Model.Surface_Type.allocate(2, 2);
        aux.Model.Surface_Type.fill(1);
        p.SurfaceType = 1;
        p.Grid_Lon_Index(1) = 1;
        p.Grid_Lon_Index(2) = 2;
        p.Grid_Lat_Index(1) = 1;
        p.Grid_Lat_Index(2) = 2;
        p.Grid_Lon_Frac = 0.25f;
        p.Grid_Lat_Frac = 0.5f;
        p.SatZA = 35.0f;
        p.SolZA = 30.0f;
        p.RelAz = 130.0f;
        p.Wind_Speed = -4.0f;  // taken by its size
        p.Obs(6) = 300.0f;
        p.Noise(6) = 0.25f;
    }
    // Glint radiance for an optical depth (none: the default transmittance 0.5 and no wind).
    double glint(double tau, bool none = false) const
    {
        const float sat = static_cast<float>(p.SatZA * kD2R), sol = static_cast<float>(p.SolZA * kD2R);
        const double t = none ? 0.5 : std::exp(-(std::cos(p.SatZA * kD2R) / std::cos(p.SolZA * kD2R) + 1.0) * tau);
        const float w = none ? 0.0f : std::fabs(p.Wind_Speed) * 1.0225319f;
        return sp::cox_munk_correction(sat, sol, static_cast<float>(p.RelAz * kD2R), w, table_work) * t * 15.647779;
    }
    double to_t(double rad) const { return sp::rad_to_t(static_cast<float>(rad), kNu, 0.0f, 1.0f); }
    double radiance(double t) const { return sp::t_to_rad(static_cast<float>(t), kNu, 0.0f, 1.0f); }
    int run(bool solar) { return calc03xsolarcorrection(p, 3, 2, 2, 1, rtm, img, aux, prd, solar, state); }

    HeskGlobals::ImageData img;
    HeskGlobals::RtmData rtm;
    HeskGlobals::AuxData aux;
    VOND_Product::ProductData prd;
    HeskPixel::PixelData p;
    ProcessImageryState state;                                // the run's loop state
    mutable HeskInterpolators::LinearInterpWork table_work;  // for the expected values
};

}  // namespace

TEST_F(ChainSolar, TransmittanceFromTheOpticalDepthOfTheCell)
{
    // tau by the corners that take part: all of the pixel's type (bilinear), two of
    // another type (along the upper edge), all of another type with one missing value.
    struct Case {
        int types[4];
        bool missing2;
        double tau;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, false, 0.75 * 0.5 * 0.1 + 0.25 * 0.5 * 0.2 + 0.25 * 0.5 * 0.3 + 0.75 * 0.5 * 0.4},
        {{0, 0, 0, 0}, false, 0.25},                      // all of another type: flags cleared
        {{0, 0, 1, 1}, false, 0.75 * 0.4 + 0.25 * 0.3},   // corners 3 and 4 only
        {{0, 0, 0, 0}, true, 0.25 * 0.3 + 0.25 * 0.4 + 0.5 * 0.1},  // corner 2 missing: left out
    };
    const int xs[4] = {1, 2, 2, 1}, ys[4] = {1, 1, 2, 2};
    for (const Case& c : cases) {
        state = ProcessImageryState{};  // a new run
        for (int k = 0; k < 4; ++k) aux.Model.Surface_Type(xs[k], ys[k]) = c.types[k];
        rtm.OpticalDepth(6)(2, 1) = c.missing2 ? -1.0e30f : 0.2f;
        p.Obs(6) = 300.0f;
        p.Flags = 0;
        run(true);
        const double expected = 300.0 - to_t(radiance(300.0) - glint(c.tau));
        EXPECT_NEAR(p.dBT_Glint, expected, 2e-3) << c.tau;
        EXPECT_GT(expected, 0.05);  // the glint term is not negligible here
    }
    // No 3.x um channel among the radiative-transfer channels: t = 0.5 and no wind.
    rtm.ChanMap(2) = 9;
    run(true);
    EXPECT_NEAR(p.dBT_Glint, 300.0 - to_t(radiance(300.0) - glint(0.0, true)), 2e-3);
}

TEST_F(ChainSolar, FullCorrectionAndItsErrors)
{
    const double l = radiance(300.0), g = glint(0.25);
    const double s = sp::atm_scatt_rad(static_cast<float>(35.0 * kD2R), static_cast<float>(30.0 * kD2R), 27.0f, table_work);
    ASSERT_GT(l, g + s);
    EXPECT_EQ(run(false), 0);
    const double btg = to_t(l - g), btc = to_t(l - g - s);
    const double dglint = 300.0 - btg, datm = btg - btc;
    const double eatm = datm * 0.2 / std::cos(35.0 * kD2R), eglint = 0.2 * dglint;
    const double emod = std::sqrt(0.25 * 0.25 + eatm * eatm + eglint * eglint);
    EXPECT_NEAR(img.dBT_Glint(2, 1), dglint, 2e-3);
    EXPECT_NEAR(img.edBT_Glint(2, 1), eglint, 5e-4);
    EXPECT_NEAR(img.BT_MOD(2, 1), btc, 2e-3);
    EXPECT_NEAR(img.dBT_Atm(2, 1), datm, 2e-3);
    EXPECT_NEAR(img.edBT_Atm(2, 1), eatm, 1e-3);
    EXPECT_NEAR(img.eBT_MOD(2, 1), emod, 1e-3);
    EXPECT_NEAR(p.Obs(6), btc, 2e-3);
    EXPECT_EQ(p.Noise(6), img.eBT_MOD(2, 1));
    EXPECT_EQ(p.dBT_Atm, img.dBT_Atm(2, 1));
    EXPECT_EQ(p.dBT_Glint, img.dBT_Glint(2, 1));
    EXPECT_EQ(p.Flags & 8, dglint > 1.0 ? 8 : 0);
    EXPECT_TRUE(img.Solar_Corrected);
    EXPECT_EQ(img.BT_MOD(1, 1), 0.0f);  // pixels not corrected keep 0
    EXPECT_EQ(log(), " Calculating solar correction for 03x channel\n");

    // The same segment again: no clearing, no second progress line.
    p.Obs(6) = 300.0f;
    calc03xsolarcorrection(p, 3, 2, 1, 2, rtm, img, aux, prd, false, state);
    EXPECT_NEAR(img.BT_MOD(2, 1), btc, 2e-3);
    EXPECT_NEAR(img.BT_MOD(1, 2), btc, 2e-3);
    EXPECT_EQ(log(), " Calculating solar correction for 03x channel\n");
}

TEST_F(ChainSolar, RadianceBelowTheSubtractedTerms)
{
    // 201 K at 2700 cm-1 is far below the scattered radiance: everything falls back.
    p.Obs(6) = 201.0f;
    p.SatZA = 85.0f;
    const double s = sp::atm_scatt_rad(static_cast<float>(85.0 * kD2R), static_cast<float>(30.0 * kD2R), 27.0f, table_work);
    ASSERT_LT(radiance(201.0), s);
    run(false);
    EXPECT_EQ(p.Flags & 8, 8);
    EXPECT_EQ(img.BT_MOD(2, 1), 0.0f);
    EXPECT_EQ(p.Obs(6), 0.0f);
    EXPECT_EQ(img.dBT_Atm(2, 1), 201.0f);
    EXPECT_NEAR(img.edBT_Atm(2, 1), 201.0 * 1.1517538, 1e-3);  // capped at 80 degrees, not 0.2 / cos 85
}

TEST_F(ChainSolar, GlintAboveTheObservedRadiance)
{
    // Sun and satellite overhead: the mirror geometry of either azimuth convention.
    p.SatZA = 0.0f;
    p.SolZA = 0.0f;
    for (float relaz : {0.0f, 180.0f}) {
        state = ProcessImageryState{};  // a new run
        p.RelAz = relaz;
        p.Obs(6) = 300.0f;
        p.Flags = 32;
        ASSERT_GT(glint(0.25), radiance(300.0));
        run(true);
        EXPECT_EQ(p.Flags, 32 | 8);
        EXPECT_EQ(p.dBT_Glint, 300.0f);
        EXPECT_EQ(p.Obs(6), 300.0f);  // only the flag with the solar term in the model
    }
}

TEST_F(ChainSolar, SolarTermInTheModelOnlyFlagsGlint)
{
    p.Flags = 32;
    run(true);
    EXPECT_EQ(log(), " Calculating GLINT Flag for 03x channel\n");
    EXPECT_EQ(p.Obs(6), 300.0f);
    EXPECT_EQ(p.Noise(6), 0.25f);
    EXPECT_NE(img.dBT_Glint(2, 1), 0.0f);
    EXPECT_EQ(img.edBT_Glint(2, 1), 0.2f * img.dBT_Glint(2, 1));
    for (auto* a : {&img.dBT_Atm, &img.edBT_Atm, &img.BT_MOD, &img.eBT_MOD}) EXPECT_EQ((*a)(2, 1), 0.0f);
    EXPECT_EQ(p.Flags, p.dBT_Glint > 1.0f ? 40 : 32);
}

}  // namespace HESK_TEST_FILE
