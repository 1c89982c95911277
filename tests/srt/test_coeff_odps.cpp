/*
 * Exercises ODPS coefficient records and their binary files. small_odps builds one small valid
 * record, optionally with C coefficients and with the OPTRAN part. Round trips write it with
 * write_odps_binary, read it back and compare it field by field with expect_same. Refusal tests
 * spoil one value or cut one record, then check the named message and that the target is left in
 * the state that destroyed describes. The record tests cover assign_odps, equal_odps and the two
 * concatenations, each leaving ODPS1 unchanged when refused. The shared coeff_test helpers get the
 * reader, writer and destroyed predicate as plain function values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace pd = ODPS_Define;
using coeff_test::Bytes;
using coeff_test::contains;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using srt_test::StdoutCapture;
using srt_test::TempDir;

namespace {

// A small valid set: 3 layers, 2 components, 2 absorbers, 2 channels.
//   with C: (1,1) 2 predictors at C(1..6), (2,1) absent, (1,2) 1 at C(7..9), (2,2) 1 at C(10..12)
//   without C: no component has predictors
//   with OPTRAN (8 coefficients, component 2): channel 1 one predictor (14), order 1 at
//   OC(1..4); channel 2 no predictor, order 3 at OC(5..8)
pd::ODPS small_odps(bool with_c = true, bool with_optran = false)
{
    // Clearing first gives the record its default scalars before allocation sizes the arrays.
    pd::ODPS o;
    pd::clear_odps(o);
    // Arguments are layers, components, absorbers, channels and coefficients. A count of 0
    // coefficients leaves C unallocated, which the round trip checks through C.allocated().
    pd::allocate_odps(3, 2, 2, 2, with_c ? 12 : 0, o);
    o.Group_Index = 2;
    o.Sensor_Id = "small_odps";
    o.WMO_Satellite_ID = 224;
    o.WMO_Sensor_ID = 615;
    o.Sensor_Type = 2;
    o.Sensor_Channel(1) = 3;
    o.Sensor_Channel(2) = 4;
    o.Component_ID(1) = 20;
    o.Component_ID(2) = 101;
    o.Absorber_ID(1) = 1;
    o.Absorber_ID(2) = 3;
    // Four level pressures bound the three layers; the reader wants them positive and strictly
    // increasing.
    const double lev[4] = {0.1, 10.0, 300.0, 1100.0};
    for (std::int32_t k = 0; k <= 3; ++k) o.Ref_Level_Pressure(k) = lev[k];
    for (std::int32_t k = 1; k <= 3; ++k) {
        // Each layer pressure is the mean of its bounding levels: layer 1 is (0.1 + 10) / 2 =
        // 5.05.
        o.Ref_Pressure(k) = 0.5 * (lev[k - 1] + lev[k]);
        // Gives 220, 240 and 260 K, so the Equal test's Ref_Temperature(3) edit shows 2.600000E+02
        // on the left.
        o.Ref_Temperature(k) = 200.0 + 20.0 * k;
        for (std::int32_t j = 1; j <= 2; ++j) {
            // Every reference amount is positive, e.g. (2,1) = 2.0, and every Min (0) is below its
            // Max (4), as the reader requires.
            o.Ref_Absorber(k, j) = 0.5 * k + j;
            o.Min_Absorber(k, j) = 0.0;
            o.Max_Absorber(k, j) = 4.0;
        }
    }
    if (with_c) {
        // A block holds n_Predictors × n_Layers coefficients: 2 × 3 = 6 gives C(1..6), and each
        // 1-predictor block takes 3.
        o.n_Predictors(1, 1) = 2;
        o.Pos_Index(1, 1) = 1;
        // n_Predictors(2,1) stays 0, so this position is never checked; the refusal case that sets
        // it to 1 exposes 999..1001.
        o.Pos_Index(2, 1) = 999;  // absent component: never read
        o.n_Predictors(1, 2) = 1;
        o.Pos_Index(1, 2) = 7;
        o.n_Predictors(2, 2) = 1;
        o.Pos_Index(2, 2) = 10;
        // C(k) = 0.25k, so C(5) = 1.25 and C(9) = 2.25 in the comparison messages.
        for (std::int32_t k = 1; k <= 12; ++k) o.C(k) = 0.25f * static_cast<float>(k);
    }
    if (with_optran) {
        // n_OCoeffs is 8. The two OPTRAN blocks, (1 + 1) × (1 + 1) = 4 and (3 + 1) × (0 + 1) = 4,
        // fill it exactly.
        pd::allocate_odps_optran(8, o);
        o.OSignificance(1) = 1;
        o.OSignificance(2) = 1;
        // Row 0 of OP_Index is each channel's predictor count. Zeroing every row leaves channel 2
        // with none, and only channel 1's row 1 is set.
        o.OP_Index.fill(0);
        o.OP_Index(0, 1) = 1;
        o.OP_Index(1, 1) = 14;
        o.Order(1) = 1;
        o.OPos_Index(1) = 1;
        o.Order(2) = 3;
        o.OPos_Index(2) = 5;
        for (std::int32_t k = 1; k <= 8; ++k) o.OC(k) = -0.5 * k;
        // Alpha must be nonzero, and Alpha_C1 with Alpha_C2 must give a coordinate for zero water
        // vapour. Flipping the sign of Alpha_C2 is refused.
        o.Alpha = 0.1;
        o.Alpha_C1 = 1.0;
        o.Alpha_C2 = -1.0e-4;
        // Must lie in 1..n_Components; 3 is refused with two components.
        o.OComponent_Index = 2;
    }
    return o;
}

// Two unallocated arrays compare equal. Checking the sizes first keeps std::equal from reading
// past the end of b.
template <typename T, int R>
bool same_array(const hesk::Array<T, R>& a, const hesk::Array<T, R>& b)
{
    return a.allocated() == b.allocated() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Field-by-field equality of two records, for the round trips.
void expect_same(const pd::ODPS& a, const pd::ODPS& b)
{
    // n_Allocates is left out, so records with different allocation counters can still match.
    EXPECT_EQ(a.Release, b.Release);
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.n_Layers, b.n_Layers);
    EXPECT_EQ(a.n_Components, b.n_Components);
    EXPECT_EQ(a.n_Absorbers, b.n_Absorbers);
    EXPECT_EQ(a.n_Channels, b.n_Channels);
    EXPECT_EQ(a.n_Coeffs, b.n_Coeffs);
    EXPECT_EQ(a.n_OCoeffs, b.n_OCoeffs);
    EXPECT_EQ(a.Group_Index, b.Group_Index);
    EXPECT_EQ(a.Sensor_Id, b.Sensor_Id);
    EXPECT_EQ(a.WMO_Satellite_ID, b.WMO_Satellite_ID);
    EXPECT_EQ(a.WMO_Sensor_ID, b.WMO_Sensor_ID);
    EXPECT_EQ(a.Sensor_Type, b.Sensor_Type);
    EXPECT_TRUE(same_array(a.Ref_Level_Pressure, b.Ref_Level_Pressure));
    EXPECT_TRUE(same_array(a.Ref_Pressure, b.Ref_Pressure));
    EXPECT_TRUE(same_array(a.Ref_Temperature, b.Ref_Temperature));
    EXPECT_TRUE(same_array(a.Ref_Absorber, b.Ref_Absorber));
    EXPECT_TRUE(same_array(a.Min_Absorber, b.Min_Absorber));
    EXPECT_TRUE(same_array(a.Max_Absorber, b.Max_Absorber));
    EXPECT_TRUE(same_array(a.Sensor_Channel, b.Sensor_Channel));
    EXPECT_TRUE(same_array(a.Component_ID, b.Component_ID));
    EXPECT_TRUE(same_array(a.Absorber_ID, b.Absorber_ID));
    EXPECT_TRUE(same_array(a.n_Predictors, b.n_Predictors));
    EXPECT_TRUE(same_array(a.Pos_Index, b.Pos_Index));
    EXPECT_TRUE(same_array(a.C, b.C));
    EXPECT_TRUE(same_array(a.OSignificance, b.OSignificance));
    EXPECT_TRUE(same_array(a.Order, b.Order));
    EXPECT_TRUE(same_array(a.OP_Index, b.OP_Index));
    EXPECT_TRUE(same_array(a.OPos_Index, b.OPos_Index));
    EXPECT_TRUE(same_array(a.OC, b.OC));
    // The OPTRAN scalars are compared exactly, since they are written and read as stored values.
    EXPECT_EQ(a.Alpha, b.Alpha);
    EXPECT_EQ(a.Alpha_C1, b.Alpha_C1);
    EXPECT_EQ(a.Alpha_C2, b.Alpha_C2);
    EXPECT_EQ(a.OComponent_Index, b.OComponent_Index);
}

// The state a refused read or destroy_odps leaves: no associated arrays, zero counters, Release
// reset to 2 and Group_Index to -1.
bool destroyed(const pd::ODPS& o)
{
    return !pd::associated_odps(o, 1) && o.n_Allocates == 0 && o.n_Layers == 0 && o.n_Channels == 0 && o.Release == 2 &&
           o.Group_Index == -1 && o.Sensor_Id.empty();
}

// Plain function values so that the generic coeff_test helpers can call the ODPS reader and
// writer.
constexpr coeff_test::Reader<pd::ODPS> read_file = ODPS_Binary_IO::read_odps_binary;
constexpr coeff_test::Writer<pd::ODPS> write_file = ODPS_Binary_IO::write_odps_binary;

}  // namespace

// Without C, with C, with C and OPTRAN: the records present follow the counts and the
// set reads back as written.
TEST(OdpsFile, RoundTripsWithAndWithoutCoefficientsAndOptran)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string f = dir.file("s.TauCoeff.bin");
    struct Case {
        bool with_c, with_optran;
        std::size_t records;
    };
    // Record counts: 11 without C or OPTRAN, with one more record each for C and for OPTRAN. Every
    // case overwrites f, so the inquiry below sees the last case, with C absent and OPTRAN
    // present.
    for (const Case c : {Case{false, false, 11}, Case{true, false, 12}, Case{true, true, 13}, Case{false, true, 12}}) {
        const pd::ODPS built = small_odps(c.with_c, c.with_optran);
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(f, built, {.Quiet = 1}), SUCCESS);
        const auto recs = coeff_test::split_records(f);
        ASSERT_EQ(recs.size(), c.records);
        // Per channel 10 int32: OSignificance, Order, OPos_Index and 7 OP_Index rows. Then 8
        // doubles of OC, 3 Alpha doubles and one int32 OComponent_Index: 80 + 64 + 24 + 4 = 172.
        if (c.with_optran) {  // OP_Index always has 7 rows: 4 x 2 x 10 + 8 x 8 + 3 x 8 + 4 bytes
            EXPECT_EQ(recs.back().size(), 4u * 2 * 10 + 8 * 8 + 3 * 8 + 4);
        }
        pd::ODPS read;
        ASSERT_EQ(ODPS_Binary_IO::read_odps_binary(f, read, {.Quiet = 1}), SUCCESS) << cap.text();
        expect_same(built, read);
        // The reader allocates C only when the file's n_Coeffs is nonzero.
        EXPECT_EQ(read.C.allocated(), c.with_c);
        EXPECT_TRUE(pd::associated_odps(read));
        EXPECT_EQ(read.n_Allocates, 1);
        // Destroying a loaded record must give the same state a refused read leaves.
        EXPECT_EQ(pd::destroy_odps(read), SUCCESS);
        EXPECT_TRUE(destroyed(read));
    }
    ODPS_Binary_IO::ODPS_Inquiry q;
    ASSERT_EQ(ODPS_Binary_IO::inquire_odps_binary(f, q), SUCCESS);
    // n_Layers, n_Components, n_Absorbers, n_Channels, n_Coeffs, n_OCoeffs, Release
    EXPECT_EQ(
        (std::vector{q.n_Layers, q.n_Components, q.n_Absorbers, q.n_Channels, q.n_Coeffs, q.n_OCoeffs, q.Release}),
        (std::vector{3, 2, 2, 2, 0, 8, 2}));
    coeff_test::expect_inquired_ids(q, "small_odps", 224, 615);
}

// The generator's group-2 set: the group's components and absorbers, the documented grid
// and profiles, and the two coefficient blocks a_k and b_k of every channel.
TEST(OdpsFile, GeneratorWritesTheDocumentedGroupTwoSet)
{
    TempDir dir;
    StdoutCapture cap;
    SrtCoeffGen::OdpsRecipe r;
    r.Sensor_Id = "gen_odps";
    r.Channels = {5, 6};
    r.A = {0.02, 0.05};
    r.B = {0.1, 0.3};
    const std::string f = dir.file("g.TauCoeff.bin");
    ASSERT_EQ(SrtCoeffGen::write_odps(r, f), SUCCESS);
    pd::ODPS o;
    ASSERT_EQ(ODPS_Binary_IO::read_odps_binary(f, o, {.Quiet = 1}), SUCCESS) << cap.text();
    EXPECT_EQ(o.Group_Index, 2);
    ASSERT_EQ(o.n_Components, 5);
    ASSERT_EQ(o.n_Absorbers, 3);
    // The generator fixes five components and three absorbers; only the first two components carry
    // coefficients.
    const std::int32_t comp[5] = {20, 101, 15, 114, 121}, abs_id[3] = {1, 3, 2};
    for (std::int32_t j = 1; j <= 5; ++j) EXPECT_EQ(o.Component_ID(j), comp[j - 1]);
    for (std::int32_t j = 1; j <= 3; ++j) EXPECT_EQ(o.Absorber_ID(j), abs_id[j - 1]);
    const std::int32_t n = 20;
    ASSERT_EQ(o.n_Layers, n);
    // Twenty log-spaced levels from 0.1 (k = 0) to 0.1 × 11000 = 1100 (k = 20).
    auto level = [](int k) { return 0.1 * std::pow(11000.0, k / 20.0); };
    EXPECT_NEAR(o.Ref_Level_Pressure(0), 0.1, 1e-12);
    EXPECT_NEAR(o.Ref_Level_Pressure(n), 1100.0, 1e-9);
    for (std::int32_t k = 1; k <= n; ++k) {
        // The layer pressure is the log-mean of its bounding levels, (p_k − p_{k−1}) / ln(p_k /
        // p_{k−1}), compared to a relative tolerance.
        const double p = (level(k) - level(k - 1)) / std::log(level(k) / level(k - 1));
        EXPECT_NEAR(o.Ref_Pressure(k), p, 1e-9 * p);
        EXPECT_NEAR(o.Ref_Temperature(k), 200.0 + 88.0 * std::sqrt(p / 1100.0), 1e-9);
        EXPECT_NEAR(o.Ref_Absorber(k, 1), 0.003 + 10.0 * std::pow(p / 1100.0, 3), 1e-12);
        EXPECT_NEAR(o.Ref_Absorber(k, 2), 0.05 + 0.8 * p * std::exp(1.0 - p / 10.0), 1e-12);
        EXPECT_EQ(o.Ref_Absorber(k, 3), 380.0);
        EXPECT_EQ(o.Max_Absorber(k, 1), 1000.0 * o.Ref_Absorber(k, 1));
        for (std::int32_t l = 1; l <= 2; ++l) {
            // Both coefficient blocks scale with the layer thickness as a fraction of 1100.
            const double dp = (level(k) - level(k - 1)) / 1100.0;
            // With one predictor a block is n_Layers long, so layer k sits at Pos_Index + k − 1.
            // EXPECT_FLOAT_EQ is used because C is stored as float.
            EXPECT_FLOAT_EQ(o.C(o.Pos_Index(1, l) + k - 1), static_cast<float>(r.A[l - 1] * dp));
            EXPECT_FLOAT_EQ(o.C(o.Pos_Index(2, l) + k - 1), static_cast<float>(r.B[l - 1] * dp));
        }
    }
    for (std::int32_t l = 1; l <= 2; ++l) {
        EXPECT_EQ(o.n_Predictors(1, l), 1);
        EXPECT_EQ(o.n_Predictors(2, l), 1);
        for (std::int32_t j = 3; j <= 5; ++j) EXPECT_EQ(o.n_Predictors(j, l), 0);
    }
    // The generator writes no OPTRAN part.
    EXPECT_EQ(o.n_OCoeffs, 0);
}

// What the absorption code indexes with or divides by is checked: a file with only that
// value wrong is refused naming the file and the value.
TEST(OdpsFile, RefusesWhatTheAbsorptionCannotUse)
{
    TempDir dir;
    const std::string f = dir.file("bad.TauCoeff.bin");
    struct Case {
        std::function<void(pd::ODPS&)> spoil;
        std::string says;
    };
    // Example checks: one predictor over 3 layers from 11 covers 11..13, past n_Coeffs = 12. Two
    // predictors from 0 cover 0..5. A level equal to the one below (10.0) counts as not
    // increasing.
    const Case cases[] = {
        {[](pd::ODPS& o) { o.n_Predictors(2, 1) = -1; }, "n_Predictors(2,1) = -1 is negative"},
        {[](pd::ODPS& o) { o.Pos_Index(2, 2) = 11; },
         "Pos_Index(2,2) = 11 puts coefficients 11..13 outside 1..n_Coeffs = 12"},
        {[](pd::ODPS& o) { o.Pos_Index(1, 1) = 0; }, "Pos_Index(1,1) = 0 puts coefficients 0..5"},
        {[](pd::ODPS& o) { o.n_Predictors(2, 1) = 1; }, "Pos_Index(2,1) = 999 puts coefficients 999..1001"},
        {[](pd::ODPS& o) { o.Ref_Level_Pressure(0) = 0.0; }, "Ref_Level_Pressure(0) =  0.000000E+00 is not positive"},
        {[](pd::ODPS& o) { o.Ref_Level_Pressure(2) = 10.0; },
         "Ref_Level_Pressure(2) =  1.000000E+01 does not increase"},
        {[](pd::ODPS& o) { o.Ref_Pressure(1) = -1.0; }, "Ref_Pressure(1) = -1.000000E+00 is not positive"},
        {[](pd::ODPS& o) { o.Ref_Temperature(3) = 0.0; }, "Ref_Temperature(3) =  0.000000E+00 is not positive"},
        {[](pd::ODPS& o) { o.Ref_Absorber(2, 1) = 0.0; }, "Ref_Absorber(2,1) =  0.000000E+00 is not positive"},
        {[](pd::ODPS& o) { o.Min_Absorber(1, 2) = 5.0; },
         "Min_Absorber(1,2) =  5.000000E+00 is not below Max_Absorber(1,2)"},
        {[](pd::ODPS& o) { o.OP_Index(0, 1) = 7; }, "OP_Index(0,1) = 7 is outside 0..6"},
        {[](pd::ODPS& o) { o.OP_Index(1, 1) = 15; }, "OP_Index(1,1) = 15 is outside 1..14"},
        {[](pd::ODPS& o) { o.OP_Index(1, 1) = 0; }, "OP_Index(1,1) = 0 is outside 1..14"},
        {[](pd::ODPS& o) { o.Order(2) = 11; }, "Order(2) = 11 is outside 0..10"},
        {[](pd::ODPS& o) { o.OPos_Index(2) = 6; }, "OPos_Index(2) = 6 puts coefficients 6..9 outside 1..n_OCoeffs = 8"},
        {[](pd::ODPS& o) { o.OComponent_Index = 3; }, "OComponent_Index = 3 is outside 1..n_Components = 2"},
        {[](pd::ODPS& o) { o.Alpha = 0.0; }, "Alpha =  0.000000E+00 gives no absorber-level coordinate"},
        {[](pd::ODPS& o) { o.Alpha_C2 = 1.0e-4; },
         "Alpha_C1 =  1.000000E+00 and Alpha_C2 =  1.000000E-04 give no coordinate for zero water vapour"},
    };
    for (const auto& c : cases) {
        // Every case starts from the full record with OPTRAN, so that the OPTRAN checks are
        // reached.
        pd::ODPS o = small_odps(true, true);
        c.spoil(o);
        coeff_test::expect_read_refuses(f, o, "ODPS", "Invalid ODPS data in ", c.says, write_file, read_file,
                                        destroyed);
    }
    // A channel that does not use the correction is not looked at.
    pd::ODPS o = small_odps(true, true);
    // With OSignificance 0, channel 2's out-of-range Order and negative OPos_Index are not
    // validated.
    o.OSignificance(2) = 0;
    o.Order(2) = 99;
    o.OPos_Index(2) = -3;
    coeff_test::expect_read_accepts(f, o, write_file, read_file);
}

// Releases 1 and 3, counts beyond the file and every record short of its counts.
TEST(OdpsFile, RefusedFilesNameTheirRecord)
{
    TempDir dir;
    const std::string good = dir.file("good.TauCoeff.bin"), f = dir.file("edit.TauCoeff.bin");
    // 13 records: 11 base, plus C and OPTRAN.
    const auto base = coeff_test::written_records(good, small_odps(true, true), write_file);
    ASSERT_EQ(base.size(), 13u);
    // Only Release 2 is read. The neighbouring releases must be refused, leaving the destroyed
    // state.
    coeff_test::expect_releases_refused<pd::ODPS>(base, f, "ODPS", 2, read_file, destroyed);
    {
        auto recs = base;
        // Record 4 holds the dimensions; byte 24 is its seventh int32, n_OCoeffs. The reader
        // compares it with the file size before allocating.
        coeff_test::put_int32(recs[3], 24, 500000000);  // n_OCoeffs
        coeff_test::join_records(f, recs);
        StdoutCapture cap;
        pd::ODPS r;
        EXPECT_EQ(ODPS_Binary_IO::read_odps_binary(f, r), FAILURE);
        EXPECT_TRUE(contains(cap.text(), "n_OCoeffs = 500000000 implies more data than the file holds"));
    }
    // Entry rec − 2 is the message for record rec. Record 1 is not cut here.
    const char* what[] = {
        "Error reading Release/Version values from ",    "Error reading Algorithm ID from ",
        "Error reading dimension values from ",          "Error reading Group ID from ",
        "Error reading sensor information from ",        "Error reading sensor channel data from ",
        "Error reading tansmittance component ID from ", "Error reading absorber ID from ",
        "Error reading reference profiles from ",        "Error reading n_Predictors and Pos_Index data from ",
        "Error reading regression coefficients from ",   "Error reading ODPS OPTRAN data to "};
    for (std::size_t rec = 2; rec <= 13; ++rec) {
        auto recs = base;
        // Dropping one byte makes the record shorter than its counts imply, so the read of that
        // record fails with its own text.
        recs[rec - 1].pop_back();
        coeff_test::join_records(f, recs);
        coeff_test::expect_process_read_fails(f, small_odps(), "ODPS", std::string(what[rec - 2]) + f + ". IOSTAT = ",
                                              {.Process_ID = 3, .Output_Process_ID = 0}, read_file, destroyed, rec);
    }
    // A file that ends inside its last record.
    const Bytes b = coeff_test::file_bytes(good);
    // The last record, OPTRAN, is 172 bytes, so cutting 40 bytes from the file ends the data
    // inside it.
    coeff_test::write_bytes(f, Bytes(b.begin(), b.end() - 40));
    StdoutCapture cap;
    pd::ODPS r;
    EXPECT_EQ(ODPS_Binary_IO::read_odps_binary(f, r), FAILURE);
    EXPECT_TRUE(contains(cap.text(), "Error reading ODPS OPTRAN data to " + f + ". IOSTAT = "));
}

TEST(OdpsFile, FailedWriteLeavesNoFileAndSummaryLine)
{
    TempDir dir;
    const std::string f = dir.file("w.TauCoeff.bin");
    {
        pd::ODPS o = small_odps();
        // Release 3 is refused on write, and the shared helper checks that no file remains
        // afterwards.
        o.Release = 3;
        coeff_test::expect_refused_writes_leave_no_file(dir.file(""), f, o, "ODPS", write_file);
    }
    std::string info;
    pd::ODPS o = small_odps();
    o.Version = 12;
    // Version 12 prints as "2.12" after the release.
    pd::info_odps(o, info);
    EXPECT_EQ(info,
              "\r\n   ODPS RELEASE.VERSION:  2.12  N_LAYERS=3  N_COMPONENTS=2  N_ABSORBERS=2  N_CHANNELS=2  "
              "N_COEFFS=12");
    {
        StdoutCapture cap;
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(f, small_odps()), SUCCESS);
    }
    coeff_test::expect_information_lines<pd::ODPS>(
        f, "ODPS", read_file, [](const pd::ODPS& r, std::string& text) { pd::info_odps(r, text); });
    // Allocating an allocated record frees the old arrays, its OPTRAN part with them.
    StdoutCapture cap;
    pd::ODPS a = small_odps(true, true);
    // Reallocating keeps n_Allocates at 1, drops the OPTRAN arrays and n_OCoeffs, and keeps
    // scalars such as Sensor_Id.
    ASSERT_EQ(pd::allocate_odps(4, 1, 1, 1, 0, a), SUCCESS);
    EXPECT_EQ(a.n_Allocates, 1);
    EXPECT_EQ(a.n_OCoeffs, 0);
    EXPECT_FALSE(a.OC.allocated());
    EXPECT_EQ(a.Sensor_Id, "small_odps");
}

// ---------------------------------------------------------------------------------
// Copying, comparison and concatenation of records.

TEST(OdpsRecord, AssignMakesAnIndependentCopy)
{
    StdoutCapture cap;
    const pd::ODPS a = small_odps(true, true);
    pd::ODPS b;
    // The copy must share no storage: the edits to b below leave a's C(1) = 0.25 and OC(1) = −0.5.
    ASSERT_EQ(pd::assign_odps(a, b), SUCCESS);
    expect_same(a, b);
    EXPECT_EQ(b.n_Allocates, 1);
    EXPECT_EQ(pd::equal_odps(a, b), SUCCESS);
    b.C(1) = 99.0f;
    b.OC(1) = 99.0;
    EXPECT_EQ(a.C(1), 0.25f);
    EXPECT_EQ(a.OC(1), -0.5);
    EXPECT_EQ(cap.text(), "");

    // A source without OPTRAN leaves the target without OPTRAN arrays; the target's
    // OPTRAN constants are not the source's to set.
    pd::ODPS t = small_odps(true, true);
    // The target keeps its own Alpha (0.1), yet compares equal to a source without OPTRAN, so
    // Alpha is not compared when OPTRAN is absent.
    ASSERT_EQ(pd::assign_odps(small_odps(true, false), t), SUCCESS);
    EXPECT_EQ(t.n_OCoeffs, 0);
    EXPECT_FALSE(t.OC.allocated() || t.OSignificance.allocated() || t.OP_Index.allocated());
    EXPECT_EQ(t.Alpha, 0.1);
    EXPECT_TRUE(pd::associated_odps(t));
    EXPECT_EQ(pd::equal_odps(t, small_odps(true, false)), SUCCESS);

    // Assigning a record to itself keeps it; an unallocated source is refused.
    ASSERT_EQ(pd::assign_odps(t, t), SUCCESS);
    EXPECT_EQ(pd::equal_odps(t, small_odps(true, false)), SUCCESS);
    EXPECT_EQ(t.n_Allocates, 1);
    pd::ODPS empty;
    // The refusal message is the only line captured in this test.
    EXPECT_EQ(pd::assign_odps(empty, t), FAILURE);
    EXPECT_EQ(cap.lines(),
              std::vector<std::string>{" Assign_ODPS(FAILURE) : Some or all INPUT ODPS pointer members are NOT associated."});
}

TEST(OdpsRecord, EqualReportsEachDifference)
{
    const std::string head = " Equal_ODPS(FAILURE) : ";
    const struct {
        const char* name;
        std::function<void(pd::ODPS&)> edit;
        std::int32_t check_all;
        std::vector<std::string> lines;
    } cases[] = {
        {"same", {}, 1, {}},
        {"version", [](pd::ODPS& o) { o.Version = 3; }, 0, {"Release/Version numbers are different :  2.01 vs.  2.03"}},
        {"one C", [](pd::ODPS& o) { o.C(5) = 2.0f; }, 0,
         {"C values are different,  1.250000E+00 vs.  2.000000E+00, for index (5)"}},
        {"two C, first only", [](pd::ODPS& o) { o.C(5) = o.C(9) = 2.0f; }, 0,
         {"C values are different,  1.250000E+00 vs.  2.000000E+00, for index (5)"}},
        {"two C, all",
         [](pd::ODPS& o) { o.C(5) = o.C(9) = 2.0f; }, 1,
         {"C values are different,  1.250000E+00 vs.  2.000000E+00, for index (5)",
          "C values are different,  2.250000E+00 vs.  2.000000E+00, for index (9)"}},
        {"OPTRAN only", [](pd::ODPS& o) { o.OC(3) = 1.0, o.Alpha = 0.2; }, 1, {"ODPS OPTRAN data are different"}},
        {"dimensions", [](pd::ODPS& o) { pd::allocate_odps(3, 2, 2, 3, 12, o); }, 1,
         {"Structure dimensions are different"}},
        {"scalars and tables",
         [](pd::ODPS& o) {
             o.Group_Index = 1;
             o.Sensor_Id = "other";
             o.Sensor_Type = 1;
             o.WMO_Sensor_ID = 616;
             o.Sensor_Channel(2) = 7;
             o.Component_ID(1) = 7;
             o.n_Predictors(2, 1) = 1;
             o.Pos_Index(1, 2) = 8;
         },
         1,
         {"Group_Index values are different, 2 vs. 1", "Sensor_ID values are different, small_odps vs. other",
          "Sensor types are different, 2(Infrared) vs. 1(Microwave)", "WMO_Sensor_ID values are different, 615 vs. 616",
          "Sensor_Channel values are different, 4 vs. 7, for channel index # 2",
          "Component_ID values are different, 20 vs. 7, for absorber index # 1",
          "n_Predictors values are different, 0 vs. 1, for index (2 1)",
          "Pos_Index values are different, 7 vs. 8, for index (1 2)"}},
        // The grid and the reference profiles count as much as the coefficients.
        {"reference data",
         [](pd::ODPS& o) {
             o.Absorber_ID(2) = 2;
             o.Ref_Temperature(3) = 261.0;
             o.Max_Absorber(1, 2) = 5.0;
         },
         1,
         {"Absorber_ID values are different, 3 vs. 2, for absorber index # 2",
          "Ref_Temperature values are different,  2.600000E+02 vs.  2.610000E+02, for index (3)",
          "Max_Absorber values are different,  4.000000E+00 vs.  5.000000E+00, for index (1 2)"}},
    };
    // Every case compares an edited copy with this unchanged reference, so the left value in each
    // message is the reference's.
    const pd::ODPS a = small_odps(true, true);
    for (const auto& c : cases) {
        StdoutCapture cap;
        pd::ODPS b = small_odps(true, true);
        if (c.edit) c.edit(b);
        EXPECT_EQ(pd::equal_odps(a, b, c.check_all), c.lines.empty() ? SUCCESS : FAILURE) << c.name;
        std::vector<std::string> want;
        for (const auto& l : c.lines) want.push_back(head + l);
        EXPECT_EQ(cap.lines(), want) << c.name;
    }
    StdoutCapture cap;
    // An unallocated right-hand record is refused before any field is compared.
    EXPECT_EQ(pd::equal_odps(a, pd::ODPS{}), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{head + "Some or all INPUT ODPS_RHS pointer members are NOT associated."});
}

// The merged record's coefficient block of component j, channel l, as a list.
std::vector<float> block(const pd::ODPS& o, std::int32_t j, std::int32_t l)
{
    // Returns nothing when the count is 0, without dereferencing Pos_Index, which may hold an
    // unused value such as 999.
    const std::int32_t n = o.n_Predictors(j, l) * o.n_Layers;
    if (n == 0) return {};
    // The block's elements are contiguous in C, so a pointer range copies them.
    const float* c = &o.C(o.Pos_Index(j, l));
    return {c, c + n};
}

TEST(OdpsRecord, ConcatenateByAbsorber)
{
    StdoutCapture cap;
    // The same absorbers: components and coefficients add up, absorbers do not.
    pd::ODPS a = small_odps();
    pd::ODPS b = small_odps();
    b.Component_ID(1) = 114;
    b.Component_ID(2) = 121;
    b.Version = 4;
    for (std::int32_t k = 1; k <= 12; ++k) b.C(k) = -static_cast<float>(k);
    // The differing Version only warns. The merged record takes ODPS2's version (4) and keeps
    // Release 2.
    ASSERT_EQ(pd::concatenate_absorber_odps(a, b), SUCCESS);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{
                               " Concatenate_Absorber_ODPS(WARNING) : Input ODPS Version values are different."});
    const pd::ODPS s = small_odps();
    EXPECT_EQ(a.n_Components, 4);
    // Component IDs are appended, but shared absorber IDs are not: still 2 absorbers and 12 + 12 =
    // 24 coefficients.
    EXPECT_EQ(a.n_Absorbers, 2);
    EXPECT_EQ(a.n_Coeffs, 24);
    EXPECT_EQ(a.n_OCoeffs, 0);
    EXPECT_EQ(a.Version, 4);
    EXPECT_EQ(a.Release, 2);
    EXPECT_EQ(a.n_Allocates, 1);
    EXPECT_EQ((std::vector<std::int32_t>(a.Component_ID.begin(), a.Component_ID.end())),
              (std::vector<std::int32_t>{20, 101, 114, 121}));
    // Repacked channel by channel: ODPS1's components, then ODPS2's, absent ones at 0.
    const std::int32_t pos[2][4] = {{1, 0, 7, 0}, {13, 16, 19, 22}};
    for (std::int32_t l = 1; l <= 2; ++l)
        for (std::int32_t j = 1; j <= 4; ++j) {
            const pd::ODPS& from = j <= 2 ? s : b;
            const std::int32_t jf = j <= 2 ? j : j - 2;
            EXPECT_EQ(a.Pos_Index(j, l), pos[l - 1][j - 1]) << j << " " << l;
            EXPECT_EQ(a.n_Predictors(j, l), from.n_Predictors(jf, l));
            EXPECT_EQ(block(a, j, l), block(from, jf, l)) << j << " " << l;
        }
    // An empty fault string means every index of the merged record addresses valid coefficients.
    EXPECT_EQ(pd::odps_index_fault(a), "");

    // One new absorber: its id and reference columns come from ODPS2; a shared absorber
    // keeps ODPS1's.
    pd::ODPS c = small_odps();
    pd::ODPS d = small_odps();
    // Absorber 2 becomes ID 2, which ODPS1 lacks, so it is added as the third absorber.
    d.Absorber_ID(2) = 2;
    for (std::int32_t k = 1; k <= 3; ++k) {
        d.Ref_Absorber(k, 1) = 9.0;
        d.Ref_Absorber(k, 2) = 100.0 + k;
        d.Max_Absorber(k, 2) = 400.0;
    }
    ASSERT_EQ(pd::concatenate_absorber_odps(c, d), SUCCESS);
    EXPECT_EQ(c.n_Absorbers, 3);
    EXPECT_EQ(c.Absorber_ID(3), 2);
    for (std::int32_t k = 1; k <= 3; ++k) {
        // Absorber 1 is shared, so ODPS2's Ref_Absorber of 9.0 is ignored.
        EXPECT_EQ(c.Ref_Absorber(k, 1), s.Ref_Absorber(k, 1));
        EXPECT_EQ(c.Ref_Absorber(k, 2), s.Ref_Absorber(k, 2));
        EXPECT_EQ(c.Ref_Absorber(k, 3), 100.0 + k);
        EXPECT_EQ(c.Max_Absorber(k, 3), 400.0);
    }
}

// A refused concatenation names the reason and leaves ODPS1 as it was, whether it fails
// at once or only once the absorbers (or OPTRAN parts) are compared.
TEST(OdpsRecord, RefusedConcatenationsLeaveTheFirstRecordUnchanged)
{
    using Concat = std::int32_t (*)(pd::ODPS&, const pd::ODPS&, std::string*, std::optional<std::string_view>);
    // Both operations share the signature, so one table drives the refusals of each.
    const Concat by_absorber = pd::concatenate_absorber_odps, by_channel = pd::concatenate_channel_odps;
    const struct {
        const char* name;
        Concat op;
        bool optran1;
        std::function<void(pd::ODPS&)> edit;
        std::string text;
    } cases[] = {
        {"release", by_absorber, false, [](pd::ODPS& o) { o.Release = 3; }, "Input ODPS Release values are different."},
        {"layers", by_absorber, false, [](pd::ODPS& o) { pd::allocate_odps(4, 2, 2, 2, 0, o); },
         "Non-absorber ODPS dimensions are different."},
        {"group", by_absorber, false, [](pd::ODPS& o) { o.Group_Index = 1; }, "ODPS group ID values are different."},
        {"sensor", by_absorber, false, [](pd::ODPS& o) { o.WMO_Satellite_ID = 1; }, "ODPS sensor ID values are different."},
        {"channels", by_absorber, false, [](pd::ODPS& o) { o.Sensor_Channel(1) = 9; }, "ODPS channel values are different."},
        {"33 new absorbers", by_absorber, true,
         [](pd::ODPS& o) {
             // 33 absorber IDs that ODPS1 lacks exceed the limit of 32, so this case fails only
             // once absorbers are compared.
             pd::allocate_odps(3, 2, 33, 2, 0, o);
             o.Sensor_Channel(1) = 3;
             o.Sensor_Channel(2) = 4;
             for (std::int32_t j = 1; j <= 33; ++j) o.Absorber_ID(j) = 100 + j;
         },
         "ODPS2 has more than 32 absorbers that ODPS1 lacks."},
        {"block outside C", by_absorber, false, [](pd::ODPS& o) { o.Pos_Index(2, 2) = 11; },
         "Input ODPS2 coefficients cannot be addressed: Pos_Index(2,2) = 11 puts coefficients 11..13 outside "
         "1..n_Coeffs = 12"},
        {"components", by_channel, false, [](pd::ODPS& o) { pd::allocate_odps(3, 3, 2, 2, 0, o); },
         "Non-channel ODPS dimensions are different."},
        {"channel group", by_channel, false, [](pd::ODPS& o) { o.Group_Index = 1; }, "ODPS Group ID values are different."},
        {"ids", by_channel, false, [](pd::ODPS& o) { o.Absorber_ID(1) = 2; },
         "ODPS component ID or absorber ID values are different."},
        {"OPTRAN in ODPS1 only", by_channel, true, {}, "ODPS OPTRAN data in the two ODPS structures are not consistent."},
        {"OPTRAN in ODPS2 only", by_channel, false, [](pd::ODPS& o) { o = small_odps(true, true); },
         "ODPS OPTRAN data in the two ODPS structures are not consistent."},
    };
    for (const auto& c : cases) {
        StdoutCapture cap;
        pd::ODPS first = small_odps(true, c.optran1);
        pd::ODPS second = small_odps();
        if (c.edit) c.edit(second);
        // Null for the third argument and nullopt for the fourth.
        EXPECT_EQ(c.op(first, second, nullptr, std::nullopt), FAILURE) << c.name;
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << cap.text();
        EXPECT_NE(lines[0].find("(FAILURE) : " + c.text), std::string::npos) << c.name << ": " << lines[0];
        // After each refusal ODPS1 must still equal a fresh record built the same way, with one
        // allocation.
        expect_same(first, small_odps(true, c.optran1));
        EXPECT_EQ(first.n_Allocates, 1);
    }
}

TEST(OdpsRecord, ConcatenateByChannel)
{
    StdoutCapture cap;
    // Without OPTRAN: the appended channels' positions move past ODPS1's coefficients.
    pd::ODPS a = small_odps();
    pd::ODPS b = small_odps();
    b.Sensor_Channel(1) = 5;
    b.Sensor_Channel(2) = 6;
    for (std::int32_t k = 1; k <= 12; ++k) b.C(k) = -static_cast<float>(k);
    // Channel concatenation of matching records prints nothing.
    ASSERT_EQ(pd::concatenate_channel_odps(a, b), SUCCESS);
    EXPECT_EQ(cap.text(), "");
    const pd::ODPS s = small_odps();
    EXPECT_EQ(a.n_Channels, 4);
    EXPECT_EQ(a.n_Coeffs, 24);
    for (std::int32_t l = 1; l <= 4; ++l) {
        const pd::ODPS& from = l <= 2 ? s : b;
        const std::int32_t lf = l <= 2 ? l : l - 2;
        EXPECT_EQ(a.Sensor_Channel(l), from.Sensor_Channel(lf));
        for (std::int32_t j = 1; j <= 2; ++j) {
            // ODPS2's positions shift by ODPS1's n_Coeffs (12); e.g. its Pos_Index(1,2) = 7
            // becomes 19 for channel 4.
            EXPECT_EQ(a.Pos_Index(j, l), from.Pos_Index(j, lf) + (l <= 2 ? 0 : 12)) << j << " " << l;
            EXPECT_EQ(block(a, j, l), block(from, j, lf)) << j << " " << l;
        }
    }
    EXPECT_EQ(pd::odps_index_fault(a), "");

    // Both with OPTRAN: the OPTRAN channels and coefficients follow the same way.
    pd::ODPS c = small_odps(true, true);
    pd::ODPS d = small_odps(true, true);
    for (std::int32_t k = 1; k <= 8; ++k) d.OC(k) = 10.0 * k;
    // Changing a predictor of ODPS2 shows that its OP_Index columns are copied as given, not taken
    // from ODPS1.
    d.OP_Index(1, 1) = 12;
    ASSERT_EQ(pd::concatenate_channel_odps(c, d), SUCCESS);
    EXPECT_EQ(c.n_OCoeffs, 16);
    // ODPS2's OPTRAN positions 1 and 5 shift by ODPS1's n_OCoeffs (8) to 9 and 13. OC(9) is
    // d.OC(1) = 10.
    EXPECT_EQ(c.OPos_Index(3), 9);
    EXPECT_EQ(c.OPos_Index(4), 13);
    EXPECT_EQ(c.OP_Index(1, 3), 12);
    EXPECT_EQ(c.Order(4), 3);
    EXPECT_EQ(c.OC(8), -4.0);
    EXPECT_EQ(c.OC(9), 10.0);
    // Both sides use component 2; the check compares this value only when both records have
    // OPTRAN.
    EXPECT_EQ(c.OComponent_Index, 2);
    EXPECT_EQ(pd::odps_index_fault(c), "");
    // The merged record survives a write and a read.
    TempDir dir;
    const std::string f = dir.file("m.TauCoeff.bin");
    // Writing and reading the merged record checks that its combined indices pass the reader's
    // validation.
    ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(f, c, {.Quiet = 1}), SUCCESS);
    pd::ODPS r;
    ASSERT_EQ(ODPS_Binary_IO::read_odps_binary(f, r, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(pd::equal_odps(c, r), SUCCESS) << cap.text();
}

}  // namespace HESK_TEST_FILE
