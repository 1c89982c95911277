#include "demo_scene/DemoScene.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numbers>
#include <sstream>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "demo_scene/SceneGeometry.hpp"
#include "demo_scene/SceneRandom.hpp"
#include "grid_writer/GridWriter.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace DemoScene {

namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// ---- Channels -----------------------------------------------------------------------

// The eight infrared model channels of the sensor (SRT_MSG02_MAP.INF): central
// wavenumbers and the ODAS absorption (water vapour, dry gas, ozone). The window
// channels get optical depths of a tropical column (about 0.15, 0.5 and 1.0 at 3.9,
// 10.8 and 12.0 um for 45 kg/m2 of water vapour).
constexpr double kWavenumber[8] = {2568.832, 1600.548, 1360.330, 1148.620, 1034.715, 930.659, 836.445, 751.792};
constexpr double kKappaWet[8] = {0.03, 3.0, 1.0, 0.05, 0.05, 0.1, 0.22, 0.1};
constexpr double kKappaDry[8] = {5e-5, 1e-5, 1e-5, 2e-5, 2e-5, 2e-5, 3e-5, 1e-3};
constexpr double kKappaO3[8] = {1e-6, 1e-6, 1e-6, 1e-6, 5.0, 1e-6, 1e-6, 1e-6};
// The scene's own coefficients: water-vapour and dry-gas absorption of every channel
// this many times the retrieval's.
constexpr double kSceneWetAbsorption = 1.08;
constexpr double kSceneDryAbsorption = 1.05;

// The image's bands, their model channels and cloud emissivities.
constexpr int kBands[3] = {4, 9, 10};
constexpr int kModelChannel[3] = {1, 6, 7};
constexpr double kCloudEmissivity[3] = {0.8, 1.0, 0.97};
constexpr int kImageCentre = 5571;  // satellite line and element of the sub-satellite point
constexpr int kResolution = 3;      // satellite lines per image line (one infrared pixel)

const int kLevels[18] = {150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000};
constexpr double kSurfacePressure = 1012.0;

// Planck radiance (mW/(m2 sr cm-1)) of the model's channel with its band correction,
// and its inverse.
double model_radiance(double nu, double t)
{
    const double te = SrtCoeffGen::band_c1(nu) + SrtCoeffGen::band_c2(nu) * t;
    return SrtCoeffGen::kPlanckC1 * nu * nu * nu / (std::exp(SrtCoeffGen::kPlanckC2 * nu / te) - 1.0);
}
double model_temperature(double nu, double r)
{
    const double te = SrtCoeffGen::kPlanckC2 * nu / std::log(SrtCoeffGen::kPlanckC1 * nu * nu * nu / r + 1.0);
    return (te - SrtCoeffGen::band_c1(nu)) / SrtCoeffGen::band_c2(nu);
}

// The image's calibration: plain Planck radiance of the band's wavenumber, linear in
// the count from 190 K (count 0) to 330 K (count 1000).
constexpr double kC1 = 1.19104e-5;
constexpr double kC2 = 1.4387752;
double cal_radiance(double nu, double t) { return kC1 * nu * nu * nu / (std::exp(kC2 * nu / t) - 1.0); }
area_writer::MsgCoefficients coefficients(int band)
{
    double nu = 1000.0;
    for (int k = 0; k < 3; ++k)
        if (kBands[k] == band) nu = kWavenumber[kModelChannel[k] - 1];
    const double offset = cal_radiance(nu, 190.0);
    const double gain = (cal_radiance(nu, 330.0) - offset) / 1000.0;
    return {kC1 * nu * nu * nu, kC2 * nu, 1.0, 0.0, gain, offset};
}
std::uint32_t count_for(int band, double kelvin)
{
    const auto c = coefficients(band);
    const double radiance = c[0] / (std::exp(c[1] / kelvin) - 1.0);
    const double n = std::round((radiance - c[5]) / c[4]);
    return static_cast<std::uint32_t>(std::min(1023.0, std::max(0.0, n)));
}

// ---- The analytic fields ------------------------------------------------------------

struct Eddy {
    double lat, lon, radius, amplitude;
};
// A patch of the water-vapour field the forecast does not have: a relative change of
// the humidity.
struct Moisture {
    double lat, lon, radius, amplitude;
};

enum class CloudKind { Thick, Low, Thin };
struct Cloud {
    CloudKind kind;
    double line, elem, radius, phase, wobble;
    double top;                                  // K
    double emissivity[3], transmittance[3];      // IR 3.9, 10.8, 12.0
};

struct Scene {
    Options o;
    int first_line = 0, first_elem = 0;  // satellite line and element of the first pixel
    double lat_s = 0, lat_n = 0, lon_w = 0, lon_e = 0, lat_c = 0, lon_c = 0, h_lat = 0, h_lon = 0;
    std::vector<Eddy> eddies;
    std::vector<Moisture> moisture;
    std::vector<Cloud> clouds;
    std::vector<float> lat, lon, zenith;  // per pixel, line-major; lat -999 off the earth
    double bg_offset = 0.0;               // makes the background unbiased over the image's sea

    double large_scale(double phi) const { return 301.5 - 0.08 * std::abs(phi); }
    double truth_sst(double phi, double lambda) const
    {
        const double front_lat = lat_c + 0.25 * h_lat * std::sin(kPi * (lambda - lon_c) / h_lon);
        double t = large_scale(phi) + 1.5 * std::tanh((phi - front_lat) / (0.08 * h_lat));
        for (const Eddy& e : eddies) {
            const double d2 = (phi - e.lat) * (phi - e.lat) + (lambda - e.lon) * (lambda - e.lon);
            t += e.amplitude * std::exp(-0.5 * d2 / (e.radius * e.radius));
        }
        return t;
    }
    double background_sst(double phi, double lambda) const
    {
        return large_scale(phi) + 1.5 * std::tanh(phi - lat_c) + 0.2 * std::sin(lambda * kPi / 180.0 * 20.0) + bg_offset;
    }
    double land_lat = 0, land_lon = 0;    // land lies north and east of this point
    bool land(double phi, double lambda) const { return phi > land_lat && lambda > land_lon; }
    // Land as the global mask has it: the land of the centre of the 0.1-degree cell
    // holding the point (the image's mask is made from that one).
    bool mask_land(double phi, double lambda) const
    {
        const double c_lat = 89.95 - 0.1 * std::round((89.95 - phi) / 0.1);
        const double c_lon = -179.95 + 0.1 * std::round((lambda + 179.95) / 0.1);
        return land(c_lat, c_lon);
    }
    double humidity_factor(double lambda) const { return 1.0 + 0.25 * std::sin(2.0 * kPi * (lambda - lon_c) / 4.0); }
    // The scene's humidity against the forecast's: 1 + the sum of the patches.
    double moisture_factor(double phi, double lambda) const
    {
        double w = 1.0;
        for (const Moisture& m : moisture) {
            const double d2 = (phi - m.lat) * (phi - m.lat) + (lambda - m.lon) * (lambda - m.lon);
            w += m.amplitude * std::exp(-0.5 * d2 / (m.radius * m.radius));
        }
        return w;
    }
    double air_temperature(double phi) const { return 300.0 - 0.1 * std::abs(phi); }
    bool on_earth(std::size_t i) const { return lat[i] >= -90.0f; }

    double grid_lat(int row) const { return o.first_lat + o.step * (row - 1); }
    // Longitude of a grid column, east of Greenwich in (-180, 180] like the fields'.
    double grid_lon(int col) const
    {
        const double l = std::fmod(o.first_lon + o.step * (col - 1), 360.0);
        return l > 180.0 ? l - 360.0 : (l <= -180.0 ? l + 360.0 : l);
    }
};

double level_temperature(double ta, double p) { return std::max(200.0, ta * std::pow(p / 1000.0, 0.19)); }
double level_rh(double h, double p) { return std::min(100.0, h * (20.0 + 60.0 * p / 1000.0)); }
// Water vapour mixing ratio (g/kg) at relative humidity rh (%), temperature t, pressure p.
double mixing_ratio(double rh, double t, double p)
{
    const double tc = t - 273.15;
    const double es = 6.112 * std::exp(17.67 * tc / (tc + 243.5));  // hPa
    const double e = rh / 100.0 * es;
    return 1000.0 * 0.622 * e / (p - 0.378 * e);
}
// Total column water vapour (kg/m2) of the forecast's column at a point: trapezoids in
// pressure.
double tcwv(const Scene& s, double phi, double lambda)
{
    const double ta = s.air_temperature(phi), h = s.humidity_factor(lambda);
    double sum = 0.0;
    for (int k = 0; k + 1 < 18; ++k) {
        const double p0 = kLevels[k], p1 = kLevels[k + 1];
        const double q0 = mixing_ratio(level_rh(h, p0), level_temperature(ta, p0), p0);
        const double q1 = mixing_ratio(level_rh(h, p1), level_temperature(ta, p1), p1);
        sum += 0.5 * (q0 + q1) * (p1 - p0);
    }
    return sum / 98.0665;  // g/kg hPa -> kg/m2
}

// The segment's first satellite line and element; false when the segment does not fit
// the full disk's 11136 lines and elements.
bool place(const Options& o, int& line, int& elem)
{
    if (o.placement == Placement::OffNadir) {
        line = kOffNadirLine;
        elem = kOffNadirElement;
    } else {
        line = kImageCentre - kResolution * (o.lines / 2);
        elem = kImageCentre - kResolution * (o.elements / 2);
    }
    const auto fits = [](int first, int n) { return first >= 1 && first + kResolution * (n - 1) <= 11136; };
    return fits(line, o.lines) && fits(elem, o.elements);
}

void set_up(Scene& s, SceneRandom::Generator& g)
{
    using SceneRandom::uniform;
    const Options& o = s.o;
    s.lat.resize(static_cast<std::size_t>(o.lines) * o.elements);
    s.lon.resize(s.lat.size());
    s.zenith.resize(s.lat.size());
    s.lat_s = 90, s.lat_n = -90, s.lon_w = 180, s.lon_e = -180;
    for (int l = 0; l < o.lines; ++l)
        for (int e = 0; e < o.elements; ++e) {
            const std::size_t i = static_cast<std::size_t>(l) * o.elements + e;
            const SceneGeometry::EarthPoint p =
                SceneGeometry::image_to_earth(s.first_line + kResolution * l, s.first_elem + kResolution * e);
            s.lat[i] = static_cast<float>(p.lat);
            s.lon[i] = static_cast<float>(p.lon);
            s.zenith[i] = static_cast<float>(p.view_zenith);
            if (!p.on_earth) continue;
            s.lat_s = std::min(s.lat_s, p.lat);
            s.lat_n = std::max(s.lat_n, p.lat);
            s.lon_w = std::min(s.lon_w, p.lon);
            s.lon_e = std::max(s.lon_e, p.lon);
        }
    s.lat_c = 0.5 * (s.lat_s + s.lat_n);
    s.lon_c = 0.5 * (s.lon_w + s.lon_e);
    s.h_lat = std::max(0.05, 0.5 * (s.lat_n - s.lat_s));
    s.h_lon = std::max(0.05, 0.5 * (s.lon_e - s.lon_w));
    // Land: north and east of the pixel a quarter of the image from its north-east corner
    // (or of the image's centre, in degrees, when that pixel is off the earth).
    const std::size_t q = static_cast<std::size_t>(o.lines / 4) * o.elements + static_cast<std::size_t>(3 * o.elements / 4);
    s.land_lat = s.on_earth(q) ? s.lat[q] : s.lat_c + 0.5 * s.h_lat;
    s.land_lon = s.on_earth(q) ? s.lon[q] : s.lon_c + 0.5 * s.h_lon;
    for (int k = 0; k < 6; ++k) {
        Eddy e;
        e.lat = s.lat_s + uniform(g, 0.1, 0.9) * 2.0 * s.h_lat;
        e.lon = s.lon_w + uniform(g, 0.1, 0.9) * 2.0 * s.h_lon;
        e.radius = uniform(g, 0.05, 0.15) * 2.0 * s.h_lon;
        e.amplitude = (k % 2 == 0 ? 1.0 : -1.0) * uniform(g, 0.8, 2.0);
        s.eddies.push_back(e);
    }
    double diff = 0.0;
    std::int64_t sea = 0;
    for (std::size_t i = 0; i < s.lat.size(); ++i) {
        if (!s.on_earth(i) || s.zenith[i] > kViewZenithLimit || s.land(s.lat[i], s.lon[i])) continue;
        diff += s.truth_sst(s.lat[i], s.lon[i]) - s.background_sst(s.lat[i], s.lon[i]);
        ++sea;
    }
    s.bg_offset = sea > 0 ? diff / static_cast<double>(sea) : 0.0;

    for (int k = 0; k < 8; ++k) {
        Moisture m;
        m.lat = uniform(g, s.lat_s, s.lat_n);
        m.lon = uniform(g, s.lon_w, s.lon_e);
        m.radius = uniform(g, 0.4, 1.2);
        m.amplitude = (k % 2 == 0 ? 1.0 : -1.0) * uniform(g, 0.1, 0.25);
        s.moisture.push_back(m);
    }

    // Five thick, six low and four thin clouds.
    const CloudKind kinds[15] = {CloudKind::Thick, CloudKind::Low, CloudKind::Thin, CloudKind::Low, CloudKind::Thick,
                                 CloudKind::Low,   CloudKind::Thin, CloudKind::Thick, CloudKind::Low, CloudKind::Thin,
                                 CloudKind::Thick, CloudKind::Low, CloudKind::Thin, CloudKind::Low, CloudKind::Thick};
    for (CloudKind kind : kinds) {
        Cloud c{};
        c.kind = kind;
        c.line = uniform(g) * o.lines;
        c.elem = uniform(g) * o.elements;
        c.radius = (kind == CloudKind::Thin ? uniform(g, 0.08, 0.16) : uniform(g, 0.04, 0.12)) * o.elements;
        c.phase = uniform(g, 0.0, 2.0 * kPi);
        c.wobble = uniform(g, 0.15, 0.35);
        switch (kind) {
        case CloudKind::Thick: {
            c.top = uniform(g, 220.0, 265.0);
            const double e[3] = {0.90, 0.98, 0.99};
            std::copy(e, e + 3, c.emissivity);
            break;
        }
        case CloudKind::Low: {
            const int l = std::clamp(static_cast<int>(c.line), 0, o.lines - 1);
            const int el = std::clamp(static_cast<int>(c.elem), 0, o.elements - 1);
            const std::size_t i = static_cast<std::size_t>(l) * o.elements + el;
            const double below = uniform(g, 2.0, 8.0);
            c.top = (s.on_earth(i) ? s.truth_sst(s.lat[i], s.lon[i]) : 290.0) - below;
            const double e[3] = {0.80, 0.98, 0.98};
            std::copy(e, e + 3, c.emissivity);
            break;
        }
        case CloudKind::Thin: {
            c.top = uniform(g, 215.0, 235.0);
            const double e = uniform(g, 0.05, 0.35);
            c.emissivity[0] = 1.0 - std::pow(1.0 - e, 0.8);
            c.emissivity[1] = e;
            c.emissivity[2] = 1.0 - std::pow(1.0 - e, 1.3);
            for (int k = 0; k < 3; ++k) c.transmittance[k] = 1.0 - c.emissivity[k];
            break;
        }
        }
        s.clouds.push_back(c);
    }
}

// The cloud of a pixel: the one of largest cover there (nullptr and cover 0 when clear),
// with the pixel's cover and top temperature from its draws n_cover and n_top.
const Cloud* cloud_at(const Scene& s, int line, int elem, double n_cover, double n_top, double& f, double& top)
{
    f = 0.0;
    top = 0.0;
    const Cloud* which = nullptr;
    for (const Cloud& c : s.clouds) {
        const double dl = line - c.line, de = elem - c.elem;
        const double r = std::sqrt(dl * dl + de * de);
        const double theta = std::atan2(dl, de);
        const double radius = c.radius * (1.0 + c.wobble * std::sin(3.0 * theta + c.phase));
        const double g = std::clamp(3.0 * (1.0 - r / radius) + 0.6 * n_cover, 0.0, 1.0);
        if (g > f) {
            f = g;
            which = &c;
        }
    }
    if (which) top = which->top + (which->kind == CloudKind::Low ? 0.5 : 1.5) * n_top;
    return which;
}

// ---- Files ----------------------------------------------------------------------------

bool write_text(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

// Global mask of 0.1 degree, latitudes north to south; 0 land, 1 sea.
bool write_mask(const Scene& s, const std::string& path, std::string& error)
{
    constexpr int nlon = 3600, nlat = 1800;
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    if (!nc_ok(nc_create(path.c_str(), NC_CLOBBER, &id), error, path)) return false;
    nc_def_dim(id, "lon", nlon, &dlon);
    nc_def_dim(id, "lat", nlat, &dlat);
    nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon);
    nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat);
    const int dims[2] = {dlat, dlon};
    nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst);
    const float west = -179.95f, east = 179.95f, south = -89.95f, north = 89.95f;
    nc_put_att_float(id, NC_GLOBAL, "westernmost_longitude", NC_FLOAT, 1, &west);
    nc_put_att_float(id, NC_GLOBAL, "easternmost_longitude", NC_FLOAT, 1, &east);
    nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &south);
    nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &north);
    nc_enddef(id);
    std::vector<float> lons(nlon), lats(nlat);
    for (int i = 0; i < nlon; ++i) lons[static_cast<std::size_t>(i)] = west + 0.1f * static_cast<float>(i);
    for (int j = 0; j < nlat; ++j) lats[static_cast<std::size_t>(j)] = north - 0.1f * static_cast<float>(j);
    std::vector<signed char> dst(static_cast<std::size_t>(nlon) * nlat);
    for (int j = 0; j < nlat; ++j)
        for (int i = 0; i < nlon; ++i)
            dst[static_cast<std::size_t>(j) * nlon + i] =
                s.land(lats[static_cast<std::size_t>(j)], lons[static_cast<std::size_t>(i)]) ? 0 : 1;
    const bool ok = nc_ok(nc_put_var_float(id, vlon, lons.data()), error, path) &&
                    nc_ok(nc_put_var_float(id, vlat, lats.data()), error, path) &&
                    nc_ok(nc_put_var_schar(id, vdst, dst.data()), error, path);
    return nc_ok(nc_close(id), error, path) && ok;
}

using Stored = std::function<int(int level, int row, int col)>;

GridWriter::Grid grid(const Scene& s, int number, const char* name, int level, int scale, int level_index,
                      const Stored& stored)
{
    GridWriter::Grid g;
    g.number = number;
    g.header = GridWriter::grid_header(s.o.grid_rows, s.o.grid_cols);
    g.header[6] = GridWriter::text_word(name);
    g.header[7] = scale;
    g.header[9] = level;
    g.header[11] = GridWriter::text_word(level == 1001 ? "SFC " : "MB  ");
    for (int c = 1; c <= s.o.grid_cols; ++c)
        for (int r = 1; r <= s.o.grid_rows; ++r) g.values.push_back(stored(level_index, r, c));
    return g;
}

bool write_grids(const Scene& s, const std::string& dir, std::string& error)
{
    GridWriter::GridFile fc;
    fc.description = "SAMPLE FORECAST LEVELS";
    const auto temperature = [&](int l, int r, int) {
        return static_cast<int>(std::lround(10.0 * level_temperature(s.air_temperature(s.grid_lat(r)), kLevels[l - 1])));
    };
    const auto humidity = [&](int l, int, int c) {
        return static_cast<int>(std::lround(level_rh(s.humidity_factor(s.grid_lon(c)), kLevels[l - 1])));
    };
    int n = 1;
    for (int l = 1; l <= 18; ++l) fc.content.push_back(grid(s, n++, "T   ", kLevels[l - 1], 1, l, temperature));
    for (int l = 1; l <= 18; ++l) fc.content.push_back(grid(s, n++, "RH  ", kLevels[l - 1], 0, l, humidity));
    fc.content.push_back(grid(s, n, "Z   ", 1000, 0, 0, [](int, int, int) { return 110; }));

    GridWriter::GridFile sfc;
    sfc.description = "SAMPLE FORECAST SURFACE";
    const auto skin = [&](int, int r, int c) {
        const double phi = s.grid_lat(r), lambda = s.grid_lon(c);
        const double t = s.land(phi, lambda) ? s.air_temperature(phi) + 3.0 : s.background_sst(phi, lambda);
        return static_cast<int>(std::lround(100.0 * t));
    };
    sfc.content = {
        grid(s, 1, "PWAT", GridWriter::text_word("EATM"), 1, 0,
             [&](int, int r, int c) { return static_cast<int>(std::lround(10.0 * tcwv(s, s.grid_lat(r), s.grid_lon(c)))); }),
        grid(s, 2, "T   ", 1001, 2, 0, skin),
        grid(s, 3, "RH  ", 1001, 0, 0,
             [&](int, int, int c) { return static_cast<int>(std::lround(level_rh(s.humidity_factor(s.grid_lon(c)), 1000.0))); }),
        grid(s, 4, "U   ", 10, 0, 0, [](int, int, int) { return 5; }),
        grid(s, 5, "V   ", 10, 0, 0, [](int, int, int) { return 2; }),
        grid(s, 8, "P   ", 1001, 1, 0, [](int, int, int) { return static_cast<int>(10.0 * kSurfacePressure); }),
    };
    return GridWriter::write_grid_file(dir + "GRID5001", fc, error) &&
           GridWriter::write_grid_file(dir + "GRID5002", sfc, error);
}

bool write_land_mask(const Scene& s, const std::string& dir)
{
    std::string bytes;
    for (int c = 1; c <= s.o.grid_cols; ++c)
        for (int r = 1; r <= s.o.grid_rows; ++r) bytes += s.land(s.grid_lat(r), s.grid_lon(c)) ? '\1' : '\0';
    return write_text(dir + "NWP_GLOBAL_LANDSEA.DAT", bytes);
}

// Ozone partial pressure (10^-6 hPa) at a pressure: a layer peaking near 30 hPa.
bool write_ozone(const std::string& dir)
{
    std::ostringstream t;
    t << "Ozone partial pressure, sample climatology\n18 bands of 10 degrees from the south\np z Jan..Dec\n";
    for (int b = 1; b <= 18; ++b) {
        t << "band " << b << "\n-\n-\n";
        for (int k = 1; k <= 91; ++k) {
            const double p = k == 1 ? 0.005 : 10.0 * (k - 1);
            const double x = std::log(p / 30.0);
            const long v = std::lround(1.0 + 150.0 * std::exp(-0.5 * x * x));
            t << (k == 1 ? std::string("0.005") : std::to_string(10 * (k - 1))) << " 0";
            for (int m = 0; m < 12; ++m) t << ' ' << v;
            t << '\n';
        }
    }
    return write_text(dir + "Orvane_PP_extended_table.txt", t.str());
}

// The background errors: 1 K for the SST (the background misses the eddies and the
// front's meanders), 5 kg/m2 for the water-vapour column (a multiplicative state: the
// model's water-vapour row is the response to scaling the column).
bool write_covariance(const std::string& dir)
{
    std::string s;
    for (int i = 1; i <= 17; ++i) s += "sample background covariance, header line " + std::to_string(i) + "\n";
    s += "2 1 2\n7 1 1\n10 1 2\n1 -90.0 90.0\n1.0 0.0\n0.0 25.0\n";
    return write_text(dir + "BKG_COV_MSG.ASC", s);
}

// The five-day SST climatology of the image's date: 4096 x 2048 bytes, rows from 90
// degrees north, columns from 180 degrees; value v is 0.15 v + 270.15 K, 0 land.
bool write_climatology(const Scene& s, const std::string& path)
{
    constexpr int cols = 4096, rows = 2048;
    constexpr double step = 0.0878906;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(cols) * rows);
    for (int j = 0; j < rows; ++j) {
        const double phi = 90.0 - step * j;
        for (int i = 0; i < cols; ++i) {
            const double lambda = -180.0 + step * i;
            double v = 0.0;
            if (!s.land(phi, lambda)) v = std::clamp(std::round((s.background_sst(phi, lambda) - 270.15) / 0.15), 5.0, 255.0);
            bytes[static_cast<std::size_t>(j) * cols + i] = static_cast<unsigned char>(v);
        }
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// The coefficient files of the sensor's eight model channels, the absorption
// coefficients of water vapour and of the dry gases scaled by wet and dry.
bool write_coefficients(const std::string& dir, double wet, double dry, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string id = "seviri_m09";
    SrtCoeffGen::Recipe r;
    r.Sensor_Id = id;
    r.Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    SrtCoeffGen::OdasRecipe o;
    o.Sensor_Id = id;
    o.Sensor_Type = r.Sensor_Type;
    for (int k = 0; k < 8; ++k) {
        r.Channels.push_back(k + 1);
        r.Wavenumbers.push_back(kWavenumber[k]);
        o.Kappa_Wet.push_back(wet * kKappaWet[k]);
        o.Kappa_Dry.push_back(dry * kKappaDry[k]);
        o.Kappa_Ozone.push_back(kKappaO3[k]);
    }
    o.Channels = r.Channels;
    SrtCoeffGen::EmisRecipe emis;
    emis.Kind = SrtCoeffGen::EmisKind::Fresnel;
    const bool ok = SrtCoeffGen::write_spccoeff(r, dir + id + ".SpcCoeff.bin") == 0 &&
                    SrtCoeffGen::write_odas(o, dir + id + ".TauCoeff.bin") == 0 &&
                    SrtCoeffGen::write_emiscoeff(emis, dir + std::string(HeskRunSRT::kEmissivityFile)) == 0 &&
                    SrtCoeffGen::write_cloudcoeff({}, dir + "CloudCoeff.bin") == 0 &&
                    SrtCoeffGen::write_aerosolcoeff({}, dir + "AerosolCoeff.bin") == 0;
    if (!ok) error = "cannot write the coefficient files in " + dir;
    return ok;
}

// The scene's own grid of the clear-sky radiances: rows from south (lat0) northwards,
// columns from west (lon0) eastwards, step degrees; per point and band the radiance is
// a + s B(Ts) (row after row).
struct TruthGrid {
    double lat0 = 0.0, lon0 = 0.0, step = 0.25;
    int rows = 0, cols = 0;
    std::vector<double> a[3], s[3];
};

// Points the model does not run at: beyond this view zenith no pixel is scored, and
// near the limb the slant path leaves the model's range.
constexpr double kLastModelZenith = 85.0;

// The clear-sky radiances of the scene's atmosphere (the forecast's temperatures, its
// humidity times the moisture factor) through the scene's coefficients, on a grid over
// the image and half a degree around it: 0.25 degrees, coarser by whole multiples when
// that would take more than 4000 points (the full disk).
bool simulate_truth(const Scene& sc, const std::string& model_dir, TruthGrid& out, std::string& error)
{
    const double lat0 = sc.lat_s - 0.5, lat1 = sc.lat_n + 0.5, lon0 = sc.lon_w - 0.5, lon1 = sc.lon_e + 0.5;
    out.step = 0.25;
    while (((lat1 - lat0) / out.step + 2.0) * ((lon1 - lon0) / out.step + 2.0) > 4000.0) out.step += 0.25;
    out.lat0 = lat0;
    out.lon0 = lon0;
    out.rows = static_cast<int>(std::ceil((lat1 - lat0) / out.step)) + 1;
    out.cols = static_cast<int>(std::ceil((lon1 - lon0) / out.step)) + 1;
    const std::size_t npts = static_cast<std::size_t>(out.rows) * out.cols;
    for (int k = 0; k < 3; ++k) {
        out.a[k].assign(npts, 0.0);
        out.s[k].assign(npts, 1.0);
    }

    const fs::path old = fs::current_path();
    fs::current_path(model_dir);  // the model loads its coefficients relative to the run directory
    HeskRunSRT::RunSRTState state;
    // Only the brightness temperatures are needed, so the model runs forward (its
    // finite-difference mode, whose first column is the profile as given) instead of
    // computing the K-matrix's derivatives as well: the same temperatures, in a fraction
    // of the time.
    state.use_finite_difference = 1;
    HeskGlobals::SatelliteInfo sat;
    sat.Platform_ID = 12;
    sat.Sensor_ID = 21;
    sat.Number = 2;
    sat.Sat_Height = 35786.0f;
    HeskGlobals::RtmSlot model;
    model.ID = 1;
    model.Option = 0;
    model.NChan = 3;
    for (int k = 0; k < 3; ++k) {
        model.Chan(1, k + 1) = kModelChannel[k];
        model.ChanMap(k + 1) = kModelChannel[k] + 2;
    }
    HeskGlobals::CovarianceMatrix cov;
    cov.NStates = 1;
    cov.State_ID(1) = 7;
    cov.State_NVals(1) = 1;
    HeskGlobals::NwpProfile& c = model.Profile(1);
    bool ok = HeskProfileGenerator::create_profile(18, 2, c) == 0;
    constexpr double t0 = 295.0, t1 = 305.0;
    for (int row = 0; ok && row < out.rows; ++row) {
        for (int col = 0; ok && col < out.cols; ++col) {
            const double phi = lat0 + out.step * row, lambda = lon0 + out.step * col;
            const double zenith = SceneGeometry::view_zenith(phi, lambda);
            if (!(zenith < kLastModelZenith)) continue;
            const double ta = sc.air_temperature(phi), h = sc.humidity_factor(lambda) * sc.moisture_factor(phi, lambda);
            c.absorber_id(1) = 1;
            c.absorber_units(1) = 20;
            c.absorber_id(2) = 2;
            c.absorber_units(2) = 3;
            for (int k = 1; k <= 18; ++k) {
                const double p = kLevels[k - 1];
                c.P(k) = static_cast<float>(p);
                c.T(k) = static_cast<float>(level_temperature(ta, p));
                c.A(1)(k) = static_cast<float>(mixing_ratio(level_rh(h, p), level_temperature(ta, p), p));
                c.A(2)(k) = static_cast<float>(0.05 + 0.15 * (150.0 / p));
            }
            HeskRunSRT::heightprofile(18, std::span<const float>(c.P.data(), 18), float(kSurfacePressure),
                                      std::span<const float>(c.T.data(), 18), std::span<float>(c.z.data(), 18));
            c.surface_pressure = static_cast<float>(kSurfacePressure);
            c.temp_2m = static_cast<float>(ta);
            c.absorber_sfc(1) = c.A(1)(18);
            c.absorber_sfc_units(1) = 20;
            c.wind_u = 5.0f;
            c.wind_v = 2.0f;
            c.wind_speed = std::sqrt(29.0f);
            c.sat_zenith = static_cast<float>(zenith);
            c.latitude = static_cast<float>(phi);
            c.longitude = static_cast<float>(lambda);
            c.surface_type = 1;
            c.emissivity.fill(0.99f);
            c.grid_x = col + 1;
            c.grid_y = row + 1;
            double bt[2][3];
            for (int run = 0; ok && run < 2; ++run) {
                c.surface_temp = static_cast<float>(run == 0 ? t0 : t1);
                ok = HeskRunSRT::run_srt(state, sat, model, 1, cov, 1, 1, 2010, 6, 21) == 0;
                for (int k = 0; k < 3; ++k) bt[run][k] = model.BT(k + 1);
            }
            const std::size_t i = static_cast<std::size_t>(row) * out.cols + col;
            for (int k = 0; ok && k < 3; ++k) {
                const double nu = kWavenumber[kModelChannel[k] - 1];
                const double l0 = model_radiance(nu, bt[0][k]), l1 = model_radiance(nu, bt[1][k]);
                const double slope = (l1 - l0) / (model_radiance(nu, t1) - model_radiance(nu, t0));
                out.s[k][i] = slope;
                out.a[k][i] = l0 - slope * model_radiance(nu, t0);
            }
        }
    }
    HeskRunSRT::deallocate_srt(state, model);
    fs::current_path(old);
    if (!ok) error = "the radiative-transfer model failed on the scene's grid";
    return ok;
}

// Bilinear interpolation of a field of the scene's grid at a point (held at its edges).
double interpolate(const TruthGrid& g, const std::vector<double>& f, double phi, double lambda)
{
    const double y = std::clamp((phi - g.lat0) / g.step, 0.0, g.rows - 1.0);
    const double x = std::clamp((lambda - g.lon0) / g.step, 0.0, g.cols - 1.0);
    const int r0 = std::min(static_cast<int>(y), g.rows - 2), c0 = std::min(static_cast<int>(x), g.cols - 2);
    const double fy = y - r0, fx = x - c0;
    const auto at = [&](int r, int c) { return f[static_cast<std::size_t>(r) * g.cols + c]; };
    return (1 - fx) * (1 - fy) * at(r0, c0) + fx * (1 - fy) * at(r0, c0 + 1) + (1 - fx) * fy * at(r0 + 1, c0) +
           fx * fy * at(r0 + 1, c0 + 1);
}

// Population standard deviation of the 3 x 3 box around a pixel (held at the edges).
double box_sd(const std::vector<double>& v, int lines, int elems, int l, int e)
{
    double sum = 0.0, sum2 = 0.0;
    int n = 0;
    for (int ll = std::max(l - 1, 0); ll <= std::min(l + 1, lines - 1); ++ll)
        for (int ee = std::max(e - 1, 0); ee <= std::min(e + 1, elems - 1); ++ee) {
            const double x = v[static_cast<std::size_t>(ll) * elems + ee];
            sum += x;
            sum2 += x * x;
            ++n;
        }
    const double m = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - m * m));
}

// The layout of one dimension of a probability-density table: the satellite channel
// it is over, its first bin's lower edge, the bin width and the number of bins.
struct Axis {
    int channel;
    double min, width;
    int bins;
};

// A table over the given axes (header NAME.HDR, densities NAME.DAT, first dimension
// fastest) from samples of its quantities (one value per axis, in axis order, sample
// after sample): each
// sample spreads a Gaussian of `spread` bins (none: 0) over the bins around it, which
// keeps a table of several dimensions smooth where the samples are few; a floor of 1 %
// of the mean count per bin follows, and the densities integrate to 1 over the table.
bool write_table(const std::string& dir, const std::string& name, const std::vector<Axis>& axes,
                 const std::vector<double>& samples, double spread, bool clear)
{
    std::string h = name + ".DAT\n" + std::to_string(axes.size()) + "\n";
    std::string bins, mins, widths;
    std::size_t cells = 1;
    double volume = 1.0;
    for (const Axis& a : axes) {
        h += std::to_string(a.channel) + "\n";
        bins += std::to_string(a.bins) + " ";
        mins += std::to_string(a.min) + " ";
        widths += std::to_string(a.width) + " ";
        cells *= static_cast<std::size_t>(a.bins);
        volume *= a.width;
    }
    h += bins + "\n" + mins + "\n" + widths + "\n";
    if (clear) h += "1\n";

    const std::size_t nd = axes.size();
    const int reach = spread > 0.0 ? static_cast<int>(std::ceil(3.0 * spread)) : 0;
    std::vector<double> count(cells, 0.0);
    std::vector<std::vector<double>> weight(nd);
    std::vector<int> first(nd);
    std::vector<std::size_t> k(nd);
    const std::size_t nsamples = samples.size() / nd;
    for (std::size_t n = 0; n < nsamples; ++n) {
        const double* x = samples.data() + n * nd;
        // Weights of the bins around the sample in each dimension, summing to 1.
        for (std::size_t d = 0; d < nd; ++d) {
            const Axis& a = axes[d];
            const double u = (x[d] - a.min) / a.width;  // position in bins from the first bin's lower edge
            const int centre = std::clamp(static_cast<int>(std::floor(u)), 0, a.bins - 1);
            first[d] = std::max(0, centre - reach);
            const int last = std::min(a.bins - 1, centre + reach);
            weight[d].assign(static_cast<std::size_t>(last - first[d] + 1), 0.0);
            double sum = 0.0;
            for (int b = first[d]; b <= last; ++b) {
                const double z = spread > 0.0 ? (b + 0.5 - u) / spread : 0.0;
                sum += weight[d][static_cast<std::size_t>(b - first[d])] = std::exp(-0.5 * z * z);
            }
            for (double& w : weight[d]) w /= sum;
        }
        // Every combination of those bins, first dimension fastest.
        std::fill(k.begin(), k.end(), 0);
        while (true) {
            std::size_t cell = 0, stride = 1;
            double w = 1.0;
            for (std::size_t d = 0; d < nd; ++d) {
                cell += (static_cast<std::size_t>(first[d]) + k[d]) * stride;
                stride *= static_cast<std::size_t>(axes[d].bins);
                w *= weight[d][k[d]];
            }
            count[cell] += w;
            std::size_t d = 0;
            while (d < nd && ++k[d] == weight[d].size()) k[d++] = 0;
            if (d == nd) break;
        }
    }
    const double floor = 0.01 * std::max<double>(1.0, static_cast<double>(nsamples)) / static_cast<double>(cells);
    double sum = 0.0;
    for (double& c : count) sum += (c += floor);
    std::vector<float> d;
    d.reserve(cells);
    for (double c : count) d.push_back(static_cast<float>(c / (sum * volume)));
    std::ofstream f(dir + name + ".DAT", std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(4 * d.size()));
    return static_cast<bool>(f) && write_text(dir + name + ".HDR", h);
}

// The cloud priors of land and sea: every season and latitude band holds the scene's
// own cloud cover (per cent of the sea pixels with cloud).
bool write_priors(const std::string& dir, double percent)
{
    char value[16];
    std::snprintf(value, sizeof value, " %5.1f", percent);
    std::string body;
    for (int season = 0; season < 4; ++season) {
        for (int b = 1; b <= 72; ++b) body += std::string(value) + (b % 12 == 0 ? "\n" : "");
    }
    const auto file = [&](const char* name, const char* surface) {
        const std::string head = std::string("Sample latitude-dependent cloud probability, ") + surface +
                                 "\nValues in percent, 72 bands of 2.5 degrees from 90S to 90N\n"
                                 "Four seasons: DJF, MAM, JJA, SON\n"
                                 "The cloud cover of the synthetic scene in every band and season\n"
                                 "Written by demo_scene\n-\n-\n";
        return write_text(dir + name, head + body);
    };
    return file("lat_cldprior_land.dat", "land surfaces") && file("lat_cldprior_sea.dat", "sea surfaces");
}

// The truth: name, units and values of each variable; fill is the value of sst over
// land and of cloud_top under a clear sky.
struct TruthVariable {
    const char* name;
    const char* units;
    const std::vector<float>* values;
    bool filled;
};

bool write_truth(const Scene& s, const std::string& path, const std::vector<TruthVariable>& vars, std::string& error)
{
    int id = -1, dl = -1, de = -1;
    if (!nc_ok(nc_create(path.c_str(), NC_CLOBBER, &id), error, path)) return false;
    nc_def_dim(id, "line", s.o.lines, &dl);
    nc_def_dim(id, "elem", s.o.elements, &de);
    const int dims[2] = {dl, de};
    std::vector<int> v(vars.size());
    const float fill = kTruthFill;
    for (std::size_t k = 0; k < vars.size(); ++k) {
        nc_def_var(id, vars[k].name, NC_FLOAT, 2, dims, &v[k]);
        nc_put_att_text(id, v[k], "units", std::strlen(vars[k].units), vars[k].units);
        if (vars[k].filled) nc_put_att_float(id, v[k], "_FillValue", NC_FLOAT, 1, &fill);
    }
    nc_enddef(id);
    bool ok = true;
    for (std::size_t k = 0; k < vars.size() && ok; ++k)
        ok = nc_ok(nc_put_var_float(id, v[k], vars[k].values->data()), error, path);
    return nc_ok(nc_close(id), error, path) && ok;
}

}  // namespace

bool nc_ok(int status, std::string& error, const std::string& what)
{
    if (status == NC_NOERR) return true;
    error = what + ": " + nc_strerror(status);
    return false;
}

bool make_scene(const std::string& root_in, const Options& options, std::string& error)
{
    std::string root = root_in.empty() ? "." : root_in;
    if (root.back() != '/') root += '/';
    const std::string data = root + "data/";
    const std::string coef = root + kRetrievalCoefficients;
    const std::string scene_coef = root + kSceneCoefficients;
    std::error_code ec;
    fs::create_directories(data, ec);
    if (!fs::is_directory(data)) {
        error = "cannot create " + data;
        return false;
    }
    if (options.lines < 3 || options.elements < 3 || options.grid_rows < 2 || options.grid_cols < 2) {
        error = "the image needs at least 3 x 3 pixels and the grid 2 x 2 points";
        return false;
    }
    Scene s;
    s.o = options;
    if (!place(options, s.first_line, s.first_elem)) {
        error = "a segment of " + std::to_string(options.lines) + " x " + std::to_string(options.elements) +
                (options.placement == Placement::OffNadir ? " pixels placed off nadir" : " pixels") +
                " does not fit the full disk";
        return false;
    }
    SceneRandom::Generator g = SceneRandom::seeded(options.seed);
    set_up(s, g);

    // The run keeps the image mask in a cache beside the data; a new scene needs a new one.
    fs::remove(data + "MSG02_LANDSEA.DAT", ec);
    if (!write_coefficients(coef, 1.0, 1.0, error) ||
        !write_coefficients(scene_coef, kSceneWetAbsorption, kSceneDryAbsorption, error))
        return false;
    if (!write_mask(s, data + "NAVO-lsmask-world8-var.dist5.5.nc", error) || !write_grids(s, data, error))
        return false;
    // 21 June 2010 is day 172: five-day period 35.
    if (!write_land_mask(s, data) || !write_ozone(data) || !write_covariance(data) ||
        !write_climatology(s, data + "clim35e.sst")) {
        error = "cannot write the auxiliary files in " + data;
        return false;
    }
    TruthGrid tg;
    if (!simulate_truth(s, root + "data/scene", tg, error)) return false;

    // The image: truth, clouds, noise. Each pixel draws, in this order, its cover and top
    // deviates and the noise of the three bands.
    const int nl = options.lines, ne = options.elements;
    const std::size_t n = static_cast<std::size_t>(nl) * ne;
    std::vector<float> sst(n, kTruthFill), cover(n, 0.0f), top(n, kTruthFill), emissivity(n, 0.0f), land(n, 0.0f);
    std::vector<double> bt[3];
    for (auto& b : bt) b.assign(n, 0.0);
    for (int l = 0; l < nl; ++l) {
        for (int e = 0; e < ne; ++e) {
            const std::size_t i = static_cast<std::size_t>(l) * ne + e;
            const double n_cover = SceneRandom::normal(g), n_top = SceneRandom::normal(g);
            double noise[3];
            for (double& x : noise) x = SceneRandom::normal(g);
            if (!s.on_earth(i)) continue;  // the calibration's coldest count
            const double phi = s.lat[i], lambda = s.lon[i];
            const bool on_land = s.mask_land(phi, lambda);
            const double ts = on_land ? s.air_temperature(phi) + 3.0 : s.truth_sst(phi, lambda);
            land[i] = on_land ? 1.0f : 0.0f;
            if (!on_land) sst[i] = static_cast<float>(ts);
            double f = 0.0, t_top = 0.0;
            const Cloud* c = cloud_at(s, l, e, n_cover, n_top, f, t_top);
            cover[i] = static_cast<float>(f);
            if (c && f > 0.0) {
                top[i] = static_cast<float>(t_top);
                emissivity[i] = static_cast<float>(c->emissivity[1]);
            }
            for (int k = 0; k < 3; ++k) {
                const double nu = kWavenumber[kModelChannel[k] - 1];
                const double clear = interpolate(tg, tg.a[k], phi, lambda) +
                                     interpolate(tg, tg.s[k], phi, lambda) * model_radiance(nu, ts);
                const double r = f > 0.0 ? (1.0 - f) * clear + f * (c->transmittance[k] * clear +
                                                                    c->emissivity[k] * model_radiance(nu, t_top))
                                         : clear;
                bt[k][i] = model_temperature(nu, r) + kNoise[k] * noise[k];
            }
        }
    }

    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(1, nl, ne, 2, 3);
    im.dir(3) = 52;       // MSG-2
    im.dir(4) = 110172;   // 21 June 2010
    im.dir(5) = 0;        // 00:00 UTC: night over the scene
    im.dir(6) = s.first_line;
    im.dir(7) = s.first_elem;
    im.dir(12) = kResolution;
    im.dir(13) = kResolution;
    im.dir(19) = (1 << 3) | (1 << 8) | (1 << 9);
    im.dir(52) = area_writer::text_word("MSG ");
    im.level_map = {4, 9, 10};
    im.nav = FixedGridNavBlocks::msg_block(0.0);
    std::vector<area_writer::MsgCoefficients> bands;
    for (int b = 1; b <= 12; ++b) bands.push_back(coefficients(b));
    im.cal = area_writer::msg_cal_block(bands, true);
    im.values.reserve(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) im.values.push_back(s.on_earth(i) ? count_for(kBands[k], bt[k][i]) : 0u);
    if (!area_writer::write_file(data + "AREA0001", area_writer::build_area(im))) {
        error = "cannot write " + data + "AREA0001";
        return false;
    }

    // Tables from the scene's own brightness temperatures and textures: the spectral
    // tables over the channels of the job's spectral tests (night and twilight IR 3.9,
    // 10.8 and 12.0; day IR 10.8 and 12.0), the textural ones over IR 10.8. Every sea
    // pixel with any cloud is a cloudy sample.
    std::vector<double> cloudy_bt3, cloudy_bt2, cloudy_sd, clear_sd;
    for (int l = 0; l < nl; ++l)
        for (int e = 0; e < ne; ++e) {
            const std::size_t i = static_cast<std::size_t>(l) * ne + e;
            if (!s.on_earth(i) || land[i] != 0.0f) continue;
            const double sd = box_sd(bt[1], nl, ne, l, e);
            if (cover[i] > 0.0f) {
                cloudy_bt3.insert(cloudy_bt3.end(), {bt[0][i], bt[1][i], bt[2][i]});
                cloudy_bt2.insert(cloudy_bt2.end(), {bt[1][i], bt[2][i]});
                cloudy_sd.push_back(sd);
            } else {
                clear_sd.push_back(sd);
            }
        }
    const Axis bt39{4, 190.0, 3.0, 40}, bt108{9, 190.0, 3.0, 40}, bt120{10, 190.0, 3.0, 40};
    const bool tables = write_table(data, "MSG_SPEC_PDF_00768", {bt108, bt120}, cloudy_bt2, 1.0, false) &&
                        write_table(data, "MSG_SPEC_PDF_00776", {bt39, bt108, bt120}, cloudy_bt3, 1.0, false) &&
                        write_table(data, "MSG_TEXT_PDF_00256", {{9, 0.0, 0.5, 20}}, cloudy_sd, 0.0, false) &&
                        write_table(data, "MSG_CLR_TEXT_PDF_00256", {{9, 0.0, 0.05, 20}}, clear_sd, 0.0, true);
    const double sea = static_cast<double>(cloudy_sd.size() + clear_sd.size());
    if (!tables || !write_priors(data, sea > 0 ? 100.0 * static_cast<double>(cloudy_sd.size()) / sea : 0.0)) {
        error = "cannot write the probability-density tables or the cloud priors in " + data;
        return false;
    }
    const std::vector<TruthVariable> truth = {
        {"sst", "K", &sst, true},
        {"cloud_fraction", "1", &cover, false},
        {"cloud_top", "K", &top, true},
        {"cloud_emissivity", "1", &emissivity, false},
        {"land", "1", &land, false},
        {"latitude", "degrees_north", &s.lat, false},
        {"longitude", "degrees_east", &s.lon, false},
        {"view_zenith", "degrees", &s.zenith, false},
    };
    return write_truth(s, data + "AREA0001.TRUTH.nc", truth, error);
}

}  // namespace DemoScene
