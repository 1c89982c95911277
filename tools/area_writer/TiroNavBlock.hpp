// Navigation block of type "TIRO" (polar-orbiting scanners) for AREA files written by
// tests: the image's date and line timing, the scan geometry and one set of mean orbital
// elements. Values are given in their physical units and scaled to the block's words
// here, each rounded to the nearest integer (halves away from 0). Word 1 is the type as
// text; words the type does not read are 0; the block (64 words) is in this machine's
// order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace TiroNavBlock {

struct Tiro {
    std::int32_t image_date = 0;       // word 2: yyddd or ccyyddd
    std::int32_t epoch_date = 0;       // word 5: yymmdd (or ccyymmdd)
    std::int32_t epoch_time = 0;       // word 6: hhmmss
    double epoch_extra_seconds = 0.0;  // word 15: x 60000
    double semi_major_km = 7200.0;     // word 7: x 100
    double eccentricity = 0.001;       // word 8: x 1000000
    double inclination = 98.7;         // word 9, degrees x 1000
    double mean_anomaly = 0.0;         // word 10
    double perigee = 0.0;              // word 11
    double node = 0.0;                 // word 12
    std::int32_t elements_per_line = 2048;  // word 13
    double scan_step = 0.0541;         // word 14: degrees per element x 1000000
    std::int32_t window_lines = 0;     // word 47: lines from line 1 to the search window
    std::int32_t line1_ms = 0;         // word 48: time of line 1, ms of the day
    double line_period_ms = 0.0;       // word 49 (used when word 53 is 0)
    std::int32_t flip = 0;             // word 50
    std::int32_t lines = 0;            // word 51
    std::int32_t elements = 0;         // word 52
    double line_period_us = 0.0;       // word 53
    double element_period_s = 0.0;     // word 54: x 1e8 (0: line period / N)
};

std::vector<std::int32_t> tiro_block(const Tiro& nav);

// A sample scene: a morning descending pass of 2005-03-15 (day 05074), elements of
// 10:00:00 (a 7229 km, e 0.0012, i 98.8, M 40, perigee 120, node 150 degrees), line 1
// at 10:05:00, six lines a second (166667 us), 6000 lines of 2048 elements of 0.0541
// degrees.
Tiro sample_scene();

}  // namespace TiroNavBlock
