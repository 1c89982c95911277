// Calibration type "NEXR": weather-radar product images whose values are level numbers
// ("RAW ", 0 to N - 1) or grey values ("BRIT"); the coded value L(k) of every level k
// is listed in the "INFO" entry of the area's auxiliary block. The band tells the
// product. The radar type "NIDS", the older twin, shares this module's table builder.
//
// "INFO" entry (signed words, word 1 first, reversed when written in the other byte
// order): word 36 the number of levels N, 37 the offset, 38 the scale, 39 to 38 + N the
// coded values. A level's physical value is L / scale + offset (single precision); a
// coded value of -9996 or less is a flag and is not converted. A grey value c belongs to
// level c N / 256 + 1 (integer division), level k starts at grey (k - 1) 256 / N.
//
// Product families by band (the factor f on the physical value, truncated; flags kept
// or times f as marked; from "BRIT" the coded value of the grey value's level):
//   4 "TOPS" f 1; 5-7 "RAIN" f 100, flags x 100, from "BRIT" 100 L; 8 "H2O " f 100
//   (NIDS: f 1); 9 "VEL " f 1; 10 "SRMV" f 1; 11 "DBA " or "DAA " f 10; 12 "DZD " f 10,
//   flags x 10; 13 "DPR " f 1; 14 "DCC " f 100; 15 "DKD " f 10; 16 "HC  " f 1; 17 "DAA "
//   f 100; 18 no table; every other band reflectivity: "VIP " the VIP level of the
//   truncated dBZ value (the number of 0, 30, 40, 45, 50, 55 strictly below it), "ECHO"
//   f 10 and flags x 10 (NIDS: f 1, flags kept), from "BRIT" the VIP level of L and L.
//   Bands 9 to 17 deliver 0 from "BRIT" (their values pass a breakpoint table, which is
//   never installed); NIDS has no bands 10 to 18 (they are reflectivity).
//   "BRIT" from "RAW " gives the level's first grey value, "RAW " from "BRIT" (bands 4
//   to 8 and reflectivity) the level number; "MODB" delivers 0.
//
// One 256-entry table per area (and its opening), band, date and code. An area without
// an "INFO" entry, or whose level count is below 1, above 256 (NIDS: 64) or more than
// the entry holds, ends the run with exit status 1 after an error line. No breakpoint
// table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1nexr {

inline constexpr std::int32_t kEntries = 256;
inline constexpr std::int32_t kFirstLevelWord = 39;
inline constexpr std::int32_t kFlag = -9996;  // coded values at or below are flags
inline constexpr std::int32_t kFromBrit = 50;  // codes from "BRIT" are those from "RAW " plus 50
// Levels held and words of the "INFO" entry read, per type.
inline constexpr std::int32_t kNexrLevels = 256;
inline constexpr std::int32_t kNexrWords = 300;
inline constexpr std::int32_t kNidsLevels = 64;
inline constexpr std::int32_t kNidsWords = 192;

// Conversion codes (from "RAW "; from "BRIT" 50 higher, "RAW " from "BRIT" 53).
inline constexpr std::int32_t kCodeVip = 1;
inline constexpr std::int32_t kCodeEcho = 2;
inline constexpr std::int32_t kCodeBrit = 3;
inline constexpr std::int32_t kCodeModb = 8;
inline constexpr std::int32_t kCodeRaw = 53;

enum class Radar { Nexr, Nids };

// The levels of one "INFO" entry.
struct Levels {
    std::int32_t n = 0;
    float offset = 0.0f;
    float scale = 1.0f;
    std::vector<std::int32_t> coded;  // L(1) .. L(N)
};

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    // Key of the table built.
    ImCalContract::AreaKey table_area;
    std::int32_t table_band = 0;
    std::int32_t table_date = 0;
    std::int32_t table_code = 0;
    std::array<std::int32_t, kEntries> table{};
    ImCalContract::RefusalNotes refusals;
};

// The code of the pair (CIN, COUT) for RADAR; 0 when it is not offered.
std::int32_t conversion_code(Radar radar, std::int32_t cin, std::int32_t cout);

// VIP level of a dBZ value D: the number of 0, 30, 40, 45, 50, 55 strictly below it.
std::int32_t vip_level(std::int32_t d);

// The table of CODE for band BAND of RADAR from LEVELS (N within 1 to 256); "NIDS" builds
// its tables here too.
void maktabnexrkb1(Radar radar, std::int32_t band, std::int32_t code, const Levels& levels,
                   std::span<std::int32_t, kEntries> table);

// Reads the "INFO" entry of area IAREA (at most MAXWORDS words) into LEVELS; ends the run
// with exit status 1 after an error line when there is none or its level count is below
// 1, above MAXLEVELS or beyond the words the entry holds.
void read_levels(std::int32_t iarea, std::int32_t maxwords, std::int32_t maxlevels, Levels& levels);

// The entries shared by both radar types.
std::int32_t radar_ini(Radar radar, State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t radar_cal(Radar radar, State& s, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                       const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t radar_opt(Radar radar, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// Init: the pairs of the code table, sizes of 1, 2 or 4 bytes; else -1.
std::int32_t kb1ininexr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calnexr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (band in input word 4), "INFO" (band in input word 1); "BRKP" -3; others -1.
std::int32_t kb1optnexr(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1ininexr, &kb1calnexr, &kb1optnexr>("NEXR");

}  // namespace kb1nexr
