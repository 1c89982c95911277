// Calibration type "AAA ": counts of GOES VISSR and VAS areas whose line prefixes name
// the channel of each band, to radiance, brightness temperature or grey brightness. It
// is also the type a calibration slot that was never bound falls back to.
//
// Calibration block: 128 integer words (512 bytes from directory word 63, or supplied
// through "CALB", which then serves every later area). Word 1 the satellite code, made
// even (30 and 32 select the two Planck sets); for channel c (1 to 38) words 2c + 2 and
// 2c + 3 hold ab0 and ab1, word 79 + c the exponent fab.
//
// Channel of a line: from byte ndoc + ncod + 12 of the prefix (ndoc directory word 49,
// ncod 4 when word 36 is not 0) up to 13 entries 8 bytes apart, each beginning with a
// 16-bit channel number (host order, as the AREA layer delivers it). The first number
// in 1..38 whose band is the line's band is the channel; a number outside 1..38 ends the
// search. Channels 1-12 and 13-24 are bands 1-12, 25-31 and 32-38 bands 3, 4, 5, 7, 8,
// 9, 10. Band 13 is searched as band 8. Band 14 is the visible band.
//
// Infrared, table entry j + 1 (j = 1..4,095; entry 1 is 0): R = (ab1 j / 4 - ab0) /
// 2^(15 - fab); "RAD " 1,000 R (0 unless R > 0), "TEMP" 10 T with T = (fk2 / ln(fk1/R +
// 1) - tc1) / tc2 of the satellite's set for channels 1..12 (13 uses channel 8's
// constants; 0 unless R > 0), "BRIT" and "MODB" the infrared grey scale of T. Lines go
// through maaatb (index = stored value / 8). Two tables are kept, each keyed by the
// area (and its opening), the channel and the unit; a line whose key neither holds
// rebuilds the table not used last. Visible: entry v = 4 sqrt(v) rounded, at most 255,
// through mpixtb, for "BRIT" and "MODB" only.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// stored unit other than "RAW ", no channel for the band in the prefix, "RAD " or "TEMP"
// of the visible band, "TEMP" or "BRIT" of a channel above 13 or of a satellite code
// with no Planck set, an infrared band of an area without a readable block, stored
// sizes other than 2 or 4 bytes for infrared bands.
//
// No breakpoint table is kept: "BRKP" answers -3 and "MODB" delivers "BRIT".
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1aaa {

inline constexpr std::int32_t kBlockWords = 128;
inline constexpr std::int32_t kEntries = 4096;
inline constexpr std::int32_t kChannels = 38;
inline constexpr std::int32_t kVisibleBand = 14;

// Input and output codes.
inline constexpr std::int32_t kCodeRaw = 1;
inline constexpr std::int32_t kCodeRad = 2;
inline constexpr std::int32_t kCodeTemp = 3;
inline constexpr std::int32_t kCodeBrit = 4;

// Planck constants of one channel: T = (fk2 / ln(fk1 / R + 1) - tc1) / tc2.
struct PlanckRow {
    double tc1;
    double tc2;
    double fk1;
    double fk2;
};
using PlanckSet = std::array<PlanckRow, 12>;  // channels 1 to 12

inline constexpr PlanckSet kPlanck32 = {{{-0.001267, 1, 3767, 980.3},
                                         {0.00318, 0.9999, 3940, 995.1},
                                         {0.002383, 1, 4167, 1014},
                                         {0.002739, 0.9999, 4364, 1030},
                                         {0.00536, 0.9999, 5025, 1079},
                                         {0.07353, 0.9998, 129100, 3185},
                                         {0.004447, 0.9999, 5851, 1135},
                                         {0.3408, 0.9973, 8525, 1287},
                                         {0.06478, 0.9998, 31070, 1981},
                                         {0.6448, 0.9977, 39200, 2140},
                                         {0.0583, 0.9999, 132500, 3212},
                                         {0.415, 0.9991, 193200, 3642}}};
inline constexpr PlanckSet kPlanck30 = {{{-0.0002859, 1, 3716, 975.8},
                                         {0.002472, 1, 3936, 994.8},
                                         {0.002334, 1, 4089, 1007},
                                         {0.003948, 0.9999, 4336, 1027},
                                         {0.004031, 0.9999, 5019, 1079},
                                         {0.06857, 0.9998, 128000, 3175},
                                         {0.004256, 0.9999, 5855, 1136},
                                         {0.3263, 0.9973, 8438, 1283},
                                         {0.06822, 0.9997, 31030, 1980},
                                         {0.736, 0.9973, 38790, 2133},
                                         {0.05787, 0.9999, 136100, 3241},
                                         {0.4213, 0.9991, 195000, 3653}}};

// One infrared table and what it was built for.
struct IrTable {
    bool built = false;
    ImCalContract::AreaKey area;
    std::int32_t channel = 0;
    std::int32_t unit = 0;  // output code
    std::array<std::int32_t, kEntries> values{};
};

struct State {
    std::int32_t in = 0;   // input code (0: no init yet)
    std::int32_t out = 0;  // output code
    std::array<std::int32_t, 5> iopt{};
    std::array<std::int32_t, kBlockWords> calb_block{};  // supplied through "CALB"
    bool calb_present = false;
    ImCalContract::AreaKey block_area;  // area whose block is held
    bool block_read = false;            // the held block was read in full (or supplied)
    std::array<std::int32_t, kBlockWords> block{};
    bool visible_built = false;
    std::array<std::int32_t, kEntries> visible{};
    std::array<IrTable, 2> tables;
    std::size_t current = 0;  // the table used last
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1iniaaa(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calaaa(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optaaa(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniaaa, &kb1calaaa, &kb1optaaa>("AAA ");

// Band of a channel 1..38 (0 outside).
std::int32_t channel_band(const std::int32_t& channel) noexcept;
// The line's channel for BAND from the prefix's calibration entries, 0 when none.
std::int32_t gtchanaaakb1(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                          const std::int32_t& band) noexcept;
// Temperature (K) of radiance R in channel 1..13 for a satellite code made even (30 or
// 32); 0 when R is not above 0 or the code or channel has no constants.
double vastbbaaakb1(const double& radiance, const std::int32_t& channel, const std::int32_t& code) noexcept;

}  // namespace kb1aaa
