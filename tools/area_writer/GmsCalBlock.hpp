// GMS-5 calibration blocks (type "GMS ") and the GMS calibration table files ("GMSCAL",
// "GMSCALU"), for tests.
//
// Block (7,168 bytes, words in this machine's order): word 1 "GMS5"; word 2 the bytes of
// words 1 up to the end of the directory (or the length given); from word 3 pairs (four-character name, byte
// offset from the start of the block): "COEF" first, then the tables given. The
// coefficient section (256 bytes at byte 512): byte 10 the sensor (2 = sensor B); per
// infrared band k = 0, 1, 2 (bands 2, 3, 4) the number of power-series terms minus 1
// (one byte at 11, 56, 101), seven coefficients (at 12, 57, 102) and gain, radiance
// offset and count offset (at 40, 85, 130 and the next two 4-byte places), each field
// the value x 10^6 as sign and magnitude (bit 31 the sign) copied byte for byte. Tables
// of 256 words from byte 1,024 on, one after another: temperatures in K x 1,000, the
// visible "5VIS" 4 x 64 albedos in 0.0001 %.
//
// Table file: big-endian words; word 0 the number of tables, the 512-word directory,
// table n (1-based) at word 256 (n + 1).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace area_writer {

using GmsTable = std::array<std::int32_t, 256>;

struct GmsSeries {
    std::int32_t terms_minus_one = 0;
    std::array<double, 7> beta{};
    double gain = 1.0;
    double offset = 0.0;        // radiance offset V
    double count_offset = 0.0;  // C
};

struct GmsBlock {
    bool with_coef = true;  // "COEF" as the first name (else "XXXX")
    std::int32_t length = -1;  // word 2 as given; -1: the bytes of words 1 up to the directory's end
    std::uint8_t sensor = 1;
    std::array<GmsSeries, 3> series{};                      // bands 2, 3, 4
    std::vector<std::pair<std::string, GmsTable>> tables;   // "5VIS", "5IR1", ...
};

// A value x 10^6 as sign and magnitude.
std::uint32_t gms_sign_magnitude(double value);
std::vector<std::int32_t> gms_cal_block(const GmsBlock& block);

// The bytes of a table file holding TABLES as tables 1, 2, ...
std::vector<std::uint8_t> gms_table_file(const std::vector<GmsTable>& tables);

}  // namespace area_writer
