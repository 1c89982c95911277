// The high-resolution SST field: the choice of source by the environment with every
// fall-back, the daily analysis from a gzip-compressed netCDF file written here, the RTG
// analysis and the climatology from files written here, where the per-pixel look-up finds
// their cells, the coastal reset of the forecast SST against a small land/sea mask, the
// renormalisation of the climatology (against hand-worked and independently computed
// means), and the pixel loop keeping the forecast SST where an analysis has no value.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "VOND/VOND_ProcessImagery.hpp"
#include "hesk_test_support.hpp"
#include "sst_test_support.hpp"
#include "test_chain_scene.hpp"
#include "test_descriptor_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using namespace VOND_LoadAuxData;
using descriptor_test::EnvVar;
using HeskDateTime::DateTime;

// Grid sizes of the three sources: the daily analysis at 0.25 degree, the RTG analysis at 1/12
// degree and the climatology at 360/4096 degree, as the grid tables checked below show.
constexpr int kDailyCols = 1440, kDailyRows = 720;
constexpr int kRtgCols = 4320, kRtgRows = 2160;
constexpr int kClimCols = 4096, kClimRows = 2048;

// An ASSERT in this helper returns only from the helper, so a failed netCDF call marks the test
// failed but lets the caller run on.
void nc(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// Stored value of the daily file at (i, j); cells on every 97th diagonal are fill.
std::int16_t daily_value(int i, int j) { return static_cast<std::int16_t>((i * 7 + j * 13) % 4000 - 500); }
bool daily_fill(int i, int j) { return (i + j) % 97 == 0; }
// The value written into every fill cell and into the fill attribute.
constexpr std::int16_t kFill = -999;

// A daily analysis as the analysis centre writes it: sst(time, zlev, lat, lon), 16-bit,
// with its fill value under `fill_name`, then compressed with gzip.
// With two members the file is two gzip streams one after the other (halves of the
// netCDF file), followed by 16 zero bytes of padding. Mode is the library's format flag
// (netCDF-4 compresses the variable); without written the values are never written; a
// keep of more than 0 bytes cuts the netCDF file to that many before compression. With
// no_fill a netCDF-4 variable is stored as the analysis centre's netCDF-4 copies are:
// without fill, the grid one chunk.
void write_daily(const fs::path& gz, int nlon = kDailyCols, int nlat = kDailyRows, const char* fill_name = "_FillValue",
                 bool two_members = false, int mode = 0, bool written = true, std::size_t keep = 0,
                 bool no_fill = false)
{
    fs::create_directories(gz.parent_path());
    // The netCDF file is made beside the target, compressed into it and removed at the end,
    // leaving only the .gz file.
    const fs::path plain = gz.string() + ".plain";
    int id = -1, d[4] = {}, var = -1;
    // mode is OR'd with NC_CLOBBER, so 0 writes a classic file and NC_NETCDF4 a netCDF-4 one,
    // replacing any file already there.
    nc(nc_create(plain.c_str(), NC_CLOBBER | mode, &id));
    nc(nc_def_dim(id, "time", 1, &d[0]));
    nc(nc_def_dim(id, "zlev", 1, &d[1]));
    nc(nc_def_dim(id, "lat", static_cast<std::size_t>(nlat), &d[2]));
    nc(nc_def_dim(id, "lon", static_cast<std::size_t>(nlon), &d[3]));
    nc(nc_def_var(id, "sst", NC_SHORT, 4, d, &var));
    // The fill attribute goes under fill_name, so the same value can be given as _FillValue or as
    // missing_value.
    nc(nc_put_att_short(id, var, fill_name, NC_SHORT, 1, &kFill));
    // Deflation (shuffle on, level 1) applies only to netCDF-4 variables.
    if (mode & NC_NETCDF4) nc(nc_def_var_deflate(id, var, 0, 1, 1));
    if (no_fill) {
        const std::size_t chunk[4] = {1, 1, static_cast<std::size_t>(nlat), static_cast<std::size_t>(nlon)};
        nc(nc_def_var_chunking(id, var, NC_CHUNKED, chunk));
        nc(nc_def_var_fill(id, var, NC_NOFILL, nullptr));
    }
    nc(nc_enddef(id));
    std::vector<short> v;
    // Values run latitude by latitude with longitude fastest, matching the C order of sst(time,
    // zlev, lat, lon).
    for (int j = 1; j <= nlat; ++j)
        for (int i = 1; i <= nlon; ++i) v.push_back(daily_fill(i, j) ? kFill : daily_value(i, j));
    if (written) nc(nc_put_var_short(id, var, v.data()));
    nc(nc_close(id));
    // Cutting happens after nc_close, so the header stays whole and only the data run short.
    if (keep > 0) fs::resize_file(plain, keep);
    const std::vector<std::uint8_t> bytes = hesk_test::read_bytes(plain);
    const std::size_t half = two_members ? bytes.size() / 2 : bytes.size();
    // With one member the second part is never written; with two the first half goes into the
    // first stream and the rest into the second.
    const std::pair<std::size_t, std::size_t> parts[2] = {{0, half}, {half, bytes.size() - half}};
    for (int m = 0; m < (two_members ? 2 : 1); ++m) {
        // Mode "ab" appends the second member as a new gzip stream after the first.
        gzFile z = gzopen(gz.c_str(), m == 0 ? "wb" : "ab");
        ASSERT_NE(z, nullptr);
        const auto [from, n] = parts[m];
        ASSERT_EQ(gzwrite(z, bytes.data() + from, static_cast<unsigned>(n)), static_cast<int>(n));
        ASSERT_EQ(gzclose(z), Z_OK);
    }
    // The 16 zero bytes trail the last gzip member.
    if (two_members) std::ofstream(gz, std::ios::binary | std::ios::app).write("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    fs::remove(plain);
}

// Values repeat every 5000 positions from 271.00 to 320.99 K, so a misplaced value almost always
// differs.
float rtg_value(std::int64_t k) { return 271.0f + static_cast<float>(k % 5000) * 0.01f; }

// The full grid of 4320 × 2160 floats is 37,324,800 bytes; a smaller count writes a short file.
void write_rtg(const fs::path& file, std::size_t values = std::size_t{kRtgCols} * kRtgRows)
{
    fs::create_directories(file.parent_path());
    std::vector<float> v(values);
    for (std::size_t k = 0; k < values; ++k) v[k] = rtg_value(static_cast<std::int64_t>(k));
    hesk_test::write_values(file, v);
}

// Climatology byte at file column i, row r, with three marked bytes in row 1.
std::uint8_t clim_byte(int i, int r)
{
    // Row 1 starts with bytes 4, 5 and 255 to test the edges of the conversion; every other byte
    // follows the pattern.
    if (r == 1 && i <= 3) return i == 1 ? 4 : i == 2 ? 5 : 255;
    return static_cast<std::uint8_t>((i * 3 + r * 5) % 256);
}
// Bytes 0 to 4 become 0 K, others 0.15 K per step above 270.15 K: byte 5 gives 270.9 K, byte 255
// gives 308.4 K.
float clim_kelvin(std::uint8_t v) { return v <= 4 ? 0.0f : 0.15f * static_cast<float>(v) + 270.15f; }

void write_clim(const fs::path& file, std::size_t bytes = std::size_t{kClimCols} * kClimRows)
{
    std::vector<std::uint8_t> v(bytes);
    // File byte k lies at column k mod 4096 + 1 and row k / 4096 + 1, rows written one after the
    // other; 8,388,608 bytes in all.
    for (std::size_t k = 0; k < bytes; ++k)
        v[k] = clim_byte(static_cast<int>(k % kClimCols) + 1, static_cast<int>(k / kClimCols) + 1);
    hesk_test::write_values(file, v);
}

// The cell of (lat, lon) by the rule the look-up follows, worked in double from the
// values of the grid table (first latitude and longitude, steps, half-cell switch).
std::pair<int, int> cell_of(double lat, double lon, double lat0, double lon0, double dlat, double dlon, int half,
                            int ncols, int nrows)
{
    // Negative longitudes move up by 360, half shifts the edges by half a cell for grids
    // registered on cell centres, the row is clamped and the column wraps once. Latitude -90,
    // longitude -10 on the daily grid: longitude 350 gives column floor((350 - 0.125 - 0.125) /
    // 0.25) + 1 = 1400 and row floor(-0.25 / 0.25) + 1 = 0, clamped to 1.
    if (lon < 0.0) lon += 360.0;
    int row = static_cast<int>(std::floor((lat - lat0 - half * dlat / 2.0) / dlat)) + 1;
    row = std::min(std::max(row, 1), nrows);
    int col = static_cast<int>(std::floor((lon - lon0 - half * dlon / 2.0) / dlon)) + 1;
    if (col < 1) col += ncols;
    else if (col > ncols) col -= ncols;
    return {col, row};
}

class LoadSst : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        // Both paths end in a slash, so the climatology and mask files are sought directly in the
        // test directory.
        img.DataPath = dir_slash();
        aux.DataPath = dir_slash();
        // A start of 2009-01-01 puts the first RTG file looked for at 20081231, the day before.
        set_start(2009, 1, 1, 1);
        // The daily file is named from Image_Time, here 2008-03-05, while the RTG and climatology
        // choices follow Start_Time.
        img.Image_Time = {2008, 3, 5, 0, 12, 30, 0, 0, 65, 0};
    }
    void set_start(int y, int m, int d, int daynum) { img.Start_Time = {y, m, d, 0, 10, 0, 0, 0, daynum, 0}; }
    // Returns the loader's status; a stop inside is caught only through stop_of_load.
    std::int32_t load() { return load_sst_climatology(img, aux, aux.SST_Clim, img.Start_Time); }
    hesk_test::Outcome stop_of_load()
    {
        return hesk_test::outcome_of([&] { load(); });
    }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    // The daily file sits under its year and is named with the image date.
    std::string daily_path() const { return path("daily/2008/amsr-avhrr-v2.20080305.nc.gz"); }
    std::string rtg_path(const char* date) const { return path(std::string("anal/rtg/rtg_sst_grb_hr_0.083.") + date + ".dat"); }

    HeskGlobals::ImageData img;
    HeskGlobals::AuxData aux;
};

// ---- Source choice -----------------------------------------------------------------------

TEST_F(LoadSst, ClimatologyPeriodOfTheStartDay)
{
    // A null value leaves the variable unset while the guard lives.
    EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
    EnvVar anal("SST_ANAL", nullptr);
    // Periods are five days long, counted from the day number: day 4 still falls in period 01, day
    // 5 opens 02, and both 364 and 366 fall in 73, the last.
    const std::pair<int, const char*> cases[] = {{1, "clim01e.sst"}, {4, "clim01e.sst"}, {5, "clim02e.sst"},
                                                 {364, "clim73e.sst"}, {366, "clim73e.sst"}};
    for (const auto& [day, file] : cases) {
        clear_log();
        set_start(2008, 1, 1, day);
        // Without SST_ANAL and without a climatology file the load only warns and returns 0,
        // leaving the record empty.
        EXPECT_EQ(load(), 0);
        EXPECT_TRUE(logged("WARNING  : SST_ANAL environment variable is not defined  - using Pathfinder climatology"));
        EXPECT_TRUE(logged("WARNING  : Climatology SST file does not exist - not using high res. SST: " + path(file)))
            << day << "\n" << log();
        EXPECT_TRUE(aux.SST_Clim.Description.empty());
        EXPECT_FALSE(aux.SST_Clim.SST.allocated());
    }
}

TEST_F(LoadSst, BlankVariablesCountAsUnset)
{
    // Values of nothing but spaces are treated as unset, so the climatology path is taken.
    EnvVar daily("SST_VASTRELL_DAILY_DIR", "   ");
    EnvVar anal("SST_ANAL", "  ");
    load();
    EXPECT_TRUE(logged("SST_ANAL environment variable is not defined  - using Pathfinder climatology"));
}

TEST_F(LoadSst, RtgLooksBackOneMoreDayAcrossTheYear)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
    EnvVar anal("SST_ANAL", (dir_ / "anal").c_str());
    // Only the file two days back exists: the day before the start, 20081231, is missing, so the
    // search steps back once more across the year end.
    write_rtg(rtg_path("20081230"));
    // A description left by an earlier load is replaced.
    aux.SST_Clim.Description = "left from before";
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(logged("WARNING  : Curent data RTG file does not exist - looking back 1 day: " + rtg_path("20081231")));
    const auto& clim = aux.SST_Clim;
    EXPECT_EQ(clim.Description, std::string(kSstRtgKey));
    EXPECT_EQ(clim.Format, "L2Praw");
    // The RTG record keeps its directory and file name for reading in the L2Praw format.
    EXPECT_EQ(clim.Dir, path("anal") + "/rtg/");
    EXPECT_EQ(clim.File, "rtg_sst_grb_hr_0.083.20081230.dat");
    EXPECT_TRUE(logged("       USING High Resolution SST\n"));
    EXPECT_TRUE(logged("       Read in most recent RTG climatology\n"));
}

TEST_F(LoadSst, RtgFallsBackToTheClimatology)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
    EnvVar anal("SST_ANAL", (dir_ / "anal").c_str());
    set_start(2008, 2, 2, 33);  // period 7
    // Start day 33 selects period 7, so clim07e.sst is the fall-back once neither RTG file is
    // found.
    write_clim(path("clim07e.sst"));
    // Neither day's file.
    load();
    EXPECT_TRUE(logged("Curent data RTG file does not exist - looking back 1 day: " + rtg_path("20080201")));
    EXPECT_TRUE(logged("WARNING  : Cannot find RTG - not using high res. SST: " + rtg_path("20080131")));
    EXPECT_EQ(aux.SST_Clim.Description, std::string(kSstClimKey));
    // A file one value short is a read error.
    clear_log();
    // One float short, 37,324,796 bytes against 37,324,800, which the warning states; the load
    // then falls back to the climatology.
    write_rtg(rtg_path("20080201"), std::size_t{kRtgCols} * kRtgRows - 1);
    load();
    EXPECT_TRUE(logged("WARNING  : Cannot read in RTG file - read error - using climatology: " + rtg_path("20080201") +
                       ": 37324796 bytes where 37324800 are expected"));
    EXPECT_EQ(aux.SST_Clim.Description, std::string(kSstClimKey));
    EXPECT_EQ(aux.SST_Clim.File, "clim07e.sst");
}

TEST_F(LoadSst, StopsOfTheSourceChoice)
{
    {
        // With both set the daily analysis wins: a missing daily file ends the run
        // although the RTG file is there.
        EnvVar daily("SST_VASTRELL_DAILY_DIR", path("daily").c_str());
        EnvVar anal("SST_ANAL", (dir_ / "anal").c_str());
        write_rtg(rtg_path("20081231"));
        // The missing daily file stops with status 1 and leaves the SST field unallocated.
        const hesk_test::Outcome o = stop_of_load();
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(logged("CRITICAL : Cannot find Vastrell Daily SST: " + daily_path()));
        EXPECT_FALSE(aux.SST_Clim.SST.allocated());
    }
    {
        EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
        EnvVar anal("SST_ANAL", (dir_ / "anal").c_str());
        clear_log();
        // With 1 as sixth argument and SST_ANAL set the loader stops; the same call with 0 returns
        // 0.
        const hesk_test::Outcome o =
            hesk_test::outcome_of([&] { load_sst_climatology(img, aux, aux.SST_Clim, img.Start_Time, 1); });
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(logged("CRITICAL : No other analysis code included apart from RTG\n  ROUTINE - Load_SST_Climatology\n"
                           "   MODULE - VOND/VOND_LoadAuxData"));
        // A switch of 0 does not stop.
        EXPECT_EQ(load_sst_climatology(img, aux, aux.SST_Clim, img.Start_Time, 0), 0);
    }
}

// ---- The three sources -----------------------------------------------------------------

TEST_F(LoadSst, DailyAnalysisFromCompressedNetcdf)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", path("daily").c_str());
    EnvVar anal("SST_ANAL", nullptr);
    write_daily(daily_path());
    // Running in the test directory lets the entry count below catch any file the reader leaves in
    // the current directory.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    load();
    fs::current_path(cwd);

    const auto& clim = aux.SST_Clim;
    ASSERT_TRUE(clim.SST.allocated());
    // The field is sized longitudes by latitudes, one level.
    ASSERT_EQ(clim.SST.size(1), kDailyCols);
    ASSERT_EQ(clim.SST.size(2), kDailyRows);
    int wrong = 0;
    for (int j = 1; j <= kDailyRows; ++j)
        for (int i = 1; i <= kDailyCols; ++i) {
            // Stored values are hundredths of a degree Celsius, turned into kelvin; fill cells
            // become -1.0e30. Cell (1, 1): 7 + 13 - 500 = -480, so -4.80 + 273.15 = 268.35 K.
            const float want = daily_fill(i, j) ? -1.0e30f : static_cast<float>(daily_value(i, j)) * 0.01f + 273.15f;
            // Only the first four wrong cells are reported, to keep the output short.
            if (clim.SST(i, j, 1) != want && ++wrong < 5) ADD_FAILURE() << i << "," << j << ": " << clim.SST(i, j, 1);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(clim.Description, std::string(kSstDailyKey));
    EXPECT_TRUE(clim.Format.empty() && clim.Dir.empty() && clim.File.empty());
    const auto& g = clim.Grid;
    // The grid is a latitude-longitude grid wrapping in longitude, registered on cell centres from
    // -89.875 and 0.125 in steps of 0.25.
    EXPECT_TRUE(g.LatLon_Grid && g.Wrap_Lon);
    EXPECT_EQ(std::vector<int>({g.NRows, g.NCols, g.NLevels, g.Row0, g.Col0, g.Row1, g.Col1, g.Registration}),
              std::vector<int>({720, 1440, 1, 1, 1, 720, 1440, 1}));
    EXPECT_EQ(std::vector<float>({g.Lat0, g.Lon0, g.Lat1, g.Lon1, g.DLat, g.DLon}),
              std::vector<float>({-89.875f, 0.125f, 89.875f, 359.875f, 0.25f, 0.25f}));
    EXPECT_TRUE(logged("\n      USING Vastrell AVHRR-AMSR OI SST\n"));
    EXPECT_TRUE(logged(" DEBUG------------------------------------------\n  System status before allocating SST_Clim%SST\n"
                       " Memory (MB): total "));
    EXPECT_TRUE(logged("  System status after allocating SST_Clim%SST\n"));
    // Nothing written beside the run or in the temporary directory.
    EXPECT_EQ(hesk_test::count_entries(dir_), 1u);  // "daily"
    std::error_code ec;
    // Nor may any "vastrell." file remain in the temporary directory.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec))
        EXPECT_NE(e.path().filename().string().rfind("vastrell.", 0), 0u) << e.path();

    // -10 degrees falls in column 1400, latitude -90 in row 1.
    HeskPixel::PixelData p;
    p.Loc = {-90.0f, -10.0f};
    ASSERT_TRUE(VOND_ProcessImagery::highres_sst(aux, p));
    EXPECT_EQ(p.SSTb, clim.SST(1400, 1, 1));
    // The helper agrees with the reader on the worked cell.
    EXPECT_EQ(cell_of(-90.0, -10.0, -89.875, 0.125, 0.25, 0.25, 1, 1440, 720), std::make_pair(1400, 1));
    p.Loc = {37.3f, 141.6f};
    // A point away from the grid edges, checked the same way.
    const auto [c, r] = cell_of(37.3, 141.6, -89.875, 0.125, 0.25, 0.25, 1, 1440, 720);
    ASSERT_TRUE(VOND_ProcessImagery::highres_sst(aux, p));
    EXPECT_EQ(p.SSTb, clim.SST(c, r, 1));
}

TEST_F(LoadSst, DailyAnalysisMissingValueAndRefusals)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", path("daily").c_str());
    EnvVar anal("SST_ANAL", nullptr);
    // The fill value as missing_value, the file in two gzip members with padding after them.
    write_daily(daily_path(), kDailyCols, kDailyRows, "missing_value", true);
    load();
    ASSERT_TRUE(aux.SST_Clim.SST.allocated()) << log();
    EXPECT_EQ(aux.SST_Clim.SST(96, 1, 1), -1.0e30f);  // 96 + 1 = 97
    EXPECT_EQ(aux.SST_Clim.SST(97, 1, 1), static_cast<float>(daily_value(97, 1)) * 0.01f + 273.15f);
    // The last cell shows the second gzip member is read through to its end despite the padding
    // after it.
    EXPECT_EQ(aux.SST_Clim.SST(1440, 720, 1), static_cast<float>(daily_value(1440, 720)) * 0.01f + 273.15f);

    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    struct Case {
        int nlon, nlat;
        bool truncate;
        const char* text;
    };
    // One latitude too few or one longitude too many stops on the dimension check; a gzip file cut
    // in half stops on decompression.
    const Case cases[] = {
        {1440, 719, false, "CRITICAL : Mismatch between input dims and netcdf dims: " },
        {1441, 720, false, "CRITICAL : Mismatch between input dims and netcdf dims: "},
        {1440, 720, true, "CRITICAL : Cannot decompress Vastrell Daily SST "},
    };
    for (const Case& c : cases) {
        clear_log();
        write_daily(daily_path(), c.nlon, c.nlat);
        // Cutting the compressed file, not the netCDF one, breaks the gzip stream.
        if (c.truncate) fs::resize_file(daily_path(), fs::file_size(daily_path()) / 2);
        EXPECT_EQ(stop_of_load().status, 1);
        EXPECT_TRUE(logged(c.text)) << log();
        // No refusal leaves a file behind in the working directory.
        EXPECT_EQ(hesk_test::count_entries(dir_), 1u);
    }
    fs::current_path(cwd);
}

// The analysis in both formats: its grid is its own (any other is refused), its values
// must lie within a classic file, and a grid of nothing but fill values was never
// written. Each refusal names the file and the item, well within a second.
TEST_F(LoadSst, DailyAnalysisOfEitherFormatHoldsWrittenValues)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", path("daily").c_str());
    EnvVar anal("SST_ANAL", nullptr);
    // The full path each refusal message must contain.
    const std::string name = daily_path();
    struct Case {
        const char* label;
        int mode, nlon;
        bool written;
        std::size_t keep;  // bytes of the netCDF file kept (0: all)
        std::string text;  // empty: loads
        bool no_fill = false;
    };
    const Case cases[] = {
        // 1440 x 720 16-bit values (2,073,600 bytes) after a header of some hundred bytes.
        {"classic cut within its grid", 0, kDailyCols, true, 1000000,
         "Getting SST array (read): " + name + ": the values of variable sst end at byte "},
        {"classic never written", 0, kDailyCols, false, 0,
         "every value of sst in " + name + " is the fill value, none was written"},
        {"netCDF-4 never written", NC_NETCDF4, kDailyCols, false, 0,
         "every value of sst in " + name + " is the fill value, none was written"},
        {"netCDF-4 one longitude past the grid", NC_NETCDF4, kDailyCols + 1, false, 0,
         "Mismatch between input dims and netcdf dims: " + name + " has 1441 x 720"},
        {"netCDF-4 at the grid", NC_NETCDF4, kDailyCols, true, 0, ""},
        {"classic at the grid", 0, kDailyCols, true, 0, ""},
        // Stored without fill, the grid never written holds nothing the library would
        // write into the buffer: it is read as the fill all the same.
        {"netCDF-4 without fill never written", NC_NETCDF4, kDailyCols, false, 0,
         "every value of sst in " + name + " is the fill value, none was written", true},
        {"netCDF-4 without fill at the grid", NC_NETCDF4, kDailyCols, true, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_log();
        // Each case writes its own file, replacing the last.
        write_daily(daily_path(), c.nlon, kDailyRows, "_FillValue", false, c.mode, c.written, c.keep, c.no_fill);
        // The load is timed so each refusal is shown to come within kNetcdfReadSeconds.
        const auto start = std::chrono::steady_clock::now();
        const hesk_test::Outcome o = stop_of_load();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.text.empty()) {
            // A load that does not stop reports -999 here, against the 1 of a refusal.
            EXPECT_EQ(o.status, -999) << log();
            ASSERT_TRUE(aux.SST_Clim.SST.allocated());
            // Cell (97, 1) lies one past a fill cell, so a shifted read shows.
            EXPECT_EQ(aux.SST_Clim.SST(97, 1, 1), static_cast<float>(daily_value(97, 1)) * 0.01f + 273.15f);
            continue;
        }
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(logged(c.text)) << log();
        EXPECT_LT(seconds, hesk_test::kNetcdfReadSeconds);
    }
}

TEST_F(LoadSst, RtgValuesInFileOrder)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
    EnvVar anal("SST_ANAL", (dir_ / "anal").c_str());
    // The file for the day before the start exists, so there is no look-back.
    write_rtg(rtg_path("20081231"));
    load();
    const auto& clim = aux.SST_Clim;
    ASSERT_TRUE(clim.SST.allocated());
    int wrong = 0;
    for (int j = 1; j <= kRtgRows; ++j)
        for (int i = 1; i <= kRtgCols; ++i)
            if (clim.SST(i, j, 1) != rtg_value(std::int64_t{j - 1} * kRtgCols + i - 1)) ++wrong;
    EXPECT_EQ(wrong, 0);
    const auto& g = clim.Grid;
    // The grid runs north to south (negative DLat) from 89.95833 and is registered on cell
    // centres.
    EXPECT_EQ(std::vector<int>({g.NRows, g.NCols, g.NLevels, g.Row1, g.Col1, g.Registration}),
              std::vector<int>({2160, 4320, 1, 2160, 4320, 1}));
    EXPECT_EQ(std::vector<float>({g.Lat0, g.Lon0, g.Lat1, g.Lon1, g.DLat, g.DLon}),
              std::vector<float>({89.95833f, 0.04166f, -89.95833f, 359.95834f, -0.08333f, 0.08333f}));
    // The points include a negative longitude and one in the last cell near the south pole and the
    // date line.
    for (const auto& [lat, lon] : {std::pair{45.3, 100.2}, {-60.7, 300.9}, {-89.99, 359.99}, {0.1, -170.3}}) {
        HeskPixel::PixelData p;
        p.Loc = {static_cast<float>(lat), static_cast<float>(lon)};
        // With DLat negative the row rises southward: for latitude 45.3, (45.3 - 89.95833 +
        // 0.041665) / -0.08333 ≈ 535.4, so row 536.
        const auto [c, r] = cell_of(lat, lon, 89.95833, 0.04166, -0.08333, 0.08333, 1, kRtgCols, kRtgRows);
        ASSERT_TRUE(VOND_ProcessImagery::highres_sst(aux, p));
        EXPECT_EQ(p.SSTb, clim.SST(c, r, 1)) << lat << "," << lon;
    }
}

TEST_F(LoadSst, ClimatologyBytesAndHalfTurn)
{
    EnvVar daily("SST_VASTRELL_DAILY_DIR", nullptr);
    EnvVar anal("SST_ANAL", nullptr);
    // Start day 1 picks period 01.
    write_clim(path("clim01e.sst"));
    load();
    const auto& clim = aux.SST_Clim;
    ASSERT_TRUE(clim.SST.allocated());
    // The field is turned by half its 4096 columns, so file column 1 appears at 2049, and a byte
    // of 4 or less reads as 0 K.
    EXPECT_EQ(clim.SST(2049, 1, 1), 0.0f);                       // file column 1, byte 4
    EXPECT_EQ(clim.SST(2050, 1, 1), 0.15f * 5.0f + 270.15f);     // byte 5: 270.9 K
    EXPECT_NEAR(clim.SST(2050, 1, 1), 270.9, 1e-4);
    EXPECT_EQ(clim.SST(2051, 1, 1), 0.15f * 255.0f + 270.15f);   // byte 255
    // The other half: stored column 1 holds file column 2049.
    EXPECT_EQ(clim.SST(1, 2, 1), clim_kelvin(clim_byte(2049, 2)));  // file column 2049
    int wrong = 0;
    for (int r = 1; r <= kClimRows; ++r)
        for (int i = 1; i <= kClimCols; ++i)
            if (clim.SST(i <= 2048 ? i + 2048 : i - 2048, r, 1) != clim_kelvin(clim_byte(i, r))) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(clim.Description, std::string(kSstClimKey));
    EXPECT_EQ(clim.Format, "Binary");
    EXPECT_EQ(clim.Dir, dir_slash());
    EXPECT_EQ(clim.File, "clim01e.sst");
    EXPECT_TRUE(logged("       Reading in climatology file : " + path("clim01e.sst") + "\n"));
    EXPECT_TRUE(logged("  System status before allocat VondClimatology\n"));
    EXPECT_TRUE(logged("  System status after SUCCESS 0\n"));
    const auto& g = clim.Grid;
    EXPECT_EQ(std::vector<int>({g.NRows, g.NCols, g.NLevels, g.Row1, g.Col1, g.Registration}),
              std::vector<int>({2048, 4096, 1, 2048, 4096, 0}));
    EXPECT_EQ(std::vector<float>({g.Lat0, g.Lon0, g.Lat1, g.Lon1, g.DLat, g.DLon}),
              std::vector<float>({90.0f, 0.0f, -89.9117f, 359.912f, -0.0878906f, 0.0878906f}));
    for (const auto& [lat, lon] : {std::pair{0.04, 0.04}, {-33.3, 151.2}, {71.05, -20.02}}) {
        HeskPixel::PixelData p;
        p.Loc = {static_cast<float>(lat), static_cast<float>(lon)};
        const auto [c, r] = cell_of(lat, lon, 90.0, 0.0, -0.0878906, 0.0878906, 0, kClimCols, kClimRows);
        const float v = clim.SST(c, r, 1);
        // For the climatology the look-up succeeds only where the cell holds at least 271.3 K, and
        // then takes that value.
        EXPECT_EQ(VOND_ProcessImagery::highres_sst(aux, p), v >= 271.3f);
        if (v >= 271.3f) {
            EXPECT_EQ(p.SSTb, v);
        }
    }

    // A short file is a read error: the record stays empty.
    clear_log();
    // One byte short: 8,388,607 of 8,388,608 bytes.
    write_clim(path("clim01e.sst"), std::size_t{kClimCols} * kClimRows - 1);
    load();
    EXPECT_TRUE(logged("WARNING  : Failure in reading Climatology SST file - not using high res. SST: " +
                       path("clim01e.sst") + ": 8388607 bytes where 8388608 are expected"));
    // A failed read leaves the record empty rather than partly filled.
    EXPECT_FALSE(clim.SST.allocated());
    EXPECT_TRUE(clim.Description.empty() && clim.Format.empty() && clim.File.empty());
}

TEST(SstDates, TimeBackOneDay)
{
    struct Case {
        int y, daynum, want_y, want_m, want_d, want_daynum;
    };
    // Day 1 goes back to day 366 after a leap year and to 365 otherwise; day 61 becomes 29
    // February in a leap year and 1 March otherwise.
    const Case cases[] = {{2009, 1, 2008, 12, 31, 366}, {2010, 1, 2009, 12, 31, 365}, {2008, 61, 2008, 2, 29, 60},
                          {2007, 61, 2007, 3, 1, 60},   {2008, 2, 2008, 1, 1, 1}};
    for (const Case& c : cases) {
        // Month and day of the input are 0, so the result follows from year and day number alone.
        const DateTime t{c.y, 0, 0, 0, 13, 45, 12, 345, c.daynum, 7};
        // Prefilled so it shows which words are written: the time of day is copied, while
        // utc_offset 60 and utc_msecs 99 survive.
        DateTime back{1, 1, 1, 60, 0, 0, 0, 0, 0, 99};
        VOND_LoadAuxData::time_back_one_day(t, back);
        EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.daynum}),
                  std::vector<int>({c.want_y, c.want_m, c.want_d, c.want_daynum}))
            << c.y << " " << c.daynum;
        EXPECT_EQ(std::vector<int>({back.hour, back.minute, back.seconds, back.sec1000}),
                  std::vector<int>({13, 45, 12, 345}));
        EXPECT_EQ(back.utc_offset, 60);  // left as it was
        EXPECT_EQ(back.utc_msecs, 99);
    }
}

// ---- The coastal reset -------------------------------------------------------------------

constexpr int kCols = 9, kRows = 5;
using Pt = std::pair<int, int>;

// The forecast grid: point (c, r) at longitude 10 c + 1, latitude 31 - 10 (r - 1); its
// SST 280 + c + 0.1 r.
float grid_sst(Pt p) { return 280.0f + static_cast<float>(p.first) + 0.1f * static_cast<float>(p.second); }

// Points not listed as sea keep the Surface_Type the allocation gives, which the no-sea case reads
// as 0; Srf(7) holds the forecast SST.
void set_forecast_grid(HeskGlobals::ForecastModelData& fcm, const std::vector<Pt>& sea)
{
    fcm.Grid.NCols = kCols;
    fcm.Grid.NRows = kRows;
    for (auto* a : {&fcm.Lat, &fcm.Lon}) a->allocate(kCols, kRows);
    fcm.Surface_Type.allocate(kCols, kRows);
    fcm.Srf(7).allocate(kCols, kRows);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            fcm.Lon(c, r) = 10.0f * static_cast<float>(c) + 1.0f;
            fcm.Lat(c, r) = 31.0f - 10.0f * static_cast<float>(r - 1);
            fcm.Srf(7)(c, r) = grid_sst({c, r});
        }
    for (const Pt& p : sea) fcm.Surface_Type(p.first, p.second) = 1;
}

TEST(SstNearestOcean, RingOrder)
{
    HeskGlobals::AuxData aux;
    auto& fcm = aux.Model;
    struct Case {
        const char* what;
        std::vector<Pt> sea;
        Pt start;
        int distance;
        int found;
        Pt at;
    };
    // Rings are searched outward; within a ring the row before comes first from the left, then the
    // row after, then the left column and the right column, rows ascending. A sea start returns 0
    // at once, distance 0 searches nothing, -1 reaches (5, 5) from (1, 1) but not (9, 5), and
    // longitude does not wrap.
    const Case cases[] = {
        {"start is sea", {{3, 3}, {4, 3}}, {3, 3}, 3, 0, {0, 0}},
        {"distance 0", {{4, 3}}, {3, 3}, 0, 0, {0, 0}},
        {"row before first, leftmost", {{3, 2}, {4, 2}, {4, 3}}, {3, 3}, 1, 1, {3, 2}},
        {"row after before the columns", {{2, 3}, {4, 4}}, {3, 3}, 1, 1, {4, 4}},
        {"left column before right", {{4, 3}, {2, 3}}, {3, 3}, 1, 1, {2, 3}},
        {"column rows ascending", {{5, 4}, {5, 2}}, {3, 3}, 2, 1, {5, 2}},
        {"second ring", {{5, 3}}, {3, 3}, 3, 1, {5, 3}},
        {"clipped rings from a corner", {{9, 5}}, {1, 1}, -1, 0, {0, 0}},  // -1: 5 rings, (9, 5) is 8 away
        {"clipped rings reach", {{5, 5}}, {1, 1}, -1, 1, {5, 5}},
        {"no wrap in longitude", {{9, 3}}, {1, 3}, 2, 0, {0, 0}},
        {"no sea", {}, {3, 3}, -1, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        set_forecast_grid(fcm, c.sea);
        // Starting at -5 shows that a miss writes 0, 0.
        std::int32_t cf = -5, rf = -5;
        // Returns 1 with the cell found, 0 otherwise.
        EXPECT_EQ(get_nearest_ocean(aux, c.distance, c.start.first, c.start.second, cf, rf), c.found) << c.what;
        EXPECT_EQ(Pt(cf, rf), c.at) << c.what;
    }
}

class SstReset : public hesk_test::DirLogTest {};

TEST_F(SstReset, CoastalPointsTakeNearbySea)
{
    struct Case {
        const char* what;
        std::vector<Pt> sea, water, off_mask;
        Pt probe;
        int type;
        Pt value_of;  // the sea point whose value the probe ends with; the probe itself when unchanged
    };
    // Water marks model land points that the global mask calls water; they take the SST of their
    // nearest sea point and become sea. A land point beside sea is also reset in a second pass,
    // and a point moved off the mask's latitudes stays as it was.
    const Case cases[] = {
        {"water, sea two columns right", {{5, 3}}, {{3, 3}}, {}, {3, 3}, 1, {5, 3}},
        {"water, the row before searched first", {{3, 2}, {4, 2}, {4, 3}}, {{3, 3}}, {}, {3, 3}, 1, {3, 2}},
        {"land beside sea: second pass", {{5, 3}}, {}, {}, {4, 3}, 1, {5, 3}},
        {"water beside a point made sea", {{9, 3}}, {{5, 3}, {6, 3}}, {}, {5, 3}, 1, {9, 3}},
        {"water beyond the mask's latitudes", {{5, 3}}, {{3, 3}}, {{3, 3}}, {3, 3}, 0, {3, 3}},
        {"no sea at all", {}, {{3, 3}, {4, 3}}, {}, {3, 3}, 0, {3, 3}},
    };
    for (const Case& c : cases) {
        HeskGlobals::AuxData aux;
        HeskGlobals::ImageData img;
        img.DataPath = dir_slash();
        IMAGO_LoadImagery::LandSeaMaskGrid mask;
        // Forecast point (c, r) lies nearest to the mask cell at longitude 10 c, latitude
        // 30 - 10 (r - 1).
        sst_test::write_global_mask(dir_ / std::string(IMAGO_LoadImagery::kGlobalMaskFile), [&](float lon, float lat) {
            for (const Pt& p : c.water)
                if (lon == 10.0f * static_cast<float>(p.first) && lat == 30.0f - 10.0f * static_cast<float>(p.second - 1))
                    return true;
            return false;
        });
        set_forecast_grid(aux.Model, c.sea);
        // Latitude 75 moves the point off the latitudes the mask covers.
        for (const Pt& p : c.off_mask) aux.Model.Lat(p.first, p.second) = 75.0f;
        // The reset returns 0 in every case, also when no point changes.
        EXPECT_EQ(reset_model_surface_temp(aux, img, mask), 0);
        EXPECT_EQ(aux.Model.Surface_Type(c.probe.first, c.probe.second), c.type) << c.what;
        EXPECT_EQ(aux.Model.Srf(7)(c.probe.first, c.probe.second), grid_sst(c.value_of)) << c.what;
        // With no sea at all every point keeps type 0 and its own SST.
        if (c.sea.empty()) {
            for (int r = 1; r <= kRows; ++r)
                for (int col = 1; col <= kCols; ++col) {
                    EXPECT_EQ(aux.Model.Surface_Type(col, r), 0);
                    EXPECT_EQ(aux.Model.Srf(7)(col, r), grid_sst({col, r}));
                }
        }
        // The mask grid is freed each case so the next case starts from an empty one.
        IMAGO_LoadImagery::deallocate_landmask(mask);
    }
}

TEST_F(SstReset, NeedsASeaTemperature)
{
    HeskGlobals::AuxData aux;
    HeskGlobals::ImageData img;
    IMAGO_LoadImagery::LandSeaMaskGrid mask;
    set_forecast_grid(aux.Model, {{2, 2}});
    // Without the forecast SST field the reset stops with status 1.
    aux.Model.Srf(7).deallocate();
    EXPECT_EQ(hesk_test::stop_status([&] { reset_model_surface_temp(aux, img, mask); }), 1);
    EXPECT_NE(log().find("CRITICAL : No AUX%Model sea temperature avail\n  ROUTINE - Reset_Model_Surface_Temp"),
              std::string::npos);
}

// ---- Renormalisation ---------------------------------------------------------------------

// A forecast grid of one-degree cells (or of the given steps), all sea, SST 290 K.
void set_model(HeskGlobals::ForecastModelData& fcm, float dlat, float dlon, int ncols, int nrows, float lat0)
{
    // All sea at 290 K makes the model SST the climatology is scaled to 290 everywhere unless a
    // test changes Srf(7).
    fcm.Grid.LatLon_Grid = true;
    fcm.Grid.Wrap_Lon = false;
    fcm.Grid.NCols = ncols;
    fcm.Grid.NRows = nrows;
    fcm.Grid.Lat0 = lat0;
    fcm.Grid.Lon0 = 0.0f;
    fcm.Grid.DLat = dlat;
    fcm.Grid.DLon = dlon;
    fcm.Surface_Type.allocate(ncols, nrows);
    fcm.Surface_Type.fill(1);
    fcm.Srf(7).allocate(ncols, nrows);
    fcm.Srf(7).fill(290.0f);
}

// A fine climatology grid of nc x nr cells of 0.0878906 degrees from (lat0, lon0),
// running north to south, its field allocated.
void set_fine_grid(HeskGlobals::SstClimatology& clim, int nc, int nr, float lat0, float lon0)
{
    clim.Grid.NCols = nc;
    clim.Grid.NRows = nr;
    clim.Grid.Lat0 = lat0;
    clim.Grid.Lon0 = lon0;
    // Steps of 360/4096 degrees, rows running south.
    clim.Grid.DLat = -0.0878906f;
    clim.Grid.DLon = 0.0878906f;
    clim.SST.allocate(nc, nr, 1);
}

hesk::MatView<float> layer(HeskGlobals::SstClimatology& clim)
{
    // A two-dimensional view of level 1 of the field, which the renormalisation writes in place.
    return hesk::MatView<float>(clim.SST.data(), clim.SST.size(1), clim.SST.size(2));
}

TEST(SstRenormalise, InPlaceOrderByHand)
{
    // One row, windows of one column either side (model step twice the field's) and no
    // rows (model latitude step a quarter of a field cell).
    HeskGlobals::AuxData aux;
    // Model steps of 0.05 in latitude and 0.2 in longitude against field steps of 0.1: windows one
    // column either side and none above or below.
    set_model(aux.Model, 0.05f, 0.2f, 20, 20, 0.0f);
    auto& clim = aux.SST_Clim;
    clim.Grid.NCols = 6;
    clim.Grid.NRows = 1;
    clim.Grid.Lat0 = 0.3f;
    clim.Grid.Lon0 = 0.0f;
    clim.Grid.DLat = 0.1f;
    clim.Grid.DLon = 0.1f;
    clim.SST.allocate(6, 1, 1);
    // Column 3 holds no data (0 K) and column 5 ice (270.8 K, under the 270.9 K threshold); both
    // stay as they are and are left out of every mean.
    const float v[6] = {300.0f, 310.0f, 0.0f, 320.0f, 270.8f, 400.0f};
    for (int i = 1; i <= 6; ++i) clim.SST(i, 1, 1) = v[i - 1];
    EXPECT_EQ(renormalize_highres_sst(aux, layer(clim), clim), 0);
    const double c1 = 290.0 / ((300.0 + 310.0) / 2.0) * 300.0;  // no wrap: column 6 stays out
    const double c2 = 290.0 / ((c1 + 310.0) / 2.0) * 310.0;     // uses the new column 1; 0 K left out
    // c1 = 290 / 305 × 300 ≈ 285.25, then c2 = 290 / ((285.25 + 310) / 2) × 310 ≈ 302.06.
    EXPECT_NEAR(clim.SST(1, 1, 1), c1, 2e-3);
    EXPECT_NEAR(clim.SST(2, 1, 1), c2, 2e-3);
    EXPECT_EQ(clim.SST(3, 1, 1), 0.0f);
    EXPECT_NEAR(clim.SST(4, 1, 1), 290.0, 2e-3);  // alone among valid cells: takes M
    EXPECT_EQ(clim.SST(5, 1, 1), 270.8f);
    // Column 6's window holds only itself and the ice, so it also becomes 290.
    EXPECT_NEAR(clim.SST(6, 1, 1), 290.0, 2e-3);
}

// The renormalisation worked independently in double: windows of half-sizes nx, ny,
// in place, M = 290.
std::vector<double> reference_renormalised(std::vector<double> f, int ncols, int nrows, int nx, int ny)
{
    // Cells are held row after row, column fastest, as the field's view is.
    auto at = [&](int i, int j) -> double& { return f[static_cast<std::size_t>((j - 1) * ncols + i - 1)]; };
    for (int j = 1; j <= nrows; ++j)
        for (int i = 1; i <= ncols; ++i) {
            // Only cells of at least 270.9 K are changed or counted; the negated test also skips
            // NaN.
            if (!(at(i, j) >= 270.9f)) continue;
            double s = 0.0;
            int n = 0;
            // The window is clipped at the field's sides, with no wrap.
            for (int r = std::max(1, j - ny); r <= std::min(nrows, j + ny); ++r)
                for (int c = std::max(1, i - nx); c <= std::min(ncols, i + nx); ++c)
                    if (at(c, r) >= 270.9f) {
                        s += at(c, r);
                        ++n;
                    }
            // Updating in place means later windows see cells already renormalised, which the code
            // under test must match.
            at(i, j) = n > 0 ? 290.0 / (s / n) * at(i, j) : 290.0;
        }
    return f;
}

TEST(SstRenormalise, OneDegreeModelEitherLatitudeDirection)
{
    constexpr int nc = 20, nr = 16;
    std::vector<double> field;
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i) {
            // Values of 280 to 302 K, with scattered no-data cells (0) and ice cells (270.85 K).
            double v = 280.0 + (i * 37 + j * 11) % 23;
            if ((i + 2 * j) % 17 == 0) v = 0.0;     // no data
            if ((i * j) % 29 == 5) v = 270.85;      // ice
            field.push_back(v);
        }
    // Half-sizes 6 and 5 give the expected field and a near miss; only 6 must match for a
    // one-degree model.
    const std::vector<double> want6 = reference_renormalised(field, nc, nr, 6, 6);
    const std::vector<double> want5 = reference_renormalised(field, nc, nr, 5, 5);
    // North to south as the climatology runs, and south to north.
    for (const auto& [dlat, lat0] : {std::pair{-1.0f, 90.0f}, std::pair{1.0f, -90.0f}}) {
        HeskGlobals::AuxData aux;
        set_model(aux.Model, dlat, 1.0f, 360, 181, lat0);
        auto& clim = aux.SST_Clim;
        set_fine_grid(clim, nc, nr, 90.0f, 0.0f);
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i)
                clim.SST(i, j, 1) = static_cast<float>(field[static_cast<std::size_t>((j - 1) * nc + i - 1)]);
        // All model points are 290 K, so the scale target is 290 wherever a cell lands.
        renormalize_highres_sst(aux, layer(clim), clim);
        double off6 = 0.0, off5 = 0.0;
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i) {
                const std::size_t k = static_cast<std::size_t>((j - 1) * nc + i - 1);
                off6 = std::max(off6, std::fabs(clim.SST(i, j, 1) - want6[k]));
                off5 = std::max(off5, std::fabs(clim.SST(i, j, 1) - want5[k]));
            }
        EXPECT_LT(off6, 2e-3) << dlat;  // 13 x 13 windows
        EXPECT_GT(off5, 1e-2) << dlat;  // and not 11 x 11
        // The field keeps its structure: cells of one window still differ.
        EXPECT_GT(std::fabs(clim.SST(10, 8, 1) - clim.SST(11, 8, 1)), 0.5f);
    }
}

TEST(SstRenormalise, StopsOnlyWithAValidCell)
{
    HeskGlobals::AuxData aux;
    set_model(aux.Model, 1.0f, 1.0f, 10, 10, 0.0f);
    auto& clim = aux.SST_Clim;
    clim.Grid.NCols = clim.Grid.NRows = 2;
    clim.Grid.DLat = clim.Grid.DLon = 0.5f;
    clim.SST.allocate(2, 2, 1);
    // Stdout is captured so the stop messages can be searched.
    hesk_test::StdoutCapture cap;
    aux.Model.Srf(7).deallocate();
    // A field of zeros has no valid cell, so the missing model SST is never needed.
    EXPECT_EQ(renormalize_highres_sst(aux, layer(clim), clim), 0);  // no valid cell: nothing asked
    clim.SST(2, 2, 1) = 280.0f;
    // One valid cell needs the model SST, and its absence stops with status 1.
    EXPECT_EQ(hesk_test::stop_status([&] { renormalize_highres_sst(aux, layer(clim), clim); }), 1);
    EXPECT_NE(cap.out.str().find("CRITICAL : Cannot get model SST\n  ROUTINE - Renormalize_HighRes_SST"),
              std::string::npos);
    // A model not on a latitude-longitude grid stops too.
    aux.Model.Grid.LatLon_Grid = false;
    EXPECT_EQ(hesk_test::stop_status([&] { renormalize_highres_sst(aux, layer(clim), clim); }), 1);
    EXPECT_NE(cap.out.str().find("CRITICAL : Can only deal with Earth Coord defined models"), std::string::npos);
}

TEST(SstRenormalise, RunningMeanEqualsTheSlowMean)
{
    constexpr int nc = 11, nr = 7;
    std::vector<float> f;
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i) f.push_back((i * 5 + j * 3) % 7 == 0 ? 0.0f : 275.0f + static_cast<float>((i * 13 + j) % 19));
    const hesk::MatView<const float> view(f.data(), nc, nr);
    // Windows that always hold a valid value (no three invalid cells side by side).
    for (const auto& [nx, ny] : {std::pair{2, 1}, std::pair{1, 0}, std::pair{6, 4}}) {
        // The running mean keeps one sum and one count per window row, 2 ny + 1 of them, and is
        // passed true at the first cell of each row.
        std::vector<float> sums(static_cast<std::size_t>(2 * ny + 1));
        std::vector<std::int32_t> counts(sums.size());
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i) {
                // The slow mean recounts the whole window for each cell; both must agree within
                // 1e-3.
                const float slow = get_average_climsst_slow(i, j, nc, nr, view, nx, ny);
                ASSERT_GT(slow, 0.0f);
                EXPECT_NEAR(get_average_climsst(i, j, nc, nr, view, nx, ny, sums, counts, i == 1), slow, 1e-3)
                    << i << "," << j << " " << nx << "x" << ny;
            }
    }
    // Empty windows: the slow mean says -1, the running mean stops.
    EXPECT_EQ(get_average_climsst_slow(1, 1, nc, nr, view, -1, 2), -1.0f);
    std::vector<float> sums(3);
    std::vector<std::int32_t> counts(3);
    // Four cells of 250 K, all under the threshold, leave the running mean nothing to average, and
    // it stops with status 1.
    const std::vector<float> none(4, 250.0f);
    hesk_test::StdoutCapture cap;
    EXPECT_EQ(hesk_test::stop_status([&] {
                  get_average_climsst(1, 1, 2, 2, hesk::MatView<const float>(none.data(), 2, 2), 1, 1, sums, counts, true);
              }),
              1);
    EXPECT_NE(cap.out.str().find("CRITICAL : Getting average SST has no available entries\n  ROUTINE - Get_Average_ClimSST"),
              std::string::npos);
}

TEST(SstRenormalise, BitForBitTheCellByCellMeans)
{
    // A field wide enough for windows summed side by side and cut by its sides, with
    // scattered gaps, ice and a block of land, and a model SST that varies: every cell as
    // the cell-by-cell renormalisation leaves it, through get_average_climsst_slow.
    constexpr int nc = 61, nr = 23, half = 6;  // one-degree model, 0.0878906-degree field
    std::vector<float> field;
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i) {
            float v = 271.0f + 0.01f * static_cast<float>((i * 7919 + j * 104729) % 3000);
            if ((i + 3 * j) % 13 == 0) v = 0.0f;
            if ((i * j) % 31 == 7) v = 270.85f;
            // A land block of -1 over columns 20 to 35 and rows 5 to 9.
            if (i >= 20 && i <= 35 && j >= 5 && j <= 9) v = -1.0f;
            field.push_back(v);
        }
    HeskGlobals::AuxData aux;
    set_model(aux.Model, 1.0f, 1.0f, 360, 181, -90.0f);
    // The model SST varies from 285 to 288 K, so each cell's scale target depends on where it
    // lands.
    for (int y = 1; y <= 181; ++y)
        for (int x = 1; x <= 360; ++x) aux.Model.Srf(7)(x, y) = 285.0f + 0.5f * static_cast<float>((3 * x + y) % 7);
    auto& clim = aux.SST_Clim;
    set_fine_grid(clim, nc, nr, 10.0f, 0.5f);
    // The field is copied in row order to match the views.
    std::copy(field.begin(), field.end(), clim.SST.data());
    const std::vector<float> original = field;
    renormalize_highres_sst(aux, layer(clim), clim);

    const hesk::MatView<float> want(field.data(), nc, nr);
    const auto& fcm = aux.Model;
    HeskPixel::PixelData pixel;
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i) {
            if (!(want(i, j) >= 270.9f)) continue;
            // Each cell's position is its row and column index times the steps, from the grid
            // origin.
            pixel.Loc.lat = static_cast<float>(j - 1) * clim.Grid.DLat + clim.Grid.Lat0;
            pixel.Loc.lon = static_cast<float>(i - 1) * clim.Grid.DLon + clim.Grid.Lon0;
            pixel.SurfaceType = 1;
            // The model value at the cell's position is interpolated from the corners modelindices
            // finds, with the pixel marked as sea.
            HeskInterpolators::modelindices(pixel, fcm.Grid, fcm.Surface_Type);
            const float m = HeskInterpolators::interpolatefield2(fcm.Srf(7), pixel.Corner);
            // Half-size 6 for the one-degree model; want is changed in place in the same order, so
            // later windows see renormalised cells.
            const float a = get_average_climsst_slow(i, j, nc, nr, want, half, half);
            // With an empty window the cell takes the model value itself.
            want(i, j) = a > 0.0f ? m / a * want(i, j) : m;
        }
    int differ = 0;
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i)
            if (std::memcmp(&clim.SST(i, j, 1), &want(i, j), sizeof(float)) != 0) ++differ;
    EXPECT_EQ(differ, 0);
    // Cell (40, 12), at index 11 × 61 + 39, shows the field was changed at all.
    EXPECT_NE(clim.SST(40, 12, 1), original[static_cast<std::size_t>(11 * nc + 39)]);  // renormalised at all
}

// ---- The pixel loop ----------------------------------------------------------------------

using chain_test::ChainScene;

TEST_F(ChainScene, AnalysisCellsWithoutValueKeepTheForecastSst)
{
    // Cells of 0.1 degree: the pixels of elements 1 to 4 lie in columns 11, 13, 15, 17.
    for (const char* key : {"VOND RTG data file", "VOND Vastrell OI v2"}) {
        reset_modules();
        build(3, 4);
        auto& clim = aux.SST_Clim;
        // Both descriptions go through the same pixel-loop checks.
        clim.Description = key;
        clim.Grid.NCols = clim.Grid.NRows = 40;
        clim.Grid.Lat0 = 0.02f;
        clim.Grid.Lon0 = 100.05f;
        clim.Grid.DLat = clim.Grid.DLon = 0.1f;
        clim.Grid.Col0 = clim.Grid.Row0 = 1;
        clim.SST.allocate(40, 40, 1);
        clim.SST.fill(300.0f);
        for (int r = 1; r <= 40; ++r) {
            // Column 13 holds the fill -1.0e30 and column 15 NaN in every row: the cells of
            // elements 2 and 3.
            clim.SST(13, r, 1) = -1.0e30f;
            clim.SST(15, r, 1) = std::numeric_limits<float>::quiet_NaN();
        }
        run();
        for (int l = 1; l <= 3; ++l) {
            EXPECT_EQ(prd.SSTb(1, l), 300.0f) << key;
            EXPECT_EQ(prd.SSTb(4, l), 300.0f) << key;
            // Elements 2 and 3 keep the forecast SST of field 7 at their position, while elements
            // 1 and 4 take the analysis' 300 K.
            for (int e : {2, 3}) EXPECT_NEAR(prd.SSTb(e, l), chain_test::field(7, gx(e), gy(l)), 1e-3) << key << " " << e;
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
