// Tangent-linear and adjoint of the energy-conserving normalisation of a layer's phase
// matrices, against central differences of the normalisation itself and against each
// other (dot-product identity), with the sensor on a quadrature node and with the
// sensor angle appended.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt_linear_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace rts = SRT_RTSolution;

// The forward and backward matrices (rows and columns 1..nA) of layer KL as one vector.
std::vector<double> phase_values(const RTV_Define::RTV& r, int nA, int KL)
{
    std::vector<double> v;
    for (int j = 1; j <= nA; ++j)
        for (int i = 1; i <= nA; ++i) {
            v.push_back(r.Phase_Forward(i, j, KL));
            v.push_back(r.Phase_Backward(i, j, KL));
        }
    return v;
}
void set_phase(RTV_Define::RTV& r, int nA, int KL, const std::vector<double>& v)
{
    std::size_t p = 0;
    for (int j = 1; j <= nA; ++j)
        for (int i = 1; i <= nA; ++i) {
            r.Phase_Forward(i, j, KL) = v[p++];
            r.Phase_Backward(i, j, KL) = v[p++];
        }
}

// Angles in use, quadrature streams (fewer: the sensor angle appended, weight 0) and weights.
struct Case {
    int nA, ns;
    std::vector<double> w;
};
const Case kCases[] = {{4, 4, {0.087, 0.163, 0.3, 0.45}}, {5, 4, {0.087, 0.163, 0.3, 0.45, 0.0}}, {3, 2, {0.4, 0.6, 0.0}}};

// A work record of three layers on the case's angles.
void make_record(RTV_Define::RTV& r, const Case& c)
{
    RTV_Define::rtv_create(r, 5, 6, 3);
    ASSERT_TRUE(RTV_Define::rtv_associated(r));
    r.n_Angles = c.nA;
    r.n_Streams = c.ns;
    for (int j = 1; j <= c.nA; ++j) r.Stream_Weight(j) = c.w[static_cast<std::size_t>(j - 1)];
}

TEST(NormalizePhaseAdjoint, DotProductWithCentralDifferences)
{
    for (const Case& c : kCases) {
        const int KL = 2;
        RTV_Define::RTV r;
        make_record(r, c);
        std::mt19937_64 rng(7u + static_cast<unsigned>(c.nA));
        std::uniform_real_distribution<double> u(0.2, 1.8), s(-1.0, 1.0);
        std::vector<double> x(static_cast<std::size_t>(2 * c.nA * c.nA)), dx(x.size()), ya(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = (i % 2 == 0 ? 1.0 : 0.3) * u(rng);
            dx[i] = s(rng);
            ya[i] = s(rng);
        }
        // Central differences of the normalisation along dx.
        auto normalised = [&](double h) {
            set_phase(r, c.nA, KL, srt_linear::step(x, h, dx));
            rts::normalize_phase(KL, r);
            return phase_values(r, c.nA, KL);
        };
        const double h = 1e-6;
        const auto dy = srt_linear::central_difference(normalised, h);

        // The adjoint at x: the forward state first, then the raw matrices as slices.
        set_phase(r, c.nA, KL, x);
        rts::Phase_Slice F, B;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                F(i, j) = r.Phase_Forward(i, j, KL);
                B(i, j) = r.Phase_Backward(i, j, KL);
            }
        rts::normalize_phase(KL, r);
        hesk::Array<double, 3> FA(c.nA, c.nA + 1, 3), BA(c.nA, c.nA + 1, 3);
        std::size_t p = 0;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                FA(i, j, KL) = ya[p++];
                BA(i, j, KL) = ya[p++];
            }
        rts::normalize_phase_ad(KL, r, F, B, FA, BA);
        std::vector<double> xa;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                xa.push_back(FA(i, j, KL));
                xa.push_back(BA(i, j, KL));
            }
        EXPECT_LT(srt_linear::relative_gap(srt_linear::dot(dy, ya), srt_linear::dot(dx, xa)), 1e-7)
            << "angles " << c.nA << " streams " << c.ns;
    }
}

// The tangent-linear against central differences and against the adjoint, in place.
TEST(NormalizePhaseTL, MatchesCentralDifferencesAndItsAdjoint)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE("angles " + std::to_string(c.nA) + " streams " + std::to_string(c.ns));
        const int KL = 2;
        RTV_Define::RTV r;
        make_record(r, c);
        std::mt19937_64 rng(11u + static_cast<unsigned>(c.nA));
        std::uniform_real_distribution<double> u(0.2, 1.8), s(-1.0, 1.0);

        // The raw matrices x and their perturbation dx, columns 1..nA.
        rts::Phase_Slice F, B, dF, dB;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                F(i, j) = u(rng);
                B(i, j) = 0.3 * u(rng);
                dF(i, j) = s(rng);
                dB(i, j) = s(rng);
            }
        const auto load = [&](double h) {
            for (int j = 1; j <= c.nA; ++j)
                for (int i = 1; i <= c.nA; ++i) {
                    r.Phase_Forward(i, j, KL) = F(i, j) + h * dF(i, j);
                    r.Phase_Backward(i, j, KL) = B(i, j) + h * dB(i, j);
                }
        };
        const auto normalised = [&](double h) {
            load(h);
            rts::normalize_phase(KL, r);
            std::vector<double> v;
            for (int j = 1; j <= c.nA; ++j)
                for (int i = 1; i <= c.nA; ++i) {
                    v.push_back(r.Phase_Forward(i, j, KL));
                    v.push_back(r.Phase_Backward(i, j, KL));
                }
            return v;
        };
        const auto cd = srt_linear::central_difference(normalised, 1e-6);

        // The tangent-linear at x.
        normalised(0.0);
        auto& FT = r.Phase_Forward_TL;
        auto& BT = r.Phase_Backward_TL;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                FT(i, j, KL) = dF(i, j);
                BT(i, j, KL) = dB(i, j);
            }
        rts::normalize_phase_tl(KL, r, F, B, FT, BT);
        std::vector<double> tl;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                tl.push_back(FT(i, j, KL));
                tl.push_back(BT(i, j, KL));
            }
        EXPECT_LT(srt_linear::relative_max_gap(tl, cd), 1e-8);

        // The adjoint from random seeds y: <TL dx, y> = <dx, AD y>.
        auto& FA = r.Phase_Forward_AD;
        auto& BA = r.Phase_Backward_AD;
        double y_dot = 0.0;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) {
                FA(i, j, KL) = s(rng);
                BA(i, j, KL) = s(rng);
                y_dot += FA(i, j, KL) * FT(i, j, KL) + BA(i, j, KL) * BT(i, j, KL);
            }
        rts::normalize_phase_ad(KL, r, F, B, FA, BA);
        double x_dot = 0.0;
        for (int j = 1; j <= c.nA; ++j)
            for (int i = 1; i <= c.nA; ++i) x_dot += FA(i, j, KL) * dF(i, j) + BA(i, j, KL) * dB(i, j);
        EXPECT_LT(srt_linear::relative_gap(y_dot, x_dot), 1e-12);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
