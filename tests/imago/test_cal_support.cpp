// Calibration support: grey scales at their breakpoints, IBM floats (the format's
// patterns and a sweep encoded here), the HIRS and MSU constant searches and the HIRS
// coefficient record on small files written here, satellite numbers and word clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImCalSupport;

TEST(CalSupport, GreyScalesAtTheirBreakpoints)
{
    struct Case {
        float t;
        std::int32_t grey;
    };
    const Case gryscl_cases[] = {{242.0f, 176}, {241.9f, 177}, {100.0f, 255}, {340.0f, 0},   {330.0f, 0},
                                 {329.9f, 1},   {163.0f, 255}, {164.0f, 254}, {-1e30f, 255}, {1e30f, 0}};
    for (const Case& c : gryscl_cases) {
        std::int32_t grey = -99;
        gryscl(c.t, grey);
        EXPECT_EQ(grey, c.grey) << c.t;
    }
    const Case grysclmi_cases[] = {{250.0f, 115}, {249.5f, 116}, {307.5f, 0},  {307.4f, 1},
                                   {110.0f, 255}, {111.0f, 254}, {-1e30f, 255}, {1e30f, 0}};
    for (const Case& c : grysclmi_cases) {
        std::int32_t grey = -99;
        grysclmi(c.t, grey);
        EXPECT_EQ(grey, c.grey) << c.t;
    }
}

// Big-endian bytes of a pattern, as a file holds it.
std::uint32_t stored(std::uint32_t pattern)
{
    const unsigned char b[4] = {static_cast<unsigned char>(pattern >> 24), static_cast<unsigned char>(pattern >> 16),
                                static_cast<unsigned char>(pattern >> 8), static_cast<unsigned char>(pattern)};
    std::uint32_t w = 0;
    std::memcpy(&w, b, 4);
    return w;
}

float as_float(std::uint32_t word)
{
    float f = 0.0f;
    std::memcpy(&f, &word, 4);
    return f;
}

// IBM single precision of v: hex exponent E with |v| = F 16^E, 1/16 <= F < 1, the
// fraction F 2^24 truncated, exponent field E + 64.
std::uint32_t ibm(double v)
{
    if (v == 0.0) return 0;
    const std::uint32_t sign = v < 0 ? 0x80000000u : 0u;
    int p = 0;
    std::frexp(std::fabs(v), &p);  // |v| = m 2^p, 1/2 <= m < 1
    const int e = static_cast<int>(std::ceil(p / 4.0));
    const auto fraction = static_cast<std::uint32_t>(std::ldexp(std::fabs(v), 24 - 4 * e));
    return sign | (static_cast<std::uint32_t>(e + 64) << 24) | fraction;
}

TEST(CalSupport, FltconPatterns)
{
    struct Case {
        std::uint32_t pattern;
        float value;
    };
    const Case cases[] = {{0x41100000u, 1.0f},  {0xC1100000u, -1.0f},  {0x80000000u, 0.0f},   {0x00000000u, 0.0f},
                          {0x42640000u, 100.0f}, {0x3F800000u, 0.03125f}, {0x40800000u, 0.5f}, {0xC2FA8000u, -250.5f},
                          {0x46989680u, 1e7f}};
    std::vector<std::uint32_t> words;
    for (const Case& c : cases) words.push_back(stored(c.pattern));
    words.push_back(0x80808080u);
    fltcon(words.data(), static_cast<std::int32_t>(words.size()));
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(as_float(words[k]), cases[k].value) << std::hex << cases[k].pattern;
    EXPECT_EQ(words.back(), 0x80808080u);

    // n of 0 or below converts nothing.
    std::uint32_t one = stored(0x41100000u);
    fltcon(&one, 0);
    EXPECT_EQ(one, stored(0x41100000u));
    // Exponents beyond a 32-bit real: infinite or 0, never undefined.
    std::uint32_t extremes[2] = {stored(0x7F100000u), stored(0x01100000u)};
    fltcon(extremes, 2);
    EXPECT_TRUE(std::isinf(as_float(extremes[0])));
    EXPECT_EQ(as_float(extremes[1]), 0.0f);
}

TEST(CalSupport, FltconSweepBackToTheFormatsPrecision)
{
    // A 24-bit fraction with up to three leading zero bits holds 21 significant bits.
    std::mt19937 rng(36);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-30, 30);
    std::vector<double> values;
    for (int k = 0; k < 5000; ++k) {
        const double v = mantissa(rng) * std::pow(10.0, decade(rng));
        values.push_back(k % 2 == 0 ? v : -v);
    }
    for (int k = -20; k <= 20; ++k) values.push_back(std::ldexp(1.0, k));  // fraction boundaries
    std::vector<std::uint32_t> words;
    for (double v : values) words.push_back(stored(ibm(v)));
    fltcon(words.data(), static_cast<std::int32_t>(words.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_NEAR(as_float(words[k]), values[k], std::fabs(values[k]) * std::ldexp(1.0, -20)) << values[k];
}

TEST(CalSupport, ImitovAndZerow)
{
    EXPECT_EQ(imitov(62), 12);
    EXPECT_EQ(imitov(41), 5);
    EXPECT_EQ(imitov(45), 9);
    EXPECT_EQ(imitov(46), -4);

    std::vector<std::int32_t> w = {1, 2, 3, 4};
    zerow(0, w);
    zerow(-2, w);
    EXPECT_EQ(w, (std::vector<std::int32_t>{1, 2, 3, 4}));
    zerow(3, w);
    EXPECT_EQ(w, (std::vector<std::int32_t>{0, 0, 0, 4}));
    zerow(9, w);
    EXPECT_EQ(w, (std::vector<std::int32_t>{0, 0, 0, 0}));
}

// A file of IBM-float words.
class CoefficientFile {
public:
    explicit CoefficientFile(std::size_t words) : words_(words, 0) {}
    void set(std::size_t word0, double value) { words_.at(word0) = stored(ibm(value)); }
    void set_raw(std::size_t word0, std::uint32_t w) { words_.at(word0) = w; }
    void write(const std::filesystem::path& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words_.data()), static_cast<std::streamsize>(4 * words_.size()));
    }

private:
    std::vector<std::uint32_t> words_;
};

// Record r of 48 words: word k holds r * 100 + k, word 47 the satellite, word 48 the date.
struct CalRecordEntry {
    int satellite;
    int date;
    bool missing = false;
};

void write_cal_file(const std::filesystem::path& path, double count, const std::vector<CalRecordEntry>& records)
{
    CoefficientFile f(48 * (records.size() + 1));
    f.set(0, count);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t r = i + 2;
        const std::size_t base = 48 * (r - 1);
        for (std::size_t k = 1; k <= 46; ++k) f.set(base + k - 1, static_cast<double>(r * 100 + k));
        f.set(base + 46, records[i].satellite);
        f.set(base + 47, records[i].date);
        if (records[i].missing) f.set_raw(base, 0x80808080u);
    }
    f.write(path);
}

// HIRSTAUL holding the records of satellites 5 to `last`: word k of satellite n is n * 1000 + k.
void write_taul(const std::filesystem::path& path, int last)
{
    const std::size_t words = static_cast<std::size_t>(((last - 4) * 20 - 1) * 506 + 506);
    CoefficientFile f(words);
    for (int n = 5; n <= last; ++n) {
        const std::size_t base = static_cast<std::size_t>(((n - 4) * 20 - 1) * 506);
        for (std::size_t k = 1; k <= 506; ++k) f.set(base + k - 1, n * 1000.0 + static_cast<double>(k));
    }
    f.write(path);
}

class CalFilesTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
        write_taul(dir() / "HIRSTAUL", 8);
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        ImagoTest::TearDown();
    }
    // Runs the call, which must stop with status 1 after writing LINE on standard output.
    void expect_stop(const std::function<void()>& call, const std::string& line)
    {
        std::ostringstream out;
        hesk::units::redirect_stdout(&out);
        try {
            call();
            ADD_FAILURE() << "no stop";
        } catch (const hesk::RunStop& stop) {
            EXPECT_EQ(stop.status(), 1);
        }
        hesk::units::redirect_stdout(nullptr);
        EXPECT_EQ(out.str(), line + "\n");
        EXPECT_EQ(error_.drain(), "Unknown command: Program called imabort\n");
    }
    imago_test::Pipe error_;
};

TEST_F(CalFilesTest, HirconSearchesFromTheLastRecord)
{
    // Records 2..6: satellite 7 from 90001, satellite 7 from 95001, satellite 8,
    // satellite 7 from 91001 marked missing, satellite 6.
    write_cal_file(dir() / "HIRSCRPF", 6, {{7, 90001}, {7, 95001}, {8, 80001}, {7, 91001, true}, {6, 80001}});
    struct Case {
        int satellite, date, record;
    };
    const Case cases[] = {{7, 96100, 3}, {7, 95001, 3}, {7, 92000, 2}, {7, 1996100, 3}, {7, 1992001, 2},
                          {8, 80001, 4}, {6, 99999, 6}};
    for (const Case& c : cases) {
        HirsCoefficients hirs;
        float out = 0.0f;
        hircon(hirs, c.satellite, c.date, out);
        EXPECT_EQ(out, c.record * 100 + 45) << c.satellite << " " << c.date;
        EXPECT_EQ(hirs.bb(1), c.record * 100 + 1);
        EXPECT_EQ(hirs.bb(44), c.record * 100 + 44);
        EXPECT_EQ(hirs.gen171, out);
        EXPECT_EQ(hirs.gen147, c.satellite);
        // pfcoef followed for the same satellite.
        EXPECT_EQ(hirs.plnctn(1), c.satellite * 1000 + 1);
        EXPECT_EQ(hirs.plnctn(100), c.satellite * 1000 + 100);
    }

    // The same two records in the other order: the later in the file wins.
    write_cal_file(dir() / "HIRSCRPF", 3, {{7, 95001}, {7, 90001}});
    ImFileCache::lwmop();  // let the cache see the file as it is now
    HirsCoefficients hirs;
    float out = 0.0f;
    hircon(hirs, 7, 96100, out);
    EXPECT_EQ(out, 345.0f);
    hircon(hirs, 7, 94000, out);
    EXPECT_EQ(out, 345.0f);
}

TEST_F(CalFilesTest, HirconStopsWithoutAMatch)
{
    write_cal_file(dir() / "HIRSCRPF", 3, {{7, 90001}, {7, 95001}});
    HirsCoefficients hirs;
    float out = 0.0f;
    const std::string line = "HIRCON -- NO SATELLITE OR DATE MATCH.";
    expect_stop([&] { hircon(hirs, 9, 96100, out); }, line);
    expect_stop([&] { hircon(hirs, 7, 89365, out); }, line);
    // Record 1 counts only record 2: record 3 is never looked at.
    write_cal_file(dir() / "HIRSCRPF", 2, {{7, 90001}, {7, 95001}});
    ImFileCache::lwmop();  // let the cache see the file as it is now
    hircon(hirs, 7, 96100, out);
    EXPECT_EQ(out, 245.0f);
    // A missing file.
    std::filesystem::remove(dir() / "HIRSCRPF");
    ImFileCache::lwmop();  // let the cache see the file as it is now
    expect_stop([&] { hircon(hirs, 7, 96100, out); }, line);
}

TEST_F(CalFilesTest, ARecordCountBeyondTheFileIsHarmless)
{
    write_cal_file(dir() / "MSUSCRPF", 2.0e9, {{7, 90001}, {8, 90001}});
    MsuCoefficients msu;
    hesk::List<float, 12> out;
    msucon(msu, 7, 96100, out);
    EXPECT_EQ(out(1), 213.0f);
}

TEST_F(CalFilesTest, MsuconCopiesTheRecordIntoItsBlock)
{
    write_cal_file(dir() / "MSUSCRPF", 3, {{12, 90001}, {12, 95001}});
    MsuCoefficients msu;
    hesk::List<float, 12> out;
    msucon(msu, 12, 2000001, out);  // ccyyddd: 100001 as yyyddd
    const float r = 300.0f;  // record 3
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(msu.genmsu(2 + k), r + k);
        EXPECT_EQ(msu.genmsu(37 + k), r + 12 + k);
        EXPECT_EQ(out(k), r + 12 + k);
    }
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(msu.genmsu(49 + k), r + 24 + k);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(msu.genmsu(16 + k), r + 28 + k);
        EXPECT_EQ(msu.genmsu(24 + k), r + 36 + k);
    }
    EXPECT_EQ(msu.genmsu(36), r + 45);
    EXPECT_EQ(msu.genmsu(37), r + 45);
    EXPECT_EQ(msu.genmsu(35), 12.0f);
    EXPECT_EQ(msu.sernum, 346);
    EXPECT_EQ(msu.genmsu(1), 0.0f);
    EXPECT_EQ(msu.genmsu(15), 0.0f);
    expect_stop([&] { msucon(msu, 12, 85001, out); }, "MSUCON -- NO SATELLITE OR DATE MATCH.");
}

TEST_F(CalFilesTest, PfcoefReadsTheSatellitesRecord)
{
    HirsCoefficients hirs;
    for (int n : {5, 8, 6}) {
        pfcoef(hirs, n);
        const float base = static_cast<float>(n * 1000);
        for (int k = 1; k <= 100; ++k) EXPECT_EQ(hirs.plnctn(k), base + k);
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(hirs.solcof(k), base + 140 + k);
        for (int k = 1; k <= 13; ++k) EXPECT_EQ(hirs.flxcof(k), base + 145 + k);
        for (int k = 1; k <= 8; ++k) {
            EXPECT_EQ(hirs.tsurfc(k), base + 180 + k);
            EXPECT_EQ(hirs.tsurfe(k), base + 190 + k);
        }
    }
}

TEST_F(CalFilesTest, PfcoefRefusesWhatTheFileCannotGive)
{
    HirsCoefficients hirs;
    expect_stop([&] { pfcoef(hirs, 4); }, "PFCOEF -- HIRSTAUL HAS NO RECORD FOR SATELLITE 4");
    expect_stop([&] { pfcoef(hirs, -3); }, "PFCOEF -- HIRSTAUL HAS NO RECORD FOR SATELLITE -3");
    expect_stop([&] { pfcoef(hirs, 2000000000); }, "PFCOEF -- HIRSTAUL HAS NO RECORD FOR SATELLITE 2000000000");
    expect_stop([&] { pfcoef(hirs, 9); },
                "PFCOEF -- HIRSTAUL IS MISSING OR ENDS BEFORE THE RECORD OF SATELLITE 9");
    std::filesystem::remove(dir() / "HIRSTAUL");
    ImFileCache::lwmop();  // let the cache see the file as it is now
    expect_stop([&] { pfcoef(hirs, 5); },
                "PFCOEF -- HIRSTAUL IS MISSING OR ENDS BEFORE THE RECORD OF SATELLITE 5");
    EXPECT_FALSE(std::filesystem::exists(dir() / "HIRSTAUL") &&
                 std::filesystem::file_size(dir() / "HIRSTAUL") > 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
