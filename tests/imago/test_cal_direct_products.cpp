// The direct-conversion product types "MODV", "ASHX", "CLDX", "OBSX" and "SSTX": each
// unit's conversion and grey rule on stored values the test chose, the bands each unit
// accepts, the "MODV" records of the block, the stored and delivered sizes, and the
// option answers.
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
#include "imago/kb1ashx.hpp"
#include "imago/kb1cldx.hpp"
#include "imago/kb1dirprod.hpp"
#include "imago/kb1modv.hpp"
#include "imago/kb1obsx.hpp"
#include "imago/kb1sstx.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::ModisProductBandRecord;
using ImCalContract::unit_word;
using kb1dirprod::Kind;

// Casts through uint16_t and back to 32 bits, so a negative number becomes its 16-bit
// two's-complement pattern: -3 gives 65533 and -32768 gives 32768, the form a signed stored value
// takes on the test lines.
std::uint32_t u16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

// One conversion to check: the kind and unit word go to ini, the band and stored samples go to
// cal, and every delivered value must equal the matching entry of want exactly.
struct Case {
    const char* name;
    Kind kind;
    const char* unit;
    std::int32_t band;
    std::vector<std::uint32_t> stored;  // 16-bit values
    std::vector<std::int64_t> want;     // delivered in 4 bytes (16-bit values zero-extended)
};

// Tests that build area files run on this fixture; write and errors come from area_test::AreaTest,
// and errors returns the text the tests search for refusal messages.
class DirectCal : public area_test::AreaTest {
protected:
    // Area number of the MODV areas; kModvArea + 1 is used for a second MODV area with different
    // contents.
    static constexpr std::int32_t kModvArea = 40;

    // A MODV area whose block holds RECORDS (bands 1..12 on the lines).
    void make_modv(std::int32_t n, const std::vector<ModisProductBandRecord>& records)
    {
        area_writer::AreaImage im = area_test::small_area(n, 1, 4, 2, 12);
        im.dir(52) = area_writer::text_word("MODV");
        im.cal = area_writer::modis_product_cal_block(records);
        // Pads the calibration block with zeros up to 6 x kModvRecords entries, so every area gets
        // a block of the same length however few records the test supplies.
        im.cal.resize(6 * kb1dirprod::kModvRecords, 0);
        write(n, im);
    }
    // Reads back the directory of area N as stored, so MODV conversions see the type word and
    // block that make_modv wrote.
    static ImAreaFormat::AreaDirectory dir(std::int32_t n)
    {
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(n, d);
        return d;
    }
    // Options are {stored bytes, delivered bytes, output unit word, 1, 0}; the defaults mean
    // 2-byte stored samples delivered in 4 bytes, as Case assumes. The result is ini's status: 0
    // when the unit pair is accepted and -1 when it is refused, as InitAndOptionAnswers checks.
    static std::int32_t init(kb1dirprod::State& s, Kind kind, const char* out, std::int32_t src = 2,
                             std::int32_t dst = 4, const char* in = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(out), 1, 0};
        return kb1dirprod::ini(s, kind, unit_word(in), unit_word(out), iopt);
    }
    // Wraps kb1dirprod::cal in the callback form cal_line::run expects, with the kind captured;
    // the byte span cal_line::run hands over, passed empty here, is not used by cal.
    static cal_line::Line run(kb1dirprod::State& s, Kind kind, const ImAreaFormat::AreaDirectory& d, std::int32_t band,
                              const std::vector<std::uint32_t>& values, std::int32_t src = 2, std::int32_t dst = 4)
    {
        return cal_line::run(
            [kind](kb1dirprod::State& st, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& id,
                   const std::int32_t& n, const std::int32_t& b, std::span<std::uint8_t> buf) {
                return kb1dirprod::cal(st, kind, id, n, b, buf);
            },
            s, {}, d, band, values, src, dst);
    }
    // Each case converted on the area of directory D: delivered, with the values it wants.
    static void expect_cases(const std::vector<Case>& cases, const ImAreaFormat::AreaDirectory& d)
    {
        for (const Case& c : cases) {
            // A fresh State for each case, so nothing one conversion sets up carries into the
            // next; an init failure ends the whole helper through ASSERT_EQ and skips the later
            // cases.
            kb1dirprod::State s;
            ASSERT_EQ(init(s, c.kind, c.unit), 0) << c.name;
            const cal_line::Line line = run(s, c.kind, d, c.band, c.stored);
            EXPECT_EQ(line.status, 0) << c.name;
            EXPECT_EQ(line.values, c.want) << c.name;
        }
    }
};

TEST_F(DirectCal, ConversionsAndGreyRules)
{
    // The wanted values pin both rounding and wrap. For OBSX 1 BRIT, 0 gives 100 and 50 gives 101
    // (100.5 rounded up). CLDX 1 BRIT turns 4000 into 80000, which is delivered cut to 16 bits as
    // 14464. Neighbours such as 24200 and 24199, or 1099 and 1100, sit on either side of a grey
    // step. REFF and ASHX 8 show -32768 and -3 coming back zero-extended.
    const std::vector<Case> cases{
        {"SSTX TEMP", Kind::Sstx, "TEMP", 3, {29315, 0}, {29315, 0}},
        {"SSTX BRIT", Kind::Sstx, "BRIT", 9, {0, 30000, 24200, 24199}, {0, 60, 176, 177}},
        {"CLDX 2 BRIT", Kind::Cldx, "BRIT", 2, {24200, 24199, 0}, {176, 177, 0}},
        {"CLDX 1 BRIT", Kind::Cldx, "BRIT", 1, {5, 4000}, {100, 80000 - 65536}},
        {"CLDX 3 BRIT", Kind::Cldx, "BRIT", 3, {7}, {70}},
        {"CLDX 5 BRIT", Kind::Cldx, "BRIT", 5, {7, u16(-2)}, {7, 65534}},
        {"CLDX 4 HGT", Kind::Cldx, "HGT ", 4, {1234}, {1234}},
        {"OBSX 1 BRIT", Kind::Obsx, "BRIT", 1, {5000, 0, 50}, {150, 100, 101}},
        {"OBSX 5 BRIT", Kind::Obsx, "BRIT", 5, {30000, 0}, {60, 0}},
        {"OBSX 2 REF", Kind::Obsx, "REF ", 2, {1234}, {1234}},
        {"OBSX 9 TEMP", Kind::Obsx, "TEMP", 9, {27315}, {27315}},
        {"ASHX 4 BRIT", Kind::Ashx, "BRIT", 4, {0, 1099, 1100, 2199, 2200}, {0, 0, 255, 255, 510}},
        {"ASHX 1 BRIT", Kind::Ashx, "BRIT", 1, {0, 5}, {0, 105}},
        {"ASHX 3 BRIT", Kind::Ashx, "BRIT", 3, {12}, {120}},
        {"ASHX 6 BRIT", Kind::Ashx, "BRIT", 6, {14, 15, 25}, {1, 2, 3}},
        {"ASHX 7 BRIT", Kind::Ashx, "BRIT", 7, {30000, 0}, {60, 0}},
        {"ASHX 8 BRIT", Kind::Ashx, "BRIT", 8, {7, 0, u16(-3)}, {107, 0, 65533}},
        {"ASHX 5 BRIT", Kind::Ashx, "BRIT", 5, {42}, {42}},
        {"ASHX 6 REFF", Kind::Ashx, "REFF", 6, {u16(-32768)}, {32768}},
        {"ASHX 9 RAW", Kind::Ashx, "RAW ", 9, {4321}, {4321}},
    };
    const auto d = cal_line::directory(1, 0);
    expect_cases(cases, d);
    // None of the accepted conversions above may leave an error message.
    EXPECT_EQ(errors(), "");
}

TEST_F(DirectCal, ModvUsesTheRangesOfItsBlock)
{
    // Minimum and maximum x1000: band 1 0..10, band 2 0..10, band 11 1..3, band 5 4..4,
    // band 4 0..4.
    make_modv(kModvArea, {{1, 0, 10000, 0, 0, 0},
                          {2, 0, 10000, 0, 0, 0},
                          {11, 1000, 3000, 0, 0, 0},
                          {5, 4000, 4000, 0, 0, 0},
                          {12, 0, 1, 0, 0, 0},
                          {8, -5000, 5000, 0, 0, 0},
                          {4, 0, 4000, 0, 0, 0}});
    // Area 41 gives band 1 the range 0..20 instead of 0..10, so the same stored 5000 should give
    // trunc(5 / 20 x 255) = trunc(63.75) = 63 rather than 127.
    make_modv(kModvArea + 1, {{1, 0, 20000, 0, 0, 0}});
    const std::vector<Case> cases{
        // p = 0.001 s over 0..10: 5.0 is trunc(127.5); 20 gives 510, held to 255.
        {"MODV 1 BRIT", Kind::Modv, "BRIT", 1, {5000, 20000, u16(-1000), u16(-32768)}, {127, 255, 0, 0}},
        {"MODV 2 BRIT", Kind::Modv, "BRIT", 2, {50}, {127}},
        // p = s over 0..4, grey = trunc(s x 63.75): 1 gives 63; 772 gives 49,215, 1,030
        // 65,662 and -536 -34,170, held to 255, 255 and 0. Cut to 16 bits before the hold
        // they gave 0 (49,215 - 65,536 < 0), 126 (65,662 - 65,536) and 255 (-34,170 +
        // 65,536 = 31,366).
        {"MODV 4 BRIT beyond the range", Kind::Modv, "BRIT", 4, {1, 772, 1030, u16(-536)}, {63, 255, 255, 0}},
        // p = 0.01 s + min over 1..3, not held: 4 gives 382.
        {"MODV 11 BRIT", Kind::Modv, "BRIT", 11, {100, 300}, {127, 382}},
        {"MODV 5 BRIT min = max", Kind::Modv, "BRIT", 5, {3, 4, 5}, {0, 0, 0}},
        {"MODV 12 BRIT", Kind::Modv, "BRIT", 12, {77}, {77}},
        {"MODV 8 MASK", Kind::Modv, "MASK", 8, {u16(-32768), 3}, {0, 3}},
        {"MODV 1 HGT", Kind::Modv, "HGT ", 1, {u16(-32768), 1234}, {0, 1234}},
        // (2.5 + 1) x 100; -32,768 gives 0.
        {"MODV 11 TDIF", Kind::Modv, "TDIF", 11, {250, u16(-32768), u16(-150)}, {350, 0, u16(-50)}},
    };
    const auto d = dir(kModvArea);
    expect_cases(cases, d);
    // The block is read again for another area with the same band.
    kb1dirprod::State s;
    ASSERT_EQ(init(s, Kind::Modv, "BRIT"), 0);
    EXPECT_EQ(run(s, Kind::Modv, d, 1, {5000}).values[0], 127);
    EXPECT_EQ(run(s, Kind::Modv, dir(kModvArea + 1), 1, {5000}).values[0], 63);
    EXPECT_EQ(errors(), "");
}

// Each refused conversion is accepted by ini but fails in cal with status -1 and a zeroed 4-byte
// line, so the refusal comes per line, from the band, unit or block found there.
TEST_F(DirectCal, RefusedLinesAreZeroFilled)
{
    make_modv(kModvArea, {{1, 0, 10000, 0, 0, 0}, {2, 0, 10000, 0, 0, 0}});
    // Area 41 is rewritten with the MODV type word but without make_modv's block, and the RAW band
    // 1 case runs on it.
    area_writer::AreaImage bare = area_test::small_area(kModvArea + 1, 1, 4, 2, 2);
    bare.dir(52) = area_writer::text_word("MODV");
    write(kModvArea + 1, bare);
    struct Refusal {
        Kind kind;
        const char* unit;
        std::int32_t area, band;
    };
    // MODV HGT passes for band 1 in the previous test but is refused here for band 2, and band 3
    // has no record in area 40's block. Several other entries pair a band with a unit other than
    // the one accepted for it in ConversionsAndGreyRules, such as OBSX TEMP on band 1 and ASHX
    // TEMP on band 6.
    for (const Refusal& c : {Refusal{Kind::Modv, "HGT ", kModvArea, 2}, Refusal{Kind::Modv, "BRIT", kModvArea, 3},
                             Refusal{Kind::Modv, "RAW ", kModvArea + 1, 1}, Refusal{Kind::Cldx, "TEMP", 1, 3},
                             Refusal{Kind::Cldx, "BRIT", 1, 6}, Refusal{Kind::Obsx, "REF ", 1, 5},
                             Refusal{Kind::Obsx, "TEMP", 1, 1}, Refusal{Kind::Obsx, "BRIT", 1, 7},
                             Refusal{Kind::Ashx, "PROB", 1, 2}, Refusal{Kind::Ashx, "TEMP", 1, 6}}) {
        kb1dirprod::State s;
        ASSERT_EQ(init(s, c.kind, c.unit), 0) << c.unit;
        const auto d = c.area == 1 ? cal_line::directory(1, 0) : dir(c.area);
        const cal_line::Line line = run(s, c.kind, d, c.band, {1234, 5678});
        EXPECT_EQ(line.status, -1) << c.unit << " band " << c.band;
        EXPECT_TRUE(cal_line::zeroed(line, 4)) << c.unit << " band " << c.band;
    }
    // The messages from all ten refusals are gathered into one string, so each find only shows
    // that its text appears somewhere in it.
    const std::string e = errors();
    EXPECT_NE(e.find("MODV calibration refused for"), std::string::npos) << e;
    EXPECT_NE(e.find("not among the block's records"), std::string::npos) << e;
    EXPECT_NE(e.find("HGT  not offered for band 2"), std::string::npos) << e;
}

TEST_F(DirectCal, StoredAndDeliveredSizes)
{
    const auto d = cal_line::directory(1, 0);
    struct Sized {
        Kind kind;
        const char* unit;
        std::int32_t src, dst;
        std::vector<std::uint32_t> stored;
        std::vector<std::int64_t> want;
    };
    // One-byte values widen to 16 bits and back in the caller's buffer; four-byte values
    // keep their low 16 bits; a negative 16-bit value is zero-extended into 4 bytes.
    for (const Sized& c : {Sized{Kind::Obsx, "BRIT", 1, 1, {200, 0}, {102, 100}},
                           Sized{Kind::Sstx, "TEMP", 1, 2, {255, 7}, {255, 7}},
                           Sized{Kind::Sstx, "TEMP", 4, 4, {0x00012345, 7}, {0x2345, 7}},
                           Sized{Kind::Ashx, "BRIT", 2, 1, {u16(-3)}, {0xFD}},
                           Sized{Kind::Cldx, "RAW ", 2, 4, {u16(-3)}, {65533}}}) {
        kb1dirprod::State s;
        ASSERT_EQ(init(s, c.kind, c.unit, c.src, c.dst), 0);
        // ASHX uses band 8, where -3 passes through unchanged, so only the delivered size decides
        // the result: 0xFD is the low byte of 65533. OBSX BRIT with one-byte samples still follows
        // 100 + s / 100, so 200 gives 102. The other kinds use band 2.
        const cal_line::Line line = run(s, c.kind, d, c.kind == Kind::Ashx ? 8 : 2, c.stored, c.src, c.dst);
        EXPECT_EQ(line.status, 0) << c.unit << c.src << c.dst;
        EXPECT_EQ(line.values, c.want) << c.unit << c.src << c.dst;
    }
}

// Only "RAW " as input unit is accepted in these cases. Whether an output unit is accepted depends
// on the kind: REF is refused by CLDX but accepted by OBSX.
TEST(DirectUnits, InitAndOptionAnswers)
{
    struct Init {
        Kind kind;
        const char* in;
        const char* out;
        std::int32_t want;
    };
    for (const Init& c : {Init{Kind::Modv, "RAW ", "HGT", 0}, Init{Kind::Modv, "RAW ", "TEMP", -1},
                          Init{Kind::Modv, "RAW ", "MODB", -1}, Init{Kind::Ashx, "RAW ", "PRES", 0},
                          Init{Kind::Cldx, "RAW ", "REF ", -1}, Init{Kind::Obsx, "RAW ", "REF ", 0},
                          Init{Kind::Sstx, "RAWX", "TEMP", -1}, Init{Kind::Sstx, "TEMP", "BRIT", -1},
                          Init{Kind::Sstx, "RAW ", "RAW ", 0}}) {
        kb1dirprod::State s;
        const std::array<std::int32_t, 5> iopt{2, 2, unit_word(c.out), 1, 0};
        EXPECT_EQ(kb1dirprod::ini(s, c.kind, unit_word(c.in), unit_word(c.out), iopt), c.want) << c.in << c.out;
    }
    // in and out are shared by the option queries below. in[3] and in[0] change between calls, and
    // out is not cleared between them.
    kb1dirprod::State s;
    std::array<std::int32_t, 4> in{};
    std::array<std::int32_t, 10> out{};
    in[3] = 2;
    ASSERT_EQ(kb1modv::kb1optmodv(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], unit_word("MASS"));
    in[0] = 11;
    ASSERT_EQ(kb1modv::kb1optmodv(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out[5], unit_word("DEG "));
    EXPECT_EQ(out[8], 100);
    in[0] = 1;
    ASSERT_EQ(kb1ashx::kb1optashx(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ((std::array<std::int32_t, 3>{out[7], out[8], out[9]}), (std::array<std::int32_t, 3>{100, 1, 1}));
    ASSERT_EQ(kb1sstx::kb1optsstx(s, unit_word("INFO"), {}, out), 0);
    EXPECT_EQ(out[2], unit_word("TEMP"));
    // With in[3] = 6, CLDX answers the KEYS query with -1, and OBSX refuses a BRKP query.
    in[3] = 6;
    EXPECT_EQ(kb1cldx::kb1optcldx(s, unit_word("KEYS"), in, out), -1);
    EXPECT_EQ(kb1obsx::kb1optobsx(s, unit_word("BRKP"), in, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
