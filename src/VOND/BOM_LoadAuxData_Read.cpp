// Reading one forecast file whole, and the error report of the module.
#include <netcdf.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace BOM_LoadAuxData {

namespace {

constexpr char kReadModule[] = "VOND_LoadAuxData";
constexpr char kReadRoutine[] = "read_netcdf_file";
constexpr float kMinMixingRatio = 1.0e-10f;

// The variables read, whose values a classic file must hold.
constexpr std::string_view kVariables[] = {"valid_date", "valid_time", "lon",       "lat",
                                           "lvl",        "air_temp",   "mix_rto",   "zonal_wnd",
                                           "merid_wnd",  "sfc_temp",   "sfc_pres",  "sfc_geop",
                                           "sea_lnd_ice_mask"};

// An open file, closed on the way out of a failed read.
struct NcFile {
    int id = -1;
    ~NcFile()
    {
        if (id >= 0) nc_close(id);
    }
};

class Reader {
public:
    Reader(const std::string& path) : path_(path) {}

    // A failed step: its context text naming the file.
    [[noreturn]] void fail(std::string_view context, int status) const
    {
        printerror(kReadRoutine, std::string(context) + " : " + path_, status);
    }
    void check(int status, std::string_view context) const
    {
        if (status != NC_NOERR) fail(context, status);
    }

    void open()
    {
        // A header whose counts the file cannot hold never reaches the library, nor a
        // netCDF-4 file on which the library crashes or never returns (a child process
        // opens it first). The file is opened once: the checks and the library read that
        // file, held open until the library has closed it.
        input_ = HeskNetCDFProbe::open_checked(path_);
        const HeskNetCDFProbe::Verdict& probe = input_.Result;
        if (!probe.Fault.empty()) printerror(kReadRoutine, "File open error: " + probe.Fault, 0);
        check(probe.Status, "File open error");
        int id = -1;
        check(nc_open(input_.LibraryName.c_str(), NC_NOWRITE, &id), "File open error");
        file_.id = id;
    }
    // The fault of the first of Variables whose values reach past the end of the file
    // opened (HeskNetCDFHeader::data_fault); empty when none does.
    std::string data_fault(std::span<const std::string_view> Variables) const
    {
        return HeskNetCDFHeader::fd_data_fault(input_.File.get(), path_, Variables);
    }
    void close()
    {
        const int id = file_.id;
        file_.id = -1;
        check(nc_close(id), "File close error");
    }

    // The id and length of a dimension.
    std::int64_t dimension(const char* name, int& dimid) const
    {
        check(nc_inq_dimid(file_.id, name, &dimid), "Getting long dimension ID");
        std::size_t len = 0;
        check(nc_inq_dimlen(file_.id, dimid, &len), "Getting long dimension size");
        return static_cast<std::int64_t>(len);
    }

    int varid(const char* name, const std::string& context) const
    {
        int id = -1;
        check(nc_inq_varid(file_.id, name, &id), context);
        return id;
    }

    // A variable of one value (a scalar, or one element over dimensions of length 1).
    std::int32_t single_int(const char* name, const char* what)
    {
        const int id = varid(name, std::string("Getting ") + what + " var_id");
        int ndims = 0;
        check(nc_inq_varndims(file_.id, id, &ndims), std::string("Getting ") + what + " var_id");
        std::array<int, NC_MAX_VAR_DIMS> dims{};
        check(nc_inq_vardimid(file_.id, id, dims.data()), std::string("Getting ") + what + " var_id");
        for (int i = 0; i < ndims; ++i) {
            std::size_t len = 0;
            check(nc_inq_dimlen(file_.id, dims[static_cast<std::size_t>(i)], &len), "Getting long dimension size");
            if (len != 1) fail(std::string(name) + " holds more than one value", 0);
        }
        int v = 0;
        check(HeskNetCDFHeader::read_values(file_.id, id, nullptr, nullptr, std::span<std::int32_t>(&v, 1)),
              std::string("Getting ") + what + " data");
        if (HeskNetCDFHeader::never_written(file_.id, id, std::span<const std::int32_t>(&v, 1)))
            fail(std::string("Getting ") + what + " data: " + name + " is the fill value, never written", 0);
        return v;
    }

    // What a run takes of a real variable's values: a field whose every value is used
    // has no missing points, so none may be the fill value; of a field that is not
    // used, only a field never written at all is refused.
    enum class Use { Used, Unused };

    // A real variable of the given dimensions (slowest first) read whole into data.
    template <std::size_t N>
    void real_var(const char* name, const std::array<int, N>& shape, float* data, Use use = Use::Used)
    {
        const int id = varid(name, std::string("Getting ") + name + " var_id");
        int ndims = 0;
        std::array<int, NC_MAX_VAR_DIMS> dims{};
        check(nc_inq_varndims(file_.id, id, &ndims), std::string("Getting ") + name + " var_id");
        check(nc_inq_vardimid(file_.id, id, dims.data()), std::string("Getting ") + name + " var_id");
        bool same = ndims == static_cast<int>(N);
        for (std::size_t i = 0; same && i < N; ++i) same = dims[i] == shape[i];
        if (!same) fail(std::string(name) + " does not have the expected dimensions", 0);
        std::size_t values = 1;
        for (std::size_t i = 0; i < N; ++i) {
            std::size_t len = 0;
            check(nc_inq_dimlen(file_.id, shape[i], &len), "Getting long dimension size");
            values *= len;
        }
        check(HeskNetCDFHeader::read_values(file_.id, id, nullptr, nullptr, std::span<float>(data, values)),
              std::string("Getting ") + name + " data");
        using HeskNetCDFHeader::Missing;
        if (const std::string fault = HeskNetCDFHeader::fill_fault(file_.id, id, std::span<const float>(data, values),
                                                                   use == Use::Used ? Missing::None : Missing::Some);
            !fault.empty())
            fail(std::string("Getting ") + name + " data: " + fault, 0);
    }

private:
    std::string path_;
    // The file as opened and checked, closed after the library's id (declared first).
    HeskNetCDFProbe::CheckedInput input_;
    NcFile file_;
};

}  // namespace

void printerror(std::string_view routine, std::string_view context, int status)
{
    if (status != 0) {
        std::string text = nc_strerror(status);
        if (text.size() > 80) text.resize(80);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        hesk::units::write_line(hesk::units::kStdout, "NCDF status = " + hesk::fmt::I(status, 5) + " : " + text);
    }
    HeskErrorHandler::hesk_critical(true, context, routine, kReadModule);
    hesk::stop_run(hesk::kExitCritical);  // not reached: the critical check stops the run
}

void read_netcdf_file(const std::string& path, GaspFile& f, bool later)
{
    f.nlon = f.nlat = f.nlev = 0;
    f.valid_date = f.valid_time = 0;
    Reader r(path);
    r.open();

    int dlon = -1, dlat = -1, dlvl = -1, dtime = -1;
    const std::int64_t nlon = r.dimension("lon", dlon);
    const std::int64_t nlat = r.dimension("lat", dlat);
    const std::int64_t nlev = r.dimension("lvl", dlvl);
    const std::int64_t ntime = r.dimension("time", dtime);
    if (ntime > 1) r.fail("Only one time supported", 0);
    // Every field is read at its first time step, so there must be one.
    if (ntime < 1) r.fail("No time step in the file", 0);
    // The grid is bounded by what a forecast can be (HeskGlobals): each factor is at most
    // the points' bound, so the products cannot overflow.
    using HeskGlobals::Hesk_Max_Forecast_Levels, HeskGlobals::Hesk_Max_Forecast_Points,
        HeskGlobals::Hesk_Max_Forecast_Values;
    if (nlon < 1 || nlat < 1 || nlev < 1 || nlon > Hesk_Max_Forecast_Points || nlat > Hesk_Max_Forecast_Points ||
        nlev > Hesk_Max_Forecast_Levels || nlon * nlat > Hesk_Max_Forecast_Points ||
        nlon * nlat * nlev > Hesk_Max_Forecast_Values)
        r.fail("Grid of " + std::to_string(nlon) + " x " + std::to_string(nlat) + " x " + std::to_string(nlev) +
                   " points is not usable: wanted 1 to " + std::to_string(Hesk_Max_Forecast_Points) +
                   " points a level, 1 to " + std::to_string(Hesk_Max_Forecast_Levels) + " levels and at most " +
                   std::to_string(Hesk_Max_Forecast_Values) + " values a field",
               0);
    // In a classic file every value read must lie within the file (its values are not
    // read before the arrays for them are allocated).
    if (const std::string fault = r.data_fault(kVariables); !fault.empty())
        r.fail("Getting data: " + fault, 0);

    f.valid_date = r.single_int("valid_date", "base_date");
    f.valid_time = r.single_int("valid_time", "base_time");

    bool ok = hesk::try_allocate(f.lon, nlon) && hesk::try_allocate(f.lat, nlat) && hesk::try_allocate(f.lvl, nlev);
    for (auto* a : {&f.air_temp, &f.mix_rto, &f.zonal_wnd, &f.merid_wnd})
        ok = ok && hesk::try_allocate(*a, nlon, nlat, nlev, std::int64_t{1});
    for (auto* a : {&f.sfc_temp, &f.sfc_pres, &f.sfc_geop, &f.sea_lnd_ice_mask})
        ok = ok && hesk::try_allocate(*a, nlon, nlat, std::int64_t{1});
    if (!ok) r.fail("Allocating arrays", 0);

    r.real_var("lon", std::array{dlon}, f.lon.data());
    r.real_var("lat", std::array{dlat}, f.lat.data());
    r.real_var("lvl", std::array{dlvl}, f.lvl.data());
    const std::array volume{dtime, dlvl, dlat, dlon};
    const std::array surface{dtime, dlat, dlon};
    r.real_var("air_temp", volume, f.air_temp.data());
    r.real_var("mix_rto", volume, f.mix_rto.data());
    r.real_var("zonal_wnd", volume, f.zonal_wnd.data());
    r.real_var("merid_wnd", volume, f.merid_wnd.data());
    r.real_var("sfc_temp", surface, f.sfc_temp.data());
    r.real_var("sfc_pres", surface, f.sfc_pres.data());
    // The surface geopotential is never used, nor the later file's land/sea mask.
    r.real_var("sfc_geop", surface, f.sfc_geop.data(), Reader::Use::Unused);
    r.real_var("sea_lnd_ice_mask", surface, f.sea_lnd_ice_mask.data(), later ? Reader::Use::Unused : Reader::Use::Used);
    r.close();

    f.nlon = static_cast<std::int32_t>(nlon);
    f.nlat = static_cast<std::int32_t>(nlat);
    f.nlev = static_cast<std::int32_t>(nlev);
}

void fix_mixing_ratio(std::int32_t nlon, std::int32_t nlat, std::int32_t nlev, hesk::Array<float, 4>& mix_rto)
{
    for (std::int32_t k = 1; k <= nlev; ++k)
        for (std::int32_t j = 1; j <= nlat; ++j)
            for (std::int32_t i = 1; i <= nlon; ++i)
                if (mix_rto(i, j, k, 1) < kMinMixingRatio) mix_rto(i, j, k, 1) = kMinMixingRatio;
}

}  // namespace BOM_LoadAuxData
