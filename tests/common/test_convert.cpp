/*
 * Checks hesk's double-to-integer conversions: nearest, truncation, floor and ceiling into int32,
 * and nearest and truncation into int16. Each result saturates at the target type's limits, and
 * NaN gives the minimum. Each table row lists the input with every expected result, and the input
 * is printed on failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/HeskConvert.hpp"

namespace HESK_TEST_FILE {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds that every out-of-range int32 result is clamped to, whatever the rounding mode.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
}  // namespace

// Usable in constant expressions.
static_assert(hesk::nint(2.5) == 3 && hesk::trunc_int(-2.7) == -2 && hesk::nint16(-1.0e30) == -32768);

TEST(Convert, Int32RoundingAndSaturation)
{
    struct Case { double x; std::int32_t nearest, truncated, floored, ceiled; };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. 2.4999999999999996 is the
    // double just below 2.5, so it gives 2. 2147483647.6 would round to 2147483648, one past kMax,
    // so it is clamped.
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {2.5, 3, 2, 2, 3},
        {-2.5, -3, -2, -3, -2},
        {2.4999999999999996, 2, 2, 2, 3},
        {-0.5, -1, 0, -1, 0},
        {0.49999997f, 0, 0, 0, 1},           // a float just below one half
        {1.5, 2, 1, 1, 2},
        {-2.7, -3, -2, -3, -2},
        {7.0, 7, 7, 7, 7},
        {2147483647.4, kMax, kMax, kMax, kMax},
        {2147483647.6, kMax, kMax, kMax, kMax},
        {-2147483648.4, kMin, kMin, kMin, kMin},
        {-2147483648.6, kMin, kMin, kMin, kMin},
        {3.0e9, kMax, kMax, kMax, kMax},
        {-1.0e30, kMin, kMin, kMin, kMin},   // the missing-value marker
        {static_cast<double>(-1.0e30f), kMin, kMin, kMin, kMin},
        {kInf, kMax, kMax, kMax, kMax},
        {-kInf, kMin, kMin, kMin, kMin},
        {kNaN, kMin, kMin, kMin, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hesk::nint(c.x), c.nearest) << c.x;
        EXPECT_EQ(hesk::trunc_int(c.x), c.truncated) << c.x;
        EXPECT_EQ(hesk::floor_int(c.x), c.floored) << c.x;
        EXPECT_EQ(hesk::ceil_int(c.x), c.ceiled) << c.x;
    }
}

TEST(Convert, Int16RoundingAndSaturation)
{
    struct Case { double x; std::int16_t nearest, truncated; };
    // 32767.5 would round to 32768 and clamps to 32767. The -1.0e30 marker and NaN both land on
    // -32768.
    const Case cases[] = {
        {273.5, 274, 273},   {-273.5, -274, -273}, {32767.4, 32767, 32767}, {32767.5, 32767, 32767},
        {40000.0, 32767, 32767}, {-32768.6, -32768, -32768}, {-1.0e30, -32768, -32768},
        {kNaN, -32768, -32768},  {kInf, 32767, 32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hesk::nint16(c.x), c.nearest) << c.x;
        EXPECT_EQ(hesk::trunc_int16(c.x), c.truncated) << c.x;
    }
}

}  // namespace HESK_TEST_FILE
