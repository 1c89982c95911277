// Calibration type "AMSU": AMSU sounder areas whose stored 2-byte values are brightness
// temperatures in kelvin x 10. "BRIT" gives the infrared grey scale of v / 10 for each
// signed value v; "TEMP" keeps the values. They are then resized to the delivered size.
// Init refuses stored sizes other than 2 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1amsu {

struct State {
    bool grey = false;  // "BRIT" asked for
    bool ready = false;  // a successful init
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1iniamsu(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calamsu(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optamsu(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniamsu, &kb1calamsu, &kb1optamsu>("AMSU");

}  // namespace kb1amsu
