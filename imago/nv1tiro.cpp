#include "imago/nv1tiro.hpp"

#include <algorithm>
#include <cmath>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImDateStamp.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1tiro {

namespace {

constexpr std::int32_t kTiroXyz = 1;
constexpr float kTiroDeg = 57.29578f;            // degrees per radian of the track geometry
constexpr float kTiroRad = 1.0f / 57.29578f;
constexpr float kTiroEarthKm = 6371.0f;          // sphere of the scan geometry
constexpr float kTiroNmi = 1.853f;               // km per nautical mile
constexpr float kTiroEarthNmi = 3437.748f;       // earth radius in nautical miles
constexpr double kTiroWindowMargin = 0.004;      // days either side of the time window
constexpr float kTiroTurn = 6.283185f;           // largest angle an element set may hold
constexpr double kTiroPerigeeFloorKm = 6378.137;  // equatorial radius: a perigee at or below it is refused

float tiro_dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3f tiro_sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3f tiro_cross(const Vec3f& a, const Vec3f& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float tiro_mag(const Vec3f& a) { return std::sqrt(tiro_dot(a, a)); }

Vec3f tiro_scaled(const Vec3f& a, float f) { return {a[0] * f, a[1] * f, a[2] * f}; }

// atan2(y, x) in degrees; 360 when both are 0.
float darctantironv1(float x, float y)
{
    if (x == 0.0f && y == 0.0f) return 360.0f;
    return std::atan2(y, x) * 57.295780181884766f;
}

float tiro_into_half_turn(float lon)
{
    if (lon > 180.0f) lon -= 360.0f;
    if (lon < -180.0f) lon += 360.0f;
    return lon;
}

// Earth-central angle (degrees) from altitude (nautical miles) and nadir angle (degrees).
// SEEN is false when the look passes beyond the limb (the sine of the zenith angle above
// 1): the angle given then, 90 degrees less the nadir angle, would fold the look back
// onto the earth, nearer nadir the further out it looks.
float rimarctironv1(float altitude, float nadir, bool& seen)
{
    const float a = std::fabs(nadir);
    const float x = (kTiroEarthNmi + altitude) * std::sin(a * kTiroRad) / kTiroEarthNmi;
    seen = !(x > 1.0f);
    const float zenith = std::fabs(x) >= 1.0f ? std::copysign(90.0f, x) : std::asin(x) * kTiroDeg;
    return zenith - a;
}

// Julian day number to year since 1900, month, day and day of the year; zeros outside
// 1 January 1904 to day 2600000.
void julinvtironv1(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& ddd)
{
    year = month = day = ddd = 0;
    if (jd < 2416481 || jd > 2600000) return;
    std::int32_t y = 0;
    ImDateStamp::M0jd_extract(jd, y, month, day);
    year = y - 1900;
    ddd = ImEarthSun::nthday(y, month, day);
}

// The block's elements as the orbit model takes them.
ImBrouwer::Elements tiro_elements(const State& s)
{
    ImBrouwer::Elements el{};
    for (std::size_t k = 0; k < el.size(); ++k) el[k] = static_cast<double>(s.elements[k]);
    return el;
}

// The point's celestial unit vector at T: geocentric latitude PHI (rad), east
// longitude LON (degrees).
Vec3f tiro_point(double t, float phi, float lon)
{
    const float lc = (lon - ImEarthSun::verneq(t)) * kTiroRad;
    return {std::cos(phi) * std::cos(lc), std::cos(phi) * std::sin(lc), std::sin(phi)};
}

// The highest latitude of the track: the orbit searched from the sample of the largest
// latitude for where |latitude| meets the inclination's limit.
float tiro_highest_latitude(State& s, double t_start)
{
    const float limit = std::fabs(std::acos(-std::cos(s.inclination_deg * kTiroRad)) * kTiroDeg);
    double t = t_start;
    double step = 0.001;
    float largest = 0.0f;
    float recorded = 1.0e30f;
    float d_prev = 0.0f;
    for (int k = 0; k < 16; ++k) {
        float lat = 0.0f, lon = 0.0f, radius = 0.0f;
        Vec3f pos{};
        orbit_at(s, t, lat, lon, radius, pos);
        const float d = std::fabs(lat) - limit;
        if (std::fabs(lat) > largest) {
            largest = std::fabs(lat);
            recorded = std::fabs(d);
        }
        if (std::fabs(d) < 1e-4f) break;
        if (k > 0) {
            const double slope = (static_cast<double>(d) - d_prev) / step;
            if (slope == 0.0) break;
            step = std::clamp(-static_cast<double>(d) / slope, -0.005, 0.005);
        }
        if (std::fabs(step) < 1e-5) break;
        d_prev = d;
        t += step;
    }
    return recorded < 0.1f ? std::min(largest, limit) : limit;
}

std::int32_t tiro_load(State& s, std::span<const std::int32_t> w)
{
    s.loaded = false;
    s.mode = 0;
    if (w.size() < 54) return -1;
    const auto word = [&](int k) { return w[static_cast<std::size_t>(k - 1)]; };
    const std::int32_t n = word(13);
    const float line_period = word(53) != 0 ? static_cast<float>(word(53)) * 1e-6f
                                            : static_cast<float>(word(49)) * 0.001f;
    // Each of these would divide by zero or take the root of a negative number.
    if (n <= 0 || !(line_period > 0.0f) || word(14) == 0 || word(7) <= 0 || word(8) < 0 || word(8) >= 1000000)
        return -1;
    // An orbit whose perigee lies inside the earth is no orbit a scanner flies (the orbit
    // model then gives positions of no number).
    if (static_cast<double>(word(7)) / 100.0 * (1.0 - static_cast<double>(word(8)) * 1e-6) <= kTiroPerigeeFloorKm)
        return -1;

    s.cons = ImBrouwer::EarthConstants{};
    s.model = ImBrouwer::BrouwerModel{};
    std::int32_t yy = 0, month = 0, day = 0, yyddd = 0;
    datcontironv1(word(2) % 100000, yy, month, day, yyddd);
    s.t0 = dabtimtironv1(yy, month, day, 0.0, 0.0, static_cast<double>(word(48)) / 1000.0);
    // An image date that names no day (day 0 or beyond the year's last) gives Julian date
    // 0: the orbit would be carried thousands of years back from its epoch.
    if (!(s.t0 > 0.0)) return -1;

    // The element epoch: yymmdd (or ccyymmdd) at hhmmss plus the fraction of word 15.
    const std::int32_t d5 = word(5), t6 = word(6);
    const std::int32_t ey = d5 / 10000, em = (d5 / 100) % 100, ed = d5 % 100;
    ImMessages::Imdprintf("kod5,ny,nm,nd %d %d %d %d\n", d5, ey, em, ed);
    s.epoch = dabtimtironv1(ey, em, ed, t6 / 10000, (t6 / 100) % 100,
                            static_cast<double>(t6 % 100) + static_cast<double>(word(15)) / 60000.0);
    const float to_rad = 1.7453292e-5f;
    s.elements = {static_cast<float>(word(7)) / 100.0f, static_cast<float>(word(8)) * 1e-6f,
                  static_cast<float>(word(9)) * to_rad,  static_cast<float>(word(12)) * to_rad,
                  static_cast<float>(word(11)) * to_rad, static_cast<float>(word(10)) * to_rad};
    s.inclination_deg = static_cast<float>(word(9)) / 1000.0f;
    s.line_period = line_period;
    s.n = n;
    s.element_period = word(54) != 0 ? static_cast<float>(word(54)) * 1e-8f : line_period / static_cast<float>(n);
    s.step_angle = static_cast<float>(word(14)) * 1e-6f;
    s.flip = word(50);
    s.lines = word(51);
    s.elements_flip = word(52);
    s.window_start = static_cast<float>(word(47)) * line_period / 86400.0f;
    s.window_end = (static_cast<float>(word(47)) + static_cast<float>(word(51))) * line_period / 86400.0f;

    // Sixteen samples, eight minutes apart.
    std::size_t mn = 0;
    float lat_mn = 0.0f;
    float largest = -1.0f;
    double t_largest = s.t0;
    for (std::size_t k = 0; k < kSamples; ++k) {
        const double t = s.t0 + static_cast<double>(k) * static_cast<double>(kSampleStep);
        float lat = 0.0f, lon = 0.0f, radius = 0.0f;
        Vec3f pos{};
        if (!orbit_at(s, t, lat, lon, radius, pos)) return -1;
        s.unit[k] = tiro_scaled(pos, 1.0f / tiro_mag(pos));
        s.radii[k] = radius;
        if (k > 0) {
            s.arc[k - 1] = vecangtironv1(s.unit[k - 1], s.unit[k]);
            s.inv_sin[k - 1] = 1.0f / std::sin(s.arc[k - 1] * kTiroRad);
        }
        if (k == 0 || std::fabs(lat) < std::fabs(lat_mn)) {
            mn = k;
            lat_mn = lat;
        }
        if (std::fabs(lat) > largest) {
            largest = std::fabs(lat);
            t_largest = t;
        }
    }
    s.neg_cos_max = -std::cos(tiro_highest_latitude(s, t_largest) * kTiroRad);

    const Vec3f nrm = tiro_cross(s.unit[0], s.unit[1]);
    s.normal = tiro_scaled(nrm, 1.0f / tiro_mag(nrm));
    const std::size_t m = mn == 0 ? 1 : mn;
    s.ascending = s.unit[m][2] > s.unit[m - 1][2];
    const float big_a = static_cast<float>(word(7)) / 100.0f / 6378.388f;
    s.per_degree = std::sqrt(big_a * big_a * big_a) * 6.2831855f / 0.07436574f / 1440.0f / 360.0f;
    if (!s.ascending) s.per_degree = -s.per_degree;
    s.crossing = s.t0 + static_cast<double>(mn) * static_cast<double>(kSampleStep) -
                 static_cast<double>(s.per_degree) * static_cast<double>(lat_mn) -
                 static_cast<double>(std::fabs(s.per_degree)) * 360.0;
    s.loaded = true;
    return 0;
}

}  // namespace

float vecangtironv1(const Vec3f& a, const Vec3f& b)
{
    // The cosine of two 32-bit vectors comes in steps of 6e-8, so that an angle taken
    // from it in 32-bit reals comes in steps of 0.02 degrees near 0 (a third of an
    // element near nadir): the cosine and the angle are worked in 64-bit reals.
    const auto d = [](const Vec3f& x, const Vec3f& y) {
        return static_cast<double>(x[0]) * y[0] + static_cast<double>(x[1]) * y[1] + static_cast<double>(x[2]) * y[2];
    };
    const double c = d(a, b) / (std::sqrt(d(a, a)) * std::sqrt(d(b, b)));
    if (!(c > -1.0 && c < 1.0)) return 0.0f;
    return static_cast<float>(std::atan2(std::sqrt(1.0 - c * c), c) * 57.29578);
}

void coordstironv1(float lat, float lon, float azimuth, float distance, float& end_lat, float& end_lon)
{
    const float c = (90.0f - lat) * kTiroRad;
    float start = 0.0f, reference = 0.0f;
    if (lat >= 0.0f) {
        start = -lon * kTiroRad;
        reference = c;
    } else {
        start = (lon - 180.0f) * kTiroRad;
        reference = -(lat + 90.0f) * kTiroRad;
    }
    const float az = azimuth * kTiroRad;
    const float d = distance * kTiroRad;
    const float q = std::acos(std::clamp(std::cos(c) * std::cos(d) + std::cos(az) * std::sin(c) * std::sin(d), -1.0f,
                                         1.0f));
    float delta = 0.0f;
    if (std::fabs(q) >= 1e-7f) {
        delta = std::asin(std::clamp(std::sin(d) * std::sin(az) / std::sin(q), -1.0f, 1.0f));
        if (std::atan(std::sin(1.5707963268f - az) / std::tan(1.5707963268f - d)) > reference)
            delta = 3.1415926536f - delta;
    }
    end_lat = 90.0f - q * kTiroDeg;
    float lon_out = tiro_into_half_turn(std::fmod((start - delta) * kTiroDeg, 360.0f));
    if (lat >= 0.0f) lon_out = -lon_out;
    end_lon = lon_out;
}

double dabtimtironv1(std::int32_t year, std::int32_t month, std::int32_t day, double hour, double minute,
                     double second)
{
    if (month == 0) {
        static constexpr std::int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        month = 1;
        for (std::int32_t m = 0; m < 11; ++m) {
            const std::int32_t length = kLengths[m] + (m == 1 && year % 4 == 0 ? 1 : 0);
            if (day <= length) break;
            day -= length;
            ++month;
        }
    }
    const double jd = static_cast<double>(ImDateTime::julday(year, month, day)) +
                      (hour + minute / 60.0 + second / 3600.0) / 24.0 - 0.5;
    return jd > 0.0 ? jd : 0.0;
}

void datcontironv1(std::int32_t code, std::int32_t& yy, std::int32_t& month, std::int32_t& day, std::int32_t& yyddd,
                   ImDateTime::Now now)
{
    if (code == 0 || code == ImByteOrder::lit("TODA")) {
        // Day and time from one reading of the clock, so that midnight cannot fall
        // between them.
        std::int32_t cyd = 0, hms = 0;
        ImDateTime::Imgetdaytime(cyd, hms, now);
        if (hms < 60000) ImDateTime::Imincday(cyd, 1, cyd);
        yyddd = cyd % 100000;
    } else if (code < 100001) {
        yyddd = code;
    } else if (code < 2400001) {
        const std::int32_t y = code / 10000;
        yyddd = (y % 100) * 1000 + ImEarthSun::nthday(y, (code / 100) % 100, code % 100);
    } else {
        std::int32_t y = 0, m = 0, d = 0, ddd = 0;
        julinvtironv1(code, y, m, d, ddd);
        yyddd = (y % 100) * 1000 + ddd;
    }
    std::array<char, 4> name{};
    ImDateTime::calday(yyddd, yy, month, day, name);
}

bool orbit_at(State& s, double t, float& lat, float& lon, float& radius, Vec3f& pos)
{
    lat = 999.0f;
    lon = 0.0f;
    if (s.epoch < 2400000.0) return false;
    for (std::size_t k = 2; k < 6; ++k)
        if (!(std::fabs(s.elements[k]) <= kTiroTurn)) return false;
    s.since_epoch = (t - s.epoch) * 86400.0;
    double p[3] = {}, v[3] = {};
    radius = static_cast<float>(
        ImBrouwer::predict_state(s.model, s.cons, s.epoch, tiro_elements(s), s.since_epoch, p, v));
    s.radius = radius;
    pos = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    lon = tiro_into_half_turn(darctantironv1(pos[0], pos[1]) + ImEarthSun::verneq(t));
    lat = darctantironv1(std::sqrt(pos[0] * pos[0] + pos[1] * pos[1]), pos[2]);
    return true;
}

void track_at(State& s, double t, Vec3f& unit, float& lat, float& lon, float& radius)
{
    const float lv = ImEarthSun::verneq(std::fabs(t));
    const double step = static_cast<double>(kSampleStep);
    if (t < s.t0 || t > s.t0 + (kSamples - 1) * step) {
        float olat = 0.0f, olon = 0.0f;
        Vec3f pos{};
        orbit_at(s, t, olat, olon, radius, pos);
        unit = tiro_scaled(pos, 1.0f / tiro_mag(pos));
    } else {
        const int j = std::clamp(static_cast<int>((t - s.t0) / step), 0, kSamples - 2);
        const float f = static_cast<float>((t - s.t0 - j * step) / step);
        const auto k = static_cast<std::size_t>(j);
        radius = s.radii[k] + (s.radii[k + 1] - s.radii[k]) * f;
        const float alpha = s.arc[k] * kTiroRad;
        const float wa = std::sin((1.0f - f) * alpha) * s.inv_sin[k];
        const float wb = std::sin(f * alpha) * s.inv_sin[k];
        for (std::size_t c = 0; c < 3; ++c) unit[c] = wa * s.unit[k][c] + wb * s.unit[k + 1][c];
    }
    lon = tiro_into_half_turn(std::atan2(unit[1], unit[0]) * kTiroDeg + lv);
    lat = std::asin(std::clamp(unit[2], -1.0f, 1.0f)) * kTiroDeg;
}

std::int32_t nv1initiro(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 2) {
        s.mode = !iparms.empty() && iparms[0] == ImByteOrder::lit("XYZ ") ? kTiroXyz : 0;
        return 0;
    }
    return tiro_load(s, iparms);
}

std::int32_t nv1saetiro(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat, float& lon,
                        float& z)
{
    // A line or element of no number has no time and no scan angle.
    if (!s.loaded || !std::isfinite(line) || !std::isfinite(elem) || elem > static_cast<float>(s.n) || elem < 0.0f)
        return -1;
    float l = line, e = elem;
    if (s.flip != 0) {
        l = static_cast<float>(s.lines) + 1.0f - l;
        e = static_cast<float>(s.elements_flip) + 1.0f - e;
    }
    const double t = s.t0 + (static_cast<double>(l) - 1.0) * static_cast<double>(s.line_period) / 86400.0 +
                     (static_cast<double>(e) - 1.0) * static_cast<double>(s.element_period) / 86400.0;
    Vec3f unit{};
    float lat_s = 0.0f, lon_s = 0.0f, radius = 0.0f;
    track_at(s, t, unit, lat_s, lon_s, radius);

    // Heading of the track at the sub-satellite point, and the scan across it.
    const float sign = tiro_cross(s.normal, unit)[2] >= 0.0f ? 1.0f : -1.0f;
    const float sin_h = std::clamp(s.neg_cos_max / std::cos(lat_s * kTiroRad), -1.0f, 1.0f);
    float heading = std::asin(sin_h) * kTiroDeg;
    if (sign < 0.0f) heading = 180.0f - heading;
    const float altitude = (radius - kTiroEarthKm) / kTiroNmi;
    const float nadir = (static_cast<float>(s.n) / 2.0f + 0.5f - e) * s.step_angle;
    const float azimuth = nadir < 0.0f ? heading - 90.0f : heading + 90.0f;
    bool seen = true;
    const float central = rimarctironv1(altitude, nadir, seen);
    if (!seen) return -1;
    float end_lat = 0.0f, end_lon = 0.0f;
    coordstironv1(lat_s, lon_s, azimuth, central, end_lat, end_lon);

    const float geodetic = ImEarthSun::geolat(end_lat * kTiroRad, 2) * kTiroDeg;
    if (s.mode == kTiroXyz) {
        ImEarthSun::nllxyz(geodetic, -end_lon, lat, lon, z);
    } else {
        lat = geodetic;
        lon = -end_lon;
        z = radius;
    }
    return 0;
}

std::int32_t nv1eastiro(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float plat = lat, plon = lon;
    if (s.mode == kTiroXyz) ImEarthSun::nxyzll(lat, lon, z, plat, plon);
    // A latitude beyond the poles would be taken for one on the other side of the pole.
    if (!(std::fabs(plat) <= 90.0f) || !std::isfinite(plon)) return -1;
    const float phi = ImEarthSun::geolat(plat * kTiroRad, 1);
    const float east = -plon;
    const float phi_deg = phi * kTiroDeg;

    float per_degree = s.per_degree;
    double crossing = s.crossing;
    for (int pass = 0; pass < 5; ++pass, crossing += std::fabs(per_degree) * 180.0, per_degree = -per_degree) {
        const double candidate = static_cast<double>(per_degree * phi_deg) + (crossing - s.t0);
        if (candidate < s.window_start - kTiroWindowMargin) continue;
        if (candidate > s.window_end + kTiroWindowMargin) return -1;

        // Secant search for the time the point lies in the scan plane (satellite and
        // orbit normal): v = (s x p) . n = 0.
        double t = s.t0 + candidate;
        Vec3f unit{};
        float lat_s = 0.0f, lon_s = 0.0f, radius = 0.0f;
        track_at(s, t, unit, lat_s, lon_s, radius);
        Vec3f p = tiro_point(t, phi, east);
        if (tiro_dot(unit, p) < 0.5f) continue;
        double v = tiro_dot(tiro_cross(unit, p), s.normal);
        double step = 0.001;
        bool converged = std::fabs(v) < 1e-5;
        for (int k = 0; k < 64 && !converged; ++k) {
            const double v_prev = v;
            t += step;
            track_at(s, t, unit, lat_s, lon_s, radius);
            p = tiro_point(t, phi, east);
            v = tiro_dot(tiro_cross(unit, p), s.normal);
            if (std::fabs(v) < 1e-5) {
                converged = true;
                break;
            }
            const double slope = (v - v_prev) / step;
            if (slope == 0.0) break;
            step = std::clamp(-v / slope, -0.005, 0.005);
            if (std::fabs(step) < 1e-5) {
                t += step;
                converged = true;
            }
        }
        if (!converged) continue;
        track_at(s, t, unit, lat_s, lon_s, radius);
        p = tiro_point(t, phi, east);
        if (t - s.t0 < s.window_start || t - s.t0 > s.window_end || tiro_dot(unit, p) < 0.707f) continue;

        const Vec3f sat = tiro_scaled(unit, radius / kTiroEarthKm);
        const Vec3f slant = tiro_sub(sat, p);
        Vec3f later{};
        float lat_l = 0.0f, lon_l = 0.0f, radius_l = 0.0f;
        track_at(s, t + 0.003, later, lat_l, lon_l, radius_l);
        const Vec3f motion = tiro_sub(later, unit);
        float nadir = vecangtironv1(sat, slant);
        if (tiro_dot(tiro_cross(sat, slant), motion) < 0.0f) nadir = -nadir;
        float e = static_cast<float>(s.n) / 2.0f + 0.5f + nadir / s.step_angle;
        if (e < 0.0f || e > static_cast<float>(s.n)) continue;
        const double line_time = t - (static_cast<double>(e) - 1.0) * static_cast<double>(s.element_period) / 86400.0;
        float l = static_cast<float>((line_time - s.t0) * 86400.0 / static_cast<double>(s.line_period) + 1.0);
        if (s.flip != 0) {
            l = static_cast<float>(s.lines) + 1.0f - l;
            e = static_cast<float>(s.elements_flip) + 1.0f - e;
        }
        line = l;
        elem = e;
        return 0;
    }
    return -1;
}

std::int32_t nv1opttiro(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (!ImNavContract::option_is(cfunc, "SPOS")) return 1;
    const float day_in = xin.empty() ? 0.0f : xin[0];
    const float hours = xin.size() > 1 ? xin[1] : 0.0f;
    // A day or time of no number names no instant.
    if (!std::isfinite(day_in) || !std::isfinite(hours)) return -1;
    const std::int32_t code = hesk::nint(day_in) % 100000;
    std::int32_t yy = 0, month = 0, day = 0, yyddd = 0;
    datcontironv1(code, yy, month, day, yyddd);
    const double t = dabtimtironv1(yy, month, day, 0.0, 0.0, 0.0) + static_cast<double>(hours) / 24.0;
    float lat = 999.0f, lon = 0.0f, radius = 0.0f;
    Vec3f pos{};
    if (s.loaded && orbit_at(s, t, lat, lon, radius, pos)) lat = ImEarthSun::geolat(lat * kTiroRad, 2) * kTiroDeg;
    const float out[6] = {lat, -lon, radius, pos[0], pos[1], pos[2]};
    for (std::size_t k = 0; k < xout.size() && k < 6; ++k) xout[k] = out[k];
    return 0;
}

}  // namespace nv1tiro
