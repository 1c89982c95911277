/*
 * Navigates MTSAT images on a block-defined grid, with the sub-satellite longitude fixed at
 * kSubLonEast. It reuses the shared fixed-grid routines through grid_of, which folds in the height
 * set by "HGT". Image to earth maps four image pixels to one grid pixel, then does the off-earth
 * test and the longitude conversion itself, wrapping latitude/longitude output below -180. Earth
 * to image turns the input into an east longitude relative to 140.25 and maps the grid back to
 * image pixels. "ANG" uses a fixed satellite position together with the cached sun state.
 */
#include "imago/nv1mtst.hpp"

#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImFixedGrid.hpp"

namespace nv1mtst {

namespace {

constexpr std::int32_t kXyz = 1;

ImFixedGrid::Grid grid_of(const State& s)
{
    return ImFixedGrid::make_grid(s.loff, s.coff, s.lfac, s.cfac, s.height);
}

}  // namespace

std::int32_t nv1inimtst(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    s.mode = 0;
    s.height = 0.0f;
    if (ifunc == 1) {
        // A scaling word of 0 would divide by zero at every pixel.
        if (iparms.size() < 5 || iparms[0] != ImByteOrder::lit("MTST") || iparms[3] == 0 || iparms[4] == 0)
            return -1;
        s.loff = iparms[1];
        s.coff = iparms[2];
        s.lfac = iparms[3];
        s.cfac = iparms[4];
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saemtst(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    // Image 2 is grid 2750, and each four image pixels step one grid pixel back: image 6 gives
    // 2749.
    const float gl = (line - 2.0f) * -0.25f + 2750.0f;
    const float gc = (elem - 2.0f) * -0.25f + 2750.0f;
    float glat = 0.0f;
    float rel = 0.0f;
    ImFixedGrid::grid_to_earth(grid_of(s), gl, gc, glat, rel);
    // Any latitude below -90 from the shared routine is taken as off the earth.
    if (glat < -90.0f) {
        lat = ImFixedGrid::kOffEarth;
        lon = ImFixedGrid::kOffEarth;
        return -1;
    }
    // Adding the fixed east longitude and negating gives west positive: rel 50 gives -190.25,
    // which the latitude/longitude branch raises to 169.75.
    float west = -(rel + kSubLonEast);
    if (s.mode == kXyz) {
        // The x, y, z branch takes the longitude without the wrap.
        ImEarthSun::nllxyz(glat, west, lat, lon, z);
    } else {
        if (west < -180.0f) west += 360.0f;
        lat = glat;
        lon = west;
    }
    return 0;
}

std::int32_t nv1easmtst(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float glat = 0.0f;
    float west = 0.0f;
    if (!ImFixedGrid::earth_input(s.mode == kXyz, lat, lon, z, glat, west)) return -1;
    const float east = -west;
    float gl = 0.0f;
    float gc = 0.0f;
    // East longitude minus the fixed sub-satellite longitude is the offset the grid works in.
    ImFixedGrid::earth_to_grid(grid_of(s), glat, east - kSubLonEast, gl, gc);
    if (gl < 0.0f) return -1;
    // Inverse of the forward step: grid 2750 gives 11002 - 11000 = 2.
    line = 11002.0f - 4.0f * gl;
    elem = 11002.0f - 4.0f * gc;
    return 0;
}

void satellite_position(float pos[3])
{
    constexpr float kAngle = 0.6937684f;  // 180 - 140.25 degrees, in radians
    const float radii = 42164.365f / 6378.137f;
    pos[0] = -std::cos(kAngle) * radii;
    pos[1] = std::sin(kAngle) * radii;
    pos[2] = 0.0f;
}

std::int32_t nv1optmtst(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        if (xout.size() < 2) return -1;
        xout[0] = 0.0f;
        xout[1] = -kSubLonEast;
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "HGT", 3)) {
        if (xin.empty()) return -1;
        s.height = xin[0];
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ANG", 3)) {
        float pos[3];
        satellite_position(pos);
        return ImNavContract::angle_option(s.sun, pos, xin, xout);
    }
    return -1;
}

}  // namespace nv1mtst
