// "PRDX" calibration: the description printed for each kind of product (daily, 5-day and
// 12-day composites, full resolution, scaled products), the scaling rules, the flags of
// 2-byte and 1-byte values, the grey scale, the per-band records of the oldest areas, the
// "INFO" unit ending the run, and the lines refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/PrdxCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskStop.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/kb1prdx.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::PrdxRecord;
using ImCalContract::unit_word;

// A full-resolution product: kind 1, addend 5, multiplier 2 (stored x 100), text scale
// 10, range 0 to 20.
PrdxRecord full_res(std::int32_t kind = 1)
{
    // Multiplier, addend and range are stored times 100, so 200 is 2, 500 is 5 and the range -200
    // to 2000 prints as -2.0 to 20.0; days -1 marks full resolution.
    PrdxRecord r;
    r.name = "SST ";
    r.algorithm = 4;
    r.multiplier = 200;
    r.addend = 500;
    r.text_scale = 1000;
    r.days = -1;
    r.description = "Sea surface temperature";
    r.unit = "DEG C";
    // Kind picks the formula: kind 1 is (v - 5) / 2, kind 2 is v / 2 - 5, and kind 0 delivers v
    // itself.
    r.kind = kind;
    r.range_low = -200;
    r.range_high = 2000;
    return r;
}

// A composite of DAYS days: multiplier 2, addend 3 (stored x 10), text scale 1; the unit
// in characters 20 to 27 of the description.
PrdxRecord composite(std::int32_t days, std::int32_t algorithm)
{
    // Multiplier 20 and addend 30 are stored times 10, so they are 2 and 3, and text scale 10
    // prints "scaled by 1".
    PrdxRecord r;
    r.name = "TPW2";
    r.algorithm = algorithm;
    r.multiplier = 20;
    r.addend = 30;
    r.text_scale = 10;
    r.days = days;
    // "Total precip water " fills characters 1 to 19, so the unit "MM      " starts at character
    // 20; r.unit goes unused for composites.
    r.description = "Total precip water MM      ";
    r.unit = "IGNORED";
    r.range_low = 0;
    r.range_high = 600;
    return r;
}

// init remembers the widths it passed so run calibrates with the same source and destination
// sizes.
class PrdxCal : public cal_area::CalAreaTest {
protected:
    std::int32_t init(const char* cin, const char* cout, std::int32_t src = 2, std::int32_t dst = 4)
    {
        src_ = src;
        dst_ = dst;
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("PRDX")};
        return kb1prdx::kb1iniprdx(s, unit_word(cin), unit_word(cout), iopt);
    }
    // Builds a band 8 area; word 3 holds the sensor source and word 4 the date, which together
    // pick the per-band record layout.
    ImAreaFormat::AreaDirectory area(std::int32_t n, std::vector<std::int32_t> block, std::int32_t bytes = 2,
                                     std::int32_t source = 0, std::int32_t date = 100001)
    {
        auto im = cal_area::one_band(n, "PRDX", 8, {1, 2}, bytes);
        im.dir(3) = source;
        im.dir(4) = date;
        // An empty block means an area without a calibration block, which every line refuses.
        im.cal = std::move(block);
        return put(n, im);
    }
    cal_line::Line run(const ImAreaFormat::AreaDirectory& d, const std::vector<std::uint32_t>& v, std::int32_t band = 8)
    {
        return cal_line::run(&kb1prdx::kb1calprdx, s, {}, d, band, v, src_, dst_);
    }
    kb1prdx::State s;
    std::int32_t src_ = 2;
    std::int32_t dst_ = 4;
};

// Printed lines carry no trailing blanks, so expected text built from the padded unit must be
// trimmed.
std::string trimmed(std::string t)
{
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// What each product prints when its area is first calibrated.
TEST_F(PrdxCal, DescriptionsPrinted)
{
    // The formula line prints cfg texts cut to fixed widths, so the expectations take the same
    // prefixes.
    const std::string cadd_full = ImNumberText::cfg(5.0f);
    const std::string cmlt_full = ImNumberText::cfg(2.0f);
    const std::string cadd_comp = ImNumberText::cfg(3.0f);
    const std::string cmlt_comp = ImNumberText::cfg(2.0f);
    struct Case {
        const char* name;
        PrdxRecord record;
        const char* cin;
        const char* cout;
        std::int32_t bytes;
        std::string want;
    };
    const std::string unit = "DEG C   ";
    // "RAW ", "BRIT" and "MODB" outputs print only the heading; "PROD" adds the scale and the
    // formula, whose shape follows the algorithm; a kind 0 record prints "PRODVAL = AREAVAL".
    const Case cases[] = {
        {"daily browse", composite(1, 3), "BRIT", "RAW ", 1, "   A daily browse of TPW2\n\n"},
        {"5-day composite", composite(5, 3), "BRIT", "RAW ", 1, "   5-day composite of TPW2\n\n"},
        {"12-day composite", composite(12, 3), "BRIT", "MODB", 1, "   12-day composite of TPW2\n\n"},
        {"full resolution", full_res(), "RAW ", "BRIT", 2, trimmed("   Full res SST  in " + unit) + "\n\n"},
        {"full resolution product", full_res(), "RAW ", "PROD", 2,
         trimmed("   Full res SST  in " + unit + " scaled by 10") + "\n" +
             trimmed("   PRODVAL = (AREAVAL- " + cadd_full.substr(0, 4) + ") / " + cmlt_full.substr(0, 9)) + "\n\n"},
        {"global product, divided algorithm", composite(5, 2), "BRIT", "PROD", 1,
         "   Global TPW2 in MM       scaled by 1\n" +
             trimmed("   PRODVAL = (AREAVAL/" + cmlt_comp.substr(0, 5) + ") - " + cadd_comp.substr(0, 9)) + "\n\n"},
        {"kind 0 product", full_res(0), "RAW ", "SST ", 2,
         trimmed("   Full res SST  in " + unit + " scaled by 10") + "\n   PRODVAL = AREAVAL\n\n"},
    };
    // A fresh area number for each case, since the description prints only on an area's first
    // calibration.
    std::int32_t n = 121;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto d = area(n++, area_writer::prdx_cal_block(k.record), k.bytes);
        // Called only to drain earlier output.
        printed();
        // The case's value width is the source width.
        ASSERT_EQ(init(k.cin, k.cout, k.bytes), 0);
        EXPECT_EQ(run(d, {1}).status, 0);
        EXPECT_EQ(printed(), k.want);
        // A second line of the same area must print nothing.
        run(d, {1});
        EXPECT_EQ(printed(), "");  // once per area
    }
}

// Full-resolution 2-byte values: kind 1 with addend 5 and multiplier 2, text scale 10:
// stored 25 is product 10, delivered 100; flags below -30,000; grey 240 h / 20.
TEST_F(PrdxCal, FullResolutionValuesAndFlags)
{
    const auto d = area(131, area_writer::prdx_cal_block(full_res()));
    // Two-byte stored values: 0x10000 - x stands for -x in 16 bits.
    const std::vector<std::uint32_t> stored{25, 5, 4, 45, 60, 0x10000u - 30001, 0x10000u - 30201, 0x10000u - 30203,
                                            0x10000u - 30200, 0x10000u - 30101, 0x10000u - 30301, 0x10000u - 30311,
                                            0x10000u - 30314, 0x10000u - 32037, 0x10000u - 30500, 0x10000u - 30000};
    ASSERT_EQ(init("RAW ", "PROD"), 0);
    // Traced: 25 gives (25 - 5) / 2 = 10, times 10 = 100; 4 gives -0.5, so -5; -30001 maps to
    // -9999, -30201 and -30203 to -1, -30200 and -30101 to -999, -30301 to -32037 to -99; -30500
    // passes through; -30000 gives (-30000 - 5) / 2 × 10 = -150025.
    EXPECT_EQ(run(d, stored).values, (std::vector<std::int64_t>{100, 0, -5, 200, 275, -9999, -1, -1, -999, -999, -99,
                                                                -99, -99, -99, -30500, -150025}));
    ASSERT_EQ(init("RAW ", "BRIT"), 0);
    // h = 10, 0, -0.5, 20, 27.5; -30,000 gives h = -15002.5.
    EXPECT_EQ(run(d, stored).values, (std::vector<std::int64_t>{120, 0, 0, 240, 240, 255, 254, 254, 253, 253, 242, 242,
                                                                242, 242, -30500, 0}));
    ASSERT_EQ(init("BRIT", "RAW "), 0);
    // "RAW " output still turns -30001 into -9999 and keeps -30500.
    EXPECT_EQ(run(d, {25, 0x10000u - 30001, 0x10000u - 30500}).values, (std::vector<std::int64_t>{25, -9999, -30500}));
    // "MODB": the grey value through a breakpoint table, never installed.
    ASSERT_EQ(init("RAW ", "MODB"), 0);
    const auto m = run(d, {25, 0x10000u - 30001});
    EXPECT_EQ(m.status, 0);
    EXPECT_TRUE(cal_line::zeroed(m, 4));
    // Kind 2: h = v / 2 - 5.
    const auto k2 = area(132, area_writer::prdx_cal_block(full_res(2)));
    ASSERT_EQ(init("RAW ", "PROD"), 0);
    // Kind 2: 25 / 2 - 5 = 7.5, times 10 = 75; 10 / 2 - 5 = 0.
    EXPECT_EQ(run(k2, {25, 10}).values, (std::vector<std::int64_t>{75, 0}));
}

// Composite 1-byte values: flags from 241 on for "PROD", else v / 2 - 3 for the divided
// algorithms and (v - 3) / 2 for the others.
TEST_F(PrdxCal, CompositeValuesAndFlags)
{
    const std::vector<std::uint32_t> stored{100, 0, 240, 241, 242, 243, 251, 252, 253, 254, 255};
    const auto divided = area(141, area_writer::prdx_cal_block(composite(5, 2)), 1);
    ASSERT_EQ(init("BRIT", "PROD", 1, 4), 0);
    // Algorithm 2 on 1-byte values: 100 gives 50 - 3 = 47 and 240 gives 117; 241 is 9999, 242 is
    // -99, 243 and 251 pass through, 252 to 255 are -998, -999, -1 and -9999.
    EXPECT_EQ(run(divided, stored).values,
              (std::vector<std::int64_t>{47, -3, 117, 9999, -99, 243, 251, -998, -999, -1, -9999}));
    const auto other = area(142, area_writer::prdx_cal_block(composite(5, 3)), 1);
    // Algorithm 3, (v - 3) / 2 with halves away from zero: 100 gives 48.5, so 49; 0 gives -1.5, so
    // -2; 4 gives 0.5, so 1.
    EXPECT_EQ(run(other, {100, 0, 4}).values, (std::vector<std::int64_t>{49, -2, 1}));
    ASSERT_EQ(init("BRIT", "RAW ", 1, 2), 0);
    EXPECT_EQ(run(other, {100, 252}).values, (std::vector<std::int64_t>{100, 252}));
    // A full-resolution product of 1-byte values takes the same flags.
    auto fr = full_res();
    const auto one_byte = area(143, area_writer::prdx_cal_block(fr), 1);
    ASSERT_EQ(init("BRIT", "PROD", 1, 4), 0);
    // Stored 252 takes the 1-byte flag -998 while 25 still follows the kind 1 formula to 100.
    EXPECT_EQ(run(one_byte, {252, 25}).values, (std::vector<std::int64_t>{-998, 100}));
}

// Sensor source 87 before 1992 day 215: each band has its record, band 9 from word 16.
TEST_F(PrdxCal, PerBandRecordsOfTheOldestAreas)
{
    std::vector<std::int32_t> block(128, 0);
    auto band8 = composite(5, 3);
    auto band9 = composite(5, 3);
    band9.name = "LND2";
    // Addend 10 is 1, so band 9 reads (101 - 1) / 2 = 50 while band 8 reads 49.
    band9.addend = 10;
    area_writer::put_prdx_record(block, 1, band8);
    area_writer::put_prdx_record(block, 16, band9);
    // Source 87 with date 92214 selects one record per band; band 9's record starts at word 16.
    const auto d = area(151, block, 1, 87, 92214);
    ASSERT_EQ(init("BRIT", "PROD", 1, 4), 0);
    EXPECT_EQ(run(d, {101}, 9).values[0], 50);  // (101 - 1) / 2
    EXPECT_EQ(run(d, {101}, 8).values[0], 49);  // (101 - 3) / 2
    EXPECT_EQ(run(d, {101}, 2).status, -1);     // no record for band 2
    // One day later the per-band layout no longer applies and band 9 reads the word 1 record,
    // giving 49.
    const auto later = area(152, block, 1, 87, 92215);
    EXPECT_EQ(run(later, {101}, 9).values[0], 49);
}

// "INFO" prints the product's description and ends the run with stop code -1.
TEST_F(PrdxCal, InfoEndsTheRun)
{
    const auto d = area(161, area_writer::prdx_cal_block(full_res()));
    ASSERT_EQ(init("RAW ", "INFO"), 0);
    printed();
    // The calibration call is expected to throw hesk::RunStop rather than return.
    try {
        run(d, {1});
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), -1);
    }
    // The range line shows the stored -200 and 2000 divided by 100.
    EXPECT_EQ(printed(), " Algorithm: SST\n"
                         " Data range: -2.0 to  20.0 DEG C\n"
                         "\n"
                         " Value = -9999 is missing data (e.g. the inter-swath gaps, missing scans, etc.)\n"
                         " Value =  -999 is indeterminant data (e.g. when no class# is found for LND2)\n"
                         " Value =   -99 is flagged data (e.g. the rain flag for TPW2)\n"
                         " Value =    -1 is for a land/sea/coast mask\n"
                         " Value =  9999 is when result exceeded  20.0 DEG C    during processing\n"
                         " INFO was given.\n");
}

// Lines without a defined product value, and areas that cannot be described, are
// refused on every line; kind 0 never divides and "PROD" never uses the range.
TEST_F(PrdxCal, RefusedLines)
{
    auto no_mult = full_res();
    no_mult.multiplier = 0;
    auto no_range = full_res();
    no_range.range_high = 0;
    auto kind0 = full_res(0);
    kind0.multiplier = 0;
    kind0.range_high = 0;
    auto below = full_res();
    below.days = -2;
    auto comp_no_mult = composite(5, 3);
    comp_no_mult.multiplier = 0;
    struct Case {
        const char* name;
        PrdxRecord record;
        std::int32_t bytes;
        const char* cin;
        const char* cout;
    };
    // Each case pairs a record, a value width and a unit pair the record gives no value for; both
    // lines of each must be refused and zero-filled.
    const Case cases[] = {
        {"multiplier 0, kind 1, PROD", no_mult, 2, "RAW ", "PROD"},
        {"multiplier 0, kind 1, grey", no_mult, 2, "RAW ", "BRIT"},
        {"range maximum 0, grey", no_range, 2, "RAW ", "BRIT"},
        {"format flag below -1", below, 2, "BRIT", "RAW "},
        {"composite multiplier 0", comp_no_mult, 1, "BRIT", "PROD"},
        {"code 6 of 1-byte composite values", composite(5, 3), 1, "RAW ", "PROD"},
        {"code 4 of 1-byte composite values", composite(5, 3), 1, "RAW ", "BRIT"},
        {"code 5 of 4-byte values", composite(5, 3), 4, "BRIT", "PROD"},
        {"code 6 of 4-byte full-resolution values", full_res(), 4, "RAW ", "PROD"},
    };
    std::int32_t n = 171;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto d = area(n++, area_writer::prdx_cal_block(k.record), k.bytes);
        ASSERT_EQ(init(k.cin, k.cout, k.bytes), 0);
        for (int line = 0; line < 2; ++line) {
            const auto got = run(d, {25, 30});
            EXPECT_EQ(got.status, -1);
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    const auto k0 = area(n++, area_writer::prdx_cal_block(kind0));
    ASSERT_EQ(init("RAW ", "PROD"), 0);
    // Kind 0 with multiplier 0 and range 0 still works: 25 times text scale 10 is 250.
    EXPECT_EQ(run(k0, {25}).values[0], 250);
    ASSERT_EQ(init("BRIT", "RAW ", 2, 4), 0);
    // "RAW " output never uses the multiplier, so the same zero-multiplier record that refuses
    // "PROD" delivers 25 here.
    EXPECT_EQ(run(area(n++, area_writer::prdx_cal_block(no_mult)), {25}).values[0], 25);
    const auto none = area(n++, {});
    EXPECT_EQ(run(none, {25}).status, -1);

    // An area number below 1: every line, with its message once.
    errors();
    const auto zero = cal_line::directory(0, 0);
    for (int line = 0; line < 2; ++line) {
        const auto got = run(zero, {25});
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 4));
    }
    const std::string text = errors();
    EXPECT_NE(text.find("Not a valid area...abort!"), std::string::npos);
    // find equal to rfind means the message appears exactly once over both lines.
    EXPECT_EQ(text.find("Not a valid area...abort!"), text.rfind("Not a valid area...abort!"));
}

TEST_F(PrdxCal, UnitsAndOptions)
{
    // "TEMP" input is rejected for "PROD" but accepted for "INFO"; a 3-byte source is rejected.
    EXPECT_EQ(init("TEMP", "PROD"), -1);
    EXPECT_EQ(init("TEMP", "INFO"), 0);
    EXPECT_EQ(init("RAW ", "PROD", 3), -1);
    area(181, area_writer::prdx_cal_block(full_res()));
    std::array<std::int32_t, 17> in{};
    in[16] = 181;
    std::array<std::int32_t, 10> out{};
    ASSERT_EQ(kb1prdx::kb1optprdx(s, unit_word("KEYS"), in, out), 0);
    // Three units: "RAW ", the record's name "SST " and "BRIT".
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.begin() + 4)),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("SST "), unit_word("BRIT")}));
    ASSERT_EQ(kb1prdx::kb1optprdx(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out[2], unit_word("PROD"));
    EXPECT_EQ(out[9], 1);
    // "BRKP" answers -3 and an unknown option -1.
    EXPECT_EQ(kb1prdx::kb1optprdx(s, unit_word("BRKP"), in, out), -3);
    EXPECT_EQ(kb1prdx::kb1optprdx(s, unit_word("ZZZZ"), in, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
