/*
 * Runs the radiative-transfer library on one grid-point column of a model slot and stores its
 * values and tangent linears in the slot. run_srt prepares the column (sublevels, surface cut,
 * unit flags) and calls run_srt_model, one K-matrix run with Jacobians, or run_srt_model_fd, three
 * forward runs differing in surface temperature and water vapour. Both build the library
 * atmosphere with get_atmosphere_structure before calling init_srt, which loads the sensors once
 * and remakes result records when counts or the run mode change. RunSRTState carries every work
 * array and stored size between grid points, so arrays are remade only when a size changes.
 */
#include "HeskMod_RTM/HeskRunSRT.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskPlatforms.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"
#include "srt/Geopotential.hpp"
#include "srt/Level_Layer_Conversion.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt/Units_Conversion.hpp"

namespace HeskRunSRT {

using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_ChannelInfo_Define::SRT_ChannelInfo;
using SRT_RTSolution_Define::SRT_RTSolution;
using SRT_Surface_Define::SRT_Surface;

namespace {

// Routine name of the platform-matching stops; the other stops below pass their own names.
constexpr const char* kRoutine = "Get_SatID_from_HESK";
constexpr const char* kModule = "HeskMod_RTM/HeskRunSRT";
// Passed as the message-log argument of every unit conversion in this file.
constexpr std::string_view kNullLog = "/dev/null";

[[noreturn]] void no_such_number()
{
    HeskErrorHandler::hesk_critical(true, "Cannot match platform number", kRoutine, kModule);
    hesk::stop_run(hesk::kExitCritical);  // not reached: a critical check does not return
}

// Polar orbiters 6 to 9 have 42 to 45, 10 to 19 have 60 to 69.
std::int32_t polar_orbiter_id(std::int32_t number)
{
    // Example: number 8 gives 42 + 2 = 44 and number 12 gives 60 + 2 = 62; any other number stops
    // the run.
    if (number >= 6 && number <= 9) return 42 + (number - 6);
    if (number >= 10 && number <= 19) return 60 + (number - 10);
    no_such_number();
}

// A critical stop of the bridge (exit status 1).
[[noreturn]] void critical(std::string_view message, std::string_view routine)
{
    HeskErrorHandler::hesk_critical(true, message, routine, kModule);
    hesk::stop_run(hesk::kExitCritical);  // not reached
}

// A library-side failure: one message line, then the run is abandoned (exit status 1).
[[noreturn]] void srt_stop(std::string_view routine, std::string_view message,
                           std::int32_t severity = Message_Handler::FAILURE)
{
    // The severity argument carries a library status where a caller has one, so the message line
    // shows that code.
    Message_Handler::display_message(routine, message, severity);
    hesk::stop_run(hesk::kExitCritical);
}

void say(const std::string& line)
{
    hesk::units::write_line(hesk::units::kStdout, line);
}

// ---- sensor tables ----

struct SensorRow {
    std::int32_t satid;
    std::string_view ir;       // infrared id
    std::string_view vis;      // visible id (also the first of the pair)
    std::string_view pair_ir;  // infrared id of the pair
};

// Searched in order by satid. In every row but 1066 the visible id is the infrared id with a "v."
// prefix and the pair's infrared id equals the infrared id; row 1066 mixes the two names its
// comment gives.
constexpr std::array<SensorRow, 49> kSensors = {{
    {42, "avhrr2_v06", "v.avhrr2_v06", "avhrr2_v06"},
    {43, "avhrr2_v07", "v.avhrr2_v07", "avhrr2_v07"},
    {44, "avhrr2_v08", "v.avhrr2_v08", "avhrr2_v08"},
    {45, "avhrr2_v09", "v.avhrr2_v09", "avhrr2_v09"},
    {51, "seviri_m08", "v.seviri_m08", "seviri_m08"},
    {52, "seviri_m09", "v.seviri_m09", "seviri_m09"},
    {53, "seviri_m10", "v.seviri_m10", "seviri_m10"},
    {60, "avhrr2_v10", "v.avhrr2_v10", "avhrr2_v10"},
    {61, "avhrr2_v11", "v.avhrr2_v11", "avhrr2_v11"},
    {62, "avhrr2_v12", "v.avhrr2_v12", "avhrr2_v12"},
    {63, "avhrr2_v13", "v.avhrr2_v13", "avhrr2_v13"},
    {64, "avhrr2_v14", "v.avhrr2_v14", "avhrr2_v14"},
    {65, "avhrr3_v15", "v.avhrr3_v15", "avhrr3_v15"},
    {66, "avhrr3_v16", "v.avhrr3_v16", "avhrr3_v16"},
    {67, "avhrr3_v17", "v.avhrr3_v17", "avhrr3_v17"},
    {68, "avhrr3_v18", "v.avhrr3_v18", "avhrr3_v18"},
    {69, "avhrr3_v19", "v.avhrr3_v19", "avhrr3_v19"},
    {70, "imgr_g08", "v.imgr_g08", "imgr_g08"},
    {72, "imgr_g09", "v.imgr_g09", "imgr_g09"},
    {74, "imgr_g10", "v.imgr_g10", "imgr_g10"},
    {76, "imgr_g11", "v.imgr_g11", "imgr_g11"},
    {78, "imgr_g12", "v.imgr_g12", "imgr_g12"},
    {84, "imgr_mt1r", "v.imgr_mt1r", "imgr_mt1r"},
    {85, "imgr_mt2", "v.imgr_mt2", "imgr_mt2"},
    {111, "modis_aqua", "v.modis_aqua", "modis_aqua"},
    {180, "imgr_g13", "v.imgr_g13", "imgr_g13"},
    {182, "imgr_g14", "v.imgr_g14", "imgr_g14"},
    {184, "imgr_g15", "v.imgr_g15", "imgr_g15"},
    {186, "imgr_g16", "v.imgr_g16", "imgr_g16"},
    {240, "avhrr3_metop-a", "v.avhrr3_metop-a", "avhrr3_metop-a"},
    {241, "avhrr3_metop-b", "v.avhrr3_metop-b", "avhrr3_metop-b"},
    {242, "avhrr3_metop-c", "v.avhrr3_metop-c", "avhrr3_metop-c"},
    {1001, "atsr1_ers1", "v.atsr1_ers1", "atsr1_ers1"},
    {1002, "atsr2_ers2", "v.atsr2_ers2", "atsr2_ers2"},
    {1003, "aatsr_envisat", "v.aatsr_envisat", "aatsr_envisat"},
    {1042, "hirs2_v06", "v.hirs2_v06", "hirs2_v06"},
    {1043, "hirs2_v07", "v.hirs2_v07", "hirs2_v07"},
    {1044, "hirs2_v08", "v.hirs2_v08", "hirs2_v08"},
    {1045, "hirs2_v09", "v.hirs2_v09", "hirs2_v09"},
    {1060, "hirs2_v10", "v.hirs2_v10", "hirs2_v10"},
    {1061, "hirs2_v11", "v.hirs2_v11", "hirs2_v11"},
    {1062, "hirs2_v12", "v.hirs2_v12", "hirs2_v12"},
    {1063, "hirs2_v13", "v.hirs2_v13", "hirs2_v13"},
    {1064, "hirs2_v14", "v.hirs2_v14", "hirs2_v14"},
    {1065, "hirs3_v15", "v.hirs3_v15", "hirs3_v15"},
    {1066, "hirs4_v16", "v.hirs3_v16", "hirs3_v16"},  // HIRS/4 infrared, HIRS/3 in the other tables
    {1067, "hirs3_v17", "v.hirs3_v17", "hirs3_v17"},
    {1068, "hirs4_v18", "v.hirs4_v18", "hirs4_v18"},
    {1069, "hirs4_v19", "v.hirs4_v19", "hirs4_v19"},
}};

const SensorRow& sensor_row(std::int32_t satid, std::string_view routine)
{
    // The first row with the id wins; an id absent from the table stops the run with the caller's
    // routine name in the message.
    for (const SensorRow& r : kSensors)
        if (r.satid == satid) return r;
    srt_stop(routine, "Cannot find satID");
}

bool is_avhrr(std::int32_t satid)
{
    // The same id ranges as the avhrr rows of kSensors; only set_offsets asks.
    return (satid >= 42 && satid <= 45) || (satid >= 60 && satid <= 69) || (satid >= 240 && satid <= 242);
}

// ---- column helpers ----

// Make a rank-1 work array of n values unless it already has them.
template <typename T>
bool ensure(hesk::Array<T, 1>& a, std::int64_t n)
{
    // A reused array keeps the previous grid point's values, so every caller writes all the
    // elements it later reads; a size change hands the array to try_allocate, whose false result
    // callers turn into a stop.
    if (a.allocated() && a.size() == n) return true;
    return hesk::try_allocate(a, n);
}
template <typename T>
bool ensure(hesk::Array<T, 2>& a, std::int64_t n1, std::int64_t n2)
{
    if (a.allocated() && a.size(1) == n1 && a.size(2) == n2) return true;
    return hesk::try_allocate(a, n1, n2);
}

template <typename T>
std::span<const T> first(const hesk::Array<T, 1>& a, std::int64_t n)
{
    // No check that n fits: callers pass counts the arrays were sized to.
    return std::span<const T>(a.data(), static_cast<std::size_t>(n));
}
template <typename T>
std::span<T> first(hesk::Array<T, 1>& a, std::int64_t n)
{
    return std::span<T>(a.data(), static_cast<std::size_t>(n));
}

// The value at mid-height of a layer when the quantity varies exponentially with height
// between its two levels: x_u exp((dz / 2) ln(x_d / x_u) / dz), the geometric mean of the
// two; levels of equal height give that mean directly.
double mid_height(double xu, double xd, double dz)
{
    // The branch only avoids 0 / 0, since the exponent's dz cancels anyway. Both branches give
    // sqrt(xu xd): xu = 100, xd = 400 gives 100 exp(0.5 ln 4) = 200.
    if (dz == 0.0) return xu * std::exp(0.5 * std::log(xd / xu));
    // Callers test absorber and aerosol values for zero first, since ln(xd / xu) needs both of one
    // sign; pressures are passed as they are.
    return xu * std::exp((dz / 2.0) * std::log(xd / xu) / dz);
}

// Convert a level column in place with a scalar conversion; as the profile forms do, the
// first failing element and every one after it hold -1. True when none failed.
template <typename F>
bool convert_column(std::int64_t n, F&& element, std::span<double> out)
{
    bool ok = true;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!ok) {
            out[k] = -1.0;
            continue;
        }
        out[k] = element(i);
        if (out[k] == -1.0) ok = false;
    }
    return ok;
}

}  // namespace

std::span<const SRT_ChannelInfo> channelinfo(const RunSRTState& s)
{
    // Model 7 uses both records, models 1 and 6 one; any other nchannelinfo gives an empty span,
    // so loops over it do nothing.
    if (s.nchannelinfo == 1) return std::span<const SRT_ChannelInfo>(s.channelinfo1.data(), 1);
    if (s.nchannelinfo == 2) return std::span<const SRT_ChannelInfo>(s.channelinfo2.data(), 2);
    return {};
}

std::int32_t get_satid_from_hesk(const HeskGlobals::SatelliteInfo& sat)
{
    // Maps platform family, sensor and platform number to the satid of kSensors. A sensor that
    // does not belong to the family gives -1, which run_srt turns into a stop; a number the family
    // has no id for stops here. Examples: family 1, sensor 5, number 16 gives 60 + 6 = 66 and
    // sensor 0 with that number 1066; family 10, sensor 5, number 2 gives 241.
    const std::int32_t family = sat.Platform_ID;
    const std::int32_t sensor = sat.Sensor_ID;
    const std::int32_t n = sat.Number;
    switch (family) {
    case 1:
        if (sensor == 5) return polar_orbiter_id(n);
        if (sensor == 0) return polar_orbiter_id(n) + 1000;
        return -1;
    case 4:
    case 12:
    case 15: {
        const HeskPlatforms::GeoFamily& f = *HeskPlatforms::geo_family(family);
        if (sensor != f.sensor_id) return -1;
        // A negative source means the family table has no id for this number.
        const std::int32_t source = HeskPlatforms::geo_source(f, n);
        if (source < 0) no_such_number();
        return source;
    }
    case 8:
        if (sensor != 14) return -1;
        // Numbers 1 and 2 give 1001 and 1002, the atsr rows of the table.
        if (n == 1 || n == 2) return 1000 + n;
        no_such_number();
    case 10:
        if (sensor != 5) return -1;
        // Numbers 1 to 3 give 240 to 242.
        if (n >= 1 && n <= 3) return 239 + n;
        no_such_number();
    case 11:
        if (sensor != 14) return -1;
        if (n == 1) return 1003;
        no_such_number();
    default:
        // The family is written to standard output before the critical stop, so the log shows
        // which value failed.
        hesk::write_log_line(hesk::units::kStdout, "Platform_ID = ", family);
        HeskErrorHandler::hesk_critical(true, "Cannot match platform ID", kRoutine, kModule);
        return -1;  // not reached
    }
}


// ---------------------------------------------------------------------------------
// Sensor tables.

void getcoeffilesnew(std::int32_t satid, std::string& sensor_id, std::string& path)
{
    // All three lookups share the coefficient directory; only the id column of the table differs.
    path = std::string(kCoefficientPath);
    sensor_id = std::string(sensor_row(satid, "getCoefFilesNew").ir);
}

void getcoeffilesnew_vis(std::int32_t satid, std::string& sensor_id, std::string& path)
{
    path = std::string(kCoefficientPath);
    sensor_id = std::string(sensor_row(satid, "getCoefFilesNew_vis").vis);
}

void getcoeffilesnew_visir(std::int32_t satid, std::span<std::string, 2> sensor_ids, std::string& path)
{
    path = std::string(kCoefficientPath);
    const SensorRow& r = sensor_row(satid, "getCoefFilesNew_visir");
    // The visible id goes first: load_sensors reads the solar irradiance of ids[0], and the runs
    // treat library sensor 0 of model 7 as the visible one.
    sensor_ids[0] = std::string(r.vis);
    sensor_ids[1] = std::string(r.pair_ir);
}

// ---------------------------------------------------------------------------------
// Level and layer data of the simple path.

void make_simple_layer_data(RunSRTState& s, const ColumnInput& c, std::int32_t& n_layers)
{
    constexpr const char* kName = "make_simple_level_data";
    // Top-level constants, held in single precision.
    const double top_p = static_cast<double>(0.005f);
    const double near = static_cast<double>(0.01f);
    const double top_t = static_cast<double>(165.0f);
    const double top_o3 = static_cast<double>(0.57f);

    const std::int32_t n = c.n_levels;
    const std::int32_t m = c.n_aerosols;
    n_layers = 0;

    // A top level is added unless some input level lies within 0.01 of the top pressure. Example:
    // a column starting at 0.01 gives |0.01 - 0.005| < 0.01, so a = 0 and the column is used as
    // given.
    std::int32_t a = 1;
    for (std::int32_t i = 0; i < n; ++i)
        if (std::abs(c.pressure[static_cast<std::size_t>(i)] - top_p) < near) a = 0;
    // The flag lives in the state, so the note appears once per state however many columns get the
    // level.
    if (a == 1 && s.printed_srt_add_level == 0) {
        say("   SRT - Adding a top level to profile");
        s.printed_srt_add_level = 1;
    }

    const std::int32_t N = n + a;
    // Arrays are remade only when the level or aerosol count differs from the stored one; the
    // layer arrays take one element fewer than the levels.
    if (N != s.stored_n_levels || m != s.stored_n_aerosols) {
        bool ok = ensure(s.level_heightarray, N) && ensure(s.level_absorberarray, N, 2) &&
                  ensure(s.level_temperaturearray, N) && ensure(s.level_pressurearray, N) &&
                  ensure(s.level_absorberarray_ppmv, N, 2) && ensure(s.level_watervapourpressure, N) &&
                  ensure(s.layer_temperature, N - 1) && ensure(s.layer_pressure, N - 1) &&
                  ensure(s.layer_absorber, N - 1, 2) && ensure(s.layer_absorber_mr, N - 1, 2) &&
                  ensure(s.layer_absorber_ppmv, N - 1, 2) && ensure(s.layer_thickness, N - 1);
        if (!ok) srt_stop(kName, "Failed to ALLOCATE level/layer arrays");
        if (m > 0) {
            if (!(ensure(s.level_aerosol, N, m) && ensure(s.layer_aerosol, N - 1, m)))
                srt_stop(kName, "Failed to ALLOCATE level/layer arrays (aerosol)");
        } else {
            if (s.level_aerosol.allocated()) s.level_aerosol.deallocate();
            if (s.layer_aerosol.allocated()) s.layer_aerosol.deallocate();
        }
        s.level_pointer_allocated = 1;
        s.layer_pointer_allocated = 1;
        s.stored_n_levels = N;
        s.stored_n_layers = N - 1;
        s.stored_n_aerosols = m;
    }

    auto& lp = s.level_pressurearray;
    auto& lt = s.level_temperaturearray;
    auto& la = s.level_absorberarray;
    if (a == 1) {
        // The added top level has fixed temperature and ozone, no water vapour and no aerosol; the
        // input levels then sit one index lower, at a + i.
        lp(1) = top_p;
        lt(1) = top_t;
        la(1, 1) = 0.0;
        la(1, 2) = top_o3;
        for (std::int32_t j = 1; j <= m; ++j) s.level_aerosol(1, j) = 0.0;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        lp(a + i) = c.pressure[k];
        lt(a + i) = c.temperature[k];
    }

    // Ozone to ppmv.
    if (c.ozone_units == 1) {
        // Ozone unit 1 is a mixing ratio converted to ppmv, unit 2 is ppmv already. Once a
        // conversion returns -1 every later level is set to -1 too, and the run stops when the
        // loop ends.
        bool ok = true;
        for (std::int32_t i = 1; i <= n; ++i) {
            const double v = ok ? Units_Conversion::mr_to_ppmv(c.ozone[static_cast<std::size_t>(i - 1)],
                                                               SRT_Atmosphere_Define::O3_ID, kNullLog)
                                : -1.0;
            la(a + i, 2) = v;
            if (v == -1.0) ok = false;
        }
        if (!ok) srt_stop(kName, "level Absorber MR to PPMV (O3)");
    } else if (c.ozone_units == 2) {
        for (std::int32_t i = 1; i <= n; ++i) la(a + i, 2) = c.ozone[static_cast<std::size_t>(i - 1)];
    } else {
        srt_stop(kName, "Error - do not understand OZONE units");
    }

    // Water vapour to g/kg.
    if (c.wv_units == 1) {
        // Water vapour unit 1 is copied as g/kg, unit 2 is ppmv converted to a mixing ratio and
        // unit 0 is relative humidity converted with each level's pressure and temperature.
        for (std::int32_t i = 1; i <= n; ++i) la(a + i, 1) = c.water_vapour[static_cast<std::size_t>(i - 1)];
    } else if (c.wv_units == 2) {
        bool ok = true;
        for (std::int32_t i = 1; i <= n; ++i) {
            const double v =
                ok ? Units_Conversion::ppmv_to_mr(c.water_vapour[static_cast<std::size_t>(i - 1)], 1, kNullLog) : -1.0;
            la(a + i, 1) = v;
            if (v == -1.0) ok = false;
        }
        if (!ok) srt_stop(kName, "level Absorber PPMV to MR (H2O)");
    } else if (c.wv_units == 0) {
        // The relative humidity is clamped in the caller's array itself, as the span is writable:
        // first to 0..100, then to max_rh. Example: 120 with max_rh 90 becomes 100, then 90.
        for (std::int32_t i = 1; i <= n; ++i) {
            double& rh = c.water_vapour[static_cast<std::size_t>(i - 1)];
            if (rh < 0.0) rh = 0.0;
            if (rh > 100.0) rh = 100.0;
            if (rh > c.max_rh) rh = c.max_rh;
        }
        bool ok = true;
        for (std::int32_t i = 1; i <= n; ++i) {
            const double v = ok ? Units_Conversion::rh_to_mr(lp(a + i), lt(a + i),
                                                             c.water_vapour[static_cast<std::size_t>(i - 1)],
                                                             std::nullopt, std::nullopt, kNullLog)
                                : -1.0;
            la(a + i, 1) = v;
            if (v == -1.0) ok = false;
        }
        if (!ok) {
            // Before the stop each level's pressure, temperature and humidity are listed, with the
            // converted value too when no top level was added.
            for (std::int32_t i = 1; i <= n; ++i) {
                const double rh = c.water_vapour[static_cast<std::size_t>(i - 1)];
                if (a == 1)
                    hesk::write_log_line(hesk::units::kStdout, lp(a + i), lt(a + i), rh);
                else
                    hesk::write_log_line(hesk::units::kStdout, lp(a + i), lt(a + i), rh, la(a + i, 1));
            }
            srt_stop(kName, a == 1 ? "level Absorber RH to MR (H2O) (1)" : "level Absorber RH to MR (H2O) (2)");
        }
    } else {
        // An unknown unit must not leave the previous column's values in place.
        srt_stop(kName, "Error - do not understand WATER VAPOUR units");
    }

    // The aerosol array is indexed (aerosol, level), and the top level keeps the zeros set above.
    for (std::int32_t j = 1; j <= m; ++j)
        for (std::int32_t i = 1; i <= n; ++i) s.level_aerosol(a + i, j) = (*c.aerosol)(j, i);

    {
        bool ok = true;
        // Vapour pressure of all N levels, the added top level included; the geopotential heights
        // below need it.
        for (std::int32_t k = 1; k <= N; ++k) {
            const double v = ok ? Units_Conversion::mr_to_pp(lp(k), la(k, 1), std::nullopt, std::nullopt, kNullLog)
                                : -1.0;
            s.level_watervapourpressure(k) = v;
            if (v == -1.0) ok = false;
        }
        if (!ok) srt_stop(kName, "level Absorber MR to PP (H2O)");
    }

    // Heights: computed for every level unless the caller gives them; with an added
    // level only that level keeps its computed height.
    auto heights = std::span<double>(s.level_heightarray.data(), static_cast<std::size_t>(N));
    // A failing height computation is only reported; the heights it left are used as they are.
    if (c.height_flag == 0 || a == 1) {
        const std::int32_t st = Geopotential::geopotential_height(
            first(std::as_const(s.level_pressurearray), N), first(std::as_const(s.level_temperaturearray), N),
            first(std::as_const(s.level_watervapourpressure), N), heights);
        if (st != Message_Handler::SUCCESS) Message_Handler::display_message(kName, "Error running Geopotential_Height.", st);
    }
    if (c.height_flag != 0)
        for (std::int32_t i = 1; i <= n; ++i) s.level_heightarray(a + i) = c.height[static_cast<std::size_t>(i - 1)];

    n_layers = N - 1;
    // Layer k lies between levels k and k + 1, level 1 being the top; dz is positive when heights
    // fall downward. Example: levels at pressures 1 and 2 give a layer pressure of sqrt(2), about
    // 1.414.
    for (std::int32_t k = 1; k <= n_layers; ++k) {
        const double dz = s.level_heightarray(k) - s.level_heightarray(k + 1);
        s.layer_pressure(k) = mid_height(lp(k), lp(k + 1), dz);
        s.layer_temperature(k) = (lt(k) + lt(k + 1)) / 2.0;
        // Only water vapour as a mixing ratio and ozone in ppmv are layered here, the two
        // get_atmosphere_structure reads; a zero at either level gives a zero layer amount.
        s.layer_absorber_mr(k, 1) =
            (la(k, 1) != 0.0 && la(k + 1, 1) != 0.0) ? mid_height(la(k, 1), la(k + 1, 1), dz) : 0.0;
        s.layer_absorber_ppmv(k, 2) =
            (la(k, 2) != 0.0 && la(k + 1, 2) != 0.0) ? mid_height(la(k, 2), la(k + 1, 2), dz) : 0.0;
        for (std::int32_t j = 1; j <= m; ++j) {
            const double u = s.level_aerosol(k, j), d = s.level_aerosol(k + 1, j);
            s.layer_aerosol(k, j) = (u != 0.0 && d != 0.0) ? mid_height(u, d, dz) : 0.0;
        }
    }
}


// ---------------------------------------------------------------------------------
// Level data of the level-profile path.

std::int32_t get_number_levels(std::int32_t n, std::span<const double> pressure, std::span<const double> height,
                               std::int32_t height_flag, double sfc_pressure, std::int32_t& count,
                               std::int32_t& status)
{
    // count is the number of levels above the surface: the level before the first one whose
    // pressure reaches the surface pressure, or all n when none does. Example: pressures 1, 10,
    // 100, 1000 with surface 950 give count 3. A column whose first pressure already reaches the
    // surface gives 0 and stops the run.
    count = n;
    if (n >= 1 && pressure[0] < sfc_pressure) {
        for (std::int32_t k = 1; k <= n; ++k)
            if (pressure[static_cast<std::size_t>(k - 1)] >= sfc_pressure) {
                count = k - 1;
                break;
            }
    } else {
        count = 0;
    }
    if (count == 0) srt_stop("get_number_levels", "Problem with finding surface");
    // With given heights a lowest kept level under 50 is dropped and status gains 8; the result is
    // always 0.
    if (height_flag == 1 && height[static_cast<std::size_t>(count - 1)] < 50.0) {
        --count;
        status += 8;
    }
    return 0;
}

void make_level_data(RunSRTState& s, const ColumnInput& c, std::int32_t& usable, std::int32_t& status)
{
    constexpr const char* kName = "make_level_data";
    const double top_p = static_cast<double>(0.005f);
    const std::int32_t n = c.n_levels;
    const auto at = [](std::int32_t k) { return static_cast<std::size_t>(k - 1); };
    usable = 1;

    // use_rharray holds a copy of the humidities, so capping below changes the copy and never the
    // caller's column; it is remade only when n changes.
    if (n != s.size_use_rh || s.allocate_use_rh == 0) {
        if (!ensure(s.use_rharray, n)) critical("Cannot allocate use_RHArray", kName);
        s.size_use_rh = n;
        s.allocate_use_rh = 1;
    }
    for (std::int32_t k = 1; k <= n; ++k) s.use_rharray(k) = c.water_vapour[at(k)];
    s.use_two_m_rh = c.two_m_rh;
    // start_level stays 1 and add_level 1 (a top level is added) unless the loop finds levels at
    // the top pressure.
    s.start_level = 1;
    s.add_level = 1;

    bool limited = false;
    // Only levels 1 to n - 1 are tested. Pressure must not decrease downward; equal neighbours
    // pass, a decrease lists the column and stops.
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        if (c.pressure[at(i)] > c.pressure[at(i + 1)]) {
            for (std::int32_t k = 1; k <= n; ++k)
                hesk::write_log_line(hesk::units::kStdout, c.pressure[at(k)], c.temperature[at(k)], c.ozone[at(k)],
                                     c.water_vapour[at(k)]);
            srt_stop(kName, "Profiles are in incorrect order (TOA first -> sfc)");
        }
        // start_level becomes the last tested level whose pressure does not exceed the top
        // pressure; a level exactly at it means no top level is added. Example: level 1 above the
        // top and level 2 equal to it give start_level 2 and add_level 0.
        if (c.pressure[at(i)] <= top_p) {
            s.start_level = i;
            if (c.pressure[at(i)] == top_p) s.add_level = 0;
        }
        // rh_action 1 rejects the whole column (usable 0, nothing built), 2 caps the copy at
        // max_rh and later adds 4 to status; any other value lets the humidity pass. The test
        // compares the water-vapour value whatever its units.
        if (c.water_vapour[at(i)] >= c.max_rh) {
            if (c.rh_action == 1) {
                usable = 0;
                return;
            }
            if (c.rh_action == 2) {
                s.use_rharray(i) = c.max_rh;
                limited = true;
            }
        }
    }
    get_number_levels(n, c.pressure, c.height, c.height_flag, c.sfc_pressure, s.end_level, status);

    const std::int32_t kept = s.end_level - s.start_level + 1;
    // Kept input levels, the optional top level and one surface level. Example: start 1, end 30
    // and an added top give 30 + 1 + 1 = 32 levels.
    s.n_level_atmosphere = kept + s.add_level + 1;
    const std::int32_t N = s.n_level_atmosphere;
    // Only level arrays are sized here; level_profile_layers sizes the layers.
    if (N != s.stored_n_levels) {
        if (!(ensure(s.level_heightarray, N) && ensure(s.level_absorberarray, N, 2) &&
              ensure(s.level_temperaturearray, N) && ensure(s.level_pressurearray, N) &&
              ensure(s.level_absorberarray_ppmv, N, 2) && ensure(s.level_watervapourpressure, N)))
            srt_stop(kName, "Error allocating level array.");
        s.level_pointer_allocated = 1;
        s.stored_n_levels = N;
    }

    auto& lp = s.level_pressurearray;
    auto& lt = s.level_temperaturearray;
    auto& la = s.level_absorberarray;
    const std::int32_t a = s.add_level;
    if (a == 1) {
        lp(1) = top_p;
        lt(1) = static_cast<double>(165.0f);
        la(1, 1) = 0.0;
        la(1, 2) = static_cast<double>(0.57f);
    }
    for (std::int32_t j = 1; j <= kept; ++j) {
        const std::int32_t i = s.start_level + j - 1;
        lp(a + j) = c.pressure[at(i)];
        lt(a + j) = c.temperature[at(i)];
        switch (c.ozone_units) {
        case 1: {
            const double v = Units_Conversion::mr_to_ppmv(c.ozone[at(i)], SRT_Atmosphere_Define::O3_ID, kNullLog);
            if (v == -1.0) srt_stop(kName, "level Absorber MR to PPMV (O3)");
            la(a + j, 2) = v;
            break;
        }
        case 2: la(a + j, 2) = c.ozone[at(i)]; break;
        default: srt_stop(kName, "Error - do not understand OZONE units");
        }
        switch (c.wv_units) {
        case 1: la(a + j, 1) = c.water_vapour[at(i)]; break;
        case 2: {
            const double v = Units_Conversion::ppmv_to_mr(c.water_vapour[at(i)], 1, kNullLog);
            if (v == -1.0) srt_stop(kName, "level Absorber PPMV to MR (H2O)");
            la(a + j, 1) = v;
            break;
        }
        case 0: {
            // The possibly capped copy is clamped to 0..100 before the conversion.
            const double rh = std::clamp(s.use_rharray(i), 0.0, 100.0);
            const double v = Units_Conversion::rh_to_mr(lp(a + j), lt(a + j), rh, std::nullopt, std::nullopt, kNullLog);
            if (v == -1.0)
                srt_stop(kName, a == 1 ? "level Absorber RH to MR (H2O) (3)" : "level Absorber RH to MR (H2O) (4)");
            la(a + j, 1) = v;
            break;
        }
        default: srt_stop(kName, "Error - do not understand WATER VAPOUR units");
        }
    }
    if (c.print_diagnostics == 1) {
        say("RH to KMOL convert ===============================================");
        for (std::int32_t j = 1; j <= kept; ++j) {
            const std::int32_t i = s.start_level + j - 1;
            hesk::write_log_line(hesk::units::kStdout, c.pressure[at(i)], c.temperature[at(i)], c.water_vapour[at(i)],
                                 la(i <= N ? i : N, 1));
        }
        say("RH to KMOL End============================================");
    }

    // The surface level.
    lp(N) = c.sfc_pressure;
    lt(N) = c.two_m_temp;
    la(N, 2) = 0.0;
    // Level N, just set from the surface pressure, the 2 m temperature and zero ozone, takes its
    // humidity from exactly one of the rh, q and td flags.
    if (c.rh_flag + c.q_flag + c.td_flag != 1)
        srt_stop(kName, "Error specifying RH/Specific Hum./Dew point - only one allowed");
    if (c.q_flag == 1) {
        // The specific humidity comes in g/kg; the mixing ratio is q / (1 - q) in kg/kg.
        const double q = c.two_m_q / 1000.0;
        // Example: 10 g/kg gives q = 0.01 and 0.01 / 0.99 × 1000, about 10.10 g/kg.
        la(N, 1) = q * (1.0 / (1.0 - q)) * 1000.0;
    } else {
        double rh = 0.0;
        if (c.td_flag == 1) {
            // Saturation vapour pressure over water in degrees Celsius.
            const auto e = [](double t) {
                return std::exp(static_cast<double>(17.62f) * t / (t + static_cast<double>(243.12f)) +
                                static_cast<double>(6.41542f));
            };
            // The dew point is taken in degrees Celsius and the 2 m temperature in kelvin; a dew
            // point equal to that temperature gives 100, and the result never exceeds 100.
            rh = std::min(100.0 * e(c.two_m_td) / e(c.two_m_temp - 273.15), 100.0);
        } else {
            rh = s.use_two_m_rh;
        }
        // The same ceiling rule as for the levels; with a dew point only the local value is
        // capped, not the stored 2 m humidity.
        if (rh >= c.max_rh) {
            if (c.rh_action == 1) {
                usable = 0;
                return;
            }
            if (c.rh_action == 2) {
                rh = c.max_rh;
                s.use_two_m_rh = c.td_flag == 1 ? s.use_two_m_rh : c.max_rh;
                limited = true;
            }
        }
        const double v = Units_Conversion::rh_to_mr(c.sfc_pressure, c.two_m_temp, rh, std::nullopt, std::nullopt, kNullLog);
        if (v == -1.0) srt_stop(kName, c.td_flag == 1 ? "level Absorber RH to MR (H2O) SFC Dew" : "level Absorber RH to MR (H2O) SFC");
        la(N, 1) = v;
    }
    // 4 is added once however many values were capped.
    if (limited) status += 4;

    for (std::int32_t k = 1; k <= N; ++k) {
        const double v = Units_Conversion::mr_to_pp(lp(k), la(k, 1), std::nullopt, std::nullopt, kNullLog);
        if (v == -1.0) srt_stop(kName, "level Absorber MR to PP (H2O)");
        s.level_watervapourpressure(k) = v;
    }

    // As in the simple path: heights are computed when a top level was added or none are given,
    // and given heights then replace those of the kept levels.
    if (a == 1 || c.height_flag == 0) {
        const std::int32_t st = Geopotential::geopotential_height(
            first(std::as_const(s.level_pressurearray), N), first(std::as_const(s.level_temperaturearray), N),
            first(std::as_const(s.level_watervapourpressure), N),
            std::span<double>(s.level_heightarray.data(), static_cast<std::size_t>(N)));
        if (st != Message_Handler::SUCCESS) Message_Handler::display_message(kName, "Error running Geopotential_Height.", st);
    }
    if (c.height_flag == 1)
        for (std::int32_t j = 1; j <= kept; ++j) s.level_heightarray(a + j) = c.height[at(s.start_level + j - 1)];
    // The surface level is put at 2, the height of the 2 m values it carries, whatever was
    // computed.
    s.level_heightarray(N) = 2.0;

    if (c.print_diagnostics == 1) {
        say("Level Out ===============================================");
        for (std::int32_t k = 1; k <= N; ++k)
            hesk::write_log_line(hesk::units::kStdout, s.level_heightarray(k), lp(k), lt(k), la(k, 2), la(k, 1));
        say("Level Out End============================================");
    }
}

// The layers of the level-profile path: 5 sublevels per layer integrated into layer
// column amounts, then converted to the units the library is given.
void level_profile_layers(RunSRTState& s, std::int32_t& status)
{
    constexpr const char* kName = "get_atmosphere_structure";
    constexpr std::int32_t kPer = 5;
    // NL is the level count make_level_data stored. Each of the NL - 1 layers gets 5 sublevels
    // sharing their ends, NS = 5 NL - 4: 32 levels give 156 sublevels.
    const std::int32_t NL = s.stored_n_levels;
    const std::int32_t NS = kPer * NL - 4;
    if (NS != s.stored_n_sublevels) {
        if (!(ensure(s.sublevel_pressure, NS) && ensure(s.sublevel_temperature, NS) &&
              ensure(s.sublevel_watervapourpressure, NS) && ensure(s.sublevel_height, NS) &&
              ensure(s.sublevel_absorber, NS, 2) && ensure(s.sublevel_absorber_ppmv, NS, 2)))
            srt_stop(kName, "Allocate Sublevel Error");
        s.stored_n_sublevels = NS;
        s.sublevel_pointer_allocated = 1;
    }
    {
        const std::int32_t st = Level_Layer_Conversion::create_sublevels(
            first(std::as_const(s.level_pressurearray), NL), first(std::as_const(s.level_temperaturearray), NL),
            s.level_absorberarray, kPer, first(s.sublevel_pressure, NS), first(s.sublevel_temperature, NS), s.sublevel_absorber);
        if (st != 0) srt_stop(kName, "Create_Sublevels Error", st);
    }
    // Water vapour goes to ppmv for the integration, ozone is already ppmv, and each sublevel's
    // vapour pressure feeds the sublevel heights.
    for (std::int32_t k = 1; k <= NS; ++k) {
        const double v = Units_Conversion::mr_to_ppmv(s.sublevel_absorber(k, 1), 1, kNullLog);
        if (v == -1.0) srt_stop(kName, "Sublevel Absorber PPMV (H2O)");
        s.sublevel_absorber_ppmv(k, 1) = v;
        s.sublevel_absorber_ppmv(k, 2) = s.sublevel_absorber(k, 2);
        const double pp =
            Units_Conversion::mr_to_pp(s.sublevel_pressure(k), s.sublevel_absorber(k, 1), std::nullopt, std::nullopt, kNullLog);
        if (pp == -1.0) srt_stop(kName, "Sublevel Water Vapour Pressure (H2O)");
        s.sublevel_watervapourpressure(k) = pp;
    }
    {
        const std::int32_t st = Geopotential::geopotential_height(
            first(std::as_const(s.sublevel_pressure), NS), first(std::as_const(s.sublevel_temperature), NS),
            first(std::as_const(s.sublevel_watervapourpressure), NS), first(s.sublevel_height, NS));
        // A failure here is reported and the run goes on.
        if (st != 0) Message_Handler::display_message(kName, "Error running Geopotential_Height (sublevels).", st);
    }
    const std::int32_t L = NL - 1;
    // ensure keeps arrays whose sizes already match, so this allocates only when the layer count
    // changes.
    if (!(ensure(s.layer_pressure, L) && ensure(s.layer_temperature, L) && ensure(s.layer_thickness, L) &&
          ensure(s.layer_absorber, L, 2) && ensure(s.layer_absorber_ppmv, L, 2) && ensure(s.layer_absorber_mr, L, 2))) {
        hesk::write_log_line(hesk::units::kStdout, "Number of layers : ", L);
        srt_stop(kName, "Allocate Layer Error");
    }
    s.layer_pointer_allocated = 1;
    s.stored_n_layers = L;
    {
        // The integration gives layer pressure, temperature and absorber amounts, which the loops
        // below convert from kmol.
        const std::int32_t st = Level_Layer_Conversion::integrate_sublevels(
            first(std::as_const(s.sublevel_height), NS), first(std::as_const(s.sublevel_pressure), NS),
            first(std::as_const(s.sublevel_temperature), NS), s.sublevel_absorber_ppmv, kPer, 1,
            first(s.layer_pressure, L), first(s.layer_temperature, L), s.layer_absorber);
        if (st != 0) srt_stop(kName, "Integrate sublevel Error", st);
    }
    for (std::int32_t k = 1; k <= L; ++k) {
        s.layer_thickness(k) = s.level_heightarray(k) - s.level_heightarray(k + 1);
        // Thickness comes from the level heights, level k above k + 1, and is raised to at least
        // 5; status gains 2 for each layer raised, so three thin layers add 6.
        if (s.layer_thickness(k) < 5.0) {
            s.layer_thickness(k) = 5.0;
            status += 2;
        }
    }
    for (std::int32_t k = 1; k <= L; ++k) {
        // Ozone's conversion takes the layer's water vapour in ppmv; water vapour then also goes
        // to a mixing ratio, the form get_atmosphere_structure hands the library.
        const double wv = Units_Conversion::kmol_to_ppmv(s.layer_pressure(k), s.layer_temperature(k), s.layer_thickness(k),
                                                         s.layer_absorber(k, 1), std::nullopt, kNullLog);
        if (wv == -1.0) srt_stop(kName, "layer Absorber KMOL to PPMV (H2O)");
        s.layer_absorber_ppmv(k, 1) = wv;
        const double o3 = Units_Conversion::kmol_to_ppmv(s.layer_pressure(k), s.layer_temperature(k),
                                                         s.layer_thickness(k), s.layer_absorber(k, 2), wv, kNullLog);
        if (o3 == -1.0) srt_stop(kName, "layer Absorber KMOL to PPMV (O3)");
        s.layer_absorber_ppmv(k, 2) = o3;
        const double mr = Units_Conversion::ppmv_to_mr(wv, 1, kNullLog);
        if (mr == -1.0) srt_stop(kName, "layer Absorber PPMV to MR (H2O)");
        s.layer_absorber_mr(k, 1) = mr;
    }
}

// ---------------------------------------------------------------------------------
// The library atmosphere.

void get_atmosphere_structure(RunSRTState& s, const ColumnInput& c, std::int32_t& status,
                              std::int32_t finite_difference)
{
    constexpr const char* kName = "get_atmosphere_structure";
    status = 0;
    // Up to 8 aerosols and at least 2 levels, or the run stops.
    if (c.n_aerosols < 0 || c.n_aerosols > 8 || c.n_levels < 2) srt_stop(kName, "Column counts out of range");

    std::int32_t L = 0;
    std::int32_t m = c.n_aerosols;
    // use_level_profile 0 takes the simple layer path; any other value the level-profile path,
    // which can reject the column.
    if (c.use_level_profile == 0) {
        make_simple_layer_data(s, c, L);
    } else {
        std::int32_t usable = 1;
        make_level_data(s, c, usable, status);
        if (usable == 0) {
            // A rejected column returns before the library atmosphere is touched, with
            // run_atmosphere_allocate as the caller left it.
            status = -1;
            return;
        }
        level_profile_layers(s, status);
        L = s.stored_n_layers;
        m = 0;  // this path builds no layer aerosol amounts
    }

    // Finite difference needs three atmosphere records, one for each of its runs; the K-matrix run
    // needs one.
    const std::int32_t records = finite_difference != 0 ? 3 : 1;
    // Records are remade only when the layer, record or aerosol count changes; each record is
    // destroyed before the array is released.
    if (L != s.atmosphere_n_layers || records != s.atmosphere_n_records || m != s.atmosphere_n_aerosols ||
        s.atmosphere_allocated == 0) {
        if (s.atmosphere_allocated == 1) {
            for (std::int64_t r = 1; r <= s.atmosphere.size(); ++r)
                SRT_Atmosphere_Define::srt_atmosphere_destroy(s.atmosphere(r));
            s.atmosphere.deallocate();
            s.atmosphere_allocated = 0;
        }
        if (!hesk::try_allocate(s.atmosphere, records))
            srt_stop(kName, records == 3 ? "Error allocating SRT Atmosphere(3) structure"
                                         : "Error allocating SRT Atmosphere(1) structure");
        for (std::int32_t r = 1; r <= records; ++r)
            SRT_Atmosphere_Define::srt_atmosphere_create(s.atmosphere(r), L, 2, 0, m);
        for (std::int32_t r = 1; r <= records; ++r)
            if (!SRT_Atmosphere_Define::srt_atmosphere_associated(s.atmosphere(r)))
                srt_stop(kName, "Error allocating SRT Atmosphere structure");
        s.atmosphere_n_layers = L;
        s.atmosphere_n_records = records;
        s.atmosphere_n_aerosols = m;
        s.atmosphere_allocated = 1;
    }

    // Only record 1 is filled; run_srt_model_fd copies it into records 2 and 3.
    SRT_Atmosphere& atm = s.atmosphere(1);
    atm.Absorber_ID(1) = SRT_Atmosphere_Define::H2O_ID;
    atm.Absorber_ID(2) = SRT_Atmosphere_Define::O3_ID;
    atm.Absorber_Units(1) = SRT_Atmosphere_Define::MASS_MIXING_RATIO_UNITS;
    atm.Absorber_Units(2) = SRT_Atmosphere_Define::VOLUME_MIXING_RATIO_UNITS;
    // Level_Pressure counts from 0 at the top: L layers have L + 1 level pressures. Example: L = 3
    // fills Level_Pressure(0..3) from level pressures 1..4.
    for (std::int32_t k = 0; k <= L; ++k) atm.Level_Pressure(k) = s.level_pressurearray(k + 1);
    for (std::int32_t k = 1; k <= L; ++k) {
        atm.Pressure(k) = s.layer_pressure(k);
        atm.Temperature(k) = s.layer_temperature(k);
        // Absorber 1 is water vapour as a mass mixing ratio and absorber 2 ozone in ppmv, matching
        // the ids and units set above.
        atm.Absorber(k, 1) = s.layer_absorber_mr(k, 1);
        atm.Absorber(k, 2) = s.layer_absorber_ppmv(k, 2);
    }
    for (std::int32_t i = 1; i <= m; ++i) {
        auto& aer = atm.Aerosol(i);
        const std::int32_t type = c.aerosol_type[static_cast<std::size_t>(i - 1)];
        // A type outside 1 to 8 is given as 0; every layer gets the aerosol's one radius.
        aer.Type = (type >= 1 && type <= 8) ? type : 0;
        for (std::int32_t k = 1; k <= L; ++k) {
            aer.Effective_Radius(k) = c.aerosol_radius[static_cast<std::size_t>(i - 1)];
            aer.Concentration(k) = s.layer_aerosol(k, i);
        }
    }
    // init_srt stops unless this flag is set, so the library records are never made before the
    // atmosphere whose layer count they take.
    s.run_atmosphere_allocate = 1;
}

// ---------------------------------------------------------------------------------
// Library set-up and release.

namespace {

constexpr const char* kInit = "Init_SRT";

// Load the sensors of the model: ids, the library, the solar irradiance of a visible
// sensor (read before the library's status is looked at).
void load_sensors(RunSRTState& s, std::int32_t satid, std::int32_t rtm_id, std::int32_t year, std::int32_t month,
                  std::int32_t day)
{
    std::string path;
    SRT_LifeCycle::Init_Options opt;
    opt.EmisCoeff_File = kEmissivityFile;
    std::int32_t status = 0;
    // Model 1 loads the infrared id, model 6 the visible id, model 7 the pair; any other model
    // loads nothing and leaves status 0 and nchannelinfo as they were.
    if (rtm_id == 1 || rtm_id == 6) {
        std::array<std::string, 1> ids;
        if (rtm_id == 1)
            getcoeffilesnew(satid, ids[0], path);
        else
            getcoeffilesnew_vis(satid, ids[0], path);
        opt.File_Path = path;
        status = SRT_LifeCycle::srt_init(s.coeffs, ids, std::span(s.channelinfo1.data(), 1), opt);
        s.nchannelinfo = 1;
        // Model 6 reads the irradiance of its only, visible sensor.
        if (rtm_id == 6) get_solar_irradiance(ids[0], path, year, month, day, s.srt_solar_irradiance);
    } else if (rtm_id == 7) {
        std::array<std::string, 2> ids;
        getcoeffilesnew_visir(satid, ids, path);
        opt.File_Path = path;
        status = SRT_LifeCycle::srt_init(s.coeffs, ids, std::span(s.channelinfo2.data(), 2), opt);
        s.nchannelinfo = 2;
        get_solar_irradiance(ids[0], path, year, month, day, s.srt_solar_irradiance);
    }
    s.init_status = status;
    if (status != 0) srt_stop(kInit, "Error initialzing RTM", status);
}

// Channel offsets: the job numbers an AVHRR infrared channel one above its sensor
// channel number. Model 7 has them for the first three infrared channels, positions 4
// to 6 of the combined list, where those positions exist.
void set_offsets(RunSRTState& s, std::int32_t satid, std::int32_t rtm_id, std::int32_t total)
{
    if (!ensure(s.channelinfooffset, total)) critical("Cannot allocate ChannelInfoOffset", kInit);
    // Offsets start at 0; only the AVHRR ids get any. Example: with model 1, sensor channel 3 then
    // serves job channel 4.
    s.channelinfooffset.fill(0);
    if (!is_avhrr(satid)) return;
    if (rtm_id == 1) s.channelinfooffset.fill(1);
    if (rtm_id == 7)
        for (std::int32_t p = 4; p <= std::min(6, total); ++p) s.channelinfooffset(p) = 1;
}

// Which sensor channels the job uses. On re-initialisation the channel index is listed
// as the channel's number.
void list_channels(const RunSRTState& s, std::int32_t n_channels, std::span<const std::int32_t> channels,
                   bool first_init)
{
    // p numbers the library channels across both records, the way channelinfooffset is indexed. A
    // job channel is matched when it equals the key plus the offset; one listed twice prints two
    // USED lines.
    std::int32_t p = 0;
    for (const SRT_ChannelInfo& ci : channelinfo(s)) {
        for (std::int32_t i = 1; i <= ci.n_Channels; ++i) {
            ++p;
            const std::int32_t off = p <= s.channelinfooffset.size() ? s.channelinfooffset(p) : 0;
            const std::int32_t key = first_init ? ci.Sensor_Channel(i) : ci.Channel_Index(i);
            bool used = false;
            for (std::int32_t j = 1; j <= n_channels; ++j) {
                const std::int32_t ch = channels[static_cast<std::size_t>(j - 1)];
                if (key + off != ch) continue;
                used = true;
                if (first_init)
                    say("     USED : Position : " + hesk::fmt::I(j, 2) + " Sensor Channel : " +
                        hesk::fmt::I(ci.Sensor_Channel(i), 2) + " (Channel index : " + hesk::fmt::I(ch, 2) + ")");
                else
                    say("     USED : Sensor Channel : " + hesk::fmt::I(ci.Sensor_Channel(i), 2) +
                        " (Channel index : " + hesk::fmt::I(ci.Channel_Index(i), 2) + ")");
            }
            // An unused channel is listed with its position in the record on the first init and
            // its channel index after.
            if (!used)
                say(" NOT USED : Sensor Channel : " + hesk::fmt::I(ci.Sensor_Channel(i), 2) + " (Channel index : " +
                    hesk::fmt::I(first_init ? i : ci.Channel_Index(i), 2) + ")");
        }
    }
}

void destroy_results(RunSRTState& s)
{
    // Each element holds library-side records, so each is destroyed before its array is released;
    // both result arrays and the Jacobian atmospheres go.
    for (auto* a : {&s.rtsolution, &s.rtsolution_k})
        if (a->allocated()) {
            for (std::int64_t i = 0; i < a->size(); ++i) SRT_RTSolution_Define::srt_rtsolution_destroy(a->data()[i]);
            a->deallocate();
        }
    if (s.atmosphere_k.allocated()) {
        for (std::int64_t i = 0; i < s.atmosphere_k.size(); ++i)
            SRT_Atmosphere_Define::srt_atmosphere_destroy(s.atmosphere_k.data()[i]);
        s.atmosphere_k.deallocate();
    }
}

void make_rtsolution(hesk::Array<SRT_RTSolution, 2>& a, std::int32_t total, std::int32_t cols, std::int32_t layers,
                     const char* lacking)
{
    // total channels by cols profiles; each element gets `layers` layers, and any not associated
    // afterwards stops the run with `lacking`.
    if (!hesk::try_allocate(a, total, cols)) srt_stop(kInit, "Error allocating RTSolution structure array");
    for (std::int64_t i = 0; i < a.size(); ++i) SRT_RTSolution_Define::srt_rtsolution_create(a.data()[i], layers);
    for (std::int64_t i = 0; i < a.size(); ++i)
        if (!SRT_RTSolution_Define::srt_rtsolution_associated(a.data()[i])) srt_stop(kInit, lacking);
}

void make_results(RunSRTState& s, std::int32_t total, std::int32_t n_aerosols, bool fd, bool first_init)
{
    // A finite-difference state has 3 result columns and no K records; a K-matrix state has one
    // column plus the K seeds and Jacobian atmospheres. The counts stored last let init_srt tell
    // when to remake them.
    make_rtsolution(s.rtsolution, total, fd ? 3 : 1, s.stored_n_layers,
                    "Error allocating RTSolution structure array (optical depth)");
    if (!fd) {
        make_rtsolution(s.rtsolution_k, total, 1, s.stored_n_layers,
                        "Error allocating RTSolution_K structure array (optical depth)");
        if (!hesk::try_allocate(s.atmosphere_k, total, 1)) {
            if (first_init) hesk::write_log_line(hesk::units::kStdout, 1);
            srt_stop(kInit, first_init ? "Error allocating Atmosphere_K(1) structure array"
                                       : "Error allocating Atmosphere_K(2) structure array");
        }
        // Each Jacobian atmosphere takes the result layer count and n_aerosols; any not associated
        // stops the run.
        for (std::int64_t i = 0; i < s.atmosphere_k.size(); ++i)
            SRT_Atmosphere_Define::srt_atmosphere_create(s.atmosphere_k.data()[i], s.stored_n_layers, 2, 0, n_aerosols);
        for (std::int64_t i = 0; i < s.atmosphere_k.size(); ++i)
            if (!SRT_Atmosphere_Define::srt_atmosphere_associated(s.atmosphere_k.data()[i]))
                srt_stop(kInit, "Error allocating SRT Atmosphere_K structure");
    }
    s.n_layers_rtsolution = s.stored_n_layers;
    s.n_aerosols_k = n_aerosols;
}

void make_surface_k(RunSRTState& s, std::int32_t total)
{
    // Elements start as default surface records.
    if (s.surface_k.allocated()) s.surface_k.deallocate();
    if (!hesk::try_allocate(s.surface_k, total, 1)) srt_stop(kInit, "Error allocating Surface_K structure array");
}

void make_options(RunSRTState& s, std::int32_t total, bool fd)
{
    // Each record of the mode's options array is remade for total channels with emissivity input
    // switched on.
    auto& opts = fd ? s.srt_options_fd : s.srt_options;
    for (std::int64_t i = 1; i <= opts.size(); ++i) {
        SRT_Options_Define::srt_options_destroy(opts(i));
        SRT_Options_Define::srt_options_create(opts(i), total);
        opts(i).Use_Emissivity = true;
    }
}

}  // namespace

void init_srt(RunSRTState& s, std::int32_t satid, std::int32_t n_channels, std::span<const std::int32_t> channels,
              std::int32_t emissivity_switch, std::int32_t rtm_id, std::int32_t year, std::int32_t month,
              std::int32_t day, std::int32_t n_aerosols, std::int32_t finite_difference)
{
    // Must follow get_atmosphere_structure for the same column. The first call loads the sensors
    // and makes every record; later calls reload only on a new satid, stop on a new model id, and
    // remake only what a change of channel count, layer count, aerosol count or run mode makes
    // stale.
    const bool fd = finite_difference != 0;
    if (s.run_atmosphere_allocate != 1) srt_stop(kInit, "Must run get_atmosphere_structure before this routine");
    if (n_channels < 0 || static_cast<std::size_t>(n_channels) > channels.size())
        critical("Channel count exceeds the channel list", kInit);

    if (s.srt_init_stored == 0) {
        load_sensors(s, satid, rtm_id, year, month, day);
        const std::int32_t total = SRT_ChannelInfo_Define::n_channels(channelinfo(s));
        s.stored_n_channels = total;
        set_offsets(s, satid, rtm_id, total);
        say(" Total Number of channels : " + hesk::fmt::I(total, 3));
        say(" Using channels : ");
        list_channels(s, n_channels, channels, true);
        if (!ensure(s.channel_output_bt, total)) srt_stop(kInit, "Error allocating Channel_output_BT array");
        // Every channel starts as a brightness-temperature output; the runs set the flags per
        // sensor.
        s.channel_output_bt.fill(1);
        destroy_results(s);
        make_results(s, total, n_aerosols, fd, true);
        if (!fd) make_surface_k(s, total);
        if (emissivity_switch == 1) make_options(s, total, fd);
        s.stored_satid = satid;
        s.stored_rtm_id = rtm_id;
        s.srt_init_stored = 1;
        s.records_finite_difference = fd ? 1 : 0;
        return;
    }

    // One saved state serves one set of sensors.
    if (rtm_id != s.stored_rtm_id)
        critical("A second SRT model in one job is not supported: the SRT state holds the sensors of model " +
                     std::to_string(s.stored_rtm_id),
                 kInit);

    // A new satellite: the library is destroyed and loaded again for the same model.
    if (satid != s.stored_satid) {
        // The records handed to srt_destroy are those of the sensors loaded before.
        const std::int32_t st = SRT_LifeCycle::srt_destroy(
            s.coeffs, s.nchannelinfo == 2 ? std::span(s.channelinfo2.data(), 2) : std::span(s.channelinfo1.data(), 1));
        if (st != 0) srt_stop(kInit, "Error destroying SRT", st);
        load_sensors(s, satid, rtm_id, year, month, day);
        s.stored_satid = satid;
        // The offsets belong to the new satellite and its channel count.
        set_offsets(s, satid, rtm_id, SRT_ChannelInfo_Define::n_channels(channelinfo(s)));
        say("");
        say(" Using channels : ");
        list_channels(s, n_channels, channels, false);
    }

    const std::int32_t total = SRT_ChannelInfo_Define::n_channels(channelinfo(s));
    // A changed channel count resizes the per-channel arrays; n_layers_rtsolution 0 forces the
    // result records below to be remade too.
    if (total != s.stored_n_channels) {
        if (!ensure(s.channel_output_bt, total)) srt_stop(kInit, "Error allocating Channel_output_BT array");
        s.channel_output_bt.fill(1);
        if (!fd) make_surface_k(s, total);
        if (emissivity_switch == 1) make_options(s, total, fd);
        s.stored_n_channels = total;
        s.n_layers_rtsolution = 0;
    }
    // Records made for the other mode (a K-matrix state asked for a finite-difference
    // run, or the reverse) are made again for this one, so that no run reaches a result
    // column or Jacobian record that was never made.
    const bool mode_changed = s.records_finite_difference != (fd ? 1 : 0);
    if (mode_changed) {
        if (fd) {
            // A finite-difference run uses no surface Jacobians, so they are released; a K-matrix
            // run gets them back.
            if (s.surface_k.allocated()) s.surface_k.deallocate();
        } else {
            make_surface_k(s, total);
        }
        if (emissivity_switch == 1) make_options(s, total, fd);
    }
    // Results are remade on a mode change, when this column's layer count differs from theirs, or
    // in K-matrix mode when the aerosol count differs.
    if (mode_changed || s.n_layers_rtsolution != s.stored_n_layers || (!fd && s.n_aerosols_k != n_aerosols)) {
        destroy_results(s);
        make_results(s, total, n_aerosols, fd, false);
    }
    s.records_finite_difference = fd ? 1 : 0;
}

void get_solar_irradiance(const std::string& sensor_id, const std::string& path, std::int32_t year,
                          std::int32_t month, std::int32_t day, hesk::Array<float, 1>& irradiance)
{
    constexpr const char* kName = "Get_Solar_Irradiance";
    // Any earlier irradiance is released first, so the array always has the new file's channel
    // count.
    if (irradiance.allocated()) irradiance.deallocate();
    // Directory, sensor id and suffix are joined with no separator, so path must end with its own
    // separator.
    const std::string file = path + sensor_id + ".SpcCoeff.bin";
    SpcCoeff_Define::SpcCoeff sc;
    const std::int32_t st = SpcCoeff_Binary_IO::read_spccoeff_binary(file, sc);
    if (st != 0) srt_stop(kName, "Cannot read SpcCoeff file", st);
    const double au_ratio2 = SRT_GeometryInfo::compute_au_ratio2(year, month, day);
    if (!hesk::try_allocate(irradiance, sc.n_Channels)) srt_stop(kName, "Cannot Allocate output array");
    // Each channel's irradiance is scaled by the date's factor from compute_au_ratio2 and stored
    // in single precision; output_value indexes it by the sensor's channel position.
    for (std::int32_t k = 1; k <= sc.n_Channels; ++k)
        irradiance(k) = static_cast<float>(sc.Solar_Irradiance(k) * au_ratio2);
    // A failed release of the read structure also stops the run.
    if (SpcCoeff_Define::destroy_spccoeff(sc) != 0) srt_stop(kName, "Cannot destroy SpcCoeff struct");
}

std::int32_t deallocate_srt(RunSRTState& s, const HeskGlobals::RtmSlot& model)
{
    // Only 1 or 2 records can be handed to srt_destroy; any other nchannelinfo means load_sensors
    // loaded no sensors.
    if (s.nchannelinfo == 1 || s.nchannelinfo == 2) {
        auto ci = s.nchannelinfo == 2 ? std::span(s.channelinfo2.data(), 2) : std::span(s.channelinfo1.data(), 1);
        // Only a library that was loaded is destroyed.
        if (s.srt_init_stored == 1 && SRT_LifeCycle::srt_destroy(s.coeffs, ci) != 0)
            critical("SRT_Destroy failed", "Deallocate_SRT");
    }
    if (model.Option == 1) SRT_Options_Define::srt_options_destroy(s.srt_options(1));
    destroy_results(s);
    if (s.atmosphere.allocated()) {
        for (std::int64_t r = 1; r <= s.atmosphere.size(); ++r)
            SRT_Atmosphere_Define::srt_atmosphere_destroy(s.atmosphere(r));
    }

    // Everything else goes back to the start state too; nchannelinfo keeps its value.
    const std::int32_t keep = s.nchannelinfo;
    s = RunSRTState{};
    s.nchannelinfo = keep;
    return 0;
}

// ---------------------------------------------------------------------------------
// The K-matrix and finite-difference runs.

namespace {

// Degrees to radians and radians to degrees.
constexpr double kDeg = 0.017453292519943295;
constexpr double kRad = 57.29577951308232;

// The column as it enters the atmosphere construction, when diagnostics are asked for.
void print_column(const ColumnInput& c)
{
    hesk::write_log_line(hesk::units::kStdout, "Before layer creation : ", c.n_levels);
    for (std::int32_t k = 0; k < c.n_levels; ++k) {
        const auto i = static_cast<std::size_t>(k);
        say(hesk::fmt::F(c.height[i], 12, 3) + " " + hesk::fmt::F(c.pressure[i], 7, 1) + " " +
            hesk::fmt::F(c.temperature[i], 7, 2) + " " + hesk::fmt::E(c.ozone[i], 9, 3) + " " +
            hesk::fmt::F(c.water_vapour[i], 8, 3));
    }
}

// The viewing geometry of a run: the sensor zenith angle capped at 65 degrees; with the
// solar term the scan angle from the satellite height and the sun's angles, without it
// the sun below the horizon.
SRT_Geometry_Define::SRT_Geometry model_geometry(const ModelRunInput& in)
{
    SRT_Geometry_Define::SRT_Geometry geo;
    // The zenith is capped: 70 degrees is run as 65, and the secant of the outputs uses the capped
    // angle.
    const double z = std::min(in.satza, 65.0);
    SRT_Geometry_Define::SRT_Geometry_Values gv;
    if (in.solar_flag == 1 || in.rtm_id == 6 || in.rtm_id == 7) {
        const double H = in.sat_height;
        // For a positive satellite height the sine ratio stays below sin z, so the scan angle is
        // smaller than the zenith angle; z = 0 gives 0.
        gv.Sensor_Scan_Angle = std::asin(H * std::sin(kDeg * z) / (H + 6370.0)) * kRad;
        gv.Sensor_Zenith_Angle = z;
        gv.Sensor_Azimuth_Angle = 0.0;
        gv.Source_Zenith_Angle = in.solza;
        gv.Source_Azimuth_Angle = in.relaz;
    } else {
        gv.Sensor_Zenith_Angle = z;
        gv.Source_Zenith_Angle = 180.0;
    }
    gv.Year = in.year;
    gv.Month = in.month;
    gv.Day = in.day;
    SRT_Geometry_Define::srt_geometry_setvalue(geo, gv);
    return geo;
}

// The all-water surface of a run at temperature sst.
SRT_Surface water_surface(const ModelRunInput& in, double sst)
{
    SRT_Surface sfc;
    sfc.Land_Coverage = 0.0;
    sfc.Water_Coverage = 1.0;
    sfc.Snow_Coverage = 0.0;
    sfc.Ice_Coverage = 0.0;
    sfc.Water_Type = 1;
    sfc.Water_Temperature = sst;
    sfc.Wind_Speed = in.wind_speed;
    sfc.Wind_Direction = 0.0;
    sfc.Salinity = 35.0;
    return sfc;
}

// Emissivities of an options record: each library channel takes that of the model
// channel it serves (the last match); a channel the model does not use keeps the usual
// sea value.
void fill_emissivities(const RunSRTState& s, const ModelRunInput& in, SRT_Options_Define::SRT_Options& opt)
{
    std::int32_t p = 0;
    for (const SRT_ChannelInfo& info : channelinfo(s))
        for (std::int32_t cc = 1; cc <= info.n_Channels; ++cc) {
            ++p;
            std::int32_t l = 0;
            for (std::int32_t m = 1; m <= in.n_channels; ++m)
                if (info.Sensor_Channel(cc) + s.channelinfooffset(p) == in.channels[static_cast<std::size_t>(m - 1)])
                    l = m;
            // Positions past the options record's channel count are skipped; a matched model
            // channel with no emissivity value gets 0.98 as well.
            if (p <= opt.n_Channels)
                opt.Emissivity(p) = l > 0 && static_cast<std::size_t>(l) <= in.emissivity.size()
                                        ? in.emissivity[static_cast<std::size_t>(l - 1)]
                                        : 0.98;
        }
}

// Whether library channel `sensor`'s channels deliver a radiance (the visible sensor of
// models 6 and 7) or a brightness temperature.
bool visible_sensor(std::int32_t rtm_id, std::size_t sensor) { return rtm_id == 6 || (rtm_id == 7 && sensor == 0); }

// The output quantity of library channel p (channel cc of sensor `sensor`): its
// brightness temperature, or for a radiance channel of the first sensor its radiance
// over the solar irradiance, else its radiance.
double output_value(const RunSRTState& s, std::size_t sensor, std::int32_t cc, std::int32_t p, const SRT_RTSolution& r)
{
    // A channel flagged for brightness temperature returns it whatever its sensor.
    if (s.channel_output_bt(p) != 0) return r.Brightness_Temperature;
    // Only sensor 0, the visible sensor of models 6 and 7, is divided by the irradiance, taken at
    // its channel number cc; past the end of the irradiance list plain radiance is returned.
    if (sensor == 0 && cc <= s.srt_solar_irradiance.size()) return r.Radiance / s.srt_solar_irradiance(cc);
    return r.Radiance;
}

// Radiance, slant optical depth, surface emissivity and path radiance of model channel
// o + 1 from the result r of its library channel.
void write_channel_outputs(const RunSRTState& s, const SRT_RTSolution& r, double secant, const ModelRunOutput& out,
                           std::size_t o)
{
    // Example: a secant of 2 and layer depths 0.1 and 0.2 give a slant optical depth of 0.6;
    // layers are summed only as far as both counts reach.
    const std::int32_t layers = std::max(s.stored_n_layers, 1);
    out.rad[o] = r.Radiance;
    double tau = 0.0;
    for (std::int32_t k = 1; k <= std::min<std::int64_t>(layers, r.Layer_Optical_Depth.size()); ++k)
        tau += secant * r.Layer_Optical_Depth(k);
    out.opt_depth[o] = tau;
    out.sfc_emiss[o] = r.Surface_Emissivity;
    // Path radiance is filled only when the caller gives a span for it; run_srt gives none.
    if (out.path_radiance)
        (*out.path_radiance)[o] = r.Up_Radiance + (1.0 - out.sfc_emiss[o]) * r.Down_Radiance * std::exp(-out.opt_depth[o]);
}

// Calls f(o, sensor, cc, p) for every library channel p (channel cc of sensor `sensor`)
// that serves model channel o + 1, model channels in order, library channels in order.
template <typename F>
void for_each_match(const RunSRTState& s, const ModelRunInput& in, F&& f)
{
    const auto ci = channelinfo(s);
    for (std::int32_t l = 1; l <= in.n_channels; ++l) {
        const auto o = static_cast<std::size_t>(l - 1);
        std::int32_t p = 0;
        for (std::size_t sensor = 0; sensor < ci.size(); ++sensor)
            for (std::int32_t cc = 1; cc <= ci[sensor].n_Channels; ++cc) {
                ++p;
                // A model channel served by two library channels calls f twice, so the later
                // library channel's values remain.
                if (ci[sensor].Sensor_Channel(cc) + s.channelinfooffset(p) == in.channels[o]) f(o, sensor, cc, p);
            }
    }
}

}  // namespace

std::int32_t run_srt_model(RunSRTState& s, const ColumnInput& c, const ModelRunInput& in, const ModelRunOutput& out,
                           std::int32_t& atmosphere_status)
{
    if (in.n_channels == 0)
        critical("No filters included for RTM calculation", "Run_SRT_Model");
    if (in.print_diagnostics == 1) print_column(c);

    atmosphere_status = 0;
    // Cleared so that init_srt only accepts a state whose atmosphere was built for this column.
    s.run_atmosphere_allocate = 0;
    get_atmosphere_structure(s, c, atmosphere_status, 0);
    // A column rejected by the level-profile path returns with status -1 and leaves the outputs
    // unwritten; run_srt then zeroes the slot's values.
    if (atmosphere_status == -1) return 0;

    // The aerosol count is the atmosphere's: 0 on the level-profile path.
    init_srt(s, in.satid, in.n_channels, in.channels, in.emissivity_switch, in.rtm_id, in.year, in.month, in.day,
             s.atmosphere_n_aerosols, 0);

    const SRT_Geometry_Define::SRT_Geometry geo = model_geometry(in);
    const SRT_Surface sfc = water_surface(in, in.sst);
    const auto ci = channelinfo(s);
    if (in.emissivity_switch == 1) fill_emissivities(s, in, s.srt_options(1));

    // Seeds: radiance for visible channels, brightness temperature for infrared ones.
    {
        std::int32_t p = 0;
        for (std::size_t sensor = 0; sensor < ci.size(); ++sensor)
            for (std::int32_t cc = 1; cc <= ci[sensor].n_Channels; ++cc) {
                ++p;
                const bool visible = visible_sensor(in.rtm_id, sensor);
                s.rtsolution_k(p, 1).Radiance = visible ? 1.0 : 0.0;
                s.rtsolution_k(p, 1).Brightness_Temperature = visible ? 0.0 : 1.0;
                s.channel_output_bt(p) = visible ? 0 : 1;
                // For model 7 the forward records of the second, infrared sensor are not seeded;
                // every other channel's forward record gets the same seed as its K record.
                if (!(in.rtm_id == 7 && sensor == 1)) {
                    s.rtsolution(p, 1).Radiance = s.rtsolution_k(p, 1).Radiance;
                    s.rtsolution(p, 1).Brightness_Temperature = s.rtsolution_k(p, 1).Brightness_Temperature;
                }
            }
    }

    // Jacobian records are cleared before each run, so each run starts from zero Jacobians.
    for (std::int64_t i = 0; i < s.atmosphere_k.size(); ++i)
        SRT_Atmosphere_Define::srt_atmosphere_zero(s.atmosphere_k.data()[i]);
    for (std::int64_t i = 0; i < s.surface_k.size(); ++i) SRT_Surface_Define::srt_surface_zero(s.surface_k.data()[i]);

    std::optional<std::span<const SRT_Options_Define::SRT_Options>> opts;
    if (in.emissivity_switch == 1) opts = std::span<const SRT_Options_Define::SRT_Options>(s.srt_options.data(), 1);
    // One profile, surface and geometry; the forward results land in column 1 of rtsolution and
    // the Jacobians in atmosphere_k and surface_k, one record per library channel.
    s.error_status = SRT_K_Matrix_Module::srt_k_matrix(
        s.coeffs, std::span<const SRT_Atmosphere>(s.atmosphere.data(), 1), std::span<const SRT_Surface>(&sfc, 1),
        s.rtsolution_k, std::span<const SRT_Geometry_Define::SRT_Geometry>(&geo, 1), ci, s.atmosphere_k, s.surface_k,
        s.rtsolution, opts);
    if (s.error_status != 0) srt_stop("run_SRT_Model", "Error in SRT Forward Model", s.error_status);

    // Example: a 60 degree zenith gives a secant of 2.
    const double secant = 1.0 / std::cos(kDeg * geo.Sensor_Zenith_Angle);
    for_each_match(s, in, [&](std::size_t o, std::size_t sensor, std::int32_t cc, std::int32_t p) {
        const SRT_RTSolution& r = s.rtsolution(p, 1);
        out.bt[o] = output_value(s, sensor, cc, p, r);
        write_channel_outputs(s, r, secant, out, o);
    });
    return 0;
}

std::int32_t run_srt_model_fd(RunSRTState& s, const ColumnInput& c, const ModelRunInput& in,
                              const ModelRunOutput& out, std::span<double> out_dbtdsst,
                              std::span<double> out_dbtdtcwv, std::int32_t& atmosphere_status)
{
    if (in.n_channels == 0)
        critical("No filters included for RTM calculation", "Run_SRT_Model");
    if (out_dbtdsst.size() < static_cast<std::size_t>(in.n_channels) ||
        out_dbtdtcwv.size() < static_cast<std::size_t>(in.n_channels))
        critical("Derivative arrays shorter than the channel list", "Run_SRT_Model");
    if (in.print_diagnostics == 1) print_column(c);

    atmosphere_status = 0;
    s.run_atmosphere_allocate = 0;
    get_atmosphere_structure(s, c, atmosphere_status, 1);
    if (atmosphere_status == -1) return 0;

    // Profiles 2 and 3 from profile 1, refilled at every call: the same column, with
    // every layer's water vapour scaled in profile 3. The records share their sizes.
    const SRT_Atmosphere& a1 = s.atmosphere(1);
    for (std::int32_t i = 2; i <= 3; ++i) {
        SRT_Atmosphere& ai = s.atmosphere(i);
        // Record 2 is an exact copy, its change being the warmer surface; record 3 has each
        // layer's water vapour multiplied by tcwv_tan_linear_ratio.
        const double f = i == 3 ? tcwv_tan_linear_ratio : 1.0;
        for (std::int32_t j = 1; j <= std::min(a1.n_Absorbers, ai.n_Absorbers); ++j) {
            ai.Absorber_ID(j) = a1.Absorber_ID(j);
            ai.Absorber_Units(j) = a1.Absorber_Units(j);
        }
        // Aerosols are copied up to the smallest of the column's and both records' counts; on the
        // level-profile path that count is 0.
        const std::int32_t na = std::min({c.n_aerosols, a1.n_Aerosols, ai.n_Aerosols});
        for (std::int32_t m = 1; m <= na; ++m) {
            const auto& from = a1.Aerosol(m);
            auto& to = ai.Aerosol(m);
            to.Type = from.Type;
            // Radii are copied as far as both arrays reach; concentrations for every layer of
            // record 1.
            std::copy_n(from.Effective_Radius.data(),
                        std::min(from.Effective_Radius.size(), to.Effective_Radius.size()), to.Effective_Radius.data());
            for (std::int32_t k = 1; k <= a1.n_Layers; ++k) to.Concentration(k) = from.Concentration(k);
        }
        ai.n_Layers = a1.n_Layers;
        for (std::int32_t k = 0; k <= a1.n_Layers; ++k) ai.Level_Pressure(k) = a1.Level_Pressure(k);
        for (std::int32_t k = 1; k <= a1.n_Layers; ++k) {
            ai.Pressure(k) = a1.Pressure(k);
            ai.Temperature(k) = a1.Temperature(k);
            ai.Absorber(k, 2) = a1.Absorber(k, 2);
            ai.Absorber(k, 1) = a1.Absorber(k, 1) * f;
        }
    }

    // init_srt runs after records 2 and 3 are filled, with the finite-difference flag so it keeps
    // three result columns.
    init_srt(s, in.satid, in.n_channels, in.channels, in.emissivity_switch, in.rtm_id, in.year, in.month, in.day,
             s.atmosphere_n_aerosols, 1);

    const SRT_Geometry_Define::SRT_Geometry g = model_geometry(in);
    const std::array<SRT_Geometry_Define::SRT_Geometry, 3> geo = {g, g, g};
    // Surface 2 is warmer by sst_tan_linear_step; surfaces 1 and 3 use the column's temperature.
    const std::array<SRT_Surface, 3> sfc = {water_surface(in, in.sst), water_surface(in, in.sst + sst_tan_linear_step),
                                            water_surface(in, in.sst)};
    const auto ci = channelinfo(s);
    if (in.emissivity_switch == 1)
        for (std::int32_t i = 1; i <= 3; ++i) fill_emissivities(s, in, s.srt_options_fd(i));
    {
        std::int32_t p = 0;
        for (std::size_t sensor = 0; sensor < ci.size(); ++sensor)
            for (std::int32_t cc = 1; cc <= ci[sensor].n_Channels; ++cc) s.channel_output_bt(++p) = visible_sensor(in.rtm_id, sensor) ? 0 : 1;
    }

    std::optional<std::span<const SRT_Options_Define::SRT_Options>> opts;
    if (in.emissivity_switch == 1) opts = std::span<const SRT_Options_Define::SRT_Options>(s.srt_options_fd.data(), 3);
    s.error_status_fd = SRT_Forward_Module::srt_forward(s.coeffs, std::span<const SRT_Atmosphere>(s.atmosphere.data(), 3),
                                                        sfc, geo, ci, s.rtsolution, opts);
    if (s.error_status_fd != 0) srt_stop("run_SRT_Model", "Error in SRT Forward Model", s.error_status_fd);

    const double secant = 1.0 / std::cos(kDeg * geo[0].Sensor_Zenith_Angle);
    for_each_match(s, in, [&](std::size_t o, std::size_t sensor, std::int32_t cc, std::int32_t p) {
        const double x1 = output_value(s, sensor, cc, p, s.rtsolution(p, 1));
        out.bt[o] = x1;
        // One-sided differences, per unit of surface temperature and per unit relative change of
        // water vapour. Example: step 1 with values 280 and 280.5 gives 0.5; ratio 1.01 with 279.9
        // gives -0.1 / 0.01 = -10.
        out_dbtdsst[o] = (output_value(s, sensor, cc, p, s.rtsolution(p, 2)) - x1) * (1.0 / sst_tan_linear_step);
        out_dbtdtcwv[o] =
            (output_value(s, sensor, cc, p, s.rtsolution(p, 3)) - x1) * (1.0 / (tcwv_tan_linear_ratio - 1.0));
        // Radiance, optical depth and emissivity come from the unperturbed run 1.
        write_channel_outputs(s, s.rtsolution(p, 1), secant, out, o);
    });
    return 0;
}

// ---------------------------------------------------------------------------------
// One grid point.

std::int32_t heightprofile(std::int32_t n, std::span<const float> P, float psfc, std::span<const float> T,
                           std::span<float> z)
{
    if (n < 1) return 0;
    const auto at = [](std::int32_t k) { return static_cast<std::size_t>(k - 1); };
    // Heights are built upward from level n at 0: level n - 1 uses the surface pressure and its
    // own temperature, each higher level adds the constant times the mean temperature of it and
    // the level below times ln of their pressure ratio. Level n's own pressure is never used, and
    // n < 1 writes nothing.
    z[at(n)] = 0.0f;
    for (std::int32_t k = n - 1; k >= 1; --k) {
        const float p_low = k == n - 1 ? psfc : P[at(k + 1)];
        const float t_low = k == n - 1 ? T[at(n - 1)] : T[at(k + 1)];
        z[at(k)] = z[at(k + 1)] + 29.271397f * (t_low + T[at(k)]) / 2.0f * std::log(p_low / P[at(k)]);
    }
    return 0;
}

namespace {

constexpr const char* kRunSrt = "Run_SRT";

// Unit flag handed to the atmosphere construction for an absorber's unit code, and
// whether its values go from kg/kg to g/kg. 0 relative humidity, 1 g/kg, 2 ppmv.
struct UnitFlag {
    std::int32_t flag;
    bool times_1000;
};

UnitFlag ozone_units(std::int32_t code)
{
    switch (code) {
    case 20: return {1, false};
    case 2: return {1, true};
    case 3: return {2, false};
    default: critical("Ozone units not known", kRunSrt);
    }
}

UnitFlag water_vapour_units(std::int32_t code)
{
    switch (code) {
    case 20: return {1, false};
    case 2: return {1, true};
    case 3: return {2, false};
    // Relative humidity, which run_srt also uses to cap interpolated sublevels at 100.
    case 19: return {0, false};
    default: critical("WV units not known", kRunSrt);
    }
}

// Position of model channel l among the library channels (the last match wins); the
// run stops when there is none.
std::int32_t channel_position(const RunSRTState& s, std::int32_t channel)
{
    std::int32_t found = 0, p = 0;
    for (const SRT_ChannelInfo& ci : channelinfo(s))
        for (std::int32_t c = 1; c <= ci.n_Channels; ++c) {
            ++p;
            if (ci.Sensor_Channel(c) + s.channelinfooffset(p) == channel) found = p;
        }
    if (found != 0) return found;

    // On no match the state's channel lists are written out before the stop, so the log shows
    // which channel was missing.
    hesk::write_log_line(hesk::units::kStdout, "ChannelInfo:", s.nchannelinfo);
    {
        std::string line = hesk::log_line("channels:");
        for (std::int32_t i = 1; i <= s.nchannels; ++i) line += " " + std::to_string(s.channels(i));
        say(line);
    }
    std::int32_t i = 0;
    for (const SRT_ChannelInfo& ci : channelinfo(s)) {
        ++i;
        std::string line = hesk::log_line("ChannelInfo = ", i);
        for (std::int32_t c = 1; c <= ci.n_Channels; ++c) line += " " + std::to_string(ci.Sensor_Channel(c));
        say(line);
    }
    critical("Cannot match TL index with input channels", kRunSrt);
}

// Tangent-linear rows of model channel l from the Jacobians of library channel p.
// Water vapour is absorber 1 and ozone absorber 2 of the library atmosphere. A profile
// row is 0 below the column's surface limit and where the Jacobian atmosphere has no
// such layer. After a finite-difference run the surface-temperature and water-vapour-
// column rows take its two derivatives, and the states it cannot give stop the run.
void tangent_linear_rows(RunSRTState& s, HeskGlobals::RtmSlot& model, const HeskGlobals::CovarianceMatrix& cov,
                         std::int32_t l, std::int32_t p, std::int32_t n_work, std::int32_t limit)
{
    const bool fd = s.use_finite_difference != 0;
    const SRT_Atmosphere& atm = s.atmosphere(1);
    // The Jacobian records exist only after a K-matrix run.
    const SRT_Atmosphere* jac = fd ? nullptr : &s.atmosphere_k(p, 1);
    const SRT_Surface* sjac = fd ? nullptr : &s.surface_k(p, 1);
    std::int32_t row = 0;
    // Rows follow the covariance states in order, one row per state value, so the row count is the
    // sum of State_NVals that run_srt sized TL for.
    for (std::int32_t e = 1; e <= cov.NStates; ++e) {
        const std::int32_t id = cov.State_ID(e);
        const std::int32_t size = cov.State_NVals(e);
        if (size == 1) {
            float v = 0.0f;
            switch (id) {
            case 2: critical("Tangent Linear for 2m Pressure is not supported in the SRT", kRunSrt);
            case 6: critical("Tangent Linear for 2m Temp is not supported in the SRT", kRunSrt);
            case 9: critical("Tangent Linear for 2m WV is not supported in the SRT", kRunSrt);
            case 4:
            case 5:
            // States 4, 5 and 7 of size 1 take the surface-temperature derivative: the Jacobian's
            // water temperature, or the finite-difference one.
            case 7: v = static_cast<float>(fd ? s.out_dbtdsst(l) : sjac->Water_Temperature); break;
            case 10: {
                if (fd) {
                    v = static_cast<float>(s.out_dbtdtcwv(l));
                    break;
                }
                // Sum over layers of water vapour times its Jacobian: the response to scaling
                // every layer's water vapour by one factor, per unit relative change, the same
                // quantity the finite-difference run gives.
                float sum = 0.0f;
                for (std::int32_t k = 1; k <= std::min(atm.n_Layers, jac->n_Layers); ++k)
                    sum += static_cast<float>(atm.Absorber(k, 1) * jac->Absorber(k, 1));
                v = sum;
                break;
            }
            case 11:
            case 12:
            case 13:
                if (fd) critical("Tangent Linear for wind_speed is not supported (finite difference)", kRunSrt);
                v = static_cast<float>(sjac->Wind_Speed);
                break;
            default: v = 0.0f;
            }
            model.TL(++row, l) = v;
            continue;
        }
        if (fd && size > 1) {
            if (id == 3) critical("Tangent Linear for T (profile) is not supported (finite difference)", kRunSrt);
            if (id == 4) critical("Tangent Linear for WV (profile) is not supported (finite difference)", kRunSrt);
            if (id == 5) critical("Tangent Linear for O3 (profile) is not supported (finite difference)", kRunSrt);
        }
        for (std::int32_t r = 1; r <= size; ++r) {
            // Profile values are aligned to the bottom of the working column: value r takes index
            // n_work - size + r. Example: n_work 40 and size 30 give indices 11 to 40.
            const std::int32_t lev = n_work - size + r;
            float v = 0.0f;
            // An index past limit or past the Jacobian's layers gives 0; after a finite-difference
            // run every profile row is 0 or the run has already stopped.
            const bool exists = !fd && lev >= 1 && lev <= jac->n_Layers && lev <= limit;
            if (exists) {
                if (id == 3) v = static_cast<float>(jac->Temperature(lev));
                if (id == 4) v = static_cast<float>(jac->Absorber(lev, 1));
                if (id == 5) v = static_cast<float>(jac->Absorber(lev, 2));
            }
            model.TL(++row, l) = v;
        }
    }
}

}  // namespace

std::int32_t run_srt(RunSRTState& s, const HeskGlobals::SatelliteInfo& sat, HeskGlobals::RtmSlot& model,
                     std::int32_t corner, const HeskGlobals::CovarianceMatrix& cov, std::int32_t add_sublevels,
                     std::int32_t rtm_id, std::int32_t year, std::int32_t month, std::int32_t day,
                     std::optional<std::int32_t> use_level_profile, std::optional<float> max_rh_in)
{
    if (corner < 1 || corner > 4) critical("Grid corner outside 1 to 4", kRunSrt);
    // No ceiling given means 100.
    const double max_rh = max_rh_in ? static_cast<double>(*max_rh_in) : 100.0;

    // 1. The local column: heights computed below never reach the corner's column.
    HeskProfileGenerator::copy_profile(model.Profile(corner), s.column);
    HeskGlobals::NwpProfile& col = s.column;
    const std::int32_t n = col.n_levels;
    // The level count must fit every level array and the absorber and aerosol counts their limits
    // before any array is read.
    if (n < 2 || n > col.P.size() || n > col.T.size() || n > col.z.size() || col.n_absorbers < 0 ||
        col.n_absorbers > HeskGlobals::Hesk_Max_Absorbers || col.n_aerosols < 0 ||
        col.n_aerosols > HeskGlobals::Hesk_Max_Aerosol_Types)
        critical("Column counts do not fit its arrays", kRunSrt);

    // 2. Satellite number.
    const std::int32_t satid = get_satid_from_hesk(sat);
    // -1 means the sensor does not belong to the platform family.
    if (satid == -1) critical("Cannot get sensor number", kRunSrt);

    // 3. Absorber positions, found anew for every column.
    s.absorber_wv = -1;
    s.absorber_o3 = -1;
    // Absorber id 1 is water vapour and 2 ozone; any other id stops, and with a repeated id the
    // last position wins.
    for (std::int32_t j = 1; j <= col.n_absorbers; ++j) {
        if (col.absorber_id(j) == 1)
            s.absorber_wv = j;
        else if (col.absorber_id(j) == 2)
            s.absorber_o3 = j;
        else
            critical("Cannot match absorber to WV/O3", kRunSrt);
    }
    if (s.absorber_wv == -1) critical("Cannot find WV absorber", kRunSrt);
    if (s.absorber_o3 == -1) critical("Cannot find O3 absorber", kRunSrt);
    const auto& wv = col.A(s.absorber_wv);
    const auto& o3 = col.A(s.absorber_o3);
    if (wv.size() < n || o3.size() < n) critical("Column counts do not fit its arrays", kRunSrt);
    const std::int32_t na = col.n_aerosols;
    for (std::int32_t m = 1; m <= na; ++m)
        if (col.aerosol(m).size() < n) critical("Column counts do not fit its arrays", kRunSrt);

    // 4. Wind speed.
    const float wind_f = std::sqrt(col.wind_u * col.wind_u + col.wind_v * col.wind_v);
    const double wind = wind_f;

    // 5. Sublevels for coarse columns.
    const std::int32_t a = add_sublevels != 0 && 100 / n > 1 ? 100 / n : 1;
    // Coarse columns get a - 1 sublevels in each interval, a = 100 / n in integer division.
    // Example: n = 30 gives a = 3 and nw = 29 × 3 + 1 = 88; n of 51 or more gives a = 1 and no
    // sublevels.
    const std::int32_t nw = a > 1 ? (n - 1) * a + 1 : n;

    // 6. Work arrays, re-made only when the working level or aerosol count changes.
    if (nw != s.stored_n_levels_orig) {
        // The level arrays are remade only when nw changes; the aerosol arrays go through ensure
        // every call, which keeps them when their sizes match.
        if (!(ensure(s.heightarray, nw) && ensure(s.pressurearray, nw) && ensure(s.temparray, nw) &&
              ensure(s.ozonearray, nw) && ensure(s.rharray, nw)))
            critical("Error allocating profile arrays", kRunSrt);
        s.stored_n_levels_orig = nw;
    }
    if (na > 0 && !(ensure(s.aerosolarray, na, nw) && ensure(s.aerosolradius, na)))
        critical("Error allocating aerosol profile arrays", kRunSrt);
    s.stored_n_aerosols_orig = na;

    // Code 19 is relative humidity; interpolated values of it are capped at 100 below.
    const bool rh_units = col.absorber_units(s.absorber_wv) == 19;
    std::int32_t height_flag = 0;
    if (a > 1) {
        // 7. Sublevel insertion: heights linear in ln p, temperature linear in height,
        // amounts log-linear in height.
        if (col.z(1) == col.z(n)) {
            // A column whose top and bottom heights are equal has no heights; they are computed
            // into the local copy so sublevels can be placed in height, and passed on with
            // height_flag 1.
            heightprofile(n, first(std::as_const(col.P), n), col.surface_pressure, first(std::as_const(col.T), n),
                          first(col.z, n));
            height_flag = 1;
        }
        // k counts the working levels written so far; copy_level writes one input level and
        // advances it.
        std::int32_t k = 1;
        auto copy_level = [&](std::int32_t j) {
            s.pressurearray(k) = col.P(j);
            s.temparray(k) = col.T(j);
            s.rharray(k) = wv(j);
            s.ozonearray(k) = o3(j);
            for (std::int32_t m = 1; m <= na; ++m) s.aerosolarray(m, k) = col.aerosol(m)(j);
            s.heightarray(k) = col.z(j);
            ++k;
        };
        // Each interval copies its upper level and adds a - 1 sublevels; the last level is copied
        // after the loop, giving (n - 1) a + 1 = nw levels.
        for (std::int32_t j = 2; j <= n; ++j) {
            copy_level(j - 1);
            const double p0 = col.P(j - 1), p1 = col.P(j);
            const double z0 = col.z(j - 1), z1 = col.z(j);
            const double dz = z1 - z0;
            for (std::int32_t i = 1; i <= a - 1; ++i) {
                // Sublevels are evenly spaced in pressure. Example: 100 to 200 with a = 4 gives
                // 125, 150, 175.
                const double pk = p0 + i * (p1 - p0) / a;
                double zk, f;
                if (dz != 0.0) {
                    // ln p is taken linear in height, so zk follows from the interval's midpoint;
                    // f runs from -0.5 at z0 to 0.5 at z1.
                    const double g = std::log(p1 / p0) / dz;
                    zk = (std::log(pk) - (std::log(p1) + std::log(p0)) / 2.0) / g + (z1 + z0) / 2.0;
                    f = (zk - (z1 + z0) / 2.0) / dz;
                } else {
                    // Levels at one height: place the sublevel by its share of the interval.
                    zk = z0;
                    f = static_cast<double>(i) / a - 0.5;
                }
                // Temperature is linear in height, and a negative result is raised to 0.
                double tk = dz != 0.0 ? ((zk - z0) * col.T(j) - (zk - z1) * col.T(j - 1)) / dz
                                      : col.T(j - 1) + (f + 0.5) * (col.T(j) - col.T(j - 1));
                if (tk < 0.0) tk = 0.0;
                auto loglin = [&](double q0, double q1) {
                    // The geometric mean times (q1 / q0)^f gives q0 at f = -0.5 and q1 at 0.5.
                    // Example: q0 = 1, q1 = 4 and f = 0 give 2. A zero or negative end gives 0.
                    if (!(q0 > 0.0 && q1 > 0.0)) return 0.0;
                    const double q = std::exp(std::log(q1 * q0) / 2.0 + f * std::log(q1 / q0));
                    return q < 0.0 ? 0.0 : q;
                };
                s.pressurearray(k) = pk;
                s.heightarray(k) = zk;
                s.temparray(k) = tk;
                double w = loglin(wv(j - 1), wv(j));
                if (rh_units && w > 100.0) w = 100.0;
                s.rharray(k) = w;
                s.ozonearray(k) = loglin(o3(j - 1), o3(j));
                for (std::int32_t m = 1; m <= na; ++m)
                    s.aerosolarray(m, k) = loglin(col.aerosol(m)(j - 1), col.aerosol(m)(j));
                ++k;
            }
        }
        copy_level(n);
    } else {
        // 8. The column as it is.
        for (std::int32_t j = 1; j <= n; ++j) {
            s.heightarray(j) = col.z(j);
            s.pressurearray(j) = col.P(j);
            s.temparray(j) = col.T(j);
            s.ozonearray(j) = o3(j);
            s.rharray(j) = wv(j);
            for (std::int32_t m = 1; m <= na; ++m) s.aerosolarray(m, j) = col.aerosol(m)(j);
        }
        // Without sublevels heights are passed on only when top and bottom differ.
        height_flag = col.z(1) != col.z(n) ? 1 : 0;
    }
    for (std::int32_t m = 1; m <= na; ++m) {
        s.aerosoltype(m) = col.aerosol_id(m);
        s.aerosolradius(m) = col.aerosol_sfc(m);
    }

    // 9. Surface cut: the deepest level above the surface ends the column.
    std::int32_t nc = nw;
    // Example: working pressures ending 950, 1000 with surface 970 end the column at 950; surface
    // 1010 keeps both.
    if (!(col.surface_pressure > s.pressurearray(nw))) {
        nc = 0;
        for (std::int32_t k = nw - 1; k >= 1; --k)
            if (s.pressurearray(k) < col.surface_pressure) {
                nc = k;
                break;
            }
    }
    // get_atmosphere_structure needs at least 2 levels, so a shorter column stops here with its
    // grid point in the message.
    if (nc < 2)
        critical("Fewer than 2 levels above the surface at grid point (" + std::to_string(col.grid_x) + ", " +
                     std::to_string(col.grid_y) + ")",
                 kRunSrt);

    // 10. Corner values.
    s.satza = col.sat_zenith;
    s.solza = col.sol_zenith;
    s.relaz = col.rel_azimuth;
    s.sfcpressure = col.surface_pressure;
    s.sst = col.surface_temp;
    s.two_m_temp = col.temp_2m;
    // The 2 m water value is the surface value of the water-vapour absorber; its units decide
    // below how it is passed.
    s.two_m_water = col.absorber_sfc(s.absorber_wv);

    // 11. Channel arrays.
    const std::int32_t nch = model.NChan;
    if (nch < 0 || nch > HeskGlobals::Hesk_Max_Chans) critical("Model channel count outside 0 to 30", kRunSrt);
    s.nchannels = nch;
    if (!(ensure(s.channels, nch) && ensure(s.out_bt, nch) && ensure(s.out_rad, nch) && ensure(s.opt_depth, nch) &&
          ensure(s.out_sfc_emiss, nch) && ensure(s.surface_emiss_data, nch) && ensure(s.out_dbtdsst, nch) &&
          ensure(s.out_dbtdtcwv, nch)))
        critical("Error allocating channel arrays", kRunSrt);
    // Row 1 of Chan holds the channels matched against the library's sensor channel numbers plus
    // offsets; row 2, read by the driver, holds job channels.
    for (std::int32_t i = 1; i <= nch; ++i) s.channels(i) = model.Chan(1, i);

    // 12. Absorber units.
    const UnitFlag ou = ozone_units(col.absorber_units(s.absorber_o3));
    const UnitFlag wu = water_vapour_units(col.absorber_units(s.absorber_wv));
    if (ou.times_1000)
        for (std::int32_t k = 1; k <= nw; ++k) s.ozonearray(k) *= 1000.0;
    if (wu.times_1000)
        for (std::int32_t k = 1; k <= nw; ++k) s.rharray(k) *= 1000.0;

    // 13. Emissivities, from the column's value at each model channel's map index.
    if (model.Option == 1)
        for (std::int32_t i = 1; i <= nch; ++i) {
            const std::int32_t map = model.ChanMap(i);
            if (map < 1 || map > HeskGlobals::Hesk_Max_Chans) critical("Model channel map index outside 1 to 30", kRunSrt);
            s.surface_emiss_data(i) = col.emissivity(map);
        }

    // 14. The 2 m humidity in the form its units give.
    ColumnInput c;
    // Code 19 passes relative humidity, 2 a specific humidity in kg/kg turned into g/kg, 20 one in
    // g/kg, 5 a dew point; exactly one flag is set, as make_level_data requires.
    switch (col.absorber_sfc_units(s.absorber_wv)) {
    case 19:
        c.two_m_rh = s.two_m_water;
        c.rh_flag = 1;
        break;
    case 2: s.two_m_water *= 1000.0; [[fallthrough]];
    case 20:
        c.two_m_q = s.two_m_water;
        c.q_flag = 1;
        break;
    case 5:
        c.two_m_td = s.two_m_water;
        c.td_flag = 1;
        break;
    default: critical("Surface WV units not known", kRunSrt);
    }

    // The column handed on is the first nc working levels. The humidity span is writable, so the
    // simple path's clamping changes s.rharray itself.
    c.n_levels = nc;
    c.height = first(std::as_const(s.heightarray), nc);
    c.height_flag = height_flag;
    c.pressure = first(std::as_const(s.pressurearray), nc);
    c.temperature = first(std::as_const(s.temparray), nc);
    c.ozone = first(std::as_const(s.ozonearray), nc);
    c.ozone_units = ou.flag;
    c.water_vapour = first(s.rharray, nc);
    c.wv_units = wu.flag;
    c.max_rh = max_rh;
    c.sfc_pressure = s.sfcpressure;
    c.two_m_temp = s.two_m_temp;
    // rh_action 0 neither rejects nor caps on the level-profile path; the simple path still clamps
    // to max_rh.
    c.rh_action = 0;
    c.use_level_profile = use_level_profile.value_or(0);
    c.n_aerosols = na;
    // The whole (aerosol, level) array is passed; only its first nc levels are read.
    c.aerosol = &s.aerosolarray;
    c.aerosol_radius = first(std::as_const(s.aerosolradius), na);
    c.aerosol_type = std::span<const std::int32_t>(s.aerosoltype.data(), static_cast<std::size_t>(na));

    ModelRunInput in;
    in.satid = satid;
    in.n_channels = nch;
    in.channels = first(std::as_const(s.channels), nch);
    in.satza = s.satza;
    in.solza = s.solza;
    in.relaz = s.relaz;
    in.solar_flag = model.Solar;
    in.sst = s.sst;
    in.wind_speed = wind;
    in.emissivity_switch = model.Option;
    in.emissivity = first(std::as_const(s.surface_emiss_data), nch);
    in.rtm_id = rtm_id;
    in.year = year;
    in.month = month;
    in.day = day;
    in.sat_height = sat.Sat_Height;

    ModelRunOutput out{first(s.out_bt, nch), first(s.out_rad, nch), first(s.opt_depth, nch),
                       first(s.out_sfc_emiss, nch), std::nullopt};
    std::int32_t atmosphere_status = 0;
    // The mode comes from the state's use_finite_difference.
    if (s.use_finite_difference != 0)
        run_srt_model_fd(s, c, in, out, first(s.out_dbtdsst, nch), first(s.out_dbtdtcwv, nch), atmosphere_status);
    else
        run_srt_model(s, c, in, out, atmosphere_status);
    if (atmosphere_status == -1) {
        // The level-profile path rejected the column: no library run, and no results
        // of an earlier grid point are passed off as this one's.
        for (std::int32_t i = 1; i <= nch; ++i) {
            model.BT(i) = 0.0f;
            model.OpticalDepth(i) = 0.0f;
        }
        if (model.TL.allocated()) model.TL.fill(0.0f);
        return 0;
    }

    // 15. Results.
    for (std::int32_t i = 1; i <= nch; ++i) {
        model.BT(i) = static_cast<float>(s.out_bt(i));
        model.OpticalDepth(i) = static_cast<float>(s.opt_depth(i));
    }

    // 16. Tangent linears, one row per state value.
    if (cov.NStates < 0 || cov.NStates > HeskGlobals::Hesk_Max_Cov_States)
        critical("Covariance state count outside 0 to 31", kRunSrt);
    std::int32_t rows = 0;
    // One row per state value; a negative count adds none. TL is remade only when it has too few
    // rows or channel columns, so a larger earlier array stays.
    for (std::int32_t e = 1; e <= cov.NStates; ++e) rows += std::max(cov.State_NVals(e), 0);
    if (rows > 0 && !(model.TL.allocated() && model.TL.size(1) >= rows && model.TL.size(2) >= nch))
        if (!hesk::try_allocate(model.TL, rows, std::max(nch, 1))) critical("Error allocating tangent linears", kRunSrt);
    // The surface limit is found on the column before sublevels were inserted.
    std::int32_t limit = n;
    while (limit > 0 && col.P(limit) > col.surface_pressure) --limit;
    for (std::int32_t l = 1; l <= nch; ++l) {
        // channel_position stops the run when no library channel serves the model channel.
        const std::int32_t p = channel_position(s, s.channels(l));
        // limit, found just above, is the last level of the column before sublevel insertion whose
        // pressure does not exceed the surface pressure. Example: P(n) = 1000 and P(n - 1) = 950
        // with surface 970 give n - 1.
        tangent_linear_rows(s, model, cov, l, p, nc, limit);
    }
    return 0;
}

}  // namespace HeskRunSRT
