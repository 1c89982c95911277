#include "srt/SRT_RTSolution.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace SRT_RTSolution {

namespace {

constexpr std::string_view kVersion = "SRT_RTSolution 1.0";

// 2 pi 1e-4: turns wavenumber (cm^-1) x radius (micrometres) into the size parameter.
constexpr double kSizeFactor = 0.0006283185307179586;

template <typename A>
double largest(const A& a, double r)
{
    for (const double x : a) r = std::max(r, x);
    return r;
}

}  // namespace

std::int32_t srt_compute_nstreams(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                  const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                  std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution)
{
    RTSolution.n_Total_Streams = 0;
    RTSolution.Scattering_Flag = false;
    if (Atmosphere.n_Clouds == 0 && Atmosphere.n_Aerosols == 0) return 0;

    double r = 0.0;
    for (std::int32_t n = 1; n <= Atmosphere.n_Clouds; ++n) r = largest(Atmosphere.Cloud(n).Effective_Radius, r);
    for (std::int32_t n = 1; n <= Atmosphere.n_Aerosols; ++n) r = largest(Atmosphere.Aerosol(n).Effective_Radius, r);

    const double q = Coeffs.sc(SensorIndex).Wavenumber(ChannelIndex) * r * kSizeFactor;
    // Written so that a q that is not a number takes the smallest count.
    std::int32_t n_Streams = 2;
    if (q >= 1.0)
        n_Streams = 6;
    else if (q >= 0.01)
        n_Streams = 4;

    RTSolution.Scattering_Flag = true;
    RTSolution.n_Total_Streams = n_Streams + 2;
    return n_Streams;
}

void normalize_phase(std::int32_t KL, RTV_Define::RTV& RTV)
{
    const std::int32_t nA = RTV.n_Angles;
    const std::int32_t ns = RTV.n_Streams;
    auto& F = RTV.Phase_Forward;
    auto& B = RTV.Phase_Backward;
    auto& norm = RTV.Phase_Norm;
    auto& partial = RTV.Phase_Partial_Sum;
    const auto& w = RTV.Stream_Weight;

    partial(0, KL) = 0.0;
    for (std::int32_t k = 1; k <= ns; ++k) {
        double s = 0.0;
        for (std::int32_t j = k; j <= nA; ++j) s += (F(k, j, KL) + B(k, j, KL)) * w(j);
        norm(k, KL) = s;
        const double left = 1.0 - partial(k - 1, KL);
        for (std::int32_t j = k; j <= nA; ++j) {
            F(k, j, KL) = F(k, j, KL) / norm(k, KL) * left;
            B(k, j, KL) = B(k, j, KL) / norm(k, KL) * left;
        }
        partial(k, KL) = 0.0;
        if (k < nA) {
            for (std::int32_t j = k + 1; j <= nA; ++j) {
                F(j, k, KL) = F(k, j, KL);
                B(j, k, KL) = B(k, j, KL);
            }
            double p = 0.0;
            for (std::int32_t i = 1; i <= k; ++i) p += (F(k + 1, i, KL) + B(k + 1, i, KL)) * w(i);
            partial(k, KL) = p;
        }
    }

    if (ns < nA) {
        norm(nA, KL) = partial(nA - 1, KL);
        for (std::int32_t k = 1; k <= nA; ++k) {
            F(k, nA, KL) = F(k, nA, KL) / norm(nA, KL);
            B(k, nA, KL) = B(k, nA, KL) / norm(nA, KL);
            if (k < nA) {
                F(nA, k, KL) = F(k, nA, KL);
                B(nA, k, KL) = B(k, nA, KL);
            }
        }
    }
}

void srt_rtsolution_version(std::string& Id) { Id = kVersion; }

}  // namespace SRT_RTSolution
