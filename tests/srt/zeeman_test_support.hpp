// Helpers of the Zeeman absorption tests: Zeeman coefficient sets built in memory on a
// small internal grid (the coefficients given per grid point, predictor and layer, so
// that optical depths have closed forms), predictor records sized for them and a
// profile on the same levels as the set.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace zeeman_test {

// Internal levels of the sets: evenly spaced in ln p from 0.1 to 1000 hPa.
inline std::vector<double> levels(std::int32_t L) { return odps_test::log_levels(0.1, 1000.0, L); }

// A set of the group on L internal layers with n_Channels channels and n_Coeffs
// coefficients (all 0): one component, one absorber (water vapour), the reference
// profiles of the generator.
inline ODPS_Define::ODPS grid_set(std::int32_t group, std::int32_t L, std::int32_t n_Channels, std::int32_t n_Coeffs)
{
    ODPS_Define::ODPS o;
    ODPS_Define::allocate_odps(L, 1, 1, n_Channels, n_Coeffs, o);
    o.n_Coeffs = n_Coeffs;
    o.Group_Index = group;
    o.Sensor_Id = group == 4 ? "zssmis" : "zamsua";
    o.WMO_Sensor_ID = group == 4 ? 908 : 570;
    o.Sensor_Type = 1;
    o.Component_ID(1) = 1;
    o.Absorber_ID(1) = 1;
    const auto lv = levels(L);
    for (std::int32_t k = 0; k <= L; ++k) o.Ref_Level_Pressure(k) = lv[static_cast<std::size_t>(k)];
    for (std::int32_t k = 1; k <= L; ++k) {
        const double lo = lv[static_cast<std::size_t>(k - 1)], hi = lv[static_cast<std::size_t>(k)];
        const double p = (hi - lo) / std::log(hi / lo);
        o.Ref_Pressure(k) = p;
        o.Ref_Temperature(k) = SrtCoeffGen::odps_ref_temperature(p);
        o.Ref_Absorber(k, 1) = SrtCoeffGen::odps_ref_water_vapour(p);
        o.Min_Absorber(k, 1) = 0.0;
        o.Max_Absorber(k, 1) = 1000.0 * o.Ref_Absorber(k, 1);
    }
    for (std::int32_t j = 1; j <= n_Channels; ++j) o.Sensor_Channel(j) = j;
    return o;
}

// One SSMIS Zeeman channel: its Doppler grid (kHz), its predictor count and its
// coefficient of grid point i (1..nD), predictor k (1..nP) and layer l.
struct SsmisChannel {
    std::vector<float> Grid{-100.0f, 0.0f, 100.0f};
    std::int32_t nP = 1;
    std::function<double(std::int32_t, std::int32_t, std::int32_t)> Coef = [](std::int32_t, std::int32_t,
                                                                              std::int32_t) { return 0.0; };
};

// An SSMIS Zeeman set (group 4) of the four channels, laid out in C one after another.
inline ODPS_Define::ODPS ssmis_set(std::int32_t L, const std::vector<SsmisChannel>& ch)
{
    std::int32_t n = 0;
    for (const auto& c : ch) {
        const auto nD = static_cast<std::int32_t>(c.Grid.size());
        n += 1 + nD + nD * c.nP * L;
    }
    auto o = grid_set(4, L, static_cast<std::int32_t>(ch.size()), n);
    std::int32_t p = 1;
    for (std::size_t j = 0; j < ch.size(); ++j) {
        const auto& c = ch[j];
        const auto nD = static_cast<std::int32_t>(c.Grid.size());
        const auto jj = static_cast<std::int32_t>(j) + 1;
        o.n_Predictors(1, jj) = c.nP;
        o.Pos_Index(1, jj) = p;
        o.C(p) = static_cast<float>(nD);
        for (std::int32_t i = 1; i <= nD; ++i) o.C(p + i) = c.Grid[static_cast<std::size_t>(i - 1)];
        for (std::int32_t i = 1; i <= nD; ++i)
            for (std::int32_t k = 1; k <= c.nP; ++k)
                for (std::int32_t l = 1; l <= L; ++l)
                    o.C(p + 1 + nD + (i - 1) * c.nP * L + (k - 1) * L + l - 1) = static_cast<float>(c.Coef(i, k, l));
        p += 1 + nD + nD * c.nP * L;
    }
    return o;
}

// An AMSU-A Zeeman set (group 5): nP predictors, coefficient of block b (0 = A, 1 = B),
// predictor k (0 = the intercept) and layer l.
inline ODPS_Define::ODPS amsua_set(std::int32_t L, std::int32_t nP,
                                   const std::function<double(std::int32_t, std::int32_t, std::int32_t)>& Coef)
{
    auto o = grid_set(5, L, 1, 2 * (nP + 1) * L);
    o.n_Predictors(1, 1) = nP;
    o.Pos_Index(1, 1) = 1;
    for (std::int32_t b = 0; b <= 1; ++b)
        for (std::int32_t k = 0; k <= nP; ++k)
            for (std::int32_t l = 1; l <= L; ++l)
                o.C(1 + b * (nP + 1) * L + k * L + l - 1) = static_cast<float>(Coef(b, k, l));
    return o;
}

// A predictor record for the set's group and a profile of nU layers, with a PAFV when asked.
inline void allocate_for(const ODPS_Define::ODPS& o, std::int32_t nU, ODPS_Predictor_Define::ODPS_PredictorSet& p,
                         bool pafv)
{
    ODPS_Predictor_Define::allocate_predictor(o.n_Layers, 1, o.Group_Index == 4 ? 18 : 7, p, std::nullopt, nU);
    if (pafv) ODPS_Predictor_Define::allocate_pafv(o.n_Layers, 1, nU, 0, p.PAFV);
}

}  // namespace zeeman_test
