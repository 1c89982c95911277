/*
 * Navigates a spin-scanning imager. mgivsr converts between image line/pixel and geodetic
 * latitude/longitude for one sensor in State, then derives viewing and solar angles at that earth
 * point. mg1100 builds the satellite's frame at a given time by interpolating orbit and attitude
 * records (through orbit_at and bracket) and rotating the spin axis into earth-fixed axes. mgivsr
 * calls mg1100 once for the inverse direction and once per iteration for the forward one. The
 * mg12xx routines are the vector helpers (normalise, cross product, unit cross product, angle,
 * azimuth) that the rest builds on.
 */
#include "imago/ImGms5Core.hpp"

#include <cmath>

namespace ImGms5Core {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Works on a copy, leaving the argument unchanged.
Vec3 unit_of(Vec3 a)
{
    mg1200(a);
    return a;
}

double angle_of(const Vec3& a, const Vec3& b)
{
    // Starts at 0, so a zero-length argument yields 0 because mg1230 leaves angle untouched.
    double angle = 0.0;
    mg1230(a, b, angle);
    return angle;
}

// Index of the record pair that brackets T (the first i with time_i <= t < time_i+1),
// or -1 - e when none does, e being the end record (0 or n - 1) nearest in time.
template <typename Record, std::size_t N>
std::int32_t bracket(const std::array<Record, N>& records, double t)
{
    // A pair brackets only when its times ascend. For example, with times 0, 10 and 20, t = 25
    // gives -3 (record 2) and t = -4 gives -1 (record 0). A t equal to the last time also falls
    // through to the end record.
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (records[i].time <= t && t < records[i + 1].time) return static_cast<std::int32_t>(i);
    const bool first = std::fabs(t - records[0].time) <= std::fabs(t - records[N - 1].time);
    return first ? -1 : -static_cast<std::int32_t>(N);
}

struct OrbitAt {
    Vec3 position{};
    double sidereal = 0.0;  // radians
    double sun_longitude = 0.0;
    double sun_latitude = 0.0;
    // Points into a State record, so it is valid only while that State lives.
    const std::array<double, 9>* nutation = nullptr;
};

// Orbit values at T: linear between the bracketing records (the sidereal angle only
// increases and the sun's earth-fixed longitude only decreases, across 360 degrees).
OrbitAt orbit_at(const State& s, double t)
{
    OrbitAt o;
    const std::int32_t b = bracket(s.orbit, t);
    // Outside the record range, the nearest end record is held constant rather than extrapolated.
    if (b < 0) {
        const Orbit& r = s.orbit[static_cast<std::size_t>(-1 - b)];
        o.position = r.position;
        o.sidereal = r.sidereal * kCdr;
        o.sun_longitude = r.sun_longitude * kCdr;
        o.sun_latitude = r.sun_latitude * kCdr;
        o.nutation = &r.nutation;
        return o;
    }
    const Orbit& r1 = s.orbit[static_cast<std::size_t>(b)];
    const Orbit& r2 = s.orbit[static_cast<std::size_t>(b) + 1];
    // f lies in [0,1) and the denominator is positive, because the bracket requires r1.time <= t <
    // r2.time.
    const double f = (t - r1.time) / (r2.time - r1.time);
    for (std::size_t k = 0; k < 3; ++k) o.position[k] = r1.position[k] + (r2.position[k] - r1.position[k]) * f;
    double dg = r2.sidereal - r1.sidereal;
    // For example, 359 then 1 gives dg = 2, so halfway lies at 360, the same angle as 0.
    if (dg < 0.0) dg += 360.0;
    o.sidereal = (r1.sidereal + f * dg) * kCdr;
    double da = r2.sun_longitude - r1.sun_longitude;
    // For example, 1 then 359 gives da = -2.
    if (da > 0.0) da -= 360.0;
    o.sun_longitude = (r1.sun_longitude + f * da) * kCdr;
    o.sun_latitude = (r1.sun_latitude + f * (r2.sun_latitude - r1.sun_latitude)) * kCdr;
    // The nutation matrix is not interpolated; the earlier record's matrix is used.
    o.nutation = &r1.nutation;
    return o;
}

}  // namespace

void sublatlon(const State& state, float& lat, float& lon)
{
    lat = static_cast<float>(state.sub_latitude);
    // The longitude is returned with its sign flipped.
    lon = static_cast<float>(-state.sub_longitude);
}

void mg1200(Vec3& a)
{
    const double n2 = dot(a, a);
    // A zero vector is left as it is.
    if (n2 == 0.0) return;
    const double n = std::sqrt(n2);
    for (double& v : a) v /= n;
}

Vec3 mg1210(const Vec3& a, const Vec3& b)
{
    // Cross product a×b.
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit cross product; it is zero when the vectors are parallel.
Vec3 mg1220(const Vec3& a, const Vec3& b) { return unit_of(mg1210(a, b)); }

void mg1230(const Vec3& a, const Vec3& b, double& angle)
{
    const double n2 = dot(a, a) * dot(b, b);
    // If either vector is zero, angle is left unchanged.
    if (n2 == 0.0) return;
    double c = dot(a, b) / std::sqrt(n2);
    // Rounding can push the cosine just above 1, which acos would turn into NaN.
    if (c > 1.0 && c <= 1.0 + 1e-6) c = 1.0;
    angle = std::acos(c);
}

void mg1240(const Vec3& a, const Vec3& z, const Vec3& n, double& azimuth)
{
    // Projects both n and a into the plane perpendicular to z by crossing with z, and measures the
    // angle between the projections. When the turn from vb to vc points along z, the result
    // becomes 2π minus that angle, giving 0 to 2π.
    const Vec3 vb = mg1220(n, z);
    const Vec3 vc = mg1220(a, z);
    mg1230(vb, vc, azimuth);
    if (dot(mg1220(vb, vc), z) > 0.0) azimuth = kTwoPi - azimuth;
}

void mg1100(const State& s, const double& t, Frame& frame)
{
    const OrbitAt o = orbit_at(s, t);
    frame.position = o.position;

    // Attitude: linear between the bracketing records; beta only decreases.
    double alpha = 0.0, delta = 0.0, beta = 0.0;
    const std::int32_t b = bracket(s.attitude, t);
    if (b < 0) {
        const Attitude& r = s.attitude[static_cast<std::size_t>(-1 - b)];
        alpha = r.right_ascension;
        delta = r.declination;
        beta = r.beta;
    } else {
        const Attitude& r1 = s.attitude[static_cast<std::size_t>(b)];
        const Attitude& r2 = s.attitude[static_cast<std::size_t>(b) + 1];
        const double f = (t - r1.time) / (r2.time - r1.time);
        alpha = r1.right_ascension + f * (r2.right_ascension - r1.right_ascension);
        delta = r1.declination + f * (r2.declination - r1.declination);
        const double db = r2.beta - r1.beta;
        // A positive step means a wrap: 0.1 then 6.2 gives db = 6.1, used as 6.1 − 2π ≈ -0.18.
        beta = db > 0.0 ? r1.beta + f * (db - kTwoPi) : r1.beta + f * db;
    }
    frame.beta = beta;

    // Spin axis: inertial, through the nutation-precession matrix, into the earth-fixed
    // frame by the sidereal angle.
    const Vec3 a1{std::sin(delta), -std::sin(alpha) * std::cos(delta), std::cos(delta) * std::cos(alpha)};
    const std::array<double, 9>& n = *o.nutation;
    Vec3 a2{};
    // Row r takes elements r, 3+r and 6+r, so the matrix is applied in column-stored order.
    for (std::size_t r = 0; r < 3; ++r) a2[r] = n[r] * a1[0] + n[3 + r] * a1[1] + n[6 + r] * a1[2];
    const double cg = std::cos(o.sidereal), sg = std::sin(o.sidereal);
    // Rotates by the sidereal angle about the third axis into earth-fixed coordinates.
    frame.spin_axis = unit_of({cg * a2[0] + sg * a2[1], cg * a2[1] - sg * a2[0], a2[2]});

    frame.sun = {std::cos(o.sun_longitude) * std::cos(o.sun_latitude),
                 std::sin(o.sun_longitude) * std::cos(o.sun_latitude), std::sin(o.sun_latitude)};

    // w1 is perpendicular to both the spin axis and the sun, and w2 is the sun's direction
    // projected perpendicular to the spin axis. With beta 0, x points at that projected sun, and y
    // = spin × x completes the frame.
    const Vec3 w1 = mg1220(frame.spin_axis, frame.sun);
    const Vec3 w2 = mg1220(w1, frame.spin_axis);
    const double sb = std::sin(beta), cb = std::cos(beta);
    frame.x = unit_of({sb * w1[0] + cb * w2[0], sb * w1[1] + cb * w2[1], sb * w1[2] + cb * w2[2]});
    frame.y = mg1220(frame.spin_axis, frame.x);
}

// A positive mode maps latitude/longitude to line/pixel and a negative mode does the reverse;
// |mode| selects the sensor. rc: 1 bad mode, 2 |lat| > 90, 4 or 5 line or pixel outside the image,
// 6 no surface hit, 7 satellite below the horizon, 8 no convergence.
void mgivsr(const State& state, const std::int32_t& mode, float& pixel, float& line, float& lon, float& lat,
            const float& height, std::span<float, 8> geometry, double& time, std::int32_t& rc)
{
    rc = 0;
    if (mode == 0 || mode > kSensors || mode < -kSensors) {
        rc = 1;
        return;
    }
    if (mode > 0 && std::fabs(lat) > 90.0f) {
        rc = 2;
        return;
    }
    const Sensor& sn = state.sensor[static_cast<std::size_t>(std::abs(mode) - 1)];
    const double rl = sn.line_step, rs = sn.sampling, cl = sn.centre_line, cp = sn.centre_element;
    const double nd = sn.detectors;
    const double line_limit = sn.lines + 0.5, pixel_limit = sn.elements + 0.5;
    const double h = height;
    const double spin_days = 1440.0 * state.spin_rate;

    Frame fr;
    Vec3 g{};  // the earth point, m
    double phi = 0.0, lambda = 0.0, t = 0.0;

    if (mode > 0) {
        phi = kCdr * static_cast<double>(lat);
        lambda = kCdr * static_cast<double>(lon);
        const double sphi = std::sin(phi), cphi = std::cos(phi);
        const double nr = kEarthRadius / std::sqrt(1.0 - kEccentricity2 * sphi * sphi);
        // Geodetic to earth-fixed using the prime-vertical radius nr, with the height added along
        // the normal.
        g = {(nr + h) * cphi * std::cos(lambda), (nr + h) * cphi * std::sin(lambda), sphi * (h + nr * kPolarRatio2)};

        const float fphi = static_cast<float>(phi);
        // First line estimate from latitude alone, computed in float arithmetic.
        double l0 = static_cast<double>(static_cast<float>(cl) -
                                        std::atan(std::sin(fphi) / (6.610689f - std::cos(fphi))) /
                                            static_cast<float>(rl));
        // A line belongs to scan line/nd, and each scan advances the time by 1/spin_days.
        t = l0 / nd / spin_days + state.start_time;
        double rline = 0.0, rpixel = 0.0;
        for (std::int32_t updates = 0;;) {
            mg1100(state, t, fr);
            const Vec3 los = unit_of({g[0] - fr.position[0], g[1] - fr.position[1], g[2] - fr.position[2]});
            const Vec3 w2 = mg1210(fr.spin_axis, los);
            const Vec3 w3 = mg1210(fr.y, w2);
            // tp is the angle between y and spin×los, made negative when spin × los points against
            // the spin axis.
            double tp = angle_of(fr.y, w2);
            if (dot(fr.spin_axis, w3) < 0.0) tp = -tp;
            const double tl = angle_of(fr.spin_axis, los);
            const double m1 = state.misalignment[0], m2 = state.misalignment[1], m3 = state.misalignment[2];
            // The line comes from the elevation π/2 − tl of the line of sight above the spin
            // plane, the pixel from tp, each corrected by the misalignment terms.
            rline = (kHalfPi - tl) / rl + cl - m2 / rl;
            rpixel = tp / rs + cp + m3 / rs - (kHalfPi - tl) * std::tan(m1) / rs;
            // Converged once the line moves less than kLineTolerance between passes.
            if (std::fabs(rline - l0) < kLineTolerance) break;
            // New time: whole scans before the line, plus the fraction of a spin given by the
            // pixel angle rs×pixel/2π.
            t = (std::trunc((rline - 1.0) / nd) + rs * rpixel / kTwoPi) / spin_days + state.start_time;
            // After kMaxIterations updates, returns rc 8 with the outputs unchanged.
            if (++updates > kMaxIterations) {
                rc = 8;
                return;
            }
            l0 = rline;
        }
        line = static_cast<float>(rline);
        pixel = static_cast<float>(rpixel);
        time = t;
        // Out-of-image results are still returned, and rc 5 overrides rc 4.
        if (rline < 0.0 || rline > line_limit) rc = 4;
        if (rpixel < 0.0 || rpixel > pixel_limit) rc = 5;
    } else {
        const double dline = line, dpixel = pixel;
        // Same time formula as the forward loop, from the given line and pixel.
        t = (std::trunc((dline - 1.0) / nd) + rs * dpixel / static_cast<double>(6.2831855f)) / spin_days +
            state.start_time;
        mg1100(state, t, fr);
        // p and q are scan angles from the sensor centre. hv combines columns 0 and 2 of the
        // misalignment matrix, and kv rotates hv by q about the third axis.
        const double p = (dline - cl) * rl, q = (dpixel - cp) * rs;
        const double cpp = std::cos(p), spp = std::sin(p), cq = std::cos(q), sq = std::sin(q);
        const std::array<double, 9>& e = state.misalignment_matrix;
        const Vec3 hv{e[0] * cpp + e[6] * spp, e[1] * cpp + e[7] * spp, e[2] * cpp + e[8] * spp};
        const Vec3 kv{cq * hv[0] - sq * hv[1], sq * hv[0] + cq * hv[1], hv[2]};
        Vec3 los{};
        for (std::size_t i = 0; i < 3; ++i)
            los[i] = kv[0] * fr.x[i] + kv[1] * fr.y[i] + kv[2] * fr.spin_axis[i];
        mg1200(los);
        const Vec3& s = fr.position;
        const double k = kPolarRatio2;
        // The ray s + t·los meets the surface k(x²+y²)+z² = k(R+h)² where a·t² + 2b·t + c = 0.
        const double a = k * (los[0] * los[0] + los[1] * los[1]) + los[2] * los[2];
        const double b = k * (s[0] * los[0] + s[1] * los[1]) + s[2] * los[2];
        const double c = k * (s[0] * s[0] + s[1] * s[1] - (kEarthRadius + h) * (kEarthRadius + h)) + s[2] * s[2];
        const double d = b * b - a * c;
        // No real root, or a degenerate ray, gives rc 6.
        if (d < 0.0 || a == 0.0) {
            rc = 6;
            return;
        }
        const double k1 = (std::sqrt(d) - b) / a, k2 = (-b - std::sqrt(d)) / a;
        // The root with the smaller magnitude is the nearer hit, on the side facing the satellite.
        const double kk = std::fabs(k2) < std::fabs(k1) ? k2 : k1;
        g = {s[0] + kk * los[0], s[1] + kk * los[1], s[2] + kk * los[2]};
        // Geodetic latitude, from z over the k-scaled distance from the axis.
        phi = std::atan(g[2] / (k * std::sqrt(g[0] * g[0] + g[1] * g[1])));
        if (g[0] == 0.0) {
            lambda = g[1] > 0.0 ? kHalfPi : -kHalfPi;
        } else {
            lambda = std::atan(g[1] / g[0]);
            // Quadrant fix: g = (−1, 1) gives atan(−1) + π = 3π/4.
            if (g[0] < 0.0) lambda += g[1] >= 0.0 ? kPi : -kPi;
        }
        lat = static_cast<float>(phi * kCrd);
        lon = static_cast<float>(lambda * kCrd);
        time = t;
    }

    // Viewing and solar geometry of the point.
    const Vec3 zen{std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
    // zen is the geodetic vertical at the point; v runs from the point to the satellite.
    const Vec3 v{fr.position[0] - g[0], fr.position[1] - g[1], fr.position[2] - g[2]};
    const Vec3 lv = unit_of(v);
    const double sat_zenith = angle_of(zen, lv);
    // rc 7 when the satellite lies below the horizon; it overrides rc 4 and 5.
    if (sat_zenith > kHalfPi) rc = 7;

    // An angle growing by 0.9856 degrees per unit of t drives the distance factor applied to
    // kAstronomicalUnit.
    const double m = std::fmod(0.9856 * t + 315.253, 360.0) * kCdr;
    const double sun_km = (1.0014 - 0.01672 * std::cos(m) - 0.00014 * std::cos(2.0 * m)) * kAstronomicalUnit;

    Vec3 q{};
    // Both branches give the local north direction (−sinφ·cosλ, −sinφ·sinλ, cosφ), which serves as
    // the azimuth reference.
    if (phi >= 0.0) {
        const double ql = kHalfPi - phi;
        double qo = lambda - kPi;
        if (qo <= -kPi) qo += kTwoPi;
        q = {std::cos(ql) * std::cos(qo), std::cos(ql) * std::sin(qo), std::sin(ql)};
    } else {
        const double ql = phi + kHalfPi;
        q = {std::cos(ql) * std::cos(lambda), std::cos(ql) * std::sin(lambda), std::sin(ql)};
    }
    // The sun vector is scaled by 1000×sun_km and offset by v before normalising.
    const Vec3 w = unit_of({1000.0 * sun_km * fr.sun[0] + v[0], 1000.0 * sun_km * fr.sun[1] + v[1],
                            1000.0 * sun_km * fr.sun[2] + v[2]});
    const double sun_zenith = angle_of(zen, w);
    const double sun_sat = angle_of(lv, w);
    double sat_azimuth = 0.0, sun_azimuth = 0.0;
    // Satellite and sun azimuths, measured from north about the vertical.
    mg1240(lv, zen, q, sat_azimuth);
    mg1240(w, zen, q, sun_azimuth);

    // nrm is the geocentric direction of the point, not the geodetic vertical zen.
    const Vec3 nrm = unit_of(g);
    const double gamma = angle_of(w, nrm);
    const Vec3 w3 = mg1220(nrm, w);
    const Vec3 w1 = mg1220(w3, nrm);
    const double cgm = std::cos(gamma), sgm = std::sin(gamma);
    // refl mirrors w about nrm: w = cosγ·nrm + sinγ·w1, so refl = cosγ·nrm − sinγ·w1. The glint
    // angle is measured from refl to the satellite.
    const Vec3 refl{cgm * nrm[0] - sgm * w1[0], cgm * nrm[1] - sgm * w1[1], cgm * nrm[2] - sgm * w1[2]};
    const double glint = angle_of(refl, v);

    // Order: satellite zenith and azimuth, sun zenith and azimuth, sun–satellite angle (all in
    // degrees), satellite distance, sun distance, glint angle.
    geometry[0] = static_cast<float>(sat_zenith * kCrd);
    geometry[1] = static_cast<float>(sat_azimuth * kCrd);
    geometry[2] = static_cast<float>(sun_zenith * kCrd);
    geometry[3] = static_cast<float>(sun_azimuth * kCrd);
    geometry[4] = static_cast<float>(sun_sat * kCrd);
    geometry[5] = static_cast<float>(std::sqrt(dot(v, v)));
    geometry[6] = static_cast<float>(sun_km);
    geometry[7] = static_cast<float>(glint * kCrd);
}

std::int32_t sv0110(const std::int32_t& n, std::span<const std::uint8_t> bytes)
{
    // Only 2 or 4 bytes, with enough bytes present; anything else gives 0.
    if ((n != 2 && n != 4) || bytes.size() < static_cast<std::size_t>(n)) return 0;
    std::uint32_t v = 0;
    // Big-endian: {0x01, 0x02} gives 258, and 4 bytes with the top bit set give a negative result.
    for (std::int32_t i = 0; i < n; ++i) v = (v << 8) | bytes[static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
}

double floor(const double& x)
{
    const double ip = std::trunc(x);
    // Negative inputs step one below their integer part, so −2.5 gives −3.
    return x >= 0.0 ? ip : ip - 1.0;
}

}  // namespace ImGms5Core
