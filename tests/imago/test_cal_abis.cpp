// "ABIS" calibration: reflectance, radiance, temperature and grey brightness from the
// band scales of the block, the edge counts, the refused lines and the tables kept per
// area and band.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AbisCalBlock.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1abis.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

struct Planck {
    double tc1, tc2, fk1, fk2;
};
// Rows used for expected values, transcribed here independently of the module.
constexpr Planck kBand7{0.51139, 0.99928, 200800, 3689.2};
constexpr Planck kBand14{0.24744, 0.99912, 8486, 1285};

// Inverts the Planck law with the band correction, T = (fk2 / ln(fk1/r + 1) - tc1) / tc2; a zero
// radiance gives 0 instead of the logarithm of infinity.
double temperature(const Planck& p, double r) { return r != 0.0 ? (p.fk2 / std::log(p.fk1 / r + 1.0) - p.tc1) / p.tc2 : 0.0; }
// Two slopes meet at 242 K: below it the value is 418 - T capped at 255, and from 242 K it is 660
// - 2T floored at 0, with truncation toward zero; e.g. 241.5 K gives 177 and 242 K gives 176.
std::int32_t grey(float t)
{
    return t >= 242.0f ? std::max(0, 660 - static_cast<std::int32_t>(2.0 * t)) : std::min(255, 418 - static_cast<std::int32_t>(t));
}

// Per-band divisors are indexed by band - 1 and rise by 37 per band from 1000. Band 7 is set to
// 400 and band 14 to 40, so their counts map to small radiances. shift raises every divisor, so
// shift 40 makes band 14 divide by 80.
std::array<std::int32_t, 16> scales(std::int32_t shift = 0)
{
    std::array<std::int32_t, 16> s{};
    for (std::size_t b = 0; b < s.size(); ++b) s[b] = 1000 + 37 * static_cast<std::int32_t>(b) + shift;
    s[6] = 400 + shift;   // band 7
    s[13] = 40 + shift;   // band 14
    return s;
}

// Each test calls init before supply and supply before run, and all three share one State, which
// RefusedLines resets for each case; run passes an empty prefix and a directory of area 9 whose
// source defaults to 186.
class AbisCal : public area_test::AreaTest {
protected:
    std::int32_t init(std::string_view cout, std::int32_t src, std::int32_t dst, std::string_view cin = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("ABIS")};
        return kb1abis::kb1iniabis(s, unit_word(cin), unit_word(cout), iopt);
    }
    void supply(const std::array<std::int32_t, 16>& sc)
    {
        std::array<std::int32_t, 1> out{};
        ASSERT_EQ(kb1abis::kb1optabis(s, unit_word("CALB"), area_writer::abis_cal_block(sc), out), 0);
    }
    cal_line::Line run(std::int32_t band, const std::vector<std::uint32_t>& values, std::int32_t src, std::int32_t dst,
                       std::int32_t source = 186)
    {
        return cal_line::run(&kb1abis::kb1calabis, s, {}, cal_line::directory(9, source), band, values, src, dst);
    }
    kb1abis::State s;
};

// The counts straddle the band 14 and band 7 scales (40 and 400) and the 200,000 end of the table.
const std::vector<std::uint32_t> kCounts{0, 1, 17, 40, 399, 400, 401, 1000, 4095, 16383, 199999, 200000, 300000};

TEST_F(AbisCal, ConversionsFollowTheBandScale)
{
    struct Case {
        std::int32_t band;
        const char* unit;
        std::int32_t dst;
    };
    const Case cases[] = {{2, "REFL", 4}, {2, "BRIT", 1}, {7, "RAD ", 4}, {7, "TEMP", 2},
                          {14, "TEMP", 4}, {14, "BRIT", 1}, {14, "RAD ", 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.band) + " " + k.unit);
        ASSERT_EQ(init(k.unit, 4, k.dst), 0);
        supply(scales());
        const auto got = run(k.band, kCounts, 4, k.dst);
        ASSERT_EQ(got.status, 0);
        const double sc = scales()[static_cast<std::size_t>(k.band - 1)];
        // For band 2 a Planck row is picked but not used, since the visible units never read t.
        const Planck& p = k.band == 7 ? kBand7 : kBand14;
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const double x = kCounts[i] / sc;
            const double t = temperature(p, x);
            const std::string unit = k.unit;
            std::int64_t want = 0;
            // With x = count / scale, band 7 count 400 gives x = 1: RAD is 1000, and TEMP is 100
            // times the temperature of radiance 1.
            if (unit == "REFL") want = hesk::nint(10000.0 * x);
            else if (unit == "RAD ") want = hesk::nint(1000.0 * x);
            else if (unit == "TEMP") want = hesk::nint(100.0 * t);
            else if (k.band <= 6) want = std::min<std::int64_t>(255, hesk::nint(255.0 * std::sqrt(x)));
            else want = grey(static_cast<float>(t));
            if (kCounts[i] >= 200000) want = 0;  // beyond the table
            EXPECT_EQ(got.values[i], want) << "count " << kCounts[i];
        }
    }
}

// Count 0 gives 0 in every unit; a visible count equal to the scale gives 10,000 and 255.
TEST_F(AbisCal, EdgeCounts)
{
    const std::int32_t sc = scales()[2];
    for (const char* unit : {"REFL", "BRIT", "RAD ", "TEMP"}) {
        // Reflectance and brightness are checked on visible band 3, whose scale is sc; radiance
        // and temperature are checked on band 14.
        const std::int32_t band = std::string_view(unit) == "REFL" || std::string_view(unit) == "BRIT" ? 3 : 14;
        ASSERT_EQ(init(unit, 4, 4), 0);
        supply(scales());
        const auto got = run(band, {0, static_cast<std::uint32_t>(sc)}, 4, 4);
        EXPECT_EQ(got.values[0], 0) << unit;
        if (band == 3) {
            EXPECT_EQ(got.values[1], std::string_view(unit) == "REFL" ? 10000 : 255);
        }
    }
    // A RAW to RAW line passes the counts through, widened from 2 to 4 bytes, with 65535 kept
    // unsigned.
    ASSERT_EQ(init("RAW ", 2, 4), 0);
    EXPECT_EQ(run(5, {7, 65535}, 2, 4, 186).values, (std::vector<std::int64_t>{7, 65535}));
}

TEST_F(AbisCal, RefusedLines)
{
    struct Case {
        const char* name;
        const char* unit;
        std::int32_t band;
        std::int32_t source;
        std::int32_t scale;  // of the band
    };
    // Each case breaks one condition: a source other than 186, a unit that the band's kind cannot
    // give, a band past the 16 scales, or a scale that is not positive.
    const Case cases[] = {
        {"not an ABI area", "REFL", 2, 185, 100},   {"not an ABI area, RAW", "RAW ", 2, 52, 100},
        {"visible RAD", "RAD ", 2, 186, 100},        {"visible TEMP", "TEMP", 6, 186, 100},
        {"infrared REFL", "REFL", 7, 186, 100},      {"band 17", "TEMP", 17, 186, 100},
        {"scale 0", "TEMP", 8, 186, 0},              {"negative scale", "REFL", 1, 186, -5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        s = {};
        ASSERT_EQ(init(k.unit, 2, 4), 0);
        auto sc = scales();
        // Band 17 has no scale slot, so a scale is overwritten only for bands 1 to 16.
        if (k.band <= 16) sc[static_cast<std::size_t>(k.band - 1)] = k.scale;
        supply(sc);
        const auto got = run(k.band, {10, 20, 30}, 2, 4, k.source);
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 4));
    }
    // ALB and MODB are not offered, and a stored RAD unit cannot be turned into TEMP.
    for (const char* unit : {"ALB ", "MODB"}) EXPECT_EQ(init(unit, 2, 4), -1) << unit;
    EXPECT_EQ(init("TEMP", 2, 4, "RAD "), -1);
}

TEST_F(AbisCal, PlanckConstantsAreConsistent)
{
    // Each row's fk1 and fk2 must agree through planck_ratio to within 0.2 %.
    for (const kb1abis::PlanckRow& row : kb1abis::kPlanck) {
        EXPECT_NEAR(cal_line::planck_ratio(row.fk1, row.fk2), 1.0, 0.002) << row.fk1;
    }
}

// Two areas with the same band: each gets the tables of its own block.
TEST_F(AbisCal, TablesKeptPerArea)
{
    for (std::int32_t n : {21, 22}) {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 4, 2, 1);
        im.dir(3) = 186;
        im.dir(52) = area_writer::text_word("ABIS");
        im.dir(19) = 1 << 13;  // band 14
        // Area 22's scales are shifted by 40, so its band 14 divides by 80 instead of 40.
        im.cal = area_writer::abis_cal_block(scales(n == 21 ? 0 : 40));
        im.values = {100, 200, 300, 400};
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    // Reading area 21 again after 22 checks that area 22's table did not replace the one kept for
    // 21.
    for (std::int32_t n : {21, 22, 21}) {
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(n, "RAD ", 14, 4, status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered) << n;
        // Radiance is 1000 * count / scale; e.g. count 100 gives 2,500 in area 21 and 1,250 in
        // area 22.
        const double sc = n == 21 ? 40.0 : 80.0;
        EXPECT_EQ(got,
                  (std::vector<std::int64_t>{hesk::nint(1000 * 100 / sc), hesk::nint(1000 * 200 / sc),
                                             hesk::nint(1000 * 300 / sc), hesk::nint(1000 * 400 / sc)}))
            << n;
    }
    ImAreaAccess::clsara(21);
    ImAreaAccess::clsara(22);
}

}  // namespace

}  // namespace HESK_TEST_FILE
