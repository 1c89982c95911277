// The scattering road of the channel solution: the layer matrix operator, the adding
// solution over the layers, and their tangent-linear and adjoint forms.
//
// The forward operator keeps every intermediate matrix of a thick layer in the work
// record, per layer, so that the linear forms invert no matrix of the thermal part
// again (the perturbation of a saved inverse X = M^-1 is -X dM X); only the solar
// particular solution, which the forward does not keep, is solved again. Every work
// matrix is fixed-size (at most 5 angles; 10 for the solar system): nothing here
// allocates.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "common/HeskMatView.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_Utility.hpp"

namespace SRT_RTSolution {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using RTV_Define::Angle_Values;
using View = hesk::MatView<double>;
using CView = hesk::MatView<const double>;

constexpr std::int32_t NA = RTV_Define::MAX_N_ANGLES;
constexpr std::int32_t NV = 2 * NA;

// Optical depth below which a layer takes the first-order form.
constexpr double kThinLayer = 1.0e-8;
// Single-scatter albedo above which a layer scatters.
constexpr double kScatters = 1.0e-10;
// Cap of the albedo in the coupling matrices.
constexpr double kMaxAlbedo = 0.999999;
// |V0(N2, N2)| at or below which the sensor direction is resonant with the sun.
constexpr double kResonance = 1.0e-4;

// A square work matrix of up to N angles, (i, j) 1-based.
template <std::int32_t N>
struct Sq {
    // Storage is column-major and 1-based: element (i, j) sits at index (i-1) + (j-1)·N. For N =
    // 10, element (2, 3) is at index 21.
    std::array<double, static_cast<std::size_t>(N) * N> v{};
    double& operator()(std::int32_t i, std::int32_t j) { return v[static_cast<std::size_t>((i - 1) + (j - 1) * N)]; }
    double operator()(std::int32_t i, std::int32_t j) const
    {
        return v[static_cast<std::size_t>((i - 1) + (j - 1) * N)];
    }
    // Views of the leading n-by-n block use row step 1 and column step N, which matches the layout
    // of operator(). Writes through a view change this matrix.
    View view(std::int32_t n) { return {v.data(), n, n, 1, N}; }
    CView cview(std::int32_t n) const { return {v.data(), n, n, 1, N}; }
};
using Mat = Angle_Matrix;
// An Angle_Matrix has leading dimension NA, so its views step NA between columns even when n < NA.
View view(Mat& a, std::int32_t n) { return {a.v.data(), n, n, 1, NA}; }
CView cview(const Mat& a, std::int32_t n) { return {a.v.data(), n, n, 1, NA}; }

// Layer KL of a per-layer matrix member of the work record.
View layer(hesk::Array<double, 3>& a, std::int32_t KL)
{
    // Views slab KL of a 3-D work array in place. It starts at element (1, 1, KL) and uses the
    // first extent as its column step. Results written through the view land in the record, where
    // the tangent-linear and adjoint forms read them back.
    return {&a(1, 1, KL), a.size(1), a.size(2), 1, a.size(1)};
}
CView layer(const hesk::Array<double, 3>& a, std::int32_t KL)
{
    return {&a(1, 1, KL), a.size(1), a.size(2), 1, a.size(1)};
}

// The products of the solution, c = a . b or c += sign a . b, with either factor
// transposed (TA, TB); c must not share storage with a or b.
enum class Into { Set, Add };
// Each element c(i, j) is the sum over k of a(i, k)·b(k, j). TA reads a(k, i) instead, and TB
// reads b(j, k), so the same loop gives a^T·b or a·b^T. Set overwrites c. Add accumulates sign·s,
// which the adjoints use with sign −1. Since c(i, j) is written while a and b are still being
// read, c must not alias either one.
template <bool TA, bool TB, Into Mode, class C, class A, class B>
void product(C&& c, const A& a, const B& b, std::int32_t n, double sign = 1.0)
{
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= n; ++k) s += (TA ? a(k, i) : a(i, k)) * (TB ? b(j, k) : b(k, j));
            if constexpr (Mode == Into::Set)
                c(i, j) = s;
            else
                c(i, j) += sign * s;
        }
}
// c = a·b, with c overwritten.
template <class C, class A, class B>
void mul(C&& c, const A& a, const B& b, std::int32_t n)
{
    product<false, false, Into::Set>(c, a, b, n);
}
// c += sign·a·b.
template <class C, class A, class B>
void mul_add(C&& c, const A& a, const B& b, std::int32_t n, double sign = 1.0)
{
    product<false, false, Into::Add>(c, a, b, n, sign);
}
// c += sign·a^T·b. The adjoints use this form for the left factor of a product.
template <class C, class A, class B>
void mul_tn_add(C&& c, const A& a, const B& b, std::int32_t n, double sign = 1.0)
{
    product<true, false, Into::Add>(c, a, b, n, sign);
}
// c += sign·a·b^T. The adjoints use this form for the right factor of a product.
template <class C, class A, class B>
void mul_nt_add(C&& c, const A& a, const B& b, std::int32_t n, double sign = 1.0)
{
    product<false, true, Into::Add>(c, a, b, n, sign);
}

// The perturbation of a saved inverse X = M^-1: out = -X . dM . X.
template <class X, class D>
void inverse_tl(Mat& out, const X& x, const D& dm, std::int32_t n)
{
    // Forms dM·X first, then X·(dM·X), then negates the result in place. This gives dX without
    // inverting M again.
    Mat t;
    mul(t, dm, x, n);
    mul(out, x, t, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) out(i, j) = -out(i, j);
}
// The adjoint of X = M^-1: M_AD += -X^T . X_AD . X^T.
template <class X>
void inverse_ad(Mat& m_ad, const X& x, const Mat& x_ad, std::int32_t n)
{
    // t accumulates X_AD·X^T, and then X^T·t is subtracted from m_ad. This is the reverse of out =
    // −X·dM·X, so m_ad is added to and never overwritten.
    Mat t;
    mul_nt_add(t, x_ad, x, n);
    mul_tn_add(m_ad, x, t, n, -1.0);
}

// The solar particular solution of a thick layer, which the forward does not keep:
// right-hand side S and system V0 of order 2 nZ, the inverse V1 of its leading block of
// order 2 nZ - 1, the solution Z (its last component 0), the residual u of the left-out
// equation, and the unattenuated sources Sp and Sm (the last angle's correction
// included).
struct Solar {
    // The remaining fields are filled in order by solar_solve. The tangent-linear and adjoint
    // forms read every one of them after calling it.
    double c = 0.0;   // 1/(2 pi) for order 0, 1/pi above
    double f = 0.0;   // S0 w c
    double et = 0.0;  // exp(-tau / mu0)
    double eb = 0.0;  // exp(-tau_top / mu0)
    // The residual S(N2) − Σ V0(N2, k)·Z(k) of the last equation, which is left out of the
    // inverted block.
    double u = 0.0;
    Sq<NV> V0, V1;
    // Sized NV + 1 so that indices 1 to 2nZ can be used directly, 1-based; index 0 is never read.
    std::array<double, NV + 1> S{}, Z{};
    Angle_Values Sp, Sm;
};

// Builds the coupled system of order 2nZ: the upper half for up-going and the lower half for
// down-going angles. It solves only the leading 2nZ − 1 equations, with the last unknown fixed at
// 0, and keeps the residual u of the last equation. It then derives the layer-boundary sources Sp
// and Sm from Z through the already computed T and R. On a singular leading block it reports and
// returns FAILURE, leaving s partly filled.
std::int32_t solar_solve(std::int32_t nZ, std::int32_t m, double w, double tau, double tau_top, const Angle_Values& mu,
                         const Angle_Values& W, CView F, CView P, double mu0, double S0, CView T, CView R,
                         std::string_view Routine, Solar& s)
{
    const std::int32_t N2 = 2 * nZ;
    const std::int32_t N2_1 = N2 - 1;
    s.c = m == 0 ? 0.5 / std::numbers::pi : 1.0 / std::numbers::pi;
    s.f = S0 * w * s.c;
    s.et = std::exp(-tau / mu0);
    s.eb = std::exp(-tau_top / mu0);
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // Column nZ + 1 of the phase arrays is the extra column beyond the angles. It couples each
        // angle to the direct beam, and it is the reason phase_fits requires n + 1 columns.
        s.S[static_cast<std::size_t>(i)] = -s.f * P(i, nZ + 1);
        s.S[static_cast<std::size_t>(nZ + i)] = -s.f * F(i, nZ + 1);
        for (std::int32_t j = 1; j <= nZ; ++j) {
            // The two diagonal blocks both take F and the two off-diagonal blocks both take P,
            // each scaled by the uncapped albedo w and the quadrature weight of column j.
            s.V0(i, j) = s.V0(nZ + i, nZ + j) = F(i, j) * w * W(j);
            s.V0(nZ + i, j) = s.V0(i, nZ + j) = P(i, j) * w * W(j);
        }
    }
    // The direct beam's attenuation enters only the diagonal: −(mu/mu0 + 1) in the upper half and
    // +(mu/mu0 − 1) in the lower half. For mu = mu0 the lower diagonal term vanishes, leaving only
    // the scattering term.
    for (std::int32_t i = 1; i <= nZ; ++i) {
        s.V0(i, i) -= mu(i) / mu0 + 1.0;
        s.V0(nZ + i, nZ + i) += mu(i) / mu0 - 1.0;
    }
    // Only the leading block of order N2 − 1 is inverted. V1 is kept so that the linear forms can
    // reuse it without inverting again.
    if (const std::int32_t status = SRT_Utility::matinv(s.V0.cview(N2_1), s.V1.view(N2_1)); status != 0) {
        Message_Handler::display_message(Routine, "Error in matrix inversion matinv(V0(1:N2_1,1:N2_1), Error_Status)",
                                         FAILURE);
        return FAILURE;
    }
    double sum = 0.0;
    for (std::int32_t i = 1; i <= N2_1; ++i) {
        double z = 0.0;
        for (std::int32_t j = 1; j <= N2_1; ++j) z += s.V1(i, j) * s.S[static_cast<std::size_t>(j)];
        s.Z[static_cast<std::size_t>(i)] = z;
    }
    s.Z[static_cast<std::size_t>(N2)] = 0.0;
    // With Z(N2) = 0, the last row's mismatch is measured over the first N2 − 1 unknowns only.
    for (std::int32_t i = 1; i <= N2_1; ++i) sum += s.V0(N2, i) * s.Z[static_cast<std::size_t>(i)];
    s.u = s.S[static_cast<std::size_t>(N2)] - sum;

    const auto Z = [&s](std::int32_t i) { return s.Z[static_cast<std::size_t>(i)]; };
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // Sp(i) = Z(i) − Σ_j [R(i, j)·Z(nZ+j) + et·T(i, j)·Z(j)]. Sm(i) = et·Z(nZ+i) − Σ_j [T(i,
        // j)·Z(nZ+j) + et·R(i, j)·Z(j)]. Upper components of Z act as up-going and lower
        // components as down-going.
        double up = Z(i), down = s.et * Z(nZ + i);
        for (std::int32_t j = 1; j <= nZ; ++j) {
            up -= R(i, j) * Z(nZ + j) + s.et * T(i, j) * Z(j);
            down -= T(i, j) * Z(nZ + j) + s.et * R(i, j) * Z(j);
        }
        s.Sp(i) = up;
        s.Sm(i) = down;
    }
    // d = V0(N2, N2) = F(nZ, nZ)·w·W(nZ) + mu(nZ)/mu0 − 1.
    const double d = s.V0(N2, N2);
    // Off resonance, Sm(nZ) gains the diagonal terms that Z(N2) = u/d would have given: et·z −
    // T(nZ, nZ)·z. Near resonance that ratio is replaced by −et·tau/mu(nZ), which stays finite as
    // d goes to 0. Sp is never corrected.
    if (std::fabs(d) > kResonance)
        s.Sm(nZ) += s.u * (s.et - T(nZ, nZ)) / d;
    else
        s.Sm(nZ) -= s.u * s.et * tau / mu(nZ);
    return SUCCESS;
}

// Whether a caller's phase-matrix perturbations or adjoints hold n rows, n + 1 columns
// and K layers.
bool phase_fits(const hesk::Array<double, 3>& a, std::int32_t n, std::int32_t K, std::string_view Routine)
{
    // Columns must reach n + 1 because the solar column follows the n angle columns.
    const bool fits = a.allocated() && a.size(1) >= n && a.size(2) >= n + 1 && a.size(3) >= K;
    if (!fits)
        Message_Handler::display_message(Routine, "Phase-matrix perturbations or adjoints smaller than the angles and layers",
                                         FAILURE);
    return fits;
}

// Whether the counts of an adding call fit the work record and the records it reads.
bool adding_fits(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                 const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, const RTV_Define::RTV& RTV,
                 std::string_view Routine)
{
    // These checks bound every index the adding sweep and the layer operator use against the
    // fixed-size work record and the caller's arrays. On failure a message is reported, and the
    // caller returns FAILURE before writing anything.
    const std::int32_t nA = RTV.n_Angles;
    const bool fits = RTV.Is_Allocated != 0 && nA >= 1 && nA <= NA && RTV.Layer_Transmission.size(1) >= nA &&
                      RTV.Phase_Forward.size(2) >= nA + 1 && n_Layers >= 0 && n_Layers <= RTV_Define::MAX_N_LAYERS &&
                      n_Layers <= RTV.Layer_Transmission.size(3) && n_Layers <= AtmOptics.n_Layers &&
                      RTV.n_Streams >= 1 && RTV.n_Streams <= nA && SfcOptics.Emissivity.allocated() &&
                      SfcOptics.Emissivity.size(1) >= nA;
    if (!fits)
        Message_Handler::display_message(Routine,
                                         "Layer count " + std::to_string(n_Layers) + " or angle count " +
                                             std::to_string(nA) + " outside the work record",
                                         FAILURE);
    return fits;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layer matrix operator
// ---------------------------------------------------------------------------------------

std::int32_t srt_amom_layer(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                            double tau_top, const Angle_Values& mu, const Angle_Values& W, CView F, CView P,
                            double Bl, RTV_Define::RTV& RTV)
{
    constexpr std::string_view kRoutine = "SRT_AMOM_layer";
    // The azimuth order m selects the thermal source (m = 0 only) and, in solar_solve, the factor
    // c.
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t n = nZ;
    View T = layer(RTV.Layer_Transmission, KL);
    View R = layer(RTV.Layer_Reflection, KL);

    // The negated test also sends a NaN depth to this first-order branch. Rows are summed over all
    // n columns here. The thick branch sums only the first n_Streams columns.
    if (!(tau >= kThinLayer)) {
        // First order in tau, the albedo uncapped, no solar source.
        for (std::int32_t i = 1; i <= n; ++i) {
            RTV.Row_Sum(i, KL) = 0.0;
            // With tau = 1e-9, w = 0.5 and mu = 0.5, a = 1e-9. The diagonal of T becomes 1 − 2e-9
            // + a·F(i, i)·W(i).
            const double a = tau * w / mu(i);
            for (std::int32_t j = 1; j <= n; ++j) {
                R(i, j) = a * P(i, j) * W(j);
                T(i, j) = a * F(i, j) * W(j);
                if (i == j) T(i, j) += 1.0 - tau / mu(i);
                // Row_Sum is zeroed for every m but accumulated only for m = 0. The linear forms
                // read it as the forward value.
                if (m == 0) RTV.Row_Sum(i, KL) += R(i, j) + T(i, j);
            }
            if (m == 0) {
                // The thermal source is the emission the row's scattering and transmission leave
                // over: (1 − row sum)·Bl. It is the same upward and downward.
                RTV.Layer_Source_Up(i, KL) = (1.0 - RTV.Row_Sum(i, KL)) * Bl;
                RTV.Layer_Source_Down(i, KL) = RTV.Layer_Source_Up(i, KL);
            }
        }
        return SUCCESS;
    }

    // Coupling matrices with the albedo capped.
    const double wc = std::min(w, kMaxAlbedo);
    View PM = layer(RTV.PM, KL), PP = layer(RTV.PP, KL), PPM = layer(RTV.PPM, KL), PPP = layer(RTV.PPP, KL);
    View PPM_Inverse = layer(RTV.PPM_Inverse, KL), PPM_PPP = layer(RTV.PPM_PPP, KL);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            // PM holds the backward coupling and PP the forward coupling, each row scaled by
            // 1/mu(i). PP also carries −1/mu(i) on its diagonal for extinction.
            PM(i, j) = wc / mu(i) * P(i, j) * W(j);
            PP(i, j) = wc / mu(i) * F(i, j) * W(j);
        }
    for (std::int32_t i = 1; i <= n; ++i) PP(i, i) -= 1.0 / mu(i);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            PPM(i, j) = PP(i, j) - PM(i, j);
            PPP(i, j) = PP(i, j) + PM(i, j);
        }
    // PPM_Inverse is kept per layer, so the linear forms perturb it as −X·dM·X instead of
    // inverting again.
    if (SRT_Utility::matinv(PPM.block(1, 1, n, n), PPM_Inverse.block(1, 1, n, n)) != 0) {
        Message_Handler::display_message(kRoutine, "Error in matrix inversion matinv( RTV%PPM(1:nZ,1:nZ,KL), Error_Status )",
                                         FAILURE);
        return FAILURE;
    }
    // PPM·PPP is the matrix whose eigenvalues are the squared decay rates.
    mul(PPM_PPP, PPM, PPP, n);

    // Eigen-decomposition of PPM . PPP.
    View V = layer(RTV.Eigenvector, KL);
    Mat work;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) work(i, j) = PPM_PPP(i, j);
    // The decomposition runs on a local copy, so the stored PPM_PPP is not what asymtx receives.
    if (SRT_Utility::asymtx(view(work, n), n, V.block(1, 1, n, n),
                            std::span<double>(&RTV.Eigenvalue_Squared(1, KL), static_cast<std::size_t>(n))) != 0) {
        Message_Handler::display_message(kRoutine, "Error in eigen-decomposition asymtx( RTV%PPM_PPP(1:nZ,1:nZ,KL) )",
                                         FAILURE);
        return FAILURE;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        const double e2 = RTV.Eigenvalue_Squared(i, KL);
        // A squared eigenvalue at or below zero gives the rate 0. Its decay is then exp(0) = 1,
        // and the linear forms give it no perturbation.
        RTV.Eigenvalue(i, KL) = e2 > 0.0 ? std::sqrt(e2) : 0.0;
    }

    View EL = layer(RTV.Eigenvector_Lambda, KL), ES = layer(RTV.Eigenvector_Scaled, KL);
    View Gp = layer(RTV.Gp, KL), Gm = layer(RTV.Gm, KL), Gm_Inverse = layer(RTV.Gm_Inverse, KL);
    // EL = V·Λ, and ES = PPM^-1·V·Λ. Gp and Gm are the half-sum and half-difference of V and ES.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) EL(i, j) = V(i, j) * RTV.Eigenvalue(j, KL);
    mul(ES, PPM_Inverse, EL, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            Gp(i, j) = (V(i, j) + ES(i, j)) * 0.5;
            Gm(i, j) = (V(i, j) - ES(i, j)) * 0.5;
        }
    if (SRT_Utility::matinv(Gm.block(1, 1, n, n), Gm_Inverse.block(1, 1, n, n)) != 0) {
        Message_Handler::display_message(kRoutine, "Error in matrix inversion matinv( RTV%Gm(1:nZ,1:nZ,KL), Error_Status)",
                                         FAILURE);
        return FAILURE;
    }

    View A1 = layer(RTV.A1, KL), A2 = layer(RTV.A2, KL), A3 = layer(RTV.A3, KL), A4 = layer(RTV.A4, KL);
    View A5 = layer(RTV.A5, KL), A6 = layer(RTV.A6, KL), Gm_A5 = layer(RTV.Gm_A5, KL);
    View Gm_A5_Inverse = layer(RTV.Gm_A5_Inverse, KL);
    for (std::int32_t j = 1; j <= n; ++j) {
        // Exp_Decay(j) = exp(−tau·λ_j). For tau = 2 and λ = 0.5 it is exp(−1), about 0.368.
        const double e = std::exp(-tau * RTV.Eigenvalue(j, KL));
        RTV.Exp_Decay(j, KL) = e;
        for (std::int32_t i = 1; i <= n; ++i) {
            A1(i, j) = Gp(i, j) * e;
            A4(i, j) = Gm(i, j) * e;
        }
    }
    // A2 = Gm^-1·A1, A3 = Gp·A2, A5 = A1·A2 and A6 = A4·A2. Every one of them is kept per layer
    // because the adjoint reverses these products in the opposite order.
    mul(A2, Gm_Inverse, A1, n);
    mul(A3, Gp, A2, n);
    mul(A5, A1, A2, n);
    mul(A6, A4, A2, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) Gm_A5(i, j) = Gm(i, j) - A5(i, j);
    if (SRT_Utility::matinv(Gm_A5.block(1, 1, n, n), Gm_A5_Inverse.block(1, 1, n, n)) != 0) {
        Message_Handler::display_message(kRoutine, "Error in matrix inversion matinv(RTV%Gm_A5(1:nZ,1:nZ,KL), Error_Status)",
                                         FAILURE);
        return FAILURE;
    }

    // Transmission and reflection.
    Mat t, r;
    // T = (A4 − A3)·(Gm − A5)^-1 and R = (Gp − A6)·(Gm − A5)^-1. t and r are locals because
    // product must not write into a view it reads.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            t(i, j) = A4(i, j) - A3(i, j);
            r(i, j) = Gp(i, j) - A6(i, j);
        }
    mul(T, t, Gm_A5_Inverse, n);
    mul(R, r, Gm_A5_Inverse, n);

    // Only the upward source is reset here. The downward source is only assigned for m = 0 or
    // added to by the solar part, so for other orders it relies on srt_ada's zero fill before the
    // layers.
    for (std::int32_t i = 1; i <= n; ++i) RTV.Layer_Source_Up(i, KL) = 0.0;

    // Thermal source from each row's energy balance.
    if (m == 0) {
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            // Only the first n_Streams columns enter the sum. When n = n_Streams + 1, the extra
            // last angle adds just its own diagonal transmission. For n_Streams = 4 and n = 5, row
            // 5 sums four columns of R + T plus T(5, 5), and rows 1 to 4 sum four columns.
            for (std::int32_t j = 1; j <= n_Streams; ++j) s += R(i, j) + T(i, j);
            if (i == n && n == n_Streams + 1) s += T(i, i);
            RTV.Row_Sum(i, KL) = s;
            RTV.Layer_Source_Up(i, KL) = (1.0 - s) * Bl;
            RTV.Layer_Source_Down(i, KL) = RTV.Layer_Source_Up(i, KL);
        }
    }

    // Solar source: the particular solution for the attenuated direct beam.
    if (RTV.Visible_Flag != 0) {
        Solar s;
        // The sources from solar_solve are relative to the layer top. Multiplying by eb attenuates
        // them through the optical depth tau_top above the layer.
        if (solar_solve(n, m, w, tau, tau_top, mu, W, F, P, RTV.Cos_Solar_Zenith, RTV.Scaled_Solar_Irradiance, T, R,
                        kRoutine, s) != SUCCESS)
            return FAILURE;
        for (std::int32_t i = 1; i <= n; ++i) {
            RTV.Layer_Source_Up(i, KL) += s.eb * s.Sp(i);
            RTV.Layer_Source_Down(i, KL) += s.eb * s.Sm(i);
        }
    }
    return SUCCESS;
}

// Perturbs the thick-layer operator from the matrices srt_amom_layer saved for layer KL. The
// record must therefore hold that layer's forward results for the same inputs. The four outputs
// are overwritten.
std::int32_t srt_amom_layer_tl(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                               double tau_top, const Angle_Values& mu, const Angle_Values& W, CView F, CView P,
                               double Bl, double w_TL, double tau_TL, double tau_top_TL, CView F_TL, CView P_TL,
                               double Bl_TL, const RTV_Define::RTV& RTV, Angle_Matrix& Layer_Transmission_TL,
                               Angle_Matrix& Layer_Reflection_TL, Angle_Values& Layer_Source_Up_TL,
                               Angle_Values& Layer_Source_Down_TL)
{
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t n = nZ;
    auto& T_TL = Layer_Transmission_TL;
    auto& R_TL = Layer_Reflection_TL;
    auto& Su_TL = Layer_Source_Up_TL;
    auto& Sd_TL = Layer_Source_Down_TL;

    // This is the derivative of the first-order branch. g is the perturbation of tau·w/mu and h
    // its forward value. The diagonal's 1 − tau/mu contributes −tau_TL/mu.
    if (!(tau >= kThinLayer)) {
        for (std::int32_t i = 1; i <= n; ++i) {
            const double g = (w * tau_TL + tau * w_TL) / mu(i);
            const double h = tau * w / mu(i);
            double s = 0.0;
            for (std::int32_t j = 1; j <= n; ++j) {
                R_TL(i, j) = (g * P(i, j) + h * P_TL(i, j)) * W(j);
                T_TL(i, j) = (g * F(i, j) + h * F_TL(i, j)) * W(j);
                if (i == j) T_TL(i, j) -= tau_TL / mu(i);
                s += R_TL(i, j) + T_TL(i, j);
            }
            // The source perturbation follows the product (1 − row sum)·Bl, with row sum taken
            // over all n columns as in the forward thin branch.
            if (m == 0) Su_TL(i) = Sd_TL(i) = (1.0 - RTV.Row_Sum(i, KL)) * Bl_TL - s * Bl;
        }
        return SUCCESS;
    }

    const CView PPM = layer(RTV.PPM, KL), PPP = layer(RTV.PPP, KL), PPM_Inverse = layer(RTV.PPM_Inverse, KL);
    const CView V = layer(RTV.Eigenvector, KL), EL = layer(RTV.Eigenvector_Lambda, KL);
    const CView Gp = layer(RTV.Gp, KL), Gm = layer(RTV.Gm, KL), Gm_Inverse = layer(RTV.Gm_Inverse, KL);
    const CView A1 = layer(RTV.A1, KL), A2 = layer(RTV.A2, KL), A3 = layer(RTV.A3, KL), A4 = layer(RTV.A4, KL);
    const CView A6 = layer(RTV.A6, KL), Gm_A5_Inverse = layer(RTV.Gm_A5_Inverse, KL);
    const CView T = layer(RTV.Layer_Transmission, KL), R = layer(RTV.Layer_Reflection, KL);
    const auto lambda = [&](std::int32_t i) { return RTV.Eigenvalue(i, KL); };
    const auto decay = [&](std::int32_t i) { return RTV.Exp_Decay(i, KL); };

    // Coupling matrices; the capped albedo passes no perturbation.
    const bool capped = w >= kMaxAlbedo;
    const double wc = capped ? kMaxAlbedo : w;
    const double wc_TL = capped ? 0.0 : w_TL;
    Mat PPM_TL, PPP_TL;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            // The diagonal −1/mu of PP does not depend on any input, so only the scattering terms
            // are perturbed.
            const double pm = (wc_TL * P(i, j) + wc * P_TL(i, j)) * W(j) / mu(i);
            const double pp = (wc_TL * F(i, j) + wc * F_TL(i, j)) * W(j) / mu(i);
            PPM_TL(i, j) = pp - pm;
            PPP_TL(i, j) = pp + pm;
        }
    Mat PPM_Inverse_TL, PPM_PPP_TL;
    inverse_tl(PPM_Inverse_TL, PPM_Inverse, PPM_TL, n);
    // PPM_PPP_TL = PPM_TL·PPP + PPM·PPP_TL, the product rule.
    mul(PPM_PPP_TL, PPM_TL, PPP, n);
    mul_add(PPM_PPP_TL, PPM, PPP_TL, n);

    // Eigen-decomposition.
    Mat V_TL;
    Angle_Values e2_TL;
    // asymtx_tl perturbs the saved eigenvectors and squared eigenvalues. A nonzero status returns
    // FAILURE without a message of its own.
    if (const std::int32_t status = SRT_Utility::asymtx_tl(mu(n), n_Streams, n, V.block(1, 1, n, n),
                                                           std::span<const double>(&RTV.Eigenvalue_Squared(1, KL),
                                                                                   static_cast<std::size_t>(n)),
                                                           cview(PPM_PPP_TL, n), view(V_TL, n),
                                                           std::span<double>(e2_TL.data(), static_cast<std::size_t>(n)));
        status != 0)
        return FAILURE;
    Angle_Values lambda_TL, decay_TL;
    for (std::int32_t i = 1; i <= n; ++i) {
        // λ = sqrt(e2), so λ_TL = e2_TL/(2λ), and 0 where the forward clipped λ to 0.
        lambda_TL(i) = RTV.Eigenvalue_Squared(i, KL) > 0.0 ? 0.5 * e2_TL(i) / lambda(i) : 0.0;
        // decay = exp(−tau·λ) gives decay_TL = −(tau·λ_TL + tau_TL·λ)·decay.
        decay_TL(i) = -(tau * lambda_TL(i) + tau_TL * lambda(i)) * decay(i);
    }
    Mat EL_TL, ES_TL, Gp_TL, Gm_TL, Gm_Inverse_TL;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) EL_TL(i, j) = lambda(j) * V_TL(i, j) + lambda_TL(j) * V(i, j);
    mul(ES_TL, PPM_Inverse_TL, EL, n);
    mul_add(ES_TL, PPM_Inverse, EL_TL, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            Gp_TL(i, j) = (ES_TL(i, j) + V_TL(i, j)) * 0.5;
            Gm_TL(i, j) = (V_TL(i, j) - ES_TL(i, j)) * 0.5;
        }
    inverse_tl(Gm_Inverse_TL, Gm_Inverse, Gm_TL, n);

    Mat A1_TL, A2_TL, A3_TL, A4_TL, A5_TL, A6_TL, Gm_A5_TL, Gm_A5_Inverse_TL;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            // A1 and A4 scale column j by decay(j). Both the column and the scale are perturbed.
            A1_TL(i, j) = Gp_TL(i, j) * decay(j) + Gp(i, j) * decay_TL(j);
            A4_TL(i, j) = Gm_TL(i, j) * decay(j) + Gm(i, j) * decay_TL(j);
        }
    // Each saved product A = X·Y is perturbed as X_TL·Y + X·Y_TL, with the saved forward factors.
    mul(A2_TL, Gm_Inverse_TL, A1, n);
    mul_add(A2_TL, Gm_Inverse, A1_TL, n);
    mul(A3_TL, Gp_TL, A2, n);
    mul_add(A3_TL, Gp, A2_TL, n);
    mul(A5_TL, A1_TL, A2, n);
    mul_add(A5_TL, A1, A2_TL, n);
    mul(A6_TL, A4_TL, A2, n);
    mul_add(A6_TL, A4, A2_TL, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) Gm_A5_TL(i, j) = Gm_TL(i, j) - A5_TL(i, j);
    inverse_tl(Gm_A5_Inverse_TL, Gm_A5_Inverse, Gm_A5_TL, n);

    Mat x, x_TL, y, y_TL;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            x(i, j) = A4(i, j) - A3(i, j);
            x_TL(i, j) = A4_TL(i, j) - A3_TL(i, j);
            y(i, j) = Gp(i, j) - A6(i, j);
            y_TL(i, j) = Gp_TL(i, j) - A6_TL(i, j);
        }
    // T and R are each a product with the saved Gm_A5_Inverse, so both factors are perturbed.
    mul(T_TL, x_TL, Gm_A5_Inverse, n);
    mul_add(T_TL, x, Gm_A5_Inverse_TL, n);
    mul(R_TL, y_TL, Gm_A5_Inverse, n);
    mul_add(R_TL, y, Gm_A5_Inverse_TL, n);

    Angle_Values thermal_TL;
    if (m == 0) {
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            // The sum runs over the same columns as the forward thick branch, including the extra
            // angle's diagonal, so the perturbation matches Row_Sum.
            for (std::int32_t j = 1; j <= n_Streams; ++j) s += R_TL(i, j) + T_TL(i, j);
            if (i == n && n == n_Streams + 1) s += T_TL(i, i);
            thermal_TL(i) = (1.0 - RTV.Row_Sum(i, KL)) * Bl_TL - s * Bl;
        }
    }
    // The outputs are cleared so the solar part can assign and the thermal part can add
    // afterwards.
    for (std::int32_t i = 1; i <= n; ++i) Su_TL(i) = Sd_TL(i) = 0.0;

    if (RTV.Visible_Flag != 0) {
        const double mu0 = RTV.Cos_Solar_Zenith;
        Solar s;
        // The forward solar solution is not saved, so it is rebuilt here. T and R read from the
        // record are the forward layer's values.
        if (solar_solve(n, m, w, tau, tau_top, mu, W, F, P, mu0, RTV.Scaled_Solar_Irradiance, T, R,
                        "SRT_AMOM_layer_TL", s) != SUCCESS)
            return FAILURE;
        const std::int32_t N2 = 2 * n, N2_1 = N2 - 1;
        const double f_TL = RTV.Scaled_Solar_Irradiance * w_TL * s.c;
        const double et_TL = -s.et * tau_TL / mu0;
        const double eb_TL = -s.eb * tau_top_TL / mu0;
        std::array<double, NV + 1> S_TL{}, Z_TL{}, r{};
        Sq<NV> V0_TL;
        // The diagonal attenuation terms mu/mu0 ± 1 have no perturbation, so V0_TL holds only
        // scattering terms. Its blocks repeat the forward layout.
        for (std::int32_t i = 1; i <= n; ++i) {
            S_TL[static_cast<std::size_t>(i)] = -s.f * P_TL(i, n + 1) - f_TL * P(i, n + 1);
            S_TL[static_cast<std::size_t>(n + i)] = -s.f * F_TL(i, n + 1) - f_TL * F(i, n + 1);
            for (std::int32_t j = 1; j <= n; ++j) {
                V0_TL(i, j) = V0_TL(n + i, n + j) = (F_TL(i, j) * w + F(i, j) * w_TL) * W(j);
                V0_TL(n + i, j) = V0_TL(i, n + j) = (P_TL(i, j) * w + P(i, j) * w_TL) * W(j);
            }
        }
        const auto Z = [&s](std::int32_t i) { return s.Z[static_cast<std::size_t>(i)]; };
        // Z_TL = V1 (S_TL - V0_TL Z) on the leading block.
        for (std::int32_t i = 1; i <= N2_1; ++i) {
            double v = S_TL[static_cast<std::size_t>(i)];
            for (std::int32_t j = 1; j <= N2_1; ++j) v -= V0_TL(i, j) * Z(j);
            r[static_cast<std::size_t>(i)] = v;
        }
        for (std::int32_t i = 1; i <= N2_1; ++i) {
            double v = 0.0;
            for (std::int32_t j = 1; j <= N2_1; ++j) v += s.V1(i, j) * r[static_cast<std::size_t>(j)];
            Z_TL[static_cast<std::size_t>(i)] = v;
        }
        const auto Zt = [&Z_TL](std::int32_t i) { return Z_TL[static_cast<std::size_t>(i)]; };
        // u = S(N2) − Σ V0(N2, i)·Z(i), perturbed by the product rule over both factors.
        double u_TL = S_TL[static_cast<std::size_t>(N2)];
        for (std::int32_t i = 1; i <= N2_1; ++i) u_TL -= V0_TL(N2, i) * Z(i) + s.V0(N2, i) * Zt(i);

        Angle_Values Sp_TL, Sm_TL;
        for (std::int32_t i = 1; i <= n; ++i) {
            double up = Zt(i);
            double down = et_TL * Z(n + i) + s.et * Zt(n + i);
            for (std::int32_t j = 1; j <= n; ++j) {
                // These are the forward Sp and Sm sums, each term differentiated in Z, T, R and
                // et.
                up -= R_TL(i, j) * Z(n + j) + R(i, j) * Zt(n + j) + et_TL * T(i, j) * Z(j) + s.et * T_TL(i, j) * Z(j) +
                      s.et * T(i, j) * Zt(j);
                down -= T_TL(i, j) * Z(n + j) + T(i, j) * Zt(n + j) + et_TL * R(i, j) * Z(j) +
                        s.et * R_TL(i, j) * Z(j) + s.et * R(i, j) * Zt(j);
            }
            Sp_TL(i) = up;
            Sm_TL(i) = down;
        }
        const double d = s.V0(N2, N2);
        // Off resonance this is the quotient rule on u·g/d with g = et − T(n, n). The perturbation
        // of d is V0_TL(N2, N2), because its mu/mu0 part is constant. The branch is chosen by the
        // forward d, as in solar_solve.
        if (std::fabs(d) > kResonance) {
            const double d_TL = V0_TL(N2, N2);
            const double g = s.et - T(n, n), g_TL = et_TL - T_TL(n, n);
            Sm_TL(n) += (g_TL * s.u + g * u_TL) / d - g * s.u * d_TL / (d * d);
        } else {
            // Near resonance this is the product rule on u·et·tau/mu(n).
            Sm_TL(n) -= (u_TL * s.et * tau + s.u * et_TL * tau + s.u * s.et * tau_TL) / mu(n);
        }
        for (std::int32_t i = 1; i <= n; ++i) {
            Su_TL(i) = s.eb * Sp_TL(i) + eb_TL * s.Sp(i);
            Sd_TL(i) = s.eb * Sm_TL(i) + eb_TL * s.Sm(i);
        }
    }
    // The thermal perturbation is added after the solar part has assigned Su_TL and Sd_TL.
    for (std::int32_t i = 1; i <= n; ++i) {
        Su_TL(i) += thermal_TL(i);
        Sd_TL(i) += thermal_TL(i);
    }
    return SUCCESS;
}

// Reverses srt_amom_layer_tl. The source and matrix adjoints passed in are changed in place:
// scaled, zeroed or added to. The adjoints of w, tau, tau_top, Bl and the phase arrays are only
// added to.
std::int32_t srt_amom_layer_ad(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                               double tau_top, const Angle_Values& mu, const Angle_Values& W, CView F, CView P,
                               double Bl, Angle_Matrix& Trans_AD, Angle_Matrix& Refl_AD, Angle_Values& Source_Up_AD,
                               Angle_Values& Source_Down_AD, const RTV_Define::RTV& RTV, double& w_AD, double& tau_AD,
                               double& tau_top_AD, View F_AD, View P_AD, double& Bl_AD)
{
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t n = nZ;

    // This reverses the first-order branch. For m = 0 both sources equal the same value, so the
    // downward adjoint is folded into the upward one. Then −Bl times it reaches every R and T
    // entry of the row. si gathers the adjoint of the row's factor tau·w/mu, which is split into
    // tau_AD and w_AD at the end.
    if (!(tau >= kThinLayer)) {
        double s = 0.0;
        for (std::int32_t i = 1; i <= n; ++i) {
            double g = 0.0;
            if (m == 0) {
                Source_Up_AD(i) += Source_Down_AD(i);
                Source_Down_AD(i) = 0.0;
                Bl_AD += (1.0 - RTV.Row_Sum(i, KL)) * Source_Up_AD(i);
                g = -Bl * Source_Up_AD(i);
            }
            const double h = tau * w / mu(i);
            double si = 0.0;
            for (std::int32_t j = 1; j <= n; ++j) {
                Refl_AD(i, j) += g;
                Trans_AD(i, j) += g;
                if (j == i) tau_AD -= Trans_AD(i, i) / mu(i);
                F_AD(i, j) += Trans_AD(i, j) * h * W(j);
                P_AD(i, j) += Refl_AD(i, j) * h * W(j);
                si += Trans_AD(i, j) * F(i, j) * W(j) + Refl_AD(i, j) * P(i, j) * W(j);
            }
            Source_Up_AD(i) = 0.0;
            s += si / mu(i);
        }
        tau_AD += w * s;
        w_AD += tau * s;
        return SUCCESS;
    }

    const CView T = layer(RTV.Layer_Transmission, KL), R = layer(RTV.Layer_Reflection, KL);

    // The source adjoints as passed: the thermal part reads them after the solar part
    // has scaled them.
    Angle_Values up = Source_Up_AD, down = Source_Down_AD;

    if (RTV.Visible_Flag != 0) {
        const double mu0 = RTV.Cos_Solar_Zenith;
        Solar s;
        // Re-solving the forward solar solution gives the Z, u, V0 and V1 the reverse steps need.
        // It fails in the same cases as the forward.
        if (solar_solve(n, m, w, tau, tau_top, mu, W, F, P, mu0, RTV.Scaled_Solar_Irradiance, T, R,
                        "SRT_AMOM_layer_AD", s) != SUCCESS)
            return FAILURE;
        const std::int32_t N2 = 2 * n, N2_1 = N2 - 1;
        const auto Z = [&s](std::int32_t i) { return s.Z[static_cast<std::size_t>(i)]; };
        std::array<double, NV + 1> Z_AD{}, S_AD{};
        const auto za = [&Z_AD](std::int32_t i) -> double& { return Z_AD[static_cast<std::size_t>(i)]; };
        Sq<NV> V0_AD;

        // Attenuation above the layer.
        double eb_AD = 0.0;
        // Sources are eb·Sp and eb·Sm, so eb collects Sp·Up_AD + Sm·Down_AD, and the source
        // adjoints are scaled by eb.
        for (std::int32_t i = 1; i <= n; ++i) {
            eb_AD += s.Sm(i) * Source_Down_AD(i) + s.Sp(i) * Source_Up_AD(i);
            Source_Down_AD(i) *= s.eb;
            Source_Up_AD(i) *= s.eb;
        }
        auto& Sm_AD = Source_Down_AD;
        auto& Sp_AD = Source_Up_AD;

        // The last angle's correction.
        double et_AD = 0.0, u_AD = 0.0;
        const double d = s.V0(N2, N2);
        // This reverses Sm(n) += u·g/d. The adjoint of d takes −g·u/d². et and T(n, n) enter
        // through g with opposite signs, and u takes g/d.
        if (std::fabs(d) > kResonance) {
            const double g = s.et - T(n, n);
            V0_AD(N2, N2) -= g * s.u * Sm_AD(n) / (d * d);
            et_AD += s.u * Sm_AD(n) / d;
            Trans_AD(n, n) -= s.u * Sm_AD(n) / d;
            u_AD = g * Sm_AD(n) / d;
        } else {
            tau_AD -= s.et * s.u * Sm_AD(n) / mu(n);
            et_AD -= s.u * tau * Sm_AD(n) / mu(n);
            u_AD = -s.et * tau * Sm_AD(n) / mu(n);
        }

        // The sources from the particular solution.
        for (std::int32_t i = n; i >= 1; --i) {
            for (std::int32_t j = n; j >= 1; --j) {
                za(j) -= s.et * (R(i, j) * Sm_AD(i) + T(i, j) * Sp_AD(i));
                za(n + j) -= T(i, j) * Sm_AD(i) + R(i, j) * Sp_AD(i);
                et_AD -= Z(j) * (R(i, j) * Sm_AD(i) + T(i, j) * Sp_AD(i));
                Trans_AD(i, j) -= Z(n + j) * Sm_AD(i) + s.et * Z(j) * Sp_AD(i);
                Refl_AD(i, j) -= s.et * Z(j) * Sm_AD(i) + Z(n + j) * Sp_AD(i);
            }
            za(n + i) += s.et * Sm_AD(i);
            et_AD += Z(n + i) * Sm_AD(i);
            za(i) += Sp_AD(i);
        }

        // The residual of the left-out equation.
        for (std::int32_t k = 1; k <= N2_1; ++k) {
            za(k) -= u_AD * s.V0(N2, k);
            V0_AD(N2, k) -= u_AD * Z(k);
        }
        S_AD[static_cast<std::size_t>(N2)] += u_AD;
        // Z(N2) is the constant 0, so whatever adjoint gathered on it is dropped.
        za(N2) = 0.0;

        // Z = V1 S on the leading block.
        std::array<double, NV + 1> y{};
        // y = V1^T·Z_AD is the adjoint of the right-hand side. Since dZ = −V1·dV0·Z, the adjoint
        // of the system is −y·Z^T on the leading block.
        for (std::int32_t i = 1; i <= N2_1; ++i) {
            double v = 0.0;
            for (std::int32_t k = 1; k <= N2_1; ++k) v += s.V1(k, i) * za(k);
            y[static_cast<std::size_t>(i)] = v;
            S_AD[static_cast<std::size_t>(i)] += v;
        }
        for (std::int32_t j = 1; j <= N2_1; ++j)
            for (std::int32_t i = 1; i <= N2_1; ++i) V0_AD(i, j) -= y[static_cast<std::size_t>(i)] * Z(j);

        // The system and the right-hand side.
        double c_AD = 0.0;
        for (std::int32_t i = n; i >= 1; --i) {
            for (std::int32_t j = n; j >= 1; --j) {
                // V0(i, j) and V0(n+i, n+j) both come from F, and the two off-diagonal blocks from
                // P, so their adjoints add before the chain rule through w and W.
                const double fa = V0_AD(i, j) + V0_AD(n + i, n + j);
                const double pa = V0_AD(n + i, j) + V0_AD(i, n + j);
                F_AD(i, j) += fa * w * W(j);
                P_AD(i, j) += pa * w * W(j);
                w_AD += F(i, j) * fa * W(j) + P(i, j) * pa * W(j);
            }
            const double sa_up = S_AD[static_cast<std::size_t>(i)], sa_down = S_AD[static_cast<std::size_t>(n + i)];
            F_AD(i, n + 1) -= s.f * sa_down;
            P_AD(i, n + 1) -= s.f * sa_up;
            // c_AD collects the adjoint of s.f from S = −f·P and −f·F in the solar column. Through
            // f = S0·w·c it reaches w_AD.
            c_AD -= F(i, n + 1) * sa_down + P(i, n + 1) * sa_up;
        }
        // eb = exp(−tau_top/mu0) and et = exp(−tau/mu0) both give −(value)/mu0 times their
        // adjoint.
        tau_top_AD -= s.eb * eb_AD / mu0;
        tau_AD -= s.et * et_AD / mu0;
        w_AD += c_AD * RTV.Scaled_Solar_Irradiance * s.c;
    }

    // Thermal part.
    if (m == 0) {
        // The upward and downward thermal sources are the same (1 − row sum)·Bl, so their unscaled
        // adjoints add. −Bl times that reaches the same T and R entries the forward row sum read.
        for (std::int32_t i = n; i >= 1; --i) {
            const double a = up(i) + down(i);
            Bl_AD += (1.0 - RTV.Row_Sum(i, KL)) * a;
            const double g = -Bl * a;
            if (i == n && n == n_Streams + 1) Trans_AD(i, i) += g;
            for (std::int32_t j = n_Streams; j >= 1; --j) {
                Trans_AD(i, j) += g;
                Refl_AD(i, j) += g;
            }
        }
    }

    // Matrix-operator part.
    const CView PPM = layer(RTV.PPM, KL), PPP = layer(RTV.PPP, KL), PPM_Inverse = layer(RTV.PPM_Inverse, KL);
    const CView V = layer(RTV.Eigenvector, KL), EL = layer(RTV.Eigenvector_Lambda, KL);
    const CView Gp = layer(RTV.Gp, KL), Gm = layer(RTV.Gm, KL), Gm_Inverse = layer(RTV.Gm_Inverse, KL);
    const CView A1 = layer(RTV.A1, KL), A2 = layer(RTV.A2, KL), A3 = layer(RTV.A3, KL), A4 = layer(RTV.A4, KL);
    const CView A6 = layer(RTV.A6, KL), Gm_A5_Inverse = layer(RTV.Gm_A5_Inverse, KL);
    const auto lambda = [&](std::int32_t i) { return RTV.Eigenvalue(i, KL); };
    const auto decay = [&](std::int32_t i) { return RTV.Exp_Decay(i, KL); };

    Mat x, y, Gm_A5_Inverse_AD, Gp_AD, Gm_AD, A1_AD, A2_AD, A3_AD, A4_AD, A5_AD, A6_AD, Gm_A5_AD, Gm_Inverse_AD;
    // Recomputes the numerators x and y of T = x·Gm_A5_Inverse and R = y·Gm_A5_Inverse, which the
    // forward does not keep.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            x(i, j) = A4(i, j) - A3(i, j);
            y(i, j) = Gp(i, j) - A6(i, j);
        }
    mul_tn_add(Gm_A5_Inverse_AD, y, Refl_AD, n);
    mul_tn_add(Gm_A5_Inverse_AD, x, Trans_AD, n);
    {
        Mat ar, at;
        mul_nt_add(ar, Refl_AD, Gm_A5_Inverse, n);
        mul_nt_add(at, Trans_AD, Gm_A5_Inverse, n);
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                Gp_AD(i, j) += ar(i, j);
                A6_AD(i, j) -= ar(i, j);
                A4_AD(i, j) += at(i, j);
                A3_AD(i, j) -= at(i, j);
            }
    }
    // Gm_A5 = Gm − A5, so its adjoint goes to Gm with + and to A5 with −.
    inverse_ad(Gm_A5_AD, Gm_A5_Inverse, Gm_A5_Inverse_AD, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            Gm_AD(i, j) += Gm_A5_AD(i, j);
            A5_AD(i, j) -= Gm_A5_AD(i, j);
        }
    // Reverses A6 = A4·A2, A5 = A1·A2 and A3 = Gp·A2. A2_AD must be complete before A2 = Gm^-1·A1
    // is reversed, which is why that pair comes last.
    mul_nt_add(A4_AD, A6_AD, A2, n);
    mul_tn_add(A2_AD, A4, A6_AD, n);
    mul_nt_add(A1_AD, A5_AD, A2, n);
    mul_tn_add(A2_AD, A1, A5_AD, n);
    mul_nt_add(Gp_AD, A3_AD, A2, n);
    mul_tn_add(A2_AD, Gp, A3_AD, n);
    mul_nt_add(Gm_Inverse_AD, A2_AD, A1, n);
    mul_tn_add(A1_AD, Gm_Inverse, A2_AD, n);

    Angle_Values decay_AD, lambda_AD, e2_AD;
    // A1 = Gp·E and A4 = Gm·E split their adjoints between the matrices and each column's decay.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            Gp_AD(i, j) += A1_AD(i, j) * decay(j);
            Gm_AD(i, j) += A4_AD(i, j) * decay(j);
            decay_AD(j) += A1_AD(i, j) * Gp(i, j) + A4_AD(i, j) * Gm(i, j);
        }
    // decay = exp(−tau·λ) sends −tau·decay·adjoint to λ and −λ·decay·adjoint to tau.
    for (std::int32_t k = n; k >= 1; --k) {
        lambda_AD(k) = -tau * decay(k) * decay_AD(k);
        tau_AD -= lambda(k) * decay(k) * decay_AD(k);
    }
    // Gm_AD must already hold its A1, A4 and Gm_A5 parts before Gm_Inverse's contribution is added
    // and Gm_AD is split into V and ES.
    inverse_ad(Gm_AD, Gm_Inverse, Gm_Inverse_AD, n);

    Mat V_AD, ES_AD, EL_AD, PPM_Inverse_AD;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            // Gp = (V + ES)/2 and Gm = (V − ES)/2 give V_AD = (Gp_AD + Gm_AD)/2 and ES_AD = (Gp_AD
            // − Gm_AD)/2.
            V_AD(i, j) = (Gp_AD(i, j) + Gm_AD(i, j)) * 0.5;
            ES_AD(i, j) = (Gp_AD(i, j) - Gm_AD(i, j)) * 0.5;
        }
    // Reverses ES = PPM^-1·EL and then EL = V·Λ.
    mul_nt_add(PPM_Inverse_AD, ES_AD, EL, n);
    mul_tn_add(EL_AD, PPM_Inverse, ES_AD, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            V_AD(i, j) += lambda(j) * EL_AD(i, j);
            lambda_AD(j) += V(i, j) * EL_AD(i, j);
        }
    // Reverses λ = sqrt(e2), with 0 where the forward clipped λ.
    for (std::int32_t k = n; k >= 1; --k)
        e2_AD(k) = RTV.Eigenvalue_Squared(k, KL) > 0.0 ? 0.5 * lambda_AD(k) / lambda(k) : 0.0;

    Mat PPM_PPP_AD;
    if (const std::int32_t status = SRT_Utility::asymtx_ad(
            mu(n), n_Streams, n, V.block(1, 1, n, n),
            std::span<const double>(&RTV.Eigenvalue_Squared(1, KL), static_cast<std::size_t>(n)), cview(V_AD, n),
            std::span<const double>(e2_AD.data(), static_cast<std::size_t>(n)), view(PPM_PPP_AD, n));
        status != 0)
        return FAILURE;

    Mat PPM_AD, PPP_AD;
    // Reverses PPM_PPP = PPM·PPP. PPM_AD then also receives its part through the saved inverse.
    mul_nt_add(PPM_AD, PPM_PPP_AD, PPP, n);
    inverse_ad(PPM_AD, PPM_Inverse, PPM_Inverse_AD, n);
    mul_tn_add(PPP_AD, PPM, PPM_PPP_AD, n);

    const bool capped = w >= kMaxAlbedo;
    const double wc = capped ? kMaxAlbedo : w;
    double wc_AD = 0.0;
    for (std::int32_t i = n; i >= 1; --i)
        for (std::int32_t j = n; j >= 1; --j) {
            // PPM = PP − PM and PPP = PP + PM, so PP gets the sum of the two adjoints and PM their
            // difference. The constant −1/mu diagonal of PP takes none.
            const double pp_AD = PPP_AD(i, j) + PPM_AD(i, j);
            const double pm_AD = PPP_AD(i, j) - PPM_AD(i, j);
            F_AD(i, j) += pp_AD * wc / mu(i) * W(j);
            P_AD(i, j) += pm_AD * wc / mu(i) * W(j);
            wc_AD += (pp_AD * F(i, j) + pm_AD * P(i, j)) * W(j) / mu(i);
        }
    // At the cap the forward albedo is constant, so w_AD receives nothing.
    if (!capped) w_AD += wc_AD;
    return SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Adding solution
// ---------------------------------------------------------------------------------------

std::int32_t srt_ada(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                     double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                     RTV_Define::RTV& RTV)
{
    constexpr std::string_view kRoutine = "SRT_ADA";
    // The check runs before anything in the record is written.
    if (!adding_fits(n_Layers, AtmOptics, SfcOptics, RTV, kRoutine)) return FAILURE;
    const std::int32_t K = n_Layers;
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t m = RTV.Azimuth_Order;
    const auto& tau = AtmOptics.Optical_Depth;
    const auto& w = AtmOptics.Single_Scatter_Albedo;

    RTV_Define::Level_Values tau_top;
    // tau_top(k) adds the depths of layers 1 to k onto tau_top(0). A layer KL is then passed
    // tau_top(KL − 1), the depth above its top.
    for (std::int32_t k = 1; k <= K; ++k) tau_top(k) = tau_top(k - 1) + tau(k);

    // The zero fill makes a clear layer's T diagonal and its R zero, and it gives the layer
    // operator zeroed sources to add into for every azimuth order.
    RTV.Layer_Transmission.fill(0.0);
    RTV.Layer_Reflection.fill(0.0);
    RTV.Level_Reflection.fill(0.0);
    RTV.Level_Radiance.fill(0.0);
    RTV.Layer_Source_Up.fill(0.0);
    RTV.Layer_Source_Down.fill(0.0);

    // The surface: its reflection, emission and the reflected direct sun.
    View Q = layer(RTV.Level_Reflection, K);
    // The bottom level K starts as the surface reflection, read at polarization index 1.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) Q(i, j) = SfcOptics.Reflectivity(i, 1, j, 1);
    if (m == 0)
        for (std::int32_t i = 1; i <= n; ++i)
            RTV.Level_Radiance(i, K) = SfcOptics.Emissivity(i, 1) * RTV.Surface_Planck_Radiance;
    if (RTV.Solar_Flag != 0) {
        const double mu0 = RTV.Cos_Solar_Zenith;
        // The direct beam reaching the surface is mu0·S0·exp(−tau_top(K)/mu0)/pi.
        // Direct_Reflectivity sends it into each angle.
        const double beam = mu0 * RTV.Scaled_Solar_Irradiance * std::exp(-tau_top(K) / mu0) / std::numbers::pi;
        for (std::int32_t i = 1; i <= n; ++i) RTV.Level_Radiance(i, K) += SfcOptics.Direct_Reflectivity(i, 1) * beam;
    }

    // Layers from the surface up.
    for (std::int32_t KL = K; KL >= 1; --KL) {
        const CView QK = layer(std::as_const(RTV.Level_Reflection), KL);
        View Qup = layer(RTV.Level_Reflection, KL - 1);
        const View T = layer(RTV.Layer_Transmission, KL);
        const View R = layer(RTV.Layer_Reflection, KL);
        // At or below kScatters a layer skips the matrix operator and has no solar source.
        if (w(KL) > kScatters) {
            if (srt_amom_layer(RTV.n_Streams, n, KL, w(KL), tau(KL), tau_top(KL - 1), RTV.Stream_Cosine,
                               RTV.Stream_Weight, layer(std::as_const(RTV.Phase_Forward), KL),
                               layer(std::as_const(RTV.Phase_Backward), KL), RTV.Layer_Planck_Radiance(KL),
                               RTV) != SUCCESS)
                return FAILURE;
            Mat gamma;
            // gamma = I − Q·R. It is inverted into Adding_Inverse so the forward keeps the inverse
            // the linear forms perturb.
            mul(gamma, QK, R, n);
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i) gamma(i, j) = (i == j ? 1.0 : 0.0) - gamma(i, j);
            View G = layer(RTV.Adding_Inverse, KL);
            if (SRT_Utility::matinv(cview(gamma, n), G.block(1, 1, n, n)) != 0) {
                Message_Handler::display_message(kRoutine, "Error in matrix inversion matinv(temporal_matrix, Error_Status)",
                                                 FAILURE);
                return FAILURE;
            }
            View H = layer(RTV.Trans_Adding_Inverse, KL), Pk = layer(RTV.Level_Refl_Trans, KL);
            mul(H, T, G, n);
            Angle_Values s;
            for (std::int32_t i = 1; i <= n; ++i) {
                double d = 0.0;
                // s = Q·D + I(KL) is the radiance arriving at the layer's bottom from below,
                // including the layer's own downward source reflected once.
                for (std::int32_t j = 1; j <= n; ++j) d += QK(i, j) * RTV.Layer_Source_Down(j, KL);
                s(i) = d + RTV.Level_Radiance(i, KL);
            }
            for (std::int32_t i = 1; i <= n; ++i) {
                double v = RTV.Layer_Source_Up(i, KL);
                for (std::int32_t j = 1; j <= n; ++j) v += H(i, j) * s(j);
                RTV.Level_Radiance(i, KL - 1) = v;
            }
            mul(Pk, QK, T, n);
            // Qup is written only after Pk is complete, because product must not read and write
            // the same storage.
            mul(Qup, H, Pk, n);
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i) Qup(i, j) += R(i, j);
        } else {
            // A clear layer only attenuates. For tau = 0.1 and mu = 0.5, t = exp(−0.2), about
            // 0.819, and the source is about 0.181·B. The two-sided product T·Q·T stands in for
            // the adding formula, with R staying zero.
            const double B = RTV.Layer_Planck_Radiance(KL);
            for (std::int32_t i = 1; i <= n; ++i) {
                const double t = std::exp(-tau(KL) / RTV.Stream_Cosine(i));
                T(i, i) = t;
                RTV.Layer_Source_Up(i, KL) = RTV.Layer_Source_Down(i, KL) = (1.0 - t) * B;
            }
            for (std::int32_t i = 1; i <= n; ++i) {
                double d = 0.0;
                for (std::int32_t k = 1; k <= n; ++k) d += QK(i, k) * RTV.Layer_Source_Down(k, KL);
                RTV.Level_Radiance(i, KL - 1) = (d + RTV.Level_Radiance(i, KL)) * T(i, i) + RTV.Layer_Source_Up(i, KL);
            }
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i) Qup(i, j) = T(i, i) * QK(i, j) * T(j, j);
        }
    }

    // The cosmic background reflected by everything below the top.
    if (m == 0)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t j = 1; j <= n; ++j) s += RTV.Level_Reflection(i, j, 0);
            RTV.Level_Radiance(i, 0) += Cosmic_Background_Radiance * s;
        }
    return SUCCESS;
}

std::int32_t srt_ada_tl(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                        double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                        const RTV_Define::RTV& RTV, const RTV_Define::Level_Values& Layer_Planck_Radiance_TL,
                        double Surface_Planck_Radiance_TL, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                        const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                        const hesk::Array<double, 3>& Phase_Forward_TL, const hesk::Array<double, 3>& Phase_Backward_TL,
                        Angle_Values& Radiance_TL)
{
    // The output is cleared before the checks, so a failed check returns zeros.
    Radiance_TL.fill(0.0);
    if (!adding_fits(n_Layers, AtmOptics, SfcOptics, RTV, "SRT_ADA_TL") ||
        !phase_fits(Phase_Forward_TL, RTV.n_Angles, n_Layers, "SRT_ADA_TL") ||
        !phase_fits(Phase_Backward_TL, RTV.n_Angles, n_Layers, "SRT_ADA_TL"))
        return FAILURE;
    const std::int32_t K = n_Layers;
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t m = RTV.Azimuth_Order;
    const auto& tau = AtmOptics.Optical_Depth;
    const auto& w = AtmOptics.Single_Scatter_Albedo;
    const auto& mu = RTV.Stream_Cosine;

    RTV_Define::Level_Values tau_top, tau_top_TL;
    // Level depth perturbations accumulate the same way as tau_top.
    for (std::int32_t k = 1; k <= K; ++k) {
        tau_top(k) = tau_top(k - 1) + tau(k);
        tau_top_TL(k) = tau_top_TL(k - 1) + AtmOptics_TL.Optical_Depth(k);
    }

    // I_TL carries the radiance perturbation upward one level per layer and ends as the top one.
    auto& I_TL = Radiance_TL;
    // Q_TL starts as the surface reflection perturbation and is carried up alongside I_TL.
    Mat Q_TL;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) Q_TL(i, j) = SfcOptics_TL.Reflectivity(i, 1, j, 1);
    if (m == 0)
        for (std::int32_t i = 1; i <= n; ++i)
            I_TL(i) = SfcOptics_TL.Emissivity(i, 1) * RTV.Surface_Planck_Radiance +
                      Surface_Planck_Radiance_TL * SfcOptics.Emissivity(i, 1);
    if (RTV.Solar_Flag != 0) {
        const double mu0 = RTV.Cos_Solar_Zenith, S0 = RTV.Scaled_Solar_Irradiance;
        // The surface beam mu0·S0·e has the depth derivative −S0·e·tau_top_TL(K).
        const double e = std::exp(-tau_top(K) / mu0) / std::numbers::pi;
        for (std::int32_t i = 1; i <= n; ++i)
            I_TL(i) += SfcOptics_TL.Direct_Reflectivity(i, 1) * mu0 * S0 * e -
                       S0 * SfcOptics.Direct_Reflectivity(i, 1) * tau_top_TL(K) * e;
    }

    // The sweep follows srt_ada from the surface up, using the saved Level_Reflection,
    // Level_Radiance, G, H and Pk of the forward pass.
    for (std::int32_t KL = K; KL >= 1; --KL) {
        const CView Q = layer(RTV.Level_Reflection, KL);
        const CView T = layer(RTV.Layer_Transmission, KL), R = layer(RTV.Layer_Reflection, KL);
        const auto D = [&](std::int32_t j) { return RTV.Layer_Source_Down(j, KL); };
        Mat T_TL, R_TL;
        Angle_Values U_TL, D_TL;
        if (w(KL) > kScatters) {
            if (srt_amom_layer_tl(RTV.n_Streams, n, KL, w(KL), tau(KL), tau_top(KL - 1), mu, RTV.Stream_Weight,
                                  layer(RTV.Phase_Forward, KL), layer(RTV.Phase_Backward, KL),
                                  RTV.Layer_Planck_Radiance(KL), AtmOptics_TL.Single_Scatter_Albedo(KL),
                                  AtmOptics_TL.Optical_Depth(KL), tau_top_TL(KL - 1), layer(Phase_Forward_TL, KL),
                                  layer(Phase_Backward_TL, KL), Layer_Planck_Radiance_TL(KL), RTV, T_TL, R_TL, U_TL,
                                  D_TL) != SUCCESS)
                return FAILURE;
            const CView G = layer(RTV.Adding_Inverse, KL), H = layer(RTV.Trans_Adding_Inverse, KL);
            const CView Pk = layer(RTV.Level_Refl_Trans, KL);
            Mat gamma_TL, G_TL, H_TL, P_TL;
            // gamma = I − Q·R, so gamma_TL = −(Q_TL·R + Q·R_TL). G_TL then comes from the saved G.
            mul(gamma_TL, Q_TL, R, n);
            mul_add(gamma_TL, Q, R_TL, n);
            for (auto& x : gamma_TL.v) x = -x;
            inverse_tl(G_TL, G, gamma_TL, n);
            mul(H_TL, T_TL, G, n);
            mul_add(H_TL, T, G_TL, n);
            Angle_Values s, s_TL;
            for (std::int32_t i = 1; i <= n; ++i) {
                double d = 0.0, d_TL = 0.0;
                for (std::int32_t j = 1; j <= n; ++j) {
                    d += Q(i, j) * D(j);
                    d_TL += Q_TL(i, j) * D(j) + Q(i, j) * D_TL(j);
                }
                // s_TL reads I_TL before it is overwritten with the next level's value.
                s(i) = RTV.Level_Radiance(i, KL) + d;
                s_TL(i) = I_TL(i) + d_TL;
            }
            for (std::int32_t i = 1; i <= n; ++i) {
                double v = U_TL(i);
                for (std::int32_t j = 1; j <= n; ++j) v += H_TL(i, j) * s(j) + H(i, j) * s_TL(j);
                I_TL(i) = v;
            }
            mul(P_TL, Q_TL, T, n);
            mul_add(P_TL, Q, T_TL, n);
            // Qn holds H_TL·Pk + H·P_TL so that Q_TL is not overwritten while it is still a
            // factor.
            Mat Qn;
            mul(Qn, H_TL, Pk, n);
            mul_add(Qn, H, P_TL, n);
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i) Q_TL(i, j) = Qn(i, j) + R_TL(i, j);
        } else {
            const double B = RTV.Layer_Planck_Radiance(KL);
            for (std::int32_t i = 1; i <= n; ++i) {
                // T = exp(−tau/mu) gives T_TL = −tau_TL·T/mu. The clear-layer source (1 − T)·B
                // takes both the Planck and depth perturbations.
                T_TL(i, i) = -AtmOptics_TL.Optical_Depth(KL) * T(i, i) / mu(i);
                U_TL(i) = D_TL(i) = (1.0 - T(i, i)) * Layer_Planck_Radiance_TL(KL) - T_TL(i, i) * B;
            }
            for (std::int32_t i = 1; i <= n; ++i) {
                double d = 0.0, d_TL = 0.0;
                for (std::int32_t j = 1; j <= n; ++j) {
                    d += Q(i, j) * D(j);
                    d_TL += D(j) * Q_TL(i, j) + D_TL(j) * Q(i, j);
                }
                // The whole right-hand side reads the old I_TL before the assignment.
                I_TL(i) = (d + RTV.Level_Radiance(i, KL)) * T_TL(i, i) + U_TL(i) + (d_TL + I_TL(i)) * T(i, i);
            }
            // Each element reads only its own old Q_TL value, so the update can be done in place.
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i)
                    Q_TL(i, j) = (T(i, i) * Q_TL(i, j) + T_TL(i, i) * Q(i, j)) * T(j, j) + T(i, i) * Q(i, j) * T_TL(j, j);
        }
    }

    if (m == 0)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t j = 1; j <= n; ++j) s += Q_TL(i, j);
            I_TL(i) += Cosmic_Background_Radiance * s;
        }
    return SUCCESS;
}

// Reverses srt_ada_tl from the top down, so the record must still hold the forward sweep for the
// same inputs. On entry Toa_Radiance_AD is the top-radiance adjoint, and on return it is zero.
std::int32_t srt_ada_ad(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                        double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                        const RTV_Define::RTV& RTV, Angle_Values& Toa_Radiance_AD,
                        RTV_Define::Level_Values& Layer_Planck_Radiance_AD, double& Surface_Planck_Radiance_AD,
                        SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD,
                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD, hesk::Array<double, 3>& Phase_Forward_AD,
                        hesk::Array<double, 3>& Phase_Backward_AD)
{
    // Planck and phase adjoints are cleared before the checks. Optical depth and albedo in
    // AtmOptics_AD, and Direct_Reflectivity in SfcOptics_AD, are only added to. Emissivity and
    // Reflectivity adjoints are assigned.
    Layer_Planck_Radiance_AD.fill(0.0);
    Surface_Planck_Radiance_AD = 0.0;
    Phase_Forward_AD.fill(0.0);
    Phase_Backward_AD.fill(0.0);
    if (!adding_fits(n_Layers, AtmOptics, SfcOptics, RTV, "SRT_ADA_AD") ||
        !phase_fits(Phase_Forward_AD, RTV.n_Angles, n_Layers, "SRT_ADA_AD") ||
        !phase_fits(Phase_Backward_AD, RTV.n_Angles, n_Layers, "SRT_ADA_AD"))
        return FAILURE;
    const std::int32_t K = n_Layers;
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t m = RTV.Azimuth_Order;
    const auto& tau = AtmOptics.Optical_Depth;
    const auto& w = AtmOptics.Single_Scatter_Albedo;
    const auto& mu = RTV.Stream_Cosine;

    // tau_top_AD gathers the layers' tau_top adjoints and is unwound into layer depths at the end.
    RTV_Define::Level_Values tau_top, tau_top_AD;
    for (std::int32_t k = 1; k <= K; ++k) tau_top(k) = tau_top(k - 1) + tau(k);

    auto& I_AD = Toa_Radiance_AD;
    Mat Q_AD;
    // Reverses the cosmic term I(0) += C·Σ_j Q(i, j, 0): Q_AD(i, j) = C·I_AD(i).
    if (m == 0)
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i) Q_AD(i, j) = Cosmic_Background_Radiance * I_AD(i);

    // Walks top down, so each step turns the adjoints of level KL−1 into those of level KL.
    for (std::int32_t KL = 1; KL <= K; ++KL) {
        const CView Q = layer(RTV.Level_Reflection, KL);
        const CView T = layer(RTV.Layer_Transmission, KL), R = layer(RTV.Layer_Reflection, KL);
        const auto D = [&](std::int32_t j) { return RTV.Layer_Source_Down(j, KL); };
        Mat T_AD, R_AD;
        Angle_Values U_AD, D_AD;
        if (w(KL) > kScatters) {
            const CView G = layer(RTV.Adding_Inverse, KL), H = layer(RTV.Trans_Adding_Inverse, KL);
            const CView Pk = layer(RTV.Level_Refl_Trans, KL);
            Angle_Values d;
            for (std::int32_t i = 1; i <= n; ++i)
                for (std::int32_t j = 1; j <= n; ++j) d(i) += Q(i, j) * D(j);

            // Q(KL-1) = R + H P.
            Mat H_AD, P_AD, G_AD, gamma_AD;
            // Reverses Q(KL−1) = R + H·Pk. Q_AD is then reset because it now stands for the
            // adjoint of Q(KL).
            R_AD = Q_AD;
            mul_nt_add(H_AD, Q_AD, Pk, n);
            mul_tn_add(P_AD, H, Q_AD, n);
            // P = Q T.
            Q_AD.fill(0.0);
            mul_nt_add(Q_AD, P_AD, T, n);
            mul_tn_add(T_AD, Q, P_AD, n);
            // I(KL-1) = U + H (d + I(KL)).
            Angle_Values d_AD, I_next;
            // Reverses I(KL−1) = U + H·(d + I(KL)). I_next keeps the new adjoint separate because
            // I_AD is still being read.
            for (std::int32_t i = 1; i <= n; ++i) {
                U_AD(i) = I_AD(i);
                for (std::int32_t j = 1; j <= n; ++j) H_AD(i, j) += I_AD(i) * (d(j) + RTV.Level_Radiance(j, KL));
            }
            for (std::int32_t j = 1; j <= n; ++j) {
                double v = 0.0;
                for (std::int32_t i = 1; i <= n; ++i) v += H(i, j) * I_AD(i);
                d_AD(j) = v;
                I_next(j) = v;
            }
            I_AD = I_next;
            // d = Q D.
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i) {
                    Q_AD(i, j) += d_AD(i) * D(j);
                    D_AD(j) += Q(i, j) * d_AD(i);
                }
            // H = T G; G = (I - Q R)^-1.
            mul_nt_add(T_AD, H_AD, G, n);
            mul_tn_add(G_AD, T, H_AD, n);
            inverse_ad(gamma_AD, G, G_AD, n);
            mul_nt_add(Q_AD, gamma_AD, R, n, -1.0);
            mul_tn_add(R_AD, Q, gamma_AD, n, -1.0);

            // The layer adjoint consumes T_AD, R_AD, U_AD and D_AD and adds into this layer's
            // albedo, depth, phase and Planck adjoints and into tau_top_AD(KL − 1).
            if (srt_amom_layer_ad(RTV.n_Streams, n, KL, w(KL), tau(KL), tau_top(KL - 1), mu, RTV.Stream_Weight,
                                  layer(RTV.Phase_Forward, KL), layer(RTV.Phase_Backward, KL),
                                  RTV.Layer_Planck_Radiance(KL), T_AD, R_AD, U_AD, D_AD, RTV,
                                  AtmOptics_AD.Single_Scatter_Albedo(KL), AtmOptics_AD.Optical_Depth(KL),
                                  tau_top_AD(KL - 1), layer(Phase_Forward_AD, KL), layer(Phase_Backward_AD, KL),
                                  Layer_Planck_Radiance_AD(KL)) != SUCCESS)
                return FAILURE;
        } else {
            // Reverses Q(KL−1) = T(i,i)·Q(i,j)·T(j,j). Both T entries read Q_AD(i, j) before it is
            // rescaled, and each (i, j) is visited once.
            for (std::int32_t i = 1; i <= n; ++i)
                for (std::int32_t j = 1; j <= n; ++j) {
                    T_AD(j, j) += Q(i, j) * T(i, i) * Q_AD(i, j);
                    T_AD(i, i) += Q(i, j) * Q_AD(i, j) * T(j, j);
                    Q_AD(i, j) = Q_AD(i, j) * T(i, i) * T(j, j);
                }
            for (std::int32_t i = 1; i <= n; ++i) {
                // Reverses I(KL−1)(i) = (d(i) + I(KL)(i))·T(i,i) + U(i). D_AD gathers the reverse
                // of d = Q·D.
                U_AD(i) = I_AD(i);
                double d = 0.0;
                for (std::int32_t j = 1; j <= n; ++j) d += Q(i, j) * D(j);
                T_AD(i, i) += (d + RTV.Level_Radiance(i, KL)) * I_AD(i);
                for (std::int32_t j = 1; j <= n; ++j) {
                    Q_AD(i, j) += I_AD(i) * T(i, i) * D(j);
                    D_AD(j) += I_AD(i) * T(i, i) * Q(i, j);
                }
                I_AD(i) *= T(i, i);
            }
            const double B = RTV.Layer_Planck_Radiance(KL);
            // U and D are both (1 − T)·B, so D_AD folds into U_AD. Every contribution to T_AD(i,
            // i) is in place before it passes to the depth through T = exp(−tau/mu).
            for (std::int32_t i = n; i >= 1; --i) {
                U_AD(i) += D_AD(i);
                T_AD(i, i) -= U_AD(i) * B;
                Layer_Planck_Radiance_AD(KL) += (1.0 - T(i, i)) * U_AD(i);
                U_AD(i) = 0.0;
                AtmOptics_AD.Optical_Depth(KL) -= T_AD(i, i) * T(i, i) / mu(i);
            }
        }
    }

    // The surface.
    if (RTV.Solar_Flag != 0) {
        const double mu0 = RTV.Cos_Solar_Zenith;
        // The surface beam is mu0·f·DR with f = S0·exp(−tau_top(K)/mu0)/pi. Its depth derivative
        // is −f·DR and its reflectivity derivative is mu0·f.
        const double f = RTV.Scaled_Solar_Irradiance * std::exp(-tau_top(K) / mu0) * (1.0 / std::numbers::pi);
        for (std::int32_t i = 1; i <= n; ++i) {
            tau_top_AD(K) -= f * I_AD(i) * SfcOptics.Direct_Reflectivity(i, 1);
            SfcOptics_AD.Direct_Reflectivity(i, 1) += I_AD(i) * mu0 * f;
        }
    }
    double e_sum = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
        // Emission is Emissivity·Surface_Planck_Radiance, so each factor's adjoint is the other
        // factor times I_AD.
        SfcOptics_AD.Emissivity(i, 1) = I_AD(i) * RTV.Surface_Planck_Radiance;
        e_sum += I_AD(i) * SfcOptics.Emissivity(i, 1);
    }
    Surface_Planck_Radiance_AD = e_sum;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) SfcOptics_AD.Reflectivity(i, 1, j, 1) = Q_AD(i, j);
    // The top adjoint has been fully passed down to the surface inputs, so it is cleared.
    I_AD.fill(0.0);

    // Depths from the top.
    for (std::int32_t k = K; k >= 1; --k) {
        AtmOptics_AD.Optical_Depth(k) += tau_top_AD(k);
        tau_top_AD(k - 1) += tau_top_AD(k);
    }
    return SUCCESS;
}

}  // namespace SRT_RTSolution
