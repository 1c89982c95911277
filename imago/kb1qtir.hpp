// Calibration type "QTIR": raw AVHRR counts of AREA lines to albedo, radiance,
// brightness temperature or grey brightness, as "TIRO" does (kb1tiro), with the
// coefficients from the area's calibration block instead of the line prefix.
//
// Calibration block (512 bytes from directory word 63, 32-bit words): words 2b - 1 and
// 2b the slope (x 2^-30) and intercept (x 2^-22) of band b (words 1 and 2 whatever the
// band when the area has one band and directory word 50 is 8); word 11 the blackbody
// temperature x 100. The block is read once per area (its number and opening), and the
// five tables, keyed by spacecraft, band and kind, are forgotten then.
//
// Refused lines as TIRO's, and the lines of an area whose block cannot be read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1avhr.hpp"
#include "imago/kb1tiro.hpp"

namespace kb1qtir {

inline constexpr std::int32_t kBlockWords = 128;

struct State {
    kb1tiro::Setup setup;
    ImCalContract::AreaKey area;  // the area whose block is held
    bool block_read = false;
    std::array<std::int32_t, kBlockWords> block{};
    std::array<kb1avhr::CountTable, 5> tables{};
    std::uint64_t builds = 0;
};

std::int32_t kb1iniqtir(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calqtir(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optqtir(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniqtir, &kb1calqtir, &kb1optqtir>("QTIR");

}  // namespace kb1qtir
