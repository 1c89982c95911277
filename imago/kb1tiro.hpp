// Calibration type "TIRO": raw AVHRR counts of AREA lines to albedo, radiance,
// brightness temperature or grey brightness through tables of 1,024 entries (one per
// 10-bit count, the stored 2- or 4-byte value shifted right by 5 bits), with
// coefficients from each line's prefix. Also what "QTIR", which takes the same
// coefficients from the calibration block, shares with it: the table build and the
// unit set-up.
//
// Coefficients of a line: in the calibration part of the prefix (after the validity
// code and the directory word 49 bytes of documentation), 8 bytes per band when
// directory word 50 is 40 (band b at (b - 1) x 8), else 8 bytes for the line's band: a
// signed 32-bit slope (x 2^-30) and intercept (x 2^-22), host order. The blackbody
// temperature is the eighth 32-bit word after the validity code / 100 when directory
// word 49 is not 0, else 0 (no nonlinearity correction).
//
// Spacecraft index of an id (directory word 3) from 41 on: id - 40 up to 59, id - 54
// for 60 to 63, id - 55 from 64 on; indexes above 9 use the constants of index 9 and no
// nonlinearity correction. Bands 1 and 2 are visible (albedo in percent x 10, grey
// 25.5 sqrt(albedo), "TEMP" the count itself), bands 3, 4 and 5 infrared (radiance x
// 10,000 for band 3, x 100 for bands 4 and 5, temperature x 10, the infrared grey scale).
// Every entry is multiplied by the SCAL option word.
//
// Five tables are kept, keyed by spacecraft, band, kind and (TIRO) the coefficient
// words; a new key while all five are held rebuilds the one built longest ago.
//
// Stored "RAD ", "TEMP" or "BRIT" values are only resized to the delivered size.
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// stored size of 1 byte, the band word "ALL ", a band outside 1 to 5, a spacecraft id
// below 41, a prefix too short for the coefficients or the blackbody word. No
// breakpoint table is kept: "BRKP" answers -3 and "MODB" delivers "BRIT".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"
#include "imago/kb1avhr.hpp"

namespace kb1tiro {

// What init keeps of the TIRO and QTIR unit pair.
struct Setup {
    std::int32_t kind = 0;   // kb1avhr's kinds; 0 before a successful init
    bool stored_calibrated = false;  // stored "RAD ", "TEMP" or "BRIT": only resized
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::RefusalNotes refusals;
};

// Init of TIRO and QTIR: 0 for an offered pair, else -1 (SETUP unchanged).
std::int32_t count_setup(Setup& setup, const std::int32_t& cin, const std::int32_t& cout,
                         std::span<const std::int32_t, 5> iopt);

// Spacecraft index of an id; 0 below 41.
std::int32_t spacecraft_index(std::int32_t id) noexcept;

// Fills TABLE for BAND (1..5) and KIND from the slope and intercept words, the
// spacecraft index, the blackbody temperature (K) and the SCAL multiplier.
void build_count_table(std::span<std::int32_t, kb1avhr::kCounts> table, std::int32_t slope_word,
                       std::int32_t intercept_word, std::int32_t band, std::int32_t kind, std::int32_t index,
                       double blackbody, std::int32_t scal);

// The first steps of a TIRO or QTIR line: true when it goes on to its table; false when
// the call is done with RESULT, 0 (no values, or stored calibrated values resized to the
// delivered size) or -1 (refused: zero-filled, one error line per area).
bool count_line_start(Setup& setup, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                      const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf,
                      std::int32_t& result);
// Refuses a line of NVAL values for REASON.
std::int32_t refuse_count_line(Setup& setup, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                               const std::string& reason, const std::int32_t& nval, std::span<std::uint8_t> ibuf);

// The option answers of TIRO and QTIR.
std::int32_t count_options(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout);

struct State {
    Setup setup;
    std::array<kb1avhr::CountTable, 5> tables{};
    std::uint64_t builds = 0;
};

std::int32_t kb1initiro(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1caltiro(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1opttiro(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1initiro, &kb1caltiro, &kb1opttiro>("TIRO");

}  // namespace kb1tiro
