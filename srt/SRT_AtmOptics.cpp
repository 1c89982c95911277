/*
 * Combines each layer's accumulated optics into albedo, normalised phase coefficients, truncation
 * fraction, and delta-scaled depth and albedo, with tangent-linear and adjoint twins. The forward
 * saves each layer's input tau, bs and w in SRT_AOV before overwriting the layer record in place.
 * The twins read that record, together with the forward's outputs, to pick the scattering layers
 * and to linearise around them. All three first check the counts with shape_fits and return
 * without writing when the arrays or the work record are too small.
 */
#include "srt/SRT_AtmOptics.hpp"

#include <string>
#include <string_view>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_AtmOptics {

namespace {

using SRT_AtmScatter_Define::SRT_AtmScatter;

// Whether the arrays of a layer record hold layers 1..K, Legendre orders 0..L and phase
// elements 1..nP (nP at least 1: the truncation fraction is read from element 1).
bool arrays_hold(const SRT_AtmScatter& A, std::int32_t K, std::int32_t L, std::int32_t nP)
{
    const auto& P = A.Phase_Coefficient;
    // Order 0 must be addressable because every routine writes P(0, j, k); the element and layer
    // axes must start at 1.
    return nP >= 1 && A.Optical_Depth.size() >= K && A.Single_Scatter_Albedo.size() >= K &&
           A.Delta_Truncation.size() >= K && P.allocated() && P.lbound(1) <= 0 && P.ubound(1) >= L &&
           P.lbound(2) == 1 && P.ubound(2) >= nP && P.lbound(3) == 1 && P.ubound(3) >= K;
}

// Checks the counts of the forward record (and of its twin, when given) against the
// arrays and the work record; reports and returns false when they do not fit.
bool shape_fits(std::string_view routine, const SRT_AtmScatter& A, const SRT_AtmScatter* twin)
{
    const std::int32_t K = A.n_Layers;
    const std::int32_t L = A.n_Legendre_Terms;
    const std::int32_t nP = A.n_Phase_Elements;
    // Checked first because the SRT_AOV lists have a fixed length of MAX_N_LAYERS, so a larger K
    // would index past them.
    if (K > MAX_N_LAYERS) {
        Message_Handler::display_message(routine,
                                         "Number of layers (" + hesk::fmt::I(K, 0) + ") exceeds the maximum of " +
                                             hesk::fmt::I(MAX_N_LAYERS, 0) + "; layer optics not combined.",
                                         Message_Handler::FAILURE);
        return false;
    }
    if (!arrays_hold(A, K, L, nP) || (twin != nullptr && !arrays_hold(*twin, K, L, nP))) {
        Message_Handler::display_message(routine,
                                         "Layer record arrays do not hold n_Layers = " + hesk::fmt::I(K, 0) +
                                             ", n_Legendre_Terms = " + hesk::fmt::I(L, 0) +
                                             ", n_Phase_Elements = " + hesk::fmt::I(nP, 0) +
                                             "; layer optics not combined.",
                                         Message_Handler::FAILURE);
        return false;
    }
    return true;
}

// Strict comparison, so a layer whose bs equals the threshold exactly counts as clear.
bool scatters(double scattering_optical_depth) { return scattering_optical_depth > SCATTERING_THRESHOLD; }

}  // namespace

void srt_combine_atmoptics(SRT_AtmScatter& AtmOptics, SRT_AOV& AOV)
{
    // Reset before the early returns, so that after any return the twins see bs = 0 everywhere and
    // skip every layer.
    AOV = SRT_AOV{};
    const std::int32_t K = AtmOptics.n_Layers;
    const std::int32_t L = AtmOptics.n_Legendre_Terms;
    const std::int32_t nP = AtmOptics.n_Phase_Elements;
    // No Legendre terms: nothing to combine (a negative count is taken the same way).
    if (L <= 0 || K <= 0) return;
    if (!shape_fits("SRT_Combine_AtmOptics", AtmOptics, nullptr)) return;

    auto& P = AtmOptics.Phase_Coefficient;
    for (std::int32_t k = 1; k <= K; ++k) {
        const double tau = AtmOptics.Optical_Depth(k);
        const double bs = AtmOptics.Single_Scatter_Albedo(k);
        // Saved before the in-place writes below replace tau and bs with their delta-scaled
        // values.
        AOV.Optical_Depth(k) = tau;
        AOV.Scattering_Optical_Depth(k) = bs;
        if (!scatters(bs)) continue;

        // Example: tau = 2, bs = 1 gives w = 0.5; with f = 0.2 the scaled depth is (1 - 0.1) * 2 =
        // 1.8 and the albedo is 0.8 * 0.5 / 0.9 ≈ 0.444.
        const double w = bs / tau;
        AOV.Albedo(k) = w;
        for (std::int32_t j = 1; j <= nP; ++j) {
            // Dividing by bs turns the scattering-weighted sums into normalised coefficients;
            // order 0 is set directly rather than divided.
            for (std::int32_t l = 1; l <= L; ++l) P(l, j, k) /= bs;
            P(0, j, k) = PHASE_COEFFICIENT_0;
        }
        // Read after normalisation, so f is the normalised highest-order coefficient of phase
        // element 1.
        const double f = P(L, 1, k);
        AtmOptics.Delta_Truncation(k) = f;
        AtmOptics.Optical_Depth(k) = (1.0 - f * w) * tau;
        AtmOptics.Single_Scatter_Albedo(k) = (1.0 - f) * w / (1.0 - f * w);
    }
}

void srt_combine_atmoptics_tl(const SRT_AtmScatter& AtmOptics, SRT_AtmScatter& AtmOptics_TL, const SRT_AOV& AOV)
{
    const std::int32_t K = AtmOptics.n_Layers;
    const std::int32_t L = AtmOptics.n_Legendre_Terms;
    const std::int32_t nP = AtmOptics.n_Phase_Elements;
    // Without Legendre terms the forward saved nothing, so no layer would pass the
    // threshold; returning here also keeps order L = 0 or below from being read.
    if (L <= 0 || K <= 0) return;
    if (!shape_fits("SRT_Combine_AtmOptics_TL", AtmOptics, &AtmOptics_TL)) return;

    const auto& P = AtmOptics.Phase_Coefficient;
    auto& P_TL = AtmOptics_TL.Phase_Coefficient;
    for (std::int32_t k = 1; k <= K; ++k) {
        const double bs = AOV.Scattering_Optical_Depth(k);
        if (!scatters(bs)) continue;
        const double tau = AOV.Optical_Depth(k);
        const double w = AOV.Albedo(k);
        const double f = AtmOptics.Delta_Truncation(k);
        const double a = AtmOptics.Single_Scatter_Albedo(k);

        const double tau_TL = AtmOptics_TL.Optical_Depth(k);
        const double bs_TL = AtmOptics_TL.Single_Scatter_Albedo(k);
        // Quotient rule on w = bs / tau.
        const double w_TL = (bs_TL - w * tau_TL) / tau;
        for (std::int32_t j = 1; j <= nP; ++j) {
            // Quotient rule on P_acc / bs, using the already-normalised forward P in place of
            // P_acc / bs.
            for (std::int32_t l = 1; l <= L; ++l) P_TL(l, j, k) = (P_TL(l, j, k) - bs_TL * P(l, j, k)) / bs;
            P_TL(0, j, k) = 0.0;
        }
        const double f_TL = P_TL(L, 1, k);
        AtmOptics_TL.Delta_Truncation(k) = f_TL;
        // Product rule on (1 - f w) tau.
        AtmOptics_TL.Optical_Depth(k) = (1.0 - f * w) * tau_TL - f * tau * w_TL - w * tau * f_TL;
        // Derivative of (1 - f) w / (1 - f w), written in terms of the forward's scaled albedo a.
        AtmOptics_TL.Single_Scatter_Albedo(k) =
            (w_TL * (1.0 - f + a * f) + (a - 1.0) * w * f_TL) / (1.0 - w * f);
    }
}

void srt_combine_atmoptics_ad(const SRT_AtmScatter& AtmOptics, SRT_AtmScatter& AtmOptics_AD, const SRT_AOV& AOV)
{
    const std::int32_t K = AtmOptics.n_Layers;
    const std::int32_t L = AtmOptics.n_Legendre_Terms;
    const std::int32_t nP = AtmOptics.n_Phase_Elements;
    if (L <= 0 || K <= 0) return;
    if (!shape_fits("SRT_Combine_AtmOptics_AD", AtmOptics, &AtmOptics_AD)) return;

    const auto& P = AtmOptics.Phase_Coefficient;
    auto& P_AD = AtmOptics_AD.Phase_Coefficient;
    // Layers do not interact, so each layer's forward steps are simply undone in reverse order:
    // albedo, depth, truncation, normalisation, then w.
    for (std::int32_t k = K; k >= 1; --k) {
        const double bs = AOV.Scattering_Optical_Depth(k);
        if (!scatters(bs)) continue;
        const double tau = AOV.Optical_Depth(k);
        const double w = AOV.Albedo(k);
        const double f = AtmOptics.Delta_Truncation(k);
        const double a = AtmOptics.Single_Scatter_Albedo(k);

        // Delta-scaled albedo.
        double f_AD = AtmOptics_AD.Delta_Truncation(k);
        const double a_AD = AtmOptics_AD.Single_Scatter_Albedo(k);
        // f_AD starts from the adjoint of the Delta_Truncation output and collects the
        // contributions of both scaled outputs.
        f_AD += (a - 1.0) * w * a_AD / (1.0 - w * f);
        double w_AD = (1.0 - f + a * f) * a_AD / (1.0 - w * f);
        AtmOptics_AD.Single_Scatter_Albedo(k) = 0.0;

        // Delta-scaled optical depth.
        const double tau_out_AD = AtmOptics_AD.Optical_Depth(k);
        f_AD -= w * tau * tau_out_AD;
        w_AD -= f * tau * tau_out_AD;
        // Only the direct tau term is written here; the contribution through w is subtracted
        // below, once w_AD is complete.
        AtmOptics_AD.Optical_Depth(k) = (1.0 - f * w) * tau_out_AD;

        // Truncation fraction: the normalised coefficient of the highest order.
        P_AD(L, 1, k) += f_AD;
        AtmOptics_AD.Delta_Truncation(k) = 0.0;

        // Normalisation; Single_Scatter_Albedo now holds the adjoint of bs.
        double bs_AD = 0.0;
        for (std::int32_t j = 1; j <= nP; ++j) {
            P_AD(0, j, k) = 0.0;
            for (std::int32_t l = 1; l <= L; ++l) {
                // Uses the normalised forward P, matching the quotient-rule form in the
                // tangent-linear twin.
                bs_AD -= P_AD(l, j, k) * P(l, j, k) / bs;
                P_AD(l, j, k) /= bs;
            }
        }

        // Albedo before scaling, w = bs / tau.
        AtmOptics_AD.Single_Scatter_Albedo(k) = bs_AD + w_AD / tau;
        AtmOptics_AD.Optical_Depth(k) -= w_AD * w / tau;
    }
}

}  // namespace SRT_AtmOptics
