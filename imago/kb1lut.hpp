// Calibration type "LUT ": 2-byte counts whose calibration block is one table of 1,024
// values for the whole area: entry n (n = 1 to 1,024) the value of count n, a
// reflectance in percent x 100 for band 1 and a brightness temperature in kelvin x 100
// for every other band.
//
// Delivered, for a count c read as a signed 16-bit value: band 1 "REFL" the entry, "BRIT"
// 2.55 x entry / 100 rounded (not limited), "TEMP" 0; other bands "TEMP" the entry,
// "BRIT" 255 - (entry / 100 - 180) / 120 x 255 rounded and held within 0..255 (180 K
// white, 300 K black; count 0 gives 255), "REFL" 0. A count without an entry (outside
// 1 to 1,024) reads as missing: -1 in "REFL", 0 in "TEMP" and "BRIT".
//
// The table is read once per area (and its opening), or supplied through "CALB" (1,024
// words) until the next init; a 65,536-entry table of delivered values per area, band
// kind and unit converts the lines. Refused lines (zero-filled in the delivered size,
// -1, one error line per area): an area without a readable block. Init refuses stored
// sizes other than 2 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1lut {

inline constexpr std::int32_t kTableWords = 1024;
inline constexpr std::int32_t kEntries = 65536;

// Conversion codes.
inline constexpr std::int32_t kCodeBrit = 1;
inline constexpr std::int32_t kCodeRefl = 3;
inline constexpr std::int32_t kCodeTemp = 4;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    bool calb_set = false;
    std::array<std::int32_t, kTableWords> calb{};
    ImCalContract::AreaKey block_area;  // the area whose block was read
    bool block_ok = false;
    std::array<std::int32_t, kTableWords> block{};
    // Key of the delivered table.
    ImCalContract::AreaKey table_area;
    bool table_band1 = false;
    std::int32_t table_code = 0;
    std::vector<std::int32_t> table;
    ImCalContract::RefusalNotes refusals;
};

// The delivered value of signed count C for CODE on band 1 (BAND1) or another band.
std::int32_t lut_value(std::span<const std::int32_t, kTableWords> block, std::int32_t code, bool band1,
                       std::int32_t c);

// Init: CIN "RAW ", COUT "BRIT", "REFL" or "TEMP", a stored size of 2 and a delivered
// size of 1, 2 or 4 bytes; else -1. Clears "CALB".
std::int32_t kb1inilut(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1callut(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (band in input word 4), "INFO" (band in input word 1), "CALB"; others -1.
std::int32_t kb1optlut(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inilut, &kb1callut, &kb1optlut>("LUT ");

}  // namespace kb1lut
