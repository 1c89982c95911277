// Format detection and the KLM data-set headers of the Level 1B reader, on file bytes
// the tests lay out themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "hesk_test_support.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

// 1 on a little-endian host and 0 otherwise; it is the host-order flag handed to check_header and
// put into ReaderState.little_endian before each reader runs.
constexpr std::int32_t kHostFlag = std::endian::native == std::endian::little ? 1 : 0;

// A record laid out byte by byte, big-endian.
struct Bytes {
    // The record bytes, all zero until a setter writes over them.
    std::vector<std::uint8_t> b;
    explicit Bytes(std::size_t n) : b(n, 0) {}
    // Every setter returns *this so fields chain in one expression, and every write goes through
    // at(), so an offset past the end throws std::out_of_range instead of writing outside the
    // buffer.
    Bytes& u8(std::size_t off, std::uint8_t v)
    {
        b.at(off) = v;
        return *this;
    }
    // Writes the low 16 bits of v, high byte first: 0x1234 gives 12 34, and a negative value keeps
    // its two's-complement form, so -1 gives FF FF.
    Bytes& be16(std::size_t off, std::int32_t v)
    {
        b.at(off) = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        b.at(off + 1) = static_cast<std::uint8_t>(v & 0xFF);
        return *this;
    }
    // Writes the low 32 bits of v, high byte first: 5400000 (0x5265C0) gives 00 52 65 C0.
    Bytes& be32(std::size_t off, std::int64_t v)
    {
        for (int i = 0; i < 4; ++i) b.at(off + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>((v >> (24 - 8 * i)) & 0xFF);
        return *this;
    }
    // Copies the characters only, with no terminator, so the bytes after the text keep what was
    // there before.
    Bytes& text(std::size_t off, const std::string& t)
    {
        for (std::size_t i = 0; i < t.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(t[i]);
        return *this;
    }
};

// An archive header (mark, bits, name, version and size texts in a blank text), then
// 512 bytes of data.
Bytes archive(char mark, const std::string& bits, const std::string& name, const std::string& version,
              const std::string& size)
{
    // The first 512 bytes are the header and start as spaces, so every field that is not written
    // reads as blank text; the data half stays zero. The mark goes at byte 21, the bits text at
    // 117, the name at 161, the version at 176 and the size at 181.
    Bytes a(1024);
    std::fill(a.b.begin(), a.b.begin() + 512, static_cast<std::uint8_t>(' '));
    a.u8(21, static_cast<std::uint8_t>(mark)).text(117, bits).text(161, name).text(176, version).text(181, size);
    return a;
}

// Site code at byte 0, the version as a big-endian 16-bit value at 4 and the data type at 76;
// everything else stays zero.
Bytes klm_start(const std::string& site, std::int32_t version, std::int32_t dataType)
{
    Bytes a(1024);
    a.text(0, site).be16(4, version).be16(76, dataType);
    return a;
}

// A POD header start: spacecraft id, data type in bits 4 to 6, the start year in the
// top seven bits of byte 2.
Bytes pod_start(std::uint8_t id, std::int32_t dataType, std::int32_t year2)
{
    // The data type is shifted into the high nibble of byte 1, so type 2 becomes 0x20. The year is
    // shifted left one bit into byte 2, so 90 becomes 0xB4.
    Bytes a(1024);
    a.u8(0, id).u8(1, static_cast<std::uint8_t>(dataType << 4)).u8(2, static_cast<std::uint8_t>(year2 << 1)).u8(3, 5);
    return a;
}

// Each test gets a fresh directory from SetUp, and TearDown removes it with everything written
// into it.
class AvhrrHeaderFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = hesk_test::make_test_dir(); }
    void TearDown() override { hesk_test::fs::remove_all(dir_); }
    // Every call without a name writes the same file, so the cases of one test overwrite each
    // other's bytes in turn.
    std::string write(const std::vector<std::uint8_t>& bytes, const std::string& name = "orbit.l1b")
    {
        const auto p = (dir_ / name).string();
        hesk_test::write_values(dir_ / name, bytes);
        return p;
    }
    hesk_test::fs::path dir_;
};

}  // namespace

// ---------------------------------------------------------------------------------
// Detection

TEST_F(AvhrrHeaderFile, DetectionByFirstBytes)
{
    // The text the archive headers carry at byte 161; "VOND Level 1a v" in its place is refused.
    const std::string name = "VOND Level 1b v";
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t version, size;  // expected when accepted
        std::string refusal;         // message, or "" when accepted
        std::string before = "";     // a line printed before the refusal
        std::string after = "";      // detail after the path
    };
    // Accepted versions are reported, not copied: archive version 4 and KLM version 4 come back as
    // 3, and KLM version 1 as 2. KLM sizes follow the data type, with GAC at 4608 and LAC, HRPT
    // and FRAC at 15872. Archive sizes are taken from the text itself and must lie between 808 and
    // 65536.
    const std::vector<Case> cases = {
        // Archive headers: each mark, versions, sizes and their bounds.
        {"archive A v2", archive('A', "10", name, "2", "  4608"), 2, 4608, ""},
        {"archive S v3", archive('S', "10", name, "   3", "15872 "), 3, 15872, ""},
        {"archive N v4", archive('N', "10", name, "4", "15872"), 3, 15872, ""},
        {"archive v5", archive('A', "10", name, "5", "4608"), 5, 4608, ""},
        {"archive smallest size", archive('A', "10", name, "3", "808"), 3, 808, ""},
        {"archive largest size", archive('A', "10", name, "3", "65536"), 3, 65536, ""},
        {"archive size below the header fields", archive('A', "10", name, "3", "807"), 0, 0,
         "Size of records out of range", "", " (807 bytes)"},
        {"archive size too large", archive('A', "10", name, "3", "65537"), 0, 0, "Size of records out of range", "",
         " (65537 bytes)"},
        {"archive size negative", archive('A', "10", name, "3", "-4608"), 0, 0, "Size of records out of range", "",
         " (-4608 bytes)"},
        {"archive size not a number", archive('A', "10", name, "3", "4608x"), 0, 0, "Cannot parse size of records"},
        {"archive 12 bits", archive('A', "12", name, "3", "4608"), 0, 0, "Data file not in 10 bit format"},
        {"archive bits not a number", archive('A', "1x", name, "3", "4608"), 0, 0, "Cannot parse format bit no"},
        {"archive other format", archive('A', "10", "VOND Level 1a v", "3", "4608"), 0, 0, "Not VOND Level 1b data"},
        {"archive version 1", archive('A', "10", name, "1", "4608"), 0, 0, "Version Number out of range"},
        {"archive version 6", archive('A', "10", name, "6", "4608"), 0, 0, "Version Number out of range"},
        {"archive version not a number", archive('A', "10", name, "v3", "4608"), 0, 0, "Cannot parse version number"},
        // KLM: the five sites, versions 0 to 6, data types.
        {"CMS v1 LAC", klm_start("CMS", 1, 1), 2, 15872, ""},
        {"NSS v3 GAC", klm_start("NSS", 3, 2), 3, 4608, ""},
        {"NSS v5 FRAC", klm_start("NSS", 5, 13), 5, 15872, ""},
        {"DSS v2 GAC", klm_start("DSS", 2, 2), 2, 4608, ""},
        {"WLP v3 HRPT", klm_start("WLP", 3, 3), 3, 15872, ""},
        {"UKM v4 FRAC", klm_start("UKM", 4, 13), 3, 15872, ""},
        {"CMS v5 GAC", klm_start("CMS", 5, 2), 5, 4608, ""},
        {"KLM v0", klm_start("CMS", 0, 2), 0, 0, "Version Number out of range", " Version =  0"},
        {"KLM v6", klm_start("UKM", 6, 2), 0, 0, "Version Number out of range", " Version =  6"},
        {"KLM data type 4", klm_start("DSS", 3, 4), 0, 0, "Data types out of range"},
        {"KLM data type 0", klm_start("DSS", 3, 0), 0, 0, "Data types out of range"},
        // Site codes compare exactly: "cms" is read as POD, whose data type in byte 1
        // ('m', 0x6D) is 6; so is an unknown site ('Y', 0x59: 5). The refusal shows the
        // three bytes as text.
        {"lower-case site is POD", klm_start("cms", 3, 2), 0, 0, "Data types out of range", "",
         " (bytes 0-2 \"cms\")"},
        {"unknown site is POD", klm_start("XYZ", 3, 2), 0, 0, "Data types out of range", "", " (bytes 0-2 \"XYZ\")"},
        // POD: spacecraft 1 and the year test, other spacecraft, data types.
        {"POD id 1 year 90", pod_start(1, 2, 90), 0, 3220, ""},
        {"POD id 1 year 91", pod_start(1, 1, 91), 1, 14800, ""},
        {"POD id 1 year 69 is 2069", pod_start(1, 3, 69), 1, 14800, ""},
        {"POD id 3 year 90", pod_start(3, 2, 90), 1, 3220, ""},
        {"POD data type 0", pod_start(3, 0, 95), 0, 0, "Data types out of range", "",
         " (bytes 0-2 \"\\x03\\x00\\xBE\")"},  // year 95 in byte 2: 95 x 2 = 0xBE
        {"POD data type 4", pod_start(3, 4, 95), 0, 0, "Data types out of range", "",
         " (bytes 0-2 \"\\x03@\\xBE\")"},  // 4 << 4 = 0x40, '@'
    };

    // Each case rewrites the same orbit.l1b and opens a new reader on it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = write(c.bytes.b);
        hesk::bin::HostStreamReader unit;
        ASSERT_TRUE(unit.open(path));
        // The -7 sentinels show whether check_header wrote its outputs; they are checked only when
        // the case is accepted.
        std::int32_t version = -7, size = -7;
        Capture cap;
        // Accepted cases expect stop status -999 and refused ones 1; the Capture above collects
        // everything printed during the call.
        const auto stop = stop_of([&] { L1b::check_header(unit, version, size, kHostFlag); });
        if (c.refusal.empty()) {
            EXPECT_EQ(stop.status, -999);
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(size, c.size);
            // An accepted archive header leaves the reader at byte 512, where the data starts. KLM
            // and POD files are left at byte 0, so the first record can be read again in full.
            EXPECT_EQ(unit.position(), c.bytes.b[21] == 'A' || c.bytes.b[21] == 'S' || c.bytes.b[21] == 'N' ? 512u : 0u);
            EXPECT_EQ(cap.out.str(), "");
        } else {
            EXPECT_EQ(stop.status, 1);
            // A refusal prints "  ERROR: ", the reason, the path and the detail, wrapped by
            // error_lines under Check_Header. For KLM version refusals the version line comes
            // first.
            auto expected = error_lines("  ERROR: " + c.refusal + " " + path + c.after, "Check_Header");
            if (!c.before.empty()) expected.insert(expected.begin(), c.before);
            EXPECT_EQ(cap.lines(), expected);
        }
    }
}

TEST_F(AvhrrHeaderFile, DetectionNeedsFiveHundredTwelveBytes)
{
    // Zero bytes and one byte short of 512 both fail on the first 512-byte read.
    for (const std::size_t n : {0u, 511u}) {
        SCOPED_TRACE(n);
        // The bytes start like a KLM record, but the failure is still reported as an ARCHIVE
        // header read, because 512 bytes are read before the format is decided.
        Bytes b = klm_start("CMS", 3, 2);
        b.b.resize(n);
        const auto path = write(b.b);
        hesk::bin::HostStreamReader unit;
        ASSERT_TRUE(unit.open(path));
        std::int32_t version = 0, size = 0;
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::check_header(unit, version, size, kHostFlag); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Reading ARCHIVE Header " + path, "Check_Header"));
    }
}

// A KLM record needs at least 4160 bytes for data kind 1 and 15496 for data kind 2. Format
// versions 0 and 1 pass at 808 bytes, so no minimum is checked for them here.
TEST(AvhrrRecordSize, KlmRecordMustHoldWhatItsParserReads)
{
    struct Case {
        std::int32_t formatVersion, dataKind, size;
        bool refused;
    };
    // One byte under each minimum is refused for format versions 2, 3 and 5 alike. Kind 2 in a
    // 4608-byte record is refused because 4608 is below 15496.
    const Case cases[] = {{3, 1, 4160, false},  {3, 1, 4159, true},  {2, 1, 4159, true}, {5, 2, 15496, false},
                          {5, 2, 15495, true},  {3, 2, 4608, true},  {2, 2, 15872, false},
                          {1, 2, 808, false},  // POD sizes never come from an archive header
                          {0, 1, 808, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.formatVersion) + " " + std::to_string(c.dataKind) + " " + std::to_string(c.size));
        Capture cap;
        const auto stop = stop_of([&] { L1b::check_record_size(c.formatVersion, c.dataKind, c.size, "/d/f.l1b"); });
        EXPECT_EQ(stop.status, c.refused ? 1 : -999);
        if (c.refused) {
            // The message names the minimum for the data kind: 4160 for kind 1 and 15496 for kind
            // 2.
            const std::string needed = c.dataKind == 1 ? "4160" : "15496";
            EXPECT_EQ(cap.lines(), error_lines("  ERROR: Size of records too small for the data /d/f.l1b (" +
                                                   std::to_string(c.size) + " bytes, at least " + needed + " needed)",
                                               "Load_Imagery"));
        }
    }
}

// ---------------------------------------------------------------------------------
// Day of the year

TEST(AvhrrDayNo, MonthAndDay)
{
    // Leap years follow the Gregorian rule: day 60 is 29 February in 2000 and 2004, but 1 March in
    // 1900, 2001 and 2100. Day 366 exists only in leap years, and a day past the year's end gives
    // month 0, day 0.
    struct Case {
        std::int32_t year, dayNo, month, day;
    };
    const Case cases[] = {{2001, 1, 1, 1},    {2001, 31, 1, 31},   {2001, 32, 2, 1},    {2001, 59, 2, 28},
                          {2001, 60, 3, 1},   {2004, 60, 2, 29},   {2004, 61, 3, 1},    {2001, 365, 12, 31},
                          {2001, 366, 0, 0},  {2004, 366, 12, 31}, {2004, 367, 0, 0},   {2000, 60, 2, 29},
                          {1900, 60, 3, 1},   {1900, 366, 0, 0},   {2100, 60, 3, 1},    {2000, 366, 12, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + " day " + std::to_string(c.dayNo));
        L1b::AvhrrTime t;
        t.year = c.year;
        // The -1 sentinels show that parse_dayno writes both outputs, including the 0, 0 case.
        std::int32_t month = -1, day = -1;
        L1b::parse_dayno(t, c.dayNo, month, day);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

// ---------------------------------------------------------------------------------
// KLM data-set headers

namespace {

// The integers a header holds; the expected values are derived from them.
struct KlmFields {
    // With these defaults, data type 2 comes back as data kind 1 in GAC format, and spacecraft 2
    // as AVHRR-16.
    std::int32_t version = 3, dataType = 2, spacecraft = 2, lines = 12345, headers = 1;
    // 5400000 ms is 1.5 hours.
    std::int32_t startYear = 2000, startDay = 23, startMs = 5400000;  // 01:30
    // Day 60 of the leap year 2000 is 29 February; 45000000 ms is 12.5 hours.
    std::int32_t endYear = 2000, endDay = 60, endMs = 45000000;      // 12:30, 29 February

    // The sign alternates with p and every (p, k) pair gets its own value, so a wrong offset shows
    // up; prt(2, 3) = -2307.
    static std::int32_t prt(int p, int k) { return (p % 2 ? 1 : -1) * (1000 * p + 100 * k + 7); }
    // Only j == 1 is positive, and channels 1 and 2 drop by 1700000. So ir(0, 1) = 2669365 and
    // ir(1, 2) = -(2669355 - 1700000 + 1000 + 20) = -970375.
    static std::int32_t ir(int c, int j) { return (j == 1 ? 1 : -1) * (2669355 - 1700000 * (c > 0) + 1000 * c + 10 * j); }
    // Odd k is negative: tel3(0, 1) = -100011; the largest magnitude, 1600055, needs the 32-bit
    // fields.
    static std::int32_t tel3(int t, int k) { return (k % 2 ? -1 : 1) * (100000 * (t + 1) + 11 * k); }
    // The values stay within 16 bits (at most 1000 + 1500 + 4 = 2504) because version 2 stores
    // them as 16-bit fields.
    static std::int32_t tel2(int t, int k) { return (k % 2 ? -1 : 1) * (1000 + 100 * t + k); }
    static std::int32_t solar(int i) { return 1390 + 7 * i; }
    static std::int32_t width(int i) { return 117 + 1000 * i; }
};

// The PRT coefficients are 4 x 6 16-bit fields from byte 200 with a stride of 12, so prt(2, 3)
// sits at 218. Solar irradiance and equivalent width alternate as 32-bit fields from 256. The IR
// constants are 3 x 3 32-bit fields from 280 with a stride of 12.
Bytes klm_header(const KlmFields& f, std::size_t recordSize)
{
    Bytes h(recordSize);
    h.text(0, "CMS").be16(4, f.version).be16(14, f.headers).be16(72, f.spacecraft).be16(76, f.dataType);
    h.be16(84, f.startYear).be16(86, f.startDay).be32(88, f.startMs);
    h.be16(96, f.endYear).be16(98, f.endDay).be32(100, f.endMs).be16(128, f.lines);
    for (int p = 1; p <= 4; ++p)
        for (int k = 0; k < 6; ++k) h.be16(static_cast<std::size_t>(200 + 12 * (p - 1) + 2 * k), KlmFields::prt(p, k));
    for (int i = 0; i < 3; ++i) {
        h.be32(static_cast<std::size_t>(256 + 8 * i), KlmFields::solar(i));
        h.be32(static_cast<std::size_t>(260 + 8 * i), KlmFields::width(i));
    }
    for (int c = 0; c < 3; ++c)
        for (int j = 1; j <= 3; ++j) h.be32(static_cast<std::size_t>(280 + 12 * c + 4 * (j - 1)), KlmFields::ir(c, j));
    // The telemetry layout follows the version: 16 blocks of six 32-bit fields (stride 24) from
    // version 3 on, and 16 blocks of five 16-bit fields (stride 12) before.
    if (f.version >= 3) {
        for (int t = 0; t < 16; ++t)
            for (int k = 0; k < 6; ++k) h.be32(static_cast<std::size_t>(424 + 24 * t + 4 * k), KlmFields::tel3(t, k));
    } else {
        for (int t = 0; t < 16; ++t)
            for (int k = 0; k < 5; ++k) h.be16(static_cast<std::size_t>(424 + 12 * t + 2 * k), KlmFields::tel2(t, k));
    }
    return h;
}

using Reader = void (*)(hesk::bin::HostStreamReader&, L1b::AvhrrHeaderData&, std::int32_t&, std::int32_t,
                        std::int32_t&, std::int32_t&, L1b::ReaderState&);

// Sentinels of -7 reveal outputs the reader never wrote; position is where the reader stands after
// the call.
struct HeaderResult {
    avhrr_test::Stop stop;
    std::vector<std::string> lines;
    L1b::AvhrrHeaderData header;
    std::int32_t dataKind = -7, avhrrNumber = -7, lineCount = -7;
    L1b::ReaderState state;
    std::uint64_t position = 0;
};

}  // namespace

class AvhrrKlmHeader : public AvhrrHeaderFile {
protected:
    // Writes `records` records of recordSize bytes (the header first) and runs the reader.
    HeaderResult run(Reader reader, const KlmFields& f, std::size_t recordSize, int records)
    {
        // The records after the header are filled with 0x55, so any of their bytes that gets read
        // differs from the zeros inside the header.
        Bytes file = klm_header(f, recordSize);
        file.b.resize(recordSize * static_cast<std::size_t>(records), 0x55);
        path_ = write(file.b);
        hesk::bin::HostStreamReader unit;
        EXPECT_TRUE(unit.open(path_));
        HeaderResult r;
        // The host-order flag must be in the state before the reader runs.
        r.state.little_endian = kHostFlag;
        Capture cap;
        // The record size goes to the reader as a 32-bit integer, the same value used to lay out
        // the file.
        r.stop = stop_of([&] {
            reader(unit, r.header, r.dataKind, static_cast<std::int32_t>(recordSize), r.avhrrNumber, r.lineCount,
                   r.state);
        });
        r.lines = cap.lines();
        r.position = unit.position();
        return r;
    }
    std::string path_;
};

// Runs the fixed field layout through the version 2 and version 3 readers and checks every decoded
// and scaled value.
TEST_F(AvhrrKlmHeader, FieldsAtTheirOffsetsWithTheirScaling)
{
    // Telemetry item i (1-based) is expected from header block kItems[i - 1], so items 1 and 9
    // both come from block 0.
    constexpr std::array<int, 10> kItems = {0, 1, 3, 11, 12, 13, 14, 15, 0, 9};
    // Version 3 telemetry scale per coefficient k; version 2 uses 0.01 for each of its five.
    const double kTel3Scale[6] = {1e-6, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        KlmFields f;
        f.version = version;
        // Two 4608-byte records are written, and the reader must stop after the first, at byte
        // 4608.
        const auto r = run(version == 3 ? L1b::read_data_headerv3 : L1b::read_data_headerv2, f, 4608, 2);
        ASSERT_EQ(r.stop.status, -999);
        EXPECT_EQ(r.dataKind, 1);
        EXPECT_EQ(r.avhrrNumber, 16);
        EXPECT_EQ(r.lineCount, 12345);
        EXPECT_EQ(r.position, 4608u);

        const auto& s = r.state;
        // Day 23 of 2000 resolves to 23 January.
        EXPECT_EQ((std::array{s.start_time.year, s.start_time.month, s.start_time.day, s.start_time.dayNo,
                              s.start_time.msecs}),
                  (std::array{2000, 1, 23, 23, 5400000}));
        EXPECT_EQ((std::array{s.end_time.year, s.end_time.month, s.end_time.day, s.end_time.dayNo, s.end_time.msecs}),
                  (std::array{2000, 2, 29, 60, 45000000}));

        const auto& h = r.header;
        // Each value the single-precision product of the stored integer and the
        // single-precision scale factor.
        auto scaled = [](std::int32_t v, double scale) { return static_cast<float>(v) * static_cast<float>(scale); };
        // The PRT scale is 10^-(2 + 3k): 1e-2 for k = 0, 1e-5 for k = 1, up to 1e-17 for k = 5.
        // prtCoefs is indexed from 1.
        for (int p = 1; p <= 4; ++p)
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(h.prtCoefs(p, k + 1), scaled(KlmFields::prt(p, k), std::pow(10.0, -(2 + 3 * k))))
                    << "PRT " << p << " power " << k;
        for (int c = 0; c < 3; ++c) {
            // The first IR constant is scaled by 0.01 for channel 1 and by 0.001 for channels 2
            // and 3.
            EXPECT_EQ(h.irConstants(c + 1, 1), scaled(KlmFields::ir(c, 1), c == 0 ? 0.01 : 0.001)) << c;
            EXPECT_EQ(h.irConstants(c + 1, 2), scaled(KlmFields::ir(c, 2), 1e-5)) << c;
            EXPECT_EQ(h.irConstants(c + 1, 3), scaled(KlmFields::ir(c, 3), 1e-6)) << c;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(h.solarIrradiance(i + 1), scaled(KlmFields::solar(i), 0.1));
            EXPECT_EQ(h.equivalentWidth(i + 1), scaled(KlmFields::width(i), 0.001));
        }
        for (int item = 1; item <= 10; ++item) {
            const int t = kItems[static_cast<std::size_t>(item - 1)];
            for (int k = 0; k < 6; ++k) {
                // Version 2 has no sixth coefficient, so it must read back as zero.
                const float expected = version == 3 ? scaled(KlmFields::tel3(t, k), kTel3Scale[k])
                                       : k < 5      ? scaled(KlmFields::tel2(t, k), 0.01)
                                                    : 0.0f;
                EXPECT_EQ(h.telemetryCoefs(k + 1, item), expected) << "item " << item << " coefficient " << k;
            }
        }
        // The telemetry polynomials take one item's six coefficients in order.
        EXPECT_EQ(L1b::telemetry_item(h, 4)[2], h.telemetryCoefs(3, 4));

        // The hour in 8 characters with 5 decimals: " 1.50000", "12.50000".
        std::vector<std::string> expected = {"Start Time 2000-01-23: 1.50000", "  End Time 2000-02-29:12.50000",
                                             " Dataset is from AVHRR-16"};
        // Only the version 3 reader announces the data type, and it does so before the times.
        if (version == 3) expected.insert(expected.begin(), " Data is in GAC format");
        EXPECT_EQ(r.lines, expected);
    }
}

TEST_F(AvhrrKlmHeader, DataTypesAndSpacecraft)
{
    struct Case {
        int version, dataType, spacecraft;
        std::int32_t dataKind, avhrrNumber;
        std::string announce;  // the data type line of the v3 reader, or the value before a refusal
        std::string refusal;
    };
    // Data type 1 maps to kind 2 (LAC), 2 to kind 1 (GAC) and 13 to kind 2 (FRAC). Spacecraft 4,
    // 2, 6, 7 and 8 map to AVHRR-15 to 19, and spacecraft 12 to -1, named Metop-A. The version 2
    // reader refuses spacecraft 8 and 12.
    const Case cases[] = {
        {3, 1, 4, 2, 15, " Data is in LAC format", ""},
        {3, 2, 2, 1, 16, " Data is in GAC format", ""},
        {3, 13, 6, 2, 17, " Data is in FRAC format", ""},
        {4, 2, 7, 1, 18, " Data is in GAC format", ""},
        {5, 2, 8, 1, 19, " Data is in GAC format", ""},
        {5, 2, 12, 1, -1, " Data is in GAC format", ""},
        {3, 3, 2, 0, 0, " 3", "Data not GAC/LAC/FRAC"},
        {3, 2, 3, 1, 0, " Data is in GAC format", "Invalid Satellite ID"},
        {2, 3, 2, 0, 0, "", "Data not GAC/LAC/HRPT"},
        {1, 13, 2, 0, 0, "", "Data not GAC/LAC/HRPT"},
        {1, 1, 4, 2, 15, "", ""},
        {2, 2, 7, 1, 18, "", ""},
        {2, 2, 8, 1, 0, "", "Invalid Satellite ID"},
        {2, 2, 12, 1, 0, "", "Invalid Satellite ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " type " + std::to_string(c.dataType) + " id " +
                     std::to_string(c.spacecraft));
        KlmFields f;
        f.version = c.version;
        f.dataType = c.dataType;
        f.spacecraft = c.spacecraft;
        const bool v3 = c.version >= 3;
        // 15872 bytes is large enough for any data kind, so only the type and spacecraft checks
        // can refuse.
        const auto r = run(v3 ? L1b::read_data_headerv3 : L1b::read_data_headerv2, f, 15872, 1);
        EXPECT_EQ(r.dataKind, c.dataKind);
        EXPECT_EQ(r.avhrrNumber, c.avhrrNumber);
        ASSERT_FALSE(r.lines.empty());
        if (v3) {
            EXPECT_EQ(r.lines.front(), c.announce);
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(r.stop.status, -999);
            const std::string name =
                c.avhrrNumber == -1 ? " Dataset is from Metop-A" : " Dataset is from AVHRR-" + std::to_string(c.avhrrNumber);
            EXPECT_EQ(r.lines.back(), name);
        } else {
            EXPECT_EQ(r.stop.status, 1);
            // The last three printed lines are the error block; announcements printed earlier are
            // not part of it.
            const auto tail = error_lines("  ERROR: " + c.refusal + " " + path_,
                                          v3 ? "Read_Data_HeaderV3" : "Read_Data_HeaderV2");
            ASSERT_GE(r.lines.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(r.lines.end() - 3, r.lines.end()), tail);
        }
    }
}

TEST_F(AvhrrKlmHeader, VersionRefusedByTheOtherReader)
{
    struct Case {
        Reader reader;
        int version;
        const char* routine;
    };
    // Each reader refuses the other's versions and version 0 with the same message.
    const Case cases[] = {{L1b::read_data_headerv3, 2, "Read_Data_HeaderV3"},
                          {L1b::read_data_headerv3, 0, "Read_Data_HeaderV3"},
                          {L1b::read_data_headerv2, 3, "Read_Data_HeaderV2"},
                          {L1b::read_data_headerv2, 0, "Read_Data_HeaderV2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " " + std::to_string(c.version));
        KlmFields f;
        f.version = c.version;
        const auto r = run(c.reader, f, 4608, 1);
        EXPECT_EQ(r.stop.status, 1);
        EXPECT_EQ(r.lines, error_lines("  ERROR: Version Number incorrect " + path_, c.routine));
    }
}

TEST_F(AvhrrKlmHeader, FurtherHeaderRecordsSkipped)
{
    struct Case {
        int version, headers, records;
        std::uint64_t position;  // in records; 0 when the read fails
    };
    // Version 3 and later skip to the end of the announced header records, and 0 headers counts as
    // 1. The version 2 reader stops after one record whatever the count. Three headers in a
    // two-record file fail.
    const Case cases[] = {{3, 3, 4, 3}, {3, 1, 4, 1}, {3, 0, 4, 1}, {5, 2, 2, 2}, {2, 3, 4, 1}, {3, 3, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " headers " + std::to_string(c.headers));
        KlmFields f;
        f.version = c.version;
        f.headers = c.headers;
        const auto r = run(c.version >= 3 ? L1b::read_data_headerv3 : L1b::read_data_headerv2, f, 4608, c.records);
        if (c.position > 0) {
            EXPECT_EQ(r.stop.status, -999);
            EXPECT_EQ(r.position, c.position * 4608u);
        } else {
            EXPECT_EQ(r.stop.status, 1);
            ASSERT_GE(r.lines.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(r.lines.end() - 3, r.lines.end()),
                      error_lines("  ERROR: Reading Header " + path_, "Read_Data_Headerv3"));
        }
    }
}

TEST_F(AvhrrKlmHeader, ShortFileAndBadRecordSizeRefused)
{
    KlmFields f;
    {
        // The file holds less than one record.
        Bytes file = klm_header(f, 4608);
        // 1000 bytes is less than one 4608-byte record, so the first record read fails.
        file.b.resize(1000);
        path_ = write(file.b);
        hesk::bin::HostStreamReader unit;
        ASSERT_TRUE(unit.open(path_));
        L1b::AvhrrHeaderData h;
        L1b::ReaderState st;
        st.little_endian = kHostFlag;
        std::int32_t kind = 0, number = 0, count = 0;
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::read_data_headerv3(unit, h, kind, 4608, number, count, st); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Reading Header " + path_, "Read_Data_Headerv3"));
    }
    // 0, 807 and 65537 lie outside the 808 to 65536 range, and the header is refused before
    // anything is read, so the short file from above is enough.
    for (const std::int32_t size : {0, 807, 65537}) {
        SCOPED_TRACE(size);
        hesk::bin::HostStreamReader unit;
        ASSERT_TRUE(unit.open(path_));
        L1b::AvhrrHeaderData h;
        L1b::ReaderState st;
        std::int32_t kind = 0, number = 0, count = 0;
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::read_data_headerv2(unit, h, kind, size, number, count, st); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Allocating Header " + path_ + " (record size " +
                                               std::to_string(size) + ")",
                                           "Read_Data_Headerv2"));
    }
}

}  // namespace HESK_TEST_FILE
