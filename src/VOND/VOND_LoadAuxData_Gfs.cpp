// Routines for GFS forecast files (GRIB2 forecasts and GDAS files) and for the program's
// own directory. No run calls them: the sequence loads GRID and GASP forecasts only.
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_GetAncilliaryData.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAuxData {

namespace {

constexpr float kHypsometric = 0.034163043f;  // g / R of dry air, K per m
constexpr float kMissing = -1.0e30f;

// Removes trailing spaces only and keeps leading ones, so a text of nothing but spaces comes back
// empty.
std::string trimmed(std::string_view text)
{
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string two(std::int32_t v) { return hesk::fmt::I(v, 2, 2); }

}  // namespace

// Reduces pressure with the hypsometric factor p * exp(kHypsometric * z / T), over 1-based indices
// with j up to m and i up to n; for example, z = 0 returns p unchanged. A point whose temperature
// is not positive gets kMissing. The function always returns 0.
std::int32_t surfpressure_goes(std::int32_t n, std::int32_t m, const hesk::Array<float, 2>& z,
                               const hesk::Array<float, 2>& T, const hesk::Array<float, 2>& p,
                               hesk::Array<float, 2>& result)
{
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = 1; j <= m; ++j)
            result(j, i) = T(j, i) > 0.0f ? p(j, i) * std::exp(kHypsometric * z(j, i) / T(j, i)) : kMissing;
    return 0;
}

std::array<std::string, 2> gfs_file_names(std::string_view fcm_dir, const HeskGlobals::DateTime& mid)
{
    struct File {
        std::int32_t year, month, day, cycle, forecast;
    };
    // The cycle is the hour rounded down to a multiple of six, and the forecast step is 0 or 3.
    // For example, hour 13 gives cycle 12 with step 0, so the second file is cycle 12 with step 3.
    // Hour 22 gives cycle 18 with step 3, so the second file is cycle 24.
    File a{mid.year, mid.month, mid.day, 6 * (mid.hour / 6), 0};
    a.forecast = 3 * ((mid.hour - a.cycle) / 3);
    File b = a;
    if (a.forecast == 3) {
        b.cycle = a.cycle + 6;
        b.forecast = 0;
    } else {
        b.forecast = 3;
    }
    // A second file that passes hour 23 becomes cycle 0, step 0 of the next day. Day numbers are
    // used here so that month and year ends roll over correctly.
    if (b.cycle > 23) {
        b.cycle = 0;
        b.forecast = 0;
        std::int32_t daynum = 0;
        IMAGO_LoadImagery::date_to_day_number_imago(b.year, b.month, b.day, daynum);
        ++daynum;
        // Stepping past the last day of the year gives January 1 of the following year.
        if (daynum > (HeskDateTime::is_leap_year(b.year) ? 366 : 365)) {
            ++b.year;
            b.month = 1;
            b.day = 1;
        } else {
            IMAGO_LoadImagery::day_number_to_date_imago(b.year, daynum, b.month, b.day);
        }
    }
    const std::string dir = trimmed(fcm_dir);
    // The name has the form dir/yyyy/mm/yyyymmddgdas1.tCCz.pgrbfFF.hdf, where every field except
    // the year is zero-padded to two digits.
    const auto name = [&dir](const File& f) {
        const std::string yyyy = hesk::fmt::I(f.year, 4, 4);
        return dir + "/" + yyyy + "/" + two(f.month) + "/" + yyyy + two(f.month) + two(f.day) + "gdas1.t" +
               two(f.cycle) + "z.pgrbf" + two(f.forecast) + ".hdf";
    };
    return {name(a), name(b)};
}

// Sets the grid geometry from the imagery format, then only prints the two bracketing file names;
// no file is read and the function returns 0.
std::int32_t vond_grib_gfs_load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux)
{
    if (image.Format == "IMAGO")
        VOND_GetAncilliaryData::imago_get_ancilliary_data(aux, image);
    else
        VOND_GetAncilliaryData::notimago_get_ancilliary_data(aux, image, sat);

    const auto names = gfs_file_names(aux.Model.FCMDataDir, image.Image_Time);
    hesk::units::write_line(hesk::units::kStdout, " Interpolating between : ");
    for (const auto& n : names) hesk::units::write_line(hesk::units::kStdout, "       " + n);
    return 0;
}

std::int32_t find_gfs_data(const AuxData& aux, std::int32_t cycle, std::int32_t forecast, std::string& name)
{
    const std::string dir = trimmed(aux.Model.FCMDataDir);
    // Back one cycle at a time; a search that reaches before hour 0 has found nothing.
    for (std::int32_t c = cycle, f = forecast; c >= 0; c -= 6, f += 6) {
        const std::string candidate = dir + "/gfs.t" + two(c) + "z.pgrbf" + two(f) + ".grib2";
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) {
            name = candidate;
            return 0;
        }
    }
    // When no candidate exists, name is left empty and the function returns -1.
    name.clear();
    return -1;
}

std::int32_t get_executable_directory(std::string& directory)
{
    constexpr char kRoutine[] = "Get_Executable_Direcory";
    constexpr char kModule[] = "VOND_LoadAuxData";
    std::error_code ec;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    HeskErrorHandler::hesk_critical(static_cast<bool>(ec), "Cannot read /proc/self/exe", kRoutine, kModule);
    HeskErrorHandler::hesk_critical(path.empty(), "Cannot find start of executable string", kRoutine, kModule);
    const auto slash = path.rfind('/');
    HeskErrorHandler::hesk_critical(slash == std::string::npos, "Cannot find end of executable dir", kRoutine,
                                    kModule);
    // The directory keeps its trailing slash, so /opt/bin/prog yields /opt/bin/.
    directory = path.substr(0, slash + 1);
    return 0;
}

}  // namespace VOND_LoadAuxData
