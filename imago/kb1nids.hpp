// Calibration type "NIDS": the older radar product images, converted as "NEXR" does
// (the table builder of kb1nexr) with these differences: the units "VIP ", "ECHO",
// "BRIT", "TOPS", "RAIN", "H2O ", "VEL " and "MODB" from "RAW ", and "VIP ", "ECHO",
// "RAW ", "TOPS", "RAIN", "H2O ", "VEL " and "MODB" from "BRIT"; at most 64 levels from
// the first 768 bytes of the "INFO" entry; band 8 "H2O " without a factor, band 9 "VEL "
// with nothing from "BRIT", and every band but 4 to 9 reflectivity, whose "ECHO" values
// carry no factor and whose flags stay as they are.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1nexr.hpp"

namespace kb1nids {

using State = kb1nexr::State;

std::int32_t kb1ininids(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calnids(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (band in input word 4), "INFO" (band in input word 1); "BRKP" -3; others -1.
std::int32_t kb1optnids(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1ininids, &kb1calnids, &kb1optnids>("NIDS");

}  // namespace kb1nids
