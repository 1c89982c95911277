// Small forecast files for the GASP tests, written with the netCDF library: a grid of
// nlon x nlat points and nlev sigma levels, every field given by a function of its
// (longitude index, latitude index, level) from 1 (level 1 the lowest model level, as
// the files store it). Options leave a variable out, store one as 16-bit integers with
// a scale factor, add time steps, shape a 3-D field as a surface one, leave one's values
// (or one level or latitude row of them) unwritten, store every variable without fill
// (as a copy made by the netCDF tools is) with time a fixed dimension, and choose the
// format.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gasp_test {

using Field3 = std::function<float(int, int, int)>;
using Field2 = std::function<float(int, int)>;

struct GaspFileShape {
    int nlon = 2;
    int nlat = 2;
    int nlev = 3;
    int ntime = 1;
    int valid_date = 20100114;
    int valid_time = 1200;
    std::vector<float> lon{100.0f, 101.0f};
    std::vector<float> lat{-30.0f, -29.0f};
    std::vector<float> sigma{0.995f, 0.9f, 0.5f};
    Field3 air_temp = [](int, int, int) { return 250.0f; };
    Field3 mix_rto = [](int, int, int) { return 0.005f; };
    Field3 zonal_wnd = [](int, int, int) { return 3.0f; };
    Field3 merid_wnd = [](int, int, int) { return 4.0f; };
    Field2 sfc_temp = [](int, int) { return 290.0f; };
    Field2 sfc_pres = [](int, int) { return 101325.0f; };
    Field2 sfc_geop = [](int, int) { return 1234.0f; };
    Field2 mask = [](int, int) { return 0.0f; };
    std::string leave_out;   // a variable not written
    std::string as_short;    // a variable stored as 16-bit integers with a scale factor
    std::string flat;        // a 3-D variable written with the surface shape
    std::string unwritten;   // a variable defined but never given a value ("fields": all but the axes and
                             // times)
    int unwritten_slab = 0;  // when above 0, only this level (3-D) or latitude row (2-D) of unwritten is
                             // left without values
    bool no_fill = false;    // netCDF-4: every variable without fill, time a fixed dimension of ntime
    int mode = 0;            // the library's format flag; netCDF-4 compresses the fields
};

inline void nc_ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

inline void write_gasp(const std::string& path, const GaspFileShape& s)
{
    int id = 0;
    nc_ok(nc_create(path.c_str(), NC_CLOBBER | s.mode, &id));
    int dlon, dlat, dlvl, dtime;
    nc_ok(nc_def_dim(id, "lon", static_cast<size_t>(s.nlon), &dlon));
    nc_ok(nc_def_dim(id, "lat", static_cast<size_t>(s.nlat), &dlat));
    nc_ok(nc_def_dim(id, "lvl", static_cast<size_t>(s.nlev), &dlvl));
    nc_ok(nc_def_dim(id, "time", s.no_fill ? static_cast<size_t>(s.ntime) : NC_UNLIMITED, &dtime));
    const int vol[4] = {dtime, dlvl, dlat, dlon};
    const int srf[3] = {dtime, dlat, dlon};
    struct Var {
        std::string name;
        int kind;  // 0 scalar int, 1 axis, 3 surface, 4 volume
        int dim;
    };
    const std::vector<Var> vars = {
        {"valid_date", 0, 0}, {"valid_time", 0, 0}, {"lon", 1, dlon},     {"lat", 1, dlat},
        {"lvl", 1, dlvl},     {"air_temp", 4, 0},   {"mix_rto", 4, 0},    {"zonal_wnd", 4, 0},
        {"merid_wnd", 4, 0},  {"sfc_temp", 3, 0},   {"sfc_pres", 3, 0},   {"sfc_geop", 3, 0},
        {"sea_lnd_ice_mask", 3, 0}};
    std::vector<int> ids(vars.size(), -1);
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Var& v = vars[i];
        if (v.name == s.leave_out) continue;
        const nc_type type = v.kind == 0 ? NC_INT : v.name == s.as_short ? NC_SHORT : NC_FLOAT;
        if (v.kind == 0) nc_ok(nc_def_var(id, v.name.c_str(), type, 1, &dtime, &ids[i]));
        if (v.kind == 1) nc_ok(nc_def_var(id, v.name.c_str(), type, 1, &v.dim, &ids[i]));
        if (v.kind == 3 || (v.kind == 4 && v.name == s.flat)) nc_ok(nc_def_var(id, v.name.c_str(), type, 3, srf, &ids[i]));
        else if (v.kind == 4) nc_ok(nc_def_var(id, v.name.c_str(), type, 4, vol, &ids[i]));
        if ((s.mode & NC_NETCDF4) && v.kind > 1 && ids[i] >= 0) nc_ok(nc_def_var_deflate(id, ids[i], 0, 1, 1));
        if (s.no_fill && ids[i] >= 0) nc_ok(nc_def_var_fill(id, ids[i], NC_NOFILL, nullptr));
        if (v.name == s.as_short) {
            const float scale = 0.01f;
            nc_ok(nc_put_att_float(id, ids[i], "scale_factor", NC_FLOAT, 1, &scale));
        }
    }
    nc_ok(nc_enddef(id));
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Var& v = vars[i];
        const bool slab = v.name == s.unwritten && s.unwritten_slab > 0 && v.kind > 1;
        if (ids[i] < 0 || (v.name == s.unwritten && !slab) || (s.unwritten == "fields" && v.kind > 1)) continue;
        std::vector<float> values;
        if (v.kind == 0) {
            std::vector<int> iv(static_cast<std::size_t>(s.ntime), v.name == "valid_date" ? s.valid_date : s.valid_time);
            const size_t start = 0, count = static_cast<size_t>(s.ntime);
            nc_ok(nc_put_vara_int(id, ids[i], &start, &count, iv.data()));
            continue;
        }
        if (v.kind == 1) values = v.name == "lon" ? s.lon : v.name == "lat" ? s.lat : s.sigma;
        const bool volume = v.kind == 4 && v.name != s.flat;
        // The variable's function, chosen once (a grid at the size bounds has millions of
        // values).
        const Field3 f3 = v.name == "air_temp" ? s.air_temp : v.name == "mix_rto" ? s.mix_rto
                          : v.name == "zonal_wnd" ? s.zonal_wnd : v.name == "merid_wnd" ? s.merid_wnd : Field3{};
        const Field2 f2 = v.name == "sfc_temp" ? s.sfc_temp : v.name == "sfc_pres" ? s.sfc_pres
                          : v.name == "sfc_geop" ? s.sfc_geop : v.name == "sea_lnd_ice_mask" ? s.mask : Field2{};
        if (v.kind > 1)
            values.reserve(static_cast<std::size_t>(s.ntime) * static_cast<std::size_t>(volume ? s.nlev : 1) *
                           static_cast<std::size_t>(s.nlat) * static_cast<std::size_t>(s.nlon));
        for (int t = 1; t <= s.ntime && v.kind > 1; ++t)
            for (int k = 1; k <= (volume ? s.nlev : 1); ++k)
                for (int j = 1; j <= s.nlat; ++j)
                    for (int i2 = 1; i2 <= s.nlon; ++i2) values.push_back(f3 ? f3(i2, j, k) : f2 ? f2(i2, j) : 0.0f);
        if (slab) {
            // Value by value, in the file's order (time, [level,] latitude, longitude),
            // but those of the slab.
            std::size_t n = 0;
            for (int t = 0; t < s.ntime; ++t)
                for (int k = 0; k < (volume ? s.nlev : 1); ++k)
                    for (int j = 0; j < s.nlat; ++j)
                        for (int i2 = 0; i2 < s.nlon; ++i2, ++n) {
                            if ((volume ? k : j) + 1 == s.unwritten_slab) continue;
                            const auto u = [](int x) { return static_cast<size_t>(x); };
                            const std::vector<size_t> at = volume ? std::vector<size_t>{u(t), u(k), u(j), u(i2)}
                                                                  : std::vector<size_t>{u(t), u(j), u(i2)};
                            nc_ok(nc_put_var1_float(id, ids[i], at.data(), &values[n]));
                        }
        } else if (v.kind > 1) {
            std::vector<size_t> start(v.kind == 4 && volume ? 4 : 3, 0), count;
            if (volume) count = {static_cast<size_t>(s.ntime), static_cast<size_t>(s.nlev), static_cast<size_t>(s.nlat),
                                 static_cast<size_t>(s.nlon)};
            else count = {static_cast<size_t>(s.ntime), static_cast<size_t>(s.nlat), static_cast<size_t>(s.nlon)};
            if (v.name == s.as_short) {
                std::vector<short> sv;
                for (float x : values) sv.push_back(static_cast<short>(x));
                nc_ok(nc_put_vara_short(id, ids[i], start.data(), count.data(), sv.data()));
            } else {
                nc_ok(nc_put_vara_float(id, ids[i], start.data(), count.data(), values.data()));
            }
        } else {
            nc_ok(nc_put_var_float(id, ids[i], values.data()));
        }
    }
    nc_ok(nc_close(id));
}

}  // namespace gasp_test
