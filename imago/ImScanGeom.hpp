// Scan geometry of an instrument on a polar orbiter, one per navigation handle: when
// each image sample was taken, in which direction the instrument looked at that moment,
// and where the satellite was. Two kinds of navigation block describe it (32-bit words,
// word 1 first; "deg" degrees):
//
//   word  "DMSP" block                               "POEB" block
//   2     satellite x 100000 + image day yyddd       image day yyddd (value mod 100000)
//   5     element epoch day yyddd                    element epoch date yymmdd
//   6     epoch fraction of the day x 1e9            element epoch time hhmmss
//   7     -                                          semi-major axis, km x 100
//   8     -                                          eccentricity x 1e6
//   9     -                                          inclination, deg x 1000
//   10    -                                          mean anomaly, deg x 1000
//   11    -                                          argument of perigee, deg x 1000
//   12    inclination, deg x 1e6                     ascending node, deg x 1000
//   13    ascending node, deg x 1e6                  elements per line (selects the scan)
//   14    eccentricity x 1e7                         scan step, deg x 1e6 (sign ignored)
//   15    argument of perigee, deg x 1e6             milliseconds of the epoch time
//   16    mean anomaly, deg x 1e6                    -
//   17    mean motion, revolutions a day x 1e7       -
//   45    sensor name, four characters               -
//   46    0: spacecraft turned 180 deg about down    -
//   47    line number of the first line              line number of the first line
//   48    time of the first line, ms of the day      time of line 1, ms of the day
//   49    line flip flag                             -
//   50    element flip flag                          line and element flip flag
//   51    number of lines                            number of lines
//   52    elements per line                          -
//   53    line period, microseconds                  line period, microseconds
//   54    -                                          element time, 1e-8 s (HIRS, MSU)
//   55    -                                          generic scanner: mounting yaw
//                                                    -(W55 / 1000 + 90) deg; 0 or missing: none
//   56    -                                          generic scanner: centre element x 1000;
//                                                    0 or missing: the middle
// Two-digit years below 72 are 20yy, the others 19yy. A block whose orbit's perigee
// a (1 - e) is not above the earth's equatorial radius (6378.137 km), or whose image day
// ddd is 0 or past its year's last day, cannot be navigated (-8, as for an eccentricity
// of 1).
//
// Scan types (the first angle is the same for every detector):
//   0 AVHRR   POEB, 2048 elements; element time 2.82679e-5 s; linear from -55.4 deg
//   1 HIRS    POEB, 56; word 54; linear from -49.5 deg; mounting yaw pi
//   2 MSU     POEB, 11; word 54; linear from -47.37 deg; mounting yaw pi
//   3 generic POEB, 62; 1/30 s; linear from -step x (centre - 1); mounting yaw word 55
//             (the POEB scans step by word 14 and have a first angle of pi/2)
//   4 OLS     DMSP sensor holding "OLS" or "SLO"; element time 0; first angle pi/2;
//             second angle -1.00967 cos((e - 1) 0.0003644735 + 0.23665); lines start
//             0.03575 s after word 48
//   5 MI      "MI" or "IM"; 0.00422 s; a cone of 45 deg (satellites 87, 89 and 90
//             their own) about the down axis (mounting pitch pi/2); linear from -50.2
//             deg by 0.8 deg
//   6 MT      "MT" or "TM"; 3 s; linear from -36 deg by 12 deg; mounting yaw pi
//   7 MT2     "MT2" or "2TM" (tested before MT); 0.19 s; linear from -40.5 deg by 3
//             deg; mounting yaw pi
//
// A sample (line, detector, element) of the image becomes a `FieldOfView` in the
// instrument's own coordinates (the flips applied); it was taken at scan start + (line
// - first line) x line period + (element - 1) x element time, and the instrument then
// looked along the along-track axis turned about the cross-track axis by the first
// angle and then about the along-track axis by the second angle.
//
// The satellite's attitude frame at an instant (`Attitude`): the position from the
// Brouwer orbit model (celestial, km), the down axis along the ellipsoid normal below
// it, the along-track axis down x orbit normal and the cross-track axis completing the
// frame, turned by the spacecraft's attitude (DMSP: yaw pi when word 46 is 0) and then
// by the instrument's mounting. Positions asked for again and again are served from a
// Chebyshev fit of the frame over the image's time span (scan start - 150 s to scan
// end + 150 s), built at the second request.
//
// The records live in tables the caller owns (`ScanTables`), keyed by the navigation
// handle; ImPlanet's planet of the same handle (installed first) gives the ellipsoid.
// A handle whose set-up failed, or never happened, has limits that hold no sample.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImBrouwer.hpp"
#include "imago/ImDateStamp.hpp"
#include "imago/ImPlanet.hpp"
#include "imago/ImPointVector.hpp"

namespace ImScanGeom {

using ImDateStamp::DateStamp;
using ImPointVector::HandleTable;
using ImPointVector::Point;
using ImPointVector::RowMatrix;
using ImPointVector::Vector;

// Scan types.
inline constexpr std::int32_t kAvhrr = 0;
inline constexpr std::int32_t kHirs = 1;
inline constexpr std::int32_t kMsu = 2;
inline constexpr std::int32_t kGeneric = 3;
inline constexpr std::int32_t kOls = 4;
inline constexpr std::int32_t kMi = 5;
inline constexpr std::int32_t kMt = 6;
inline constexpr std::int32_t kMt2 = 7;

// Margin of the fitted span and of the time range either side of the scan, s.
inline constexpr double kSpanMargin = 150.0;

// The scan geometry of one handle.
struct ScanGeometry {
    std::int32_t ready = 0;      // 1 once a set-up succeeded
    std::int32_t family = 0;     // 0 DMSP, 1 polar-orbiter block
    std::int32_t scan_type = 0;
    std::int32_t first_line = 0;
    std::int32_t line_count = 0;
    std::int32_t line_flip = 0;
    std::int32_t element_flip = 0;
    DateStamp scan_start;
    DateStamp scan_end;
    std::int32_t first_detector = 1;
    std::int32_t detector_count = 0;
    std::int32_t first_element = 1;
    std::int32_t element_count = 0;
    double line_period = 0.0;   // s
    double element_time = 0.0;  // s
    std::int32_t nadir = 1;        // down axis along the ellipsoid normal
    std::int32_t orbit_model = 1;  // Brouwer-Lyddane
    // Element epoch and the elements as read: a (km), e, i, node, perigee, anomaly (deg).
    DateStamp epoch;
    double a = 0.0, e = 0.0, i = 0.0, node = 0.0, perigee = 0.0, anomaly = 0.0;
    // Chebyshev fit of the attitude record: rows of twelve coefficients (position,
    // down, cross-track, along-track), owned by the record.
    std::int32_t fitted = 0;
    RowMatrix* fit = nullptr;
    std::int32_t requests = 0;
    // Attitude angles and their fixed offsets, mounting angles (rad).
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
    double roll_offset = 0.0, pitch_offset = 0.0, yaw_offset = 0.0;
    double mount_roll = 0.0, mount_pitch = 0.0, mount_yaw = 0.0;
    // First angle: base and per-detector step; second angle by the scan law.
    double first_base = 0.0, first_step = 0.0;
    double cos_amplitude = 0.0, cos_offset = 0.0, cos_rate = 0.0, cos_phase = 0.0;
    double linear_start = 0.0, linear_step = 0.0;
    std::int32_t law = 0;  // 0 linear, 1 cosine
};

// A sample in the instrument's own coordinates (the flips applied).
struct FieldOfView {
    double line = 0.0;
    double detector = 0.0;
    double element = 0.0;
};

// The satellite's position and its three axes (celestial, type 4).
struct Attitude {
    Point position;
    Vector down;
    Vector cross;
    Vector along;
};

// The tables of the handles and the orbit model's set-up; the owner releases them with
// release_scan_tables.
struct ScanTables {
    HandleTable* planets = nullptr;  // ImPlanet
    HandleTable* sets = nullptr;     // ImBrouwer element sets
    HandleTable* scans = nullptr;    // ScanGeometry
    ImBrouwer::BrouwerModel model;
};
// Frees every fit, the three tables and forgets the orbit set-up.
void release_scan_tables(ScanTables& t);

// The handle's record (an empty one, not ready, when it has none).
ScanGeometry scan_record(const ScanTables& t, std::int32_t handle);

// Set-up from a navigation block: 0, or -1 the table cannot be created, -2 neither
// "DMSP" nor "POEB" or a POEB scan-type word not in the table, -3 a DMSP sensor not
// recognised, -5 the element set cannot be stored, -7 the record cannot be stored, -8 a
// block too short, or one that gives no scan or no orbit (a line period that is not
// positive, fewer than one line or element, a semi-major axis or mean motion that is
// not positive, an eccentricity outside [0, 1), a perigee inside the earth, a POEB scan
// step of 0, an epoch word that is no yyddd or yymmdd, an image day that is no day of
// its year). Whatever the result, the handle's earlier geometry and
// fit are gone.
std::int32_t M0DIinit(ScanTables& t, std::int32_t handle, std::span<const std::int32_t> block);

// Limits: last = first + count - 1.
void M0DIlimits(const ScanTables& t, std::int32_t handle, std::int32_t& first_line, std::int32_t& last_line,
                std::int32_t& first_detector, std::int32_t& last_detector, std::int32_t& first_element,
                std::int32_t& last_element);
// 1 with the sample's field of view; 0 when line, detector or element lies outside its
// limits.
std::int32_t M0DIfv_make(const ScanTables& t, std::int32_t handle, FieldOfView& fv, double line, double detector,
                         double element);
void M0DIfv_extract(const ScanTables& t, std::int32_t handle, const FieldOfView& fv, float& line, float& detector,
                    float& element);
DateStamp M0DIfv_time(const ScanTables& t, std::int32_t handle, const FieldOfView& fv);
void M0DIfv_angles(const ScanTables& t, std::int32_t handle, const FieldOfView& fv, double& first, double& second);
// The field of view looking at angles FIRST, SECOND at INSTANT: 1, or 0 when line,
// detector or element lies more than 0.5 outside its limits or the scan law cannot give
// the second angle.
std::int32_t M0DIangles_fv(const ScanTables& t, std::int32_t handle, const DateStamp& instant, FieldOfView& fv,
                           double first, double second);
// Look vector of the angles in the attitude frame, and the angles of a look vector.
Vector M0DIvc_ptg(double first, double second, const Attitude& att);
void M0DIangles_ptg(double& first, double& second, const Attitude& att, const Vector& look);

// The attitude record at INSTANT from the orbit model itself; returns the position.
Point M0DIorbpred(ScanTables& t, std::int32_t handle, const DateStamp& instant, Attitude& att);
// The attitude record at INSTANT through the fit: 0; -1 the instant lies outside the
// fitted span (the answer is exact); -2 the fit could not be built (exact); -3 the
// record could not be stored.
std::int32_t M0DIpt_sat(ScanTables& t, std::int32_t handle, const DateStamp& instant, Point& position, Attitude& att);
// 1 when the satellite at INSTANT is on the up side of the ground point (any point type).
std::int32_t M0DIpt_visible(ScanTables& t, std::int32_t handle, const DateStamp& instant, const Point& ground);
// Scan start - 150 s and scan end + 150 s.
void M0DItime_range(const ScanTables& t, std::int32_t handle, DateStamp& start, DateStamp& end);
// Orbital period, s.
double M0DIperiod(const ScanTables& t, std::int32_t handle);
// Fit flag, request count and rows kept (0 without a fit): -1 when two or more requests
// were made and there is no fit, else 0.
std::int32_t M0DIstatus(const ScanTables& t, std::int32_t handle, std::int32_t& fitted, std::int32_t& requests,
                        std::int32_t& rows);

}  // namespace ImScanGeom
