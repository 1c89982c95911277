/*
 * Builds the per-layer predictors of the absorber-space transmittance model from a profile, with
 * tangent-linear and adjoint counterparts. The forward pass runs in a fixed order. It forms
 * slant-path level, layer and mean amounts for water vapour, the dry absorber and ozone. It then
 * forms eleven standard predictors from layer temperature, pressure and water vapour, integrated
 * predictors per absorber from running weighted sums, and powers of each absorber's absorber-space
 * level. Its intermediates stay in ODAS_APV and the predictor set, which the tangent-linear and
 * adjoint routines read, so the forward pass must run first on the same profile. The adjoint
 * replays the steps in reverse, resetting the adjoints it consumes.
 */
#include "srt/ODAS_Predictor.hpp"

#include <algorithm>
#include <cmath>

namespace ODAS_Predictor {
namespace {

using ODAS_Predictor_Define::ODAS_PredictorSet;
using SRT_Atmosphere_Define::SRT_Atmosphere;

// Short names for the absorber slots (water vapour, dry, ozone), the number of absorbers looped
// over, and the number of integrated predictors per absorber.
constexpr int kWet = WET_ABSORBER_INDEX;
constexpr int kDry = DRY_ABSORBER_INDEX;
constexpr int kOzo = OZO_ABSORBER_INDEX;
constexpr int kJ = MAX_N_ABSORBERS;
constexpr int kNI = MAX_N_INTEGRATED_PREDICTORS;

// Positions of water vapour and ozone in the profile's absorber list (-1 when absent or
// listed twice: the amount is then taken as zero).
struct AbsorberPositions {
    std::int32_t wet;
    std::int32_t ozo;
};

// Only the two variable absorbers are looked up; the dry absorber needs no lookup because its
// level amount is the level pressure.
AbsorberPositions positions(const SRT_Atmosphere& Atm)
{
    return {SRT_Atmosphere_Define::srt_get_absorberidx(Atm, SRT_Atmosphere_Define::H2O_ID),
            SRT_Atmosphere_Define::srt_get_absorberidx(Atm, SRT_Atmosphere_Define::O3_ID)};
}

// Amount of layer k for the absorber at column idx; any non-positive position yields zero, so a
// profile without water vapour or ozone gives zero amounts and no adjoint for that absorber.
double amount(const SRT_Atmosphere& Atm, std::int32_t k, std::int32_t idx)
{
    return idx > 0 ? Atm.Absorber(k, idx) : 0.0;
}

// Only the limited secant of the zenith angle is requested; it is the slant-path factor applied to
// every level amount.
double secant_limited(const SRT_GeometryInfo_Define::SRT_GeometryInfo& g)
{
    double s = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(g, {.Secant_Limited_Zenith = &s});
    return s;
}

// Reciprocal of a level amount, cut to zero at or below MINIMUM_ABSORBER_AMOUNT so a level with
// almost no accumulated absorber gives zero integrated predictors instead of overflowing; the
// tangent-linear and adjoint apply the same test.
double inverse_amount(double A) { return A > MINIMUM_ABSORBER_AMOUNT ? 1.0 / A : 0.0; }

// d(p^0.25)/dp = 0.25 p^-0.75, as 0.25 p^0.25 / p: square roots instead of a power
// function, which the adjoint of every channel would otherwise pay for every layer.
double d_quarter_power(double p) { return 0.25 * std::sqrt(std::sqrt(p)) / p; }

}  // namespace

// Clears the whole work record before a forward pass, so entries beyond n_Layers, and the
// absorber-space index of absorbers with negative Max_Order, read as zero afterwards.
void zero_apv(ODAS_APV& APV)
{
    APV.Level_Absorber_Squared.fill(0.0);
    APV.Linear_Weight.fill(0.0);
    APV.Quadratic_Weight.fill(0.0);
    APV.Running_Sum.fill(0.0);
    APV.Absorber_Space_Index.fill(0.0);
}

// ---------------------------------------------------------------------------------
// Integrated absorber amounts
// ---------------------------------------------------------------------------------

void compute_intabsorber(const SRT_Atmosphere& Atm, ODAS_PredictorSet& P)
{
    const std::int32_t K = Atm.n_Layers;
    const auto idx = positions(Atm);
    auto& A = P.Level_Absorber;
    // Level 0 holds no water vapour or ozone; the dry amount there is the top pressure capped at
    // TOA_PRESSURE.
    A(0, kWet) = 0.0;
    A(0, kDry) = std::min(Atm.Level_Pressure(0), TOA_PRESSURE);
    A(0, kOzo) = 0.0;
    for (std::int32_t k = 1; k <= K; ++k) {
        // Layer mass per unit area, the pressure difference over gravity; wet and ozone amounts
        // are running column sums downward, e.g. f = 2 and a layer amount of 3 add 6 to the amount
        // of the level above.
        const double f = (Atm.Level_Pressure(k) - Atm.Level_Pressure(k - 1)) * RECIPROCAL_GRAVITY;
        A(k, kWet) = A(k - 1, kWet) + f * amount(Atm, k, idx.wet);
        // The dry absorber's level amount is the level pressure itself, not a sum.
        A(k, kDry) = Atm.Level_Pressure(k);
        A(k, kOzo) = A(k - 1, kOzo) + f * amount(Atm, k, idx.ozo);
    }
    // Every level, level 0 included, is scaled by the secant before layer and mean amounts are
    // formed, so those come out as slant-path amounts too.
    const double sec = P.Secant_Sensor_Zenith;
    for (int j = 1; j <= kJ; ++j)
        for (std::int32_t k = 0; k <= K; ++k) A(k, j) *= sec;
    for (int j = 1; j <= kJ; ++j) {
        for (std::int32_t k = 1; k <= K; ++k) {
            P.Layer_Absorber(k, j) = A(k, j) - A(k - 1, j);
            P.Mean_Absorber(k, j) = 0.5 * (A(k - 1, j) + A(k, j));
        }
    }
}

void compute_intabsorber_tl(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, const SRT_Atmosphere& Atm_TL,
                            ODAS_PredictorSet& P_TL)
{
    const std::int32_t K = Atm.n_Layers;
    const auto idx = positions(Atm);
    auto& A_TL = P_TL.Level_Absorber;
    // Linearisation about Atm: the level-0 amounts are held fixed, the sums follow the product
    // rule in layer mass and absorber amount, and the secant is unperturbed.
    A_TL(0, kWet) = 0.0;
    A_TL(0, kDry) = 0.0;
    A_TL(0, kOzo) = 0.0;
    for (std::int32_t k = 1; k <= K; ++k) {
        const double f = (Atm.Level_Pressure(k) - Atm.Level_Pressure(k - 1)) * RECIPROCAL_GRAVITY;
        const double f_TL = (Atm_TL.Level_Pressure(k) - Atm_TL.Level_Pressure(k - 1)) * RECIPROCAL_GRAVITY;
        A_TL(k, kWet) = A_TL(k - 1, kWet) + f_TL * amount(Atm, k, idx.wet) + f * amount(Atm_TL, k, idx.wet);
        A_TL(k, kDry) = Atm_TL.Level_Pressure(k);
        A_TL(k, kOzo) = A_TL(k - 1, kOzo) + f_TL * amount(Atm, k, idx.ozo) + f * amount(Atm_TL, k, idx.ozo);
    }
    const double sec = P.Secant_Sensor_Zenith;
    for (int j = 1; j <= kJ; ++j)
        for (std::int32_t k = 0; k <= K; ++k) A_TL(k, j) *= sec;
    for (int j = 1; j <= kJ; ++j) {
        for (std::int32_t k = 1; k <= K; ++k) {
            P_TL.Layer_Absorber(k, j) = A_TL(k, j) - A_TL(k - 1, j);
            P_TL.Mean_Absorber(k, j) = 0.5 * (A_TL(k - 1, j) + A_TL(k, j));
        }
    }
}

void compute_intabsorber_ad(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, ODAS_PredictorSet& P_AD,
                            SRT_Atmosphere& Atm_AD)
{
    const std::int32_t K = Atm.n_Layers;
    const auto idx = positions(Atm);
    auto& A_AD = P_AD.Level_Absorber;
    const double sec = P.Secant_Sensor_Zenith;
    if (K >= 1) {
        // Layer amounts and means into the level amounts; the adjoint of the layer's top
        // level is carried in a register to the next layer up, every addition in its order.
        for (int j = 1; j <= kJ; ++j) {
            double* a = &A_AD(0, j);
            double* mean = &P_AD.Mean_Absorber(1, j);
            double* layer = &P_AD.Layer_Absorber(1, j);
            // The register starts from the adjoint already stored for the bottom level, which
            // includes what the integrated-predictor adjoint wrote there.
            double a_k = a[K];
            for (std::int32_t k = K; k >= 1; --k) {
                const double m_AD = 0.5 * mean[k - 1];
                const double d_AD = layer[k - 1];
                // Layer = A(k) - A(k-1) and Mean = (A(k-1) + A(k)) / 2, so level k gains m_AD +
                // d_AD and level k - 1 gains m_AD - d_AD.
                a[k] = a_k + (m_AD + d_AD);
                a_k = a[k - 1] + (m_AD - d_AD);
                // Layer and mean adjoints are consumed and reset, so each contributes once.
                mean[k - 1] = 0.0;
                layer[k - 1] = 0.0;
            }
            a[0] = a_k;
        }
    }
    // Reverse of the secant scaling, applied after all layer and mean contributions have been
    // gathered into the levels.
    for (int j = 1; j <= kJ; ++j) {
        double* a = &A_AD(0, j);
        for (std::int32_t k = 0; k <= K; ++k) a[k] *= sec;
    }
    if (K >= 1) {
        double* a_wet = &A_AD(0, kWet);
        double* a_dry = &A_AD(0, kDry);
        double* a_ozo = &A_AD(0, kOzo);
        const double* lp = &Atm.Level_Pressure(0);
        double* lp_AD = &Atm_AD.Level_Pressure(0);
        const double* w = idx.wet > 0 ? &Atm.Absorber(1, idx.wet) : nullptr;
        const double* o = idx.ozo > 0 ? &Atm.Absorber(1, idx.ozo) : nullptr;
        double* w_AD = idx.wet > 0 ? &Atm_AD.Absorber(1, idx.wet) : nullptr;
        double* o_AD = idx.ozo > 0 ? &Atm_AD.Absorber(1, idx.ozo) : nullptr;
        // Reverse of the downward sums from the bottom up: level k's adjoint goes to the layer's
        // absorber amount times f, to the layer mass through f_AD, and unchanged to level k - 1;
        // the dry adjoint goes straight to the level pressure.
        for (std::int32_t k = K; k >= 1; --k) {
            const double f = (lp[k] - lp[k - 1]) * RECIPROCAL_GRAVITY;
            const double aw = a_wet[k], ao = a_ozo[k];
            if (o_AD) o_AD[k - 1] += f * ao;
            if (w_AD) w_AD[k - 1] += f * aw;
            lp_AD[k] += a_dry[k];
            const double f_AD = (ao * (o ? o[k - 1] : 0.0) + aw * (w ? w[k - 1] : 0.0)) * RECIPROCAL_GRAVITY;
            lp_AD[k] += f_AD;
            // f depends on both bounding pressures with opposite signs.
            lp_AD[k - 1] -= f_AD;
            a_wet[k - 1] += aw;
            a_ozo[k - 1] += ao;
            // Level k is cleared once passed on, so each level's adjoint is propagated only once.
            a_wet[k] = a_dry[k] = a_ozo[k] = 0.0;
        }
    }
    // The top-level amounts are constants.
    A_AD(0, kWet) = A_AD(0, kDry) = A_AD(0, kOzo) = 0.0;
}

// ---------------------------------------------------------------------------------
// Standard predictors
// ---------------------------------------------------------------------------------

void standard_predictors(const SRT_Atmosphere& Atm, ODAS_PredictorSet& P)
{
    const auto idx = positions(Atm);
    for (std::int32_t k = 1; k <= Atm.n_Layers; ++k) {
        const double T = Atm.Temperature(k), p = Atm.Pressure(k), w = amount(Atm, k, idx.wet);
        const double T2 = T * T, p2 = p * p;
        // Per layer: T, p, their squares, the cross terms Tp, T^2 p, T p^2, T^2 p^2, then p^0.25,
        // w and w / T^2.
        P.Predictor_Value(k, 1) = T;
        P.Predictor_Value(k, 2) = p;
        P.Predictor_Value(k, 3) = T2;
        P.Predictor_Value(k, 4) = p2;
        P.Predictor_Value(k, 5) = T * p;
        P.Predictor_Value(k, 6) = T2 * p;
        P.Predictor_Value(k, 7) = T * p2;
        P.Predictor_Value(k, 8) = T2 * p2;
        P.Predictor_Value(k, 9) = std::pow(p, 0.25);
        P.Predictor_Value(k, 10) = w;
        P.Predictor_Value(k, 11) = w / T2;
    }
}

void standard_predictors_tl(const SRT_Atmosphere& Atm, const SRT_Atmosphere& Atm_TL, ODAS_PredictorSet& P_TL)
{
    const auto idx = positions(Atm);
    for (std::int32_t k = 1; k <= Atm.n_Layers; ++k) {
        const double T = Atm.Temperature(k), p = Atm.Pressure(k), w = amount(Atm, k, idx.wet);
        const double T_TL = Atm_TL.Temperature(k), p_TL = Atm_TL.Pressure(k), w_TL = amount(Atm_TL, k, idx.wet);
        const double T2 = T * T, p2 = p * p;
        P_TL.Predictor_Value(k, 1) = T_TL;
        P_TL.Predictor_Value(k, 2) = p_TL;
        P_TL.Predictor_Value(k, 3) = 2.0 * T * T_TL;
        P_TL.Predictor_Value(k, 4) = 2.0 * p * p_TL;
        P_TL.Predictor_Value(k, 5) = p * T_TL + T * p_TL;
        // Product rule throughout; e.g. for T^2 p the linear change is 2 T p dT + T^2 dp.
        P_TL.Predictor_Value(k, 6) = 2.0 * T * p * T_TL + T2 * p_TL;
        P_TL.Predictor_Value(k, 7) = p2 * T_TL + 2.0 * T * p * p_TL;
        P_TL.Predictor_Value(k, 8) = 2.0 * T * p2 * T_TL + 2.0 * T2 * p * p_TL;
        P_TL.Predictor_Value(k, 9) = d_quarter_power(p) * p_TL;
        P_TL.Predictor_Value(k, 10) = w_TL;
        // d(w / T^2) = dw / T^2 - 2 w dT / T^3.
        P_TL.Predictor_Value(k, 11) = w_TL / T2 - 2.0 * w * T_TL / (T2 * T);
    }
}

void standard_predictors_ad(const SRT_Atmosphere& Atm, ODAS_PredictorSet& P_AD, SRT_Atmosphere& Atm_AD)
{
    const std::int32_t K = Atm.n_Layers;
    // The pointer set-up addresses layer 1, so an empty profile returns before it.
    if (K < 1) return;
    const auto idx = positions(Atm);
    const double* T_c = &Atm.Temperature(1);
    const double* p_c = &Atm.Pressure(1);
    const double* w_c = idx.wet > 0 ? &Atm.Absorber(1, idx.wet) : nullptr;
    double* T_AD = &Atm_AD.Temperature(1);
    double* p_AD = &Atm_AD.Pressure(1);
    double* w_AD = idx.wet > 0 ? &Atm_AD.Absorber(1, idx.wet) : nullptr;
    double* pv[MAX_N_STANDARD_PREDICTORS + 1] = {};
    for (int i = 1; i <= MAX_N_STANDARD_PREDICTORS; ++i) pv[i] = &P_AD.Predictor_Value(1, i);
    for (std::int32_t k = K; k >= 1; --k) {
        const double T = T_c[k - 1], p = p_c[k - 1], w = w_c ? w_c[k - 1] : 0.0;
        const double T2 = T * T, p2 = p * p;
        double a[MAX_N_STANDARD_PREDICTORS + 1];
        // Each layer's predictor adjoints are read and reset before being spread, so they are
        // consumed once.
        for (int i = 1; i <= MAX_N_STANDARD_PREDICTORS; ++i) {
            a[i] = pv[i][k - 1];
            pv[i][k - 1] = 0.0;
        }
        // Transpose of the tangent-linear rows: each predictor's adjoint times its partial
        // derivative in T, p or w, summed per input.
        T_AD[k - 1] += a[1] + 2.0 * T * a[3] + p * a[5] + 2.0 * T * p * a[6] + p2 * a[7] + 2.0 * T * p2 * a[8] -
                       2.0 * w * a[11] / (T2 * T);
        p_AD[k - 1] += a[2] + 2.0 * p * a[4] + T * a[5] + T2 * a[6] + 2.0 * T * p * a[7] + 2.0 * T2 * p * a[8] +
                       d_quarter_power(p) * a[9];
        const double w_sum = a[10] + a[11] / T2;
        // Without water vapour in the profile the w contribution is dropped.
        if (w_AD) w_AD[k - 1] += w_sum;
    }
}

// ---------------------------------------------------------------------------------
// Integrated predictors
// ---------------------------------------------------------------------------------

void integrated_predictors(const SRT_Atmosphere& Atm, ODAS_PredictorSet& P, ODAS_APV& APV)
{
    const std::int32_t K = Atm.n_Layers;
    for (int j = 1; j <= kJ; ++j) {
        // Slots of absorber j start after the standard predictors, one block of kNI per absorber
        // in absorber order.
        const int base = MAX_N_STANDARD_PREDICTORS + kNI * (j - 1);
        const double A0 = P.Level_Absorber(0, j);
        // Level 0's squared amount seeds the first quadratic weight; its running sums and level
        // terms are zero.
        APV.Level_Absorber_Squared(0, j) = A0 * A0;
        for (int i = 1; i <= kNI; ++i) APV.Running_Sum(i, 0, j) = 0.0;
        double S[kNI] = {};
        double x_prev[kNI] = {};
        for (std::int32_t k = 1; k <= K; ++k) {
            const double T = Atm.Temperature(k), p = Atm.Pressure(k);
            const double Ak = P.Level_Absorber(k, j), Akm = P.Level_Absorber(k - 1, j);
            const double dA = P.Layer_Absorber(k, j);
            APV.Level_Absorber_Squared(k, j) = Ak * Ak;
            // Weights of layer k: the sum and the sum of squares of its two level amounts, each
            // times the layer amount.
            const double LW = (Akm + Ak) * dA;
            const double QW = (APV.Level_Absorber_Squared(k - 1, j) + APV.Level_Absorber_Squared(k, j)) * dA;
            APV.Linear_Weight(k, j) = LW;
            APV.Quadratic_Weight(k, j) = QW;
            // Running sums down to level k of temperature and pressure weighted by the layer
            // amount, the linear weight and the quadratic weight.
            S[0] += T * dA;
            S[1] += p * dA;
            S[2] += T * LW;
            S[3] += p * LW;
            S[4] += T * QW;
            S[5] += p * QW;
            for (int i = 1; i <= kNI; ++i) APV.Running_Sum(i, k, j) = S[i - 1];
            // Each sum is normalised by a power of the level amount; e.g. with A(0) = 0, one layer
            // of amount 2 and T = 250: S[0] = 500, r = 0.5, first term 0.5 * 0.5 * 500 = 125, half
            // the temperature.
            const double r = inverse_amount(Ak), r2 = r * r, r3 = r2 * r;
            const double x[kNI] = {0.5 * r * S[0],   0.5 * r * S[1],   0.5 * r2 * S[2],
                                   0.5 * r2 * S[3], 0.75 * r3 * S[4], 0.75 * r3 * S[5]};
            for (int i = 0; i < kNI; ++i) {
                // A layer's predictor is the sum of the level terms of its two levels, with level
                // 0's terms taken as zero.
                P.Predictor_Value(k, base + 1 + i) = x[i] + x_prev[i];
                x_prev[i] = x[i];
            }
        }
    }
}

void integrated_predictors_tl(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, const SRT_Atmosphere& Atm_TL,
                              ODAS_PredictorSet& P_TL, const ODAS_APV& APV)
{
    const std::int32_t K = Atm.n_Layers;
    for (int j = 1; j <= kJ; ++j) {
        const int base = MAX_N_STANDARD_PREDICTORS + kNI * (j - 1);
        double S_TL[kNI] = {};
        double x_prev_TL[kNI] = {};
        // Linear change of level 0's squared amount, carried forward as the previous level's
        // value.
        double LAS_TL_prev = 2.0 * P.Level_Absorber(0, j) * P_TL.Level_Absorber(0, j);
        for (std::int32_t k = 1; k <= K; ++k) {
            const double T = Atm.Temperature(k), p = Atm.Pressure(k);
            const double T_TL = Atm_TL.Temperature(k), p_TL = Atm_TL.Pressure(k);
            const double Ak = P.Level_Absorber(k, j), Akm = P.Level_Absorber(k - 1, j);
            const double Ak_TL = P_TL.Level_Absorber(k, j), Akm_TL = P_TL.Level_Absorber(k - 1, j);
            const double dA = P.Layer_Absorber(k, j);
            // The layer change is the difference of the level changes, matching how the forward
            // layer amount was formed.
            const double dA_TL = Ak_TL - Akm_TL;
            const double LAS_TL = 2.0 * Ak * Ak_TL;
            // Weights and running sums come from APV, so the forward pass on the same profile must
            // precede this.
            const double LW = APV.Linear_Weight(k, j), QW = APV.Quadratic_Weight(k, j);
            const double LW_TL = (Akm_TL + Ak_TL) * dA + (Akm + Ak) * dA_TL;
            const double QW_TL = (LAS_TL_prev + LAS_TL) * dA +
                                 (APV.Level_Absorber_Squared(k - 1, j) + APV.Level_Absorber_Squared(k, j)) * dA_TL;
            LAS_TL_prev = LAS_TL;
            S_TL[0] += T_TL * dA + T * dA_TL;
            S_TL[1] += p_TL * dA + p * dA_TL;
            S_TL[2] += T_TL * LW + T * LW_TL;
            S_TL[3] += p_TL * LW + p * LW_TL;
            S_TL[4] += T_TL * QW + T * QW_TL;
            S_TL[5] += p_TL * QW + p * QW_TL;
            const double r = inverse_amount(Ak), r2 = r * r, r3 = r2 * r;
            // r_TL = -r^2 dA, set to zero wherever inverse_amount cut the reciprocal, so the
            // linearisation follows the forward branch.
            const double r_TL = Ak > MINIMUM_ABSORBER_AMOUNT ? -r2 * Ak_TL : 0.0;
            double S[kNI];
            for (int i = 0; i < kNI; ++i) S[i] = APV.Running_Sum(i + 1, k, j);
            // Product rule on 0.5 r S, 0.5 r^2 S and 0.75 r^3 S, with d(r^2) = 2 r dr and d(r^3) =
            // 3 r^2 dr.
            const double x_TL[kNI] = {0.5 * (r_TL * S[0] + r * S_TL[0]),
                                      0.5 * (r_TL * S[1] + r * S_TL[1]),
                                      0.5 * (2.0 * r * r_TL * S[2] + r2 * S_TL[2]),
                                      0.5 * (2.0 * r * r_TL * S[3] + r2 * S_TL[3]),
                                      0.75 * (3.0 * r2 * r_TL * S[4] + r3 * S_TL[4]),
                                      0.75 * (3.0 * r2 * r_TL * S[5] + r3 * S_TL[5])};
            for (int i = 0; i < kNI; ++i) {
                P_TL.Predictor_Value(k, base + 1 + i) = x_TL[i] + x_prev_TL[i];
                x_prev_TL[i] = x_TL[i];
            }
        }
    }
}

void integrated_predictors_ad(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, ODAS_PredictorSet& P_AD,
                              SRT_Atmosphere& Atm_AD, const ODAS_APV& APV)
{
    const std::int32_t K = Atm.n_Layers;
    auto& A_AD = P_AD.Level_Absorber;
    for (int j = 1; j <= kJ; ++j) {
        const int base = MAX_N_STANDARD_PREDICTORS + kNI * (j - 1);
        // The adjoint of the level amount below the current layer is carried in a register
        // from layer to layer; every addition into it keeps its order.
        double Ak_AD = A_AD(K, j);
        double LAS_AD = 0.0;  // adjoint of the squared amount of level k
        if (K >= 1) {
            // Column pointers (layer k at [k - 1], level k at [k]), so the layer loop reads no
            // array descriptors.
            const double* T_c = &Atm.Temperature(1);
            const double* p_c = &Atm.Pressure(1);
            double* T_AD = &Atm_AD.Temperature(1);
            double* p_AD = &Atm_AD.Pressure(1);
            const double* A_c = &P.Level_Absorber(0, j);
            double* A_ADc = &A_AD(0, j);
            const double* dA_c = &P.Layer_Absorber(1, j);
            const double* LAS_c = &APV.Level_Absorber_Squared(0, j);
            const double* LW_c = &APV.Linear_Weight(1, j);
            const double* QW_c = &APV.Quadratic_Weight(1, j);
            double* pv[kNI];
            for (int i = 0; i < kNI; ++i) pv[i] = &P_AD.Predictor_Value(1, base + 1 + i);

            double x_AD[kNI] = {};  // adjoint of the level terms of level k
            double S_AD[kNI] = {};  // adjoint of the running sums at level k
            for (std::int32_t k = K; k >= 1; --k) {
                // Predictor(k) = x(k) + x(k-1).
                double xm_AD[kNI];
                for (int i = 0; i < kNI; ++i) {
                    // x_AD already holds level k's share from layer k + 1; this layer's adjoint
                    // adds to it, and xm_AD becomes level k - 1's starting share.
                    const double a = pv[i][k - 1];
                    x_AD[i] += a;
                    xm_AD[i] = a;
                    pv[i][k - 1] = 0.0;
                }
                const double T = T_c[k - 1], p = p_c[k - 1];
                const double Ak = A_c[k], Akm = A_c[k - 1];
                const double dA = dA_c[k - 1];
                const double LW = LW_c[k - 1], QW = QW_c[k - 1];
                const double* S = &APV.Running_Sum(1, k, j);
                const double r = inverse_amount(Ak), r2 = r * r, r3 = r2 * r;

                // Level terms.
                const double r_AD = 0.5 * S[0] * x_AD[0] + 0.5 * S[1] * x_AD[1] + r * S[2] * x_AD[2] +
                                    r * S[3] * x_AD[3] + 2.25 * r2 * S[4] * x_AD[4] + 2.25 * r2 * S[5] * x_AD[5];
                // r_AD above is each level term's derivative in r times its adjoint, e.g. d(0.75
                // r^3 S)/dr = 2.25 r^2 S; S_AD is never reset, since S(k - 1) enters S(k) with
                // weight one.
                S_AD[0] += 0.5 * r * x_AD[0];
                S_AD[1] += 0.5 * r * x_AD[1];
                S_AD[2] += 0.5 * r2 * x_AD[2];
                S_AD[3] += 0.5 * r2 * x_AD[3];
                S_AD[4] += 0.75 * r3 * x_AD[4];
                S_AD[5] += 0.75 * r3 * x_AD[5];
                // Only where the forward reciprocal was not cut does the level amount receive r's
                // adjoint, as -r^2 r_AD.
                if (Ak > MINIMUM_ABSORBER_AMOUNT) Ak_AD += -r2 * r_AD;

                // Running sums: S(k) = S(k-1) + term(k); S_AD carries on to level k-1.
                T_AD[k - 1] += S_AD[0] * dA + S_AD[2] * LW + S_AD[4] * QW;
                p_AD[k - 1] += S_AD[1] * dA + S_AD[3] * LW + S_AD[5] * QW;
                // dA, LW and QW each multiply T and p in the sum terms, so their adjoints come
                // from the matching pairs of S_AD.
                double dA_AD = S_AD[0] * T + S_AD[1] * p;
                const double LW_AD = S_AD[2] * T + S_AD[3] * p;
                const double QW_AD = S_AD[4] * T + S_AD[5] * p;

                // Weights.
                LAS_AD += QW_AD * dA;
                const double LASm_AD = QW_AD * dA;
                dA_AD += QW_AD * (LAS_c[k - 1] + LAS_c[k]);
                Ak_AD += LW_AD * dA;
                // Level k - 1 starts from its stored adjoint; the register then replaces that
                // stored value when the next layer writes it, so nothing is counted twice.
                double Akm_AD = A_ADc[k - 1] + LW_AD * dA;
                dA_AD += LW_AD * (Akm + Ak);

                // Squared amount of level k, then the layer amount as the difference of its levels.
                Ak_AD += 2.0 * Ak * LAS_AD;
                LAS_AD = LASm_AD;
                Ak_AD += dA_AD;
                Akm_AD -= dA_AD;
                // Level k is final here, since both layers touching it have been processed.
                A_ADc[k] = Ak_AD;
                Ak_AD = Akm_AD;

                for (int i = 0; i < kNI; ++i) x_AD[i] = xm_AD[i];
            }
        }
        // Level 0: its squared amount enters the first quadratic weight; its level terms are zero.
        A_AD(0, j) = Ak_AD + 2.0 * P.Level_Absorber(0, j) * LAS_AD;
    }
}

// ---------------------------------------------------------------------------------
// All predictors
// ---------------------------------------------------------------------------------

void compute_predictors(const SRT_Atmosphere& Atm, const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                        const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                        ODAS_PredictorSet& P, ODAS_APV& APV)
{
    zero_apv(APV);
    // The secant must be set first, because compute_intabsorber scales every level amount by it.
    P.Secant_Sensor_Zenith = secant_limited(GeometryInfo);
    // The integrated predictors read the level and layer amounts, and the index below reads the
    // mean amounts, so this call must come before both.
    compute_intabsorber(Atm, P);
    standard_predictors(Atm, P);
    integrated_predictors(Atm, P, APV);

    const std::int32_t K = Atm.n_Layers;
    for (int j = 1; j <= kJ; ++j) {
        const std::int32_t no = Max_Order(j);
        // Absorbers with a negative maximum order get no index or powers.
        if (no < 0) continue;
        const double a1 = Alpha(1, j), a2 = Alpha(2, j), a3 = Alpha(3, j);
        for (std::int32_t k = 1; k <= K; ++k) {
            // Absorber-space level of the layer's mean slant amount, ln((A - Alpha3) / Alpha2) /
            // Alpha1, kept in APV for the tangent-linear and adjoint.
            const double c = std::log((P.Mean_Absorber(k, j) - a3) / a2) / a1;
            APV.Absorber_Space_Index(k, j) = c;
            P.Index_Power(k, 1, j) = c;
            // Powers by repeated multiplication, e.g. no = 3 stores c, c^2, c^3; power 1 is stored
            // even when no is 0.
            for (std::int32_t n = 2; n <= no; ++n) P.Index_Power(k, n, j) = c * P.Index_Power(k, n - 1, j);
        }
    }
}

void compute_predictors_tl(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, const SRT_Atmosphere& Atm_TL,
                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& /*GeometryInfo*/,
                           const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                           ODAS_PredictorSet& P_TL, const ODAS_APV& APV)
{
    // The secant is copied, not perturbed, so the geometry argument goes unused.
    P_TL.Secant_Sensor_Zenith = P.Secant_Sensor_Zenith;
    compute_intabsorber_tl(Atm, P, Atm_TL, P_TL);
    standard_predictors_tl(Atm, Atm_TL, P_TL);
    integrated_predictors_tl(Atm, P, Atm_TL, P_TL, APV);

    const std::int32_t K = Atm.n_Layers;
    for (int j = 1; j <= kJ; ++j) {
        const std::int32_t no = Max_Order(j);
        if (no < 0) continue;
        const double a1 = Alpha(1, j), a3 = Alpha(3, j);
        for (std::int32_t k = 1; k <= K; ++k) {
            const double c = APV.Absorber_Space_Index(k, j);
            // d/dA of ln((A - a3) / a2) / a1 is 1 / ((A - a3) a1); Alpha(2) drops out.
            const double c_TL = P_TL.Mean_Absorber(k, j) / ((P.Mean_Absorber(k, j) - a3) * a1);
            P_TL.Index_Power(k, 1, j) = c_TL;
            for (std::int32_t n = 2; n <= no; ++n)
                P_TL.Index_Power(k, n, j) = c_TL * P.Index_Power(k, n - 1, j) + c * P_TL.Index_Power(k, n - 1, j);
        }
    }
}

void compute_predictors_ad(const SRT_Atmosphere& Atm, const ODAS_PredictorSet& P, ODAS_PredictorSet& P_AD,
                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                           const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                           SRT_Atmosphere& Atm_AD, const ODAS_APV& APV)
{
    P_AD.Secant_Sensor_Zenith = secant_limited(GeometryInfo);

    // Powers of the absorber-space coordinate, into the mean amounts.
    const std::int32_t K = Atm.n_Layers;
    for (int j = 1; j <= kJ; ++j) {
        const std::int32_t no = Max_Order(j);
        if (no < 0) continue;
        const double a1 = Alpha(1, j), a3 = Alpha(3, j);
        if (K < 1) continue;
        // Power n of layer k at [k - 1 + (n - 1) x stride]; the adjoint of the power below
        // the current one is carried in a register, every addition in its order.
        const std::int64_t sa = P_AD.Index_Power.size(1), sf = P.Index_Power.size(1);
        double* ip_AD = &P_AD.Index_Power(1, 1, j);
        const double* ip = &P.Index_Power(1, 1, j);
        const double* asi = &APV.Absorber_Space_Index(1, j);
        const double* mean = &P.Mean_Absorber(1, j);
        double* mean_AD = &P_AD.Mean_Absorber(1, j);
        for (std::int64_t k = K - 1; k >= 0; --k) {
            const double c = asi[k];
            double c_AD = 0.0;
            // Starts at the highest power's adjoint; max(no, 1) because power 1 exists even when
            // no is 0.
            double v = ip_AD[k + (std::max(no, 1) - 1) * sa];  // adjoint of power n
            for (std::int64_t n = no; n >= 2; --n) {
                // Power n = c times power n - 1, so power n - 1 gains c v and c gains v times
                // power n - 1; for no = 3, c_AD = v3 c^2 + v2 c + v1, with v2 and v1 the carried
                // adjoints of c^2 and c.
                const double below = ip_AD[k + (n - 2) * sa] + c * v;
                c_AD += v * ip[k + (n - 2) * sf];
                ip_AD[k + (n - 1) * sa] = 0.0;
                v = below;
            }
            c_AD += v;
            ip_AD[k] = 0.0;
            // Same derivative as the tangent-linear: the index adjoint reaches the mean amount
            // divided by (mean - Alpha3) Alpha1.
            mean_AD[k] += c_AD / ((mean[k] - a3) * a1);
        }
    }

    // The remaining steps run in reverse forward order; the integrated adjoint writes level-amount
    // adjoints that compute_intabsorber_ad then combines with the layer and mean adjoints.
    integrated_predictors_ad(Atm, P, P_AD, Atm_AD, APV);
    standard_predictors_ad(Atm, P_AD, Atm_AD);
    compute_intabsorber_ad(Atm, P, P_AD, Atm_AD);
    ODAS_Predictor_Define::zero_predictor(P_AD);
}

}  // namespace ODAS_Predictor
