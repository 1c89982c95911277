// Geometry of a geostationary fixed grid whose centre and scaling come from the
// navigation block ("MSGT", "MTST"): an ideal view from a satellite on the equator at
// 42164 km from the earth's centre, in which a grid point's two scan angles are
// proportional to its column and line offsets from the grid centre. The earth is an
// ellipsoid of equatorial radius 6378.155 km (plus the height set by "HGT ") and
// flattening 1/1.003367. Steps run in 32-bit reals.
//
// The scan-angle types ("ABIS", "MSAT", "KALP") build their own Grid on the same
// geometry: their orbit, radii and line-of-sight factor are their own, and their scan
// frame may be turned about the polar axis (the satellite then stands that angle east
// of the longitude the results are measured from).
//
// Longitudes here are east of the sub-satellite point (of the frame's reference); each
// type turns them into its own longitudes. Off the earth or out of view both results
// are -999.
#pragma once

#include <cstdint>
#include <span>

namespace ImFixedGrid {

inline constexpr float kCdr = 0.017453292f;  // degrees to radians
inline constexpr float kCrd = 57.295776f;    // radians to degrees
inline constexpr float kOffEarth = -999.0f;

// The grid of one call: centre offsets (grid steps), scaling (degrees per grid step)
// and the ellipsoid and orbit (km).
struct Grid {
    float line_offset = 0.0f;    // LOFF word / 10
    float column_offset = 0.0f;  // COFF word / 10
    float dy = 0.0f;             // 1 / (LFAC word / 1000000)
    float dx = 0.0f;             // 1 / (CFAC word / 1000000)
    float re = 0.0f;             // equatorial radius of the (raised) earth
    float rp = 0.0f;             // polar radius
    float sat_height = 0.0f;     // H = 42164 - re
    float rs = 0.0f;             // orbit radius, H + re
    float yk = 0.0f;             // rs / re
    float q_factor = 1.0067452f;  // (re / rp)^2 of the line-of-sight quadratic
    float cos_turn = 1.0f;        // the scan frame turned east about the polar axis
    float sin_turn = 0.0f;
};

// The grid of the words LOFF, COFF, LFAC, CFAC and a height above the earth (km). The
// scaling words must not be 0 (the types refuse such blocks).
Grid make_grid(const std::int32_t& loff, const std::int32_t& coff, const std::int32_t& lfac,
               const std::int32_t& cfac, const float& height);

// Grid line and column to geodetic latitude and longitude east of the sub-satellite
// point (degrees); -999, -999 when the line of sight misses the earth.
void grid_to_earth(const Grid& g, const float& line, const float& column, float& lat, float& rel_lon);

// Geodetic latitude and longitude east of the sub-satellite point to grid line and
// column; -999, -999 when the point lies beyond the earth's horizon as seen from the
// satellite (the tangent plane of the ellipsoid at the point does not face it).
// The result says whether the point is in view: a grid of the scan-angle types counts
// negative lines and columns too, so the markers alone cannot tell.
bool earth_to_grid(const Grid& g, const float& lat, const float& rel_lon, float& line, float& column);

// The grid of a scan-angle type: STEP degrees of scan angle per grid step both ways
// from a centre at grid 0, the satellite SAT_HEIGHT km above the equator of an
// ellipsoid of radii RE and RP, the line-of-sight factor (1 + FLATTENING)^2, the frame
// not turned.
Grid scan_grid(const float& step, const float& re, const float& rp, const float& sat_height, const float& flattening);

// The options of the scan-angle types without angles of their own: "SPOS" gives (0,
// SUB_LON); "HGT " sets the equatorial radius RE to 6378.155 km plus XIN(1) and the
// polar radius RP to RE / 1.003367; every other code 1 (-1 when XIN or XOUT is short).
std::int32_t scan_option(float& re, float& rp, const float& sub_lon, const std::int32_t& cfunc,
                         std::span<const float> xin, std::span<float> xout);

// Image to earth of the scan-angle types: the grid point (LINE, COLUMN) seen through G
// as geodetic latitude and west longitude, the longitude measured from SUB_WEST (degrees
// west positive); false, with nothing written, when the line of sight misses the earth.
bool seen_point(const Grid& g, const float& line, const float& column, const float& sub_west, float& lat,
                float& west);

// Image to earth of a scan-angle type in its output mode: -1 with nothing written off
// the earth, else 0 with latitude and west longitude, or x, y, z in x, y, z mode.
std::int32_t seen_output(const Grid& g, const float& line, const float& column, const float& sub_west, bool xyz,
                         float& lat, float& lon, float& z);

// Earth to grid of a scan-angle type: the input of its mode (see earth_input), its
// longitude measured from SUB_WEST; false for a latitude beyond the poles or a point
// out of view.
bool scan_input(const Grid& g, bool xyz, const float& lat, const float& lon, const float& z, const float& sub_west,
                float& line, float& column);

// The input of an earth-to-image call as geodetic latitude and west longitude: the
// given pair, or the pair of x, y, z in x, y, z mode. False for a latitude beyond the
// poles (the earth's centre gives 100), which names no point.
bool earth_input(bool xyz, const float& lat, const float& lon, const float& z, float& glat, float& west);

// The output of an image-to-earth call from a grid point's geodetic latitude (below
// -900 when the point is off the earth) and west longitude: -1 with both markers off the
// earth, else 0 with latitude and longitude, or x, y, z in x, y, z mode.
std::int32_t earth_output(bool xyz, const float& glat, const float& west, float& lat, float& lon, float& z);

}  // namespace ImFixedGrid
