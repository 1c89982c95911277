// "HIR3" and "AMSU" calibration of stored temperatures (kelvin x 10): radiances by the
// Planck sets of the sensor sources, grey values, the visible band 20, the consistency
// of every Planck set, sources without a set, and the stored sizes init refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "sounder_cal_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1amsu.hpp"
#include "imago/kb1hir3.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;


// Checks the "HIR3" and "AMSU" calibrations, which take stored temperatures (kelvin x 10, two
// bytes) and deliver radiances, grey values or the temperatures themselves. Each Hir3Cal test sets
// up the shared state with init, then calibrates lines with run. Tests that change units reset the
// state with s = {} before the next init. The AMSU test keeps its own state and goes through the
// same line helper.
const std::vector<std::int16_t> kValues{2000, 2500, 2731, 3000, 1000};
// Keeps each value's 16-bit two's-complement pattern, so a negative temperature such as -50
// reaches the module as the stored word 65486.
std::vector<std::uint32_t> as_stored(const std::vector<std::int16_t>& v)
{
    std::vector<std::uint32_t> out;
    for (std::int16_t x : v) out.push_back(static_cast<std::uint16_t>(x));
    return out;
}

class Hir3Cal : public area_test::AreaTest {
protected:
    // Option words are source size, delivered size, unit, 1 and the "HIR3" type;
    // RefusedSetUpsAndLines shows that source sizes 4 and 1 make init return -1.
    std::int32_t init(std::string_view cout, std::int32_t dst, std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("HIR3")};
        return kb1hir3::kb1inihir3(s, unit_word("RAW "), unit_word(cout), iopt);
    }
    // Source values are always two bytes, under a directory for area 60 whose sensor source picks
    // the Planck set.
    cal_line::Line run(std::int32_t source, std::int32_t band, const std::vector<std::int16_t>& v, std::int32_t dst)
    {
        return cal_line::run(&kb1hir3::kb1calhir3, s, {}, cal_line::directory(60, source), band, as_stored(v), 2, dst);
    }
    kb1hir3::State s;
};

// K1 = c1 nu^3 with nu = K2 / c2, for every band of every set, within 0.2 %.
TEST(Hir3Planck, EverySetIsConsistent)
{
    for (const auto& set : kb1hir3::kPlanckSets)
        for (const auto& band : set) EXPECT_NEAR(cal_line::planck_ratio(band.k1, band.k2), 1.0, 0.002) << band.k1;
}

TEST_F(Hir3Cal, RadiancesByTheSetOfTheSource)
{
    struct Case {
        std::int32_t source;
        std::int32_t band;
        double a, b, k1, k2;  // transcribed here
    };
    const Case cases[] = {
        {65, 1, 0.00234, 0.99999, 3569.1, 962.81},   {66, 8, 0.0892, 0.99968, 8621.5, 1291.8},
        {67, 19, 0.31315, 0.99957, 223560, 3823.7},  {69, 12, 0.1061, 0.99976, 42476, 2198.2},
        {68, 13, 0.02511, 0.99996, 124350, 3144.6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.source) + " band " + std::to_string(k.band));
        s = {};
        ASSERT_EQ(init("RAD ", 4), 0);
        const auto got = run(k.source, k.band, kValues, 4);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            const double t = kValues[i] / 10.0;
            // Expected radiance is 100 K1 / (exp(K2 / (a + b t)) - 1), rounded; only its low 16
            // bits are compared, even though four bytes are delivered.
            const std::int64_t want = hesk::nint(100.0 * k.k1 / (std::exp(k.k2 / (k.a + k.b * t)) - 1.0));
            EXPECT_EQ(got.values[i], want & 0xFFFF) << kValues[i];
        }
    }
}

TEST_F(Hir3Cal, GreyTemperatureAndBand20)
{
    ASSERT_EQ(init("BRIT", 1), 0);
    auto got = run(70, 4, kValues, 1);
    for (std::size_t i = 0; i < kValues.size(); ++i) EXPECT_EQ(got.values[i], sounder_cal::ir_grey(kValues[i] / 10.0)) << kValues[i];
    // Band 20: min(255, trunc(8 sqrt(t))); 1000 is t = 100, grey 80.
    got = run(70, 20, {1000, 0, -50, 10000, 2}, 1);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{80, 0, 0, 252, 3}));
    s = {};
    ASSERT_EQ(init("TEMP", 4), 0);
    got = run(70, 7, kValues, 4);
    // In TEMP, an infrared band returns the stored kelvin x 10 unchanged.
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{2000, 2500, 2731, 3000, 1000}));
    got = run(70, 20, kValues, 4);
    // Band 20 gives all zeros in TEMP here, and in RAD below.
    EXPECT_EQ(got.values, std::vector<std::int64_t>(kValues.size(), 0));
    s = {};
    ASSERT_EQ(init("RAD ", 2), 0);
    got = run(65, 20, kValues, 2);
    EXPECT_EQ(got.values, std::vector<std::int64_t>(kValues.size(), 0));
}

TEST_F(Hir3Cal, RefusedSetUpsAndLines)
{
    // Each of these set-ups is refused with -1: source size 4, source size 1, unit ALB, and input
    // unit TEMP with a zero type word.
    EXPECT_EQ(init("RAD ", 2, 4), -1);
    EXPECT_EQ(init("RAD ", 2, 1), -1);
    EXPECT_EQ(init("ALB ", 2), -1);
    const std::array<std::int32_t, 5> iopt{2, 2, unit_word("TEMP"), 1, 0};
    EXPECT_EQ(kb1hir3::kb1inihir3(s, unit_word("TEMP"), unit_word("BRIT"), iopt), -1);
    ASSERT_EQ(init("RAD ", 2), 0);
    // In RAD, band 5 of sources 64 and 70 is refused and zero-filled, although source 70 served
    // grey and temperature lines above.
    for (const std::int32_t source : {64, 70}) {
        const auto got = run(source, 5, kValues, 2);
        EXPECT_EQ(got.status, -1) << source;
        EXPECT_TRUE(cal_line::zeroed(got, 2));
    }
    // Band 21 is refused as well, and the refusal leaves an error line naming the calibration
    // type.
    const auto got = run(65, 21, kValues, 2);
    EXPECT_EQ(got.status, -1);
    EXPECT_NE(errors().find("HIR3 calibration refused for"), std::string::npos);
}

TEST_F(Hir3Cal, AmsuGreyAndTemperature)
{
    kb1amsu::State a;
    const auto init_amsu = [&a](const char* cout, std::int32_t src, std::int32_t dst) {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("AMSU")};
        return kb1amsu::kb1iniamsu(a, unit_word("RAW "), unit_word(cout), iopt);
    };
    // AMSU refuses a four-byte source and the RAD unit.
    EXPECT_EQ(init_amsu("BRIT", 4, 1), -1);
    EXPECT_EQ(init_amsu("RAD ", 2, 2), -1);
    ASSERT_EQ(init_amsu("BRIT", 2, 1), 0);
    auto got = cal_line::run(&kb1amsu::kb1calamsu, a, {}, cal_line::directory(61, 1), 3, as_stored(kValues), 2, 1);
    ASSERT_EQ(got.status, 0);
    for (std::size_t i = 0; i < kValues.size(); ++i) EXPECT_EQ(got.values[i], sounder_cal::ir_grey(kValues[i] / 10.0)) << kValues[i];
    // The same AMSU state is set up again, without a reset, before the temperature line.
    ASSERT_EQ(init_amsu("TEMP", 2, 4), 0);
    got = cal_line::run(&kb1amsu::kb1calamsu, a, {}, cal_line::directory(61, 1), 3, as_stored(kValues), 2, 4);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{2000, 2500, 2731, 3000, 1000}));
}

}  // namespace

}  // namespace HESK_TEST_FILE
