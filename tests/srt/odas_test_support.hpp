// Profiles, geometries and coefficient sets for the tests of the absorber-space
// transmittance model. The profiles are built directly on their levels (the top given,
// the bottom at 1013 hPa, equal steps in ln p), so a top at or above 0.005 hPa needs no
// extension.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "srt/ODAS_Define.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"

namespace odas_test {

inline constexpr double kSurfacePressure = 1013.0;

struct ProfileShape {
    std::int32_t n_Layers = 60;
    double Top_Pressure = 0.005;  // hPa
    // Absorber ids in list order; water vapour (1, g/kg) and ozone (3, ppmv) anywhere.
    std::vector<std::int32_t> Absorber_IDs{1, 3};
    std::uint64_t Seed = 0;  // 0: smooth shapes only; otherwise random jitter of every value
};

// Levels, layer pressures, temperatures and amounts of smooth shapes in ln p.
inline SRT_Atmosphere_Define::SRT_Atmosphere make_profile(const ProfileShape& s)
{
    using namespace SRT_Atmosphere_Define;
    SRT_Atmosphere atm;
    const auto J = static_cast<std::int32_t>(s.Absorber_IDs.size());
    srt_atmosphere_create(atm, s.n_Layers, J, 0, 0);
    std::mt19937_64 rng(s.Seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto jitter = [&](double scale) { return s.Seed == 0 ? 0.0 : scale * u(rng); };
    for (std::int32_t j = 1; j <= J; ++j) {
        atm.Absorber_ID(j) = s.Absorber_IDs[static_cast<std::size_t>(j - 1)];
        atm.Absorber_Units(j) = atm.Absorber_ID(j) == H2O_ID ? MASS_MIXING_RATIO_UNITS : VOLUME_MIXING_RATIO_UNITS;
    }
    const double lt = std::log(s.Top_Pressure), lb = std::log(kSurfacePressure);
    for (std::int32_t k = 0; k <= s.n_Layers; ++k)
        atm.Level_Pressure(k) = std::exp(lt + (lb - lt) * static_cast<double>(k) / s.n_Layers);
    atm.Level_Pressure(s.n_Layers) = kSurfacePressure;
    for (std::int32_t k = 1; k <= s.n_Layers; ++k) {
        const double p0 = atm.Level_Pressure(k - 1), p1 = atm.Level_Pressure(k);
        const double p = (p1 - p0) / std::log(p1 / p0);
        const double x = std::log(p / kSurfacePressure);  // 0 at the surface, about -12 at the top
        atm.Pressure(k) = p;
        atm.Temperature(k) = 250.0 + 35.0 * std::cos(0.45 * x) + 10.0 * jitter(1.0);
        for (std::int32_t j = 1; j <= J; ++j) {
            double v = 0.0;
            if (atm.Absorber_ID(j) == H2O_ID)
                v = (0.003 + 15.0 * std::pow(p / kSurfacePressure, 3.0)) * (1.0 + 0.3 * jitter(1.0));
            else if (atm.Absorber_ID(j) == O3_ID)
                v = (0.05 + 8.0 * std::exp(-0.5 * std::pow((x + 5.0) / 1.2, 2))) * (1.0 + 0.3 * jitter(1.0));
            else
                v = 380.0 * (1.0 + 0.01 * jitter(1.0));
            atm.Absorber(k, j) = v;
        }
    }
    return atm;
}

inline SRT_GeometryInfo_Define::SRT_GeometryInfo make_geometry(double zenith_deg)
{
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    g.user.Sensor_Zenith_Angle = zenith_deg;
    SRT_GeometryInfo::srt_geometryinfo_compute(g);
    return g;
}

// An allocated predictor set for K layers and order dimension n_Orders.
inline ODAS_Predictor_Define::ODAS_PredictorSet make_set(std::int32_t K, std::int32_t n_Orders)
{
    ODAS_Predictor_Define::ODAS_PredictorSet p;
    ODAS_Predictor_Define::allocate_predictor(K, ODAS_Predictor::MAX_N_PREDICTORS, ODAS_Predictor::MAX_N_ABSORBERS,
                                              n_Orders, p);
    return p;
}

// A coefficient set of one channel whose terms carry weight: absorber j has Max_Order
// max_order[j], Order order[j] and the predictors in terms[j] (empty: np = 0; the
// single entry -1: np = -1). The level grid is A(i) = 1e-3 exp(i) - 1e-3, so a zero
// amount has coordinate 0 and the largest slant amounts of the test profiles about 15.
// Coefficients: term 0 = base[j] + 0.3 sum_i u_i (c / 15)^i; term t = 0.3 / scale(m)
// times the same kind of polynomial, scale(m) the typical size of predictor m in the
// predictor set given, so every log absorption lies within a few units of base[j].
struct ChannelShape {
    std::int32_t max_order[3] = {4, 3, 2};
    std::int32_t order[3] = {4, 3, 2};
    std::vector<std::int32_t> terms[3] = {{1, 10, 12, 13, 20}, {2, 5, 18, 19, 24, 29}, {3, 9, 24, 27}};
    double base[3] = {-1.0, -6.0, 1.0};
};

inline void make_channel(const ChannelShape& s, const ODAS_Predictor_Define::ODAS_PredictorSet& typical,
                         std::uint64_t seed, ODAS_Define::ODAS& O)
{
    std::int32_t n_coeffs = 0;
    for (int j = 0; j < 3; ++j) {
        const auto np = static_cast<std::int32_t>(s.terms[j].size());
        const bool none = np == 1 && s.terms[j][0] < 0;
        n_coeffs += none ? 0 : (np + 1) * (s.order[j] + 1);
    }
    ODAS_Define::allocate_odas(ODAS_Predictor::MAX_N_PREDICTORS, 3, 1, 3, std::max(n_coeffs, 1), O);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::int32_t pos = 1;
    for (std::int32_t j = 1; j <= 3; ++j) {
        const auto& t = s.terms[j - 1];
        const std::int32_t no = s.order[j - 1];
        O.Absorber_ID(j) = j == 1 ? 1 : (j == 2 ? 2 : 3);
        O.Max_Order(j) = s.max_order[j - 1];
        O.Alpha(1, j) = 1.0;
        O.Alpha(2, j) = 1.0e-3;
        O.Alpha(3, j) = -1.0e-3;
        O.Order(j, 1) = no;
        O.Pos_Index(j, 1) = pos;
        const bool none = t.size() == 1 && t[0] < 0;
        O.Pre_Index(0, j, 1) = none ? -1 : static_cast<std::int32_t>(t.size());
        if (none) continue;
        for (std::size_t n = 0; n < t.size(); ++n) O.Pre_Index(static_cast<std::int32_t>(n + 1), j, 1) = t[n];
        for (std::int32_t term = 0; term <= static_cast<std::int32_t>(t.size()); ++term) {
            double scale = 1.0;
            if (term > 0) {
                const std::int32_t m = t[static_cast<std::size_t>(term - 1)];
                double mean = 0.0;
                for (std::int32_t k = 1; k <= typical.n_Layers; ++k) mean += std::fabs(typical.Predictor_Value(k, m));
                mean /= typical.n_Layers;
                scale = mean > 0.0 ? 1.0 / mean : 1.0;
            }
            for (std::int32_t i = 0; i <= no; ++i) {
                double c = 0.3 * u(rng) * scale / std::pow(15.0, i);
                if (term == 0 && i == 0) c += s.base[j - 1];
                O.C(pos++) = c;
            }
        }
    }
    O.Sensor_Channel(1) = 1;
}

}  // namespace odas_test
