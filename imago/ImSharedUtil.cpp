/*
 * Holds the bodies of three small shared routines. dpsino scales a real into an n-digit mantissa
 * and a decimal exponent by multiplying or dividing by ten one decade at a time. squak stops the
 * process when the low half of a system return code is non-zero. m0kltwin asks ImFileNames to load
 * "LWPATH.NAM".
 */
#include "imago/ImSharedUtil.hpp"

#include <cmath>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"

namespace ImSharedUtil {

namespace {

constexpr int kMaxSteps = 99;
constexpr std::int32_t kMinExponent = -99;
constexpr std::size_t kRoutineWidth = 32;

}  // namespace

void dpsino(const std::int32_t& n, const double& x, std::int32_t& exponent, std::int32_t& mantissa,
            std::int32_t& status)
{
    exponent = 0;
    mantissa = 0;
    status = -1;
    if (n < 1 || n > 9) return;
    // lo and hi bound the n-digit decade; for example, n = 3 gives 100 and 1000.
    const double lo = std::pow(10.0, n - 1);
    const double hi = std::pow(10.0, n);
    double m = std::fabs(x);
    std::int32_t e = 0;
    if (m != 0.0) {
        bool settled = false;
        // e counts the multiplications by ten, so x = 0.0123 with n = 3 passes through 0.123,
        // 1.23, 12.3 and 123, giving e = 4 and x ≈ 123 * 10^-4.
        for (int step = 0; step < kMaxSteps; ++step) {
            if (m < lo) {
                m = m * 10.0;
                ++e;
            } else if (m >= hi) {
                m = m * 0.1;
                --e;
            } else if (m >= lo && m < hi) {
                settled = true;
                break;
            } else {
                break;  // NaN: no decade
            }
        }
        // The 99th step may itself have landed m inside the decade, so the test is repeated once
        // after the loop.
        if (!settled) settled = m >= lo && m < hi;
        if (!settled) return;
    }
    // Rounding half up can leave the decade. For example, m = 999.7 with n = 3 gives r = 1000.2,
    // which is scaled to 100.02 with e one lower, so the mantissa is 100.
    double r = m + 0.5;
    if (r >= hi) {
        --e;
        r = r * 0.1;
        if (e < kMinExponent) return;
    }
    std::int32_t man = hesk::trunc_int(r);
    if (x < 0) man = -man;
    exponent = man == 0 ? 0 : e;
    mantissa = man;
    status = 0;
}

void squak(std::string_view routine, const std::int32_t& code)
{
    const auto low = static_cast<std::int16_t>(static_cast<std::uint32_t>(code) & 0xffffu);
    if (low == 0) return;
    std::string name(routine.substr(0, kRoutineWidth));
    name.resize(kRoutineWidth, ' ');
    ImMessages::edest("Error in " + name + " system return code is ", low);
    ImMessages::imabort(0);
}

void m0kltwin() { ImFileNames::m0getred("LWPATH.NAM"); }

}  // namespace ImSharedUtil
