// Messages, big-endian fields, packed times and dates of the Level 1B reader.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

// The byte-order flag that matches the host, and the wrong one.
constexpr std::int32_t kHostFlag = std::endian::native == std::endian::little ? 1 : 0;
// The opposite of kHostFlag: passing it makes the readers take the bytes in reverse order, as the
// swap cases below show.
constexpr std::int32_t kWrongFlag = 1 - kHostFlag;

}  // namespace

// Each case runs out_warning or out_error under a capture. Blanks at the end of message, routine
// and source are dropped, and the detail follows after one blank only when withDetail is 1.
TEST(AvhrrMessages, LinesLaidOutAndErrorsStopWithStatusOne)
{
    struct Case {
        const char* what;
        bool warning;
        std::string message, routine, source;
        std::int32_t withDetail;
        std::string detail;
        std::string first;
    };
    const std::string src = "VOND_LoadAVHRRLevel1B";
    const std::vector<Case> cases = {
        {"plain error, trailing blanks dropped", false, "Version Number not recognised   ", "Load_Imagery  ", src + "  ",
         0, " ", "  ERROR: Version Number not recognised"},
        {"detail after one blank", false, "Opening File", "Load_Imagery", src, 1, "/data/orbit.l1b   ",
         "  ERROR: Opening File /data/orbit.l1b"},
        {"blank detail leaves one trailing blank", false, "ndata_new != ndata", "Load_Imagery", src, 1, " ",
         "  ERROR: ndata_new != ndata "},
        {"detail ignored without the switch", false, "Data not GAC", "Load_Imagery", src, 0, "ignored",
         "  ERROR: Data not GAC"},
        {"blank warning keeps the fixed text", true, "     ", "Copy_To_Img", src, 0, "", "  WARNING: "},
        {"warning with detail", true, "outData not filled with data", "Copy_OutData", src, 1, "x",
         "  WARNING: outData not filled with data x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Capture cap;
        const auto stop = stop_of([&] {
            if (c.warning)
                L1b::out_warning(c.message, c.routine, c.source, c.withDetail, c.detail);
            else
                L1b::out_error(c.message, c.routine, c.source, c.withDetail, c.detail);
        });
        // The expected lines name the routine without its trailing blanks, so they are cut here in
        // the same way.
        const std::string routine = c.routine.substr(0, c.routine.find_last_not_of(' ') + 1);
        EXPECT_EQ(cap.lines(), error_lines(c.first, routine));
        if (c.warning) {
            // stop_of reports -999 when the call returned without a stop.
            EXPECT_EQ(stop.status, -999) << "a warning returns";
        } else {
            // The stop carries status 1 and no text, which the program's end writes as "STOP 1".
            EXPECT_EQ(stop.status, 1);
            EXPECT_EQ(stop.text, "");
        }
    }
}

TEST(AvhrrMessages, CheckIosSilentOnZeroAndStopsOtherwise)
{
    {
        Capture cap;
        // Status 0 writes nothing and returns; any other status, negative or positive, stops with
        // status 1 and the usual error lines.
        EXPECT_NO_THROW(L1b::check_ios(0, "Allocating outData", "Allocate_OutData", L1b::kSource, 0, " "));
        EXPECT_EQ(cap.out.str(), "");
    }
    for (std::int32_t status : {1, -5, 12}) {
        Capture cap;
        const auto stop = stop_of([&] { L1b::check_ios(status, "Opening File", "Load_Imagery", L1b::kSource, 1, "f"); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Opening File f", "Load_Imagery"));
    }
}

TEST(AvhrrFields, BigEndianReadersAndTheByteOrderFlag)
{
    L1b::ReaderState state;
    // The flag is 1 on a little-endian host, and big_endian() agrees with it.
    L1b::set_big_little_endian(state);
    EXPECT_EQ(state.little_endian, kHostFlag);
    EXPECT_EQ(L1b::big_endian(), kHostFlag == 0);

    enum class Reader { Short, UShort, Int };
    struct Case {
        const char* what;
        Reader reader;
        std::vector<std::uint8_t> bytes;
        std::int32_t offset;
        std::int32_t flag;
        std::int64_t expected;
    };
    // With the host flag, each reader takes bytes most significant first from a zero-based offset:
    // {9, 9, 9, 1, 2} at offset 3 gives 0x0102. The signed readers sign-extend, so FF FF is -1 as
    // a short and 65535 unsigned.
    const std::vector<Case> cases = {
        {"FF FF unsigned", Reader::UShort, {0xFF, 0xFF}, 0, kHostFlag, 65535},
        {"FF FF signed", Reader::Short, {0xFF, 0xFF}, 0, kHostFlag, -1},
        {"80 00 00 00", Reader::Int, {0x80, 0x00, 0x00, 0x00}, 0, kHostFlag, std::numeric_limits<std::int32_t>::min()},
        {"word at an offset", Reader::Short, {9, 9, 9, 0x01, 0x02}, 3, kHostFlag, 0x0102},
        {"unsigned at an offset", Reader::UShort, {0, 0x80, 0x01}, 1, kHostFlag, 0x8001},
        {"int at an offset", Reader::Int, {7, 0x12, 0x34, 0x56, 0x78}, 1, kHostFlag, 0x12345678},
        {"wrong flag swaps a short", Reader::Short, {0x01, 0x02}, 0, kWrongFlag, 0x0201},
        {"wrong flag swaps an unsigned", Reader::UShort, {0xFF, 0x01}, 0, kWrongFlag, 0x01FF},
        {"wrong flag swaps an int", Reader::Int, {0x01, 0x02, 0x03, 0x04}, 0, kWrongFlag, 0x04030201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t got = 0;
        switch (c.reader) {
        // All three readers return into one int64, so signed and unsigned results compare against
        // the same expected column.
        case Reader::Short: got = L1b::header2short(c.offset, c.bytes, c.flag, "Test"); break;
        case Reader::UShort: got = L1b::header2ushort(c.offset, c.bytes, c.flag, "Test"); break;
        case Reader::Int: got = L1b::header2int(c.offset, c.bytes, c.flag, "Test"); break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Every refused read stops with status 1 and exactly three lines, the second naming the routine
// passed in.
TEST(AvhrrFields, ReadPastTheEndStopsNamingTheCaller)
{
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    std::string text = "abc";
    // With four bytes, each read falls outside them. An int from index 1 needs index 4, and so
    // does a short from 3. Index -1 lies before the start. Three characters from 2 need index 4. A
    // time code at position 1 needs six bytes.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"int overhanging the end", [&] { L1b::header2int(1, bytes, kHostFlag, "Read_Data_HeaderV3"); }},
        {"short just past the end", [&] { L1b::header2short(3, bytes, kHostFlag, "Read_Data_HeaderV3"); }},
        {"unsigned at a negative offset", [&] { L1b::header2ushort(-1, bytes, kHostFlag, "Read_Data_HeaderV3"); }},
        {"text too long", [&] { L1b::convert_int1_string(2, 3, bytes, text, "Read_Data_HeaderV3"); }},
        {"time code past the end",
         [&] {
             std::int32_t y, d, m;
             float h;
             L1b::parse_date_time(bytes, 1, y, d, h, m, kHostFlag, "Read_Data_HeaderV3");
         }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        Capture cap;
        EXPECT_EQ(stop_of(call).status, 1);
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 3u);
        // rfind from position 0 can only match at the start, so this checks that the first line
        // begins with the message.
        EXPECT_EQ(lines[0].rfind("  ERROR: Field beyond the end of the record", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "          SUBROUTINE Read_Data_HeaderV3");
    }
    // text was the target of the refused copy in the fourth case.
    EXPECT_EQ(text, "abc") << "a refused copy changes nothing";
    // The last bytes of the buffer can be read.
    EXPECT_EQ(L1b::header2short(2, bytes, kHostFlag, "Test"), 0x0304);
}

TEST(AvhrrFields, TextFromBytes)
{
    const std::vector<std::uint8_t> bytes = {'N', 'S', 'S', '.', 'G', 'H'};
    struct Case {
        const char* what;
        std::int32_t offset, count;
        std::string before, after;
    };
    // Offsets are zero-based: offset 3, count 3 copies ".GH". Characters beyond the count stay, a
    // shorter text grows to the count, and a count of 0 or below leaves the text alone.
    const std::vector<Case> cases = {
        {"count 0 changes nothing", 0, 0, "XYZ", "XYZ"},
        {"negative count changes nothing", 0, -2, "XYZ", "XYZ"},
        {"the rest keeps its characters", 0, 2, "XYZW", "NSZW"},
        {"whole text from an offset", 3, 3, "abc", ".GH"},
        {"a short text is lengthened", 1, 4, "q", "SS.G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before;
        L1b::convert_int1_string(c.offset, c.count, bytes, text, "Check_Header");
        EXPECT_EQ(text, c.after);
    }
}

TEST(AvhrrTimes, DataTypeAndPackedTimeCodes)
{
    // Each expected type equals bits 6 to 4 of the code: 0x8F gives 0, and both 0xF0 and 0x7A give
    // 7.
    for (const auto& [code, type] : std::vector<std::pair<std::uint8_t, std::int32_t>>{
             {0x20, 2}, {0x10, 1}, {0x30, 3}, {0x8F, 0}, {0xF0, 7}, {0x7A, 7}}) {
        EXPECT_EQ(L1b::parse_data_type(code), type) << int(code);
    }

    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;  // the six bytes of the time code
        std::int32_t year, dayNo, msecs;
    };
    // The last four bytes are read as one big-endian signed millisecond count with no limit to a
    // day. For example, 0x0A4CB800 is 172800000, two days, and FF FF FF FF is -1.
    const std::vector<Case> cases = {
        {"first byte 0x8C: 1970", {0x8C, 0x00, 0, 0, 0, 0}, 1970, 0, 0},
        {"first byte 0x8D, day 365", {0x8D, 0x6D, 0, 0, 0, 0}, 1970, 365, 0},
        {"first byte 0x8A: 2069", {0x8A, 0x05, 0, 0, 0, 10}, 2069, 5, 10},
        {"0x01 0x6D: day 365 of 2000", {0x01, 0x6D, 0x02, 0x93, 0x2E, 0x00}, 2000, 365, 0x02932E00},
        {"year 127 is 2027", {0xFE, 0x01, 0, 0, 0x03, 0xE8}, 2027, 1, 1000},
        {"milliseconds beyond a day pass unmasked", {0x00, 0x01, 0x0A, 0x4C, 0xB8, 0x00}, 2000, 1, 172800000},
        {"negative millisecond word", {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 2000, 1, -1},
        {"all zero", {0, 0, 0, 0, 0, 0}, 2000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The code at position 3 of a record, as in a POD scan line.
        std::vector<std::uint8_t> record = {0xAA, 0xBB};
        // The code sits after two filler bytes and is passed as position 3, so positions here
        // count from 1, unlike the offsets of the field readers.
        record.insert(record.end(), c.code.begin(), c.code.end());
        std::int32_t year = -1, dayNo = -1, msecs = -1;
        float hours = -1.0f;
        L1b::parse_date_time(record, 3, year, dayNo, hours, msecs, kHostFlag, "Parse_RecordV1");
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(dayNo, c.dayNo);
        EXPECT_EQ(msecs, c.msecs);
        // Hours must equal, exactly, the float product of the milliseconds and 2.777778e-7, which
        // is one over 3,600,000 in single precision.
        EXPECT_EQ(hours, static_cast<float>(c.msecs) * 2.777778e-7f);
    }
    // Two whole days of milliseconds give 48 hours, to single precision.
    std::int32_t y, d, m;
    float h;
    L1b::parse_date_time(std::vector<std::uint8_t>{0x00, 0x01, 0x0A, 0x4C, 0xB8, 0x00}, 1, y, d, h, m, kHostFlag, "T");
    // 172800000 ms is 48 hours; the tolerance allows a few single-precision steps.
    EXPECT_NEAR(h, 48.0f, 48.0f * 4e-7f);
}

TEST(AvhrrTimes, HrptTimeCode)
{
    // 86399999 ms = bits 26-20: 82, bits 19-10: 406, bits 9-0: 1023. Bits outside each
    // field are set to show that they are ignored.
    const std::array<std::int16_t, 4> words = {static_cast<std::int16_t>(0x400 | (365 << 1) | 1),
                                               static_cast<std::int16_t>(0x380 | 82), 406 | 0x400, 1023 | 0x800};
    // The fields give 82·2^20 + 406·2^10 + 1023 = 85983232 + 415744 + 1023 = 86399999, one
    // millisecond short of a day. The first word holds 365 shifted left by one, so the day is read
    // from above bit 0.
    std::int32_t dayNo = -1, msecs = -1;
    L1b::parse_hrpt_day_time(words, dayNo, msecs);
    EXPECT_EQ(dayNo, 365);
    EXPECT_EQ(msecs, 86399999);
}

TEST(AvhrrTimes, SecondsSinceTheBaseYear)
{
    using namespace std::chrono;
    // Counts the days between 1 January of two years with the std::chrono civil calendar, so the
    // expectations do not rest on the code's own leap-year rule.
    const auto days_between = [](int from, int to) {
        return static_cast<double>((sys_days{year{to} / January / 1} - sys_days{year{from} / January / 1}).count());
    };
    struct Case {
        const char* what;
        std::int32_t year, dayNo;
        float hours;
        std::int32_t base;
        double expected;
    };
    // Day 1 at hour 0 is the origin, so a date adds (dayNo - 1) days plus its hours: 1999 day 3 at
    // 6 h gives 2 + 0.25 = 2.25 days, though whole years before the base add nothing. The 2100
    // case spans a non-leap century year, 730 days.
    const std::vector<Case> cases = {
        {"start of the base year", 2000, 1, 0.0f, 2000, 0.0},
        {"366 days of 2000", 2001, 1, 0.0f, 2000, 366.0 * 86400.0},
        {"years before the base add nothing", 1975, 1, 0.0f, 2000, 0.0},
        {"before the base, day and hour still count", 1999, 3, 6.0f, 2000, 2.25 * 86400.0},
        {"noon of day 60 of 2004 from 1975", 2004, 60, 12.0f, 1975, (days_between(1975, 2004) + 59.5) * 86400.0},
        {"across 2100, no leap year", 2101, 1, 0.0f, 2099, days_between(2099, 2101) * 86400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(L1b::get_date_time(c.year, c.dayNo, c.hours, c.base), c.expected);
    }
}

TEST(AvhrrTimes, GreatCircleDistance)
{
    struct Case {
        const char* what;
        float lon1, lat1, lon2, lat2;
        double expected, tolerance;
    };
    const double pi = std::numbers::pi;
    // The expected distances use a sphere of radius 6400 km: half a great circle is 6400π and a
    // quarter is 3200π. Coincident points, including one near the pole, must give 0 and never NaN.
    const std::vector<Case> cases = {
        {"a point with itself", 123.4f, -45.6f, 123.4f, -45.6f, 0.0, 1e-3},
        {"near the pole with itself", 17.0f, 89.9999f, 17.0f, 89.9999f, 0.0, 1e-3},
        {"the origin with itself", 0.0f, 0.0f, 0.0f, 0.0f, 0.0, 0.0},
        {"antipodes", 10.0f, 30.0f, 190.0f, -30.0f, 6400.0 * pi, 6400.0 * pi * 1e-6},
        {"pole to pole", 0.0f, 90.0f, 0.0f, -90.0f, 6400.0 * pi, 6400.0 * pi * 1e-6},
        {"quarter of the equator", 0.0f, 0.0f, 90.0f, 0.0f, 3200.0 * pi, 3200.0 * pi * 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float d = -1.0f;
        L1b::greatcircledistance(c.lon1, c.lat1, c.lon2, c.lat2, d);
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.expected, c.tolerance);
    }
}

}  // namespace HESK_TEST_FILE
