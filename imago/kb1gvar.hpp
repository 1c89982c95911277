// Calibration type "GVAR": counts of GOES-8 to GOES-15 imager and sounder areas to
// radiance, albedo, brightness temperature or grey brightness.
//
// The sensor source (directory word 3) is odd for a sounder, even for an imager; the
// visible bands are imager band 1 and sounder band 19, imager band 6 is treated as band
// 5. Coefficients are built-in defaults, each replaced by the area's calibration block
// (128 IBM floats, negative values stored as the two's complement of the positive
// pattern) when the block passes the trust test and the value differs from the default
// by more than 0.1 %. Infrared: R = (x - bias)/gain, T = (fk2/ln(fk1/R + 1) - tc1)/tc2
// with the Planck constants of (satellite, detector) set and channel. Visible: albedo
// A = (gain x + g2 + bias) x albedo factor with g2 = x^vg2 (1 when vg2 is negligible).
//
// A line is converted through one of two cached 32,768-entry tables indexed by the
// stored value / 2, keyed by (area and its opening, output code, band, detector). A
// first call of at most 100 values builds only the range it needs; the next call builds
// table 1 whole. Visible grey values ("BRIT", "MODB") are not limited to 255 in the
// table; delivered in one byte they are held to 0..255.
//
// Refused lines (zero-filled, -1, one error line per area): a sensor source above 185,
// "TEMP" of a visible band, a band the instrument does not have, a sounder band whose
// Planck constants are not known asked for a unit that needs them ("TEMP", "BRIT",
// "MODB" unless its breakpoints take counts or radiances), stored sizes other than 2 or
// 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1gvar {

inline constexpr std::int32_t kTableEntries = 32768;
inline constexpr std::int32_t kBlockWords = 128;
inline constexpr std::int32_t kShortCall = 100;  // a first call of at most this many values is a probe

// Output codes of the unit pair.
inline constexpr std::int32_t kCodeRadAlb = 1;
inline constexpr std::int32_t kCodeTemp = 2;
inline constexpr std::int32_t kCodeBrit = 3;
inline constexpr std::int32_t kCodeModb = 4;

struct PlanckRow {
    double tc1 = 0.0;
    double tc2 = 0.0;
    double fk1 = 0.0;
    double fk2 = 0.0;
};

struct TableKey {
    bool used = false;
    std::int32_t area = 0;
    std::int32_t code = 0;
    std::int32_t band = 0;
    std::int32_t detector = 0;
    std::int64_t opening = 0;  // the area's opening (ImCalContract::AreaKey)
    friend bool operator==(const TableKey&, const TableKey&) = default;
};

// Coefficients in force for the area being served.
struct Coefficients {
    double ir_bias = 0.0;
    double ir_gain = 1.0;
    double vbavg = 0.0;
    double vgavg = 1.0;
    double vg2avg = 0.0;
    double valb = 0.0;
};

struct State {
    std::int32_t code = 0;                 // output code of the last init (0: none)
    std::array<std::int32_t, 5> iopt{};    // PREC, SPAC, UNIT, SCAL, CALB
    ImCalContract::AreaKey last_area;     // area whose block was read
    std::array<float, kBlockWords> block{};           // the area's block as reals
    bool trusted = false;
    std::array<std::int32_t, kBlockWords> calb_block{};  // block given through "CALB"
    bool calb_present = false;
    std::int32_t brkp_unit = 0;           // unit of an installed breakpoint table (0: none)
    ImCalCurves::BreakpointTable breakpoints;
    std::int32_t short_marker = 0;        // 0 not yet seen, 1 seen once, 2 done
    Coefficients coef;
    std::array<TableKey, 2> keys{};
    std::array<std::vector<std::int32_t>, 2> tables;  // sized once, at the first build
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inigvar(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calgvar(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optgvar(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inigvar, &kb1calgvar, &kb1optgvar>("GVAR");

// Satellite index 1 (GOES-8) to 8 (GOES-15) of a sensor source; 0 above 185.
std::int32_t satellite_index(const std::int32_t& source) noexcept;
// Planck constants of set 1..24 and channel 1..25: true when the constants are known
// (imager channels 22-25 of every set; the listed sounder channels).
bool planck_constants(const std::int32_t& set, const std::int32_t& channel, PlanckRow& row) noexcept;
// A calibration block word as a real (two's-complement negatives, IBM layout).
float block_real(const std::int32_t& word) noexcept;

}  // namespace kb1gvar
