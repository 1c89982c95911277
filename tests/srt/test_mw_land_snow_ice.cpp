// The two-stream land emissivity model (interface physics against closed forms, its
// thresholds and input limits, the snow-type spectra) and the microwave land, snow and
// ice optics built on it and on the sensor models: fixed fall-backs, the single-channel
// snow estimate, the brightness-temperature maps of each sensor, the caller's record
// left unchanged, short sensor data refused, and specular records.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "sfcoptics_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/PRAVEL_AMSRE_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSRE_SNOWEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SnowEM_Module.hpp"
#include "srt/PRAVEL_LandEM_Module.hpp"
#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"
#include "srt/PRAVEL_MHS_SnowEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SeaIceEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SnowEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SIceEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SnowEM_Module.hpp"
#include "srt/SRT_MW_Ice_SfcOptics.hpp"
#include "srt/SRT_MW_Land_SfcOptics.hpp"
#include "srt/SRT_MW_Snow_SfcOptics.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace LE = PRAVEL_LandEM_Module;
using cd = std::complex<double>;
using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;
// This converts degrees to radians for the interface angles.
constexpr double kDeg = M_PI / 180.0;

// The defaulted == compares both polarisations exactly, so the tests can demand bit-identical
// results.
struct EmPair {
    double h = 0.0, v = 0.0;
    bool operator==(const EmPair&) const = default;
};
// pravel_landem returns h before v through its last two arguments; the wrapper maps them into the
// pair.
EmPair landem(double angle, double f, double mv, double veg, double tsoil, double tland, double depth)
{
    EmPair e;
    LE::pravel_landem(angle, f, mv, veg, tsoil, tland, depth, e.h, e.v);
    return e;
}

TEST(TwoStreamLandModel, InterfacesConserveEnergyAndMatchClosedForms)
{
    // A lossless interface: what is not reflected is transmitted, in both polarisations.
    const cd e1(1.8, 0.0), e2(1.0, 0.0);
    // Snell's law from permittivity 1.8 into 1.0: at 20°, sin t2 = 1.342 × 0.342 ≈ 0.459, so t2 ≈
    // 27.3°, below grazing.
    const double t1 = 20.0 * kDeg, t2 = std::asin(std::sqrt(1.8) * std::sin(t1));
    double rv, rh, tv, th;
    LE::reflectance(e1, e2, t1, t2, rv, rh);
    LE::transmittance(e1, e2, t1, t2, tv, th);
    // Reflected plus transmitted equals one only because both permittivities are real.
    EXPECT_NEAR(rv + tv, 1.0, 1e-14);
    EXPECT_NEAR(rh + th, 1.0, 1e-14);
    // Normal incidence on a lossy half-space.
    const cd es(12.0, -3.0);
    // At normal incidence both polarisations reduce to |(1 − √ε)/(1 + √ε)|².
    LE::reflectance(cd(1.0, 0.0), es, 0.0, 0.0, rv, rh);
    EXPECT_NEAR(rv, std::norm((1.0 - std::sqrt(es)) / (1.0 + std::sqrt(es))), 1e-15);
    EXPECT_NEAR(rh, rv, 1e-15);
    // Roughness: both scaled by 0.3, then mixed by Q.
    double a = 0.4, b = 0.2;
    LE::roughness_reflectance(19.0, 0.5, a, b);
    // 0.6 × 0.25 × 19 = 2.85 and exp(−2.85) ≈ 0.058, so Q ≈ 0.330. Scaling by 0.3 gives 0.12 and
    // 0.06, and mixing them gives about 0.100 and 0.080.
    const double Q = 0.35 * (1.0 - std::exp(-0.6 * 0.25 * 19.0));
    EXPECT_NEAR(a, 0.12 + Q * (0.06 - 0.12), 1e-15);
    EXPECT_NEAR(b, 0.06 + Q * (0.12 - 0.06), 1e-15);
    // A dry bare canopy's leaves: 1.7 - 0.0001i.
    EXPECT_EQ(LE::canopy_diel(19.0, 0.0), cd(1.7, -1e-4));

    // Two-stream: a non-scattering, transparent layer gives t12 (1 - r23) / (1 - r12 r23);
    // the results are held in [0.25, 1] (H) and [0.3, 1] (V).
    LE::Layer_Optics L;
    double ev, eh;
    // With H values 0.1, 0.3 and 0.9 and V values 0.05, 0.2 and 0.95, the results are 0.63/0.97 ≈
    // 0.650 for H and 0.76/0.99 ≈ 0.768 for V.
    LE::two_stream_solution(0.8, L, 0.1, 0.05, 0.3, 0.2, 0.95, 0.9, ev, eh);
    EXPECT_NEAR(ev, 0.95 * 0.8 / (1.0 - 0.05 * 0.2), 1e-15);
    EXPECT_NEAR(eh, 0.9 * 0.7 / (1.0 - 0.1 * 0.3), 1e-15);
    // Full reflection below (r23 = 1) makes the closed form 0, so the floors 0.25 and 0.3 apply.
    LE::two_stream_solution(0.8, L, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, ev, eh);
    EXPECT_EQ(eh, 0.25);
    EXPECT_EQ(ev, 0.3);
    // Transmittance 2 with no reflection gives 2, which is held at the ceiling 1.
    LE::two_stream_solution(0.8, L, 0.0, 0.0, 0.0, 0.0, 2.0, 2.0, ev, eh);
    EXPECT_EQ(eh, 1.0);
    EXPECT_EQ(ev, 1.0);
}

TEST(TwoStreamLandModel, ThresholdsAndInputLimits)
{
    // Deeper than 10 mm: the snow-type table alone; 10 mm is still the snow pack.
    double v, h;
    // snowem_default returns v before h, so the expected pair is built as {h, v}.
    LE::snowem_default(36.5, 250.0, 10.5, v, h);
    EXPECT_EQ(landem(30.0, 36.5, 0.2, 0.3, 270.0, 250.0, 10.5), (EmPair{h, v}));
    LE::snowem_default(36.5, 250.0, 10.0, v, h);
    EXPECT_NE(landem(30.0, 36.5, 0.2, 0.3, 270.0, 250.0, 10.0), (EmPair{h, v}));
    // 0.1 mm counts as no snow; 0.11 mm does not.
    EXPECT_EQ(landem(30.0, 19.0, 0.2, 0.3, 270.0, 270.0, 0.1), landem(30.0, 19.0, 0.2, 0.3, 270.0, 270.0, 0.0));
    EXPECT_NE(landem(30.0, 19.0, 0.2, 0.3, 270.0, 270.0, 0.11), landem(30.0, 19.0, 0.2, 0.3, 270.0, 270.0, 0.0));
    // The soil temperature: out of (100, 350) K it takes a plausible land temperature.
    const EmPair at280 = landem(40.0, 10.0, 0.25, 0.2, 280.0, 280.0, 0.0);
    EXPECT_EQ(landem(40.0, 10.0, 0.25, 0.2, 90.0, 280.0, 0.0), at280);
    // 100 K itself is out of range, so the interval is open at that end.
    EXPECT_EQ(landem(40.0, 10.0, 0.25, 0.2, 100.0, 280.0, 0.0), at280);
    // With both temperatures implausible, land temperatures 90 and 95 give the same result, so the
    // substitute follows neither. The next check shows it is not 280 K either.
    EXPECT_EQ(landem(40.0, 10.0, 0.25, 0.2, 90.0, 90.0, 0.0), landem(40.0, 10.0, 0.25, 0.2, 90.0, 95.0, 0.0));
    EXPECT_NE(landem(40.0, 10.0, 0.25, 0.2, 90.0, 90.0, 0.0), at280);
    // Moisture and vegetation are held in [0, 1].
    EXPECT_EQ(landem(40.0, 10.0, -0.1, 0.2, 280.0, 280.0, 0.0), landem(40.0, 10.0, 0.0, 0.2, 280.0, 280.0, 0.0));
    EXPECT_EQ(landem(40.0, 10.0, 1.5, 0.2, 280.0, 280.0, 0.0), landem(40.0, 10.0, 1.0, 0.2, 280.0, 280.0, 0.0));
    EXPECT_EQ(landem(40.0, 10.0, 0.2, -1.0, 280.0, 280.0, 0.0), landem(40.0, 10.0, 0.2, 0.0, 280.0, 280.0, 0.0));
    EXPECT_EQ(landem(40.0, 10.0, 0.2, 3.0, 280.0, 280.0, 0.0), landem(40.0, 10.0, 0.2, 1.0, 280.0, 280.0, 0.0));
    // Plausible emissivities across frequencies, angles and covers.
    for (const double f : {6.9, 19.0, 37.0, 79.0})
        for (const double a : {0.0, 30.0, 60.0})
            for (const double d : {0.0, 5.0}) {
                // This grid covers 4 × 3 × 2 = 24 combinations, with and without a snow layer.
                const EmPair e = landem(a, f, 0.2, 0.5, 285.0, 285.0, d);
                EXPECT_TRUE(e.h >= 0.25 && e.h <= 1.0 && e.v >= 0.3 && e.v <= 1.0) << f << " " << a << " " << d;
                // V may fall below H by no more than rounding.
                EXPECT_GE(e.v + 1e-12, e.h) << f << " " << a << " " << d;
            }
}

TEST(TwoStreamLandModel, SnowTypeSpectra)
{
    double v, h;
    // The snow type comes from temperature and depth, and its spectrum is held constant outside
    // the frequency nodes.
    LE::snowem_default(6.925, 230.0, 100.0, v, h);  // deep snow, first node
    EXPECT_EQ(v, 0.96);
    EXPECT_EQ(h, 0.87);
    LE::snowem_default(3.0, 230.0, 120.0, v, h);  // below the first node
    EXPECT_EQ(v, 0.96);
    LE::snowem_default(18.7, 130.0, 60.0, v, h);  // powder snow
    EXPECT_EQ(v, 0.99);
    EXPECT_EQ(h, 0.92);
    LE::snowem_default(30.0, 230.0, 100.0, v, h);
    // 30 GHz lies 6.2/12.7 ≈ 0.488 of the way from 23.8 to 36.5, so v ≈ 0.90 − 0.024 = 0.876.
    EXPECT_NEAR(v, 0.90 + (0.85 - 0.90) * (30.0 - 23.8) / (36.5 - 23.8), 1e-15);
    LE::snowem_default(200.0, 275.0, 20.0, v, h);  // wet snow, beyond the last node
    EXPECT_EQ(v, 0.91);
    EXPECT_EQ(h, 0.90);
    LE::snowem_default(89.0, 260.0, 20.0, v, h);  // grass after snow
    EXPECT_EQ(v, 0.92);
}

// ---- Land, snow and ice optics ----

class MWSurfaceOptics : public ::testing::Test {
protected:
    // The record has three angles and the coefficients one microwave channel. Snow and ice get
    // distinct temperatures so a swapped field would show.
    void SetUp() override
    {
        sfc_test::make_coefficients(C);
        sfc_test::make_record(rec, 3);
        geo.user.Sensor_Zenith_Angle = 35.0;
        s.Snow_Temperature = 250.0;
        s.Ice_Temperature = 255.0;
        s.Snow_Depth = 30.0;
        s.Ice_Thickness = 25.0;
    }
    void frequency(double f) { C.sc(sfc_test::kMicrowave).Frequency(1) = f; }
    // Sensor data of id with n brightness temperatures 150 + 3k (distinct, plausible).
    void sensor(std::int32_t id, std::int32_t n)
    {
        // With n = 3 the brightness temperatures are 153, 156 and 159.
        SRT_SensorData_Define::srt_sensordata_create(s.SensorData, n);
        s.SensorData.WMO_Sensor_Id = id;
        for (std::int32_t k = 1; k <= n; ++k) s.SensorData.Tb(k) = 150.0 + 3.0 * k;
    }
    std::int32_t snow() { return SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics(C, s, geo, kMW, 1, rec, dummy); }
    std::int32_t ice() { return SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics(C, s, geo, kMW, 1, rec, dummy); }
    std::int32_t land() { return SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics(C, s, geo, kMW, 1, rec, dummy); }
    // Every angle carries (h, v) at(i), specular with no other reflectivity.
    template <typename F>
    void expect_record(F at, double tol = 0.0)
    {
        for (std::int32_t i = 1; i <= 3; ++i) {
            const EmPair e = at(rec.Angle(i));
            EXPECT_NEAR(rec.Emissivity(i, 1), e.v, tol) << "angle " << rec.Angle(i);
            EXPECT_NEAR(rec.Emissivity(i, 2), e.h, tol) << "angle " << rec.Angle(i);
            for (std::int32_t l = 1; l <= 4; ++l)
                for (std::int32_t j = 1; j <= 5; ++j)
                    for (std::int32_t k = 1; k <= 4; ++k) {
                        const double r = rec.Reflectivity(i, l, j, k);
                        // Reflectivity must be specular and exact: 1 − emissivity only where angle
                        // and Stokes index match in the first two components, and zero everywhere
                        // else, including any prefilled value.
                        const double want = (i == j && l == k && l <= 2) ? 1.0 - rec.Emissivity(i, l) : 0.0;
                        ASSERT_EQ(r, want) << i << l << j << k;
                    }
        }
    }
    static constexpr std::int32_t kMW = sfc_test::kMicrowave;
    SRT_CoeffStore::SRT_Coefficients C;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics rec;
    SRT_Surface s;
    std::int32_t dummy = 0;
};

TEST_F(MWSurfaceOptics, LandUsesTheTwoStreamModelBelow80GHz)
{
    // 79.99 and 80.0 straddle the switch from the two-stream model to the fixed value.
    for (const double f : {79.99, 80.0}) {
        frequency(f);
        // The prefill must be overwritten everywhere, or the exact reflectivity check fails.
        rec.Reflectivity.fill(0.4);  // another channel's block
        ASSERT_EQ(land(), 0);
        expect_record([&](double a) {
            if (f >= 80.0) return EmPair{0.95, 0.95};
            return landem(a, f, s.Soil_Moisture_Content, s.Vegetation_Fraction, s.Soil_Temperature,
                          s.Land_Temperature, 0.0);
        });
    }
}

TEST_F(MWSurfaceOptics, FallBacksAndTheSingleChannelSnowEstimate)
{
    // Snow from channel 1 (id 623): (Tb1 - 0.35 Ts) / (0.65 Ts), held in [0.6, 1].
    struct Case {
        double Ts, Tb1, e;
    };
    // For Ts = 250, 0.35 Ts = 87.5 and 0.65 Ts = 162.5. Tb 200 gives about 0.692, Tb 260 gives
    // 1.06 held at 1, and Tb 90 gives 0.015 held at 0.6. Ts = 100 and Tb = 50 instead give 0.855
    // and skip the formula.
    const Case cases[] = {{250.0, 200.0, (200.0 - 87.5) / 162.5}, {250.0, 260.0, 1.0}, {250.0, 90.0, 0.6},
                          {100.0, 200.0, 0.855},                  {250.0, 50.0, 0.855}};
    frequency(37.0);
    for (const Case& c : cases) {
        sensor(623, 1);
        s.SensorData.Tb(1) = c.Tb1;
        s.Snow_Temperature = c.Ts;
        ASSERT_EQ(snow(), 0);
        expect_record([&](double) { return EmPair{c.e, c.e}; }, 1e-15);
    }
    // Ice has no such case: 0.92, as for any id without a model, at any frequency.
    for (const std::int32_t id : {623, 0, 2047})
        for (const double f : {10.0, 89.0}) {
            sensor(id, 1);
            frequency(f);
            ASSERT_EQ(ice(), 0);
            expect_record([](double) { return EmPair{0.92, 0.92}; });
        }
    // Snow without a model: 0.9 from 80 GHz, below it the land model with the snow depth.
    sensor(0, 0);
    s.Snow_Temperature = 250.0;
    frequency(89.0);
    ASSERT_EQ(snow(), 0);
    expect_record([](double) { return EmPair{0.9, 0.9}; });
    frequency(37.0);
    ASSERT_EQ(snow(), 0);
    // Moisture and vegetation of −99.9 are held at 0 by the land model. Both temperatures are the
    // snow temperature, and the depth is the 30 mm snow depth.
    expect_record([&](double a) { return landem(a, 37.0, -99.9, -99.9, 250.0, 250.0, 30.0); });
}

// Each sensor's model receives the brightness temperatures of its channels, in the
// order of its map, and the caller's surface keeps the values a model replaces.
TEST_F(MWSurfaceOptics, SensorModelsGetTheirChannelsAndLeaveTheRecordAlone)
{
    frequency(31.4);
    const double z = 35.0;
    // tb rebuilds the value sensor() wrote for each listed channel, 150 + 3k.
    auto tb = [&](std::initializer_list<std::int32_t> ch) {
        std::vector<double> v;
        for (const std::int32_t k : ch) v.push_back(150.0 + 3.0 * k);
        return v;
    };
    // These four −99.9 values fill the argument group for which a model gets no brightness
    // temperatures: 570 fills the first group and 574 the second.
    const std::vector<double> nu(4, -99.9);
    // The caller's values must survive even though the models replace them internally.
    s.Ice_Temperature = 300.0;  // replaced by 260 K inside the AMSU sea-ice model
    s.Ice_Thickness = 25.0;     // limited to 10 inside the SSM/I models
    s.Snow_Depth = 25.0;
    const SRT_Surface before = s;
    struct Case {
        std::int32_t id, n;
    };
    // Each count equals the highest channel that the sensor's map reads, for example 18 for 908
    // and 15 for 570.
    for (const Case c : {Case{203, 2}, Case{345, 12}, Case{570, 15}, Case{574, 2}, Case{905, 7}, Case{908, 18}}) {
        sensor(c.id, c.n);
        // This snapshot includes the new sensor data, so any change an optics routine makes to the
        // caller's surface is caught.
        const SRT_Surface with_data = s;
        // Sea ice.
        ASSERT_EQ(ice(), 0);
        expect_record([&](double a) {
            EmPair e;
            // The reference calls get the caller's unreplaced values, the same inputs the optics
            // routine passes on.
            double t = s.Ice_Temperature, d = s.Ice_Thickness;
            const auto all = tb({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
            switch (c.id) {
            case 203: PRAVEL_MHS_SICEEM_Module::pravel_iceem_mhs(z, a, 31.4, t, all.data(), e.h, e.v); break;
            case 345:
                // AMSR-E gets the odd channels as one array and the even ones as the other; the
                // ice temperature fills both temperature arguments.
                PRAVEL_AMSRE_SICEEM_Module::pravel_amsre_ssiceem(31.4, a, tb({1, 3, 5, 7, 9, 11}).data(),
                                                                 tb({2, 4, 6, 8, 10, 12}).data(), t, t, e.h, e.v);
                break;
            case 570:
                PRAVEL_AMSU_SICEEM_Module::pravel_iceem_amsu(z, a, 31.4, t, tb({1, 2, 3, 15}).data(), nu.data(), e.h,
                                                             e.v);
                break;
            // 574 swaps the two AMSU groups relative to 570, passing its channels in the second
            // one.
            case 574: PRAVEL_AMSU_SICEEM_Module::pravel_iceem_amsu(z, a, 31.4, t, nu.data(), all.data(), e.h, e.v); break;
            case 905: PRAVEL_SSMI_SIceEM_Module::pravel_ssmi_siceem(31.4, a, t, all.data(), d, e.h, e.v); break;
            case 908:
                // SSMIS channels go in this fixed map order, not ascending.
                PRAVEL_SSMIS_SeaIceEM_Module::pravel_ssmis_iceem(31.4, a, t, tb({13, 12, 14, 16, 15, 17, 18, 8}).data(),
                                                                 d, e.h, e.v);
                break;
            }
            return e;
        });
        EXPECT_TRUE(SRT_Surface_Define::srt_surface_equal(s, with_data)) << c.id;
        // Snow.
        ASSERT_EQ(snow(), 0);
        expect_record([&](double a) {
            EmPair e;
            double t = s.Snow_Temperature, d = s.Snow_Depth;
            const auto all = tb({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
            switch (c.id) {
            case 203: PRAVEL_MHS_SnowEM_Module::pravel_snowem_mhs(z, a, 31.4, t, all.data(), e.h, e.v); break;
            case 345:
                PRAVEL_AMSRE_SNOWEM_Module::pravel_amsre_snow(31.4, a, tb({1, 3, 5, 7, 9, 11}).data(),
                                                              tb({2, 4, 6, 8, 10, 12}).data(), t, t, e.h, e.v);
                break;
            case 570:
                PRAVEL_AMSU_SnowEM_Module::pravel_amsu_snowem(z, a, 31.4, d, t, tb({1, 2, 3, 15}).data(), nu.data(),
                                                              e.h, e.v);
                break;
            case 574:
                PRAVEL_AMSU_SnowEM_Module::pravel_amsu_snowem(z, a, 31.4, d, t, nu.data(), all.data(), e.h, e.v);
                break;
            case 905: PRAVEL_SSMI_SnowEM_Module::pravel_ssmi_snowem(31.4, a, t, all.data(), d, e.h, e.v); break;
            case 908:
                PRAVEL_SSMIS_SnowEM_Module::pravel_ssmis_snowem(31.4, a, t, tb({13, 12, 14, 16, 15, 17, 18, 8}).data(),
                                                               d, e.h, e.v);
                break;
            }
            return e;
        });
        EXPECT_TRUE(SRT_Surface_Define::srt_surface_equal(s, with_data)) << c.id;
    }
    EXPECT_EQ(s.Ice_Temperature, before.Ice_Temperature);
    EXPECT_EQ(s.Ice_Thickness, before.Ice_Thickness);
    EXPECT_EQ(s.Snow_Depth, before.Snow_Depth);
}

TEST_F(MWSurfaceOptics, ShortSensorDataAreRefusedNamingTheChannel)
{
    frequency(31.4);
    struct Case {
        std::int32_t id, n, needed;
        bool snow_only;
    };
    // Each count is one short of the channel the map needs. 623 has only a snow model, so ice
    // still succeeds for it.
    const Case cases[] = {{345, 11, 12, false}, {570, 14, 15, false}, {908, 17, 18, false}, {905, 6, 7, false},
                          {203, 1, 2, false},   {574, 1, 2, false},   {623, 0, 1, true}};
    for (const Case& c : cases) {
        sensor(c.id, c.n);
        const std::string text = "(FAILURE) : Sensor data of WMO sensor id " + std::to_string(c.id) + " hold " +
                                 std::to_string(c.n) + " brightness temperatures; channel " +
                                 std::to_string(c.needed) + " is needed";
        {
            srt_test::StdoutCapture out;
            EXPECT_EQ(snow(), Message_Handler::FAILURE) << c.id;
            // Exactly one line is printed, naming the routine, the sensor id, the count and the
            // missing channel.
            EXPECT_EQ(out.lines(), std::vector<std::string>{" Compute_MW_Snow_SfcOptics" + text});
        }
        srt_test::StdoutCapture out;
        EXPECT_EQ(ice(), c.snow_only ? Message_Handler::SUCCESS : Message_Handler::FAILURE) << c.id;
        if (!c.snow_only) {
            EXPECT_EQ(out.lines(), std::vector<std::string>{" Compute_MW_Ice_SfcOptics" + text});
        }
    }
    // Through the driver: the type's message, then the driver's.
    sensor(345, 3);
    // With full snow cover the driver reaches the snow optics, which fails first; the driver then
    // adds its own message with the channel index.
    s.Snow_Coverage = 1.0;
    ::SRT_SfcOptics::SRT_SOV sov;
    srt_test::StdoutCapture out;
    EXPECT_EQ(::SRT_SfcOptics::srt_compute_sfcoptics(C, s, geo, kMW, 1, rec, sov), Message_Handler::FAILURE);
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{" Compute_MW_Snow_SfcOptics(FAILURE) : Sensor data of WMO sensor id 345 hold "
                                        "3 brightness temperatures; channel 12 is needed",
                                        " SRT_Compute_SfcOptics(FAILURE) : Error computing MW snow SfcOptics at "
                                        "channel index    1"}));
}

TEST_F(MWSurfaceOptics, LinearFormsCarryNoSensitivity)
{
    SRT_Surface s_lin;
    // The inputs are nonzero, so any sensitivity that was passed would show up.
    s_lin.Land_Temperature = s_lin.Snow_Temperature = s_lin.Ice_Temperature = s_lin.Soil_Moisture_Content = 1.0;
    const SRT_Surface before = s_lin;
    using Op = std::int32_t (*)(const SRT_Surface&, const SRT_SfcOptics&, const SRT_Surface&,
                                const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                SRT_SfcOptics&, std::int32_t&, std::optional<std::string_view>);
    using OpAD = std::int32_t (*)(const SRT_Surface&, const SRT_SfcOptics&, SRT_SfcOptics&,
                                  const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                  SRT_Surface&, std::int32_t&, std::optional<std::string_view>);
    const Op tl[] = {SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics_tl, SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics_tl,
                     SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics_tl};
    const OpAD ad[] = {SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics_ad,
                       SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics_ad, SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics_ad};
    SRT_SfcOptics lin;
    sfc_test::make_record(lin, 3);
    for (int k = 0; k < 3; ++k) {
        // The 0.5 prefill shows that each linear form zeroes the whole record rather than leaving
        // it alone.
        lin.Emissivity.fill(0.5);
        lin.Reflectivity.fill(0.5);
        ASSERT_EQ(tl[k](s, rec, s_lin, geo, kMW, 1, lin, dummy, std::nullopt), 0);
        for (const double x : lin.Emissivity) ASSERT_EQ(x, 0.0);
        for (const double x : lin.Reflectivity) ASSERT_EQ(x, 0.0);
        lin.Emissivity.fill(0.5);
        lin.Reflectivity.fill(0.5);
        ASSERT_EQ(ad[k](s, rec, lin, geo, kMW, 1, s_lin, dummy, std::nullopt), 0);
        for (const double x : lin.Emissivity) ASSERT_EQ(x, 0.0);
        for (const double x : lin.Reflectivity) ASSERT_EQ(x, 0.0);
        // The adjoint adds nothing to the surface adjoint, which keeps its prefilled ones.
        EXPECT_TRUE(SRT_Surface_Define::srt_surface_equal(s_lin, before));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
