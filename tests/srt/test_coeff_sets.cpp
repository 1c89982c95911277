/*
 * Checks the binary spectral, antenna-correction and emissivity coefficient files, and the loaders
 * that fill a coefficient store from them. Each test writes files with SrtCoeffGen from small
 * recipes into a TempDir. Some tests split a file into records with the coeff_test helpers, patch
 * bytes, rejoin it and read it again. Stdout is captured so exact message text can be compared.
 * Besides round trips and inquiry headers, the tests require that a refused read leaves nothing
 * allocated and no unit or descriptor open, and that store loads set, overwrite or leave unset the
 * maximum channel count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/AntCorr_Binary_IO.hpp"
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_EmisCoeff.hpp"
#include "srt/SRT_Parameters.hpp"
#include "srt/SRT_SpcCoeff.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace sd = SpcCoeff_Define;
namespace ed = EmisCoeff_Define;
using coeff_test::Bytes;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;
using srt_test::StdoutCapture;
using srt_test::TempDir;

namespace {

// Builds a generator recipe with fixed WMO ids 224 and 615, which the inquiry checks expect back.
// Channel l gets sensor channel l + 20. With the default n_FOVs of 0 the spectral record has no
// antenna part, so AC_Present comes back false.
SrtCoeffGen::Recipe recipe(const std::string& id, std::int32_t n_channels, std::int32_t n_FOVs = 0)
{
    SrtCoeffGen::Recipe r;
    r.Sensor_Id = id;
    r.WMO_Satellite_ID = 224;
    r.WMO_Sensor_ID = 615;
    for (std::int32_t l = 1; l <= n_channels; ++l) {
        r.Channels.push_back(l + 20);
        // With 9 channels the last wavenumber is 700 + 150 × 9 = 2050, the only one above the 2000
        // cm^-1 solar threshold tested below.
        r.Wavenumbers.push_back(700.0 + 150.0 * l);  // 850 .. beyond 2000 for long lists
    }
    r.n_FOVs = n_FOVs;
    return r;
}

// True when part occurs anywhere in text, including at position 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An emissivity table of a x f x w points whose value at (i, j, k) is 100 i + 10 j + k,
// on strictly ascending axes.
ed::EmisCoeff indexed_table(std::int32_t a, std::int32_t f, std::int32_t w)
{
    ed::EmisCoeff e;
    ed::allocate_emiscoeff(a, f, w, e);
    // Axes: angles 0, 10, 20…, frequencies 700, 800…, wind speeds 0, 5, 10…, each strictly
    // ascending, so the SRT loader's axis checks would accept them.
    for (std::int32_t i = 1; i <= a; ++i) e.Angle(i) = 10.0 * (i - 1);
    for (std::int32_t j = 1; j <= f; ++j) e.Frequency(j) = 600.0 + 100.0 * j;
    for (std::int32_t k = 1; k <= w; ++k) e.Wind_Speed(k) = 5.0 * (k - 1);
    // The loop order does not affect the result because each value encodes its own indices, so a
    // misplaced element shows up as a wrong number. For example, (1, 3, 1) holds 131.
    for (std::int32_t k = 1; k <= w; ++k)
        for (std::int32_t j = 1; j <= f; ++j)
            for (std::int32_t i = 1; i <= a; ++i) e.Emissivity(i, j, k) = 100 * i + 10 * j + k;
    return e;
}

}  // namespace

// Write and read back, with and without an antenna block; the generator's values follow
// its formulas.
TEST(SpcCoeffFile, RoundTripWithAndWithoutAntennaBlock)
{
    TempDir dir;
    StdoutCapture cap;
    // Two passes: 0 FOVs writes no antenna block, and 30 FOVs writes one. The same file name is
    // overwritten on the second pass.
    for (std::int32_t n_FOVs : {0, 30}) {
        const std::string f = dir.file("s.SpcCoeff.bin");
        sd::SpcCoeff built;
        ASSERT_EQ(SrtCoeffGen::build_spccoeff(recipe("sens_a", 9, n_FOVs), built), SUCCESS);
        ASSERT_EQ(SpcCoeff_Binary_IO::write_spccoeff_binary(f, built, {.Quiet = 1}), SUCCESS);
        sd::SpcCoeff read;
        ASSERT_EQ(SpcCoeff_Binary_IO::read_spccoeff_binary(f, read, {.Quiet = 1}), SUCCESS);
        EXPECT_EQ(sd::equal_spccoeff(built, read), SUCCESS);
        // The antenna flag is derived from the FOV count read from the file, not set by the
        // caller.
        EXPECT_EQ(read.AC_Present, n_FOVs > 0);
        EXPECT_EQ(read.AC.n_FOVs, n_FOVs);
        if (n_FOVs > 0) {
            EXPECT_EQ(AntCorr_Define::equal_antcorr(built.AC, read.AC), SUCCESS);
        }

        SpcCoeff_Binary_IO::SpcCoeff_Inquiry q;
        ASSERT_EQ(SpcCoeff_Binary_IO::inquire_spccoeff_binary(f, q), SUCCESS);
        EXPECT_EQ(q.n_Channels, 9);
        EXPECT_EQ(q.n_FOVs, n_FOVs);
        // Release 7, version 1 is what the writer stamps, and the reader's release check accepts
        // only 7 (see RefusedFiles).
        EXPECT_EQ(q.Release, 7);
        EXPECT_EQ(q.Version, 1);
        EXPECT_EQ(q.Sensor_Id, "sens_a");
        EXPECT_EQ(q.WMO_Satellite_ID, 224);
        EXPECT_EQ(q.WMO_Sensor_ID, 615);

        for (std::int32_t l = 1; l <= 9; ++l) {
            const double nu = 700.0 + 150.0 * l;
            // Planck_C1 grows as the cube of the wavenumber and Planck_C2 linearly. The expected
            // values use the same constants as the generator, so DOUBLE_EQ can hold to within a
            // few ulps.
            EXPECT_DOUBLE_EQ(read.Planck_C1(l), 1.191042e-5 * nu * nu * nu);
            EXPECT_DOUBLE_EQ(read.Planck_C2(l), 1.4387769 * nu);
            // For channels 1 to 8 the wavenumber is at most 1900, so the flag must be clear; only
            // channel 9 (2050) has it set. The streamed l names the failing channel.
            EXPECT_EQ(sd::isflagset_spccoeff(read.Channel_Flag(l), sd::SOLAR_FLAG), nu > 2000.0) << l;
            // A 5800 K sun seen from 1 AU.
            const double ratio = 6.957e8 / 1.495978707e11;
            // Planck radiance at the wavenumber for 5800 K. expm1 keeps precision when the
            // exponent is small.
            const double b = 1.191042e-5 * nu * nu * nu / std::expm1(1.4387769 * nu / 5800.0);
            // Irradiance is pi × B × (R/d)², compared with a relative tolerance of 1e-12 of the
            // value read.
            EXPECT_NEAR(read.Solar_Irradiance(l), std::numbers::pi * b * ratio * ratio, 1e-12 * read.Solar_Irradiance(l));
        }
        // The cosmic background is tiny but positive at 850 cm^-1 and underflows far out.
        EXPECT_GT(read.Cosmic_Background_Radiance(1), 0.0);
        EXPECT_LT(read.Cosmic_Background_Radiance(1), 1e-100);
        // Both records are freed each pass, because the next pass builds and reads into fresh
        // objects.
        sd::destroy_spccoeff(read);
        sd::destroy_spccoeff(built);
    }
}

TEST(SpcCoeffFile, NineteenChannelsMakeA1444ByteRecordFive)
{
    TempDir dir;
    const std::string f = dir.file("n19.SpcCoeff.bin");
    // Without FOVs the file splits into five records. The test pins the size of the channel-array
    // record for 19 channels (1444 = 19 × 76) and of record 4.
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("n19", 19), f), SUCCESS);
    const auto recs = coeff_test::split_records(f);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[4].size(), 1444u);
    EXPECT_EQ(recs[3].size(), 32u);
    sd::SpcCoeff sc;
    std::string info;
    ASSERT_EQ(SpcCoeff_Binary_IO::read_spccoeff_binary(f, sc, {.Quiet = 1}), SUCCESS);
    sd::info_spccoeff(sc, info);
    // info_spccoeff starts with "\r\n" and prints release.version as 7.01, with two blanks before
    // the number.
    EXPECT_EQ(info, "\r\n SpcCoeff RELEASE.VERSION:  7.01  N_CHANNELS=19");
}

// Release, counts and antenna-block refusals: the messages, nothing allocated, no file
// left open.
TEST(SpcCoeffFile, RefusedFiles)
{
    TempDir dir;
    const std::string good = dir.file("g.SpcCoeff.bin");
    // Four channels and three FOVs give nine records. The cases below edit records 6 to 9, which
    // carry the antenna block: its release, its dimensions, the sensor id and the channel list.
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("gsens", 4, 3), good), SUCCESS);
    const auto base = coeff_test::split_records(good);
    ASSERT_EQ(base.size(), 9u);
    struct Case {
        const char* what;
        std::function<void(std::vector<Bytes>&)> edit;
        std::vector<std::string> expected;  // parts of the messages, in order
    };
    const std::string f = dir.file("bad.SpcCoeff.bin");
    // put_int32(record, offset, value) overwrites one 32-bit integer. In record 3 (r[2]), offset 0
    // holds n_Channels and offset 4 holds n_FOVs. A release below the valid one asks for a data
    // update, one above it for a software update: 6 and 8 against 7, and 2 against 1 for the
    // antenna part.
    const Case cases[] = {
        {"release 6", [](auto& r) { coeff_test::put_int32(r[1], 0, 6); },
         {"CheckRelease_SpcCoeff(FAILURE) : An SpcCoeff data update is needed. SpcCoeff release is  6. Valid release is  7.",
          "Read_SpcCoeff_Binary(FAILURE) : SpcCoeff Release check failed for " + f}},
        {"release 8", [](auto& r) { coeff_test::put_int32(r[1], 0, 8); },
         {"A SpcCoeff software update is needed. SpcCoeff release is  8."}},
        {"zero channels", [](auto& r) { coeff_test::put_int32(r[2], 0, 0); },
         {"Allocate_SpcCoeff(FAILURE) : Input N_CHANNELS must be > 0.",
          "Read_SpcCoeff_Binary(FAILURE) : Error occurred allocating SpcCoeff structure."}},
        {"negative n_FOVs", [](auto& r) { coeff_test::put_int32(r[2], 4, -2); }, {"n_FOVs = -2 is negative"}},
        {"huge channel count", [](auto& r) { coeff_test::put_int32(r[2], 0, 0x7FFFFFFF); },
         {"n_Channels = 2147483647 implies more data than the file holds"}},
        {"huge n_FOVs", [](auto& r) { coeff_test::put_int32(r[2], 4, 0x7FFFFFFF); },
         {"n_FOVs = 2147483647 implies more data than the file holds"}},
        {"antenna block of other dimensions", [](auto& r) { coeff_test::put_int32(r[6], 0, 2); },
         {"AntCorr dimensions in " + f + " (n_FOVs = 2, n_Channels = 4) differ from those of the record (3, 4)",
          "Error reading SpcCoeff antenna correction data from " + f + ". IOSTAT = 0"}},
        {"antenna block of another sensor", [](auto& r) { r[7][0] = 'x'; },
         {"Antenna correction sensor information is inconsistent with SpcCoeff"}},
        {"antenna block of other channels", [](auto& r) { coeff_test::put_int32(r[8], 4, 99); },
         {"Antenna correction sensor information is inconsistent with SpcCoeff"}},
        {"antenna release 2", [](auto& r) { coeff_test::put_int32(r[5], 0, 2); },
         {"CheckRelease_AntCorr(FAILURE) : An AntCorr software update is needed. AntCorr release is 2. Valid release is 1.",
          "AntCorr Release check failed for " + f}},
    };
    for (const auto& c : cases) {
        // Each case starts from an unedited copy, so exactly one field differs from the good file.
        auto recs = base;
        c.edit(recs);
        coeff_test::join_records(f, recs);
        fu::Unit_Table units;
        sd::SpcCoeff sc;
        StdoutCapture cap;
        EXPECT_EQ(SpcCoeff_Binary_IO::read_spccoeff_binary(units, f, sc), FAILURE) << c.what;
        std::size_t from = 0;
        // The parts must appear in order. The next search starts where the previous part was found
        // (not after it), so a later part may overlap an earlier one.
        for (const auto& part : c.expected) {
            const auto at = cap.text().find(part, from);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << part << "\n" << cap.text();
            if (at != std::string::npos) from = at;
        }
        // A refusal must not leave half-allocated channel arrays or antenna arrays behind.
        EXPECT_FALSE(sd::associated_spccoeff(sc, 1)) << c.what;
        EXPECT_FALSE(AntCorr_Define::associated_antcorr(sc.AC, 1)) << c.what;
        EXPECT_TRUE(units.Units.empty()) << c.what;
    }
    // A refused release keeps the numbers read from the file.
    auto recs = base;
    // Release 6 again, read outside the loop, to check the record's scalars after refusal.
    coeff_test::put_int32(recs[1], 0, 6);
    coeff_test::join_records(f, recs);
    sd::SpcCoeff sc;
    StdoutCapture cap;
    SpcCoeff_Binary_IO::read_spccoeff_binary(f, sc);
    // The refused release is still in the record, unlike the emissivity reader, which resets
    // Release (see RefusedTablesLeaveTheRecordEmpty).
    EXPECT_EQ(sc.Release, 6);
}

// A record cut by one byte or made one byte longer, at every record of every file type,
// is refused with nothing allocated and no file left open.
TEST(CoeffFiles, EveryRecordCutShortOrMadeLongerIsRefused)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string spc0 = dir.file("p0.SpcCoeff.bin"), spc3 = dir.file("p3.SpcCoeff.bin");
    const std::string ac = dir.file("a.AntCorr.bin"), emis = dir.file("EmisCoeff.bin");
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("p", 5), spc0), SUCCESS);
    // The same sensor is written with and without an antenna block, because these two files have
    // different record counts.
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("p", 5, 3), spc3), SUCCESS);
    sd::SpcCoeff withac;
    ASSERT_EQ(SrtCoeffGen::build_spccoeff(recipe("p", 5, 3), withac), SUCCESS);
    ASSERT_EQ(AntCorr_Binary_IO::write_antcorr_binary(ac, withac.AC, {.Quiet = 1}), SUCCESS);
    // An empty EmisRecipe uses the generator's default axes.
    ASSERT_EQ(SrtCoeffGen::write_emiscoeff({}, emis), SUCCESS);

    struct Kind {
        std::string file;
        // Returns true only when the read fails and every array of the target is unallocated.
        std::function<bool(const std::string&)> read_fails_clean;
    };
    const Kind kinds[] = {
        {spc0,
         [](const std::string& f) {
             sd::SpcCoeff s;
             return SpcCoeff_Binary_IO::read_spccoeff_binary(f, s) == FAILURE && !sd::associated_spccoeff(s, 1);
         }},
        {spc3,
         [](const std::string& f) {
             sd::SpcCoeff s;
             return SpcCoeff_Binary_IO::read_spccoeff_binary(f, s) == FAILURE && !sd::associated_spccoeff(s, 1) &&
                    !AntCorr_Define::associated_antcorr(s.AC, 1);
         }},
        {ac,
         [](const std::string& f) {
             AntCorr_Define::AntCorr a;
             return AntCorr_Binary_IO::read_antcorr_binary(f, a) == FAILURE && !AntCorr_Define::associated_antcorr(a, 1);
         }},
        {emis,
         [](const std::string& f) {
             ed::EmisCoeff e;
             return EmisCoeff_Binary_IO::read_emiscoeff_binary(f, e) == FAILURE && !ed::associated_emiscoeff(e, 1);
         }},
    };
    const std::string f = dir.file("edited.bin");
    for (const auto& k : kinds) {
        const auto base = coeff_test::split_records(k.file);
        // Index 0 is never edited. Every later record is both shortened and lengthened by one
        // byte.
        for (std::size_t r = 1; r < base.size(); ++r) {
            for (int delta : {-1, +1}) {
                auto recs = base;
                if (delta < 0) {
                    recs[r].pop_back();
                } else {
                    // A trailing zero byte makes the record one byte longer than its contents
                    // require.
                    recs[r].push_back(0);
                }
                coeff_test::join_records(f, recs);
                // Descriptor counts before and after each read catch a unit that the failure path
                // leaves open.
                const int fds = coeff_test::open_fd_count();
                // r + 1 reports a one-based record number.
                EXPECT_TRUE(k.read_fails_clean(f)) << k.file << " record " << r + 1 << " delta " << delta;
                EXPECT_EQ(coeff_test::open_fd_count(), fds) << k.file << " record " << r + 1;
            }
        }
        // The file as written reads.
        const int fds = coeff_test::open_fd_count();
        // The unedited file must read successfully, so each failure above is caused by the edit
        // and not by the file.
        EXPECT_FALSE(k.read_fails_clean(k.file)) << k.file;
        EXPECT_EQ(coeff_test::open_fd_count(), fds);
    }
    // A file cut inside its last record is refused as well.
    Bytes b = coeff_test::file_bytes(spc0);
    // The last three bytes of the whole file are removed, cutting inside its final record rather
    // than at a record boundary.
    b.resize(b.size() - 3);
    coeff_test::write_bytes(f, b);
    EXPECT_TRUE(kinds[0].read_fails_clean(f));
}

TEST(SpcCoeffFile, InformationLineAndProcessTag)
{
    TempDir dir;
    const std::string f = dir.file("i.SpcCoeff.bin");
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("isens", 2), f), SUCCESS);
    struct Case {
        bfu::IO_Options opt;
        bool line;
    };
    // The line is suppressed when Quiet is 1, or when an explicit Process_ID differs from an
    // explicit Output_Process_ID. Process_ID 2 on its own still prints, and matching ids of 0
    // print unless Quiet is set.
    const Case cases[] = {
        {{}, true},
        {{.Quiet = 1}, false},
        {{.Quiet = 0}, true},
        {{.Process_ID = 2, .Output_Process_ID = 0}, false},
        {{.Process_ID = 0, .Output_Process_ID = 0}, true},
        {{.Quiet = 1, .Process_ID = 0, .Output_Process_ID = 0}, false},
        {{.Process_ID = 2}, true},
    };
    for (const auto& c : cases) {
        sd::SpcCoeff sc;
        StdoutCapture cap;
        ASSERT_EQ(SpcCoeff_Binary_IO::read_spccoeff_binary(f, sc, c.opt), SUCCESS);
        if (c.line)
            EXPECT_EQ(cap.text(), " Read_SpcCoeff_Binary(INFORMATION) : FILE: " + f +
                                      "; \r\n SpcCoeff RELEASE.VERSION:  7.01  N_CHANNELS=2\n");
        else
            EXPECT_EQ(cap.text(), "");
    }
    StdoutCapture cap;
    sd::SpcCoeff sc;
    // Opening a missing file fails, and the process id is appended to the last message line.
    EXPECT_EQ(SpcCoeff_Binary_IO::read_spccoeff_binary(dir.file("none.bin"), sc, {.Process_ID = 3}), FAILURE);
    EXPECT_EQ(cap.lines().back(),
              " Read_SpcCoeff_Binary(FAILURE) : Error opening " + dir.file("none.bin") + ";  MPI Prcess ID: 3");
}

// A failed write leaves no file: here the antenna part fails its release check after
// the spectral records were written.
TEST(SpcCoeffFile, FailedWriteLeavesNoFile)
{
    TempDir dir;
    StdoutCapture cap;
    sd::SpcCoeff sc;
    ASSERT_EQ(SrtCoeffGen::build_spccoeff(recipe("w", 3, 2), sc), SUCCESS);
    // Release 2 fails the antenna check, which accepts only release 1, as the "antenna release 2"
    // refusal shows.
    sc.AC.Release = 2;
    const std::string f = dir.file("w.SpcCoeff.bin");
    EXPECT_EQ(SpcCoeff_Binary_IO::write_spccoeff_binary(f, sc), FAILURE);
    // dir.file("") names the directory itself. It must be empty, so the partly written spectral
    // file was removed.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("")));
    EXPECT_TRUE(contains(cap.text(), "Error writing SpcCoeff antenna correction data to " + f));
}

TEST(SpcCoeffRecord, AllocationFlagsAndComparison)
{
    sd::SpcCoeff sc;
    StdoutCapture cap;
    // Allocating with 2 FOVs also allocates the antenna part. The defaults are sensor channel 0,
    // solar irradiance -1, A_earth 1 and A_space 0.
    ASSERT_EQ(sd::allocate_spccoeff(3, sc, 2), SUCCESS);
    EXPECT_TRUE(sc.AC_Present);
    for (std::int32_t l = 1; l <= 3; ++l) {
        EXPECT_EQ(sc.Sensor_Channel(l), 0);
        EXPECT_EQ(sc.Solar_Irradiance(l), -1.0);
        EXPECT_EQ(sc.AC.A_earth(2, l), 1.0);
        EXPECT_EQ(sc.AC.A_space(1, l), 0.0);
    }
    sc.Sensor_Id = "kept";
    // Re-allocated without an antenna part: scalars stay, the flag follows the part.
    ASSERT_EQ(sd::allocate_spccoeff(5, sc), SUCCESS);
    sc.Planck_C2(4) = 1.5;
    EXPECT_EQ(sc.Sensor_Id, "kept");
    EXPECT_FALSE(sc.AC_Present);
    EXPECT_FALSE(AntCorr_Define::associated_antcorr(sc.AC, 1));
    // The allocation counter is still 1 after the second allocate, so reallocation does not count
    // as a new allocation.
    EXPECT_EQ(sc.n_Allocates, 1);

    // 5 is binary 101, so bits 0 and 2 are set and bit 1 is not.
    EXPECT_TRUE(sd::isflagset_spccoeff(5, 0));
    EXPECT_FALSE(sd::isflagset_spccoeff(5, 1));
    EXPECT_TRUE(sd::isflagset_spccoeff(5, 2));

    sd::SpcCoeff other;
    ASSERT_EQ(sd::assign_spccoeff(sc, other), SUCCESS);
    EXPECT_EQ(sd::equal_spccoeff(sc, other), SUCCESS);
    other.Planck_C2(4) = 2.0;
    other.Channel_Flag(2) = 1;
    cap.clear();
    // With the fourth argument set to 1, both differences are reported, each on its own line,
    // Channel_Flag first.
    EXPECT_EQ(sd::equal_spccoeff(sc, other, std::nullopt, 1), FAILURE);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Flags print as 32 binary digits. Channel 2 differs only in bit 0.
    EXPECT_EQ(lines[0], " Equal_SpcCoeff(FAILURE) : Channel_Flag values are different, " + std::string(32, '0') +
                            " vs. " + std::string(31, '0') + "1, for channel index # 2");
    // 18 decimals below 10; the difference in per cent of the left value.
    EXPECT_EQ(lines[1], " Equal_SpcCoeff(FAILURE) : Planck_C2 difference, 1.500000000000000000 vs. "
                        "2.000000000000000000(-3.33E+01% diff), channel index #    4");
}

TEST(AntCorrFile, StandAloneRoundTripInquiryAndRefusals)
{
    TempDir dir;
    StdoutCapture cap;
    sd::SpcCoeff sc;
    ASSERT_EQ(SrtCoeffGen::build_spccoeff(recipe("mw", 4, 30), sc), SUCCESS);
    const std::string f = dir.file("mw.AntCorr.bin");
    ASSERT_EQ(AntCorr_Binary_IO::write_antcorr_binary(f, sc.AC, {.Quiet = 1}), SUCCESS);
    AntCorr_Define::AntCorr a;
    ASSERT_EQ(AntCorr_Binary_IO::read_antcorr_binary(f, a, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(AntCorr_Define::equal_antcorr(sc.AC, a), SUCCESS);
    AntCorr_Binary_IO::AntCorr_Inquiry q;
    ASSERT_EQ(AntCorr_Binary_IO::inquire_antcorr_binary(f, q), SUCCESS);
    EXPECT_EQ(q.n_FOVs, 30);
    EXPECT_EQ(q.n_Channels, 4);
    EXPECT_EQ(q.Sensor_Id, "mw");
    EXPECT_EQ(q.WMO_Sensor_Id, 615);

    // A nudge of 1e-3 in one element is enough for a mismatch. The message gives the indices as
    // FOV then channel.
    a.A_space(3, 2) += 1.0e-3;
    cap.clear();
    EXPECT_EQ(AntCorr_Define::equal_antcorr(sc.AC, a), FAILURE);
    EXPECT_EQ(cap.text(), " Equal_AntCorr(FAILURE) : AntCorr array component A_space values are different at "
                          "indices ( 3 2)\n");
    cap.clear();
    // Allocation with a zero dimension fails, and the record keeps the 30 FOVs from the previous
    // read.
    EXPECT_EQ(AntCorr_Define::allocate_antcorr(30, 0, a), FAILURE);
    EXPECT_EQ(cap.text(), " Allocate_AntCorr(FAILURE) : Input AntCorr dimensions must all be > 0.\n");
    EXPECT_EQ(a.n_FOVs, 30);

    auto recs = coeff_test::split_records(f);
    // Release 0 is below the valid 1, so the reader asks for a data update.
    coeff_test::put_int32(recs[1], 0, 0);
    coeff_test::join_records(f, recs);
    cap.clear();
    EXPECT_EQ(AntCorr_Binary_IO::read_antcorr_binary(f, a), FAILURE);
    EXPECT_TRUE(contains(cap.text(), "An AntCorr data update is needed. AntCorr release is 0. Valid release is 1."));
    EXPECT_TRUE(contains(cap.text(), "AntCorr Release check failed for " + f));
    // The failed read also drops the arrays that a still held from the earlier successful read.
    EXPECT_FALSE(AntCorr_Define::associated_antcorr(a, 1));
}

TEST(EmisCoeffFile, RoundTripLayoutAndInquiry)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string f = dir.file("EmisCoeff.bin");
    ed::EmisCoeff e = indexed_table(2, 3, 4);
    ASSERT_EQ(EmisCoeff_Binary_IO::write_emiscoeff_binary(f, e, {.Quiet = 1}), SUCCESS);
    const auto recs = coeff_test::split_records(f);
    ASSERT_EQ(recs.size(), 10u);
    // The last of the ten records holds the 2 × 3 × 4 = 24 emissivities as 8-byte doubles.
    ASSERT_EQ(recs[9].size(), 24u * 8u);
    // The 5th stored emissivity is the one at angle 1, frequency 3, wind speed 1.
    EXPECT_EQ(hesk::bin::load_be<double>(recs[9].data() + 4 * 8), 131.0);
    ed::EmisCoeff r;
    ASSERT_EQ(EmisCoeff_Binary_IO::read_emiscoeff_binary(f, r, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(ed::equal_emiscoeff(e, r), SUCCESS);
    EXPECT_EQ(r.Emissivity(1, 3, 1), 131.0);
    // The in-memory array keeps the same order as the file, so flat index 4 is the same element.
    EXPECT_EQ(r.Emissivity.data()[4], 131.0);
    EmisCoeff_Binary_IO::EmisCoeff_Inquiry q;
    ASSERT_EQ(EmisCoeff_Binary_IO::inquire_emiscoeff_binary(f, q), SUCCESS);
    EXPECT_EQ(q.n_Angles, 2);
    EXPECT_EQ(q.n_Frequencies, 3);
    EXPECT_EQ(q.n_Wind_Speeds, 4);
    EXPECT_EQ(q.Release, 2);

    cap.clear();
    ed::EmisCoeff v;
    // Without options the read prints the information line, with counts padded to fixed widths.
    ASSERT_EQ(EmisCoeff_Binary_IO::read_emiscoeff_binary(f, v), SUCCESS);
    EXPECT_EQ(cap.text(), " Read_EmisCoeff_Binary(INFORMATION) : FILE: " + f +
                              "; \r\n EmisCoeff RELEASE.VERSION:  2.01  N_ANGLES=  2  N_FREQUENCIES=    3  "
                              "N_WIND_SPEEDS=  4\n");
}

TEST(EmisCoeffFile, RefusedTablesLeaveTheRecordEmpty)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string good = dir.file("good.bin"), f = dir.file("bad.bin");
    ASSERT_EQ(SrtCoeffGen::write_emiscoeff({}, good), SUCCESS);
    const auto base = coeff_test::split_records(good);
    struct Case {
        const char* what;
        std::function<void(std::vector<Bytes>&)> edit;
        std::string message;
    };
    // Each case edits one record: r[1] the data type, r[2] the release, r[3] the three axis counts
    // at offsets 0, 4 and 8, r[4] the item count, r[5] the item types (the third at offset 8), and
    // r[9] the emissivities.
    const Case cases[] = {
        {"data type 2", [](auto& r) { coeff_test::put_int32(r[1], 0, 2); }, "EmisCoeff file " + f + " not a Spectral file."},
        {"release 1", [](auto& r) { coeff_test::put_int32(r[2], 0, 1); }, "EmisCoeff Release check failed for " + f},
        {"5 items", [](auto& r) { coeff_test::put_int32(r[4], 0, 5); },
         "Number of data items in " + f + " ( 5) is inconsistent with definition ( 4)."},
        {"third item type 4", [](auto& r) { coeff_test::put_int32(r[5], 8, 4); },
         "Invalid type for data item # 3, Wind speed, in " + f},
        {"truncated emissivity", [](auto& r) { r[9].resize(r[9].size() - 8); },
         "Error reading emissivity data from " + f + ". IOSTAT =  5003"},
        {"huge angle count", [](auto& r) { coeff_test::put_int32(r[3], 0, 0x40000000); },
         "implies more data than the file holds"},
        {"every count huge",
         [](auto& r) {
             // Writes INT32_MAX to all three counts. The message must show the full product of the
             // counts rather than a wrapped one.
             for (std::size_t i = 0; i < 3; ++i) coeff_test::put_int32(r[3], 4 * i, INT32_MAX);
         },
         "Record 4 of " + f + ": n_Angles x n_Frequencies x n_Wind_Speeds = 2147483647 x 2147483647 x 2147483647 "
         "implies more data than the file holds."},
    };
    for (const auto& c : cases) {
        auto recs = base;
        c.edit(recs);
        coeff_test::join_records(f, recs);
        // A table loaded before is not left behind under the refused file's numbers.
        ed::EmisCoeff e = indexed_table(4, 4, 4);
        cap.clear();
        EXPECT_EQ(EmisCoeff_Binary_IO::read_emiscoeff_binary(f, e), FAILURE) << c.what;
        EXPECT_TRUE(contains(cap.text(), c.message)) << c.what << "\n" << cap.text();
        EXPECT_FALSE(ed::associated_emiscoeff(e, 1)) << c.what;
        // Release is 2 in every case, including the "release 1" file, so the refused file's
        // release is not kept.
        EXPECT_EQ(e.Release, 2) << c.what;
        EXPECT_EQ(e.n_Angles, 0) << c.what;
    }
}

TEST(SrtEmisCoeff, LoadChecksTheAxesTheModelInterpolates)
{
    TempDir dir;
    StdoutCapture cap;
    SRT_CoeffStore::SRT_Coefficients c;
    // Destroying an empty store succeeds.
    EXPECT_EQ(SRT_EmisCoeff::srt_destroy_emiscoeff(c), SUCCESS);  // nothing loaded

    const std::string f = dir.file("EmisCoeff.bin");
    ASSERT_EQ(SrtCoeffGen::write_emiscoeff({}, f), SUCCESS);
    // Blanks around the file name are ignored.
    ASSERT_EQ(SRT_EmisCoeff::srt_load_emiscoeff(c, "  " + f + " ", {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(c.EmisC.n_Angles, 9);
    // The default table has 9 angles; at frequency 5 and wind speed 1, emissivity falls from 0.99
    // at the first angle to 0.90 at the last.
    EXPECT_NEAR(c.EmisC.Emissivity(1, 5, 1), 0.99, 1e-15);
    EXPECT_NEAR(c.EmisC.Emissivity(9, 5, 1), 0.90, 1e-15);

    struct Case {
        const char* what;
        SrtCoeffGen::EmisRecipe r;
        std::string fault;
    };
    // Each recipe changes one axis from the defaults. Each axis needs at least 4 points, strictly
    // ascending.
    SrtCoeffGen::EmisRecipe three_angles, unsorted, repeated;
    three_angles.Angles = {0, 40, 80};
    unsorted.Frequencies = {600, 800, 700, 900};
    repeated.Wind_Speeds = {0, 5, 5, 10};
    const Case cases[] = {
        {"3 angles", three_angles, "Angle axis has 3 points, fewer than 4"},
        {"unsorted frequencies", unsorted, "Frequency axis is not strictly ascending at #3"},
        {"repeated wind speed", repeated, "Wind speed axis is not strictly ascending at #3"},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(SrtCoeffGen::write_emiscoeff(k.r, f), SUCCESS);
        cap.clear();
        // Quiet does not silence failures, and the process id is appended.
        EXPECT_EQ(SRT_EmisCoeff::srt_load_emiscoeff(c, f, {.Quiet = 1, .Process_ID = 4}), FAILURE) << k.what;
        EXPECT_EQ(cap.text(), " SRT_Load_EmisCoeff(FAILURE) : Error loading IRSSE coefficients from " + f + ": " +
                                  k.fault + ";  MPI Process ID: 4\n")
            << k.what;
        // A refused table leaves the store's emissivity record unallocated.
        EXPECT_FALSE(ed::associated_emiscoeff(c.EmisC, 1));
    }
    cap.clear();
    // Without a process id, the failure line ends at the file name.
    EXPECT_EQ(SRT_EmisCoeff::srt_load_emiscoeff(c, dir.file("missing.bin")), FAILURE);
    EXPECT_EQ(cap.lines().back(),
              " SRT_Load_EmisCoeff(FAILURE) : Error loading IRSSE coefficients from " + dir.file("missing.bin"));
    EXPECT_EQ(SRT_EmisCoeff::srt_destroy_emiscoeff(c), SUCCESS);
}

TEST(SrtSpcCoeff, LoadNamesFailuresAndChannelCount)
{
    TempDir dir;
    StdoutCapture cap;
    std::filesystem::create_directory(dir.file("coef"));
    const std::string path = dir.file("coef") + "/";
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("abc", 4), path + "abc.SpcCoeff.bin"), SUCCESS);
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(recipe("def", 19), path + "def.SpcCoeff.bin"), SUCCESS);
    namespace sp = SRT_Parameters;

    SRT_CoeffStore::SRT_Coefficients c;
    EXPECT_FALSE(sp::srt_isset_max_nchannels(c));
    const std::vector<std::string> ids = {"   abc", "def  "};
    ASSERT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, ids, " " + path, {.Quiet = 1}), SUCCESS);
    ASSERT_EQ(c.sc.size(), 2);
    EXPECT_EQ(c.sc(1).Sensor_Id, "abc");
    EXPECT_EQ(c.sc(2).Sensor_Id, "def");
    // The maximum channel count is the sum over sensors: 4 + 19 = 23.
    EXPECT_EQ(sp::srt_get_max_nchannels(c), 23);
    EXPECT_EQ(cap.text(), "");

    // A second load without a destroy fails at the store.
    EXPECT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, ids, path, {.Quiet = 1}), FAILURE);
    // The existing store array makes the allocation fail with STAT=1.
    EXPECT_EQ(cap.lines().back(), " SRT_Load_SpcCoeff(FAILURE) : SpcCoeff structure array allocation failed. STAT=1");

    EXPECT_EQ(SRT_SpcCoeff::srt_destroy_spccoeff(c), SUCCESS);
    EXPECT_FALSE(c.sc.allocated());
    // Destroy also clears the maximum channel count, and a second destroy still succeeds.
    EXPECT_FALSE(sp::srt_isset_max_nchannels(c));
    EXPECT_EQ(SRT_SpcCoeff::srt_destroy_spccoeff(c), SUCCESS);  // nothing loaded

    // Already set to another value: a warning, then the total.
    sp::srt_set_max_nchannels(c, 5);
    cap.clear();
    // The warning is printed even with Quiet set, and the load returns WARNING rather than
    // SUCCESS.
    EXPECT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, ids, path, {.Quiet = 1, .Process_ID = 1}), WARNING);
    EXPECT_EQ(cap.text(), " SRT_Load_SpcCoeff(WARNING) : MAX_N_CHANNELS already set to different value, 5, than "
                          "defined by SpcCoeff file(s), 23. Overwriting;  MPI Process ID: 1\n");
    EXPECT_EQ(sp::srt_get_max_nchannels(c), 23);
    SRT_SpcCoeff::srt_destroy_spccoeff(c);

    // A failure on the second of three files.
    cap.clear();
    const std::vector<std::string> three = {"abc", "nothere", "def"};
    // File #2 fails. File 1 stays loaded, slot 3 is never read, and the maximum is not set, so
    // destroy is still needed.
    EXPECT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, three, path, {.Quiet = 1}), FAILURE);
    EXPECT_EQ(cap.lines().back(), " SRT_Load_SpcCoeff(FAILURE) : Error reading SpcCoeff file #2, " + path +
                                      "nothere.SpcCoeff.bin");
    EXPECT_EQ(c.sc(1).n_Channels, 4);
    EXPECT_EQ(c.sc(3).n_Channels, 0);
    EXPECT_FALSE(sd::associated_spccoeff(c.sc(3), 1));
    EXPECT_FALSE(sp::srt_isset_max_nchannels(c));
    EXPECT_EQ(SRT_SpcCoeff::srt_destroy_spccoeff(c), SUCCESS);

    // 101 ids: refused before any file is opened.
    cap.clear();
    const std::vector<std::string> many(101, "abc");
    // 101 ids exceed the limit of 100, and the store array is never allocated.
    EXPECT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, many, path), FAILURE);
    EXPECT_EQ(cap.text(), " SRT_Load_SpcCoeff(FAILURE) : Too many sensors, 101 specified. Maximum of 100 sensors "
                          "allowed.\n");
    EXPECT_FALSE(c.sc.allocated());

    // Neither ids nor path: "SpcCoeff.bin" in the working directory.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("coef"));
    std::filesystem::copy_file("abc.SpcCoeff.bin", "SpcCoeff.bin");
    EXPECT_EQ(SRT_SpcCoeff::srt_load_spccoeff(c, std::nullopt, std::nullopt, {.Quiet = 1}), SUCCESS);
    std::filesystem::current_path(here);
    EXPECT_EQ(c.sc.size(), 1);
    // The copied file holds the 4-channel "abc" sensor.
    EXPECT_EQ(sp::srt_get_max_nchannels(c), 4);
    SRT_SpcCoeff::srt_destroy_spccoeff(c);
}

}  // namespace HESK_TEST_FILE
