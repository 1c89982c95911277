// Navigation block "GOES" (orbital elements at an epoch, spin axis, attitude and scan
// geometry of a spin-stabilised satellite) for AREA files written by tests. Values are
// given in their physical units and scaled to the block's words here: angles the block
// packs as dddmmss and times as hhmmss are packed to the nearest second, the others
// scaled and rounded to the nearest integer (halves away from 0). The block has 40
// words, word 1 the type as text, in this machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace GoesNavBlock {

struct GoesNav {
    std::int32_t satellite = 0;      // word 2: x 100000, plus the image day
    std::int32_t image_day = 0;      // yyddd
    double image_start = 0.0;        // word 3: hours, packed hhmmss
    std::int32_t epoch_date = 0;     // word 5: yymmdd
    double epoch_time = 0.0;         // word 6: hours, as hhmm and hundredths of a minute
    double semi_major = 42164.0;     // word 7: km x 100
    double eccentricity = 0.0;       // word 8: x 10^6
    double inclination = 0.0;        // words 9 to 12: degrees x 1000
    double mean_anomaly = 0.0;
    double perigee = 0.0;
    double node = 0.0;
    double spin_declination = 90.0;  // words 13, 14: degrees, packed dddmmss
    double spin_right_ascension = 0.0;
    double centre_line = 0.0;        // word 15: x 10000 when not whole
    double spin = 100.0;             // word 16: x 1000 (rpm below 300, else ms)
    double line_angle = 0.0;         // word 17: degrees, packed
    std::int32_t detectors = 1;      // word 18: x 100000 + scans
    std::int32_t scans = 0;
    double element_angle = 0.0;      // word 19: degrees, packed
    std::int32_t elements = 0;       // word 20
    double pitch = 0.0;              // words 21 to 23: degrees, packed
    double yaw = 0.0;
    double roll = 0.0;
    double skew = 0.0;               // word 29: x 100000
    std::int32_t first_scan = 0;     // words 31, 32, 35, 36: multi-scan timing (hours)
    double first_time = 0.0;
    std::int32_t last_scan = 0;
    double last_time = 0.0;
    double element_offset = 0.0;     // words 39, 40: x 100
    double drift = 0.0;
};

std::vector<std::int32_t> goes_nav_block(const GoesNav& nav);

// A geostationary spin-scan image for the contract tests and the benchmarks: 3642 x 3642
// pixels of 1821 spins of two detectors over 19.5 degrees each way, 2024 day 180 at
// 17:45, the satellite at 75 degrees west (its node puts it there).
GoesNav sample_goes_nav();

// Hours as packed hhmmss, to the nearest second.
std::int32_t packed_time(double hours);

}  // namespace GoesNavBlock
