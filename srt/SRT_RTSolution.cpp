#include "srt/SRT_RTSolution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_Utility.hpp"

namespace SRT_RTSolution {

namespace {

constexpr std::string_view kVersion = "SRT_RTSolution 1.0";

// 2 pi 1e-4: turns wavenumber (cm^-1) x radius (micrometres) into the size parameter.
constexpr double kSizeFactor = 0.0006283185307179586;
// Secant of the diffuse downwelling path.
constexpr double kDiffuseSecant = 1.6666666666666667;

// The fixed arrays of the work record hold at most this many layers and angles; a
// count outside them would write past the record.
bool counts_fit(std::int32_t n_Layers, std::int32_t n_Angles, std::string_view Routine_Name)
{
    if (n_Layers >= 0 && n_Layers <= RTV_Define::MAX_N_LAYERS && n_Angles >= 1 &&
        n_Angles <= RTV_Define::MAX_N_ANGLES)
        return true;
    Message_Handler::display_message(Routine_Name,
                                     "Layer count " + std::to_string(n_Layers) + " or angle count " +
                                         std::to_string(n_Angles) + " outside the work record",
                                     Message_Handler::FAILURE);
    return false;
}

// cos(source zenith) when the direct sun reaches the surface of a solar channel, else 0.
double solar_cosine(bool Solar_Channel, double Source_Zenith_Angle)
{
    if (!Solar_Channel) return 0.0;
    const double c = std::cos(Source_Zenith_Angle);
    return c > 0.0 ? c : 0.0;
}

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

std::int32_t srt_phase_matrix(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics, RTV_Define::RTV& RTV)
{
    // Single-scatter albedo at or below which a layer does not scatter; floor of an
    // order-0 phase-matrix value.
    constexpr double kScatteringAlbedo = 1.0e-10;
    constexpr double kPhaseFloor = 1.0e-7;

    const std::int32_t nA = RTV.n_Angles;
    const std::int32_t nL = RTV.n_Layers;
    const std::int32_t L = AtmOptics.n_Legendre_Terms;
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t J = RTV.Solar_Flag != 0 ? nA + 1 : nA;
    auto& Leg = RTV.Legendre_Function;
    auto& F_Raw = RTV.Phase_Forward_Raw;
    auto& B_Raw = RTV.Phase_Backward_Raw;
    auto& F = RTV.Phase_Forward;
    auto& B = RTV.Phase_Backward;
    const auto& beta = AtmOptics.Phase_Coefficient;

    // Every count must fit both records before anything is written: the angles and
    // layers the work record holds, the Legendre terms of its table and of the layer
    // optics' coefficients, the layers of the layer optics.
    const bool fits = nA >= 1 && nA <= RTV_Define::MAX_N_ANGLES && nL >= 0 && L >= 0 && m >= 0 &&
                      F.allocated() && B.allocated() && F_Raw.allocated() && B_Raw.allocated() && Leg.allocated() &&
                      F.ubound(1) >= nA && F.ubound(2) >= J && F.ubound(3) >= nL && Leg.lbound(1) == 0 &&
                      Leg.ubound(1) >= L && Leg.ubound(2) >= J && nL <= AtmOptics.n_Layers &&
                      (nL == 0 || (AtmOptics.Single_Scatter_Albedo.allocated() && beta.allocated() &&
                                   beta.lbound(1) == 0 && beta.ubound(1) >= L && beta.ubound(2) >= 1 &&
                                   beta.ubound(3) >= nL));
    if (!fits) {
        Message_Handler::display_message("SRT_Phase_Matrix",
                                         "Angles " + std::to_string(nA) + ", layers " + std::to_string(nL) +
                                             ", Legendre terms " + std::to_string(L) + " or azimuth order " +
                                             std::to_string(m) + " outside the work record or the layer optics",
                                         Message_Handler::FAILURE);
        return Message_Handler::FAILURE;
    }

    // Legendre functions of order m at every direction, one column each.
    const auto legendre_column = [&Leg, L](std::int32_t j) {
        return std::span<double>(Leg.data() + Leg.linear(0, j), static_cast<std::size_t>(L) + 1);
    };
    for (std::int32_t j = 1; j <= nA; ++j) SRT_Utility::legendre_m(m, L, RTV.Stream_Cosine(j), legendre_column(j));
    if (RTV.Solar_Flag != 0) SRT_Utility::legendre_m(m, L, RTV.Cos_Solar_Zenith, legendre_column(nA + 1));

    for (std::int32_t k = 1; k <= nL; ++k) {
        if (!(AtmOptics.Single_Scatter_Albedo(k) > kScatteringAlbedo)) continue;
        for (std::int32_t j = 1; j <= J; ++j) {
            for (std::int32_t i = 1; i <= nA; ++i) {
                // The degree-L coefficient is not part of the sums.
                double forward = 0.0;
                double backward = 0.0;
                double sign = 1.0;
                for (std::int32_t l = m; l <= L - 1; ++l) {
                    const double term = Leg(l, i) * beta(l, 1, k) * Leg(l, j);
                    forward += term;
                    backward += term * sign;
                    sign = -sign;
                }
                F_Raw(i, j, k) = forward;
                B_Raw(i, j, k) = backward;
                F(i, j, k) = forward;
                B(i, j, k) = backward;
                if (m == 0) {
                    // Order 0 must scatter nothing negative (a truncated series can dip
                    // below 0 at large angles); what is not >= 0, NaN too, gets a floor.
                    if (!(F(i, j, k) >= 0.0)) F(i, j, k) = kPhaseFloor;
                    if (!(B(i, j, k) >= 0.0)) B(i, j, k) = kPhaseFloor;
                }
            }
        }
        if (m == 0) normalize_phase(k, RTV);
    }
    return Message_Handler::SUCCESS;
}

void srt_rtsolution_version(std::string& Id) { Id = kVersion; }

void srt_emission(std::int32_t n_Layers, std::int32_t n_Angles, std::int32_t Diffuse_Flag, double u,
                  const hesk::Array<double, 1>& Optical_Depth, const RTV_Define::Level_Values& Layer_Planck_Radiance,
                  double Surface_Planck_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                  double Cosmic_Background_Radiance, double Scaled_Solar_Irradiance, bool Solar_Channel,
                  double Source_Zenith_Angle, RTV_Define::RTV& RTV)
{
    if (!counts_fit(n_Layers, n_Angles, "SRT_Emission")) return;
    const std::int32_t K = n_Layers;
    const auto& B = Layer_Planck_Radiance;

    RTV.Down_Secant = Diffuse_Flag != 0 ? kDiffuseSecant : 1.0 / u;

    // Downwelling, top to surface.
    RTV.Total_Optical_Depth = 0.0;
    RTV.Level_Radiance_Down(0) = Cosmic_Background_Radiance;
    for (std::int32_t k = 1; k <= K; ++k) {
        RTV.Total_Optical_Depth += Optical_Depth(k);
        const double Td = std::exp(-RTV.Down_Secant * Optical_Depth(k));
        RTV.Layer_Transmittance_Down(k) = Td;
        RTV.Level_Radiance_Down(k) = Td * RTV.Level_Radiance_Down(k - 1) + (1.0 - Td) * B(k);
    }

    // Surface emission and reflection of the downwelling radiance.
    RTV.Level_Radiance_Up(K) = SfcOptics.Emissivity(n_Angles, 1) * Surface_Planck_Radiance +
                               SfcOptics.Reflectivity(1, 1, 1, 1) * RTV.Level_Radiance_Down(K);

    // Direct sun reflected at the surface.
    RTV.Down_Solar_Radiance = 0.0;
    const double c = solar_cosine(Solar_Channel, Source_Zenith_Angle);
    if (c > 0.0) {
        RTV.Down_Solar_Radiance =
            std::exp(-RTV.Total_Optical_Depth / c) * c * Scaled_Solar_Irradiance / std::numbers::pi;
        RTV.Level_Radiance_Up(K) += RTV.Down_Solar_Radiance * SfcOptics.Direct_Reflectivity(1, 1);
    }

    // Upwelling along the sensor path, surface to top.
    RTV.Up_Radiance = 0.0;
    for (std::int32_t k = K; k >= 1; --k) {
        const double Tu = std::exp(-Optical_Depth(k) / u);
        RTV.Layer_Transmittance_Up(k) = Tu;
        RTV.Level_Radiance_Up(k - 1) = Tu * RTV.Level_Radiance_Up(k) + (1.0 - Tu) * B(k);
        RTV.Up_Radiance = (1.0 - Tu) * B(k) + Tu * RTV.Up_Radiance;
    }
}

void srt_emission_tl(std::int32_t n_Layers, std::int32_t n_Angles, double u,
                     const hesk::Array<double, 1>& /*Optical_Depth: the saved transmittances serve*/,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance, double Surface_Planck_Radiance,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, double Scaled_Solar_Irradiance,
                     bool Solar_Channel, double Source_Zenith_Angle, const RTV_Define::RTV& RTV,
                     const hesk::Array<double, 1>& Optical_Depth_TL,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance_TL, double Surface_Planck_Radiance_TL,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, double& Radiance_TL)
{
    Radiance_TL = 0.0;
    if (!counts_fit(n_Layers, n_Angles, "SRT_Emission_TL")) return;
    const std::int32_t K = n_Layers;
    const auto& B = Layer_Planck_Radiance;
    const auto& D = RTV.Level_Radiance_Down;
    const auto& U = RTV.Level_Radiance_Up;

    // Downwelling.
    double D_TL = 0.0;
    double tau_TL = 0.0;
    for (std::int32_t k = 1; k <= K; ++k) {
        const double Td = RTV.Layer_Transmittance_Down(k);
        tau_TL += Optical_Depth_TL(k);
        D_TL = Td * D_TL + (1.0 - Td) * Layer_Planck_Radiance_TL(k) +
               RTV.Down_Secant * Td * Optical_Depth_TL(k) * (B(k) - D(k - 1));
    }

    // Surface.
    double R_TL = Surface_Planck_Radiance * SfcOptics_TL.Emissivity(n_Angles, 1) +
                  Surface_Planck_Radiance_TL * SfcOptics.Emissivity(n_Angles, 1) +
                  D(K) * SfcOptics_TL.Reflectivity(1, 1, 1, 1) + D_TL * SfcOptics.Reflectivity(1, 1, 1, 1);

    const double c = solar_cosine(Solar_Channel, Source_Zenith_Angle);
    if (c > 0.0) {
        R_TL += (c * Scaled_Solar_Irradiance * SfcOptics_TL.Direct_Reflectivity(1, 1) -
                 tau_TL * Scaled_Solar_Irradiance * SfcOptics.Direct_Reflectivity(1, 1)) *
                std::exp(-RTV.Total_Optical_Depth / c) / std::numbers::pi;
    }

    // Upwelling.
    for (std::int32_t k = K; k >= 1; --k) {
        const double Tu = RTV.Layer_Transmittance_Up(k);
        R_TL = Tu * R_TL + (1.0 - Tu) * Layer_Planck_Radiance_TL(k) + (Tu * Optical_Depth_TL(k) / u) * (B(k) - U(k));
    }
    Radiance_TL = R_TL;
}

void srt_emission_ad(std::int32_t n_Layers, std::int32_t n_Angles, double u,
                     const hesk::Array<double, 1>& /*Optical_Depth: the saved transmittances serve*/,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance, double Surface_Planck_Radiance,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, double Scaled_Solar_Irradiance,
                     bool Solar_Channel, double Source_Zenith_Angle, const RTV_Define::RTV& RTV, double Radiance_AD,
                     hesk::Array<double, 1>& Optical_Depth_AD, RTV_Define::Level_Values& Layer_Planck_Radiance_AD,
                     double& Surface_Planck_Radiance_AD, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD)
{
    // The outputs are overwritten: nothing accumulates across calls.
    Optical_Depth_AD.fill(0.0);
    Layer_Planck_Radiance_AD.fill(0.0);
    Surface_Planck_Radiance_AD = 0.0;
    if (!counts_fit(n_Layers, n_Angles, "SRT_Emission_AD")) return;
    for (std::int32_t i = 1; i <= n_Angles; ++i) {
        SfcOptics_AD.Emissivity(i, 1) = 0.0;
        SfcOptics_AD.Direct_Reflectivity(i, 1) = 0.0;
        for (std::int32_t j = 1; j <= n_Angles; ++j) SfcOptics_AD.Reflectivity(i, 1, j, 1) = 0.0;
    }

    const std::int32_t K = n_Layers;
    const auto& B = Layer_Planck_Radiance;
    const auto& D = RTV.Level_Radiance_Down;
    const auto& U = RTV.Level_Radiance_Up;

    // Upwelling, in reverse: top down.
    double a = Radiance_AD;
    for (std::int32_t k = 1; k <= K; ++k) {
        const double Tu = RTV.Layer_Transmittance_Up(k);
        Layer_Planck_Radiance_AD(k) += (1.0 - Tu) * a;
        Optical_Depth_AD(k) += Tu * a * (B(k) - U(k)) / u;
        a = Tu * a;
    }

    // Direct sun: its adjoint reaches the direct reflectivity and, through the total
    // optical depth, every layer.
    double g = 0.0;
    const double c = solar_cosine(Solar_Channel, Source_Zenith_Angle);
    if (c > 0.0) {
        const double e = std::exp(-RTV.Total_Optical_Depth / c) / std::numbers::pi;
        SfcOptics_AD.Direct_Reflectivity(1, 1) = c * Scaled_Solar_Irradiance * a * e;
        g = -SfcOptics.Direct_Reflectivity(1, 1) * Scaled_Solar_Irradiance * a * e;
    }

    // Surface.
    SfcOptics_AD.Emissivity(n_Angles, 1) = Surface_Planck_Radiance * a;
    Surface_Planck_Radiance_AD = SfcOptics.Emissivity(n_Angles, 1) * a;
    SfcOptics_AD.Reflectivity(1, 1, 1, 1) = D(K) * a;
    double b = SfcOptics.Reflectivity(1, 1, 1, 1) * a;

    // Downwelling, in reverse: surface up.
    for (std::int32_t k = K; k >= 1; --k) {
        const double Td = RTV.Layer_Transmittance_Down(k);
        Layer_Planck_Radiance_AD(k) += (1.0 - Td) * b;
        Optical_Depth_AD(k) += RTV.Down_Secant * Td * b * (B(k) - D(k - 1)) + g;
        b = Td * b;
    }
}

}  // namespace SRT_RTSolution
