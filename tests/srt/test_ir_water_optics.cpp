// Infrared water optics: refractive index of water at and beyond its table, Fresnel
// reflectance against an independent form, sun glint in two geometries where the
// facet is flat (sun and sensor at nadir, and the specular direction), emissivity plus
// reflectivity equal to 1 with every other reflectivity cleared, the sun on or below
// the horizon, and the tangent-linear and adjoint against central differences and each
// other.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_IR_Water_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace wo = SRT_IR_Water_SfcOptics;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_GeometryInfo_Define::SRT_GeometryInfo;
using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr int kWindow = 1;  // channel 1: 900 cm^-1, no solar term
constexpr int kSolar = 2;   // channel 2: 2500 cm^-1, solar term

// One sensor with a window and a solar channel, and the generator's smooth emissivity
// table (it varies with angle and wind speed).
struct Water : ::testing::Test {
    SRT_CoeffStore::SRT_Coefficients c;
    SRT_SfcOptics so, so_tl, so_ad;
    SRT_Surface sfc, sfc_tl, sfc_ad;
    SRT_GeometryInfo g;
    wo::IRWater_Variables v;

    void SetUp() override
    {
        c.sc.allocate(1);
        SrtCoeffGen::Recipe r;
        r.Sensor_Id = "test";
        r.Channels = {1, 2};
        r.Wavenumbers = {900.0, 2500.0};
        ASSERT_EQ(SrtCoeffGen::build_spccoeff(r, c.sc(1)), SUCCESS);
        ASSERT_EQ(SrtCoeffGen::build_emiscoeff({}, c.EmisC), SUCCESS);
        for (auto* s : {&so, &so_tl, &so_ad}) {
            ASSERT_EQ(SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s), SUCCESS);
            s->n_Angles = 5;
            s->n_Stokes = 1;
        }
        const double angles[5] = {12.0, 30.5, 47.2, 63.1, 78.9};
        for (int i = 1; i <= 5; ++i) so.Angle(i) = angles[i - 1];
        sfc.Wind_Speed = 7.3;
        g.Source_Zenith_Radian = 35.0 * kDeg;
        g.Source_Azimuth_Radian = 20.0 * kDeg;
        g.Sensor_Zenith_Radian = 28.0 * kDeg;
        g.Sensor_Azimuth_Radian = 170.0 * kDeg;
    }

    static void fill(hesk::Array<double, 2>& a, double x) { std::fill(a.data(), a.data() + a.size(), x); }
    static void fill(hesk::Array<double, 4>& a, double x) { std::fill(a.data(), a.data() + a.size(), x); }

    std::int32_t forward(int channel) { return wo::compute_ir_water_sfcoptics(c, sfc, g, 1, channel, so, v); }
    std::int32_t tl(int channel) { return wo::compute_ir_water_sfcoptics_tl(c, sfc, so, sfc_tl, g, 1, channel, so_tl, v); }
    std::int32_t ad(int channel) { return wo::compute_ir_water_sfcoptics_ad(c, sfc, so, so_ad, g, 1, channel, sfc_ad, v); }

    // Emissivity, diagonal reflectivity and direct reflectivity of component 1.
    static std::vector<double> outputs(SRT_SfcOptics& s)
    {
        std::vector<double> y;
        for (int i = 1; i <= 5; ++i) y.push_back(s.Emissivity(i, 1));
        for (int i = 1; i <= 5; ++i) y.push_back(s.Reflectivity(i, 1, i, 1));
        for (int i = 1; i <= 5; ++i) y.push_back(s.Direct_Reflectivity(i, 1));
        return y;
    }
};

// |(m - 1)/(m + 1)|^2, the reflectance at normal incidence.
double normal_reflectance(std::complex<double> m) { return std::norm((m - 1.0) / (m + 1.0)); }

// The reflectance from the square root of m^2 - sin^2 (an equivalent textbook form).
double textbook_reflectance(std::complex<double> m, double angle)
{
    const double s = static_cast<float>(std::sin(angle)), c = static_cast<float>(std::cos(angle));
    const std::complex<double> q = std::sqrt(m * m - s * s);
    const double rs = std::norm((c - q) / (c + q));
    const double rp = std::norm((m * m * c - q) / (m * m * c + q));
    return (rs + rp) / 2.0;
}

TEST(WaterRefractiveIndex, TableNodesMidpointsAndEnds)
{
    struct Case {
        double nu, nr, ni;
    };
    const std::vector<Case> cases = {
        {100.0, 1.53, 0.3874},        {499.999, 1.53, 0.3874},     {500.0, 1.53, 0.3874},
        {510.0, 1.5175, 0.39525},     {1650.0, 1.2855, 0.11915},   {2500.0, 1.345, 0.0046},
        {3490.0, 1.15, 0.23405},      {3499.9999999999995, 1.141, 0.223}, {3500.0, 1.141, 0.223},
        {3500.0000001, 1.141, 0.223}, {1.0e6, 1.141, 0.223},
    };
    for (const auto& cs : cases) {
        const auto m = wo::ref_index(cs.nu);
        EXPECT_NEAR(m.real(), cs.nr, 1e-6) << cs.nu;
        EXPECT_NEAR(m.imag(), cs.ni, 1e-7) << cs.nu;
        // Single-precision values.
        EXPECT_EQ(m.real(), static_cast<double>(static_cast<float>(m.real()))) << cs.nu;
        EXPECT_EQ(m.imag(), static_cast<double>(static_cast<float>(m.imag()))) << cs.nu;
    }
}

TEST(WaterRefractiveIndex, FresnelReflectanceAgainstAnIndependentForm)
{
    for (const double nu : {600.0, 1650.0, 2500.0, 3300.0}) {
        const auto m = wo::ref_index(nu);
        EXPECT_NEAR(wo::fresnel_reflectance(nu, 0.0), normal_reflectance(m), 1e-12) << nu;
        for (const double a : {20.0, 45.0, 70.0, 85.0})
            EXPECT_NEAR(wo::fresnel_reflectance(nu, a * kDeg), textbook_reflectance(m, a * kDeg), 1e-12)
                << nu << " " << a;
        EXPECT_NEAR(wo::fresnel_reflectance(nu, kPi / 2.0), 1.0, 1e-6) << nu;
    }
}

// Where the reflecting facet is level (tan^2 = 0) the glint is R(omega) / (4 cos_s cos_v
// sigma^2): sun and sensor at nadir (R0 / 4 sigma^2, about 0.189 at 2500 cm^-1 and
// 5 m/s), and sun and sensor at 30 degrees on opposite sides.
TEST_F(Water, GlintWhereTheFacetIsLevel)
{
    struct Case {
        double zenith, rel_azimuth, wind;
    };
    for (const Case cs : {Case{0.0, 0.0, 5.0}, Case{0.0, 1.0, 0.0}, Case{30.0, 180.0, 5.0}, Case{30.0, -180.0, 12.0}}) {
        g.Source_Zenith_Radian = g.Sensor_Zenith_Radian = cs.zenith * kDeg;
        g.Source_Azimuth_Radian = 0.4;
        g.Sensor_Azimuth_Radian = 0.4 + cs.rel_azimuth * kDeg;
        sfc.Wind_Speed = cs.wind;
        ASSERT_EQ(forward(kSolar), SUCCESS);
        const double sigma2 = 0.003 + 0.00512 * cs.wind;
        const double cz = std::cos(cs.zenith * kDeg);
        const double R = cs.zenith == 0.0 ? normal_reflectance(std::complex<double>(1.345, 0.0046))
                                          : textbook_reflectance(wo::ref_index(2500.0), cs.zenith * kDeg);
        const double want = R / (4.0 * cz * cz * sigma2);
        for (int i = 1; i <= 5; ++i) EXPECT_NEAR(so.Direct_Reflectivity(i, 1), want, 1e-6 * want) << cs.zenith;
        EXPECT_NEAR(v.Tan2_Slope, 0.0, 1e-12);
        if (cs.zenith == 0.0 && cs.wind == 5.0) {
            EXPECT_NEAR(so.Direct_Reflectivity(1, 1), 0.189, 5e-4);
        }
    }
}

// Emissivity + reflectivity = 1 on the diagonal, every other reflectivity entry and the
// direct reflectivity of a channel without solar term or with the sun down are zero,
// whatever the record held before.
TEST_F(Water, SpecularReflectivityAndClearedEntries)
{
    struct Case {
        const char* what;
        int channel;
        double source_zenith;
        bool glint;
    };
    const std::vector<Case> cases = {
        {"solar channel, sun up", kSolar, 35.0 * kDeg, true},
        {"sun on the horizon", kSolar, kPi / 2.0, false},
        {"sun below the horizon", kSolar, 1.9, false},
        {"no solar term", kWindow, 35.0 * kDeg, false},
    };
    for (const auto& cs : cases) {
        g.Source_Zenith_Radian = cs.source_zenith;
        fill(so.Reflectivity, 0.5);
        fill(so.Direct_Reflectivity, 0.5);
        ASSERT_EQ(forward(cs.channel), SUCCESS) << cs.what;
        for (int i = 1; i <= 5; ++i) {
            EXPECT_GT(so.Emissivity(i, 1), 0.8) << cs.what;
            EXPECT_DOUBLE_EQ(so.Emissivity(i, 1) + so.Reflectivity(i, 1, i, 1), 1.0) << cs.what;
            if (cs.glint)
                EXPECT_GT(so.Direct_Reflectivity(i, 1), 0.0) << cs.what;
            else
                EXPECT_EQ(so.Direct_Reflectivity(i, 1), 0.0) << cs.what;
        }
        double off = 0.0;
        for (int i = 1; i <= 5; ++i)
            for (int k = 1; k <= 4; ++k)
                for (int j = 1; j <= 5; ++j)
                    for (int l = 1; l <= 4; ++l)
                        if (!(i == j && k == 1 && l == 1)) off += std::fabs(so.Reflectivity(i, k, j, l));
        EXPECT_EQ(off, 0.0) << cs.what;
    }
}

// TL against central differences of the forward in the wind speed, TL against AD
// (dot-product identity), and the adjoint inputs consumed. Wind speeds inside the
// emissivity table, near calm, and beyond it (the glint alone then moves).
TEST_F(Water, LinearFormsAgainstCentralDifferencesAndEachOther)
{
    struct Case {
        const char* what;
        int channel;
        double wind, source_zenith;
    };
    const std::vector<Case> cases = {
        {"glint", kSolar, 7.3, 35.0 * kDeg},
        {"glint near calm", kSolar, 0.5, 25.0 * kDeg},
        {"glint, wind beyond the table", kSolar, 25.0, 35.0 * kDeg},
        {"sun below the horizon", kSolar, 7.3, 1.7},
        {"no solar term", kWindow, 11.0, 35.0 * kDeg},
    };
    std::mt19937_64 rng(27);
    for (const auto& cs : cases) {
        g.Source_Zenith_Radian = cs.source_zenith;
        const double h = 1e-4;
        auto at = [&](double step) {
            sfc.Wind_Speed = cs.wind + step;
            EXPECT_EQ(forward(cs.channel), SUCCESS);
            return outputs(so);
        };
        const auto fd = srt_linear::central_difference(at, h);
        sfc.Wind_Speed = cs.wind;
        ASSERT_EQ(forward(cs.channel), SUCCESS) << cs.what;
        sfc_tl.Wind_Speed = 1.0;
        fill(so_tl.Reflectivity, 3.0);
        fill(so_tl.Direct_Reflectivity, 3.0);
        ASSERT_EQ(tl(cs.channel), SUCCESS) << cs.what;
        const auto y_tl = outputs(so_tl);
        EXPECT_LT(srt_linear::worst_part_gap({5, 5, 5}, y_tl, fd), 1e-6) << cs.what;
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(so_tl.Reflectivity(i, 1, i, 1), -so_tl.Emissivity(i, 1)) << cs.what;
        EXPECT_EQ(so_tl.Reflectivity(1, 1, 2, 1), 0.0) << cs.what;

        // Adjoint seeds on every reflectivity entry: the forward wrote zeros off the
        // diagonal, so only the diagonal counts, and all are consumed.
        srt_linear::Fields seeds;
        seeds.add(so_ad.Emissivity(1, 1), 5).add(so_ad.Reflectivity).add(so_ad.Direct_Reflectivity(1, 1), 5);
        seeds.randomize(rng);
        srt_linear::Fields tl_out;
        tl_out.add(so_tl.Emissivity(1, 1), 5).add(so_tl.Reflectivity).add(so_tl.Direct_Reflectivity(1, 1), 5);
        const double lhs = srt_linear::dot(tl_out.values(), seeds.values());
        sfc_ad.Wind_Speed = 0.0;
        ASSERT_EQ(ad(cs.channel), SUCCESS) << cs.what;
        EXPECT_LT(srt_linear::relative_gap(lhs, sfc_ad.Wind_Speed), 1e-12) << cs.what;
        EXPECT_TRUE(seeds.all_zero()) << cs.what;
    }
}

TEST_F(Water, FailuresOfTheEmissivityModelAreReported)
{
    so.n_Angles = 0;
    fill(so.Reflectivity, 0.5);
    srt_test::StdoutCapture cap;
    EXPECT_EQ(forward(kSolar), FAILURE);
    EXPECT_EQ(so.Reflectivity(1, 1, 1, 1), 0.5);  // nothing written
    so.n_Angles = 5;
    EXPECT_EQ(tl(kSolar), FAILURE);
    fill(so_ad.Emissivity, 1.0);
    EXPECT_EQ(ad(kSolar), FAILURE);
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{
                  " SRT_Compute_IRSSEM(FAILURE) : Error allocating interpolation variable structure.",
                  " Compute_IR_Water_SfcOptics(FAILURE) : Error computing IR sea surface emissivity",
                  " SRT_Compute_IRSSEM_TL(FAILURE) : Internal structure ei is not allocated",
                  " Compute_IR_Water_SfcOptics_TL(FAILURE) : Error computing Tangent_linear IR sea surface emissivity",
                  " SRT_Compute_IRSSEM_AD(FAILURE) : Internal structure ei is not allocated",
                  " Compute_IR_Water_SfcOptics_AD(FAILURE) : Error computing Adjoint IR sea surface emissivity"}));
}

// The generator's Fresnel recipe: 1 - the flat-water reflectance, the same at every
// wind speed, on the refractive-index table's wavenumbers.
TEST(WaterEmissivityRecipe, OneMinusFlatWaterReflectance)
{
    EmisCoeff_Define::EmisCoeff e;
    ASSERT_EQ(SrtCoeffGen::build_emiscoeff(SrtCoeffGen::fresnel_emis_recipe(), e), SUCCESS);
    ASSERT_EQ(e.n_Frequencies, 151);
    EXPECT_EQ(e.Frequency(1), 500.0);
    EXPECT_EQ(e.Frequency(151), 3500.0);
    for (const int j : {1, 101, 151}) {
        const double nu = e.Frequency(j);
        EXPECT_NEAR(e.Emissivity(1, j, 1), 1.0 - normal_reflectance(wo::ref_index(nu)), 1e-12) << nu;
        for (int i = 1; i <= e.n_Angles; ++i)
            EXPECT_EQ(e.Emissivity(i, j, e.n_Wind_Speeds), e.Emissivity(i, j, 1)) << nu;
    }
    EXPECT_NEAR(e.Emissivity(1, 101, 1), 1.0 - 0.021649, 1e-5);  // 2500 cm^-1 at nadir
}

}  // namespace

}  // namespace HESK_TEST_FILE
