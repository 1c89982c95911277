/*
 * Maps image lines and elements to earth and back on a Mercator grid about a reference latitude.
 * decode turns the block's words into the State's scale factors and ellipsoid, and map_ini runs it
 * for type "MERC" with 10 words; both directions answer -1 until loaded is set. Image to earth
 * inverts the Mercator ordinate measured from the reference line and earth to image applies it.
 * Both use the same fx, fy, sign and reference point, so a change to one formula must be matched
 * in the other.
 */
#include "imago/nv1merc.hpp"

#include <cmath>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1merc {

namespace {

constexpr float kRad = 0.01745329f;

bool decode(std::span<const std::int32_t> w, State& s)
{
    const float lat0 = ImEarthSun::flalo(w[3]);
    const float spacing = static_cast<float>(w[4]) / 1000.0f;
    const float radius = static_cast<float>(w[6]) / 1000.0f;
    // A spacing of 0 or a reference latitude at a pole leaves no scale.
    if (spacing == 0.0f || !(std::fabs(lat0) < 90.0f)) return false;
    if (!ImNavContract::map_ellipsoid(radius, static_cast<double>(w[7]) / 1e6, w[9], w[8], s.earth)) return false;
    s.ref_line = static_cast<float>(w[1]);
    s.ref_elem = static_cast<float>(w[2]);
    s.lat0 = lat0;
    s.lon0 = ImEarthSun::flalo(w[5]);
    // Worked numbers: reference latitude 0, radius 6371 km and spacing 10 km give fy = 637.1 lines
    // per unit of ordinate and fx = 6371 x 0.01745329 / 10, about 11.12 elements per degree.
    s.fy = std::cos(kRad * lat0) * radius / spacing;
    s.fx = radius * kRad / spacing;
    s.sign = ImNavContract::map_sign(w[9]);
    return true;
}

}  // namespace

std::int32_t nv1inimerc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "MERC", 10, &decode);
}

std::int32_t nv1saemerc(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    const float glon = ImNavContract::half_turn(s.sign * (s.ref_elem - elem) / s.fx + s.lon0);
    // At the reference line the ordinate is 0, atan(1) is 45 degrees and the latitude is lat0; one
    // unit of ordinate north (fy lines up) gives 2 x (69.8 - 45) = 49.6 degrees above lat0.
    const float glat = 2.0f * (std::atan(std::exp((s.ref_line - line) / s.fy)) / kRad - 45.0f) + s.lat0;
    // Away from reference latitude 0 the grid runs on past the poles; no earth there.
    if (!(std::fabs(glat) <= 90.0f)) return -1;
    ImNavContract::map_output(s.earth, s.mode, glat, glon, lat, lon, z);
    return 0;
}

std::int32_t nv1easmerc(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    const float delta = ImNavContract::half_turn(s.sign * (glon - s.lon0));
    // The clamp keeps the half angle below 90 degrees at a pole, where the tangent would have no
    // finite logarithm.
    if (glat >= 90.0f) glat = 89.99f;
    if (glat <= -90.0f) glat = -89.99f;
    const float a = ((glat - s.lat0) * 0.5f + 45.0f) * kRad;
    if (a <= 0.0f) return -1;
    // 90 degrees or more north of the reference latitude the tangent is no longer
    // positive and has no logarithm.
    const float t = std::tan(a);
    if (!(t > 0.0f) || !std::isfinite(t)) return -1;
    line = s.ref_line - std::log(t) * s.fy;
    elem = s.ref_elem - delta * s.fx;
    return 0;
}

std::int32_t nv1optmerc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) return ImNavContract::map_position(s.loaded, s.lat0, s.lon0, xout);
    if (ImNavContract::option_is(cfunc, "ORAD")) return s.loaded ? ImNavContract::map_radius(s.earth, xin, xout) : -1;
    return 1;
}

}  // namespace nv1merc
