// Calibration type "MOD4": scaled parameters of MODIS product areas, delivered as "SCAL" (x1000) or grey brightness.
// The block, tables, units and refusals are those of kb1modprod.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1modprod.hpp"

namespace kb1mod4 {

using State = kb1modprod::State;

std::int32_t kb1inimod4(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmod4(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmod4(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimod4, &kb1calmod4, &kb1optmod4>("MOD4");

}  // namespace kb1mod4
