// The auxiliary data of a run: everything besides the image that the per-pixel chain
// needs, loaded once after the image (so its times are known) and before the land/sea
// mask grid is released.
//
// load_aux_data runs the steps in a fixed order:
//   1. forecast fields, by the forecast model's format word: "IMAGO" (GRID files, 18
//      pressure levels), "IMAGO26" (26 levels) or "BOM-NETCDF-GASP" (GASP files);
//      any other word stops the run;
//   2. the aerosol climatology, when a radiative-transfer model needs aerosols (model
//      id 6, or a model slot with solar scattering); otherwise no aerosol profiles;
//   3. the background covariance matrices (vond_load_cov_mat), logged by band;
//   4-6. the six cloudy probability-density tables (a failure stops the run) and the
//      three clear-sky textural tables (a failure falls back to the theoretical
//      distribution, with a warning);
//   7. the model surface-temperature reset along the coasts;
//   8. with the job's high-resolution SST switch, the SST field and, for the
//      climatology (or on request), its renormalisation against the forecast model.
// Progress lines go to the log when the verbosity is above 2, detail lines above 3.
//
// GRID forecast files (imago_load_aux_data). The job's forecast file name holds the
// GRID number in its characters 5 to 8 ("GRID1000"); the surface file has the next
// number. Both are taken from the job's forecast-model directory. The forecast file
// holds temperature ("T   ") and relative humidity ("RH  ") on the 18 or 26 wanted
// pressure levels and the height of 1000 hPa ("Z   "); a grid's level is header word
// 10 times ten to the power (word 11 - offset), the offset (0 or 1) chosen per file as
// the one that finds a 950 hPa grid. A stored value is the physical value times
// 10^(word 8); grid row r, column c becomes forecast line r, element c. Every grid
// must have the forecast grid's Nlines rows and Nelems columns. The surface file holds
// at fixed grid numbers: 1 total column water vapour, 2 skin temperature, 3 2 m
// relative humidity, 4 and 5 the 10 m wind components, 8 surface pressure.
//
// Fields registered (3-D (column, row, level), level 1 an added top at 0.005 hPa;
// 2-D (column, row)): 3-D 2 pressure hPa, 3 temperature K (190 K at the top), 4
// relative humidity % (0 at the top), 5 ozone ppmv from the climatology; 2-D 18
// height of 1000 hPa m, then the surface list 1 orography (0 m), 5 skin temperature
// K, 10 total column water vapour kg/m^2, 11 and 12 wind m/s, 13 wind speed m/s, 2
// surface pressure hPa, 9 2 m relative humidity %. The model's level count is raised
// by one for the added top, so a second load in the same run stops.
//
// Covariance file (vond_load_cov_mat): plain text read in free format. Lines 1 to 17
// are a header; line 18 holds the matrix size, the number of bands (1 to 10) and the
// number of states (1 to 31); one line per state holds its id, its size and, optionally,
// its covariance kind (1 additive, the default; 2 multiplicative); then per band a line
// with the band number (1 to 10) and its two latitude limits, followed by the band's
// matrix, matrix size x (sum of the state sizes) values, first index fastest, over as
// many lines as needed. With more than one band, each band's number must be its place in
// the file (a pixel takes matrix k by the limits of band k); a lone band may carry any
// number. A missing file ends the run with exit status 1. Once the job's states are
// known, the main routine refuses a covariance whose first state is not a surface
// temperature or whose water vapour is not second (each of one value), a physical job
// whose states are not those two in that order, and a matrix that is not symmetric, not
// positive definite with a margin over the states retrieved, or not positive
// semi-definite over all its states (HeskCovMatLoaders::check_covariance_matrices).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_OzoneClimatology.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskMatView.hpp"

namespace VOND_LoadAuxData {

using HeskGlobals::AuxData;
using HeskGlobals::CovarianceMatrix;
using HeskGlobals::ImageData;
using HeskGlobals::RtmData;
using HeskGlobals::SatelliteInfo;
using HeskGlobals::SstClimatology;

// What the loading keeps for the run, owned by the main routine: the ozone
// climatology's top-of-profile values (set by the forecast loaders, read by the
// radiative transfer) and the header of the last GRID grid read with the 1000 hPa
// flag of the last level scan.
struct AuxLoadState {
    VOND_OzoneClimatology::OzoneTop ozone_top;
    std::array<std::int32_t, 64> grid_header{};   // words 1 to 64 at [0] to [63]
    bool found_z1000 = false;
};

// ---------------------------------------------------------------------------------
// The sequence.

// Load the auxiliary data of the run in the order above. mask is the run's land/sea
// mask grid, which the surface-temperature reset reloads slice by slice. renormalise,
// when given and not 0, renormalises any high-resolution SST field, not only the
// climatology. Result 0.
std::int32_t load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux, const RtmData& rtm,
                           AuxLoadState& state, IMAGO_LoadImagery::LandSeaMaskGrid& mask,
                           std::optional<std::int32_t> renormalise = std::nullopt);

// Whether the aerosol climatology is needed: some listed model has id 6, or the slot
// of some listed id has solar scattering 1.
bool aerosols_needed(const RtmData& rtm);

// ---------------------------------------------------------------------------------
// Forecast fields from GRID files.

// Load the level fields, the ozone and the surface fields from the forecast and the
// surface GRID file; levels26 present and not 0 selects the 26-level set. Result 0.
// A grid of another size than the forecast grid is never stored: a level grid is
// skipped with a warning, a surface grid is that field's read error. Every other
// failure stops the run.
std::int32_t imago_load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux,
                                 AuxLoadState& state, std::optional<std::int32_t> levels26 = std::nullopt);

// ---------------------------------------------------------------------------------
// Background covariance.

// Read the covariance file data_dir + file (trailing blanks of both removed, nothing
// between them) into cov. Result 0, or non-zero when the matrices cannot be allocated
// (they are then not read). Every other failure stops the run.
std::int32_t vond_load_cov_mat(std::string_view data_dir, std::string_view file, CovarianceMatrix& cov);

// ---------------------------------------------------------------------------------
// High-resolution SST steps (model surface-temperature reset, SST field, renormalisation).
//
// load_sst_climatology fills the run's SstClimatology with one global SST grid in
// kelvin, (columns, rows, 1) with the longitude fastest, from the first source found:
//  - SST_VASTRELL_DAILY_DIR set (a blank value counts as unset): the daily analysis
//    <dir>/<yyyy>/amsr-avhrr-v2.<yyyymmdd>.nc.gz of the image's middle day, a
//    gzip-compressed netCDF file expanded in memory (nothing is written to disk). Its
//    16-bit variable "sst" (lat, lon), with any leading dimensions of length 1, becomes
//    value x 0.01 + 273.15; cells holding the variable's _FillValue or missing_value
//    become kSstNoValue. 1440 x 720 cells of 0.25 degree, rows from the south. A
//    missing or unreadable file stops the run; there is no fall-back.
//  - else SST_ANAL set: the RTG analysis <SST_ANAL>/rtg/rtg_sst_grb_hr_0.083.<yyyymmdd>.dat
//    of the day before the image's start, or of the day before that: 4320 x 2160 host-order
//    32-bit reals in kelvin, rows from the north, taken as they are. A file of any length
//    but 37,324,800 bytes is a read error. When neither day can be read, the climatology.
//  - else (and after the RTG fall-back): the climatology clim<pp>e.sst of the data
//    directory for the five-day period pp of the image's start (day / 5 + 1, at most
//    73): 4096 x 2048 bytes, rows from the north, file column 1 at 180 degrees; a byte
//    v above 4 is 0.15 v + 270.15 K, else 0 K. A file of any length but 8,388,608
//    bytes, or none, leaves the record empty.
// The description (kSstDailyKey, kSstRtgKey or kSstClimKey) names the source for the
// per-pixel look-up; the grid description says where the cells lie. The memory report
// around the large allocations goes to standard output.
inline constexpr std::string_view kSstDailyKey = "VOND Vastrell OI v2";
inline constexpr std::string_view kSstRtgKey = "VOND RTG data file";
inline constexpr std::string_view kSstClimKey = "ORFE Pathfinder climatology (Dorva & Tremblane 1999)";
inline constexpr float kSstNoValue = -1.0e30f;

// Fills clim (cleared first) as above. start is the image's start time (its day of the
// year is used); the daily analysis follows image.Image_Time. A present, non-zero
// other_analysis with SST_ANAL set stops the run. Always 0.
std::int32_t load_sst_climatology(const ImageData& image, const AuxData& aux, SstClimatology& clim,
                                  const HeskDateTime::DateTime& start,
                                  std::optional<std::int32_t> other_analysis = std::nullopt);

// Reads the daily analysis from the netCDF file held in contents (name names it in the
// messages) into sst(1..nlon, 1..nlat, 1), which must be allocated so. Every failure stops
// the run: a grid other than nlon x nlat, a missing or misshapen "sst".
void read_vastrell_sst(const std::string& name, std::vector<std::uint8_t>& contents, std::int32_t nlon,
                       std::int32_t nlat, hesk::Array<float, 3>& sst);

// back = t on the calendar day before (year, month, day and day of the year; the time of
// day copied, the other fields of back left as they were).
void time_back_one_day(const HeskDateTime::DateTime& t, HeskDateTime::DateTime& back);

// The nearest sea point (surface type 1) of the forecast grid to (c, r) that is not sea
// itself: square rings of distance 1 to `distance` (-1: the smaller grid size), each
// searched row r - i, row r + i (columns ascending), column c - i, column c + i (rows
// ascending), clipped at the grid's edges without wrapping. 1 and the point found, or 0
// and (0, 0).
std::int32_t get_nearest_ocean(const AuxData& aux, std::int32_t distance, std::int32_t c, std::int32_t r,
                               std::int32_t& c_found, std::int32_t& r_found);

// Corrects the forecast model's sea-surface temperature (the field get_surftemp_index
// gives for sea) and surface types along the coasts: a point the high-resolution mask
// calls water and the model does not call sea takes the value of the nearest model sea
// point within 3 cells; then every point next to sea takes the value of its nearest sea
// neighbour. Both kinds become sea at the end of their pass, so each pass searches the
// types as they were when it began. The mask is read slice by slice (8 longitude slices
// of the global mask in image.DataPath) into `mask`, which holds the last slice
// afterwards. Always 0.
std::int32_t reset_model_surface_temp(AuxData& aux, const ImageData& image, IMAGO_LoadImagery::LandSeaMaskGrid& mask);

// Mean of the valid values (at least 270.9 K) of field over columns i - nx .. i + nx and
// rows j - ny .. j + ny, clipped to the field without wrapping; -1 when there is none.
float get_average_climsst_slow(std::int32_t i, std::int32_t j, std::int32_t ncols, std::int32_t nrows,
                               hesk::MatView<const float> field, std::int32_t nx, std::int32_t ny);

// The same mean kept along a row: restart fills the per-row sums and counts (2 ny + 1
// each, window row k at field row j - ny + k) from the whole window; otherwise the window
// has moved one column right and the entering and leaving columns are added and taken
// off. A window without a valid value stops the run.
float get_average_climsst(std::int32_t i, std::int32_t j, std::int32_t ncols, std::int32_t nrows,
                          hesk::MatView<const float> field, std::int32_t nx, std::int32_t ny,
                          std::span<float> row_sum, std::span<std::int32_t> row_count, bool restart);

// Scales every valid cell of sst (the first layer of clim's grid, columns x rows) by
// M / A: M the forecast model's sea-surface temperature at the cell, A the mean of the
// valid cells in a window of one forecast grid cell around it (half-sizes from the
// magnitudes of the two grids' steps), taken in place row by row, so A includes cells
// already scaled; a cell whose window is empty takes M. Cells below 270.9 K stay. A
// forecast grid not in latitude/longitude or without a sea-surface temperature stops
// the run at the first valid cell. Always 0.
std::int32_t renormalize_highres_sst(const AuxData& aux, hesk::MatView<float> sst, const SstClimatology& clim);

// ---------------------------------------------------------------------------------
// Aerosol climatology.
//
// The monthly climatology "aero_1.9x2.5_L26_1990-1999.nc" of the data directory holds
// thirteen aerosol mass mixing ratios (kg/kg) on a latitude-longitude grid of hybrid
// sigma-pressure levels (level 1 the top), with one record per time ("time": days after
// 1850-01-02 00:00). Dimensions "lon", "lat", "lev", "time"; variables "P0" (scalar, Pa),
// "lon" (lon), "lat" (lat), "hyam" and "hybm" (lev: level pressure = hyam P0 + hybm PS),
// "time" (time), "PS" (time, lat, lon; Pa), and "T" (K) with the species "CB1", "CB2",
// "DST01" to "DST04", "OC1", "OC2", "SO4", "SSLT01" to "SSLT04", each (time, lev, lat,
// lon). The grid is not taken from "lon" and "lat": its points lie at -90 + (j - 1)
// 1.88542 degrees of latitude and (i - 1) 2.5 degrees of longitude, wrapping east.
//
// get_aerosol_from_clim takes the first record of the image's month, turns the mixing
// ratios into mass concentrations (kg/m^3) with the air density p 28.97 / (T 8314.472)
// of each box, interpolates them bilinearly to every point of the forecast grid, sums
// them into eight types, interpolates each type's column in log-pressure onto the
// forecast pressure levels (3-D code 2, hPa) and leaves in the forecast model:
//   - aerosol count 8, type ids 1 to 8 (1 dust, 2 to 5 sea salt bins 1 to 4, 6 organic
//     carbon, 7 black carbon, 8 sulfate);
//   - per type t the concentration, 3-D code 10 + t (column, row, level), unit 1; and
//     the effective radius, 2-D code 19 + t, unit 22: the dust radius of the point (the
//     size bins' radii 0.275, 0.875, 0.187, 3.75 weighted by their mass at the lowest
//     climatology level; 0.275 where there is no dust) and 0.6, 1.5, 3.25, 7.5, 0.15,
//     0.05, 0.52 for types 2 to 8;
//   - the sixteen fields registered in that order (3-D first); a full registry logs
//     "Too many forecast fields" and the run goes on with the values stored.
// The forecast grid must be given in latitude and longitude. Every failure stops the
// run; failures of the file name it, and the library's reason where the library
// failed. The record used and the levels' coefficients have no missing points: a value
// equal to a variable's fill value there was never written and stops the run.
void get_aerosol_from_clim(std::string_view data_directory, const HeskGlobals::DateTime& image_time,
                           HeskGlobals::ForecastModelData& model);

// ---------------------------------------------------------------------------------
// Routines for GFS forecast files and for the program's own directory, which no run
// calls.

// result(j, i) = p(j, i) exp(0.034163043 z(j, i) / T(j, i)) for j = 1..m, i = 1..n (z
// in m, T in K), and -1.0E30 where T is not above 0. The four arrays are m by n.
// Result 0.
std::int32_t surfpressure_goes(std::int32_t n, std::int32_t m, const hesk::Array<float, 2>& z,
                               const hesk::Array<float, 2>& T, const hesk::Array<float, 2>& p,
                               hesk::Array<float, 2>& result);

// The two GDAS files around the image's middle time: cycle 6 (hour div 6) with forecast
// hour 0 or 3, then the next three-hour file (cycle 00 of the next day after cycle 18
// forecast 03), each dir/yyyy/mm/yyyymmddgdas1.tCCz.pgrbfFF.hdf.
std::array<std::string, 2> gfs_file_names(std::string_view fcm_dir, const HeskGlobals::DateTime& mid);

// The grid geometry of the forecast model (as the GRID loader sets it up) and the two
// file names written to standard output; no file is read. Result 0.
std::int32_t vond_grib_gfs_load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux);

// The newest existing forecast file FCMDataDir/gfs.tCCz.pgrbfFF.grib2 from cycle hour
// cycle and forecast hour forecast, going back six hours of cycle (and on six of
// forecast) at a time while the cycle hour is not below 0. Result 0 with its name, or
// -1 with an empty name when none exists.
std::int32_t find_gfs_data(const AuxData& aux, std::int32_t cycle, std::int32_t forecast, std::string& name);

// The directory of the running program, with its final slash. Result 0; stops the run
// when the program's path cannot be read.
std::int32_t get_executable_directory(std::string& directory);

}  // namespace VOND_LoadAuxData
