#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "HeskMod_Bayesian/HeskBayesian.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using HeskPixel::PixelData;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A pixel with nchan channels, nstate background states and the two classes.
PixelData make_pixel(int nchan, int nstate)
{
    PixelData p;
    p.NChan = nchan;
    p.NState = nstate;
    p.NClass = 2;
    p.H.allocate(nstate, nchan);
    p.B.allocate(nstate, nstate);
    p.R.allocate(nchan, nchan);
    p.S.allocate(nchan, nchan);
    for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->allocate(2);
    return p;
}

// Independent Gaussian density: S from its definition, then a Cholesky factor S = L L^T;
// q = |L^-1 dy|^2 and det S = prod L_ii^2.
struct Gauss {
    std::vector<double> S;  // column-major n x n
    double det = 0.0;
    double density = 0.0;
};

Gauss reference_density(const PixelData& p, const std::vector<int>& spectral_chans, const std::vector<double>& dy)
{
    const int n = static_cast<int>(spectral_chans.size());
    Gauss g;
    g.S.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = p.R(spectral_chans[i], spectral_chans[j]);
            for (int k = 1; k <= p.NState; ++k)
                for (int l = 1; l <= p.NState; ++l) s += p.H(k, spectral_chans[i]) * p.B(k, l) * p.H(l, spectral_chans[j]);
            g.S[static_cast<std::size_t>(i + j * n)] = s;
        }
    std::vector<double> L(static_cast<std::size_t>(n * n), 0.0);
    auto at = [n](int i, int j) { return static_cast<std::size_t>(i + j * n); };
    for (int j = 0; j < n; ++j) {
        double d = g.S[at(j, j)];
        for (int k = 0; k < j; ++k) d -= L[at(j, k)] * L[at(j, k)];
        L[at(j, j)] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = g.S[at(i, j)];
            for (int k = 0; k < j; ++k) s -= L[at(i, k)] * L[at(j, k)];
            L[at(i, j)] = s / L[at(j, j)];
        }
    }
    std::vector<double> z(static_cast<std::size_t>(n));
    double q = 0.0;
    g.det = 1.0;
    for (int i = 0; i < n; ++i) {
        double s = dy[static_cast<std::size_t>(i)];
        for (int k = 0; k < i; ++k) s -= L[at(i, k)] * z[static_cast<std::size_t>(k)];
        z[static_cast<std::size_t>(i)] = s / L[at(i, i)];
        q += z[static_cast<std::size_t>(i)] * z[static_cast<std::size_t>(i)];
        g.det *= L[at(i, i)] * L[at(i, i)];
    }
    g.density = std::exp(-q / 2.0) / std::sqrt(std::pow(kTwoPi, n) * g.det);
    return g;
}

// Fill H, B, R and the observed-minus-background vector with distinct, well-conditioned values.
void fill_pixel(PixelData& p, double dy_scale)
{
    for (int j = 1; j <= p.NChan; ++j) {
        for (int k = 1; k <= p.NState; ++k) p.H(k, j) = 0.3 + 0.1 * k - 0.07 * j + 0.02 * k * j;
        for (int i = 1; i <= p.NChan; ++i) p.R(i, j) = (i == j) ? 0.3 + 0.05 * j : 0.01 * (i + j);
        p.ObsMinusBkg(j) = dy_scale * (0.4 * j - 1.1);
    }
    for (int k = 1; k <= p.NState; ++k)
        for (int l = 1; l <= p.NState; ++l) p.B(k, l) = (k == l) ? 1.0 + 0.5 * k : 0.2;
}

using Bayesian = hesk_test::LogTest;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

TEST_F(Bayesian, ClearSpectralDensityIsTheMultivariateGaussianOfTheSpectralChannels)
{
    // Spectral channels picked out of the channel list in another order, so a mix-up of
    // positions and spectral indices shows; sizes cover the scalar case, the closed-form
    // inverses and the LU path.
    const std::vector<std::vector<int>> selections = {{4}, {3, 1}, {2, 5, 1}, {6, 2, 4, 1}, {5, 2, 6, 1, 3}, {1, 2, 3, 4, 5, 6}};
    for (const auto& spectral_chans : selections) {
        SCOPED_TRACE(spectral_chans.size());
        PixelData p = make_pixel(6, 3);
        fill_pixel(p, 1.0);
        p.NSpec = static_cast<int>(spectral_chans.size());
        std::vector<double> dy;
        for (std::size_t i = 0; i < spectral_chans.size(); ++i) {
            p.Spec_Chan(static_cast<int>(i + 1)) = spectral_chans[i];
            dy.push_back(p.ObsMinusBkg(spectral_chans[i]));
        }
        const Gauss g = reference_density(p, spectral_chans, dy);
        std::int32_t status = -7;
        const double v = HeskBayesian::clrskypdf_spec(p, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(v, g.density, 1e-12 * g.density);
        EXPECT_NEAR(p.DetS, g.det, 1e-12 * g.det);
        const int n = static_cast<int>(spectral_chans.size());
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) EXPECT_NEAR(p.S(i, j), g.S[static_cast<std::size_t>((i - 1) + (j - 1) * n)], 1e-12);
    }
}

TEST_F(Bayesian, ClearSpectralDensityKnownValues)
{
    // One channel: S = h^T B h + R = 0.5^2 * 2 + 0.5 = 1, density N(dy = 1; 0, 1).
    PixelData p = make_pixel(2, 1);
    p.NSpec = 1;
    p.Spec_Chan(1) = 2;
    p.H(1, 2) = 0.5;
    p.B(1, 1) = 2.0;
    p.R(2, 2) = 0.5;
    p.ObsMinusBkg(2) = 1.0;
    EXPECT_NEAR(HeskBayesian::clrskypdf_spec(p), std::exp(-0.5) / std::sqrt(kTwoPi), 1e-15);

    // dy = 0 and S = I with two channels: 1 / (2 pi).
    PixelData q = make_pixel(2, 1);
    q.NSpec = 2;
    q.Spec_Chan(1) = 1;
    q.Spec_Chan(2) = 2;
    q.R(1, 1) = q.R(2, 2) = 1.0;
    EXPECT_NEAR(HeskBayesian::clrskypdf_spec(q), 0.15915494309189535, 1e-15);
    EXPECT_DOUBLE_EQ(q.DetS, 1.0);

    // dy = 0: 1 / sqrt((2 pi)^n det S) to the last bit at every size, whichever way the
    // power of the size is formed.
    for (int n = 1; n <= 5; ++n) {
        PixelData d = make_pixel(n, 1);
        d.NSpec = n;
        for (int j = 1; j <= n; ++j) {
            d.Spec_Chan(j) = j;
            d.R(j, j) = 0.3 + 0.1 * j;
        }
        const double v = HeskBayesian::clrskypdf_spec(d);
        EXPECT_EQ(v, 1.0 / std::sqrt(std::pow(kTwoPi, n) * d.DetS)) << n;
    }

    // A very large difference underflows: the floor, never 0.
    q.ObsMinusBkg(1) = 1.0e3;
    EXPECT_EQ(HeskBayesian::clrskypdf_spec(q), 1.0e-15);

    // No spectral channels: 0 with status 0.
    q.NSpec = 0;
    std::int32_t status = 5;
    EXPECT_EQ(HeskBayesian::clrskypdf_spec(q, &status), 0.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(Bayesian, SingularCovarianceGivesMinusOneAndTheWarningBlock)
{
    PixelData p = make_pixel(3, 2);  // H, B and R all zero: S = 0
    p.NSpec = 2;
    p.Spec_Chan(1) = 1;
    p.Spec_Chan(2) = 3;
    p.Pos.line = 7;
    p.Pos.elem = 12;
    std::int32_t status = 0;
    EXPECT_EQ(HeskBayesian::clrskypdf_spec(p, &status), -1.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log(),
              "  Warning : Non-invertible matrix\n"
              "            SUBROUTINE - ClrSkyPDF_Spec\n"
              "            MODULE     - HeskBayesian\n"
              "            CODE FILE  - /HeskMod_Bayesian/HeskBayesian\n"
              "            Image Pixel Coordinates: 7 12\n");
}

TEST_F(Bayesian, DuplicatedChannelIsAFailedInversionAtEverySize)
{
    // A channel listed twice makes S singular. The LU path (sizes 5 and 7) replaces the
    // zero pivot and the closed forms of sizes 4 and 6 miss a duplicate across their
    // blocks; none of them may turn that into a density. With dy = 0 a determinant near
    // zero would call the pixel almost certainly clear: it must be flagged unusable
    // with clear probability 0 instead.
    struct Case {
        int n, first, second;  // size and the two slots that hold the same channel
    } cases[] = {{2, 1, 2}, {3, 1, 3}, {4, 1, 3}, {4, 2, 4}, {5, 2, 5}, {6, 1, 4}, {6, 3, 5}, {7, 3, 7}, {7, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + ": " + std::to_string(c.first) + "," + std::to_string(c.second));
        PixelData p = make_pixel(7, 3);
        fill_pixel(p, 0.0);
        p.NSpec = c.n;
        for (int k = 1, chan = 1; k <= c.n; ++k) p.Spec_Chan(k) = (k == c.second) ? p.Spec_Chan(c.first) : chan++;
        p.Flags = 32;
        p.Prior(1) = p.Prior(2) = 0.5;
        p.PDF_Spec(2) = 0.01;
        p.PDF_Text(1) = p.PDF_Text(2) = 1.0;
        std::int32_t status = 0;
        p.PDF_Spec(1) = HeskBayesian::clrskypdf_spec(p, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(p.PDF_Spec(1), -1.0);
        HeskBayesian::bayesianclassifier(p);
        EXPECT_EQ(p.Flags, 32 | 4);
        EXPECT_EQ(p.Prob_Spec(1), 0.0);
        EXPECT_EQ(p.Prob(1), 0.0);
        EXPECT_NE(log().find("  Warning : Non-invertible matrix\n"), std::string::npos);
        clear_log();
    }

    // Strongly correlated but invertible channels keep their density: S = r I + c 1 1^T
    // has a determinant far below 1e-6 times its diagonal product, so its inverse is
    // checked, and passes.
    const double r = 0.01, cv = 1.0e4;
    for (int n : {4, 5}) {
        SCOPED_TRACE(n);
        PixelData p = make_pixel(n, 1);
        p.B(1, 1) = cv;
        double sum = 0.0, sum2 = 0.0;
        for (int j = 1; j <= n; ++j) {
            p.H(1, j) = 1.0;
            p.R(j, j) = r;
            p.Spec_Chan(j) = j;
            p.ObsMinusBkg(j) = 0.05 * j;
            sum += 0.05 * j;
            sum2 += 0.05 * j * 0.05 * j;
        }
        p.NSpec = n;
        // Sherman-Morrison: S^-1 = (I - c / (r + n c) 1 1^T) / r, det S = r^n (1 + n c / r).
        const double q = (sum2 - cv * sum * sum / (r + n * cv)) / r;
        const double det = std::pow(r, n) * (1.0 + n * cv / r);
        const double want = std::exp(-q / 2.0) / std::sqrt(std::pow(kTwoPi, n) * det);
        std::int32_t status = -1;
        EXPECT_NEAR(HeskBayesian::clrskypdf_spec(p, &status), want, 1e-8 * want);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(log(), "");
}

TEST_F(Bayesian, SpectralCovarianceIsSummedInTheStatedOrderAtEveryStateSize)
{
    // Two and three states, and two and three channels, take paths of their own; every
    // size must give the bits of t_k = sum_l h_i(l) B(l, k) and x = sum_k t_k h_j(k), each
    // sum from 0 in index order, and S(i, j) = x + R(c_i, c_j); and of the density from
    // that S: its inverse and determinant, q = sum_m (sum_i dy_i Sinv(i, m)) dy_m and
    // exp(-q / 2) / sqrt((2 pi)^n det S). Values with long fractions make a changed order
    // show.
    for (int nstate : {1, 2, 3, 4}) {
        for (const std::vector<int>& chans :
             std::vector<std::vector<int>>{{3}, {4, 1}, {2, 5, 1}, {5, 1, 4, 2}}) {
            SCOPED_TRACE(std::to_string(nstate) + " states, " + std::to_string(chans.size()) + " channels");
            PixelData p = make_pixel(5, nstate);
            for (int j = 1; j <= 5; ++j) {
                for (int k = 1; k <= nstate; ++k) p.H(k, j) = std::sin(1.3 * k + 0.7 * j) / 3.0;
                for (int i = 1; i <= 5; ++i) p.R(i, j) = (i == j ? 0.7 : 0.03) / (i + 2.0 * j);
                p.ObsMinusBkg(j) = 0.1 * j;
            }
            for (int k = 1; k <= nstate; ++k)
                for (int l = 1; l <= nstate; ++l) p.B(k, l) = (k == l ? 1.1 : 0.1) / (k + l + 0.3);
            const int n = static_cast<int>(chans.size());
            p.NSpec = n;
            for (int i = 1; i <= n; ++i) p.Spec_Chan(i) = chans[static_cast<std::size_t>(i - 1)];

            std::vector<double> out(static_cast<std::size_t>(n * n), -9.0);
            HeskBayesian::calc_s_matrix(p, out, n, nstate);
            std::int32_t status = -1;
            const double density = HeskBayesian::clrskypdf_spec(p, &status);
            EXPECT_EQ(status, 0);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) {
                    const int ci = chans[static_cast<std::size_t>(i - 1)], cj = chans[static_cast<std::size_t>(j - 1)];
                    // Formed in row min(i, j), from the channels of that row and of the column.
                    const int ca = chans[static_cast<std::size_t>(std::min(i, j) - 1)];
                    const int cb = chans[static_cast<std::size_t>(std::max(i, j) - 1)];
                    double x = 0.0;
                    for (int k = 1; k <= nstate; ++k) {
                        double t = 0.0;
                        for (int l = 1; l <= nstate; ++l) t += p.H(l, ca) * p.B(l, k);
                        x += t * p.H(k, cb);
                    }
                    EXPECT_EQ(out[static_cast<std::size_t>((i - 1) + (j - 1) * n)], x) << i << "," << j;
                    EXPECT_EQ(p.S(i, j), x + p.R(ci, cj)) << i << "," << j;
                }
            std::vector<double> S(static_cast<std::size_t>(n * n)), Sinv(static_cast<std::size_t>(n * n));
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) S[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = p.S(i, j);
            double det = 0.0;
            std::int32_t inverted = -1;
            HeskMatrixOps::invert(S.data(), n, Sinv.data(), det, inverted);
            ASSERT_EQ(inverted, 0);
            EXPECT_EQ(p.DetS, det);
            double q = 0.0;
            for (int m = 0; m < n; ++m) {
                double t = 0.0;
                for (int i = 0; i < n; ++i)
                    t += p.ObsMinusBkg(chans[static_cast<std::size_t>(i)]) * Sinv[static_cast<std::size_t>(i + m * n)];
                q += t * p.ObsMinusBkg(chans[static_cast<std::size_t>(m)]);
            }
            EXPECT_EQ(density, std::exp(-q / 2.0) / std::sqrt(std::pow(kTwoPi, n) * det));
        }
    }
}

TEST(BayesianWholeArray, JointPdfMatchesTheGaussianAndReturnsS)
{
    // Three channels, two states: H is states x channels.
    PixelData p = make_pixel(3, 2);
    fill_pixel(p, 0.5);
    const std::vector<int> spectral_chans = {1, 2, 3};
    const std::vector<double> dy = {p.ObsMinusBkg(1), p.ObsMinusBkg(2), p.ObsMinusBkg(3)};
    const Gauss g = reference_density(p, spectral_chans, dy);
    hesk::Array<double, 2> s_out;
    double det = 0.0;
    std::int32_t status = -1;
    const double v = HeskBayesian::joint_pdf(dy, p.B, p.H, p.R, &s_out, &det, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(v, g.density, 1e-12 * g.density);
    EXPECT_NEAR(det, g.det, 1e-12 * g.det);
    ASSERT_TRUE(s_out.allocated());
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(s_out(i, j), s_out(j, i));
            EXPECT_NEAR(s_out(i, j), g.S[static_cast<std::size_t>((i - 1) + (j - 1) * 3)], 1e-12);
        }

    hesk::Array<double, 2> zero2(2, 2), zeroH(2, 3), zeroR(3, 3);
    EXPECT_EQ(HeskBayesian::joint_pdf(dy, zero2, zeroH, zeroR, nullptr, nullptr, &status), -1.0);
    EXPECT_EQ(status, 1);

    EXPECT_NEAR(HeskBayesian::bayesprob(0.7, 0.1, 0.01), 0.07 / (0.3 * 0.01 + 0.07), 1e-15);
}

TEST_F(Bayesian, ClassifierFollowsBayesTheorem)
{
    struct Case {
        double prior[2], spectral[2], text[2];
        double want_spec1, want_text1, want_total1;  // printed values, 4 decimals
        bool replaced;                              // total set to the spectral set
    } cases[] = {
        {{0.7, 0.3}, {0.1, 0.01}, {0.2, 0.4}, 0.9589, 0.5385, 0.9211, false},
        {{0.5, 0.5}, {0.01, 0.03}, {0.9, 0.1}, 0.25, 0.9, 0.25, true},
        // Spectral clear probability exactly 0.5 never triggers the replacement.
        {{0.5, 0.5}, {0.1, 0.1}, {0.9, 0.1}, 0.5, 0.9, 0.9, false},
        // Texture lowers a spectral clear probability that is above one half.
        {{0.6, 0.4}, {0.3, 0.1}, {0.01, 0.5}, 0.8182, 0.0291, 0.0826, false},
    };
    for (const auto& c : cases) {
        PixelData p = make_pixel(1, 1);
        p.Flags = 32;
        for (int k = 1; k <= 2; ++k) {
            p.Prior(k) = c.prior[k - 1];
            p.PDF_Spec(k) = c.spectral[k - 1];
            p.PDF_Text(k) = c.text[k - 1];
        }
        EXPECT_EQ(HeskBayesian::bayesianclassifier(p), 0);
        // Independent posteriors from the theorem.
        const double s1 = c.prior[0] * c.spectral[0], s2 = c.prior[1] * c.spectral[1];
        const double t1 = c.prior[0] * c.text[0], t2 = c.prior[1] * c.text[1];
        const double a1 = s1 * c.text[0], a2 = s2 * c.text[1];
        const double total1 = c.replaced ? s1 / (s1 + s2) : a1 / (a1 + a2);
        EXPECT_NEAR(p.Prob_Spec(1), s1 / (s1 + s2), 1e-15);
        EXPECT_NEAR(p.Prob_Text(1), t1 / (t1 + t2), 1e-15);
        EXPECT_NEAR(p.Prob(1), total1, 1e-15);
        EXPECT_NEAR(p.Prob_Spec(1), c.want_spec1, 5e-5);
        EXPECT_NEAR(p.Prob_Text(1), c.want_text1, 5e-5);
        EXPECT_NEAR(p.Prob(1), c.want_total1, 5e-5);
        for (auto* v : {&p.Prob, &p.Prob_Spec, &p.Prob_Text}) EXPECT_NEAR((*v)(1) + (*v)(2), 1.0, 1e-15);
        EXPECT_EQ(p.Flags, 32);
    }
}

TEST_F(Bayesian, TwoClassesGiveTheBitsOfTheGeneralClassCount)
{
    // Two classes take a path of their own. A third class with nothing in it adds an
    // exact 0 to every sum, so the general path must give the same bits for the first two,
    // the same flag and the same choice of the spectral set as the total.
    constexpr double inf = HUGE_VAL;
    struct Case {
        double prior1, spectral[2], text[2];
    } cases[] = {
        {0.3141592, {0.1234567, 0.0345678}, {0.7071068, 0.1732051}},  // usable
        {0.3141592, {-1.0, 0.02}, {0.7071068, 0.1732051}},            // singular S: unusable
        {0.5, {0.01, 0.03}, {0.9, 0.1}},                              // the spectral set replaces the total
        {0.5, {0.1, 0.1}, {0.9, 0.1}},                                // spectral exactly one half
        {0.1, {1.0e-15, 2.0e-3}, {3.0e-5, 3.0e-5}},                   // floors of the densities
        {0.5, {0.0, 0.0}, {0.3, 0.1}},                                // nothing to normalise
        {0.5, {0.1, 0.02}, {0.0, 0.0}},
        {0.5, {-0.0, 0.02}, {0.3, -0.0}},                             // negative zeros are usable
        {0.5, {-1.0e-3, 0.5}, {0.3, 0.1}},                            // a negative value, a positive sum
        {0.5, {0.1, 0.02}, {-inf, inf}},
        {0.5, {NAN, 0.02}, {0.3, 0.1}},
        {0.5, {0.1, 0.02}, {0.3, NAN}},
        {0.5, {inf, 0.02}, {0.3, 0.1}},
        {0.5, {0.1, 0.02}, {0.3, inf}},
        {0.5, {1.0e300, 1.0e300}, {0.3, 0.1}},                        // a sum that overflows
        {0.5, {1.0e-300, 1.0e-300}, {1.0e-300, 1.0e-300}},            // products that underflow
        {0.5, {4.9e-324, 0.0}, {0.3, 0.1}},                           // a reciprocal that overflows
        {NAN, {0.1, 0.02}, {0.3, 0.1}},
    };
    for (const auto& c : cases) {
        PixelData two = make_pixel(1, 1), three = make_pixel(1, 1);
        for (auto* v : {&three.Prior, &three.PDF_Spec, &three.PDF_Text, &three.Prob, &three.Prob_Spec,
                        &three.Prob_Text})
            v->allocate(3);
        for (PixelData* p : {&two, &three}) {
            p->Flags = 32;
            p->Prior(1) = c.prior1;
            p->Prior(2) = 1.0 - c.prior1;
            p->PDF_Spec(1) = c.spectral[0];
            p->PDF_Spec(2) = c.spectral[1];
            p->PDF_Text(1) = c.text[0];
            p->PDF_Text(2) = c.text[1];
        }
        three.Prior(3) = three.PDF_Spec(3) = three.PDF_Text(3) = 0.0;
        HeskBayesian::bayesianclassifier(two);
        HeskBayesian::bayesianclassifier(three);
        const std::string what = std::to_string(c.spectral[0]) + " " + std::to_string(c.text[1]);
        EXPECT_EQ(two.Flags, three.Flags) << what;
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(bits(two.Prob(k)), bits(three.Prob(k))) << what << " " << k;
            EXPECT_EQ(bits(two.Prob_Spec(k)), bits(three.Prob_Spec(k))) << what << " " << k;
            EXPECT_EQ(bits(two.Prob_Text(k)), bits(three.Prob_Text(k))) << what << " " << k;
        }
    }
}

TEST_F(Bayesian, ClearDensityAndClassesInOneStepGiveTheBitsOfTheTwoSteps)
{
    // The one step hands the clear spectral density to the classifier in a register and
    // takes the class vectors found once; it must leave the pixel, the flags and the log
    // exactly as the density stored in PDF_Spec(1) and the classifier after it do, S and
    // its determinant apart, which it leaves as they were: at the fixed sizes and the
    // general ones, for an S that cannot be inverted, a density at its floor, departures
    // that are not numbers, and a record of three classes.
    struct Case {
        int nspec, nstate;
        double dy_scale;
        bool singular;
    } cases[] = {
        {2, 2, 1.0, false}, {3, 2, 1.0, false}, {2, 2, 60.0, false}, {3, 2, NAN, false}, {2, 2, 1.0, true},
        {3, 2, 1.0, true},  {1, 2, 1.0, false}, {4, 2, 1.0, false},  {2, 3, 1.0, false}, {0, 2, 1.0, false},
    };
    const int order[4] = {4, 1, 3, 2};
    for (const auto& c : cases)
        for (int classes : {2, 3}) {
            const std::string what = std::to_string(c.nspec) + " " + std::to_string(c.nstate) + " " +
                                     std::to_string(c.dy_scale) + " " + std::to_string(c.singular) + " " +
                                     std::to_string(classes);
            PixelData two_steps = make_pixel(4, c.nstate);
            if (!c.singular) fill_pixel(two_steps, c.dy_scale);
            two_steps.NSpec = c.nspec;
            for (int i = 1; i <= c.nspec; ++i) two_steps.Spec_Chan(i) = order[i - 1];
            for (auto* v : {&two_steps.Prior, &two_steps.PDF_Spec, &two_steps.PDF_Text, &two_steps.Prob,
                            &two_steps.Prob_Spec, &two_steps.Prob_Text})
                if (classes == 3) v->allocate(3);
            for (int k = 1; k <= classes; ++k) {
                two_steps.Prior(k) = k == 1 ? 0.3 : 0.7 / (classes - 1);
                two_steps.PDF_Spec(k) = 0.02 * k;
                two_steps.PDF_Text(k) = 0.5 / k;
            }
            two_steps.Flags = 32;
            two_steps.Pos = {7, 12};
            two_steps.DetS = -3.0;
            for (int j = 1; j <= 4; ++j)
                for (int i = 1; i <= 4; ++i) two_steps.S(i, j) = -5.0;
            PixelData one_step = two_steps;

            two_steps.PDF_Spec(1) = HeskBayesian::clrskypdf_spec(two_steps);
            HeskBayesian::bayesianclassifier(two_steps);
            const std::string two_steps_log = log();
            clear_log();
            HeskBayesian::clear_density_and_classes(one_step, HeskBayesian::class_vectors(one_step));
            EXPECT_EQ(log(), two_steps_log) << what;
            clear_log();

            EXPECT_EQ(one_step.Flags, two_steps.Flags) << what;
            EXPECT_EQ(one_step.DetS, -3.0) << what;
            for (int j = 1; j <= 4; ++j)
                for (int i = 1; i <= 4; ++i) EXPECT_EQ(one_step.S(i, j), -5.0) << what;
            for (int k = 1; k <= classes; ++k)
                for (auto v : {&PixelData::PDF_Spec, &PixelData::Prob, &PixelData::Prob_Spec, &PixelData::Prob_Text})
                    EXPECT_EQ(bits((one_step.*v)(k)), bits((two_steps.*v)(k))) << what << " " << k;
        }
}

TEST(BayesianClassVectors, OnlyTwoClassesFromOneLowerBoundHaveThem)
{
    PixelData p;
    for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->allocate(2);
    const HeskBayesian::ClassVectors v = HeskBayesian::class_vectors(p);
    EXPECT_EQ(v.prior, &p.Prior(1));
    EXPECT_EQ(v.pdf_spec, &p.PDF_Spec(1));
    EXPECT_EQ(v.pdf_text, &p.PDF_Text(1));
    EXPECT_EQ(v.prob, &p.Prob(1));
    EXPECT_EQ(v.prob_spec, &p.Prob_Spec(1));
    EXPECT_EQ(v.prob_text, &p.Prob_Text(1));
    EXPECT_TRUE(v.from_one);

    // Two classes from another lower bound, the same for all: the vectors, not from 1.
    PixelData z;
    for (auto* a : {&z.Prior, &z.PDF_Spec, &z.PDF_Text, &z.Prob, &z.Prob_Spec, &z.Prob_Text})
        a->allocate_bounds({0}, {1});
    EXPECT_EQ(HeskBayesian::class_vectors(z).prior, &z.Prior(0));
    EXPECT_FALSE(HeskBayesian::class_vectors(z).from_one);

    // Any vector of another length or lower bound, or not allocated, leaves them all null.
    for (auto member : {&PixelData::Prior, &PixelData::PDF_Spec, &PixelData::PDF_Text, &PixelData::Prob,
                        &PixelData::Prob_Spec, &PixelData::Prob_Text})
        for (int shape = 0; shape < 3; ++shape) {
            PixelData q = p;
            if (shape == 0) (q.*member).allocate(3);
            if (shape == 1) (q.*member).deallocate();
            if (shape == 2) (q.*member).allocate_bounds({0}, {1});
            EXPECT_EQ(HeskBayesian::class_vectors(q).prior, nullptr) << shape;
        }
}

TEST_F(Bayesian, ClassifierKeepsProbabilitiesInRangeAndFlagsUnusablePixels)
{
    struct Case {
        double spectral[2], text[2];
        bool spec_bad, text_bad;
    } cases[] = {
        {{-1.0, 0.02}, {0.3, 0.1}, true, false},  // clear density of a singular S
        {{0.0, 0.0}, {0.3, 0.1}, true, false},    // every spectral density 0
        {{0.1, 0.02}, {0.0, 0.0}, false, true},   // every textural density 0
        {{NAN, 0.02}, {0.3, 0.1}, true, false},
    };
    for (const auto& c : cases) {
        PixelData p = make_pixel(1, 1);
        p.Flags = 64;
        for (int k = 1; k <= 2; ++k) {
            p.Prior(k) = 0.5;
            p.PDF_Spec(k) = c.spectral[k - 1];
            p.PDF_Text(k) = c.text[k - 1];
        }
        HeskBayesian::bayesianclassifier(p);
        EXPECT_EQ(p.Flags, 64 | 4);
        for (auto* v : {&p.Prob, &p.Prob_Spec, &p.Prob_Text})
            for (int k = 1; k <= 2; ++k) {
                EXPECT_GE((*v)(k), 0.0);
                EXPECT_LE((*v)(k), 1.0);
            }
        // An unusable set reads as certainly cloudy; the total follows it.
        if (c.spec_bad) {
            EXPECT_EQ(p.Prob_Spec(1), 0.0);
        }
        if (c.text_bad) {
            EXPECT_EQ(p.Prob_Text(1), 0.0);
        } else {
            EXPECT_NEAR(p.Prob_Text(1), 0.75, 1e-15);
        }
        EXPECT_EQ(p.Prob(1), 0.0);
        EXPECT_EQ(p.Prob(2), 1.0);
    }
}

}  // namespace HESK_TEST_FILE
