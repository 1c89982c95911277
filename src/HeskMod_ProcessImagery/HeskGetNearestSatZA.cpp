/*
 * Finds the satellite zenith for a forecast grid point by locating the image pixel whose
 * navigation lies nearest to that point. get_nearest_sat_za builds a window at the current pixel
 * and reads its corners A, B and C. nearest_pixel then rotates the sphere so that A sits at
 * latitude 0, longitude 0 and the direction from A to B lies along the equator. It turns the
 * target's offsets in that frame into element and line offsets and refines the estimate by
 * stepping. One Frame serves both the bearing and the search; its turn is set only after the
 * bearing is measured with a turn of 0.
 */
#include "HeskMod_ProcessImagery/HeskGetNearestSatZA.hpp"

#include <algorithm>
#include <cmath>

#include "common/HeskConvert.hpp"

namespace HeskGetNearestSatZA {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Caps the refinement loop; when the cap is reached, the search reports its last pixel.
constexpr int kMaxSteps = 100;
constexpr std::int32_t kWindowSpan = 10;

struct LatLon {
    double lat = 0.0, lon = 0.0;
};

// x points towards latitude 0, longitude 0 and z towards the north pole.
Vec3 unit_vector(double lat, double lon)
{
    const double p = lat * kDegToRad, l = lon * kDegToRad;
    return {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)};
}

// Inverse of unit_vector, but the longitude comes from asin, so it always lies within -90 .. 90
// degrees.
LatLon point_of(const Vec3& v)
{
    const double z = std::clamp(v[2], -1.0, 1.0);
    const double p = std::asin(z);
    double q = v[1] / std::cos(p);
    // Clamps a ratio beyond ±1, whether from rounding or from cos p reaching 0, into the domain of
    // asin.
    if (q >= 1.0) q = 1.0;
    if (q <= -1.0) q = -1.0;
    return {p * kRadToDeg, std::asin(q) * kRadToDeg};
}

bool navigated(double lat, double lon) { return std::isfinite(lat) && std::isfinite(lon) && lat > -998.0 && lon > -998.0; }

// The frame that puts corner A at (0, 0).
struct Frame {
    double lat_a = 0.0, lon_a = 0.0;
    double turn = 0.0;  // rotation about x that lays the element direction along the equator
    // The z rotation by lon_a followed by the y rotation by lat_a carries A itself to (1, 0, 0).
    Vec3 to_frame1(double lat, double lon) const
    {
        Vec3 a, b;
        z_rotate(unit_vector(lat, lon), lon_a, a);
        y_rotate(a, lat_a, b);
        return b;
    }
    // The turn is about the x axis, which passes through A, so A stays at (0, 0).
    LatLon to_frame2(double lat, double lon) const
    {
        Vec3 c;
        x_rotate(to_frame1(lat, lon), turn, c);
        return point_of(c);
    }
};

// Bearing of corner B in frame 1, degrees, before folding.
double raw_azimuth(const Frame& f, const Window& w)
{
    const LatLon b1 = point_of(f.to_frame1(w.lat_b, w.lon_b));
    // Gives 0 for B due east of A and 90 for B due north.
    return std::atan2(b1.lat, b1.lon) * kRadToDeg;
}

// A step of the search along one image axis: the new index within 1 .. n; the offset
// becomes 0 when the index had to be clamped.
void step(std::int32_t& index, double& d, std::int32_t n)
{
    // An offset of at most half a step, or a NaN, leaves the index as it is.
    if (!(std::fabs(d) > 0.5)) return;
    std::int64_t next;
    // Caps huge offsets before rounding; the capped index is outside 1 .. n for any int32 n, so it
    // is then clamped.
    if (std::fabs(d) >= 2.0e9)
        next = d > 0.0 ? 2000000000LL : -2000000000LL;
    else
        next = static_cast<std::int64_t>(index) + hesk::nint(d);
    if (next < 1 || next > n) {
        index = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, 1, n));
        // Counts the clamped axis as settled in the loop's test at the end of this pass.
        d = 0.0;
    } else {
        index = static_cast<std::int32_t>(next);
    }
}

// First index and span of a window of up to 11 along an axis of n, starting at the pixel.
void window_axis(std::int32_t n, std::int32_t at, std::int32_t& first, std::int32_t& span)
{
    // Example: n = 100 and at = 95 give first 90 and span 10, a window of 90 .. 100; for n of 10
    // or less the window is the whole axis.
    if (n < kWindowSpan + 1) {
        first = 1;
        span = n - 1;
    } else {
        first = std::min(at, n - kWindowSpan);
        span = kWindowSpan;
    }
}

}  // namespace

// z_rotate takes longitude a to 0, y_rotate takes latitude a to 0 on the prime meridian, and
// x_rotate turns the bearing by +a.
void z_rotate(const Vec3& v, double a, Vec3& out)
{
    const double c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
    out = {c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]};
}

void y_rotate(const Vec3& v, double a, Vec3& out)
{
    const double c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
    out = {c * v[0] + s * v[2], v[1], -s * v[0] + c * v[2]};
}

void x_rotate(const Vec3& v, double a, Vec3& out)
{
    const double c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
    out = {v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]};
}

double element_azimuth(const Window& w)
{
    const Frame f{w.lat_a, w.lon_a, 0.0};
    const double a = raw_azimuth(f, w);
    // Example: a bearing of -30 gives 210.
    return a < 0.0 ? 180.0 - a : a;
}

bool nearest_pixel(const hesk::Array<float, 2>& lat, const hesk::Array<float, 2>& lon, std::int32_t nelem,
                   std::int32_t nline, double target_lat, double target_lon, const Window& w, std::int32_t& line,
                   std::int32_t& elem)
{
    if (w.elem_span <= 0 || w.line_span <= 0) return false;
    if (!navigated(w.lat_a, w.lon_a) || !navigated(w.lat_b, w.lon_b) || !navigated(w.lat_c, w.lon_c) ||
        !navigated(target_lat, target_lon))
        return false;

    Frame f{w.lat_a, w.lon_a, 0.0};
    // x_rotate by an angle a turns the bearing of a point by +a: a bearing below 0 is
    // turned by 180 - alpha (onto the negative equator), any other by -alpha.
    const double raw = raw_azimuth(f, w);
    // Example: raw 20 gives a turn of -20, putting B at bearing 0; raw -30 gives a turn of 210,
    // putting B at bearing 180.
    f.turn = raw < 0.0 ? 180.0 - raw : -raw;

    const LatLon a2 = f.to_frame2(w.lat_a, w.lon_a);
    const LatLon b2 = f.to_frame2(w.lat_b, w.lon_b);
    const LatLon c2 = f.to_frame2(w.lat_c, w.lon_c);
    // Frame-2 degrees per element along A to B and per line along A to C; either can be negative.
    const double se = (b2.lon - a2.lon) / w.elem_span;
    const double sl = (c2.lat - a2.lat) / w.line_span;
    if (!(std::isfinite(se) && std::isfinite(sl) && se != 0.0 && sl != 0.0)) return false;

    const LatLon t2 = f.to_frame2(target_lat, target_lon);
    double de = (t2.lon - a2.lon) / se;
    double dl = (t2.lat - a2.lat) / sl;
    if (!(std::isfinite(de) && std::isfinite(dl))) return false;
    // First estimate: the window's first indices plus the rounded offsets, clamped into the image.
    std::int32_t e = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(w.first_elem) + hesk::nint(de), 1, nelem));
    std::int32_t l = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(w.first_line) + hesk::nint(dl), 1, nline));

    // Each pass measures the remaining offsets again from the current pixel's own navigation; an
    // unnavigated pixel ends the search there and is still returned as found.
    for (int k = 0; k < kMaxSteps && (std::fabs(de) > 0.5 || std::fabs(dl) > 0.5); ++k) {
        const double plat = lat(e, l), plon = lon(e, l);
        if (!navigated(plat, plon)) break;
        const LatLon p2 = f.to_frame2(plat, plon);
        de = (t2.lon - p2.lon) / se;
        dl = (t2.lat - p2.lat) / sl;
        step(e, de, nelem);
        step(l, dl, nline);
    }
    line = l;
    elem = e;
    return true;
}

void get_nearest_sat_za(const HeskGlobals::ForecastModelData& fcm, const HeskGlobals::ImageData& image,
                        const HeskPixel::PixelData& pixel, std::int32_t column, std::int32_t row, float& zenith)
{
    const std::int32_t nline = image.Npts.line, nelem = image.Npts.elem;
    zenith = 0.0f;
    // Without a satellite-zenith grid the result stays 0.
    if (!image.SatZA.allocated()) return;
    zenith = image.SatZA(pixel.Pos.elem, pixel.Pos.line);
    if (nline < 2) return;
    // Missing image or forecast navigation keeps the pixel's own zenith.
    if (!(image.Lat.allocated() && image.Lon.allocated() && fcm.Lat.allocated() && fcm.Lon.allocated())) return;

    Window w;
    window_axis(nline, pixel.Pos.line, w.first_line, w.line_span);
    window_axis(nelem, pixel.Pos.elem, w.first_elem, w.elem_span);
    const std::int32_t last_line = w.first_line + w.line_span, last_elem = w.first_elem + w.elem_span;
    w.lat_a = image.Lat(w.first_elem, w.first_line);
    w.lon_a = image.Lon(w.first_elem, w.first_line);
    w.lat_b = image.Lat(last_elem, w.first_line);
    w.lon_b = image.Lon(last_elem, w.first_line);
    w.lat_c = image.Lat(w.first_elem, last_line);
    w.lon_c = image.Lon(w.first_elem, last_line);

    std::int32_t line = 0, elem = 0;
    if (!nearest_pixel(image.Lat, image.Lon, nelem, nline, fcm.Lat(column, row), fcm.Lon(column, row), w, line, elem))
        return;
    const float z = image.SatZA(elem, line);
    // A fill value or a non-finite zenith at the found pixel keeps the pixel's own zenith.
    if (std::isfinite(z) && z > -998.0f) zenith = z;
}

}  // namespace HeskGetNearestSatZA
