// Fixtures of the aerosol and cloud scattering tests: a coefficient store with one
// sensor of every kind, layer optics holding some gas absorption, and the linear checks
// of a scattering module (dot-product identity, central differences) over the
// per-layer particle values of a profile.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt_linear_checks.hpp"

namespace scatter_test {

using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_CoeffStore::SRT_Coefficients;

// Sensors of the store, by their index.
inline constexpr std::int32_t INFRARED = 1;
inline constexpr std::int32_t MICROWAVE = 2;
inline constexpr std::int32_t VISIBLE = 3;
inline constexpr std::int32_t ULTRAVIOLET = 4;

// Four sensors of two channels each, of the types above, with the given wavenumbers
// (cm^-1) and frequencies (GHz) for channels 1 and 2.
inline void add_sensors(SRT_Coefficients& C, double wn1, double wn2, double f1, double f2)
{
    C.sc.allocate(4);
    const std::int32_t types[4] = {SpcCoeff_Define::INFRARED_SENSOR, SpcCoeff_Define::MICROWAVE_SENSOR,
                                   SpcCoeff_Define::VISIBLE_SENSOR, SpcCoeff_Define::ULTRAVIOLET_SENSOR};
    for (int s = 1; s <= 4; ++s) {
        auto& sc = C.sc(s);
        ASSERT_EQ(SpcCoeff_Define::allocate_spccoeff(2, sc), 0);
        sc.Sensor_Type = types[s - 1];
        sc.Wavenumber(1) = wn1;
        sc.Wavenumber(2) = wn2;
        sc.Frequency(1) = f1;
        sc.Frequency(2) = f2;
    }
}

// Layer optics of K layers for n_Terms terms, holding a gas optical depth per layer.
inline SRT_AtmScatter layer_optics(int K, int n_Terms = 6, int Max_Terms = 6)
{
    SRT_AtmScatter sc;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, Max_Terms, 1, sc);
    sc.n_Legendre_Terms = n_Terms;
    for (int k = 1; k <= K; ++k) sc.Optical_Depth(k) = 0.05 + 0.01 * k;
    return sc;
}

// The optics values a scattering step adds to, as one vector.
inline std::vector<double> optics_values(const SRT_AtmScatter& sc)
{
    std::vector<double> v(sc.Optical_Depth.begin(), sc.Optical_Depth.end());
    v.insert(v.end(), sc.Single_Scatter_Albedo.begin(), sc.Single_Scatter_Albedo.end());
    v.insert(v.end(), sc.Phase_Coefficient.begin(), sc.Phase_Coefficient.end());
    return v;
}

// Everything a scattering step may write, the Legendre offset included.
inline std::vector<double> written(const SRT_AtmScatter& sc)
{
    std::vector<double> v = optics_values(sc);
    v.push_back(sc.Legendre_Offset);
    return v;
}

// The linear checks of one scattering module. in: views of the profile's perturbed
// values (the tangent-linear profile, later reused as the adjoint profile); base: the
// forward values at the same places (perturbations are scaled by them, so zero
// contents stay zero and no layer crosses the content threshold). forward(h) runs the
// forward at base + h dx into sc and returns the written values; tl(sc_TL) and
// ad(sc_AD) run the tangent-linear and adjoint with the profile views holding dx and
// then the adjoint profile. forward returns optics_values of a fresh layer_optics(K).
struct LinearCase {
    srt_linear::Fields in;
    std::vector<double> base;
    std::function<std::vector<double>(const std::vector<double>& x)> forward;
    std::function<void(SRT_AtmScatter& sc_TL)> tl;
    std::function<void(SRT_AtmScatter& sc_AD)> ad;
};

inline void check_linear(LinearCase& c, int K, std::uint64_t seed, double cd_tolerance = 1e-6)
{
    std::mt19937_64 rng(seed);
    c.in.randomize_relative(rng, c.base);
    const std::vector<double> dx = c.in.values();

    SRT_AtmScatter sc_TL = layer_optics(K), sc_AD = layer_optics(K);
    srt_linear::Fields out, seeds;
    out.add(sc_TL.Optical_Depth).add(sc_TL.Single_Scatter_Albedo).add(sc_TL.Phase_Coefficient);
    seeds.add(sc_AD.Optical_Depth).add(sc_AD.Single_Scatter_Albedo).add(sc_AD.Phase_Coefficient);
    out.zero();
    seeds.randomize(rng);
    const std::vector<double> seed_values = seeds.values();
    c.tl(sc_TL);
    const std::vector<double> y = out.values();

    // Tangent-linear against central differences of the forward.
    const double h = 1e-5;
    const auto plus = c.forward(srt_linear::step(c.base, h, dx));
    const auto minus = c.forward(srt_linear::step(c.base, -h, dx));
    std::vector<double> cd(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) cd[i] = (plus[i] - minus[i]) / (2.0 * h);
    EXPECT_LT(srt_linear::worst_part_gap(out.part_sizes(), y, cd), cd_tolerance);
    EXPECT_GT(srt_linear::dot(y, y), 0.0);

    // Dot-product identity; the adjoint optics are only read.
    c.in.zero();
    c.ad(sc_AD);
    const double lhs = srt_linear::dot(y, seed_values);
    const double rhs = srt_linear::dot(dx, c.in.values());
    EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-12) << lhs << " vs " << rhs;
    EXPECT_EQ(seeds.values(), seed_values);
}

}  // namespace scatter_test
