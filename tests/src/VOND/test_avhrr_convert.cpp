// Calibration conversions of the Level 1B reader: Planck conversions, telemetry
// polynomials and CLAVR flags.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

constexpr std::int32_t kHostFlag = std::endian::native == std::endian::little ? 1 : 0;

constexpr double kC1 = 1.1910427e-5;
constexpr double kC2 = 1.4387752;

// Planck radiance of temperature t at wavenumber nu, and its inverse, in double precision.
double planck(double nu, double t) { return kC1 * nu * nu * nu / (std::exp(kC2 * nu / t) - 1.0); }
double inverse_planck(double nu, double r) { return kC2 * nu / std::log(1.0 + kC1 * nu * nu * nu / r); }

struct Channel {
    const char* name;
    float nu, a, b;
};
// Typical constants of the 3.7, 11 and 12 um channels, and one with a plain band correction.
constexpr std::array<Channel, 4> kChannels = {{{"3B", 2669.3554f, 1.7019942f, 0.996310f},
                                               {"4", 928.2603f, 0.4187400f, 0.998240f},
                                               {"5", 834.4496f, 0.3400000f, 0.998830f},
                                               {"plain", 1000.0f, 0.0f, 1.0f}}};

}  // namespace

TEST(AvhrrConvert, RadianceAndTemperatureInvertEachOther)
{
    for (const auto& ch : kChannels) {
        SCOPED_TRACE(ch.name);
        for (double t = 180.0; t <= 340.0; t += 5.0) {
            const float r = static_cast<float>(planck(ch.nu, t));
            const float back = L1b::convertradiance(L1b::convertbt(r, ch.nu, ch.a, ch.b), ch.nu, ch.a, ch.b);
            // A relative error e of the temperature becomes x e^x / (e^x - 1) times e in the
            // radiance, x = c2 nu / T (about 13 at 3.7 um, 300 K). The temperature comes back
            // through about six roundings each way, the radiance through a few more.
            const double x = kC2 * ch.nu / t;
            const double gain = x * std::exp(x) / (std::exp(x) - 1.0);
            const double tolerance = (8.0 * gain + 8.0) * FLT_EPSILON;
            EXPECT_NEAR(back / r, 1.0, tolerance) << "T " << t << " R " << r;
        }
    }
}

TEST(AvhrrConvert, PlainBandCorrectionIsTheInversePlanckFunction)
{
    for (const auto& ch : kChannels) {
        SCOPED_TRACE(ch.name);
        for (double t = 180.0; t <= 340.0; t += 10.0) {
            const float r = static_cast<float>(planck(ch.nu, t));
            const double expected = inverse_planck(ch.nu, r);
            EXPECT_NEAR(L1b::convertbt(r, ch.nu, 0.0f, 1.0f) / expected, 1.0, 8.0 * FLT_EPSILON);
            EXPECT_NEAR(L1b::convertradiance(static_cast<float>(t), ch.nu, 0.0f, 1.0f) / planck(ch.nu, t), 1.0,
                        (8.0 * kC2 * ch.nu / t + 8.0) * FLT_EPSILON);
        }
        // No radiance is the band-correction offset; the offset gives no radiance.
        EXPECT_EQ(L1b::convertbt(0.0f, ch.nu, ch.a, ch.b), ch.a);
        EXPECT_EQ(L1b::convertradiance(ch.a, ch.nu, ch.a, ch.b), 0.0f);
    }
}

TEST(AvhrrConvert, TelemetryPolynomials)
{
    const std::array<float, 6> k = {1.5f, 2.0f, -0.5f, 0.25f, 0.125f, -0.0625f};
    const auto poly = [&](double x) {
        double v = 0.0, p = 1.0;
        for (float c : k) {
            v += c * p;
            p *= x;
        }
        return v;
    };
    struct Case {
        std::uint8_t byte;
        std::int32_t kelvin;
        double expected;
    };
    const double at255 = poly(5.1);
    for (const auto& c : std::vector<Case>{{0, 1, 1.5 + 273.15},
                                           {0, 0, 1.5},
                                           {0, 2, 1.5},
                                           {255, 1, at255 + 273.15},
                                           {255, 2, at255},
                                           {100, 0, poly(2.0)}}) {
        SCOPED_TRACE(std::to_string(c.byte) + " kelvin " + std::to_string(c.kelvin));
        const float v3 = L1b::converttemperaturev3(c.byte, k, c.kelvin);
        EXPECT_NEAR(v3, c.expected, std::abs(c.expected) * 1e-5);
        EXPECT_EQ(L1b::converttemperaturev2(c.byte, k, c.kelvin), v3);
    }
    EXPECT_EQ(L1b::convertcurrentv3(0, k), 1.5f);
    EXPECT_NEAR(L1b::convertcurrentv2(255, k), at255, std::abs(at255) * 1e-5);
    EXPECT_EQ(L1b::convertcurrentv2(255, k), L1b::convertcurrentv3(255, k));
}

TEST(AvhrrConvert, ClavrFlags)
{
    // A GAC line: word 0 is 0xE400, the others a pattern, the 52nd word 0x7FFF whose top
    // two bits (01) are the 409th flag.
    constexpr std::int32_t kOffset = 6;
    std::vector<std::uint8_t> record(kOffset + 512, 0);
    std::vector<std::uint16_t> words(256);
    for (std::size_t w = 0; w < words.size(); ++w) words[w] = static_cast<std::uint16_t>(w * 40503u + 7u);
    words[0] = 0xE400;
    for (std::size_t w = 0; w < words.size(); ++w) {
        record[kOffset + 2 * w] = static_cast<std::uint8_t>(words[w] >> 8);
        record[kOffset + 2 * w + 1] = static_cast<std::uint8_t>(words[w] & 0xFF);
    }
    const auto flag_of = [&](std::size_t pixel) {  // pixel from 1
        const std::size_t w = (pixel - 1) / 8, slot = (pixel - 1) % 8;
        return static_cast<std::int16_t>((words[w] >> (14 - 2 * slot)) & 3);
    };

    {
        std::vector<std::uint8_t> gac(record.begin(), record.begin() + kOffset + 104);
        gac[kOffset + 102] = 0x7F;
        gac[kOffset + 103] = 0xFF;
        std::vector<std::int16_t> flags(410, -9);
        L1b::getclavrflags(1, flags, kOffset, gac, kHostFlag);
        EXPECT_EQ(std::vector<std::int16_t>(flags.begin(), flags.begin() + 8),
                  (std::vector<std::int16_t>{3, 2, 1, 0, 0, 0, 0, 0}));
        for (std::size_t p = 9; p <= 408; ++p) ASSERT_EQ(flags[p - 1], flag_of(p)) << p;
        EXPECT_EQ(flags[408], 1) << "the 409th flag";
        EXPECT_EQ(flags[409], -9) << "nothing written past the line";
    }
    {
        std::vector<std::int16_t> flags(2048, -9);
        L1b::getclavrflags(2, flags, kOffset, record, kHostFlag);
        for (std::size_t p = 1; p <= 2048; ++p) ASSERT_EQ(flags[p - 1], flag_of(p)) << p;
    }
    for (std::int32_t kind : {0, 3, -1}) {
        std::vector<std::int16_t> flags(2048, 0);
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::getclavrflags(kind, flags, kOffset, record, kHostFlag); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: dataType incorrect", "getClavrFlags"));
    }
    {  // a record too short for its flags stops instead of reading past it
        std::vector<std::int16_t> flags(2048, 0);
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::getclavrflags(2, flags, kOffset + 2, record, kHostFlag); }).status, 1);
        EXPECT_EQ(cap.lines().at(1), "          SUBROUTINE getClavrFlags");
    }
}

}  // namespace HESK_TEST_FILE
