// Calibration type "COMS": COMS Meteorological Imager (one Planck set; fixed table places in the block; visible albedo x 10). A "CALB" block stays in force until the next init.
// The block, tables, units and refusals are those of ImCalTableBlock.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalTableBlock.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1coms {

struct State {
    ImCalTableBlock::State tables;
};

std::int32_t kb1inicoms(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calcoms(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optcoms(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inicoms, &kb1calcoms, &kb1optcoms>("COMS");

// Radiance (mW/(m2 sr cm-1)) of a temperature (K) in band 2..5 by the type's Planck constants.
double temp_to_radcomskb1(const double& temperature, const std::int32_t& band);

}  // namespace kb1coms
