// Corner interpolation with excluded corners and piecewise-linear table interpolation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskInterpolators;

namespace {

// Fills positions 1 to 4 of the one-based flag list in corner order, so position N holds the flag
// for corner N that interpolate reads.
hesk::List<std::int32_t, 4> flags_of(std::int32_t f1, std::int32_t f2, std::int32_t f3, std::int32_t f4)
{
    hesk::List<std::int32_t, 4> f;
    f(1) = f1;
    f(2) = f2;
    f(3) = f3;
    f(4) = f4;
    return f;
}

using hesk_test::StdoutCapture;

}  // namespace

// The closed forms in the cases put corner 1 at (0,0), corner 2 at (1,0), corner 3 at (1,1) and
// corner 4 at (0,1). A flag of 0 keeps a corner and 1 drops it. The expected values stay above 0
// only while every flag is 0 or 1 and at least one corner is usable.
TEST(CornerInterpolation, UsableCornersSelectTheFormula)
{
    hesk::List<float, 4> v;
    v(1) = 10.0f;
    v(2) = 20.0f;
    v(3) = 30.0f;
    v(4) = 40.0f;
    // Each name lists the corners that stay usable, not the dropped ones. Flags 0,0,1,1 are named
    // "1 and 2". There x is blended along the bottom edge and y is ignored: 0.7*10 + 0.3*20 = 13
    // at (0.3, 0.9).
    struct Case {
        const char* name;
        std::int32_t f1, f2, f3, f4;
        float x, y, expected;
    };
    // Expected values from the weights of the usable corners worked by hand.
    const Case cases[] = {
        {"all, corner 1", 0, 0, 0, 0, 0.0f, 0.0f, 10.0f},
        {"all, corner 2", 0, 0, 0, 0, 1.0f, 0.0f, 20.0f},
        {"all, centre", 0, 0, 0, 0, 0.5f, 0.5f, 25.0f},
        {"no 4: outside the triangle", 0, 0, 0, 1, 0.25f, 0.5f, 17.5f},  // 0.75 V1 - 0.25 V2 + 0.5 V3
        {"no 3", 0, 0, 1, 0, 0.25f, 0.5f, 27.5f},                        // (1-x-y) V1 + x V2 + y V4
        {"no 2", 0, 1, 0, 0, 0.25f, 0.5f, 22.5f},                        // (1-y) V1 + x V3 + (y-x) V4
        {"no 1", 1, 0, 0, 0, 0.25f, 0.5f, 32.5f},                        // (1-y) V2 + (x+y-1) V3 + (1-x) V4
        {"1 and 2", 0, 0, 1, 1, 0.3f, 0.9f, 13.0f},
        {"1 and 3 diagonal", 0, 1, 0, 1, 0.2f, 0.4f, 16.0f},
        {"1 and 4", 0, 1, 1, 0, 0.7f, 0.25f, 17.5f},
        {"2 and 3", 1, 0, 0, 1, 0.7f, 0.25f, 22.5f},
        {"2 and 4 at corner 2", 1, 0, 1, 0, 1.0f, 0.0f, 20.0f},
        {"2 and 4 at corner 4", 1, 0, 1, 0, 0.0f, 1.0f, 40.0f},
        {"2 and 4 at centre", 1, 0, 1, 0, 0.5f, 0.5f, 30.0f},
        {"3 and 4", 1, 1, 0, 0, 0.25f, 0.8f, 37.5f},
        {"only 3", 1, 1, 0, 1, 0.9f, 0.1f, 30.0f},
        {"only 1", 0, 1, 1, 1, 0.9f, 0.9f, 10.0f},
        {"none", 1, 1, 1, 1, 0.5f, 0.5f, 0.0f},
        {"flag outside 0 and 1", 2, 0, 0, 0, 0.5f, 0.5f, 0.0f},
    };
    // On the diagonal case "1 and 3", the position along the diagonal is t = (x+y)/2 = 0.3 at
    // (0.2, 0.4), which gives 10 + 0.3*20 = 16. With one usable corner, its value comes back
    // wherever the point lies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1e-5 allows for float rounding in the weighted sums. Half-integer results such as 17.5
        // are exact in float.
        EXPECT_NEAR(interpolate(flags_of(c.f1, c.f2, c.f3, c.f4), c.x, c.y, v), c.expected, 1e-5f);
    }
}

// Outside the table, the end segment is extended. For -5 the first slope (100-0)/10 = 10 gives
// -50. For 30 the last slope (400-100)/10 = 30 gives 400 + 30*10 = 700. Nodes return their
// ordinates exactly, so EXPECT_EQ can compare whole vectors.
TEST(TableInterpolation, AscendingAndDescendingTablesExtrapolate)
{
    LinearInterpWork work;
    const std::vector<float> xa = {0, 10, 20}, ya = {0, 100, 400};
    const std::vector<float> at = {5, 15, -5, 30, 10, 0, 20};
    std::vector<float> out(at.size());
    linear_interp(xa, ya, at, out, work);
    EXPECT_EQ(out, (std::vector<float>{50, 250, -50, 700, 100, 0, 400}));

    // The same table reversed gives the same line. 25 lies beyond the node 20 and gives 400 + 30*5
    // = 550. The work object from the first call is reused.
    const std::vector<float> xd = {20, 10, 0}, yd = {400, 100, 0};
    const std::vector<float> atd = {15, 25, 5, -10};
    std::vector<float> outd(atd.size());
    linear_interp(xd, yd, atd, outd, work);
    EXPECT_EQ(outd, (std::vector<float>{250, 550, 50, -100}));
}

// With one node there is no slope, so every abscissa, on either side and at the node, returns the
// single ordinate.
TEST(TableInterpolation, OnePointTableIsConstant)
{
    LinearInterpWork work;
    const std::vector<float> x = {3}, y = {7.5f}, at = {-100, 3, 1e6f};
    std::vector<float> out(3, 0.0f);
    linear_interp(x, y, at, out, work);
    EXPECT_EQ(out, (std::vector<float>{7.5f, 7.5f, 7.5f}));
}

TEST(TableInterpolation, CoincidentAbscissaeAbandonTheRun)
{
    LinearInterpWork work;
    // Puts the log settings back to their reset state, so the captured text below does not depend
    // on settings left by other tests.
    hesk::units::reset_log_settings(hesk::units::log_settings);
    // The coincident pair lies far from the abscissa asked for.
    const std::vector<float> x = {0, 1, 2, 2, 3}, y = {0, 1, 2, 3, 4}, at = {0.5f};
    // Prefilled with -1 to show that nothing is written before the stop. The coincident pair lies
    // past the first segment, so the whole table is checked before any point is interpolated.
    std::vector<float> out(1, -1.0f);
    StdoutCapture cap;
    try {
        linear_interp(x, y, at, out, work);
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& s) {
        // The run stops by throwing RunStop, and its status is kExitAbandoned rather than a plain
        // 1.
        EXPECT_EQ(s.status(), hesk::kExitAbandoned);
    }
    EXPECT_EQ(cap.out.str(),
              " ERROR : dx too small\n"
              "         SUBROUTINE Linear_Interp\n"
              "         MODULE HeskInterpolators\n"
              "         CODE - /HeskMod_Maths/HeskInterpolators\n");
    EXPECT_EQ(out[0], -1.0f);
}

TEST(TableInterpolation, DifferenceBufferGrowsInBlocksOfHundred)
{
    LinearInterpWork work;
    // The table is y = 2x on 0..n-1, so the midpoint (n-1)/2 must give n-1. For n = 150 that is
    // 74.5 -> 149.
    auto run = [&work](int n) {
        std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            x[static_cast<std::size_t>(i)] = static_cast<float>(i);
            y[static_cast<std::size_t>(i)] = static_cast<float>(2 * i);
        }
        const float at = 0.5f * static_cast<float>(n - 1);
        float out = 0.0f;
        linear_interp(x, y, std::span<const float>(&at, 1), std::span<float>(&out, 1), work);
        EXPECT_FLOAT_EQ(out, static_cast<float>(n - 1));
    };
    // The difference buffer's size is linear_dx_step blocks of 100. It grows only when n is larger
    // than the current size and never shrinks. 150 gives 2 blocks (200). 180 and 40 keep 200. 250
    // gives 3 blocks (300).
    run(150);
    EXPECT_EQ(work.linear_dx_size, 200);
    EXPECT_EQ(work.linear_dx_step, 2);
    run(180);
    EXPECT_EQ(work.linear_dx_size, 200);
    run(40);
    EXPECT_EQ(work.linear_dx_size, 200);
    run(250);
    EXPECT_EQ(work.linear_dx_size, 300);
    EXPECT_EQ(work.linear_dx_step, 3);
}

}  // namespace HESK_TEST_FILE
