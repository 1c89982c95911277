// Where the sample scene's pixels lie: the geostationary fixed grid in double precision,
// written here on its own so that the scene's truth does not come from the navigation
// the processor uses.
//
// The grid: an ideal view from a satellite on the equator at the orbit radius rs =
// 42164 km, over an ellipsoid of equatorial radius re = 6378.169 km and polar radius
// rp = 6356.766 km; grid line L and column C (infrared pixels counted from the south-east,
// centre 1856) have the scan angles x = (C - 1856) d and y = (L - 1856) d, d =
// 0.0048038797 degrees. The line of sight (1, -tan x, tan y / cos x) from the satellite
// meets the ellipsoid at the distance mu of
//     P = 1 + tan^2 x,  Q = 1 + (re/rp)^2 tan^2 y,  c = (rs/re)^2 - ((rs/re)^2 - 1) P Q,
//     mu = (rs - re sqrt(c)) / (P Q)      (no crossing when c <= 0: off the earth),
// the point (rs - mu, -mu tan x, mu tan y / cos x) in earth-centred km (x towards the
// sub-satellite point, z north); its geodetic latitude is atan((re/rp)^2 z / sqrt(x^2 +
// y^2)) and its longitude east of the sub-satellite point atan2(y, x).
//
// Image coordinates (lines and elements of high-resolution visible pixels from the
// north-west corner, 11136 a line) and grid coordinates: g = (11139 - image) / 3.
//
// The view zenith of a point is the angle between the ellipsoid's normal there
// (geodetic vertical) and the line to the satellite.
#pragma once

namespace SceneGeometry {

inline constexpr double kStep = 0.0048038797;  // degrees of scan angle per grid step
inline constexpr double kGridCentre = 1856.0;
inline constexpr double kRe = 6378.169;  // km
inline constexpr double kRp = 6356.766;  // km
inline constexpr double kRs = 42164.0;   // km, from the earth's centre

struct EarthPoint {
    bool on_earth = false;
    double lat = -999.0;          // geodetic, degrees north
    double lon = -999.0;          // degrees east of the sub-satellite point
    double view_zenith = -999.0;  // degrees
};

EarthPoint grid_to_earth(double line, double column);
// Image line and element (full-disk high-resolution visible pixels) to the earth.
EarthPoint image_to_earth(double line, double element);
// View zenith (degrees) of a point at geodetic latitude lat and longitude lon east of
// the sub-satellite point, on the ellipsoid's surface.
double view_zenith(double lat, double lon);

}  // namespace SceneGeometry
