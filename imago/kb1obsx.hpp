// Calibration type "OBSX": observation products (reflectance and temperature) and their grey brightness.
// Units, bands, conversions and refusals are those of kb1dirprod.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1dirprod.hpp"

namespace kb1obsx {

using State = kb1dirprod::State;

std::int32_t kb1iniobsx(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calobsx(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optobsx(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniobsx, &kb1calobsx, &kb1optobsx>("OBSX");

}  // namespace kb1obsx
