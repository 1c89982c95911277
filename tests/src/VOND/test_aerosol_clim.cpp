// The aerosol climatology on a small file the test writes: the record of the image's
// month, the air density of that record, bilinear values at forecast points (longitude
// wrap, points west of 0, latitude clamping), the species of each type, log-pressure
// interpolation in hPa onto more forecast levels than the file has, the radii, the
// aerosol list, the registration and every refusal (a damaged chunk record of a
// compressed file among them). Then the uncalled GFS routines.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "aerosol_clim_test_support.hpp"
#include "chunk_record_support.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using aerosol_test::ClimSpec;
using aerosol_test::days_after_reference;
using HeskGlobals::ForecastModelData;
using VOND_LoadAuxData::get_aerosol_from_clim;

constexpr char kFile[] = "aero_1.9x2.5_L26_1990-1999.nc";

// The forecast grid: longitudes -1, 3, 7 (the first west of 0 and east of the last
// climatology longitude 357.5), latitudes -88, -85, -82 (the last north of the
// four-row climatology's last row, -84.34), five levels from above the climatology's top
// to below its surface.
constexpr int kNx = 3, kNy = 3, kL = 5;
constexpr float kLon0 = -1.0f, kDLon = 4.0f, kLat0 = -88.0f, kDLat = 3.0f;
constexpr double kLevels[kL] = {50.0, 150.0, 400.0, 800.0, 1000.0};
double forecast_pressure(int i, int j, int l) { return kLevels[l - 1] + i + j; }

ForecastModelData forecast_model()
{
    ForecastModelData m;
    m.Grid.LatLon_Grid = true;
    m.Grid.NCols = kNx;
    m.Grid.NRows = kNy;
    m.Grid.NLevels = kL;
    m.Grid.Lon0 = kLon0;
    m.Grid.DLon = kDLon;
    m.Grid.Lat0 = kLat0;
    m.Grid.DLat = kDLat;
    m.Atm(2).allocate(kNx, kNy, kL);
    for (int j = 1; j <= kNy; ++j)
        for (int i = 1; i <= kNx; ++i)
            for (int l = 1; l <= kL; ++l) m.Atm(2)(i, j, l) = static_cast<float>(forecast_pressure(i, j, l));
    return m;
}

HeskGlobals::DateTime image_time(int year, int month, int day)
{
    HeskGlobals::DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = 12;
    return t;
}

// The species of each type, by index into aerosol_test::kSpecies.
const std::vector<std::vector<int>> kTypeSpecies = {{2, 3, 4, 5}, {9}, {10}, {11}, {12}, {6, 7}, {0, 1}, {8}};

// The test's own computation of the climatology at record t, brought to the forecast
// points and levels.
struct Reference {
    const ClimSpec& s;
    int t;

    double box_pressure(int i, int j, int k) const
    {
        return s.hyam[static_cast<std::size_t>(k - 1)] * s.p0 + s.hybm[static_cast<std::size_t>(k - 1)] * s.ps(i, j, t);
    }
    double concentration(int n, int i, int j, int k) const
    {
        const double rho = box_pressure(i, j, k) * 28.97 / (s.temp(i, j, k, t) * 8314.472);
        return s.mix(n, i, j, k, t) * rho;
    }
    // Bilinear on the fixed climatology grid: longitudes 2.5 degrees apart from 0,
    // wrapping; latitudes 1.88542 apart from -90, clamped to the rows there are.
    template <typename F>
    double bilinear(F f, double lat, double lon) const
    {
        if (lon < 0.0) lon += 360.0;
        const int c = static_cast<int>(std::floor(lon / 2.5));
        const double x = (lon - 2.5 * c) / 2.5;
        const int c2 = (c + 1) % s.nlon;
        int r = static_cast<int>(std::floor((lat + 90.0) / 1.88542));
        double y = (lat - (-90.0 + 1.88542 * r)) / 1.88542;
        if (r >= s.nlat - 1) {
            r = s.nlat - 1;
            y = 0.0;
        }
        const int r2 = std::min(r + 1, s.nlat - 1);
        return (1 - x) * (1 - y) * f(c + 1, r + 1) + x * (1 - y) * f(c2 + 1, r + 1) + x * y * f(c2 + 1, r2 + 1) +
               (1 - x) * y * f(c + 1, r2 + 1);
    }
    static double lat_of(int j) { return kLat0 + (j - 1) * kDLat; }
    static double lon_of(int i) { return kLon0 + (i - 1) * kDLon; }

    double species_at(int n, int fi, int fj, int k) const
    {
        return bilinear([&](int i, int j) { return concentration(n, i, j, k); }, lat_of(fj), lon_of(fi));
    }
    double type_at(int type, int fi, int fj, int k) const
    {
        double v = 0.0;
        for (int n : kTypeSpecies[static_cast<std::size_t>(type - 1)]) v += species_at(n, fi, fj, k);
        return v;
    }
    // Level pressures in hPa at a forecast point.
    std::vector<double> levels_hpa(int fi, int fj) const
    {
        const double ps = bilinear([&](int i, int j) { return s.ps(i, j, t); }, lat_of(fj), lon_of(fi));
        std::vector<double> p;
        for (int k = 1; k <= s.nlev; ++k)
            p.push_back((s.hyam[static_cast<std::size_t>(k - 1)] * s.p0 + s.hybm[static_cast<std::size_t>(k - 1)] * ps) /
                        100.0);
        return p;
    }
    // Linear in ln p between the levels around the target; the end values beyond them.
    double concentration_at(int type, int fi, int fj, double target) const
    {
        const auto p = levels_hpa(fi, fj);
        const int n = s.nlev;
        if (target <= p[0]) return type_at(type, fi, fj, 1);
        if (target >= p[static_cast<std::size_t>(n - 1)]) return type_at(type, fi, fj, n);
        int k = 1;
        while (target >= p[static_cast<std::size_t>(k)]) ++k;
        const double w = (std::log(target) - std::log(p[static_cast<std::size_t>(k - 1)])) /
                         (std::log(p[static_cast<std::size_t>(k)]) - std::log(p[static_cast<std::size_t>(k - 1)]));
        return (1 - w) * type_at(type, fi, fj, k) + w * type_at(type, fi, fj, k + 1);
    }
    double dust_radius(int fi, int fj) const
    {
        const double r[4] = {0.275, 0.875, 0.187, 3.75};
        double num = 0.0, den = 0.0;
        for (int b = 0; b < 4; ++b) {
            const double d = species_at(2 + b, fi, fj, s.nlev);
            num += r[b] * d;
            den += d;
        }
        return num / den;
    }
};

void expect_close(double actual, double expected, const std::string& what)
{
    EXPECT_NEAR(actual, expected, 2e-5 * std::abs(expected) + 1e-30) << what;
}

class AerosolClim : public hesk_test::DirLogTest {
protected:
    // Records: 30 November, 1 December (the first of the month), 16 December, 15 January,
    // each at noon. The 1 December record is November if the days counted from 1 January.
    ClimSpec four_records() const
    {
        ClimSpec s;
        s.time = {days_after_reference(1995, 11, 30) + 0.5, days_after_reference(1995, 12, 1) + 0.5,
                  days_after_reference(1996, 12, 16) + 0.5, days_after_reference(1996, 1, 15) + 0.5};
        return s;
    }
    ForecastModelData run(const ClimSpec& s, HeskGlobals::DateTime when = image_time(2010, 12, 31))
    {
        aerosol_test::write_clim(path(kFile), s);
        ForecastModelData m = forecast_model();
        get_aerosol_from_clim(dir_.string() + "   ", when, m);
        return m;
    }
    void expect_refused(const ClimSpec& s, const std::string& message, bool names_file = true,
                        ForecastModelData m = forecast_model())
    {
        aerosol_test::write_clim(path(kFile), s);
        clear_log();
        EXPECT_EQ(hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 1), m); }), 1)
            << message;
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << log();
        EXPECT_NE(log().find(" ROUTINE - Get_Aerosol_from_Clim"), std::string::npos) << log();
        EXPECT_EQ(log().find(path(kFile)) != std::string::npos, names_file) << log();
    }
};

TEST_F(AerosolClim, ConcentrationsOfTheMonthsFirstRecordOnTheForecastLevels)
{
    const ClimSpec s = four_records();
    const Reference ref{s, 2};
    for (auto when : {image_time(2010, 12, 31), image_time(1990, 12, 1)}) {
        const ForecastModelData m = run(s, when);
        for (int type = 1; type <= 8; ++type) {
            const auto& f = m.Atm(10 + type);
            ASSERT_TRUE(f.allocated());
            ASSERT_EQ(f.size(1), kNx);
            ASSERT_EQ(f.size(2), kNy);
            ASSERT_EQ(f.size(3), kL);
            for (int j = 1; j <= kNy; ++j)
                for (int i = 1; i <= kNx; ++i)
                    for (int l = 1; l <= kL; ++l)
                        expect_close(f(i, j, l), ref.concentration_at(type, i, j, forecast_pressure(i, j, l)),
                                     "type " + std::to_string(type) + " at " + std::to_string(i) + "," +
                                         std::to_string(j) + "," + std::to_string(l) + " day " +
                                         std::to_string(when.day));
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(AerosolClim, EachSeaSaltBinFeedsOnlyItsType)
{
    const ForecastModelData base = run(four_records());
    for (const auto& [bin, code] : std::vector<std::pair<int, int>>{{9, 12}, {11, 14}}) {
        ClimSpec s = four_records();
        const auto mix = s.mix;
        s.mix = [mix, bin](int n, int i, int j, int k, int t) { return mix(n, i, j, k, t) * (n == bin ? 2.0 : 1.0); };
        const ForecastModelData m = run(s);
        for (int c = 11; c <= 18; ++c) {
            const auto& a = m.Atm(c);
            const auto& b = base.Atm(c);
            for (int j = 1; j <= kNy; ++j)
                for (int i = 1; i <= kNx; ++i)
                    for (int l = 1; l <= kL; ++l) {
                        if (c == code)
                            EXPECT_FLOAT_EQ(a(i, j, l), 2.0f * b(i, j, l)) << c;
                        else
                            EXPECT_EQ(a(i, j, l), b(i, j, l)) << aerosol_test::kSpecies[static_cast<std::size_t>(bin)]
                                                              << " changed code " << c;
                    }
        }
    }
}

TEST_F(AerosolClim, RadiiListAndRegistration)
{
    const ClimSpec s = four_records();
    ForecastModelData m = forecast_model();
    HeskForecastModel::register_3d_field(m, 2, 7);
    HeskForecastModel::register_2d_field(m, 2, 7);
    m.Atm(13).allocate(1, 1, 1);  // an earlier field of the code is replaced
    m.Aerosol_ID(9) = 99;
    aerosol_test::write_clim(path(kFile), s);
    get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 15), m);

    const Reference ref{s, 2};
    const float constants[8] = {0.0f, 0.6f, 1.5f, 3.25f, 7.5f, 0.15f, 0.05f, 0.52f};
    for (int type = 1; type <= 8; ++type) {
        const auto& r = m.Srf(19 + type);
        ASSERT_TRUE(r.allocated()) << type;
        ASSERT_EQ(r.size(1), kNx);
        ASSERT_EQ(r.size(2), kNy);
        for (int j = 1; j <= kNy; ++j)
            for (int i = 1; i <= kNx; ++i) {
                if (type == 1)
                    expect_close(r(i, j), ref.dust_radius(i, j), "dust radius");
                else
                    EXPECT_EQ(r(i, j), constants[type - 1]) << type;
            }
    }
    EXPECT_EQ(m.Atm(13).size(3), kL);

    EXPECT_EQ(m.NAerosol, 8);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(m.Aerosol_ID(k), k);
    EXPECT_EQ(m.Aerosol_ID(9), 99);

    ASSERT_EQ(m.NAtm, 9);
    ASSERT_EQ(m.NSrf, 9);
    for (int t = 1; t <= 8; ++t) {
        EXPECT_EQ(m.Atm_Code(1 + t), 10 + t);
        EXPECT_EQ(m.Atm_Units(1 + t), 1);
        EXPECT_EQ(m.Atm_Index(10 + t), 1 + t);
        EXPECT_EQ(m.Srf_Code(1 + t), 19 + t);
        EXPECT_EQ(m.Srf_Units(1 + t), 22);
        EXPECT_EQ(m.Srf_Index(19 + t), 1 + t);
    }
}

TEST_F(AerosolClim, NoDustTakesTheFirstBinsRadius)
{
    ClimSpec s = four_records();
    const auto mix = s.mix;
    // No dust at the lowest level only: the radius is that of the lowest level.
    s.mix = [mix](int n, int i, int j, int k, int t) { return n >= 2 && n <= 5 && k == 3 ? 0.0 : mix(n, i, j, k, t); };
    const ForecastModelData m = run(s);
    for (int j = 1; j <= kNy; ++j)
        for (int i = 1; i <= kNx; ++i) EXPECT_EQ(m.Srf(20)(i, j), 0.275f);
}

TEST_F(AerosolClim, FullRegistryReportsAndTheRunGoesOn)
{
    ForecastModelData m = forecast_model();
    for (int n = 1; n <= 26; ++n) HeskForecastModel::register_3d_field(m, 1 + n % 10, 1);  // 5 slots left
    for (int n = 1; n <= 30; ++n) HeskForecastModel::register_2d_field(m, 1 + n % 10, 1);  // 1 slot left
    aerosol_test::write_clim(path(kFile), four_records());
    EXPECT_EQ(hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 1), m); }), -999);
    EXPECT_EQ(m.NAtm, 31);
    EXPECT_EQ(m.NSrf, 31);
    EXPECT_EQ(m.Atm_Code(31), 15);
    EXPECT_EQ(m.Srf_Code(31), 20);
    std::size_t reports = 0;
    for (auto p = log().find("ERROR    : Too many forecast fields"); p != std::string::npos;
         p = log().find("ERROR    : Too many forecast fields", p + 1))
        ++reports;
    EXPECT_EQ(reports, 3u + 7u) << log();
    // The unregistered fields hold their values all the same.
    EXPECT_EQ(m.Atm_Index(18), 0);
    EXPECT_TRUE(m.Atm(18).allocated());
    EXPECT_GT(m.Atm(18)(1, 1, 3), 0.0f);
    EXPECT_EQ(m.Srf(27)(2, 2), 0.52f);
}

TEST_F(AerosolClim, Refusals)
{
    struct Case {
        const char* what;
        std::function<void(ClimSpec&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no record of the month", [](ClimSpec& s) { s.time = {days_after_reference(1995, 11, 30)}; },
         "Error getting position in array based on time"},
        {"no record at all", [](ClimSpec& s) { s.time.clear(); }, "Error getting position in array based on time"},
        {"no P0", [](ClimSpec& s) { s.leave_out = "P0"; }, "Error getting varID for P0"},
        {"no hybm", [](ClimSpec& s) { s.leave_out = "hybm"; }, "Error getting varID for hybm"},
        {"no PS", [](ClimSpec& s) { s.leave_out = "PS"; }, "Error getting varID for surface_pressure"},
        {"no SSLT04", [](ClimSpec& s) { s.leave_out = "SSLT04"; }, "Error getting varID for SSLT04"},
        {"P0 over levels", [](ClimSpec& s) { s.misshape = "P0"; }, "Wrong dimensions for P0"},
        {"lat over longitudes", [](ClimSpec& s) { s.misshape = "lat"; }, "Wrong dimensions for lat"},
        {"PS as (time, lon, lat)", [](ClimSpec& s) { s.misshape = "PS"; }, "Wrong dimensions for surface_pressure"},
        {"T as (time, lev, lon, lat)", [](ClimSpec& s) { s.misshape = "T"; }, "Wrong dimensions for temperature"},
        {"DST02 as (time, lev, lon, lat)", [](ClimSpec& s) { s.misshape = "DST02"; }, "Wrong dimensions for DST02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClimSpec s;
        s.time = {days_after_reference(1995, 12, 15)};
        c.change(s);
        expect_refused(s, c.message);
    }
}

// The climatology in both formats: dimensions within the reader's bounds (1 to 1000
// levels), the values of a classic file within the file, no variable of nothing but
// fill values, and no fill value at all in the record of the image's month or in the
// levels' coefficients. Each refusal names the file and the item, well within a second.
TEST_F(AerosolClim, BoundsAndUnwrittenValuesInEitherFormat)
{
    struct Case {
        const char* what;
        std::function<void(ClimSpec&)> change;
        std::string message;  // empty: loads
        int month = 12;  // of the image
    };
    const auto levels = [](int n) {
        return [n](ClimSpec& s) {
            s.nlev = n;
            s.hyam.assign(static_cast<std::size_t>(n), 0.0);
            s.hybm.clear();
            for (int k = 1; k <= n; ++k) s.hybm.push_back(static_cast<double>(k) / n);
        };
    };
    // Stored without fill, as the netCDF tools copy a file, with the species as 32-bit
    // reals (read as doubles) like the climatology's own; SO4 written for July only.
    const auto july_only_so4 = [](ClimSpec& s) {
        s.mode = NC_NETCDF4;
        s.no_fill = true;
        s.species_type = NC_FLOAT;
        s.time = {days_after_reference(1995, 1, 15), days_after_reference(1995, 7, 15)};
        s.unwritten = "SO4";
        s.written_record = 2;
    };
    const std::vector<Case> cases = {
        {"classic, the file cut within its grid", [](ClimSpec&) {}, "the values of variable "},
        {"classic, PS never written", [](ClimSpec& s) { s.unwritten = "PS"; },
         "Error getting surface_pressure: every value is the fill value, none was written"},
        {"netCDF-4, DST03 never written",
         [](ClimSpec& s) {
             s.mode = NC_NETCDF4;
             s.unwritten = "DST03";
         },
         "Error getting DST03: every value is the fill value, none was written"},
        {"netCDF-4, hyam never written",
         [](ClimSpec& s) {
             s.mode = NC_NETCDF4;
             s.unwritten = "hyam";
         },
         "Error getting hyam: every value is the fill value, none was written"},
        {"netCDF-4, one level past the bound",
         [&](ClimSpec& s) {
             levels(1001)(s);
             s.mode = NC_NETCDF4;
             s.unwritten = "fields";
         },
         "Aerosol climatology of 144 x 4 x 1001 points and 1 times: wanted 1 to 4194304 points, at most 1000 levels"},
        // A small grid of 8 x 2 points: the forecast points beyond it take the values of
        // its edge.
        {"classic at the level bound",
         [&](ClimSpec& s) {
             levels(1000)(s);
             s.nlon = 8;
             s.nlat = 2;
         },
         ""},
        // Without fill, what was never written is read as the fill all the same, in the
        // stored type as in another.
        {"netCDF-4 without fill, SO4 written for July only, a January image",
         july_only_so4,
         "Error getting SO4: every value is the fill value, none was written", 1},
        {"netCDF-4 without fill, hyam never written",
         [](ClimSpec& s) {
             s.mode = NC_NETCDF4;
             s.no_fill = true;
             s.unwritten = "hyam";
         },
         "Error getting hyam: every value is the fill value, none was written"},
        {"netCDF-4 without fill, SO4 written for July only, a July image",
         july_only_so4,
         "", 7},
        // Written in part: the values never written read as the library's default fill
        // for a double, 9.969209968386869e+36; one level of 144 x 4 points of the three,
        // or one coefficient of three.
        {"netCDF-4, the second level of DST03 never written",
         [](ClimSpec& s) {
             s.mode = NC_NETCDF4;
             s.unwritten = "DST03";
             s.unwritten_level = 2;
         },
         "Error getting DST03: 576 of 1728 values are the fill value 9.969209968386869e+36, never written"},
        {"classic, the top level of T never written",
         [](ClimSpec& s) {
             s.unwritten = "T";
             s.unwritten_level = 1;
         },
         "Error getting temperature: 576 of 1728 values are the fill value 9.969209968386869e+36, never written"},
        {"netCDF-4, the lowest hybm never written",
         [](ClimSpec& s) {
             s.mode = NC_NETCDF4;
             s.unwritten = "hybm";
             s.unwritten_level = 3;
         },
         "Error getting hybm: 1 of 3 values are the fill value 9.969209968386869e+36, never written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClimSpec s;
        s.time = {days_after_reference(1995, 12, 15)};
        c.change(s);
        aerosol_test::write_clim(path(kFile), s);
        if (c.what == cases.front().what) fs::resize_file(path(kFile), fs::file_size(path(kFile)) / 2);
        clear_log();
        ForecastModelData m = forecast_model();
        const auto start = std::chrono::steady_clock::now();
        const int status =
            hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, c.month, 1), m); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.message.empty()) {
            EXPECT_EQ(status, -999) << log();
            EXPECT_TRUE(m.Atm(11).allocated());
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_NE(log().find(path(kFile)), std::string::npos) << log();
        EXPECT_LT(seconds, hesk_test::kNetcdfReadSeconds);
    }
}

TEST_F(AerosolClim, RefusalsBeforeTheFile)
{
    // No file at all, and a netCDF-4 file cut short: each names the library's reason
    // (its text for the status of its own open, taken here from the library itself).
    ForecastModelData m = forecast_model();
    EXPECT_EQ(hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 1), m); }), 1);
    EXPECT_NE(log().find("CRITICAL : Error opening NETCDF aerosol file : " + path(kFile) + ": " + nc_strerror(ENOENT)),
              std::string::npos)
        << log();
    {
        ClimSpec cut;
        cut.mode = NC_NETCDF4;
        aerosol_test::write_clim(path(kFile), cut);
        fs::resize_file(path(kFile), fs::file_size(path(kFile)) / 2);
        int id = -1;
        const int open_status = nc_open(path(kFile).c_str(), NC_NOWRITE, &id);
        ASSERT_NE(open_status, NC_NOERR);
        clear_log();
        EXPECT_EQ(hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 1), m); }),
                  1);
        EXPECT_NE(log().find("CRITICAL : Error opening NETCDF aerosol file : " + path(kFile) + ": " +
                             nc_strerror(open_status)),
                  std::string::npos)
            << log();
        fs::remove(path(kFile));
    }

    // A forecast grid in image lines and elements has no latitudes to place points at.
    ClimSpec s;
    s.time = {days_after_reference(1995, 12, 15)};
    ForecastModelData image_grid = forecast_model();
    image_grid.Grid.LatLon_Grid = false;
    expect_refused(s, "Forecast grid given in image coordinates", false, image_grid);

    ForecastModelData no_pressure = forecast_model();
    no_pressure.Atm(2).deallocate();
    expect_refused(s, "Forecast pressure field missing", false, no_pressure);
}

// A compressed climatology whose chunk record of PS marks zlib as skipped (the low byte
// of its filter mask inverted, the record found in the file's bytes): the library would
// take the compressed bytes as the surface pressures, or read past its buffer where they
// are fewer. The reader refuses the file before it opens it, naming the file, the
// variable, the chunk and its mask, whose bits beyond the variable's one filter (zlib)
// no writer sets.
TEST_F(AerosolClim, DamagedChunkRecordIsRefused)
{
    namespace cr = chunk_records;
    ClimSpec s;
    s.mode = NC_NETCDF4;
    s.time = {days_after_reference(1995, 12, 15)};
    aerosol_test::write_clim(path(kFile), s);
    std::vector<double> ps;
    for (int j = 1; j <= s.nlat; ++j)
        for (int i = 1; i <= s.nlon; ++i) ps.push_back(s.ps(i, j, 1));
    const cr::Bytes whole = hesk_test::read_bytes(path(kFile));
    const cr::Record record = cr::record_of(whole, 3, cr::raw_bytes(ps));
    hesk_test::write_values(path(kFile), cr::inverted_mask(whole, record));
    ForecastModelData m = forecast_model();
    EXPECT_EQ(hesk_test::stop_status([&] { get_aerosol_from_clim(dir_.string(), image_time(2010, 12, 1), m); }), 1);
    EXPECT_NE(log().find("CRITICAL : Error opening NETCDF aerosol file: damaged chunk record in " + path(kFile) +
                         ": the chunk of variable PS at (0, 0, 0) has filter mask 255, which marks as skipped "
                         "filters beyond the variable's 1\n"),
              std::string::npos)
        << log();
    EXPECT_FALSE(m.Atm(11).allocated());
}

// ---- The uncalled GFS routines --------------------------------------------------------

TEST(GfsRoutines, FileNamesAroundTheImageTime)
{
    struct Case {
        int year, month, day, hour;
        std::string first, second;
    };
    const std::vector<Case> cases = {
        {2010, 3, 14, 7, "2010/03/20100314gdas1.t06z.pgrbf00.hdf", "2010/03/20100314gdas1.t06z.pgrbf03.hdf"},
        {2010, 3, 14, 10, "2010/03/20100314gdas1.t06z.pgrbf03.hdf", "2010/03/20100314gdas1.t12z.pgrbf00.hdf"},
        {2010, 2, 28, 22, "2010/02/20100228gdas1.t18z.pgrbf03.hdf", "2010/03/20100301gdas1.t00z.pgrbf00.hdf"},
        {2008, 12, 31, 22, "2008/12/20081231gdas1.t18z.pgrbf03.hdf", "2009/01/20090101gdas1.t00z.pgrbf00.hdf"},
        {2010, 12, 31, 22, "2010/12/20101231gdas1.t18z.pgrbf03.hdf", "2011/01/20110101gdas1.t00z.pgrbf00.hdf"},
    };
    for (const auto& c : cases) {
        HeskGlobals::DateTime t = image_time(c.year, c.month, c.day);
        t.hour = c.hour;
        const auto names = VOND_LoadAuxData::gfs_file_names("/gfs   ", t);
        EXPECT_EQ(names[0], "/gfs/" + c.first);
        EXPECT_EQ(names[1], "/gfs/" + c.second);
    }
}

class GfsFiles : public hesk_test::DirLogTest {};

TEST_F(GfsFiles, SearchGoesBackACycleAtATimeAndEndsBeforeHourZero)
{
    HeskGlobals::AuxData aux;
    aux.Model.FCMDataDir = dir_.string() + "  ";
    std::string name = "old";
    EXPECT_EQ(VOND_LoadAuxData::find_gfs_data(aux, 18, 0, name), -1);
    EXPECT_EQ(name, "");

    std::ofstream(path("gfs.t06z.pgrbf12.grib2")) << "x";
    EXPECT_EQ(VOND_LoadAuxData::find_gfs_data(aux, 18, 0, name), 0);
    EXPECT_EQ(name, path("gfs.t06z.pgrbf12.grib2"));
    EXPECT_EQ(VOND_LoadAuxData::find_gfs_data(aux, 6, 12, name), 0);
    EXPECT_EQ(name, path("gfs.t06z.pgrbf12.grib2"));
    // From cycle 00 there is nothing earlier to try.
    EXPECT_EQ(VOND_LoadAuxData::find_gfs_data(aux, 0, 0, name), -1);
    EXPECT_EQ(name, "");
}

TEST(GfsRoutines, SurfacePressureFromHeightAndTemperature)
{
    const int m = 2, n = 3;
    hesk::Array<float, 2> z(m, n), T(m, n), p(m, n), out(m, n);
    const float zs[m][n] = {{0.0f, 1000.0f, 500.0f}, {0.0f, 200.0f, 10.0f}};
    const float Ts[m][n] = {{280.0f, 250.0f, 0.0f}, {-5.0f, 300.0f, 270.0f}};
    for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= n; ++i) {
            z(j, i) = zs[j - 1][i - 1];
            T(j, i) = Ts[j - 1][i - 1];
            p(j, i) = 900.0f + 10.0f * static_cast<float>(i + j);
        }
    EXPECT_EQ(VOND_LoadAuxData::surfpressure_goes(n, m, z, T, p, out), 0);
    EXPECT_EQ(out(1, 1), p(1, 1));                                                // z = 0
    EXPECT_FLOAT_EQ(out(1, 2), p(1, 2) * static_cast<float>(std::exp(0.034163043 * 1000.0 / 250.0)));
    EXPECT_FLOAT_EQ(out(2, 3), p(2, 3) * static_cast<float>(std::exp(0.034163043 * 10.0 / 270.0)));
    EXPECT_EQ(out(1, 3), -1.0e30f);                                               // T = 0
    EXPECT_EQ(out(2, 1), -1.0e30f);                                               // T below 0
}

TEST(GfsRoutines, ExecutableDirectoryWithItsFinalSlash)
{
    std::string d = "old";
    EXPECT_EQ(VOND_LoadAuxData::get_executable_directory(d), 0);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), '/');
    EXPECT_EQ(d.back(), '/');
    // The directory holds this very program.
    EXPECT_TRUE(fs::equivalent(d + program_invocation_short_name, "/proc/self/exe")) << d;
}

}  // namespace

}  // namespace HESK_TEST_FILE
