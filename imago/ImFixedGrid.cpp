/*
 * Converts between grid line and column and geodetic latitude and longitude for an ideal
 * geostationary view, and wraps those conversions for the scan-angle navigation types. make_grid
 * and scan_grid build the Grid one call uses; grid_to_earth meets the line of sight with the
 * ellipsoid, and earth_to_grid projects a surface point back to scan angles, each in the frame
 * turned by cos_turn and sin_turn. seen_point, seen_output, scan_input, earth_input and
 * earth_output sit on top, converting longitude east of the sub-satellite point to and from west
 * longitude measured from sub_west, and optionally latitude and longitude to and from x, y, z
 * through ImEarthSun.
 */
#include "imago/ImFixedGrid.hpp"

#include <algorithm>
#include <cmath>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace ImFixedGrid {

namespace {
constexpr float kOrbitRadius = 42164.0f;
constexpr float kEquatorKm = 6378.155f;
constexpr float kRadiusRatio = 1.003367f;   // re / rp
}  // namespace

Grid make_grid(const std::int32_t& loff, const std::int32_t& coff, const std::int32_t& lfac,
               const std::int32_t& cfac, const float& height)
{
    Grid g;
    // Offsets are stored in tenths of a step: a LOFF word of 18365 gives 1836.5.
    g.line_offset = static_cast<float>(loff) / 10.0f;
    g.column_offset = static_cast<float>(coff) / 10.0f;
    // A scaling word of 13642337 gives 13.642337 steps per degree, so dy is about 0.0733 degrees
    // per step.
    g.dy = 1.0f / (static_cast<float>(lfac) / 1000000.0f);
    g.dx = 1.0f / (static_cast<float>(cfac) / 1000000.0f);
    g.re = kEquatorKm + height;
    // With height 0, re is 6378.155 and sat_height 35785.845, so rs comes back to 42164 and yk is
    // about 6.611.
    g.sat_height = kOrbitRadius - g.re;
    g.rs = g.sat_height + g.re;
    // rp is about 6356.75 km at height 0; q_factor keeps its default, which is kRadiusRatio
    // squared.
    g.rp = g.re / kRadiusRatio;
    g.yk = g.rs / g.re;
    return g;
}

void grid_to_earth(const Grid& g, const float& line, const float& column, float& lat, float& rel_lon)
{
    // Grid offsets become the two scan angles in radians.
    const float x = (column - g.column_offset) * g.dx * kCdr;
    const float y = (line - g.line_offset) * g.dy * kCdr;
    const float tx = std::tan(x);
    const float ty = std::tan(y);
    const float p = 1.0f + tx * tx;
    const float q = 1.0f + g.q_factor * ty * ty;
    const float yk2 = g.yk * g.yk;
    // The line of sight misses the earth when the quadratic has no root; both forms of
    // the test are made, so rounding can never hand a negative value to the root.
    if (p * q > yk2 / (yk2 - 1.0f) || yk2 < p * q * (yk2 - 1.0f)) {
        lat = kOffEarth;
        rel_lon = kOffEarth;
        return;
    }
    // The smaller root of the quadratic is taken, which is the intersection facing the satellite.
    const float mu = (g.rs - std::sqrt(yk2 - q * p * (yk2 - 1.0f)) * g.re) / (p * q);
    // The point seen, in the frame of the results; the satellite stands at
    // rs (cos_turn, sin_turn, 0).
    const float cr = g.cos_turn;
    const float sr = g.sin_turn;
    const float xt = (tx * sr - cr) * mu + g.rs * cr;
    const float yt = g.rs * sr - (sr + cr * tx) * mu;
    const float zt = mu * ty / std::cos(x);
    // Held within [-1, 1]: at the limb rounding may carry the ratio just past 1.
    const float theta = std::asin(std::clamp(zt / g.rp, -1.0f, 1.0f));
    // theta is the reduced latitude of the surface point; scaling its tangent by re / rp gives the
    // geodetic latitude.
    lat = std::atan(std::tan(theta) * g.re / g.rp) * kCrd;
    rel_lon = std::atan(yt / xt) * kCrd;
}

bool earth_to_grid(const Grid& g, const float& lat, const float& rel_lon, float& line, float& column)
{
    const float phr = lat * kCdr;
    const float lr = rel_lon * kCdr;
    const float theta = std::atan(std::tan(phr) * g.rp / g.re);
    const float ct = std::cos(theta);
    const float xt = g.re * ct * std::cos(lr);
    const float yt = g.re * ct * std::sin(lr);
    const float cr = g.cos_turn;
    const float sr = g.sin_turn;
    // The point faces the satellite S = rs (cr, sr, 0) when the outward normal of the
    // ellipsoid there, (xt/re^2, yt/re^2, zt/rp^2), has a positive product with S - P:
    // rs (cr xt + sr yt) / re^2 - 1 > 0, the point lying on the ellipsoid.
    if (!(g.rs * (cr * xt + sr * yt) > g.re * g.re)) {
        line = kOffEarth;
        column = kOffEarth;
        return false;
    }
    const float zt = g.rp * std::sin(theta);
    const float rs = g.re + g.sat_height;
    const float m = yt - rs * sr;
    const float d = xt - rs * cr;
    // px is the column scan angle and py the line scan angle, both in radians, before scaling back
    // to grid steps.
    const float px = std::atan((cr * m - sr * d) / (m * sr + cr * d));
    const float py = std::atan(std::cos(px) * zt * (sr * std::tan(px) - cr) / d);
    column = px * kCrd / g.dx + g.column_offset;
    line = py * kCrd / g.dy + g.line_offset;
    return true;
}

Grid scan_grid(const float& step, const float& re, const float& rp, const float& sat_height, const float& flattening)
{
    Grid g;
    g.dx = step;
    g.dy = step;
    g.re = re;
    g.rp = rp;
    g.sat_height = sat_height;
    g.rs = re + sat_height;
    g.yk = g.rs / g.re;
    // A flattening of 0.003367 gives about 1.006745, the same factor make_grid keeps by default.
    g.q_factor = (1.0f + flattening) * (1.0f + flattening);
    return g;
}

std::int32_t scan_option(float& re, float& rp, const float& sub_lon, const std::int32_t& cfunc,
                         std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        // -1 when XOUT cannot take both values.
        if (xout.size() < 2) return -1;
        xout[0] = 0.0f;
        xout[1] = sub_lon;
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "HGT ")) {
        if (xin.empty()) return -1;
        re = kEquatorKm + xin[0];
        rp = re / kRadiusRatio;
        return 0;
    }
    // 1 tells the caller that the code is not handled here.
    return 1;
}

bool seen_point(const Grid& g, const float& line, const float& column, const float& sub_west, float& lat,
                float& west)
{
    float glat = 0.0f;
    float rel = 0.0f;
    grid_to_earth(g, line, column, glat, rel);
    // The -999 marker of grid_to_earth fails this test; lat and west are then left as they were.
    if (glat < -900.0f) return false;
    lat = glat;
    west = sub_west - rel;
    return true;
}

std::int32_t seen_output(const Grid& g, const float& line, const float& column, const float& sub_west, bool xyz,
                         float& lat, float& lon, float& z)
{
    float glat = 0.0f;
    float west = 0.0f;
    if (!seen_point(g, line, column, sub_west, glat, west)) return -1;
    return earth_output(xyz, glat, west, lat, lon, z);
}

bool scan_input(const Grid& g, bool xyz, const float& lat, const float& lon, const float& z, const float& sub_west,
                float& line, float& column)
{
    float glat = 0.0f;
    float west = 0.0f;
    // earth_to_grid runs only when the latitude is valid; sub_west - west turns the west-positive
    // longitude back into longitude east of the sub-satellite point.
    return earth_input(xyz, lat, lon, z, glat, west) && earth_to_grid(g, glat, sub_west - west, line, column);
}

bool earth_input(bool xyz, const float& lat, const float& lon, const float& z, float& glat, float& west)
{
    glat = lat;
    west = lon;
    if (xyz) ImEarthSun::nxyzll(lat, lon, z, glat, west);
    return std::fabs(glat) <= 90.0f;
}

std::int32_t earth_output(bool xyz, const float& glat, const float& west, float& lat, float& lon, float& z)
{
    // Below -900 is the off-earth marker from grid_to_earth, so the x, y, z conversion is never
    // asked to handle it.
    if (glat < -900.0f) {
        lat = kOffEarth;
        lon = kOffEarth;
        return -1;
    }
    if (xyz) {
        ImEarthSun::nllxyz(glat, west, lat, lon, z);
    } else {
        lat = glat;
        lon = west;
    }
    return 0;
}

}  // namespace ImFixedGrid
