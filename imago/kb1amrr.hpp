// Calibration type "AMRR": a four-band microwave rain product whose stored values are
// already physical (signed 16-bit): band 1 "STAT", band 2 rain rate "RATE" in tenths of
// mm/h (-9999 missing), band 3 a percentage "CONV", band 4 a type code "SFC ". The type
// validates them or maps them to grey values, then resizes the line to the delivered
// size (widening without sign, so -9999 in 4 bytes is 55537).
//
// "BRIT" (254 above, 255 below the valid range or missing):
//   band 1: v < -70 255, v > 30 254, else 2 v + 142
//   band 2: -9999 255, else the nearest integer to v / 2 (0.1 v / 50 x 250), halves
//           away from zero, + 2, held within 2..252
//   band 3: v < 0 255, v > 100 254, else 2 v + 2
//   band 4: v < 0 255, v > 5 254, else 10 v + 2
// "STAT", "CONV", "SFC ": the value unchanged. "RATE": -9999 stays, other negative values
// and values above 500 become 0. "MODB": 0 (no breakpoint table is installed, so every
// value maps to 0).
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// product unit asked on a band it does not belong to, "BRIT" or "MODB" of a band outside
// 1..4.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalMicrowave.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1amrr {

inline constexpr std::int32_t kMissingRate = -9999;

// Output kinds.
inline constexpr std::int32_t kKindBrit = 1;
inline constexpr std::int32_t kKindStat = 2;
inline constexpr std::int32_t kKindRate = 3;
inline constexpr std::int32_t kKindConv = 4;
inline constexpr std::int32_t kKindSfc = 5;
inline constexpr std::int32_t kKindModb = 6;

// Kind, option words and refusal notes, as the microwave types keep them.
using State = ImCalMicrowave::State;

// Grey value of V in BAND (1..4).
std::int32_t grey(std::int32_t band, std::int32_t v) noexcept;

// Init: "RAW " to "BRIT", "STAT", "RATE", "CONV", "SFC " or "MODB", stored in 2 bytes,
// delivered in 1, 2 or 4; else -1.
std::int32_t kb1iniamrr(State& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calamrr(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (band in IIN(4): "RAW ", the band's unit, "BRIT"; nothing for other bands),
// "INFO" (band in IIN(1); IOUT(1) = 0 for other bands), "BRKP" -3, others -1.
std::int32_t kb1optamrr(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniamrr, &kb1calamrr, &kb1optamrr>("AMRR");

}  // namespace kb1amrr
