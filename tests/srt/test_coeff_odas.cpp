#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace od = ODAS_Define;
using coeff_test::Bytes;
using coeff_test::contains;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using srt_test::StdoutCapture;
using srt_test::TempDir;

namespace {

// A small valid set with every kind of pair: 6 predictor slots, 3 absorbers (or fewer),
// 2 channels, 3 constants (or fewer), 14 coefficients C(k) = 0.1 k.
//   (1,1) np 2, predictors 1 and 5, order 1: C(1..6)    (2,1) np 0, order 0: C(7)
//   (3,1) unused (np -1, its order and position meaningless)
//   (1,2) np 1, predictor 29, order 1: C(8..11)        (2,2) np 0, order 1: C(12..13)
//   (3,2) np 0, order 0: C(14)
od::ODAS small_odas(std::int32_t n_Absorbers = 3, std::int32_t n_Alphas = 3)
{
    od::ODAS o;
    od::allocate_odas(6, n_Absorbers, 2, n_Alphas, 14, o);
    o.Sensor_Id = "small_odas";
    o.WMO_Satellite_ID = 224;
    o.WMO_Sensor_ID = 615;
    o.Sensor_Type = 2;
    o.Sensor_Channel(1) = 3;
    o.Sensor_Channel(2) = 4;
    const std::int32_t max_order[3] = {1, 1, 0};
    for (std::int32_t j = 1; j <= n_Absorbers; ++j) {
        o.Absorber_ID(j) = j;
        o.Max_Order(j) = max_order[j - 1];
        const double alpha[3] = {0.5, 1.0, -1.0e-3};
        for (std::int32_t i = 1; i <= n_Alphas; ++i) o.Alpha(i, j) = i <= 3 ? alpha[i - 1] : 0.0;
    }
    struct Pair {
        std::int32_t j, l, np, p1, p2, order, pos;
    };
    const Pair pairs[] = {{1, 1, 2, 1, 5, 1, 1},  {2, 1, 0, 0, 0, 0, 7},  {3, 1, -1, 0, 0, 99, -5},
                          {1, 2, 1, 29, 0, 1, 8}, {2, 2, 0, 0, 0, 1, 12}, {3, 2, 0, 0, 0, 0, 14}};
    for (const auto& p : pairs) {
        if (p.j > n_Absorbers) continue;
        o.Pre_Index(0, p.j, p.l) = p.np;
        if (p.np >= 1) o.Pre_Index(1, p.j, p.l) = p.p1;
        if (p.np >= 2) o.Pre_Index(2, p.j, p.l) = p.p2;
        o.Order(p.j, p.l) = p.order;
        o.Pos_Index(p.j, p.l) = p.pos;
    }
    for (std::int32_t k = 1; k <= 14; ++k) o.C(k) = 0.1 * k;
    return o;
}

// Byte offset of the start (length marker) of record r (1-based) of a framed file.
std::size_t record_offset(const std::vector<Bytes>& recs, std::size_t r)
{
    std::size_t off = 0;
    for (std::size_t i = 0; i + 1 < r; ++i) off += recs[i].size() + 8;
    return off;
}

bool destroyed(const od::ODAS& o)
{
    return !od::associated_odas(o, 1) && o.n_Allocates == 0 && o.n_Predictors == 0 && o.n_Channels == 0 &&
           o.Release == 7 && o.Sensor_Id.empty();
}

constexpr coeff_test::Reader<od::ODAS> read_file = ODAS_Binary_IO::read_odas_binary;
constexpr coeff_test::Writer<od::ODAS> write_file = ODAS_Binary_IO::write_odas_binary;

}  // namespace

// Write, read and compare, the set with an unused pair and the generator's closed-form set.
TEST(OdasFile, RoundTripInquiryAndGeneratorValues)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string f = dir.file("small.TauCoeff.bin");
    const od::ODAS built = small_odas();
    ASSERT_EQ(ODAS_Binary_IO::write_odas_binary(f, built, {.Quiet = 1}), SUCCESS);
    // Pre_Index has n_Predictors + 1 slots per pair: record 8 is 4 x 3 x 2 x (6 + 3) bytes.
    EXPECT_EQ(coeff_test::split_records(f)[7].size(), 4u * 3 * 2 * 9);
    od::ODAS read;
    ASSERT_EQ(ODAS_Binary_IO::read_odas_binary(f, read, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(od::equal_odas(built, read), SUCCESS);
    EXPECT_EQ(read.Pre_Index(0, 3, 1), -1);
    EXPECT_EQ(read.Order(3, 1), 99);
    EXPECT_EQ(read.n_Allocates, 1);
    // A second read into the loaded record replaces it.
    ASSERT_EQ(ODAS_Binary_IO::read_odas_binary(f, read, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(read.n_Allocates, 1);

    ODAS_Binary_IO::ODAS_Inquiry q;
    ASSERT_EQ(ODAS_Binary_IO::inquire_odas_binary(f, q), SUCCESS);
    // n_Predictors, n_Absorbers, n_Channels, n_Alphas, n_Coeffs, Release, Version
    EXPECT_EQ((std::vector{q.n_Predictors, q.n_Absorbers, q.n_Channels, q.n_Alphas, q.n_Coeffs, q.Release, q.Version}),
              (std::vector{6, 3, 2, 3, 14, 7, 1}));
    coeff_test::expect_inquired_ids(q, "small_odas", 224, 615);

    SrtCoeffGen::OdasRecipe r;
    r.Sensor_Id = "gen_odas";
    r.Channels = {21, 22};
    r.Kappa_Wet = {0.05, 0.2};
    r.Kappa_Dry = {1e-5, 2e-5};
    r.Kappa_Ozone = {0.01, 0.02};
    const std::string g = dir.file("gen.TauCoeff.bin");
    ASSERT_EQ(SrtCoeffGen::write_odas(r, g), SUCCESS);
    od::ODAS gen;
    ASSERT_EQ(ODAS_Binary_IO::read_odas_binary(g, gen, {.Quiet = 1}), SUCCESS);
    for (std::int32_t l = 1; l <= 2; ++l) {
        const double kappa[3] = {r.Kappa_Wet[l - 1], r.Kappa_Dry[l - 1], r.Kappa_Ozone[l - 1]};
        for (std::int32_t j = 1; j <= 3; ++j) {
            EXPECT_EQ(gen.Pre_Index(0, j, l), 0);
            EXPECT_EQ(gen.Order(j, l), 0);
            EXPECT_DOUBLE_EQ(std::exp(gen.C(gen.Pos_Index(j, l))), kappa[j - 1]);
        }
    }
    for (std::int32_t j = 1; j <= 3; ++j) EXPECT_EQ(gen.Max_Order(j), 1);
}

// Two bodies in one file, as a cell-pressure file holds them: the body writer and reader
// leave the file open behind their records.
TEST(OdasFile, BodiesFollowEachOtherInOneFile)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string f = dir.file("two.bin");
    od::ODAS a = small_odas(), b = small_odas();
    b.C(3) = -7.5;
    fu::Unit_Table units;
    std::int32_t fid = -1;
    ASSERT_EQ(bfu::open_binary_file(units, f, fid, 1), SUCCESS);
    ASSERT_EQ(ODAS_Binary_IO::write_odas_data(units, f, fid, a), SUCCESS);
    ASSERT_EQ(ODAS_Binary_IO::write_odas_data(units, f, fid, b), SUCCESS);
    ASSERT_EQ(bfu::close_binary_file(units, fid), 0);
    ASSERT_EQ(bfu::open_binary_file(units, f, fid), SUCCESS);
    od::ODAS ra, rb;
    ASSERT_EQ(ODAS_Binary_IO::read_odas_data(units, f, fid, ra, " "), SUCCESS);
    ASSERT_EQ(ODAS_Binary_IO::read_odas_data(units, f, fid, rb, " "), SUCCESS);
    EXPECT_EQ(bfu::close_binary_file(units, fid), 0);
    EXPECT_EQ(od::equal_odas(a, ra), SUCCESS);
    EXPECT_EQ(od::equal_odas(b, rb), SUCCESS);
}

// Every count, index and constant the absorption code relies on is checked: a file with
// only that value wrong is refused naming the file and the value, and leaves nothing.
TEST(OdasFile, RefusesIndicesTheAbsorptionCannotUse)
{
    TempDir dir;
    const std::string f = dir.file("bad.TauCoeff.bin");
    struct Case {
        std::function<void(od::ODAS&)> spoil;
        std::string says;
    };
    const Case cases[] = {
        {[](od::ODAS& o) { o = small_odas(2); }, "n_Absorbers = 2 is below 3"},
        {[](od::ODAS& o) { o = small_odas(3, 2); }, "n_Alphas = 2 is below 3"},
        {[](od::ODAS& o) { o.Pre_Index(0, 1, 1) = 7; }, "Pre_Index(0,1,1) = 7 is above min(6, n_Predictors) = 6"},
        {[](od::ODAS& o) { o.Pre_Index(2, 1, 1) = 30; }, "Pre_Index(2,1,1) = 30 is outside 1..29"},
        {[](od::ODAS& o) { o.Pre_Index(1, 1, 2) = 0; }, "Pre_Index(1,1,2) = 0 is outside 1..29"},
        {[](od::ODAS& o) { o.Order(1, 2) = 2; }, "Order(1,2) = 2 is outside 0..1"},
        {[](od::ODAS& o) { o.Order(3, 2) = 1; }, "Order(3,2) = 1 is outside 0..0"},
        {[](od::ODAS& o) { o.Order(2, 1) = -1; }, "Order(2,1) = -1 is outside 0..1"},
        {[](od::ODAS& o) { o.Pos_Index(3, 2) = 15; },
         "Pos_Index(3,2) = 15 puts coefficients 15..15 outside 1..n_Coeffs = 14"},
        {[](od::ODAS& o) { o.Pos_Index(1, 2) = 12; }, "Pos_Index(1,2) = 12 puts coefficients 12..15 outside"},
        {[](od::ODAS& o) { o.Pos_Index(1, 1) = 0; }, "Pos_Index(1,1) = 0 puts coefficients 0..5"},
        {[](od::ODAS& o) { o.Alpha(1, 2) = 0.0; }, "Alpha(1,2) =  0.000000E+00 gives no absorber-space level"},
        {[](od::ODAS& o) { o.Alpha(3, 1) = 1.0e-3; },
         "Alpha(2,1) =  1.000000E+00 and Alpha(3,1) =  1.000000E-03 give no level for a zero amount"},
        {[](od::ODAS& o) { o.Alpha(2, 3) = 0.0; }, "Alpha(2,3) =  0.000000E+00 and Alpha(3,3)"},
    };
    for (const auto& c : cases) {
        od::ODAS o = small_odas();
        c.spoil(o);
        coeff_test::expect_read_refuses(f, o, "ODAS", "Invalid ODAS index data in ", c.says, write_file, read_file,
                                        destroyed);
    }
    // An absorber with a negative Max_Order needs no usable constants.
    od::ODAS o = small_odas();
    o.Max_Order(3) = -1;
    o.Order(3, 2) = 0;
    o.Alpha(1, 3) = 0.0;
    coeff_test::expect_read_accepts(f, o, write_file, read_file);
}

// Releases 6 and 8, counts beyond the file and a cut inside each record.
TEST(OdasFile, RefusedFilesNameTheirRecord)
{
    TempDir dir;
    const std::string good = dir.file("good.TauCoeff.bin"), f = dir.file("edit.TauCoeff.bin");
    const auto base = coeff_test::written_records(good, small_odas(), write_file);
    ASSERT_EQ(base.size(), 9u);
    coeff_test::expect_releases_refused<od::ODAS>(base, f, "ODAS", 7, read_file, destroyed);
    // A count that implies more than the file holds is refused before allocation.
    {
        auto recs = base;
        coeff_test::put_int32(recs[3], 16, 1000000000);
        coeff_test::join_records(f, recs);
        StdoutCapture cap;
        od::ODAS r;
        EXPECT_EQ(ODAS_Binary_IO::read_odas_binary(f, r), FAILURE);
        EXPECT_TRUE(contains(cap.text(), "n_Coeffs = 1000000000 implies more data than the file holds"));
    }
    const char* what[] = {"Release/Version values", "Algorithm ID",           "dimension values",
                          "sensor information",     "sensor channel data",    "absorber information",
                          "order and index arrays", "regression coefficients"};
    // Each record one byte short of what its counts give fails with that record's text;
    // so does a file that ends inside its last two records.
    const Bytes bytes = coeff_test::file_bytes(good);
    for (std::size_t rec = 2; rec <= 11; ++rec) {
        const std::size_t r = rec <= 9 ? rec : rec - 2;
        if (rec <= 9) {
            auto recs = base;
            recs[rec - 1].pop_back();
            coeff_test::join_records(f, recs);
        } else {
            const std::size_t cut = record_offset(base, r) + 4 + base[r - 1].size() / 2;
            coeff_test::write_bytes(f, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        coeff_test::expect_process_read_fails(
            f, small_odas(), "ODAS",
            "Error reading " + std::string(what[r - 2]) + " from " + f + ". IOSTAT = ", {.Process_ID = 3}, read_file,
            destroyed, rec);
    }
    // The algorithm-id record is read past: a value other than 1 is still read as ODAS.
    auto recs = base;
    coeff_test::put_int32(recs[2], 0, 2);
    coeff_test::join_records(f, recs);
    od::ODAS r;
    StdoutCapture cap;
    EXPECT_EQ(ODAS_Binary_IO::read_odas_binary(f, r, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(r.Algorithm, 1);
}

TEST(OdasFile, FailedWriteLeavesNoFile)
{
    TempDir dir;
    od::ODAS o = small_odas();
    o.Release = 8;
    coeff_test::expect_refused_writes_leave_no_file(dir.file(""), dir.file("w.TauCoeff.bin"), o, "ODAS", write_file);
}

TEST(OdasRecord, SummaryLineInformationAndComparison)
{
    od::ODAS o = small_odas();
    o.Version = 3;
    std::string info;
    od::info_odas(o, info);
    EXPECT_EQ(info,
              "\r\n   ODAS RELEASE.VERSION:  7.03  N_PREDICTORS= 6  N_ABSORBERS= 3  N_CHANNELS=2  N_Alphas= 3  "
              "N_Coeffs=14");
    od::ODAS s;
    s.n_Predictors = 100;
    s.n_Channels = 19;
    od::info_odas(s, info);
    EXPECT_TRUE(contains(info, "N_PREDICTORS=**  ")) << info;
    EXPECT_TRUE(contains(info, "N_CHANNELS=19  ")) << info;

    TempDir dir;
    const std::string f = dir.file("i.TauCoeff.bin");
    {
        StdoutCapture cap;
        ASSERT_EQ(ODAS_Binary_IO::write_odas_binary(f, small_odas()), SUCCESS);
        EXPECT_TRUE(cap.text().starts_with(" Write_ODAS_Binary(INFORMATION) : FILE: " + f + "; \r\n   ODAS"));
    }
    coeff_test::expect_information_lines<od::ODAS>(
        f, "ODAS", read_file, [](const od::ODAS& r, std::string& text) { od::info_odas(r, text); });

    // Comparison: dimensions end it at once; Check_All reports every other difference.
    StdoutCapture cap;
    const od::ODAS a = small_odas();
    od::ODAS b = small_odas(3, 4);
    EXPECT_EQ(od::equal_odas(a, b, std::nullopt, 1), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{" Equal_ODAS(FAILURE) : Structure dimensions are different"});
    b = small_odas();
    b.Sensor_Type = 1;
    b.Pre_Index(2, 1, 1) = 6;
    b.C(14) = 2.0;
    cap.clear();
    EXPECT_EQ(od::equal_odas(a, b), FAILURE);
    EXPECT_EQ(cap.lines().size(), 1u);
    cap.clear();
    EXPECT_EQ(od::equal_odas(a, b, std::nullopt, 1), FAILURE);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " Equal_ODAS(FAILURE) : Sensor types are different, 2(Infrared) vs. 1(Microwave)");
    EXPECT_EQ(lines[1], " Equal_ODAS(FAILURE) : Predictor_Index values are different, 5 vs. 6, for index (2 1 1)");
    EXPECT_EQ(lines[2],
              " Equal_ODAS(FAILURE) : C values are different,  1.400000E+00 vs.  2.000000E+00, for index (14)");
    // A copy keeps the target's own algorithm and equals its source.
    od::ODAS c;
    ASSERT_EQ(od::assign_odas(a, c), SUCCESS);
    EXPECT_EQ(od::equal_odas(a, c), SUCCESS);
}

}  // namespace HESK_TEST_FILE
