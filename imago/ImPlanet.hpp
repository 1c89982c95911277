// The planet model of the planetary navigation: one named ellipsoid of revolution per
// navigation handle, conversions of points between the five point types
// (ImPointVector), the local down vector, the angular radius of the planet seen from a
// point and the intersection of a line of sight with the raised ellipsoid.
//
// The planets (equatorial radius a, polar radius b, km): "earth" 6378.137 and
// 6356.752314, "test" 6000 and 3000, "spherical_earth" the runtime's earth radius for
// both (ImEarthSun::imearthradius). Flattening f = (a - b) / a, eccentricity
// e = sqrt((2 - f) f).
//
// The celestial frame shares the rotation axis and has x towards the vernal equinox;
// right ascension = longitude - lambda_v, lambda_v (M0PLverneq) being the angle of the
// vernal equinox east of the prime meridian at the instant.
//
// The planet records are kept in a handle table (ImPointVector::HandleTable) that the
// caller owns: M0PLinit creates it at its first use (the pointer starts null) and the
// caller releases it with ImPointVector::M0NDdel. Every operation but M0PLinit expects
// a handle that M0PLinit set up; a handle without a planet has zero radii.
#pragma once

#include <cstdint>
#include <string_view>

#include "imago/ImDateStamp.hpp"
#include "imago/ImPointVector.hpp"

namespace ImPlanet {

using ImDateStamp::DateStamp;
using ImPointVector::HandleTable;
using ImPointVector::Point;
using ImPointVector::Vector;

// One handle's planet: its name in lower case (zero-terminated) and radii (km).
struct PlanetRecord {
    char name[16] = {};
    double a = 0.0;
    double b = 0.0;
};

// 0; -1 the table cannot be created, -3 a name that is not a planet (compared in lower
// case, exactly), -4 the record cannot be stored.
std::int32_t M0PLinit(HandleTable*& planets, std::int32_t handle, std::string_view name);
// a, b (km), eccentricity e and flattening f; returns e.
double M0PLsize(const HandleTable* planets, std::int32_t handle, double& a, double& b, double& e, double& f);
// Geodetic (longitude, latitude, height) to spherical (longitude, geocentric latitude,
// radius), and back (iterated to 0.1 km / min(a, b) rad, at most 100 passes).
void M0PLllh_adr(const HandleTable* planets, std::int32_t handle, const double llh[3], double adr[3]);
void M0PLadr_llh(const HandleTable* planets, std::int32_t handle, const double adr[3], double llh[3]);
// lambda_v (rad, in (-pi, pi]) at the instant.
double M0PLverneq(const HandleTable* planets, std::int32_t handle, const DateStamp& instant);
// The point in type WANTED (angles of types 0, 2, 3 in (-pi, pi]).
Point M0PLpt_convert(const HandleTable* planets, std::int32_t handle, const DateStamp& instant,
                     std::int32_t wanted, const Point& p);
void M0PLpt_extract(const HandleTable* planets, std::int32_t handle, const DateStamp& instant, std::int32_t wanted,
                    const Point& p, double& x, double& y, double& z);
// The vector in frame WANTED (1 or 4).
Vector M0PLvc_convert(const HandleTable* planets, std::int32_t handle, const DateStamp& instant,
                      std::int32_t wanted, const Vector& v);
// Unit vector down the ellipsoid normal at the point, type 4 for a celestial point, else 1.
Vector M0PLdown(const HandleTable* planets, std::int32_t handle, const Point& p);
// Angle (rad) between the directions to the centre and to the horizon seen from the
// point; pi/2 below the surface.
double M0PLhorizon(const HandleTable* planets, std::int32_t handle, const Point& p);
// Nearest intersection of the ray (ORIGIN, DIRECTION: Cartesian coordinates of one
// frame) with the ellipsoid raised by HEIGHT km: 1 with the point (type of ORIGIN) in
// OUT; 0 when the ray misses, the surface is behind it, the origin is inside, or the
// direction is zero.
std::int32_t M0PLintersect(const HandleTable* planets, std::int32_t handle, Point& out, double height,
                           const Point& origin, const Vector& direction);

}  // namespace ImPlanet
