// Calibration type "FY2 ": FengYun-2 VISSR (Planck sets for sources 35, 36 and any other). The visible band always uses the detector tables; there is no "CALB" block.
// The block, tables, units and refusals are those of ImCalTableBlock.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalTableBlock.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1fy2 {

struct State {
    ImCalTableBlock::State tables;
};

std::int32_t kb1inify2(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calfy2(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optfy2(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inify2, &kb1calfy2, &kb1optfy2>("FY2 ");

// Radiance (mW/(m2 sr cm-1)) of a temperature (K) in band 2..5 by the type's Planck constants.
double temp_to_radfy2kb1(const double& temperature, const std::int32_t& band, const std::int32_t& source);

}  // namespace kb1fy2
