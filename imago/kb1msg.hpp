// Calibration type "MSG ": counts of MSG SEVIRI areas to radiance, reflectance,
// brightness temperature or grey brightness, computed value by value from six
// coefficients per band read as text from the area's calibration block.
//
// Calibration block: text. Beginning with "MSGT", band b's record is the 104 characters
// from byte 4 + 104 (b - 1); without the tag the first 104 characters serve every band.
// A record holds six reals in "(6E17.10)": C1nu3, C2nu, alpha, beta, gain, offset. At
// most the first 1,600 bytes of the block are read; a record reaching beyond what was
// read is unreadable.
//
// Per value (signed 16-bit count n): R = n gain + offset, clamped to 0 (visible bands
// 1, 2, 3 and 12: R at or below 0 gives 0). Infrared: T = (C2nu / ln(C1nu3 / R + 1) -
// beta) / alpha in double, then single; "RAD " 100 R, "TEMP" 100 T (0 for R = 0),
// "BRIT" gryscl(T) (255 for R = 0), "REFL" 0. Visible: "RAD " 100 R, reflectance r =
// 100 R / irradiance(satellite, band) held within 0..100, "REFL" 100 r, "BRIT"
// 25.5 sqrt(r), "TEMP" 0. Results are rounded half away from zero, written as unsigned
// 16-bit values (so 330 K is 33000) and then resized to the delivered byte size.
//
// The record is read once per band and area. A line the module cannot calibrate is
// zero-filled in the delivered size and refused (-1), with one error line per area
// naming the file and the reason: no block, a block that cannot be read in full, an
// unreadable record (every later line of that band and area too, until either
// changes), a band outside 1..12, or "REFL" and visible "BRIT" from a sensor source
// that has no irradiance row (51, 52, 53 and 354 have one).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1msg {

inline constexpr std::int32_t kMaxBlockBytes = 1600;
inline constexpr std::int32_t kRecordChars = 104;
inline constexpr std::int32_t kBands = 12;
inline constexpr std::int32_t kNone = INT32_MIN;

// Output codes.
inline constexpr std::int32_t kBrit = 1;
inline constexpr std::int32_t kRad = 2;
inline constexpr std::int32_t kRefl = 3;
inline constexpr std::int32_t kTemp = 4;

// Solar irradiance by satellite row (sources 51, 52, 53, 354) and band; 0 for the
// infrared bands.
inline constexpr std::array<std::array<double, kBands>, 4> kIrradiance = {{
    {20.76, 23.24, 19.85, 0, 0, 0, 0, 0, 0, 0, 0, 25.07},
    {20.76, 23.30, 19.73, 0, 0, 0, 0, 0, 0, 0, 0, 25.17},
    {20.85, 23.29, 19.74, 0, 0, 0, 0, 0, 0, 0, 0, 25.13},
    {20.78, 23.29, 19.71, 0, 0, 0, 0, 0, 0, 0, 0, 25.15},
}};

// The coefficients of one band's record.
struct MsgCalRecord {
    double c1nu3 = 0.0;
    double c2nu = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double gain = 0.0;
    double offset = 0.0;
};

struct State {
    std::int32_t out = 0;                   // output code; 0 before a successful init
    std::array<std::int32_t, 5> iopt{};     // the option words of the last init
    ImCalContract::AreaKey last_area;       // area and band whose record was read
    std::int32_t last_band = kNone;
    bool record_ok = false;                 // that record was read
    const char* record_reason = "";         // why not
    MsgCalRecord rec;
    std::array<std::int32_t, 400> calb{};   // block supplied through "CALB"
    bool calb_set = false;
    ImCalContract::RefusalNotes refusals;  // the area whose refusal was last reported
    // The 16-bit value of each count (indexed by the count's bit pattern), worked out
    // the first time the count is met and kept while the record (band and area) and the
    // output stay: a line repeats few counts, and each costs a logarithm.
    std::vector<std::uint16_t> memo;
    std::vector<std::uint8_t> memo_known;   // 1 where memo holds the value
    bool memo_stale = true;                 // a record or an output was set since
};

// 1-based satellite row of a sensor source; 0 when it has none.
std::int32_t satellite_row(std::int32_t source);
// True for bands 1, 2, 3 and 12.
bool visible_band(std::int32_t band);

// Reads the six reals of one "(6E17.10)" record of 102 or more characters; false when
// a field is not a number.
bool read_record(std::span<const char> text, MsgCalRecord& rec);

// Init: CIN "RAW ", COUT "BRIT", "RAD ", "REFL" or "TEMP", a stored size of 2 bytes and
// a delivered size of 1, 2 or 4 bytes; else -1. Clears the "CALB" flag.
std::int32_t kb1inimsg(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
// Converts NVAL values of band IBAND in place (IBUF must hold NVAL x max(source,
// destination) bytes); 0, or -1 for a refused line (zero-filled). The prefix is unused.
std::int32_t kb1calmsg(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS", "INFO" and "CALB" (400 words); -1 for any other request.
std::int32_t kb1optmsg(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimsg, &kb1calmsg, &kb1optmsg>("MSG ");

}  // namespace kb1msg
