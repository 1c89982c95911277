// The aerosol climatology on the forecast grid: one monthly record of the climatology
// file as mass concentrations, brought to the forecast grid points and pressure levels
// as eight aerosol types with their effective radii.
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskStop.hpp"

namespace VOND_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskGlobals::ForecastModelData;

constexpr char kAerosolRoutine[] = "Get_Aerosol_from_Clim";
constexpr char kAerosolModule[] = "VOND/VOND_LoadAuxData";
constexpr char kFileName[] = "aero_1.9x2.5_L26_1990-1999.nc";

// The climatology grid: fixed, whatever the file's "lon" and "lat" hold.
constexpr float kClimLat0 = -90.0f, kClimLat1 = 90.0f, kClimDLat = 1.88542f;
constexpr float kClimLon0 = 0.0f, kClimLon1 = 357.5f, kClimDLon = 2.5f;

// Air density from pressure (Pa) and temperature (K): molar mass of dry air (kg/kmol)
// and the universal gas constant (J/(kmol K)).
constexpr double kAirMolarMass = 28.97;
constexpr double kGasConstant = 8314.472;

// The largest record this reader takes (about ten times the climatology's 144 x 96 x
// 26 points) and the largest number of time records: sizes come from the file, and
// every array is sized from them.
constexpr std::int64_t kMaxRecordPoints = std::int64_t{1} << 22;
constexpr std::int64_t kMaxTimes = 100000;
// Levels are also bounded on their own: the columns at the forecast points hold every
// climatology level of every point.
constexpr std::int64_t kMaxLevels = 1000;

// The species, in the order they are read.
enum Species : int { CB1, CB2, DST01, DST02, DST03, DST04, OC1, OC2, SO4, SSLT01, SSLT02, SSLT03, SSLT04, kSpecies };
constexpr std::array<const char*, kSpecies> kSpeciesName = {"CB1",   "CB2",    "DST01",  "DST02",  "DST03",
                                                            "DST04", "OC1",    "OC2",    "SO4",    "SSLT01",
                                                            "SSLT02", "SSLT03", "SSLT04"};

constexpr int kTypes = HeskGlobals::Hesk_Max_Aerosol_Types;  // 8
constexpr std::int32_t kConcentrationUnit = 1;                 // kg/m^3
constexpr std::int32_t kRadiusUnit = 22;                       // effective radius, no unit text
constexpr std::int32_t kPressureCode = 2;                      // forecast pressure, hPa

// Effective radius of each type; the dust entry is the radius of its first size bin,
// used where a point has no dust (its own radius is formed per point).
constexpr std::array<float, kTypes> kRadius = {0.275f, 0.6f, 1.5f, 3.25f, 7.5f, 0.15f, 0.05f, 0.52f};
// The size bins' radii weighting the dust radius (the third bin's weight is 0.187).
constexpr float kDustBinRadius[4] = {0.275f, 0.875f, 0.187f, 3.75f};

// The record of the image's month, as the horizontal step takes it.
struct ClimRecord {
    std::int64_t nlon = 0, nlat = 0, nlev = 0;
    double p0 = 0.0;
    hesk::Array<double, 1> hyam, hybm;
    hesk::Array<float, 2> ps;                      // (lon, lat), Pa
    std::vector<hesk::Array<float, 2>> slice;      // species s at level k: [s * nlev + k - 1], kg/m^3
    const hesk::Array<float, 2>& at(int s, std::int64_t k) const
    {
        return slice[static_cast<std::size_t>(s * nlev + k - 1)];
    }
};

// The climatology file, its steps each tested and any failure stopping the run with a
// message that names the file.
class ClimFile {
public:
    explicit ClimFile(std::string path) : path_(std::move(path)) {}
    ~ClimFile()
    {
        if (id_ >= 0) nc_close(id_);
    }
    ClimFile(const ClimFile&) = delete;
    ClimFile& operator=(const ClimFile&) = delete;

    // Stops the run with the message, followed by the file when with_path.
    [[noreturn]] void fail(const std::string& message, bool with_path = true) const
    {
        hesk_critical(true, with_path ? message + " : " + path_ : message, kAerosolRoutine, kAerosolModule);
        hesk::stop_run(hesk::kExitCritical);  // not reached: the critical check stops the run
    }
    // A failed step of the library: its message, the file and the library's reason.
    void check(int status, const std::string& message) const
    {
        if (status != NC_NOERR) fail(message + " : " + path_ + ": " + nc_strerror(status), false);
    }

    void open()
    {
        // A header whose counts the file cannot hold never reaches the library, nor a
        // netCDF-4 file on which the library crashes or never returns (a child process
        // opens it first). The file is opened once: the checks and the library read that
        // file, held open until the library has closed it.
        input_ = HeskNetCDFProbe::open_checked(path_);
        const HeskNetCDFProbe::Verdict& probe = input_.Result;
        hesk_critical(!probe.Fault.empty(), "Error opening NETCDF aerosol file: " + probe.Fault, kAerosolRoutine,
                      kAerosolModule);
        check(probe.Status, "Error opening NETCDF aerosol file");
        check(nc_open(input_.LibraryName.c_str(), NC_NOWRITE, &id_), "Error opening NETCDF aerosol file");
    }
    // The fault of the first of Variables whose values reach past the end of the file
    // opened (HeskNetCDFHeader::data_fault); empty when none does.
    std::string data_fault(std::span<const std::string_view> Variables) const
    {
        return HeskNetCDFHeader::fd_data_fault(input_.File.get(), path_, Variables);
    }
    void close()
    {
        const int id = id_;
        id_ = -1;
        check(nc_close(id), "Error closing NETCDF aerosol file");
    }

    // Length of a dimension; its id goes to dimid.
    std::int64_t dimension(const char* name, int& dimid, const char* id_message, const char* length_message) const
    {
        check(nc_inq_dimid(id_, name, &dimid), id_message);
        std::size_t len = 0;
        check(nc_inq_dimlen(id_, dimid, &len), length_message);
        return static_cast<std::int64_t>(len);
    }

    // The id of a variable whose dimensions (slowest first) must be those given; a
    // scalar (no dimensions given) may also be stored over dimensions of length 1.
    int variable(const char* name, const std::string& label, std::initializer_list<int> shape) const
    {
        int varid = -1;
        check(nc_inq_varid(id_, name, &varid), "Error getting varID for " + label);
        int ndims = 0;
        std::array<int, NC_MAX_VAR_DIMS> dims{};
        check(nc_inq_varndims(id_, varid, &ndims), "Error getting varID for " + label);
        check(nc_inq_vardimid(id_, varid, dims.data()), "Error getting varID for " + label);
        bool same = ndims == static_cast<int>(shape.size());
        if (shape.size() == 0 && !same) {
            same = true;
            for (int i = 0; i < ndims; ++i) {
                std::size_t len = 0;
                check(nc_inq_dimlen(id_, dims[static_cast<std::size_t>(i)], &len), "Error getting varID for " + label);
                same = same && len == 1;
            }
        }
        std::size_t i = 0;
        for (int d : shape) same = same && dims[i++] == d;
        if (!same) fail("Wrong dimensions for " + label);
        return varid;
    }

    // A whole variable of Count values. Values the file never held (every one the fill
    // value) are no climatology; with complete, no value may be the fill value at all
    // (a field that has no missing points, every value of which is used).
    void read(int varid, double* values, std::size_t count, const std::string& label, bool complete = false) const
    {
        check(HeskNetCDFHeader::read_values(id_, varid, nullptr, nullptr, std::span<double>(values, count)),
              "Error getting " + label);
        written(varid, std::span<const double>(values, count), label, complete);
    }
    void written(int varid, std::span<const double> values, const std::string& label, bool complete) const
    {
        using HeskNetCDFHeader::Missing;
        if (const std::string fault =
                HeskNetCDFHeader::fill_fault(id_, varid, values, complete ? Missing::None : Missing::Some);
            !fault.empty())
            fail("Error getting " + label + ": " + fault);
    }
    // Record t (1-based) of a variable whose slowest dimension is time: every value of
    // it is used, so none may be the fill value.
    void read_record(int varid, std::int64_t t, std::initializer_list<std::size_t> extents, double* values,
                     const std::string& label) const
    {
        std::array<std::size_t, 4> start{}, count{};
        start[0] = static_cast<std::size_t>(t - 1);
        count[0] = 1;
        std::size_t i = 1;
        for (std::size_t e : extents) count[i++] = e;
        std::size_t n = 1;
        for (std::size_t e : extents) n *= e;
        check(HeskNetCDFHeader::read_values(id_, varid, start.data(), count.data(), std::span<double>(values, n)),
              "Error getting " + label);
        written(varid, std::span<const double>(values, n), label, true);
    }
    int id() const { return id_; }

private:
    std::string path_;
    // The file as opened and checked, closed after the library's id (declared first).
    HeskNetCDFProbe::CheckedInput input_;
    int id_ = -1;
};

// The first time record of the month wanted, 0 when there is none.
std::int64_t record_of_month(const hesk::Array<double, 1>& time, std::int64_t ntime, std::int32_t month)
{
    HeskDateTime::DateTime ref;
    ref.year = 1850;
    ref.month = 1;
    ref.day = 2;
    const double jd0 = HeskDateTime::date_to_jd(ref);
    for (std::int64_t w = 1; w <= ntime; ++w)
        if (HeskDateTime::jd_to_date(jd0 + time(w)).month == month) return w;
    return 0;
}

// Read the record of the image's month and turn its mixing ratios into mass
// concentrations with the air density of each box.
void read_climatology(const std::string& path, std::int32_t month, ClimRecord& rec)
{
    ClimFile f(path);
    f.open();

    int dlon = -1, dlat = -1, dlev = -1, dtime = -1;
    const std::int64_t nlon =
        f.dimension("lon", dlon, "Error getting longitude dim id", "Error getting longitude length");
    const std::int64_t nlat =
        f.dimension("lat", dlat, "Error getting latitude dim id", "Error getting latitude length");
    const std::int64_t nlev = f.dimension("lev", dlev, "Error getting level dim id", "Error getting nlevels length");
    const std::int64_t ntime = f.dimension("time", dtime, "Error getting time dim id", "Error getting time length");
    // Each factor is at most the product's limit, so the product cannot overflow.
    if (nlon < 1 || nlat < 1 || nlev < 1 || nlon > kMaxRecordPoints || nlat > kMaxRecordPoints ||
        nlev > kMaxLevels || nlon * nlat > kMaxRecordPoints || nlon * nlat * nlev > kMaxRecordPoints ||
        ntime > kMaxTimes)
        f.fail("Aerosol climatology of " + std::to_string(nlon) + " x " + std::to_string(nlat) + " x " +
               std::to_string(nlev) + " points and " + std::to_string(ntime) +
               " times: wanted 1 to 4194304 points, at most 1000 levels and 100000 times");
    rec.nlon = nlon;
    rec.nlat = nlat;
    rec.nlev = nlev;
    // In a classic file every value read must lie within the file.
    static constexpr std::string_view kVariables[] = {"P0", "lon", "lat", "hyam", "hybm", "time", "PS", "T",
                                                      "CB1", "CB2", "DST01", "DST02", "DST03", "DST04", "OC1",
                                                      "OC2", "SO4", "SSLT01", "SSLT02", "SSLT03", "SSLT04"};
    if (const std::string data = f.data_fault(kVariables); !data.empty())
        f.fail("Error getting the climatology: " + data);

    // Coordinates ("lon" and "lat" are read for their checks only).
    const int vp0 = f.variable("P0", "P0", {});
    f.read(vp0, &rec.p0, 1, "P0", true);
    hesk::Array<double, 1> lon, lat;
    const bool coords_ok = hesk::try_allocate(lon, nlon) && hesk::try_allocate(lat, nlat) &&
                           hesk::try_allocate(rec.hyam, nlev) && hesk::try_allocate(rec.hybm, nlev);
    hesk_critical(!coords_ok, "Error allocataing lon/lat/hyam/hybm arrays", kAerosolRoutine, kAerosolModule);
    const auto ulon = static_cast<std::size_t>(nlon), ulat = static_cast<std::size_t>(nlat),
               ulev = static_cast<std::size_t>(nlev);
    f.read(f.variable("lon", "lon", {dlon}), lon.data(), ulon, "lon");
    f.read(f.variable("lat", "lat", {dlat}), lat.data(), ulat, "lat");
    // The levels' coefficients place every value of the record.
    f.read(f.variable("hyam", "hyam", {dlev}), rec.hyam.data(), ulev, "hyam", true);
    f.read(f.variable("hybm", "hybm", {dlev}), rec.hybm.data(), ulev, "hybm", true);

    // The time record: the first of the image's month.
    hesk::Array<double, 1> time;
    hesk_critical(!hesk::try_allocate(time, std::max<std::int64_t>(ntime, 1)), "Error allocataing time array",
                  kAerosolRoutine, kAerosolModule);
    const int vtime = f.variable("time", "time", {dtime});
    if (ntime > 0) f.read(vtime, time.data(), static_cast<std::size_t>(ntime), "time");
    const std::int64_t t = record_of_month(time, ntime, month);
    if (t == 0) f.fail("Error getting position in array based on time");

    // The fields of record t: surface pressure, temperature, then each species.
    hesk::Array<double, 2> ps;
    hesk::Array<double, 3> rho, buffer;
    bool fields_ok = hesk::try_allocate(ps, nlon, nlat) && hesk::try_allocate(rho, nlon, nlat, nlev) &&
                     hesk::try_allocate(buffer, nlon, nlat, nlev) && hesk::try_allocate(rec.ps, nlon, nlat);
    if (fields_ok) {
        try {
            rec.slice.assign(static_cast<std::size_t>(kSpecies * nlev), hesk::Array<float, 2>());
        } catch (const std::bad_alloc&) {
            fields_ok = false;
        }
    }
    for (auto& s : rec.slice) fields_ok = fields_ok && hesk::try_allocate(s, nlon, nlat);
    hesk_critical(!fields_ok, "Error allocating level arrays", kAerosolRoutine, kAerosolModule);

    f.read_record(f.variable("PS", "surface_pressure", {dtime, dlat, dlon}), t, {ulat, ulon}, ps.data(),
                  "surface_pressure");
    f.read_record(f.variable("T", "temperature", {dtime, dlev, dlat, dlon}), t, {ulev, ulat, ulon}, rho.data(),
                  "temperature");

    // Air density of each box, replacing its temperature.
    for (std::int64_t k = 1; k <= nlev; ++k)
        for (std::int64_t j = 1; j <= nlat; ++j)
            for (std::int64_t i = 1; i <= nlon; ++i) {
                const double p = rec.hyam(k) * rec.p0 + rec.hybm(k) * ps(i, j);
                rho(i, j, k) = p * kAirMolarMass * (1.0 / (rho(i, j, k) * kGasConstant));
            }

    // Each species as mass concentration, kept in single precision per level.
    for (int s = 0; s < kSpecies; ++s) {
        const std::string name = kSpeciesName[static_cast<std::size_t>(s)];
        f.read_record(f.variable(name.c_str(), name, {dtime, dlev, dlat, dlon}), t, {ulev, ulat, ulon},
                      buffer.data(), name);
        for (std::int64_t k = 1; k <= nlev; ++k) {
            auto& out = rec.slice[static_cast<std::size_t>(s * nlev + k - 1)];
            for (std::int64_t j = 1; j <= nlat; ++j)
                for (std::int64_t i = 1; i <= nlon; ++i)
                    out(i, j) = static_cast<float>(buffer(i, j, k) * rho(i, j, k));
        }
    }
    f.close();

    for (std::int64_t j = 1; j <= nlat; ++j)
        for (std::int64_t i = 1; i <= nlon; ++i) rec.ps(i, j) = static_cast<float>(ps(i, j));
}

// The climatology at the forecast grid points: per type a column over the climatology
// levels, the surface pressure and the dust radius.
struct AtForecastPoints {
    std::array<hesk::Array<float, 3>, kTypes> column;  // (climatology level, column, row)
    hesk::Array<float, 2> ps;                           // (column, row), Pa
    hesk::Array<float, 2> dust_radius;
};

void horizontal(const ClimRecord& rec, const HeskGlobals::ModelGrid& fg, AtForecastPoints& out)
{
    const std::int64_t nx = fg.NCols, ny = fg.NRows, nlev = rec.nlev;

    HeskGlobals::ModelGrid cg;
    cg.LatLon_Grid = true;
    cg.Wrap_Lon = true;
    cg.NRows = static_cast<std::int32_t>(rec.nlat);
    cg.NCols = static_cast<std::int32_t>(rec.nlon);
    cg.NLevels = 1;
    cg.Lat0 = kClimLat0;
    cg.Lon0 = kClimLon0;
    cg.Lat1 = kClimLat1;
    cg.Lon1 = kClimLon1;
    cg.DLat = kClimDLat;
    cg.DLon = kClimDLon;
    cg.Registration = 0;
    cg.DLine = 1;
    cg.DElem = 1;
    cg.Line0 = 0;
    cg.Elem0 = 0;
    cg.Row1 = cg.NRows;
    cg.Col1 = cg.NCols;

    // Every climatology point has surface type 0, as has the query point, so the four
    // surrounding points always take part with plain bilinear weights.
    hesk::Array<std::int32_t, 2> surface;
    hesk_critical(!hesk::try_allocate(surface, rec.nlon, rec.nlat), "Cannot allocate surface_type", kAerosolRoutine,
                  kAerosolModule);

    bool ok = hesk::try_allocate(out.ps, nx, ny) && hesk::try_allocate(out.dust_radius, nx, ny);
    for (auto& c : out.column) ok = ok && hesk::try_allocate(c, nlev, nx, ny);
    hesk_critical(!ok, "Cannot allocate temp arrays", kAerosolRoutine, kAerosolModule);

    HeskPixel::PixelData query;
    for (std::int64_t j = 1; j <= ny; ++j) {
        for (std::int64_t i = 1; i <= nx; ++i) {
            query.Loc.lat = fg.Lat0 + static_cast<float>(j - 1) * fg.DLat;
            query.Loc.lon = fg.Lon0 + static_cast<float>(i - 1) * fg.DLon;
            HeskInterpolators::modelindices(query, cg, surface);
            const auto& corner = query.Corner;
            out.ps(i, j) = HeskInterpolators::interpolatefield2(rec.ps, corner);

            float numerator = 0.0f, denominator = 0.0f;
            for (std::int64_t k = 1; k <= nlev; ++k) {
                std::array<float, kSpecies> v;
                for (int s = 0; s < kSpecies; ++s)
                    v[static_cast<std::size_t>(s)] = HeskInterpolators::interpolatefield2(rec.at(s, k), corner);
                out.column[0](k, i, j) = v[DST01] + v[DST02] + v[DST03] + v[DST04];
                out.column[1](k, i, j) = v[SSLT01];
                out.column[2](k, i, j) = v[SSLT02];
                out.column[3](k, i, j) = v[SSLT03];
                out.column[4](k, i, j) = v[SSLT04];
                out.column[5](k, i, j) = v[OC1] + v[OC2];
                out.column[6](k, i, j) = v[CB1] + v[CB2];
                out.column[7](k, i, j) = v[SO4];
                numerator = kDustBinRadius[0] * v[DST01] + kDustBinRadius[1] * v[DST02] +
                            kDustBinRadius[2] * v[DST03] + kDustBinRadius[3] * v[DST04];
                denominator = v[DST01] + v[DST02] + v[DST03] + v[DST04];
            }
            // The dust radius of the lowest level; a point without dust there takes the
            // first bin's radius instead of 0 / 0.
            out.dust_radius(i, j) = denominator != 0.0f ? numerator / denominator : kRadius[0];
        }
    }
}

// The forecast grid and pressure field the routine works on: a latitude-longitude grid
// with at least one point and level, and the pressure field of its size.
void check_forecast_model(const ForecastModelData& model)
{
    const auto& g = model.Grid;
    hesk_critical(!g.LatLon_Grid,
                  "Forecast grid given in image coordinates: the aerosol climatology needs a latitude/longitude grid",
                  kAerosolRoutine, kAerosolModule);
    const auto& p = model.Atm(kPressureCode);
    hesk_critical(g.NCols < 1 || g.NRows < 1 || g.NLevels < 1 || !p.allocated() || p.size(1) != g.NCols ||
                      p.size(2) != g.NRows || p.size(3) != g.NLevels,
                  "Forecast pressure field missing or not of the forecast grid's size", kAerosolRoutine, kAerosolModule);
}

}  // namespace

void get_aerosol_from_clim(std::string_view data_directory, const HeskGlobals::DateTime& image_time,
                           ForecastModelData& model)
{
    check_forecast_model(model);
    std::string dir(data_directory);
    dir.erase(dir.find_last_not_of(' ') + 1);

    AtForecastPoints at;
    std::int64_t nlev = 0;
    hesk::Array<double, 1> hyam, hybm;
    double p0 = 0.0;
    {
        ClimRecord rec;
        read_climatology(dir + "/" + kFileName, image_time.month, rec);
        horizontal(rec, model.Grid, at);
        nlev = rec.nlev;
        hyam = std::move(rec.hyam);
        hybm = std::move(rec.hybm);
        p0 = rec.p0;
    }  // the climatology record is released here

    const std::int32_t nx = model.Grid.NCols, ny = model.Grid.NRows, L = model.Grid.NLevels;

    // The aerosol list.
    for (std::int32_t t = 1; t <= kTypes; ++t) model.Aerosol_ID(t) = t;
    model.NAerosol = kTypes;

    // The concentration and radius fields, made anew.
    bool ok = true;
    for (std::int32_t t = 1; t <= kTypes; ++t) {
        auto& conc = model.Atm(10 + t);
        auto& radius = model.Srf(19 + t);
        if (conc.allocated()) conc.deallocate();
        if (radius.allocated()) radius.deallocate();
        ok = ok && hesk::try_allocate(conc, nx, ny, L) && hesk::try_allocate(radius, nx, ny);
    }
    hesk_critical(!ok, "Cannot allocate model aerosol arrays", kAerosolRoutine, kAerosolModule);

    // The source column (climatology levels, hPa) and the work columns.
    HeskGlobals::NwpProfile source;
    source.n_levels = static_cast<std::int32_t>(nlev);
    hesk_critical(!hesk::try_allocate(source.P, nlev), "Cannot allocate Profilt%P array", kAerosolRoutine, kAerosolModule);
    hesk::Array<float, 1> target, weight, values, result;
    hesk::Array<std::int32_t, 1> index;
    const bool work_ok = hesk::try_allocate(target, L) && hesk::try_allocate(weight, L) &&
                         hesk::try_allocate(index, L) && hesk::try_allocate(values, nlev) &&
                         hesk::try_allocate(result, L);
    hesk_critical(!work_ok, "Cannot allocate prof array", kAerosolRoutine, kAerosolModule);
    const auto span_of = [](auto& a) { return std::span(a.data(), static_cast<std::size_t>(a.size())); };
    const auto& pressure = model.Atm(kPressureCode);

    for (std::int32_t j = 1; j <= ny; ++j) {
        for (std::int32_t i = 1; i <= nx; ++i) {
            model.Srf(20)(i, j) = at.dust_radius(i, j);
            for (std::int32_t t = 2; t <= kTypes; ++t) model.Srf(19 + t)(i, j) = kRadius[static_cast<std::size_t>(t - 1)];

            // Level pressures in Pa, as the air density used them, compared in hPa with
            // the forecast levels.
            const double psf = at.ps(i, j);
            for (std::int64_t k = 1; k <= nlev; ++k)
                source.P(k) = static_cast<float>((hyam(k) * p0 + hybm(k) * psf) / 100.0);
            source.surface_pressure = source.P(nlev);
            for (std::int32_t l = 1; l <= L; ++l) target(l) = pressure(i, j, l);

            std::int32_t k_below = 0;
            HeskProfileGenerator::gen_interpol_weights(source, L, span_of(target), span_of(index), span_of(weight),
                                                      k_below);
            for (std::int32_t t = 1; t <= kTypes; ++t) {
                const auto& column = at.column[static_cast<std::size_t>(t - 1)];
                for (std::int64_t k = 1; k <= nlev; ++k) values(k) = column(k, i, j);
                HeskProfileGenerator::apply_interpol_weights(span_of(values), values(nlev), L, span_of(index),
                                                             span_of(weight), k_below, span_of(result));
                auto& conc = model.Atm(10 + t);
                for (std::int32_t l = 1; l <= L; ++l) conc(i, j, l) = result(l);
            }
        }
    }

    for (std::int32_t t = 1; t <= kTypes; ++t) HeskForecastModel::register_3d_field(model, 10 + t, kConcentrationUnit);
    for (std::int32_t t = 1; t <= kTypes; ++t) HeskForecastModel::register_2d_field(model, 19 + t, kRadiusUnit);
}

}  // namespace VOND_LoadAuxData
