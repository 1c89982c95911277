// Calibration type "FY1 ": FengYun-1 scanner counts to reflectance, radiance, brightness
// temperature or grey brightness, every value computed; the infrared slope and intercept
// of a band come from the thermometer and calibration-view counts in its lines' prefixes.
//
// Line prefix of an infrared band (3, 4, 5): after the validity code (when directory
// word 36 is not 0), 72 characters: four thermometer counts of five characters, then
// blackbody count and space count of band 3, of band 4 and of band 5, eight characters
// each (two implied decimals). Text that cannot be read, or that runs past the prefix,
// leaves the band's slope and intercept as the last readable line of that band set them.
// From a readable line: the blackbody temperature T_bb from the four thermometers
// (prtfy1kb1), B = c1 nu^3 / (exp(c2 nu / T_bb) - 1) with c1 = 1.191044e-5, c2 =
// 1.438769 and the band's wavenumber, slope = (B - space radiance) / (blackbody count -
// space count), intercept = space radiance - space count x slope.
//
// Per value (signed 16-bit count n; results are signed 16-bit values, then resized):
//   visible bands 1, 2, 6..10: A = slope n + intercept (fixed per band), not below 0;
//     "RAD "/"REFL" trunc(100 A), "BRIT" trunc(25.5 sqrt(A) + 0.5), "TEMP" 0.
//   infrared: R = slope n + intercept; "RAD " trunc(100 R); otherwise Te = c2 nu /
//     ln(c1 nu^3 / R + 1) with the band's own wavenumber, T = a + b Te; "TEMP" trunc(10
//     T), "BRIT" the infrared grey scale of T; a radiance not above 0 gives T = 0 (grey 255).
// The slopes and intercepts persist across lines and areas.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a band
// outside 1..10, and an infrared line whose prefix cannot be read before any readable
// line of its band. A readable line whose counts give no finite slope (equal blackbody
// and space counts, a blackbody temperature not above 0) counts as unreadable.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1fy1 {

inline constexpr std::int32_t kBands = 10;
inline constexpr std::int32_t kPrefixChars = 72;
inline constexpr double kC1 = 1.191044e-5;
inline constexpr double kC2 = 1.438769;

// Visible calibration of bands 1..10 (the infrared entries 3..5 are derived per line).
inline constexpr std::array<double, kBands> kVisibleSlope = {0.0918233, 0.0922635, 0, 0, 0,
                                                             0.0840113, 0.0525988, 0.0535803, 0.0536820, 0.0951921};
inline constexpr std::array<double, kBands> kVisibleIntercept = {-3.614955, -4.358072, 0, 0, 0,
                                                                 -3.320856, -3.658590, -4.827336, -4.855114, -4.153023};

// Infrared constants of bands 3, 4, 5.
struct InfraredBand {
    double wavenumber;  // cm^-1
    double space_radiance;
    double a;  // band-correction intercept
    double b;  // band-correction slope
};
inline constexpr std::array<InfraredBand, 3> kInfrared = {{
    {2656.81934, 0.0050124391, -3.178375, 1.014083},
    {909.347961, 0.0359885916, -0.516129, 1.002899},
    {827.610229, 1.90592599, -0.344543, 1.002143},
}};

// Thermometer polynomials of band 3, 4, 5 by thermometer 1..4, lowest power first.
using Polynomial = std::array<double, 6>;
inline constexpr std::array<std::array<Polynomial, 4>, 3> kThermometers = {{
    {{{264.851, 0.0911845, -3.32852e-4, 1.10581e-6, -1.5489e-9, 7.78325e-13},
      {264.889, 0.0773118, -2.04371e-4, 6.90712e-7, -9.78483e-10, 4.9498e-13},
      {264.783, 0.0930903, -3.4703e-4, 1.14539e-6, -1.59557e-9, 7.98175e-13},
      {264.974, 0.0842902, -2.68495e-4, 8.95871e-7, -1.25751e-9, 6.32229e-13}}},
    {{{265.505, 0.0510166, 3.22997e-5, -6.83564e-8, 3.6034e-11, 1.24959e-14},
      {265.557, 0.0399622, 1.3742e-4, -4.16989e-7, 5.27191e-10, -2.3695e-13},
      {265.466, 0.054722, 1.30363e-6, 2.56305e-8, -8.44851e-11, 6.82316e-14},
      {265.645, 0.0519986, 2.85763e-5, -7.25802e-8, 6.47227e-11, -1.26533e-14}}},
    {{{264.146, 0.0460756, 8.33979e-5, -2.49712e-7, 2.95813e-10, -1.16892e-13},
      {264.194, 0.033862, 1.99286e-4, -6.33587e-7, 8.35902e-10, -3.90809e-13},
      {264.09, 0.0500727, 4.96106e-5, -1.46621e-7, 1.62863e-10, -5.50910e-14},
      {264.286, 0.0477813, 7.32168e-5, -2.33992e-7, 2.98795e-10, -1.3021e-13}}},
}};

// The counts of one readable infrared prefix.
struct PrefixCounts {
    std::array<std::int32_t, 4> thermometers{};
    std::array<double, 3> blackbody{};  // bands 3, 4, 5
    std::array<double, 3> space{};
};

struct State {
    std::int32_t kind = 0;  // 0: no init yet
    std::array<std::int32_t, 5> iopt{};
    std::array<double, 3> slope{};  // bands 3, 4, 5, from their last readable line
    std::array<double, 3> intercept{};
    std::array<bool, 3> derived{};      // a readable line of the band was seen
    double blackbody_temperature = 0.0;  // of the last readable line
    ImCalContract::RefusalNotes refusals;
};

// Reads the counts from the 72 characters of an infrared prefix; false when the text
// cannot be read or ends before the last count.
bool read_counts(std::span<const char> text, PrefixCounts& counts);
// Value of a thermometer polynomial at COUNT.
double polyfy1kb1(const Polynomial& c, const double& count) noexcept;
// Blackbody temperature of BAND (3..5) from the four thermometer counts: their mean, or
// the mean of three when the one farthest from the mean of the others is 0.5 K or more off.
double prtfy1kb1(const std::array<std::int32_t, 4>& counts, const std::int32_t& band) noexcept;

// Init: as AVH3 ("RAW " to "BRIT", "RAD ", "REFL" or "TEMP", stored in 2 bytes).
std::int32_t kb1inify1(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calfy1(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO"; -1 for any other request.
std::int32_t kb1optfy1(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow = ImSlotRow::calibration_row<State, &kb1inify1, &kb1calfy1, &kb1optfy1>("FY1 ");

}  // namespace kb1fy1
