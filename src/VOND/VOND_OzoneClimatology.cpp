/*
 * Builds a forecast ozone field from a zonal-mean monthly table of ozone partial pressures, and
 * also provides a profile re-gridding routine. get_ozone_climatology checks the forecast grids,
 * reads the requested month's column of the table into a MonthTable, and gives each grid column
 * the nearest-pressure climatology values of its latitude band. The humidity conversions turn
 * those partial pressures into ppmv. It then fills the caller's OzoneTop, which
 * return_srt_top_level reads afterwards and refuses to read before. remap_ozone_clim stands alone
 * and shares no state with the rest.
 */
#include "VOND/VOND_OzoneClimatology.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "srt/Units_Conversion.hpp"

namespace VOND_OzoneClimatology {

namespace {

using HeskErrorHandler::hesk_critical;

// Routine and module names passed to hesk_critical for this file's stop messages;
// return_srt_top_level and remap_ozone_clim pass their own.
constexpr char kRoutine[] = "Get_Ozone_Climatology";
constexpr char kModule[] = "VOND/VOND_LoadAuxData";
constexpr std::string_view kTableName = "/Orvane_PP_extended_table.txt";
// The conversions' own messages are not wanted in the log.
constexpr std::string_view kNoLog = "/dev/null";

constexpr int kHeaderLines = 3;
constexpr int kBandHeaderLines = 3;
constexpr int kRowValues = 14;  // pressure, an unused number, 12 months
// Any finite pressure difference is below this bound; a NaN pressure gives NaN differences, which
// never compare less, so no level is found.
constexpr double kSearchBound = 1.0e30;
// Pressure of the profile top at which each band's OzoneTop value is taken.
constexpr float kTopPressure = 0.005f;

constexpr std::int32_t kPressureCode = 2;
constexpr std::int32_t kTemperatureCode = 3;
constexpr std::int32_t kHumidityCode = 4;
constexpr std::int32_t kOzoneCode = 5;
// Unit code passed to register_3d_field for the ozone field.
constexpr std::int32_t kPpmvUnit = 3;
// Species id passed to mr_to_ppmv to turn the mixing ratio into water-vapour ppmv.
constexpr std::int32_t kWaterVapourId = 1;

// Only spaces are removed, not tabs, so a DataPath padded with blanks still joins cleanly with
// kTableName.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The climatology of one month: pressure (hPa) and ozone partial pressure (hPa) by
// (level, band).
struct MonthTable {
    // Both grids are indexed (level, band) from 1; pp holds the chosen month only, already scaled
    // to hPa.
    hesk::Array<float, 2> pressure{kClimLevels, kBands};
    hesk::Array<double, 2> pp{kClimLevels, kBands};
};

// Fills table for one month by reading the whole file: file header, then per band its header lines
// and kClimLevels rows; any short read or parse failure stops the run.
void read_table(const std::string& path, std::int32_t month, MonthTable& table)
{
    // Existence is checked before opening, so a missing file gets its own message; the refusal
    // detail is appended only when the reader names a refusal kind.
    hesk_critical(!HeskSystemTools::file_exists(path), "Ozone climatology file does not exist", kRoutine, kModule);
    hesk::freefmt::Reader in(path);
    hesk_critical(!in.is_open(),
                  in.refused_kind().empty() ? std::string("Cannot open Ozone climatology file")
                                            : "Cannot open Ozone climatology file " + path + in.refusal(),
                  kRoutine, kModule);
    std::string line;
    for (int i = 0; i < kHeaderLines; ++i)
        hesk_critical(in.read_line(line) != hesk::freefmt::Status::Ok, "Reading ozone climatology header", kRoutine,
                      kModule);
    std::array<float, kRowValues> row{};
    for (int b = 1; b <= kBands; ++b) {
        for (int i = 0; i < kBandHeaderLines; ++i)
            hesk_critical(in.read_line(line) != hesk::freefmt::Status::Ok, "Reading ozone climatology header",
                          kRoutine, kModule);
        for (int l = 1; l <= kClimLevels; ++l) {
            // A slash may end a row early: what it leaves unread must not be the last row's.
            row.fill(std::numeric_limits<float>::quiet_NaN());
            hesk_critical(in.read({std::span<float>(row)}) != hesk::freefmt::Status::Ok,
                          "Reading ozone climatology data", kRoutine, kModule);
            table.pressure(l, b) = row[0];
            // row[1] is the unused number, so month m sits at row[m + 1]: January at row[2],
            // December at row[13], the last of the 14 values; the 1e-6 scaling is done in float
            // before widening.
            table.pp(l, b) = static_cast<double>(row[static_cast<std::size_t>(month + 1)] * 1.0e-6f);
        }
    }
}

// A present grid must have exactly the given extents.
template <typename A, std::size_t Rank>
bool has_shape(const A& a, const std::array<std::int64_t, Rank>& ext)
{
    // An absent grid never matches; sizes are compared per dimension from 1, so a transposed grid
    // fails too.
    if (!a.allocated()) return false;
    for (int d = 1; d <= static_cast<int>(Rank); ++d)
        if (a.size(d) != ext[static_cast<std::size_t>(d - 1)]) return false;
    return true;
}

std::string shape_text(std::int32_t nx, std::int32_t ny, std::int32_t nlev)
{
    return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nlev);
}

// Convert levels 1 to n in order with a one-level conversion; from the first result
// that is not at least 0 on (kept), every later level is -1, as the profile forms of the
// conversions do. No allocation: the work profile is the caller's.
template <typename F>
void convert_column(std::int32_t n, hesk::Array<double, 1>& out, F&& level)
{
    // Trace for n = 3 with level 2 giving -1: out(1) is set, out(2) = -1 is stored and the loop
    // breaks with k = 2; the ++k skips it, so only out(3) becomes -1. A NaN result also breaks,
    // since !(NaN >= 0).
    std::int32_t k = 1;
    for (; k <= n; ++k) {
        const double v = level(k);
        out(k) = v;
        if (!(v >= 0.0)) break;
    }
    for (++k; k <= n; ++k) out(k) = -1.0;
}

// The climatology level of band b nearest to pressure p: the lowest one on a tie; 0
// when none is nearer than the search bound (a pressure that is not a number).
// It runs for every level of every grid point: the band's levels, stored one after the
// other, are scanned as a plain run of values.
std::int32_t nearest_level(const MonthTable& table, std::int32_t b, double p)
{
    const float* column = table.pressure.data() + table.pressure.linear(1, b);
    double best = kSearchBound;
    std::int32_t found = 0;
    for (std::int32_t l = 0; l < kClimLevels; ++l) {
        const double diff = std::fabs(static_cast<double>(column[l]) - p);
        // Strict less-than keeps the first, lowest-numbered level when two are equally near.
        if (diff < best) {
            best = diff;
            found = l + 1;
        }
    }
    return found;
}

// A band and pressure with the nearest climatology level found for them (band 0: none yet).
struct LevelMatch {
    // Bands run from 1, so a fresh entry's band 0 never matches and its first use always scans.
    std::int32_t band = 0;
    double pressure = 0.0;
    std::int32_t level = 0;
};

}  // namespace

std::int32_t ozone_band(float latitude)
{
    // The check comes before the conversion to an integer, which a NaN or infinity would make
    // meaningless.
    if (!std::isfinite(latitude))
        hesk_critical(true, "Grid latitude is not a finite number: " + hesk::number_text(latitude), kRoutine, kModule);
    // Worked value: latitude 45 gives x = 13.5, truncated to 13, band 14; 90 gives 18 + 1 = 19,
    // clamped to 18.
    const float x = (latitude + 90.0f) * 0.1f;
    return std::clamp(hesk::trunc_int(x) + 1, 1, kBands);
}

void get_ozone_climatology(std::int32_t month, AuxData& aux, OzoneTop& top)
{
    auto& fcm = aux.Model;
    const std::int32_t nx = fcm.Grid.NCols;
    const std::int32_t ny = fcm.Grid.NRows;
    const std::int32_t nlev = fcm.Grid.NLevels;
    // Sizes of 0 pass: the grid loops then do nothing, but the table is still read and the top
    // values still set.
    hesk_critical(month < 1 || month > 12, "Month outside 1 to 12: " + std::to_string(month), kRoutine, kModule);
    hesk_critical(nx < 0 || ny < 0 || nlev < 0, "Forecast grid of negative size " + shape_text(nx, ny, nlev), kRoutine,
                  kModule);

    // The inputs must cover the grid, or a column would be read past its field.
    const std::array<std::int64_t, 3> shape{nx, ny, nlev};
    for (const auto& [code, name] : {std::pair{kPressureCode, "pressure"}, std::pair{kTemperatureCode, "temperature"},
                                     std::pair{kHumidityCode, "relative humidity"}})
        hesk_critical(!has_shape(fcm.Atm(code), shape),
                      std::string("Forecast ") + name + " field (code " + std::to_string(code) +
                          ") is missing or not " + shape_text(nx, ny, nlev),
                      kRoutine, kModule);
    hesk_critical(!has_shape(fcm.Lat, std::array<std::int64_t, 2>{nx, ny}),
                  "Forecast latitude grid is missing or not " + std::to_string(nx) + " x " + std::to_string(ny),
                  kRoutine, kModule);

    auto& ozone = fcm.Atm(kOzoneCode);
    // Allocation happens only when the field is absent; an existing field of the wrong shape is
    // not reallocated but stops the run below.
    if (!ozone.allocated()) hesk_critical(!hesk::try_allocate(ozone, nx, ny, nlev), "Allocating O3 3D", kRoutine, kModule);
    hesk_critical(!has_shape(ozone, shape),
                  "Ozone field is " + shape_text(static_cast<std::int32_t>(ozone.size(1)),
                                                 static_cast<std::int32_t>(ozone.size(2)),
                                                 static_cast<std::int32_t>(ozone.size(3))) +
                      ", the forecast grid " + shape_text(nx, ny, nlev),
                  kRoutine, kModule);

    MonthTable table;
    read_table(std::string(trim_right(aux.DataPath)) + std::string(kTableName), month, table);

    hesk::Array<double, 1> p, t, rh, pp, mr, wv;
    bool ok = true;
    // The && stops at the first failed allocation, so later profiles are not tried.
    for (auto* w : {&p, &t, &rh, &pp, &mr, &wv}) ok = ok && hesk::try_allocate(*w, nlev);
    hesk_critical(!ok, "Cannot allocate profile arrays", kRoutine, kModule);

    const auto& pres = fcm.Atm(kPressureCode);
    const auto& temp = fcm.Atm(kTemperatureCode);
    const auto& hum = fcm.Atm(kHumidityCode);
    // The nearest climatology level of each forecast level, kept with the band and the
    // pressure it was found for: a forecast's level pressures seldom change from one
    // grid point to the next, so the scan of the band's levels runs only when they do.
    std::vector<LevelMatch> matches(static_cast<std::size_t>(nlev));
    for (std::int32_t y = 1; y <= ny; ++y) {
        for (std::int32_t x = 1; x <= nx; ++x) {
            for (std::int32_t k = 1; k <= nlev; ++k) {
                p(k) = static_cast<double>(pres(x, y, k));
                t(k) = static_cast<double>(temp(x, y, k));
            }
            const std::int32_t b = ozone_band(fcm.Lat(x, y));
            for (std::int32_t k = 1; k <= nlev; ++k) {
                LevelMatch& match = matches[static_cast<std::size_t>(k - 1)];
                // A NaN pressure never equals itself, so it is looked up afresh, nearest_level
                // returns 0 and the run stops.
                if (match.band != b || !(match.pressure == p(k))) {
                    match = {b, p(k), nearest_level(table, b, p(k))};
                    hesk_critical(match.level == 0, "Cannot find matching ozone value in climatology", kRoutine,
                                  kModule);
                }
                pp(k) = table.pp(match.level, b);
            }
            // Humidity is clamped to 0 to 100 before use; largest only tells whether any level is
            // positive.
            double largest = 0.0;
            for (std::int32_t k = 1; k <= nlev; ++k) {
                rh(k) = std::clamp(static_cast<double>(hum(x, y, k)), 0.0, 100.0);
                if (rh(k) > largest) largest = rh(k);
            }
            // A column with no positive humidity skips all conversions and gets ozone 0
            // throughout.
            if (largest > 0.0) {
                // Each conversion reads the previous one's profile: rh to mixing ratio, mixing
                // ratio to water-vapour ppmv, then partial pressure and water vapour to ozone
                // ppmv.
                convert_column(nlev, mr, [&](std::int32_t k) {
                    return Units_Conversion::rh_to_mr(p(k), t(k), rh(k), std::nullopt, std::nullopt, kNoLog);
                });
                convert_column(nlev, wv,
                               [&](std::int32_t k) { return Units_Conversion::mr_to_ppmv(mr(k), kWaterVapourId, kNoLog); });
                // The mixing ratio is spent: its profile takes the ozone.
                convert_column(nlev, mr,
                               [&](std::int32_t k) { return Units_Conversion::pp_to_ppmv(p(k), pp(k), wv(k), kNoLog); });
                for (std::int32_t k = 1; k <= nlev; ++k) ozone(x, y, k) = static_cast<float>(mr(k));
            } else {
                for (std::int32_t k = 1; k <= nlev; ++k) ozone(x, y, k) = 0.0f;
            }
        }
    }

    // Registration follows the filling of every column.
    HeskForecastModel::register_3d_field(fcm, kOzoneCode, kPpmvUnit);

    float sum = 0.0f;
    // The top values use their own float scan against kTopPressure, with the same
    // lowest-level-on-tie rule as nearest_level.
    for (std::int32_t b = 1; b <= kBands; ++b) {
        float best = 1.0e30f;
        std::int32_t found = 0;
        for (std::int32_t l = 1; l <= kClimLevels; ++l) {
            const float diff = std::fabs(table.pressure(l, b) - kTopPressure);
            if (diff < best) {
                best = diff;
                found = l;
            }
        }
        hesk_critical(found == 0, "Cannot find matching ozone value in climatology", kRoutine, kModule);
        // Water vapour 0 is passed, so the top value carries no humidity correction.
        top.ozone_top(b) = static_cast<float>(
            Units_Conversion::pp_to_ppmv(static_cast<double>(kTopPressure), table.pp(found, b), 0.0, kNoLog));
        sum += top.ozone_top(b);
    }
    top.average_ozone_top = sum * (1.0f / static_cast<float>(kBands));
    // The flag is set only after every band and the mean are written.
    top.ozone_top_there = true;
}

float return_srt_top_level(const OzoneTop& top, std::optional<std::int32_t> latitude)
{
    hesk_critical(!top.ozone_top_there, "Ozone TOA value not yet defined", "Return_SRT_Top_Level",
                  "VOND_OzoneCLimatology");
    if (!latitude) return top.average_ozone_top;
    // Integer division truncates toward zero: -95 gives -5 / 10 = 0, band 1; 45 gives 135 / 10 =
    // 13, band 14. Widening to 64 bits keeps latitude + 90 from overflowing for extreme int32
    // inputs.
    const std::int64_t b = (static_cast<std::int64_t>(*latitude) + 90) / 10 + 1;
    return top.ozone_top(static_cast<int>(std::clamp<std::int64_t>(b, 1, kBands)));
}

void remap_ozone_clim(std::int32_t n, std::span<const float> a, std::span<const double> b, std::int32_t m,
                      std::span<const double> c, std::span<const double> d, std::span<double> e)
{
    constexpr char routine[] = "Remap_Ozone_Clim";
    constexpr char module[] = "VOND/VOND_LoadAuxData";
    // n is capped by the size of the local w array.
    hesk_critical(n > kMaxRemapLevels, "Maximum number of allowed levels exceeded", routine, module);
    hesk_critical(n < 1 || m < 1 || a.size() < static_cast<std::size_t>(n) || b.size() < static_cast<std::size_t>(n) ||
                      c.size() < static_cast<std::size_t>(m) || d.size() < static_cast<std::size_t>(m) ||
                      e.size() < static_cast<std::size_t>(m),
                  "Profile counts " + std::to_string(n) + " and " + std::to_string(m) +
                      " do not match the arrays given",
                  routine, module);
    // 1-based views of the arguments.
    auto A = [&](int i) { return static_cast<double>(a[static_cast<std::size_t>(i - 1)]); };
    auto B = [&](int i) { return b[static_cast<std::size_t>(i - 1)]; };
    auto C = [&](int i) { return c[static_cast<std::size_t>(i - 1)]; };
    auto D = [&](int i) { return d[static_cast<std::size_t>(i - 1)]; };
    auto E = [&](int i) -> double& { return e[static_cast<std::size_t>(i - 1)]; };

    // True when the source pressures run the other way from the target pressures.
    const bool flip = D(1) >= D(m) ? A(1) <= A(n) : A(1) >= A(n);

    // The second coordinate at each source level.
    std::array<float, kMaxRemapLevels> w{};
    // w(i) places source pressure A(i) on the target coordinate: inside the first target interval
    // D(h) to D(h+1) that holds it, the interval's mid C value is shifted by slope times log A(i)
    // less the interval's mean log pressure. The test assumes D ascending.
    for (int i = 1; i <= n; ++i) {
        float& wi = w[static_cast<std::size_t>(i - 1)];
        bool found = false;
        for (int h = 1; h <= m - 1 && !found; ++h) {
            if (D(h) <= A(i) && A(i) <= D(h + 1)) {
                found = true;
                const float inverse_slope = static_cast<float>(std::log(D(h + 1) / D(h)) / (D(h + 1) - D(h)));
                const float slope = 1.0f / inverse_slope;
                const float log_a = std::log(static_cast<float>(A(i)));
                wi = static_cast<float>(0.5 * (C(h) + C(h + 1)) +
                                        static_cast<double>(slope) *
                                            (static_cast<double>(log_a) - 0.5 * (std::log(D(h)) + std::log(D(h + 1)))));
            }
        }
        // Outside the target range w takes the end C value; if neither test holds (for example a
        // NaN pressure) it keeps the 0 of its initialiser.
        if (!found) {
            if (A(i) <= D(1)) wi = static_cast<float>(C(1));
            else if (A(i) >= D(m)) wi = static_cast<float>(C(m));
        }
    }
    auto W = [&](int i) { return w[static_cast<std::size_t>(i - 1)]; };

    for (int i = 1; i <= m; ++i) {
        const int j = flip ? m - i + 1 : i;
        int found = 0;
        // The first source interval holding target pressure D(i) is searched in the direction the
        // sources run.
        for (int k = 1; k <= n - 1 && found == 0; ++k) {
            const bool inside = flip ? (A(k + 1) <= D(i) && D(i) <= A(k)) : (A(k) <= D(i) && D(i) <= A(k + 1));
            if (inside) found = k;
        }
        if (found > 0) {
            const int k = found;
            // Both values must be positive for the logarithms; otherwise the result is 0.
            if (B(k) > 0.0 && B(k + 1) > 0.0) {
                const float b0 = static_cast<float>(B(k));
                const float b1 = static_cast<float>(B(k + 1));
                const float t = (static_cast<float>(C(i)) - 0.5f * (W(k) + W(k + 1))) / (W(k + 1) - W(k));
                // This is the geometric mean times (b1/b0)^t. Example b0 = 1, b1 = 4: t = 0 gives
                // exp(0.5·log 4) = 2; t = 0.5 gives 2·2 = 4.
                const float v = std::exp(0.5f * std::log(b0 * b1) + t * std::log(b1 / b0));
                // A NaN fails v >= 0 and is stored as 0.
                E(j) = v >= 0.0f ? static_cast<double>(v) : 0.0;
            } else {
                E(j) = 0.0;
            }
        } else if (A(1) >= D(i)) {
            E(j) = B(1);
        } else if (A(n) <= D(i)) {
            E(j) = B(n);
        }
    }
}

}  // namespace VOND_OzoneClimatology
