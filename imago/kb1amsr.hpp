// Calibration type "AMSR": microwave imager areas holding brightness temperatures in
// kelvin x 10. A stored signed 16-bit value v is T = v / 10 kelvin.
//
// "TEMP" and "MODB" (no breakpoint table is kept) deliver the stored values, "BRIT" the
// microwave grey scale of T; the line is then resized to the delivered size, widening
// without sign. Only areas stored in 2 bytes are taken. Lines are refused (zero-filled,
// -1) only when the buffer cannot hold them.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalMicrowave.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1amsr {

using State = ImCalMicrowave::State;

// How a stored value becomes kelvin.
inline constexpr ImCalMicrowave::StoredScale kScale{10.0, 0.0};

std::int32_t kb1iniamsr(State& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calamsr(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" ("TEMP" scale 10), "BRKP" -3, others -1.
std::int32_t kb1optamsr(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniamsr, &kb1calamsr, &kb1optamsr>("AMSR");

}  // namespace kb1amsr
