// AREA file access: names, open and close with their table moves, options and
// calibration slots (on the test rows), line reads with their statuses, zero fills and
// untouched buffers, makara's worked example and a product-style write read back.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "area_test_support.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImAreaAccess;
using area_test::word;
using ImAreaFormat::AreaDirectory;

// Opening an area looks for a free calibration slot among as many as the dispatch has.
static_assert(ImAreaAccess::kCalSlots == ImSlotDispatch::kSlots);

// Each test starts from the base fixture's set-up and then installs the test calibration rows, so
// every calibration a test asks for goes through those rows until a restart.
class AreaAccessTest : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        area_test::use_test_rows();
    }
    // The table is process-wide, and open[i] is the table position i+1, not area i+1. After a
    // close, the later areas sit one position lower.
    static ImProcess::AreaState& st() { return ImProcess::process_state().areas; }
    // UNIT is always sent. SCAL and SPAC are added only when non-zero, so araopt gets a count of 1
    // to 3 options that matches the two vectors.
    void set_unit(std::int32_t area, const char* unit, std::int32_t scal = 0, std::int32_t spac = 0)
    {
        std::vector<std::string_view> names{"UNIT"};
        std::vector<std::int32_t> values{word(unit)};
        if (scal != 0) {
            names.push_back("SCAL");
            values.push_back(scal);
        }
        if (spac != 0) {
            names.push_back("SPAC ");
            values.push_back(spac);
        }
        araopt(area, static_cast<std::int32_t>(names.size()), names, values);
    }
    // A lone CALB option. It changes the calibration type without asking for a unit.
    void set_calb(std::int32_t area, const char* type)
    {
        const std::array<std::string_view, 1> names{"CALB"};
        const std::array<std::int32_t, 1> values{word(type)};
        araopt(area, 1, names, values);
    }
};

// A good number gives status 0 and "AREA" plus four digits (12 gives "AREA0012"). Numbers 0 and
// 10000 give status 1 and leave the string as it was.
TEST_F(AreaAccessTest, AreaNames)
{
    std::string name = "unchanged";
    EXPECT_EQ(aranam(12, name), 0);
    EXPECT_EQ(name, "AREA0012");
    name = "unchanged";
    EXPECT_EQ(aranam(0, name), 1);
    EXPECT_EQ(aranam(10000, name), 1);
    EXPECT_EQ(name, "unchanged");
}

// opnara returns the table position, which counts from 1. Opening an area that is already open
// returns its existing position.
TEST_F(AreaAccessTest, OpeningTheTableAndItsLimits)
{
    for (std::int32_t n = 1; n <= 6; ++n) write(n, area_test::small_area(n, 2, 4, 1, 1));
    EXPECT_EQ(opnara(1), 1);
    EXPECT_EQ(opnara(2), 2);
    // An open area keeps its directory: a changed file is not read again.
    write(1, area_test::small_area(1, 9, 4, 1, 1));
    EXPECT_EQ(opnara(1), 1);
    // The old directory is still in the table: the file now says 9 for W9, but the entry still
    // holds 2.
    EXPECT_EQ(st().open[0].dir(9), 2);
    EXPECT_EQ(st().open[0].dir(33), 1);
    // Areas 1 and 2 hold positions 1 and 2, so areas 3 to 6 land at the position equal to their
    // number, which fills six entries.
    for (std::int32_t n = 3; n <= 6; ++n) EXPECT_EQ(opna(n), n);
    EXPECT_EQ(stop_text([] { opnara(3); }),
              "Unknown command: OPNARA imABORT---ATTEMPT TO OPEN TOO MANY AREAS\n"
              "Unknown command: Program called imabort\n");
    // With six entries open, an open through opnara stops, and the count afterwards is still 6.
    // Closing a number that is not open changes nothing.
    clsara(77);  // not open: nothing
    EXPECT_EQ(st().count, 6);
}

// Each case spoils one directory word of area 9 and expects two stop lines: one naming the file,
// the word and its value, then the ARAOPT abort.
TEST_F(AreaAccessTest, TheDirectoryMustBeUsable)
{
    // The line before the stop names the file and the word that failed.
    struct Case {
        // The directory word number (W1, W2, ...), the value written into it, and the line
        // expected before the stop.
        int word;
        std::int32_t value;
        const char* line;
    };
    const Case cases[] = {{1, 1, "AREA0009: W1 = 1: is not 0"},
                          // W2 also tells the byte order: a 3 makes the file read
                          // reversed, so the word reads 3 x 2^24.
                          {2, 3, "AREA0009: W2 = 50331648: is not 4 or 5"},
                          {52, 0, "AREA0009: W52 = 0: names no calibration type"},
                          {52, ImAreaFormat::kMissingWord,
                           "AREA0009: W52 = 0x80808080 (missing): names no calibration type"}};
    for (const Case& c : cases) {
        area_writer::AreaImage im = area_test::small_area(9, 2, 4, 1, 1);
        im.dir(c.word) = c.value;
        write(9, im);
        EXPECT_EQ(stop_text([] { opnara(9); }), std::string("Unknown command: ") + c.line +
                                                    "\nUnknown command: ARAOPT imABORT---INVALID AREA= 9\n"
                                                    "Unknown command: Program called imabort\n")
            << "W" << c.word;
        // A failed open leaves no entry behind, so the next case also starts from an empty table.
        EXPECT_EQ(st().count, 0);
    }
    // An absent file holds no word.
    EXPECT_EQ(stop_text([] { opnara(10); }),
              "Unknown command: AREA0010: W1 = 0x80808080 (missing): is not 0\n"
              "Unknown command: ARAOPT imABORT---INVALID AREA= 10\nUnknown command: Program called imabort\n");
}

// After a plain open the options are precision 1, unit "RAW ", the file's type "VISR" and scale 1.
// A call with zero options leaves them as they are.
TEST_F(AreaAccessTest, OptionsWithoutCalibrationOnlyResize)
{
    write(5, area_test::small_area(5, 3, 6, 1, 1));
    ASSERT_EQ(opnara(5), 1);
    const auto& a = st().open[0];
    EXPECT_EQ(a.options.prec, 1);
    EXPECT_EQ(a.options.unit, word("RAW "));
    EXPECT_EQ(a.options.calb, word("VISR"));
    EXPECT_EQ(a.options.scal, 1);
    araopt(5, 0, {}, {});
    set_unit(5, "RAW ", 0, 2);  // UNIT = W53: no calibration
    // RAW with SPAC 2 takes no calibration slot, so slot 1 stays unbound.
    EXPECT_EQ(a.cal.slot, 0);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(1), 0);
    // Six values with SPAC 2 take exactly 12 bytes. Each value is widened into the 2 bytes at
    // offset 2e.
    std::vector<std::uint8_t> buf(12, 0xEE);
    ASSERT_EQ(redara(5, 2, 0, 6, 1, buf), kLineDelivered);
    for (std::int32_t e = 0; e < 6; ++e) EXPECT_EQ(area_test::load(buf.data() + 2 * e, 2), area_test::expected_value(1, 2, e, 0));
}

// The five areas get types GVAR, GVAR, MSG, MTST and AAA. The first two share one slot, so three
// types fill all the slots and the fifth area has no room.
TEST_F(AreaAccessTest, CalibrationSlotsAreSharedByTypeAndFreedOnClose)
{
    for (std::int32_t n = 1; n <= 5; ++n) write(n, area_test::small_area(n, 2, 4, 1, 1));
    const char* types[] = {"GVAR", "GVAR", "MSG ", "MTST", "AAA "};
    for (std::int32_t n = 1; n <= 5; ++n) {
        opnara(n);
        set_calb(n, types[n - 1]);
    }
    set_unit(1, "TEMP");
    set_unit(2, "TEMP");  // same type: same slot, not prepared again
    set_unit(3, "TEMP");
    set_unit(4, "TEMP");
    // Slots are handed out in order of first use: GVAR takes 1, MSG takes 2 and MTST takes 3.
    EXPECT_EQ(st().open[0].cal.slot, 1);
    EXPECT_EQ(st().open[1].cal.slot, 1);
    EXPECT_EQ(st().open[2].cal.slot, 2);
    EXPECT_EQ(st().open[3].cal.slot, 3);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(1), 2);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(2), 3);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(3), 4);
    // The GVAR slot was set up once per area.
    EXPECT_EQ(ImSlotDispatch::calibration_state<ImSlotDispatch::WordState>(1)->words[3], 2);
    EXPECT_NE(debug().find("USING CALIBRATION SLOT= 3"), std::string::npos);
    EXPECT_EQ(stop_text([this] { set_unit(5, "TEMP"); }),
              "Unknown command: ARAOPT imABORT- CAL SLOTS ARE FULL\nUnknown command: Program called imabort\n");
    // Only area 3 used the MSG slot, so closing it frees slot 2. Area 4 moves to position 3 and
    // keeps slot 3.
    clsara(3);  // frees slot 2; the later areas move down with their entries
    EXPECT_EQ(st().count, 4);
    EXPECT_EQ(st().open[2].number, 4);
    EXPECT_EQ(st().open[2].cal.slot, 3);
    EXPECT_EQ(st().open[3].number, 5);
    // The fifth area now gets the freed slot 2, which is bound afresh for its own type.
    set_unit(5, "TEMP");
    EXPECT_EQ(st().open[3].cal.slot, 2);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(2), 1);
}

TEST_F(AreaAccessTest, CalibrationStopsAndLineCalibration)
{
    write(7, area_test::small_area(7, 3, 5, 1, 2));
    opnara(7);
    set_calb(7, "XXXX");
    EXPECT_EQ(stop_text([this] { set_unit(7, "TEMP"); }),
              "Unknown command: ARAOPT imABORT---FAILED TO PREP SLOT= 1\nUnknown command: Program called imabort\n");
    // restart drops the session, so the test rows are installed again before the next open, just
    // as SetUp does.
    restart();
    area_test::use_test_rows();
    opnara(7);
    set_calb(7, "GVAR");
    EXPECT_EQ(stop_text([this] { set_unit(7, "NONE"); }),
              "Unknown command: Specified calibration is not available=NONE\nUnknown command: Program called imabort\n");

    // The built table: a type that does not offer the unit asked for refuses it (the radar
    // mosaic levels of WSI have no "TEMP").
    for (const char* type : {"WSI "}) {
        restart();
        ImSlotDispatch::use_calibration_rows({});
        opnara(7);
        set_calb(7, type);
        EXPECT_EQ(stop_text([this] { set_unit(7, "TEMP"); }),
                  "Unknown command: Specified calibration is not available=TEMP\nUnknown command: Program called imabort\n");
    }

    // Values + SCAL, from 1 to 4 bytes, for one band and for all bands.
    restart();
    area_test::use_test_rows();
    opnara(7);
    set_calb(7, "MSG ");
    // SCAL 1000 and SPAC 4 with ALL bands: 4 elements times 2 bands times 4 bytes is 32 bytes of
    // the 40-byte buffer. The bands of one element are stored next to each other, at offset 4 ×
    // (2e + p).
    set_unit(7, "TEMP", 1000, 4);
    std::vector<std::uint8_t> buf(40, 0);
    ASSERT_EQ(redara(7, 1, 1, 4, word("ALL "), buf), kLineDelivered);
    for (std::int32_t e = 0; e < 4; ++e)
        for (std::int32_t p = 0; p < 2; ++p)
            EXPECT_EQ(area_test::load(buf.data() + 4 * (2 * e + p), 4), 1000 + area_test::expected_value(1, 1, e + 1, p));
    EXPECT_EQ(ImSlotDispatch::calibration_state<ImSlotDispatch::WordState>(1)->words[4], 7);

    // A line the module refuses.
    set_calb(7, "TIRO");
    set_unit(7, "BRIT");
    EXPECT_EQ(redara(7, 0, 0, 5, 1, buf), kLineCalibrationRefused);
}

TEST_F(AreaAccessTest, LineReadsStatusesAndFills)
{
    area_writer::AreaImage im = area_test::small_area(8, 4, 8, 2, 3);
    im.dir(36) = 55;
    im.line_validity = {55, 56, 55, 55};
    im.doc_bytes = 4;
    im.level_map = {1, 2, 3};
    write(8, im);
    opnara(8);
    debug();
    std::vector<std::uint8_t> buf(64, 0xEE);
    const std::vector<std::uint8_t> untouched(64, 0xEE);

    // Starting at element 8 of an 8-element line leaves nothing to copy. The status says so and
    // the buffer keeps every 0xEE byte.
    EXPECT_EQ(redara(8, 0, 8, 4, 2, buf), kLineNoBytes);  // ELE = W10
    EXPECT_EQ(buf, untouched);
    EXPECT_EQ(debug(), "Unknown command* NUMBER OF BYTES REQUESTED IS\n");

    // Asking for 10 values from element 5 is cut to the 3 that exist. Only 6 bytes are written and
    // the other 58 keep 0xEE.
    EXPECT_EQ(redara(8, 0, 5, 10, 2, buf), kLineDelivered);  // ELE = W10 - 3: 3 values
    for (std::int32_t e = 0; e < 3; ++e) EXPECT_EQ(area_test::load(buf.data() + 2 * e, 2), area_test::expected_value(2, 0, e + 5, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 6, buf.end()), std::vector<std::uint8_t>(58, 0xEE));

    std::fill(buf.begin(), buf.end(), 0xEE);
    // Only the bytes the request covers are zeroed: 5 values times 2 bytes is 10, and byte 10
    // keeps 0xEE.
    EXPECT_EQ(redara(8, 2, 0, 5, 4, buf), kLineNoBand);  // band 4 is not in the level map: 5 x SPAC zeros
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 10), std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(buf[10], 0xEE);

    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(redara(8, 1, 0, 5, word("ALL "), buf), kLineBadValidity);  // 5 x W14 x SPAC zeros
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 30), std::vector<std::uint8_t>(30, 0));
    EXPECT_EQ(buf[30], 0xEE);
    EXPECT_NE(debug().find("VALIDITY CODE MISMATCH ON LINE = 1"), std::string::npos);

    std::fill(buf.begin(), buf.end(), 0xEE);
    // The next test reads an area without a validity code and gets the off-area status for a line
    // past the end. Here the validity check reports first.
    EXPECT_EQ(redara(8, 4, 0, 5, 1, buf), kLineBadValidity);  // line W9: the zeroed prefix fails first
    EXPECT_NE(debug().find("REDPFX ---INVALID LINE NUMBER= 4"), std::string::npos);
    EXPECT_EQ(buf[0], 0);

    // Refused: a negative ELE would read the prefix; a buffer too small for the request.
    std::fill(buf.begin(), buf.end(), 0xEE);
    // A refusal writes nothing at all, as the comparison with the untouched copy shows.
    EXPECT_EQ(redara(8, 0, -2, 4, 1, buf), kLineRefused);
    // Eight values of all three bands at 2 bytes each need 48 bytes. A 47-byte view is refused and
    // a 48-byte view is filled.
    EXPECT_EQ(redara(8, 0, 0, 8, word("ALL "), std::span(buf).first(47)), kLineRefused);
    EXPECT_EQ(buf, untouched);
    EXPECT_EQ(redara(8, 0, 0, 8, word("ALL "), std::span(buf).first(48)), kLineDelivered);

    // Reading an area that was never opened stops the program instead of returning a status.
    EXPECT_EQ(stop_text([&] { redara(9, 0, 0, 1, 1, buf); }),
              "Unknown command: REDARA imABORT---REFERENCE TO UN-OPENED AREA= 9\nUnknown command: Program called imabort\n");
}

TEST_F(AreaAccessTest, LineOutsideAnAreaWithoutValidityCode)
{
    area_writer::AreaImage im = area_test::small_area(8, 2, 4, 1, 1);
    im.doc_bytes = 4;
    write(8, im);
    opnara(8);
    std::vector<std::uint8_t> buf(8, 0xEE);
    EXPECT_EQ(redara(8, 2, 0, 4, 1, buf), kLineOffArea);
    EXPECT_EQ(redara(8, -1, 0, 4, 1, buf), kLineOffArea);
    const std::string lines = debug();
    EXPECT_NE(lines.find("REDPFX ---INVALID LINE NUMBER= 2"), std::string::npos);
    EXPECT_NE(lines.find("OFF END OF AREA IN REDARA --- LINE = 2"), std::string::npos);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 4), std::vector<std::uint8_t>(4, 0));
}

// A file shorter than its directory says: lines past its end are zero-filled, with one
// warning naming the file, the sizes and the first such line.
TEST_F(AreaAccessTest, LinesPastTheEndOfTheFileAreZeroFilledWithOneWarning)
{
    // 10 lines of 100 two-byte values. The directory counts 256 + 10 × 200 = 2256 bytes.
    area_writer::AreaImage im = area_test::small_area(6, 10, 100, 2, 1);  // lines of 200 bytes
    std::vector<std::uint8_t> bytes = area_writer::build_area(im);
    bytes.resize(256 + 200 * 6 + 50);  // line 6 is cut, lines 7 to 9 missing
    write_bytes(6, bytes);
    opnara(6);
    std::vector<std::uint8_t> buf(200, 0xEE);
    EXPECT_EQ(redara(6, 5, 0, 100, 1, buf), kLineDelivered);
    // Twenty 2-byte values need bytes 1456 to 1495, which are all inside the 1506 bytes, so the
    // read succeeds and no warning is printed.
    EXPECT_EQ(redara(6, 6, 0, 20, 1, buf), kLineDelivered);  // the first 40 bytes are in the file
    EXPECT_EQ(errors(), "");
    // A line that runs past the end of the file is zero-filled in full (200 bytes), not partly
    // copied.
    EXPECT_EQ(redara(6, 6, 0, 100, 1, buf), kLinePastEnd);
    EXPECT_EQ(buf, std::vector<std::uint8_t>(200, 0));
    EXPECT_EQ(redara(6, 9, 0, 100, 1, buf), kLinePastEnd);
    EXPECT_EQ(errors(), "Unknown command: REDARA WARNING: AREA0006 holds 1506 bytes, its directory says 2256; "
                        "lines from line 6 on past the end of the file are zero-filled\n");
}

// Area 3 gets GVAR with scale 5, and one read fills its track buffer. The test then checks that
// closing area 1 carries all of this down to position 2.
TEST_F(AreaAccessTest, ClosingMovesTheLaterAreasDownWithTheirState)
{
    for (std::int32_t n = 1; n <= 3; ++n) write(n, area_test::small_area(n, 3, 4, 1, 1));
    for (std::int32_t n = 1; n <= 3; ++n) opnara(n);
    set_calb(3, "GVAR");
    set_unit(3, "TEMP", 5);
    std::vector<std::uint8_t> buf(8, 0);
    redara(3, 1, 0, 4, 1, buf);
    const std::vector<std::uint8_t> track = st().open[2].track.buffer;
    clsara(1);
    EXPECT_EQ(st().count, 2);
    EXPECT_EQ(st().open[1].number, 3);
    EXPECT_EQ(st().open[1].options.scal, 5);
    EXPECT_EQ(st().open[1].cal.slot, 1);
    EXPECT_EQ(st().open[1].track.area, 3);
    EXPECT_EQ(st().open[1].track.buffer, track);
    // The freed last position is cleared: its number, slot and track area are all 0.
    EXPECT_EQ(st().open[2].number, 0);
    EXPECT_EQ(st().open[2].cal.slot, 0);
    EXPECT_EQ(st().open[2].track.area, 0);
    // Area 3 is still open at position 2. Area 1 is appended at position 3 with a fresh track.
    EXPECT_EQ(opnara(3), 2);
    EXPECT_EQ(opnara(1), 3);  // opened again: a fresh directory and empty caches
    EXPECT_EQ(st().open[2].track.area, 0);
}

TEST_F(AreaAccessTest, CalbFromTheCommandLineOverridesTheAreasType)
{
    write(4, area_test::small_area(4, 2, 4, 1, 1));
    // A CALB given on the parsed command line is stored before the open. opnara then takes GVAR in
    // place of the file's own VISR.
    ASSERT_EQ(ImCmdModel::M0cmdput(ImCmdParse::Imargparse("TST CALB=GVAR", nullptr, nullptr)), 0);
    opnara(4);
    EXPECT_EQ(st().open[0].options.calb, word("GVAR"));
    set_unit(4, "TEMP");
    // The binding matches the one a GVAR area got in the slot test above.
    EXPECT_EQ(ImSlotDispatch::calibration_binding(1), 2);
}

// The file is written in swapped byte order. The navigation words start at offset 256, after the
// directory.
TEST_F(AreaAccessTest, BlocksByOffsetReturnTheirStatus)
{
    area_writer::AreaImage im = area_test::small_area(3, 2, 4, 1, 1);
    im.order = area_writer::ByteOrder::Swapped;
    im.nav = {word("GVAR"), 1000, -5};
    write(3, im);
    std::array<std::int32_t, 3> nav{};
    // araget returns 0 and the words in the host's order.
    EXPECT_EQ(araget(3, 256, 12, nav.data()), 0);
    EXPECT_EQ(nav, (std::array<std::int32_t, 3>{word("GVAR"), 1000, -5}));
    std::array<std::uint8_t, 8> tail{};
    // The read asks for 4 bytes beyond the file and returns -1. Those bytes come back as 0x80, the
    // byte of the missing word.
    EXPECT_EQ(araget(3, 256 + 12 + 8 * 2 - 4, 8, tail.data()), -1);  // reaches past the end
    EXPECT_EQ(tail[7], 0x80);
    // Area number 0 gives status 1.
    EXPECT_EQ(araget(0, 0, 4, tail.data()), 1);

    // araput keeps the file's order and leaves the caller's words alone.
    const std::array<std::int32_t, 2> put{word("MSG "), 7};
    // Writing and reading back gives the same words, so araput writes in the file's swapped order
    // without swapping the caller's array in place.
    EXPECT_EQ(araput(3, 260, 8, put.data()), 0);
    EXPECT_EQ(put[1], 7);
    EXPECT_EQ(araget(3, 260, 8, nav.data()), 0);
    EXPECT_EQ(nav[0], word("MSG "));
    EXPECT_EQ(nav[1], 7);
    // An area number out of range stops araput and names the number in the stop line.
    EXPECT_NE(stop_text([&] { araput(10000, 0, 8, put.data()); }).find("INVALID AREA #=  10000"), std::string::npos);
}

TEST_F(AreaAccessTest, MakaraWorkedExample)
{
    AreaDirectory d;
    d(2) = 4;
    d(9) = 3;
    d(10) = 101;
    d(11) = 1;
    d(14) = 1;
    d(16) = 9;
    d(34) = 256;
    d(49) = 3;
    d(51) = 2;
    d(52) = word("PRD ");
    d(53) = word("BRIT");
    d(64) = 4;
    // The clock is read before and after makara, so the stamp can be checked even if a second or a
    // day turns over during the call.
    const std::time_t before = std::time(nullptr);
    makara(12, d);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(d(10), 104);
    EXPECT_EQ(d(51), 5);
    EXPECT_EQ(d(15), 8);
    EXPECT_EQ(d(16), 0);
    EXPECT_EQ(d(64), 0);
    std::tm t{};
    gmtime_r(&before, &t);
    // Day words are tm_year × 1000 + day of year. For example, tm_year 124 on its first day gives
    // 124001. Time words are hhmmss in UTC.
    const std::int32_t day0 = t.tm_year * 1000 + t.tm_yday + 1;
    const std::int32_t hms0 = t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec;
    gmtime_r(&after, &t);
    const std::int32_t day1 = t.tm_year * 1000 + t.tm_yday + 1;
    const std::int32_t hms1 = t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec;
    EXPECT_TRUE((d(17) == day0 && d(18) >= hms0) || (d(17) == day1 && d(18) <= hms1)) << d(17) << " " << d(18);
    AreaDirectory back;
    // Reading the directory back gives all of d's words, so makara wrote the directory it changed
    // in place.
    readd(12, back);
    EXPECT_EQ(back.v, d.v);

    // Sizes in 64 bits: a product beyond 32-bit offsets is refused, not wrapped.
    d(9) = 70000;
    d(10) = 70000;
    // The size follows 256 + 70000 lines × (8 + 70000 one-byte values) = 4900560256, with W15
    // still 8 from the call above. That is more than 2^32 (4294967296).
    EXPECT_EQ(stop_text([&] { makara(13, d); }),
              "Unknown command: MAKARA imABORT---INVALID IMAGE SIZE= 4900560256\nUnknown command: Program called imabort\n");
    EXPECT_NE(stop_text([&] { makara(0, d); }).find("MAKARA imABORT--- INVALID AREA#="), std::string::npos);
}

// The product writer's road: makara, opnara, the input's navigation copied with araget
// and araput, each line's level map and values with araput, clsara; read back.
TEST_F(AreaAccessTest, ProductStyleWriteReadsBack)
{
    // The input has 3 lines, 5 elements, 1 byte and 1 band, in swapped order, with four navigation
    // words. Its directory is the starting point for the product.
    area_writer::AreaImage in = area_test::small_area(2, 3, 5, 1, 1);
    in.order = area_writer::ByteOrder::Swapped;
    in.nav = {word("MSG "), 11, 22, 33};
    write(2, in);
    AreaDirectory d;
    readd(2, d);
    d(9) = 3;
    d(10) = 6;
    d(11) = 1;
    d(14) = 2;
    d(36) = 0;
    d(49) = 0;
    d(50) = 0;
    d(51) = 2;
    d(52) = word("PRD ");
    d(53) = word("BRIT");
    // With two bands, makara sets W15 to 4, which is the room for the 4-byte level map at the
    // start of each line.
    makara(30, d);
    ASSERT_EQ(d(15), 4);
    opnara(30);
    // n is every byte between W35 and the data start W34. Reading area 2 at the product's W35
    // relies on the two files placing this block at the same offset.
    const std::int32_t n = d(34) - d(35);
    std::vector<std::uint8_t> nav(static_cast<std::size_t>(n));
    EXPECT_EQ(araget(2, d(35), n, nav.data()), 0);
    araput(30, d(35), n, nav.data());
    // Each line is 4 prefix bytes plus 6 elements × 2 bands = 16 bytes.
    const std::int32_t line_size = d(15) + d(10) * d(14);
    for (std::int32_t l = 0; l < 3; ++l) {
        const std::array<std::uint8_t, 4> map{1, 2, 0, 0};
        araput(30, d(34) + l * line_size, 4, map.data());
        std::vector<std::uint8_t> data(12);
        for (std::int32_t e = 0; e < 6; ++e)
            for (std::int32_t b = 0; b < 2; ++b) data[static_cast<std::size_t>(2 * e + b)] = static_cast<std::uint8_t>(10 * l + e + 100 * b);
        araput(30, d(34) + l * line_size + 4, 12, data.data());
    }
    clsara(30);
    EXPECT_EQ(ImAreaAccess::isafmt(30), 0);
    // Reopening after the close reads the directory again from the file, so the check covers what
    // actually reached the disk.
    opnara(30);
    std::array<std::int32_t, 4> nav_back{};
    EXPECT_EQ(araget(30, d(35), 16, nav_back.data()), 0);
    EXPECT_EQ(nav_back, (std::array<std::int32_t, 4>{word("MSG "), 11, 22, 33}));
    std::vector<std::uint8_t> buf(6);
    for (std::int32_t l = 0; l < 3; ++l) {
        for (std::int32_t b = 1; b <= 2; ++b) {
            // One band at a time: the level map {1, 2} lets redara pull band b out of the
            // interleaved pairs.
            ASSERT_EQ(redara(30, l, 0, 6, b, buf), kLineDelivered);
            for (std::int32_t e = 0; e < 6; ++e) EXPECT_EQ(buf[static_cast<std::size_t>(e)], 10 * l + e + 100 * (b - 1));
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
