// Geostationary imagery from AREA files: the geometry the image loader and the
// forecast-grid set-up share: day numbers against calendar dates, and the satellite and
// solar zenith angles the system computes itself where the navigation of an area cannot
// give them.
//
// Angles are in degrees and longitudes east-positive (-180 to 180 or 0 to 360) at every
// interface here; latitudes are geodetic. The satellite zenith angle takes the satellite
// on the equator at 42200 km from the earth's centre; a point out of its view gets an
// angle above 90. The solar zenith angle comes from a low-precision solar position
// (mean anomaly, ecliptic longitude, obliquity and sidereal time as linear functions of
// the day count from the start of 1 January 2000, where the almanac counts from its noon,
// so the angles stay within half a degree of the almanac's); it is above 90 at night. Both are worked in
// double precision with a few products in single precision, as the stored products of
// earlier runs were, and returned in single precision; a not-a-number input gives a
// not-a-number angle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskDateTime.hpp"
#include "imago/ImAreaFormat.hpp"

namespace IMAGO_LoadImagery {

// Month and day of day number daynum of year. Day numbers past the year's end are not
// refused (day 400 gives 12, 66); a day number below 1 stops the run ("Month not found").
void day_number_to_date_imago(std::int32_t year, std::int32_t daynum, std::int32_t& month, std::int32_t& day);

// Day of the year of a date. A month outside 1 to 12 stops the run.
void date_to_day_number_imago(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t& daynum);

// Satellite zenith angle at (lon, lat) seen from a geostationary satellite above the
// equator at sub_lon. sub_lat is accepted and not used: the satellite is on the equator.
float get_satellite_za(float lon, float lat, float sub_lon, float sub_lat);

// Turns an earth-centred vector into (east, north, up) at (lon, lat) in radians. Both
// vectors must hold three values, else the run stops.
void rotate_matrix(double lon, double lat, std::span<const double> in, std::span<double> out);
// The rotation itself, for callers that report a wrong size in their own way.
void rotate_to_local(double lon, double lat, std::span<const double, 3> in, std::span<double, 3> out);

// Solar zenith angle at (lon, lat) on the date at hour (UTC, decimal hours).
float get_sun_angle(float lon, float lat, std::int32_t year, std::int32_t month, std::int32_t day, float hour);

// get_sun_angle in two steps, for callers that ask for many places at one time: the
// sun's position at the time, then the zenith angle at each place, the same value
// get_sun_angle gives.
struct SunPosition {
    double sidereal_hours = 0.0;  // local sidereal time at longitude 0, before it is reduced to 0 to 24
    double right_ascension = 0.0;
    double sin_declination = 0.0;
    double cos_declination = 0.0;
};
SunPosition sun_position(std::int32_t year, std::int32_t month, std::int32_t day, float hour);
float sun_zenith_angle(const SunPosition& sun, float lon, float lat);

// get_satellite_za for many places below one satellite: the satellite's position once.
struct SatellitePosition {
    double cos_lon = 0.0;
    double sin_lon = 0.0;
};
SatellitePosition satellite_position(float sub_lon);
float satellite_zenith_angle(const SatellitePosition& sat, float lon, float lat);

// The sines and cosines of a place's latitude and longitude (degrees to radians in
// double precision), which both zenith angles use: a caller that wants both angles of
// one place takes them once. The angles below are those of the forms above, bit for bit.
struct PlaceTrig {
    double sin_lat = 0.0;
    double cos_lat = 1.0;
    double sin_lon = 0.0;
    double cos_lon = 1.0;
};
PlaceTrig place_trig(float lon, float lat);
float satellite_zenith_angle(const SatellitePosition& sat, const PlaceTrig& place);
float sun_zenith_angle(const SunPosition& sun, float lon, const PlaceTrig& place);

// atan2(-tan(b - c), sin a) in degrees, in single precision.
float azimzenangles(float a, float b, float c);

// ---------------------------------------------------------------------------------
// The global land/sea mask grid.
//
// The grid is read from the netCDF file "NAVO-lsmask-world8-var.dist5.5.nc" of the data
// directory: dimensions "lon" and "lat", real axes "lon" and "lat" (in the sample data
// west to east and north to south; either way round serves), the one-byte mask "dst"
// (lon, lat; non-zero sea, 0 land) and the four global attributes of its extent. The
// image loader reads the whole grid when its cache file is missing or stale; the
// auxiliary-data loader reads it slice by slice (equal longitude slices, the last
// taking the remainder) and looks points up with hr_landmask. The run owns the record
// and releases it with deallocate_landmask.
//
// The axes are read in double precision, whatever their stored type. A point belongs to
// the cell of the nearest axis place: value k of an axis of n values stands at
// first + (k - 1) x step, step = (last - first) / (n - 1), and a value v is looked up
// as index nint((v - first) / step) + 1, all in double precision (the direction comes
// with the sign of the step). Taking the step from the axis's ends, not from its first
// two values, keeps the rounding of the stored values from adding up cell after cell on
// a long float axis (a 1/30 degree global axis in single precision). The reader holds
// every axis to that placement (see read_in_netcdf_landmask). A slice keeps the places
// of the whole axis: its first value's place is first + first_column x step of the whole
// longitude axis, so a point finds the same column whether the whole grid or a slice is
// held, and lies in exactly one slice. Axis values are cell centres: an axis of cell
// edges is taken all the same and puts every point half a cell off.
//
// The cover of the mask. Latitudes are held against the latitude limits (the file's
// attributes). Longitudes are brought into -180 to 180 and measured around the globe: a
// longitude axis whose n cells make 360 degrees (within a tenth of a cell; a cell-centre
// axis from -180 + step / 2, or an axis of cell edges from -180) spans the globe, and a
// point between its last place and its first (across the 180th meridian for an axis
// that starts there) takes the nearer of the two columns, the first on a tie: exactly
// 180 and -180 on a cell-centre axis. Any other axis covers half a cell beyond its first
// and last values (a gridline axis from -180 to 180 covers every longitude). A point
// beyond the latitude limits or beyond the longitudes covered lies beyond the mask: land
// in the image mask, "outside" for hr_landmask; the image mask's making logs how many
// of the image's pixels that have a position lie beyond it. The same holds for a point
// whose latitude or longitude is not a number.
//
// The cache file (data directory + the satellite's land/sea-mask file name) keeps the
// image-shaped mask between runs: ne, nl (int32), longitude and latitude of pixel
// (ne div 2, nl div 2) (real32), then ne x nl bytes, element fastest, host byte order.
// It is used when its sizes match and its centre lies within 0.01 degree of the
// image's; otherwise, or when it is shorter than its header promises, the mask is built
// again from the grid and the file rewritten (under a temporary name, then renamed). A
// cache that cannot be written is a warning: the run goes on with the mask it built.
// The data folder may be one other users write: the cache is opened as a history is
// (hesk::bin::open_for_read: never waited on, each step of the name under the link
// rule, a regular file) and taken only from the run's user, root or the owner of the
// folder its name stands in (the data folder, wherever a link there leads); anything
// else is not read, a warning says why, and the mask is built again. Where a link in the
// folder part of the name is refused, the mask built is not written there either.
// Nothing else is checked: a cache made from another grid, or by an earlier build's
// look-up, is used as it stands until it is removed; a run that takes the cache reads no
// mask and logs no pixels beyond it.
struct LandSeaMaskGrid {
    bool landmask_read_in = false;
    hesk::Array<std::int8_t, 2> lmask;  // (nlons, nlats)
    hesk::Array<double, 1> latarr;      // the latitude axis as read
    hesk::Array<double, 1> lonarr;      // the longitudes of the grid or slice held
    std::int32_t nlons = 0;
    std::int32_t nlats = 0;
    float northernmost_latitude = 0.0f;
    float southernmost_latitude = 0.0f;
    float westernmost_longitude = 0.0f;  // lonarr(1) and lonarr(nlons)
    float easternmost_longitude = 0.0f;
    // The steps of the whole axes, (last - first) / (n - 1).
    double grid_resolution_lat = 0.0;
    double grid_resolution_lon = 0.0;
    // The first value of the file's whole longitude axis and the count of its values
    // before lonarr(1) (0 for the whole grid): the look-ups place lonarr(k) at
    // first_longitude + (first_column + k - 1) x grid_resolution_lon.
    double first_longitude = 0.0;
    std::int32_t first_column = 0;
    // The whole longitude axis's last value and count, and whether it spans the globe
    // (whole_columns x |grid_resolution_lon| is 360 within a tenth of a cell).
    double last_longitude = 0.0;
    std::int32_t whole_columns = 0;
    bool wraps = false;
};

// What the image loading keeps for the run: the mask grid (until deallocate_landmask)
// and whether the internal angle fall-back was ever used (relative azimuth then absent).
struct ImageryState {
    LandSeaMaskGrid Grid;
    bool no_rel_az = false;
};

inline constexpr std::string_view kGlobalMaskFile = "NAVO-lsmask-world8-var.dist5.5.nc";

// Why the look-ups cannot place cells along an axis (its values as read; kind names the
// range low to high, "latitude" or "longitude"): the text naming the first value, by its
// place counting from 1, that is not a finite number from low to high (allowed a tenth of
// a cell, (last - first) / (n - 1), beyond either when both ends are finite), then the first,
// in the axis's order, that repeats the value before it, steps against the direction
// from the first value to the last, or lies more than a tenth of a cell from its place
// first + (k - 1) x (last - first) / (n - 1) (an axis whose last value is its first
// names the last, "the same as value 1"). Empty for a sound axis, and for one of fewer
// than 2 values whose values are in range. The text is made only for a fault:
// every read of the grid and of each slice judges the whole axis.
std::string mask_axis_fault(std::span<const double> values, double low, double high, const char* kind);

// Reads the whole grid (part 0) or longitude slice `part` of `parts` into grid,
// replacing what it held. Every failure stops the run, among them: an axis the look-ups
// cannot place cells along, the message naming the file, the axis and its first value
// that is not a finite number or lies outside -90 to 90 (latitudes) or -180 to 180
// (longitudes) by more than a tenth of a cell (a 0 to 360 mask is refused), then the
// first value that repeats the one before it or steps against the axis's direction from
// its first value to its last, or lies more than a tenth of a cell from its place (a
// slice judges the whole longitude axis, as the whole grid's read does, and values are
// counted as in the file); a latitude limit that is not a latitude from -90 to 90
// within a tenth of the latitude axis's cell, or a southern limit not below the northern
// one (judged after the latitude axis); latitude limits further than one step from the
// ends of the latitude axis (judged after both axes); an axis value equal to the axis's
// fill value; and a mask written in part. A byte mask without a _FillValue of its own
// holds the byte's default fill (-127, sea) as a value, so only a whole chunk or a whole
// latitude row of it (judged whole where a slice reads part of it) is taken for values
// never written; with a _FillValue, or of another type, any value equal to the fill is.
void read_in_netcdf_landmask(const std::string& path, LandSeaMaskGrid& grid, std::int32_t part = 0,
                             std::int32_t parts = 4);

// Loads the whole grid unless it is held (a slice held is replaced); with make, builds
// img.LandSeaMask from it (pixels beyond the mask land, their count logged when there
// are any); with a non-blank cache name, writes the cache file.
void read_in_total_landmask(HeskGlobals::ImageData& img, LandSeaMaskGrid& grid, std::string_view data_dir,
                            std::string_view cache_name = {}, bool make = true);

// Loads slice part of parts in place of any grid held.
void read_in_half_landmask(LandSeaMaskGrid& grid, std::string_view data_dir, std::int32_t part, std::int32_t parts);

// 1 sea, 0 land at (lon, lat); beyond the mask (see its cover above) or in columns of
// another slice than the one held 0, or -1 when outside is given and non-zero. Stops the
// run when no grid is held ("Landmask not read in").
std::int32_t hr_landmask(const LandSeaMaskGrid& grid, float lon, float lat,
                         std::optional<std::int32_t> outside = std::nullopt);

// Releases the grid; hr_landmask is refused afterwards until a grid is read again.
void deallocate_landmask(LandSeaMaskGrid& grid);

// The image's mask: from the cache file when it matches the image, else built from the
// grid and cached. img.Lon must still be east-positive in -180 to 180. A blank cache
// name makes every pixel sea.
void load_landsea_mask(HeskGlobals::ImageData& img, LandSeaMaskGrid& grid, std::string_view data_dir,
                       std::string_view cache_name);

// An older builder from the one-kilometre equal-angle file
// "lst1km.40031.20127.equal-angle-grid" of the data directory (4-byte records, one byte
// per cell, 40031 cells per row from 180 W, 20127 rows from 90 S); writes the cache.
void make_new_landmask_old(HeskGlobals::ImageData& img, std::string_view data_dir, std::string_view cache_name);

// ---------------------------------------------------------------------------------
// Loading an AREA image.
//
// load_imagery_imago fills img from the AREA file named by img.Dir and img.File
// ("AREAnnnn") of a GOES (sources 70-78, 180-186), MSG (51-53) or MTSAT (84, 85) imager:
// channels by map index (1-5 albedo or reflectance as a fraction, 6-13 brightness
// temperature in kelvin; -1e30 without a valid value, -1073741824.0 where navigation
// failed), Lat/Lon (east, 0 to 360; -999/999 where navigation failed), satellite and
// solar zenith and relative azimuth (-999 where not computed; RelAz released when the
// internal fall-back was used), the land/sea mask, a zero cloud mask and the start, end
// and mid times; the sub-satellite point goes into sat. The AREA layer is given the
// image directory, so the file tested is the file read. A line the AREA layer cannot
// deliver or calibrate is missing in that channel, except a line past the end of the
// file: a file cut short inside the segment stops the run, naming the file, the
// segment's line count and the complete lines the file holds. The header test wants the
// whole 256-byte directory in the file, W1 = 0 and W2 = 4. Every failure stops the run.
void load_imagery_imago(HeskGlobals::ImageData& img, HeskGlobals::SatelliteInfo& sat, ImageryState& state,
                        std::int32_t check_size = 1, std::int32_t skip_mask = 0);

// The critical text of a failed nvset on area n (directory dir, file path): "Error in
// nvset", the navigation type (the first word of the navigation block), the file and
// nvset's status.
std::string nvset_error_text(std::int32_t area, const ImAreaFormat::AreaDirectory& dir, const std::string& path,
                             std::int32_t status);

// Stops the run unless sensor source ss matches the satellite of sat.
void check_sat_id(const HeskGlobals::SatelliteInfo& sat, std::int32_t ss);

// End and mid times from the start time and the scan duration of source ss.
void add_other_times_to_img(HeskGlobals::ImageData& img, std::int32_t ss);

// out = start moved forward by offset seconds (at most one day).
void add_to_image_start_time(const HeskDateTime::DateTime& start, HeskDateTime::DateTime& out, float offset);

}  // namespace IMAGO_LoadImagery
