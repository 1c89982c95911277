// Calibration conversions of the Level 1B reader: radiance and brightness temperature
// both ways, the housekeeping telemetry polynomials and the CLAVR flags of a line.
// All arithmetic is single precision, in the order written, since stored products
// were made with exactly these operations.
#include <cmath>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr float kC1 = 1.1910427e-5f;  // first radiation constant, mW m-2 sr-1 (cm-1)-4
constexpr float kC2 = 1.4387752f;     // second radiation constant, cm K

// k0 + k1 x + ... + k5 x^5 at x = 0.02 x value, summed from k0 upwards.
float telemetry_polynomial(std::uint8_t value, std::span<const float, 6> k)
{
    const float x = 0.02f * static_cast<float>(value);
    float v = k[0];
    float power = 1.0f;
    for (std::size_t i = 1; i < 6; ++i) {
        power *= x;
        v += k[i] * power;
    }
    return v;
}

float telemetry_temperature(std::uint8_t value, std::span<const float, 6> k, std::int32_t kelvin)
{
    float v = telemetry_polynomial(value, k);
    if (kelvin == 1) v += 273.15f;
    return v;
}

}  // namespace

float convertbt(float R, float nu, float A, float B)
{
    const float q = nu * nu * nu * kC1 / R + 1.0f;
    const float tStar = (1.0f / std::log(q)) * (nu * kC2);
    return tStar * B + A;
}

float earth_view_bt(float R, float nu, float A, float B)
{
    if (!(R > 0.0f)) return kFillReal;
    return convertbt(R, nu, A, B);
}

float convertradiance(float T, float nu, float A, float B)
{
    const float tStar = (T - A) / B;
    return (1.0f / (std::exp(nu * kC2 / tStar) - 1.0f)) * (nu * nu * nu * kC1);
}

float converttemperaturev3(std::uint8_t value, std::span<const float, 6> k, std::int32_t kelvin)
{
    return telemetry_temperature(value, k, kelvin);
}
float convertcurrentv3(std::uint8_t value, std::span<const float, 6> k) { return telemetry_polynomial(value, k); }
float converttemperaturev2(std::uint8_t value, std::span<const float, 6> k, std::int32_t kelvin)
{
    return telemetry_temperature(value, k, kelvin);
}
float convertcurrentv2(std::uint8_t value, std::span<const float, 6> k) { return telemetry_polynomial(value, k); }

void getclavrflags(std::int32_t dataKind, std::span<std::int16_t> flags, std::int32_t offset, ByteBuffer record,
                   std::int32_t little_endian)
{
    constexpr std::string_view kRoutine = "getClavrFlags";
    std::int32_t fullWords = 0;
    std::int32_t extraFlags = 0;
    if (dataKind == 1) {
        fullWords = 51;  // GAC: 408 flags, then the first of a 52nd word
        extraFlags = 1;
    } else if (dataKind == 2) {
        fullWords = 256;  // LAC and FRAC: 2048 flags
    } else {
        out_error("dataType incorrect", kRoutine, kSource, 0, " ");
    }
    const std::size_t count = static_cast<std::size_t>(8 * fullWords + extraFlags);
    if (flags.size() < count)
        out_error("Flag array shorter than the line", kRoutine, kSource, 1,
                  std::to_string(flags.size()) + " for " + std::to_string(count) + " pixels");

    std::size_t n = 0;
    for (std::int32_t w = 0; w < fullWords; ++w) {
        const auto word = static_cast<std::uint16_t>(header2short(offset + 2 * w, record, little_endian, kRoutine));
        for (int shift = 14; shift >= 0; shift -= 2) flags[n++] = static_cast<std::int16_t>((word >> shift) & 3);
    }
    if (extraFlags == 1) {
        const auto word =
            static_cast<std::uint16_t>(header2short(offset + 2 * fullWords, record, little_endian, kRoutine));
        flags[n] = static_cast<std::int16_t>((word >> 14) & 3);
    }
}

}  // namespace VOND_LoadAVHRRLevel1B
