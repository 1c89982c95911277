// A column for the tests of the layer matrix operator and the adding solution: the work
// record on the double-Gauss streams (the sensor angle appended or on a node), layer
// optics with Legendre phase coefficients, the surface optics at the angles in use, and
// the phase matrices of any azimuth order built by the solution's own phase step.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Utility.hpp"

namespace adding_test {

using RTV_Define::RTV;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_SfcOptics_Define::SRT_SfcOptics;

// Henyey-Greenstein coefficients of asymmetry g for degrees 0..n-1, normalised to 0.5
// at degree 0 (the layer optics' convention).
inline std::vector<double> henyey_greenstein(double g, int n)
{
    std::vector<double> b;
    for (int l = 0; l < n; ++l) b.push_back(0.5 * (2 * l + 1) * std::pow(g, l));
    return b;
}

struct Column {
    RTV rtv;
    SRT_AtmScatter sc;
    SRT_SfcOptics sfc;
    std::int32_t K = 0;
    std::int32_t sensor = 0;  // index of the sensor angle among the angles in use

    // K layers, n_Streams quadrature nodes; a sensor cosine u that is not a node is
    // appended (u <= 0: the sensor views along node 2). n_Terms Legendre terms.
    Column(std::int32_t layers, std::int32_t n_Streams, double u, std::int32_t n_Terms = 6) : K(layers)
    {
        RTV_Define::rtv_create(rtv, 5, 6, K);
        rtv.n_Layers = K;
        rtv.n_Streams = n_Streams;
        std::array<double, 5> x{}, w{};
        SRT_Utility::double_gauss_quadrature(n_Streams, x, w);
        for (int i = 1; i <= n_Streams; ++i) {
            rtv.Stream_Cosine(i) = x[static_cast<std::size_t>(i - 1)];
            rtv.Stream_Weight(i) = w[static_cast<std::size_t>(i - 1)];
        }
        if (u > 0.0) {
            rtv.n_Angles = n_Streams + 1;
            rtv.Stream_Cosine(rtv.n_Angles) = u;
            rtv.Stream_Weight(rtv.n_Angles) = 0.0;
            sensor = rtv.n_Angles;
        } else {
            rtv.n_Angles = n_Streams;
            sensor = 2;
        }
        rtv.Cos_Solar_Zenith = 0.6;
        rtv.Scaled_Solar_Irradiance = 150.0;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
        sc.n_Legendre_Terms = n_Terms;
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, sfc);
        sfc.n_Angles = rtv.n_Angles;
    }

    std::int32_t n() const { return rtv.n_Angles; }

    void set_layer(std::int32_t k, double tau, double w, const std::vector<double>& beta)
    {
        sc.Optical_Depth(k) = tau;
        sc.Single_Scatter_Albedo(k) = w;
        for (std::size_t l = 0; l < beta.size(); ++l) sc.Phase_Coefficient(static_cast<int>(l), 1, k) = beta[l];
    }

    // A specular surface of emissivity e at every angle; the direct sun reflected by r_d.
    void specular(double e, double r_d = 0.0)
    {
        sfc.Reflectivity.fill(0.0);
        for (std::int32_t i = 1; i <= n(); ++i) {
            sfc.Emissivity(i, 1) = e;
            sfc.Reflectivity(i, 1, i, 1) = 1.0 - e;
            sfc.Direct_Reflectivity(i, 1) = r_d;
        }
    }

    // The sun: Solar_Flag and Visible_Flag.
    void sun(bool on)
    {
        rtv.Solar_Flag = on ? 1 : 0;
        rtv.Visible_Flag = on ? 1 : 0;
    }

    // Planck radiances B of every layer and Bs of the surface (order 0 only).
    void planck(double B, double Bs)
    {
        rtv.Layer_Planck_Radiance.fill(0.0);
        for (std::int32_t k = 1; k <= K; ++k) rtv.Layer_Planck_Radiance(k) = B;
        rtv.Surface_Planck_Radiance = Bs;
    }

    // The phase matrices of order m.
    void order(std::int32_t m)
    {
        rtv.Azimuth_Order = m;
        ASSERT_EQ(SRT_RTSolution::srt_phase_matrix(sc, rtv), Message_Handler::SUCCESS);
    }

    // The adding solution of order m; the radiance at the sensor angle.
    double solve(std::int32_t m, double B_cos = 0.0)
    {
        order(m);
        EXPECT_EQ(SRT_RTSolution::srt_ada(K, sc, B_cos, sfc, rtv), Message_Handler::SUCCESS);
        return rtv.Level_Radiance(sensor, 0);
    }
};

}  // namespace adding_test
