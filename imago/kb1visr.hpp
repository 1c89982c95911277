// Calibration type "VISR": GOES/SMS VISSR areas stored as grey counts ("BRIT"), whose
// infrared counts become brightness temperatures through a fixed table chosen by the
// image day; visible bands keep their counts.
//
// Image day: directory word 4 as yyyyddd (a yyddd date turned into yyyyddd). Whether a
// band is infrared: isir of the sensor source (word 3), the calibration type in word 57
// and the band. Temperature table (kelvin x 10 of grey count c = 0..255):
//   standard:  3300 - 5c up to c = 176, then 2420 - 10 (c - 176);
//   early (days before 1974200): piecewise linear through (41, 3297), (60, 3216), (90,
//     3079), (120, 2926), (150, 2751), (180, 2539), (210, 2223), (230, 1944), (235,
//     1819), in integers with the quotient truncated, the end segments extended;
//   days 1974200 to 1974303: the standard t (kelvin) corrected by dt = ((-2e-5 t -
//     0.031) t + 3.8) a, a = ((1.443e-6 d - 0.001195) d + 0.3385) d - 31.97, d = day -
//     1974000, the entry trunc(10 (t + dt));
//   from day 1974304: the standard table.
// Infrared "TEMP" goes through the day's table, "RAW " and "MODB" (no breakpoint table
// is kept, so the grey count itself) through the identity; the table is rebuilt when
// the day or the unit changes. Visible "RAW " and "MODB" are only resized.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): "TEMP"
// of a visible band. "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1visr {

inline constexpr std::int32_t kEntries = 256;

// Conversion codes.
inline constexpr std::int32_t kCodeTemp = 1;
inline constexpr std::int32_t kCodeModb = 2;
inline constexpr std::int32_t kCodeRaw = 3;

using Table = std::array<std::int32_t, kEntries>;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    std::int32_t last_day = -1;
    std::int32_t last_code = -1;
    Table table{};
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inivisr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calvisr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optvisr(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inivisr, &kb1calvisr, &kb1optvisr>("VISR");

// The temperature table (kelvin x 10) of an image day (yyyyddd).
void temptbvisrkb1(const std::int32_t& day, Table& table);

}  // namespace kb1visr
