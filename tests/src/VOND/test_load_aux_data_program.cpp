// The sample job's auxiliary data with a raw binary image of its own, run as the
// program: the grid geometry from the image, the GRID files, the covariance and the
// tables are loaded and logged in order before the pixel loop's first stop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"
#include "raw_image_writer.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

TEST(AuxProgram, RawBinaryJobLoadsEveryAuxiliaryField)
{
    const fs::path dir = hesk_test::make_test_dir();
    const fs::path examples = fs::path(HESK_SOURCE_DIR) / "examples";
    sample_job::make_scene(dir, 20);  // the sample's descriptors and auxiliary data
    fs::create_directories(dir / "out");

    // The sample job on a 20 x 20 raw binary segment inside the model grid.
    std::string job = hesk_test::read_text(examples / "demo.job");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"IMAGO                imagery format", "BINARY               imagery format"},
             {"AREA0001             imagery file", "image.bin            imagery file"},
             {"NETCDF+DUMP          output formats", "FILE                 output formats"},
             {"200                  number of lines", "20                   number of lines"},
             {"200                  number of elements", "20                   number of elements"}}) {
        const auto at = job.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        job.replace(at, from.size(), to);
    }
    hesk_test::write_text(dir / "demo.job", job);

    raw_image::write(dir / "data" / "image.bin", raw_image::bytes(raw_image::sample_segment(20)));

    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");
    const std::string cmd = "cd '" + dir.string() + "' && '" + HESK_PROGRAM + "' < stdin.txt 2>/dev/null";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    fs::remove_all(dir);

    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
    // In order: geometry from the image, the GRID files, covariance, tables, then the
    // pixel loop and the end of the run.
    std::size_t at = 0;
    for (const char* line :
         {"\n   Load Forecast Model Lat / Lon using indexes\n", "\n    Loading AUX data from GRID5001\n",
          "\n     Load Forecast Model 3-D Fields\n", "\n       Read in 18 levels from GRID file\n",
          "\n     Load Forecast Model 2-D Fields\n", "\n     Load Forecast Model Covariance Matrix\n"
                                                    "       Matrix Size     =  2  x  2\n"
                                                    "       Number of Bands =  1\n"
                                                    "        1 -90.00  90.00\n",
          "\n       Spectral PDF Numbers = 00776 00776 00768\n       Textural PDF Numbers = 00256 00256 00256\n",
          "\n       PDF LUT File Name : MSG_CLR_TEXT_PDF_00256.DAT\n", "\n   Process Imagery\n",
          "\n   Total Elapsed Time = "}) {
        const auto f = out.find(line, at);
        ASSERT_NE(f, std::string::npos) << line << "\n" << out;
        at = f;
    }
    EXPECT_EQ(out.find("WARNING  : Problem loading PDF LUT"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
