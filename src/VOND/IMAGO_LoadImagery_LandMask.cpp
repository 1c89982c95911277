// The global land/sea mask grid, its point look-up, the image's mask and its cache file.
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "common/HeskAppendOpen.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace IMAGO_LoadImagery {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskGlobals::ImageData;

constexpr char kMaskModule[] = "VOND/IMAGO_LoadImagery";
constexpr char kNcRoutine[] = "Read_in_netcdf_landmask";
constexpr char kMakeRoutine[] = "Make_New_Landmask";
constexpr char kMaskRoutine[] = "Load_Imagery_IMAGO";
constexpr std::int64_t kCacheHeadBytes = 16;

// The largest global mask grid, one byte a point: a netCDF-4 file may state far more
// points than it stores, and the grid is allocated whole. 67,108,864 (2^26) points,
// 64 MiB, admit a global grid of 2 arc-minutes (10800 x 5400 points), five times finer
// in each direction than the 0.1 degree grid (3600 x 1800) of the sample data.
constexpr std::size_t kMaxMaskPoints = std::size_t{1} << 26;

std::string mask_trim(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

void say_mask(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// The netCDF file of the grid, closed on every way out.
struct NcFile {
    int id = -1;
    ~NcFile()
    {
        if (id >= 0) nc_close(id);
    }
};

// The index of the axis place nearest v, value k of the axis standing at
// first + (k - 1) x step, in double precision and 64 bits: the nearest integer saturates
// far off the grid (and for a value not a number), and the index is one more.
std::int64_t nearest_index(double v, double first, double step)
{
    return static_cast<std::int64_t>(hesk::nint((v - first) / step)) + 1;
}

std::int32_t clamp_index(std::int64_t i, std::int32_t n)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::max<std::int64_t>(1, i)));
}

// The look-ups of a point on the grid held, shared by hr_landmask and the image mask.
// Whether the latitude lies within the grid's latitude limits (not for one not a number,
// nor the -999 of an unnavigated pixel).
bool within_latitudes(const LandSeaMaskGrid& grid, float lat)
{
    return lat >= grid.southernmost_latitude && !(lat > grid.northernmost_latitude);
}

// The row of a latitude, clamped into the grid's rows.
std::int32_t mask_row(const LandSeaMaskGrid& grid, double lat)
{
    return clamp_index(nearest_index(lat, grid.latarr(1), grid.grid_resolution_lat), grid.nlats);
}

// The columns of longitudes on the grid held, its quantities taken once: the image
// mask places every pixel with one.
//
// whole: the column of a longitude on the file's whole longitude axis (1 to
// whole_columns), or 0 when the point lies beyond the mask. The longitude is brought into
// -180 to 180 and measured from the axis's first place along the axis's direction, around
// the globe (0 to 360 degrees). Up to the last place the nearest place is the column.
// Between the last place and the first (around the globe) the nearer of the two is, the
// first on a tie (a cell-centre axis puts exactly 180 and -180 there): for an axis that
// spans the globe that is every point there, for one that does not only a point within
// half a cell of that end; the rest lie beyond the mask. A longitude that is not a
// number lies beyond it.
//
// held: the column among the columns held (1 to nlons), or 0 when the point lies beyond
// the mask or in columns another slice holds.
class ColumnRule {
public:
    explicit ColumnRule(const LandSeaMaskGrid& grid)
        : first_(grid.first_longitude), cell_(std::fabs(grid.grid_resolution_lon)),
          way_(grid.grid_resolution_lon < 0.0 ? -1.0 : 1.0),
          span_((grid.last_longitude - grid.first_longitude) * way_), half_(0.5 * cell_), n_(grid.whole_columns),
          first_column_(grid.first_column), nlons_(grid.nlons), wraps_(grid.wraps)
    {
    }
    std::int64_t whole(double lon) const
    {
        if (lon >= 180.0) lon -= 360.0;
        // Exact for a sign, so a / cell is (lon - first) / step to the last bit.
        double a = (lon - first_) * way_;
        if (a >= 0.0 && a <= span_) [[likely]]
            return std::clamp<std::int64_t>(nearest_index(a, 0.0, cell_), 1, n_);
        return around(a);
    }
    std::int32_t held(double lon) const
    {
        const std::int64_t col = whole(lon) - first_column_;  // not above 0 when beyond
        return col >= 1 && col <= nlons_ ? static_cast<std::int32_t>(col) : 0;
    }

private:
    // whole for a distance a from the first place that is not from 0 to the last place.
    [[gnu::noinline]] std::int64_t around(double a) const
    {
        if (!(a >= 0.0 && a < 360.0)) {
            a = std::fmod(a, 360.0);  // exact; not a number stays so
            if (a < 0.0) a += 360.0;
            if (a >= 360.0) a = 0.0;  // a tiny negative remainder rounded up to 360
            if (!(a >= 0.0)) return 0;
        }
        if (a <= span_) return std::clamp<std::int64_t>(nearest_index(a, 0.0, cell_), 1, n_);
        const double to_last = a - span_;
        const double to_first = 360.0 - a;
        const bool first = !(to_last < to_first);
        if (!wraps_ && !((first ? to_first : to_last) <= half_)) return 0;
        return first ? 1 : n_;
    }

    double first_, cell_, way_, span_, half_;
    std::int64_t n_;
    std::int64_t first_column_;
    std::int32_t nlons_;
    bool wraps_;
};

// Whether a pixel has a position at all: the navigation marks a pixel it could not
// place -999 / 999, and a reader may leave a fill or a value that is not a number.
bool has_position(float lat, float lon)
{
    return lat >= -90.0f && lat <= 90.0f && lon >= -360.0f && lon <= 360.0f;
}

// The image's mask, its values unwritten: each caller writes every one.
void allocate_mask(ImageData& img, const char* routine)
{
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    if (img.LandSeaMask.allocated()) img.LandSeaMask.deallocate();
    hesk_critical(!HeskImageMemory::try_allocate_image(img.LandSeaMask, ne, nl),
                  "Error allocating memory for IMG%LandSeaMask", routine, kMaskModule);
}

std::string global_mask_path(std::string_view data_dir) { return mask_trim(data_dir) + std::string(kGlobalMaskFile); }

// The centre pixel of the image, whose position the cache file records.
float centre(const hesk::Array<float, 2>& a, const ImageData& img)
{
    return a(std::max(1, img.Npts.elem / 2), std::max(1, img.Npts.line / 2));
}

// Writes the cache file; a failure is a warning (the mask built stays in use).
void write_cache(const ImageData& img, const std::string& path)
{
    say_mask(" Writing to new landmask file : " + path);
    hesk::bin::HostStreamWriter w;
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    bool ok = w.open(path);
    ok = ok && w.write(ne) && w.write(nl) && w.write(centre(img.Lon, img)) && w.write(centre(img.Lat, img));
    ok = ok && w.write_bytes(img.LandSeaMask.data(), static_cast<std::size_t>(img.LandSeaMask.size()));
    ok = ok && w.commit();
    if (!ok) {
        w.discard();
        HeskErrorHandler::hesk_warning(true, "Unable to write the land/sea mask file " + path + ": " + w.last_error(),
                                       kMaskRoutine, kMaskModule);
    }
}

// Whether the open cache may be taken: the data folder may be one that others write (a
// group's folder, a shared scratch), where another user could put a file with a fitting
// header and any mask, or a link to one of their own elsewhere. It is taken only from the
// run's effective user, root or the owner of the folder its name stands in (the data
// folder, wherever a link there leads), asked of the file being read (its descriptor),
// not of the name. The reason it is not taken; empty when it is.
std::string untrusted_cache(int fd, const struct stat& folder)
{
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0) return "its owner cannot be told";
    if (file.st_uid == ::geteuid() || file.st_uid == 0) return {};
    if (file.st_uid == folder.st_uid) return {};
    return "it belongs to " + hesk::bin::user_text(file.st_uid) + ", not to this run's user, root or the folder's owner";
}

// What became of the cache file.
enum class CacheRead {
    Taken,       // it fits the image: img.LandSeaMask filled
    Missing,     // there is none
    Remake,      // not taken (said in a warning): the mask is made again and written
    RemakeHere,  // its folder reached through a link the link rule refuses (said): made again, not written
};

// The cache file when it fits the image and may be read. It is opened as the files runs
// keep in shared folders are (hesk::bin::open_for_read: never waited on, each step of the
// name under the link rule, a regular file), then held to untrusted_cache's rule; a file
// that fails either is not read, said in a warning, and the mask is made again; where a
// link in the folder part of the name was refused, the mask made is not written there.
CacheRead read_cache(ImageData& img, const std::string& path)
{
    hesk::bin::HostStreamReader r;
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    std::int32_t fne = 0, fnl = 0;
    float flon = 0.0f, flat = 0.0f;
    std::string why;
    struct stat name_folder {};
    const int fd = hesk::bin::open_for_read(path, why, nullptr, &name_folder);
    bool link_refused = fd < 0 && errno == EACCES && why.find(" is not followed: ") != std::string::npos;
    if (link_refused) {
        // A link refused at the name itself is replaced by the run's own cache (a rename
        // over the link, never a write through it); one in the data folder's own name
        // leaves nothing to write through.
        const std::size_t slash = path.rfind('/');
        hesk::bin::OwnedFd data_folder;
        std::string walked;
        link_refused = slash != std::string::npos &&
                       hesk::bin::open_folder_walked(slash == 0 ? "/" : path.substr(0, slash), data_folder, walked) == EACCES;
    }
    if (fd < 0 && !link_refused && !HeskSystemTools::file_exists(path)) return CacheRead::Missing;
    if (fd >= 0) why = untrusted_cache(fd, name_folder);
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        HeskErrorHandler::hesk_warning(true, "land/sea mask file " + path + " not read: " + why + " - remaking" +
                                                 (link_refused ? ", not written there" : ""),
                                       kMaskRoutine, kMaskModule);
        return link_refused ? CacheRead::RemakeHere : CacheRead::Remake;
    }
    if (!r.open_descriptor(fd, path) || !r.read(fne) || !r.read(fnl) || !r.read(flon) || !r.read(flat)) {
        HeskErrorHandler::hesk_warning(true, "land/sea mask file unreadable - remaking: " + path, kMaskRoutine, kMaskModule);
        return CacheRead::Remake;
    }
    if (fne != ne || fnl != nl) {
        hesk::write_log_line(hesk::units::kStdout, ne, nl, fne, fnl);
        HeskErrorHandler::hesk_warning(true, "land/sea mask file different size than image - remaking", kMaskRoutine,
                                       kMaskModule);
        return CacheRead::Remake;
    }
    const float lon = centre(img.Lon, img);
    const float lat = centre(img.Lat, img);
    // Written as worded: a centre not within 0.01 degree (or not a number) is stale.
    if (!(std::fabs(flon - lon) <= 0.01f) || !(std::fabs(flat - lat) <= 0.01f)) {
        say_mask(" Image lat/lon = " + hesk::fmt::F(lat, 8, 4) + ":" + hesk::fmt::F(lon, 9, 4) +
            " Landmask = " + hesk::fmt::F(flat, 8, 4) + ":" + hesk::fmt::F(flon, 8, 4));
        HeskErrorHandler::hesk_warning(true, "land/sea mask file not centered at same location as image - remaking",
                                       kMaskRoutine, kMaskModule);
        return CacheRead::Remake;
    }
    const std::uint64_t need = static_cast<std::uint64_t>(kCacheHeadBytes) +
                               static_cast<std::uint64_t>(ne) * static_cast<std::uint64_t>(nl);
    if (r.size() < need || !r.read_bytes(img.LandSeaMask.data(), static_cast<std::size_t>(img.LandSeaMask.size()))) {
        HeskErrorHandler::hesk_warning(true, "land/sea mask file shorter than its header gives - remaking: " + path,
                                       kMaskRoutine, kMaskModule);
        return CacheRead::Remake;
    }
    return CacheRead::Taken;
}

// The latitude limits decide which points lie on the grid at all, and the look-ups
// count rows from the first axis value: limits unlike the axis's ends would place points
// on rows that hold other latitudes, or none. Each limit must lie within one step (the
// axis's, from its ends) of the axis's end on its side (a file may give the outer edges
// of the end cells, half a step beyond their centres); a thousandth of a step more
// absorbs the rounding of the values as stored.
void check_latitude_extents(const LandSeaMaskGrid& grid, const std::string& path)
{
    const double first = grid.latarr(1);
    const double last = grid.latarr(grid.nlats);
    const double north = std::max(first, last);
    const double south = std::min(first, last);
    const double step = std::fabs(grid.grid_resolution_lat);
    const double allowed = step * 1.001;
    const bool off = !(std::fabs(grid.northernmost_latitude - north) <= allowed) ||
                     !(std::fabs(grid.southernmost_latitude - south) <= allowed);
    hesk_critical(off,
                  "Land mask attributes of " + path + ": southernmost_latitude " +
                      hesk::number_text(grid.southernmost_latitude) + " and northernmost_latitude " +
                      hesk::number_text(grid.northernmost_latitude) +
                      " are not within one step (" + hesk::number_text(static_cast<float>(step)) +
                      ") of the latitude axis's ends " + hesk::number_text(static_cast<float>(south)) + " and " +
                      hesk::number_text(static_cast<float>(north)),
                  kNcRoutine, kMaskModule);
}

// An axis value as a message quotes it: as the single-precision number it is when it is
// one (axes are mostly stored so), else with the digits double precision needs.
std::string axis_value_text(double v)
{
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) return hesk::number_text(v);
    const float f = static_cast<float>(v);
    return static_cast<double>(f) == v ? hesk::number_text(f) : hesk::number_text(v);
}

// The part of the mask variable a read took: all nlat rows, the width columns from
// first (0-based) of nlon.
struct MaskRead {
    int id;
    int var;
    std::size_t nlon, nlat, first, width;
};

// How many of the values read (mask, longitude fastest) lie where a writer stopped part
// way wrote nothing: a latitude row of the file, all its longitudes, or a chunk of a
// chunked variable, each holding nothing but the byte type's default fill. The mask's
// bytes have no _FillValue, so the default fill is a value by the netCDF convention (a
// non-zero one: sea); scattered, it is data. A row or chunk only partly read is read
// whole before it is judged. Check stops the run on a failed read.
template <class Check>
std::size_t unwritten_mask_values(const MaskRead& r, std::span<const signed char> mask, const Check& check)
{
    constexpr signed char kFill = NC_FILL_BYTE;
    const auto all_fill = [](std::span<const signed char> v) {
        return std::all_of(v.begin(), v.end(), [](signed char c) { return c == kFill; });
    };
    // A block of the file, read whole, of nothing but the fill.
    std::vector<signed char> buffer;
    const auto file_block_fill = [&](std::size_t row0, std::size_t rows, std::size_t col0, std::size_t cols) {
        buffer.assign(rows * cols, 0);
        const std::size_t start[2] = {row0, col0};
        const std::size_t count[2] = {rows, cols};
        check(HeskNetCDFHeader::read_values(r.id, r.var, start, count, std::span<signed char>(buffer)),
              "Error getting landsea mask");
        return all_fill(buffer);
    };

    // The chunks along latitude and longitude (1 x nlon when the variable is not chunked,
    // so only rows are judged), and those the read meets.
    int storage = NC_CONTIGUOUS;
    std::size_t chunk[2] = {0, 0};
    check(nc_inq_var_chunking(r.id, r.var, &storage, chunk), "Error getting landsea mask");
    const bool chunked = storage == NC_CHUNKED && chunk[0] > 0 && chunk[1] > 0;
    const std::size_t clat = chunked ? std::min(chunk[0], r.nlat) : 1;
    const std::size_t clon = chunked ? std::min(chunk[1], r.nlon) : r.nlon;
    const std::size_t cb0 = r.first / clon;
    const std::size_t ncb = (r.first + r.width - 1) / clon - cb0 + 1;
    const std::size_t nrb = (r.nlat + clat - 1) / clat;

    // Which rows, and which chunks, hold nothing but the fill within the read.
    std::vector<char> row_fill(r.nlat, 1);
    std::vector<char> chunk_fill(chunked ? nrb * ncb : 0, 1);
    for (std::size_t j = 0; j < r.nlat; ++j) {
        const std::span<const signed char> row = mask.subspan(j * r.width, r.width);
        for (std::size_t b = 0; b < ncb; ++b) {
            const std::size_t c0 = std::max(r.first, (cb0 + b) * clon) - r.first;
            const std::size_t c1 = std::min(r.first + r.width, (cb0 + b + 1) * clon) - r.first;
            if (all_fill(row.subspan(c0, c1 - c0))) continue;
            row_fill[j] = 0;
            if (chunked) chunk_fill[(j / clat) * ncb + b] = 0;
        }
    }
    // Rows and chunks reaching beyond the read are judged on the file.
    const bool whole_rows = r.width == r.nlon;
    for (std::size_t j = 0; j < r.nlat; ++j)
        if (row_fill[j] && !whole_rows) row_fill[j] = file_block_fill(j, 1, 0, r.nlon);
    for (std::size_t rb = 0; rb < nrb && chunked; ++rb)
        for (std::size_t b = 0; b < ncb; ++b) {
            char& f = chunk_fill[rb * ncb + b];
            const std::size_t c0 = (cb0 + b) * clon;
            const std::size_t c1 = std::min(r.nlon, c0 + clon);
            if (f && (c0 < r.first || c1 > r.first + r.width))
                f = file_block_fill(rb * clat, std::min(clat, r.nlat - rb * clat), c0, c1 - c0);
        }

    // The values read in such a row or chunk.
    std::size_t n = 0;
    for (std::size_t j = 0; j < r.nlat; ++j) {
        if (row_fill[j]) {
            n += r.width;
            continue;
        }
        for (std::size_t b = 0; b < ncb && chunked; ++b)
            if (chunk_fill[(j / clat) * ncb + b])
                n += std::min(r.first + r.width, (cb0 + b + 1) * clon) - std::max(r.first, (cb0 + b) * clon);
    }
    return n;
}

}  // namespace

// The rules in the order the header gives them: range first over the whole axis (the
// step comes from its ends, so they must be numbers), then, value by value, direction
// and place. Nothing is formatted until a value breaks a rule.
std::string mask_axis_fault(std::span<const double> values, double low, double high, const char* kind)
{
    const std::size_t n = values.size();
    const auto value = [&](std::size_t k) {
        return "value " + std::to_string(k + 1) + " of " + std::to_string(n) + " is " + axis_value_text(values[k]);
    };
    // A value may lie up to a tenth of a cell beyond the range, the rounding the place
    // rule below allows: an axis whose ends are the poles or the 180th meridians, written
    // in single precision as first + k x step, ends a hair beyond them. The cell comes
    // from the axis's ends; without two finite ends and a finite cell between them (ends
    // near the largest double give an infinite one) the range is taken as it stands.
    const double cell_of_ends =
        n >= 2 ? std::fabs((values[n - 1] - values[0]) / static_cast<double>(n - 1)) : 0.0;
    const double tenth = std::isfinite(cell_of_ends) ? 0.1 * cell_of_ends : 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = values[k];
        if (!std::isfinite(v)) return value(k) + ", not a finite number";
        if (!(v >= low - tenth && v <= high + tenth))
            return value(k) + ", not a " + kind + " from " + hesk::number_text(low) + " to " + hesk::number_text(high) +
                   (tenth > 0.0 ? " within a tenth of a cell (" + hesk::number_text(static_cast<float>(tenth)) + ")" : "");
    }
    if (n < 2) return {};
    const double first = values[0];
    const double last = values[n - 1];
    const double step = (last - first) / static_cast<double>(n - 1);
    constexpr char kOneWay[] = ": an axis runs strictly one way";
    if (step == 0.0) return value(n - 1) + ", the same as value 1" + kOneWay;
    const double cell = std::fabs(step);
    for (std::size_t k = 1; k < n; ++k) {
        const double v = values[k];
        const double diff = v - values[k - 1];
        if (diff == 0.0) return value(k) + ", the same as value " + std::to_string(k) + kOneWay;
        if ((diff > 0.0) != (step > 0.0))
            return value(k) + ", a step of " + hesk::number_text(static_cast<float>(diff)) + " from value " +
                   std::to_string(k) + " against the axis's direction from " + axis_value_text(first) + " to " +
                   axis_value_text(last) + kOneWay;
        const double place = first + static_cast<double>(k) * step;
        if (!(std::fabs(v - place) <= 0.1 * cell))
            return value(k) + ", " + hesk::fmt::F(std::fabs(v - place) / cell, 0, 3) +
                   " of a cell from its place " + hesk::number_text(static_cast<float>(place)) + " (step " +
                   hesk::number_text(static_cast<float>(step)) + " from the axis's ends " + axis_value_text(first) +
                   " and " + axis_value_text(last) + "): every value must lie within a tenth of a cell of its place";
    }
    return {};
}

void read_in_netcdf_landmask(const std::string& path, LandSeaMaskGrid& grid, std::int32_t part, std::int32_t parts)
{
    deallocate_landmask(grid);
    grid = LandSeaMaskGrid{};
    // A failed step of the library: its text, the file and the library's reason.
    const auto nc_check = [&](int status, const std::string& message) {
        if (status != NC_NOERR)
            hesk_critical(true, message + ": " + path + ": " + nc_strerror(status), kNcRoutine, kMaskModule);
    };
    const bool sliced = part > 0;
    hesk_critical(sliced && parts < part, "landmask fraction > max allowed", kNcRoutine, "IMAGO_LoadImagery");
    hesk_critical(sliced && parts < 1, "landmask fraction > max allowed", kNcRoutine, "IMAGO_LoadImagery");

    // A header whose counts the file cannot hold never reaches the library, nor a
    // netCDF-4 file on which the library crashes or never returns (a child process opens
    // it first, once for all the parts). The file is opened once: the checks and the
    // library read that file, held open until the library has closed it.
    const HeskNetCDFProbe::CheckedInput input = HeskNetCDFProbe::open_checked(path);
    const HeskNetCDFProbe::Verdict& probe = input.Result;
    hesk_critical(!probe.Fault.empty(), "Error opening NETCDF landmask file: " + probe.Fault, kNcRoutine, kMaskModule);
    nc_check(probe.Status, "Error opening NETCDF landmask file");
    NcFile f;
    int id = -1;
    nc_check(nc_open(input.LibraryName.c_str(), NC_NOWRITE, &id), "Error opening NETCDF landmask file");
    f.id = id;
    say_mask(sliced ? "  Reading HR land mask part (" + hesk::fmt::I(part, 2) + ")" : std::string("  Reading HR land mask"));

    int lon_dim = -1, lat_dim = -1;
    std::size_t nlon = 0, nlat = 0;
    nc_check(nc_inq_dimid(id, "lon", &lon_dim), "Error getting longitude dim id");
    nc_check(nc_inq_dimlen(id, lon_dim, &nlon), "Error getting longitude length");
    nc_check(nc_inq_dimid(id, "lat", &lat_dim), "Error getting latitude dim id");
    nc_check(nc_inq_dimlen(id, lat_dim, &nlat), "Error getting latitude length");
    // A step is taken between an axis's two ends.
    hesk_critical(nlon < 2 || nlat < 2,
                  "Land mask needs at least 2 latitudes and 2 longitudes: " + path + " has " + std::to_string(nlon) +
                      " x " + std::to_string(nlat),
                  kNcRoutine, kMaskModule);
    // Each factor is at most the bound, so the product cannot overflow.
    hesk_critical(nlon > kMaxMaskPoints || nlat > kMaxMaskPoints ||
                      nlon * nlat > kMaxMaskPoints,
                  "Land mask of " + path + " states " + std::to_string(nlon) + " x " + std::to_string(nlat) +
                      " points, more than " + std::to_string(kMaxMaskPoints),
                  kNcRoutine, kMaskModule);

    // The slice's first longitude index (0-based) and its width; the last slice takes
    // what the equal parts leave over.
    std::size_t first = 0;
    std::size_t width = nlon;
    if (sliced) {
        const std::size_t each = nlon / static_cast<std::size_t>(parts);
        first = static_cast<std::size_t>(part - 1) * each;
        width = part == parts ? nlon - first : each;
        hesk_critical(width < 2, "Land mask slice " + std::to_string(part) + " of " + std::to_string(parts) +
                                     " holds fewer than 2 longitudes: " + path,
                      kNcRoutine, kMaskModule);
    }
    // In a classic file every value read must lie within the file (they are not read
    // before the arrays for them are allocated).
    static constexpr std::string_view kVariables[] = {"lat", "lon", "dst"};
    const std::string data = HeskNetCDFHeader::fd_data_fault(input.File.get(), path, kVariables);
    hesk_critical(!data.empty(), "Land mask of " + data, kNcRoutine, kMaskModule);
    grid.nlons = static_cast<std::int32_t>(width);
    grid.nlats = static_cast<std::int32_t>(nlat);
    const bool ok = hesk::try_allocate(grid.lmask, grid.nlons, grid.nlats) &&
                    hesk::try_allocate(grid.latarr, grid.nlats) && hesk::try_allocate(grid.lonarr, grid.nlons);
    hesk_critical(!ok, sliced ? "Error allocating lat,lon,lmask (get_half)" : "Error allocating lat,lon,lmask",
                  kNcRoutine, kMaskModule);

    // The library writes every value an attribute holds: one of more values than one
    // would be written over the record's next fields.
    const auto extent = [&](const char* name, float& out, const char* message) {
        std::size_t len = 0;
        nc_check(nc_inq_attlen(id, NC_GLOBAL, name, &len), message);
        hesk_critical(len != 1,
                      std::string(message) + ": " + name + " of " + path + " holds " + std::to_string(len) +
                          " values, not one",
                      kNcRoutine, kMaskModule);
        nc_check(nc_get_att_float(id, NC_GLOBAL, name, &out), message);
    };
    extent("westernmost_longitude", grid.westernmost_longitude, "Error getting westernmost longitude");
    extent("easternmost_longitude", grid.easternmost_longitude, "Error getting easternmost longitude");
    extent("southernmost_latitude", grid.southernmost_latitude, "Error getting southernmost latitude");
    extent("northernmost_latitude", grid.northernmost_latitude, "Error getting northernmost latitude");

    // The axes and the mask are read into arrays of their dimensions' lengths: each
    // variable must lie along exactly the dimensions expected (in the C interface's
    // order), or the library would write past the array. shape names them for the message.
    const auto variable_along = [&](const char* name, std::initializer_list<int> want, const char* shape) {
        int v = -1, ndims = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_check(nc_inq_varid(id, name, &v), "Error getting landsea mask (varID)");
        nc_check(nc_inq_varndims(id, v, &ndims), "Error getting landsea mask (varID)");
        const bool rank = ndims == static_cast<int>(want.size());
        if (rank) nc_check(nc_inq_vardimid(id, v, dims), "Error getting landsea mask (varID)");
        hesk_critical(!rank || !std::equal(want.begin(), want.end(), dims),
                      std::string("Land mask variable ") + name + " is not (" + shape + "): " + path, kNcRoutine,
                      kMaskModule);
        return v;
    };
    // An axis has no missing points: a value the file never held is no place.
    const auto written = [&](int v, const char* name, auto values) {
        const std::string fault = HeskNetCDFHeader::fill_fault(id, v, values);
        hesk_critical(!fault.empty(), std::string("Land mask variable ") + name + " of " + path + ": " + fault,
                      kNcRoutine, kMaskModule);
    };
    // An axis the look-ups cannot place cells along (see mask_axis_fault) is refused here,
    // before the latitude limits are held against the axis's ends and its step.
    const auto regular = [&](const char* kind, const char* name, std::span<const double> values, double low,
                             double high) {
        const std::string fault = mask_axis_fault(values, low, high, kind);
        hesk_critical(!fault.empty(),
                      std::string("Land mask ") + kind + " axis " + name + " of " + path + ": " + fault, kNcRoutine,
                      kMaskModule);
    };
    int var = variable_along("lat", {lat_dim}, "lat");
    // The axes are read in double precision whatever their stored type: a float axis
    // loses nothing, a double one keeps its places.
    const std::span<double> lats(grid.latarr.data(), nlat);
    nc_check(HeskNetCDFHeader::read_values(id, var, nullptr, nullptr, lats), "Error getting landsea mask");
    written(var, "lat", std::span<const double>(lats));
    regular("latitude", "lat", lats, -90.0, 90.0);
    // The cell size from the axis's ends: a step between two neighbours carries the
    // rounding of both values, which a look-up far along the axis would multiply.
    grid.grid_resolution_lat = (lats[nlat - 1] - lats[0]) / static_cast<double>(nlat - 1);
    // The latitude limits decide which points lie on the grid at all: each must be a
    // latitude, allowed a tenth of the axis's cell beyond the poles as the axis is (a
    // writer that puts the limits on the axis's ends rounds them alike), and the southern
    // one below the northern one (the longitude limits are replaced by the axis ends
    // below).
    const double lat_tenth = 0.1 * std::fabs(grid.grid_resolution_lat);
    for (const auto& [name, value] : {std::pair{"southernmost_latitude", grid.southernmost_latitude},
                                      std::pair{"northernmost_latitude", grid.northernmost_latitude}})
        hesk_critical(!(value >= -90.0 - lat_tenth && value <= 90.0 + lat_tenth),
                      std::string("Land mask attribute ") + name + " of " + path + " is " + hesk::number_text(value) +
                          ", not a latitude from -90 to 90 within a tenth of the latitude axis's cell (" +
                          hesk::number_text(static_cast<float>(lat_tenth)) + ")",
                      kNcRoutine, kMaskModule);
    hesk_critical(!(grid.southernmost_latitude < grid.northernmost_latitude),
                  "Land mask attributes of " + path + ": southernmost_latitude " +
                      hesk::number_text(grid.southernmost_latitude) + " is not below northernmost_latitude " +
                      hesk::number_text(grid.northernmost_latitude),
                  kNcRoutine, kMaskModule);

    // A slice reads the whole longitude axis too and judges it whole, as a read of the
    // whole grid does: a file is then taken or refused alike by every read, whether the
    // image's mask comes from the cache or not, and the message counts values as the
    // file does. The slice's values are copied out of it.
    var = variable_along("lon", {lon_dim}, "lon");
    hesk::Array<double, 1> whole_lon;
    hesk_critical(sliced && !hesk::try_allocate_uninitialized(whole_lon, static_cast<std::int64_t>(nlon)),
                  "Error allocating lat,lon,lmask (get_half)", kNcRoutine, kMaskModule);
    const std::span<double> lons(sliced ? whole_lon.data() : grid.lonarr.data(), nlon);
    nc_check(HeskNetCDFHeader::read_values(id, var, nullptr, nullptr, lons), "Error getting landsea mask");
    written(var, "lon", std::span<const double>(lons));
    // The look-ups bring a pixel's longitude into -180 to 180 first: an axis beyond 180
    // (0 to 360) would put every pixel west of 0 in a wrong cell.
    regular("longitude", "lon", lons, -180.0, 180.0);
    if (sliced) std::copy_n(lons.begin() + static_cast<std::ptrdiff_t>(first), width, grid.lonarr.data());
    // A slice keeps the whole axis's places: its columns are found as the whole grid's
    // are, counted from the whole axis's first value, so a point lies in one slice only.
    grid.grid_resolution_lon = (lons[nlon - 1] - lons[0]) / static_cast<double>(nlon - 1);
    grid.first_longitude = lons[0];
    grid.last_longitude = lons[nlon - 1];
    grid.whole_columns = static_cast<std::int32_t>(nlon);
    grid.first_column = static_cast<std::int32_t>(first);
    // An axis of n cells of the step that make 360 degrees, within the tenth of a cell
    // the placement allows, spans the globe: its last cell meets its first across the
    // 180th meridian (or wherever the axis starts). Judged on the whole axis, so a slice
    // wraps as the whole grid does.
    const double lon_cell = std::fabs(grid.grid_resolution_lon);
    grid.wraps = std::fabs(static_cast<double>(nlon) * lon_cell - 360.0) <= 0.1 * lon_cell;
    grid.westernmost_longitude = static_cast<float>(grid.lonarr(1));
    grid.easternmost_longitude = static_cast<float>(grid.lonarr(grid.nlons));
    check_latitude_extents(grid, path);

    // (lon, lat) with the longitude fastest: the C interface lists (lat, lon).
    var = variable_along("dst", {lat_dim, lon_dim}, "lon, lat");
    const std::size_t start[2] = {0, first};
    const std::size_t count[2] = {nlat, width};
    const std::span<signed char> mask(reinterpret_cast<signed char*>(grid.lmask.data()),
                                      static_cast<std::size_t>(grid.lmask.size()));
    nc_check(HeskNetCDFHeader::read_values(id, var, start, count, mask), "Error getting landsea mask");
    nc_type type = NC_NAT;
    nc_check(nc_inq_vartype(id, var, &type), "Error getting landsea mask");
    if (type == NC_BYTE && nc_inq_att(id, var, "_FillValue", nullptr, nullptr) != NC_NOERR) {
        const MaskRead read{id, var, nlon, nlat, first, width};
        const std::size_t unwritten = unwritten_mask_values(read, mask, nc_check);
        hesk_critical(unwritten > 0,
                      "Land mask variable dst of " + path + ": " + std::to_string(unwritten) + " of " +
                          std::to_string(mask.size()) + " values read lie in whole latitude rows or chunks of the fill value " +
                          std::to_string(NC_FILL_BYTE) + ", never written",
                      kNcRoutine, kMaskModule);
    } else {
        written(var, "dst", std::span<const signed char>(mask));
    }

    f.id = -1;
    nc_check(nc_close(id), "Error closing netcdf landmask");
    grid.landmask_read_in = true;
}

void read_in_total_landmask(ImageData& img, LandSeaMaskGrid& grid, std::string_view data_dir,
                            std::string_view cache_name, bool make)
{
    // A slice held (the auxiliary loader's) is not the whole grid the image needs.
    if (!grid.landmask_read_in || grid.nlons != grid.whole_columns) {
        const std::string path = global_mask_path(data_dir);
        hesk_critical(!HeskSystemTools::file_exists(path), "ERROR: File " + path + " not found", kMakeRoutine,
                      "VOND/VOND_LoadImagery");
        read_in_netcdf_landmask(path, grid);
        say_mask("  Finished reading in land mask");
    }
    if (make) {
        say_mask("  Making specific land mask");
        allocate_mask(img, kMakeRoutine);
        const std::int32_t ne = img.Npts.elem;
        const std::int32_t nl = img.Npts.line;
        // The look-up of hr_landmask; a pixel beyond the mask is land, and counted when it
        // has a position at all.
        std::int64_t beyond = 0;
        const ColumnRule columns(grid);
        for (std::int32_t l = 1; l <= nl; ++l) {
            for (std::int32_t e = 1; e <= ne; ++e) {
                const float lat = img.Lat(e, l);
                const float lon = img.Lon(e, l);
                const std::int32_t col = within_latitudes(grid, lat) ? columns.held(lon) : 0;
                if (col == 0) {
                    img.LandSeaMask(e, l) = 0;
                    beyond += has_position(lat, lon) ? 1 : 0;
                    continue;
                }
                img.LandSeaMask(e, l) = grid.lmask(col, mask_row(grid, lat)) != 0 ? 1 : 0;
            }
        }
        if (beyond > 0)
            hesk::write_log_line(hesk::units::kStdout, "  Pixels beyond the land mask's latitudes or longitudes, made land = ",
                                 beyond);
        say_mask("  Finished making new land mask");
    }
    if (!mask_trim(cache_name).empty()) write_cache(img, mask_trim(data_dir) + mask_trim(cache_name));
}

void read_in_half_landmask(LandSeaMaskGrid& grid, std::string_view data_dir, std::int32_t part, std::int32_t parts)
{
    const std::string path = global_mask_path(data_dir);
    hesk_critical(!HeskSystemTools::file_exists(path), "ERROR: File " + path + " not found", kMakeRoutine,
                  "VOND/VOND_LoadImagery");
    read_in_netcdf_landmask(path, grid, part, parts);
}

std::int32_t hr_landmask(const LandSeaMaskGrid& grid, float lon, float lat, std::optional<std::int32_t> outside)
{
    hesk_critical(!grid.landmask_read_in, "Landmask not read in", "HR_LandMask", kMaskModule);
    const std::int32_t off = outside.value_or(0) != 0 ? -1 : 0;
    if (!within_latitudes(grid, lat)) return off;
    const std::int32_t col = ColumnRule(grid).held(lon);
    if (col == 0) return off;
    return grid.lmask(col, mask_row(grid, lat)) != 0 ? 1 : 0;
}

void deallocate_landmask(LandSeaMaskGrid& grid)
{
    if (grid.lmask.allocated()) grid.lmask.deallocate();
    if (grid.latarr.allocated()) grid.latarr.deallocate();
    if (grid.lonarr.allocated()) grid.lonarr.deallocate();
    grid.landmask_read_in = false;
}

void load_landsea_mask(ImageData& img, LandSeaMaskGrid& grid, std::string_view data_dir, std::string_view cache_name)
{
    allocate_mask(img, kMaskRoutine);
    if (mask_trim(cache_name).empty()) {
        img.LandSeaMask.fill(1);
        return;
    }
    const std::string path = mask_trim(data_dir) + mask_trim(cache_name);
    switch (read_cache(img, path)) {
    case CacheRead::Taken: break;
    case CacheRead::Missing:
        HeskErrorHandler::hesk_warning(true, " Land/Sea Mask File does not exist" + path, kMaskRoutine, kMaskModule);
        read_in_total_landmask(img, grid, data_dir, cache_name);
        break;
    case CacheRead::Remake: read_in_total_landmask(img, grid, data_dir, cache_name); break;
    case CacheRead::RemakeHere: read_in_total_landmask(img, grid, data_dir, ""); break;
    }
    std::int64_t land = 0, sea = 0;
    const std::int8_t* m = img.LandSeaMask.data();
    for (std::int64_t i = 0; i < img.LandSeaMask.size(); ++i) {
        land += m[i] == 0;
        sea += m[i] == 1;
    }
    hesk::write_log_line(hesk::units::kStdout, "      Number of Land pixels = ", land);
    hesk::write_log_line(hesk::units::kStdout, "      Number of Sea pixels = ", sea);
    say_mask("    Land / Sea Mask Loaded");
}

void make_new_landmask_old(ImageData& img, std::string_view data_dir, std::string_view cache_name)
{
    constexpr std::int32_t kCols = 40031;
    constexpr std::int32_t kRows = 20127;
    constexpr double kCellsPerDegree = 111.19723220085102;
    constexpr std::int8_t kConvSce[8] = {5, 1, 2, 4, 3, 6, 7, 0};
    const std::string path = mask_trim(data_dir) + "lst1km.40031.20127.equal-angle-grid";
    hesk_critical(!HeskSystemTools::file_exists(path), "ERROR: File " + path + " not found", kMakeRoutine,
                  "VOND/VOND_LoadImagery");
    hesk::bin::DirectAccessReader file(path, 4);
    hesk_critical(!file.is_open(), "Error reading in landmask file (ios /= 0)" + hesk::bin::refusal_text(path),
                  kMakeRoutine, kMaskModule);
    say_mask("   Reading land mask");
    allocate_mask(img, kMakeRoutine);
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    for (std::int32_t e = 1; e <= ne; ++e) {
        if (e % 100 == 0) hesk::write_log_line(hesk::units::kStdout, "Land mask elem : ", e);
        for (std::int32_t l = 1; l <= nl; ++l) {
            const float lat = img.Lat(e, l);
            float lon = img.Lon(e, l);
            if (lat <= -998.0f || lon <= -998.0f) {
                img.LandSeaMask(e, l) = 127;
                continue;
            }
            if (lon >= 180.0f) lon -= 360.0f;
            if (lon < -180.0f) lon += 360.0f;
            std::int32_t col = hesk::nint((static_cast<double>(lon) + 180.0) * kCellsPerDegree);
            std::int32_t row = hesk::nint((static_cast<double>(lat) + 90.0) * kCellsPerDegree);
            if (col == 0) col = 1;
            if (row == 0) row = 1;
            if (col == kCols + 1) col = kCols;
            if (row == kRows + 1) row = kRows;
            const std::string where = hesk::fmt::F(lon, 8, 4) + " " + hesk::fmt::F(lat, 8, 4);
            hesk_critical(col < 1 || col > kCols, where + ":1km pixel position out of range (x) : " + hesk::fmt::I(col, 5),
                          kMakeRoutine, kMaskModule);
            hesk_critical(row < 1 || row > kRows, where + ":1km pixel position out of range (y) : " + hesk::fmt::I(row, 5),
                          kMakeRoutine, kMaskModule);
            const std::int64_t n = static_cast<std::int64_t>(row) * kCols + col - kCols;
            std::uint8_t rec[4];
            hesk_critical(!file.read_record((n - 1) / 4 + 1, rec), "Error reading in landmask file (ios /= 0)",
                          kMakeRoutine, kMaskModule);
            const std::uint8_t v = rec[(n - 1) % 4];
            const std::int32_t c = v < 8 ? kConvSce[v] : -1;
            img.LandSeaMask(e, l) = c > 3 ? 1 : (c == 0 ? 127 : 0);
        }
    }
    if (!mask_trim(cache_name).empty()) write_cache(img, mask_trim(data_dir) + mask_trim(cache_name));
}

}  // namespace IMAGO_LoadImagery
