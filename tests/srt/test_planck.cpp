// Channel Planck functions: the forward pair as inverses under band corrections, the
// plain Planck law without correction, and the linear forms against the derivative of
// the forward.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace SRT_Planck_Functions;

// Physical constants (SI) for an independent Planck law.
constexpr double kH = 6.62607015e-34;
constexpr double kC = 2.99792458e8;
constexpr double kK = 1.380649e-23;

// Radiance in mW / (m^2 sr cm^-1) of a black body at wavenumber nu (cm^-1).
double planck_law(double nu, double T)
{
    const double nu_m = 100.0 * nu;  // m^-1
    const double per_m = 2.0 * kH * kC * kC * nu_m * nu_m * nu_m / (std::exp(kH * kC * nu_m / (kK * T)) - 1.0);
    return per_m * 100.0 * 1000.0;  // W/(m^2 sr m^-1) -> mW/(m^2 sr cm^-1)
}

// One sensor whose channels are the given wavenumbers with the given band corrections;
// C1 and C2 follow from the constants above in the same units.
SRT_CoeffStore::SRT_Coefficients make_coeffs(const std::vector<std::tuple<double, double, double>>& channels)
{
    SRT_CoeffStore::SRT_Coefficients c;
    c.sc.allocate(1);
    auto& s = c.sc(1);
    const auto n = static_cast<std::int32_t>(channels.size());
    EXPECT_EQ(SpcCoeff_Define::allocate_spccoeff(n, s), 0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto [nu, b1, b2] = channels[static_cast<std::size_t>(i - 1)];
        s.Wavenumber(i) = nu;
        s.Planck_C1(i) = 2.0 * kH * kC * kC * 1.0e8 * 1.0e3 * nu * nu * nu;  // mW/(m^2 sr cm^-4) x nu^3
        s.Planck_C2(i) = kH * kC / kK * 100.0 * nu;                           // K
        s.Band_C1(i) = b1;
        s.Band_C2(i) = b2;
    }
    return c;
}

// Wavenumbers of the thermal infrared with band corrections of the size real channels have.
const std::vector<std::tuple<double, double, double>> kChannels = {
    {700.0, 0.0, 1.0}, {930.0, 0.35, 0.9985}, {1050.0, -0.8, 1.0021}, {2560.0, 1.9, 0.9978}, {840.0, 4.5, 0.95}};

TEST(PlanckFunctions, TemperatureRadianceTemperatureRoundTrip)
{
    const auto c = make_coeffs(kChannels);
    for (std::int32_t ch = 1; ch <= static_cast<std::int32_t>(kChannels.size()); ++ch)
        for (const double T : {150.0, 213.15, 260.0, 300.0, 345.0}) {
            double R = 0.0, T2 = 0.0;
            srt_planck_radiance(c, 1, ch, T, R);
            srt_planck_temperature(c, 1, ch, R, T2);
            EXPECT_GT(R, 0.0);
            EXPECT_NEAR(T2, T, 1e-10 * T) << "channel " << ch << " T " << T;
        }
}

TEST(PlanckFunctions, WithoutBandCorrectionThePairIsThePlanckLaw)
{
    const auto c = make_coeffs({{700.0, 0.0, 1.0}, {2500.0, 0.0, 1.0}});
    for (std::int32_t ch = 1; ch <= 2; ++ch) {
        const double nu = ch == 1 ? 700.0 : 2500.0;
        for (const double T : {200.0, 290.0, 320.0}) {
            double R = 0.0, T2 = 0.0;
            const double expected = planck_law(nu, T);
            srt_planck_radiance(c, 1, ch, T, R);
            EXPECT_NEAR(R, expected, 1e-12 * expected);
            srt_planck_temperature(c, 1, ch, expected, T2);
            EXPECT_NEAR(T2, T, 1e-10 * T);
        }
    }
    // A known value: 10 micrometres (1000 cm^-1) at 300 K is about 99.24 mW/(m^2 sr cm^-1).
    EXPECT_NEAR(planck_law(1000.0, 300.0), 99.24, 0.01);
}

TEST(PlanckFunctions, TangentLinearsMatchTheDerivatives)
{
    const auto c = make_coeffs(kChannels);
    for (std::int32_t ch = 1; ch <= static_cast<std::int32_t>(kChannels.size()); ++ch)
        for (const double T : {210.0, 285.0, 330.0}) {
            const double h = 1e-3;
            double Rp = 0.0, Rm = 0.0, R = 0.0;
            srt_planck_radiance(c, 1, ch, T + h, Rp);
            srt_planck_radiance(c, 1, ch, T - h, Rm);
            srt_planck_radiance(c, 1, ch, T, R);
            const double dRdT_fd = (Rp - Rm) / (2.0 * h);

            double dR = 0.0;
            srt_planck_radiance_tl(c, 1, ch, T, 2.0, dR);
            EXPECT_NEAR(dR, 2.0 * dRdT_fd, 1e-6 * std::fabs(dR));

            // dT/dR at R(T) is the reciprocal of dR/dT at T.
            double dRdT = 0.0, dTdR = 0.0;
            srt_planck_radiance_tl(c, 1, ch, T, 1.0, dRdT);
            srt_planck_temperature_tl(c, 1, ch, R, 1.0, dTdR);
            EXPECT_NEAR(dTdR, 1.0 / dRdT, 1e-10 / dRdT);
            double dT = 0.0;
            srt_planck_temperature_tl(c, 1, ch, R, -0.5, dT);
            EXPECT_NEAR(dT, -0.5 / dRdT, 1e-10 / dRdT);
        }
}

TEST(PlanckFunctions, AdjointsAddToTheirOutput)
{
    const auto c = make_coeffs(kChannels);
    const std::int32_t ch = 4;
    const double T = 290.0;
    double R = 0.0, dRdT = 0.0, dTdR = 0.0;
    srt_planck_radiance(c, 1, ch, T, R);
    srt_planck_radiance_tl(c, 1, ch, T, 1.0, dRdT);
    srt_planck_temperature_tl(c, 1, ch, R, 1.0, dTdR);

    double T_AD = 0.0;
    srt_planck_radiance_ad(c, 1, ch, T, 1.0, T_AD);
    EXPECT_NEAR(T_AD, dRdT, 1e-14 * dRdT);
    T_AD = 0.75;
    srt_planck_radiance_ad(c, 1, ch, T, 2.0, T_AD);
    EXPECT_NEAR(T_AD, 0.75 + 2.0 * dRdT, 1e-14 * dRdT);

    double R_AD = -3.0;
    srt_planck_temperature_ad(c, 1, ch, R, 0.5, R_AD);
    EXPECT_NEAR(R_AD, -3.0 + 0.5 * dTdR, 1e-14);
    srt_planck_temperature_ad(c, 1, ch, R, 0.5, R_AD);
    EXPECT_NEAR(R_AD, -3.0 + dTdR, 1e-14);
}

// The layer forms give every element the bits of the single-value forms, and the
// adjoint adds to what its output held.
TEST(PlanckFunctions, LayerFormsEqualTheSingleValueForms)
{
    const auto c = make_coeffs(kChannels);
    const std::vector<double> T = {180.0, 213.15, 249.9, 271.3, 288.0, 301.25, 330.0};
    const std::vector<double> R_AD = {1.0, -0.5, 2.5e-3, 0.0, 7.0, -1.0e4, 0.3};
    for (std::int32_t ch = 1; ch <= static_cast<std::int32_t>(kChannels.size()); ++ch) {
        std::vector<double> R(T.size()), T_AD(T.size(), 0.25);
        srt_planck_radiance_layers(c, 1, ch, T, R);
        srt_planck_radiance_ad_layers(c, 1, ch, T, R_AD, T_AD);
        for (std::size_t i = 0; i < T.size(); ++i) {
            double r = 0.0, t_AD = 0.25;
            srt_planck_radiance(c, 1, ch, T[i], r);
            srt_planck_radiance_ad(c, 1, ch, T[i], R_AD[i], t_AD);
            EXPECT_EQ(R[i], r) << "channel " << ch << " layer " << i;
            EXPECT_EQ(T_AD[i], t_AD) << "channel " << ch << " layer " << i;
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
