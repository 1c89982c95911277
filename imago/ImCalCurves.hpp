// Calibration breakpoint tables, a piecewise-cubic curve through tabulated points,
// and Planck brightness temperatures.
//
// Breakpoint (stretch) table: a piecewise-linear map from a physical value to a
// brightness 0..255. `brkset` loads it from a table file into a `BreakpointTable`
// owned by the caller (a calibration slot keeps one per area it serves); `brkval`
// applies it. The table file is an Imago file, its name ending ".ST", read through the
// runtime's name resolution and file cache; 32-bit words numbered from 0, texts ASCII
// and blank-padded:
//   word 2        output type (four characters, handed back by brkset)
//   word 3        interpolation kind (four characters, "LIN ")
//   word 4        number of breakpoints n as text, 2 to 64
//   words 7-9     low end of the data range (12-character number text; blank: none)
//   words 10-12   high end of the data range (likewise)
//   byte 68 + 24(i - 1)   breakpoint i: data value, then brightness, 12 characters each
// A table file that cannot be used (no such file, a count outside 2..64, breakpoints
// past the end of the file) leaves the caller's table as it was.
//
// Curve: `asspl2` fits one cubic per interval (Hermite form, slopes from the
// neighbouring points, end slopes from three points) and stores it as a polynomial in
// x; `fval` evaluates it, the first cubic below the table and the last beyond it.
// Fewer than three points give the line through two points or the constant of one.
//
// Planck: `britem` gives the brightness temperature of a radiance at a wavenumber;
// `bright` uses the per-band constants of the HIRS block `plnctn`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "common/HeskMatView.hpp"

namespace ImCalCurves {

inline constexpr std::int32_t kMaxBreakpoints = 64;  // what the 400 words read can hold

struct BreakpointTable {
    std::string type = "    ";  // output type of the file
    std::string kind = "    ";  // interpolation kind ("LIN ")
    std::int32_t n = 0;         // number of breakpoints; 0 before the first table
    hesk::List<double, 100> x;  // data values
    hesk::List<double, 100> y;  // brightnesses
    hesk::List<double, 100> s;  // slope of segment i (x(i) to x(i + 1)); 0 for equal x
    bool range = false;         // the file gives a data range
    double lo = 0.0;            // range ends (0 and 255 without a range)
    double hi = 255.0;
    double b = 0.0;  // slope from (lo, 0) to the first breakpoint
    double e = 0.0;  // slope from the last breakpoint to (hi, 255)
};

// Loads the table NAME (its first 8 characters; ".ST" is added at the first blank
// when the name has no '.') into TABLE and hands back its output type. 0 loaded; -1
// no such file, or a file refused with an error line naming it (a count outside
// 2..64, breakpoints past its end). On -1 TABLE and TYPE are unchanged.
std::int32_t brkset(BreakpointTable& table, std::string_view name, std::string& type);

// Brightness 0..255 of VALUE. Every kind is evaluated as piecewise linear (the only
// kind tables use is "LIN "); with no table loaded the value itself is rounded and
// limited to 0..255.
std::int32_t brkval(const BreakpointTable& table, const float& value);

// Coefficients of the cubics through (x(i), y(i)), i = 1..n, x increasing:
// c(1..4, i) for x(i) <= x <= x(i + 1), the polynomial c1 + c2 x + c3 x^2 + c4 x^3;
// column n repeats column n - 1. C needs at least 4 rows and n columns; nothing is
// done when n < 1 or an array is too small.
void asspl2(const std::int32_t& n, std::span<const float> x, std::span<const float> y, hesk::MatView<float> c);

// The interval fval used last; it tries that one first.
struct SplineCursor {
    std::int32_t interval = 1;
};

// Value at X of the curve that asspl2 fitted to the n abscissas XT. 0 when n < 1 or
// an array is too small.
float fval(SplineCursor& cursor, const std::int32_t& n, const float& x, std::span<const float> xt,
           hesk::MatView<const float> c);

// Brightness temperature (K) of a radiance (mW/(m^2 sr cm^-1)) at a wavenumber
// (cm^-1); -1 when either is not positive.
float britem(const float& wavenumber, const float& radiance);

// The HIRS Planck block, words numbered from 1: for band k (1..20) word 20 + k is
// c1 nu^3, word 40 + k is c2 nu, words 59 + 2k and 60 + 2k the band-correction
// offset and slope.
using Plnctn = hesk::List<float, 100>;

// Brightness temperature of a radiance in HIRS band BAND (band 21 uses the constants
// of band 18). -1 for a band outside 1..21.
float bright(const Plnctn& plnctn, const float& radiance, const std::int32_t& band);

}  // namespace ImCalCurves
