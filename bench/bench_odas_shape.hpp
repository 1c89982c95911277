// An absorber-space coefficient set with the shape of a real instrument's: polynomial
// orders 10, 6 and 8 for the three absorbers, 6, 4 and 5 predictor terms per channel
// (ozone without terms in channel 1), the coefficients of each term scaled by the mean
// size of its predictor on the given column, so that the optical depths stay moderate.
// Shared by the gas-absorption and the driver benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "srt/ODAS_Define.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"

namespace bench_odas_shape {

// Polynomial orders and predictor terms per channel of the three absorbers.
inline constexpr int kOrder[3] = {10, 6, 8};
inline constexpr int kTerms[3] = {6, 4, 5};

// Coefficient count of n_channels channels of that shape.
inline int coefficient_count(int n_channels)
{
    int n = 0;
    for (int j = 0; j < 3; ++j) n += n_channels * (kTerms[j] + 1) * (kOrder[j] + 1);
    return n;
}

// The channels' orders, predictor indices and coefficients of tc (allocated for
// n_channels channels of that shape), each term's coefficients scaled by the mean size
// of its predictor in P over n_layers layers; ozone_terms_in_channel_1 false leaves
// ozone without terms in channel 1.
inline void fill_coefficients(const ODAS_Predictor_Define::ODAS_PredictorSet& P, int n_layers, int n_channels,
                              bool ozone_terms_in_channel_1, std::mt19937_64& rng, ODAS_Define::ODAS& tc)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int pos = 1;
    for (int l = 1; l <= n_channels; ++l) {
        tc.Sensor_Channel(l) = l;
        for (int j = 1; j <= 3; ++j) {
            const int no = kOrder[j - 1], np = kTerms[j - 1];
            tc.Order(j, l) = no;
            tc.Pos_Index(j, l) = pos;
            tc.Pre_Index(0, j, l) = (l == 1 && j == 3 && !ozone_terms_in_channel_1) ? -1 : np;
            for (int t = 1; t <= np; ++t) tc.Pre_Index(t, j, l) = 1 + (7 * t + 3 * j + l) % 29;
            for (int t = 0; t <= np; ++t) {
                double scale = 1.0;
                if (t > 0) {
                    double mean = 0.0;
                    const int m = tc.Pre_Index(t, j, l);
                    for (int k = 1; k <= n_layers; ++k) mean += std::fabs(P.Predictor_Value(k, m));
                    scale = n_layers / mean;
                }
                for (int i = 0; i <= no; ++i)
                    tc.C(pos++) = 0.3 * u(rng) * scale / std::pow(15.0, i) - (t == 0 && i == 0 ? 3.0 : 0.0);
            }
        }
    }
}

// Fill tc for n_channels channels numbered 1..n_channels; the predictors of atm seen at
// geo set the coefficient scales.
inline void make_real_shape_odas(const SRT_Atmosphere_Define::SRT_Atmosphere& atm,
                                 const SRT_GeometryInfo_Define::SRT_GeometryInfo& geo, int n_channels,
                                 ODAS_Define::ODAS& tc)
{
    namespace op = ODAS_Predictor;
    ODAS_Define::allocate_odas(op::MAX_N_PREDICTORS, 3, n_channels, 3, coefficient_count(n_channels), tc);
    for (int j = 1; j <= 3; ++j) {
        tc.Absorber_ID(j) = j;
        tc.Max_Order(j) = kOrder[j - 1];
        tc.Alpha(1, j) = 1.0;
        tc.Alpha(2, j) = 1.0e-3;
        tc.Alpha(3, j) = -1.0e-3;
    }
    const int n_layers = atm.n_Layers;
    ODAS_Predictor_Define::ODAS_PredictorSet P;
    op::ODAS_APV apv;
    ODAS_Predictor_Define::allocate_predictor(n_layers, op::MAX_N_PREDICTORS, 3, 10, P);
    op::compute_predictors(atm, geo, tc.Max_Order, tc.Alpha, P, apv);
    std::mt19937_64 rng(5);
    fill_coefficients(P, n_layers, n_channels, false, rng, tc);
}

}  // namespace bench_odas_shape
