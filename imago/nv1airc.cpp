#include "imago/nv1airc.hpp"

#include <algorithm>
#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1airc {

namespace {

constexpr double kAircRad = 0.01745329;     // of the walk from a point
constexpr double kAircRadRange = 0.017453292;  // of the range between two points
constexpr double kKmPerDegree = 111.1;
constexpr double kEarthKm = 6371.0;
constexpr double kFeetToKm = 0.0003048;
constexpr double kOneMinute = 0.016667;  // hours
constexpr std::int32_t kAircXyz = 1;
constexpr std::size_t kAircWords = 20;
constexpr int kAircNewtonSteps = 10;      // refinement steps of earth to image at most
constexpr double kAircSettled = 0.01;     // a step below this (lines and elements) ends them
constexpr double kAircDifference = 0.05;  // half the span of the difference quotients
constexpr double kAircLookLimit = 1.5;    // radians: a look this far out meets no ground

// An angle difference brought into -180..180 as the search does it.
double airc_turn(double to, double from)
{
    double d = to - from;
    if (d > 180.0) d = to - (from + 360.0);
    if (d < -180.0) d = to + 360.0 - from;
    return d;
}

double airc_lat(const State& s, double t) { return (t - s.epoch) * s.lat_rate + s.lat0 - s.lat_corr; }
double airc_lon(const State& s, double t) { return (t - s.epoch) * s.lon_rate + s.lon0 - s.lon_corr; }

// The time at which the track passes the point (LAT, LON), from the faster-changing
// coordinate; the other coordinate of the point becomes the track's at that time.
double airc_time(const State& s, double& lat, double& lon)
{
    double t = 0.0;
    if (std::fabs(s.lat_rate) > std::fabs(s.lon_rate)) {
        t = (lat - s.lat0 + s.lat_corr) / s.lat_rate + s.epoch;
        lon = airc_lon(s, t);
    } else {
        t = (lon - s.lon0 + s.lon_corr) / s.lon_rate + s.epoch;
        lat = airc_lat(s, t);
    }
    return t;
}

// The point of the track abeam of the target at RANGE km and AZIMUTH from the
// reference position, seen along HEADING; its time on the track.
double airc_abeam(const State& s, double range, double azimuth, double heading, double& lat, double& lon)
{
    const double along = range * std::cos(airc_turn(azimuth, heading) * kAircRadRange);
    ratollaircnv1(s.ref_lat, s.ref_lon, along, heading, lat, lon);
    return airc_time(s, lat, lon);
}

// Image to earth in 64-bit reals without the scan-angle limit: the point seen at LINE,
// ELEM; false for a look too close to the horizon to meet the ground, or a line or
// element of no number.
bool airc_ground(const State& s, double line, double elem, double& lat, double& lon)
{
    const double a = (elem - s.centre) * s.rad_per_elem;
    if (!(std::fabs(a) <= kAircLookLimit)) return false;
    const double t = (line - s.line0) / s.lines_per_hour + s.t0;
    const TrackPoint p = track_at(s, t);
    ratollaircnv1(p.lat, p.lon, p.altitude * std::tan(a), p.heading - 90.0, lat, lon);
    return std::isfinite(lat) && std::isfinite(lon);
}

// Line and element of the point (LAT, LON) refined from a first estimate by Newton's
// method on image to earth (its Jacobian from central differences): true once a step
// moves both by less than kAircSettled, false when kAircNewtonSteps steps do not get
// there or a step leaves the ground.
bool airc_refine(const State& s, double lat, double lon, double& line, double& elem)
{
    for (int k = 0; k < kAircNewtonSteps; ++k) {
        double lat0 = 0.0, lon0 = 0.0;
        double la[4] = {}, lo[4] = {};
        const double h = kAircDifference;
        if (!airc_ground(s, line, elem, lat0, lon0) || !airc_ground(s, line + h, elem, la[0], lo[0]) ||
            !airc_ground(s, line - h, elem, la[1], lo[1]) || !airc_ground(s, line, elem + h, la[2], lo[2]) ||
            !airc_ground(s, line, elem - h, la[3], lo[3]))
            return false;
        const double lat_l = (la[0] - la[1]) / (2.0 * h), lon_l = std::remainder(lo[0] - lo[1], 360.0) / (2.0 * h);
        const double lat_e = (la[2] - la[3]) / (2.0 * h), lon_e = std::remainder(lo[2] - lo[3], 360.0) / (2.0 * h);
        const double det = lat_l * lon_e - lat_e * lon_l;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
        const double r_lat = lat - lat0;
        const double r_lon = std::remainder(lon - lon0, 360.0);
        const double d_line = (r_lat * lon_e - lat_e * r_lon) / det;
        const double d_elem = (lat_l * r_lon - r_lat * lon_l) / det;
        if (!std::isfinite(d_line) || !std::isfinite(d_elem)) return false;
        line += d_line;
        elem += d_elem;
        if (std::fabs(d_line) < kAircSettled && std::fabs(d_elem) < kAircSettled) return true;
    }
    return false;
}

}  // namespace

TrackPoint track_at(const State& s, double t)
{
    const double dt = t - s.epoch;
    TrackPoint p;
    p.lat = airc_lat(s, t);
    p.lon = airc_lon(s, t);
    p.heading = dt * s.head_rate + s.head0;
    if (p.heading < 0.0) p.heading += 360.0;
    if (p.heading > 360.0) p.heading -= 360.0;
    p.altitude = (dt * s.alt_rate + s.alt0) * kFeetToKm - s.ground;
    return p;
}

void ratollaircnv1(double lat, double lon, double range, double azimuth, double& lat_out, double& lon_out)
{
    const double c = kAircRad * (90.0 - lat);
    const double a = -std::fmod(540.0 - (180.0 + azimuth), 360.0) * kAircRad;
    const double sr = range / kKmPerDegree * kAircRad;
    const double q = std::acos(std::clamp(std::cos(c) * std::cos(sr) + std::cos(a) * std::sin(c) * std::sin(sr), -1.0, 1.0));
    const double e = std::asin(std::clamp(std::sin(sr) * std::sin(a) / std::sin(q), -1.0, 1.0));
    lat_out = 90.0 - q / kAircRad;
    lon_out = (kAircRad * lon - e) / kAircRad;
}

void lltoraaircnv1(double lat1, double lon1, double lat2, double lon2, double& range, double& azimuth)
{
    const double p1 = lat1 * kAircRadRange, l1 = lon1 * kAircRadRange;
    const double p2 = lat2 * kAircRadRange, l2 = lon2 * kAircRadRange;
    const double dx = std::cos(l2) * std::cos(p2) - std::cos(p1) * std::cos(l1);
    const double dy = std::sin(l2) * std::cos(p2) - std::sin(l1) * std::cos(p1);
    const double dz = std::sin(p2) - std::sin(p1);
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    range = 2.0 * std::asin(std::min(d / 2.0, 1.0)) * kEarthKm;
    // Any two points apart have a direction: a threshold of the size of a pixel's ground
    // distance would turn the azimuth of nearby points to 0 or 180 degrees.
    double sa = 0.0;
    if (d > 1e-12) sa = std::clamp(std::sin(l1 - l2) * std::sin(1.570795 - p2) / std::sin(d), -1.0, 1.0);
    double az = std::asin(sa) / kAircRadRange;
    if (p1 > p2) az = 180.0 - az;
    if (az < 0.0) az += 360.0;
    azimuth = std::fmod(az, 360.0);
}

std::int32_t nv1iniairc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        if (iparms.size() < kAircWords || iparms[0] != ImByteOrder::lit("AIRC")) return -1;
        const auto word = [&](std::size_t n) { return iparms[n - 1]; };
        // A scan rate or an element count of 0 would divide every line or element by zero.
        if (word(4) == 0 || word(6) == 0) return -1;
        s.mode = kAircXyz;
        s.t0 = ImEarthSun::ftime(word(3));
        s.lines_per_hour = static_cast<double>(word(4)) * 3600.0 / 1000.0;
        s.rad_per_elem = static_cast<double>(word(5)) * kAircRad / static_cast<double>(word(6));
        s.centre = word(6) / 2;
        s.line0 = word(7);
        s.epoch = static_cast<double>(word(9));
        s.lat_rate = word(10) / 10000.0;
        s.lat0 = word(11) / 10000.0;
        s.lon_rate = word(12) / 10000.0;
        s.lon0 = word(13) / 10000.0;
        s.head_rate = word(14) / 10000.0;
        s.head0 = word(15) / 100.0;
        s.alt_rate = word(16) / 10000.0;
        s.alt0 = static_cast<double>(word(17));
        s.lat_corr = ImEarthSun::flalo(word(18));
        s.lon_corr = ImEarthSun::flalo(word(19));
        s.ground = word(20) / 1000.0;
        s.ref_lat = airc_lat(s, s.t0);
        s.ref_lon = airc_lon(s, s.t0);
        s.ready = true;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saeairc(State& s, const float& line, const float& elem, const float& /*dummy*/, float& out1,
                        float& out2, float& out3)
{
    if (!s.ready) return -1;
    const double a = (static_cast<double>(elem) - s.centre) * s.rad_per_elem;
    if (std::fabs(a) > kMaxScanAngle) return -1;
    double lat = 0.0, lon = 0.0;
    // A line or element of no number has no place.
    if (!airc_ground(s, line, elem, lat, lon)) return -1;
    if (s.mode == kAircXyz) {
        ImEarthSun::llcart(static_cast<float>(lat), static_cast<float>(lon), out1, out2, out3);
    } else {
        out1 = static_cast<float>(lat);
        out2 = static_cast<float>(lon);
    }
    return 0;
}

std::int32_t nv1easairc(State& s, const float& in1, const float& in2, const float& in3, float& line, float& elem,
                        float& /*dummy*/)
{
    // A stationary track has no time for a place, and a scan of no width no element.
    if (!s.ready || (s.lat_rate == 0.0 && s.lon_rate == 0.0) || s.rad_per_elem == 0.0) return -1;
    float plat_f = in1, plon_f = in2;
    if (s.mode == kAircXyz) ImEarthSun::cartll(in1, in2, in3, plat_f, plon_f);
    const double plat = plat_f, plon = plon_f;

    // Along the initial heading to the point abeam of the target, then along the
    // direction to that point, unless it lies within a minute of the reference time.
    double h0 = 0.0, range = 0.0, az = 0.0, unused = 0.0;
    lltoraaircnv1(s.ref_lat, s.ref_lon, s.ref_lat + 0.1 * s.lat_rate, s.ref_lon + 0.1 * s.lon_rate, unused, h0);
    lltoraaircnv1(s.ref_lat, s.ref_lon, plat, plon, range, az);
    double qlat = 0.0, qlon = 0.0;
    double t = airc_abeam(s, range, az, h0, qlat, qlon);
    const double dt = t - s.t0;
    double h1 = 0.0;
    lltoraaircnv1(s.ref_lat, s.ref_lon, qlat, qlon, unused, h1);
    if (std::fabs(dt) < kOneMinute)
        h1 = h0;
    else if (dt < 0.0)
        h1 += 180.0;
    t = airc_abeam(s, range, az, h1, qlat, qlon);

    // Across the local track direction to the target, and back from it onto the track.
    const TrackPoint here = track_at(s, t);
    const TrackPoint before = track_at(s, t - 0.02);
    double r2 = 0.0, y2 = 0.0, y3 = 0.0;
    lltoraaircnv1(qlat, qlon, plat, plon, r2, unused);
    lltoraaircnv1(before.lat, before.lon, qlat, qlon, unused, y2);
    lltoraaircnv1(before.lat, before.lon, plat, plon, unused, y3);
    double turn = y3 - y2;
    if (turn > 180.0) turn -= 360.0;
    if (turn < -180.0) turn += 360.0;
    const double b = -range * std::sin(turn * kAircRadRange) < 0.0 ? -r2 : r2;
    double side = here.heading + 90.0;
    if (side > 360.0) side -= 360.0;
    double flat = 0.0, flon = 0.0;
    ratollaircnv1(plat, plon, b, side, flat, flon);
    t = airc_time(s, flat, flon);

    const TrackPoint foot = track_at(s, t);
    double l = (t - s.t0) * s.lines_per_hour + s.line0;
    double e = s.centre + std::atan(b / foot.altitude) / s.rad_per_elem;

    // The walks above are an approximate inverse of image to earth: they miss the pixel
    // by a line or so on a straight track and by tens of lines where the heading turns.
    // From there, Newton's method on image to earth itself brings the pixel to within a
    // hundredth.
    if (!airc_refine(s, plat, plon, l, e)) return -1;
    line = static_cast<float>(l);
    const double a = (e - s.centre) * s.rad_per_elem;
    if (!(std::fabs(a) <= kMaxScanAngle)) return -1;
    elem = static_cast<float>(e);
    return 0;
}

std::int32_t nv1optairc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        if (xout.size() < 2) return -1;
        xout[0] = static_cast<float>(s.ref_lat);
        xout[1] = static_cast<float>(s.ref_lon);
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "STAT")) {
        if (xin.empty() || xout.size() < 4) return -1;
        const TrackPoint p = track_at(s, xin[0]);
        xout[0] = static_cast<float>(p.lat);
        xout[1] = static_cast<float>(p.lon);
        xout[2] = static_cast<float>(p.heading);
        xout[3] = static_cast<float>(p.altitude);
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ORAD")) {
        if (xin.empty() || xout.empty()) return -1;
        ImEarthSun::llobl(xin[0], xout[0]);
        return 0;
    }
    return 1;
}

}  // namespace nv1airc
