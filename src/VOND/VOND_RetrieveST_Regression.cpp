// The regression retrievals: ten functions of the brightness temperatures, the
// secant of the satellite zenith angle and the coefficient table loaded at set-up.
#include <cmath>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "VOND/VOND_RetrieveST_Internal.hpp"
#include "common/HeskConstants.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;
using HeskGlobals::kMapIr03x;
using HeskGlobals::kMapIr10x;
using HeskGlobals::kMapIr12x;

namespace {

// Routine name that every critical error raised by the regression retrieval reports.
constexpr const char* kCoefRoutine = "ST_Retrieval_Func_Coef";

// Single-precision pieces of the regression formulas.
constexpr float kCelsius = 273.15f;
// The ST that functions 2 and 3 write for a pixel whose SurfaceType is 127.
constexpr float kMissingSST = -1.0e30f;

}  // namespace

// Checks the function number and the table, settles the SurfaceType 127 case and the non-sea cases
// of functions 10 and 2, then picks a coefficient column and evaluates that function's formula.
// The result goes into pixel.ST, or the pixel is passed to internal::reject.
void st_retrieval_func_coef(const RetrievalSetup& rtv, PixelData& pixel)
{
    const std::int32_t func = rtv.Func_ID;
    // Tested before the critical handler is called, so that a pixel that passes pays for no call.
    if (func < 1 || func > 10) [[unlikely]]
        hesk_critical(true, "Cannot match RTV%ID to any known function", kCoefRoutine, kModule);
    if (!rtv.Coeff.allocated()) [[unlikely]]
        hesk_critical(true, "No regression coefficients are loaded", kCoefRoutine, kModule);

    // SurfaceType 1 counts as sea and 127 is handled on its own below; every other value takes the
    // non-sea branches.
    const std::int32_t mask = pixel.SurfaceType;
    const bool sea = mask == 1;
    const float T6 = pixel.Obs(kMapIr03x);
    const float T7 = pixel.Obs(7);  // map index 7 has no named constant
    const float T8 = pixel.Obs(kMapIr10x);
    const float T9 = pixel.Obs(kMapIr12x);
    const float SolZA = pixel.SolZA;
    // Column 1 when the solar zenith angle is below 90 degrees and column 2 otherwise; functions 1
    // to 3 read their column this way.
    const std::int32_t by_time = SolZA < 90.0f ? 1 : 2;

    // No coefficient is read for SurfaceType 127: functions 1 and 10 reject the pixel, 2 and 3
    // write kMissingST, and the rest write 0.
    if (mask == 127) {
        if (func == 1 || func == 10)
            internal::reject(pixel);
        else if (func == 2 || func == 3)
            pixel.ST = kMissingSST;
        else
            pixel.ST = 0.0f;
        return;
    }
    if (func == 10 && !sea) {
        internal::reject(pixel);
        return;
    }
    // Over non-sea pixels function 2 uses fixed constants and no table. m is the cosine of the
    // satellite zenith, so m = 1 at nadir.
    if (func == 2 && !sea) {
        // Land surface temperature from the split window and the emissivities.
        const float m = std::cos(pixel.SatZA * hesk::kDegToRad);
        const float e = (pixel.Emissivity(kMapIr10x) + pixel.Emissivity(kMapIr12x)) * 0.5f;
        const float d = pixel.Emissivity(kMapIr10x) - pixel.Emissivity(kMapIr12x);
        const float w = pixel.TCWVb * 0.099999994f;
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        // The split-window difference is the same in Celsius and in Kelvin.
        const float x = t8 - t9;
        const float lst = t8 + (3.17f - 0.64f * m) * x + (0.157f / m - 0.05f) * x * x +
                          (65.0f - 4.0f / (m * m)) * (1.0f - e) + (5.1f / m - 11.8f) * w * (1.0f - e) +
                          (24.0f / m - 180.0f) * d + (34.0f * m - 4.0f) * w * d - 0.6f;
        pixel.ST = lst + kCelsius;
        return;
    }

    // Column choice: day or night for functions 1 to 3, sea or non-sea for 6, always 2 for 10
    // (set-up requires two columns for it), and 1 for the rest.
    std::int32_t col = 1;
    switch (func) {
    case 1:
    case 2:
    case 3: col = by_time; break;
    case 6: col = sea ? 1 : 2; break;
    case 10: col = 2; break;
    default: col = 1; break;
    }
    // A one-column table can reach this, for example function 1 at night.
    if (col > rtv.NCols)
        hesk_critical(true, "Coefficient table " + rtv.ID + " has no column " + std::to_string(col) + " for this pixel",
                      kCoefRoutine, kModule);
    // The rows of one column are contiguous in the array, so column[k - 1] is row k. Set-up has
    // already checked that the table holds every row the function reads.
    const float* column = &rtv.Coeff(1, col);
    auto c = [column](int k) { return column[k - 1]; };  // coefficient k of the column

    // S is the secant of the satellite zenith minus one: 0 at nadir and 1 at 60 degrees.
    const float S = 1.0f / std::cos(pixel.SatZA * hesk::kDegToRad) - 1.0f;

    switch (func) {
    case 1:
        // Only over sea: a channel whose coefficient c(3), c(5) or c(7) is non-zero and that reads
        // below 200 K rejects the pixel.
        if (sea && ((c(3) != 0.0f && T6 < 200.0f) || (c(5) != 0.0f && T8 < 200.0f) || (c(7) != 0.0f && T9 < 200.0f))) {
            internal::reject(pixel);
            return;
        }
        pixel.ST = c(2) * S + c(1) + (c(4) * S + c(3)) * T6 + (c(6) * S + c(5)) * T8 + (c(8) * S + c(7)) * T9;
        return;
    case 2: {
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        const float sb = pixel.SSTb - kCelsius;
        // Computed in Celsius, with the prior SST sb scaling the split-window term; c(6) + c(7) S
        // + c(8) is the offset.
        float st = t8 * (c(2) * S + c(1)) + ((c(4) * S + c(3)) + c(5) * sb) * (t8 - t9) + c(6) + c(7) * S + c(8);
        pixel.ST = st + kCelsius;
        return;
    }
    case 3: {
        const float t6 = T6 - kCelsius;
        const float t7 = T7 - kCelsius;
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        float st = t6 * (c(2) * S + c(1)) + t7 * (c(4) * S + c(3)) + t8 * (c(6) * S + c(5)) + t9 * (c(8) * S + c(7)) +
                   c(9) + c(10) * S + c(11);
        pixel.ST = st + kCelsius;
        return;
    }
    case 4:
    case 5:
    case 6:
    case 9: pixel.ST = c(2) * T9 + c(1) + c(3) * T8 + c(4) * T6; return;
    case 7:
    // Rows 2 to 4 of the table are not read by these two functions.
    case 8: pixel.ST = c(5) * T9 + c(1) + c(6) * T8 + c(7) * T6; return;
    case 10:
        // By day the split window and the prior SSTb are used, by night the 3.x um channel. The
        // pixel is rejected if any channel used reads below 200 K.
        if (SolZA < 90.0f) {
            if (T9 < 200.0f || T8 < 200.0f) {
                internal::reject(pixel);
                return;
            }
            pixel.ST = c(2) * T8 + c(1) + c(3) * pixel.SSTb * (T8 - T9) + c(4) * S * (T8 - T9) + c(5) * S;
        } else {
            if (T9 < 200.0f || T8 < 200.0f || T6 < 200.0f) {
                internal::reject(pixel);
                return;
            }
            pixel.ST = c(2) * T6 + c(1) + c(3) * S * T6 + c(4) * (T8 - T9) + c(5) * S * (T8 - T9) + c(6) * S;
        }
        return;
    default: return;
    }
}

}  // namespace VOND_RetrieveST
