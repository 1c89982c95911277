// The forecast state at the image time: time interpolation between the two files and the
// fields derived per column.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "srt/Error_Handler.hpp"
#include "srt/Geopotential.hpp"
#include "srt/Units_Conversion.hpp"

namespace BOM_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;

// Module and routine names that head every critical message raised while combining the two files.
constexpr char kFieldsModule[] = "VOND_LoadAuxData";
constexpr char kFieldsRoutine[] = "BOM_NetCDF_model_read";
// The conversions' own messages are not wanted in the log.
constexpr std::string_view kNoLog = "/dev/null";
// Gas identifier passed to both mr_to_pp and pp_to_md, so the partial pressures and densities are
// those of water vapour.
constexpr std::int32_t kWaterVapourId = 1;
// Level pressures are (surface - 10) * sigma + 10, so sigma 1 gives the surface pressure and sigma
// 0 gives 10 hPa; for a surface at 1000 hPa, sigma 0.5 gives 505 hPa.
constexpr float kTopPressure = 10.0f;       // hPa: pressure of sigma 0
// Surface pressure in the files is in Pa: 101325 Pa becomes 1013.25 hPa.
constexpr float kPaToHPa = 0.01f;
// The mixing ratio passed to the conversions is in g/kg, so 0.005 kg/kg becomes 5 g/kg.
constexpr float kKgToG = 1000.0f;
// Scales the height integral of the vapour densities to the kg/m^2 of tcwv.
constexpr double kGToKg = 0.001;
// The lowest level must lie below this height for its wind to stand as the near-surface wind.
constexpr double kTenMetres = 10.0;
// Target pressure of z1000.
constexpr double kHPa1000 = 1000.0;

// Convert levels 1 to n in order with a one-level conversion; from the first result that
// is not at least 0 on (kept), every later level is -1, as the profile forms of the
// conversions do. No allocation: the output is the caller's work profile.
template <typename F>
void convert_column(std::int32_t n, hesk::Array<double, 1>& out, F&& level)
{
    // k survives the first loop: after a break it indexes the failing level. For n = 4 with level
    // 2 giving -1 or NaN, out(1) = v1, out(2) keeps that value, and levels 3 and 4 become -1.
    std::int32_t k = 1;
    for (; k <= n; ++k) {
        const double v = level(k);
        out(k) = v;
        if (!(v >= 0.0)) break;
    }
    for (++k; k <= n; ++k) out(k) = -1.0;
}

// The weighted mix of one value of the two files.
float mix(const TimeWeights& w, float v1, float v2) { return w.one_minus_alpha * v1 + w.alpha * v2; }

// Axes must match exactly, value by value, with no tolerance.
bool same_axis(const hesk::Array<float, 1>& a, const hesk::Array<float, 1>& b)
{
    if (a.size() != b.size()) return false;
    for (std::int64_t i = 1; i <= a.size(); ++i)
        if (a(i) != b(i)) return false;
    return true;
}

// A view over the whole work profile with no copy, in the form geopotential_height takes.
std::span<const double> values(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}

}  // namespace

// Builds the linear weights from the two files' own valid times, not from their names. For file 1
// on day 100 at 1800, file 2 on day 101 at 0000 and an image on day 100 at 21.0 h: t1 = 18, t2p =
// 24, tp = 21, so alpha = 0.5.
TimeWeights get_time_diff(std::int32_t year, std::int32_t doy, float t, std::int32_t date1, std::int32_t time1,
                          std::int32_t date2, std::int32_t time2)
{
    // date 20240315 gives year 2024, month 3, day 15; time 1830 gives 18.5 hours.
    const std::int32_t year1 = date1 / 10000;
    const std::int32_t year2 = date2 / 10000;
    const std::int32_t doy1 = get_day_number(year1, date1 % 10000 / 100, date1 % 100);
    const std::int32_t doy2 = get_day_number(year2, date2 % 10000 / 100, date2 % 100);
    const float t1 = static_cast<float>(time1 / 100) + static_cast<float>(time1 % 100) * (1.0f / 60.0f);
    const float t2 = static_cast<float>(time2 / 100) + static_cast<float>(time2 % 100) * (1.0f / 60.0f);

    // These checks apply only when a file's year equals the image's year.
    if (doy1 > doy && year1 == year) printerror("get_time_diff", "day of year mismatch (1a)", 0);
    if (doy2 < doy && year2 == year) printerror("get_time_diff", "day of year mismatch (1b)", 0);

    // Hours from the start of file 1's day.
    const float t2p = doy2 == doy1 ? t2 : t2 + 24.0f;
    // A file 2 or an image on a different day than file 1 is counted as the next day, 24 hours on.
    const float tp = doy == doy1 ? t : t + 24.0f;
    // A file 2 not valid after file 1 leaves no interval to interpolate in.
    if (!(t2p > t1)) printerror("get_time_diff", "day of year mismatch (2): file 2 is not valid after file 1", 0);
    TimeWeights w;
    w.alpha = (tp - t1) / (t2p - t1);
    // Equals 1 - alpha algebraically, with the division taken as a reciprocal.
    w.one_minus_alpha = (tp - t1) * (1.0f / (t1 - t2p)) + 1.0f;
    return w;
}

// Level 1 is the top, so heights fall as k grows and each term is positive. For h = (100, 0) and d
// = (2, 4): -(0 - 100) * 6 / 2 = 300.
double integrate(std::int32_t n, const hesk::Array<double, 1>& h, const hesk::Array<double, 1>& d)
{
    double sum = 0.0;
    for (std::int32_t k = 2; k <= n; ++k) sum += -(h(k) - h(k - 1)) * (d(k) + d(k - 1)) / 2.0;
    return sum;
}

// For h1 = 0, h2 = 170, p1 = 1010, p2 = 990 and p = 1000, the result is 85.
float interpolate_vertically2(double h1, double h2, float p1, float p2, float p)
{
    return static_cast<float>(h1 + (h2 - h1) * static_cast<double>(p - p1) / static_cast<double>(p2 - p1));
}

float interpolate_vertically1(float a, float b, double za, double zb, double z)
{
    return a + (b - a) * static_cast<float>((z - za) / (zb - za));
}

// Sequence: find the names, read and check both files, weigh them in time, flip the levels, then
// derive the humidity, heights, tcwv, wind and z1000 column by column.
void bom_netcdf_model_read(const AuxData& aux, std::int32_t year, std::int32_t doy, float t, bool quiet,
                           GaspState& out)
{
    // The counts stay 0 until every column is done.
    out.nlon = out.nlat = out.nlev = 0;
    const ModelFiles names = get_model_filenames(aux, year, doy, t, quiet);

    GaspFile f1, f2;
    if (!quiet) hesk::write_log_line(hesk::units::kStdout, "File1 : ", names.earlier);
    // The floor on mixing ratio is applied before the weighted mix, so the mix never falls below
    // it.
    read_netcdf_file(names.earlier, f1);
    fix_mixing_ratio(f1.nlon, f1.nlat, f1.nlev, f1.mix_rto);
    if (!quiet) hesk::write_log_line(hesk::units::kStdout, "File2 : ", names.later);
    // The later file's land/sea mask may hold fill values; only the earlier file's mask is used.
    read_netcdf_file(names.later, f2, true);
    hesk_critical(f1.nlon != f2.nlon || f1.nlat != f2.nlat || f1.nlev != f2.nlev,
                  "nlon1/nlon2 and nlat1/nlat2 and nlevels1/nlevels2 are onconsistent", kFieldsRoutine, kFieldsModule);
    // Both files are combined point by point: they must share one grid.
    if (!same_axis(f1.lon, f2.lon) || !same_axis(f1.lat, f2.lat) || !same_axis(f1.lvl, f2.lvl))
        hesk_critical(true,
                      "Longitudes, latitudes or sigma levels differ between " + names.earlier + " and " + names.later,
                      kFieldsRoutine, kFieldsModule);
    fix_mixing_ratio(f2.nlon, f2.nlat, f2.nlev, f2.mix_rto);

    // Needs the valid dates and times read from both files.
    const TimeWeights w = get_time_diff(year, doy, t, f1.valid_date, f1.valid_time, f2.valid_date, f2.valid_time);

    const std::int32_t nx = f1.nlon;
    const std::int32_t ny = f1.nlat;
    const std::int32_t nlev = f1.nlev;
    hesk::Array<float, 3> mr, u, v;
    // The && short-circuits, so no further allocation is tried after the first failure.
    bool ok = hesk::try_allocate(out.lon, nx) && hesk::try_allocate(out.lat, ny);
    for (auto* a : {&out.pressure, &out.temperature, &out.humidity, &out.height, &mr, &u, &v})
        ok = ok && hesk::try_allocate(*a, nx, ny, nlev);
    for (auto* a : {&out.sfc_temp, &out.sfc_pres, &out.z1000, &out.wind_u, &out.wind_v, &out.tcwv, &out.land_mask})
        ok = ok && hesk::try_allocate(*a, nx, ny);
    hesk_critical(!ok, "Cannot allocate output arrays", kFieldsRoutine, kFieldsModule);

    for (std::int32_t y = 1; y <= ny; ++y) {
        for (std::int32_t x = 1; x <= nx; ++x) {
            // Only the earlier file's mask is used. Values are truncated toward zero, positive
            // results become 1, and others are kept: 0.7 gives 0, 2.0 gives 1.
            const float m = static_cast<float>(static_cast<std::int32_t>(f1.sea_lnd_ice_mask(x, y, 1)));
            out.land_mask(x, y) = m > 0.0f ? 1.0f : m;
            out.sfc_temp(x, y) = mix(w, f1.sfc_temp(x, y, 1), f2.sfc_temp(x, y, 1));
            out.sfc_pres(x, y) = mix(w, f1.sfc_pres(x, y, 1), f2.sfc_pres(x, y, 1)) * kPaToHPa;
        }
    }
    // Taking the axes from file 1 is fine because same_axis made both files' axes equal.
    for (std::int32_t x = 1; x <= nx; ++x) out.lon(x) = f1.lon(x);
    for (std::int32_t y = 1; y <= ny; ++y) out.lat(y) = f1.lat(y);

    // Level 1 of the files is the lowest; level 1 of the state is the top.
    for (std::int32_t n = 1; n <= nlev; ++n) {
        // With nlev = 30, file level 1 (the lowest) becomes state level 30.
        const std::int32_t k = nlev - n + 1;
        const float sigma = f1.lvl(n);
        for (std::int32_t y = 1; y <= ny; ++y) {
            for (std::int32_t x = 1; x <= nx; ++x) {
                out.temperature(x, y, k) = mix(w, f1.air_temp(x, y, n, 1), f2.air_temp(x, y, n, 1));
                mr(x, y, k) = mix(w, f1.mix_rto(x, y, n, 1), f2.mix_rto(x, y, n, 1)) * kKgToG;
                // The mixed surface pressure is already in hPa here, so the sigma formula yields
                // hPa.
                out.pressure(x, y, k) = (out.sfc_pres(x, y) - kTopPressure) * sigma + kTopPressure;
                u(x, y, k) = mix(w, f1.zonal_wnd(x, y, n, 1), f2.zonal_wnd(x, y, n, 1));
                v(x, y, k) = mix(w, f1.merid_wnd(x, y, n, 1), f2.merid_wnd(x, y, n, 1));
            }
        }
    }
    // Frees the files' arrays before the per-column work.
    f1 = GaspFile{};
    f2 = GaspFile{};

    // One profile of each kind, reused for every column.
    hesk::Array<double, 1> p, tk, q, e, h, rho;
    ok = true;
    for (auto* a : {&p, &tk, &q, &e, &h, &rho}) ok = ok && hesk::try_allocate(*a, nlev);
    hesk_critical(!ok, "Cannot allocate water_vapour_pressure", kFieldsRoutine, kFieldsModule);

    if (!quiet) hesk::write_log_line(hesk::units::kStdout, "Calculating height/wind/TCWV values");
    for (std::int32_t y = 1; y <= ny; ++y) {
        for (std::int32_t x = 1; x <= nx; ++x) {
            for (std::int32_t k = 1; k <= nlev; ++k) {
                p(k) = out.pressure(x, y, k);
                tk(k) = out.temperature(x, y, k);
                q(k) = mr(x, y, k);
            }
            // The relative humidity passes through h, which the heights take next.
            convert_column(nlev, h, [&](std::int32_t k) {
                return Units_Conversion::mr_to_rh(p(k), tk(k), q(k), std::nullopt, std::nullopt, kNoLog);
            });
            // Copied out now, because geopotential_height next overwrites h with heights.
            for (std::int32_t k = 1; k <= nlev; ++k) out.humidity(x, y, k) = static_cast<float>(h(k));
            convert_column(nlev, e, [&](std::int32_t k) {
                return Units_Conversion::mr_to_pp(p(k), q(k), kWaterVapourId, std::nullopt, kNoLog);
            });
            // Fills h from the column's pressure, temperature and vapour pressure, top level
            // first.
            const std::int32_t status = Geopotential::geopotential_height(
                values(p), values(tk), values(e), std::span<double>(h.data(), static_cast<std::size_t>(nlev)),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr, kNoLog);
            // A failed integration leaves heights of another column behind: never use them.
            if (status == Error_Handler::FAILURE)
                hesk_critical(true,
                              "Cannot compute the heights of grid point " + std::to_string(x) + ", " +
                                  std::to_string(y) + ": pressure, temperature or humidity not valid",
                              kFieldsRoutine, kFieldsModule);
            for (std::int32_t k = 1; k <= nlev; ++k) out.height(x, y, k) = static_cast<float>(h(k));
            convert_column(nlev, rho, [&](std::int32_t k) {
                return Units_Conversion::pp_to_md(e(k), tk(k), kWaterVapourId, kNoLog);
            });
            // Integrates over h from the top down, so the sum comes out positive.
            out.tcwv(x, y) = static_cast<float>(kGToKg * integrate(nlev, h, rho));

            // A NaN height also fails this test.
            hesk_critical(!(h(nlev) < kTenMetres), "Cannot find 10m height", kFieldsRoutine, kFieldsModule);
            out.wind_u(x, y) = u(x, y, nlev);
            out.wind_v(x, y) = v(x, y, nlev);

            // A lowest level already above 1000 hPa (pressure below it) takes that level's height
            // as z1000.
            if (p(nlev) < kHPa1000) {
                out.z1000(x, y) = static_cast<float>(h(nlev));
            } else {
                // Searches upward for the first level with pressure below 1000 hPa, then
                // interpolates between it and the level beneath, whose pressure is at least 1000
                // hPa.
                std::int32_t k = nlev - 1;
                while (k >= 1 && !(p(k) < kHPa1000)) --k;
                hesk_critical(k < 1, "Cannot find 1000mb height", kFieldsRoutine, kFieldsModule);
                out.z1000(x, y) = interpolate_vertically2(h(k + 1), h(k), out.pressure(x, y, k + 1),
                                                          out.pressure(x, y, k), static_cast<float>(kHPa1000));
            }
        }
    }
    // Setting the counts last marks the state as complete.
    out.nlon = nx;
    out.nlat = ny;
    out.nlev = nlev;
}

}  // namespace BOM_LoadAuxData
