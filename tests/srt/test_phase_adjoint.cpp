// Adjoint of the energy-conserving normalisation of a layer's phase matrices, against
// central differences of the normalisation itself (dot-product identity), with the
// sensor on a quadrature node and with the sensor angle appended.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt_linear_checks.hpp"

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

TEST(NormalizePhaseAdjoint, DotProductWithCentralDifferences)
{
    struct Case {
        int nA, ns;
        std::vector<double> w;
    };
    for (const Case& c : {Case{4, 4, {0.087, 0.163, 0.3, 0.45}}, Case{5, 4, {0.087, 0.163, 0.3, 0.45, 0.0}},
                          Case{3, 2, {0.4, 0.6, 0.0}}}) {
        const int KL = 2;
        RTV_Define::RTV r;
        RTV_Define::rtv_create(r, 5, 6, 3);
        ASSERT_TRUE(RTV_Define::rtv_associated(r));
        r.n_Angles = c.nA;
        r.n_Streams = c.ns;
        for (int j = 1; j <= c.nA; ++j) r.Stream_Weight(j) = c.w[static_cast<std::size_t>(j - 1)];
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

}  // namespace
