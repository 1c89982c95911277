// The tangent-linear and adjoint forms of the eigen-decomposition, the layer matrix
// operator and the adding solution: each tangent-linear against central differences
// of its forward, each adjoint against its tangent-linear by the dot-product identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "adding_test_support.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using adding_test::Column;
using adding_test::henyey_greenstein;
using Message_Handler::SUCCESS;
using srt_linear::Fields;
namespace rts = SRT_RTSolution;
namespace su = SRT_Utility;

using Mat = rts::Angle_Matrix;
// Views the top-left n-by-n block of an angle matrix as a matrix whose columns lie 5 values apart
// in storage, so every order the tests use (up to 5) shares one store.
hesk::MatView<double> view(Mat& a, int n) { return {a.v.data(), n, n, 1, 5}; }
hesk::MatView<const double> cview(const Mat& a, int n) { return {a.v.data(), n, n, 1, 5}; }
// Exposes the first n angle values, the only ones the solver routines read or write for order n.
std::span<double> span(RTV_Define::Angle_Values& v, int n) { return {v.data(), static_cast<std::size_t>(n)}; }
std::span<const double> cspan(const RTV_Define::Angle_Values& v, int n)
{
    return {v.data(), static_cast<std::size_t>(n)};
}
// Registers the block column by column: each column starts at row 1 and is n contiguous values, so
// rows n+1 to 5 of the store stay out of the field list.
Fields& add_block(Fields& f, Mat& a, int n)
{
    for (int j = 1; j <= n; ++j) f.add(a(1, j), static_cast<std::size_t>(n));
    return f;
}

// ---- Eigen-decomposition ----

// A = S diag(lambda) S^-1 of order n with distinct real eigenvalues.
Mat real_spectrum_matrix(int n, std::mt19937_64& rng)
{
    // S starts near 2I, and its inverse is checked through matinv's status, so A = S diag(1 +
    // 0.7k) S^-1 has the known eigenvalues 1.7, 2.4, 3.1, 3.8, 4.5 for n = 5. Their spacing of 0.7
    // keeps the eigenvector derivatives, which divide by eigenvalue gaps, well conditioned.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat S, Si, A;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) S(i, j) = (i == j ? 2.0 : 0.0) + 0.5 * u(rng);
    EXPECT_EQ(su::matinv(cview(S, n), view(Si, n)), 0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= n; ++k) A(i, j) += S(i, k) * (1.0 + 0.7 * k) * Si(k, j);
    return A;
}

struct Eigen {
    Mat V;
    RTV_Define::Angle_Values e;
};
Eigen decompose(Mat A, int n)
{
    Eigen r;
    // A is taken by value, so asymtx may work in its own copy while the caller's matrix stays
    // fixed for the perturbed copies built from it.
    EXPECT_EQ(su::asymtx(view(A, n), n, view(r.V, n), span(r.e, n)), 0);
    return r;
}

// The perturbed decomposition matched to the base one: the eigenpair of the nearest
// eigenvalue, its vector turned to the base vector's side.
Eigen matched(const Eigen& base, const Eigen& p, int n)
{
    // Eigenvalue order and eigenvector sign can change between decompositions. For each base pair
    // j this picks the perturbed eigenvalue nearest to e(j), keeping the lower index on ties.
    // Example: base (1.7, 2.4) against perturbed (2.4001, 1.6999) gives j = 1 the second pair. The
    // chosen vector is flipped when its dot product with the base vector is negative.
    Eigen r;
    for (int j = 1; j <= n; ++j) {
        int best = 1;
        for (int k = 2; k <= n; ++k)
            if (std::fabs(p.e(k) - base.e(j)) < std::fabs(p.e(best) - base.e(j))) best = k;
        double s = 0.0;
        for (int i = 1; i <= n; ++i) s += p.V(i, best) * base.V(i, j);
        r.e(j) = p.e(best);
        for (int i = 1; i <= n; ++i) r.V(i, j) = (s < 0.0 ? -1.0 : 1.0) * p.V(i, best);
    }
    return r;
}

TEST(EigenDerivatives, TangentLinearMatchesCentralDifferencesAndBothAdjointsAreItsTranspose)
{
    // A fixed seed makes the random matrices and seeds repeat from run to run.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {3, 4, 5}) {
        SCOPED_TRACE(n);
        const Mat A = real_spectrum_matrix(n, rng);
        const Eigen base = decompose(A, n);
        Mat A_TL, V_TL, V_AD;
        RTV_Define::Angle_Values e_TL, e_AD;
        for (int j = 1; j <= n; ++j) {
            e_AD(j) = u(rng);
            for (int i = 1; i <= n; ++i) {
                A_TL(i, j) = u(rng);
                V_AD(i, j) = u(rng);
            }
        }
        ASSERT_EQ(su::asymtx_tl(0.5, n, n, cview(base.V, n), cspan(base.e, n), cview(A_TL, n), view(V_TL, n),
                                span(e_TL, n)),
                  0);

        // Central differences of the forward.
        const double h = 1e-6;
        // Steps of plus and minus h along the direction A_TL, so the central differences estimate
        // the same directional derivative that asymtx_tl gives.
        Mat Ap = A, Am = A;
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                Ap(i, j) += h * A_TL(i, j);
                Am(i, j) -= h * A_TL(i, j);
            }
        // Without matching, a swapped or sign-flipped pair would turn the difference into a jump
        // of order 1/h.
        const Eigen p = matched(base, decompose(Ap, n), n), m = matched(base, decompose(Am, n), n);
        for (int j = 1; j <= n; ++j) {
            EXPECT_NEAR(e_TL(j), (p.e(j) - m.e(j)) / (2 * h), 1e-6);
            for (int i = 1; i <= n; ++i) EXPECT_NEAR(V_TL(i, j), (p.V(i, j) - m.V(i, j)) / (2 * h), 1e-6);
        }

        // The full transpose.
        const auto dot = [n](const Mat& a, const Mat& b) {
            double s = 0.0;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) s += a(i, j) * b(i, j);
            return s;
        };
        // Dot-product identity: the sum of V_TL·V_AD and e_TL·e_AD must equal A_TL·A_AD when A_AD
        // is the exact transpose applied to the seeds.
        double lhs = dot(V_TL, V_AD);
        for (int j = 1; j <= n; ++j) lhs += e_TL(j) * e_AD(j);
        // asymtx2_ad works in its seeds, so it gets copies and V_AD and e_AD stay intact for the
        // second identity below.
        Mat W = V_AD, A_AD;
        RTV_Define::Angle_Values e_AD2 = e_AD;
        ASSERT_EQ(su::asymtx2_ad(0.5, n, n, cview(base.V, n), cspan(base.e, n), view(W, n), span(e_AD2, n),
                                 view(A_AD, n)),
                  0);
        EXPECT_LT(srt_linear::relative_gap(lhs, dot(A_TL, A_AD)), 1e-12) << lhs << " vs " << dot(A_TL, A_AD);

        // Without the components along the eigenvectors, asymtx_ad is the transpose too.
        Mat Q = V_AD;
        // Each adjoint column loses s times the base eigenvector column, where s is their dot
        // product. The same Q then serves on both sides of the identity that asymtx_ad must
        // satisfy.
        for (int j = 1; j <= n; ++j) {
            double s = 0.0;
            for (int i = 1; i <= n; ++i) s += Q(i, j) * base.V(i, j);
            for (int i = 1; i <= n; ++i) Q(i, j) -= s * base.V(i, j);
        }
        lhs = dot(V_TL, Q);
        for (int j = 1; j <= n; ++j) lhs += e_TL(j) * e_AD(j);
        Mat B_AD;
        ASSERT_EQ(su::asymtx_ad(0.5, n, n, cview(base.V, n), cspan(base.e, n), cview(Q, n), cspan(e_AD, n),
                                view(B_AD, n)),
                  0);
        EXPECT_LT(srt_linear::relative_gap(lhs, dot(A_TL, B_AD)), 1e-12);
    }
}

// Degenerate orders, repeated eigenvalues, an appended angle and a singular V, each with exact
// expected values.
TEST(EigenDerivatives, EdgeCases)
{
    // Order 1: the eigenvalue's perturbation is A_TL itself; both adjoints give lambda_AD.
    Mat V, A_TL, V_TL, V_AD, A_AD;
    RTV_Define::Angle_Values e, e_TL, e_AD;
    // With one eigenvalue there is no other eigenvector to couple to, so V_TL stays 0 and e_TL is
    // A_TL itself.
    V(1, 1) = 1.0;
    e(1) = 2.0;
    A_TL(1, 1) = 0.3;
    e_AD(1) = -1.5;
    ASSERT_EQ(su::asymtx_tl(0.5, 1, 1, cview(V, 1), cspan(e, 1), cview(A_TL, 1), view(V_TL, 1), span(e_TL, 1)), 0);
    EXPECT_EQ(e_TL(1), 0.3);
    EXPECT_EQ(V_TL(1, 1), 0.0);
    ASSERT_EQ(su::asymtx_ad(0.5, 1, 1, cview(V, 1), cspan(e, 1), cview(V_AD, 1), cspan(e_AD, 1), view(A_AD, 1)), 0);
    EXPECT_EQ(A_AD(1, 1), -1.5);

    // Diagonal A with two equal eigenvalues: no coupling between them.
    for (int i = 1; i <= 3; ++i) V(i, i) = 1.0;
    // Here V is the identity and A_TL(i,j) = 10i + j. Between the equal eigenvalues 1 and 1 the
    // coupling is 0 rather than a division by zero. Between 1 and 3 the entries are divided by the
    // gap: V_TL(1,3) = 13 / 2 = 6.5, V_TL(3,1) = 31 / -2 = -15.5 and e_TL(3) = 33.
    e(1) = 1.0;
    e(2) = 1.0;
    e(3) = 3.0;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) A_TL(i, j) = 10 * i + j;
    ASSERT_EQ(su::asymtx_tl(0.5, 3, 3, cview(V, 3), cspan(e, 3), cview(A_TL, 3), view(V_TL, 3), span(e_TL, 3)), 0);
    EXPECT_EQ(V_TL(1, 2), 0.0);
    EXPECT_EQ(V_TL(2, 1), 0.0);
    EXPECT_DOUBLE_EQ(V_TL(1, 3), A_TL(1, 3) / (3.0 - 1.0));
    EXPECT_DOUBLE_EQ(V_TL(3, 1), A_TL(3, 1) / (1.0 - 3.0));
    EXPECT_EQ(e_TL(3), A_TL(3, 3));

    // An appended angle of cosine 1/sqrt(3): the eigenvalue 3 (whose eigenvector has no
    // second component) is left out of asymtx2_ad, its lambda_AD cleared.
    RTV_Define::Angle_Values lad;
    // Seeds 1, 2, 4 on the three eigenvalues. With V the identity, A_AD(2,2) takes the second
    // seed, 2, directly, while the third seed is cleared and passes nothing.
    lad(1) = 1.0;
    lad(2) = 2.0;
    lad(3) = 4.0;
    Mat W;
    ASSERT_EQ(su::asymtx2_ad(1.0 / std::sqrt(3.0), 2, 3, cview(V, 3), cspan(e, 3), view(W, 3), span(lad, 3),
                             view(A_AD, 3)),
              0);
    EXPECT_EQ(lad(3), 0.0);
    EXPECT_EQ(A_AD(3, 3), 0.0);
    EXPECT_EQ(A_AD(2, 2), 2.0);

    // A singular V: one message, status 3, outputs untouched.
    Mat S;
    // Both columns equal (0.5, 0.5), so V cannot be inverted. The sentinel 7 in out shows that
    // neither failing call writes its output.
    for (int i = 1; i <= 2; ++i) S(i, 1) = S(i, 2) = 0.5;
    Mat out;
    out(1, 1) = 7.0;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(su::asymtx_tl(0.5, 2, 2, cview(S, 2), cspan(e, 2), cview(A_TL, 2), view(out, 2), span(e_TL, 2)), 3);
    EXPECT_EQ(su::asymtx_ad(0.5, 2, 2, cview(S, 2), cspan(e, 2), cview(V_AD, 2), cspan(e_AD, 2), view(out, 2)), 3);
    EXPECT_EQ(out(1, 1), 7.0);
    // The captured text must hold the routine name, the FAILURE tag and the failing call.
    EXPECT_NE(cap.text().find(" ASYMTX_TL(FAILURE) : Error in matrix inversion matinv( V(1:nZ,1:nZ), Error_Status )"),
              std::string::npos)
        << cap.text();
    EXPECT_NE(cap.text().find(" ASYMTX_AD(FAILURE) : "), std::string::npos);
}

// ---- Layer matrix operator ----

struct LayerCase {
    // Sensor cosine; a value of 0 or less puts the sensor on a quadrature node instead of an
    // appended angle.
    const char* name;
    double u;  // sensor cosine, <= 0 on a node
    double tau;
    // Azimuth (Fourier) order; the Planck input is nonzero only at order 0.
    int m;
    bool sun;
    // Single-scatter albedo, 0.85 unless a case sets it; the last case uses 1.
    double w = 0.85;
};

TEST(LayerOperatorLinear, TangentLinearMatchesCentralDifferencesAndTheAdjointIsItsTranspose)
{
    const LayerCase cases[] = {
        {"thick, order 0, sensor appended", 0.57, 0.7, 0, false},
        {"thick, order 0, sensor on a node", -1.0, 1.3, 0, false},
        {"thick with the sun, order 0", 0.57, 0.4, 0, true},
        {"thick with the sun, order 2, on a node", -1.0, 0.9, 2, true},
        {"sun resonant with the sensor", 0.6, 0.5, 1, true},
        {"thin, order 0", 0.57, 5e-9, 0, true},
        {"thin, order 1", 0.57, 5e-9, 1, false},
        // The albedo capped in the coupling matrices, not in the solar source.
        {"conservative with the sun", 0.57, 0.7, 0, true, 1.0},
    };
    // Fixed seed, so the random perturbations and seeds repeat.
    std::mt19937_64 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-layer column; n is the stream count the column derives from the sensor cosine.
        Column col(1, 3, c.u);
        col.sun(c.sun);
        col.set_layer(1, c.tau, c.w, henyey_greenstein(0.55, 6));
        col.order(c.m);
        const int n = col.n();
        auto& r = col.rtv;

        // Inputs: w, tau, tau_top, the two phase slices (with the sun's column), Planck.
        double w = c.w, tau = c.tau, tau_top = 0.3, Bl = c.m == 0 ? 1.4 : 0.0;
        // Converted to std::string so the names are compared by content; comparing the two char
        // pointers would test addresses.
        if (c.name == std::string("sun resonant with the sensor"))
            r.Stream_Cosine(n) = r.Cos_Solar_Zenith;  // the second form of the last angle
        // Phase slices of n rows and n + 1 columns in a 5-by-6 store (leading dimension 5);
        // Fd, Pd their perturbations.
        std::array<double, 30> Fs{}, Ps{}, Fd{}, Pd{};
        // Column-major index with leading dimension 5, e.g. at(2, 3) = 1 + 2 * 5 = 11; the 30
        // slots hold 5 rows by 6 columns.
        const auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) + (j - 1) * 5); };
        for (int j = 1; j <= n + 1; ++j)
            for (int i = 1; i <= n; ++i) {
                Fs[at(i, j)] = r.Phase_Forward(i, j, 1);
                Ps[at(i, j)] = r.Phase_Backward(i, j, 1);
            }
        Fields in;
        in.add(w).add(tau).add(tau_top).add(Bl);
        // Each of the n + 1 columns registers n rows of both phase slices, the extra column being
        // the sun's.
        for (int j = 1; j <= n + 1; ++j)
            in.add(Fs[at(1, j)], static_cast<std::size_t>(n)).add(Ps[at(1, j)], static_cast<std::size_t>(n));
        const auto base = in.values();
        const auto phase = [](std::array<double, 30>& a, int rows) {
            return hesk::MatView<const double>(a.data(), rows, rows + 1, 1, 5);
        };
        // The sources are zeroed before every call so each run starts from the same state,
        // whatever the previous run left in r.
        const auto run = [&]() {
            r.Layer_Source_Up.fill(0.0);
            r.Layer_Source_Down.fill(0.0);
            EXPECT_EQ(rts::srt_amom_layer(3, n, 1, w, tau, tau_top, r.Stream_Cosine, r.Stream_Weight, phase(Fs, n),
                                          phase(Ps, n), Bl, r),
                      SUCCESS);
            std::vector<double> y;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) y.push_back(r.Layer_Transmission(i, j, 1));
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) y.push_back(r.Layer_Reflection(i, j, 1));
            for (int i = 1; i <= n; ++i) y.push_back(r.Layer_Source_Up(i, 1));
            for (int i = 1; i <= n; ++i) y.push_back(r.Layer_Source_Down(i, 1));
            return y;
        };

        // The field list is reused: it first receives the random perturbation, so dx, the scalar
        // perturbations and the phase perturbations in Fd and Pd can be copied out before the same
        // fields are set back to stepped values.
        in.randomize_relative(rng, base);
        const auto dx = in.values();
        Fd = Fs;
        Pd = Ps;
        const double dw = dx[0], dtau = dx[1], dtop = dx[2], dB = dx[3];

        // Central differences. A thin layer's transmission lies within 1e-8 of 1: a
        // larger step keeps its differences above the rounding (the thin form is a
        // product of three inputs, so the step's own error stays near 1e-6).
        const bool thin = c.tau < 1e-8;
        // A thin layer's differences would sit near rounding with h = 1e-6. With h = 1e-3 they
        // stay large enough, and the looser 1e-4 bound below covers the step's own error.
        const double h = thin ? 1e-3 : 1e-6;
        in.set(srt_linear::step(base, h, dx));
        const auto plus = run();
        in.set(srt_linear::step(base, -h, dx));
        const auto minus = run();
        in.set(base);
        // The last forward run is at the base point, so r holds the state that the tangent-linear
        // and adjoint calls read.
        run();
        Mat T_TL, R_TL;
        RTV_Define::Angle_Values U_TL, D_TL;
        ASSERT_EQ(rts::srt_amom_layer_tl(3, n, 1, w, tau, tau_top, r.Stream_Cosine, r.Stream_Weight, phase(Fs, n),
                                         phase(Ps, n), Bl, dw, dtau, dtop, phase(Fd, n), phase(Pd, n), dB, r, T_TL,
                                         R_TL, U_TL, D_TL),
                  SUCCESS);
        // Outputs are gathered in the same order run() returns them (T, then R, by columns, then
        // the up and down sources), so y and cd compare entry by entry.
        Fields out;
        add_block(out, T_TL, n);
        add_block(out, R_TL, n);
        out.add(U_TL(1), static_cast<std::size_t>(n)).add(D_TL(1), static_cast<std::size_t>(n));
        const auto y = out.values();
        std::vector<double> cd(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) cd[i] = (plus[i] - minus[i]) / (2 * h);
        EXPECT_LT(srt_linear::relative_max_gap(y, cd), thin ? 1e-4 : 1e-6);
        // A zero tangent-linear would pass the difference check only if the differences were zero
        // too; this rules out that empty agreement.
        EXPECT_GT(srt_linear::dot(y, y), 0.0);

        // Dot product: adjoint seeds on the outputs, adjoints of the inputs from zero.
        Mat T_AD, R_AD;
        RTV_Define::Angle_Values U_AD, D_AD;
        // The seeds are registered in the same order as the outputs, so y·y_AD pairs each output
        // with its own seed.
        Fields seeds;
        add_block(seeds, T_AD, n);
        add_block(seeds, R_AD, n);
        seeds.add(U_AD(1), static_cast<std::size_t>(n)).add(D_AD(1), static_cast<std::size_t>(n));
        seeds.randomize(rng);
        const auto y_AD = seeds.values();
        // Adjoint accumulators start at zero, as do the Fa and Pa arrays, so the results hold only
        // this call's contribution.
        double w_AD = 0.0, tau_AD = 0.0, top_AD = 0.0, B_AD = 0.0;
        std::array<double, 30> Fa{}, Pa{};
        ASSERT_EQ(rts::srt_amom_layer_ad(3, n, 1, w, tau, tau_top, r.Stream_Cosine, r.Stream_Weight, phase(Fs, n),
                                         phase(Ps, n), Bl, T_AD, R_AD, U_AD, D_AD, r, w_AD, tau_AD, top_AD,
                                         hesk::MatView<double>(Fa.data(), n, n + 1, 1, 5),
                                         hesk::MatView<double>(Pa.data(), n, n + 1, 1, 5), B_AD),
                  SUCCESS);
        // Right-hand side of the identity: dx·x_AD over the scalar inputs and every registered
        // phase element.
        double rhs = dw * w_AD + dtau * tau_AD + dtop * top_AD + dB * B_AD;
        for (int j = 1; j <= n + 1; ++j)
            for (int i = 1; i <= n; ++i) rhs += Fd[at(i, j)] * Fa[at(i, j)] + Pd[at(i, j)] * Pa[at(i, j)];
        // Near-conservative scattering has an eigenvalue near 0: rounding reaches 1e-11.
        const double lhs = srt_linear::dot(y, y_AD);
        EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-10) << lhs << " vs " << rhs;
    }
}

// ---- Adding solution ----

struct AddingCase {
    const char* name;
    double u;
    int m;
    bool sun;
};

TEST(AddingLinear, TangentLinearMatchesCentralDifferencesAndTheAdjointIsItsTranspose)
{
    const AddingCase cases[] = {
        {"thermal, sensor appended", 0.57, 0, false},
        {"thermal, sensor on a node", -1.0, 0, false},
        {"sunlit, order 0", 0.57, 0, true},
        {"sunlit, order 2", 0.57, 2, true},
        {"sunlit, order 1, on a node", -1.0, 1, true},
    };
    // Five layers: a thin one (tau 5e-9), a non-scattering one (w = 0) and scattering layers with
    // asymmetries from -0.2 to 0.7.
    constexpr int K = 5;
    std::mt19937_64 rng(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Column col(K, 3, c.u);
        // A thin layer, a non-scattering one, scattering layers of several asymmetries.
        const double tau[K] = {0.2, 5e-9, 0.6, 0.3, 1.2};
        const double w[K] = {0.9, 0.7, 0.0, 0.5, 0.95};
        const double g[K] = {0.7, 0.1, 0.3, -0.2, 0.5};
        for (int k = 1; k <= K; ++k) col.set_layer(k, tau[k - 1], w[k - 1], henyey_greenstein(g[k - 1], 6));
        col.sun(c.sun);
        col.order(c.m);
        const int n = col.n();
        auto& r = col.rtv;
        auto& sc = col.sc;
        auto& sfc = col.sfc;
        // Layer and surface Planck radiances only at order 0, matching the thermal source's
        // azimuth independence.
        for (int k = 1; k <= K; ++k) r.Layer_Planck_Radiance(k) = c.m == 0 ? 1.0 + 0.1 * k : 0.0;
        r.Surface_Planck_Radiance = c.m == 0 ? 1.9 : 0.0;
        for (int i = 1; i <= n; ++i) {
            sfc.Emissivity(i, 1) = 0.8 + 0.02 * i;
            sfc.Direct_Reflectivity(i, 1) = 0.03 * i;
            for (int j = 1; j <= n; ++j) sfc.Reflectivity(i, 1, j, 1) = 0.02 + 0.01 * i * j;
        }
        const double B_cos = 0.07;

        // The inputs as one vector: Planck radiances, the layer optics, the surface optics
        // and the phase matrices of the scattering layers, from the records given.
        const auto inputs = [&](RTV_Define::Level_Values& B, double& Bs, SRT_AtmScatter_Define::SRT_AtmScatter& o,
                                adding_test::SRT_SfcOptics& f, hesk::Array<double, 3>& F,
                                hesk::Array<double, 3>& P) {
            Fields x;
            for (int k = 1; k <= K; ++k) x.add(B(k));
            if (c.m == 0) x.add(Bs);
            x.add(o.Optical_Depth).add(o.Single_Scatter_Albedo);
            for (int i = 1; i <= n; ++i) {
                x.add(f.Emissivity(i, 1)).add(f.Direct_Reflectivity(i, 1));
                for (int j = 1; j <= n; ++j) x.add(f.Reflectivity(i, 1, j, 1));
            }
            for (int k = 1; k <= K; ++k)
                if (w[k - 1] > 0.0)
                    for (int j = 1; j <= n + 1; ++j)
                        x.add(F(1, j, k), static_cast<std::size_t>(n)).add(P(1, j, k), static_cast<std::size_t>(n));
            return x;
        };
        // Records of the perturbations and of the adjoints.
        struct Linear {
            RTV_Define::Level_Values B;
            double Bs = 0.0;
            SRT_AtmScatter_Define::SRT_AtmScatter sc;
            adding_test::SRT_SfcOptics sfc;
            hesk::Array<double, 3> F, P;
        };
        // Builds a perturbation or adjoint record with the same shapes as the base column: layer
        // optics from a fresh column, surface optics for 5 angles, and 5-by-6-by-K phase stores.
        const auto linear = [&]() {
            Linear l;
            l.sc = adding_test::Column(K, 3, c.u).sc;
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, l.sfc);
            l.F.allocate(5, 6, K);
            l.P.allocate(5, 6, K);
            return l;
        };
        Fields in = inputs(r.Layer_Planck_Radiance, r.Surface_Planck_Radiance, sc, sfc, r.Phase_Forward, r.Phase_Backward);
        const auto base = in.values();

        Linear tl = linear();
        Fields d = inputs(tl.B, tl.Bs, tl.sc, tl.sfc, tl.F, tl.P);
        // The random perturbation is written into the tl record, sized relative to the base
        // values.
        d.randomize_relative(rng, base);
        const auto dx = d.values();

        // The test output is the radiance at level index 0 for the first n angles.
        const auto run = [&]() {
            EXPECT_EQ(rts::srt_ada(K, sc, B_cos, sfc, r), SUCCESS);
            std::vector<double> y;
            for (int i = 1; i <= n; ++i) y.push_back(r.Level_Radiance(i, 0));
            return y;
        };
        const double h = 1e-6;
        in.set(srt_linear::step(base, h, dx));
        const auto plus = run();
        in.set(srt_linear::step(base, -h, dx));
        const auto minus = run();
        in.set(base);
        // Reruns at base so r holds the base solution for srt_ada_tl and srt_ada_ad.
        run();

        RTV_Define::Angle_Values y_TL;
        ASSERT_EQ(rts::srt_ada_tl(K, sc, B_cos, sfc, r, tl.B, tl.Bs, tl.sc, tl.sfc, tl.F, tl.P, y_TL), SUCCESS);
        std::vector<double> y(y_TL.v.begin(), y_TL.v.begin() + n), cd(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < cd.size(); ++i) cd[i] = (plus[i] - minus[i]) / (2 * h);
        EXPECT_LT(srt_linear::relative_max_gap(y, cd), 1e-6);

        // The adjoint: per-angle seeds, adjoints of the inputs from zero.
        RTV_Define::Angle_Values seed;
        for (int i = 1; i <= n; ++i) seed(i) = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        // The seed is copied first because srt_ada_ad zeroes it, as the next check confirms for
        // all 5 slots.
        const std::vector<double> y_AD(seed.v.begin(), seed.v.begin() + n);
        Linear ad = linear();
        ASSERT_EQ(rts::srt_ada_ad(K, sc, B_cos, sfc, r, seed, ad.B, ad.Bs, ad.sc, ad.sfc, ad.F, ad.P), SUCCESS);
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(seed(i), 0.0);
        Fields a = inputs(ad.B, ad.Bs, ad.sc, ad.sfc, ad.F, ad.P);
        const double lhs = srt_linear::dot(y, y_AD), rhs = srt_linear::dot(dx, a.values());
        EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-11) << lhs << " vs " << rhs;
        // The non-scattering layer's phase adjoints stay 0.
        EXPECT_EQ(ad.F(1, 1, 3), 0.0);
        EXPECT_EQ(ad.sc.Single_Scatter_Albedo(3), 0.0);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
