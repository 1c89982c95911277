// Calibration blocks and line prefixes of GOES VISSR and VAS areas (types "AAA " and
// "VAS "), for test AREA files.
//
// "AAA " block: 128 integer words (1-based): word 1 the satellite code; for channel c
// (1 to 38) words 2c + 2 and 2c + 3 the integers ab0 and ab1 (radiance = (ab1 x count /
// 4 - ab0) / 2^(15 - fab)), word 79 + c the exponent fab.
//
// Prefix calibration part: 12 bytes of which nothing is read, then one 8-byte entry per
// band of the line: four 16-bit values, channel number (1 to 38), spin count,
// table-offset code and zero count. They are written in this machine's order; the area
// is built with prefix_cal_value_bytes = 2 so that an area of the other byte order holds
// them swapped as 16-bit values.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

struct AaaChannel {
    std::int32_t channel = 0;  // 1..38
    std::int32_t ab0 = 0;
    std::int32_t ab1 = 0;
    std::int32_t fab = 0;
};

std::vector<std::int32_t> aaa_cal_block(std::int32_t satellite_code, const std::vector<AaaChannel>& channels);

struct VissrPrefixEntry {
    std::int16_t channel = 0;
    std::int16_t spin = 0;
    std::int16_t offset_code = 0;
    std::int16_t zero_count = 0;
};

// The calibration part of a line prefix holding ENTRIES after its 12 leading bytes.
std::vector<std::uint8_t> vissr_prefix_cal(const std::vector<VissrPrefixEntry>& entries);

}  // namespace area_writer
