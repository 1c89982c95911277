// Calibration type "AIRS": hyperspectral sounder areas whose stored 4-byte values are
// radiances x 100,000 (mW/(m2 sr cm-1)), to brightness temperature x 100 or grey
// brightness, by the Planck law at the band's central wavenumber.
//
// Calibration block (from directory word 63, 32-bit words): word 1 the first band
// number, word 2 the last, then one 32-bit real per band from the first to the last, its
// central wavenumber (cm-1). The wavenumber is looked up once per area (its number and
// opening) and band.
//
// A value v gives R = v / 100,000: R = 0 gives 0; else "TEMP" 100 T rounded half away
// from zero, T the brightness temperature of R, and "BRIT" (and "MODB") trunc(T) = t
// made grey, 418 - t below 242 K, else 660 - 2t, held within 0 to 255. "RAD " or "RAW "
// asked for, and a stored unit asked for itself, are only resized to the delivered
// size.
//
// Init refuses stored sizes other than 4 bytes (-1), an unknown stored unit (-1) or an
// unknown unit asked for (-2). Refused lines (zero-filled in the delivered size, -1,
// one error line per area): a band that the block does not hold or an area without a
// readable block, and stored "TEMP" or "BRIT" asked for another unit.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1airs {

// Unit codes.
inline constexpr std::int32_t kCodeRad = 1;
inline constexpr std::int32_t kCodeTemp = 2;
inline constexpr std::int32_t kCodeBrit = 3;
inline constexpr std::int32_t kCodeRaw = 4;

struct State {
    std::int32_t in = 0;  // 0 before a successful init
    std::int32_t out = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey area;  // the area and band last looked up
    std::int32_t band = 0;
    bool found = false;  // that band's wavenumber was found
    float wavenumber = 0.0f;
    ImCalContract::RefusalNotes refusals;
};

// The grey value of a brightness temperature T (K).
std::int32_t temptobritairskb1(const double& t) noexcept;

std::int32_t kb1iniairs(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calairs(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" (the four units); "BAND": IIN(1) an open area, IIN(2) a band; for a
// band of its block IOUT(1) = 100,000 wavenumber and IOUT(2) = 100,000 x the wavelength
// (um), IOUT(3) = IOUT(4) = 100,000; 0 whether found or not. "BRKP" and any other
// request -4 (no breakpoint table is kept).
std::int32_t kb1optairs(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniairs, &kb1calairs, &kb1optairs>("AIRS");

}  // namespace kb1airs
