// The high-resolution SST field (daily analysis, RTG analysis or the climatology), the
// reset of the forecast model's sea-surface temperature along the coasts, and the
// renormalisation of the climatology against the forecast model. What each step reads
// and leaves behind is described in VOND/VOND_LoadAuxData.hpp.
#include <netcdf.h>
#include <netcdf_mem.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskErrorHandler::hesk_warning;
using HeskGlobals::ModelGrid;

constexpr char kSstModule[] = "VOND/VOND_LoadAuxData";
constexpr char kLoadRoutine[] = "Load_SST_Climatology";
constexpr char kReadRoutine[] = "Read_Vastrell_SST";
constexpr char kResetTypeRoutine[] = "Reset_Model_Surface_Type";
constexpr char kResetTempRoutine[] = "Reset_Model_Surface_Temp";
constexpr char kRenormRoutine[] = "Renormalize_HighRes_SST";
constexpr char kAverageRoutine[] = "Get_Average_ClimSST";

// Sizes of the three sources.
constexpr std::int32_t kDailyCols = 1440, kDailyRows = 720;
constexpr std::int32_t kRtgCols = 4320, kRtgRows = 2160;
constexpr std::int32_t kClimCols = 4096, kClimRows = 2048;

// Valid values: at least this many kelvin take part in the renormalisation.
constexpr float kValidSst = 270.9f;

// A daily file is refused when it expands beyond this: the analysis holds a few
// 1440 x 720 grids of 16-bit values, some 10 MB.
constexpr std::size_t kMaxDailyBytes = std::size_t{256} << 20;

std::string trim(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// An environment value cut to 200 characters and trimmed; blank counts as unset.
std::optional<std::string> env_dir(const char* name)
{
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string s = trim(std::string_view(v).substr(0, 200));
    if (s.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    return s;
}

void log(const std::string& line) { hesk::units::write_line(HeskErrorHandler::hesk_log_file_unit, line); }
void out(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// The memory report around the large allocations, on standard output.
void memory_report(const std::string& status)
{
    static constexpr char kRule[] = "DEBUG------------------------------------------";
    const HeskSystemTools::SystemMemory mem = HeskSystemTools::system_memory_mb();
    out(hesk::log_line(kRule));
    out(hesk::log_line(status));
    out(hesk::log_line("Memory (MB): total", mem.total_mb, "available", mem.available_mb));
    out(hesk::log_line(kRule));
}

std::string date_text(const HeskDateTime::DateTime& t)
{
    return hesk::fmt::I(t.year, 4, 4) + hesk::fmt::I(t.month, 2, 2) + hesk::fmt::I(t.day, 2, 2);
}

void clear_climatology(SstClimatology& clim)
{
    if (clim.SST.allocated()) clim.SST.deallocate();
    clim.Description.clear();
    clim.Format.clear();
    clim.Dir.clear();
    clim.File.clear();
    clim.Grid = ModelGrid{};
}

// Grid descriptions of the three sources.
ModelGrid source_grid(std::int32_t cols, std::int32_t rows, float lat0, float lon0, float lat1, float lon1,
                      float dlat, float dlon, std::int32_t registration)
{
    ModelGrid g;
    g.LatLon_Grid = true;
    g.Wrap_Lon = true;
    g.NRows = rows;
    g.NCols = cols;
    g.NLevels = 1;
    g.Lat0 = lat0;
    g.Lon0 = lon0;
    g.Lat1 = lat1;
    g.Lon1 = lon1;
    g.DLat = dlat;
    g.DLon = dlon;
    g.Row0 = g.Col0 = 1;
    g.Row1 = rows;
    g.Col1 = cols;
    g.Registration = registration;
    return g;
}

// A whole gzip file expanded in memory (several members are joined, as the usual tools
// do). Every failure stops the run naming the file.
std::vector<std::uint8_t> gunzip_file(const std::string& path)
{
    hesk::bin::HostStreamReader r;
    hesk_critical(!r.open(path), "Cannot open Vastrell Daily SST: " + r.last_error(), kLoadRoutine, kSstModule);
    hesk_critical(r.size() > kMaxDailyBytes,
                  "Vastrell Daily SST larger than " + std::to_string(kMaxDailyBytes) + " bytes: " + path, kLoadRoutine,
                  kSstModule);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(r.size()));
    hesk_critical(!r.read_bytes(packed.data(), packed.size()), "Cannot read Vastrell Daily SST: " + r.last_error(),
                  kLoadRoutine, kSstModule);
    r.close();

    z_stream z{};
    // 15 + 32: the largest window, gzip or zlib header detected from the data.
    hesk_critical(inflateInit2(&z, 15 + 32) != Z_OK, "Cannot start decompression of " + path, kLoadRoutine, kSstModule);
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};

    std::vector<std::uint8_t> plain(std::min(kMaxDailyBytes, std::max<std::size_t>(packed.size() * 4, 1 << 16)));
    std::size_t used = 0;
    std::size_t in_pos = 0;
    const auto fail = [&](const std::string& why) {
        hesk_critical(true, "Cannot decompress Vastrell Daily SST " + path + ": " + why, kLoadRoutine, kSstModule);
    };
    if (packed.empty()) fail("empty file");
    while (true) {
        if (used == plain.size()) {
            if (plain.size() >= kMaxDailyBytes) fail("expands beyond " + std::to_string(kMaxDailyBytes) + " bytes");
            plain.resize(std::min(kMaxDailyBytes, plain.size() * 2));
        }
        const std::size_t in_left = packed.size() - in_pos;
        const std::size_t out_left = plain.size() - used;
        z.next_in = packed.data() + in_pos;
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
        z.next_out = plain.data() + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, std::numeric_limits<uInt>::max()));
        const uInt in_before = z.avail_in, out_before = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        in_pos += in_before - z.avail_in;
        used += out_before - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after the data (padding) is ignored.
            const std::size_t left = packed.size() - in_pos;
            if (left < 2 || packed[in_pos] != 0x1f || packed[in_pos + 1] != 0x8b) break;
            if (inflateReset(&z) != Z_OK) fail("bad member");
            continue;
        }
        if (rc == Z_BUF_ERROR && z.avail_out > 0) fail("file ends inside the compressed data");
        if (rc != Z_OK && rc != Z_BUF_ERROR) fail(z.msg != nullptr ? z.msg : "corrupt data");
        if (in_pos == packed.size() && z.avail_out > 0) fail("file ends inside the compressed data");
    }
    plain.resize(used);
    return plain;
}

// A netCDF file open in memory, closed on every way out.
struct NcMemFile {
    int id = -1;
    ~NcMemFile()
    {
        if (id >= 0) nc_close(id);
    }
};

// A netCDF failure of the daily reader: critical with the library's text and the file.
void nc_check(int status, const char* what, const std::string& name)
{
    if (status == NC_NOERR) return;
    hesk_critical(true, std::string(what) + ": " + name + ": " + nc_strerror(status), kReadRoutine, kSstModule);
}

// A one-valued numeric attribute of the variable, as a 16-bit value; none when the
// attribute is absent, not a single number or out of the 16-bit range.
std::optional<std::int16_t> short_attribute(int id, int var, const char* name)
{
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(id, var, name, &type, &len) != NC_NOERR || len != 1 || type == NC_CHAR || type == NC_STRING)
        return std::nullopt;
    short v = 0;
    if (nc_get_att_short(id, var, name, &v) != NC_NOERR) return std::nullopt;
    return static_cast<std::int16_t>(v);
}

// A: the daily analysis of the image's middle day.
void load_daily(const ImageData& image, SstClimatology& clim, const std::string& dir)
{
    const HeskDateTime::DateTime& mid = image.Image_Time;
    const std::string path =
        dir + "/" + hesk::fmt::I(mid.year, 4, 4) + "/amsr-avhrr-v2." + date_text(mid) + ".nc.gz";
    hesk_critical(!HeskSystemTools::file_exists(path), "Cannot find Vastrell Daily SST: " + path, kLoadRoutine,
                  kSstModule);
    std::vector<std::uint8_t> contents = gunzip_file(path);

    if (clim.SST.allocated()) clim.SST.deallocate();
    memory_report(" System status before allocating SST_Clim%SST");
    if (!hesk::try_allocate(clim.SST, kDailyCols, kDailyRows, 1)) {
        memory_report(" Error return from allocate: " + std::to_string(1));
        hesk_critical(true, "Error allocating memory (SST_Clim%SST)", kLoadRoutine, kSstModule);
    }
    memory_report(" System status after allocating SST_Clim%SST");

    read_vastrell_sst(path, contents, kDailyCols, kDailyRows, clim.SST);

    clim.Description = std::string(kSstDailyKey);
    clim.Grid = source_grid(kDailyCols, kDailyRows, -89.875f, 0.125f, 89.875f, 359.875f, 0.25f, 0.25f, 1);
    log("      USING Vastrell AVHRR-AMSR OI SST");
}

// B: the RTG analysis of the day before the image (or the day before that). False when
// neither file can be used: the climatology follows.
bool load_rtg(SstClimatology& clim, const std::string& anal, const HeskDateTime::DateTime& start)
{
    const std::string dir = anal + "/rtg/";
    HeskDateTime::DateTime d;
    time_back_one_day(start, d);
    std::string file = "rtg_sst_grb_hr_0.083." + date_text(d) + ".dat";
    std::string path = dir + file;
    if (!HeskSystemTools::file_exists(path)) {
        hesk_warning(true, "Curent data RTG file does not exist - looking back 1 day: " + path, kLoadRoutine, kSstModule);
        const HeskDateTime::DateTime one_back = d;
        time_back_one_day(one_back, d);
        file = "rtg_sst_grb_hr_0.083." + date_text(d) + ".dat";
        path = dir + file;
        if (!HeskSystemTools::file_exists(path)) {
            hesk_warning(true, "Cannot find RTG - not using high res. SST: " + path, kLoadRoutine, kSstModule);
            return false;
        }
    }

    constexpr std::uint64_t kBytes = std::uint64_t{kRtgCols} * kRtgRows * sizeof(float);
    hesk::bin::HostStreamReader r;
    const bool opened = r.open(path);
    const auto read_error = [&](const std::string& why) {
        hesk_warning(true, "Cannot read in RTG file - read error - using climatology: " + path + ": " + why,
                     kLoadRoutine, kSstModule);
        if (clim.SST.allocated()) clim.SST.deallocate();
        return false;
    };
    if (!opened) return read_error(r.last_error());
    if (r.size() != kBytes)
        return read_error(std::to_string(r.size()) + " bytes where " + std::to_string(kBytes) + " are expected");
    if (clim.SST.allocated()) clim.SST.deallocate();
    hesk_critical(!HeskImageMemory::try_allocate_image(clim.SST, kRtgCols, kRtgRows, 1),
                  "Error allocating memory (SST_Clim%SST)", kLoadRoutine, kSstModule);
    // Values in file order: the first row is the northernmost, its first column at 0.04166 E.
    if (!r.read_array(std::span<float>(clim.SST.data(), static_cast<std::size_t>(clim.SST.size()))))
        return read_error(r.last_error());
    r.close();

    clim.Description = std::string(kSstRtgKey);
    clim.Format = "L2Praw";
    clim.Dir = dir;
    clim.File = file;
    clim.Grid = source_grid(kRtgCols, kRtgRows, 89.95833f, 0.04166f, -89.95833f, 359.95834f, -0.08333f, 0.08333f, 1);
    log(hesk::log_line("      USING High Resolution SST"));
    log(hesk::log_line("      Read in most recent RTG climatology"));
    return true;
}

// C: the climatology of the image's five-day period; the record stays empty when it
// cannot be read.
void load_climatology(SstClimatology& clim, const std::string& data_dir, const HeskDateTime::DateTime& start)
{
    const std::int32_t period = std::clamp(start.daynum / 5 + 1, 1, 73);
    const std::string file = "clim" + hesk::fmt::I(period, 2, 2) + "e.sst";
    // The data directory usually ends with its separator.
    const std::string path = data_dir + (data_dir.empty() || data_dir.back() != '/' ? "/" : "") + file;
    if (!HeskSystemTools::file_exists(path)) {
        hesk_warning(true, "Climatology SST file does not exist - not using high res. SST: " + path, kLoadRoutine,
                     kSstModule);
        return;
    }
    log(hesk::log_line("      USING High Resolution SST"));
    log(hesk::log_line("      Reading in climatology file : ", path));

    constexpr std::uint64_t kBytes = std::uint64_t{kClimCols} * kClimRows;
    hesk::bin::HostStreamReader r;
    hesk::Array<std::uint8_t, 2> bytes;
    std::string why;
    if (!r.open(path))
        why = r.last_error();
    else if (r.size() != kBytes)
        why = std::to_string(r.size()) + " bytes where " + std::to_string(kBytes) + " are expected";
    else if (!HeskImageMemory::try_allocate_image(bytes, kClimCols, kClimRows))
        why = "no memory for the file";
    else if (!r.read_array(std::span<std::uint8_t>(bytes.data(), static_cast<std::size_t>(bytes.size()))))
        why = r.last_error();
    if (!why.empty()) {
        hesk_warning(true, "Failure in reading Climatology SST file - not using high res. SST: " + path + ": " + why,
                     kLoadRoutine, kSstModule);
        return;
    }
    r.close();

    memory_report(" System status before allocat VondClimatology");
    if (!HeskImageMemory::try_allocate_image(clim.SST, kClimCols, kClimRows, 1)) {
        memory_report(hesk::log_line(" System status after FAILing ", 1).substr(1));
        hesk_critical(true, "Error allocating memory climatology file (SST_Clim%SST)", kLoadRoutine, kSstModule);
    }
    memory_report(hesk::log_line(" System status after SUCCESS", 0).substr(1));

    // The file's first column lies at 180 degrees, the grid's at 0: half a turn round.
    constexpr std::int32_t half = kClimCols / 2;
    for (std::int32_t row = 1; row <= kClimRows; ++row) {
        for (std::int32_t i = 1; i <= kClimCols; ++i) {
            const std::uint8_t v = bytes(i, row);
            const std::int32_t col = i + half > kClimCols ? i - half : i + half;
            clim.SST(col, row, 1) = v <= 4 ? 0.0f : 0.15f * static_cast<float>(v) + 270.15f;
        }
    }
    clim.Description = std::string(kSstClimKey);
    clim.Format = "Binary";
    clim.Dir = data_dir.substr(0, 200);
    clim.File = file;
    clim.Grid = source_grid(kClimCols, kClimRows, 90.0f, 0.0f, -89.9117f, 359.912f, -0.0878906f, 0.0878906f, 0);
}

}  // namespace

// ---- The high-resolution SST field -----------------------------------------------------

void time_back_one_day(const HeskDateTime::DateTime& t, HeskDateTime::DateTime& back)
{
    if (t.daynum - 1 >= 1) {
        back.year = t.year;
        back.daynum = t.daynum - 1;
        IMAGO_LoadImagery::day_number_to_date_imago(back.year, back.daynum, back.month, back.day);
    } else {
        back.year = t.year - 1;
        back.month = 12;
        back.day = 31;
        IMAGO_LoadImagery::date_to_day_number_imago(back.year, back.month, back.day, back.daynum);
    }
    back.hour = t.hour;
    back.minute = t.minute;
    back.seconds = t.seconds;
    back.sec1000 = t.sec1000;
}

void read_vastrell_sst(const std::string& name, std::vector<std::uint8_t>& contents, std::int32_t nlon,
                       std::int32_t nlat, hesk::Array<float, 3>& sst)
{
    hesk_critical(!sst.allocated() || sst.size(1) != nlon || sst.size(2) != nlat || sst.size(3) < 1,
                  "SST grid is not " + std::to_string(nlon) + " x " + std::to_string(nlat), kReadRoutine, kSstModule);
    // A header whose counts the expanded file cannot hold never reaches the library, nor
    // a netCDF-4 file on which the library crashes or never returns (a child process
    // opens the same bytes first).
    const HeskNetCDFProbe::Verdict probe = HeskNetCDFProbe::memory_verdict(contents, name);
    hesk_critical(!probe.Fault.empty(), "File open error: " + probe.Fault, kReadRoutine, kSstModule);
    nc_check(probe.Status, "File open error", name);
    // Its grid is the analysis's own (checked below); the values of a classic file must
    // lie within it.
    static constexpr std::string_view kVariables[] = {"sst"};
    const std::string data = HeskNetCDFHeader::data_fault(contents, name, kVariables);
    hesk_critical(!data.empty(), "Getting SST array (read): " + data, kReadRoutine, kSstModule);
    NcMemFile f;
    nc_check(nc_open_mem(name.c_str(), NC_NOWRITE, contents.size(), contents.data(), &f.id), "File open error", name);
    const int id = f.id;

    int lon_dim = -1, lat_dim = -1;
    std::size_t n_lon = 0, n_lat = 0;
    nc_check(nc_inq_dimid(id, "lon", &lon_dim), "Getting lon dimension ID", name);
    nc_check(nc_inq_dimlen(id, lon_dim, &n_lon), "Getting nlon", name);
    nc_check(nc_inq_dimid(id, "lat", &lat_dim), "Getting lat dimension ID", name);
    nc_check(nc_inq_dimlen(id, lat_dim, &n_lat), "Getting nlat", name);
    hesk_critical(n_lon != static_cast<std::size_t>(nlon) || n_lat != static_cast<std::size_t>(nlat),
                  "Mismatch between input dims and netcdf dims: " + name + " has " + std::to_string(n_lon) + " x " +
                      std::to_string(n_lat),
                  kReadRoutine, kSstModule);

    hesk::Array<std::int16_t, 2> in;
    hesk_critical(!hesk::try_allocate_uninitialized(in, nlon, nlat), "Cannot allocate inSST", kReadRoutine, kSstModule);
    int var = -1;
    nc_check(nc_inq_varid(id, "sst", &var), "Getting SST array (var_id)", name);
    // The variable is (time, level, lat, lon) in the file; any leading dimension must
    // hold one value, so exactly one grid is read.
    int ndims = 0;
    nc_check(nc_inq_varndims(id, var, &ndims), "Getting SST array (read)", name);
    int dims[NC_MAX_VAR_DIMS] = {};
    bool shape = ndims >= 2 && ndims <= 4;
    if (shape) {
        nc_check(nc_inq_vardimid(id, var, dims), "Getting SST array (read)", name);
        shape = dims[ndims - 1] == lon_dim && dims[ndims - 2] == lat_dim;
        for (int k = 0; shape && k < ndims - 2; ++k) {
            std::size_t len = 0;
            nc_check(nc_inq_dimlen(id, dims[k], &len), "Getting SST array (read)", name);
            shape = len == 1;
        }
    }
    hesk_critical(!shape, "Getting SST array (read): sst is not one (lat, lon) grid in " + name, kReadRoutine,
                  kSstModule);
    std::size_t start[4] = {0, 0, 0, 0};
    std::size_t count[4] = {1, 1, 1, 1};
    count[ndims - 2] = n_lat;
    count[ndims - 1] = n_lon;
    const std::span<std::int16_t> values(in.data(), n_lon * n_lat);
    nc_check(HeskNetCDFHeader::read_values(id, var, start, count, values), "Getting SST array (read)", name);
    // A grid of fill values only was never written: no analysis, not a globe of land.
    hesk_critical(HeskNetCDFHeader::never_written(id, var, std::span<const std::int16_t>(values)),
                  "Getting SST array (read): every value of sst in " + name + " is the fill value, none was written",
                  kReadRoutine, kSstModule);

    // Cells holding the fill value or the missing value have no analysis.
    const std::optional<std::int16_t> fill = short_attribute(id, var, "_FillValue");
    const std::optional<std::int16_t> missing = short_attribute(id, var, "missing_value");
    for (std::int32_t j = 1; j <= nlat; ++j) {
        for (std::int32_t i = 1; i <= nlon; ++i) {
            const std::int16_t v = in(i, j);
            sst(i, j, 1) = (fill && v == *fill) || (missing && v == *missing)
                               ? kSstNoValue
                               : static_cast<float>(v) * 0.01f + 273.15f;
        }
    }
    f.id = -1;
    nc_check(nc_close(id), "Closing file", name);
}

std::int32_t load_sst_climatology(const ImageData& image, const AuxData& aux, SstClimatology& clim,
                                  const HeskDateTime::DateTime& start, std::optional<std::int32_t> other_analysis)
{
    clear_climatology(clim);
    const std::optional<std::string> daily = env_dir("SST_VASTRELL_DAILY_DIR");
    if (daily) {
        load_daily(image, clim, *daily);
        return 0;
    }
    const std::optional<std::string> anal = env_dir("SST_ANAL");
    if (anal) {
        hesk_critical(other_analysis.value_or(0) != 0, "No other analysis code included apart from RTG", kLoadRoutine,
                      kSstModule);
        if (load_rtg(clim, *anal, start)) return 0;
    } else {
        hesk_warning(true, "SST_ANAL environment variable is not defined  - using Pathfinder climatology",
                     kLoadRoutine, kSstModule);
    }
    load_climatology(clim, trim(aux.DataPath), start);
    return 0;
}

// ---- The reset of the model's sea-surface temperature --------------------------------

std::int32_t get_nearest_ocean(const AuxData& aux, std::int32_t distance, std::int32_t c, std::int32_t r,
                               std::int32_t& c_found, std::int32_t& r_found)
{
    c_found = 0;
    r_found = 0;
    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    const auto& type = fcm.Surface_Type;
    const std::int32_t ncols = fcm.Grid.NCols;
    const std::int32_t nrows = fcm.Grid.NRows;
    if (c < 1 || c > ncols || r < 1 || r > nrows) return 0;
    if (type(c, r) == 1) return 0;
    const std::int32_t d = distance == -1 ? std::min(ncols, nrows) : distance;
    const auto hit = [&](std::int32_t cc, std::int32_t rr) {
        if (type(cc, rr) != 1) return false;
        c_found = cc;
        r_found = rr;
        return true;
    };
    for (std::int32_t i = 1; i <= d; ++i) {
        const std::int32_t c_lo = std::max(c - i, 1), c_hi = std::min(c + i, ncols);
        const std::int32_t r_lo = std::max(r - i, 1), r_hi = std::min(r + i, nrows);
        if (r - i >= 1)
            for (std::int32_t cc = c_lo; cc <= c_hi; ++cc)
                if (hit(cc, r - i)) return 1;
        if (r + i <= nrows)
            for (std::int32_t cc = c_lo; cc <= c_hi; ++cc)
                if (hit(cc, r + i)) return 1;
        if (c - i >= 1)
            for (std::int32_t rr = r_lo; rr <= r_hi; ++rr)
                if (hit(c - i, rr)) return 1;
        if (c + i <= ncols)
            for (std::int32_t rr = r_lo; rr <= r_hi; ++rr)
                if (hit(c + i, rr)) return 1;
    }
    return 0;
}

std::int32_t reset_model_surface_temp(AuxData& aux, const ImageData& image,
                                      IMAGO_LoadImagery::LandSeaMaskGrid& mask)
{
    HeskGlobals::ForecastModelData& fcm = aux.Model;
    const std::int32_t ncols = fcm.Grid.NCols;
    const std::int32_t nrows = fcm.Grid.NRows;
    hesk::Array<std::int32_t, 2> marks;
    hesk_critical(ncols < 0 || nrows < 0 || !hesk::try_allocate(marks, ncols, nrows),
                  "Cannot allocate Reset_To_Ocean array", kResetTypeRoutine, kSstModule);
    const std::int32_t k = HeskForecastModel::get_surftemp_index(fcm, 1);
    hesk_critical(k == -1, "No AUX%Model sea temperature avail", kResetTempRoutine, kSstModule);
    hesk::Array<float, 2>& sst = fcm.Srf(k);
    const auto covers = [&](const auto& a) { return a.allocated() && a.size(1) >= ncols && a.size(2) >= nrows; };
    hesk_critical(!covers(sst) || !covers(fcm.Surface_Type) || !covers(fcm.Lat) || !covers(fcm.Lon),
                  "Forecast grid arrays smaller than the grid (" + std::to_string(ncols) + " x " +
                      std::to_string(nrows) + ")",
                  kResetTempRoutine, kSstModule);

    const auto apply_marks = [&] {
        for (std::int32_t r = 1; r <= nrows; ++r)
            for (std::int32_t c = 1; c <= ncols; ++c)
                if (marks(c, r) == 1) fcm.Surface_Type(c, r) = 1;
    };

    // Points the mask calls water and the model does not call sea take the temperature
    // of model sea within three cells. The mask is held one longitude slice at a time.
    constexpr std::int32_t kSlices = 8;
    std::int32_t cf = 0, rf = 0;
    for (std::int32_t p = 1; p <= kSlices; ++p) {
        IMAGO_LoadImagery::read_in_half_landmask(mask, image.DataPath, p, kSlices);
        for (std::int32_t r = 1; r <= nrows; ++r) {
            for (std::int32_t c = 1; c <= ncols; ++c) {
                const std::int32_t m = IMAGO_LoadImagery::hr_landmask(mask, fcm.Lon(c, r), fcm.Lat(c, r), 1);
                if (m != 1 || fcm.Surface_Type(c, r) == 1) continue;
                if (get_nearest_ocean(aux, 3, c, r, cf, rf) == 1) {
                    sst(c, r) = sst(cf, rf);
                    marks(c, r) = 1;
                }
            }
        }
    }
    apply_marks();

    // The sea widened by one cell.
    marks.fill(0);
    for (std::int32_t r = 1; r <= nrows; ++r) {
        for (std::int32_t c = 1; c <= ncols; ++c) {
            if (get_nearest_ocean(aux, 1, c, r, cf, rf) == 1) {
                sst(c, r) = sst(cf, rf);
                marks(c, r) = 1;
            }
        }
    }
    apply_marks();
    return 0;
}

// ---- Renormalisation against the forecast model -----------------------------------------

namespace {

// Adds the valid values of rows r0 to r1, columns c0 to c1, to sum and n: row by row and
// along each row, the order in which every window mean adds them.
void add_valid(hesk::MatView<const float> field, std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1,
               float& sum, std::int32_t& n)
{
    for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) {
            const float v = field(c, r);
            if (v >= kValidSst) {
                sum += v;
                ++n;
            }
        }
    }
}

float window_mean(float sum, std::int32_t n) { return n == 0 ? -1.0f : sum / static_cast<float>(n); }

// Windows summed side by side where the field's sides cut none of them.
constexpr std::int64_t kLanes = 8;

// The part of the window of each valid cell (i, j) of row j that lies in rows r0 to
// j - 1, into sums(i) and counts(i) (zero when there are no such rows). In place, the
// renormalisation has finished those rows before row j starts and changes none of them
// within it, so these parts can be summed ahead of the row, and side by side: kLanes
// neighbouring windows at once, each adding its values in the order add_valid does.
// An invalid value adds zero there, which leaves a sum of valid values as it is.
void window_parts_above(hesk::MatView<const float> field, std::int64_t j, std::int64_t r0, std::int32_t ncols,
                        std::int32_t nx, std::span<float> sums, std::span<std::int32_t> counts)
{
    const std::int64_t r1 = j - 1;
    std::int64_t i = 1;
    while (i <= ncols) {
        if (i - nx >= 1 && i + kLanes - 1 + nx <= ncols) {
            bool any = false;
            for (std::int64_t k = 0; k < kLanes; ++k) any = any || field(i + k, j) >= kValidSst;
            if (any) {
                float s[kLanes] = {};
                std::int32_t n[kLanes] = {};
                for (std::int64_t r = r0; r <= r1; ++r) {
                    for (std::int64_t c = i - nx; c <= i + nx; ++c) {
                        for (std::int64_t k = 0; k < kLanes; ++k) {
                            const float v = field(c + k, r);
                            const bool valid = v >= kValidSst;
                            s[k] += valid ? v : 0.0f;
                            n[k] += valid ? 1 : 0;
                        }
                    }
                }
                for (std::int64_t k = 0; k < kLanes; ++k) {
                    sums[static_cast<std::size_t>(i + k - 1)] = s[k];
                    counts[static_cast<std::size_t>(i + k - 1)] = n[k];
                }
            }
            i += kLanes;
            continue;
        }
        if (field(i, j) >= kValidSst) {
            float sum = 0.0f;
            std::int32_t n = 0;
            add_valid(field, r0, r1, std::max<std::int64_t>(i - nx, 1), std::min<std::int64_t>(i + nx, ncols), sum, n);
            sums[static_cast<std::size_t>(i - 1)] = sum;
            counts[static_cast<std::size_t>(i - 1)] = n;
        }
        ++i;
    }
}

}  // namespace

float get_average_climsst_slow(std::int32_t i, std::int32_t j, std::int32_t ncols, std::int32_t nrows,
                               hesk::MatView<const float> field, std::int32_t nx, std::int32_t ny)
{
    const std::int64_t c_lo = std::max<std::int64_t>(std::int64_t{i} - nx, 1);
    const std::int64_t c_hi = std::min<std::int64_t>(std::int64_t{i} + nx, ncols);
    const std::int64_t r_lo = std::max<std::int64_t>(std::int64_t{j} - ny, 1);
    const std::int64_t r_hi = std::min<std::int64_t>(std::int64_t{j} + ny, nrows);
    if (c_lo > c_hi || r_lo > r_hi) return -1.0f;
    float sum = 0.0f;
    std::int32_t n = 0;
    add_valid(field, r_lo, r_hi, c_lo, c_hi, sum, n);
    return window_mean(sum, n);
}

float get_average_climsst(std::int32_t i, std::int32_t j, std::int32_t ncols, std::int32_t nrows,
                          hesk::MatView<const float> field, std::int32_t nx, std::int32_t ny,
                          std::span<float> row_sum, std::span<std::int32_t> row_count, bool restart)
{
    const std::int64_t nwin = 2 * std::int64_t{ny} + 1;
    hesk_critical(nx < 0 || ny < 0, "Getting average SST has no available entries", kAverageRoutine, kSstModule);
    hesk_critical(static_cast<std::int64_t>(row_sum.size()) < nwin || static_cast<std::int64_t>(row_count.size()) < nwin,
                  "Row sums hold fewer than " + std::to_string(nwin) + " window rows", kAverageRoutine, kSstModule);
    const std::int64_t c_lo = std::max<std::int64_t>(std::int64_t{i} - nx, 1);
    const std::int64_t c_hi = std::min<std::int64_t>(std::int64_t{i} + nx, ncols);
    const std::int64_t add_col = std::int64_t{i} + nx;     // enters on the right
    const std::int64_t drop_col = std::int64_t{i} - nx - 1; // left on the left
    for (std::int64_t k = 0; k < nwin; ++k) {
        const std::int64_t r = std::int64_t{j} - ny + k;
        const auto ks = static_cast<std::size_t>(k);
        if (restart) {
            row_sum[ks] = 0.0f;
            row_count[ks] = 0;
        }
        if (r < 1 || r > nrows) continue;
        if (restart) {
            for (std::int64_t c = c_lo; c <= c_hi; ++c) {
                const float v = field(c, r);
                if (v >= kValidSst) {
                    row_sum[ks] += v;
                    ++row_count[ks];
                }
            }
            continue;
        }
        const bool add = add_col <= ncols;
        if (add) {
            const float v = field(add_col, r);
            if (v >= kValidSst) {
                row_sum[ks] += v;
                ++row_count[ks];
            }
        }
        if (drop_col >= 1) {
            const float v = field(drop_col, r);
            if (v >= kValidSst) {
                row_sum[ks] -= v;
                --row_count[ks];
                if (row_count[ks] < 0) {
                    out(hesk::log_line(add ? "1:" : "2:", i, static_cast<std::int32_t>(r)));
                    out(hesk::log_line(v, row_sum[ks], row_count[ks]));
                    hesk::stop_run(hesk::kExitCritical);
                }
            }
        }
    }
    float sum = 0.0f;
    std::int32_t n = 0;
    for (std::int64_t k = 0; k < nwin; ++k) {
        sum += row_sum[static_cast<std::size_t>(k)];
        n += row_count[static_cast<std::size_t>(k)];
    }
    hesk_critical(n == 0, "Getting average SST has no available entries", kAverageRoutine, kSstModule);
    return sum / static_cast<float>(n);
}

std::int32_t renormalize_highres_sst(const AuxData& aux, hesk::MatView<float> sst, const SstClimatology& clim)
{
    const ModelGrid& g = clim.Grid;
    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    const std::int32_t ncols = g.NCols;
    const std::int32_t nrows = g.NRows;
    hesk_critical(sst.n1 < ncols || sst.n2 < nrows, "SST field smaller than its grid description", kRenormRoutine,
                  kSstModule);
    // Half-sizes of the window of one forecast grid cell, from the magnitudes of the
    // steps (a model running south to north beside a field running north to south still
    // gets its window), at most the whole field.
    const auto half = [](float field_step, float model_step, std::int32_t n) {
        const float cells = (1.0f / std::fabs(field_step)) * std::fabs(model_step) * 0.5f;
        return std::clamp(hesk::nint(static_cast<double>(cells)), 0, std::max(n, 0));
    };
    const std::int32_t nx = half(g.DLon, fcm.Grid.DLon, ncols);
    const std::int32_t ny = half(g.DLat, fcm.Grid.DLat, nrows);

    // Both checks stop the run at the first valid cell only: a field without one needs
    // neither, and what they test does not change from one cell to the next.
    const std::int32_t k = HeskForecastModel::get_surftemp_index(fcm, 1);
    bool checked = false;
    HeskPixel::PixelData pixel;
    // Neighbouring cells of the field mostly share their forecast cell: the last one is kept.
    HeskInterpolators::GridCellWork cell;
    // Each cell's window mean is that of get_average_climsst_slow over the field as the
    // cells before it left it: its rows above the cell's row come from window_parts_above,
    // the cell's row and those below are added here, after the cells before it.
    const hesk::MatView<const float> field = sst;
    const auto width = static_cast<std::size_t>(std::max(ncols, 0));
    std::vector<float> above_sums(width);
    std::vector<std::int32_t> above_counts(width);
    for (std::int32_t j = 1; j <= nrows; ++j) {
        const float lat = static_cast<float>(j - 1) * g.DLat + g.Lat0;
        const std::int64_t r_lo = std::max<std::int64_t>(std::int64_t{j} - ny, 1);
        const std::int64_t r_hi = std::min<std::int64_t>(std::int64_t{j} + ny, nrows);
        window_parts_above(field, j, r_lo, ncols, nx, above_sums, above_counts);
        for (std::int32_t i = 1; i <= ncols; ++i) {
            if (!(sst(i, j) >= kValidSst)) continue;
            pixel.Loc.lat = lat;
            pixel.Loc.lon = static_cast<float>(i - 1) * g.DLon + g.Lon0;
            pixel.SurfaceType = 1;
            if (!checked)
                hesk_critical(!fcm.Grid.LatLon_Grid, "Can only deal with Earth Coord defined models", kRenormRoutine,
                              kSstModule);
            HeskInterpolators::modelindices(pixel, fcm.Grid, fcm.Surface_Type, cell);
            if (!checked) hesk_critical(k == -1, "Cannot get model SST", kRenormRoutine, kSstModule);
            checked = true;
            const float m = HeskInterpolators::interpolatefield2(fcm.Srf(k), pixel.Corner);
            float sum = above_sums[static_cast<std::size_t>(i - 1)];
            std::int32_t n = above_counts[static_cast<std::size_t>(i - 1)];
            add_valid(field, j, r_hi, std::max<std::int64_t>(std::int64_t{i} - nx, 1),
                      std::min<std::int64_t>(std::int64_t{i} + nx, ncols), sum, n);
            const float a = window_mean(sum, n);
            sst(i, j) = a > 0.0f ? m / a * sst(i, j) : m;
        }
    }
    return 0;
}

}  // namespace VOND_LoadAuxData
