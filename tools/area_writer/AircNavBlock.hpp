// Navigation blocks of type "AIRC" (an aircraft's cross-track scanner) for AREA files
// written by tests. Values are given in their physical units and scaled to the block's
// words here, each rounded to the nearest integer (halves away from 0); the reference
// time is packed hhmmss and the corrections dddmmss (to the nearest second). Longitudes
// are west positive. Word 1 is the type as text, words the type does not read are 0;
// the block is in this machine's order.
#pragma once

#include <cstdint>
#include <vector>

namespace AircNavBlock {

struct Airc {
    double reference_hours = 12.0;  // word 3, time of the reference line
    std::int32_t scan_rate = 10000;  // word 4, lines per 1000 seconds
    std::int32_t scan_angle = 90;    // word 5, total scan angle, degrees
    std::int32_t elements = 1001;    // word 6, elements per scan line
    std::int32_t reference_line = 1;  // word 7
    std::int32_t epoch = 12;          // word 9, hours
    double lat_rate = 0.0;            // words 10, 11: degrees per hour, degrees
    double lat = 0.0;
    double lon_rate = 0.0;            // words 12, 13
    double lon = 0.0;
    double heading_rate = 0.0;        // words 14, 15: degrees per hour, degrees
    double heading = 0.0;
    double altitude_rate = 0.0;       // words 16, 17: feet per hour, feet
    std::int32_t altitude = 30000;
    double lat_correction = 0.0;      // words 18, 19: degrees
    double lon_correction = 0.0;
    std::int32_t ground = 0;          // word 20, metres
};

std::vector<std::int32_t> airc_block(const Airc& nav);

}  // namespace AircNavBlock
