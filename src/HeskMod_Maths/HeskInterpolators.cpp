#include "HeskMod_Maths/HeskInterpolators.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace HeskInterpolators {

std::int32_t linear_dx_size = 0;
std::int32_t linear_dx_step = 0;

namespace {

std::unique_ptr<float[]> linear_dx;

void log_raw(const char* line) { hesk::units::write_line(HeskErrorHandler::hesk_log_file_unit, line); }

// Error block of the table interpolation: the message and where it came from, then the
// run is abandoned.
[[noreturn]] void table_error(const char* message)
{
    log_raw(message);
    log_raw("         SUBROUTINE Linear_Interp");
    log_raw("         MODULE HeskInterpolators");
    log_raw("         CODE - /HeskMod_Maths/HeskInterpolators");
    hesk::stop_run(hesk::kExitAbandoned);
}

}  // namespace

// ---- Corner interpolation --------------------------------------------------------------

float interp2pt(float t, float a, float b) { return (1.0f - t) * a + t * b; }

float interp3pt(float p, float q, float r1, float r2, float r3)
{
    return (1.0f - p) * r1 + (p - q) * r2 + q * r3;
}

float interp4pt(float x, float y, float v1, float v2, float v3, float v4)
{
    return (1.0f - x) * (1.0f - y) * v1 + x * (1.0f - y) * v2 + x * y * v3 + (1.0f - x) * y * v4;
}

float interpolate(const hesk::List<std::int32_t, 4>& flags, float x, float y, const hesk::List<float, 4>& values)
{
    std::int32_t n = 0, code = 0;
    for (int k = 1; k <= 4; ++k) {
        const std::int32_t f = flags(k);
        if (f != 0 && f != 1) return 0.0f;
        n += f;
        code += (1 - f) * k;
    }
    const float v1 = values(1), v2 = values(2), v3 = values(3), v4 = values(4);
    switch (n) {
    case 0:
        return interp4pt(x, y, v1, v2, v3, v4);
    case 1:
        switch (code) {
        case 6: return interp3pt(x, y, v1, v2, v3);
        case 7: return interp3pt(1.0f - x, y, v2, v1, v4);
        case 8: return interp3pt(1.0f - x, 1.0f - y, v3, v4, v1);
        case 9: return interp3pt(x, 1.0f - y, v4, v3, v2);
        }
        break;
    case 2:
        switch (code) {
        case 3: return interp2pt(x, v1, v2);
        case 4: return interp2pt((x + y) / 2.0f, v1, v3);
        case 5: return flags(1) == 0 ? interp2pt(y, v1, v4) : interp2pt(y, v2, v3);
        case 6: return interp2pt((1.0f - x + y) / 2.0f, v2, v4);
        case 7: return interp2pt(x, v4, v3);
        }
        break;
    case 3:
        return values(code);
    default:
        break;
    }
    return 0.0f;
}

// ---- Table interpolation ---------------------------------------------------------------

void linear_interp(std::span<const float> X, std::span<const float> Y, std::span<const float> XN,
                   std::span<float> YN)
{
    const std::size_t n = X.size();
    const std::size_t m = XN.size();
    HeskErrorHandler::hesk_critical(Y.size() < n || YN.size() < m, "Table and result sizes do not match",
                                    "Linear_Interp", "HeskMod_Maths/HeskInterpolators");
    if (n == 0) table_error(" ERROR : empty table");
    if (n == 1) {
        // No interval: the one tabulated value holds everywhere.
        for (std::size_t k = 0; k < m; ++k) YN[k] = Y[0];
        return;
    }

    if (n > static_cast<std::size_t>(linear_dx_size)) {
        const std::int32_t blocks = static_cast<std::int32_t>(n / 100 + 1);
        if (blocks > linear_dx_step) {
            linear_dx.reset();
            linear_dx_size = 0;
            linear_dx_step = 0;
            linear_dx.reset(new (std::nothrow) float[static_cast<std::size_t>(blocks) * 100]);
            if (!linear_dx) {
                log_raw(" ERROR : Cannot allocate linear_dx (Linear_Interp)");
                hesk::stop_run(hesk::kExitAbandoned);
            }
            linear_dx_step = blocks;
            linear_dx_size = 100 * blocks;
        }
    }
    float* dx = linear_dx.get();  // dx[i-1] = X(i+1) - X(i)
    for (std::size_t i = 0; i + 1 < n; ++i) dx[i] = X[i + 1] - X[i];
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(std::fabs(dx[i]) >= 1e-30f)) table_error(" ERROR : dx too small");

    const bool ascending = dx[0] > 0.0f;
    for (std::size_t k = 0; k < m; ++k) {
        const float xn = XN[k];
        std::size_t i = 1;  // 1-based table index
        if (ascending) {
            if (xn > X[0]) {
                i = 2;
                while (xn > X[i - 1] && i < n) ++i;
            }
        } else {
            if (xn < X[0]) {
                i = 2;
                while (xn < X[i - 1] && i < n) ++i;
            }
        }
        std::size_t c = (i == 1) ? 1 : i - 1;
        if (c >= n) c = n - 1;
        const float t = (xn - X[c - 1]) * (1.0f / dx[c - 1]);
        YN[k] = (1.0f - t) * Y[c - 1] + t * Y[c];
    }
}

}  // namespace HeskInterpolators
