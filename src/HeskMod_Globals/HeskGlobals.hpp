// The shared records of one run.
//
// A run processes one image. The main routine owns one JobDescriptor, SatelliteInfo,
// ImageData, AuxData (holding the ForecastModelData) and RtmData for the whole run,
// copies the default images below into them and passes them by reference; the
// descriptor readers, loaders and the per-pixel loop fill and read them, and the
// clean-up releases their arrays at the end.
//
// Conventions of every record here:
// - integer = int32_t, real = float, double = double; a logical field is bool, a
//   logical inside a run-time array is int32_t (0 false, any other value true).
// - A fixed-length text is a std::string trimmed of trailing blanks; blank = empty.
// - "list of n" is hesk::List<T, n> and "a x b" is hesk::Table2<T, a, b>, both from 1.
// - A grid created at run time is a hesk::Array<T, Rank>, absent (not allocated)
//   until its loader creates it, first index fastest: images (element, line),
//   forecast grids (column, row).
// - Channels: a channel id is the satellite's own channel number; a map index
//   (1 to 30) names the band (3 VIS_006, 4 VIS_008, 5 NIR_01 reflectances; 6 IR_03x,
//   8 IR_10x, 9 IR_12x brightness temperatures); a position is the place of a
//   channel in the job's channel list. Each field says which one indexes it.
// - Default images: every number 0, every text empty, every logical false, every
//   grid absent, except Wrap_Lon of a grid description (true: the forecast grid and
//   the SST grid both default to a longitude-periodic grid), the table identifiers
//   PDF_ID ("00000" until set) and, for JobDescriptor, NClasses 2 and
//   Bias_For_Cloud true (the job reader sets both in any case). Entries that hold
//   -32768 after the last one are written by the readers, not here.
//
// Record layout choices where two descriptions name one thing apart:
// - The forecast field grids Srf and Atm of ForecastModelData are held per field
//   code (Srf(code) is the grid of the two-dimensional field with that code); a field
//   is present exactly when its grid is allocated. The registry lists (Srf_Code,
//   Srf_Units, Srf_Levels, Srf_Name and their Atm counterparts) are per registry slot,
//   and Srf_Index / Atm_Index map a code to its last slot. Registering a field creates
//   no grid; the loader that fills a code creates its grid.
// - A three-dimensional field grid is indexed (column, row, level), level 1 to the
//   model's level count, as the forecast-field registry reads it (HeskForecastModel).
// - The grid description ModelGrid serves the forecast grid, the SST grid and the
//   aerosol climatology grid. Besides the forecast fields it carries the last latitude
//   and longitude and the first and last row and column indices that the SST and
//   climatology grids use; their half-cell switch is Registration (1: points at cell
//   centres, half a step from Lat0/Lon0).
// - The radiative-transfer results (RtmData, RtmSlot) keep the field names of the run
//   records; the level count of a slot's profiles is NLevels of the slot.
// - The forecast model's land-cover class grid (Land_Class) sits beside Surface_Type;
//   no loader of this system fills it, profile extraction reads it when present.
#pragma once

#include <cstdint>
#include <string>

#include "common/HeskArray.hpp"
#include "common/HeskDateTime.hpp"

namespace HeskGlobals {

// Map indices of the bands the chain treats by name.
inline constexpr std::int32_t kMapVis006 = 3;  // 0.6 um reflectance
inline constexpr std::int32_t kMapVis008 = 4;  // 0.8 um reflectance
inline constexpr std::int32_t kMapNir01 = 5;   // near-infrared reflectance
inline constexpr std::int32_t kMapIr03x = 6;   // 3.x um brightness temperature
inline constexpr std::int32_t kMapIr10x = 8;   // 11 um brightness temperature
inline constexpr std::int32_t kMapIr12x = 9;   // 12 um brightness temperature

using HeskDateTime::DateTime;
using HeskDateTime::ClockTime;

// Limits of the run records.
inline constexpr int Hesk_Max_Chans = 30;    // channels in a job; map indices 1 to 30
inline constexpr int Hesk_Max_Fields = 31;   // registry slots and field codes of each kind
inline constexpr int Hesk_Max_Absorbers = 10;
inline constexpr int Hesk_Max_Aerosols = 10; // aerosol ids of a list; 8 aerosol types have data
inline constexpr int Hesk_Max_Aerosol_Types = 8;
inline constexpr int Hesk_Max_RTMs = 7;      // radiative-transfer models, ids 1 to 7
inline constexpr int Hesk_Max_Cov_Bands = 10;
inline constexpr int Hesk_Max_Cov_States = 31;
inline constexpr int Hesk_Num_PDF = 9;       // probability-density tables of AuxData
inline constexpr int Hesk_Max_PDF_Dims = 4;
inline constexpr int Hesk_Max_NcPDF_Dims = 6;

// The largest forecast grid: sizes come from a descriptor or a forecast file, and every
// field of the grid is allocated from them. 4,194,304 (2^22) points a level admit a
// global grid of 0.125 degree (2880 x 1441 points); 200 levels are more than any model's
// vertical grid holds. A forecast file's fields are bounded by their values as well:
// 33,554,432 (2^25) a field, 128 MiB of 32-bit reals, admit a global 0.25 degree grid
// (1440 x 721 points) of 32 levels or a 1 degree grid (360 x 181) of 200 levels.
inline constexpr std::int64_t Hesk_Max_Forecast_Points = 4194304;
inline constexpr std::int64_t Hesk_Max_Forecast_Levels = 200;
inline constexpr std::int64_t Hesk_Max_Forecast_Values = 33554432;

// Image coordinates, a segment offset or size, or a test point.
struct ImagePoint {
    std::int32_t line = 0;
    std::int32_t elem = 0;
};

// A position in degrees.
struct GeoPoint {
    float lat = 0.0f;
    float lon = 0.0f;
};

// ---------------------------------------------------------------------------------
// Probability-density look-up tables.

// One table of up to four dimensions. Loaded exactly when Densities is allocated.
struct PdfTable {
    std::int32_t Spectral = 0;                     // 1 spectral table, 0 textural
    std::int32_t NDims = 0;                        // 1 to 4
    hesk::List<std::int32_t, Hesk_Max_PDF_Dims> NBins{};
    hesk::List<std::int32_t, Hesk_Max_PDF_Dims> Chan_Index{};  // map index feeding each dimension
    hesk::List<float, Hesk_Max_PDF_Dims> Min_Val{};            // lower edge of bin 1
    hesk::List<float, Hesk_Max_PDF_Dims> Bin_Width{};
    std::int32_t LSD_Power = 0;                    // clear textural tables: 1 texture values, else their squares
    hesk::Array<float, 1> Densities;               // product of the first NDims NBins entries, first dimension fastest
};

// One table read from a netCDF file, up to six dimensions. Loaded exactly when Data is allocated.
struct NcPdfTable {
    std::int32_t NDims = 0;
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> Dim_Kind{};   // kind of pixel quantity; -1 none
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> Dim_Chan{};   // map index or quantity code
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> Dim_Chan2{};  // second channel of a difference; -1 background SST
    hesk::List<float, Hesk_Max_NcPDF_Dims> lower_bound{};
    hesk::List<float, Hesk_Max_NcPDF_Dims> upper_bound{};
    hesk::List<float, Hesk_Max_NcPDF_Dims> bin_width{};
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> num_bins{};
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> Stride{};     // position step of the dimension in Data
    hesk::List<std::int32_t, Hesk_Max_NcPDF_Dims> Dim_Len{};
    hesk::Array<float, 1> Data;                                 // first dimension fastest
};

// ---------------------------------------------------------------------------------
// Forecast model, its grid and the fields derived from it.

// Description of a regular latitude/longitude grid or of a grid in image coordinates.
struct ModelGrid {
    bool LatLon_Grid = false;   // true: Lat0/Lon0/DLat/DLon; false: Line0/Elem0/DLine/DElem
    bool Wrap_Lon = true;       // periodic in longitude; no descriptor sets it
    std::int32_t NRows = 0;     // second grid index: latitudes or grid lines
    std::int32_t NCols = 0;     // first grid index: longitudes or grid elements
    std::int32_t NLevels = 0;
    float Lat0 = 0.0f;          // first row, first column (degrees)
    float Lon0 = 0.0f;
    float Lat1 = 0.0f;          // last row, last column (degrees)
    float Lon1 = 0.0f;
    float DLat = 0.0f;
    float DLon = 0.0f;
    std::int32_t Line0 = 0;     // image line of the first row, image element of the first column
    std::int32_t Elem0 = 0;
    std::int32_t DLine = 0;
    std::int32_t DElem = 0;
    std::int32_t Row0 = 0;      // index of the first and last row and column (index origins)
    std::int32_t Col0 = 0;
    std::int32_t Row1 = 0;
    std::int32_t Col1 = 0;
    std::int32_t Registration = 0;  // 0 points at Lat0/Lon0; 1 cell centres (half-step); else origin 0, 0
};

// The grid of one two-dimensional forecast field, (column, row).
using ModelSurfaceField = hesk::Array<float, 2>;
// The grid of one three-dimensional forecast field, (column, row, level).
using ModelAtmosphereField = hesk::Array<float, 3>;

// The forecast model: grid, per-grid-point geometry, field registry and field grids.
struct ForecastModelData {
    std::string Name;           // 256
    std::string Format;         // 20: "IMAGO", "IMAGO26" or "BOM-NETCDF-GASP"
    std::string FCMDataDir;     // 200
    std::string FCMDataFile;    // 200
    std::string LandMask_File;  // 200
    std::string FCMDescriptorFile;  // the descriptor file the model was read from, for messages
    ModelGrid Grid;
    hesk::Array<float, 2> Lat;            // [NCols, NRows], degrees
    hesk::Array<float, 2> Lon;
    hesk::Array<float, 2> SatZA;
    hesk::Array<float, 2> SolZA;
    hesk::Array<float, 2> RelAz;
    hesk::Array<std::int32_t, 2> Surface_Type;  // land/sea mask codes: 0 land, 1 sea, 2 other
    hesk::Array<std::int32_t, 2> Land_Class;    // land-cover class per grid point, 0 none

    // Two-dimensional registry, by slot.
    std::int32_t NSrf = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Srf_Levels{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Srf_Code{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Srf_Units{};
    hesk::List<std::string, Hesk_Max_Fields> Srf_Name{};   // 64
    // Three-dimensional registry, by slot.
    std::int32_t NAtm = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Atm_Levels{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Atm_Code{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Atm_Units{};
    hesk::List<std::string, Hesk_Max_Fields> Atm_Name{};

    // The job's selection of two-dimensional fields.
    std::int32_t NSel_2D = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Sel_2D_Slot{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Sel_2D_Code{};
    hesk::List<ModelSurfaceField, Hesk_Max_Fields> Srf{};        // by field code
    hesk::List<std::int32_t, Hesk_Max_Fields> Srf_Index{};       // by field code: slot, 0 none

    std::int32_t NSel_3D = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Sel_3D_Slot{};
    hesk::List<std::int32_t, Hesk_Max_Fields> Sel_3D_Code{};
    hesk::List<ModelAtmosphereField, Hesk_Max_Fields> Atm{};     // by field code
    hesk::List<std::int32_t, Hesk_Max_Fields> Atm_Index{};       // by field code: slot, 0 none

    std::int32_t NAbs = 0;
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_ID{};
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_Units{};

    // Aerosols of the profiles: count (0 none), type ids 1 to 8 and unit codes.
    std::int32_t NAerosol = 0;
    hesk::List<std::int32_t, Hesk_Max_Aerosols> Aerosol_ID{};
    hesk::List<std::int32_t, Hesk_Max_Aerosols> Aerosol_Units{};

    float SST_Bkg_Error = 0.0f;   // background standard deviations, carried from pixel to pixel
    float TCWV_Bkg_Error = 0.0f;
    float Wind_Bkg_Error = 0.0f;
};

// Background error covariance: one matrix per latitude band.
struct CovarianceMatrix {
    std::int32_t NMatrices = 0;   // number of bands, at most 10
    std::int32_t NStates = 0;     // number of state variables (size of the background error matrix)
    hesk::List<std::int32_t, Hesk_Max_Cov_States> State_ID{};     // forecast-field code of each state
    hesk::List<std::int32_t, Hesk_Max_Cov_States> State_NVals{};  // value count of each state
    hesk::List<std::int32_t, Hesk_Max_Cov_States> State_Mult{};   // 2 multiplicative, 1 (or 0) additive
    std::int32_t NDim = 0;        // matrix dimension n
    hesk::List<float, Hesk_Max_Cov_Bands> Lat_Lo{};  // latitude bounds of each band, degrees
    hesk::List<float, Hesk_Max_Cov_Bands> Lat_Hi{};
    hesk::Array<float, 3> Values;  // (n, sum of value counts, bands)
};

// One gridded SST field in kelvin.
struct SstClimatology {
    std::string Description;   // 256: names the source
    std::string Format;        // 20
    std::string Dir;           // 200
    std::string File;          // 200
    ModelGrid Grid;            // Wrap_Lon true by default
    hesk::Array<float, 3> SST; // (columns, rows, 1), longitude fastest
};

// ---------------------------------------------------------------------------------
// Atmospheric column at one forecast grid point.

struct NwpProfile {
    std::int32_t grid_y = 0;
    std::int32_t grid_x = 0;
    std::int32_t n_levels = 0;
    std::int32_t n_absorbers = 0;
    std::int32_t n_aerosols = 0;
    hesk::List<std::int32_t, Hesk_Max_Absorbers> absorber_id{};
    hesk::List<std::int32_t, Hesk_Max_Absorbers> absorber_units{};
    hesk::List<std::int32_t, Hesk_Max_Aerosols> aerosol_id{};
    hesk::List<std::int32_t, Hesk_Max_Aerosols> aerosol_units{};
    hesk::Array<float, 1> z;                 // geopotential height per level, top first
    hesk::Array<float, 1> P;                 // hPa
    hesk::Array<float, 1> T;                 // K
    hesk::Array<float, 1> altitude_weight;
    hesk::List<hesk::Array<float, 1>, Hesk_Max_Absorbers> A{};           // absorber amount per level
    hesk::List<hesk::Array<float, 1>, Hesk_Max_Aerosol_Types> aerosol{}; // aerosol amount per level
    hesk::List<float, Hesk_Max_Aerosol_Types> aerosol_sfc{};
    float surface_height = 0.0f;
    float surface_pressure = 0.0f;
    float temp_2m = 0.0f;
    hesk::List<std::int32_t, Hesk_Max_Absorbers> absorber_sfc_units{};
    hesk::List<float, Hesk_Max_Absorbers> absorber_sfc{};
    float surface_temp = 0.0f;
    float wind_u = 0.0f;
    float wind_v = 0.0f;
    float wind_speed = 0.0f;
    float sat_zenith = 0.0f;
    float sol_zenith = 0.0f;
    float rel_azimuth = 0.0f;
    float latitude = 0.0f;
    float longitude = 0.0f;
    float tcwv = 0.0f;
    float bl_rh = 0.0f;
    float sse_input = 0.0f;
    std::int32_t surface_type = 0;   // 1 sea, 0 land
    std::int32_t land_class = 0;
    hesk::List<float, Hesk_Max_Chans> emissivity{};  // by map index
    std::int32_t is_allocated = 0;
};

// ---------------------------------------------------------------------------------
// Radiative-transfer models and their results on the forecast grid.

// One model; slot k holds the model with id k.
struct RtmSlot {
    std::string Name;        // 256
    std::string Info_Text;   // 256
    std::int32_t ID = 0;
    std::int32_t Option = 0; // 1: the emissivity grids take the profile's emissivity
    std::int32_t Solar = 0;
    std::int32_t Info = 0;
    std::int32_t NLevels = 0;  // level count of the slot's profiles
    std::int32_t NMap = 0;
    hesk::Table2<std::int32_t, 2, Hesk_Max_Chans> Map{};   // (1, m) model channel, (2, m) satellite channel id
    std::int32_t NChan = 0;
    hesk::Table2<std::int32_t, 2, Hesk_Max_Chans> Chan{};  // (1, k) model channel, (2, k) job position
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanMap{};
    // Results of the grid point in hand, per computed channel.
    hesk::List<float, Hesk_Max_Chans> BT{};
    hesk::List<float, Hesk_Max_Chans> OpticalDepth{};
    hesk::List<float, Hesk_Max_Chans> dBT_dEmis{};
    hesk::Array<float, 2> TL;   // (state, channel)
    hesk::List<NwpProfile, 4> Profile{};  // the four grid corners of the pixel
};

struct RtmData {
    std::int32_t NRTM = 0;
    hesk::List<std::int32_t, Hesk_Max_RTMs> IDs{};
    hesk::List<RtmSlot, Hesk_Max_RTMs> Slot{};   // by model id
    std::int32_t NRows = 0;
    std::int32_t NCols = 0;
    std::int32_t NAbs = 0;
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_ID{};
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_Units{};
    std::int32_t NProfiles = 0;
    hesk::Array<std::int32_t, 2> Done;           // [NCols, NRows]
    std::int32_t NChan = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanID{};
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanMap{};
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> BT{};            // by map index
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> OpticalDepth{};  // by map index
    hesk::List<float, Hesk_Max_Chans> RTM_Error{};                      // by map index
    hesk::List<float, Hesk_Max_Chans> RTM_Bias{};                       // by map index
    hesk::Array<float, 4> TL;                    // [state, NChan, NCols, NRows]
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> Emissivity{};    // by map index
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> dBT_dEmis{};     // by map index
    std::int32_t Solar_3x = 0;
};

// ---------------------------------------------------------------------------------
// The job, the satellite and the image.

struct JobDescriptor {
    std::string Name;           // 80
    std::string File;           // 256
    std::string OutputPath;     // 256
    std::string HeskDataPath;   // 256
    std::string SatName;        // 256
    std::int32_t SatNumber = 0;
    std::string ImgFormat;      // 80
    std::string ImgDataDir;     // 200
    std::string ImgDataFile;    // 200
    std::string OutFormat;      // 80
    bool Use_Classes = false;
    std::int32_t NClasses = 2;
    std::int32_t NChan = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanID{};
    hesk::List<float, Hesk_Max_Chans> Mod_NEdT{};
    ImagePoint Start;
    ImagePoint Npts;
    std::string ModelName;      // 256
    std::string ModelFormat;    // 20
    std::string FCMDataDir;     // 200
    std::string FCMDataFile;    // 200
    std::int32_t N2D = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Fields_2D{};
    std::int32_t N3D = 0;
    hesk::List<std::int32_t, Hesk_Max_Fields> Fields_3D{};
    std::int32_t NAbs = 0;
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_ID{};
    hesk::List<std::int32_t, Hesk_Max_Absorbers> Abs_Units{};
    std::string CovFile;        // 256
    std::int32_t NRTM = 0;
    hesk::List<std::string, Hesk_Max_RTMs> RTM_Name{};   // 256 each
    hesk::List<std::int32_t, Hesk_Max_RTMs> RTM_ID{};
    hesk::List<std::int32_t, Hesk_Max_RTMs> RTM_Option{};
    hesk::List<std::int32_t, Hesk_Max_RTMs> RTM_Solar{};
    hesk::Table2<std::int32_t, Hesk_Max_Chans, 3> Spec_Select{};  // (position, day/twilight/night)
    hesk::Table2<std::int32_t, Hesk_Max_Chans, 3> Text_Select{};
    hesk::List<std::int32_t, Hesk_Max_Chans> Chan_RTM{};
    hesk::List<float, Hesk_Max_Chans> RTM_BT_Error{};
    hesk::List<float, Hesk_Max_Chans> RTM_BT_Bias{};
    std::string Method;         // 256
    bool Test_Point = false;
    std::string TestDir;        // 100
    std::string TestFile;       // 100
    ImagePoint Test_Loc;
    ClockTime Proc_Start;
    ClockTime Proc_Finish;
    float Elapsed = 0.0f;       // hours
    bool Sea_Only = false;
    bool NonConst_Prior = false;
    bool HighRes_SST = false;
    bool Bias_Correct = false;
    std::string BIAS_CORRECT_DIR;   // 256
    std::string BIAS_CORRECT_FILE;  // 256
    float BIAS_TIME_STEP = 0.0f;
    std::int32_t BIAS_NO_DAYS_AVERAGE = 0;
    float Bias_Clear_Threshold = 0.0f;
    hesk::List<std::int32_t, Hesk_Max_Chans> Bias_Single{};
    hesk::List<std::int32_t, Hesk_Max_Chans> Bias_Algo1{};
    hesk::List<std::int32_t, Hesk_Max_Chans> Bias_Algo2{};
    bool Bias_For_Cloud = true;
    std::int32_t NDay_Chan = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> Day_Chan{};
    std::int32_t NNight_Chan = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> Night_Chan{};
    std::int32_t NStates = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> States{};
    std::int32_t States_Line = 0;  // line of the job file the list of States was read from
};

struct SatelliteInfo {
    std::string Name;             // 20
    std::int32_t Number = 0;
    std::int32_t Platform_ID = 0; // family: 1 polar orbiters, 4 GOES, 8 ATSR, 10, 11 AATSR, 12 MSG, 15 MTSAT
    std::int32_t Sensor_ID = 0;
    std::int32_t NChan = 0;
    hesk::Array<std::int32_t, 1> ChanID;   // [NChan], by channel id
    hesk::Array<std::int32_t, 1> ChanMap;
    hesk::Array<float, 1> NEdT;
    hesk::Array<float, 1> CWN;
    hesk::Array<float, 1> Planck_Offset;
    hesk::Array<float, 1> Planck_Slope;
    float SubSat_Lat = 0.0f;
    float Sat_Height = 0.0f;      // km: the third real after the channel lines
    float SubSat_Lon = 0.0f;
    std::int32_t NLines = 0;
    std::int32_t NElems = 0;
    std::string LandSeaMaskFile;  // 200
};

struct ImageData {
    std::string DataPath;   // 256
    std::string Format;     // 20
    std::string Dir;        // 200
    std::string File;       // 200
    std::int32_t Platform_ID = 0;
    std::int32_t Sensor_ID = 0;
    ImagePoint Size;
    ImagePoint Start;
    ImagePoint Npts;
    bool Scan_Times_Valid = false;
    DateTime Start_Time;
    DateTime End_Time;
    DateTime Image_Time;
    std::int32_t NChan = 0;
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanID{};    // by position
    hesk::List<std::int32_t, Hesk_Max_Chans> ChanMap{};   // by position
    hesk::List<float, Hesk_Max_Chans> NEdT{};             // by channel id
    hesk::List<float, Hesk_Max_Chans> CWN{};              // by map index
    hesk::List<float, Hesk_Max_Chans> Planck_Offset{};    // by map index
    hesk::List<float, Hesk_Max_Chans> Planck_Slope{};     // by map index
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> Chan_Data{};  // by map index, (element, line)
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> Chan_LSD{};   // by map index
    hesk::Array<float, 2> Lat;
    hesk::Array<float, 2> Lon;
    hesk::Array<float, 2> SatZA;
    hesk::Array<float, 2> SolZA;
    hesk::Array<float, 2> RelAz;
    std::string LandSeaMaskFile;  // 200
    hesk::Array<std::int8_t, 2> LandSeaMask;   // 0 land, 1 sea, 2 third class, 127 no data
    hesk::Array<std::int16_t, 2> CloudMask;
    hesk::Array<std::int8_t, 2> Bad_Data;
    bool Solar_Corrected = false;
    hesk::Array<float, 2> dBT_Atm;
    hesk::Array<float, 2> edBT_Atm;
    hesk::Array<float, 2> dBT_Glint;
    hesk::Array<float, 2> edBT_Glint;
    hesk::Array<float, 2> BT_MOD;
    hesk::Array<float, 2> eBT_MOD;
    hesk::Array<std::int32_t, 2> Land_Cover;   // 23 or more is water
    hesk::Array<std::int32_t, 2> Elevation;    // m
    hesk::List<hesk::Array<float, 2>, Hesk_Max_Chans> Land_LSD{};  // by map index
    bool Sea_Only = false;
    bool NonConst_Prior = false;
    bool Bias_Valid = false;
    hesk::List<float, Hesk_Max_Chans> Chan_Bias{};  // by map index
    bool Bias_For_Cloud = false;
    hesk::Array<float, 2> Surface_Temp;
    std::string Platform_Name;   // 8
    // Per-scan-line values of a Level 1B orbit, [lines].
    hesk::Array<float, 1> ICT_temp;
    hesk::Array<std::int32_t, 1> scanLineNumber;
    hesk::Array<std::int32_t, 1> badTime;          // logicals
    hesk::Array<std::int32_t, 1> badNavigation;    // logicals
    hesk::Array<std::int32_t, 1> badCalibration;   // logicals
    hesk::Array<DateTime, 1> scanline_time;
    hesk::Array<float, 1> scanline_dtime;
    hesk::List<float, 3> Vis_Scale{};   // map indices 3, 4, 5
};

// ---------------------------------------------------------------------------------
// Auxiliary data.

// Positions in AuxData::PDF.
inline constexpr int PDF_Spec_Day = 1, PDF_Spec_Twi = 2, PDF_Spec_Night = 3;
inline constexpr int PDF_Text_Day = 4, PDF_Text_Twi = 5, PDF_Text_Night = 6;
inline constexpr int PDF_Clr_Text_Day = 7, PDF_Clr_Text_Twi = 8, PDF_Clr_Text_Night = 9;
// Positions in AuxData::NcPDF.
inline constexpr int NcPDF_Spec_DayTwi = 1, NcPDF_Spec_Night = 2, NcPDF_Vis = 3, NcPDF_Text = 4;

struct AuxData {
    std::string DataPath;   // 256
    ForecastModelData Model;
    std::string CovFile;    // 256
    CovarianceMatrix Cov;
    SstClimatology SST_Clim;
    hesk::Table2<std::int32_t, 2, 5> NSel{};         // (1, c) spectral, (2, c) textural count; c 1 day, 2 twilight, 3 night
    hesk::Table2<std::int32_t, Hesk_Max_Chans, 5> Spec_List{};  // positions
    hesk::Table2<std::int32_t, Hesk_Max_Chans, 5> Text_List{};
    hesk::List<std::int32_t, Hesk_Max_Chans> Chan_RTM{};
    // Spectral day, twilight, night; textural day, twilight, night.
    hesk::List<std::string, 6> PDF_ID{{"00000", "00000", "00000", "00000", "00000", "00000"}};
    hesk::List<PdfTable, Hesk_Num_PDF> PDF{};   // order: see PDF_Spec_Day ... PDF_Clr_Text_Night
    hesk::Array<float, 1> Vis_Table;            // [62500]: 250 x 250 bins, first channel fastest
    std::string VisPdf;     // 10
    bool Test_Point = false;
    ImagePoint Test_Loc;
    hesk::List<std::int32_t, 2> Test_Lines{};
    hesk::List<std::int32_t, 2> Test_Elems{};
    std::string TestDir;    // 100
    std::string TestFile;   // 100
    std::int32_t Test_Unit = 0;
    std::int32_t Test_Opened = 0;
    std::int32_t Test_Open_Failed = 0;  // 1 once a failed opening of the dump is said in the log
    bool HighRes_SST = false;
    bool Loaded = false;
    // Latitude-dependent cloud prior, percent: (surface 1 land 2 sea, season 1-4, band 1-72).
    hesk::Array<float, 3> Cld_Prior = hesk::Array<float, 3>(2, 4, 72);
    bool Cld_Prior_Loaded = false;
    hesk::List<NcPdfTable, 4> NcPDF{};  // order: see NcPDF_Spec_DayTwi ... NcPDF_Text
};

}  // namespace HeskGlobals
