// Calibration type "ABIS": counts of GOES-R ABI areas (sensor source 186) to
// reflectance, radiance, brightness temperature or grey brightness.
//
// Calibration block: 64 integer words (256 bytes from directory word 63, or supplied
// through "CALB" until the next init); word b + 1 is band b's scale s in counts per unit:
// reflectance (fraction) = count / s for the visible bands 1 to 6, radiance = count / s
// for the infrared bands 7 to 16, and T = (fk2 / ln(fk1 / R + 1) - tc1) / tc2 (0 for R =
// 0).
//
// Tables of 200,000 entries indexed by the count, built per area (and its opening), band
// and delivered size: visible "REFL" 10,000 c / s and "BRIT" 255 sqrt(c / s) held within
// 0..255; infrared "TEMP" 100 T, "RAD " 1,000 R, "BRIT" the infrared grey scale of T.
// Counts beyond the table deliver 0. "RAW " is only resized.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// sensor source other than 186, a band outside 1..16, a band scale that is not positive,
// an area without a readable block, "RAD " or "TEMP" of a visible band and "REFL" of an
// infrared one. No breakpoint table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1abis {

inline constexpr std::int32_t kBlockWords = 64;
inline constexpr std::int32_t kEntries = 200000;
inline constexpr std::int32_t kSource = 186;
inline constexpr std::int32_t kLastVisibleBand = 6;
inline constexpr std::int32_t kBands = 16;

// Planck constants of one infrared band.
struct PlanckRow {
    double tc1;
    double tc2;
    double fk1;
    double fk2;
};
inline constexpr std::array<PlanckRow, 10> kPlanck = {{{0.51139, 0.99928, 200800, 3689.2},
                                                       {2.11916, 0.99543, 50371, 2326.7},
                                                       {0.33222, 0.99921, 35501, 2070.6},
                                                       {0.07096, 0.99982, 30099, 1959.8},
                                                       {0.17913, 0.99949, 19378, 1692.2},
                                                       {0.10525, 0.99967, 13442, 1498},
                                                       {0.13202, 0.99956, 10740, 1390},
                                                       {0.24744, 0.99912, 8486, 1285},
                                                       {0.26205, 0.99898, 6403.8, 1169.9},
                                                       {0.07139, 0.9997, 5068, 1082.2}}};  // bands 7 to 16

struct State {
    std::int32_t cout = 0;  // delivered unit (0: no init yet)
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, kBlockWords> calb_block{};
    bool calb_present = false;
    ImCalContract::AreaKey block_area;
    bool block_read = false;
    std::array<std::int32_t, kBlockWords> block{};
    // Key of the tables built.
    ImCalContract::AreaKey table_area;
    std::int32_t table_band = 0;
    std::int32_t table_dst = 0;
    std::vector<std::int32_t> refl;  // visible; radiance for infrared bands
    std::vector<std::int32_t> temp;  // infrared
    std::vector<std::int32_t> grey;
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1iniabis(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calabis(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optabis(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniabis, &kb1calabis, &kb1optabis>("ABIS");

// Temperature (K) of radiance R in infrared band 7..16; 0 for R = 0 or another band.
double rad_to_tempabiskb1(const double& radiance, const std::int32_t& band) noexcept;

}  // namespace kb1abis
