/*
 * Fills the forecast model's latitude, longitude, viewing-angle and surface-type grids for one
 * image, through two entry points that share the coordinate and surface steps. Each entry point
 * runs grid_coordinates first, then its own angle step, then surface_types. The angle steps read
 * fcm.Lat and fcm.Lon, so the coordinates must be filled before them. The IMAGO path opens the
 * job's AREA file, sets its navigation, asks for angles point by point and closes the area again.
 * The other path summarises the image into blocks with build_image_blocks and searches them for
 * each grid point's nearest pixel.
 */
#include "VOND/VOND_GetAncilliaryData.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace VOND_GetAncilliaryData {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskErrorHandler::hesk_log_file_unit;
using HeskErrorHandler::hesk_verbosity;
using HeskGlobals::ForecastModelData;

// Module name passed with every hesk_critical message; the two routine names below tell which
// entry point raised it.
constexpr char kModule[] = "VOND/VOND_LoadAuxData";
constexpr char kImagoRoutine[] = "IMAGO_Get_Ancilliary_Data";
// build_image_blocks also reports its checks under this name, whoever calls it.
constexpr char kNotImagoRoutine[] = "notIMAGO_Get_Ancilliary_Data";

// Pixels that navigation could not place carry latitude -999 and longitude 999.
constexpr float kInvalidLat = -998.0f;
// Both tests below are strict: a latitude must exceed -998 and a longitude stay under 998, so the
// -999 and 999 markers fail while ordinary degree values pass.
constexpr float kInvalidLon = 998.0f;
// With n = 990, nint(9.999) + 1 = 11 pixels per block, giving 90 blocks; the + 1 keeps the step at
// least 1 for images under 50 pixels.
constexpr float kBlockFactor = 0.01010101f;  // 1/99: at most 99 blocks per direction
// Starting squared distance for the nearest-pixel search, far above any squared difference of
// degree values.
constexpr float kSearchBound = 1.0e30f;

// Removes trailing spaces only, not tabs or leading blanks; an all-space view comes back empty.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Formats two extents for messages: 10 and 20 give "10 x 20".
std::string size_text(std::int64_t a, std::int64_t b) { return std::to_string(a) + " x " + std::to_string(b); }

// The caller's replacements of the grid description and the land-mask file.
struct GridInputs {
    // Null means the surface types come from the model's land-mask file.
    SurfaceCodes surface;
    // Without a vector, longitudes come from the grid's Lon0 and DLon.
    Coordinates longitudes;
    Coordinates latitudes;
};

// A grid of the forecast model, created columns x rows unless it has that size already.
template <typename T>
void ensure_grid(hesk::Array<T, 2>& grid, std::int32_t nx, std::int32_t ny, std::string_view message,
                 std::string_view routine)
{
    // A grid already nx x ny is reused as is, so its old values stay until overwritten. Otherwise
    // try_allocate is asked for nx x ny, and a failure stops the run with the given message.
    if (grid.allocated() && grid.size(1) == nx && grid.size(2) == ny) return;
    hesk_critical(!hesk::try_allocate(grid, nx, ny), message, routine, kModule);
}

void progress(std::string_view line)
{
    // Progress lines are written only when verbosity is above 1.
    if (hesk_verbosity > 1) hesk::write_log_line(hesk_log_file_unit, line);
}

// Steps shared by both entry points: the latitude and longitude grids.
void grid_coordinates(ForecastModelData& fcm, const GridInputs& in, std::string_view routine)
{
    const std::int32_t nx = fcm.Grid.NCols;
    const std::int32_t ny = fcm.Grid.NRows;
    // Negative counts stop the run; zero passes this check.
    hesk_critical(nx < 0 || ny < 0, "Forecast grid of negative size " + size_text(nx, ny), routine, kModule);
    // Caller vectors must match the grid exactly: one latitude per row and one longitude per
    // column.
    if (in.latitudes && in.latitudes->size() != static_cast<std::size_t>(ny))
        hesk_critical(true,
                      "Latitude vector holds " + std::to_string(in.latitudes->size()) + " values, the forecast grid " +
                          std::to_string(ny) + " rows",
                      routine, kModule);
    if (in.longitudes && in.longitudes->size() != static_cast<std::size_t>(nx))
        hesk_critical(true,
                      "Longitude vector holds " + std::to_string(in.longitudes->size()) +
                          " values, the forecast grid " + std::to_string(nx) + " columns",
                      routine, kModule);

    ensure_grid(fcm.Lat, nx, ny, "Allocating Latitude", routine);
    // Arrays are 1-based (column, row), and every column of a row gets the same latitude. For
    // example, Lat0 = -10 and DLat = 0.5 give row 3 a latitude of -9.
    for (std::int32_t y = 1; y <= ny; ++y) {
        const float lat = in.latitudes ? (*in.latitudes)[static_cast<std::size_t>(y - 1)]
                                       : static_cast<float>(y - 1) * fcm.Grid.DLat + fcm.Grid.Lat0;
        for (std::int32_t x = 1; x <= nx; ++x) fcm.Lat(x, y) = lat;
    }
    ensure_grid(fcm.Lon, nx, ny, "Allocating Longitude", routine);
    // Longitude varies along columns only; column 1 takes Lon0, or the first vector value.
    for (std::int32_t y = 1; y <= ny; ++y)
        for (std::int32_t x = 1; x <= nx; ++x)
            fcm.Lon(x, y) = in.longitudes ? (*in.longitudes)[static_cast<std::size_t>(x - 1)]
                                          : static_cast<float>(x - 1) * fcm.Grid.DLon + fcm.Grid.Lon0;
}

// Steps shared by both entry points: the surface types, from the caller's codes or
// from the model's land-mask file.
void surface_types(const std::string& data_path, ForecastModelData& fcm, const GridInputs& in,
                   std::string_view routine)
{
    const std::int32_t nx = fcm.Grid.NCols;
    const std::int32_t ny = fcm.Grid.NRows;
    progress("  Load Forecast Model Surface Types");
    ensure_grid(fcm.Surface_Type, nx, ny, "Allocating Surface Type", routine);

    // Caller codes replace the land-mask file entirely; the early return below skips the file.
    if (in.surface != nullptr) {
        const auto& s = *in.surface;
        // The code array must be allocated and exactly nx x ny.
        if (!s.allocated() || s.size(1) != nx || s.size(2) != ny)
            hesk_critical(true,
                          "Surface array is " + size_text(s.size(1), s.size(2)) + ", the forecast grid " +
                              size_text(nx, ny),
                          routine, kModule);
        for (std::int32_t y = 1; y <= ny; ++y) {
            for (std::int32_t x = 1; x <= nx; ++x) {
                const float v = s(x, y);
                // Exact float comparisons remap land 1 to 0 and sea 0 to 1, and keep 2. Any other
                // value, such as 0.5, leaves the point unchanged.
                if (v == 1.0f) fcm.Surface_Type(x, y) = 0;
                else if (v == 0.0f) fcm.Surface_Type(x, y) = 1;
                else if (v == 2.0f) fcm.Surface_Type(x, y) = 2;
            }
        }
        return;
    }

    // The two names are joined with no separator between them, so the data path must end in its
    // own.
    const std::string path = std::string(trim_right(data_path)) + std::string(trim_right(fcm.LandMask_File));
    if (!HeskSystemTools::file_exists(path))
        hesk_critical(true, "LandMask for model (AUX) goes not exist : " + path, routine, kModule);
    // One byte per grid point, the rows of a column together. The file is opened as an
    // input (a regular file alone: a FIFO or a device at the name is refused at once).
    const std::uint64_t need = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    hesk::bin::HostStreamReader file;
    if (!file.open(path))
        hesk_critical(true, "Cannot read the model land-mask file " + path + hesk::bin::refusal_text(path), routine,
                      kModule);
    // A longer file is accepted; only the first nx x ny bytes are read.
    if (file.size() < need)
        hesk_critical(true,
                      "Model land-mask file " + path + " holds " + std::to_string(file.size()) +
                          " bytes; the forecast grid needs " + std::to_string(need),
                      routine, kModule);
    hesk::Array<std::uint8_t, 2> bytes;
    // The array is sized (ny, nx) so that bytes(y, x) matches the file's order, in which the rows
    // of a column lie together.
    hesk_critical(!hesk::try_allocate(bytes, ny, nx), "Allocating surface_type_array", routine, kModule);
    if (!file.read_bytes(bytes.data(), static_cast<std::size_t>(need)))
        hesk_critical(true, "Cannot read the model land-mask file " + path, routine, kModule);
    // Byte 1 becomes land (0) and every other byte sea (1), so the file never yields the third
    // class.
    for (std::int32_t y = 1; y <= ny; ++y)
        for (std::int32_t x = 1; x <= nx; ++x) fcm.Surface_Type(x, y) = bytes(y, x) == 1 ? 0 : 1;
}

// The image's per-pixel arrays must be ne x nl.
void check_image_arrays(const ImageData& image, std::string_view routine)
{
    const std::int32_t ne = image.Npts.elem;
    const std::int32_t nl = image.Npts.line;
    // An image with fewer than one element or line stops the run before any of its arrays is
    // indexed.
    hesk_critical(ne < 1 || nl < 1, "Image of " + size_text(ne, nl) + " pixels has no geometry", routine, kModule);
    const std::array<std::pair<const hesk::Array<float, 2>*, const char*>, 4> arrays = {
        {{&image.Lat, "latitude"}, {&image.Lon, "longitude"}, {&image.SatZA, "satellite zenith"},
         {&image.SolZA, "solar zenith"}}};
    // Latitude, longitude and both zenith arrays are required, and each must be exactly ne x nl.
    for (const auto& [a, name] : arrays)
        if (!a->allocated() || a->size(1) != ne || a->size(2) != nl)
            hesk_critical(true, std::string("Image ") + name + " array is missing or not " + size_text(ne, nl), routine,
                          kModule);
    // Relative azimuth is optional, but when present it must have the same shape.
    if (image.RelAz.allocated() && (image.RelAz.size(1) != ne || image.RelAz.size(2) != nl))
        hesk_critical(true, "Image relative azimuth array is not " + size_text(ne, nl), routine, kModule);
}

// Platform families handled as geostationary; every other family takes the polar-orbiter fallback
// in angles_from_image.
bool geostationary(std::int32_t family) { return family == 4 || family == 12 || family == 15; }

// Angles of every grid point from the image pixel nearest to it.
void angles_from_image(ForecastModelData& fcm, const ImageData& image, const SatelliteInfo& sat)
{
    const std::int32_t ne = image.Npts.elem;
    const std::int32_t nl = image.Npts.line;
    const bool geo = geostationary(sat.Platform_ID);
    const bool with_relaz = image.RelAz.allocated();

    // What a point outside every block gets.
    float centre_lon = 0.0f;
    float centre_lat = 0.0f;
    float max_satza = 0.0f;
    float max_solza = 0.0f;
    if (geo) {
        // An image narrower or shorter than 2 takes its first element or line.
        const std::int32_t ce = std::max(1, ne / 2);
        const std::int32_t cl = std::max(1, nl / 2);
        // For ne = 5 and nl = 4 the centre pixel is (2, 2); its longitude is folded into -180 to
        // 180 for the geostationary formulas.
        centre_lon = image.Lon(ce, cl);
        if (centre_lon > 180.0f) centre_lon -= 360.0f;
        centre_lat = image.Lat(ce, cl);
    } else {
        // Maxima start at 0 and run over every pixel, navigated or not.
        for (std::int32_t l = 1; l <= nl; ++l) {
            for (std::int32_t e = 1; e <= ne; ++e) {
                max_satza = std::max(max_satza, image.SatZA(e, l));
                max_solza = std::max(max_solza, image.SolZA(e, l));
            }
        }
    }
    const auto& mid = image.Image_Time;
    // Decimal hours: 12:30:36 gives 12 + 0.5 + 0.01 = 12.51.
    const float mid_hour = static_cast<float>(mid.hour) + static_cast<float>(mid.minute) * 0.016666668f +
                           static_cast<float>(mid.seconds) * 0.00027777778f;

    ImageBlocks blocks;
    // build_image_blocks checks the image arrays again and allocates each block array afresh.
    build_image_blocks(image, blocks);
    const BlockLayout& lay = blocks.layout;

    for (std::int32_t y = 1; y <= fcm.Grid.NRows; ++y) {
        for (std::int32_t x = 1; x <= fcm.Grid.NCols; ++x) {
            const float lat = fcm.Lat(x, y);
            const float lon = fcm.Lon(x, y);
            std::int32_t br = 0;
            std::int32_t bc = 0;
            // Scans rows, then columns, and stops at the first block whose box holds the point; br
            // stays 0 when none does.
            for (std::int32_t r = 1; r <= lay.n_rows && br == 0; ++r) {
                for (std::int32_t c = 1; c <= lay.n_cols; ++c) {
                    // Against a box reaching below 0 (a seam block folded to -180 to 180), a
                    // longitude above 180 is compared less 360, so 350 is compared as -10.
                    const float lon_b = blocks.lon_min(c, r) < 0.0f && lon > 180.0f ? lon - 360.0f : lon;
                    if (blocks.lat_min(c, r) <= lat && lat <= blocks.lat_max(c, r) && blocks.lon_min(c, r) <= lon_b &&
                        lon_b <= blocks.lon_max(c, r)) {
                        br = r;
                        bc = c;
                        break;
                    }
                }
            }
            if (br > 0) {
                float best = kSearchBound;
                std::int32_t be = 0;
                std::int32_t bl = 0;
                // Plain squared difference of degrees over the block's pixels; the strict < keeps
                // the first pixel on ties.
                for (std::int32_t l = blocks.first_line(bc, br); l <= blocks.last_line(bc, br); ++l) {
                    for (std::int32_t e = blocks.first_elem(bc, br); e <= blocks.last_elem(bc, br); ++e) {
                        const float dlat = image.Lat(e, l) - lat;
                        const float dlon = image.Lon(e, l) - lon;
                        const float d = dlat * dlat + dlon * dlon;
                        if (d < best) {
                            best = d;
                            be = e;
                            bl = l;
                        }
                    }
                }
                // A box holds only navigated pixels, so its block always has a nearest one.
                if (be > 0) {
                    fcm.SatZA(x, y) = image.SatZA(be, bl);
                    fcm.SolZA(x, y) = image.SolZA(be, bl);
                    // Relative azimuth is copied only when the image has it; otherwise the model
                    // grid is left as it was.
                    if (with_relaz) fcm.RelAz(x, y) = image.RelAz(be, bl);
                }
            } else if (!geo) {
                fcm.SatZA(x, y) = max_satza;
                fcm.SolZA(x, y) = max_solza;
            } else {
                // Geostationary fallback: angles are computed from the image centre and middle
                // time, with the point's longitude folded to -180 to 180.
                const float lon_w = lon > 180.0f ? lon - 360.0f : lon;
                fcm.SatZA(x, y) = IMAGO_LoadImagery::get_satellite_za(lon_w, lat, centre_lon, centre_lat);
                fcm.SolZA(x, y) =
                    IMAGO_LoadImagery::get_sun_angle(lon_w, lat, mid.year, mid.month, mid.day, mid_hour);
            }
        }
    }
}

}  // namespace

// For ne = 200 the step is nint(2.02) + 1 = 3 and the column count (200 + 2) / 3 = 67. The ceiling
// division leaves the last block shorter when n is not a multiple of the step.
BlockLayout image_block_layout(std::int32_t ne, std::int32_t nl)
{
    BlockLayout lay;
    lay.step_elem = hesk::nint(static_cast<float>(ne) * kBlockFactor) + 1;
    lay.step_line = hesk::nint(static_cast<float>(nl) * kBlockFactor) + 1;
    lay.n_cols = (ne + lay.step_elem - 1) / lay.step_elem;
    lay.n_rows = (nl + lay.step_line - 1) / lay.step_line;
    return lay;
}

void build_image_blocks(const ImageData& image, ImageBlocks& blocks)
{
    check_image_arrays(image, kNotImagoRoutine);
    const std::int32_t ne = image.Npts.elem;
    const std::int32_t nl = image.Npts.line;
    const BlockLayout lay = image_block_layout(ne, nl);
    blocks.layout = lay;
    for (auto* a : {&blocks.first_elem, &blocks.last_elem, &blocks.first_line, &blocks.last_line, &blocks.seam})
        a->allocate(lay.n_cols, lay.n_rows);
    for (auto* a : {&blocks.lat_min, &blocks.lat_max, &blocks.lon_min, &blocks.lon_max})
        a->allocate(lay.n_cols, lay.n_rows);
    // Empty-box sentinels: each minimum starts above any real value and each maximum below, so a
    // block with no navigated pixels has lat_min 100 > lat_max -100 and matches no point.
    blocks.lat_min.fill(100.0f);
    blocks.lat_max.fill(-100.0f);
    blocks.lon_min.fill(1000.0f);
    blocks.lon_max.fill(-1000.0f);

    for (std::int32_t r = 1; r <= lay.n_rows; ++r) {
        for (std::int32_t c = 1; c <= lay.n_cols; ++c) {
            const std::int32_t e0 = (c - 1) * lay.step_elem + 1;
            // The last block column and row are clipped to the image edge.
            const std::int32_t e1 = std::min(ne, c * lay.step_elem);
            const std::int32_t l0 = (r - 1) * lay.step_line + 1;
            const std::int32_t l1 = std::min(nl, r * lay.step_line);
            // A line whose longitudes run across 0/360 flags its block.
            bool seam = false;
            for (std::int32_t l = l0; l <= l1; ++l) {
                // first and last become the outermost navigated longitudes of the line; a line
                // with none keeps -1 and -1 and flags no seam.
                float first = -1.0f;
                float last = -1.0f;
                bool any = false;
                for (std::int32_t e = e0; e <= e1; ++e) {
                    const float lon = image.Lon(e, l);
                    if (lon < kInvalidLon) {
                        if (!any) first = lon;
                        last = lon;
                        any = true;
                    }
                }
                // A line running from 359 to 1 differs by 358 and flags its block.
                if (std::fabs(last - first) > 100.0f) seam = true;
            }
            blocks.seam(c, r) = seam ? 1 : 0;
            blocks.first_elem(c, r) = e0;
            blocks.last_elem(c, r) = e1;
            blocks.first_line(c, r) = l0;
            blocks.last_line(c, r) = l1;
            for (std::int32_t l = l0; l <= l1; ++l) {
                for (std::int32_t e = e0; e <= e1; ++e) {
                    const float lat = image.Lat(e, l);
                    float lon = image.Lon(e, l);
                    // Pixels that navigation could not place are left out of the box.
                    if (!(lat > kInvalidLat && lon < kInvalidLon)) continue;
                    // Folding in a seam block gives a box such as -1 to 1 rather than 1 to 359.
                    if (seam && lon > 180.0f) lon -= 360.0f;
                    blocks.lat_min(c, r) = std::min(blocks.lat_min(c, r), lat);
                    blocks.lat_max(c, r) = std::max(blocks.lat_max(c, r), lat);
                    blocks.lon_min(c, r) = std::min(blocks.lon_min(c, r), lon);
                    blocks.lon_max(c, r) = std::max(blocks.lon_max(c, r), lon);
                }
            }
        }
    }
}

void imago_get_ancilliary_data(AuxData& aux, const ImageData& image, SurfaceCodes surface, Coordinates longitudes,
                               Coordinates latitudes)
{
    const GridInputs inputs{surface, longitudes, latitudes};
    constexpr const char* r = kImagoRoutine;
    ForecastModelData& fcm = aux.Model;
    progress("  Load Forecast Model Lat / Lon");
    grid_coordinates(fcm, inputs, r);
    const std::int32_t nx = fcm.Grid.NCols;
    const std::int32_t ny = fcm.Grid.NRows;
    // All three angle grids are sized here; relative azimuth may be released again if the fallback
    // runs.
    ensure_grid(fcm.SatZA, nx, ny, "Allocating satZA", r);
    ensure_grid(fcm.SolZA, nx, ny, "Allocating solZA", r);
    ensure_grid(fcm.RelAz, nx, ny, "Allocating relAz", r);

    // The format check comes after the coordinate grids are filled, so those grids stay allocated
    // when it stops the run.
    hesk_critical(trim_right(image.Format) != "IMAGO",
                  "Can only use VOND models with IMAGO input data files at the moment", r, kModule);

    // The area number: characters 5 to 8 of "AREAnnnn".
    const std::string_view file = trim_right(image.File);
    std::int32_t area = -1;
    // Fixed positions: "AREA0123" yields 123. A name shorter than 5 characters, or one whose four
    // characters do not parse, stops the run.
    if (file.size() < 5 ||
        hesk::freefmt::parse(file.substr(4, 4), {&area}) != hesk::freefmt::Status::Ok)
        hesk_critical(true, "No area number in the image file name " + std::string(file), r, kModule);

    // The area is the file of the job's image directory, the one the image loader reads.
    std::string dir(trim_right(image.Dir));
    // An empty directory becomes "./", and any other gets a trailing slash before it is handed on.
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    ImAreaAccess::fullpathname(dir);
    std::string path;
    if (ImAreaAccess::aranam(area, path) != 0)
        hesk_critical(true, "Area number outside 1 to 9999 in the image file name " + std::string(file), r, kModule);
    if (!HeskSystemTools::file_exists(path)) hesk_critical(true, " ERROR : File does not exist - " + path, r, kModule);

    ImAreaFormat::AreaDirectory adir;
    ImAreaAccess::readd(area, adir);
    // Header word 1 must be 0 and word 2 either 4 or 5; the message names both values.
    if (!(adir(1) == 0 && (adir(2) == 4 || adir(2) == 5)))
        hesk_critical(true,
                      "Error in Imago file header : AreaNum = " + hesk::fmt::I(area, 5) + ": " + path + ": W1 = " +
                          std::to_string(adir(1)) + ", W2 = " + std::to_string(adir(2)) + " (W1 must be 0, W2 4 or 5)",
                      r, kModule);

    progress("  Calculating model Satelite ZA");
    ImAreaAccess::opnara(area);
    // Run before each stop that follows opnara and once after the loop, so the area is not left
    // open on the exits handled here.
    auto close_area = [&] {
        ImAreaAccess::clsara(area);
        ImFileCache::lwmop();
    };
    // The navigation must be set on this area before any nv1opt call below.
    if (const std::int32_t status = ImSlotDispatch::nvset("AREA", area); status != 0) {
        const std::string text = IMAGO_LoadImagery::nvset_error_text(area, adir, path, status);
        close_area();
        hesk_critical(true, text, r, kModule);
    }

    // Input of the angle option: the nominal day yyddd, nominal time in hours, latitude,
    // longitude. The day goes alone: the angle step reads it modulo 100000, and a 32-bit
    // real holds every yyddd exactly where the sensor source times 100000 added to it
    // would round an odd day to an even one from source 168 on.
    const std::int32_t nominal_date = adir(4);
    const std::int32_t nominal_time = adir(5);
    // hhmmss to hours: 143015 gives 14 + 30/60 + 15/3600 = 14.504.
    const float hour = static_cast<float>(nominal_time / 10000) +
                       static_cast<float>((nominal_time % 10000) / 100) / 60.0f +
                       static_cast<float>(nominal_time % 100) / 3600.0f;
    // Slots 2 and 3 are overwritten for each point; slots 0 and 1 stay fixed.
    std::array<float, 4> xin = {static_cast<float>(nominal_date % 100000), hour, 0.0f, 0.0f};
    std::array<float, 3> xout{};
    // The option name packed as a four-character word for nv1opt.
    const std::int32_t ang = ImByteOrder::lit("ANG ");

    // Where the navigation has no angles: a geostationary view from its sub-satellite
    // point at the area's nominal date, the sun and the satellite placed once, at the
    // first point that needs them.
    bool fallback = false;
    IMAGO_LoadImagery::SunPosition sun;
    IMAGO_LoadImagery::SatellitePosition satellite;

    for (std::int32_t y = 1; y <= ny; ++y) {
        for (std::int32_t x = 1; x <= nx; ++x) {
            const float lat = fcm.Lat(x, y);
            float lon = fcm.Lon(x, y);
            // The navigation is given longitudes in -180 to 180.
            if (lon > 180.0f) lon -= 360.0f;
            xin[2] = lat;
            xin[3] = lon;
            // When the call succeeds, all three angles come from the navigation, including at
            // points after a fallback has begun.
            if (ImSlotDispatch::nv1opt(ang, xin, xout) == 0) {
                fcm.SatZA(x, y) = xout[0];
                fcm.SolZA(x, y) = xout[1];
                fcm.RelAz(x, y) = xout[2];
                continue;
            }
            // Sun and satellite are placed only at the first failing point. Points handled before
            // it keep their navigation angles, and so do later points whose call succeeds.
            if (!fallback) {
                fallback = true;
                hesk::write_log_line(hesk::units::kStdout, "     WARNING: Imago cannot calculate angles");
                hesk::write_log_line(hesk::units::kStdout, "              Using internal routine");
                std::array<float, 2> spos{};
                // If the sub-satellite point cannot be had, the area is closed before the run
                // stops.
                if (ImSlotDispatch::nv1opt(ImByteOrder::lit("SPOS"), {}, spos) != 0) {
                    close_area();
                    hesk_critical(true, "Error getting sub-satellite point", r, kModule);
                }
                // East-positive; the satellite is on the equator, whatever latitude it gives.
                const float sub_lon = -spos[1];
                // yyddd (years since 1900) or ccyyddd.
                std::int32_t year = nominal_date / 1000;
                std::int32_t month = 0, day = 0;
                // A yyddd date gives a year below 1900, to which 1900 is added; a ccyyddd date
                // already carries the full year.
                if (year < 1900) year += 1900;
                IMAGO_LoadImagery::day_number_to_date_imago(year, nominal_date % 1000, month, day);
                sun = IMAGO_LoadImagery::sun_position(year, month, day, hour);
                satellite = IMAGO_LoadImagery::satellite_position(sub_lon);
            }
            // Trigonometric terms of the point, shared by both zenith formulas.
            const IMAGO_LoadImagery::PlaceTrig place = IMAGO_LoadImagery::place_trig(lon, lat);
            fcm.SatZA(x, y) = IMAGO_LoadImagery::satellite_zenith_angle(satellite, place);
            fcm.SolZA(x, y) = IMAGO_LoadImagery::sun_zenith_angle(sun, lon, place);
        }
    }
    // After the loop the area is closed; relative azimuth survives only if every point was
    // answered by the navigation.
    close_area();
    // Relative azimuths of some points only are no use: none at all.
    if (fallback) fcm.RelAz.deallocate();

    // Surface types come last and do not depend on the angle step.
    surface_types(aux.DataPath, fcm, inputs, r);
}

void notimago_get_ancilliary_data(AuxData& aux, const ImageData& image, const SatelliteInfo& sat,
                                  SurfaceCodes surface, Coordinates longitudes, Coordinates latitudes)
{
    const GridInputs inputs{surface, longitudes, latitudes};
    constexpr const char* r = kNotImagoRoutine;
    ForecastModelData& fcm = aux.Model;
    progress("  Load Forecast Model Lat / Lon using indexes");
    grid_coordinates(fcm, inputs, r);
    const std::int32_t nx = fcm.Grid.NCols;
    const std::int32_t ny = fcm.Grid.NRows;
    // The image is checked before the angle grids are sized, so a bad image stops the run first.
    check_image_arrays(image, r);
    ensure_grid(fcm.SatZA, nx, ny, "Allocating satZA", r);
    ensure_grid(fcm.SolZA, nx, ny, "Allocating solZA", r);
    // Without an image azimuth array the model's relative azimuth grid is neither sized nor
    // written.
    if (image.RelAz.allocated()) ensure_grid(fcm.RelAz, nx, ny, "Allocating relAz", r);
    angles_from_image(fcm, image, sat);
    surface_types(aux.DataPath, fcm, inputs, r);
}

std::string unique_string_text(std::int64_t milliseconds, std::int64_t pid)
{
    // Zero-filled to nine and six digits: 123456 ms and process id 42 give "000123456.000042".
    return hesk::fmt::I(milliseconds, 9, 9) + "." + hesk::fmt::I(pid, 6, 6);
}

std::string get_unique_string()
{
    HeskSystemTools::ClockTime clock;
    HeskSystemTools::get_time(clock);
    // Values 5, 6 and 7 are weighted as minutes, seconds and milliseconds: 12, 34 and 567 give
    // 754567.
    const std::int64_t ms = static_cast<std::int64_t>(clock.Values[5]) * 60000 +
                            static_cast<std::int64_t>(clock.Values[6]) * 1000 + clock.Values[7];
    // The process id separates processes that start within the same millisecond.
    return unique_string_text(ms, static_cast<std::int64_t>(::getpid()));
}

}  // namespace VOND_GetAncilliaryData
