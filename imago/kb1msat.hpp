// Calibration type "MSAT": 8-bit counts of first-generation Meteosat areas. The infrared
// (8) and water-vapour (10) bands give radiance from a slope and a space count and
// temperature through a curve fitted to a fixed radiance-to-temperature table; the
// visible band is delivered as its counts.
//
// Directory words (1-based): 4 the image date (yyddd); 19 the band map, read when the
// band passed is 0 (1 band 1, 128 band 8, 512 band 10); 21 to 24 the calibration words.
// Before 89128 (old format): word 21 a count x 100 by which the header slope is rescaled
// (0: the default slope, 0.04 for band 8, 0.008 for band 10), word 22 band 8's slope x
// 10^6, word 23 band 10's slope x 10^6 (x 10^5 when below 5,000); slope = header slope x
// 121 / (word 21 / 100); space count 5; table 1 up to 88223, else table 2. From 89128 on:
// word 21 the satellite code (54515 to 54519), word 22 the slope x 10^5, word 23 the
// space count x 10, word 24 the sensor (0, 1 or 2), the table by satellite code, band
// and sensor (an unknown code, or sensor 0 from 54517 on, keeps table 2 with a message).
//
// Radiance entry of count c: 1,000 (c - space count) slope rounded, at least 0 ("RAD ").
// "TEMP": the curve of asspl2 through the table's 34 points (radiance x 1,000,
// temperature x 10 at 165, 170, ..., 330 K) at the radiance entry, rounded; "BRIT" and
// "MODB" the infrared grey scale of that temperature. Visible "BRIT": the count. The
// 256-entry table is rebuilt per area (and its opening), unit and band; mpixtb applies
// it.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// sensor above 2, a radiance slope of 0, "RAD " or "TEMP" of a band other than 8 and 10.
// No breakpoint table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1msat {

inline constexpr std::int32_t kEntries = 256;
inline constexpr std::int32_t kPoints = 34;
inline constexpr std::int32_t kTables = 18;
inline constexpr std::int32_t kNewFormatDate = 89128;

// Conversion codes.
inline constexpr std::int32_t kCodeRad = 1;
inline constexpr std::int32_t kCodeTemp = 2;
inline constexpr std::int32_t kCodeBrit = 3;

// Radiances (W/(m2 sr) x 1,000) at 165 K, 170 K, ..., 330 K.
using RadianceTable = std::array<std::int32_t, kPoints>;
extern const std::array<RadianceTable, kTables> kRadianceTables;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey last_area;
    std::int32_t last_code = -1;
    std::int32_t last_band = -1;
    const char* problem = nullptr;  // why the table built cannot serve
    std::array<std::int32_t, kEntries> table{};
    double space = 0.0;
    double slope = 0.0;
    std::int32_t sensor = 0;
    std::int32_t radiance_table = 0;  // 1..18
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inimsat(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmsat(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmsat(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimsat, &kb1calmsat, &kb1optmsat>("MSAT");

// Display brightness of a brightness temperature (K): the infrared grey scale.
std::int32_t grysclmsatkb1(const float& temperature) noexcept;

}  // namespace kb1msat
