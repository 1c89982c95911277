/*
 * Navigates geostationary images on the normalised projection. ini fills State from the block. sae
 * and eas convert through img_to_llgeosnv1 and ll_to_imggeosnv1, and opt reports the sub-satellite
 * point, raises the surface or hands angles to ImNavContract. The projections read only State, so
 * a height set by "HGT" shifts every later conversion until the next ini returns it to 0.
 * Off-earth and out-of-view points come back as -999 pairs, which sae and eas turn into -1.
 */
#include "imago/nv1geos.hpp"

#include <cmath>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"

namespace nv1geos {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr float kPi = 3.1415927f;
constexpr float kOrbit = 42164.0f;           // km from the earth's centre
// With the equatorial radius this gives the constant term of the line-of-sight quadratic, kOrbit2
// - req^2.
constexpr float kOrbit2 = 1.7778029e9f;      // its square
constexpr float kEquatorKm = 6378.169f;
constexpr float kPoleKm = 6356.584f;
constexpr float kAxisRatio2 = 1.006803f;     // (req / rpol)^2
constexpr float kInvAxisRatio2 = 0.993243f;  // (rpol / req)^2
constexpr float kOff = -999.0f;

// Block words hold tenths: a word of 1455 gives 145.5.
float tenth(const std::int32_t& word) { return static_cast<float>(word) / 10.0f; }

}  // namespace

std::int32_t nv1inigeos(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    // These are reset before IFUNC is tested, so a refused load or an unknown IFUNC still leaves
    // latitude/longitude output and zero height. loaded and the earlier block values survive a
    // refusal.
    s.mode = 0;
    s.height = 0.0f;
    if (ifunc == 1) {
        // A scaling factor of 0 would divide by zero at every pixel.
        if (iparms.size() < 7 || iparms[0] != ImByteOrder::lit("GEOS") || iparms[3] == 0 || iparms[4] == 0)
            return -1;
        s.loaded = true;
        s.loff = iparms[1];
        s.coff = iparms[2];
        s.lfac = iparms[3];
        s.cfac = iparms[4];
        s.sub_lon = iparms[5];
        // A factor below 1 counts as 1, so the pixel mapping never divides by zero. With 0 or -3
        // stored, c = 1 and l equals the image line.
        s.resolution = iparms[6] < 1 ? 1 : iparms[6];
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

void img_to_llgeosnv1(const State& s, const float& line, const float& elem, float& lat, float& east)
{
    const float c = static_cast<float>(s.resolution);
    const float l = (c - 1.0f + line) / c;
    const float k = (c - 1.0f + elem) / c;
    const float y = (l - tenth(s.loff)) * 65536.0f / tenth(s.lfac) * kPi / 180.0f;
    const float x = (k - tenth(s.coff)) * 65536.0f / tenth(s.cfac) * kPi / 180.0f;
    const float req = kEquatorKm + s.height;
    const float cd = kOrbit2 - req * req;
    const float cx = std::cos(x);
    const float cy = std::cos(y);
    const float sy = std::sin(y);
    const float a = kOrbit * cx * cy;
    const float b = cy * cy + kAxisRatio2 * sy * sy;
    // This is the discriminant of the quadratic for the distance along the line of sight. A
    // negative value means the line passes beside the earth.
    const float sd = a * a - cd * b;
    if (sd < 0.0f) {
        lat = kOff;
        east = kOff;
        return;
    }
    // The smaller root is the nearer surface, the side facing the satellite.
    const float sn = (a - std::sqrt(sd)) / b;
    const float s1 = kOrbit - sn * cx * cy;
    const float s2 = std::sin(x) * sn * cy;
    const float s3 = -sn * sy;
    const float sxy = std::sqrt(s1 * s1 + s2 * s2);
    east = std::atan(s2 / s1) * 180.0f / kPi + tenth(s.sub_lon);
    // Geocentric to geodetic latitude, scaling the tangent by (req/rpol)^2.
    lat = 180.0f * std::atan(kAxisRatio2 * s3 / sxy) / kPi;
    // The longitude is folded only once, back into -180..180.
    if (east > 180.0f) east -= 360.0f;
    if (east < -180.0f) east += 360.0f;
}

void ll_to_imggeosnv1(const State& s, const float& lat, const float& east, float& line, float& elem)
{
    const float phi = lat * kPi / 180.0f;
    const float lam = east * kPi / 180.0f;
    const float lam0 = tenth(s.sub_lon) * kPi / 180.0f;
    // Geodetic to geocentric latitude, the inverse scaling of img_to_llgeosnv1.
    const float clat = std::atan(kInvAxisRatio2 * std::tan(phi));
    const float req = s.height + kEquatorKm;
    const float req2 = req * req;
    const float rpol = s.height + kPoleKm;
    const float cc = std::cos(clat);
    const float rl = rpol / std::sqrt(1.0f - (req2 - rpol * rpol) / req2 * cc * cc);
    const float r1 = kOrbit - rl * cc * std::cos(lam - lam0);
    const float r2 = -rl * cc * std::sin(lam - lam0);
    const float r3 = rl * std::sin(clat);
    const float rn = std::sqrt(r1 * r1 + r2 * r2 + r3 * r3);
    // The line from the satellite through the point meets the ellipsoid first at the
    // point itself only when the point faces the satellite.
    const float bd = kOrbit * r1;
    const float ad = r3 * r3 * req2 / (rpol * rpol) + r1 * r1 + r2 * r2;
    const float delta = bd * bd - (kOrbit2 - req2) * ad;
    if (delta < 0.0f || rn > rn * bd / ad) {
        line = kOff;
        elem = kOff;
        return;
    }
    const float x = std::atan(-r2 / r1) * 180.0f / kPi;
    const float y = std::asin(-r3 / rn) * 180.0f / kPi;
    const float c = static_cast<float>(s.resolution);
    const float k = tenth(s.coff) + x / 65536.0f * tenth(s.cfac);
    const float l = tenth(s.loff) + y / 65536.0f * tenth(s.lfac);
    // This inverts the forward pixel mapping: with c = 2, k = 100 gives elem = 199, and (2 - 1 +
    // 199)/2 = 100.
    elem = k * c - (c - 1.0f);
    line = l * c - (c - 1.0f);
}

std::int32_t nv1saegeos(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    float glat = 0.0f;
    float east = 0.0f;
    img_to_llgeosnv1(s, line, elem, glat, east);
    // Outputs are west positive, so a longitude of 140 east leaves as -140.
    const float west = -east;
    // -999 marks off-earth, and the caller receives latitude -999 and longitude 999 with -1.
    if (glat < -900.0f) {
        lat = glat;
        lon = west;
        return -1;
    }
    if (s.mode == kXyz) {
        ImEarthSun::nllxyz(glat, west, lat, lon, z);
    } else {
        lat = glat;
        lon = west;
    }
    return 0;
}

std::int32_t nv1easgeos(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float glat = lat;
    float west = lon;
    if (s.mode == kXyz) ImEarthSun::nxyzll(lat, lon, z, glat, west);
    // A latitude beyond the poles (the earth's centre gives 100) names no point.
    if (!s.loaded || !(std::fabs(glat) <= 90.0f)) return -1;
    ll_to_imggeosnv1(s, glat, -west, line, elem);
    // This also catches the -999 line of an out-of-view point.
    return line < 0.0f ? -1 : 0;
}

std::int32_t nv1optgeos(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        if (xout.size() < 2) return -1;
        xout[0] = 0.0f;
        // Latitude 0, then the longitude west positive in whole degrees: a word of 1453 gives
        // 145.3 east, returned as -145.
        xout[1] = -static_cast<float>(hesk::nint(tenth(s.sub_lon)));
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "HGT", 3)) {
        if (xin.empty()) return -1;
        // Kept until the next ini, which resets it. Both projections add it to the radii they use.
        s.height = xin[0];
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ANG", 3)) {
        const float sigma = tenth(s.sub_lon) * kPi / 180.0f;
        // The orbit radius in earth radii; the satellite is placed on the equator at the block's
        // longitude.
        const float radii = 42164.365f / 6378.137f;
        const float pos[3] = {std::cos(sigma) * radii, std::sin(sigma) * radii, 0.0f};
        return ImNavContract::angle_option(s.sun, pos, xin, xout);
    }
    // Unknown option codes give -1 here.
    return -1;
}

}  // namespace nv1geos
