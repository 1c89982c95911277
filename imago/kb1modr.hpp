// Calibration type "MODR": a MODIS product shown only as grey brightness.
// The block, tables, units and refusals are those of kb1modprod.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1modprod.hpp"

namespace kb1modr {

using State = kb1modprod::State;

std::int32_t kb1inimodr(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmodr(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmodr(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimodr, &kb1calmodr, &kb1optmodr>("MODR");

}  // namespace kb1modr
