// "GMS " calibration: tables from the GMS-5 block (Planck and power-series radiances),
// from the user and system table files, the method word from SYSKEY.TAB and its reset
// below source 83, the out-of-range warning, the visible expansion per detector, band 8
// as band 2, and the refused lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/GmsCalBlock.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/kb1gms.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using area_writer::GmsTable;

struct Planck {
    double k1, k2, a, b;
};
// Rows used for expected values, transcribed here independently of the module.
constexpr Planck kSetABand2{9438.1, 1331.4, 0.52162, 0.99819};
constexpr Planck kSetBBand3{7822.2, 1250.6, 0.51422, 0.99811};
constexpr Planck kSetBBand2{9563, 1337.3, 0.53652, 0.99815};
double planck(const Planck& p, double t) { return p.k1 / (std::exp(p.k2 / (p.a + p.b * t)) - 1.0); }

// Temperatures in K x 1,000 falling with the count (a distinct ramp per SHIFT).
GmsTable temperatures(std::int32_t shift)
{
    GmsTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = 320000 - 500 * static_cast<std::int32_t>(c) + shift;
    return t;
}
// 4 x 64 albedos in 0.0001 %: detector d's value k.
GmsTable albedos()
{
    GmsTable t{};
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t k = 0; k < 64; ++k) t[64 * d + k] = static_cast<std::int32_t>(9000 * k + 1000 * d + 500);
    return t;
}
// Power series of band 2 and 3 giving radiances of tens of mW.
area_writer::GmsSeries series(double scale)
{
    area_writer::GmsSeries s;
    s.terms_minus_one = 2;
    s.beta = {10.0 * scale, 0.25, 0.0005, 0, 0, 0, 0};
    s.gain = 0.5;
    s.offset = 1.5;
    s.count_offset = 3.0;
    return s;
}
area_writer::GmsBlock block(std::uint8_t sensor = 2, double scale = 1.0)
{
    area_writer::GmsBlock b;
    b.sensor = sensor;
    b.series = {series(scale), series(2 * scale), series(3 * scale)};
    b.tables = {{"5VIS", albedos()}, {"5IR1", temperatures(0)}, {"5IR2", temperatures(7000)}, {"5IR3", temperatures(-9000)}};
    return b;
}
// The block's table as the module loads it: entry 1 := entry 2, entry 256 := entry 255.
GmsTable loaded(GmsTable t)
{
    t[0] = t[1];
    t[255] = t[254];
    return t;
}
// Power-series radiance entry j (1..255) x 1,000 of band index k (0: band 2).
std::int32_t series_radiance(const area_writer::GmsSeries& s, std::int32_t j, std::int32_t k)
{
    const std::array<double, 3> factor{0.7903, 0.7874, 0.8676};
    auto stored = [](double v) { return static_cast<double>(std::llround(std::fabs(v) * 1e6)) * 1e-6 * (v < 0 ? -1 : 1); };
    const double x = (255 - j) + stored(s.count_offset);
    double sum = 0.0;
    for (std::int32_t i = 0; i <= s.terms_minus_one; ++i) sum += stored(s.beta[static_cast<std::size_t>(i)]) * std::pow(x, i);
    const double r = ((sum - stored(s.offset)) / stored(s.gain)) * 0.5 / factor[static_cast<std::size_t>(k)];
    return static_cast<std::int32_t>(std::trunc(1000.0 * r));
}
// The visible expansion of detector D (1..4) at count C, from the loaded 4 x 64 values.
std::int32_t expanded(const GmsTable& v, std::int32_t d, std::int32_t c)
{
    const double x = (c / 252.0) * 63.0;
    const auto i = static_cast<std::int32_t>(x);
    const std::int32_t lo = v[static_cast<std::size_t>(64 * (d - 1) + i)];
    const std::int32_t hi = i == 63 ? 1000000 : v[static_cast<std::size_t>(64 * (d - 1) + i + 1)];
    return static_cast<std::int32_t>(std::trunc(lo + (hi - lo) * (x - std::floor(x)) + 0.5));
}
std::int32_t temp_entry(std::int32_t raw) { return static_cast<std::int32_t>(std::trunc(raw / 100.0 + 0.5)); }

class GmsCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        area_test::AreaTest::SetUp();
        // The system file: tables 1 (visible), 3 (infrared), 5 (source 83 band 2).
        system_file({GmsTable{}, GmsTable{}, temperatures(3000), GmsTable{}, temperatures(4000)});
    }
    void system_file(const std::vector<GmsTable>& tables) { file("GMSCAL", area_writer::gms_table_file(tables)); }
    void user_file(const std::vector<GmsTable>& tables) { file("GMSCALU", area_writer::gms_table_file(tables)); }
    void file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(area_writer::write_file((dir() / name).string(), bytes));
    }
    void syskey(std::int32_t method)
    {
        std::vector<std::int32_t> words(200, 0);
        words[151] = method;
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        file("SYSKEY.TAB", bytes);
    }
    // Area N of source SS, bands BANDS, one line of counts 0..255 on every band, the
    // documentation bytes naming visible detector DETECTOR.
    void area(std::int32_t n, std::int32_t ss, const std::vector<std::int32_t>& bands, std::vector<std::int32_t> cal,
              int detector = 1, const char* stored = "RAW ")
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 256, 1, static_cast<std::int32_t>(bands.size()));
        im.dir(3) = ss;
        im.dir(52) = area_writer::text_word("GMS ");
        im.dir(53) = area_writer::text_word(stored);
        im.cal = std::move(cal);
        for (const std::int32_t b : bands) im.level_map.push_back(static_cast<std::uint8_t>(b));
        im.doc_bytes = 8;
        im.line_doc = {area_writer::detector_doc(detector)};
        for (std::uint32_t c = 0; c < 256; ++c)
            for (std::size_t b = 0; b < bands.size(); ++b) im.values.push_back(c);
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    std::vector<std::int64_t> read(std::int32_t n, const char* unit, std::int32_t band, std::int32_t& status)
    {
        return cal_line::read_area_line(n, unit, band, 256, status);
    }
    std::vector<std::int64_t> read(std::int32_t n, const char* unit, std::int32_t band)
    {
        std::int32_t status = 0;
        auto v = read(n, unit, band, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered) << unit << " band " << band;
        return v;
    }
    static kb1gms::State& state() { return *ImSlotDispatch::calibration_state<kb1gms::State>(1); }
};

// Source 83, no SYSKEY.TAB: method 7, the block's tables, radiances by the Planck set the
// sensor byte names, method code 4.
TEST_F(GmsCal, BlockTablesWithPlanckRadiances)
{
    area(1, 83, {2, 3, 8}, area_writer::gms_cal_block(block(2)));
    const auto temp = read(1, "TEMP", 3);
    EXPECT_EQ(state().meth, 7);
    EXPECT_EQ(state().method_used, kb1gms::kMethodPlanck);
    const GmsTable t3 = loaded(temperatures(7000));
    for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(temp[c], temp_entry(t3[c])) << c;
    const auto rad = read(1, "RAD ", 3);
    for (std::size_t c = 0; c < 256; ++c) {
        const double r = std::trunc(1000.0 * planck(kSetBBand3, t3[c] * 0.001)) / 1000.0;
        EXPECT_EQ(rad[c], hesk::nint(100.0 * r)) << c;
    }
    // Band 8 is band 2 throughout: its table and its Planck set.
    const auto rad8 = read(1, "RAD ", 8);
    const GmsTable t2 = loaded(temperatures(0));
    for (std::size_t c = 0; c < 256; c += 15) {
        const double r = std::trunc(1000.0 * planck(kSetBBand2, t2[c] * 0.001)) / 1000.0;
        EXPECT_EQ(rad8[c], hesk::nint(100.0 * r)) << c;
    }
    const auto grey = read(1, "BRIT", 2);
    for (std::size_t c = 0; c < 256; ++c) {
        const float t = static_cast<float>(t2[c] / 1000.0);
        const std::int64_t want = t >= 242.0f ? std::max(0, 660 - static_cast<std::int32_t>(2.0 * t))
                                              : std::min(255, 418 - static_cast<std::int32_t>(t));
        EXPECT_EQ(grey[c], want) << c;
    }
    EXPECT_NE(errors().find("SYSKEY.TAB not found."), std::string::npos);
    ImAreaAccess::clsara(1);
}

// Word 2 of the block is the byte length of the directory from word 3 on. With "COEF"
// and four tables that is 5 pairs x 8 = 40 bytes, words 3 to 12, the last name ("5IR3")
// at word 11; a block whose word 2 counts from the block start says 48 (words 1 to 12).
// Both give every band its own table from the block. The search used to stop at word
// 40 / 4 = 10, so with 40 band 4 missed "5IR3" and took GMSCAL's table 7 with status 0:
// TEMP (K x 10) at counts 0/140/255 was 3300/2600/2025, (320000 - 500 c + 10000) / 100,
// where the block holds 3105/2410/1840, (320000 - 500 c - 9000) / 100 with counts 0 and
// 255 read as 1 and 254. A length of 32 (words 3 to 10) holds no "5IR3": band 4 then
// comes from GMSCAL.
TEST_F(GmsCal, DirectoryLengthCoversEveryTable)
{
    // GMSCAL with tables 1 to 7, table 7 (source 83 band 4) far from the block's.
    const GmsTable file7 = temperatures(10000);
    system_file({GmsTable{}, GmsTable{}, temperatures(3000), GmsTable{}, temperatures(4000), GmsTable{}, file7});
    struct Case {
        std::int32_t length;
        bool band4_from_block;
    };
    const GmsTable visible = loaded(albedos());
    const std::array<GmsTable, 3> block_ir{loaded(temperatures(0)), loaded(temperatures(7000)), loaded(temperatures(-9000))};
    std::int32_t n = 70;
    for (const Case& k : {Case{40, true}, Case{48, true}, Case{32, false}}) {
        SCOPED_TRACE("word 2 = " + std::to_string(k.length));
        restart();
        auto b = block(2);
        b.length = k.length;
        area(++n, 83, {1, 2, 3, 4}, area_writer::gms_cal_block(b));
        const auto alb = read(n, "ALB ", 1);
        for (std::int32_t c = 0; c < 256; c += 15)
            EXPECT_EQ(alb[static_cast<std::size_t>(c)], static_cast<std::int32_t>(std::trunc(expanded(visible, 1, c) / 1000.0 + 0.5))) << c;
        for (const std::int32_t band : {2, 3, 4}) {
            const auto temp = read(n, "TEMP", band);
            const bool from_block = band != 4 || k.band4_from_block;
            EXPECT_EQ(state().method_used, from_block ? kb1gms::kMethodPlanck : kb1gms::kMethodSystemFile) << band;
            const GmsTable& table = from_block ? block_ir[static_cast<std::size_t>(band - 2)] : file7;
            std::vector<std::int64_t> want;
            for (const std::int32_t t : table) want.push_back(temp_entry(t));
            EXPECT_EQ(temp, want) << "band " << band;
        }
        const bool missed = errors().find("KBYT cannot be set -- no table exists") != std::string::npos;
        EXPECT_EQ(missed, !k.band4_from_block);
        ImAreaAccess::clsara(n);
    }
}

// Method 8 from SYSKEY.TAB: power-series radiances; the code written to word 152.
TEST_F(GmsCal, PowerSeriesRadiances)
{
    syskey(8);
    const auto b = block(1);
    area(2, 83, {2, 3}, area_writer::gms_cal_block(b));
    const auto rad = read(2, "RAD ", 2);
    EXPECT_EQ(state().method_used, kb1gms::kMethodSeries);
    for (std::int32_t j = 1; j <= 255; ++j)
        EXPECT_EQ(rad[static_cast<std::size_t>(j - 1)], hesk::nint(100.0 * (series_radiance(b.series[0], j, 0) / 1000.0))) << j;
    const auto rad3 = read(2, "RAD ", 3);
    EXPECT_EQ(rad3[10], hesk::nint(100.0 * (series_radiance(b.series[1], 11, 1) / 1000.0)));
    std::int32_t word152 = 0;
    ASSERT_EQ(ImFileCache::lwi("SYSKEY.TAB", 152, 1, &word152), 0);
    EXPECT_EQ(word152, kb1gms::kMethodSeries);
    ImAreaAccess::clsara(2);
}

// Method 8 and six radiances above 190,000: two warnings, the files are not tried, the
// line is refused.
TEST_F(GmsCal, OutOfRangeRadiancesRefuseTheLine)
{
    syskey(8);
    user_file({GmsTable{}, GmsTable{}, GmsTable{}, GmsTable{}, temperatures(1)});
    auto b = block(1, 500.0);  // radiances far too high
    area(3, 83, {2}, area_writer::gms_cal_block(b));
    std::int32_t status = 0;
    const auto got = read(3, "TEMP", 2, status);
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    EXPECT_EQ(got, std::vector<std::int64_t>(256, 0));
    const std::string e = errors();
    EXPECT_NE(e.find("Too many of the real-time power series radiances"), std::string::npos);
    EXPECT_NE(e.find("KBX_CAL: RD_CAL call failed."), std::string::npos);
    EXPECT_EQ(state().method_used, 0);
    ImAreaAccess::clsara(3);
}

// The files: the user file by method 2, the system file by method 1, source 83
// radiances by Planck with set A; source 82 with method 5 reset to 3, the user file
// lacking the table, the system file serving.
TEST_F(GmsCal, UserAndSystemFiles)
{
    struct Case {
        std::int32_t method;
        std::int32_t ss;
        std::int32_t used;
        GmsTable table;
    };
    const Case cases[] = {{2, 83, kb1gms::kMethodUserFile, temperatures(-2000)},
                          {1, 83, kb1gms::kMethodSystemFile, temperatures(4000)},
                          {3, 83, kb1gms::kMethodUserFile, temperatures(-2000)},
                          {5, 82, kb1gms::kMethodSystemFile, temperatures(3000)}};  // table 3 is not in the user file
    std::int32_t n = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        restart();
        syskey(k.method);
        user_file(k.ss == 82 ? std::vector<GmsTable>{GmsTable{}, GmsTable{}} : std::vector<GmsTable>{GmsTable{}, GmsTable{}, GmsTable{}, GmsTable{}, temperatures(-2000)});
        area(++n, k.ss, {2}, {});
        const auto temp = read(n, "TEMP", 2);
        EXPECT_EQ(state().method_used, k.used);
        for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(temp[c], temp_entry(k.table[c])) << c;
        const auto rad = read(n, "RAD ", 2);
        for (std::size_t c = 0; c < 256; c += 17) {
            const double t = k.table[c] / 1000.0;
            const double r = k.ss == 83 ? std::trunc(1000.0 * planck(kSetABand2, t)) / 1000.0
                                        : 8102.1 / (std::exp(1265.4 / (0.99528 * t + 0.6207)) - 1.0);
            EXPECT_EQ(rad[c], hesk::nint(100.0 * r)) << c;
        }
        const std::string e = errors();
        EXPECT_EQ(e.find("Invalid calibration option for SS= 82") != std::string::npos, k.method == 5) << e;
        if (k.method == 5) {
            EXPECT_NE(e.find("Options > 3 valid for GMS-5 and later only!"), std::string::npos);
        }
        ImAreaAccess::clsara(n);
    }
}

// A block without "COEF" and method 4: the file steps, not a table this read did not
// fill; with method 4 alone the read fails and the line is refused.
TEST_F(GmsCal, BlockWithoutCoefficientsGoesToTheFiles)
{
    auto b = block(2);
    b.with_coef = false;
    syskey(5);  // bits 4 and 1
    area(20, 83, {2}, area_writer::gms_cal_block(b));
    const auto temp = read(20, "TEMP", 2);
    EXPECT_EQ(state().method_used, kb1gms::kMethodSystemFile);
    EXPECT_EQ(temp[9], temp_entry(temperatures(4000)[9]));
    ImAreaAccess::clsara(20);
    restart();
    syskey(4);
    area(21, 83, {2}, area_writer::gms_cal_block(b));
    std::int32_t status = 0;
    read(21, "TEMP", 2, status);
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    ImAreaAccess::clsara(21);
}

// The visible band: 4 x 64 albedos expanded to 256 counts per detector; the section of
// the detector the prefix names, for albedo and grey alike.
TEST_F(GmsCal, VisibleExpansionPerDetector)
{
    const GmsTable v = loaded(albedos());
    for (const int detector : {1, 2, 3, 4}) {
        SCOPED_TRACE(detector);
        restart();
        area(30 + detector, 83, {1}, area_writer::gms_cal_block(block(1)), detector);
        const auto alb = read(30 + detector, "ALB ", 1);
        const auto grey = read(30 + detector, "BRIT", 1);
        for (std::int32_t c = 0; c < 256; ++c) {
            const std::int32_t raw = expanded(v, detector, c);
            EXPECT_EQ(alb[static_cast<std::size_t>(c)], static_cast<std::int32_t>(std::trunc(raw / 1000.0 + 0.5))) << c;
            EXPECT_EQ(grey[static_cast<std::size_t>(c)], static_cast<std::int32_t>(std::trunc((raw / 4000) * 0.8 + 35.0))) << c;
        }
        EXPECT_EQ(alb[252], static_cast<std::int32_t>(std::trunc(v[static_cast<std::size_t>(64 * detector - 1)] / 1000.0 + 0.5)));
        EXPECT_GT(alb[255], alb[253]);
        ImAreaAccess::clsara(30 + detector);
    }
}

// Source 13: every band infrared; band 1 lines use section 1 whatever the prefix says.
TEST_F(GmsCal, Source13BandOneIsInfrared)
{
    area(40, 13, {1}, {}, 3);
    const auto temp = read(40, "TEMP", 1);
    for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(temp[c], temp_entry(temperatures(3000)[c])) << c;
    ImAreaAccess::clsara(40);
}

// Two areas of the same band and unit: each its own block's table.
TEST_F(GmsCal, TablesKeptPerArea)
{
    auto b2 = block(2);
    b2.tables[1].second = temperatures(12000);
    area(50, 83, {2}, area_writer::gms_cal_block(block(2)));
    area(51, 83, {2}, area_writer::gms_cal_block(b2));
    EXPECT_EQ(read(50, "TEMP", 2)[5], temp_entry(temperatures(0)[5]));
    EXPECT_EQ(read(51, "TEMP", 2)[5], temp_entry(temperatures(12000)[5]));
    ImAreaAccess::clsara(50);
    ImAreaAccess::clsara(51);
}

TEST_F(GmsCal, RefusedLinesAndInit)
{
    area(60, 83, {1, 2}, area_writer::gms_cal_block(block(2)));
    area(61, 84, {2}, {});
    area(62, 83, {2}, area_writer::gms_cal_block(block(2)), 1, "BRIT");
    struct Case {
        std::int32_t n;
        const char* unit;
        std::int32_t band;
    };
    for (const Case& k : {Case{60, "TEMP", 1}, Case{60, "RAD ", 1}, Case{60, "ALB ", 2}, Case{61, "TEMP", 2}}) {
        std::int32_t status = 0;
        EXPECT_EQ(read(k.n, k.unit, k.band, status), std::vector<std::int64_t>(256, 0)) << k.n << k.unit;
        EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused) << k.n << k.unit;
    }
    // "RAW " of an area stored as grey counts: the counts.
    const auto raw = read(62, "RAW ", 2);
    for (std::size_t c = 0; c < 256; ++c) EXPECT_EQ(raw[c], static_cast<std::int64_t>(c));
    for (const std::int32_t n : {60, 61, 62}) ImAreaAccess::clsara(n);

    kb1gms::State s;
    const std::array<std::int32_t, 5> two_bytes{2, 4, 0, 1, 0};
    EXPECT_EQ(kb1gms::kb1inigms(s, unit_word("RAW "), unit_word("TEMP"), two_bytes), -1);
    const std::array<std::int32_t, 5> one_byte{1, 4, 0, 1, 0};
    EXPECT_EQ(kb1gms::kb1inigms(s, unit_word("RAW "), unit_word("REFL"), one_byte), -1);
    EXPECT_EQ(kb1gms::kb1inigms(s, unit_word("BRIT"), unit_word("TEMP"), one_byte), 0);
    std::filesystem::remove(dir() / "GMSCAL");
    EXPECT_EQ(kb1gms::kb1inigms(s, unit_word("RAW "), unit_word("TEMP"), one_byte), -1);
    EXPECT_NE(errors().find("KBX_INI Error, LW file GMSCAL not found"), std::string::npos);
}

TEST_F(GmsCal, PlanckSetsAreConsistent)
{
    for (const auto* set : {&kb1gms::kSetA, &kb1gms::kSetB})
        for (const kb1gms::PlanckRow& row : *set) {
            EXPECT_NEAR(cal_line::planck_ratio(row.k1, row.k2), 1.0, 0.002) << row.k1;
            EXPECT_NEAR(row.k2 / cal_line::kC2 / row.wavenumber, 1.0, 0.002) << row.k1;
        }
}

}  // namespace

}  // namespace HESK_TEST_FILE
