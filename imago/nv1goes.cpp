#include "imago/nv1goes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImRuntimeUtil.hpp"

namespace nv1goes {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr float kRad = 0.017453292f;        // degrees to radians
constexpr float kEarthTurn = 0.26251617f;   // radians per hour
constexpr float kEquatorKm = 6378.388f;
constexpr float kPoleKm = 6356.912f;
constexpr float kMeanRadius = 6371.221f;
constexpr std::int32_t kMissing = static_cast<std::int32_t>(0x80808080u);

using Vec = std::array<float, 3>;

float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Word N of the block (1-based).
std::int32_t w(std::span<const std::int32_t> block, std::size_t n) { return block[n - 1]; }

// Two-digit years: a year is a leap year when divisible by 4.
std::int32_t year_days(std::int32_t yy) { return yy % 4 == 0 ? 366 : 365; }

// Days from a fixed origin to yyddd, with two-digit years.
std::int32_t day_count(std::int32_t yyddd)
{
    const std::int32_t yy = yyddd / 1000;
    return yyddd % 1000 + 365 * yy - 366 + (yy - 1) / 4 + 1;
}

// Eccentric anomaly of mean anomaly MA by fixed-point iteration (20 steps at most).
double kepler(double ma, double e)
{
    double prev = ma;
    for (int k = 0; k < 20; ++k) {
        const double next = ma + e * std::sin(prev);
        const bool settled = std::fabs(next - prev) < 1e-8;
        prev = next;
        if (settled) break;
    }
    return prev;
}

// The orbit's perifocal axes P and Q (scaled by the semi-major axis), in 32-bit or
// 64-bit reals.
template <typename T>
void perifocal(const Loaded& n, std::array<T, 3>& p, std::array<T, 3>& q)
{
    const T sp = static_cast<T>(n.semi_major) * std::sin(static_cast<T>(n.perigee));
    const T cp = static_cast<T>(n.semi_major) * std::cos(static_cast<T>(n.perigee));
    const T ci = std::cos(static_cast<T>(n.inclination));
    const T si = std::sin(static_cast<T>(n.inclination));
    const T cn = std::cos(static_cast<T>(n.node));
    const T sn = std::sin(static_cast<T>(n.node));
    p = {cp * cn - ci * sp * sn, ci * sp * cn + cp * sn, si * sp};
    q = {-sp * cn - cp * sn * ci, cp * cn * ci - sp * sn, si * cp};
}

// The point (km, earth-fixed) turned into the celestial frame at T hours.
Vec celestial(const Loaded& n, const Vec& point, float t)
{
    const float g = kEarthTurn * t + n.greenwich;
    return {std::cos(g) * point[0] - std::sin(g) * point[1], std::sin(g) * point[0] + std::cos(g) * point[1],
            point[2]};
}

float length(const Vec& v) { return std::sqrt(dot(v, v)); }

// The line of a point seen at T hours: the satellite SAT and the point in the celestial
// frame (V the line from the satellite to it).
float line_at(const Loaded& n, const Vec& v)
{
    const float x3 = dot(n.b[2], v) / length(v);
    const float angle = std::atan2(x3, std::sqrt(n.rfact - x3 * x3)) - n.roasin;
    return n.centre_line - angle / n.per_line;
}

void nllxyz_goes(const Earth& e, float lat, float lon, Vec& out)
{
    const float phi = kRad * lat;
    const float c = std::atan2(std::sin(phi) * e.b2, std::cos(phi) * e.a2);
    const float lam = -lon * kRad;
    const float t = std::tan(c) * std::tan(c);
    const float r = e.ab * std::sqrt((1.0f + t) / (e.b2 + t * e.a2));
    out = {r * std::cos(c) * std::cos(lam), r * std::cos(c) * std::sin(lam), r * std::sin(c)};
}

void nxyzll_goes(const Earth& e, float x, float y, float z, float& lat, float& lon)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        lat = 100.0f;
        lon = 200.0f;
        return;
    }
    const float c = std::atan(z / std::sqrt(x * x + y * y));
    lat = std::atan2(std::sin(c) * e.a2, std::cos(c) * e.b2) / kRad;
    lon = -std::atan2(y, x) / kRad;
}

// Decodes BLOCK into N; false for a block that cannot be navigated.
bool decode(std::span<const std::int32_t> block, Loaded& n)
{
    n.words.assign(block.begin(), block.end());
    n.day = w(block, 2) % 100000;
    n.satellite = w(block, 2) / 100000;
    bool any = false;
    for (std::size_t i = 7; i <= 12; ++i) any = any || w(block, i) > 0;
    if (!any) return false;

    // The image start must be a time of day; a filler or other non-time would put every
    // line years away from the image day.
    if (ImDateTime::ImIsTimeOfDay(w(block, 3)) != 0) return false;

    // Epoch, then the time of perigee passage. The epoch time is hhmm followed by
    // hundredths of a minute (any of 00 to 99), so only its hours and minutes are tested.
    if (w(block, 5) == 0) return false;
    n.perigee_day = icon1goesnv1(w(block, 5));
    if (n.perigee_day < 0) return false;
    const std::int32_t w6 = w(block, 6);
    if (w6 < 0 || w6 / 10000 > 23 || w6 / 100 % 100 > 59) return false;
    n.perigee_time = w6 / 100 * 100 + ImNumberText::iround(0.6f * static_cast<float>(w6 % 100));
    n.semi_major = static_cast<float>(w(block, 7)) / 100.0f;
    n.eccentricity = static_cast<float>(w(block, 8)) / 1000000.0f;
    // A semi-major axis that is not positive has no mean motion; an eccentricity outside
    // [0, 1) takes roots of negative numbers.
    if (!(n.semi_major > 0.0f) || !(n.eccentricity >= 0.0f && n.eccentricity < 1.0f)) return false;
    n.inclination = static_cast<float>(w(block, 9)) / 1000.0f * kRad;
    const float mean_anomaly = static_cast<float>(w(block, 10)) / 1000.0f;
    n.perigee = static_cast<float>(w(block, 11)) / 1000.0f * kRad;
    n.node = static_cast<float>(w(block, 12)) / 1000.0f * kRad;
    epochgoesnv1(n.perigee_day, n.perigee_time, n.semi_major, n.eccentricity, mean_anomaly);
    // The earth's turn and the orbit are counted from the image day and the perigee date:
    // each must be a calendar day the time differences count (no day 0, no day 366 of a
    // common year, no filler), or every position would be NaN.
    if (!ImEarthSun::counted_day(n.day) || !ImEarthSun::counted_day(n.perigee_day)) return false;

    // Spin axis and picture centre.
    if (w(block, 13) == 0 && w(block, 14) == 0 && w(block, 15) == 0) return false;
    const float dec = ImEarthSun::flalo(w(block, 13)) * kRad;
    const float ra = ImEarthSun::flalo(w(block, 14)) * kRad;
    n.centre_line = static_cast<float>(w(block, 15));
    if (w(block, 15) > 999999) n.centre_line /= 10000.0f;
    if (w(block, 16) == 0) return false;
    const float v = static_cast<float>(w(block, 16)) / 1000.0f;
    n.spin_period = v < 300.0f ? 60000.0f / v : v;

    // Scan geometry: lines and elements spaced evenly over the total angles.
    const float line_angle = ImEarthSun::flalo(w(block, 17)) * kRad;
    n.detectors = std::max(1, w(block, 18) / 100000 % 100);
    n.lines = static_cast<float>(n.detectors * (w(block, 18) % 100000));
    const float element_angle = ImEarthSun::flalo(w(block, 19)) * kRad;
    n.elements = static_cast<float>(w(block, 20));
    // One line or element leaves no spacing to divide by; a zero angle none to divide.
    if (!(n.lines > 1.0f) || !(n.elements > 1.0f) || line_angle == 0.0f || element_angle == 0.0f) return false;
    n.per_line = line_angle / (n.lines - 1.0f);
    n.per_element = element_angle / (n.elements - 1.0f);
    n.centre_element = (n.elements + 1.0f) * 0.5f;

    // Attitude.
    const float pitch = ImEarthSun::flalo(w(block, 21)) * kRad;
    const float yaw = ImEarthSun::flalo(w(block, 22)) * kRad;
    const float roll = ImEarthSun::flalo(w(block, 23)) * kRad;
    const float skew = w(block, 29) == kMissing ? 0.0f : static_cast<float>(w(block, 29)) / 100000.0f;
    const float skew_angle = std::atan2(skew, n.per_line / n.per_element);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw - skew_angle), cy = std::cos(yaw - skew_angle);
    const float sr = std::sin(roll), cr = std::cos(roll);
    n.m = {cp * cr, cp * sy * sr + sp * cy, -sr, sy * cr, -sp * cr, cp * cy - sp * sy * sr};
    n.rfact = n.m[4] * n.m[4] + n.m[5] * n.m[5];
    n.roasin = std::atan2(n.m[4], n.m[5]);
    n.hours_per_scan = n.spin_period / 3600000.0f;
    const float sd = std::sin(dec), cd = std::cos(dec), sa = std::sin(ra), ca = std::cos(ra);
    n.b = {Vec{-sa, ca, 0.0f}, Vec{-sd * ca, -sd * sa, cd}, Vec{cd * ca, cd * sa, sd}};

    // Times.
    n.greenwich = ImEarthSun::raerac(n.day, 0, 0.0f) * kRad;
    n.start = ImEarthSun::flalo(w(block, 3));
    n.element_offset = static_cast<float>(w(block, 39)) / 100.0f;
    n.drift = static_cast<float>(w(block, 40)) / 100.0f;
    if ((n.satellite > 25 || n.satellite == 12) && w(block, 31) >= 1) {
        n.first_scan = static_cast<float>(w(block, 31));
        n.first_time = ImEarthSun::flalo(w(block, 32));
        n.last_scan = static_cast<float>(w(block, 35));
        n.last_time = ImEarthSun::flalo(w(block, 36));
    } else {
        n.first_scan = 1.0f;
        n.first_time = n.start;
        n.last_scan = static_cast<float>(w(block, 18) % 100000);
        n.last_time = n.last_scan * n.hours_per_scan + n.start;
    }
    // Earth to image interpolates between the first and the last scan.
    return n.first_scan != n.last_scan;
}

}  // namespace

std::int32_t icon1goesnv1(const std::int32_t& yymmdd)
{
    static constexpr std::array<std::int32_t, 12> kBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int32_t yy = yymmdd / 10000 % 100;
    std::int32_t mm = yymmdd / 100 % 100;
    const std::int32_t dd = yymmdd % 100;
    if (mm > 12) mm = 1;
    if (mm < 1) return -1;
    std::int32_t doy = dd + kBefore[static_cast<std::size_t>(mm - 1)];
    if (yymmdd / 10000 % 4 == 0 && mm > 2) ++doy;
    return yy * 1000 + doy;
}

void epochgoesnv1(std::int32_t& date, std::int32_t& time, const float& semi_major, const float& eccentricity,
                  const float& mean_anomaly)
{
    const float root = std::sqrt(kEquatorKm / semi_major);
    const float n = 0.07436574f * root * root * root;  // radians per minute
    const float m = mean_anomaly * kRad;
    const float h = (m - eccentricity * std::sin(m)) / (60.0f * n);
    float t = ImEarthSun::flalo(time) - h;
    std::int32_t shift = 0;
    if (t > 48.0f) {
        t -= 48.0f;
        shift = 2;
    } else if (t > 24.0f) {
        t -= 24.0f;
        shift = 1;
    } else if (t < -24.0f) {
        t += 48.0f;
        shift = -2;
    } else if (t < 0.0f) {
        t += 24.0f;
        shift = -1;
    }
    time = ImRuntimeUtil::m0itime(t);
    if (shift == 0) return;
    std::int32_t yy = date / 1000;
    std::int32_t day = date % 1000 + shift;
    if (day < 1) {
        yy = (yy + 99) % 100;
        day += year_days(yy);
    } else if (day > year_days(yy)) {
        day -= year_days(yy);
        yy = (yy + 1) % 100;
    }
    date = yy * 1000 + day;
}

void satvecgoesnv1(State& s, const float& t, float& x, float& y, float& z)
{
    const Loaded& n = s.nav;
    Orbit& o = s.orbit;
    if (!o.ready) {
        perifocal(n, o.p, o.q);
        o.s = std::sqrt(1.0f - n.eccentricity) * std::sqrt(1.0f + n.eccentricity);
        o.n = std::sqrt(kEquatorKm / n.semi_major) * 474.33355728020507f / n.semi_major;
        // In 64-bit reals: 1440 x the day count is some 5e7 minutes for a 1995 image,
        // where a 32-bit real steps by 4 minutes (two minutes of orbit, 0.5 degrees).
        o.offset = 1440.0 * static_cast<double>(day_count(n.day)) -
                   (1440.0 * static_cast<double>(day_count(n.perigee_day)) +
                    60.0 * static_cast<double>(ImEarthSun::flalo(n.perigee_time)));
        o.ready = true;
    }
    const double ma = static_cast<double>(o.n) * (60.0 * static_cast<double>(t) + o.offset);
    const double e = kepler(ma, static_cast<double>(n.eccentricity));
    const float u = static_cast<float>(std::cos(e)) - n.eccentricity;
    const float v = o.s * static_cast<float>(std::sin(e));
    x = u * o.p[0] + v * o.q[0];
    y = u * o.p[1] + v * o.q[1];
    z = u * o.p[2] + v * o.q[2];
}

void satposgoesnv1(const State& s, const std::int32_t& time, double& x, double& y, double& z)
{
    const Loaded& n = s.nav;
    std::array<double, 3> p{};
    std::array<double, 3> q{};
    perifocal(n, p, q);
    const double e = n.eccentricity;
    const double a = n.semi_major;
    const double root = std::sqrt(1.0 - e) * std::sqrt(1.0 + e);
    const double mean_motion = std::sqrt(static_cast<double>(kEquatorKm) / a) * 474.33355728020507 / a;
    const double ma = mean_motion * ImEarthSun::timdif(n.perigee_day, n.perigee_time, n.day, time);
    const double ea = kepler(ma, e);
    const double u = std::cos(ea) - e;
    const double v = root * std::sin(ea);
    const double xs = u * p[0] + v * q[0];
    const double ys = u * p[1] + v * q[1];
    const double zs = u * p[2] + v * q[2];
    double g = ImEarthSun::timdif(74001, 0, n.day, time) * 1.00273791 * 3.14159265 / 720.0 + 1.7499486129259751;
    g = std::fmod(g, 2.0 * 3.14159265358979);
    x = std::cos(g) * xs + std::sin(g) * ys;
    y = std::cos(g) * ys - std::sin(g) * xs;
    z = zs;
}

std::int32_t nv1inigoes(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 2) {
        if (iparms.empty()) return 0;
        char code[4];
        std::memcpy(code, &iparms[0], 4);
        if (code[0] == 'L' && code[1] == 'L') s.mode = 0;
        if (code[0] == 'X' && code[1] == 'Y') s.mode = kXyz;
        return 0;
    }
    if (iparms.size() < kBlockWords || iparms[0] != ImByteOrder::lit("GOES")) return -1;
    // The block already in force: nothing to compute again.
    if (s.loaded && std::equal(s.nav.words.begin(), s.nav.words.end(), iparms.begin(), iparms.end())) return 0;
    // The new block is decoded apart, so a refused one leaves the loaded state whole.
    Loaded n;
    if (!decode(iparms, n)) return -1;
    s.nav = std::move(n);
    s.orbit = Orbit{};
    s.earth = Earth{};
    s.loaded = true;
    return 0;
}

std::int32_t nv1saegoes(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    const Loaded& n = s.nav;
    const std::int64_t k = ImNumberText::iround(line);
    const std::int64_t scan = (k - 1) / n.detectors + 1;
    const float t = static_cast<float>(scan) * n.hours_per_scan + n.start;
    Vec sat{};
    satvecgoesnv1(s, t, sat[0], sat[1], sat[2]);

    const float line_angle = (line - n.centre_line) * n.per_line;
    const float rot = std::atan2(dot(n.b[1], sat), dot(n.b[0], sat)) + 3.1415927f;
    const float elem_angle = (elem - n.centre_element + n.element_offset + t * n.drift) * n.per_element - rot;
    const float cl = std::cos(line_angle), sl = std::sin(line_angle);
    const float ce = std::cos(elem_angle), se = std::sin(elem_angle);
    const float w1 = cl * n.m[0] - sl * n.m[1];
    const float w2 = cl * n.m[2] - sl * n.m[3];
    const float w3 = cl * n.m[4] - sl * n.m[5];
    const float emi = ce * w2 - se * w1;
    const float eli = ce * w1 + se * w2;
    Vec d{};
    for (std::size_t i = 0; i < 3; ++i) d[i] = eli * n.b[0][i] + emi * n.b[1][i] + w3 * n.b[2][i];

    // The nearer intersection of the line of sight with the ellipsoid.
    const Earth& e = s.earth;
    const float q = e.b2 / e.a2;
    const float aq = q + (1.0f - q) * d[2] * d[2];
    const float bq = 2.0f * ((sat[0] * d[0] + sat[1] * d[1]) * q + sat[2] * d[2]);
    const float cq = (sat[0] * sat[0] + sat[1] * sat[1]) * q + sat[2] * sat[2] - e.b2;
    const float disc = bq * bq - 4.0f * aq * cq;
    if (!(disc >= 1.0f)) return -1;
    const float step = -(bq + std::sqrt(disc)) / (2.0f * aq);
    const Vec p{sat[0] + step * d[0], sat[1] + step * d[1], sat[2] + step * d[2]};

    // Into the earth-fixed frame of that line's time.
    const float g = kEarthTurn * t + n.greenwich;
    const float x1 = p[0] * std::cos(g) + p[1] * std::sin(g);
    const float y1 = p[1] * std::cos(g) - p[0] * std::sin(g);
    if (s.mode == kXyz) {
        lat = x1;
        lon = y1;
        z = p[2];
    } else {
        nxyzll_goes(e, x1, y1, p[2], lat, lon);
        z = 0.0f;
    }
    return 0;
}

std::int32_t nv1easgoes(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy)
{
    dummy = 0.0f;
    if (!s.loaded) return -1;
    const Loaded& n = s.nav;
    Vec point{lat, lon, z};
    if (s.mode != kXyz) {
        if (!(std::fabs(lat) <= 90.0f)) return -1;
        nllxyz_goes(s.earth, lat, lon, point);
    }

    // The line seen at the first and at the last scan's time, each with the satellite
    // where it is then.
    float lines[2] = {0.0f, 0.0f};
    float distance = 0.0f;  // satellite to point at the last scan
    float sat_radius = 0.0f;
    const float times[2] = {n.first_time, n.last_time};
    for (int pass = 0; pass < 2; ++pass) {
        Vec sat{};
        satvecgoesnv1(s, times[pass], sat[0], sat[1], sat[2]);
        sat_radius = length(sat);
        const Vec at_last = celestial(n, point, times[pass]);
        const Vec v{at_last[0] - sat[0], at_last[1] - sat[1], at_last[2] - sat[2]};
        distance = length(v);
        lines[pass] = line_at(n, v);
    }

    // The scan of the line between the two, its time and the line at that time.
    const std::int64_t k = hesk::trunc_int((lines[0] + lines[1]) * 0.5f);
    const float scan = static_cast<float>((k - 1) / n.detectors);
    const float f = (scan - n.first_scan) / (n.last_scan - n.first_scan);
    const float t = (scan - n.first_scan) * n.hours_per_scan + n.first_time;
    line = lines[0] + f * (lines[1] - lines[0]);

    Vec sat{};
    satvecgoesnv1(s, t, sat[0], sat[1], sat[2]);
    const Vec now = celestial(n, point, t);
    // The point faces the satellite of that time (the earth turned to that time too).
    const Earth& e = s.earth;
    const bool visible = dot(sat, now) >= 0.0001f * e.r * sat_radius + e.r2;

    const float xs1 = dot(n.b[0], sat);
    const float ys2 = dot(n.b[1], sat);
    const Vec v{now[0] - sat[0], now[1] - sat[1], now[2] - sat[2]};
    const float c1 = dot(n.b[0], v);
    const float c2 = dot(n.b[1], v);
    const float c3 = dot(n.b[2], v);
    const float xnorm = std::sqrt(distance * distance - c3 * c3);
    const float x3 = c3 / length(v);
    const float angle = std::atan2(x3, std::sqrt(n.rfact - x3 * x3)) - n.roasin;
    const float cl = std::cos(angle), sl = std::sin(angle);
    const float u = cl * n.m[0] + sl * n.m[1];
    const float wv = cl * n.m[2] + sl * n.m[3];
    const float ynorm = std::sqrt(xs1 * xs1 + ys2 * ys2);
    elem = std::asin((xs1 * c2 - ys2 * c1) / (xnorm * ynorm)) / n.per_element + n.centre_element +
           std::atan2(wv, u) / n.per_element - n.element_offset - t * n.drift;
    return visible ? 0 : -1;
}

std::int32_t nv1optgoes(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        if (!s.loaded || xout.size() < 2) return -1;
        double x = 0, y = 0, z = 0;
        satposgoesnv1(s, ImRuntimeUtil::m0itime(s.nav.start), x, y, z);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return -1;
        nxyzll_goes(s.earth, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), xout[0], xout[1]);
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ANG ")) {
        if (!s.loaded || xin.size() < 4 || xout.size() < 3) return -1;
        // The satellite where it is at that time of the image day, in earth radii.
        double x = 0, y = 0, z = 0;
        satposgoesnv1(s, ImRuntimeUtil::m0itime(xin[1]), x, y, z);
        const float sat[3] = {static_cast<float>(x / 6378.137), static_cast<float>(y / 6378.137),
                              static_cast<float>(z / 6378.137)};
        return ImNavContract::angle_option(s.sun, sat, xin, xout);
    }
    if (ImNavContract::option_is(cfunc, "HGT ")) {
        if (xin.empty()) return -1;
        const float a = kEquatorKm + xin[0];
        const float b = kPoleKm + xin[0];
        s.earth.ab = a * b;
        s.earth.a2 = a * a;
        s.earth.b2 = b * b;
        s.earth.r = kMeanRadius + xin[0];
        s.earth.r2 = s.earth.r * s.earth.r;
        return 0;
    }
    return 1;
}

}  // namespace nv1goes
