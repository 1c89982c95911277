/*
 * Navigates "ABIS" images on a fixed geostationary scan grid. nv1iniabis with IFUNC 1 reads the
 * block into the shared State. nv1saeabis and nv1easabis refuse until that load has been done.
 * They convert between image coordinates, which are four times finer than the grid, and grid line
 * and column, and leave the earth geometry to ImFixedGrid. nv1optabis answers "ANG" itself and
 * passes every other option to the grid.
 */
#include "imago/nv1abis.hpp"

#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImFixedGrid.hpp"
#include "imago/ImMessages.hpp"

namespace nv1abis {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr float kSatHeight = 35785.844f;  // above the equator, km
constexpr float kEquatorKm = 6378.155f;
constexpr float kFlattening = 0.003367f;

ImFixedGrid::Grid abis_grid(const State& s)
{
    return ImFixedGrid::scan_grid(s.step, s.re, s.rp, kSatHeight, kFlattening);
}

}  // namespace

std::int32_t nv1iniabis(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        if (iparms.size() < 11 || iparms[0] != ImByteOrder::lit("ABIS")) return -1;
        // Working on a copy keeps mode and the sun cache from the current state; only the copy's
        // fields below change.
        State n = s;
        n.loaded = true;
        n.a = iparms[3];
        n.b = iparms[4];
        n.c = iparms[5];
        float angle = kBuiltInScanAngle;
        n.s1 = kBuiltInGridSteps;
        n.s2 = kBuiltInImageSteps;
        // All three words must be nonzero, or the built-in grid is used for all three.
        if (iparms[10] != 0 && iparms[7] != 0 && iparms[8] != 0) {
            n.s1 = iparms[7];
            n.s2 = iparms[8];
            angle = static_cast<float>(iparms[10]) / 10000.0f;
        }
        // With the built-in values, 17.76 / 5535 gives about 0.00321 degrees per grid step.
        n.step = angle / static_cast<float>(n.s1);
        n.re = kEquatorKm;
        // Both radii are reset on each load, which ends any raise made by "HGT ".
        n.rp = 6356.752f;
        n.sub_lon = ImEarthSun::flalo(iparms[6]);
        s = n;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saeabis(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    // Element 11070 with S1 = 5535 gives 2767.5 - 2767.5 = 0, the grid's centre column.
    const float xr = static_cast<float>(s.s1) * 0.5f - elem / 4.0f;
    const float yr = (static_cast<float>(s.s2) - line) / 4.0f - static_cast<float>(s.c) - static_cast<float>(s.b) +
                     static_cast<float>(s.a);
    float glat = 0.0f;
    float west = 0.0f;
    // On failure, lat, lon and z keep their previous values.
    if (!ImFixedGrid::seen_point(abis_grid(s), yr, xr, s.sub_lon, glat, west)) return -1;
    if (s.mode == kXyz) {
        ImMessages::ddest("CALL NLLXYZ", 0);
        ImEarthSun::nllxyz(glat, west, lat, lon, z);
    } else {
        lat = glat;
        lon = west;
    }
    return 0;
}

std::int32_t nv1easabis(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float gl = 0.0f;
    float gc = 0.0f;
    if (!s.loaded || !ImFixedGrid::scan_input(abis_grid(s), s.mode == kXyz, lat, lon, z, s.sub_lon, gl, gc)) return -1;
    // This inverts the column formula of nv1saeabis.
    elem = (static_cast<float>(s.s1) * 0.5f - gc) * 4.0f;
    // This inverts the line formula of nv1saeabis, taking the grid line gl back to an image line.
    line = static_cast<float>(s.s2) -
           4.0f * (static_cast<float>(s.c) + gl + static_cast<float>(s.b) - static_cast<float>(s.a));
    return 0;
}

void satellite_position(const State& s, float pos[3])
{
    // sub_lon is west positive, so negating it gives the east longitude, in radians.
    const float east = -s.sub_lon * ImFixedGrid::kCdr;
    // The satellite's distance, about 6.611 earth radii.
    const float radii = 42164.365f / 6378.137f;
    pos[0] = std::cos(east) * radii;
    pos[1] = std::sin(east) * radii;
    pos[2] = 0.0f;
}

std::int32_t nv1optabis(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "ANG", 3)) {
        float pos[3];
        satellite_position(s, pos);
        return ImNavContract::angle_option(s.sun, pos, xin, xout);
    }
    // Every option other than "ANG" goes to the grid, using the current, possibly raised, radii.
    return ImFixedGrid::scan_option(s.re, s.rp, s.sub_lon, cfunc, xin, xout);
}

}  // namespace nv1abis
