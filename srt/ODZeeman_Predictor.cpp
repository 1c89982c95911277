/*
 * Fills component 1 of a Zeeman predictor record from the profile mapped onto the internal layers.
 * The SSMIS routine takes theta = 300 / T per layer plus thirteen constants of the field strength
 * Be and the cosine CosBK. The AMSU-A routine takes the path secant and r = T / Ref_Temperature
 * per layer, mixed with Be and CosBK. The tangent-linear and adjoint twins vary only the
 * temperature, so every predictor that does not contain T has a zero perturbation. Each routine
 * writes n_Component_Predictors(1) so that later steps read the right number of columns.
 */
#include "srt/ODZeeman_Predictor.hpp"

#include "srt/Message_Handler.hpp"

namespace ODZeeman_Predictor {
namespace {

using Message_Handler::SUCCESS;

// Every row the record was allocated for (it may hold more than L).
std::int64_t all_rows(const ODPS_PredictorSet& P) { return P.Predictor_Value.size(1); }

// Copies layers 1..n_Layers only, so Secant_Zenith must hold at least n_Layers values; rows beyond
// that keep whatever they held.
void copy_secant(const Profile& Secant_Zenith, ODPS_PredictorSet& P)
{
    for (std::int32_t l = 1; l <= P.n_Layers; ++l) P.Secant_Zenith(l) = Secant_Zenith(l);
}

}  // namespace

std::int32_t compute_predictors_zssmis(const Profile& T, double Be, double CosBK, double Doppler_Shift,
                                       const Profile& Secant_Zenith, ODPS_PredictorSet& P)
{
    // The reciprocals are taken once and reused in every layer; a Be of 0 would make them
    // infinite, which is why Be must be above 0.
    const double B2 = Be * Be, B3 = B2 * Be;
    const double inv_B = 1.0 / Be, inv_B2 = 1.0 / B2, inv_B3 = 1.0 / B3;
    const double c2 = CosBK * CosBK;
    for (std::int32_t l = 1; l <= P.n_Layers; ++l) {
        // theta rises as the layer cools, for example T = 250 K gives 300 / 250 = 1.2.
        const double theta = THETA_TEMPERATURE / T(l);
        P.Predictor_Value(l, 1, 1) = theta;
        P.Predictor_Value(l, 2, 1) = c2 * theta;
        P.Predictor_Value(l, 3, 1) = theta * inv_B;
        P.Predictor_Value(l, 4, 1) = CosBK * theta * inv_B;
        P.Predictor_Value(l, 5, 1) = CosBK * theta * inv_B2;
    }
    // Column k takes constants[k - 6]. For example, Be = 0.5 and CosBK = 0.6 put 1.0 in column 6,
    // 0.6 in column 7 and 1 / 0.5 = 2 in column 9.
    const double constants[13] = {1.0,     CosBK,      c2,      inv_B, inv_B2,     inv_B3,    B2 * CosBK,
                                  B2 * c2, B3 * CosBK, Be,      B3,    Be * CosBK, Be * c2};
    const std::int64_t rows = all_rows(P);
    // The loop covers every allocated row, not just 1..n_Layers, so columns 6..18 hold the same
    // constant throughout the record.
    for (std::int32_t k = 6; k <= N_ZSSMIS_PREDICTORS; ++k)
        for (std::int64_t l = 1; l <= rows; ++l) P.Predictor_Value(l, k, 1) = constants[k - 6];
    P.n_Component_Predictors(1) = N_ZSSMIS_PREDICTORS;
    P.Doppler_Shift = Doppler_Shift;
    copy_secant(Secant_Zenith, P);
    return SUCCESS;
}

std::int32_t compute_predictors_zamsua(const Profile& T, const Profile& Ref_Temperature, double Be, double CosBK,
                                       const Profile& Secant_Zenith, ODPS_PredictorSet& P)
{
    const double c2 = CosBK * CosBK, B2 = Be * Be, B3 = B2 * Be;
    for (std::int32_t l = 1; l <= P.n_Layers; ++l) {
        const double s = Secant_Zenith(l);
        // For example, T = 270 K over a reference of 300 K gives r = 0.9 and r^2 = 0.81.
        const double r = T(l) / Ref_Temperature(l);
        P.Predictor_Value(l, 1, 1) = s;
        P.Predictor_Value(l, 2, 1) = r;
        P.Predictor_Value(l, 3, 1) = r * r;
        P.Predictor_Value(l, 4, 1) = c2;
        // Predictors 5 and 7 scale with the secant, so a steeper path raises their field terms.
        P.Predictor_Value(l, 5, 1) = Be * s;
        P.Predictor_Value(l, 6, 1) = B3;
        P.Predictor_Value(l, 7, 1) = c2 * B2 * s;
    }
    P.n_Component_Predictors(1) = N_ZAMSUA_PREDICTORS;
    copy_secant(Secant_Zenith, P);
    return SUCCESS;
}

std::int32_t compute_predictors_zssmis_tl(const Profile& T, double Be, double CosBK, double /*Doppler_Shift*/,
                                          const Profile& /*Secant_Zenith*/, const Profile& T_TL,
                                          ODPS_PredictorSet& P_TL)
{
    const double c2 = CosBK * CosBK;
    for (std::int32_t l = 1; l <= P_TL.n_Layers; ++l) {
        // This is the derivative of 300 / T times T_TL. For example, T = 250 and T_TL = 1 give
        // -300 / 62500 = -0.0048.
        const double theta_TL = -THETA_TEMPERATURE * T_TL(l) / (T(l) * T(l));
        P_TL.Predictor_Value(l, 1, 1) = theta_TL;
        P_TL.Predictor_Value(l, 2, 1) = c2 * theta_TL;
        P_TL.Predictor_Value(l, 3, 1) = theta_TL / Be;
        P_TL.Predictor_Value(l, 4, 1) = CosBK * theta_TL / Be;
        P_TL.Predictor_Value(l, 5, 1) = CosBK * theta_TL / (Be * Be);
    }
    // Columns 6..18 hold no temperature, so their perturbation is 0 in every row.
    const std::int64_t rows = all_rows(P_TL);
    for (std::int32_t k = 6; k <= N_ZSSMIS_PREDICTORS; ++k)
        for (std::int64_t l = 1; l <= rows; ++l) P_TL.Predictor_Value(l, k, 1) = 0.0;
    P_TL.n_Component_Predictors(1) = N_ZSSMIS_PREDICTORS;
    return SUCCESS;
}

std::int32_t compute_predictors_zamsua_tl(const Profile& T, const Profile& Ref_Temperature, double /*Be*/,
                                          double /*CosBK*/, const Profile& /*Secant_Zenith*/, const Profile& T_TL,
                                          ODPS_PredictorSet& P_TL)
{
    for (std::int32_t l = 1; l <= P_TL.n_Layers; ++l) {
        const double r = T(l) / Ref_Temperature(l);
        const double r_TL = T_TL(l) / Ref_Temperature(l);
        // The secant and the terms of B and c are held fixed, so predictors 1 and 4..7 get no
        // perturbation.
        P_TL.Predictor_Value(l, 1, 1) = 0.0;
        P_TL.Predictor_Value(l, 2, 1) = r_TL;
        P_TL.Predictor_Value(l, 3, 1) = 2.0 * r * r_TL;
        for (std::int32_t k = 4; k <= N_ZAMSUA_PREDICTORS; ++k) P_TL.Predictor_Value(l, k, 1) = 0.0;
    }
    P_TL.n_Component_Predictors(1) = N_ZAMSUA_PREDICTORS;
    return SUCCESS;
}

std::int32_t compute_predictors_zssmis_ad(const Profile& T, double Be, double CosBK, double /*Doppler_Shift*/,
                                          const Profile& /*Secant_Zenith*/, ODPS_PredictorSet& P_AD,
                                          Profile& T_AD)
{
    const double c2 = CosBK * CosBK;
    for (std::int32_t l = 1; l <= P_AD.n_Layers; ++l) {
        const auto X = [&](std::int32_t k) { return P_AD.Predictor_Value(l, k, 1); };
        // Chain rule: each predictor adjoint is scaled by that predictor's theta factor, and the
        // sum is scaled by d(theta)/dT = -300 / T^2.
        T_AD(l) -= (THETA_TEMPERATURE / (T(l) * T(l))) *
                   (X(1) + c2 * X(2) + X(3) / Be + CosBK * X(4) / Be + CosBK * X(5) / (Be * Be));
    }
    // The adjoints of predictors 6 to 18 depend on no profile value and are dropped.
    const std::int64_t rows = all_rows(P_AD);
    // Clears all 18 columns in every allocated row, so no predictor adjoint is carried into the
    // next channel.
    for (std::int32_t k = 1; k <= N_ZSSMIS_PREDICTORS; ++k)
        for (std::int64_t l = 1; l <= rows; ++l) P_AD.Predictor_Value(l, k, 1) = 0.0;
    P_AD.n_Component_Predictors(1) = N_ZSSMIS_PREDICTORS;
    return SUCCESS;
}

std::int32_t compute_predictors_zamsua_ad(const Profile& T, const Profile& Ref_Temperature, double /*Be*/,
                                          double /*CosBK*/, const Profile& /*Secant_Zenith*/, ODPS_PredictorSet& P_AD,
                                          Profile& T_AD)
{
    const std::int64_t columns = P_AD.Predictor_Value.size(2);
    // The layers are independent, so walking downward gives the same sums as walking upward.
    for (std::int32_t l = P_AD.n_Layers; l >= 1; --l) {
        const double r = T(l) / Ref_Temperature(l);
        // dr/dT = 1 / Ref and d(r^2)/dT = 2r / Ref. The other predictors have no temperature term
        // and add nothing.
        T_AD(l) += (P_AD.Predictor_Value(l, 2, 1) + 2.0 * r * P_AD.Predictor_Value(l, 3, 1)) / Ref_Temperature(l);
        // Clears every allocated column of the layer; rows beyond n_Layers are left as they are.
        for (std::int64_t k = 1; k <= columns; ++k) P_AD.Predictor_Value(l, k, 1) = 0.0;
    }
    P_AD.n_Component_Predictors(1) = N_ZAMSUA_PREDICTORS;
    return SUCCESS;
}

}  // namespace ODZeeman_Predictor
