// "NEXR" and "NIDS" calibration: level tables of each product family from the "INFO"
// entry of the auxiliary block (reflectivity dBZ and VIP, flag levels, grey steps, the
// values from "BRIT"), the entries of the other byte order, the level counts refused and
// the tables kept per area and band.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/RadarInfoEntry.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1nexr.hpp"
#include "imago/kb1nids.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using kb1nexr::Radar;

using cal_area::all_grey;

// Levels coded as L = 2 (d + 20) for the dBZ values -5, 10, 35, 42, 60, then a flag.
const std::vector<std::int32_t> kReflLevels{30, 60, 110, 124, 160, -9999};
std::int64_t vip(std::int64_t d)
{
    std::int64_t n = 0;
    for (const std::int64_t t : {0, 30, 40, 45, 50, 55}) n += t < d ? 1 : 0;
    return n;
}

class RadarCal : public cal_area::CalAreaTest {
protected:
    // Each type has a state of its own in a slot: a test switching types starts afresh.
    std::int32_t init(Radar radar, const char* cin, const char* cout, std::int32_t dst = 4)
    {
        if (radar != last_radar) s = {};
        last_radar = radar;
        const std::array<std::int32_t, 5> iopt{1, dst, unit_word(cout), 1, unit_word("NEXR")};
        return radar == Radar::Nexr ? kb1nexr::kb1ininexr(s, unit_word(cin), unit_word(cout), iopt)
                                    : kb1nids::kb1ininids(s, unit_word(cin), unit_word(cout), iopt);
    }
    ImAreaFormat::AreaDirectory area(std::int32_t n, std::int32_t band, std::int32_t levels_n,
                                     const std::vector<std::int32_t>& levels, std::int32_t offset = -20,
                                     std::int32_t scale = 2, std::int32_t date = 123001,
                                     area_writer::ByteOrder order = area_writer::ByteOrder::Native)
    {
        auto im = cal_area::one_band(n, "NEXR", band, {0, 1, 2, 3}, 1);
        im.dir(4) = date;
        im.order = order;
        if (levels_n >= 0) im.aux.push_back(area_writer::radar_info_entry(levels_n, offset, scale, levels, order));
        return put(n, im);
    }
    std::vector<std::int64_t> run(Radar radar, const ImAreaFormat::AreaDirectory& d, std::int32_t band,
                                  const std::vector<std::uint32_t>& v = all_grey())
    {
        const auto got = radar == Radar::Nexr ? cal_line::run(&kb1nexr::kb1calnexr, s, {}, d, band, v, 1, 4)
                                              : cal_line::run(&kb1nids::kb1calnids, s, {}, d, band, v, 1, 4);
        EXPECT_EQ(got.status, 0);
        return got.values;
    }
    // The first N entries given, the rest 0.
    static std::vector<std::int64_t> table(const std::vector<std::int64_t>& first)
    {
        std::vector<std::int64_t> t(256, 0);
        std::copy(first.begin(), first.end(), t.begin());
        return t;
    }
    kb1nexr::State s;
    Radar last_radar = Radar::Nexr;
};

// The reflectivity family: "VIP " 0, 1, 2, 3, 6 for -5, 10, 35, 42, 60 dBZ; "ECHO" the
// dBZ x 10 (NEXR) or as they are (NIDS); the flag level passes its coded value.
TEST_F(RadarCal, ReflectivityFromLevels)
{
    const auto d = area(81, 2, 6, kReflLevels);
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "VIP "), 0);
    EXPECT_EQ(run(Radar::Nexr, d, 2), table({0, 1, 2, 3, 6, 0}));
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "ECHO"), 0);
    EXPECT_EQ(run(Radar::Nexr, d, 2), table({-50, 100, 350, 420, 600, -99990}));
    ASSERT_EQ(init(Radar::Nids, "RAW ", "ECHO"), 0);
    EXPECT_EQ(run(Radar::Nids, d, 2), table({-5, 10, 35, 42, 60, -9999}));
    ASSERT_EQ(init(Radar::Nids, "RAW ", "VIP "), 0);
    EXPECT_EQ(run(Radar::Nids, d, 2), table({0, 1, 2, 3, 6, 0}));
}

// From "BRIT": grey c belongs to level c x 6 / 256 + 1; "VIP " is the VIP level of its
// coded value, "ECHO" the coded value, "RAW " the level number.
TEST_F(RadarCal, ReflectivityFromGrey)
{
    const auto d = area(82, 3, 6, kReflLevels);
    const auto level = [](std::int64_t c) { return static_cast<std::size_t>(c * 6 / 256); };
    for (const Radar radar : {Radar::Nexr, Radar::Nids}) {
        ASSERT_EQ(init(radar, "BRIT", "VIP "), 0);
        const auto v = run(radar, d, 3);
        ASSERT_EQ(init(radar, "BRIT", "ECHO"), 0);
        const auto e = run(radar, d, 3);
        ASSERT_EQ(init(radar, "BRIT", "RAW "), 0);
        const auto r = run(radar, d, 3);
        for (std::int64_t c = 0; c < 256; ++c) {
            const std::int32_t l = kReflLevels[level(c)];
            EXPECT_EQ(v[static_cast<std::size_t>(c)], vip(l)) << c;
            EXPECT_EQ(e[static_cast<std::size_t>(c)], l) << c;
            EXPECT_EQ(r[static_cast<std::size_t>(c)], static_cast<std::int64_t>(level(c))) << c;
        }
        EXPECT_EQ(r[42], 0);
        EXPECT_EQ(r[43], 1);
    }
}

// Flags: -9999 gives -999900 for "RAIN" (bands 5 to 7) and stays -9999 for "TOPS"
// (band 4); the values: 0.25 in x 100, 15 kft. From "BRIT": 100 L and L.
TEST_F(RadarCal, PrecipitationAndEchoTops)
{
    const std::vector<std::int32_t> levels{25, 150, -9999, 300};
    for (const Radar radar : {Radar::Nexr, Radar::Nids}) {
        const auto rain = area(radar == Radar::Nexr ? 83 : 84, 6, 4, levels, 0, 100);
        ASSERT_EQ(init(radar, "RAW ", "RAIN"), 0);
        EXPECT_EQ(run(radar, rain, 6), table({25, 150, -999900, 300}));
        ASSERT_EQ(init(radar, "BRIT", "RAIN"), 0);
        EXPECT_EQ(run(radar, rain, 6, {0, 63, 64, 255}), (std::vector<std::int64_t>{2500, 2500, 15000, 30000}));
    }
    const auto tops = area(85, 4, 4, levels, 0, 10);
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "TOPS"), 0);
    EXPECT_EQ(run(Radar::Nexr, tops, 4), table({2, 15, -9999, 30}));
    ASSERT_EQ(init(Radar::Nexr, "BRIT", "TOPS"), 0);
    EXPECT_EQ(run(Radar::Nexr, tops, 4, {0, 128, 255}), (std::vector<std::int64_t>{25, -9999, 300}));
}

// N = 16: "BRIT" gives 0, 16, ..., 240 for levels 0 to 15; "RAW " from "BRIT" maps grey
// 0 to 15 to level 0, 16 to 31 to 1. N = 14 (NIDS): steps of 256 / 14.
TEST_F(RadarCal, GreySteps)
{
    std::vector<std::int32_t> sixteen;
    for (std::int32_t k = 1; k <= 16; ++k) sixteen.push_back(10 * k);
    const auto d = area(86, 2, 16, sixteen);
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "BRIT"), 0);
    std::vector<std::int64_t> steps;
    for (std::int64_t k = 0; k < 16; ++k) steps.push_back(16 * k);
    EXPECT_EQ(run(Radar::Nexr, d, 2), table(steps));
    ASSERT_EQ(init(Radar::Nexr, "BRIT", "RAW "), 0);
    const auto r = run(Radar::Nexr, d, 2);
    for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(r[c], static_cast<std::int64_t>(c / 16)) << c;

    const std::vector<std::int32_t> fourteen(sixteen.begin(), sixteen.begin() + 14);
    const auto n14 = area(87, 2, 14, fourteen);
    ASSERT_EQ(init(Radar::Nids, "RAW ", "BRIT"), 0);
    std::vector<std::int64_t> want;
    for (std::int64_t k = 0; k < 14; ++k) want.push_back(k * 256 / 14);
    EXPECT_EQ(run(Radar::Nids, n14, 2), table(want));
    ASSERT_EQ(init(Radar::Nids, "RAW ", "ECHO"), 0);
    EXPECT_EQ(run(Radar::Nids, n14, 2, {0, 13, 14}), (std::vector<std::int64_t>{-15, 50, 0}));
}

// Band 8 "H2O " from "BRIT": grey 0 takes level 1's coded value and grey 255 level N's,
// every entry written; from "RAW " x 100 (NEXR) or as it is (NIDS).
TEST_F(RadarCal, WaterFamily)
{
    const auto d = area(88, 8, 3, {40, 80, 120}, 1, 4);
    for (const Radar radar : {Radar::Nexr, Radar::Nids}) {
        ASSERT_EQ(init(radar, "BRIT", "H2O "), 0);
        const auto g = run(radar, d, 8);
        for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(g[c], (std::vector<std::int64_t>{40, 80, 120})[c * 3 / 256]) << c;
        ASSERT_EQ(init(radar, "RAW ", "H2O "), 0);
        EXPECT_EQ(run(radar, d, 8, {0, 1, 2, 3}),
                  radar == Radar::Nexr ? (std::vector<std::int64_t>{1100, 2100, 3100, 0}) : (std::vector<std::int64_t>{11, 21, 31, 0}));
    }
}

// The dual-polarisation families (NEXR): factors and flags; from "BRIT" their values pass
// a breakpoint table, never installed, so 0; band 18 has no table; "MODB" delivers 0.
TEST_F(RadarCal, OtherFamiliesAndBreakpointUnits)
{
    struct Case {
        std::int32_t band;
        const char* unit;
        std::int64_t value;  // of coded value 50 (offset 0, scale 4: 12.5)
        std::int64_t flag;   // of -9999
    };
    const Case cases[] = {{9, "VEL ", 12, -9999},   {10, "SRMV", 12, -9999}, {11, "DBA ", 125, -9999},
                          {11, "DAA ", 125, -9999}, {12, "DZD ", 125, -99990}, {13, "DPR ", 12, -9999},
                          {14, "DCC ", 1250, -9999}, {15, "DKD ", 125, -9999}, {16, "HC  ", 12, -9999},
                          {16, "DHC ", 12, -9999},  {17, "DAA ", 1250, -9999}};
    std::int32_t n = 90;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.unit) + " band " + std::to_string(k.band));
        const auto d = area(n++, k.band, 2, {50, -9999}, 0, 4);
        ASSERT_EQ(init(Radar::Nexr, "RAW ", k.unit), 0);
        EXPECT_EQ(run(Radar::Nexr, d, k.band), table({k.value, k.flag}));
        ASSERT_EQ(init(Radar::Nexr, "BRIT", k.unit), 0);
        EXPECT_EQ(run(Radar::Nexr, d, k.band), table({}));
        // Another family's unit on this band: nothing.
        ASSERT_EQ(init(Radar::Nexr, "RAW ", "TOPS"), 0);
        EXPECT_EQ(run(Radar::Nexr, d, k.band), table({}));
    }
    const auto ml = area(n++, 18, -1, {});
    EXPECT_EQ(init(Radar::Nexr, "RAW ", "ML  "), -1);
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "BRIT"), 0);
    EXPECT_EQ(run(Radar::Nexr, ml, 18), table({}));
    const auto refl = area(n++, 2, 6, kReflLevels);
    for (const Radar radar : {Radar::Nexr, Radar::Nids}) {
        for (const char* cin : {"RAW ", "BRIT"}) {
            ASSERT_EQ(init(radar, cin, "MODB"), 0);
            EXPECT_EQ(run(radar, refl, 2), table({}));
        }
    }
    // NIDS band 9 has nothing from "BRIT".
    ASSERT_EQ(init(Radar::Nids, "BRIT", "VEL "), 0);
    EXPECT_EQ(run(Radar::Nids, area(n++, 9, 2, {50, 60}, 0, 1), 9), table({}));
}

// Two areas of one date (another radar) read one after the other: each its own levels;
// so does another band of the same area; an entry of the other byte order is reversed.
TEST_F(RadarCal, TablesPerAreaAndBand)
{
    const auto a = area(101, 2, 6, kReflLevels);
    const auto b = area(102, 2, 2, {160, 30});
    const auto swapped = area(103, 2, 2, {110, 124}, -20, 2, 123001, area_writer::ByteOrder::Swapped);
    for (const Radar radar : {Radar::Nexr, Radar::Nids}) {
        ASSERT_EQ(init(radar, "RAW ", "VIP "), 0);
        EXPECT_EQ(run(radar, a, 2, {0, 4}), (std::vector<std::int64_t>{0, 6}));
        EXPECT_EQ(run(radar, b, 2, {0, 1}), (std::vector<std::int64_t>{6, 0}));
        EXPECT_EQ(run(radar, a, 2, {0, 4}), (std::vector<std::int64_t>{0, 6}));
        EXPECT_EQ(run(radar, swapped, 2, {0, 1}), (std::vector<std::int64_t>{2, 3}));
        EXPECT_EQ(run(radar, a, 5, {0, 4}), (std::vector<std::int64_t>{0, 0}));  // "VIP " is no precipitation unit
    }
}

// An area without an "INFO" entry, and level counts below 1, above the type's most or
// beyond the levels the entry holds, end the run with status 1 and an error line.
TEST_F(RadarCal, LevelCountsRefused)
{
    std::vector<std::int32_t> many(257, 10);
    struct Case {
        Radar radar;
        std::int32_t n;
        std::size_t held;
        const char* text;
    };
    const Case cases[] = {{Radar::Nexr, -1, 0, "does not contain INFO"}, {Radar::Nids, -1, 0, "does not contain INFO"},
                          {Radar::Nexr, 257, 257, "> max of         256"}, {Radar::Nids, 65, 65, "> max of          64"},
                          {Radar::Nexr, 0, 0, "outside the levels"},    {Radar::Nids, 0, 3, "outside the levels"},
                          {Radar::Nexr, 8, 5, "outside the levels"},    {Radar::Nids, 64, 63, "outside the levels"}};
    std::int32_t n = 111;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.radar == Radar::Nexr ? "NEXR " : "NIDS ") + std::to_string(k.n));
        const auto d = area(n++, 2, k.n, std::vector<std::int32_t>(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(k.held)));
        ASSERT_EQ(init(k.radar, "RAW ", "ECHO"), 0);
        const std::string text = stop_text([&] { run(k.radar, d, 2, {0}); });
        EXPECT_NE(text.find(k.text), std::string::npos) << text;
    }
    // 256 levels held by NEXR, 64 by NIDS.
    const auto full = area(n++, 2, 256, std::vector<std::int32_t>(many.begin(), many.begin() + 256));
    ASSERT_EQ(init(Radar::Nexr, "RAW ", "BRIT"), 0);
    EXPECT_EQ(run(Radar::Nexr, full, 2, {255})[0], 255);
    const auto nids_full = area(n++, 2, 64, std::vector<std::int32_t>(many.begin(), many.begin() + 64));
    ASSERT_EQ(init(Radar::Nids, "RAW ", "BRIT"), 0);
    EXPECT_EQ(run(Radar::Nids, nids_full, 2, {63})[0], 252);
}

TEST_F(RadarCal, UnitsAndOptions)
{
    EXPECT_EQ(init(Radar::Nexr, "BRIT", "BRIT"), -1);
    EXPECT_EQ(init(Radar::Nexr, "RAW ", "RAW "), -1);
    EXPECT_EQ(init(Radar::Nexr, "TEMP", "VIP "), -1);
    EXPECT_EQ(init(Radar::Nids, "RAW ", "SRMV"), -1);
    EXPECT_EQ(init(Radar::Nids, "RAW ", "HC  "), -1);
    EXPECT_EQ(init(Radar::Nexr, "RAW ", "HHC "), 0);
    std::array<std::int32_t, 13> out{};
    const std::array<std::int32_t, 4> band5{5, 0, 0, 0};
    ASSERT_EQ(kb1nexr::kb1optnexr(s, unit_word("INFO"), band5, out), 0);
    const std::int32_t blank = unit_word("    ");
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.begin() + 10)),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("BRIT"), unit_word("RAIN"), blank, blank,
                                         unit_word("IN  "), 1, 1, 100}));
    ASSERT_EQ(kb1nids::kb1optnids(s, unit_word("INFO"), band5, out), 0);
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.begin() + 10)),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("RAIN"), unit_word("BRIT"), blank,
                                         unit_word("IN  "), blank, 1, 100, 1}));
    const std::array<std::int32_t, 4> keys2{0, 0, 0, 2};
    ASSERT_EQ(kb1nexr::kb1optnexr(s, unit_word("KEYS"), keys2, out), 0);
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.begin() + 5)),
              (std::vector<std::int32_t>{4, unit_word("RAW "), unit_word("BRIT"), unit_word("ECHO"), unit_word("VIP ")}));
    EXPECT_EQ(kb1nexr::kb1optnexr(s, unit_word("BRKP"), keys2, out), -3);
    EXPECT_EQ(kb1nids::kb1optnids(s, unit_word("ZZZZ"), keys2, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
