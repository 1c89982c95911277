// "KALP" calibration: the tables of each band found at their places in the block for the
// area's band list, the grey scales made from them, the refusal codes and the refused
// areas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/KalpCalBlock.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1kalp.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using area_writer::CountTable;
using area_writer::KalpBand;

// Entry c is start + step c. For ramp(-20, 1), entry 0 is -20 and entry 100 is 80.
CountTable ramp(std::int32_t start, std::int32_t step)
{
    CountTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = start + step * static_cast<std::int32_t>(c);
    return t;
}
// Band b's tables, different for every band and kind.
KalpBand band_tables(std::int32_t b)
{
    // Band 1 has only an albedo table and an empty second table. For band 2, count 100 gives
    // radiance 2000 + 15 * 100 = 3500 and temperature 17600 + 9 * 100 = 18500, which is 185 K.
    if (b == 1) return {1, ramp(-20, 1), {}};                            // albedo, percent x 10
    return {b, ramp(1000 * b, 13 + b), ramp(17000 + 300 * b, 7 + b)};   // radiance, kelvin x 100
}

std::int32_t albedo_grey(std::int32_t e)
{
    // e is in tenths of a percent. For band 1, count 100 gives e = 80, and 25.5 * sqrt(8) + 0.5
    // floors to 72. Counts up to 20 give e <= 0 and thus 0.
    return e > 0 ? std::min<std::int32_t>(255, static_cast<std::int32_t>(std::floor(25.5 * std::sqrt(e / 10.0) + 0.5))) : 0;
}
std::int32_t temperature_grey(std::int32_t e)
{
    const double t = e / 100.0;
    // Below 242 K the grey value is 418 - t, otherwise 660 - 2t. Both give 176 at 242 K. At 185 K
    // the result is 233, and the clamp keeps it within 0 to 255.
    const double g = t < 242.0 ? 418.0 - t : 660.0 - 2.0 * t;
    return std::clamp(static_cast<std::int32_t>(std::floor(g + 0.5)), 0, 255);
}

// 1023 is the last count with a table entry. 1024 and 4000 are expected to give 0.
const std::vector<std::uint32_t> kCounts{0, 1, 100, 500, 1000, 1023, 1024, 4000};

class KalpCal : public area_test::AreaTest {
protected:
    // Area N holding BANDS, its block for them, counts kCounts on every band.
    void make(std::int32_t n, const std::vector<std::int32_t>& bands, bool with_block = true)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, static_cast<std::int32_t>(kCounts.size()), 2,
                                              static_cast<std::int32_t>(bands.size()));
        // Word 19 gets bit b - 1 for each band, so bands {1, 3} give 0b101 = 5.
        im.dir(19) = 0;
        std::vector<KalpBand> tables;
        for (const std::int32_t b : bands) {
            im.dir(19) |= 1 << (b - 1);
            im.level_map.push_back(static_cast<std::uint8_t>(b));
            tables.push_back(band_tables(b));
        }
        im.dir(3) = 100;
        im.dir(52) = area_writer::text_word("KALP");
        // Without a block, im.cal stays empty, which the refusal test uses.
        if (with_block) im.cal = area_writer::kalp_cal_block(tables);
        // Values are element-major, and each element repeats its count on every band.
        for (const std::uint32_t c : kCounts)
            for (std::size_t b = 0; b < bands.size(); ++b) im.values.push_back(c);
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    std::vector<std::int64_t> read(std::int32_t n, const char* unit, std::int32_t band, std::int32_t& status)
    {
        return cal_line::read_area_line(n, unit, band, kCounts.size(), status);
    }
};

// Tables per band list: band 1 one section, bands 2 and 3 two, in ascending band order.
TEST_F(KalpCal, TablesPerBandList)
{
    struct Case {
        std::vector<std::int32_t> bands;
        std::int32_t band;
        const char* unit;
    };
    const Case cases[] = {
        {{2, 3}, 2, "RAD "}, {{2, 3}, 2, "TEMP"}, {{2, 3}, 3, "RAD "}, {{2, 3}, 3, "TEMP"}, {{2, 3}, 3, "BRIT"},
        {{1, 3}, 1, "ALB "}, {{1, 3}, 1, "BRIT"}, {{1, 3}, 3, "TEMP"}, {{1, 3}, 3, "MODB"},
        {{1, 2, 3}, 2, "TEMP"}, {{1, 2, 3}, 3, "RAD "}, {{3}, 3, "TEMP"},
    };
    // Each case builds a new area numbered 31, 32 and so on, and closes it at the end.
    std::int32_t n = 30;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.band) + " " + k.unit + " of " + std::to_string(k.bands.size()) + " bands");
        make(++n, k.bands);
        std::int32_t status = 99;
        const auto got = read(n, k.unit, k.band, status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
        const KalpBand t = band_tables(k.band);
        const std::string unit = k.unit;
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            // Counts at or beyond 1024 have no table entry and give 0.
            if (kCounts[i] >= 1024) {
                EXPECT_EQ(got[i], 0);
                continue;
            }
            const std::int32_t first = t.first[kCounts[i]];
            const std::int32_t second = t.second[kCounts[i]];
            std::int64_t want = 0;
            if (unit == "ALB " || unit == "RAD ") want = first;
            else if (unit == "TEMP") want = second;
            else want = k.band == 1 ? albedo_grey(first) : temperature_grey(second);
            EXPECT_EQ(got[i], want) << kCounts[i];
        }
        ImAreaAccess::clsara(n);
    }
}

// The type's own refusal codes, with the line zeroed; areas it cannot serve: -1.
TEST_F(KalpCal, RefusalsAndTheirCodes)
{
    // The directory is read back and passed straight to kb1calkalp with an empty prefix. The
    // tables therefore come from the area's block for bands 1 and 2.
    make(41, {1, 2});
    ImAreaFormat::AreaDirectory d;
    ImAreaAccess::readd(41, d);
    struct Case {
        const char* cin;
        const char* cout;
        std::int32_t band;
        std::int32_t result;
    };
    const Case cases[] = {
        {"RAW ", "RAD ", 1, -103}, {"RAW ", "ALB ", 2, -102}, {"RAW ", "TEMP", 1, -104},
        {"RAW ", "BRIT", 4, -105}, {"RAD ", "TEMP", 2, -304}, {"ALB ", "BRIT", 1, -205},
        {"RAW ", "TEMP", 3, -1},   // band 3 is not in this area: no tables
        {"RAW ", "TEMP", 2, 0},
    };
    for (const Case& k : cases) {
        // A fresh state per case, so no earlier init affects the code returned.
        kb1kalp::State s;
        const std::array<std::int32_t, 5> iopt{2, 4, unit_word(k.cout), 1, unit_word("KALP")};
        ASSERT_EQ(kb1kalp::kb1inikalp(s, unit_word(k.cin), unit_word(k.cout), iopt), 0);
        const auto got = cal_line::run(&kb1kalp::kb1calkalp, s, {}, d, k.band, {5, 6, 7}, 2, 4);
        EXPECT_EQ(got.status, k.result) << k.cin << k.cout << k.band;
        if (k.result != 0) {
            // Every refusal, including -1, leaves the 4-byte values zeroed.
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    ImAreaAccess::clsara(41);

    // More than 3 bands, and no block: every line refused.
    make(42, {1, 2, 3, 4});
    make(43, {2}, false);
    for (const std::int32_t n : {42, 43}) {
        std::int32_t status = 0;
        EXPECT_EQ(read(n, "TEMP", 2, status), std::vector<std::int64_t>(kCounts.size(), 0)) << n;
        EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
        ImAreaAccess::clsara(n);
    }
}

TEST_F(KalpCal, InitCodesAndOptions)
{
    kb1kalp::State s;
    const std::array<std::int32_t, 5> iopt{2, 4, 0, 1, 0};
    // Inputs starting with "RAW" are accepted like "RAW ". Output MODB is accepted for each of
    // these inputs.
    for (const char* cin : {"RAW ", "RAWX", "ALB ", "RAD ", "TEMP", "BRIT"})
        EXPECT_EQ(kb1kalp::kb1inikalp(s, unit_word(cin), unit_word("MODB"), iopt), 0) << cin;
    for (const char* bad : {"MODB", "TEM ", "REFL"})
        EXPECT_EQ(kb1kalp::kb1inikalp(s, unit_word(bad), unit_word("TEMP"), iopt), -1) << bad;
    std::array<std::int32_t, 13> out{};
    const std::array<std::int32_t, 4> band1{0, 0, 0, 1};
    // For band 1, INFO reports ALB in out[2].
    EXPECT_EQ(kb1kalp::kb1optkalp(s, unit_word("INFO"), band1, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], unit_word("ALB "));
    EXPECT_EQ(out[8], 10);
    // An unknown option word returns -4, unlike the -1 of refused inits.
    EXPECT_EQ(kb1kalp::kb1optkalp(s, unit_word("ZZZZ"), band1, out), -4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
