// "VAS " calibration: tables of "VASTBLS" chosen by unit, band and the offset code of the
// line's prefix entry, indexed from its zero count; the file made by the command
// "VASTBL" (a stub "vastbl.k" along PATH) when it is missing; the refused lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AaaCalBlock.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/VasTableFile.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImStartup.hpp"
#include "imago/kb1vas.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using ImCalContract::unit_word;
using area_writer::VasTable;
using area_writer::VissrPrefixEntry;

// A table whose entries name their kind, band and offset.
VasTable table(std::int32_t kind, std::int32_t band, std::int32_t offset)
{
    VasTable t{kind, band, offset, {}};
    for (std::size_t i = 0; i < t.values.size(); ++i)
        t.values[i] = 100000 * kind + 1000 * band + 100 * (offset + 5) + static_cast<std::int32_t>(i % 97);
    return t;
}

// Stored 2-byte values of a line.
const std::vector<std::uint32_t> kValues{0, 50, 99, 100, 107, 108, 500, 4000, 32000};

class VasCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        area_test::AreaTest::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        fs::create_directories(dir() / "bin");
        ::setenv("PATH", (dir() / "bin").c_str(), 1);
        restart();  // PATH is read at its first use in a process record
    }
    void TearDown() override
    {
        ::setenv("PATH", saved_path_.c_str(), 1);
        area_test::AreaTest::TearDown();
    }
    // The command "VASTBL": a script that copies the file made here into IMPATH, or fails.
    void stub(const std::vector<VasTable>& tables, bool fails = false)
    {
        const fs::path stage = dir() / "stage.bin";
        ASSERT_TRUE(area_writer::write_file(stage.string(), area_writer::vas_table_file(tables)));
        const fs::path script = dir() / "bin" / "vastbl.k";
        std::ofstream(script) << "#!/bin/sh\n"
                              << (fails ? std::string("exit 3\n")
                                        : "/bin/cp '" + stage.string() + "' '" + (dir() / "VASTBLS").string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // Area N: BANDS on one line (level map when more than one), the prefix ENTRIES.
    void area(std::int32_t n, const std::vector<std::int32_t>& bands, const std::vector<VissrPrefixEntry>& entries,
              const char* stored = "RAW ")
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, static_cast<std::int32_t>(kValues.size()), 2,
                                              static_cast<std::int32_t>(bands.size()));
        im.dir(3) = 30;
        im.dir(52) = area_writer::text_word("VAS ");
        im.dir(53) = area_writer::text_word(stored);
        if (bands.size() > 1)
            for (const std::int32_t b : bands) im.level_map.push_back(static_cast<std::uint8_t>(b));
        else
            im.dir(19) = 1 << (bands[0] - 1);
        const auto cal = area_writer::vissr_prefix_cal(entries);
        im.cal_bytes = cal.size();
        im.prefix_cal_value_bytes = 2;
        im.line_cal = {cal};
        for (const std::uint32_t v : kValues)
            for (std::size_t b = 0; b < bands.size(); ++b) im.values.push_back(v);
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    std::vector<std::int64_t> read(std::int32_t n, const char* unit, std::int32_t band, std::int32_t& status)
    {
        return cal_line::read_area_line(n, unit, band, kValues.size(), status);
    }
    static std::vector<std::int64_t> expected(const VasTable& t, std::int32_t zero)
    {
        std::vector<std::int64_t> v;
        for (const std::uint32_t x : kValues) {
            const std::int32_t i = std::max(static_cast<std::int32_t>(x) - zero, 0) / 8;
            v.push_back(i < 4096 ? t.values[static_cast<std::size_t>(i)] : 0);
        }
        return v;
    }

private:
    std::string saved_path_;
};

// A single-band area of band 8 whose entry 3 names channel 20: that entry's offset code
// (12: offset 4) and zero count; the missing file made by the command first.
TEST_F(VasCal, MissingFileMadeByTheCommand)
{
    stub({table(1, 8, 4), table(0, 8, 4)});
    area(1, {8}, {{2, 0, 3, 10}, {5, 0, 1, 20}, {20, 0, 12, 100}});
    ASSERT_FALSE(fs::exists(dir() / "VASTBLS"));
    std::int32_t status = 0;
    EXPECT_EQ(read(1, "TEMP", 8, status), expected(table(1, 8, 4), 100));
    EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
    EXPECT_TRUE(fs::exists(dir() / "VASTBLS"));
    EXPECT_EQ(read(1, "RAD ", 8, status), expected(table(0, 8, 4), 100));
    EXPECT_EQ(ImStartup::Imcodeget(), 0);
    ImAreaAccess::clsara(1);
}

// Multi-band areas: the entry by the level map; tables by kind, band and offset code.
TEST_F(VasCal, TablesByBandOffsetAndZeroCount)
{
    std::vector<VasTable> all;
    for (const std::int32_t kind : {0, 1, 2})
        for (const std::int32_t band : {3, 10})
            for (const std::int32_t offset : {-5, -2, 0, 5}) all.push_back(table(kind, band, offset));
    ASSERT_TRUE(area_writer::write_file((dir() / "VASTBLS").string(), area_writer::vas_table_file(all)));
    stub({}, true);  // the file is there: the command is not run
    area(2, {10, 3}, {{10, 0, 13, 40}, {27, 0, 2, 0}, {8, 0, 9, 9}});
    struct Case {
        const char* unit;
        std::int32_t band, kind, offset, zero;
    };
    const Case cases[] = {{"RAD ", 10, 0, 5, 40}, {"TEMP", 10, 1, 5, 40}, {"BRIT", 10, 2, 5, 40},
                          {"MODB", 3, 2, -2, 0},  {"TEMP", 3, 1, -2, 0}};
    for (const Case& k : cases) {
        std::int32_t status = 0;
        EXPECT_EQ(read(2, k.unit, k.band, status), expected(table(k.kind, k.band, k.offset), k.zero)) << k.unit << k.band;
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
    }
    EXPECT_EQ(ImStartup::Imcodeget(), 0);
    ImAreaAccess::clsara(2);
}

// Lines that cannot be calibrated, zero-filled; a file that can be neither read nor made
// sets the return code to 1.
TEST_F(VasCal, RefusedLines)
{
    stub({}, true);
    area(3, {13}, {{13, 0, 0, 0}, {1, 0, 0, 0}});  // band 13: no place in the file
    area(4, {8}, {{2, 0, 0, 0}, {0, 0, 0, 0}});    // no entry for band 8
    area(5, {8}, {{8, 0, 0, 0}}, "TEMP");          // stored temperatures
    area(6, {8}, {{8, 0, 0, 0}});                   // no file, and the command fails
    struct Case {
        std::int32_t n;
        const char* unit;
        std::int32_t band;
    };
    for (const Case& k : {Case{3, "BRIT", 13}, Case{4, "TEMP", 8}, Case{5, "BRIT", 8}, Case{6, "TEMP", 8}}) {
        std::int32_t status = 0;
        EXPECT_EQ(read(k.n, k.unit, k.band, status), std::vector<std::int64_t>(kValues.size(), 0)) << k.n;
        EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused) << k.n;
    }
    EXPECT_EQ(ImStartup::Imcodeget(), 1);
    EXPECT_NE(errors().find("Cannot create file VASTABL."), std::string::npos);
    for (const std::int32_t n : {3, 4, 5, 6}) ImAreaAccess::clsara(n);
}

TEST_F(VasCal, InitOffsetsAndWords)
{
    kb1vas::State s;
    struct Case {
        const char* cin;
        const char* cout;
        std::int32_t dst;
        std::int32_t result;
    };
    const Case cases[] = {{"RAW ", "TEMP", 1, -1}, {"RAW ", "TEMP", 2, 0}, {"RAW ", "RAD ", 2, -1}, {"RAW ", "RADX", 4, 0},
                          {"RAWX", "BRIT", 1, 0},  {"RAW ", "MODB", 1, 0}, {"ALB ", "BRIT", 1, -1}, {"RAW ", "ALB ", 4, -1}};
    for (const Case& k : cases) {
        const std::array<std::int32_t, 5> iopt{2, k.dst, unit_word(k.cout), 1, unit_word("VAS ")};
        EXPECT_EQ(kb1vas::kb1inivas(s, unit_word(k.cin), unit_word(k.cout), iopt), k.result) << k.cin << k.cout << k.dst;
    }
    EXPECT_EQ(kb1vas::table_offset(12, -99), 4);
    EXPECT_EQ(kb1vas::table_offset(5, 3), -5);
    EXPECT_EQ(kb1vas::table_offset(16, 3), 3);
    EXPECT_EQ(kb1vas::table_offset(-1, -2), 0);
    EXPECT_EQ(kb1vas::table_word(2, 7, 4), 2 * 540672 + 6 * 45056 + 9 * 4096);
}

}  // namespace

}  // namespace HESK_TEST_FILE
