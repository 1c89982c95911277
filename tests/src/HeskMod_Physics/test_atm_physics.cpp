// Humidity conversions, saturation vapour pressure and column water vapour.
// Expected values are worked independently from the formulas in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HeskMod_Physics/HeskAtmPhysics.hpp"

namespace HESK_TEST_FILE {

using namespace HeskAtmPhysics;

TEST(Humidity, SaturationVapourPressureFitAndClamping)
{
    EXPECT_NEAR(svp_water_dble(273.15), 6.11583699, 1e-12);
    EXPECT_NEAR(svp_water_real(273.15f), 6.11583699f, 1e-6f);
    EXPECT_NEAR(svp_water_dble(300.0), 35.35564526650084, 1e-9);
    // Outside the range of the fit the end values hold.
    EXPECT_EQ(svp_water_dble(150.0), svp_water_dble(188.15f));
    EXPECT_EQ(svp_water_dble(400.0), svp_water_dble(343.15f));
    EXPECT_EQ(svp_water_real(150.0f), svp_water_real(188.15f));
    EXPECT_EQ(svp_water_real(400.0f), svp_water_real(343.15f));
    EXPECT_NEAR(svp_water_dble(400.0), 312.42141988392564, 1e-4);

    // The array form agrees element by element, up to its single-precision Celsius offset.
    const std::vector<double> T = {150.0, 230.0, 273.15, 300.0, 330.0, 400.0};
    std::vector<double> es(T.size());
    atm_svp(T, es);
    for (std::size_t i = 0; i < T.size(); ++i) {
        EXPECT_NEAR(es[i], svp_water_dble(T[i]), 1e-5 * svp_water_dble(T[i]) + 1e-9) << T[i];
        // The fit's terms reach about 160 hPa at the cold end: single-precision rounding of
        // their sum is some 1e-5 hPa.
        EXPECT_NEAR(svp_water_real(static_cast<float>(T[i])), es[i], 2e-6 * es[i] + 2e-5) << T[i];
    }
}

TEST(Humidity, RelativeHumidityAndMixingRatioInvertEachOther)
{
    struct Case {
        double x, P, T;
    };
    const Case cases[] = {{0.0, 1000.0, 290.0}, {5000.0, 1000.0, 290.0}, {20000.0, 950.0, 300.0},
                          {3.0, 100.0, 210.0},  {250.0, 500.0, 250.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const double rh = ppmv_to_rh_dble(c.x, c.P, c.T);
        EXPECT_NEAR(rh_to_ppmv_dble(rh, c.P, c.T), c.x, 1e-9 * c.x + 1e-12);
        const float rhf = ppmv_to_rh_real(static_cast<float>(c.x), static_cast<float>(c.P), static_cast<float>(c.T));
        // Below about 250 K the single-precision fit loses digits to cancellation.
        if (c.T >= 250.0) {
            EXPECT_NEAR(rhf, rh, 1e-5 * rh + 1e-7);
        }
        EXPECT_NEAR(rh_to_ppmv_real(rhf, static_cast<float>(c.P), static_cast<float>(c.T)), c.x, 2e-6 * c.x + 1e-6);
    }
    EXPECT_EQ(ppmv_to_rh_dble(0.0, 1000.0, 290.0), 0.0);
    EXPECT_EQ(rh_to_ppmv_dble(0.0, 1000.0, 290.0), 0.0);
    EXPECT_EQ(rh_to_ppmv_real(0.0f, 1000.0f, 290.0f), 0.0f);
    // Saturation: the mixing ratio of the saturation vapour pressure gives 100 %.
    const double es = svp_water_dble(290.0);
    EXPECT_NEAR(ppmv_to_rh_dble(1e6 * es / 1000.0, 1000.0, 290.0), 100.0, 1e-9);

    // Mass mixing ratio at 50 % and 300 K, 1000 hPa.
    const std::vector<float> RH = {50.0f, 0.0f}, T = {300.0f, 300.0f}, P = {1000.0f, 1000.0f};
    std::vector<float> MR(2, -1.0f);
    rh_to_mr(RH, T, P, MR);
    EXPECT_NEAR(MR[0], 0.011398088573264077, 1e-8);
    EXPECT_EQ(MR[1], 0.0f);

    const std::vector<double> e = {10.0}, Pt = {1010.0};
    std::vector<double> mr(1);
    pp_to_mr(e, Pt, mr);
    EXPECT_DOUBLE_EQ(mr[0], static_cast<double>(18.01528f) / static_cast<double>(28.9648f) * 10.0 / 1000.0);
}

TEST(Humidity, MolecularWeightOfMoistAir)
{
    EXPECT_NEAR(molweight_air(0.0), 28.9648, 1e-5);
    EXPECT_NEAR(molweight_air(1e6), 18.01528, 1e-5);
    EXPECT_NEAR(molweight_air(1e4), 28.8553048, 1e-5);
}

TEST(Humidity, SpecificHumidityPpmvAndLogForms)
{
    const std::vector<float> sh = {0.01f, kMissing, 0.0f};
    std::vector<float> ppmv(3), back(3);
    sh_to_ppmv(sh, ppmv);
    EXPECT_NEAR(ppmv[0], 16077.17f, 0.01f);
    EXPECT_EQ(ppmv[1], kMissing);
    EXPECT_EQ(ppmv[2], 0.0f);
    ppmv_to_sh(ppmv, back);
    EXPECT_NEAR(back[0], 0.01f, 1e-9f);
    EXPECT_EQ(back[1], kMissing);

    const std::vector<float> q = {0.001f, 0.0f, -0.002f, 0.02f};
    std::vector<float> lnq(4);
    sh_to_lnq(q, lnq);
    EXPECT_NEAR(lnq[0], 0.0f, 1e-6f);
    EXPECT_EQ(lnq[1], kMissing);
    EXPECT_NEAR(lnq[2], -std::log(2.0f), 1e-6f);
    EXPECT_NEAR(lnq[3], std::log(20.0f), 1e-6f);

    const std::vector<float> lx = {std::log(10.0f), std::log(0.5f), kMissing};
    std::vector<float> qs(3, -1.0f);
    lnq_to_sh(qs, lx);
    EXPECT_NEAR(qs[0], 0.01f, 1e-8f);
    // Humidities below 1 g/kg come back from their negative logarithm, and the
    // logarithm of a zero humidity gives zero.
    EXPECT_NEAR(qs[1], 0.0005f, 1e-9f);
    EXPECT_EQ(qs[2], 0.0f);

    const std::vector<float> px = {kMissing, 1607.717f, 16077.17f};
    std::vector<float> lp(3);
    ppmv_to_lnq(px, lp);
    EXPECT_EQ(lp[0], kMissing);
    EXPECT_NEAR(lp[1], 0.0f, 1e-5f);
    EXPECT_NEAR(lp[2], std::log(10.0f), 1e-5f);
}

TEST(Humidity, TotalColumnWaterVapour)
{
    std::vector<float> P, SH;
    for (int i = 1; i <= 10; ++i) {
        P.push_back(100.0f * i);
        SH.push_back(0.01f);
    }
    // The 1000 hPa level is not above a 1000 hPa surface; the surface layer runs from 900.
    EXPECT_NEAR(tcwv(SH, P, 1000.0f, 10), 92.51186531661558f, 1e-3f);

    // Only level 1 above the surface: just the surface-layer term; the levels below the
    // surface never contribute, whatever their humidity.
    const std::vector<float> P3 = {900.0f, 1000.0f, 1100.0f}, SH3 = {0.01f, 0.5f, 0.5f};
    EXPECT_NEAR(tcwv(SH3, P3, 950.0f, 3), 5.099589175040988f, 1e-4f);

    const std::vector<float> dry(10, 0.0f);
    EXPECT_EQ(tcwv(dry, P, 1000.0f, 10), 0.0f);
    // No level above the surface: nothing to integrate.
    EXPECT_EQ(tcwv(SH, P, 50.0f, 10), 0.0f);
    EXPECT_EQ(tcwv(SH, P, 1000.0f, 0), 0.0f);
}

}  // namespace HESK_TEST_FILE
