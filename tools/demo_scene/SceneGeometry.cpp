#include "demo_scene/SceneGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SceneGeometry {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// View zenith of the surface point (x, y, z) (km, earth-centred, x towards the
// sub-satellite point) seen from the satellite at (rs, 0, 0).
double zenith_at(double x, double y, double z)
{
    // Outward normal of the ellipsoid: the gradient of x^2/re^2 + y^2/re^2 + z^2/rp^2.
    const double nx = x / (kRe * kRe), ny = y / (kRe * kRe), nz = z / (kRp * kRp);
    const double sx = kRs - x, sy = -y, sz = -z;
    const double c = (nx * sx + ny * sy + nz * sz) /
                     (std::sqrt(nx * nx + ny * ny + nz * nz) * std::sqrt(sx * sx + sy * sy + sz * sz));
    return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
}

}  // namespace

EarthPoint grid_to_earth(double line, double column)
{
    EarthPoint p;
    const double x = (column - kGridCentre) * kStep * kDeg;
    const double y = (line - kGridCentre) * kStep * kDeg;
    const double tx = std::tan(x), ty = std::tan(y);
    const double ratio2 = (kRe / kRp) * (kRe / kRp);
    const double yk2 = (kRs / kRe) * (kRs / kRe);
    const double pq = (1.0 + tx * tx) * (1.0 + ratio2 * ty * ty);
    const double c = yk2 - (yk2 - 1.0) * pq;
    if (!(c > 0.0)) return p;
    const double mu = (kRs - kRe * std::sqrt(c)) / pq;
    const double px = kRs - mu, py = -mu * tx, pz = mu * ty / std::cos(x);
    p.on_earth = true;
    p.lat = std::atan(ratio2 * pz / std::sqrt(px * px + py * py)) / kDeg;
    p.lon = std::atan2(py, px) / kDeg;
    p.view_zenith = zenith_at(px, py, pz);
    return p;
}

EarthPoint image_to_earth(double line, double element)
{
    return grid_to_earth((11139.0 - line) / 3.0, (11139.0 - element) / 3.0);
}

double view_zenith(double lat, double lon)
{
    // The surface point of geodetic latitude lat: its parametric latitude b has
    // tan b = (rp/re) tan lat.
    const double b = std::atan(kRp / kRe * std::tan(lat * kDeg));
    const double r = kRe * std::cos(b);
    return zenith_at(r * std::cos(lon * kDeg), r * std::sin(lon * kDeg), kRp * std::sin(b));
}

}  // namespace SceneGeometry
