// Calibration type "MSU ": counts of MSU sounder areas (4 channels, 2-byte values) to
// brightness temperature x 10 or x 64 ("TE64") or grey brightness, value by value; also
// conversions between stored temperature units.
//
// Line prefix: from the start of its calibration part, 4 slopes then 4 intercepts, IBM
// single-precision floats as stored (big-endian). Per area (directory word 33 and its
// opening): the 12 coefficients of msucon(imitov(word 3), word 4), z1, z2, z3 of channel
// b at 3b - 2, 3b - 1, 3b (msucon ends the run when its file holds no record for the
// satellite and date).
//
// A count c of channel b (stored values first resized to 2 bytes, read signed): T =
// ((c z3 + z2) c + z1) slope_b + intercept_b in kelvin; "TEMP" 10 T, "TE64" 64 T, "BRIT"
// the infrared grey scale of T, rounded half away from zero. Stored units:
//   "TEMP" (kelvin x 10) to "BRIT" the grey of v / 10, to "TE64" 6.4 v;
//   "RAD " to "TE64" 6.4 v (read as kelvin x 10), to "TEMP" and "BRIT" unchanged;
//   "TE64" to "TEMP" v / 6.4, to "BRIT" the grey of v / 64;
//   "BRIT" unchanged; "RAW " asked for is the stored value.
// The results are resized to the delivered size. The band word "ALL " converts the 4
// values of every pixel, channels 1 to 4 in order.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a band
// outside 1 to 4, a prefix too short for its 32 bytes of coefficients.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/HeskArray.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1msu {

inline constexpr std::int32_t kChannels = 4;

struct State {
    std::int32_t in = 0;   // kb1hirs unit codes; 0 before a successful init
    std::int32_t out = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey area;  // the area whose coefficients are held
    ImCalSupport::MsuCoefficients msu;
    hesk::List<float, 12> z;  // z1, z2, z3 of each channel
    std::vector<std::int16_t> work;
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inimsu(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmsu(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmsu(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimsu, &kb1calmsu, &kb1optmsu>("MSU ");

}  // namespace kb1msu
