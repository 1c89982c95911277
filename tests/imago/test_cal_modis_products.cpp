// The MODIS product table types "MOD4", "MOD8", "MODI", "MODL" and "MODR": the worked
// values of each table, the fill values and stretches from the band records the test
// wrote, records found beyond the first 512 bytes or refused beyond the block, the cache
// per band, source, area and unit, and the option answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/ModisProductCalBlock.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1mod4.hpp"
#include "imago/kb1mod8.hpp"
#include "imago/kb1modi.hpp"
#include "imago/kb1modl.hpp"
#include "imago/kb1modprod.hpp"
#include "imago/kb1modr.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::ModisProductBandRecord;
using ImCalContract::unit_word;
using kb1modprod::Kind;

// Twenty-four records of 24 bytes each run past byte 512, so the last bands' records lie beyond
// the first 512 bytes of the block; bands 22 and 24 are read to reach them.
constexpr std::int32_t kBands = 24;  // records of 24 bands: 576 bytes

// Builds areas whose calibration is a block of per-band records instead of a line prefix, and
// drives kb1modprod directly through cal_line::run rather than through the AREA line read; each
// test or case brings its own kb1modprod::State.
class ModisProductCal : public area_test::AreaTest {
protected:
    // Area N with bands 1..kBands, band b's record REC(b) (band number b unless REC sets
    // another), one line of VALUES on every band.
    void make(std::int32_t n, const ModisProductBandRecord& rec, const std::vector<std::uint32_t>& values,
              std::int32_t records = kBands)
    {
        area_writer::AreaImage im;
        const auto ne = static_cast<std::int32_t>(values.size());
        im.dir = area_writer::basic_directory(n, 1, ne, 2, kBands);
        // Word 20 holds bands from 33 up (see band_slot's band 35 elsewhere), so clearing it keeps
        // the area to the kBands bands.
        im.dir(20) = 0;
        // Every area is typed MOD4; the kind under test reaches kb1modprod separately through init
        // and run, so one area layout serves every table.
        im.dir(52) = area_writer::text_word("MOD4");
        std::vector<ModisProductBandRecord> recs;
        for (std::int32_t b = 1; b <= records; ++b) {
            ModisProductBandRecord r = rec;
            // Band 0 in the template gives each record its own band number; a non-zero band, as in
            // area 3, makes every record claim that one band.
            if (r.band == 0) r.band = b;
            recs.push_back(r);
        }
        // With records below kBands, the bands after the last record have no record in the block,
        // which is the "beyond the calibration block" refusal.
        im.cal = area_writer::modis_product_cal_block(recs);
        // Each element repeats its value on every band, so whichever band is calibrated sees the
        // same stored line.
        for (const std::uint32_t v : values)
            for (std::int32_t b = 0; b < kBands; ++b) im.values.push_back(v);
        write(n, im);
    }
    // Reads back the directory the writer stored, so run hands the calibration the same directory
    // the area holds.
    static ImAreaFormat::AreaDirectory dir(std::int32_t n)
    {
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(n, d);
        return d;
    }
    // The first two iopt words are the source and destination value sizes; the source is always 2
    // bytes here.
    static std::int32_t init(kb1modprod::State& s, Kind kind, const char* out, std::int32_t dst = 4)
    {
        const std::array<std::int32_t, 5> iopt{2, dst, unit_word(out), 1, 0};
        return kb1modprod::ini(s, kind, unit_word("RAW "), unit_word(out), iopt);
    }
    static cal_line::Line run(kb1modprod::State& s, Kind kind, std::int32_t area, std::int32_t band,
                              const std::vector<std::uint32_t>& values, std::int32_t dst = 4)
    {
        const auto d = dir(area);
        // The lambda adapts kb1modprod::cal to the signature cal_line::run expects; the prefix
        // span is ignored and passed empty because the records come from the area's block, found
        // through the directory.
        return cal_line::run(
            [kind](kb1modprod::State& st, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& id,
                   const std::int32_t& n, const std::int32_t& b, std::span<std::uint8_t> buf) {
                return kb1modprod::cal(st, kind, id, n, b, buf);
            },
            s, {}, d, band, values, 2, dst);
    }
};

TEST_F(ModisProductCal, WorkedValuesOfEveryTable)
{
    struct Case {
        const char* name;
        Kind kind;
        const char* unit;
        ModisProductBandRecord rec;  // band 0: the band's own number
        std::vector<std::uint32_t> stored;
        std::vector<std::int64_t> want;
    };
    // Record words: MOD4 x 0.001, MOD8 and MODL / 100.
    const std::vector<Case> cases{
        // (i x 2 + 0.5) x 1000; the fill 0 gives 0.
        {"MOD4 SCAL", Kind::Mod4, "SCAL", {0, 0, 0, 2000, 500, 0}, {0, 1, 7, 1000, 65535}, {0, 2500, 14500, 2000500, 0}},
        // min 2, max 10: 10 is trunc(8 / 10 x 250 + 5) = 205; the fill 3 gives 3.
        {"MOD4 BRIT", Kind::Mod4, "BRIT", {0, 2000, 10000, 1000, 0, 3}, {1, 2, 3, 6, 10, 11}, {5, 5, 3, 105, 205, 255}},
        {"MOD4 MODB", Kind::Mod4, "MODB", {0, 2000, 10000, 1000, 0, 3}, {1, 2, 3, 6, 10, 11}, {5, 5, 3, 105, 205, 255}},
        // A maximum of 0 cannot divide: an in-range value gets the grey of the minimum.
        {"MOD4 BRIT max 0", Kind::Mod4, "BRIT", {0, -5000, 0, 1000, -4000, 99}, {0, 1, 4, 5}, {5, 5, 5, 255}},
        {"MOD8 TEMP", Kind::Mod8, "TEMP", {0, 1, 2, 3, 4, 0}, {0, 1, 29000, 65535}, {0, 1, 29000, 0}},
        // Kelvin x100 whatever the scale and offset: min 200 K, max 300 K.
        {"MOD8 BRIT", Kind::Mod8, "BRIT", {0, 20000, 30000, 777, -999, 7}, {7, 19999, 20000, 25000, 30000, 30001},
         {3, 5, 5, 130, 255, 255}},
        {"MOD8 BRIT min = max", Kind::Mod8, "BRIT", {0, 25000, 25000, 1, 0, 7}, {24999, 25000, 25001}, {5, 5, 255}},
        {"MODI VEG", Kind::Modi, "VEG ", {0, 0, 0, 0, 0, 5}, {5, 6, 15000, 20000, 20001}, {0, 6, 15000, 20000, 0}},
        {"MODI BRIT", Kind::Modi, "BRIT", {0, 0, 0, 0, 0, 5}, {5, 9999, 10000, 20000, 20001}, {0, 48, 50, 250, 0}},
        {"MODL TEMP", Kind::Modl, "TEMP", {0, 0, 0, 0, 0, 0}, {0, 1599, 1600, 3300, 3301}, {0, 0, 1600, 3300, 0}},
        // 250 - trunc((0.1 i - 160) / 170 x 245 + 5): 2,000 gives 250 - 62.
        {"MODL BRIT", Kind::Modl, "BRIT", {0, 0, 0, 0, 0, 0}, {0, 1599, 1600, 2000, 3300, 3301, 9999},
         {0, 253, 245, 188, 0, 3, 255}},
        {"MODR BRIT", Kind::Modr, "BRIT", {0, 0, 0, 0, 0, 0}, {0, 4000, 5000, 10000, 32767, 40000, 65535},
         {0, 102, 128, 255, 0, 255, 0}},
    };
    // Areas are numbered from 21, one per case, each with a fresh State, so no table cached by an
    // earlier case can answer.
    std::int32_t area = 20;
    for (const Case& c : cases) {
        make(++area, c.rec, c.stored);
        kb1modprod::State s;
        ASSERT_EQ(init(s, c.kind, c.unit), 0) << c.name;
        // Band 5 is arbitrary: every record carries the same words and its own band number.
        const cal_line::Line line = run(s, c.kind, area, 5, c.stored);
        EXPECT_EQ(line.status, 0) << c.name;
        EXPECT_EQ(line.values, c.want) << c.name;
    }
    // No case is refused, so nothing reaches the error log.
    EXPECT_EQ(errors(), "");
}

TEST_F(ModisProductCal, RecordsAreFoundWhereTheyLieOrRefused)
{
    const std::vector<std::uint32_t> v{0, 12, 12345};
    make(1, {0, 0, 0, 0, 0, 12}, v);         // 24 records
    make(2, {0, 0, 0, 0, 0, 12}, v, 20);     // records of bands 1..20 only
    make(3, {9, 0, 0, 0, 0, 12}, v);         // every record names band 9
    struct Case {
        std::int32_t area, band, status;
    };
    // Area 2 band 21 has no record, area 3 band 8 finds only records naming band 9, and band 0 has
    // none; each of these is refused.
    for (const Case& c : {Case{1, 22, 0}, Case{1, 24, 0}, Case{2, 20, 0}, Case{2, 21, -1}, Case{3, 9, 0},
                          Case{3, 8, -1}, Case{1, 0, -1}}) {
        kb1modprod::State s;
        ASSERT_EQ(init(s, Kind::Mod8, "TEMP"), 0);
        const cal_line::Line line = run(s, Kind::Mod8, c.area, c.band, v);
        EXPECT_EQ(line.status, c.status) << "area " << c.area << " band " << c.band;
        if (c.status == 0) {
            // With fill 12 and zero scale and offset words, 0 stays 0, the fill becomes 0 and
            // 12345 passes through.
            EXPECT_EQ(line.values, (std::vector<std::int64_t>{0, 0, 12345}));
        } else {
            // A refused line is zero-filled over its 4-byte destination values.
            EXPECT_TRUE(cal_line::zeroed(line, 4)) << "area " << c.area << " band " << c.band;
        }
    }
    const std::string e = errors();
    EXPECT_NE(e.find("MOD8 calibration refused for"), std::string::npos) << e;
    EXPECT_NE(e.find("beyond the calibration block"), std::string::npos) << e;
    EXPECT_NE(e.find("does not carry the band's number"), std::string::npos) << e;
}

TEST_F(ModisProductCal, RecordAndTableFollowBandSourceAreaAndUnit)
{
    const std::vector<std::uint32_t> v{0, 1, 2, 25000};
    make(1, {0, 20000, 30000, 0, 0, 1}, v);
    make(2, {0, 20000, 30000, 0, 0, 2}, v);  // another fill
    // One State serves the whole test, so each run checks whether the cached record and table
    // still fit the band, area and unit asked.
    kb1modprod::State s;
    ASSERT_EQ(init(s, Kind::Mod8, "TEMP"), 0);
    EXPECT_EQ(run(s, Kind::Mod8, 1, 3, v).values, (std::vector<std::int64_t>{0, 0, 2, 25000}));
    // Area 2's fill is 2: value 2 becomes 0 while 1 now survives, so the record is read again when
    // only the area changes.
    EXPECT_EQ(run(s, Kind::Mod8, 2, 3, v).values, (std::vector<std::int64_t>{0, 1, 0, 25000}));
    // Another unit for the same band: its own table.
    ASSERT_EQ(init(s, Kind::Mod8, "BRIT"), 0);
    // 25000 is midway between 20000 and 30000 and gives 5 + 125 = 130; values below the minimum
    // give 5 and the fill gives 3.
    EXPECT_EQ(run(s, Kind::Mod8, 2, 3, v).values, (std::vector<std::int64_t>{5, 5, 3, 130}));
    ASSERT_EQ(init(s, Kind::Mod8, "TEMP"), 0);
    EXPECT_EQ(run(s, Kind::Mod8, 1, 3, v).values, (std::vector<std::int64_t>{0, 0, 2, 25000}));
    // "RAW " asked: the values resized only.
    ASSERT_EQ(init(s, Kind::Mod8, "RAW "), 0);
    EXPECT_EQ(run(s, Kind::Mod8, 1, 3, v).values, (std::vector<std::int64_t>{0, 1, 2, 25000}));
    // Into one byte: the low byte of the entry.
    ASSERT_EQ(init(s, Kind::Mod8, "BRIT", 1), 0);
    // Area 1's fill is 1, so here 1 maps to 3 and 2 to 5, the reverse of area 2 above.
    EXPECT_EQ(run(s, Kind::Mod8, 1, 3, v, 1).values, (std::vector<std::int64_t>{5, 3, 5, 130}));
}

TEST(ModisProductUnits, InitAndOptionAnswers)
{
    struct Case {
        Kind kind;
        const char* unit;
        std::int32_t want;
    };
    // "VEG" with three letters is accepted like "VEG ".
    for (const Case& c : {Case{Kind::Mod4, "SCAL", 0}, Case{Kind::Mod4, "TEMP", -1}, Case{Kind::Mod8, "TEMP", 0},
                          Case{Kind::Modi, "VEG ", 0}, Case{Kind::Modi, "VEG", 0}, Case{Kind::Modl, "SCAL", -1},
                          Case{Kind::Modr, "BRIT", 0}, Case{Kind::Modr, "TEMP", -1}, Case{Kind::Modr, "MODB", 0},
                          Case{Kind::Modr, "RAWX", 0}}) {
        kb1modprod::State s;
        const std::array<std::int32_t, 5> iopt{1, 4, unit_word(c.unit), 1, 0};
        EXPECT_EQ(kb1modprod::ini(s, c.kind, unit_word("RAW "), unit_word(c.unit), iopt), c.want) << c.unit;
    }
    kb1modprod::State s;
    const std::array<std::int32_t, 5> iopt{2, 2, unit_word("BRIT"), 1, 0};
    EXPECT_EQ(kb1modprod::ini(s, Kind::Mod4, unit_word("MODB"), unit_word("BRIT"), iopt), -1);  // "MODB" only out

    std::array<std::int32_t, 40> in{};
    std::array<std::int32_t, 12> out{};
    // The State left by the refused Mod4 init is reused for the option queries.
    ASSERT_EQ(kb1modl::kb1optmodl(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], unit_word("TEMP"));
    EXPECT_EQ(out[5], unit_word("K   "));
    EXPECT_EQ(out[8], 10);
    ASSERT_EQ(kb1modr::kb1optmodr(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], unit_word("BRIT"));
    // With index 37 set to "STRE", the KEYS, BRKP and CALB queries each answer -4, while KEYS with
    // it unset answered 0 above.
    in[37] = unit_word("STRE");
    EXPECT_EQ(kb1mod4::kb1optmod4(s, unit_word("KEYS"), in, out), -4);
    EXPECT_EQ(kb1modi::kb1optmodi(s, unit_word("BRKP"), in, out), -4);
    EXPECT_EQ(kb1mod8::kb1optmod8(s, unit_word("CALB"), in, out), -4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
