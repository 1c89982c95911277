// Reading a scene's truth back and judging a run's product against it.
#include <netcdf.h>

#include <algorithm>
#include <cmath>

#include "demo_scene/DemoScene.hpp"

namespace DemoScene {

namespace {

// Reads the two-dimensional float variable NAME into V. Only the product of its two lengths is
// checked against N, so the values are taken in the file's order as line-major.
bool read_var(int id, const char* name, std::size_t n, std::vector<float>& v, std::string& error)
{
    int var = -1;
    if (!nc_ok(nc_inq_varid(id, name, &var), error, name)) return false;
    int ndims = 0;
    nc_inq_varndims(id, var, &ndims);
    if (ndims != 2) {
        error = std::string(name) + " is not two-dimensional";
        return false;
    }
    int dims[2];
    nc_inq_vardimid(id, var, dims);
    std::size_t a = 0, b = 0;
    nc_inq_dimlen(id, dims[0], &a);
    nc_inq_dimlen(id, dims[1], &b);
    if (a * b != n) {
        error = std::string(name) + " has " + std::to_string(a * b) + " values where " + std::to_string(n) +
                " are expected";
        return false;
    }
    v.resize(n);
    return nc_ok(nc_get_var_float(id, var, v.data()), error, name);
}

// Mean and population standard deviation of a sum and a sum of squares over n values.
void moments(double sum, double sum2, std::int64_t n, double& mean, double& sd)
{
    // With no values, mean and sd are left as they were; assess has zeroed them beforehand.
    if (n <= 0) return;
    const double m = static_cast<double>(n);
    mean = sum / m;
    // Clamping at zero keeps rounding from giving a slightly negative variance and a NaN.
    sd = std::sqrt(std::max(0.0, sum2 / m - mean * mean));
}

double rate(std::int64_t part, std::int64_t whole)
{
    // An empty class gives a rate of 0 rather than a division by zero.
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

bool read_truth(const std::string& path, Truth& t, std::string& error)
{
    int id = -1;
    // The dimensions line and elem fix N, and every variable must hold exactly N values. The file
    // is closed whether or not the reads succeed, and lines and elements are set even when ok is
    // false.
    if (!nc_ok(nc_open(path.c_str(), NC_NOWRITE, &id), error, path)) return false;
    int dl = -1, de = -1;
    std::size_t nl = 0, ne = 0;
    bool ok = nc_ok(nc_inq_dimid(id, "line", &dl), error, path) && nc_ok(nc_inq_dimid(id, "elem", &de), error, path) &&
              nc_ok(nc_inq_dimlen(id, dl, &nl), error, path) && nc_ok(nc_inq_dimlen(id, de, &ne), error, path);
    const std::size_t n = nl * ne;
    ok = ok && read_var(id, "sst", n, t.sst, error) && read_var(id, "cloud_fraction", n, t.cloud, error) &&
         read_var(id, "cloud_top", n, t.cloud_top, error) &&
         read_var(id, "cloud_emissivity", n, t.cloud_emissivity, error) && read_var(id, "land", n, t.land, error) &&
         read_var(id, "latitude", n, t.lat, error) && read_var(id, "longitude", n, t.lon, error) &&
         read_var(id, "view_zenith", n, t.view_zenith, error);
    nc_close(id);
    t.lines = static_cast<std::int32_t>(nl);
    t.elements = static_cast<std::int32_t>(ne);
    return ok;
}

bool assess(const std::string& product, const Truth& t, Assessment& a, std::string& error)
{
    int id = -1;
    if (!nc_ok(nc_open(product.c_str(), NC_NOWRITE, &id), error, product)) return false;
    // The product's three variables must have the truth's lines times elements values.
    const std::size_t n = static_cast<std::size_t>(t.lines) * t.elements;
    std::vector<float> sst, pclr, prior;
    const bool ok = read_var(id, "retrv_sst", n, sst, error) && read_var(id, "pclr", n, pclr, error) &&
                    read_var(id, "prior_sst", n, prior, error);
    nc_close(id);
    if (!ok) return false;
    // The extremes start at sentinels that the first value replaces; if nothing is counted they
    // are set to 0 at the end.
    a = Assessment{};
    a.sst_min = a.zenith_min = 1e9;
    a.sst_max = a.zenith_max = -1e9;
    double sum = 0, sum2 = 0, psum = 0, psum2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ++a.pixels;
        // Sea on the earth within the limit (a NaN zenith fails the test).
        if (t.land[i] != 0.0f || t.lat[i] < -90.0f || !(t.view_zenith[i] <= kViewZenithLimit)) continue;
        ++a.sea;
        a.zenith_min = std::min(a.zenith_min, double(t.view_zenith[i]));
        a.zenith_max = std::max(a.zenith_max, double(t.view_zenith[i]));
        // A pclr above 1 or NaN fails the test and so counts as flagged cloudy.
        const bool found_clear = pclr[i] >= 0.5f && pclr[i] <= 1.0f;
        if (found_clear) {
            ++a.found_clear;
            a.sst_min = std::min(a.sst_min, double(sst[i]));
            a.sst_max = std::max(a.sst_max, double(sst[i]));
        }
        // Any cover above 0 is cloudy: a cover of 0.4 is an edge pixel, a cover of 1 an interior
        // one. Cloudy pixels are never SST-scored.
        if (t.cloud[i] > 0.0f) {
            ++a.cloudy_sea;
            const bool edge = t.cloud[i] < 1.0f;
            a.edge_sea += edge;
            a.hits += !found_clear;
            a.edge_hits += edge && !found_clear;
            continue;
        }
        ++a.clear_sea;
        // A truly clear pixel flagged cloudy is a false alarm and gets no SST score.
        if (!found_clear) {
            ++a.false_alarms;
            continue;
        }
        ++a.scored;
        // The prior is measured on the same scored pixels, so both biases share one sample.
        const double d = double(sst[i]) - t.sst[i], p = double(prior[i]) - t.sst[i];
        sum += d;
        sum2 += d * d;
        psum += p;
        psum2 += p * p;
    }
    a.hit_rate = rate(a.hits, a.cloudy_sea);
    a.false_alarm_rate = rate(a.false_alarms, a.clear_sea);
    a.true_skill = a.hit_rate - a.false_alarm_rate;
    a.edge_hit_rate = rate(a.edge_hits, a.edge_sea);
    // Interior counts are cloudy minus edge. For example, 100 cloudy with 30 edges, and 80 hits
    // with 25 of them edges, gives 55 / 70 = 0.79.
    a.interior_hit_rate = rate(a.hits - a.edge_hits, a.cloudy_sea - a.edge_sea);
    moments(sum, sum2, a.scored, a.sst_bias, a.sst_sd);
    moments(psum, psum2, a.scored, a.prior_bias, a.prior_sd);
    // The sentinels are replaced when no pixel fed them.
    if (a.found_clear == 0) a.sst_min = a.sst_max = 0.0;
    if (a.sea == 0) a.zenith_min = a.zenith_max = 0.0;
    return true;
}

}  // namespace DemoScene
