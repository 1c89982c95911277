/*
 * Navigates a polar stereographic grid. decode checks the block and fills State through the shared
 * map_ini loader, and the navigation calls return -1 until loaded is set. Image to earth measures
 * the pixel's offset from the pole in grid steps, divides by f to get tan of half the colatitude,
 * and takes the longitude from the offset's angle about the central longitude; earth to image runs
 * the same formulas backwards. Both directions pass through the shared map input and output
 * routines, which apply the block's ellipsoid and coordinate choice held in earth.
 */
#include "imago/nv1ps.hpp"

#include <cmath>
#include <limits>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1ps {

namespace {

constexpr float kRad = 0.01745329f;

bool decode(std::span<const std::int32_t> w, State& s)
{
    // A pole word of 0 stands for the north pole, 90 degrees packed as 900000.
    const std::int32_t pole = w[10] == 0 ? 900000 : w[10];
    // The colatitude comes from the two packed words subtracted as integers.
    const std::int64_t apart = static_cast<std::int64_t>(pole) - w[3];
    // The difference of two 32-bit words can need more than 32 bits, so the range is checked
    // before the narrowing cast.
    if (apart < std::numeric_limits<std::int32_t>::min() || apart > std::numeric_limits<std::int32_t>::max())
        return false;
    const float spacing = static_cast<float>(w[4]) / 1000.0f;
    const float radius = static_cast<float>(w[6]) / 1000.0f;
    if (spacing == 0.0f) return false;
    const float chi = kRad * ImEarthSun::flalo(static_cast<std::int32_t>(apart));
    // True to scale at the pole: sin(chi) / tan(chi / 2) tends to 2.
    const float f = chi == 0.0f ? 2.0f * radius / spacing : radius * std::sin(chi) / (spacing * std::tan(chi / 2.0f));
    // Every image-to-earth offset is divided by f, so an infinite, NaN or zero f refuses the
    // block.
    if (!std::isfinite(f) || f == 0.0f) return false;
    if (!ImNavContract::map_ellipsoid(radius, static_cast<double>(w[7]) / 1e6, w[9], w[8], s.earth)) return false;
    s.pole_line = static_cast<float>(w[1]);
    s.pole_elem = static_cast<float>(w[2]);
    s.hemisphere = pole < 0 ? -1.0f : 1.0f;
    s.pole_lat = ImEarthSun::flalo(pole);
    s.chi = chi;
    s.lon0 = ImEarthSun::flalo(w[5]);
    s.f = f;
    s.sign = ImNavContract::map_sign(w[9]);
    return true;
}

}  // namespace

std::int32_t nv1inips(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "PS  ", 11, &decode);
}

std::int32_t nv1saeps(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat, float& lon,
                      float& z)
{
    if (!s.loaded) return -1;
    // In the southern grid the line axis is flipped, so the central longitude runs up the image.
    const float x = (line - s.pole_line) * s.hemisphere / s.f;
    const float y = (s.pole_elem - elem) / s.f;
    // The pole's own pixel skips atan2(0, 0) and takes the central longitude.
    const float psi = x == 0.0f && y == 0.0f ? 0.0f : std::atan2(y, x);
    const float glon = ImNavContract::half_turn(s.sign * psi / kRad + s.lon0);
    const float rho = std::sqrt(x * x + y * y);
    // rho is tan(colatitude / 2), so rho 1 gives 90 - 2 * 45 = 0, the equator.
    const float glat = rho >= 1e-10f ? s.hemisphere * (90.0f - 2.0f * std::atan(rho) / kRad) : 90.0f * s.hemisphere;
    ImNavContract::map_output(s.earth, s.mode, glat, glon, lat, lon, z);
    return 0;
}

std::int32_t nv1easps(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                      float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    const float delta = ImNavContract::half_turn(s.hemisphere * (glon - s.lon0));
    const float a = s.sign * delta * kRad;
    // Half the colatitude measured from the block's pole latitude, matching rho in image to earth.
    const float r = s.f * std::tan((s.pole_lat - glat) * kRad * 0.5f);
    line = r * std::cos(a) + s.pole_line;
    elem = s.pole_elem - r * std::sin(a);
    return 0;
}

std::int32_t nv1optps(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS"))
        return ImNavContract::map_position(s.loaded, s.pole_lat - s.chi / kRad, s.lon0, xout);
    if (ImNavContract::option_is(cfunc, "ORAD")) return s.loaded ? ImNavContract::map_radius(s.earth, xin, xout) : -1;
    // Unknown codes give 1, not -1.
    return 1;
}

}  // namespace nv1ps
