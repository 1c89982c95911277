// Calibration type "AVHR": raw AVHRR counts of AREA lines to reflectance, radiance,
// brightness temperature or grey brightness through tables of 1,024 entries, one per
// 10-bit count (a stored 2- or 4-byte value holds the count above its lowest 5 bits).
// The module also holds what the three AVHRR count types share (AVHR, TIRO, QTIR): the
// spacecraft constants, the nonlinearity corrections, the brightness temperature of a
// radiance and the cache of count tables.
//
// Coefficients of a line: the calibration part of the prefix (after the validity code
// and the directory word 49 bytes of documentation) holds, when directory word 50 is
// 160, five blocks of 32 bytes, band b's at (b - 1) x 32 (band 6 reads band 3's); when
// word 50 is 32, the one block of the line's band. A block is 8 signed 32-bit words
// (host order): 1 slope, 2 intercept, 3 second slope, 4 second intercept (all / 10^5,
// the slope of band 3 / 10^7), 7 blackbody temperature x 100.
//
// Spacecraft ids (directory word 3) 62, 64, 65, ..., 69 are positions 1 to 7 (constant
// rows 8 to 14). Bands 1, 2 and 6 are visible (reflectance in percent x 100; positions
// 3 to 7 use the dual slope above the break count); bands 3, 4 and 5 infrared
// (radiance x 1,000 for band 3, x 100 for bands 4 and 5, positions 3 to 7 with the
// quadratic radiance correction; temperature x 10; grey by the infrared grey scale).
//
// Six tables are kept, keyed by spacecraft, band, output kind and coefficient words;
// when the sixth is in use at the start of a call all six are forgotten.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// stored size of 1 byte, the band word "ALL ", a band outside 1 to 6, a calibration part
// of another length or a prefix too short for it, an unknown spacecraft, a zero slope
// or intercept word, "TEMP" of a visible band. "RAW " delivers each count x 32 (its
// lowest 5 bits cleared). No breakpoint table is kept: "BRKP" answers -3 and "MODB"
// delivers "BRIT".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1avhr {

inline constexpr std::int32_t kCounts = 1024;

// Output kinds of the three count types.
inline constexpr std::int32_t kKindRadiance = 1;  // radiance, reflectance or albedo
inline constexpr std::int32_t kKindTemp = 2;
inline constexpr std::int32_t kKindGrey = 3;
inline constexpr std::int32_t kKindCounts = 4;  // AVHR "RAW ": the count bits kept

// Constants of one spacecraft row for infrared channels 3, 4, 5: central wavenumber
// (cm-1) and the band correction T = b1 + b2 Te.
struct SpacecraftRow {
    std::array<double, 3> hwn;
    std::array<double, 3> b1;
    std::array<double, 3> b2;
};
inline constexpr std::int32_t kSpacecraftRows = 14;
extern const std::array<SpacecraftRow, kSpacecraftRows> kSpacecraft;

// Nonlinearity correction (K): 3 blackbody rows (283.16, 288.16, 293.16 K) by 14 scene
// temperatures (205 to 320 K).
using NonlinearTable = std::array<std::array<double, 14>, 3>;
inline constexpr std::array<double, 3> kBlackbodyNodes{283.16, 288.16, 293.16};
inline constexpr std::array<double, 14> kSceneNodes{205, 215, 225, 235, 245, 255, 265,
                                                    275, 285, 295, 305, 310, 315, 320};

// The table of spacecraft index K (1..14) and infrared channel 1..3 (AVHRR channels 3,
// 4, 5); nullptr when that pair has none.
const NonlinearTable* nonlinear_table(std::int32_t k, std::int32_t channel) noexcept;

// Bilinear look-up of TABLE at (blackbody, scene), each axis held at its end nodes.
double tdint(const NonlinearTable& table, double blackbody, double scene) noexcept;

// Which copy of the temperature routine: AVHR limits the index to 14 and corrects
// indexes 8 and 9; TIRO and QTIR limit it to 9 and correct from index 5 on.
enum class Family { Avhr, Tiro };

// Brightness temperature (K) of radiance R (mW/(m2 sr cm-1)) in infrared channel 1..3
// of spacecraft index K with the blackbody temperature of the line or area (0: none).
// 0 for R not above 0 or a logarithm not above 0.
double avhtmp(Family family, std::int32_t k, std::int32_t channel, double radiance, double blackbody) noexcept;

// One count table and its key.
struct CountTable {
    bool used = false;
    std::int32_t spacecraft = 0;
    std::int32_t band = 0;
    std::int32_t kind = 0;
    std::array<std::int32_t, 8> words{};  // the coefficient words it was built from
    std::uint64_t built = 0;              // order of building
    std::array<std::int32_t, kCounts> values{};
};

// The slot of TABLES for the key: the first slot holding (spacecraft, band, kind), else
// the first free one, else the one built longest ago. REBUILD tells that the slot must
// be (re)built: it was free or taken over, or its first COMPARED words differ from WORDS.
// The key and words are stored in the slot; its build order is set.
CountTable& count_slot(std::span<CountTable> tables, std::uint64_t& builds, std::int32_t spacecraft,
                       std::int32_t band, std::int32_t kind, std::span<const std::int32_t> words,
                       std::size_t compared, bool& rebuild);

// The answers of the count types to "KEYS" (input word 4 the band) and "INFO" (input word
// 1 the band; -2 outside 1 to 12): for a visible band the three units VISIBLE, else "RAW ",
// "RAD " with RADIANCE_LABEL and the scale RADIANCE_BAND3 for band 3, 100 for bands 4 and
// 5, else 1, "TEMP" x 10 and "BRIT". "BRKP" -3 (no breakpoint table is kept), others -1.
std::int32_t count_units(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout,
                         bool (*visible_band)(std::int32_t), std::span<const ImCalContract::UnitAnswer, 3> visible,
                         std::string_view radiance_label, std::int32_t radiance_band3);

struct State {
    std::int32_t kind = 0;  // 0 before a successful init
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<CountTable, 6> tables{};
    std::uint64_t builds = 0;
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1iniavhr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calavhr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optavhr(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniavhr, &kb1calavhr, &kb1optavhr>("AVHR");

// Position 1..7 of an AVHR spacecraft id, 0 for an id AVHR does not know.
std::int32_t avhr_position(std::int32_t id) noexcept;

}  // namespace kb1avhr
