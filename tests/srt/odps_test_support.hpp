// Helpers of the pressure-space absorption tests: profiles and geometries, the
// generator's coefficient set in memory (optionally with an OPTRAN part added), the
// records sized for it, and the dot-product and central-difference checks.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace odps_test {

using ODPS_Predictor_Define::ODPS_PredictorSet;
using SRT_Atmosphere_Define::SRT_Atmosphere;

inline SRT_GeometryInfo_Define::SRT_GeometryInfo geometry(double zenith_deg, double altitude_m = 0.0)
{
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    g.user.Sensor_Zenith_Angle = zenith_deg;
    g.user.Surface_Altitude = altitude_m;
    SRT_GeometryInfo::srt_geometryinfo_compute(g);
    return g;
}

// A profile on the given level pressures (top first): layer pressures as the set's
// generator forms them, temperature and absorbers from the generator's reference
// shapes scaled by the factors, absorber ids as listed (1 H2O, 3 O3, 2 CO2).
inline SRT_Atmosphere profile(const std::vector<double>& levels, double t_offset = 0.0, double q_scale = 1.0,
                              double o3_scale = 1.0, std::vector<std::int32_t> ids = {1, 3, 2})
{
    SRT_Atmosphere atm;
    const auto nU = static_cast<std::int32_t>(levels.size()) - 1;
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, nU, static_cast<std::int32_t>(ids.size()), 0, 0);
    for (std::size_t j = 0; j < ids.size(); ++j) {
        atm.Absorber_ID(static_cast<std::int64_t>(j) + 1) = ids[j];
        atm.Absorber_Units(static_cast<std::int64_t>(j) + 1) = 1;
    }
    for (std::int32_t k = 0; k <= nU; ++k) atm.Level_Pressure(k) = levels[static_cast<std::size_t>(k)];
    for (std::int32_t k = 1; k <= nU; ++k) {
        const double lo = levels[static_cast<std::size_t>(k - 1)], hi = levels[static_cast<std::size_t>(k)];
        const double p = (hi - lo) / std::log(hi / lo);
        atm.Pressure(k) = p;
        atm.Temperature(k) = SrtCoeffGen::odps_ref_temperature(p) + t_offset;
        for (std::size_t j = 0; j < ids.size(); ++j) {
            double a = 1.0;
            if (ids[j] == 1) a = q_scale * SrtCoeffGen::odps_ref_water_vapour(p);
            if (ids[j] == 3) a = o3_scale * SrtCoeffGen::odps_ref_ozone(p);
            if (ids[j] == 2) a = SrtCoeffGen::kOdpsRefCO2;
            atm.Absorber(k, static_cast<std::int64_t>(j) + 1) = a;
        }
    }
    return atm;
}

// Levels from top to bottom, evenly spaced in ln p.
inline std::vector<double> log_levels(double top, double bottom, int n_layers)
{
    std::vector<double> v(static_cast<std::size_t>(n_layers) + 1);
    for (int k = 0; k <= n_layers; ++k) v[static_cast<std::size_t>(k)] = top * std::pow(bottom / top, double(k) / n_layers);
    return v;
}

// The generator's group-2 set for the channels' (a, b) scales.
inline ODPS_Define::ODPS generator_set(const std::vector<double>& a, const std::vector<double>& b)
{
    SrtCoeffGen::OdpsRecipe r;
    r.Sensor_Id = "gen_odps";
    for (std::size_t i = 0; i < a.size(); ++i) r.Channels.push_back(static_cast<std::int32_t>(i) + 1);
    r.A = a;
    r.B = b;
    ODPS_Define::ODPS o;
    SrtCoeffGen::build_odps(r, o);
    return o;
}

// Adds an OPTRAN part replacing component 2 in every channel: m predictors numbered
// from pred, order N, coefficients from the generator below, absorber-space constants
// that keep the coordinate finite for zero water vapour.
inline void add_optran(ODPS_Define::ODPS& o, const std::vector<std::int32_t>& preds, std::int32_t N, double scale)
{
    const auto m = static_cast<std::int32_t>(preds.size());
    const std::int32_t per = (m + 1) * (N + 1);
    ODPS_Define::allocate_odps_optran(per * o.n_Channels, o);
    o.n_OCoeffs = per * o.n_Channels;
    for (std::int32_t l = 1; l <= o.n_Channels; ++l) {
        o.OSignificance(l) = 1;
        o.Order(l) = N;
        o.OP_Index(0, l) = m;
        for (std::int32_t i = 1; i <= m; ++i) o.OP_Index(i, l) = preds[static_cast<std::size_t>(i - 1)];
        o.OPos_Index(l) = 1 + per * (l - 1);
        for (std::int32_t q = 0; q < per; ++q)
            o.OC(o.OPos_Index(l) + q) = scale * std::sin(1.3 * q + 0.7 * l) / (1.0 + q);
    }
    o.Alpha = 0.5;
    o.Alpha_C1 = 1.0;
    o.Alpha_C2 = -1.0;
    o.OComponent_Index = 2;
}

// A predictor record (and its PAFV when asked) sized for the set and a profile of nU layers.
inline void allocate_for(const ODPS_Define::ODPS& o, std::int32_t nU, ODPS_PredictorSet& p, bool pafv)
{
    const std::int32_t g = o.Group_Index;
    p.OPTRAN_Active = o.n_OCoeffs > 0 ? 1 : 0;
    ODPS_Predictor_Define::allocate_predictor(o.n_Layers, ODPS_Predictor::get_n_components(g),
                                              ODPS_Predictor::get_max_n_predicotrs(g), p, p.OPTRAN_Active, nU);
    if (pafv)
        ODPS_Predictor_Define::allocate_pafv(o.n_Layers, ODPS_Predictor::get_n_absorbers(g), nU, p.OPTRAN_Active,
                                             p.PAFV);
}

inline SRT_AtmScatter_Define::SRT_AtmScatter optics(std::int32_t nU)
{
    SRT_AtmScatter_Define::SRT_AtmScatter a;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(nU, 1, 1, a);
    return a;
}

// Relative agreement of x and y at the scale s.
inline bool near(double x, double y, double rel, double s = 0.0)
{
    const double scale = std::max({std::fabs(x), std::fabs(y), s});
    return std::fabs(x - y) <= rel * scale;
}

// Central difference of f along the direction set by step(h).
inline double central_difference(const std::function<double(double)>& f, double h)
{
    return (f(h) - f(-h)) / (2.0 * h);
}

// The generator's set with every predictor of every component in use (small random
// coefficients on top of its own), optionally with an OPTRAN term on component 2.
inline ODPS_Define::ODPS rich_set(bool optran)
{
    auto base = odps_test::generator_set({0.02, 0.05}, {0.1, 0.3});
    const std::int32_t n = base.n_Layers, nl = base.n_Channels;
    std::int32_t per = 0;
    for (int j = 1; j <= 5; ++j) per += ODPS_Predictor::get_n_component_predictors(j, 2) * n;
    auto tc = base;
    tc.C.allocate(per * nl);
    tc.n_Coeffs = per * nl;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::int32_t pos = 1;
    for (std::int32_t l = 1; l <= nl; ++l)
        for (std::int32_t j = 1; j <= 5; ++j) {
            const std::int32_t np = ODPS_Predictor::get_n_component_predictors(j, 2);
            tc.n_Predictors(j, l) = np;
            tc.Pos_Index(j, l) = pos;
            for (std::int32_t q = 0; q < np * n; ++q) {
                const std::int32_t p = q / n + 1, i = q % n + 1;
                double c = 2e-4 * u(g);
                if (p == 1 && j <= 2) c = base.C(base.Pos_Index(j, l) + i - 1);
                tc.C(pos + q) = static_cast<float>(c);
            }
            pos += np * n;
        }
    if (optran) odps_test::add_optran(tc, {10, 11, 12, 13, 14}, 3, 1e-3);
    return tc;
}

// A microwave (group 3) set on the generator's internal grid: component 1 dry (id 113)
// with np1 predictors, component 2 water vapour (id 12) with np2, water vapour its one
// absorber, channels 1..n_channels; coeff(l, j, p, k) is the coefficient of channel l,
// component j, predictor p and layer k.
inline ODPS_Define::ODPS microwave_set(std::int32_t np1, std::int32_t np2, std::int32_t n_channels,
                                       const std::function<double(int, int, int, int)>& coeff)
{
    constexpr std::int32_t nL = SrtCoeffGen::kOdpsLayers;
    const std::int32_t per = (np1 + np2) * nL;
    ODPS_Define::ODPS o;
    ODPS_Define::clear_odps(o);
    ODPS_Define::allocate_odps(nL, 2, 1, n_channels, per * n_channels, o);
    o.Group_Index = 3;
    o.Sensor_Id = "mw_odps";
    o.Sensor_Type = 1;
    o.Component_ID(1) = 113;
    o.Component_ID(2) = 12;
    o.Absorber_ID(1) = 1;
    for (std::int32_t k = 0; k <= nL; ++k) o.Ref_Level_Pressure(k) = SrtCoeffGen::odps_level_pressure(k);
    for (std::int32_t k = 1; k <= nL; ++k) {
        const double p = SrtCoeffGen::odps_layer_pressure(k);
        o.Ref_Pressure(k) = p;
        o.Ref_Temperature(k) = SrtCoeffGen::odps_ref_temperature(p);
        o.Ref_Absorber(k, 1) = SrtCoeffGen::odps_ref_water_vapour(p);
        o.Min_Absorber(k, 1) = 0.0;
        o.Max_Absorber(k, 1) = 1000.0 * o.Ref_Absorber(k, 1);
    }
    for (std::int32_t l = 1; l <= n_channels; ++l) {
        o.Sensor_Channel(l) = l;
        std::int32_t pos = 1 + per * (l - 1);
        const std::int32_t np[2] = {np1, np2};
        for (std::int32_t j = 1; j <= 2; ++j) {
            o.n_Predictors(j, l) = np[j - 1];
            if (np[j - 1] == 0) continue;
            o.Pos_Index(j, l) = pos;
            for (std::int32_t p = 1; p <= np[j - 1]; ++p)
                for (std::int32_t k = 1; k <= nL; ++k) o.C(pos++) = static_cast<float>(coeff(l, j, p, k));
        }
    }
    return o;
}

// The microwave set with all 21 predictors in use: a path term per layer on the dry
// component and a water-vapour term, with small random coefficients on top.
inline ODPS_Define::ODPS rich_microwave_set()
{
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double a[2] = {0.02, 0.05}, b[2] = {0.1, 0.3};
    return microwave_set(7, 14, 2, [&](int l, int j, int p, int k) {
        const double dp = (SrtCoeffGen::odps_level_pressure(k) - SrtCoeffGen::odps_level_pressure(k - 1)) / 1100.0;
        double c = 2e-4 * u(g);
        if (j == 1 && p == 1) c = a[l - 1] * dp;
        if (j == 2 && p == 7) c = b[l - 1] * dp;
        return c;
    });
}

}  // namespace odps_test
