// Calibration type "AVH3": AVHRR/3 counts to reflectance, radiance, brightness
// temperature or grey brightness, every value computed from coefficients stored as text.
//
// Calibration block: a 120-character text header read once per area (or supplied
// through "CALB", 30 words, which serves until the next init), twelve fields of ten
// characters: r1 (c1 nu^3), r2 (c2 nu), r3 and r4 (band-correction intercept and slope)
// of band 3, then of band 4, then of band 5.
// Line prefix: after the validity code (when directory word 36 is not 0), 21 fields of
// ten characters (implied decimals 6, the 18th 7, the 19th and 20th 5, the 21st 7): for
// visible sets 1, 2, 3 first slope, first intercept, second slope, second intercept,
// then for bands 3, 4, 5 the constant, linear and quadratic radiance coefficients.
// Fields are read in order until one cannot be read or runs past the prefix; the values
// read replace the last ones and the others stand.
//
// Per value (signed 16-bit count n; the results are signed 16-bit values, then resized
// to the delivered size, widening without sign):
//   visible bands 1, 2 and 6 (band 6 with set 3): break = trunc((first intercept -
//     second intercept) / (second slope - first slope)); the first line for an older
//     spacecraft (source at most 64) or n below the break, else the second; A held
//     within 0..100; "RAD "/"REFL" trunc(100 A), "BRIT" trunc(25.5 sqrt(A) + 0.5), "TEMP" 0.
//   infrared bands 3, 4, 5: R = constant + linear n + quadratic n^2; "RAD " trunc(100 R)
//     (band 3 trunc(1000 R)). Older spacecraft: T = c2 nu / ln(1 + c1 nu^3 / R) with
//     the wavenumber of kWavenumbers, no band correction, T = 0 when R is not above 0.
//     Others: Te = r2 / ln(1 + r1 / R) for R above 0, else Te = R; T = r3 + r4 Te.
//     "TEMP" trunc(10 T), "BRIT" the infrared grey scale of T.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a band
// outside 1..6; infrared "TEMP" and "BRIT" of an older spacecraft without a wavenumber
// (sources up to 40 and 46 to 54), or of a newer one whose header gives no usable
// constants for the band (no calibration block, text that cannot be read, r1 or r2 not
// above 0). "BRKP" answers -1 (the type offers no "MODB").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1avh3 {

inline constexpr std::int32_t kHeaderBytes = 120;
inline constexpr std::int32_t kHeaderFields = 12;
inline constexpr std::int32_t kPrefixChars = 212;
inline constexpr std::int32_t kPrefixFields = 21;
inline constexpr std::int32_t kFieldChars = 10;
inline constexpr std::int32_t kLastOlderSource = 64;

// Output kinds.
inline constexpr std::int32_t kKindBrit = 1;
inline constexpr std::int32_t kKindRad = 2;  // "RAD " or "REFL"
inline constexpr std::int32_t kKindTemp = 3;

// Planck constants of the older spacecraft: c1 = 1.1910659e-5, c2 = 1.438833.
inline constexpr double kC1 = 1.1910659e-5;
inline constexpr double kC2 = 1.438833;
// Wavenumbers (cm^-1) of the older spacecraft, by channel 3, 4, 5 and spacecraft index 1..9.
inline constexpr std::array<std::array<double, 9>, 3> kWavenumbers = {{
    {2635.15, 2653.90, 2670.30, 2636.05, 2674.81, 2657.60, 2668.15, 2639.61, 2645.899},
    {911.54, 911.41, 926.80, 913.865, 929.02, 909.18, 927.36, 921.0291, 929.3323},
    {911.54, 911.41, 840.50, 913.865, 844.80, 909.18, 841.81, 837.3641, 835.1647},
}};

// One visible coefficient set of a line.
struct VisibleSet {
    double slope1 = 0.0;
    double intercept1 = 0.0;
    double slope2 = 0.0;
    double intercept2 = 0.0;
};
// One infrared band's radiance coefficients of a line.
struct RadianceCoefficients {
    double constant = 0.0;
    double linear = 0.0;
    double quadratic = 0.0;
};
// One infrared band's constants from the header.
struct HeaderBand {
    double r1 = 0.0;  // c1 nu^3
    double r2 = 0.0;  // c2 nu
    double r3 = 0.0;  // band-correction intercept
    double r4 = 0.0;  // band-correction slope
    bool read = false;
};

struct State {
    std::int32_t kind = 0;  // 0: no init yet
    std::array<std::int32_t, 5> iopt{};
    std::array<char, kHeaderBytes> supplied{};  // header supplied through "CALB"
    bool header_supplied = false;
    ImCalContract::AreaKey header_area;  // area whose header was read
    bool header_block = false;           // that area had a header (a block, or supplied)
    std::array<HeaderBand, 3> header{};  // bands 3, 4, 5
    std::array<VisibleSet, 3> visible{};
    std::array<RadianceCoefficients, 3> infrared{};
    ImCalContract::RefusalNotes refusals;
};

// What AVH3 and FY1 share (both take their coefficients from text and compute every
// value): the output kind of a unit pair (0 when refused: input other than "RAW ",
// output other than "BRIT", "RAD ", "REFL", "TEMP", stored size other than 2, delivered
// size other than 1, 2, 4); the value of a visible albedo A in percent and of an
// infrared temperature T by kind; the line text after the validity code, at most CHARS
// characters and cut at the prefix's end.
std::int32_t text_kind(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt);
std::int32_t visible_value(std::int32_t kind, double albedo) noexcept;
std::int32_t infrared_value(std::int32_t kind, double temperature) noexcept;
std::span<const char> line_text(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                                std::size_t chars) noexcept;
// Answers "KEYS" (band in IIN(4)) and "INFO" (band in IIN(1)) for a band that is
// infrared (INFRARED) or not, with the radiance scale RAD_SCALE; false for other
// requests or arrays too short.
bool answer_keys_info(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout,
                      bool (*infrared)(std::int32_t), std::int32_t (*rad_scale)(std::int32_t));

// Index 1..9 into kWavenumbers of an older spacecraft's source; 0 when it has none.
std::int32_t spacecraft_index(std::int32_t source) noexcept;

// Reads the header's twelve fields into HEADER (bands 3, 4, 5); a band is read when its
// four fields are.
void read_header(std::span<const char> text, std::array<HeaderBand, 3>& header);
// Reads the line prefix's fields (TEXT, at most 212 characters) into the state's sets.
void read_prefix(std::span<const char> text, State& state);

// Init: "RAW " to "BRIT", "RAD ", "REFL" or "TEMP", stored in 2 bytes, delivered in 1, 2
// or 4; else -1. Clears the header supplied through "CALB".
std::int32_t kb1iniavh3(State& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calavh3(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS", "INFO" and "CALB" (30 words); -1 for any other request.
std::int32_t kb1optavh3(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniavh3, &kb1calavh3, &kb1optavh3>("AVH3");

}  // namespace kb1avh3
