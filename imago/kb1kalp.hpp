// Calibration type "KALP": 10-bit counts of Kalpana-1 VHRR areas to albedo, radiance,
// brightness temperature or grey brightness through ready-made tables.
//
// Calibration block (from directory word 63): for each band of the area's band list in
// ascending order (at most 3 bands), 4,096-byte sections of 1,024 signed 32-bit entries
// indexed by the count: band 1 one albedo table (percent x 10), bands 2 and 3 a radiance
// table (x 1,000) followed by a temperature table (kelvin x 100). Other band numbers take
// no space. Grey tables are made from the tables loaded: from albedo A (percent) 25.5
// sqrt(A) rounded (0 unless A > 0, at most 255), from temperature T 418 - T below 242 K,
// else 660 - 2T, rounded and held within 0..255. The tables are loaded once per area (and
// its opening). Through "CALB" a caller supplies one band's tables (IIN(1) the band,
// IIN(2) on its tables), which then serve that band of every later area.
//
// Delivered with "RAW " stored: "ALB " band 1's albedo, "RAD " and "TEMP" band 2's or 3's
// tables, "BRIT" and "MODB" the band's grey table; "RAW " resized only. Counts beyond
// 1,023 deliver 0.
//
// Refused lines are zero-filled in the delivered size. Results: -(100 x input code +
// output code) for a pair not converted (codes 1 "RAW ", 2 "ALB ", 3 "RAD ", 4 "TEMP", 5
// "BRIT"; -103 for "RAD " of band 1, -304 for "RAD " stored and "TEMP" asked); -1 (with
// one error line per area) for an area of more than 3 bands, a block that cannot be read,
// or a band whose tables were not loaded. No breakpoint table is kept: "BRKP" answers -4.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1kalp {

inline constexpr std::int32_t kEntries = 1024;
inline constexpr std::int32_t kSectionBytes = 4 * kEntries;
inline constexpr std::int32_t kMaxBands = 3;
inline constexpr std::int32_t kSuppliedFlag = 666;

// Unit codes.
inline constexpr std::int32_t kCodeRaw = 1;
inline constexpr std::int32_t kCodeAlb = 2;
inline constexpr std::int32_t kCodeRad = 3;
inline constexpr std::int32_t kCodeTemp = 4;
inline constexpr std::int32_t kCodeBrit = 5;

using Table = std::array<std::int32_t, kEntries>;

struct State {
    std::int32_t in = 0;   // input code (0: no init yet)
    std::int32_t out = 0;  // output code
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey last_area;
    bool area_usable = false;  // the last area's tables were loaded
    std::int32_t supplied = 0;  // kSuppliedFlag once "CALB" gave tables
    std::int32_t supplied_band = 0;
    std::array<std::int32_t, 2 * kEntries> supplied_block{};
    std::array<bool, kMaxBands> loaded{};  // bands 1..3 loaded for the last area
    Table alb1{};
    Table grey1{};
    std::array<Table, 2> rad{};   // bands 2 and 3
    std::array<Table, 2> temp{};
    std::array<Table, 2> grey{};
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inikalp(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calkalp(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optkalp(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inikalp, &kb1calkalp, &kb1optkalp>("KALP");

}  // namespace kb1kalp
