// Calibration blocks of the MSG and table-block (MTST, FY2, COMS) AREA types, for tests.
//
// MSG: text. Tagged: "MSGT", then one 104-character record per band (six reals in
// "(6E17.10)", then two blanks); untagged: one record that serves every band. The
// block is padded with blanks to whole words.
//
// MTST and FY2 (26,112 bytes, 6,528 words, 1-based): word 5 the visible table kind
// (four characters), words 193-448 the 64 albedos of detectors 1-4, word 4 + 2b the
// byte offset of infrared band b's 1,024 values (b = 2..5), placed from byte 2,048 on
// one after another. COMS: band b's 1,024 values from byte 764 + 4,096 (b - 1).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace area_writer {

inline constexpr std::size_t kTableBlockWords = 6528;
inline constexpr std::size_t kTableCounts = 1024;
inline constexpr std::int32_t kFirstIrTableByte = 2048;

// C1nu3, C2nu, alpha, beta, gain, offset.
using MsgCoefficients = std::array<double, 6>;

// One 104-character record.
std::string msg_record(const MsgCoefficients& c);
// The block's words: tagged with one record per band given (band 1 first), or untagged
// with the first record only.
std::vector<std::int32_t> msg_cal_block(const std::vector<MsgCoefficients>& bands, bool tagged);
// Words of any text, padded with blanks to whole words.
std::vector<std::int32_t> text_block(std::string_view text);

using CountTable = std::array<std::int32_t, kTableCounts>;

// MTST or FY2 block: KIND ("MVSH" or anything else) in word 5, the detectors' albedos
// (percent x 10,000) and the temperatures (K x 1,000) of bands 2 to 5.
std::vector<std::int32_t> mtst_cal_block(std::string_view kind, const std::array<std::array<std::int32_t, 64>, 4>& det,
                                         const std::array<CountTable, 4>& infrared);
// Byte offset at which mtst_cal_block puts band b's values.
std::int32_t mtst_table_byte(std::int32_t band);
// COMS block: band 1's albedos (percent x 1,000) and bands 2 to 5's temperatures.
std::vector<std::int32_t> coms_cal_block(const std::array<CountTable, 5>& bands);

// Documentation bytes of a line prefix whose bytes 4-7 name visible detector 1 to 4
// (00 00 6C 6C, B4 B4, D8 D8, FC FC); 0 gives 00 00 00 00.
std::vector<std::uint8_t> detector_doc(int detector);

}  // namespace area_writer
