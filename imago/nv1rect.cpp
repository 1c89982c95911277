/*
 * Converts between image line/element and earth coordinates on an evenly spaced latitude/longitude
 * grid. decode, reached through nv1inirect's load, scales the block's words, refuses unusable
 * values and stores the reference point, spacings and sign. nv1saerect applies the linear grid and
 * nv1easrect its inverse from that state. nv1optrect offers the ellipsoid's radius once a block is
 * loaded.
 */
#include "imago/nv1rect.hpp"

#include <cmath>

#include "imago/ImNavContract.hpp"

namespace nv1rect {

namespace {

constexpr std::int32_t kDefaultExponent[6] = {4, 4, 4, 4, 3, 6};

bool decode(std::span<const std::int32_t> w, State& s)
{
    // Word 4 + k is scaled by 10 to the power in word 12 + k (0: the default).
    const auto scaled = [&](std::size_t k) {
        const std::int32_t p = w[11 + k] == 0 ? kDefaultExponent[k] : w[11 + k];
        // Example: word 4 = 405000 with word 12 = 0 takes the default exponent 4, giving 40.5
        // degrees. An extreme exponent can make a value infinite, which the finite test below
        // refuses.
        return static_cast<double>(w[3 + k]) / std::pow(10.0, static_cast<double>(p));
    };
    const double lat0 = scaled(0), lon0 = scaled(1), dlat = scaled(2), dlon = scaled(3);
    const double radius = scaled(4), ecc = scaled(5);
    for (const double v : {lat0, lon0, dlat, dlon, radius, ecc})
        if (!std::isfinite(v)) return false;
    // Both spacings divide in nv1easrect.
    if (dlat == 0.0 || dlon == 0.0) return false;
    if (!ImNavContract::map_ellipsoid(radius, ecc, w[10], w[9], s.earth)) return false;
    s.ref_line = static_cast<float>(w[1]);
    s.ref_elem = static_cast<float>(w[2]);
    s.from_first = w[2] == 1;
    s.sign = ImNavContract::map_sign(w[10]);
    s.lat0 = static_cast<float>(lat0);
    s.lon0 = static_cast<float>(lon0);
    // Shifted so that nv1saerect's from_first formula gives the block's own longitude L at element
    // 1: 180 s + (L - 180 s) - 0 = L.
    if (s.from_first) s.lon0 -= 180.0f * s.sign;
    s.dlat = static_cast<float>(dlat);
    s.dlon = static_cast<float>(dlon);
    return true;
}

}  // namespace

std::int32_t nv1inirect(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "RECT", 17, &decode);
}

std::int32_t nv1saerect(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    const float glat = (s.ref_line - line) * s.dlat + s.lat0;
    const float glon = s.from_first ? s.sign * 180.0f + s.lon0 - s.sign * (elem - 1.0f) * s.dlon
                                    : (s.ref_elem - elem) * s.sign * s.dlon + s.lon0;
    // With from_first, s = +1 and dlon = 1, elements 1 to 361 pass, since glon - lon0 runs from
    // 180 down to -180. Element 362 is refused, and a NaN also fails these tests.
    if (!(std::fabs(glat) <= 90.0f) || !(std::fabs(glon - s.lon0) <= 180.0f)) return -1;
    ImNavContract::map_output(s.earth, s.mode, glat, ImNavContract::half_turn(glon), lat, lon, z);
    return 0;
}

std::int32_t nv1easrect(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    // A single wrap brings the longitude within 180 degrees of lon0, the range nv1saerect accepts.
    if (glon - s.lon0 > 180.0f) glon -= 360.0f;
    else if (glon - s.lon0 < -180.0f) glon += 360.0f;
    line = s.ref_line - (glat - s.lat0) / s.dlat;
    // These are nv1saerect's two longitude formulas solved for the element.
    elem = s.from_first ? 1.0f - (glon - s.lon0 - 180.0f * s.sign) / (s.sign * s.dlon)
                        : s.ref_elem - (glon - s.lon0) / (s.sign * s.dlon);
    return 0;
}

std::int32_t nv1optrect(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    // SPOS gives -1 whether or not a block is loaded.
    if (ImNavContract::option_is(cfunc, "SPOS")) return -1;
    if (ImNavContract::option_is(cfunc, "ORAD")) return s.loaded ? ImNavContract::map_radius(s.earth, xin, xout) : -1;
    return 1;
}

}  // namespace nv1rect
