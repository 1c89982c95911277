// Forecast fields from GASP forecast files (netCDF).
//
// A job whose forecast-model format is "BOM-NETCDF-GASP" takes its atmosphere from two
// GASP files of the forecast-model directory that bracket the image time: an earlier
// one valid at or before it and a later one valid after it. bom_netcdf_load_aux_data
// finds them, reads both, interpolates them linearly in time to the image, derives the
// level pressures, relative humidity, heights, total column water vapour, lowest-level
// wind and the height of 1000 hPa, hands the file grid's axes and land/sea mask to the
// grid geometry, and stores twelve fields in the forecast-field registry (ozone from the
// climatology joins them between the 3-D and the 2-D fields):
//
//   3-D (column, row, level; level 1 the model top): 2 pressure hPa, 3 temperature K,
//       4 relative humidity %, 1 height m (0 at the lowest model level);
//   2-D (column, row): 18 height of 1000 hPa m, 1 orography m (0), 5 surface
//       temperature K, 10 total column water vapour kg/m^2, 11 and 12 zonal and
//       meridional wind of the lowest level m/s, 13 wind speed m/s, 2 surface pressure hPa.
//
// File names: "<dir>/ia.YYYYMMDDHH.nc_rect" is the analysis of cycle HH (00, 06, 12,
// 18); "<dir>/fc.YYYYMMDDHH.SSS.nc_rect" the forecast of step SSS hours from that cycle.
// A file holds one time step: dimensions lon, lat, lvl, time (length 1); integers
// valid_date (yyyymmdd) and valid_time (hhmm); axes lon, lat and lvl (sigma, level 1
// the lowest); air_temp, mix_rto (kg/kg), zonal_wnd, merid_wnd shaped (time, lvl, lat,
// lon); sfc_temp, sfc_pres (Pa), sfc_geop and sea_lnd_ice_mask (0 sea, above 0 land or
// ice) shaped (time, lat, lon). Values are read as they are stored, converted to reals;
// no scale factor or offset is applied.
//
// The search writes its progress lines to standard output whatever the verbosity. A
// run without suitable files, or with a file that cannot be read or does not match the
// other, ends with exit status 1; every failure names the file concerned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_OzoneClimatology.hpp"
#include "common/HeskArray.hpp"

namespace BOM_LoadAuxData {

using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;

// ---------------------------------------------------------------------------------
// Calendar.

// A calendar date and time of day as the Julian-day routines give it.
struct CalDate {
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t year = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    float second = 0.0f;
};

// Julian day of a day of the year and a time of day (Gregorian from 15 October 1582).
double juldoy(std::int32_t day_of_year, std::int32_t year, std::int32_t hour, std::int32_t minute, float second);
// Julian day of a calendar date and time of day.
double julday(std::int32_t month, std::int32_t day, std::int32_t year, std::int32_t hour, std::int32_t minute,
              float second);
// Calendar date and time of day of a Julian day (the time of day in single precision).
CalDate caldat(double jd);

// Day of the year of a date (leap years by the Gregorian rule).
std::int32_t get_day_number(std::int32_t year, std::int32_t month, std::int32_t day);
// Month and day of a day of the year; a day beyond the year's end stops the run.
void get_month_day(std::int32_t year, std::int32_t day_of_year, std::int32_t& month, std::int32_t& day);

// ---------------------------------------------------------------------------------
// File names and search.

// "<dir>/ia.YYYYMMDDHH.nc_rect" and "<dir>/fc.YYYYMMDDHH.SSS.nc_rect" (trailing blanks
// of dir removed).
std::string analysis_name(std::string_view dir, std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour);
std::string forecast_name(std::string_view dir, std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour, std::int32_t step);

// The earlier file (valid at or before the image time) and the later file (valid after).
struct ModelFiles {
    std::string earlier;
    std::string later;
};

// Find the two files in aux's forecast-model directory for an image of the given year,
// day of year and time t (decimal hours). The earlier file is the latest of the analyses
// of the cycle at or before t and the one before, and of the forecasts valid at the
// cycle at or before t (a forecast must exist; on equal cycles the forecast wins). The
// later file is the analysis of the first cycle after t, else the first existing forecast
// valid then (step 0 from that cycle, then steps 6 to 24 from the cycles before). Writes
// a "TIME:" line and, unless quiet, every name tried. No earlier forecast or no later
// file stops the run with status 1.
ModelFiles get_model_filenames(const AuxData& aux, std::int32_t year, std::int32_t day_of_year, float t, bool quiet);

// The file name for the image time shifted by a number of whole hours, from cycles 00
// and 12: the analysis when the resulting step is 0, else the forecast. A step that
// comes out negative stops the run.
std::string add_hours_main(std::int32_t year, std::int32_t day_of_year, float time, std::int32_t hours,
                           std::int32_t step, std::string_view dir);

// ---------------------------------------------------------------------------------
// One file.

// The contents of one file, first index fastest: 3-D variables (longitude, latitude,
// level, time), 2-D variables (longitude, latitude, time); the time extent is 1.
struct GaspFile {
    std::int32_t nlon = 0;
    std::int32_t nlat = 0;
    std::int32_t nlev = 0;
    std::int32_t valid_date = 0;  // yyyymmdd
    std::int32_t valid_time = 0;  // hhmm
    hesk::Array<float, 1> lon, lat, lvl;
    hesk::Array<float, 4> air_temp, mix_rto, zonal_wnd, merid_wnd;
    hesk::Array<float, 3> sfc_temp, sfc_pres, sfc_geop, sea_lnd_ice_mask;
};

// Read a file whole into f (counts, date and time first set to 0). Any failure writes
// the netCDF status line when there is one and stops the run naming the file. A field
// the run uses has no missing points: a value equal to its fill value (its _FillValue,
// or the default fill of its type) was never written and stops the run, naming the
// variable and how many values are fill; sfc_geop, which is never used, and with later
// (the later of the two files) the land/sea mask, are refused only when never written
// at all.
void read_netcdf_file(const std::string& path, GaspFile& f, bool later = false);

// Raise every mixing ratio of the first time step below 1e-10 to 1e-10.
void fix_mixing_ratio(std::int32_t nlon, std::int32_t nlat, std::int32_t nlev, hesk::Array<float, 4>& mix_rto);

// Report a failure and stop the run: with a non-zero status the line
// "NCDF status = nnnnn : <library text>" on standard output first, then the critical
// message (context) under the routine's name.
[[noreturn]] void printerror(std::string_view routine, std::string_view context, int status);

// ---------------------------------------------------------------------------------
// The state at the image time.

// Weights of file 2 (alpha) and file 1 for an image at day of year doy and time t of
// year, between files valid at (date1, time1) and (date2, time2) (yyyymmdd, hhmm). Files
// on the wrong side of the image's day, or a file 2 not valid after file 1, stop the run.
struct TimeWeights {
    float alpha = 0.0f;  // weight of file 2
    float one_minus_alpha = 0.0f;  // weight of file 1
};
TimeWeights get_time_diff(std::int32_t year, std::int32_t doy, float t, std::int32_t date1, std::int32_t time1,
                          std::int32_t date2, std::int32_t time2);

// Trapezoid integral of d over h taken towards decreasing index: the sum over k = 2 to n
// of -(h(k) - h(k-1)) (d(k) + d(k-1)) / 2; 0 for n below 2.
double integrate(std::int32_t n, const hesk::Array<double, 1>& h, const hesk::Array<double, 1>& d);
// Linear interpolation in pressure: h1 + (h2 - h1) (p - p1) / (p2 - p1).
float interpolate_vertically2(double h1, double h2, float p1, float p2, float p);
// Linear interpolation in height: a + (b - a) (z - za) / (zb - za).
float interpolate_vertically1(float a, float b, double za, double zb, double z);

// The forecast state at the image time on the file grid: 3-D arrays (column, row,
// level), level 1 the model top; 2-D arrays (column, row).
struct GaspState {
    std::int32_t nlon = 0;
    std::int32_t nlat = 0;
    std::int32_t nlev = 0;
    hesk::Array<float, 1> lon, lat;
    hesk::Array<float, 3> pressure;     // hPa
    hesk::Array<float, 3> temperature;  // K
    hesk::Array<float, 3> humidity;     // relative humidity, %
    hesk::Array<float, 3> height;       // m above the lowest level
    hesk::Array<float, 2> sfc_temp;     // K
    hesk::Array<float, 2> sfc_pres;     // hPa
    hesk::Array<float, 2> z1000;        // m
    hesk::Array<float, 2> wind_u;       // m/s, lowest level
    hesk::Array<float, 2> wind_v;
    hesk::Array<float, 2> tcwv;         // kg/m^2
    hesk::Array<float, 2> land_mask;    // 0 sea, 1 land or ice
};

// Find, read and combine the two files for an image of year, day of year and time t.
void bom_netcdf_model_read(const AuxData& aux, std::int32_t year, std::int32_t doy, float t, bool quiet,
                           GaspState& out);

// ---------------------------------------------------------------------------------
// The loader.

// Load and register the forecast fields for the image (its start time), fill the grid
// geometry and the ozone; top receives the climatology's top-of-profile ozone. The
// satellite record is not read.
void bom_netcdf_load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux,
                              VOND_OzoneClimatology::OzoneTop& top);

}  // namespace BOM_LoadAuxData
