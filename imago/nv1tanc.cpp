/*
 * Converts between image line/element and earth coordinates on a conformal tangent cone. load
 * checks the block and derives the cone's constants once. nv1saetanc turns pixel offsets from the
 * apex into a polar radius and angle and inverts the cone formula; nv1eastanc does the reverse.
 * nv1opttanc reports the standard point or the scale factor. Every entry except nv1initanc returns
 * -6 until a load succeeds. Because a load resets the output to latitude/longitude, IFUNC 2 must
 * come after IFUNC 1 to take effect.
 */
#include "imago/nv1tanc.hpp"

#include <cmath>
#include <string>

#include "common/HeskFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1tanc {

namespace {

constexpr float kRad = 0.017453292f;
constexpr float kPi = 3.1415927f;
constexpr float kEarthRadius = 6371.2f;
constexpr float kMissing = -1e10f;

// An angle in radians brought into (-pi, pi].
float into_turn(float a)
{
    // Only one turn is added or removed, so an angle more than a turn outside the range stays
    // outside it.
    if (a > kPi) return a - 2.0f * kPi;
    if (a <= -kPi) return a + 2.0f * kPi;
    return a;
}

// Colatitude of a latitude from the cone's pole.
float colatitude(const State& s, float lat)
{
    // Measured from the pole on the standard latitude's side, so a southern cone is worked as a
    // mirrored northern one.
    return s.lat0 >= 0.0f ? kPi / 2.0f - lat * kRad : kPi / 2.0f + lat * kRad;
}

// Checks a latitude given to earth to image or "SCAL": -2 out of range, -1 at a pole, 0.
std::int32_t latitude_check(float lat)
{
    // A NaN fails both comparisons and gives -2.
    if (!(lat >= -90.0f && lat <= 90.0f)) return -2;
    return lat == 90.0f || lat == -90.0f ? -1 : 0;
}

// tan(chi / 2) / tan(colat / 2), to the cone constant.
float cone_ratio(const State& s, float chi) { return std::pow(std::tan(chi / 2.0f) / s.tan_half, s.cone); }

void debug_pair(const char* text, float a, float b, int width)
{
    ImMessages::ddest(std::string(text) + hesk::fmt::F(a, width, 4) + hesk::fmt::F(b, width, 4), 0);
}

std::int32_t load(State& s, std::span<const std::int32_t> w)
{
    ImMessages::ddest("tanc nav ini: option=1", 0);
    // A block that is too short or of another type also clears ready, so an earlier load no longer
    // counts.
    if (w.size() < 6 || w[0] != ImByteOrder::lit("TANC")) {
        ImMessages::ddest("tanc nav ini: parameter type bad", 0);
        s.ready = false;
        return -4;
    }
    s.origin_line = static_cast<float>(w[1]) / 10000.0f;
    s.origin_elem = static_cast<float>(w[2]) / 10000.0f;
    s.scale = static_cast<float>(w[3]) / 10000.0f;
    s.lat0 = static_cast<float>(w[4]) / 10000.0f;
    // The range test below rejects -180 itself, so its code is turned into the accepted 180.
    s.lon0 = w[5] == -1800000 ? 180.0f : static_cast<float>(w[5]) / 10000.0f;
    debug_pair(" tanc nav - ini: Lat0, Lon0 ", s.lat0, s.lon0, 12);
    const char* bad = nullptr;
    // A standard latitude of 0 is refused because the cone constant cos(pi/2) would be 0, and
    // nv1saetanc divides by it.
    if (s.scale <= 0.0f) bad = "tanc nav ini: scale is negative";
    else if (s.lat0 <= -90.0f || s.lat0 >= 90.0f) bad = "tanc nav ini: standard lat out of range";
    else if (s.lat0 == 0.0f) bad = " tanc nav ini: standard lat equal to 0 not allowed";
    else if (s.lon0 <= -180.0f || s.lon0 > 180.0f) bad = "tanc nav ini: standard lon out of range";
    if (bad != nullptr) {
        ImMessages::ddest(bad, 0);
        s.ready = false;
        return -3;
    }
    s.stored_lon = -s.lon0 * kRad;
    // For lat0 = 45: colat = pi/4, cone = 0.7071, tan_half = 0.4142 and max_theta = 2.221 radians.
    s.colat = s.lat0 > 0.0f ? kPi / 2.0f - s.lat0 * kRad : kPi / 2.0f + s.lat0 * kRad;
    s.cone = std::cos(s.colat);
    s.tan_colat = std::tan(s.colat);
    s.tan_half = std::tan(s.colat / 2.0f);
    s.max_theta = s.cone * kPi;
    debug_pair(" tanc nav ini:  Colat0, Lon_0 ", s.colat, s.stored_lon, 12);
    debug_pair(" tanc nav ini: Coscl,   Tancl", s.cone, s.tan_colat, 7);
    debug_pair(" tanc nav ini: Tancl2, Mxtheta ", s.tan_half, s.max_theta, 7);
    // A successful load always returns the module to latitude/longitude output.
    s.output = 1;
    s.ready = true;
    return 0;
}

}  // namespace

std::int32_t nv1initanc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) return load(s, iparms);
    if (ifunc == 2) {
        // Only the output changes: a module that no load has readied stays not loaded.
        const std::string code = iparms.empty() ? std::string("    ") : ImByteOrder::clit(iparms[0]);
        if (code.compare(0, 2, "LL") == 0) s.output = 1;
        else if (code.compare(0, 3, "XYZ") == 0) s.output = 0;
        else ImMessages::ddest("option=2 coord " + code + " not supported", 0);
        return 0;
    }
    ImMessages::ddest("tanc nav ini: unrecognized output option", ifunc);
    return -4;
}

std::int32_t nv1saetanc(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    // The outputs are set first, so every failure path returns the missing value in them.
    lat = lon = z = kMissing;
    if (!s.ready) return -6;
    const float dl = line - s.origin_line;
    const float de = elem - s.origin_elem;
    float rho = 0.0f, theta = 0.0f;
    // Within 0.01 pixel of the apex, rho and theta stay 0 instead of taking an arbitrary angle.
    if (!(std::fabs(dl) < 0.01f && std::fabs(de) < 0.01f)) {
        const float dx = dl * s.scale, dy = de * s.scale;
        rho = std::sqrt(dx * dx + dy * dy);
        theta = std::atan2(dy, dx);
    }
    // For a southern cone the angle is measured from the opposite direction: theta 0.5 becomes pi
    // - 0.5, and -0.5 becomes -(pi - 0.5).
    if (s.lat0 < 0.0f) theta = theta > 0.0f ? kPi - std::fabs(theta) : -(kPi - std::fabs(theta));
    // Angles beyond cone x pi fall in the gap of the unrolled cone and have no earth point.
    if (theta <= -s.max_theta || theta > s.max_theta) return -1;
    const float lam = into_turn(theta / s.cone + s.stored_lon);
    const float chi =
        2.0f * std::atan(std::pow(rho / (kEarthRadius * s.tan_colat), 1.0f / s.cone) * s.tan_half);
    float glat = 90.0f - chi / kRad;
    if (s.lat0 < 0.0f) glat = -glat;
    const float glon = -lam / kRad;
    if (s.output == 1) {
        lat = glat;
        lon = glon;
        z = 0.0f;
    } else {
        ImEarthSun::nllxyz(glat, glon, lat, lon, z);
    }
    return 0;
}

std::int32_t nv1eastanc(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& out3)
{
    line = elem = out3 = kMissing;
    if (!s.ready) return -6;
    float glat = lat, glon = lon;
    if (s.output == 0) ImEarthSun::nxyzll(lat, lon, z, glat, glon);
    // Longitudes in (-360, 360] are accepted; a NaN also gives -2.
    if (!(glon > -360.0f && glon <= 360.0f)) return -2;
    const std::int32_t at = latitude_check(glat);
    if (at != 0) return at;
    const float chi = colatitude(s, glat);
    const float lam = into_turn(-glon * kRad);
    // The far pole, at colatitude pi, would make tan(chi / 2) in cone_ratio infinite.
    if (chi == kPi) return -1;
    const float rho = kEarthRadius * s.tan_colat * cone_ratio(s, chi);
    const float theta = s.cone * into_turn(lam - s.stored_lon);
    // Example: with lat0 = 45, a scale of 10 and the point at the standard latitude and longitude,
    // cone_ratio is 1, rho = 6371.2 km and theta is 0. So line = origin_line + 637.12 and elem =
    // origin_elem. For a southern cone, lines run the other way.
    line = (s.lat0 < 0.0f ? -rho : rho) * std::cos(theta) / s.scale + s.origin_line;
    elem = rho * std::sin(theta) / s.scale + s.origin_elem;
    out3 = 0.0f;
    return 0;
}

std::int32_t nv1opttanc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    // Set before the ready test, so every failure leaves the missing value wherever there is room
    // for it.
    if (!xout.empty()) xout[0] = kMissing;
    if (!s.ready) return -6;
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        if (xout.size() < 2) return -5;
        xout[0] = s.lat0;
        xout[1] = s.lon0;
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "SCAL")) {
        if (xin.empty() || xout.empty()) return -5;
        const std::int32_t at = latitude_check(xin[0]);
        if (at != 0) return at;
        const float chi = colatitude(s, xin[0]);
        // The cone's scale factor is sin(colat) x (tan(chi/2)/tan(colat/2))^cone / sin(chi). At
        // the standard latitude it is 1, so XOUT(1) equals the scale.
        xout[0] = std::sin(s.colat) * cone_ratio(s, chi) * s.scale / std::sin(chi);
        return 0;
    }
    // An option not offered returns -5 here, not 1.
    return -5;
}

}  // namespace nv1tanc
