/*
 * Checks the record framing shared by all coefficient files. Every writer starts its file with the
 * same magic-number record, and open_binary_file refuses a file whose first record is wrong
 * without touching the unit table or file id. Records are read whole, with their leading and
 * trailing length markers compared. The same file also covers the byte-swap helpers,
 * Search_Utility's interval lookups and the spectral unit conversions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/AntCorr_Binary_IO.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/Endian_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/Search_Utility.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "srt/Spectral_Units_Conversion.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
using coeff_test::Bytes;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using srt_test::StdoutCapture;
using srt_test::TempDir;

namespace {

// The first 12 bytes of every written file: a four-byte leading length marker, the four-byte magic
// number in big-endian order, and the matching trailing marker.
const Bytes kHeader = {0x00, 0x00, 0x00, 0x04, 0x07, 0x5B, 0xCD, 0x15, 0x00, 0x00, 0x00, 0x04};

// A three-channel SpcCoeff recipe. n_FOVs is passed through; b.SpcCoeff and the antenna-correction
// file use 2.
SrtCoeffGen::Recipe small_recipe(std::int32_t n_FOVs = 0)
{
    SrtCoeffGen::Recipe r;
    r.Sensor_Id = "demo_n01";
    r.WMO_Satellite_ID = 201;
    r.WMO_Sensor_ID = 310;
    r.Channels = {3, 4, 5};
    r.Wavenumbers = {920.5, 1010.0, 2650.0};
    r.n_FOVs = n_FOVs;
    return r;
}

}  // namespace

// Every writer starts its file with the magic-number record.
TEST(CoeffFraming, EveryWrittenFileStartsWithTheMagicRecord)
{
    TempDir dir;
    StdoutCapture cap;
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(small_recipe(), dir.file("a.SpcCoeff.bin")), SUCCESS);
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(small_recipe(2), dir.file("b.SpcCoeff.bin")), SUCCESS);
    ASSERT_EQ(SrtCoeffGen::write_emiscoeff({}, dir.file("EmisCoeff.bin")), SUCCESS);
    SpcCoeff_Define::SpcCoeff sc;
    ASSERT_EQ(SrtCoeffGen::build_spccoeff(small_recipe(2), sc), SUCCESS);
    // The AC part of a SpcCoeff built with two FOVs is written as its own AntCorr file, with Quiet
    // set.
    ASSERT_EQ(AntCorr_Binary_IO::write_antcorr_binary(dir.file("a.AntCorr.bin"), sc.AC, {.Quiet = 1}), SUCCESS);
    for (const char* f : {"a.SpcCoeff.bin", "b.SpcCoeff.bin", "EmisCoeff.bin", "a.AntCorr.bin"}) {
        const Bytes b = coeff_test::file_bytes(dir.file(f));
        ASSERT_GE(b.size(), 12u) << f;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), kHeader) << f;
    }
    // An existing file is replaced, and no temporary is left beside it.
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(small_recipe(), dir.file("b.SpcCoeff.bin")), SUCCESS);
    EXPECT_EQ(coeff_test::file_bytes(dir.file("b.SpcCoeff.bin")), coeff_test::file_bytes(dir.file("a.SpcCoeff.bin")));
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file(""))) ++n;
    EXPECT_EQ(n, 4);
}

TEST(CoeffFraming, OpenRefusesWhatIsNotACoefficientFile)
{
    TempDir dir;
    Bytes little = kHeader;
    // Reversing bytes 4 to 7 gives the magic number in the other byte order, which the open check
    // reports as needing a byte swap.
    std::swap(little[4], little[7]);
    std::swap(little[5], little[6]);
    coeff_test::write_bytes(dir.file("little.bin"), little);
    dir.write("text.bin", "this is a text file, not coefficients\n");
    // Seven bytes: the leading marker and only three of the four magic bytes, so the magic read
    // runs into end of file.
    dir.write("short.bin", std::string("\0\0\0\4\7\x5b\xcd", 7));
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"little.bin",
         {" Check_Binary_File(FAILURE) : Data file needs to be byte-swapped.",
          " Open_Binary_File(FAILURE) : Error checking " + dir.file("little.bin")}},
        {"text.bin",
         {" Check_Binary_File(FAILURE) : Unrecognised file format. Invalid magic number.",
          " Open_Binary_File(FAILURE) : Error checking " + dir.file("text.bin")}},
        {"short.bin",
         {" Check_Binary_File(FAILURE) : Error reading file magic number. IOSTAT =    -1",
          " Open_Binary_File(FAILURE) : Error checking " + dir.file("short.bin")}},
        {"missing.bin", {" Open_Binary_File(FAILURE) : File " + dir.file("missing.bin") + " not found."}},
    };
    for (const auto& c : cases) {
        fu::Unit_Table units;
        std::int32_t fid = -7;
        StdoutCapture cap;
        // Trailing spaces on the name are dropped, as each expected message shows the bare name.
        // On failure nothing is added to units and fid keeps -7.
        EXPECT_EQ(bfu::open_binary_file(units, dir.file(c.file) + "   ", fid), FAILURE) << c.file;
        EXPECT_EQ(cap.lines(), c.lines) << c.file;
        EXPECT_TRUE(units.Units.empty()) << c.file;
        EXPECT_EQ(fid, -7) << c.file;
    }
}

TEST(CoeffFraming, NoCheckOpensAWrongMagicAndSkipsRecordOne)
{
    TempDir dir;
    const std::string f = dir.file("odd.bin");
    // The first record holds 42 where the magic number belongs.
    coeff_test::join_records(f, {coeff_test::be_int32s({42}), coeff_test::be_int32s({7, 1})});
    fu::Unit_Table units;
    std::int32_t fid = -1;
    StdoutCapture cap;
    EXPECT_EQ(bfu::open_binary_file(units, f, fid), FAILURE);
    // The fifth argument, 1, skips the magic check but still steps past record 1, so the next read
    // gets the second record.
    ASSERT_EQ(bfu::open_binary_file(units, f, fid, std::nullopt, 1), SUCCESS);
    std::int32_t rv[2] = {0, 0};
    EXPECT_EQ(bfu::read_int32_record(units, fid, rv), 0);
    EXPECT_EQ(rv[0], 7);
    EXPECT_EQ(rv[1], 1);
    EXPECT_EQ(bfu::close_binary_file(units, fid), 0);
}

// Items are taken from the front of a record; asking for more than it holds fails.
// A record whose trailing marker differs from the leading one is refused.
TEST(CoeffFraming, ItemsTakenFromRecordsAndBrokenFrames)
{
    TempDir dir;
    const std::string f = dir.file("items.bin");
    coeff_test::join_records(f, {coeff_test::be_int32s({bfu::MAGIC_NUMBER}), coeff_test::be_int32s({1, 2, 3}),
                                 coeff_test::be_int32s({4, 5}), coeff_test::be_int32s({6})});
    Bytes b = coeff_test::file_bytes(f);
    // The last four bytes are the trailing marker of the one-item record; setting it to 5 makes it
    // disagree with the leading 4.
    coeff_test::put_int32(b, b.size() - 4, 5);  // trailing marker of the last record
    coeff_test::write_bytes(f, b);

    fu::Unit_Table units;
    std::int32_t fid = -1;
    ASSERT_EQ(bfu::open_binary_file(units, f, fid), SUCCESS);
    std::int32_t two[2] = {}, three[3] = {-1, -1, -1};
    // Asking for two of three items takes the first two and skips the rest of the record, so the
    // next read starts at {4, 5}.
    EXPECT_EQ(bfu::read_int32_record(units, fid, two), 0);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    // Two items cannot fill three, so the read returns the short-record status and leaves the
    // buffer untouched. That record is still passed over, which is why the next read reaches {6}
    // and its broken frame.
    EXPECT_EQ(bfu::read_int32_record(units, fid, three), bfu::IOSTAT_SHORT_RECORD);
    EXPECT_EQ(three[0], -1);
    std::int32_t one[1] = {};
    EXPECT_EQ(bfu::read_int32_record(units, fid, one), bfu::IOSTAT_FRAME);
    bfu::close_binary_file(units, fid);
}

TEST(CoeffFraming, ByteOrder)
{
    EXPECT_FALSE(bfu::big_endian());  // the hosts this system runs on
    const std::int32_t s = Endian_Utility::swap_long_integer(123456789);
    std::uint8_t be[4];
    // Storing the swapped value big-endian must give the plain value's little-endian bytes.
    hesk::bin::store_be<std::int32_t>(be, s);
    EXPECT_EQ(Bytes(be, be + 4), (Bytes{0x15, 0xCD, 0x5B, 0x07}));
    EXPECT_EQ(Endian_Utility::swap_short_integer(0x0102), 0x0201);
    EXPECT_EQ(Endian_Utility::swap_llong_integer(0x0102030405060708LL), 0x0807060504030201LL);
    // Swapping a double twice returns the original value.
    EXPECT_EQ(Endian_Utility::swap_double_float(Endian_Utility::swap_double_float(1.5)), 1.5);
    // A complex value has its real and imaginary parts swapped separately, each as a float.
    const auto c = Endian_Utility::swap_single_complex({1.0f, 2.0f});
    EXPECT_EQ(c.real(), Endian_Utility::swap_single_float(1.0f));
    EXPECT_EQ(c.imag(), Endian_Utility::swap_single_float(2.0f));
}

TEST(SearchUtility, BisectionAndValueLocate)
{
    const std::vector<double> up = {1, 2, 3, 4, 5}, down = {5, 4, 3, 2, 1}, flat = {2, 1, 2};
    struct Case {
        const std::vector<double>* x;
        double u;
        std::optional<std::int32_t> lower;
        std::int32_t expected;
    };
    // Returns the 1-based index i of the interval holding u, kept within 1..n-1: on up, 0.5 gives
    // 1, 2.5 gives 2, and 5 and 6 give 4. A lower of 3 starts the search there, so u = 1 still
    // yields 3. On down, u = 3 gives 3, since x(3) = 3 >= u > x(4) = 2.
    const Case cases[] = {
        {&up, 3, {}, 2},   {&up, 1, {}, 1},   {&up, 0.5, {}, 1}, {&up, 5, {}, 4},   {&up, 6, {}, 4},
        {&up, 2.5, {}, 2}, {&up, 1, 3, 3},    {&down, 3, {}, 3}, {&down, 6, {}, 1}, {&down, 0, {}, 4},
        {&flat, 1.5, {}, 1},  // equal end points count as descending: x(1) >= u > x(2)
    };
    for (const auto& c : cases)
        EXPECT_EQ(Search_Utility::bisection_search(*c.x, c.u, c.lower), c.expected) << "u = " << c.u;
    // A single point gives 1.
    EXPECT_EQ(Search_Utility::bisection_search(std::vector<double>{7.0}, 3.0), 1);

    const std::vector<double> u1 = {1.5, 3.5, 4.5}, u2 = {4.5, 1.5}, u3 = {2.0};
    // Gives each u's interval when u runs in the same direction as x: 1.5, 3.5 and 4.5 give 1, 3
    // and 4. When u runs the other way, or has one element, every result is -1. On down, the
    // falling u2 gives 1 and 4.
    EXPECT_EQ(Search_Utility::value_locate(up, u1), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Search_Utility::value_locate(up, u2), (std::vector<std::int32_t>{-1, -1}));
    EXPECT_EQ(Search_Utility::value_locate(up, u3), (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(Search_Utility::value_locate(down, u2), (std::vector<std::int32_t>{1, 4}));
}

TEST(SpectralUnits, Conversions)
{
    namespace suc = Spectral_Units_Conversion;
    EXPECT_DOUBLE_EQ(suc::inverse_cm_to_micron(1000.0), 10.0);
    EXPECT_DOUBLE_EQ(suc::micron_to_inverse_cm(10.0), 1000.0);
    // One inverse centimetre is 29.9792458 GHz, the speed of light in centimetres per nanosecond.
    EXPECT_DOUBLE_EQ(suc::inverse_cm_to_ghz(1.0), 29.9792458);
    EXPECT_DOUBLE_EQ(suc::ghz_to_inverse_cm(29.9792458), 1.0);
    // Exact equality holds because the reciprocal is taken before multiplying by 10000.
    EXPECT_EQ(suc::micron_to_inverse_cm(3.0), (1.0 / 3.0) * 10000.0);  // reciprocal first
    // Zero, negative and 1e-16 inputs return 0 from all four conversions. Since 2^-52 still
    // converts in inverse_cm_to_ghz, its cutoff lies between those two values.
    for (double a : {0.0, -1.0, 1.0e-16})
        for (auto f : {suc::ghz_to_inverse_cm, suc::inverse_cm_to_ghz, suc::micron_to_inverse_cm,
                       suc::inverse_cm_to_micron})
            EXPECT_EQ(f(a), 0.0) << a;
    EXPECT_GT(suc::inverse_cm_to_ghz(0x1p-52), 0.0);
}

}  // namespace HESK_TEST_FILE
