// POD brightness temperatures (range-dependent central wavenumber, table correction of
// the linear calibration) and the POD viewing and solar geometry.
#include <cmath>
#include <cstdint>
#include <string>

#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Radiation constants of the Planck function: kC1 is 2hc^2 and kC2 is hc/k, in units where the
// wavenumber is in cm-1 and the radiance is in mW m-2 sr-1 (cm-1)-1.
constexpr float kC1 = 1.1910427e-5f;  // mW m-2 sr-1 cm4
constexpr float kC2 = 1.4387752f;     // cm K

// Inverts the Planck function as T = c2 nu / ln(1 + c1 nu^3 / R). For example, nu = 927 and R =
// 100 give c1 nu^3 near 9488 and ln(95.88) near 4.563, so T is about 292 K. At nu = 0 the quotient
// is 0/0, which gives NaN.
float planck_temperature(float nu, float R) { return kC2 * nu / std::log(1.0f + kC1 * nu * nu * nu / R); }

constexpr double kPodDegToRad = 0.017453292519943295;
constexpr double kPodRadToDeg = 57.29577951308232;
// The equatorial radius of the ellipsoid in km, with 1 - e^2 on the next line, which give the
// surface point of a pixel.
constexpr double kEquatorialRadius = 6378.137;       // km
constexpr double kOneLessEccentricity2 = 0.9930976905092401;
// The satellite is placed at this fixed distance from the earth's centre, above the given
// sub-point; its real altitude is not used.
constexpr double kOrbitRadius = 7220.0;              // km from the earth's centre

}  // namespace

// ---------------------------------------------------------------------------------
// Brightness temperatures

float convertbtold(float R, std::int32_t nRanges, const hesk::List<float, 4>& rangeLowT,
                   const hesk::List<float, 4>& rangeHighT, const hesk::List<float, 4>& wavenumber)
{
    // The range lists hold four entries, so the count is clamped to 1..4: 0 becomes 1 and 7
    // becomes 4.
    const std::int32_t n = nRanges < 1 ? 1 : (nRanges > 4 ? 4 : nRanges);
    // A first temperature at range 3's wavenumber, used only to choose the range whose wavenumber
    // gives the result.
    const float t0 = planck_temperature(wavenumber(3), R);

    // The first range whose bounds hold t0 decides. If that range has wavenumber 0, the loop stops
    // there and the fallback below chooses instead.
    for (std::int32_t e = 1; e <= n; ++e) {
        if (rangeLowT(e) <= t0 && t0 <= rangeHighT(e)) {
            if (wavenumber(e) != 0.0f) return planck_temperature(wavenumber(e), R);
            break;
        }
    }

    float nu = 0.0f;
    // Below the lowest range, the first range with a positive wavenumber is used. When range 1's
    // wavenumber is zero or negative, range 2 is tested instead.
    if (wavenumber(1) > 0.0f)
        nu = t0 < rangeLowT(1) ? wavenumber(1) : 0.0f;
    else
        nu = t0 < rangeLowT(2) ? wavenumber(2) : 0.0f;
    // Above the last range's high bound, the last range's wavenumber always wins, overriding the
    // choice above.
    if (t0 > rangeHighT(n)) nu = wavenumber(n);

    // A first guess between ranges, or in a range without a wavenumber, takes the
    // wavenumber of the nearest range that has one (the lower on a tie): the inversion
    // at wavenumber 0 has no value.
    if (nu == 0.0f) {
        float best = 0.0f;
        for (std::int32_t e = 1; e <= n; ++e) {
            if (wavenumber(e) == 0.0f) continue;
            // The distance is 0 inside a range, otherwise the gap to the nearer bound.
            const float dist = t0 < rangeLowT(e) ? rangeLowT(e) - t0 : (t0 > rangeHighT(e) ? t0 - rangeHighT(e) : 0.0f);
            // The first candidate is always taken; after that the strict < keeps the lower index
            // on equal distances.
            if (nu == 0.0f || dist < best) {
                nu = wavenumber(e);
                best = dist;
            }
        }
        // Every one of the n ranges has wavenumber 0, so no temperature can be formed.
        if (nu == 0.0f) return kFillReal;
    }
    return planck_temperature(nu, R);
}

float correctbt_table(std::int32_t channel, float T, float tIct, const AvhrrHeaderData& header)
{
    constexpr std::string_view kRoutine = "correctBT_Table";
    // Only channels 4 and 5 have correction tables.
    if (channel != 4 && channel != 5) out_error("Channel No out of range", kRoutine, kSource, 0, " ");
    const auto& table = channel == 4 ? header.btCorrection4 : header.btCorrection5;
    // The ICT columns are clamped to 1..4 and the scene rows are capped at 14. With no scene rows,
    // T is returned uncorrected.
    const std::int32_t m = header.nIctTemps < 1 ? 1 : (header.nIctTemps > 4 ? 4 : header.nIctTemps);
    const std::int32_t r = header.nSceneTemps > 14 ? 14 : header.nSceneTemps;
    if (r < 1) return T;

    // Column interpolation at the line's ICT temperature, done only for the one or two
    // rows the scene temperature needs.
    std::int32_t j = 1;
    // a = 1 and b = 0 select column j alone. Interpolation sets both: with ICT temperatures 10 and
    // 20 and tau = 12.5, a = 0.75 and b = 0.25.
    float a = 1.0f, b = 0.0f;
    if (m > 1) {
        const float tau = tIct - 273.15f;
        // The table's ICT temperatures are compared in degrees Celsius. A NaN or low ICT
        // temperature takes column 1, a high one column m.
        if (std::isnan(tau) || tau <= header.ictTemps(1)) {
            j = 1;
        } else if (tau >= header.ictTemps(m)) {
            j = m;
        } else {
            for (j = 1; j < m; ++j)
                if (header.ictTemps(j) <= tau && tau <= header.ictTemps(j + 1)) break;
            // If no adjacent pair brackets tau, j ends at m with a = 1 and b = 0, so column m is
            // used alone.
            if (j < m) {
                const float u0 = header.ictTemps(j), u1 = header.ictTemps(j + 1);
                a = (u1 - tau) / (u1 - u0);
                b = (tau - u0) / (u1 - u0);
            }
        }
    }
    // When b is 0, column j + 1 is never read, which matters when j = m.
    auto d = [&](std::int32_t k) { return b == 0.0f ? table(k, j) : a * table(k, j) + b * table(k, j + 1); };

    const auto& s = header.sceneTemps;
    // Scene temperatures are in descending order: above the first row or below the last, the end
    // row's correction is applied unchanged.
    if (T >= s(1)) return T + d(1);
    if (T <= s(r)) return T + d(r);
    for (std::int32_t k = 1; k < r; ++k) {
        // Linear interpolation between two rows. With s(k) = 300, s(k+1) = 290 and T = 297, d(k)
        // gets weight 0.7 and d(k+1) gets weight 0.3.
        if (s(k) >= T && T >= s(k + 1)) {
            const float span = s(k) - s(k + 1);
            return T + (T - s(k + 1)) / span * d(k) + (s(k) - T) / span * d(k + 1);
        }
    }
    // Reached when no descending pair brackets T, for example when T is NaN.
    out_error("Missed matching BTs in lookup Table", kRoutine, kSource, 0, " ");
}

// ---------------------------------------------------------------------------------
// Geometry

float get_solar_angle(ByteBuffer record, std::int32_t angleOffset, std::optional<std::int32_t> decimalOffset,
                      std::int32_t anchor, std::int32_t validsolzadecimal)
{
    // The whole-angle byte of the 1-based anchor point, in half-degree steps.
    const auto angle = static_cast<float>(record[static_cast<std::size_t>(angleOffset + anchor - 1)]);
    std::int32_t decimal = 0;
    if (validsolzadecimal != 0 && decimalOffset.has_value()) {
        // Bits counted from the most significant bit of the block's first byte.
        const std::int32_t bit = 3 * (anchor - 1);
        // Each anchor has a 3-bit field starting at bit 3(anchor - 1). A field starting at bit 6
        // or 7 of a byte runs into the next byte, so that byte is joined as the low half of a
        // 16-bit pair.
        const auto at = static_cast<std::size_t>(*decimalOffset + bit / 8);
        const std::uint32_t pair = (static_cast<std::uint32_t>(record[at]) << 8) |
                                   (bit % 8 > 5 ? static_cast<std::uint32_t>(record[at + 1]) : 0u);
        // The shift brings the field to the low three bits. For anchor 3, bit = 6 and the shift is
        // 7, taking the last two bits of the first byte and the top bit of the second.
        decimal = static_cast<std::int32_t>((pair >> (13 - bit % 8)) & 7u);
    }
    // For example, a byte of 91 with a decimal of 3 gives 45.5 + 0.3 = 45.8 degrees.
    return angle * 0.5f + static_cast<float>(decimal) * 0.1f;
}

void rotate_matrix(double lon, double lat, std::span<const double> in, std::span<double> out)
{
    constexpr std::string_view kRoutine = "Rotate_Matrix";
    constexpr std::string_view kImagerySource = "VOND/IMAGO_LoadImagery";
    // Both sizes are checked before first<3>(), which needs at least three elements.
    if (in.size() != 3) out_error("input array not 1x3", kRoutine, kImagerySource, 0, " ");
    if (out.size() != 3) out_error("output array not 1x3", kRoutine, kImagerySource, 0, " ");
    IMAGO_LoadImagery::rotate_to_local(lon, lat, in.first<3>(), out.first<3>());
}

float get_satellite_za(float lon, float lat, float subLon, float subLat)
{
    const double lam = static_cast<double>(lon) * kPodDegToRad;
    const double phi = static_cast<double>(lat) * kPodDegToRad;
    const double lamS = static_cast<double>(subLon) * kPodDegToRad;
    const double phiS = static_cast<double>(subLat) * kPodDegToRad;
    const double sphi = std::sin(phi);
    // The prime-vertical radius of curvature, a / sqrt(1 - e^2 sin^2 phi), at the pixel's geodetic
    // latitude.
    const double n = kEquatorialRadius / std::sqrt(1.0 - (1.0 - kOneLessEccentricity2) * sphi * sphi);
    const double cphi = std::cos(phi);
    const double cphiS = std::cos(phiS);
    // The vector from the pixel on the ellipsoid surface to the satellite, both in earth-centred
    // coordinates. The satellite uses spherical coordinates of its sub-point at the fixed orbit
    // radius.
    const std::array<double, 3> los = {kOrbitRadius * cphiS * std::cos(lamS) - n * cphi * std::cos(lam),
                                       kOrbitRadius * cphiS * std::sin(lamS) - n * cphi * std::sin(lam),
                                       kOrbitRadius * std::sin(phiS) - kOneLessEccentricity2 * n * sphi};
    std::array<double, 3> enu{};
    rotate_matrix(lam, phi, los, enu);
    // The third rotated component is treated as vertical, so the zenith angle is 90 minus the
    // elevation. A satellite straight overhead gives about 0.
    return static_cast<float>(90.0 - std::atan2(enu[2], std::sqrt(enu[0] * enu[0] + enu[1] * enu[1])) * kPodRadToDeg);
}

}  // namespace VOND_LoadAVHRRLevel1B
