// Calibration type "OLS ": counts of the DMSP Operational Linescan System; band 1 thermal
// infrared on a fixed linear temperature scale, band 2 visible.
//
// Band 1 count n (0..255) is 190 + 0.4706 n kelvin: "TEMP" delivers 10 times it rounded
// half away from zero (1900 to 3100), "BRIT" its infrared grey scale. Band 2 offers
// "BRIT" only, the count itself. A 256-entry table is built per band and unit and
// applied with mpixtb, so stored values above 255 (2- and 4-byte areas) deliver 0. The
// calibration block's contents are not used, but an area without one is not calibrated.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): an area
// without calibration block (directory word 63 = 0), "TEMP" of a band other than 1,
// "BRIT" of a band other than 1 and 2, and "MODB" (no breakpoint table is kept).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalMicrowave.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1ols {

inline constexpr std::int32_t kEntries = 256;

struct State {
    ImCalMicrowave::State base;  // kind, options, refusals
    std::int32_t table_band = 0;  // band and kind the table was built for (0: none)
    std::int32_t table_kind = 0;
    std::array<std::int32_t, kEntries> table{};
};

// Band 1 temperature of count N in kelvin x 10.
std::int32_t temperature(std::int32_t n) noexcept;

// Init: "RAW " to "BRIT", "TEMP" or "MODB", stored in 1, 2 or 4 bytes, delivered in 1, 2
// or 4; else -1.
std::int32_t kb1iniols(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calols(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" (band 1 "RAW ", "TEMP" x 10, "BRIT"; band 2 "RAW ", "BRIT"; other
// bands -2), "BRKP" -3, others -1.
std::int32_t kb1optols(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniols, &kb1calols, &kb1optols>("OLS ");

}  // namespace kb1ols
