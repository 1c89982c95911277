/*
 * Converts among GHz, cm^-1 and micrometres; each function returns 0 when its argument is below
 * kTolerance, so zero or negative input never reaches a reciprocal.
 */
#include "srt/Spectral_Units_Conversion.hpp"

namespace Spectral_Units_Conversion {
namespace {
constexpr double kTolerance = 0x1p-52;
}

double ghz_to_inverse_cm(double f) { return f < kTolerance ? 0.0 : f * INVERSE_SPEED_OF_LIGHT; }
double inverse_cm_to_ghz(double v) { return v < kTolerance ? 0.0 : v * SPEED_OF_LIGHT_GHZ_CM; }
double micron_to_inverse_cm(double w) { return w < kTolerance ? 0.0 : (1.0 / w) * MICRONS_PER_CM; }
double inverse_cm_to_micron(double v) { return v < kTolerance ? 0.0 : (1.0 / v) * MICRONS_PER_CM; }

}  // namespace Spectral_Units_Conversion
