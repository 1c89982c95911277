// Text coefficients of AVHRR/3 areas (type "AVH3"), for test AREA files.
//
// Calibration block: a 120-character header, twelve fields of ten characters: r1 (c1
// nu^3), r2 (c2 nu), r3 and r4 (band-correction intercept and slope) of band 3, then of
// band 4, then of band 5; given as 30 block words holding the characters in order.
// Line text (the start of the prefix's documentation part): 212 characters, 21 fields of
// ten (then two blanks): for visible sets 1, 2, 3 first slope, first intercept, second
// slope, second intercept; for bands 3, 4, 5 the constant, linear and quadratic
// radiance coefficients. Every field is written with a decimal point and as many
// decimals as fit in ten characters.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

struct Avh3HeaderBand {
    double r1 = 0.0;
    double r2 = 0.0;
    double r3 = 0.0;
    double r4 = 0.0;
};
struct Avh3VisibleSet {
    double slope1 = 0.0;
    double intercept1 = 0.0;
    double slope2 = 0.0;
    double intercept2 = 0.0;
};
struct Avh3Radiance {
    double constant = 0.0;
    double linear = 0.0;
    double quadratic = 0.0;
};

std::vector<std::int32_t> avh3_cal_header(const std::array<Avh3HeaderBand, 3>& bands);
std::vector<std::uint8_t> avh3_line_text(const std::array<Avh3VisibleSet, 3>& visible,
                                         const std::array<Avh3Radiance, 3>& infrared);

}  // namespace area_writer
