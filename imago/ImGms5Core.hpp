// Navigation core of the spin-stabilised GMS-5 / MTSAT imagers.
//
// The satellite spins about an axis P; each spin sweeps one group of `detectors` lines
// across the earth, and the scan mirror steps by the line step angle between spins. The
// orbit-and-attitude (OA) data of an image, decoded once by the GMSX navigation module,
// gives tables of satellite positions, Greenwich sidereal angles, sun directions and
// nutation-precession matrices (orbit records) and of spin-axis right ascension and
// declination and sun-earth angle beta (attitude records) at successive times, plus the
// instrument's step and sampling angles, image centres and misalignment.
//
// `mgivsr` maps an earth point to an image line and pixel (iterating on the scan time
// of the line) or an image line and pixel to the earth point (intersecting the line of
// sight with the ellipsoid raised by a height), and in both directions gives the viewing
// and solar geometry of the point. Vectors are 64-bit, metres, the earth-fixed frame
// with x towards longitude 0 and z towards the north pole; times are modified Julian
// days.
//
// The decoded data (`State`) is one record for the whole process, read-only between
// loads: the satellite's state at a time is recomputed from it on every call, so no
// result depends on what was navigated before. A time that no pair of records brackets
// takes the values of the end record (first or last) nearest in time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ImGms5Core {

inline constexpr double kPi = 3.141592653;
inline constexpr double kCdr = 0.017453292516666667;  // degrees to radians
inline constexpr double kCrd = 57.29577952383886;     // radians to degrees
inline constexpr double kHalfPi = 1.5707963265;
inline constexpr double kTwoPi = 6.283185306;
inline constexpr double kEarthRadius = 6378136.0;                 // equatorial, m
inline constexpr double kFlattening = 0.0033528131778969143;     // 1/298.257
inline constexpr double kPolarRatio2 = 0.993305615000412;         // (1 - f)^2
inline constexpr double kEccentricity2 = 0.006694384999587949;    // e^2
inline constexpr double kLineTolerance = 1.0;
inline constexpr std::int32_t kMaxIterations = 100;
inline constexpr double kAstronomicalUnit = 149597870.0;  // km

inline constexpr std::int32_t kSensors = 4;
inline constexpr std::int32_t kAttitudeRecords = 10;
inline constexpr std::int32_t kOrbitRecords = 8;

using Vec3 = std::array<double, 3>;

// Geometry of one sensor (1 "VIS", 2 to 4 "IR").
struct Sensor {
    double line_step = 0.0;  // radians per line
    double sampling = 0.0;   // radians per pixel
    double centre_line = 0.0;
    double centre_element = 0.0;
    double detectors = 0.0;  // lines per spin
    double lines = 0.0;
    double elements = 0.0;
};

struct Attitude {
    double time = 0.0;          // days
    double right_ascension = 0.0;  // spin axis, radians
    double declination = 0.0;      // spin axis, radians
    double beta = 0.0;             // sun-earth angle seen from the satellite, radians
    double spare = 0.0;            // decoded, not used
};

struct Orbit {
    double time = 0.0;  // days
    Vec3 position{};    // satellite, m, earth-fixed
    double sidereal = 0.0;  // Greenwich sidereal angle, degrees
    double sun_longitude = 0.0;  // degrees, earth-fixed
    double sun_latitude = 0.0;   // degrees
    std::array<double, 9> nutation{};  // nutation-precession matrix, column order
};

// The decoded OA data shared by every slot's GMSX navigation.
struct State {
    double start_time = 0.0;  // T0, days
    double spin_rate = 0.0;   // rotations per minute
    std::array<Sensor, kSensors> sensor{};  // sensor k at [k - 1]
    std::array<double, 3> misalignment{};   // m1, m2, m3 (radians)
    std::array<double, 9> misalignment_matrix{};  // E, column order: E(r, c) at [3 (c - 1) + r - 1]
    std::array<Attitude, kAttitudeRecords> attitude{};
    std::array<Orbit, kOrbitRecords> orbit{};
    double sub_latitude = 0.0;   // degrees
    double sub_longitude = 0.0;  // degrees east
};

// The satellite's state at a time: position S, spin axis P, sun direction U, beta, and
// the spin frame X (towards the earth's centre at the image centre), Y = P x X.
struct Frame {
    Vec3 position{};
    Vec3 spin_axis{};
    Vec3 sun{};
    double beta = 0.0;
    Vec3 x{};
    Vec3 y{};
};

// The sub-satellite latitude and the longitude negated (west positive), degrees.
void sublatlon(const State& state, float& lat, float& lon);

// Image to earth and back for sensor |mode| (1 to 4): mode > 0 takes latitude and
// longitude (east positive, degrees) and gives line and pixel; mode < 0 takes line and
// pixel and gives latitude and longitude. HEIGHT (m) raises the ellipsoid. GEOMETRY:
// satellite zenith, satellite azimuth, solar zenith, solar azimuth, sun-satellite angle
// (degrees), satellite distance (m), sun distance (km), sun-glint angle (degrees); TIME
// the scan time (days). Return codes: 0; 1 |mode| not 1..4; 2 |latitude| > 90; 4 line
// outside 0..lines + 0.5; 5 pixel outside 0..elements + 0.5; 6 the line of sight misses
// the earth; 7 point not visible (satellite zenith above 90 degrees); 8 no convergence.
// Codes 1, 2, 6 and 8 write no output.
void mgivsr(const State& state, const std::int32_t& mode, float& pixel, float& line, float& lon, float& lat,
            const float& height, std::span<float, 8> geometry, double& time, std::int32_t& rc);

// The satellite's state at time T (days).
void mg1100(const State& state, const double& t, Frame& frame);

// Vector routines: a / |a| (unchanged when |a| = 0); a x b; unit(a x b); the angle between
// a and b (unchanged when either is zero); the azimuth of a about zenith z from the
// reference direction n.
void mg1200(Vec3& a);
Vec3 mg1210(const Vec3& a, const Vec3& b);
Vec3 mg1220(const Vec3& a, const Vec3& b);
void mg1230(const Vec3& a, const Vec3& b, double& angle);
void mg1240(const Vec3& a, const Vec3& z, const Vec3& n, double& azimuth);

// N bytes (2 or 4) as a big-endian unsigned integer; 0 for other N.
std::int32_t sv0110(const std::int32_t& n, std::span<const std::uint8_t> bytes);

// The integer part for x >= 0, the integer part - 1 for x < 0.
double floor(const double& x);

}  // namespace ImGms5Core
