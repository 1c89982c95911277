// The surface-optics drivers: coverage weighting of the types present, the visible
// azimuth components, the linear forms of the land, snow, ice and visible optics, the
// failure texts, and (once the infrared water optics exist) the sharing of the adjoint
// by coverage against the tangent-linear and central differences. Expected values come
// from the table's published reflectances and the coverages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sfcoptics_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace so = ::SRT_SfcOptics;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_GeometryInfo_Define::SRT_GeometryInfo;
using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kZ = 3;  // angles in use

// Table reflectances at the test channels: 4 um (infrared channel 2) for sand (the
// placeholder anchors 0.20 at 3 um and 0.10 at 5 um), powder snow and ice; 0.55 um
// (visible channel 1) for water and for sand (anchors 0.34 at 0.5 um, 0.44 at 0.65 um).
constexpr double kSand4 = 0.15, kSnow4 = 0.023, kIce4 = 0.02;
constexpr double kWater055 = 0.024, kSand055 = 0.34 + 0.10 * (0.05 / 0.15);
constexpr double kTol = 1e-7;  // the table's single-precision values and wavelengths

class SfcOpticsDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        sfc_test::make_coefficients(C);
        sfc_test::make_record(fwd, kZ);
        sfc_test::make_record(lin, kZ);
        base.Land_Type = 3;  // sand
        base.Snow_Type = 4;  // powder snow, the brighter spectrum
    }
    // Stale values of an earlier channel in every array of a record.
    static void dirty(SRT_SfcOptics& s, double v = 0.7)
    {
        s.Emissivity.fill(v);
        s.Reflectivity.fill(v);
        s.Direct_Reflectivity.fill(v);
    }

    SRT_CoeffStore::SRT_Coefficients C;
    SRT_GeometryInfo geo;
    SRT_SfcOptics fwd, lin;
    SRT_Surface base;
    so::SRT_SOV sov;
};

TEST_F(SfcOpticsDriver, InfraredCombinesThePresentTypesByCoverage)
{
    struct Case {
        double land, snow, ice;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0},       // land alone: the land optics as they are
        {0.3, 0.2, 0.4},       // taken as they are, not normalised
        {0.3, 0.0, -0.2},      // zero and negative coverages are absent
        {kNaN, 0.5, 0.0},      // so is NaN
        {0.0, 0.0, 0.0},       // nothing present: zero optics
    };
    for (const Case& c : cases) {
        SRT_Surface s = base;
        s.Land_Coverage = c.land;
        s.Snow_Coverage = c.snow;
        s.Ice_Coverage = c.ice;
        dirty(fwd);
        ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kInfrared, 2, fwd, sov), SUCCESS);
        auto w = [](double x) { return x > 0.0 ? x : 0.0; };
        const double r = w(c.land) * kSand4 + w(c.snow) * kSnow4 + w(c.ice) * kIce4;
        const double e = w(c.land) * (1.0 - kSand4) + w(c.snow) * (1.0 - kSnow4) + w(c.ice) * (1.0 - kIce4);
        for (std::int32_t i = 1; i <= kZ; ++i) {
            EXPECT_NEAR(fwd.Emissivity(i, 1), e, kTol) << c.land << " " << c.snow << " " << c.ice;
            EXPECT_NEAR(fwd.Direct_Reflectivity(i, 1), r, kTol);
            for (std::int32_t j = 1; j <= kZ; ++j) EXPECT_NEAR(fwd.Reflectivity(i, 1, j, 1), i == j ? r : 0.0, kTol);
        }
    }
}

TEST_F(SfcOpticsDriver, AnyPositiveCoverageCallsTheTypeAndNoOtherDoes)
{
    SRT_Surface s = base;
    s.Land_Type = 99;  // fails whenever the land optics run
    srt_test::StdoutCapture quiet;
    for (const double c : {0.0, -1.0, kNaN, -0.0})
        for (const std::int32_t sensor : {sfc_test::kInfrared, sfc_test::kVisible}) {
            s.Land_Coverage = c;
            EXPECT_EQ(so::srt_compute_sfcoptics(C, s, geo, sensor, 1, fwd, sov), SUCCESS) << c;
        }
    s.Land_Coverage = 1e-300;
    EXPECT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kInfrared, 1, fwd, sov), FAILURE);
}

TEST_F(SfcOpticsDriver, VisibleWaterAndLandAtTheMeanAndZeroAtOtherAzimuthComponents)
{
    SRT_Surface s = base;
    s.Water_Coverage = 0.5;
    s.Land_Coverage = 0.3;
    dirty(fwd);
    fwd.Azimuth_Index = 0;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kVisible, 1, fwd, sov), SUCCESS);
    for (std::int32_t j = 1; j <= kZ; ++j) {
        EXPECT_NEAR(fwd.Emissivity(j, 1), 0.5 * (1.0 - kWater055) + 0.3 * (1.0 - kSand055), kTol);
        EXPECT_NEAR(fwd.Direct_Reflectivity(j, 1), 0.5 * kWater055 + 0.3 * kSand055, kTol);
        for (std::int32_t i = 1; i <= kZ; ++i)
            EXPECT_NEAR(fwd.Reflectivity(j, 1, i, 1), 0.5 * kWater055 * fwd.Weight(i) + (i == j ? 0.3 * kSand055 : 0.0),
                        kTol);
    }

    // Component 1 with a land type that would fail: nothing is computed, all zero.
    s.Land_Type = 99;
    dirty(fwd);
    fwd.Azimuth_Index = 1;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kVisible, 1, fwd, sov), SUCCESS);
    for (std::int32_t i = 1; i <= kZ; ++i) {
        EXPECT_EQ(fwd.Emissivity(i, 1), 0.0);
        for (std::int32_t j = 1; j <= kZ; ++j) EXPECT_EQ(fwd.Reflectivity(i, 1, j, 1), 0.0);
    }
    for (const double d : fwd.Direct_Reflectivity) EXPECT_EQ(d, 0.0);
}

// A visible channel's Lambertian water block must not reach a later infrared channel
// that shares the record: the specular types clear the entries they do not write.
TEST_F(SfcOpticsDriver, InfraredAfterVisibleKeepsNoLambertianBlock)
{
    SRT_Surface s = base;
    s.Water_Coverage = 1.0;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kVisible, 1, fwd, sov), SUCCESS);
    ASSERT_GT(fwd.Reflectivity(1, 1, 2, 1), 0.0);
    s.Water_Coverage = 0.0;
    s.Ice_Coverage = 1.0;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kInfrared, 2, fwd, sov), SUCCESS);
    for (std::int32_t i = 1; i <= kZ; ++i)
        for (std::int32_t j = 1; j <= kZ; ++j) EXPECT_NEAR(fwd.Reflectivity(i, 1, j, 1), i == j ? kIce4 : 0.0, kTol);
}

TEST_F(SfcOpticsDriver, LinearFormsOfLandSnowIceAndVisibleAreZero)
{
    SRT_Surface s = base;
    s.Land_Coverage = 0.3;
    s.Snow_Coverage = 0.2;
    s.Ice_Coverage = 0.4;
    SRT_Surface s_lin;
    s_lin.Land_Temperature = s_lin.Wind_Speed = s_lin.Water_Temperature = 1.0;
    const SRT_Surface s_before = s_lin;
    for (const std::int32_t sensor : {sfc_test::kInfrared, sfc_test::kVisible}) {
        ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sensor, 1, fwd, sov), SUCCESS);
        dirty(lin);
        ASSERT_EQ(so::srt_compute_sfcoptics_tl(C, s, fwd, s_lin, geo, sensor, 1, lin, sov), SUCCESS);
        for (std::int32_t i = 1; i <= kZ; ++i) {
            EXPECT_EQ(lin.Emissivity(i, 1), 0.0);
            EXPECT_EQ(lin.Direct_Reflectivity(i, 1), 0.0);
            for (std::int32_t j = 1; j <= kZ; ++j) EXPECT_EQ(lin.Reflectivity(i, 1, j, 1), 0.0);
        }

        // The adjoint consumes the first-component adjoints and the direct ones; the
        // infrared types clear their whole record, the visible channel only those.
        dirty(lin);
        ASSERT_EQ(so::srt_compute_sfcoptics_ad(C, s, fwd, lin, geo, sensor, 1, s_lin, sov), SUCCESS);
        for (std::int32_t i = 1; i <= kZ; ++i) {
            EXPECT_EQ(lin.Emissivity(i, 1), 0.0);
            for (std::int32_t j = 1; j <= kZ; ++j) EXPECT_EQ(lin.Reflectivity(i, 1, j, 1), 0.0);
        }
        for (const double d : lin.Direct_Reflectivity) EXPECT_EQ(d, 0.0);
        const double kept = sensor == sfc_test::kVisible ? 0.7 : 0.0;
        EXPECT_EQ(lin.Emissivity(1, 2), kept);
        EXPECT_EQ(lin.Emissivity(kZ + 1, 1), kept);
        EXPECT_EQ(lin.Reflectivity(1, 1, 1, 2), kept);
        EXPECT_TRUE(SRT_Surface_Define::srt_surface_equal(s_lin, s_before));
    }
}

TEST_F(SfcOpticsDriver, FailuresNameTheChannelInFourColumns)
{
    enum class Form { Forward, Tangent, Adjoint };
    struct Case {
        std::int32_t sensor, n_angles;
        const char* text;
    };
    const Case cases[] = {
        {sfc_test::kUltraviolet, kZ, "Unrecognised sensor type for channel index    2"},
        {sfc_test::kInvalid, kZ, "Unrecognised sensor type for channel index    2"},
        {sfc_test::kInfrared, 6, "Angle count outside the surface optics record for channel index    2"},
        {sfc_test::kVisible, -1, "Angle count outside the surface optics record for channel index    2"},
    };
    SRT_Surface s = base;
    s.Land_Coverage = 1.0;
    for (const Form form : {Form::Forward, Form::Tangent, Form::Adjoint})
        for (const Case& c : cases) {
            fwd.n_Angles = c.n_angles;
            dirty(lin, 0.25);
            SRT_Surface s_lin;
            srt_test::StdoutCapture out;
            std::int32_t status = SUCCESS;
            std::string routine;
            switch (form) {
            case Form::Forward:
                status = so::srt_compute_sfcoptics(C, s, geo, c.sensor, 2, fwd, sov);
                routine = "SRT_Compute_SfcOptics";
                break;
            case Form::Tangent:
                status = so::srt_compute_sfcoptics_tl(C, s, fwd, s_lin, geo, c.sensor, 2, lin, sov);
                routine = "SRT_Compute_SfcOptics_TL";
                break;
            case Form::Adjoint:
                status = so::srt_compute_sfcoptics_ad(C, s, fwd, lin, geo, c.sensor, 2, s_lin, sov);
                routine = "SRT_Compute_SfcOptics_AD";
                break;
            }
            EXPECT_EQ(status, FAILURE);
            EXPECT_EQ(out.lines(), std::vector<std::string>{" " + routine + "(FAILURE) : " + c.text});
            for (const double d : lin.Reflectivity) ASSERT_EQ(d, 0.25) << routine << " " << c.text;
        }

    // A failing surface type: its own message, then the driver's with the type's text.
    fwd.n_Angles = kZ;
    s.Land_Type = 21;
    srt_test::StdoutCapture out;
    EXPECT_EQ(so::srt_compute_sfcoptics(C, s, geo, sfc_test::kVisible, 2, fwd, sov), FAILURE);
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{
                  " Compute_IR_Land_SfcOptics(FAILURE) : Invalid land surface type 21",
                  " SRT_Compute_SfcOptics(FAILURE) : Error computing IR land SfcOptics at channel index    2"}));
}

// Needs the infrared water optics: water 0.5 with land 0.3 and ice 0.2 on a solar
// channel with the sun up. The tangent-linear and adjoint drivers pass the dot-product
// identity (so the adjoint hands each type its coverage share of the emissivity,
// reflectivity and direct-reflectivity adjoints, and the ice and land adjoints do not
// clear water's share), and the wind-speed perturbation matches central differences
// of the forward driver.
TEST_F(SfcOpticsDriver, WaterShareOfTheAdjointMatchesTheTangentLinear)
{
    geo.user.Sensor_Zenith_Angle = 30.0;
    geo.user.Source_Zenith_Angle = 40.0;
    geo.user.Source_Azimuth_Angle = 180.0;
    ::SRT_GeometryInfo::srt_geometryinfo_compute(geo);
    SRT_Surface s = base;
    s.Water_Coverage = 0.5;
    s.Land_Coverage = 0.3;
    s.Ice_Coverage = 0.2;
    s.Wind_Speed = 6.0;
    const std::int32_t sensor = sfc_test::kInfrared, channel = 2;
    // The water type needs its emissivity table: the flat-water Fresnel one.
    ASSERT_EQ(SrtCoeffGen::build_emiscoeff(SrtCoeffGen::fresnel_emis_recipe(), C.EmisC), SUCCESS);
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sensor, channel, fwd, sov), SUCCESS);

    SRT_Surface s_tl;
    srt_linear::Fields dx, y;
    dx.add(s_tl.Wind_Speed).add(s_tl.Water_Temperature).add(s_tl.Salinity);
    y.add(lin.Emissivity(1, 1), kZ).add(lin.Direct_Reflectivity(1, 1), kZ);
    for (std::int32_t j = 1; j <= kZ; ++j) y.add(lin.Reflectivity(1, 1, j, 1), kZ);
    std::mt19937_64 rng(27);
    dx.randomize(rng);
    const auto x = dx.values();
    ASSERT_EQ(so::srt_compute_sfcoptics_tl(C, s, fwd, s_tl, geo, sensor, channel, lin, sov), SUCCESS);
    const auto y_tl = y.values();

    y.randomize(rng);
    const auto y_ad = y.values();
    SRT_Surface s_ad;
    SRT_Surface_Define::srt_surface_zero(s_ad);
    ASSERT_EQ(so::srt_compute_sfcoptics_ad(C, s, fwd, lin, geo, sensor, channel, s_ad, sov), SUCCESS);
    EXPECT_TRUE(y.all_zero());
    const std::vector<double> x_ad = {s_ad.Wind_Speed, s_ad.Water_Temperature, s_ad.Salinity};
    EXPECT_LT(srt_linear::relative_gap(srt_linear::dot(y_tl, y_ad), srt_linear::dot(x, x_ad)), 1e-12);
    EXPECT_NE(s_ad.Wind_Speed, 0.0);

    // Wind speed alone against central differences of the forward driver.
    dx.zero();
    s_tl.Wind_Speed = 1.0;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, sensor, channel, fwd, sov), SUCCESS);
    ASSERT_EQ(so::srt_compute_sfcoptics_tl(C, s, fwd, s_tl, geo, sensor, channel, lin, sov), SUCCESS);
    const auto tl = y.values();
    SRT_SfcOptics probe;
    sfc_test::make_record(probe, kZ);
    srt_linear::Fields out;
    out.add(probe.Emissivity(1, 1), kZ).add(probe.Direct_Reflectivity(1, 1), kZ);
    for (std::int32_t j = 1; j <= kZ; ++j) out.add(probe.Reflectivity(1, 1, j, 1), kZ);
    const auto fd = srt_linear::central_difference(
        [&](double h) {
            SRT_Surface p = s;
            p.Wind_Speed += h;
            so::SRT_SOV w;
            EXPECT_EQ(so::srt_compute_sfcoptics(C, p, geo, sensor, channel, probe, w), SUCCESS);
            return out.values();
        },
        1e-4);
    EXPECT_LT(srt_linear::relative_max_gap(tl, fd), 1e-6);
}

}  // namespace

}  // namespace HESK_TEST_FILE
