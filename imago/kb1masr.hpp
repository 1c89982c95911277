// Calibration type "MASR": the airborne MODIS simulator's counts through the core of
// "MASE" (kb1mase, which describes the table file, the prefix groups and the formulas),
// with the differences of this type: band b uses table channel b (1..50), 0 degC is
// 273.16 K, the thermal calibration has no emissivity or housing term (slope = (P(t2) -
// P(t1)) / (C2 - C1), intercept = P(t1) - slope C1), no byte-order test is made, and a
// reflective count below its offset gives 0. "KEYS" and "INFO" offer "TEMP" for bands
// above 25.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1mase.hpp"

namespace kb1masr {

using State = kb1mase::State;

std::int32_t kb1inimasr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmasr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmasr(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimasr, &kb1calmasr, &kb1optmasr>("MASR");

}  // namespace kb1masr
