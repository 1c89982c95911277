// Calibration type "PRD ": brightness-coded product images ("BRIT" grey values) whose
// calibration block describes the product values as up to 12 linear segments.
//
// Calibration block: 512 bytes from directory word 63; words 1 to 96 hold 12 entries of
// 8 words: product unit code (0 or 0x80808080: empty), value at the low count, value at
// the high count, low count, high count, unit label, scale (0 means 1) and the value of
// counts outside every segment (miss). An entry written with its high count below its
// low count is read with both pairs exchanged.
//
// A product unit: the first entry of that unit fills the 256-entry table with its miss;
// then every entry of the unit, in order, writes its segment: entry j = outlo + rnd((j -
// inlo) (outhi - outlo) / (inhi - inlo)) in single precision, for the counts of the
// segment within 0..255 (later segments win where they overlap). A segment with equal
// ends has no slope: its count reads as that entry's miss. "RAW " delivers the grey value
// itself; "MODB" delivers 0, since no breakpoint table is ever installed. The table is
// rebuilt when the area (or its opening), the code or the unit changes.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// product unit on an area without a readable block, or whose block has no entry of that
// unit. No breakpoint table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1prd {

inline constexpr std::int32_t kEntries = 256;
inline constexpr std::int32_t kBlockWords = 128;
inline constexpr std::int32_t kSegments = 12;
inline constexpr std::int32_t kSegmentWords = 8;

// Conversion codes.
inline constexpr std::int32_t kCodeProduct = 1;
inline constexpr std::int32_t kCodeModb = 2;
inline constexpr std::int32_t kCodeRaw = 3;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t unit = 0;  // the requested unit
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    // Key of the table built.
    ImCalContract::AreaKey table_area;
    std::int32_t table_code = 0;
    std::int32_t table_unit = 0;
    const char* problem = nullptr;  // why the table cannot serve
    std::array<std::int32_t, kEntries> table{};
    ImCalContract::RefusalNotes refusals;
};

// The table of product unit UNIT from the 128 words of a block into TABLE; false (TABLE
// untouched) when no entry carries the unit.
bool maktabprdkb1(std::span<const std::int32_t, kBlockWords> block, std::int32_t unit,
                  std::span<std::int32_t, kEntries> table);

// Init: CIN "BRIT"; COUT "RAW ", "MODB" or any product unit other than "BRIT"; sizes of
// 1, 2 or 4 bytes; else -1.
std::int32_t kb1iniprd(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calprd(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" of the area numbered in input word 17: "RAW ", "BRIT" and the units of
// its block; "BRKP" -3; others -1.
std::int32_t kb1optprd(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniprd, &kb1calprd, &kb1optprd>("PRD ");

}  // namespace kb1prd
