// The figure of the earth and the vertical structure of a profile: the radius of the
// reference ellipsoid and normal gravity at a latitude, the heights of the levels of
// a pressure/temperature/humidity profile above the surface by hydrostatic
// integration, and geometric height from geopotential.
#pragma once

#include <optional>
#include <span>

namespace HeskGeopotential {

// Radius of the reference ellipsoid (km) at a latitude in degrees.
double earth_radius(double lat);

// Normal gravity (m s-2) at a latitude in degrees.
double normal_gravity(double lat);

// Heights (km) above the surface of the levels P(1..n), ordered from the top down
// (pressure increasing), with temperatures T (K) and water-vapour mixing ratios Q
// (ppmv); Ps in the unit of P. Z is first set to -1 throughout; levels below the
// surface get 0. Gravity is normal gravity at the latitude when one is given, else
// standard gravity. The fifth argument is accepted and not used: heights are relative
// to the surface. When no level lies above the surface, Z keeps -1 and 0 only.
void geopotential_height(std::span<const float> P, std::span<const float> T, std::span<const float> Q, float Ps,
                         float surface_height, std::span<float> Z, std::optional<float> lat = std::nullopt);

// Geometric height (m) of a geopotential (m2 s-2) at a latitude in degrees.
double geometric_height(float phi, float lat);

}  // namespace HeskGeopotential
