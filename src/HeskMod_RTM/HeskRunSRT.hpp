// The radiative-transfer run of one forecast grid point: the bridge between the forecast
// columns of the run records and the radiative-transfer library.
//
// How a run uses it: the run owns one RunSRTState for its whole length (the module's
// saved state: column work arrays, the library's coefficient sets and channel lists, the
// result and Jacobian records). For each forecast-grid corner of a pixel that has no
// results yet, run_srt turns the corner's column into level arrays (sublevels inserted
// into coarse columns, the column cut at the surface, absorber units converted), has
// get_atmosphere_structure build the library's atmosphere, has init_srt load the
// library once for the satellite's sensors (and re-size the per-channel records when a
// count changes), runs the K-matrix model and writes the brightness temperatures,
// optical depths and tangent linears back into the model's RtmSlot. At the end of the
// run the clean-up calls deallocate_srt once, which returns the state to its start.
//
// Every array of the state is made at the first grid point and re-made only when a
// count changes, so a run whose columns share their sizes allocates nothing in the
// bridge's own steps after the first grid point.
//
// Stops: every failure ends the run with exit status 1, after a critical log message
// (routine names "Run_SRT", "Init_SRT", ...) or a library message line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace HeskRunSRT {

// Coefficient directory of every sensor, relative to the run's working directory.
inline constexpr std::string_view kCoefficientPath = "SRT_Coefficients/Big_Endian/CoefFiles/";
// Infrared sea-surface emissivity file in that directory.
inline constexpr std::string_view kEmissivityFile = "Pellow.EK-PDF.HQ_HQ-RefInd.EmisCoeff.bin";

// The saved state of the bridge, kept from grid point to grid point. Counts and flags
// start at 0 and arrays unallocated; deallocate_srt brings it back there.
struct RunSRTState {
    // ---- the grid point's column (run_srt) ----
    std::int32_t absorber_wv = -1;  // positions of water vapour and ozone in the column
    std::int32_t absorber_o3 = -1;
    std::int32_t use_finite_difference = 0;  // not set by the run; tests and the scene maker set it
    std::int32_t stored_n_levels_orig = 0;   // working level count of the arrays below
    std::int32_t stored_n_aerosols_orig = 0; // aerosol count of aerosolarray
    HeskGlobals::NwpProfile column;          // local copy of the corner's column
    hesk::Array<double, 1> heightarray, pressurearray, temparray, ozonearray, rharray;
    hesk::Array<double, 2> aerosolarray;     // (aerosol, level)
    hesk::Array<double, 1> aerosolradius;
    hesk::List<std::int32_t, 8> aerosoltype{};
    double satza = 0.0, solza = 0.0, relaz = 0.0;
    double sfcpressure = 0.0, sst = 0.0, two_m_temp = 0.0, two_m_water = 0.0;
    std::int32_t nchannels = 0;
    hesk::Array<std::int32_t, 1> channels;   // job channel number per model channel
    hesk::Array<double, 1> out_bt, out_rad, opt_depth, out_sfc_emiss, surface_emiss_data;
    hesk::Array<double, 1> out_dbtdsst, out_dbtdtcwv;

    // ---- the library's atmosphere (get_atmosphere_structure, make_simple_layer_data) ----
    hesk::Array<SRT_Atmosphere_Define::SRT_Atmosphere, 1> atmosphere;
    std::int32_t atmosphere_allocated = 0;
    std::int32_t atmosphere_n_layers = 0;
    std::int32_t atmosphere_n_records = 0;
    std::int32_t atmosphere_n_aerosols = 0;
    std::int32_t run_atmosphere_allocate = 0;
    std::int32_t stored_n_levels = 0;
    std::int32_t stored_n_layers = 0;
    std::int32_t stored_n_aerosols = 0;  // aerosol count of level_aerosol and layer_aerosol
    std::int32_t level_pointer_allocated = 0;
    std::int32_t layer_pointer_allocated = 0;
    std::int32_t printed_srt_add_level = 0;
    hesk::Array<double, 1> level_pressurearray, level_temperaturearray, level_watervapourpressure, level_heightarray;
    hesk::Array<double, 2> level_absorberarray, level_absorberarray_ppmv;  // (level, 1 water vapour / 2 ozone)
    hesk::Array<double, 2> level_aerosol;                                  // (level, aerosol)
    hesk::Array<double, 1> layer_pressure, layer_temperature, layer_thickness;
    hesk::Array<double, 2> layer_absorber, layer_absorber_ppmv, layer_absorber_mr;  // (layer, absorber)
    hesk::Array<double, 2> layer_aerosol;                                           // (layer, aerosol)
    // The level-profile path: sublevels (5 per layer) and the builder's working copies.
    std::int32_t stored_n_sublevels = 0;
    std::int32_t sublevel_pointer_allocated = 0;
    hesk::Array<double, 1> sublevel_pressure, sublevel_temperature, sublevel_watervapourpressure, sublevel_height;
    hesk::Array<double, 2> sublevel_absorber, sublevel_absorber_ppmv;  // (sublevel, absorber)
    hesk::Array<double, 1> use_rharray;
    std::int32_t size_use_rh = 0;
    std::int32_t allocate_use_rh = 0;
    double use_two_m_rh = 0.0;
    std::int32_t start_level = 0, end_level = 0, add_level = 0, n_level_atmosphere = 0;

    // ---- the library's set-up (init_srt) ----
    std::int32_t srt_init_stored = 0;
    std::int32_t stored_satid = 0;
    std::int32_t stored_rtm_id = 0;
    std::int32_t init_status = 0;
    SRT_CoeffStore::SRT_Coefficients coeffs;
    hesk::Array<SRT_ChannelInfo_Define::SRT_ChannelInfo, 1> channelinfo1 = hesk::Array<SRT_ChannelInfo_Define::SRT_ChannelInfo, 1>(1);
    hesk::Array<SRT_ChannelInfo_Define::SRT_ChannelInfo, 1> channelinfo2 = hesk::Array<SRT_ChannelInfo_Define::SRT_ChannelInfo, 1>(2);
    std::int32_t nchannelinfo = 0;
    std::int32_t stored_n_channels = 0;
    hesk::Array<std::int32_t, 1> channelinfooffset;
    hesk::Array<std::int32_t, 1> channel_output_bt;
    hesk::Array<float, 1> srt_solar_irradiance;
    hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2> rtsolution, rtsolution_k;
    hesk::Array<SRT_Atmosphere_Define::SRT_Atmosphere, 2> atmosphere_k;
    hesk::Array<SRT_Surface_Define::SRT_Surface, 2> surface_k;
    hesk::Array<SRT_Options_Define::SRT_Options, 1> srt_options = hesk::Array<SRT_Options_Define::SRT_Options, 1>(1);
    hesk::Array<SRT_Options_Define::SRT_Options, 1> srt_options_fd = hesk::Array<SRT_Options_Define::SRT_Options, 1>(3);
    std::int32_t n_layers_rtsolution = 0;
    std::int32_t n_aerosols_k = 0;  // aerosol count of the atmosphere_k records
    std::int32_t error_status = 0;  // of the last K-matrix call
    std::int32_t error_status_fd = 0;  // of the last forward call of the finite-difference run
    // The mode the result records were made for (1 finite difference, 0 K-matrix, -1
    // none): init_srt makes them again when it is called in the other mode.
    std::int32_t records_finite_difference = -1;
};

// The active sensors: channelinfo1 (one sensor) or channelinfo2 (visible, infrared).
std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> channelinfo(const RunSRTState& s);

// ---- satellite numbers and coefficient files ----

// The satellite number that selects the radiative-transfer coefficient files, from
// the satellite's family code, sensor code and number. A known family with another
// sensor code gives -1; an unknown family or a number outside the family's list
// stops the run with a critical message.
std::int32_t get_satid_from_hesk(const HeskGlobals::SatelliteInfo& sat);

// Sensor ids of a satellite number: infrared, visible ("v." ids), and the pair visible
// then infrared. path receives the coefficient directory first; an unlisted number
// writes "Cannot find satID" and stops the run.
void getcoeffilesnew(std::int32_t satid, std::string& sensor_id, std::string& path);
void getcoeffilesnew_vis(std::int32_t satid, std::string& sensor_id, std::string& path);
void getcoeffilesnew_visir(std::int32_t satid, std::span<std::string, 2> sensor_ids, std::string& path);

// ---- the atmosphere ----

// One prepared column for the atmosphere construction: n levels, top first.
struct ColumnInput {
    std::int32_t n_levels = 0;
    std::span<const double> height;
    std::int32_t height_flag = 0;  // non-zero: height holds the level heights
    std::span<const double> pressure;     // hPa
    std::span<const double> temperature;  // K
    std::span<const double> ozone;
    std::int32_t ozone_units = 1;   // 1 g/kg, 2 ppmv
    std::span<double> water_vapour; // clamped in place when given as relative humidity
    std::int32_t wv_units = 1;      // 0 percent, 1 g/kg, 2 ppmv
    double max_rh = 100.0;          // relative-humidity ceiling, percent
    // Surface values, read by the level-profile path only: exactly one of the three
    // 2 m humidities is flagged as given.
    double sfc_pressure = 0.0;  // hPa
    double two_m_temp = 0.0;    // K
    double two_m_rh = 0.0;      // percent
    std::int32_t rh_flag = 0;
    double two_m_q = 0.0;       // specific humidity, g/kg
    std::int32_t q_flag = 0;
    double two_m_td = 0.0;      // dew point, degrees Celsius
    std::int32_t td_flag = 0;
    std::int32_t rh_action = 0;        // humidity at the ceiling: 1 rejects the column, 2 limits it
    std::int32_t print_diagnostics = 0;
    std::int32_t use_level_profile = 0;  // non-zero: the level-profile path
    std::int32_t n_aerosols = 0;
    const hesk::Array<double, 2>* aerosol = nullptr;  // (aerosol, level)
    std::span<const double> aerosol_radius;            // per aerosol
    std::span<const std::int32_t> aerosol_type;        // per aerosol
};

// Level arrays from the column: a top level at 0.005 hPa (165 K, no water vapour,
// 0.57 ppmv ozone, no aerosol) when no level lies within 0.01 hPa of it, water vapour
// in g/kg, ozone in ppmv, water-vapour pressure and heights; then the layer values of
// each pair of levels (geometric means; the mean temperature). n_layers receives the
// layer count.
void make_simple_layer_data(RunSRTState& s, const ColumnInput& c, std::int32_t& n_layers);

// Number of levels of a column above the surface (the first level at or below the
// surface pressure ends it); with valid heights a last level below 50 m is dropped and
// 8 added to status. None above the surface stops the run.
std::int32_t get_number_levels(std::int32_t n, std::span<const double> pressure, std::span<const double> height,
                               std::int32_t height_flag, double sfc_pressure, std::int32_t& count,
                               std::int32_t& status);

// Level arrays of the level-profile path: the 0.005 hPa top level when the column does
// not reach it, the levels above the surface, and a surface level at the surface
// pressure with the 2 m values; water vapour in g/kg, ozone in ppmv. usable comes back
// 0 when the humidity ceiling rejects the column; status gains 4 when a humidity was
// limited and 8 when the lowest level was dropped.
void make_level_data(RunSRTState& s, const ColumnInput& c, std::int32_t& usable, std::int32_t& status);

// The library atmosphere of the column in s.atmosphere(1) (1 record, or 3 when
// finite_difference is non-zero): water vapour (g/kg) and ozone (ppmv) per layer, no
// clouds, the column's aerosols (the level-profile path builds none). Records are re-made
// when the layer, record or aerosol count changes. status receives 0, the level-profile
// path's additions (2 per layer thinner than 5 m), or -1 when that path rejects the
// column (nothing built). Sets run_atmosphere_allocate when the atmosphere is built.
void get_atmosphere_structure(RunSRTState& s, const ColumnInput& c, std::int32_t& status,
                              std::int32_t finite_difference = 0);

// ---- the library set-up ----

// Load the library for the satellite's sensors at the first call of the run, list the
// channels the job uses and size the per-channel records; afterwards only re-size them
// when the channel, layer or aerosol count has changed. Needs the grid point's
// atmosphere built first.
void init_srt(RunSRTState& s, std::int32_t satid, std::int32_t n_channels, std::span<const std::int32_t> channels,
              std::int32_t emissivity_switch, std::int32_t rtm_id, std::int32_t year, std::int32_t month,
              std::int32_t day, std::int32_t n_aerosols, std::int32_t finite_difference = 0);

// Solar irradiance of each channel of a sensor, scaled to the date's Earth-Sun distance.
void get_solar_irradiance(const std::string& sensor_id, const std::string& path, std::int32_t year,
                          std::int32_t month, std::int32_t day, hesk::Array<float, 1>& irradiance);

// Release everything and return the state to uninitialised. model is the slot whose
// emissivity switch decides whether the options record is released. Result 0.
std::int32_t deallocate_srt(RunSRTState& s, const HeskGlobals::RtmSlot& model);

// ---- the runs ----

// What the K-matrix run takes besides the column.
struct ModelRunInput {
    std::int32_t satid = 0;
    std::int32_t n_channels = 0;
    std::span<const std::int32_t> channels;  // job channel number per model channel
    double satza = 0.0, solza = 0.0, relaz = 0.0;  // degrees
    std::int32_t solar_flag = 0;
    double sst = 0.0;         // K
    double wind_speed = 0.0;  // m/s
    std::int32_t emissivity_switch = 0;
    std::span<const double> emissivity;  // per model channel
    std::int32_t print_diagnostics = 0;
    std::int32_t rtm_id = 1;
    std::int32_t year = 2001, month = 1, day = 1;
    float sat_height = 0.0f;  // km
};

// Outputs per model channel: brightness temperature (or radiance over solar irradiance
// for a visible channel), radiance, slant optical depth, surface emissivity.
struct ModelRunOutput {
    std::span<double> bt, rad, opt_depth, sfc_emiss;
    std::optional<std::span<double>> path_radiance;
};

// One K-matrix run of the library for a prepared column; the Jacobians stay in
// s.atmosphere_k and s.surface_k. Result 0.
std::int32_t run_srt_model(RunSRTState& s, const ColumnInput& c, const ModelRunInput& in, const ModelRunOutput& out,
                           std::int32_t& atmosphere_status);

// Steps of the finite-difference run: the surface temperature is raised by
// sst_tan_linear_step (K) and every layer's water vapour multiplied by
// tcwv_tan_linear_ratio (the single-precision value of 1.01).
inline constexpr double sst_tan_linear_step = 0.5;
inline constexpr double tcwv_tan_linear_ratio = 1.0099999904632568;

// The finite-difference twin of run_srt_model: three forward runs of the library (the
// column; the surface temperature raised; the water vapour scaled) instead of one
// K-matrix run. Besides the same outputs (from the first run) it gives per model channel
// the one-sided derivatives of the output with respect to the surface temperature
// (out_dbtdsst) and to a fractional change of the water-vapour column (out_dbtdtcwv).
// The atmosphere has 3 records and the results 3 columns; no Jacobian records are
// made. Result 0; nothing is written when the level-profile path rejects the column.
std::int32_t run_srt_model_fd(RunSRTState& s, const ColumnInput& c, const ModelRunInput& in,
                              const ModelRunOutput& out, std::span<double> out_dbtdsst,
                              std::span<double> out_dbtdtcwv, std::int32_t& atmosphere_status);

// The run of one forecast-grid corner (1 to 4) for the model in its slot: clear-sky
// brightness temperatures and optical depths into model.BT and model.OpticalDepth and
// one tangent-linear row per retrieval state value into model.TL (state row, model
// channel). With use_finite_difference set, the finite-difference run replaces the
// K-matrix run: the surface-temperature and water-vapour-column rows take its two
// derivatives, and a wind-speed or profile state stops the run. Result 0.
std::int32_t run_srt(RunSRTState& s, const HeskGlobals::SatelliteInfo& sat, HeskGlobals::RtmSlot& model,
                     std::int32_t corner, const HeskGlobals::CovarianceMatrix& cov, std::int32_t add_sublevels,
                     std::int32_t rtm_id, std::int32_t year, std::int32_t month, std::int32_t day,
                     std::optional<std::int32_t> use_level_profile = std::nullopt,
                     std::optional<float> max_rh = std::nullopt);

// Heights (m) above the bottom level of a column from its pressures (hPa, top first),
// temperatures (K) and surface pressure, hydrostatically in single precision. Result 0.
std::int32_t heightprofile(std::int32_t n, std::span<const float> P, float psfc, std::span<const float> T,
                           std::span<float> z);

}  // namespace HeskRunSRT
