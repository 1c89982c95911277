// The stream count of a channel (clear, the size-parameter thresholds, the largest
// radius of every cloud and aerosol) and the normalisation of a layer's phase matrices
// on the quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace HESK_TEST_FILE {

namespace {

using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_RTSolution_Define::SRT_RTSolution;
namespace rts = SRT_RTSolution;

// 2 pi x 1e-4, as the count states it.
constexpr double kSizeFactor = 0.0006283185307179586;

SRT_CoeffStore::SRT_Coefficients one_channel(double wavenumber)
{
    SRT_CoeffStore::SRT_Coefficients c;
    c.sc.allocate(1);
    EXPECT_EQ(SpcCoeff_Define::allocate_spccoeff(1, c.sc(1)), 0);
    c.sc(1).Wavenumber(1) = wavenumber;
    return c;
}

// The smallest wavenumber that gives exactly the size parameter q with radius r
// (searched over neighbouring doubles, as the count multiplies wavenumber, radius and
// factor in turn).
double wavenumber_for(double q, double r)
{
    double nu = q / kSizeFactor / r;
    for (int i = 0; i < 8 && nu * r * kSizeFactor != q; ++i)
        nu = std::nextafter(nu, nu * r * kSizeFactor < q ? 1e300 : 0.0);
    EXPECT_EQ(nu * r * kSizeFactor, q) << "no wavenumber gives q exactly";
    // The smallest such wavenumber, so that the next one down falls below q.
    while (std::nextafter(nu, 0.0) * r * kSizeFactor == q) nu = std::nextafter(nu, 0.0);
    return nu;
}

// A profile of 4 layers with the given clouds and aerosols, all radii 0.
SRT_Atmosphere profile(int n_clouds, int n_aerosols)
{
    SRT_Atmosphere a;
    SRT_Atmosphere_Define::srt_atmosphere_create(a, 4, 1, n_clouds, n_aerosols);
    EXPECT_TRUE(a.Is_Allocated);
    return a;
}

struct Count {
    std::int32_t n;
    bool scattering;
    std::int32_t total;
};

Count count(const SRT_CoeffStore::SRT_Coefficients& c, const SRT_Atmosphere& a)
{
    SRT_RTSolution s;
    s.n_Total_Streams = 99;  // whatever it held is replaced
    const std::int32_t n = rts::srt_compute_nstreams(c, a, 1, 1, s);
    return {n, s.Scattering_Flag, s.n_Total_Streams};
}

TEST(StreamCount, ClearProfileNeedsNoStreams)
{
    const auto r = count(one_channel(900.0), profile(0, 0));
    EXPECT_EQ(r.n, 0);
    EXPECT_FALSE(r.scattering);
    EXPECT_EQ(r.total, 0);
}

TEST(StreamCount, ZeroOrMissingRadiiGiveTwoStreams)
{
    const auto c = one_channel(2500.0);
    auto aerosols = profile(0, 2);
    const auto r1 = count(c, aerosols);
    EXPECT_EQ(r1.n, 2);
    EXPECT_TRUE(r1.scattering);
    EXPECT_EQ(r1.total, 4);

    auto cloud = profile(1, 0);
    cloud.Cloud(1).Effective_Radius.deallocate();
    const auto r2 = count(c, cloud);
    EXPECT_EQ(r2.n, 2);
    EXPECT_EQ(r2.total, 4);
}

TEST(StreamCount, SizeParameterThresholds)
{
    const double r = 5.0;  // micrometres
    const double nu_low = wavenumber_for(0.01, r);
    const double nu_high = wavenumber_for(1.0, r);
    struct Case {
        double nu;
        std::int32_t n;
    };
    for (const auto& k : {Case{std::nextafter(nu_low, 0.0), 2}, Case{nu_low, 4}, Case{std::nextafter(nu_high, 0.0), 4},
                          Case{nu_high, 6}, Case{2500.0, 6}, Case{std::numeric_limits<double>::quiet_NaN(), 2}}) {
        auto a = profile(0, 1);
        a.Aerosol(1).Effective_Radius(3) = r;
        const auto got = count(one_channel(k.nu), a);
        EXPECT_EQ(got.n, k.n) << "wavenumber " << k.nu;
        EXPECT_TRUE(got.scattering);
        EXPECT_EQ(got.total, k.n + 2);
    }
}

TEST(StreamCount, LargestRadiusOfEveryCloudAndAerosol)
{
    // Only the aerosol's radius in its last layer lifts q to 1 or above.
    const double nu = wavenumber_for(1.0, 8.0);
    auto a = profile(2, 2);
    a.Cloud(1).Effective_Radius(1) = 3.0;
    a.Cloud(2).Effective_Radius(2) = 7.9;
    a.Aerosol(1).Effective_Radius(2) = 0.5;
    a.Aerosol(2).Effective_Radius(4) = 8.0;
    EXPECT_EQ(count(one_channel(nu), a).n, 6);
    a.Aerosol(2).Effective_Radius(4) = 0.1;
    EXPECT_EQ(count(one_channel(nu), a).n, 4);
    // Counts beyond n_Clouds are not looked at.
    a.n_Clouds = 1;
    a.Cloud(2).Effective_Radius(2) = 100.0;
    EXPECT_EQ(count(one_channel(nu), a).n, 4);
}

// ---- normalize_phase ----

// A record for nA angles and ns streams with random positive phase entries on layer 2 of
// 3 and the given quadrature weights (0 for an appended sensor angle).
RTV_Define::RTV phase_record(int nA, int ns, const std::vector<double>& w, unsigned seed)
{
    RTV_Define::RTV r;
    RTV_Define::rtv_create(r, 5, 6, 3);
    EXPECT_TRUE(RTV_Define::rtv_associated(r));
    r.n_Angles = nA;
    r.n_Streams = ns;
    for (int j = 1; j <= nA; ++j) r.Stream_Weight(j) = w[static_cast<std::size_t>(j - 1)];
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.2, 1.8);
    for (int KL = 1; KL <= 3; ++KL)
        for (int i = 1; i <= nA; ++i)
            for (int j = 1; j <= nA + 1; ++j) {
                r.Phase_Forward(i, j, KL) = u(rng);
                r.Phase_Backward(i, j, KL) = 0.3 * u(rng);
            }
    return r;
}

double row_sum(const RTV_Define::RTV& r, int k, int n_cols, int KL)
{
    double s = 0.0;
    for (int j = 1; j <= n_cols; ++j)
        s += (r.Phase_Forward(k, j, KL) + r.Phase_Backward(k, j, KL)) * r.Stream_Weight(j);
    return s;
}

TEST(NormalizePhase, QuadratureRowsSumToOneAndStaySymmetric)
{
    for (const int nA : {4, 5}) {
        // Four nodes; with nA = 5 the sensor angle is appended with weight 0.
        const std::vector<double> w = {0.087, 0.163, 0.3, 0.45, 0.0};
        auto r = phase_record(nA, 4, w, 11u + static_cast<unsigned>(nA));
        const auto before = r;
        rts::normalize_phase(2, r);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(row_sum(r, k, nA, 2), 1.0, 1e-14) << "row " << k;
        for (int i = 1; i <= nA; ++i)
            for (int j = 1; j <= nA; ++j) {
                EXPECT_EQ(r.Phase_Forward(i, j, 2), r.Phase_Forward(j, i, 2));
                EXPECT_EQ(r.Phase_Backward(i, j, 2), r.Phase_Backward(j, i, 2));
            }
        if (nA == 5) {
            EXPECT_NEAR(row_sum(r, 5, 4, 2), 1.0, 1e-14);  // the sensor row over the nodes
        }
        // The solar column and the other layers stay as they were.
        for (int i = 1; i <= nA; ++i) {
            EXPECT_EQ(r.Phase_Forward(i, nA + 1, 2), before.Phase_Forward(i, nA + 1, 2));
            EXPECT_EQ(r.Phase_Backward(i, nA + 1, 2), before.Phase_Backward(i, nA + 1, 2));
            for (int j = 1; j <= nA; ++j) {
                EXPECT_EQ(r.Phase_Forward(i, j, 1), before.Phase_Forward(i, j, 1));
                EXPECT_EQ(r.Phase_Backward(i, j, 3), before.Phase_Backward(i, j, 3));
            }
        }
        EXPECT_EQ(r.Phase_Partial_Sum(0, 2), 0.0);
    }
}

TEST(NormalizePhase, OneNodeWithAnAppendedSensorAngle)
{
    auto r = phase_record(2, 1, {0.5, 0.0}, 3u);
    const auto& F0 = r.Phase_Forward;
    const auto& B0 = r.Phase_Backward;
    const double f11 = F0(1, 1, 2), f12 = F0(1, 2, 2), f22 = F0(2, 2, 2);
    const double b11 = B0(1, 1, 2), b12 = B0(1, 2, 2), b22 = B0(2, 2, 2);
    // Row 1 over columns 1 and 2 (column 2 weighs 0), then the sensor row normalised by
    // its entries on the node.
    const double n1 = (f11 + b11) * 0.5;
    const double f12s = f12 / n1, b12s = b12 / n1;
    const double n2 = (f12s + b12s) * 0.5;
    rts::normalize_phase(2, r);
    EXPECT_NEAR(r.Phase_Norm(1, 2), n1, 1e-15);
    EXPECT_NEAR(r.Phase_Norm(2, 2), n2, 1e-15);
    EXPECT_NEAR(r.Phase_Forward(1, 1, 2), f11 / n1, 1e-14);
    EXPECT_NEAR(r.Phase_Backward(1, 1, 2), b11 / n1, 1e-14);
    EXPECT_NEAR(r.Phase_Forward(1, 2, 2), f12s / n2, 1e-14);
    EXPECT_NEAR(r.Phase_Backward(1, 2, 2), b12s / n2, 1e-14);
    EXPECT_NEAR(r.Phase_Forward(2, 2, 2), f22 / n2, 1e-14);
    EXPECT_NEAR(r.Phase_Backward(2, 2, 2), b22 / n2, 1e-14);
    EXPECT_EQ(r.Phase_Forward(2, 1, 2), r.Phase_Forward(1, 2, 2));
    EXPECT_EQ(r.Phase_Backward(2, 1, 2), r.Phase_Backward(1, 2, 2));
    EXPECT_NEAR(row_sum(r, 1, 2, 2), 1.0, 1e-14);
    EXPECT_NEAR(row_sum(r, 2, 1, 2), 1.0, 1e-14);
}

TEST(RtSolutionVersion, NamesTheModule)
{
    std::string id;
    rts::srt_rtsolution_version(id);
    EXPECT_NE(id.find("SRT_RTSolution"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
