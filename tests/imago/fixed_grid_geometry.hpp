// The tests' own geometry of a geostationary fixed grid, in 64-bit reals and built
// independently of the navigation modules: the line of sight of a pixel is the nadir
// direction tilted north by the line's scan angle and then turned about the polar axis
// by the column's scan angle; it is intersected with the ellipsoid, and an earth point
// goes back to scan angles through the vector from the satellite to it.
#pragma once

#include <cmath>

namespace fixed_grid_test {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDeg = kPi / 180.0;

inline constexpr float kUnwritten = 12345.0f;

struct View {
    double re = 0.0;          // equatorial radius, km
    double rp = 0.0;          // polar radius, km
    double rs = 42164.0;      // orbit radius, km
    double sub_east = 0.0;    // sub-satellite longitude, degrees east
    double loff = 0.0;        // grid line and column of the centre
    double coff = 0.0;
    double dy = 0.0;          // degrees of scan angle per grid step
    double dx = 0.0;
    double grid_at_zero = 0.0;  // image coordinate i is grid coordinate grid_at_zero + grid_per_image * i
    double grid_per_image = 0.0;
    // What sae leaves in its first two outputs off the earth: the type's markers, or
    // kUnwritten (the value the checks put there first) for a type that writes nothing.
    float off_earth_1 = -999.0f;
    float off_earth_2 = -999.0f;

    double grid(double image) const { return grid_at_zero + grid_per_image * image; }
    double image(double grid) const { return (grid - grid_at_zero) / grid_per_image; }
};

struct Vec {
    double x, y, z;
};

// Line of sight of an image point from the satellite at (rs, 0, 0) (frame turned so
// that the satellite's longitude is 0).
inline Vec line_of_sight(const View& v, double line, double elem)
{
    const double sx = (v.grid(elem) - v.coff) * v.dx * kDeg;  // east-west scan angle
    const double sy = (v.grid(line) - v.loff) * v.dy * kDeg;  // north-south scan angle
    const Vec tilted{-std::cos(sy), 0.0, std::sin(sy)};       // nadir tilted north by sy
    // Turn about the polar axis by sx.
    return {tilted.x * std::cos(sx) - tilted.y * std::sin(sx), tilted.x * std::sin(sx) + tilted.y * std::cos(sx),
            tilted.z};
}

// Image point to geodetic latitude and east longitude; false when the line of sight
// misses the ellipsoid.
inline bool pixel_to_earth(const View& v, double line, double elem, double& lat, double& east)
{
    const Vec d = line_of_sight(v, line, elem);
    const double a2 = v.re * v.re, b2 = v.rp * v.rp;
    // |S + t d| on the ellipsoid: A t^2 + B t + C = 0.
    const double A = (d.x * d.x + d.y * d.y) / a2 + d.z * d.z / b2;
    const double B = 2.0 * v.rs * d.x / a2;
    const double C = v.rs * v.rs / a2 - 1.0;
    const double disc = B * B - 4.0 * A * C;
    if (disc < 0.0) return false;
    const double t = (-B - std::sqrt(disc)) / (2.0 * A);
    const Vec p{v.rs + t * d.x, t * d.y, t * d.z};
    // Geodetic latitude: the direction of the surface normal.
    lat = std::atan2(p.z / b2, std::hypot(p.x, p.y) / a2) / kDeg;
    east = v.sub_east + std::atan2(p.y, p.x) / kDeg;
    return true;
}

// Geodetic latitude and east longitude to image line and element; false when the
// point's tangent plane turns away from the satellite.
inline bool earth_to_pixel(const View& v, double lat, double east, double& line, double& elem)
{
    const double e2 = 1.0 - (v.rp * v.rp) / (v.re * v.re);
    const double phi = lat * kDeg, lam = (east - v.sub_east) * kDeg;
    const double n = v.re / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const Vec p{n * std::cos(phi) * std::cos(lam), n * std::cos(phi) * std::sin(lam), n * (1.0 - e2) * std::sin(phi)};
    const Vec normal{std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
    const Vec to_sat{v.rs - p.x, -p.y, -p.z};
    if (normal.x * to_sat.x + normal.y * to_sat.y + normal.z * to_sat.z <= 0.0) return false;
    const Vec d{-to_sat.x, -to_sat.y, -to_sat.z};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double sy = std::asin(d.z / len);
    const double sx = std::atan2(-d.y, -d.x);
    line = v.image(v.loff + sy / kDeg / v.dy);
    elem = v.image(v.coff + sx / kDeg / v.dx);
    return true;
}

// Arc (degrees) between a point and the sub-satellite point, on a sphere.
inline double arc_from_nadir(const View& v, double lat, double east)
{
    return std::acos(std::cos(lat * kDeg) * std::cos((east - v.sub_east) * kDeg)) / kDeg;
}

// The image point `inside` pixels inside the limb, on the ray from the image centre
// (centre_line, centre_elem) in the direction `angle` (radians, in the image plane).
inline void inside_limb(const View& v, double centre_line, double centre_elem, double angle, double inside,
                        double& line, double& elem)
{
    double lo = 0.0, hi = 8000.0, lat = 0.0, east = 0.0;
    for (int i = 0; i < 60; ++i) {
        const double r = 0.5 * (lo + hi);
        if (pixel_to_earth(v, centre_line + r * std::sin(angle), centre_elem + r * std::cos(angle), lat, east))
            lo = r;
        else
            hi = r;
    }
    line = centre_line + (lo - inside) * std::sin(angle);
    elem = centre_elem + (lo - inside) * std::cos(angle);
}

// Longitude difference folded into (-180, 180].
inline double lon_diff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

}  // namespace fixed_grid_test
