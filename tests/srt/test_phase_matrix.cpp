// Phase matrices of the scattering layers: each azimuth order's matrices against the
// Fourier component of the phase function, integrated here over azimuth from the
// Legendre series; order 0 floored and normalised so that every stream conserves
// energy; layers that do not scatter and columns not in use left alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

constexpr double kSentinel = -777.0;
constexpr int kLayers = 4;
constexpr int kTerms = 6;

// Ordinary Legendre polynomial of degree l by Bonnet's recurrence.
double legendre(int l, double x)
{
    double p0 = 1.0, p1 = x;
    if (l == 0) return p0;
    for (int k = 1; k < l; ++k) {
        const double p2 = ((2 * k + 1) * x * p1 - k * p0) / (k + 1);
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// (1 / 2 pi) times the integral over azimuth of p(cos Theta) cos(m phi), where p is the
// series sum_{l < L} beta_l P_l and Theta the angle between directions of cosines mu1
// and mu2 (mu2 negated for the opposite hemisphere). The integrand is a trigonometric
// polynomial of low degree, which the rectangle rule on 128 points integrates exactly.
double azimuth_component(const std::vector<double>& beta, int m, double mu1, double mu2)
{
    constexpr int kN = 128;
    const double s = std::sqrt((1 - mu1 * mu1) * (1 - mu2 * mu2));
    double sum = 0.0;
    for (int k = 0; k < kN; ++k) {
        const double phi = 2 * std::numbers::pi * k / kN;
        const double c = mu1 * mu2 + s * std::cos(phi);
        double p = 0.0;
        for (std::size_t l = 0; l < beta.size(); ++l) p += beta[l] * legendre(static_cast<int>(l), c);
        sum += p * std::cos(m * phi);
    }
    return sum / kN;
}

struct ScatterColumn {
    RTV_Define::RTV rtv;
    SRT_AtmScatter_Define::SRT_AtmScatter sc;
    std::vector<std::vector<double>> beta;  // per layer, degrees 0..L-1
    std::vector<double> mu;                 // directions 1..n_Angles+1 (0-based here)

    // Four streams, the sensor angle appended, the sun at cosine 0.45; layers 1 and 3
    // scatter (coefficients of two asymmetric phase functions, a large degree-6
    // coefficient that must not enter), layer 2 sits exactly at the threshold, layer 4
    // does not scatter.
    explicit ScatterColumn(int solar_flag)
    {
        RTV_Define::rtv_create(rtv, 5, kTerms, kLayers);
        rtv.n_Layers = kLayers;
        rtv.n_Streams = 4;
        rtv.n_Angles = 5;
        rtv.Solar_Flag = solar_flag;
        rtv.Cos_Solar_Zenith = 0.45;
        std::array<double, 4> x, w;
        SRT_Utility::double_gauss_quadrature(4, x, w);
        for (int i = 1; i <= 4; ++i) {
            rtv.Stream_Cosine(i) = x[static_cast<std::size_t>(i - 1)];
            rtv.Stream_Weight(i) = w[static_cast<std::size_t>(i - 1)];
        }
        rtv.Stream_Cosine(5) = 0.62;
        rtv.Stream_Weight(5) = 0.0;
        for (int j = 1; j <= 5; ++j) mu.push_back(rtv.Stream_Cosine(j));
        mu.push_back(rtv.Cos_Solar_Zenith);

        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, kTerms, 1, sc);
        sc.n_Legendre_Terms = kTerms;
        const double albedo[kLayers] = {0.5, 1.0e-10, 0.9, 0.0};
        const double g[kLayers] = {0.7, 0.4, -0.3, 0.2};
        for (int k = 1; k <= kLayers; ++k) {
            sc.Single_Scatter_Albedo(k) = albedo[k - 1];
            std::vector<double> b;
            for (int l = 0; l < kTerms; ++l) {
                b.push_back((2 * l + 1) * std::pow(g[k - 1], l));
                sc.Phase_Coefficient(l, 1, k) = b.back();
            }
            sc.Phase_Coefficient(kTerms, 1, k) = 99.0;
            beta.push_back(b);
        }
        fill_sentinels();
    }

    void fill_sentinels()
    {
        rtv.Phase_Forward.fill(kSentinel);
        rtv.Phase_Backward.fill(kSentinel);
        rtv.Phase_Forward_Raw.fill(kSentinel);
        rtv.Phase_Backward_Raw.fill(kSentinel);
        rtv.Legendre_Function.fill(kSentinel);
    }
};

bool scatters(int k) { return k == 1 || k == 3; }

}  // namespace

// Orders 0, 1, 2 and 6 (above the last degree in use, so the sums are empty), with the
// sun's column: raw matrices equal the azimuth components; above order 0 the matrices
// in use are the raw ones; at order 0 every stream's row conserves energy over the
// quadrature, both blocks are symmetric, and the sun's column is the raw one. Legendre
// rows below the order and the layers that do not scatter are not written.
TEST(PhaseMatrix, AzimuthComponentsAndNormalisation)
{
    ScatterColumn s(1);
    auto& r = s.rtv;
    for (const int m : {2, 1, 6, 0}) {
        SCOPED_TRACE("order " + std::to_string(m));
        s.fill_sentinels();
        r.Azimuth_Order = m;
        ASSERT_EQ(SRT_RTSolution::srt_phase_matrix(s.sc, r), Message_Handler::SUCCESS);
        for (int j = 1; j <= 6; ++j)
            for (int l = 0; l < std::min(m, kTerms + 1); ++l) EXPECT_EQ(r.Legendre_Function(l, j), kSentinel);
        for (int k = 1; k <= kLayers; ++k) {
            for (int j = 1; j <= 6; ++j) {
                for (int i = 1; i <= 5; ++i) {
                    if (!scatters(k)) {
                        EXPECT_EQ(r.Phase_Forward_Raw(i, j, k), kSentinel);
                        EXPECT_EQ(r.Phase_Backward(i, j, k), kSentinel);
                        continue;
                    }
                    const auto& b = s.beta[static_cast<std::size_t>(k - 1)];
                    const double mu_i = s.mu[static_cast<std::size_t>(i - 1)];
                    const double mu_j = s.mu[static_cast<std::size_t>(j - 1)];
                    const double f = azimuth_component(b, m, mu_i, mu_j);
                    const double bk = azimuth_component(b, m, mu_i, -mu_j);
                    // The Legendre recurrence takes its square roots in single precision.
                    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k));
                    EXPECT_NEAR(r.Phase_Forward_Raw(i, j, k), f, 2e-6 * (1 + std::fabs(f)));
                    EXPECT_NEAR(r.Phase_Backward_Raw(i, j, k), bk, 2e-6 * (1 + std::fabs(bk)));
                    if (m > 0 || j == 6) {
                        const double floor_f = m == 0 && !(r.Phase_Forward_Raw(i, j, k) >= 0) ? 1e-7 : 0.0;
                        const double floor_b = m == 0 && !(r.Phase_Backward_Raw(i, j, k) >= 0) ? 1e-7 : 0.0;
                        EXPECT_EQ(r.Phase_Forward(i, j, k), floor_f ? floor_f : r.Phase_Forward_Raw(i, j, k));
                        EXPECT_EQ(r.Phase_Backward(i, j, k), floor_b ? floor_b : r.Phase_Backward_Raw(i, j, k));
                    }
                }
            }
            if (m != 0 || !scatters(k)) continue;
            for (int i = 1; i <= 4; ++i) {
                double sum = 0.0;
                for (int j = 1; j <= 5; ++j)
                    sum += (r.Phase_Forward(i, j, k) + r.Phase_Backward(i, j, k)) * r.Stream_Weight(j);
                EXPECT_NEAR(sum, 1.0, 1e-14) << "row " << i << " layer " << k;
            }
            for (int i = 1; i <= 5; ++i)
                for (int j = 1; j <= 5; ++j) {
                    EXPECT_EQ(r.Phase_Forward(i, j, k), r.Phase_Forward(j, i, k));
                    EXPECT_EQ(r.Phase_Backward(i, j, k), r.Phase_Backward(j, i, k));
                }
        }
    }
}

// Without the sun, its column of the Legendre table and of every phase array stays.
TEST(PhaseMatrix, NoSunLeavesItsColumn)
{
    ScatterColumn s(0);
    for (const int m : {0, 3}) {
        s.fill_sentinels();
        s.rtv.Azimuth_Order = m;
        ASSERT_EQ(SRT_RTSolution::srt_phase_matrix(s.sc, s.rtv), Message_Handler::SUCCESS);
        for (int l = 0; l <= kTerms; ++l) EXPECT_EQ(s.rtv.Legendre_Function(l, 6), kSentinel);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(s.rtv.Phase_Forward(i, 6, 1), kSentinel);
            EXPECT_EQ(s.rtv.Phase_Backward_Raw(i, 6, 3), kSentinel);
            EXPECT_NE(s.rtv.Phase_Forward(i, 5, 1), kSentinel);
        }
    }
}

// At order 0 a negative raw value (a series that dips below 0 towards the sun) is
// stored as 1e-7 while the raw array keeps it; a coefficient that is not a number gives
// floored, finite, normalised matrices.
TEST(PhaseMatrix, OrderZeroFloor)
{
    ScatterColumn s(1);
    auto& r = s.rtv;
    r.Cos_Solar_Zenith = 0.9;
    s.sc.n_Legendre_Terms = 2;  // degrees 0 and 1: 1 - 3 mu mu0 forward
    s.sc.Phase_Coefficient(0, 1, 1) = 1.0;
    s.sc.Phase_Coefficient(1, 1, 1) = -3.0;
    for (int l = 0; l <= kTerms; ++l) s.sc.Phase_Coefficient(l, 1, 3) = std::numeric_limits<double>::quiet_NaN();
    r.Azimuth_Order = 0;
    ASSERT_EQ(SRT_RTSolution::srt_phase_matrix(s.sc, r), Message_Handler::SUCCESS);
    int floored = 0;
    for (int i = 1; i <= 5; ++i) {
        const double raw = 1.0 - 3.0 * r.Stream_Cosine(i) * 0.9;
        EXPECT_NEAR(r.Phase_Forward_Raw(i, 6, 1), raw, 1e-14);
        EXPECT_EQ(r.Phase_Forward(i, 6, 1), raw < 0 ? 1e-7 : r.Phase_Forward_Raw(i, 6, 1));
        floored += raw < 0;
        EXPECT_TRUE(std::isnan(r.Phase_Forward_Raw(i, 1, 3)));
        EXPECT_EQ(r.Phase_Forward(i, 6, 3), 1e-7);
        EXPECT_EQ(r.Phase_Backward(i, 6, 3), 1e-7);
        for (int j = 1; j <= 5; ++j) EXPECT_TRUE(std::isfinite(r.Phase_Forward(i, j, 3)));
    }
    EXPECT_GE(floored, 2);
    double sum = 0.0;
    for (int j = 1; j <= 5; ++j) sum += (r.Phase_Forward(1, j, 3) + r.Phase_Backward(1, j, 3)) * r.Stream_Weight(j);
    EXPECT_NEAR(sum, 1.0, 1e-14);
}

// Counts that do not fit the work record or the layer optics: FAILURE with a message,
// nothing written.
TEST(PhaseMatrix, RefusesCountsBeyondTheRecords)
{
    struct Case {
        const char* what;
        int n_Angles, n_Layers, n_Terms, order;
    };
    const Case cases[] = {
        {"Legendre terms beyond the work record", 5, kLayers, kTerms + 1, 0},
        {"layers beyond the layer optics", 5, kLayers + 1, kTerms, 0},
        {"no angles", 0, kLayers, kTerms, 0},
        {"angles beyond the work record", 6, kLayers, kTerms, 0},
        {"negative order", 5, kLayers, kTerms, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScatterColumn s(1);
        // Layer optics with room for more terms than the work record's table.
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, kTerms + 2, 1, s.sc);
        s.sc.Single_Scatter_Albedo.fill(0.5);
        s.sc.n_Legendre_Terms = c.n_Terms;
        s.rtv.n_Angles = c.n_Angles;
        s.rtv.n_Layers = c.n_Layers;
        s.rtv.Azimuth_Order = c.order;
        srt_test::StdoutCapture out;
        EXPECT_EQ(SRT_RTSolution::srt_phase_matrix(s.sc, s.rtv), Message_Handler::FAILURE);
        ASSERT_EQ(out.lines().size(), 1u);
        EXPECT_NE(out.lines()[0].find("SRT_Phase_Matrix(FAILURE)"), std::string::npos);
        for (const double v : s.rtv.Phase_Forward) EXPECT_EQ(v, kSentinel);
        for (const double v : s.rtv.Legendre_Function) EXPECT_EQ(v, kSentinel);
    }
}

}  // namespace HESK_TEST_FILE
