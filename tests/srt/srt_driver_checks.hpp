// Helpers of the forward and K-matrix driver tests: synthetic coefficient files in a
// test's own directory (absorber- and pressure-space sensors, SSU sensors and the
// Zeeman sets of pressure-space sensors), one-profile runs of both drivers, and the
// central-difference check of a K-matrix Jacobian against the forward model (any input
// value, step and channel rows from the caller; every layer of one kind at once), with
// the input fields whose Jacobians the K-matrix run delivers: layer temperature and
// absorbers, surface temperature and wind speed, aerosol concentration and radius,
// cloud water content and radius.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODSSU_Binary_IO.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace srt_driver {

using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_ChannelInfo_Define::SRT_ChannelInfo;
using SRT_Options_Define::SRT_Options;
using SRT_RTSolution_Define::SRT_RTSolution;
using SRT_Surface_Define::SRT_Surface;

// Coefficient files of the generator in a directory of their own (path ends with "/").
struct Coefficient_Files {
    srt_test::TempDir dir;
    std::string path = dir.file("");

    // An absorber-space sensor: spectral and transmittance files for the channels.
    void odas(const std::string& id, const std::vector<double>& wavenumbers, const std::vector<double>& kappa_wet,
              const std::vector<double>& kappa_dry, const std::vector<double>& kappa_ozone, std::int32_t n_FOVs = 0,
              std::int32_t type = SpcCoeff_Define::INFRARED_SENSOR)
    {
        spectral(id, wavenumbers, n_FOVs, type);
        SrtCoeffGen::OdasRecipe r;
        r.Sensor_Id = id;
        r.Sensor_Type = type;
        r.Channels = channels(wavenumbers.size());
        r.Kappa_Wet = kappa_wet;
        r.Kappa_Dry = kappa_dry;
        r.Kappa_Ozone = kappa_ozone;
        SrtCoeffGen::write_odas(r, path + id + ".TauCoeff.bin");
    }
    // A pressure-space sensor with path-secant and water-vapour scales a and b.
    void odps(const std::string& id, const std::vector<double>& wavenumbers, const std::vector<double>& a,
              const std::vector<double>& b, std::int32_t type = SpcCoeff_Define::INFRARED_SENSOR,
              std::int32_t wmo_sensor = 2047)
    {
        spectral(id, wavenumbers, 0, type, wmo_sensor);
        SrtCoeffGen::OdpsRecipe r;
        r.Sensor_Id = id;
        r.WMO_Sensor_ID = wmo_sensor;
        r.Sensor_Type = type;
        r.Channels = channels(wavenumbers.size());
        r.A = a;
        r.B = b;
        SrtCoeffGen::write_odps(r, path + id + ".TauCoeff.bin");
    }
    // An SSU sensor: the spectral file and the cell-pressure sets (one wavenumber per
    // channel of the sets).
    std::int32_t ssu(const std::string& id, const std::vector<double>& wavenumbers, const ODSSU_Define::ODSSU& sets)
    {
        spectral(id, wavenumbers, 0, SpcCoeff_Define::INFRARED_SENSOR);
        return ODSSU_Binary_IO::write_odssu_binary(path + id + ".TauCoeff.bin", sets, {.Quiet = 1});
    }
    // The Zeeman set of sensor id, under the name its loader looks for.
    std::int32_t zeeman(const std::string& id, const ODPS_Define::ODPS& set)
    {
        return ODPS_Binary_IO::write_odps_binary(path + "z" + id + ".TauCoeff.bin", set, {.Quiet = 1});
    }
    // The three shared tables under their default names.
    void tables()
    {
        SrtCoeffGen::write_emiscoeff({}, path + "EmisCoeff.bin");
        SrtCoeffGen::write_cloudcoeff({}, path + "CloudCoeff.bin");
        SrtCoeffGen::write_aerosolcoeff({}, path + "AerosolCoeff.bin");
    }

    static std::vector<std::int32_t> channels(std::size_t n)
    {
        std::vector<std::int32_t> c;
        for (std::size_t i = 0; i < n; ++i) c.push_back(static_cast<std::int32_t>(20 + i));  // 20, 21, ...
        return c;
    }

private:
    void spectral(const std::string& id, const std::vector<double>& wavenumbers, std::int32_t n_FOVs,
                  std::int32_t type, std::int32_t wmo_sensor = 2047)
    {
        SrtCoeffGen::Recipe r;
        r.Sensor_Id = id;
        r.WMO_Sensor_ID = wmo_sensor;
        r.Sensor_Type = type;
        r.Channels = channels(wavenumbers.size());
        r.Wavenumbers = wavenumbers;
        r.n_FOVs = n_FOVs;
        SrtCoeffGen::write_spccoeff(r, path + id + ".SpcCoeff.bin");
    }
};

// Everything one call of a driver reads for one profile.
struct Case {
    const SRT_CoeffStore::SRT_Coefficients* Coeffs = nullptr;
    std::span<const SRT_ChannelInfo> ChannelInfo;
    SRT_Atmosphere Atm;
    SRT_Surface Sfc;
    SRT_Geometry_Define::SRT_Geometry Geo;
    std::optional<SRT_Options> Opt;

    std::int32_t n_Channels() const { return SRT_ChannelInfo_Define::n_channels(ChannelInfo); }
};

// A water surface at temperature T and the caller's emissivity e for n channels.
inline SRT_Surface water(double T)
{
    SRT_Surface s;
    s.Water_Coverage = 1.0;
    s.Water_Temperature = T;
    return s;
}
inline SRT_Options emissivity(std::int32_t n, double e)
{
    SRT_Options o;
    SRT_Options_Define::srt_options_create(o, n);
    o.Use_Emissivity = true;
    for (std::int32_t l = 1; l <= n; ++l) o.Emissivity(l) = e;
    return o;
}

// The clear profile's levels, layers and absorbers in a record that also holds n_clouds
// clouds and n_aerosols aerosols (their amounts 0, for the caller to fill).
inline SRT_Atmosphere with_particles(const SRT_Atmosphere& clear, std::int32_t n_clouds, std::int32_t n_aerosols)
{
    SRT_Atmosphere a;
    const std::int32_t K = clear.n_Layers;
    SRT_Atmosphere_Define::srt_atmosphere_create(a, K, clear.n_Absorbers, n_clouds, n_aerosols);
    for (std::int32_t j = 1; j <= clear.n_Absorbers; ++j) {
        a.Absorber_ID(j) = clear.Absorber_ID(j);
        a.Absorber_Units(j) = clear.Absorber_Units(j);
    }
    for (std::int32_t k = 0; k <= K; ++k) a.Level_Pressure(k) = clear.Level_Pressure(k);
    for (std::int32_t k = 1; k <= K; ++k) {
        a.Pressure(k) = clear.Pressure(k);
        a.Temperature(k) = clear.Temperature(k);
        for (std::int32_t j = 1; j <= clear.n_Absorbers; ++j) a.Absorber(k, j) = clear.Absorber(k, j);
    }
    return a;
}

// Aerosol 1 of a profile as dust (type 1) of radius 1.5 micrometres and the given
// concentration in the given layers.
inline void dust(SRT_Atmosphere& a, std::initializer_list<std::int32_t> layers, double concentration)
{
    a.Aerosol(1).Type = 1;
    for (const std::int32_t k : layers) {
        a.Aerosol(1).Concentration(k) = concentration;
        a.Aerosol(1).Effective_Radius(k) = 1.5;
    }
}

struct Forward_Result {
    std::int32_t status = Message_Handler::UNDEFINED;
    hesk::Array<SRT_RTSolution, 2> RT;
};

// n_Layers > 0 asks for the layer optical depths of the caller's n_Layers layers.
inline Forward_Result run_forward(const Case& c, std::int32_t n_Layers = 0)
{
    Forward_Result r;
    r.RT.allocate(c.n_Channels(), 1);
    if (n_Layers > 0)
        for (std::int32_t l = 1; l <= c.n_Channels(); ++l)
            SRT_RTSolution_Define::srt_rtsolution_create(r.RT(l, 1), n_Layers);
    std::optional<std::span<const SRT_Options>> opt;
    if (c.Opt) opt = std::span<const SRT_Options>(&*c.Opt, 1);
    r.status = SRT_Forward_Module::srt_forward(*c.Coeffs, std::span(&c.Atm, 1), std::span(&c.Sfc, 1),
                                               std::span(&c.Geo, 1), c.ChannelInfo, r.RT, opt);
    return r;
}

struct K_Result {
    std::int32_t status = Message_Handler::UNDEFINED;
    hesk::Array<SRT_RTSolution, 2> RT, RT_K;
    hesk::Array<SRT_Atmosphere, 2> Atm_K;
    hesk::Array<SRT_Surface, 2> Sfc_K;
};

// The adjoint records for one profile: Atm_K rows shaped like the profile and zero,
// Sfc_K zero, a brightness-temperature seed of 1 (radiance seed 0).
inline K_Result k_records(const Case& c)
{
    K_Result r;
    const std::int32_t n = c.n_Channels();
    r.RT.allocate(n, 1);
    r.RT_K.allocate(n, 1);
    r.Atm_K.allocate(n, 1);
    r.Sfc_K.allocate(n, 1);
    for (std::int32_t l = 1; l <= n; ++l) {
        SRT_Atmosphere_Define::srt_atmosphere_create(r.Atm_K(l, 1), c.Atm.n_Layers, c.Atm.n_Absorbers, c.Atm.n_Clouds,
                                                     c.Atm.n_Aerosols);
        SRT_Surface_Define::srt_surface_zero(r.Sfc_K(l, 1));
        r.RT_K(l, 1).Brightness_Temperature = 1.0;
        r.RT_K(l, 1).Radiance = 0.0;
    }
    return r;
}

// Seeds the radiance (1) instead of the brightness temperature: every azimuth component
// of a visible channel then reaches the Jacobians.
inline void radiance_seed(K_Result& r)
{
    for (auto& rk : r.RT_K) {
        rk.Brightness_Temperature = 0.0;
        rk.Radiance = 1.0;
    }
}

inline void run_k_matrix(const Case& c, K_Result& r)
{
    std::optional<std::span<const SRT_Options>> opt;
    if (c.Opt) opt = std::span<const SRT_Options>(&*c.Opt, 1);
    r.status = SRT_K_Matrix_Module::srt_k_matrix(*c.Coeffs, std::span(&c.Atm, 1), std::span(&c.Sfc, 1), r.RT_K,
                                                 std::span(&c.Geo, 1), c.ChannelInfo, r.Atm_K, r.Sfc_K, r.RT, opt);
}

inline K_Result run_k_matrix(const Case& c)
{
    K_Result r = k_records(c);
    run_k_matrix(c, r);
    return r;
}

// One input value of a case and its Jacobian in the K-matrix results, per channel row.
struct Field {
    std::string name;
    std::function<double&(Case&)> value;
    std::function<double(const K_Result&, std::int32_t ln)> jacobian;
};

// Brightness temperatures (or radiances) of every row of a forward run of c (empty on
// failure).
inline std::vector<double> forward_bt(const Case& c, bool radiance = false)
{
    const Forward_Result f = run_forward(c);
    std::vector<double> v;
    if (f.status != Message_Handler::SUCCESS) return v;
    for (std::int32_t l = 1; l <= c.n_Channels(); ++l)
        v.push_back(radiance ? f.RT(l, 1).Radiance : f.RT(l, 1).Brightness_Temperature);
    return v;
}

// Central differences (F(x + h) - F(x - h)) / 2h of every row's brightness temperature
// (or radiance) with respect to the field's value, h absolute.
inline std::vector<double> central_difference(const Case& c, const Field& f, double h, bool radiance = false)
{
    Case plus = c, minus = c;
    f.value(plus) += h;
    f.value(minus) -= h;
    const auto p = forward_bt(plus, radiance), m = forward_bt(minus, radiance);
    std::vector<double> d;
    if (p.size() != m.size()) return d;
    for (std::size_t i = 0; i < p.size(); ++i) d.push_back((p[i] - m[i]) / (2.0 * h));
    return d;
}

// One kind of layer value of a profile and its central-difference step: absolute, or
// relative to each layer's value.
struct Layer_Kind {
    std::string name;
    std::function<double&(SRT_Atmosphere&, std::int32_t)> value;
    double step;
    bool relative;
};

// Temperature (step 0.01 K) and the absorbers at positions 1 and 2 (water vapour and
// ozone in the test profiles, steps of 1e-3 of the value).
inline std::vector<Layer_Kind> layer_kinds()
{
    return {{"temperature", [](SRT_Atmosphere& a, std::int32_t l) -> double& { return a.Temperature(l); }, 0.01, false},
            {"water vapour", [](SRT_Atmosphere& a, std::int32_t l) -> double& { return a.Absorber(l, 1); }, 1e-3, true},
            {"ozone", [](SRT_Atmosphere& a, std::int32_t l) -> double& { return a.Absorber(l, 2); }, 1e-3, true}};
}

// The K-matrix Jacobians k of one kind over layers first_layer..n_Layers against central
// differences of the forward model, per channel row: the row's relative_max_gap (each
// kind judged on its own scale), and the largest |Jacobian| of all rows.
struct Layer_Gaps {
    std::vector<double> gap;  // per row; empty when a forward run failed
    double largest = 0.0;
};

inline Layer_Gaps layer_jacobian_gaps(const Case& c, const K_Result& k, const Layer_Kind& kind,
                                      std::int32_t first_layer = 1)
{
    const auto rows = static_cast<std::size_t>(c.n_Channels());
    std::vector<std::vector<double>> fd(rows), km(rows);
    Layer_Gaps g;
    for (std::int32_t l = first_layer; l <= c.Atm.n_Layers; ++l) {
        Case cc = c;
        const double h = kind.relative ? kind.step * kind.value(cc.Atm, l) : kind.step;
        const auto d = central_difference(
            cc, {kind.name, [&](Case& x) -> double& { return kind.value(x.Atm, l); }, nullptr}, h);
        if (d.size() != rows) return {};
        for (std::size_t r = 0; r < rows; ++r) {
            fd[r].push_back(d[r]);
            const double j = kind.value(const_cast<SRT_Atmosphere&>(k.Atm_K(static_cast<std::int32_t>(r) + 1, 1)), l);
            km[r].push_back(j);
            g.largest = std::max(g.largest, std::fabs(j));
        }
    }
    for (std::size_t r = 0; r < rows; ++r) g.gap.push_back(srt_linear::relative_max_gap(km[r], fd[r]));
    return g;
}

// A copy of a sensor's channel selection keeping the positions given (1-based in the
// selection), in that order.
inline SRT_ChannelInfo select_channels(const SRT_ChannelInfo& ci, const std::vector<std::int32_t>& positions)
{
    SRT_ChannelInfo s = ci;
    SRT_ChannelInfo_Define::srt_channelinfo_create(s, static_cast<std::int32_t>(positions.size()));
    s.Sensor_Id = ci.Sensor_Id;
    s.WMO_Satellite_ID = ci.WMO_Satellite_ID;
    s.WMO_Sensor_ID = ci.WMO_Sensor_ID;
    s.Sensor_Index = ci.Sensor_Index;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto l = static_cast<std::int32_t>(i) + 1;
        s.Channel_Index(l) = ci.Channel_Index(positions[i]);
        s.Sensor_Channel(l) = ci.Sensor_Channel(positions[i]);
    }
    return s;
}

// The input fields of one profile, each with its Jacobian in the K-matrix results.
namespace fields {

inline Field temperature(std::int32_t l)
{
    return {"temperature of layer " + std::to_string(l), [l](Case& c) -> double& { return c.Atm.Temperature(l); },
            [l](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Temperature(l); }};
}
inline Field absorber(std::int32_t l, std::int32_t j)
{
    return {"absorber " + std::to_string(j) + " of layer " + std::to_string(l),
            [l, j](Case& c) -> double& { return c.Atm.Absorber(l, j); },
            [l, j](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Absorber(l, j); }};
}
inline Field surface_temperature()
{
    return {"surface temperature", [](Case& c) -> double& { return c.Sfc.Water_Temperature; },
            [](const K_Result& r, std::int32_t ln) { return r.Sfc_K(ln, 1).Water_Temperature; }};
}
inline Field wind_speed()
{
    return {"wind speed", [](Case& c) -> double& { return c.Sfc.Wind_Speed; },
            [](const K_Result& r, std::int32_t ln) { return r.Sfc_K(ln, 1).Wind_Speed; }};
}
inline Field aerosol_concentration(std::int32_t n, std::int32_t l)
{
    return {"aerosol " + std::to_string(n) + " concentration of layer " + std::to_string(l),
            [n, l](Case& c) -> double& { return c.Atm.Aerosol(n).Concentration(l); },
            [n, l](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Aerosol(n).Concentration(l); }};
}
inline Field aerosol_radius(std::int32_t n, std::int32_t l)
{
    return {"aerosol " + std::to_string(n) + " radius of layer " + std::to_string(l),
            [n, l](Case& c) -> double& { return c.Atm.Aerosol(n).Effective_Radius(l); },
            [n, l](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Aerosol(n).Effective_Radius(l); }};
}
inline Field cloud_water_content(std::int32_t n, std::int32_t l)
{
    return {"cloud " + std::to_string(n) + " water content of layer " + std::to_string(l),
            [n, l](Case& c) -> double& { return c.Atm.Cloud(n).Water_Content(l); },
            [n, l](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Cloud(n).Water_Content(l); }};
}
inline Field cloud_radius(std::int32_t n, std::int32_t l)
{
    return {"cloud " + std::to_string(n) + " radius of layer " + std::to_string(l),
            [n, l](Case& c) -> double& { return c.Atm.Cloud(n).Effective_Radius(l); },
            [n, l](const K_Result& r, std::int32_t ln) { return r.Atm_K(ln, 1).Cloud(n).Effective_Radius(l); }};
}

}  // namespace fields

// The K-matrix Jacobian of a field (k, a run of the same case) against central
// differences with step h, on every channel row: each row passes when the two differ by
// at most tol times the larger of them, or by at most abs_tol (for rows that do not
// feel the field). The failure names the field, the row and both values.
// With radiance set, k must come from a run seeded with the radiance (k_records then
// radiance_seed) and the differences are those of the radiance.
inline ::testing::AssertionResult jacobian_matches(const Case& c, const K_Result& k, const Field& f, double h,
                                                   double tol, double abs_tol = 0.0, bool radiance = false)
{
    const auto d = central_difference(c, f, h, radiance);
    if (d.size() != static_cast<std::size_t>(c.n_Channels()))
        return ::testing::AssertionFailure() << f.name << ": the forward runs failed";
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool ok = true;
    for (std::int32_t ln = 1; ln <= c.n_Channels(); ++ln) {
        const double a = f.jacobian(k, ln), b = d[static_cast<std::size_t>(ln - 1)];
        const double gap = std::fabs(a - b);
        if (!(gap <= abs_tol || gap <= tol * std::max(std::fabs(a), std::fabs(b)))) {
            if (ok) result = ::testing::AssertionFailure();
            ok = false;
            result << f.name << " row " << ln << ": K-matrix " << a << ", central difference " << b << "; ";
        }
    }
    return result;
}

}  // namespace srt_driver
