/*
 * Implements the planet model over a handle table of PlanetRecord that the caller owns. M0PLinit
 * stores a named ellipsoid under a handle, and every other entry reads its radii back through
 * pl_record and pl_shape. Point conversions pass through the spherical triple (longitude,
 * geocentric latitude, radius). Geodetic triples enter through M0PLllh_adr and leave through the
 * iterative M0PLadr_llh. Celestial frames are reached by shifting the longitude, or turning about
 * z, by the vernal-equinox angle of M0PLverneq. The down vector, the horizon angle and the ray
 * intersection all build on these conversions and radii.
 */
#include "imago/ImPlanet.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "imago/ImEarthSun.hpp"

namespace ImPlanet {

namespace {

using ImPointVector::M0adr_xyz;
using ImPointVector::M0xyz_adr;

// The horizon angle's right angle, as the model has always written it.
constexpr double kPlRightAngle = 1.57079632679487;

PlanetRecord pl_record(const HandleTable* planets, std::int32_t handle)
{
    PlanetRecord r;
    // A handle absent from the table yields zero radii and an empty name rather than an error.
    if (ImPointVector::M0NDget(planets, handle, sizeof r, &r) != 0) r = PlanetRecord{};
    return r;
}

// The ellipsoid of one handle as M0PLsize reports it: radii a and b in km, eccentricity e and
// flattening f.
struct PlShape {
    double a = 0.0;
    double b = 0.0;
    double e = 0.0;
    double f = 0.0;
};

PlShape pl_shape(const HandleTable* planets, std::int32_t handle)
{
    PlShape s;
    M0PLsize(planets, handle, s.a, s.b, s.e, s.f);
    return s;
}

// Radius of the surface point at geocentric latitude psi.
double pl_surface_radius(const PlShape& s, double psi)
{
    const double c = std::cos(psi);
    // Ellipse in polar form, r = a sqrt((1 - e^2) / (1 - e^2 cos^2 psi)). At the equator (cos 1)
    // this gives a; at a pole (cos 0) it gives a sqrt(1 - e^2) = a (1 - f) = b.
    return s.a * std::sqrt((1.0 - s.e * s.e) / (1.0 - s.e * s.e * c * c));
}

// Types 3 and 4 are the celestial frames, whose longitude is measured from the vernal equinox.
bool pl_celestial(std::int32_t type) { return type == 3 || type == 4; }

}  // namespace

std::int32_t M0PLinit(HandleTable*& planets, std::int32_t handle, std::string_view name)
{
    // The table is created on the first call, so the caller's pointer must start null; later calls
    // reuse it.
    if (planets == nullptr && ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(PlanetRecord)), &planets) != 0)
        return -1;
    std::string lower(name);
    // Names are compared in lower case, so "EARTH" and "Earth" select the same planet, and the
    // stored name is the lowered one.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    PlanetRecord r;
    if (lower == "earth") {
        r.a = 6378.137;
        r.b = 6356.752314;
    } else if (lower == "test") {
        r.a = 6000.0;
        r.b = 3000.0;
    } else if (lower == "spherical_earth") {
        r.a = r.b = ImEarthSun::imearthradius();
    } else {
        // An unknown name returns before anything is stored, so any earlier planet of the handle
        // stays in place.
        return -3;
    }
    // The longest accepted name, "spherical_earth", has 15 characters, so the zero-initialised
    // 16-byte field keeps its terminator.
    std::memcpy(r.name, lower.data(), lower.size());
    // M0NDadd stores a copy, replacing any earlier planet of the same handle.
    return ImPointVector::M0NDadd(planets, handle, &r, sizeof r) == 0 ? 0 : -4;
}

double M0PLsize(const HandleTable* planets, std::int32_t handle, double& a, double& b, double& e, double& f)
{
    const PlanetRecord r = pl_record(planets, handle);
    a = r.a;
    b = r.b;
    f = (a - b) / a;
    // For earth, f = (6378.137 - 6356.752314) / 6378.137 ≈ 0.0033528, which gives e ≈ 0.0818.
    e = std::sqrt((2.0 - f) * f);
    return e;
}

void M0PLllh_adr(const HandleTable* planets, std::int32_t handle, const double llh[3], double adr[3])
{
    const PlShape s = pl_shape(planets, handle);
    const double phi = llh[1], h = llh[2];
    // Geocentric latitude of the surface point under geodetic latitude phi: tan psi = (1 - f)^2
    // tan phi. atan2 keeps the quadrant and copes with phi = ±pi/2.
    const double psi = std::atan2(std::sin(phi) * (1.0 - s.f) * (1.0 - s.f), std::cos(phi));
    const double rs = pl_surface_radius(s, psi);
    // The height runs along the normal, which makes the angle phi - psi with the surface radius,
    // so the law of cosines gives the distance from the centre.
    const double r = std::sqrt(rs * rs + h * h + 2.0 * rs * h * std::cos(phi - psi));
    adr[0] = llh[0];
    // The raised point's geocentric latitude differs from psi by the angle at the centre that
    // faces h in that triangle.
    adr[1] = psi + std::asin(std::sin(phi - psi) * h / r);
    adr[2] = r;
}

void M0PLadr_llh(const HandleTable* planets, std::int32_t handle, const double adr[3], double llh[3])
{
    const PlShape s = pl_shape(planets, handle);
    // For earth the loop stops when psi moves by at most 0.1 / 6356.75 ≈ 1.6e-5 rad, about 0.1 km
    // on the surface.
    const double tolerance = 0.1 / std::min(s.a, s.b);
    const double theta = adr[1], r = adr[2];
    // The first guess takes the surface point straight below along the radius.
    double psi = theta;
    double phi = 0.0, h = 0.0;
    for (int pass = 0; pass < 100; ++pass) {
        const double rs = pl_surface_radius(s, psi);
        phi = std::atan2(std::sin(psi), (1.0 - s.f) * (1.0 - s.f) * std::cos(psi));
        const double delta = phi - psi;
        const double q = r / rs;
        // Solves r^2 = rs^2 + h^2 + 2 rs h cos delta for h, taking the positive root of the same
        // triangle that M0PLllh_adr uses.
        h = rs * (std::sqrt(q * q - std::sin(delta) * std::sin(delta)) - std::cos(delta));
        // The next surface latitude is theta less the centre angle that h subtends; after 100
        // passes the last phi and h stand.
        const double next = theta - std::asin(h * std::sin(delta) / r);
        if (std::fabs(next - psi) <= tolerance) break;
        psi = next;
    }
    llh[0] = adr[0];
    llh[1] = phi;
    llh[2] = h;
}

double M0PLverneq(const HandleTable* /*planets*/, std::int32_t /*handle*/, const DateStamp& instant)
{
    const double jd = ImDateStamp::M0dabtim(instant.day, instant.seconds);
    const double revolutions = (jd - 2442348.0) * (-1.002737909) - 0.598514;
    // fmod keeps the sign of revolutions, so adding 365 lifts the value above zero before the
    // fraction of a turn is taken.
    const double y = std::fmod(revolutions, 365.0) + 365.0;
    double fraction = y - std::floor(y);
    // A fraction above one half becomes negative, so the angle lands in (-pi, pi]. For example y =
    // 365.75 gives 0.75, then -0.25, then -pi/2.
    if (fraction > 0.5) fraction -= 1.0;
    return fraction * 2.0 * std::numbers::pi;
}

Point M0PLpt_convert(const HandleTable* planets, std::int32_t handle, const DateStamp& instant,
                     std::int32_t wanted, const Point& p)
{
    // A point already of the wanted type is returned untouched, without range reduction.
    if (p.type == wanted) return p;
    const double lv = M0PLverneq(planets, handle, instant);
    double c[3] = {p.x, p.y, p.z};
    if (p.type == 1 && wanted == 4) {
        // Planet-fixed to celestial Cartesian turns about z by -lambda_v, which matches right
        // ascension = longitude - lambda_v; the reverse turn below uses +lambda_v.
        ImPointVector::M0zrot(c, c, -lv);
    } else if (p.type == 4 && wanted == 1) {
        ImPointVector::M0zrot(c, c, lv);
    } else {
        // Through the spherical triple of the source's frame.
        double adr[3] = {c[0], c[1], c[2]};
        if (p.type == 0) M0PLllh_adr(planets, handle, c, adr);
        // Types 2 and 3 already are the spherical triple, so adr keeps its copy of them.
        if (p.type == 1 || p.type == 4) M0xyz_adr(c, adr);
        if (!pl_celestial(p.type) && pl_celestial(wanted)) adr[0] -= lv;
        if (pl_celestial(p.type) && !pl_celestial(wanted)) adr[0] += lv;
        if (wanted == 0) {
            M0PLadr_llh(planets, handle, adr, c);
        } else if (wanted == 1 || wanted == 4) {
            M0adr_xyz(adr, c);
        } else {
            c[0] = adr[0];
            c[1] = adr[1];
            c[2] = adr[2];
        }
    }
    Point out{wanted, c[0], c[1], c[2]};
    // The longitude of an angular result is brought into (-pi, pi].
    ImPointVector::M0PTrange(out);
    return out;
}

void M0PLpt_extract(const HandleTable* planets, std::int32_t handle, const DateStamp& instant, std::int32_t wanted,
                    const Point& p, double& x, double& y, double& z)
{
    const Point q = M0PLpt_convert(planets, handle, instant, wanted, p);
    x = q.x;
    y = q.y;
    z = q.z;
}

Vector M0PLvc_convert(const HandleTable* planets, std::int32_t handle, const DateStamp& instant,
                      std::int32_t wanted, const Vector& v)
{
    if (v.type == wanted) return v;
    const double lv = M0PLverneq(planets, handle, instant);
    double c[3] = {v.x, v.y, v.z};
    // This is only a rotation about the shared axis: wanted 4 turns by -lambda_v, and any other
    // wanted type turns by +lambda_v.
    ImPointVector::M0zrot(c, c, wanted == 4 ? -lv : lv);
    return Vector{wanted, c[0], c[1], c[2]};
}

Vector M0PLdown(const HandleTable* planets, std::int32_t handle, const Point& p)
{
    // A geodetic point carries its longitude in x and its latitude in y.
    double lat = p.y, lon = p.x;
    if (p.type != 0) {
        const double c[3] = {p.x, p.y, p.z};
        double adr[3] = {p.x, p.y, p.z};
        if (p.type == 1 || p.type == 4) M0xyz_adr(c, adr);
        double llh[3] = {};
        // The geodetic latitude is needed because the ellipsoid normal points along it, not along
        // the radius.
        M0PLadr_llh(planets, handle, adr, llh);
        lat = llh[1];
        lon = llh[0];
    }
    // For a celestial point the longitude that comes out is right ascension, so the vector is
    // expressed in frame 4.
    return Vector{pl_celestial(p.type) ? 4 : 1, -std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon),
                  -std::sin(lat)};
}

double M0PLhorizon(const HandleTable* planets, std::int32_t handle, const Point& p)
{
    // The instant only turns the longitude, which the height does not depend on.
    const DateStamp any{};
    const Point g = M0PLpt_convert(planets, handle, any, 0, p);
    const double h = g.z;
    // Below the surface the answer is a right angle.
    if (h < 0.0) return kPlRightAngle;
    // The surface point under g, at zero height and as type 2, carries the surface radius in z.
    const Point surface = M0PLpt_convert(planets, handle, any, 2, Point{0, g.x, g.y, 0.0});
    const double rs = surface.z;
    // This equals asin(rs / (rs + h)). Height 0 gives pi/2, and the angle shrinks towards zero as
    // the height grows.
    return kPlRightAngle - std::acos(rs / (rs + h));
}

std::int32_t M0PLintersect(const HandleTable* planets, std::int32_t handle, Point& out, double height,
                           const Point& origin, const Vector& direction)
{
    const PlShape s = pl_shape(planets, handle);
    const double big_a = s.a + height, big_b = s.b + height;
    // Scaling z by A/B turns x^2 + y^2 + (A/B)^2 z^2 = A^2 into a sphere, so the ray gives qa t^2
    // + qb t + qc = 0 in its parameter t.
    const double k = big_a * big_a / (big_b * big_b);
    const double px = origin.x, py = origin.y, pz = origin.z;
    const double vx = direction.x, vy = direction.y, vz = direction.z;
    const double qa = vx * vx + vy * vy + k * vz * vz;
    // A zero direction is no ray.
    if (!(qa > 0.0)) return 0;
    const double qb = 2.0 * (vx * px + vy * py + k * vz * pz);
    const double qc = px * px + py * py + k * pz * pz - big_a * big_a;
    const double d = qb * qb - 4.0 * qa * qc;
    if (d < 0.0) return 0;
    // Taking both roots from q avoids subtracting nearly equal numbers: t1 = q/qa and t2 = qc/q.
    const double q = -0.5 * (qb + (qb >= 0.0 ? 1.0 : -1.0) * std::sqrt(d));
    const double t1 = q / qa;
    const double t2 = qc / q;
    // Both roots negative means the surface lies behind the origin.
    if (t1 < 0.0 && t2 < 0.0) return 0;
    // Roots of opposite sign mean the origin is inside the raised ellipsoid.
    if (t1 * t2 < 0.0) return 0;
    // With both roots ahead, the smaller one is the first crossing; t is measured in lengths of
    // the direction vector.
    const double t = std::min(t1, t2);
    out = Point{origin.type, px + t * vx, py + t * vy, pz + t * vz};
    return 1;
}

}  // namespace ImPlanet
