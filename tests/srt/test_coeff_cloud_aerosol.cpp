/*
 * Exercises the CloudCoeff and AerosolCoeff binary files and the shared loaders built on them.
 * Tables come from the SrtCoeffGen recipes through cloud() and aerosol(). They are written with
 * the Binary_IO writers, then either read back and compared, or split into records, patched byte
 * by byte and rejoined into bad files. Every step that prints runs under StdoutCapture, so the
 * exact message lines are part of what is checked. The loader test keeps one SRT_Coefficients
 * store across all its steps, so each load or destroy sees whatever the step before left in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/AerosolCoeff_Binary_IO.hpp"
#include "srt/CloudCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AerosolCoeff.hpp"
#include "srt/SRT_CloudCoeff.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace cd = CloudCoeff_Define;
namespace ad = AerosolCoeff_Define;
using AerosolCoeff_Binary_IO::aerosolcoeff_binary_readfile;
using AerosolCoeff_Binary_IO::aerosolcoeff_binary_writefile;
using CloudCoeff_Binary_IO::cloudcoeff_binary_readfile;
using CloudCoeff_Binary_IO::cloudcoeff_binary_writefile;
using coeff_test::Bytes;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using srt_test::StdoutCapture;
using srt_test::TempDir;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a table from a recipe. With the default recipe the info line below reports 5 MW and 6 IR
// frequencies, 5 and 6 radii, 5 temperatures, 3 densities, 11 Legendre terms and 1 phase element.
cd::CloudCoeff cloud(const SrtCoeffGen::CloudRecipe& r = {})
{
    cd::CloudCoeff c;
    SrtCoeffGen::build_cloudcoeff(r, c);
    return c;
}

ad::AerosolCoeff aerosol(const SrtCoeffGen::AerosolRecipe& r = {})
{
    ad::AerosolCoeff a;
    SrtCoeffGen::build_aerosolcoeff(r, a);
    return a;
}

// Describes the state a reader must leave after refusing a file: nothing allocated, Release 3,
// Version 1 and zero counts. The read checks below start from a filled table, so a match shows
// that the old data was cleared.
bool is_default(const cd::CloudCoeff& c)
{
    return !c.Is_Allocated && c.Release == 3 && c.Version == 1 && c.n_MW_Frequencies == 0 && c.n_Densities == 0 &&
           !c.Frequency_MW.allocated() && !c.pcoeff_IR.allocated();
}

bool is_default(const ad::AerosolCoeff& a)
{
    return !a.Is_Allocated && a.Release == 3 && a.Version == 1 && a.n_Types == 0 && a.Data_Source.empty() &&
           !a.Wavelength.allocated() && !a.pcoeff.allocated();
}

}  // namespace

// Write, read and compare; a table without higher Legendre terms; the generator's values.
TEST(CloudCoeffFile, RoundTripsAndGeneratorValues)
{
    TempDir dir;
    const std::string f = dir.file("CloudCoeff.bin");
    SrtCoeffGen::CloudRecipe no_legendre;
    no_legendre.n_Legendre_Terms = 0;
    no_legendre.n_Phase_Elements = 2;
    // Runs once with the default recipe and once with no Legendre terms and two phase elements. f
    // is overwritten on each pass, so the inquiry at the end of the test sees the second recipe's
    // file.
    for (const auto& recipe : {SrtCoeffGen::CloudRecipe{}, no_legendre}) {
        StdoutCapture cap;
        cd::CloudCoeff built = cloud(recipe);
        // A Version other than the default shows that the version is stored and read back, not
        // reset.
        built.Version = 4;
        ASSERT_EQ(cloudcoeff_binary_writefile(f, built, true), SUCCESS);
        const auto recs = coeff_test::split_records(f);
        // Seven records in all. For record 7, the default recipe's 11 Legendre terms give 8 x 6 x
        // 6 x 4 x 15 = 17280 bytes, and the no-Legendre recipe gives 8 x 144 x 4 = 4608 bytes.
        ASSERT_EQ(recs.size(), 7u);
        // Record 7: ke, w, g and the Legendre terms 0..L of every grid point.
        EXPECT_EQ(recs[6].size(), 8u * 6 * 6 * 4 * (recipe.n_Legendre_Terms + 4));
        cd::CloudCoeff read;
        ASSERT_EQ(cloudcoeff_binary_readfile(f, read, true), SUCCESS);
        EXPECT_TRUE(cd::cloudcoeff_equal(built, read));
        EXPECT_EQ(read.Version, 4);
        EXPECT_EQ(read.Max_Legendre_Terms, recipe.n_Legendre_Terms);
        // Quiet is passed as true to both calls, so a successful write and read print nothing.
        EXPECT_EQ(cap.text(), "");
    }
    // pcoeff(k) = (2k+1) g^k with g = 0.85 r / (r + 5); ke_L_MW from frequency and temperature.
    const cd::CloudCoeff c = cloud();
    // In pcoeff_IR(2, 3, 1, 4) the last index is the term k, so k = 4 gives the factor 2*4+1 = 9
    // times g^4. Here g comes from the radius at index 3, the same index as the array's second
    // subscript.
    const double r = c.Reff_IR(3), g = 0.85 * r / (r + 5.0);
    EXPECT_DOUBLE_EQ(c.pcoeff_IR(2, 3, 1, 4), 9.0 * g * g * g * g);
    EXPECT_DOUBLE_EQ(c.ke_L_MW(3, 1, 1), 1.0e-3 * 37.0 * (1.0 + (273.15 - 243.0) / 100.0));
    EXPECT_DOUBLE_EQ(c.w_IR(1, 1, 3), 0.5 + 0.3 + 0.1 * 2.0 / 12.0);
    cd::CloudCoeff other = cloud();
    // A 1e-9 change in a single microwave solid-phase element is enough for cloudcoeff_equal to
    // report a difference.
    other.pcoeff_S_MW(5, 5, 3, 11, 1) += 1e-9;
    EXPECT_FALSE(cd::cloudcoeff_equal(c, other));

    CloudCoeff_Binary_IO::CloudCoeff_Inquiry q;
    // Reports the counts of the file last written, the no-Legendre one. That is why it shows 0
    // Legendre terms, 2 phase elements and Version 4.
    ASSERT_EQ(CloudCoeff_Binary_IO::cloudcoeff_binary_inquirefile(f, q), SUCCESS);
    EXPECT_EQ(q.n_MW_Frequencies, 5);
    EXPECT_EQ(q.n_MW_Radii, 5);
    EXPECT_EQ(q.n_IR_Frequencies, 6);
    EXPECT_EQ(q.n_IR_Radii, 6);
    EXPECT_EQ(q.n_Temperatures, 5);
    EXPECT_EQ(q.n_Densities, 3);
    EXPECT_EQ(q.n_Legendre_Terms, 0);
    EXPECT_EQ(q.n_Phase_Elements, 2);
    EXPECT_EQ(q.Release, 3);
    EXPECT_EQ(q.Version, 4);
}

TEST(AerosolCoeffFile, RoundTripAndFrequenciesFromWavelengths)
{
    TempDir dir;
    StdoutCapture cap;
    const std::string f = dir.file("AerosolCoeff.bin");
    const ad::AerosolCoeff built = aerosol();
    ASSERT_EQ(aerosolcoeff_binary_writefile(f, built, true), SUCCESS);
    ad::AerosolCoeff read;
    ASSERT_EQ(aerosolcoeff_binary_readfile(f, read, true), SUCCESS);
    EXPECT_TRUE(ad::aerosolcoeff_equal(built, read));
    EXPECT_EQ(read.Data_Source, built.Data_Source);
    EXPECT_EQ(read.Type_Name(2), "Sea salt (SSAM)");
    EXPECT_EQ(read.Type(8), 8);
    // ke = 2 x^2 / (1 + x^2), x = 2 pi r / lambda.
    const double x = 2.0 * std::acos(-1.0) * read.Reff(2, 3) / read.Wavelength(4);
    EXPECT_DOUBLE_EQ(read.ke(4, 2, 3), 2.0 * x * x / (1.0 + x * x));

    // Frequencies are recomputed from the wavelengths on every read.
    SrtCoeffGen::AerosolRecipe r;
    r.Wavelength = {0.5, 1.0, 10.0};
    ad::AerosolCoeff three = aerosol(r);
    // The frequencies are filled with -1 before writing. Reading back 10000 / wavelength (0.5
    // gives 20000, 1 gives 10000, 10 gives 1000) shows that the reader recomputes them rather than
    // keeping the stored values.
    three.Frequency.fill(-1.0);
    ASSERT_EQ(aerosolcoeff_binary_writefile(f, three, true), SUCCESS);
    ASSERT_EQ(aerosolcoeff_binary_readfile(f, read, true), SUCCESS);
    EXPECT_DOUBLE_EQ(read.Frequency(1), 20000.0);
    EXPECT_DOUBLE_EQ(read.Frequency(2), 10000.0);
    EXPECT_DOUBLE_EQ(read.Frequency(3), 1000.0);
    // Zero and negative wavelengths give a frequency of 0 instead of an infinite or negative
    // value.
    read.Wavelength(2) = 0.0;
    read.Wavelength(3) = -1.0;
    ad::aerosolcoeff_frequency(read);
    EXPECT_EQ(read.Frequency(2), 0.0);
    EXPECT_EQ(read.Frequency(3), 0.0);

    AerosolCoeff_Binary_IO::AerosolCoeff_Inquiry q;
    // Inquires on the three-wavelength file written last, hence n_Wavelengths = 3.
    ASSERT_EQ(AerosolCoeff_Binary_IO::aerosolcoeff_binary_inquirefile(f, q), SUCCESS);
    EXPECT_EQ(q.n_Wavelengths, 3);
    EXPECT_EQ(q.n_Radii, 4);
    EXPECT_EQ(q.n_Types, 8);
    EXPECT_EQ(q.n_RH, 4);
    EXPECT_EQ(q.n_Legendre_Terms, 11);
    EXPECT_EQ(q.n_Phase_Elements, 1);
    EXPECT_EQ(q.Release, 3);
}

// Releases 2 and 4 give both lines; counts create refuses or the file cannot hold, and
// every record short of its counts, are refused with their own text; the record is left
// in its default state and no file stays open.
TEST(CloudAerosolFiles, RefusedFilesLeaveTheDefaultRecord)
{
    TempDir dir;
    // cgood and agood are never changed; every damaged variant is written to edit.bin and read
    // from there.
    const std::string cgood = dir.file("c.bin"), agood = dir.file("a.bin"), f = dir.file("edit.bin");
    {
        StdoutCapture cap;
        ASSERT_EQ(cloudcoeff_binary_writefile(cgood, cloud(), true), SUCCESS);
        ASSERT_EQ(aerosolcoeff_binary_writefile(agood, aerosol(), true), SUCCESS);
    }
    // Each Kind describes one file type: its good file, its name as it appears in messages, a read
    // check, and the error text for each record from record 2 on, indexed by record number minus
    // 2.
    struct Kind {
        std::string file, name;
        std::function<bool(const std::string&)> read_fails_clean;
        std::vector<std::string> record_text;  // records 2 on
    };
    const Kind kinds[] = {
        {cgood,
         "CloudCoeff",
         [](const std::string& p) {
             // The table starts filled so that is_default can show the failed read reset it.
             cd::CloudCoeff c = cloud();
             return cloudcoeff_binary_readfile(p, c) == FAILURE && is_default(c);
         },
         {"Error reading Release/Version. IOSTAT = ", "Error reading data dimensions. IOSTAT = ",
          "Error reading dimension vector data. IOSTAT = ", "Error reading microwave liquid phase data. IOSTAT = ",
          "Error reading microwave solid phase data. IOSTAT = ", "Error reading infrared data. IOSTAT = "}},
        {agood,
         "AerosolCoeff",
         [](const std::string& p) {
             ad::AerosolCoeff a = aerosol();
             return aerosolcoeff_binary_readfile(p, a) == FAILURE && is_default(a);
         },
         {"Error reading Release/Version. IOSTAT = ", "Error reading data dimensions. IOSTAT = ",
          "Error reading data source string length. IOSTAT = ", "Error reading data source string. IOSTAT = ",
          "Error reading type vector data. IOSTAT = ", "Error reading type name string length. IOSTAT = ",
          "Error reading type names. IOSTAT = ", "Error reading dimension vector data. IOSTAT = ",
          "Error reading coefficient data. IOSTAT = "}},
    };
    for (const auto& k : kinds) {
        // The prefix of every reader failure line, for example "
        // CloudCoeff_ReadFile(Binary)(FAILURE) : ".
        const std::string reader = " " + k.name + "_ReadFile(Binary)(FAILURE) : ";
        const auto base = coeff_test::split_records(k.file);
        for (const auto& [release, kind] : {std::pair{2, "data"}, std::pair{4, "software"}}) {
            auto recs = base;
            // Release is the first int32 of record 2. Release 2 is below the valid 3 and asks for
            // a data update; release 4 is above it and asks for a software update. Both give an
            // information line followed by the failure line.
            coeff_test::put_int32(recs[1], 0, release);
            coeff_test::join_records(f, recs);
            StdoutCapture cap;
            EXPECT_TRUE(k.read_fails_clean(f));
            EXPECT_EQ(cap.lines(),
                      (std::vector<std::string>{" " + k.name + "_ValidRelease(INFORMATION) : A " + k.name + " " + kind +
                                                    " update is needed. " + k.name + " release is " +
                                                    std::to_string(release) + ". Valid release is 3.",
                                                reader + k.name + " Release check failed."}));
        }
        // Record 3 holds the counts, and index picks one count by its position, at byte 4*index. A
        // zero or negative count makes allocation fail. A first count of 100000000 passes
        // allocation but is refused against the file's size.
        for (const auto& [index, value, says] :
             {std::tuple{0, 0, k.name + " object allocation failed."},
              std::tuple{1, -2, k.name + " object allocation failed."},
              std::tuple{0, 100000000, std::string("implies more data than the file holds")}}) {
            auto recs = base;
            coeff_test::put_int32(recs[2], 4 * static_cast<std::size_t>(index), value);
            coeff_test::join_records(f, recs);
            StdoutCapture cap;
            EXPECT_TRUE(k.read_fails_clean(f)) << says;
            EXPECT_TRUE(contains(cap.text(), says)) << cap.text();
        }
        {
            // Every count at its largest: the refusal shows the counts as read (their
            // product would not fit 64 bits).
            auto recs = base;
            // Sets every int32 of the counts record to INT32_MAX. For n counts, the expected text
            // is " = 2147483647" followed by n - 1 pieces of " x 2147483647".
            for (std::size_t i = 0; i < recs[2].size() / 4; ++i) coeff_test::put_int32(recs[2], 4 * i, INT32_MAX);
            coeff_test::join_records(f, recs);
            StdoutCapture cap;
            EXPECT_TRUE(k.read_fails_clean(f));
            std::string counts = " = 2147483647";
            for (std::size_t i = 1; i < recs[2].size() / 4; ++i) counts += " x 2147483647";
            EXPECT_TRUE(contains(cap.text(), counts + " implies more data than the file holds.")) << cap.text();
        }
        // Drops the last byte of one record at a time, from record 2 to the last (7 records for
        // the cloud file, 10 for the aerosol file, matching the 6 and 9 texts). Comparing
        // open_fd_count before and after shows the failing reader closed its file.
        for (std::size_t rec = 2; rec <= base.size(); ++rec) {
            auto recs = base;
            recs[rec - 1].pop_back();
            coeff_test::join_records(f, recs);
            StdoutCapture cap;
            const int fds = coeff_test::open_fd_count();
            EXPECT_TRUE(k.read_fails_clean(f)) << k.name << " record " << rec;
            EXPECT_EQ(coeff_test::open_fd_count(), fds);
            EXPECT_TRUE(contains(cap.text(), reader + k.record_text[rec - 2])) << cap.text();
        }
    }
    // The aerosol file's text lengths must be 80.
    const auto base = coeff_test::split_records(agood);
    // The recs indices are zero-based, so 3 and 6 are records 4 and 7, the data-source and
    // type-name length records. Both 79 and 81 are refused with a single failure line.
    for (const auto& [rec, says] : {std::pair{3, "Data source string length does not match structure definition"},
                                    std::pair{6, "Type name string length does not match structure definition"}}) {
        for (const std::int32_t len : {79, 81}) {
            auto recs = base;
            coeff_test::put_int32(recs[static_cast<std::size_t>(rec)], 0, len);
            coeff_test::join_records(f, recs);
            StdoutCapture cap;
            EXPECT_TRUE(kinds[1].read_fails_clean(f));
            EXPECT_EQ(cap.text(), std::string(" AerosolCoeff_ReadFile(Binary)(FAILURE) : ") + says + "\n");
        }
    }
    // A file that ends inside its last record.
    const Bytes b = coeff_test::file_bytes(cgood);
    // Removing the final 100 bytes leaves the last record, the infrared data, incomplete.
    coeff_test::write_bytes(f, Bytes(b.begin(), b.end() - 100));
    StdoutCapture cap;
    EXPECT_TRUE(kinds[0].read_fails_clean(f));
    EXPECT_TRUE(contains(cap.text(), "Error reading infrared data. IOSTAT = "));
}

TEST(CloudAerosolFiles, FailedWritesLeaveNoFileAndSummaryLines)
{
    TempDir dir;
    {
        StdoutCapture cap;
        cd::CloudCoeff c = cloud();
        // The writer refuses a Release other than 3, just as the reader does.
        c.Release = 4;
        EXPECT_EQ(cloudcoeff_binary_writefile(dir.file("c.bin"), c), FAILURE);
        // Default-constructed tables are not allocated, so both writers refuse them before opening
        // a file.
        EXPECT_EQ(cloudcoeff_binary_writefile(dir.file("c.bin"), cd::CloudCoeff{}), FAILURE);
        EXPECT_EQ(aerosolcoeff_binary_writefile(dir.file("a.bin"), ad::AerosolCoeff{}), FAILURE);
        // The directory does not exist, so opening the output fails.
        EXPECT_EQ(aerosolcoeff_binary_writefile(dir.file("no/such/dir/a.bin"), aerosol()), FAILURE);
        // After the four failed writes the temporary directory is empty, so no partial or leftover
        // file remains.
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("")));
        EXPECT_TRUE(contains(cap.text(), " CloudCoeff_WriteFile(Binary)(FAILURE) : CloudCoeff Release check failed."));
        EXPECT_TRUE(contains(cap.text(), "Input CloudCoeff object is not allocated."));
        EXPECT_TRUE(contains(cap.text(),
                             " AerosolCoeff_WriteFile(Binary)(FAILURE) : Input AerosolCoeff object is not allocated."));
    }
    std::string info;
    cd::CloudCoeff c = cloud();
    cd::cloudcoeff_info(c, info);
    // The info text is fixed-width and starts with CR LF, so these counts always give 193
    // characters.
    EXPECT_EQ(info.size(), 193u);
    EXPECT_EQ(info,
              "\r\n CloudCoeff RELEASE.VERSION:  3.01  N_FREQUENCIES(MW)=   5  N_FREQUENCIES(IR)=   6  "
              "N_RADII(MW)= 5  N_RADII(IR)= 6  N_TEMPERATURES= 5  N_DENSITIES= 3  N_LEGENDRE_TERMS=11  "
              "N_PHASE_ELEMENTS= 1");
    SrtCoeffGen::CloudRecipe wide;
    wide.Frequency_MW.assign(20, 1.0);
    // 120 MW radii do not fit the two-character N_RADII(MW) field, which then shows "**". The 20
    // frequencies still fit their four-character field.
    wide.Reff_MW.assign(120, 1.0);
    cd::cloudcoeff_info(cloud(wide), info);
    EXPECT_TRUE(contains(info, "  N_FREQUENCIES(MW)=  20  ")) << info;
    EXPECT_TRUE(contains(info, "  N_RADII(MW)=**  ")) << info;
    ad::aerosolcoeff_info(aerosol(), info);
    EXPECT_EQ(info.size(), 135u);
    EXPECT_EQ(info,
              "\r\n AerosolCoeff RELEASE.VERSION:  3.01  N_WAVELENGTHS=   6  N_RADII=  4  N_TYPES= 8  N_RH=  4  "
              "N_LEGENDRE_TERMS=11  N_PHASE_ELEMENTS= 1");

    // The information line: sent unless Quiet, always with Debug.
    const std::string f = dir.file("CloudCoeff.bin");
    {
        StdoutCapture cap;
        // Without Quiet, the writer prints its information line: "FILE: ", the name, "; ", then
        // the info text, which itself begins with CR LF.
        ASSERT_EQ(cloudcoeff_binary_writefile(f, c), SUCCESS);
        EXPECT_TRUE(cap.text().starts_with(" CloudCoeff_WriteFile(Binary)(INFORMATION) : FILE: " + f + "; \r\n"));
    }
    struct Case {
        std::optional<bool> quiet, debug;
        bool line;
    };
    // An unset or false Quiet prints the line and a true Quiet hides it. Debug true prints it even
    // when Quiet is true, while Debug false changes nothing.
    for (const Case& k : {Case{std::nullopt, std::nullopt, true}, Case{true, std::nullopt, false},
                          Case{false, std::nullopt, true}, Case{true, true, true}, Case{true, false, false}}) {
        StdoutCapture cap;
        cd::CloudCoeff r;
        ASSERT_EQ(cloudcoeff_binary_readfile(f, r, k.quiet, k.debug), SUCCESS);
        cd::cloudcoeff_info(r, info);
        EXPECT_EQ(cap.text(),
                  k.line ? " CloudCoeff_ReadFile(Binary)(INFORMATION) : FILE: " + f + "; " + info + "\n" : "");
    }
    // The printout labels its counts and arrays.
    StdoutCapture cap;
    // Prints a labelled dump of the object; the checks fix the title, one count, one numbered type
    // name and the start of the Frequency array by position.
    ad::aerosolcoeff_inspect(aerosol());
    const auto lines = cap.lines();
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], " AerosolCoeff OBJECT");
    EXPECT_EQ(lines[3], "   n_Radii          : 4");
    EXPECT_EQ(lines[9], "      1) Dust");
    EXPECT_TRUE(contains(cap.text(), "   AerosolCoeff Frequency :\n  5.000000E+02  1.000000E+03"));
}

// The shared loads: messages with process ids, Quiet, the path in front of the name, a
// second load replacing the first, and tables the optics cannot read.
TEST(SrtCloudAerosolCoeff, LoadsReplaceAndRefuse)
{
    TempDir dir;
    // A single store is shared by every step below. Destroying a store with nothing loaded still
    // returns SUCCESS.
    SRT_CoeffStore::SRT_Coefficients coeffs;
    {
        StdoutCapture cap;
        ASSERT_EQ(SrtCoeffGen::write_cloudcoeff({}, dir.file("CloudCoeff.bin")), SUCCESS);
        ASSERT_EQ(SrtCoeffGen::write_aerosolcoeff({}, dir.file("AerosolCoeff.bin")), SUCCESS);
        EXPECT_EQ(SRT_CloudCoeff::srt_cloudcoeff_destroy(coeffs), SUCCESS);
        EXPECT_EQ(SRT_AerosolCoeff::srt_aerosolcoeff_destroy(coeffs), SUCCESS);
    }
    const std::string missing = dir.file("none.bin");
    {
        StdoutCapture cap;
        // A missing file fails the load and leaves the store unloaded. The loader's own line
        // carries the process id passed in, here 3.
        EXPECT_EQ(SRT_CloudCoeff::srt_cloudcoeff_load(coeffs, missing, std::nullopt, std::nullopt, 3), FAILURE);
        EXPECT_FALSE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(coeffs));
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], " CloudCoeff_ReadFile(Binary)(FAILURE) : Error opening " + missing);
        EXPECT_EQ(lines[2],
                  " SRT_CloudCoeff_Load(FAILURE) : Error reading CloudCoeff file " + missing + "; Process ID: 3");
    }
    struct Case {
        std::optional<bool> quiet;
        std::optional<std::int32_t> pid, out_pid;
        bool line;
    };
    // Both the directory and the file name carry padding spaces. The expected FILE text shows them
    // trimmed, with the directory joined in front of the name.
    const std::string path = "  " + dir.file("") + "  ";
    // In order: pid 1 with output pid 0 prints nothing, matching ids print, Quiet true prints
    // nothing, no ids print, and Quiet false with pid 2 and no output pid prints. When they print,
    // the two loads together give four lines.
    for (const Case& k : {Case{std::nullopt, 1, 0, false}, Case{std::nullopt, 0, 0, true}, Case{true, 0, 0, false},
                          Case{std::nullopt, std::nullopt, std::nullopt, true}, Case{false, 2, std::nullopt, true}}) {
        StdoutCapture cap;
        ASSERT_EQ(SRT_CloudCoeff::srt_cloudcoeff_load(coeffs, "  CloudCoeff.bin", path, k.quiet, k.pid, k.out_pid),
                  SUCCESS);
        ASSERT_EQ(SRT_AerosolCoeff::srt_aerosolcoeff_load(coeffs, "AerosolCoeff.bin", path, k.quiet, k.pid, k.out_pid),
                  SUCCESS);
        EXPECT_EQ(cap.lines().size(), k.line ? 4u : 0u) << cap.text();
        if (k.line) {
            EXPECT_TRUE(cap.text().starts_with(
                " CloudCoeff_ReadFile(Binary)(INFORMATION) : FILE: " + dir.file("CloudCoeff.bin") + "; "));
        }
    }
    EXPECT_TRUE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(coeffs));
    EXPECT_TRUE(SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(coeffs));

    // A second load replaces the table; a failing one leaves it unloaded.
    SrtCoeffGen::CloudRecipe seven;
    // Seven temperatures, so n_Temperatures = 7 after the load shows the default table from the
    // earlier loads was replaced.
    seven.Temperature = {233, 243, 253, 263, 273, 283, 293};
    // File names are kept whole, however long.
    std::filesystem::path deep = dir.file("");
    // Three nested 100-character directories make a name over 300 characters long. The load only
    // succeeds if the whole name reaches the reader.
    for (int i = 0; i < 3; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string long_name = (deep / "CloudCoeff.bin").string();
    ASSERT_GT(long_name.size(), 300u);
    {
        StdoutCapture cap;
        ASSERT_EQ(SrtCoeffGen::write_cloudcoeff(seven, long_name), SUCCESS);
        ASSERT_EQ(SRT_CloudCoeff::srt_cloudcoeff_load(coeffs, long_name, std::nullopt, true), SUCCESS) << cap.text();
        EXPECT_EQ(coeffs.cloudc.n_Temperatures, 7);
        // A failing reload does not keep the previous table; the store ends up unloaded.
        EXPECT_EQ(SRT_CloudCoeff::srt_cloudcoeff_load(coeffs, missing, std::nullopt, true), FAILURE);
        EXPECT_FALSE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(coeffs));
        EXPECT_EQ(SRT_CloudCoeff::srt_cloudcoeff_destroy(coeffs, 3), SUCCESS);
        EXPECT_EQ(SRT_AerosolCoeff::srt_aerosolcoeff_destroy(coeffs), SUCCESS);
        EXPECT_FALSE(SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(coeffs));
    }

    // Tables the optics cannot read.
    struct CloudBad {
        std::function<void(SrtCoeffGen::CloudRecipe&)> spoil;
        std::string says;
    };
    // Each case spoils one value of the default recipe. The file still writes, but the loader
    // refuses the grid: a repeated IR frequency (messages count from 1, so index 3 is
    // Frequency_IR(4)), only 3 MW radii, falling temperatures, a NaN, 2 densities, and 3 Legendre
    // terms.
    const CloudBad cloud_cases[] = {
        {[](SrtCoeffGen::CloudRecipe& r) { r.Frequency_IR[3] = r.Frequency_IR[2]; }, "Frequency_IR(4) = "},
        {[](SrtCoeffGen::CloudRecipe& r) {
             r.Reff_MW = {5, 10, 20};
         },
         "Reff_MW has 3 points, fewer than 4"},
        {[](SrtCoeffGen::CloudRecipe& r) {
             r.Temperature = {283, 273, 263, 253};
         },
         "Temperature(2) = "},
        {[](SrtCoeffGen::CloudRecipe& r) { r.Frequency_MW[0] = NAN; }, "Frequency_MW(1) is not a number"},
        {[](SrtCoeffGen::CloudRecipe& r) {
             r.Density = {0.1, 0.4};
         },
         "n_Densities = 2 is below 3"},
        {[](SrtCoeffGen::CloudRecipe& r) { r.n_Legendre_Terms = 3; }, "n_Legendre_Terms = 3 is below 4"},
    };
    const std::string bad = dir.file("bad.bin");
    for (const auto& c : cloud_cases) {
        SrtCoeffGen::CloudRecipe r;
        c.spoil(r);
        StdoutCapture cap;
        ASSERT_EQ(SrtCoeffGen::write_cloudcoeff(r, bad), SUCCESS);
        // With pid 4, the second line ends in "Process ID: 4"; the first line names the grid
        // problem.
        EXPECT_EQ(SRT_CloudCoeff::srt_cloudcoeff_load(coeffs, bad, std::nullopt, true, 4), FAILURE) << c.says;
        EXPECT_FALSE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(coeffs));
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 2u) << cap.text();
        EXPECT_TRUE(contains(lines[0], " SRT_CloudCoeff_Load(FAILURE) : CloudCoeff file " + bad +
                                           " cannot serve the cloud optics: " + c.says))
            << lines[0];
        EXPECT_EQ(lines[1], " SRT_CloudCoeff_Load(FAILURE) : Error reading CloudCoeff file " + bad + "; Process ID: 4");
    }
    struct AerosolBad {
        std::function<void(SrtCoeffGen::AerosolRecipe&)> spoil;
        std::string says;
    };
    // Frequencies are 10000 / wavelength, so rising wavelengths 0.5, 1, 2, 5 give 20000, 10000,
    // 5000, 2000, which falls at value #2. Falling wavelengths 2, 1, 0.5 give rising frequencies
    // but only 3 points. The radius factors repeat at the third value.
    const AerosolBad aerosol_cases[] = {
        {[](SrtCoeffGen::AerosolRecipe& r) {
             r.Wavelength = {0.5, 1, 2, 5};
         },
         "Frequency (from Wavelength) value #2"},
        {[](SrtCoeffGen::AerosolRecipe& r) {
             r.Wavelength = {2, 1, 0.5};
         },
         "Frequency (from Wavelength) has 3 points"},
        {[](SrtCoeffGen::AerosolRecipe& r) {
             r.Radius_Factors = {1, 2, 2, 4};
         },
         "Reff of type column 1 value #3"},
        {[](SrtCoeffGen::AerosolRecipe& r) { r.n_Types = 7; }, "n_Types = 7 is below 8"},
        {[](SrtCoeffGen::AerosolRecipe& r) { r.n_Legendre_Terms = 2; }, "n_Legendre_Terms = 2 is below 4"},
    };
    for (const auto& c : aerosol_cases) {
        SrtCoeffGen::AerosolRecipe r;
        c.spoil(r);
        StdoutCapture cap;
        ASSERT_EQ(SrtCoeffGen::write_aerosolcoeff(r, bad), SUCCESS);
        // No pid is passed, and the aerosol loader's second line carries no process id.
        EXPECT_EQ(SRT_AerosolCoeff::srt_aerosolcoeff_load(coeffs, bad, std::nullopt, true), FAILURE) << c.says;
        EXPECT_FALSE(SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(coeffs));
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 2u) << cap.text();
        EXPECT_TRUE(contains(lines[0], " SRT_AerosolCoeff_Load(FAILURE) : AerosolCoeff file " + bad +
                                           " cannot serve the aerosol optics: " + c.says))
            << lines[0];
        EXPECT_EQ(lines[1], " SRT_AerosolCoeff_Load(FAILURE) : Error reading AerosolCoeff file " + bad);
    }
}

}  // namespace HESK_TEST_FILE
