/*
 * Navigates MSG images on a grid whose offsets and scale factors come from the block. The
 * projection both ways is delegated to the shared fixed-grid routines through grid_of, which
 * rebuilds the grid from State on each call, including the current "HGT " height. Image to earth
 * maps image coordinates onto the grid and turns the grid's longitude offset into a west-positive
 * longitude, and earth to image reverses both steps. The "ANG " option places the satellite on the
 * equator at the block's longitude and passes it, with the cached sun state, to the shared angle
 * routine.
 */
#include "imago/nv1msgt.hpp"

#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImFixedGrid.hpp"

namespace nv1msgt {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr float kOrbitEarthRadii = 6.6107635f;

ImFixedGrid::Grid grid_of(const State& s)
{
    return ImFixedGrid::make_grid(s.loff, s.coff, s.lfac, s.cfac, s.height);
}

}  // namespace

std::int32_t nv1inimsgt(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    s.mode = 0;
    // Because this happens before the function code is tested, even a refused load or an IFUNC 2
    // call drops the height.
    s.height = 0.0f;
    if (ifunc == 1) {
        // A scaling word of 0 would divide by zero at every pixel.
        if (iparms.size() < 6 || iparms[0] != ImByteOrder::lit("MSGT") || iparms[3] == 0 || iparms[4] == 0)
            return -1;
        s.loff = iparms[1];
        s.coff = iparms[2];
        s.lfac = iparms[3];
        s.cfac = iparms[4];
        s.sub_lon = static_cast<float>(iparms[5]) / 10000.0f;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saemsgt(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    // The image axis runs the opposite way, three image pixels per grid pixel: image 11136 gives
    // (11136 - 11136 + 3) / 3 = 1.
    const float gl = (11136.0f - line + 1.0f + 2.0f) / 3.0f;
    const float gc = (11136.0f - elem + 1.0f + 2.0f) / 3.0f;
    float glat = 0.0f;
    float rel = 0.0f;
    ImFixedGrid::grid_to_earth(grid_of(s), gl, gc, glat, rel);
    return ImFixedGrid::earth_output(s.mode == kXyz, glat, s.sub_lon - rel, lat, lon, z);
}

std::int32_t nv1easmsgt(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float glat = 0.0f;
    float west = 0.0f;
    if (!ImFixedGrid::earth_input(s.mode == kXyz, lat, lon, z, glat, west)) return -1;
    float gl = 0.0f;
    float gc = 0.0f;
    ImFixedGrid::earth_to_grid(grid_of(s), glat, s.sub_lon - west, gl, gc);
    // A negative grid line from the shared routine is taken as out of view.
    if (gl < 0.0f) return -1;
    // Inverse of the forward step: gl 1 gives 11136 - 1 + 1 = 11136.
    line = 11136.0f - (3.0f * gl - 2.0f) + 1.0f;
    elem = 11136.0f - (3.0f * gc - 2.0f) + 1.0f;
    return 0;
}

void satellite_position(const State& s, float pos[3])
{
    // West-positive degrees become east-positive radians, so x points toward longitude 0 and y
    // toward 90 east.
    const float east = -s.sub_lon * ImFixedGrid::kCdr;
    pos[0] = kOrbitEarthRadii * std::cos(east);
    pos[1] = kOrbitEarthRadii * std::sin(east);
    pos[2] = 0.0f;
}

std::int32_t nv1optmsgt(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        // Codes are tested in order, and a short xout refuses "SPOS" without trying the other
        // codes.
        if (xout.size() < 2) return -1;
        xout[0] = 0.0f;
        xout[1] = s.sub_lon;
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "HGT ")) {
        if (xin.empty()) return -1;
        s.height = xin[0];
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ANG ")) {
        float pos[3];
        satellite_position(s, pos);
        return ImNavContract::angle_option(s.sun, pos, xin, xout);
    }
    return -1;
}

}  // namespace nv1msgt
