// The POD satellites' built-in constants, the range-dependent brightness temperature,
// the table correction and the POD geometry, against the tables and the tests' own
// calculations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_pod_tables.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using namespace avhrr_pod_tables;
using avhrr_test::Capture;
using avhrr_test::stop_of;

namespace {

L1b::AvhrrHeaderData untouched_header()
{
    L1b::AvhrrHeaderData h;
    h.irConstants.fill(kUntouched);
    h.sceneTemps.fill(kUntouched);
    h.ictTemps.fill(kUntouched);
    h.btCorrection4.fill(kUntouched);
    h.btCorrection5.fill(kUntouched);
    h.prtCoefs.fill(kUntouched);
    h.telemetryCoefs.fill(kUntouched);
    return h;
}

// Every field of every satellite as the tables give it; what lies beyond the counts
// keeps what the record held.
TEST(AvhrrPodConstants, EverySatelliteAndField)
{
    const std::array<float, 4> low3 = {180, 225, 275, 0}, high3 = {225, 275, 320, 0};
    const std::array<float, 4> low4 = {180, 230, 270, 290}, high4 = {225, 270, 310, 330};
    for (const Expected& e : expected_sets()) {
        SCOPED_TRACE(e.avhrr);
        L1b::AvhrrHeaderData h = untouched_header();
        ASSERT_TRUE(L1b::copy_pod_calibration_set(e.avhrr, h));
        EXPECT_EQ((std::array{h.solarIrradiance(1), h.solarIrradiance(2), h.solarIrradiance(3)}),
                  (std::array{e.F1, e.F2, 0.0f}));
        EXPECT_EQ((std::array{h.equivalentWidth(1), h.equivalentWidth(2), h.equivalentWidth(3)}),
                  (std::array{e.W1, e.W2, 1.0f}));
        EXPECT_EQ(h.nTempRanges, e.ranges);
        for (int r = 1; r <= 4; ++r) {
            const auto k = static_cast<std::size_t>(r - 1);
            EXPECT_EQ(h.rangeLowT(r), (e.ranges == 3 ? low3 : low4)[k]);
            EXPECT_EQ(h.rangeHighT(r), (e.ranges == 3 ? high3 : high4)[k]);
            EXPECT_EQ(h.centralWavenumber3(r), e.nu3[k]);
            EXPECT_EQ(h.centralWavenumber4(r), e.nu4[k]);
            EXPECT_EQ(h.centralWavenumber5(r), e.nu5[k]);
        }
        for (int c = 1; c <= 3; ++c) {
            EXPECT_EQ(h.spaceRadiance(c), e.space[static_cast<std::size_t>(c - 1)]);
            for (int b = 1; b <= 3; ++b)
                EXPECT_EQ(h.nonlinearityCoefs(b, c), e.nonlin[static_cast<std::size_t>(3 * (c - 1) + b - 1)]);
        }
        for (int p = 1; p <= 4; ++p) {
            for (int d = 1; d <= 3; ++d) EXPECT_EQ(h.prtCoefs(p, d), e.prt[static_cast<std::size_t>(3 * (p - 1) + d - 1)]);
            EXPECT_EQ(h.prtCoefs(p, 4), 0.0f);
            EXPECT_EQ(h.prtCoefs(p, 5), 0.0f);
            EXPECT_EQ(h.prtCoefs(p, 6), kUntouched);
        }
        EXPECT_EQ(h.nSceneTemps, e.nScene);
        EXPECT_EQ(h.nIctTemps, e.nIct);
        for (int j = 1; j <= 4; ++j)
            EXPECT_EQ(h.ictTemps(j), e.nIct > 1 ? e.ict[static_cast<std::size_t>(j - 1)] : kUntouched) << j;
        for (int k = 1; k <= 14; ++k) {
            const bool row = k <= e.nScene;
            EXPECT_EQ(h.sceneTemps(k), row ? e.scene[static_cast<std::size_t>(k - 1)] : kUntouched) << k;
            for (int j = 1; j <= 4; ++j) {
                const bool in = row && j <= e.nIct;
                const auto rk = static_cast<std::size_t>(k - 1), cj = static_cast<std::size_t>(j - 1);
                EXPECT_EQ(h.btCorrection4(k, j), in ? e.ch4[rk][cj] : kUntouched) << k << "," << j;
                EXPECT_EQ(h.btCorrection5(k, j), in && !e.ch5.empty() ? e.ch5[rk][cj] : kUntouched) << k << "," << j;
            }
        }
        EXPECT_EQ(h.irConstants(1, 1), kUntouched);
        EXPECT_EQ(h.telemetryCoefs(1, 1), kUntouched);
    }
    L1b::AvhrrHeaderData h = untouched_header();
    for (const int none : {0, 2, 5, 15, -1}) EXPECT_FALSE(L1b::copy_pod_calibration_set(none, h)) << none;
    EXPECT_EQ(h.sceneTemps(1), kUntouched);
}

// ---- Brightness temperatures ------------------------------------------------------------

constexpr double kC1 = 1.1910427e-5, kC2 = 1.4387752;
double planck_t(double nu, double R) { return kC2 * nu / std::log(1.0 + kC1 * nu * nu * nu / R); }
double radiance_of(double nu, double T) { return kC1 * nu * nu * nu / (std::exp(kC2 * nu / T) - 1.0); }

L1b::AvhrrHeaderData header_of(int avhrr)
{
    L1b::AvhrrHeaderData h;
    EXPECT_TRUE(L1b::copy_pod_calibration_set(avhrr, h));
    return h;
}

// The first guess at range 3's wavenumber picks the wavenumber of the inversion; the
// expected value is the test's own inversion at the wavenumber the rule names.
TEST(AvhrrPodConvert, RangeChoice)
{
    struct Case {
        int avhrr, channel;
        double guess;      // K, the first guess at range 3's wavenumber
        int range;         // whose wavenumber the result uses
    };
    const Case cases[] = {
        {11, 4, 250.0, 2}, {11, 4, 300.0, 3}, {11, 4, 150.0, 1}, {11, 4, 340.0, 3},
        {12, 4, 250.0, 2}, {12, 4, 300.0, 3},  // 270-310 comes before 290-330
        {12, 4, 320.0, 4}, {12, 4, 340.0, 4}, {12, 4, 170.0, 1},
        {12, 4, 227.0, 1}, {13, 5, 229.0, 2}, {14, 3, 226.0, 1},  // the 225-230 K gap: nearest range
        {7, 3, 200.0, 2},  {7, 3, 170.0, 2},  {7, 3, 250.0, 2},  // VOND-7 channel 3: range 1 has none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.avhrr) + " ch" + std::to_string(c.channel) + " " + std::to_string(c.guess));
        const auto h = header_of(c.avhrr);
        const auto& nu = c.channel == 3 ? h.centralWavenumber3 : c.channel == 4 ? h.centralWavenumber4 : h.centralWavenumber5;
        const double R = radiance_of(nu(3), c.guess);
        const float t = L1b::convertbtold(static_cast<float>(R), h.nTempRanges, h.rangeLowT, h.rangeHighT, nu);
        EXPECT_NEAR(t, planck_t(nu(c.range), R), 2e-3);
    }
}

// A first guess on a bound shared by two ranges goes to the lower range; the bound is set
// to the guess itself so that no rounding decides.
TEST(AvhrrPodConvert, SharedBoundGoesToTheLowerRange)
{
    // The radiance of 225 K at range 3's wavenumber and the first guess it gives in single
    // precision.
    auto guess_of = [](const hesk::List<float, 4>& nu, float& R) {
        R = static_cast<float>(radiance_of(nu(3), 225.0));
        return 1.4387752f * nu(3) / std::log(1.0f + 1.1910427e-5f * nu(3) * nu(3) * nu(3) / R);
    };
    auto h = header_of(11);
    float R = 0.0f;
    float guess = guess_of(h.centralWavenumber4, R);
    h.rangeHighT(1) = guess;
    h.rangeLowT(2) = guess;
    EXPECT_NEAR(L1b::convertbtold(R, 3, h.rangeLowT, h.rangeHighT, h.centralWavenumber4),
                planck_t(h.centralWavenumber4(1), R), 2e-3);
    // An exact tie between two ranges across a gap also goes to the lower one.
    h = header_of(12);
    guess = guess_of(h.centralWavenumber4, R);
    h.rangeHighT(1) = guess - 2.0f;
    h.rangeLowT(2) = guess + 2.0f;
    EXPECT_NEAR(L1b::convertbtold(R, 4, h.rangeLowT, h.rangeHighT, h.centralWavenumber4),
                planck_t(h.centralWavenumber4(1), R), 2e-3);
}

// The table correction at the scene temperature and the line's ICT temperature.
TEST(AvhrrPodConvert, TableCorrection)
{
    const auto v11 = header_of(11);
    // 300 K at 17.5 deg C: the 15 and 20 deg C columns of the 305 and 295 K rows, each
    // pair weighted 0.5.
    const double at17 = 300.0 + 0.5 * (0.5 * 1.73 + 0.5 * 1.32) + 0.5 * (0.5 * 0.68 + 0.5 * 0.22);
    EXPECT_NEAR(L1b::correctbt_table(4, 300.0f, 17.5f + 273.15f, v11), at17, 1e-4);
    // Unknown ICT temperature: first column; 30 deg C: last column.
    EXPECT_NEAR(L1b::correctbt_table(4, 300.0f, -1e30f, v11), 300.0 + 0.5 * 2.23 + 0.5 * 1.05, 1e-4);
    EXPECT_NEAR(L1b::correctbt_table(4, 300.0f, 30.0f + 273.15f, v11), 300.0 + 0.5 * 1.32 + 0.5 * 0.22, 1e-4);
    // Channel 5 uses its own table: 310 K row at 10 deg C.
    EXPECT_NEAR(L1b::correctbt_table(5, 310.0f, 283.15f, v11), 311.05, 1e-4);

    const auto tiros = header_of(1);
    EXPECT_NEAR(L1b::correctbt_table(4, 310.0f, 290.0f, tiros), 311.25, 1e-4);
    EXPECT_NEAR(L1b::correctbt_table(4, 200.0f, -1e30f, tiros), 198.33, 1e-4);
    EXPECT_NEAR(L1b::correctbt_table(4, 285.0f, 290.0f, tiros), 285.0, 1e-5);

    Capture cap;
    const auto stop = stop_of([&] { L1b::correctbt_table(3, 300.0f, 290.0f, v11); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_NE(cap.out.str().find("Channel No out of range"), std::string::npos);
}

// ---- Geometry ----------------------------------------------------------------------------

// Anchor bytes in half degrees; 3-bit decimals packed from the block's most significant
// bit in anchor order, used only when the dates allow them.
TEST(AvhrrPodGeometry, SolarAngles)
{
    std::vector<std::uint8_t> rec(100, 0);
    const std::int32_t angles = 10, block = 70;
    rec[angles + 0] = 255;
    rec[angles + 2] = 180;  // anchor 3: its decimal spans bits 6-8 of the block
    // Anchor 3 decimal 3 (binary 011): bit 6 = 0, bit 7 = 1, bit 8 = 1.
    rec[block + 0] = 0x01;
    rec[block + 1] = 0x80;
    const L1b::ByteBuffer b(rec);
    EXPECT_FLOAT_EQ(L1b::get_solar_angle(b, angles, block, 1, 1), 127.5f);
    EXPECT_FLOAT_EQ(L1b::get_solar_angle(b, angles, block, 3, 1), 90.3f);
    EXPECT_FLOAT_EQ(L1b::get_solar_angle(b, angles, block, 3, 0), 90.0f);
    EXPECT_FLOAT_EQ(L1b::get_solar_angle(b, angles, std::nullopt, 3, 1), 90.0f);
    // Anchor 2 (bits 3-5) and anchor 4 (bits 9-11) are 0 here.
    EXPECT_FLOAT_EQ(L1b::get_solar_angle(b, angles, block, 2, 1), 0.0f);
}

TEST(AvhrrPodGeometry, SatelliteZenith)
{
    struct Case {
        float lon, lat, sublon, sublat;
        double about;  // degrees
    };
    const Case cases[] = {{0, 0, 0, 0, 0.0},    {0, 45, 0, 45, 1.5},   {5, 0, 0, 0, 38.0},
                          {10, 0, 0, 0, 60.0},  {20, 0, 0, 0, 81.0},   {200, -30, 195, -28, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon) + "," + std::to_string(c.lat));
        const float za = L1b::get_satellite_za(c.lon, c.lat, c.sublon, c.sublat);
        EXPECT_NEAR(za, own_zenith(c.lon, c.lat, c.sublon, c.sublat), 1e-3);
        if (c.about >= 0.0) {
            EXPECT_NEAR(za, c.about, 1.0);
        }
    }
}

TEST(AvhrrPodGeometry, RotationRefusesVectorsNotOfThree)
{
    std::array<double, 2> two{};
    std::array<double, 3> three{};
    std::array<double, 4> four{};
    struct Case {
        std::span<const double> in;
        std::span<double> out;
        std::string message;
    };
    const Case cases[] = {{two, three, "input array not 1x3"},
                          {four, three, "input array not 1x3"},
                          {three, two, "output array not 1x3"},
                          {three, four, "output array not 1x3"}};
    for (const Case& c : cases) {
        Capture cap;
        const auto stop = stop_of([&] { L1b::rotate_matrix(0.1, 0.2, c.in, c.out); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_NE(cap.out.str().find(" ERROR: " + c.message), std::string::npos) << cap.out.str();
        EXPECT_NE(cap.out.str().find("SUBROUTINE Rotate_Matrix"), std::string::npos);
    }
    // East, north and up of the earth's axis at 30 degrees of latitude.
    const std::array<double, 3> axis = {0.0, 0.0, 1.0};
    std::array<double, 3> enu{};
    L1b::rotate_matrix(0.3, std::numbers::pi / 6.0, axis, enu);
    EXPECT_NEAR(enu[0], 0.0, 1e-15);
    EXPECT_NEAR(enu[1], std::cos(std::numbers::pi / 6.0), 1e-15);
    EXPECT_NEAR(enu[2], 0.5, 1e-15);
}

}  // namespace

}  // namespace HESK_TEST_FILE
