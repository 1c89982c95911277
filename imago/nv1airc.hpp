// Navigation type "AIRC": images of a cross-track scanner carried by an aircraft. Each
// image line is one scan at a known time; the aircraft's latitude, longitude, heading
// and altitude change linearly with time; each element looks at a fixed scan angle to
// the side of the track, perpendicular to the heading.
//
// Block (32-bit words from 1): 3 time of the reference line (hhmmss); 4 scan rate (lines
// per 1000 s); 5 total scan angle (degrees); 6 elements per scan line (centre element
// word / 2); 7 reference line; 9 track epoch (hours); 10 to 17 latitude, longitude,
// heading and altitude rates and values at the epoch (degrees per hour x 10000, degrees
// x 10000, heading x 100, feet per hour x 10000 and feet); 18, 19 latitude and longitude
// corrections (dddmmss, subtracted from the track); 20 ground elevation (m). Longitudes
// are west positive.
//
// Image to earth walks from the aircraft's position sideways by altitude x tan(scan
// angle) on a sphere of 111.1 km per degree (-1 for a line or element that is not a
// finite number). Earth to image measures ranges on a sphere of 6371 km and searches the
// time at which the aircraft passed abeam of the point; that first estimate (a line or
// so off on a straight track, tens of lines where the heading turns) is refined by
// Newton's method on image to earth itself, at most 10 steps, until a step moves the
// line and the element by less than 0.01: a round trip comes back to within the 32-bit
// rounding of the latitude and longitude. Earth to image returns -1 when the steps do
// not settle. Scan angles beyond 1.13446 radians are refused (-1) both ways. The
// geometry runs in 64-bit reals.
//
// A block with a scan rate or an element count of 0 is refused (-1). A stationary track
// (both position rates 0) loads: image to earth needs no rate; earth to image then
// returns -1, as it does for a block of total scan angle 0.
//
// Output mode 1 (set by every load) is x, y, z (km, through llcart/cartll), 2
// latitude/longitude. Options: "SPOS" the reference position; "STAT" with a time (hours)
// the track's latitude, longitude, heading and altitude (km above the ground) then;
// "ORAD" the earth's radius at a latitude (llobl); every other code 1.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"

namespace nv1airc {

inline constexpr double kMaxScanAngle = 1.13446;  // radians

// Track position, heading (degrees, 0..360) and altitude (km above the ground).
struct TrackPoint {
    double lat = 0.0;
    double lon = 0.0;
    double heading = 0.0;
    double altitude = 0.0;
};

struct State {
    bool ready = false;
    std::int32_t mode = 1;    // 1 x, y, z; 2 latitude/longitude
    double t0 = 0.0;          // time of the reference line, hours
    double lines_per_hour = 0.0;
    double rad_per_elem = 0.0;
    std::int32_t centre = 0;  // centre element
    std::int32_t line0 = 0;   // reference line
    double epoch = 0.0;       // hours
    double lat_rate = 0.0, lat0 = 0.0;
    double lon_rate = 0.0, lon0 = 0.0;
    double head_rate = 0.0, head0 = 0.0;
    double alt_rate = 0.0, alt0 = 0.0;  // feet per hour, feet
    double lat_corr = 0.0, lon_corr = 0.0;
    double ground = 0.0;  // km
    double ref_lat = 0.0, ref_lon = 0.0;
};

// IFUNC 1: load the block (word 1 "AIRC", 20 words), else -1 with the state unchanged;
// IFUNC 2: output mode ("XY" tested first, then "LL"); other codes 0.
std::int32_t nv1iniairc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv1saeairc(State& s, const float& line, const float& elem, const float& dummy, float& out1, float& out2,
                        float& out3);
std::int32_t nv1easairc(State& s, const float& in1, const float& in2, const float& in3, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optairc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The track at time T (hours).
TrackPoint track_at(const State& s, double t);
// The point RANGE km from (LAT, LON) along AZIMUTH (degrees), on the 111.1 km sphere.
void ratollaircnv1(double lat, double lon, double range, double azimuth, double& lat_out, double& lon_out);
// Range (km, 6371 km sphere) and azimuth (degrees, 0..360) from point 1 to point 2.
void lltoraaircnv1(double lat1, double lon1, double lat2, double lon2, double& range, double& azimuth);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1iniairc, &nv1saeairc, &nv1easairc, &nv1optairc>("AIRC");

}  // namespace nv1airc
