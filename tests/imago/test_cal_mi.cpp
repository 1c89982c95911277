// "MI  " calibration: gain and offset of each band from the line prefix after the
// validity code and the documentation, temperatures rounded half away from zero and
// held at 0, the inverted microwave grey scale, "MODB" as the counts, a prefix too short
// for the band, and lines read through the AREA layer from files of both byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/MiPrefixCal.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1mi.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

std::int32_t t10(std::int32_t n, std::int16_t gain, std::int16_t offset)
{
    const double x = 10.0 * (n * 0.125 * (gain / 1000.0) + offset / 10.0);
    const double r = x > 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    return std::max(static_cast<std::int32_t>(r), 0);
}

const std::vector<area_writer::MiBandCal> kBands{{1000, 0}, {1250, 700}, {980, -350}};

class MiCal : public area_test::AreaTest {
protected:
    std::int32_t init(const char* unit, std::int32_t src = 2, std::int32_t dst = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word("MI  ")};
        return kb1mi::kb1inimi(s, unit_word("RAW "), unit_word(unit), iopt);
    }
    kb1mi::State s;
};

TEST_F(MiCal, GainAndOffsetFromThePrefix)
{
    // Validity code (4 bytes), 6 documentation bytes, then the bands' gain and offset.
    auto dir = cal_line::directory(3, 0);
    dir(36) = 1;
    dir(49) = 6;
    std::vector<std::uint8_t> prefix(10, 0x77);
    const auto cal = area_writer::mi_prefix_cal(kBands);
    prefix.insert(prefix.end(), cal.begin(), cal.end());

    const std::vector<std::int32_t> counts{-2, 2, 6, 1000, 2400, -3000};
    for (const char* unit : {"TEMP", "BRIT", "MODB"})
        for (std::int32_t band = 1; band <= 3; ++band) {
            SCOPED_TRACE(std::string(unit) + " band " + std::to_string(band));
            ASSERT_EQ(init(unit, 2, 4), 0);
            const auto got = cal_line::run(&kb1mi::kb1calmi, s, prefix, dir, band, cal_line::signed_counts(counts), 2, 4);
            ASSERT_EQ(got.status, 0);
            const auto& b = kBands[static_cast<std::size_t>(band - 1)];
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const std::int32_t t = t10(counts[i], b.gain, b.offset);
                const std::int64_t want = std::string(unit) == "TEMP" ? t
                                          : std::string(unit) == "BRIT"
                                              ? 255 - cal_line::microwave_grey(static_cast<float>(t / 10.0))
                                              : static_cast<std::uint16_t>(counts[i]);  // counts widened without sign
                EXPECT_EQ(got.values[i], want) << counts[i];
            }
        }
    // Band 1 (gain 1, offset 0): count 2 is 2.5 rounded up to 3, count -2 is -3 held at 0.
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(cal_line::run(&kb1mi::kb1calmi, s, prefix, dir, 1, cal_line::signed_counts({2, -2}), 2, 2).values,
              (std::vector<std::int64_t>{3, 0}));
    // A warm scene is bright: 300 K (count 2400 of band 1) gives 255 - (615 - 600) = 240.
    ASSERT_EQ(init("BRIT"), 0);
    EXPECT_EQ(cal_line::run(&kb1mi::kb1calmi, s, prefix, dir, 1, cal_line::signed_counts({2400}), 2, 2).values[0], 240);
}

TEST_F(MiCal, PrefixTooShortForTheBand)
{
    const auto dir = cal_line::directory(3, 0);  // no validity code, no documentation
    const auto prefix = area_writer::mi_prefix_cal(kBands);
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(cal_line::run(&kb1mi::kb1calmi, s, prefix, dir, 3, cal_line::signed_counts({800}), 2, 2).values[0], t10(800, 980, -350));
    for (const std::int32_t band : {4, 0}) {
        const auto got = cal_line::run(&kb1mi::kb1calmi, s, prefix, dir, band, cal_line::signed_counts({800, 900}), 2, 2);
        EXPECT_EQ(got.status, -1) << band;
        EXPECT_TRUE(cal_line::zeroed(got, 2)) << band;
    }
    const std::vector<std::uint8_t> cut(prefix.begin(), prefix.begin() + 10);  // band 3's offset cut
    EXPECT_EQ(cal_line::run(&kb1mi::kb1calmi, s, cut, dir, 3, cal_line::signed_counts({800}), 2, 2).status, -1);
    // "MODB" needs no gain: the counts.
    ASSERT_EQ(init("MODB"), 0);
    EXPECT_EQ(cal_line::run(&kb1mi::kb1calmi, s, cut, dir, 4, cal_line::signed_counts({800}), 2, 2).values[0], 800);
}

TEST_F(MiCal, UnitPairsSizesAndOptions)
{
    EXPECT_EQ(init("TEMP", 2, 1), 0);
    for (const char* unit : {"RAD ", "ALB ", "RAW "}) EXPECT_EQ(init(unit), -1) << unit;
    EXPECT_EQ(init("TEMP", 1, 2), -1);
    EXPECT_EQ(init("TEMP", 4, 4), -1);
    std::array<std::int32_t, 10> out{};
    const std::array<std::int32_t, 1> band{7};
    ASSERT_EQ(kb1mi::kb1optmi(s, unit_word("INFO"), band, out), 0);
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("TEMP"), unit_word("BRIT"), unit_word("    "),
                                         unit_word("degK"), unit_word("    "), 1, 10, 1}));
    EXPECT_EQ(kb1mi::kb1optmi(s, unit_word("BRKP"), band, out), -3);
    EXPECT_EQ(kb1mi::kb1optmi(s, unit_word("CALB"), band, out), -1);
}

// The prefix's half-words reach the module in host order from files of either order.
TEST_F(MiCal, LinesThroughTheAreaLayer)
{
    const std::vector<std::int32_t> counts{800, 1600, 2400};
    for (const auto& [n, order] : {std::pair{71, area_writer::ByteOrder::Native}, std::pair{72, area_writer::ByteOrder::Swapped}}) {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 3, 2, 3);
        im.dir(36) = 1;
        im.dir(52) = area_writer::text_word("MI  ");
        im.level_map = {1, 2, 3};
        im.order = order;
        const auto cal = area_writer::mi_prefix_cal(kBands);
        im.cal_bytes = cal.size();
        im.prefix_cal_value_bytes = 2;
        im.line_cal = {cal};
        for (const std::int32_t c : counts)
            for (std::int32_t b = 0; b < 3; ++b) im.values.push_back(static_cast<std::uint32_t>(c));
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(n, "TEMP", 2, counts.size(), status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered) << n;
        for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(got[i], t10(counts[i], 1250, 700)) << n;
        ImAreaAccess::clsara(n);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
