// A small aerosol climatology written with the netCDF library: nlon x nlat points,
// nlev hybrid levels (top first) and one record per entry of time, every field a
// function of its 1-based (longitude i, latitude j, level k, record t). The species are
// numbered 0 to 12 in the order of kSpecies. Options leave a variable out, write one
// with its dimensions in another order or leave its values unwritten (or all but one
// record of them), store the species as 32-bit reals, store every variable without fill
// as a copy made by the netCDF tools is, and choose the format.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace aerosol_test {

inline const std::array<std::string, 13> kSpecies = {"CB1", "CB2",  "DST01", "DST02",  "DST03",  "DST04", "OC1",
                                                     "OC2", "SO4", "SSLT01", "SSLT02", "SSLT03", "SSLT04"};

// Days from 1850-01-02 00:00 to 00:00 of the date.
inline double days_after_reference(int y, unsigned m, unsigned d)
{
    using namespace std::chrono;
    return static_cast<double>(
        (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1850} / January / day{2}}).count());
}

struct ClimSpec {
    int nlon = 144;
    int nlat = 4;
    int nlev = 3;
    std::vector<double> time = {days_after_reference(1995, 11, 15)};
    double p0 = 100000.0;
    std::vector<double> hyam = {0.1, 0.3, 0.0};
    std::vector<double> hybm = {0.0, 0.3, 0.95};
    std::function<double(int, int, int)> ps = [](int i, int j, int t) { return 95000.0 + 100.0 * j + 3.0 * i + 500.0 * t; };
    std::function<double(int, int, int, int)> temp = [](int i, int j, int k, int t) {
        return 200.0 + 10.0 * k + j + 0.1 * i + 5.0 * t;
    };
    // Mixing ratio of species s (0 to 12), kg/kg.
    std::function<double(int, int, int, int, int)> mix = [](int s, int i, int j, int k, int t) {
        return 1e-9 * (1 + s) * (1.0 + 0.013 * i * (s + 1) + 0.07 * j * j / (s + 1) + 0.5 * k) * (1 + t);
    };
    std::string leave_out;  // a variable not written
    std::string misshape;   // a variable written with its dimensions in another order
    std::string unwritten;  // a variable defined but never given a value ("fields": every one over time)
    int written_record = 0; // when above 0, the one record (1-based) of the unwritten variable that is written
    int unwritten_level = 0; // when above 0, the one level (1-based) of the unwritten variable left without
                             // values, in every record; its other levels are written
    nc_type species_type = NC_DOUBLE;
    bool no_fill = false;   // netCDF-4: every variable without fill, a chunk a record
    int mode = 0;           // the library's format flag; netCDF-4 compresses every variable
};

inline void nc_ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

inline void write_clim(const std::string& path, const ClimSpec& s)
{
    int id = 0;
    nc_ok(nc_create(path.c_str(), NC_CLOBBER | s.mode, &id));
    const int ntime = static_cast<int>(s.time.size());
    int dlon, dlat, dlev, dtime;
    nc_ok(nc_def_dim(id, "lon", static_cast<size_t>(s.nlon), &dlon));
    nc_ok(nc_def_dim(id, "lat", static_cast<size_t>(s.nlat), &dlat));
    nc_ok(nc_def_dim(id, "lev", static_cast<size_t>(s.nlev), &dlev));
    nc_ok(nc_def_dim(id, "time", ntime == 0 ? NC_UNLIMITED : static_cast<size_t>(ntime), &dtime));

    // name -> (dimensions slowest first, values in that order)
    struct Var {
        std::string name;
        std::vector<int> dims;
        std::vector<double> values;
    };
    std::vector<Var> vars;
    auto lon = std::vector<double>(static_cast<std::size_t>(s.nlon));
    for (int i = 0; i < s.nlon; ++i) lon[static_cast<std::size_t>(i)] = 2.5 * i;
    auto lat = std::vector<double>(static_cast<std::size_t>(s.nlat));
    for (int j = 0; j < s.nlat; ++j) lat[static_cast<std::size_t>(j)] = -90.0 + 1.88542 * j;
    vars.push_back({"P0", {}, {s.p0}});
    vars.push_back({"lon", {dlon}, lon});
    vars.push_back({"lat", {dlat}, lat});
    vars.push_back({"hyam", {dlev}, s.hyam});
    vars.push_back({"hybm", {dlev}, s.hybm});
    vars.push_back({"time", {dtime}, s.time});
    Var ps{"PS", {dtime, dlat, dlon}, {}};
    for (int t = 1; t <= ntime; ++t)
        for (int j = 1; j <= s.nlat; ++j)
            for (int i = 1; i <= s.nlon; ++i) ps.values.push_back(s.ps(i, j, t));
    vars.push_back(ps);
    auto volume = [&](const std::string& name, const std::function<double(int, int, int, int)>& f) {
        Var v{name, {dtime, dlev, dlat, dlon}, {}};
        for (int t = 1; t <= ntime; ++t)
            for (int k = 1; k <= s.nlev; ++k)
                for (int j = 1; j <= s.nlat; ++j)
                    for (int i = 1; i <= s.nlon; ++i) v.values.push_back(f(i, j, k, t));
        vars.push_back(v);
    };
    volume("T", s.temp);
    for (int n = 0; n < 13; ++n)
        volume(kSpecies[static_cast<std::size_t>(n)],
               [&s, n](int i, int j, int k, int t) { return s.mix(n, i, j, k, t); });

    std::vector<int> ids;
    for (auto& v : vars) {
        int vid = -1;
        if (v.name == s.misshape) {
            if (v.dims.size() >= 2) std::swap(v.dims[v.dims.size() - 1], v.dims[v.dims.size() - 2]);
            else if (v.dims.size() == 1) v.dims[0] = v.dims[0] == dlon ? dlat : dlon;
            else v.dims = {dlev};
        }
        const bool species = std::find(kSpecies.begin(), kSpecies.end(), v.name) != kSpecies.end();
        if (v.name != s.leave_out)
            nc_ok(nc_def_var(id, v.name.c_str(), species ? s.species_type : NC_DOUBLE, static_cast<int>(v.dims.size()),
                             v.dims.data(), &vid));
        if (vid >= 0 && (s.mode & NC_NETCDF4) && !v.dims.empty()) nc_ok(nc_def_var_deflate(id, vid, 0, 1, 1));
        const bool timed = std::find(v.dims.begin(), v.dims.end(), dtime) != v.dims.end() && v.name != "time";
        if (vid >= 0 && s.no_fill) {
            nc_ok(nc_def_var_fill(id, vid, NC_NOFILL, nullptr));
            if (timed) {
                std::vector<size_t> chunk;
                for (int d : v.dims) {
                    size_t len = 0;
                    nc_ok(nc_inq_dimlen(id, d, &len));
                    chunk.push_back(d == dtime ? 1 : len);
                }
                nc_ok(nc_def_var_chunking(id, vid, NC_CHUNKED, chunk.data()));
            }
        }
        const bool in_part = v.name == s.unwritten && (s.written_record > 0 || s.unwritten_level > 0);
        ids.push_back((v.name == s.unwritten && !in_part) || (s.unwritten == "fields" && timed) ? -1 : vid);
    }
    nc_ok(nc_enddef(id));
    for (std::size_t n = 0; n < vars.size(); ++n) {
        if (ids[n] < 0 || vars[n].values.empty()) continue;
        std::size_t total = 1;
        std::vector<size_t> start(vars[n].dims.size(), 0), count;
        for (int d : vars[n].dims) {
            size_t len = 0;
            nc_ok(nc_inq_dimlen(id, d, &len));
            if (d == dtime) len = static_cast<size_t>(ntime);
            count.push_back(len);
            total *= len;
        }
        std::vector<double> values = vars[n].values;
        values.resize(total, 0.0);
        if (vars[n].name == s.unwritten && s.unwritten_level > 0) {
            // Level by level (the level dimension first, or after time), but the one left.
            const auto& dims = vars[n].dims;
            const std::size_t at = static_cast<std::size_t>(std::find(dims.begin(), dims.end(), dlev) - dims.begin());
            std::size_t outer = 1, inner = 1;
            for (std::size_t d = 0; d < at; ++d) outer *= count[d];
            for (std::size_t d = at + 1; d < count.size(); ++d) inner *= count[d];
            for (std::size_t o = 0; o < outer; ++o)
                for (std::size_t k = 0; k < count[at]; ++k) {
                    if (static_cast<int>(k) + 1 == s.unwritten_level) continue;
                    std::vector<size_t> st(count.size(), 0), cn = count;
                    if (at > 0) {
                        st[0] = o;
                        cn[0] = 1;
                    }
                    st[at] = k;
                    cn[at] = 1;
                    nc_ok(nc_put_vara_double(id, ids[n], st.data(), cn.data(),
                                             values.data() + (o * count[at] + k) * inner));
                }
            continue;
        }
        if (vars[n].name == s.unwritten) {
            // The one record written (time the slowest dimension).
            const std::size_t per = total / count[0];
            start[0] = static_cast<size_t>(s.written_record - 1);
            count[0] = 1;
            values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(start[0] * per));
            values.resize(per);
        }
        nc_ok(nc_put_vara_double(id, ids[n], start.data(), count.data(), values.data()));
    }
    nc_ok(nc_close(id));
}

}  // namespace aerosol_test
