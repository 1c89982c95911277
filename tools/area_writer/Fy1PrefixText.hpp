// Calibration counts of FengYun-1 scanner lines (type "FY1 "), for test AREA files: the
// 72 characters at the start of a line prefix's documentation part, four thermometer
// counts of five characters, then blackbody count and space count of band 3, of band 4
// and of band 5 in eight characters with two decimals, then four blanks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

struct Fy1Counts {
    std::array<std::int32_t, 4> thermometers{};
    std::array<double, 3> blackbody{};  // bands 3, 4, 5
    std::array<double, 3> space{};
};

std::vector<std::uint8_t> fy1_line_text(const Fy1Counts& counts);

}  // namespace area_writer
