// Navigation blocks of the polar-orbiter scanners navigated by their scan geometry, for
// AREA files written by tests: type "DMSP" (the instruments OLS, SSM/I "MI", SSM/T "MT"
// and SSM/T-2 "MT2") and type "POEB" (a polar-orbiter block of AVHRR, HIRS, MSU or a
// generic cross-track scanner, chosen by the elements per line). Values are given in
// their physical units and scaled to the block's words here, each rounded to the
// nearest integer (halves away from 0); words given raw are copied. Word 1 is the type
// as text; words the type does not read are 0; the block (64 words) is in this
// machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DmspNavBlocks {

struct Dmsp {
    std::int32_t satellite = 15;       // word 2: x 100000, plus the image day
    std::int32_t image_day = 0;        // word 2: yyddd
    std::int32_t epoch_day = 0;        // word 5: yyddd
    double epoch_fraction = 0.0;       // word 6: fraction of the day x 1e9
    double inclination = 98.8;         // word 12: degrees x 1e6
    double node = 0.0;                 // word 13: degrees x 1e6
    double eccentricity = 0.001;       // word 14: x 1e7
    double perigee = 0.0;              // word 15: degrees x 1e6
    double mean_anomaly = 0.0;         // word 16: degrees x 1e6
    double mean_motion = 14.2;         // word 17: revolutions a day x 1e7
    std::string sensor = "OLS ";       // word 45: four characters as stored
    std::int32_t upright = 1;          // word 46: 0 turns the spacecraft by 180 degrees
    std::int32_t first_line = 1;       // word 47
    std::int32_t first_line_ms = 0;    // word 48: time of the first line, ms of the day
    std::int32_t line_flip = 0;        // word 49
    std::int32_t element_flip = 0;     // word 50
    std::int32_t lines = 0;            // word 51
    std::int32_t elements = 0;         // word 52
    double line_period_us = 0.0;       // word 53
};

struct Poeb {
    std::int32_t image_day = 0;        // word 2: yyddd
    std::int32_t epoch_date = 0;       // word 5: yymmdd
    std::int32_t epoch_time = 0;       // word 6: hhmmss
    std::int32_t epoch_ms = 0;         // word 15: milliseconds of the epoch time
    double semi_major_km = 7229.0;     // word 7: x 100
    double eccentricity = 0.0012;      // word 8: x 1e6
    double inclination = 98.8;         // word 9: degrees x 1000
    double mean_anomaly = 0.0;         // word 10
    double perigee = 0.0;              // word 11
    double node = 0.0;                 // word 12
    std::int32_t elements_per_line = 2048;  // word 13: 2048 AVHRR, 56 HIRS, 11 MSU, 62 generic
    double scan_step = 0.0541;         // word 14: degrees x 1e6
    std::int32_t first_line = 1;       // word 47
    std::int32_t line1_ms = 0;         // word 48: time of line 1, ms of the day
    std::int32_t flip = 0;             // word 50
    std::int32_t lines = 0;            // word 51
    double line_period_us = 0.0;       // word 53
    double element_time_s = 0.0;       // word 54: x 1e8
    std::int32_t yaw_word = 0;         // word 55, raw
    std::int32_t centre_word = 0;      // word 56, raw
};

std::vector<std::int32_t> dmsp_block(const Dmsp& nav);
std::vector<std::int32_t> poeb_block(const Poeb& nav);

// Sample scenes of a morning descending pass of 2005-03-15 (day 05074), elements of
// 10:00:00 (i 98.8, e 0.001, node 150, perigee 120, mean anomaly 40 degrees, 14.2
// revolutions a day), the first line at 10:05:00. DMSP by sensor ("OLS ", "MI  ",
// "MT  ", "MT2 "): OLS 1000 lines of 7322 elements, 0.42 s a line; MI 200 lines of 64,
// 1.9 s; MT 20 lines of 7, 32 s; MT2 60 lines of 28, 8 s.
Dmsp dmsp_scene(const std::string& sensor);
// POEB by elements per line, the same orbit (a 7229 km, e 0.0012): AVHRR (2048) 2000
// lines of 0.0541 degrees, 1/6 s; HIRS (56) 60 lines of 1.8 degrees, 6.4 s, 0.1 s an
// element; MSU (11) 16 lines of 9.474 degrees, 25.6 s, 1.84 s an element; generic (62)
// 150 lines of 1.6 degrees, 2 s.
Poeb poeb_scene(std::int32_t elements_per_line);

}  // namespace DmspNavBlocks
