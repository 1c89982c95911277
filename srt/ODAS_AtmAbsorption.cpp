/*
 * Computes the gas optical depth of every layer for one channel, together with its tangent-linear
 * and adjoint. The forward fills the channel's ODAS_AAV with each term value, log absorption and
 * clipped coefficient per layer and absorber. The tangent-linear and adjoint only read that
 * record, so the forward of the same channel and profile must run before either. All three walk
 * the absorbers in coefficient-set order and skip those whose Pre_Index(0,j,l) is negative. They
 * address the coefficient block at Pos_Index(j,l) as consecutive terms of no + 1 coefficients
 * each.
 */
#include "srt/ODAS_AtmAbsorption.hpp"

#include <array>
#include <cmath>

namespace ODAS_AtmAbsorption {
namespace {

using ODAS_Predictor_Define::ODAS_PredictorSet;

// The K elements a(1..K, rest...) as a contiguous run, first index fastest: run[k - 1]
// is a(k, rest...). Bounds-checked builds check both ends.
template <typename T, int R, typename... I>
T* run(hesk::Array<T, R>& a, [[maybe_unused]] std::int32_t K, I... rest)
{
#ifdef HESK_BOUNDS_CHECK
    (void)a(K, rest...);
#endif
    // One address serves all K layers because the first index varies fastest. The pointer stays
    // usable only while the array keeps its storage.
    return &a(1, rest...);
}
// Read-only twin of the overload above, for the const predictor set, work record and coefficient
// inputs.
template <typename T, int R, typename... I>
const T* run(const hesk::Array<T, R>& a, [[maybe_unused]] std::int32_t K, I... rest)
{
#ifdef HESK_BOUNDS_CHECK
    (void)a(K, rest...);
#endif
    return &a(1, rest...);
}

// The clipped exponential; a log absorption that is not a number stays so.
double clipped_exp(double L)
{
    // Both limits are exclusive: exactly 20 still gives exp(20), and exactly -20 gives exp(-20).
    if (L > LOG_ABSORPTION_LIMIT) return CLIPPED_ABSORPTION;
    if (L < -LOG_ABSORPTION_LIMIT) return 0.0;
    return std::exp(L);
}

// True where the exponential, not a clip value, gave the coefficient: only there does a
// perturbation of the log absorption pass.
bool unclipped(double L) { return !(L > LOG_ABSORPTION_LIMIT) && !(L < -LOG_ABSORPTION_LIMIT); }

}  // namespace

void compute_atmabsorption(const ODAS_Define::ODAS& TC, std::int32_t l, const ODAS_PredictorSet& P,
                           SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter, ODAS_AAV& AAV)
{
    const std::int32_t K = P.n_Layers;
    auto& OD = AtmScatter.Optical_Depth;
    // The whole array is zeroed, not only the first K layers, so layers beyond the profile read as
    // zero depth and absorbers without terms add nothing.
    OD.fill(0.0);
    double* od = run(OD, K);
    for (std::int32_t j = 1; j <= P.n_Absorbers; ++j) {
        // Pre_Index(0,j,l) is the last term number np, so the absorber has np + 1 terms. A
        // negative value, the fill allocate_odas leaves, marks an absorber absent from the
        // channel.
        const std::int32_t np = TC.Pre_Index(0, j, l);
        if (np < 0) continue;
        const std::int32_t no = TC.Order(j, l);
        // The absorber's block starts here and holds (np + 1) x (no + 1) coefficients, which
        // odas_index_fault has confirmed lie inside C.
        const double* c = &TC.C(TC.Pos_Index(j, l));
#ifdef HESK_BOUNDS_CHECK
        (void)TC.C(TC.Pos_Index(j, l) + (np + 1) * (no + 1) - 1);
#endif
        double* lg = run(AAV.Log_Absorption, K, j);
        for (std::int32_t t = 0; t <= np; ++t) {
            // Term t uses coefficients b..b+no. With no = 2 and np = 1 the block is c[0..5]: term
            // 0 = c[0] + c[1] IP1 + c[2] IP2 and term 1 = c[3] + c[4] IP1 + c[5] IP2.
            const std::int32_t b = t * (no + 1);
            // Each term value is kept per layer because the tangent-linear and adjoint need it as
            // the factor of the predictor perturbation.
            double* term = run(AAV.Term_Coefficient, K, t, j);
            for (std::int32_t k = 0; k < K; ++k) term[k] = c[b];
            for (std::int32_t i = 1; i <= no; ++i) {
                const double ci = c[b + i];
                const double* ip = run(P.Index_Power, K, i, j);
                for (std::int32_t k = 0; k < K; ++k) term[k] += ci * ip[k];
            }
            // Term 0 starts the log absorption, and each later term is weighted by the predictor
            // that Pre_Index(t,j,l) names.
            if (t == 0) {
                for (std::int32_t k = 0; k < K; ++k) lg[k] = term[k];
            } else {
                const double* pv = run(P.Predictor_Value, K, TC.Pre_Index(t, j, l));
                for (std::int32_t k = 0; k < K; ++k) lg[k] += term[k] * pv[k];
            }
        }
        double* ac = run(AAV.Absorption_Coefficient, K, j);
        const double* dA = run(P.Layer_Absorber, K, j);
        for (std::int32_t k = 0; k < K; ++k) {
            ac[k] = clipped_exp(lg[k]);
            // Depth accumulates over absorbers, which is why the array was zeroed before the loop.
            od[k] += ac[k] * dA[k];
        }
    }
    // Applied to every element only after all absorbers are summed. The zeros beyond K stay zero.
    const double inv_sec = 1.0 / P.Secant_Sensor_Zenith;
    for (double& v : OD) v *= inv_sec;
}

void compute_atmabsorption_tl(const ODAS_Define::ODAS& TC, std::int32_t l, const ODAS_PredictorSet& P,
                              const ODAS_PredictorSet& P_TL, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                              const ODAS_AAV& AAV)
{
    const std::int32_t K = P.n_Layers;
    auto& OD_TL = AtmScatter_TL.Optical_Depth;
    OD_TL.fill(0.0);
    for (std::int32_t j = 1; j <= P.n_Absorbers; ++j) {
        const std::int32_t np = TC.Pre_Index(0, j, l);
        if (np < 0) continue;
        const std::int32_t no = TC.Order(j, l);
        const std::int32_t pos = TC.Pos_Index(j, l);
        // Term perturbations are recomputed per layer from the coefficients rather than stored;
        // only forward values come from AAV.
        for (std::int32_t k = 1; k <= K; ++k) {
            double lg_TL = 0.0;
            // The constant c[pos] of term 0 carries no perturbation, so only the power
            // coefficients contribute.
            for (std::int32_t i = 1; i <= no; ++i) lg_TL += TC.C(pos + i) * P_TL.Index_Power(k, i, j);
            for (std::int32_t t = 1; t <= np; ++t) {
                const std::int32_t b = pos + t * (no + 1);
                const std::int32_t m = TC.Pre_Index(t, j, l);
                double term_TL = 0.0;
                for (std::int32_t i = 1; i <= no; ++i) term_TL += TC.C(b + i) * P_TL.Index_Power(k, i, j);
                // Product rule for term x predictor: the perturbed term times the forward
                // predictor, plus the forward term times the perturbed predictor.
                lg_TL += term_TL * P.Predictor_Value(k, m) + AAV.Term_Coefficient(k, t, j) * P_TL.Predictor_Value(k, m);
            }
            const double ac = AAV.Absorption_Coefficient(k, j);
            OD_TL(k) += ac * P_TL.Layer_Absorber(k, j);
            // The amount perturbation always passes through the coefficient. The log perturbation
            // passes only where exp produced the coefficient, since d exp(L) = exp(L) dL and the
            // clip values are constants.
            if (unclipped(AAV.Log_Absorption(k, j))) OD_TL(k) += ac * lg_TL * P.Layer_Absorber(k, j);
        }
    }
    // Same final scaling as the forward, so it must follow the accumulation over all absorbers.
    const double inv_sec = 1.0 / P.Secant_Sensor_Zenith;
    for (double& v : OD_TL) v *= inv_sec;
}

void compute_atmabsorption_ad(const ODAS_Define::ODAS& TC, std::int32_t l, const ODAS_PredictorSet& P,
                              SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, ODAS_PredictorSet& P_AD,
                              const ODAS_AAV& AAV)
{
    const std::int32_t K = P.n_Layers;
    auto& OD_AD = AtmScatter_AD.Optical_Depth;
    const double inv_sec = 1.0 / P.Secant_Sensor_Zenith;
    // The forward's last step, the division by the secant, comes first in reverse: the incoming
    // adjoint is scaled before any absorber reads it.
    for (double& v : OD_AD) v *= inv_sec;
    const double* od_AD = run(OD_AD, K);

    // Per-layer adjoints of the log absorption and of one term; layers beyond the
    // work record's extent cannot occur (its forward could not have been run).
    std::array<double, MAX_N_LAYERS> lg_AD;
    std::array<double, MAX_N_LAYERS> term_AD;
    for (std::int32_t j = 1; j <= P.n_Absorbers; ++j) {
        const std::int32_t np = TC.Pre_Index(0, j, l);
        if (np < 0) continue;
        const std::int32_t no = TC.Order(j, l);
        const double* c = &TC.C(TC.Pos_Index(j, l));
        const double* ac = run(AAV.Absorption_Coefficient, K, j);
        const double* lg = run(AAV.Log_Absorption, K, j);
        const double* dA = run(P.Layer_Absorber, K, j);
        double* dA_AD = run(P_AD.Layer_Absorber, K, j);
        for (std::int32_t k = K - 1; k >= 0; --k) {
            // From od += ac x dA, the amount adjoint gains od_AD x ac. The log adjoint is od_AD x
            // dA x ac, because the derivative of exp is the coefficient itself; clipped layers get
            // zero.
            dA_AD[k] += od_AD[k] * ac[k];
            lg_AD[static_cast<std::size_t>(k)] = unclipped(lg[k]) ? od_AD[k] * dA[k] * ac[k] : 0.0;
        }
        // Terms are visited in reverse. lg_AD is only read here, because ln k is linear in each
        // term, so every term sees the same log adjoint.
        for (std::int32_t t = np; t >= 0; --t) {
            const std::int32_t b = t * (no + 1);
            if (t > 0) {
                const std::int32_t m = TC.Pre_Index(t, j, l);
                const double* pv = run(P.Predictor_Value, K, m);
                double* pv_AD = run(P_AD.Predictor_Value, K, m);
                const double* term = run(AAV.Term_Coefficient, K, t, j);
                for (std::int32_t k = K - 1; k >= 0; --k) {
                    const auto kk = static_cast<std::size_t>(k);
                    // The term adjoint is set rather than added, since it is rebuilt for each
                    // term. The predictor adjoint is added, because several terms or absorbers may
                    // use one predictor.
                    term_AD[kk] = pv[k] * lg_AD[kk];
                    pv_AD[k] += lg_AD[kk] * term[k];
                }
            } else {
                // Term 0 enters the log absorption with weight one, so its adjoint is the log
                // adjoint.
                for (std::int32_t k = K - 1; k >= 0; --k)
                    term_AD[static_cast<std::size_t>(k)] = lg_AD[static_cast<std::size_t>(k)];
            }
            // Only power coefficients pass adjoint to Index_Power; the constant c[b] has none, as
            // in the tangent-linear.
            for (std::int32_t i = no; i >= 1; --i) {
                const double ci = c[b + i];
                double* ip_AD = run(P_AD.Index_Power, K, i, j);
                for (std::int32_t k = K - 1; k >= 0; --k) ip_AD[k] += ci * term_AD[static_cast<std::size_t>(k)];
            }
        }
    }
    // Zeroed only after every absorber has read it; zeroing earlier would lose the input for the
    // remaining absorbers.
    OD_AD.fill(0.0);
}

}  // namespace ODAS_AtmAbsorption
