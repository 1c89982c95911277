// Calibration block of "PRDX" product areas, for test AREA files: 128 signed words. A
// product record from word p: name, algorithm number, multiplier, addend and text scale
// (as stored: times 0.01 for full-resolution products, 0.1 for composites), days (or -1
// for full resolution), a 32-character description, an 8-character unit, the scaling
// kind, and the data range low and high (times 0.01). Block word 6 is the format flag,
// the days word of the record at word 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace area_writer {

struct PrdxRecord {
    std::string name = "    ";
    std::int32_t algorithm = 0;
    std::int32_t multiplier = 0;
    std::int32_t addend = 0;
    std::int32_t text_scale = 0;
    std::int32_t days = -1;
    std::string description;  // blank-padded or cut to 32 characters
    std::string unit;         // blank-padded or cut to 8
    std::int32_t kind = 0;
    std::int32_t range_low = 0;
    std::int32_t range_high = 0;
};

// Puts RECORD at word P (1-based) of BLOCK (128 words).
void put_prdx_record(std::vector<std::int32_t>& block, std::int32_t p, const PrdxRecord& record);
// The block of one record at word 1.
std::vector<std::int32_t> prdx_cal_block(const PrdxRecord& record);

}  // namespace area_writer
