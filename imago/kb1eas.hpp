// Calibration type "EAS ": brightness images ("BRIT" grey values 0 to 255) whose
// calibration block holds one table per band of the physical value of every grey value.
//
// Calibration block: band b's table is the 256 signed words (1,024 bytes) from byte
// (b - 1) x 1,024; entry i is the value of grey value i times 1,000. "RAW " delivers the
// entry of each grey value (a stored value beyond 255 delivers 0); "MODB" delivers 0,
// since no breakpoint table is ever installed. The table is read again when the area
// (or its opening) or the band changes.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): every
// line of an area without a calibration block, or whose band's table cannot be read in
// full. No breakpoint table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1eas {

inline constexpr std::int32_t kEntries = 256;

// Conversion codes.
inline constexpr std::int32_t kCodeRaw = 1;
inline constexpr std::int32_t kCodeModb = 2;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey last_area;
    std::int32_t last_band = 0;
    bool table_read = false;  // the band's table of that area was read
    std::array<std::int32_t, kEntries> table{};
    ImCalContract::RefusalNotes refusals;
};

// Init: CIN "BRIT" with COUT "RAW " or "MODB", sizes of 1, 2 or 4 bytes; else -1.
std::int32_t kb1inieas(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1caleas(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO": "RAW " (scale 1,000) and "BRIT"; "BRKP" -3; others -1.
std::int32_t kb1opteas(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inieas, &kb1caleas, &kb1opteas>("EAS ");

}  // namespace kb1eas
