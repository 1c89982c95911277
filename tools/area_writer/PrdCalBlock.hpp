// Calibration blocks of the product types "PRD " and "PRD2", for test AREA files.
//
// "PRD ": 128 words; up to 12 entries of 8 words from word 1: product unit, value at the
// low count, value at the high count, low count, high count, unit label, scale, value
// of counts outside every segment.
// "PRD2": 350 words; band b's 10 words from word 10 b - 9: parameter code, first and
// last count of the linear range, product values at those counts, unit label, scale,
// missing-value code, and the two display values of the grey scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace area_writer {

struct PrdSegment {
    std::string unit;  // four characters
    std::int32_t outlo = 0;
    std::int32_t outhi = 0;
    std::int32_t inlo = 0;
    std::int32_t inhi = 0;
    std::string label = "    ";
    std::int32_t scale = 1;
    std::int32_t miss = 0;
};

std::vector<std::int32_t> prd_cal_block(const std::vector<PrdSegment>& segments);

struct Prd2Band {
    std::string code;  // four characters; empty: a band without a record (zeros)
    std::int32_t x1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y1 = 0;
    std::int32_t y2 = 0;
    std::string label = "    ";
    std::int32_t scale = 1;
    std::int32_t missing = 0;
    std::int32_t y1d = 0;
    std::int32_t y2d = 0;
};

// Bands in order from band 1 (at most 35).
std::vector<std::int32_t> prd2_cal_block(const std::vector<Prd2Band>& bands);

}  // namespace area_writer
