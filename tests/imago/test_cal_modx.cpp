// "MODX" calibration: parameters and grey stretches of MODIS product areas from the
// block's scale, offset and fill and the ranges in the parameter files; the cloud-mask
// grey table; the refused lines; blocks kept per area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/ModxCalBlock.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1modx.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using Values = std::vector<std::int64_t>;

constexpr std::int32_t kFill = -32768;
// Stored values and, with scale 0.01 and offset -15,000, the parameter p = (s + 15000) /
// 100: fill, 150, 350, 149, 350.01, 200.5, 275.75.
const std::vector<std::int16_t> kStored{kFill, 0, 20000, -100, 20001, 5050, 12575};

constexpr const char* kSite =
    "# test ranges\n"
    "MOD06TOPBAND5 RAW=150 350 BRIT=10 210 FILL=3 OFFSCALE=1 254\n"
    "MOD06TOPBAND6 RAW=150 350 BRIT=210 10\n"
    "MOD06TOPBAND7 RAW=200.5 200.5 BRIT=10 90\n"
    "MOD06TOPBAND8 RAW=200.5 200.5 BRIT=90 10\n"
    "MOD06TOPBAND9 RAW=150 \\\n"
    "   300\n"
    "MOD06TOPBAND11 RAW=150 350\n"
    "MOD07ATMBAND22 RAW=0 400\n"
    "MOD07RETBAND41 RAW=0 1000\n";

class ModxCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        area_test::AreaTest::SetUp();
        ::unsetenv("MODISENVVAR");
        text("MODIS.SITE", kSite);
    }
    void TearDown() override
    {
        ::unsetenv("MODISENVVAR");
        area_test::AreaTest::TearDown();
    }
    void text(const std::string& name, const std::string& content) const { std::ofstream(dir() / name) << content; }
    // Area N of one band BAND from sensor source SOURCE holding VALUES, with BLOCK.
    void area(std::int32_t n, std::int32_t source, std::int32_t band, const std::vector<std::int16_t>& values,
              std::vector<std::int32_t> block, const char* stored = "RAW ")
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, static_cast<std::int32_t>(values.size()), 2, 1);
        im.dir(3) = source;
        im.dir(19) = band <= 32 ? static_cast<std::int32_t>(1u << (band - 1)) : 0;
        im.dir(20) = band > 32 ? static_cast<std::int32_t>(1u << (band - 33)) : 0;
        im.dir(52) = area_writer::text_word("MODX");
        im.dir(53) = area_writer::text_word(stored);
        im.cal = std::move(block);
        for (const std::int16_t v : values) im.values.push_back(static_cast<std::uint16_t>(v));
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    void product(std::int32_t n, std::int32_t source, std::int32_t band, std::int32_t offset = -15000)
    {
        area(n, source, band, kStored, area_writer::modx_cal_block(100, offset, kFill));
    }
    static Values read(std::int32_t n, const char* unit, std::int32_t band, std::int32_t& status,
                       std::size_t count = kStored.size())
    {
        return cal_line::read_area_line(n, unit, band, count, status);
    }
    // The line and its status, closed after.
    static Values line(std::int32_t n, const char* unit, std::int32_t band, std::int32_t expected_status,
                       std::size_t count = kStored.size())
    {
        std::int32_t status = 99;
        Values v = read(n, unit, band, status, count);
        EXPECT_EQ(status, expected_status) << "area " << n << " " << unit;
        return v;
    }
};

constexpr std::int32_t kDelivered = ImAreaAccess::kLineDelivered;
constexpr std::int32_t kRefused = ImAreaAccess::kLineCalibrationRefused;

// Parameters scaled per band: temperature x100, pressure x10, ozone x10, height x1;
// fill and values outside the range 0, the range's ends inside it.
TEST_F(ModxCal, ParametersScaledPerBand)
{
    struct Case {
        std::int32_t source, band;
        Values expected;
    };
    const Case cases[] = {
        {106, 5, {0, 15000, 35000, 0, 0, 20050, 27575}},  // K x100, range 150..350
        {116, 9, {0, 1500, 0, 0, 0, 2005, 2758}},          // hPa x10, range 150..300; 2757.5 away from 0
        {117, 22, {0, 1500, 3500, 1490, 3500, 2005, 2758}},  // Dobson x10, range 0..400
        {109, 41, {0, 150, 350, 149, 350, 201, 276}},      // m x1, range 0..1000
    };
    std::int32_t n = 1;
    for (const Case& k : cases) {
        product(n, k.source, k.band);
        EXPECT_EQ(line(n, "PARM", k.band, kDelivered), k.expected) << k.source << " band " << k.band;
        ImAreaAccess::clsara(n++);
    }
}

// Grey stretches: the band's range onto its two "BRIT" values, off-scale and fill greys
// given or by default, inverted when given high to low, equal limits.
TEST_F(ModxCal, GreyStretches)
{
    struct Case {
        std::int32_t band;
        Values expected;
    };
    const Case cases[] = {
        // low 10 + (p - 150): 200.5 -> 60.5, 275.75 -> 135.75 (truncated); fill 3; off 1, 254
        {5, {3, 10, 210, 1, 254, 60, 135}},
        // 210 - (p - 150): 159.5, 84.25; off-scale defaults 210 below, 10 above; fill 0
        {6, {0, 210, 10, 210, 10, 159, 84}},
        // one value in range: the grey of the minimum
        {7, {0, 10, 90, 10, 90, 10, 90}},
        {8, {0, 90, 10, 90, 10, 90, 10}},
    };
    std::int32_t n = 1;
    for (const Case& k : cases) {
        product(n, 106, k.band);
        EXPECT_EQ(line(n, "BRIT", k.band, kDelivered), k.expected) << "band " << k.band;
        EXPECT_EQ(line(n, "MODB", k.band, kDelivered), k.expected) << "band " << k.band;
        ImAreaAccess::clsara(n++);
    }
}

TEST_F(ModxCal, CloudMaskGreyTable)
{
    const std::vector<std::int16_t> mask{0, 1, 2, 8, 9, 16, 17, 24, 25, 255, 300, -1};
    struct Case {
        std::int32_t band;
        Values expected;
    };
    const Case cases[] = {
        {1, {0, 0, 0, 128, 255, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 224, 0, 0, 160, 0, 96, 0, 32, 0, 0, 0}},
        {4, {128, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
        {6, {224, 0, 0, 160, 0, 96, 0, 32, 0, 0, 0, 0}},
        {7, {0, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0}},
    };
    std::int32_t n = 1;
    for (const Case& k : cases) {
        area(n, 112, k.band, mask, {});  // the mask needs no block
        EXPECT_EQ(line(n, "BRIT", k.band, kDelivered, mask.size()), k.expected) << "band " << k.band;
        ImAreaAccess::clsara(n++);
    }
    std::array<std::int32_t, kb1modx::kMaskEntries> table{};
    table.fill(7);
    kb1modx::masktobritmodxkb1(3, table);
    EXPECT_EQ(table[0], 128);
    EXPECT_EQ(table[8], 255);
    EXPECT_EQ(std::count(table.begin(), table.end(), 0), kb1modx::kMaskEntries - 2);
}

// Lines that cannot be converted are refused and zero-filled.
TEST_F(ModxCal, RefusedLines)
{
    text("MODIS.CORE", "MOD06TOPBAND12 BRIT=0 255\n");
    const std::vector<std::int32_t> block = area_writer::modx_cal_block(100, -15000, kFill);
    struct Case {
        const char* why;
        std::int32_t source, band;
        const char* unit;
        bool with_block = true;
        const char* stored = "RAW ";
    };
    const Case cases[] = {
        {"no MODX source", 103, 5, "BRIT"},
        {"beyond the 55 bands", 106, 56, "PARM"},
        {"beyond the 55 bands", 106, 56, "BRIT"},
        {"the mask as parameters", 102, 2, "PARM"},
        {"no block", 106, 5, "PARM", false},
        {"no entry in the files", 106, 10, "PARM"},
        {"no BRIT values", 106, 11, "BRIT"},
        {"no RAW values", 106, 12, "BRIT"},
        {"no RAW values", 106, 12, "PARM"},
        {"stored parameters", 106, 5, "BRIT", true, "PARM"},
    };
    const Values zeros(kStored.size(), 0);
    for (const Case& k : cases) {
        area(1, k.source, k.band, kStored, k.with_block ? block : std::vector<std::int32_t>{}, k.stored);
        EXPECT_EQ(line(1, k.unit, k.band, kRefused), zeros) << k.why << " " << k.unit;
        ImAreaAccess::clsara(1);
    }
    EXPECT_NE(errors().find("MODX calibration refused"), std::string::npos);
    // Band 11 has its range: parameters are delivered (a band without unit, scale 1).
    product(1, 106, 11);
    EXPECT_EQ(line(1, "PARM", 11, kDelivered), (Values{0, 150, 350, 0, 0, 201, 276}));
    ImAreaAccess::clsara(1);
}

// Two areas of one band: each its own offset (the block is kept per area and band).
TEST_F(ModxCal, BlockKeptPerArea)
{
    product(21, 106, 5);
    product(22, 106, 5, -10000);  // p = (s + 10000) / 100: 100 (below), 300, 99, 300.01, 150.5, 225.75
    const Values first{0, 15000, 35000, 0, 0, 20050, 27575};
    EXPECT_EQ(line(21, "PARM", 5, kDelivered), first);
    EXPECT_EQ(line(22, "PARM", 5, kDelivered), (Values{0, 0, 30000, 0, 30001, 15050, 22575}));
    EXPECT_EQ(line(21, "PARM", 5, kDelivered), first);
    ImAreaAccess::clsara(21);
    ImAreaAccess::clsara(22);
}

// MODISENVVAR names the files searched instead of the three. A name that is a directory
// (first in the variable's list, or "MODIS.USER" without the variable) is a file whose
// read fails: it is passed over and the next file serves. Before, reading it gave an
// empty line forever and the first line never came back, so each line has a time limit.
TEST_F(ModxCal, FilesFromTheEnvironment)
{
    using namespace std::chrono_literals;
    text("one.cfg", "MOD06TOPBAND9 RAW=0 1\n");
    text("two.cfg", "MOD06TOPBAND5 RAW=150 214 BRIT=0 128\n");
    std::filesystem::create_directory(dir() / "sub.cfg");
    std::filesystem::create_directory(dir() / "MODIS.USER");
    struct Case {
        const char* files;  // MODISENVVAR, or null for the three names
        Values parm, brit;
    };
    // two.cfg, factor 128 / 64 = 2: 200.5 -> 101. MODIS.SITE: 150..350 to 10..210, fill 3,
    // below 1, above 254 (200.5 -> 10 + 50.5, truncated to 60).
    const Values two_parm{0, 15000, 0, 0, 0, 20050, 0};
    const Values two_brit{0, 0, 128, 0, 128, 101, 128};
    const Case cases[] = {
        {"one.cfg,two.cfg", two_parm, two_brit},
        {"sub.cfg,two.cfg", two_parm, two_brit},
        {nullptr, {0, 15000, 35000, 0, 0, 20050, 27575}, {3, 10, 210, 1, 254, 60, 135}},
    };
    std::int32_t n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.files != nullptr ? k.files : "MODIS.USER, MODIS.SITE, MODIS.CORE");
        restart();  // a fresh record: no look-up kept from the case before
        if (k.files != nullptr) ::setenv("MODISENVVAR", k.files, 1);
        else ::unsetenv("MODISENVVAR");
        product(++n, 106, 5);
        EXPECT_EQ(imago_test::within(500ms, [&] { return line(n, "PARM", 5, kDelivered); }), k.parm);
        EXPECT_EQ(imago_test::within(500ms, [&] { return line(n, "BRIT", 5, kDelivered); }), k.brit);
        ImAreaAccess::clsara(n);
    }
}

TEST_F(ModxCal, InitAndOptions)
{
    kb1modx::State s;
    struct Case {
        const char* cin;
        const char* cout;
        std::int32_t prec;
        std::int32_t result;
    };
    const Case cases[] = {{"RAW ", "PARM", 2, 0},  {"RAWX", "BRIT", 2, 0},  {"RAW ", "MODB", 2, 0},
                          {"PARM", "BRIT", 2, 0},  {"BRIT", "BRIT", 2, 0},  {"RAW ", "TEMP", 2, -1},
                          {"TEMP", "BRIT", 2, -1}, {"RAW ", "PARM", 1, -1}, {"RAW ", "BRIT", 4, -1}};
    for (const Case& k : cases) {
        const std::array<std::int32_t, 5> iopt{k.prec, 4, unit_word(k.cout), 1, unit_word("MODX")};
        EXPECT_EQ(kb1modx::kb1inimodx(s, unit_word(k.cin), unit_word(k.cout), iopt), k.result) << k.cin << k.cout;
    }
    std::array<std::int32_t, 12> out{};
    std::array<std::int32_t, 2> in{102, 0};
    EXPECT_EQ(kb1modx::kb1optmodx(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], unit_word("BRIT"));
    in = {9, 116};
    EXPECT_EQ(kb1modx::kb1optmodx(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out, (std::array<std::int32_t, 12>{3, unit_word("RAW "), unit_word("PARM"), unit_word("BRIT"),
                                                  unit_word("    "), unit_word("HPA "), unit_word("    "), 1, 10, 1,
                                                  0, 0}));
    in = {unit_word("ALL "), 116};
    EXPECT_EQ(kb1modx::kb1optmodx(s, unit_word("INFO"), in, out), -1);
    EXPECT_EQ(kb1modx::kb1optmodx(s, unit_word("BRKP"), in, out), -4);
    EXPECT_EQ(kb1modx::kb1optmodx(s, unit_word("ZZZZ"), in, out), -4);

    std::int32_t scale = 0;
    std::string_view label;
    const struct {
        kb1modx::Group group;
        std::int32_t band, scale;
        std::string_view label;
    } bands[] = {{kb1modx::Group::CloudTop, 1, 100, "K   "},  {kb1modx::Group::CloudTop, 24, 100, "    "},
                 {kb1modx::Group::CloudTop, 26, 1000, "WM**"}, {kb1modx::Group::CloudTop, 36, 1, "    "},
                 {kb1modx::Group::CloudTop, 55, 1, "    "},    {kb1modx::Group::AtmAtm, 19, 1, "M   "},
                 {kb1modx::Group::AtmAtm, 29, 1000, "CM  "},   {kb1modx::Group::AtmGue, 40, 100, "K   "},
                 {kb1modx::Group::AtmRet, 60, 1, "M   "}};
    for (const auto& b : bands) {
        EXPECT_TRUE(kb1modx::band_scale(b.group, b.band, scale, label)) << b.band;
        EXPECT_EQ(scale, b.scale) << b.band;
        EXPECT_EQ(label, b.label) << b.band;
    }
    EXPECT_FALSE(kb1modx::band_scale(kb1modx::Group::AtmAtm, 30, scale, label));
    EXPECT_FALSE(kb1modx::band_scale(kb1modx::Group::CloudMask, 1, scale, label));
    EXPECT_FALSE(kb1modx::band_scale(kb1modx::Group::AtmGue, 0, scale, label));
}

}  // namespace

}  // namespace HESK_TEST_FILE
