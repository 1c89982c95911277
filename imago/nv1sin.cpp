/*
 * Converts between image line/element and earth coordinates on a sinusoidal grid. decode, called
 * through nv1inisin's load, stores the reference point and a single factor f that serves both
 * lines and elements. nv1saesin and nv1eassin apply f in opposite directions, with the element
 * offset scaled by the cosine of the latitude.
 */
#include "imago/nv1sin.hpp"

#include <cmath>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1sin {

namespace {

constexpr float kRad = 0.01745329f;

bool decode(std::span<const std::int32_t> w, State& s)
{
    const float spacing = static_cast<float>(w[5]) / 1000.0f;
    const float radius = static_cast<float>(w[6]) / 1000.0f;
    // The spacing divides f below.
    if (spacing == 0.0f) return false;
    if (!ImNavContract::map_ellipsoid(radius, static_cast<double>(w[7]) / 1e6, w[9], w[8], s.earth)) return false;
    s.ref_line = static_cast<float>(w[1]);
    s.ref_elem = static_cast<float>(w[2]);
    s.lat0 = ImEarthSun::flalo(w[3]);
    s.lon0 = ImEarthSun::flalo(w[4]);
    // Pixels per degree on a sphere of the block's radius. A radius of 6371 km and a spacing of 1
    // km give about 111.2.
    s.f = kRad * radius / spacing;
    s.sign = ImNavContract::map_sign(w[9]);
    return true;
}

}  // namespace

std::int32_t nv1inisin(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "SIN ", 10, &decode);
}

std::int32_t nv1saesin(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat, float& lon,
                       float& z)
{
    if (!s.loaded) return -1;
    const float glat = (s.ref_line - line) / s.f + s.lat0;
    // The cosine shrinks toward the poles, so delta grows there. A result past 180 degrees, or one
    // that is not a number, lies outside the outline and returns before any output is written.
    const float delta = s.sign * (s.ref_elem - elem) / s.f / std::cos(kRad * glat);
    if (!(std::fabs(delta) <= 180.0f)) return -1;
    const float glon = ImNavContract::half_turn(delta + s.lon0);
    ImNavContract::map_output(s.earth, s.mode, glat, glon, lat, lon, z);
    return std::fabs(glat) > 90.0f || std::fabs(glon) > 180.0f ? -1 : 0;
}

std::int32_t nv1eassin(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                       float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    // Unlike nv1saesin, no range is checked here.
    const float delta = ImNavContract::half_turn(s.sign * (glon - s.lon0));
    line = s.ref_line - (glat - s.lat0) * s.f;
    elem = s.ref_elem - delta * s.f * std::cos(kRad * glat);
    return 0;
}

std::int32_t nv1optsin(State& s, const std::int32_t& cfunc, std::span<const float> /*xin*/, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) return ImNavContract::map_position(s.loaded, s.lat0, s.lon0, xout);
    return 1;
}

}  // namespace nv1sin
