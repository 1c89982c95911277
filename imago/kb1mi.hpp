// Calibration type "MI  ": microwave imager counts to brightness temperature with a gain
// and an offset per band taken from every line's prefix.
//
// Line prefix: counted in signed 16-bit half-words from 0 (already in host order), band
// b's gain is half-word directory word 49 / 2 + 2 (when directory word 36 is not 0,
// else + 0) + 2 (b - 1), its offset the next: gain = half-word / 1000, offset =
// half-word / 10. Per value (signed 16-bit count n): T10 = the nearest integer to 10 (n
// x 0.125 x gain + offset), halves away from zero, 0 when negative; "TEMP" T10, "BRIT"
// 255 minus the microwave grey scale of T10 / 10 (a warm scene is bright), "MODB" (no
// breakpoint table is kept) the counts. The line is then resized to the delivered size,
// widening without sign. Only areas stored in 2 bytes are taken.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): "TEMP"
// and "BRIT" of a band below 1, or of a line whose prefix does not hold the band's gain
// and offset.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalMicrowave.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1mi {

using State = ImCalMicrowave::State;

// Byte offset in the prefix of band BAND's gain half-word (the offset follows it); -1
// for a band below 1 or a negative documentation size.
std::int64_t gain_byte(const ImAreaFormat::AreaDirectory& idir, std::int32_t band) noexcept;

std::int32_t kb1inimi(State& state, const std::int32_t& cin, const std::int32_t& cout,
                      std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmi(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                      const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" ("TEMP" scale 10), "BRKP" -3, others -1.
std::int32_t kb1optmi(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                      std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow = ImSlotRow::calibration_row<State, &kb1inimi, &kb1calmi, &kb1optmi>("MI  ");

}  // namespace kb1mi
