/*
 * Solves one channel for one azimuth component and also holds the tangent-linear and adjoint forms
 * of that solution. srt_compute_nstreams picks the stream count and the scattering flag from the
 * largest particle size. srt_compute_rtsolution then either builds phase matrices
 * (srt_phase_matrix, normalised at order 0) and calls the adding solution srt_ada, or runs the
 * non-scattering srt_emission, and adds the component's weighted radiance to RTSolution.Radiance.
 * The TL and AD routines read what the forward left in the RTV work record (counts,
 * transmittances, level radiances, raw phase values, norms, partial sums), so the forward must
 * have run first on the same record with the same inputs.
 */
#include "srt/SRT_RTSolution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_Utility.hpp"
#include "srt/SpcCoeff_Define.hpp"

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
    // Zero layers pass, leaving only the cosmic background and the surface; at least one angle is
    // needed because the surface emissivity is read at index n_Angles.
    if (n_Layers >= 0 && n_Layers <= RTV_Define::MAX_N_LAYERS && n_Angles >= 1 &&
        n_Angles <= RTV_Define::MAX_N_ANGLES)
        return true;
    Message_Handler::display_message(Routine_Name,
                                     "Layer count " + std::to_string(n_Layers) + " or angle count " +
                                         std::to_string(n_Angles) + " outside the work record",
                                     Message_Handler::FAILURE);
    // A false result makes the caller return before any element of the work record is written.
    return false;
}

// cos(source zenith) when the direct sun reaches the surface of a solar channel, else 0.
double solar_cosine(bool Solar_Channel, double Source_Zenith_Angle)
{
    if (!Solar_Channel) return 0.0;
    const double c = std::cos(Source_Zenith_Angle);
    // The callers apply the solar term only when c > 0, so a non-solar channel, a sun at or below
    // the horizon (cosine <= 0) and a NaN angle all leave it out.
    return c > 0.0 ? c : 0.0;
}

// Returns the running maximum over every element of a, starting from r. An empty array returns r,
// and std::max(r, NaN) keeps r, so NaN radii are passed over.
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
    // Both are reset first, so a clear atmosphere leaves the solution non-scattering with no
    // streams.
    RTSolution.n_Total_Streams = 0;
    RTSolution.Scattering_Flag = false;
    if (Atmosphere.n_Clouds == 0 && Atmosphere.n_Aerosols == 0) return 0;

    // Because r starts at 0, non-positive radii give q = 0 and so 2 streams; the scattering flag
    // is still set whenever any cloud or aerosol is present.
    double r = 0.0;
    for (std::int32_t n = 1; n <= Atmosphere.n_Clouds; ++n) r = largest(Atmosphere.Cloud(n).Effective_Radius, r);
    for (std::int32_t n = 1; n <= Atmosphere.n_Aerosols; ++n) r = largest(Atmosphere.Aerosol(n).Effective_Radius, r);

    // Example: a wavenumber of 1000 cm^-1 and a largest radius of 10 micrometres give q = 1000 x
    // 10 x 0.000628 = 6.28, so 6 streams. 100 cm^-1 and 0.1 micrometre give q = 0.00628, so 2
    // streams.
    const double q = Coeffs.sc(SensorIndex).Wavenumber(ChannelIndex) * r * kSizeFactor;
    // Written so that a q that is not a number takes the smallest count.
    std::int32_t n_Streams = 2;
    if (q >= 1.0)
        n_Streams = 6;
    else if (q >= 0.01)
        n_Streams = 4;

    RTSolution.Scattering_Flag = true;
    // The total is two more than the returned count. srt_compute_rtsolution halves the total to
    // get its own stream count, so 2, 4 and 6 streams become 2, 3 and 4 there.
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

    // No entries lie left of the first row, so the part it must fill is the whole 1.
    partial(0, KL) = 0.0;
    for (std::int32_t k = 1; k <= ns; ++k) {
        double s = 0.0;
        for (std::int32_t j = k; j <= nA; ++j) s += (F(k, j, KL) + B(k, j, KL)) * w(j);
        norm(k, KL) = s;
        // What the row still needs: 1 minus the weighted sum of its mirrored entries.
        const double left = 1.0 - partial(k - 1, KL);
        for (std::int32_t j = k; j <= nA; ++j) {
            // After scaling, the entries from column k on have weighted sum left, so the row's
            // total is 1.
            F(k, j, KL) = F(k, j, KL) / norm(k, KL) * left;
            B(k, j, KL) = B(k, j, KL) / norm(k, KL) * left;
        }
        partial(k, KL) = 0.0;
        if (k < nA) {
            for (std::int32_t j = k + 1; j <= nA; ++j) {
                // Mirrors row k into column k, so each row below starts with fixed entries.
                F(j, k, KL) = F(k, j, KL);
                B(j, k, KL) = B(k, j, KL);
            }
            double p = 0.0;
            // Weighted sum of the next row's entries in columns 1..k, all final now; the next row
            // subtracts it from 1.
            for (std::int32_t i = 1; i <= k; ++i) p += (F(k + 1, i, KL) + B(k + 1, i, KL)) * w(i);
            partial(k, KL) = p;
        }
    }

    // An appended sensor angle has weight 0, so its row takes no part in the quadrature sums.
    // Instead its column is divided by its row's weighted sum over the quadrature columns,
    // Phase_Partial_Sum(nA-1). The quadrature rows of that column were already scaled once in the
    // loop above.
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

// Builds the azimuth-order-m phase matrices of every scattering layer from the Legendre
// coefficients of the layer optics. Each entry is a sum over degrees m..L-1 of P(l, mu_i) beta(l)
// P(l, mu_j); the backward sum uses the sign (-1)^(l-m). Rows are the nA stream directions, and
// the columns add the solar direction when Solar_Flag is set. The raw sums are kept for the TL and
// AD forms, and order 0 is floored and normalised. Returns FAILURE, having written nothing, when
// any count misses a record.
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
    // The solar direction, when present, is column nA + 1; the rows stay at nA.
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
        // Gives degrees 0..L of direction j as one run of L+1 elements starting at element (0, j);
        // the lower bound of 0 checked above makes degree 0 the first.
        return std::span<double>(Leg.data() + Leg.linear(0, j), static_cast<std::size_t>(L) + 1);
    };
    for (std::int32_t j = 1; j <= nA; ++j) SRT_Utility::legendre_m(m, L, RTV.Stream_Cosine(j), legendre_column(j));
    if (RTV.Solar_Flag != 0) SRT_Utility::legendre_m(m, L, RTV.Cos_Solar_Zenith, legendre_column(nA + 1));

    for (std::int32_t k = 1; k <= nL; ++k) {
        // Skips layers whose albedo is at most the limit, or is NaN; their matrices keep what they
        // held.
        if (!(AtmOptics.Single_Scatter_Albedo(k) > kScatteringAlbedo)) continue;
        for (std::int32_t j = 1; j <= J; ++j) {
            for (std::int32_t i = 1; i <= nA; ++i) {
                // The degree-L coefficient is not part of the sums.
                double forward = 0.0;
                double backward = 0.0;
                double sign = 1.0;
                // Starts at degree m, the lowest degree whose order-m function does not vanish.
                for (std::int32_t l = m; l <= L - 1; ++l) {
                    const double term = Leg(l, i) * beta(l, 1, k) * Leg(l, j);
                    forward += term;
                    backward += term * sign;
                    sign = -sign;
                }
                // Kept before the floor and the normalisation, because the TL and AD forms rebuild
                // both from these values.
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
        // Normalisation runs after the floor over the whole layer, since it needs every row and
        // column.
        if (m == 0) normalize_phase(k, RTV);
    }
    return Message_Handler::SUCCESS;
}

void srt_rtsolution_version(std::string& Id) { Id = kVersion; }

// Non-scattering solution along one view. Downwelling runs from the cosmic background at level 0
// to the surface at level K. The surface adds its emission, its reflection and the reflected
// direct sun, and upwelling then runs from level K to the top. Each layer contributes T times the
// neighbouring level plus (1 - T) times its Planck radiance. The transmittances, the total optical
// depth and the level radiances stay in the work record for srt_emission_tl and srt_emission_ad.
void srt_emission(std::int32_t n_Layers, std::int32_t n_Angles, std::int32_t Diffuse_Flag, double u,
                  const hesk::Array<double, 1>& Optical_Depth, const RTV_Define::Level_Values& Layer_Planck_Radiance,
                  double Surface_Planck_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                  double Cosmic_Background_Radiance, double Scaled_Solar_Irradiance, bool Solar_Channel,
                  double Source_Zenith_Angle, RTV_Define::RTV& RTV)
{
    if (!counts_fit(n_Layers, n_Angles, "SRT_Emission")) return;
    const std::int32_t K = n_Layers;
    const auto& B = Layer_Planck_Radiance;

    // srt_compute_rtsolution passes Diffuse_Flag 0, so there the downwelling follows the sensor
    // secant 1/u.
    RTV.Down_Secant = Diffuse_Flag != 0 ? kDiffuseSecant : 1.0 / u;

    // Downwelling, top to surface.
    RTV.Total_Optical_Depth = 0.0;
    RTV.Level_Radiance_Down(0) = Cosmic_Background_Radiance;
    for (std::int32_t k = 1; k <= K; ++k) {
        RTV.Total_Optical_Depth += Optical_Depth(k);
        // Example: optical depth 0.1 at secant 2 gives Td = exp(-0.2) = 0.819, so the level takes
        // 81.9% of the level above plus 18.1% of the layer's Planck radiance.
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
        // The irradiance reaching the surface along the solar slant path, c x F x exp(-tau/c),
        // divided by pi; it is reflected with Direct_Reflectivity(1, 1).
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
        // Up_Radiance starts at 0 and gathers the layers' emission alone, without the surface term
        // that Level_Radiance_Up carries.
        RTV.Up_Radiance = (1.0 - Tu) * B(k) + Tu * RTV.Up_Radiance;
    }
}

// Tangent-linear form of srt_emission. It reads the transmittances and level radiances that
// srt_emission saved, so srt_emission must have run on this record with the same inputs. A
// transmittance T = exp(-s tau) changes by -s T tau_TL, which gives the (B - level) terms; the
// downwelling secant and u are constants.
void srt_emission_tl(std::int32_t n_Layers, std::int32_t n_Angles, double u,
                     const hesk::Array<double, 1>& /*Optical_Depth: the saved transmittances serve*/,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance, double Surface_Planck_Radiance,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, double Scaled_Solar_Irradiance,
                     bool Solar_Channel, double Source_Zenith_Angle, const RTV_Define::RTV& RTV,
                     const hesk::Array<double, 1>& Optical_Depth_TL,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance_TL, double Surface_Planck_Radiance_TL,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, double& Radiance_TL)
{
    // Set to zero first, so a refused count yields a zero perturbation.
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
        // Derivative of D(k) = Td D(k-1) + (1 - Td) B(k); the Td term comes out as Down_Secant Td
        // tau_TL (B(k) - D(k-1)).
        D_TL = Td * D_TL + (1.0 - Td) * Layer_Planck_Radiance_TL(k) +
               RTV.Down_Secant * Td * Optical_Depth_TL(k) * (B(k) - D(k - 1));
    }

    // Surface.
    double R_TL = Surface_Planck_Radiance * SfcOptics_TL.Emissivity(n_Angles, 1) +
                  Surface_Planck_Radiance_TL * SfcOptics.Emissivity(n_Angles, 1) +
                  D(K) * SfcOptics_TL.Reflectivity(1, 1, 1, 1) + D_TL * SfcOptics.Reflectivity(1, 1, 1, 1);

    const double c = solar_cosine(Solar_Channel, Source_Zenith_Angle);
    if (c > 0.0) {
        // Derivative of c F r exp(-tau/c) / pi. The 1/c from the exponent cancels c, so the
        // optical-depth term is -tau_TL F r exp(-tau/c) / pi.
        R_TL += (c * Scaled_Solar_Irradiance * SfcOptics_TL.Direct_Reflectivity(1, 1) -
                 tau_TL * Scaled_Solar_Irradiance * SfcOptics.Direct_Reflectivity(1, 1)) *
                std::exp(-RTV.Total_Optical_Depth / c) / std::numbers::pi;
    }

    // Upwelling.
    for (std::int32_t k = K; k >= 1; --k) {
        const double Tu = RTV.Layer_Transmittance_Up(k);
        // Same form as the downwelling, with secant 1/u and the level below, U(k), in place of
        // D(k-1).
        R_TL = Tu * R_TL + (1.0 - Tu) * Layer_Planck_Radiance_TL(k) + (Tu * Optical_Depth_TL(k) / u) * (B(k) - U(k));
    }
    Radiance_TL = R_TL;
}

// Adjoint form of srt_emission, again reading the saved transmittances and level radiances. The
// upwelling loop runs from the top down, then come the solar and surface steps, then the
// downwelling loop runs from the surface up. a and b are the adjoints of the current upward and
// downward level radiances.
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
    // A refused count leaves SfcOptics_AD as it was. Otherwise only first-Stokes elements up to
    // n_Angles are cleared.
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
        // After the loop, a is Radiance_AD times every layer's Tu: the adjoint of the surface's
        // upward radiance.
        a = Tu * a;
    }

    // Direct sun: its adjoint reaches the direct reflectivity and, through the total
    // optical depth, every layer.
    double g = 0.0;
    const double c = solar_cosine(Solar_Channel, Source_Zenith_Angle);
    if (c > 0.0) {
        const double e = std::exp(-RTV.Total_Optical_Depth / c) / std::numbers::pi;
        SfcOptics_AD.Direct_Reflectivity(1, 1) = c * Scaled_Solar_Irradiance * a * e;
        // The total optical depth is the sum of the layer depths, so this one adjoint g is added
        // to every layer in the downwelling loop; with no layers it reaches none.
        g = -SfcOptics.Direct_Reflectivity(1, 1) * Scaled_Solar_Irradiance * a * e;
    }

    // Surface.
    SfcOptics_AD.Emissivity(n_Angles, 1) = Surface_Planck_Radiance * a;
    Surface_Planck_Radiance_AD = SfcOptics.Emissivity(n_Angles, 1) * a;
    SfcOptics_AD.Reflectivity(1, 1, 1, 1) = D(K) * a;
    // b starts as the adjoint of D(K), which the surface reaches only through its reflectivity.
    double b = SfcOptics.Reflectivity(1, 1, 1, 1) * a;

    // Downwelling, in reverse: surface up.
    for (std::int32_t k = K; k >= 1; --k) {
        const double Td = RTV.Layer_Transmittance_Down(k);
        Layer_Planck_Radiance_AD(k) += (1.0 - Td) * b;
        Optical_Depth_AD(k) += RTV.Down_Secant * Td * b * (B(k) - D(k - 1)) + g;
        b = Td * b;
    }
}

// ---- The solution of one channel and azimuth component, and its adjoint ----

namespace {

// Single-scatter albedo from which a layer scatters on the adding road.
constexpr double kScatteringAlbedo = 1.0e-10;
// A sensor cosine this close to a quadrature node views along that node.
constexpr double kNodeTolerance = 1.0e-7;
// 180 / pi, used to give the surface angles in degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kInversePi = 0.3183098861837907;
// The floor of a negative raw phase value in the forward phase matrix.
constexpr double kPhaseFloor = 1.0e-7;

// Elements 1..n (n at least 1) of a layer array as a contiguous run.
template <typename A>
auto layers(A& a, std::int32_t n)
{
#ifdef HESK_BOUNDS_CHECK
    (void)a(n);
#endif
    // n must be at least 1 because a(1) is taken. With HESK_BOUNDS_CHECK, the access to a(n)
    // checks the last element first. The span treats elements 1..n as adjacent in memory.
    return std::span(&a(1), static_cast<std::size_t>(n));
}

// "<sensor id> channel <number>" of a channel's failure messages.
std::string channel_text(const SpcCoeff_Define::SpcCoeff& sc, std::int32_t ChannelIndex)
{
    // The channel shown is Sensor_Channel(ChannelIndex), not the index itself.
    return sc.Sensor_Id + " channel " + hesk::fmt::I(sc.Sensor_Channel(ChannelIndex), 0);
}

double relative_azimuth_weight(const SRT_GeometryInfo_Define::SRT_GeometryInfo& g, std::int32_t order)
{
    double sensor = 0.0, source = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(g,
                                                        {.Sensor_Azimuth_Radian = &sensor, .Source_Azimuth_Radian = &source});
    // Weight of the component in the azimuth sum: 1 for order 0. Order 1 with the azimuths 90
    // degrees apart gives cos(pi/2), which is about 0.
    return std::cos(static_cast<double>(order) * (sensor - source));
}

// The angle set of the forward surface optics into a perturbation or adjoint record:
// one Stokes component, the forward's angle count, angles and weights (as far as both
// records reach).
void copy_surface_angles(const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                         SRT_SfcOptics_Define::SRT_SfcOptics& X)
{
    X.n_Angles = SfcOptics.n_Angles;
    X.n_Stokes = 1;
    // Copies only up to the shorter Angle array, so neither record is overrun.
    const std::int32_t n_copy = std::min<std::int32_t>(static_cast<std::int32_t>(X.Angle.size()),
                                                       static_cast<std::int32_t>(SfcOptics.Angle.size()));
    for (std::int32_t i = 1; i <= n_copy; ++i) {
        X.Angle(i) = SfcOptics.Angle(i);
        X.Weight(i) = SfcOptics.Weight(i);
    }
}

}  // namespace

// Forward solution of one azimuth component of a channel. srt_compute_nstreams must have set
// RTSolution.n_Total_Streams and Scattering_Flag; RTV.Azimuth_Order and Solar_Flag are read as the
// caller set them. The component's radiance is added to RTSolution.Radiance, so the caller sets
// its starting value. At order 0 the brightness temperature comes from the sum so far, so it
// covers only the components added by then. A failure of the phase matrix, surface optics or
// adding solution is returned unchanged.
std::int32_t srt_compute_rtsolution(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                    const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                    const SRT_Surface_Define::SRT_Surface& Surface,
                                    const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                    SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                    const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                    std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                    SRT_RTSolution_Define::SRT_RTSolution& RTSolution, RTV_Define::RTV& RTV)
{
    using Message_Handler::SUCCESS;
    const auto& sc = Coeffs.sc(SensorIndex);
    double secant = 0.0, source_zenith = 0.0, au_ratio2 = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(
        GeometryInfo, {.Secant_Sensor_Zenith = &secant, .Source_Zenith_Radian = &source_zenith, .AU_ratio2 = &au_ratio2});

    // Dimensions.
    RTV.n_Layers = Atmosphere.n_Layers;
    // The added layers come first in the optics' layer order: caller layer k reads optics layer
    // n_Added_Layers + k, so with 3 added layers caller layer 1 is layer 4.
    RTV.n_Added_Layers = Atmosphere.n_Added_Layers;
    // u is the cosine of the sensor zenith angle.
    const double u = 1.0 / secant;
    // Example: 8 total streams give 4 here.
    RTV.n_Streams = RTSolution.n_Total_Streams / 2;

    // Optical depths of the caller's layers.
    if (SRT_RTSolution_Define::srt_rtsolution_associated(RTSolution))
        for (std::int32_t k = 1; k <= RTSolution.n_Layers; ++k)
            RTSolution.Layer_Optical_Depth(k) = AtmOptics.Optical_Depth(RTV.n_Added_Layers + k);

    // Channel constants.
    const double B_cos = sc.Cosmic_Background_Radiance(ChannelIndex);
    const bool solar_channel = SpcCoeff_Define::isflagset_spccoeff(sc.Channel_Flag(ChannelIndex), SpcCoeff_Define::SOLAR_FLAG);
    RTV.Cos_Solar_Zenith = std::cos(source_zenith);
    // The channel irradiance scaled by AU_ratio2 from the geometry.
    RTV.Scaled_Solar_Irradiance = au_ratio2 * sc.Solar_Irradiance(ChannelIndex);
    // With 0 here, the downwelling of the emission road follows the sensor secant.
    RTV.Diffuse_Flag = 0;
    RTV.Scattering_Flag = 0;

    // Choice of solution.
    double w_max = -1.7976931348623157e308;
    // w_max starts at the lowest double, so with no layers the scattering road is refused;
    // std::max keeps the running value when an albedo is NaN.
    for (std::int32_t k = 1; k <= AtmOptics.n_Layers; ++k) w_max = std::max(w_max, AtmOptics.Single_Scatter_Albedo(k));
    std::int32_t sensor_angle = 1;
    // Both conditions are needed: a stream count from srt_compute_nstreams and at least one layer
    // with albedo of 1e-10 or more.
    if (RTSolution.Scattering_Flag && w_max >= kScatteringAlbedo) {
        RTV.Scattering_Flag = 1;
        const auto ns = static_cast<std::size_t>(RTV.n_Streams);
        // Gauss nodes and weights for the n_Streams directions, in elements 1..n_Streams.
        SRT_Utility::double_gauss_quadrature(RTV.n_Streams, std::span<double>(RTV.Stream_Cosine.data(), ns),
                                             std::span<double>(RTV.Stream_Weight.data(), ns));
        std::int32_t node = 0;
        // The first node within 1e-7 of u serves as the sensor angle, so no angle is appended.
        for (std::int32_t i = 1; i <= RTV.n_Streams && node == 0; ++i)
            if (std::fabs(RTV.Stream_Cosine(i) - u) < kNodeTolerance) node = i;
        if (node != 0) {
            RTV.n_Angles = RTV.n_Streams;
            sensor_angle = node;
        } else {
            // Otherwise the sensor cosine is appended as angle n_Streams + 1 with weight 0, so it
            // takes no part in the quadrature sums.
            RTV.n_Angles = RTV.n_Streams + 1;
            sensor_angle = RTV.n_Angles;
            RTV.Stream_Cosine(RTV.n_Angles) = u;
            RTV.Stream_Weight(RTV.n_Angles) = 0.0;
        }
        // A phase matrix refused for counts that do not fit has written its own
        // message; the channel fails rather than solve with stale matrices.
        if (const std::int32_t phase_status = srt_phase_matrix(AtmOptics, RTV); phase_status != Message_Handler::SUCCESS)
            return phase_status;
    } else {
        // Without scattering there is one angle, the sensor's, with weight 1 and no streams.
        RTV.n_Angles = 1;
        RTV.n_Streams = 0;
        RTV.Stream_Cosine(1) = u;
        RTV.Stream_Weight(1) = 1.0;
    }
    // The sensor's angle index, used by the surface optics and to read the result.
    SfcOptics.Index_Sat_Ang = sensor_angle;

    // Surface angles and normalised weights.
    SfcOptics.n_Stokes = 1;
    SfcOptics.n_Angles = RTV.n_Angles;
    double weight_sum = 0.0;
    for (std::int32_t i = 1; i <= RTV.n_Angles; ++i) {
        // Angles are given in degrees from the cosines. Each weight is the stream weight times the
        // cosine, scaled so they sum to 1: products 0.2 and 0.3 become 0.4 and 0.6.
        SfcOptics.Angle(i) = std::acos(RTV.Stream_Cosine(i)) * kDegreesPerRadian;
        SfcOptics.Weight(i) = RTV.Stream_Weight(i) * RTV.Stream_Cosine(i);
        weight_sum += SfcOptics.Weight(i);
    }
    // A sum of 0 or less leaves the weights as they are.
    if (weight_sum > 0.0)
        for (std::int32_t i = 1; i <= RTV.n_Angles; ++i) SfcOptics.Weight(i) *= 1.0 / weight_sum;

    // Surface optics.
    if (SfcOptics.Compute_Switch == 1) {
        const std::int32_t status = SRT_SfcOptics::srt_compute_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                                         ChannelIndex, SfcOptics, RTV.SRT_SOV);
        if (status != SUCCESS) {
            Message_Handler::display_message("SRT_Compute_RTSolution",
                                             "Error computing SfcOptics for " + channel_text(sc, ChannelIndex), status);
            return status;
        }
    } else if (RTV.Scattering_Flag) {
        SfcOptics.Reflectivity.fill(0.0);
        // The caller's single emissivity is copied to every angle, with a diagonal reflectivity of
        // 1 - e.
        const double e = SfcOptics.Emissivity(1, 1);
        // The caller's direct reflectivity reflects the beam alike in every azimuth: it
        // belongs to the azimuthal mean alone (as the computed surface optics of a
        // visible channel do). Added to every component, the components' cosine-
        // weighted sum would carry it once per order and can turn the radiance negative.
        const double r_d =
            RTV.Azimuth_Order == 0 ? SfcOptics.Direct_Reflectivity(1, 1) * kInversePi : 0.0;
        for (std::int32_t i = 1; i <= RTV.n_Angles; ++i) {
            SfcOptics.Emissivity(i, 1) = e;
            SfcOptics.Direct_Reflectivity(i, 1) = r_d;
            SfcOptics.Reflectivity(i, 1, i, 1) = 1.0 - SfcOptics.Emissivity(i, 1);
        }
    } else {
        SfcOptics.Emissivity(sensor_angle, 1) = SfcOptics.Emissivity(1, 1);
        // Example: e = 0.95 gives a reflectivity of 0.05 at the sensor angle.
        SfcOptics.Reflectivity(1, 1, 1, 1) = 1.0 - SfcOptics.Emissivity(1, 1);
    }
    RTSolution.Surface_Emissivity = SfcOptics.Emissivity(sensor_angle, 1);

    // Planck source terms: thermal emission only in component 0.
    if (RTV.Azimuth_Order != 0) {
        // Zeroed rather than left as is, since the record still holds the previous component's
        // values.
        RTV.Layer_Planck_Radiance.fill(0.0);
        RTV.Surface_Planck_Radiance = 0.0;
    } else {
        // The layers helper needs at least one element.
        if (RTV.n_Layers > 0)
            SRT_Planck_Functions::srt_planck_radiance_layers(Coeffs, SensorIndex, ChannelIndex,
                                                             layers(Atmosphere.Temperature, RTV.n_Layers),
                                                             layers(RTV.Layer_Planck_Radiance, RTV.n_Layers));
        SRT_Planck_Functions::srt_planck_radiance(Coeffs, SensorIndex, ChannelIndex, SfcOptics.Surface_Temperature,
                                                  RTV.Surface_Planck_Radiance);
    }

    // Solution.
    double L = 0.0;
    if (RTV.Scattering_Flag) {
        const std::int32_t status = srt_ada(RTV.n_Layers, AtmOptics, B_cos, SfcOptics, RTV);
        if (status != SUCCESS) return status;
        // The top-of-atmosphere (level 0) radiance at the sensor angle.
        L = RTV.Level_Radiance(sensor_angle, 0);
    } else {
        srt_emission(RTV.n_Layers, RTV.n_Angles, RTV.Diffuse_Flag, u, AtmOptics.Optical_Depth,
                     RTV.Layer_Planck_Radiance, RTV.Surface_Planck_Radiance, SfcOptics, B_cos,
                     RTV.Scaled_Solar_Irradiance, solar_channel, source_zenith, RTV);
        L = RTV.Level_Radiance_Up(0);
        // Only the emission road fills the flux terms and the caller's upwelling levels; the
        // adding road leaves them as they were.
        RTSolution.Up_Radiance = RTV.Up_Radiance;
        RTSolution.Down_Radiance = RTV.Level_Radiance_Down(RTV.n_Layers);
        RTSolution.Down_Solar_Radiance = RTV.Down_Solar_Radiance;
        RTSolution.Surface_Planck_Radiance = RTV.Surface_Planck_Radiance;
        if (SRT_RTSolution_Define::srt_rtsolution_associated(RTSolution))
            for (std::int32_t k = 1; k <= RTSolution.n_Layers; ++k)
                RTSolution.Upwelling_Radiance(k) = RTV.Level_Radiance_Up(RTV.n_Added_Layers + k);
    }

    // Azimuth sum; the brightness temperature of the channel after component 0.
    RTSolution.Radiance += relative_azimuth_weight(GeometryInfo, RTV.Azimuth_Order) * L;
    // Uses the running total RTSolution.Radiance, not this component's L alone.
    if (RTV.Azimuth_Order == 0)
        SRT_Planck_Functions::srt_planck_temperature(Coeffs, SensorIndex, ChannelIndex, RTSolution.Radiance,
                                                     RTSolution.Brightness_Temperature);
    return SUCCESS;
}

// Adjoint form of srt_compute_rtsolution for one component, with the steps in reverse: brightness
// temperature, azimuth weight, solution, Planck functions, emissivity, surface optics, phase
// matrices, then the caller's layer depths. It reads RTV and SfcOptics as the forward left them,
// including Index_Sat_Ang, n_Angles, n_Layers and the scattering flag.
std::int32_t srt_compute_rtsolution_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Surface_Define::SRT_Surface& Surface,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                       const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                       const SRT_RTSolution_Define::SRT_RTSolution& RTSolution,
                                       SRT_RTSolution_Define::SRT_RTSolution& RTSolution_AD,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                       SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                       SRT_Surface_Define::SRT_Surface& Surface_AD,
                                       SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD,
                                       SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD, RTV_Define::RTV& RTV)
{
    using Message_Handler::SUCCESS;
    const auto& sc = Coeffs.sc(SensorIndex);
    SfcOptics_AD.Index_Sat_Ang = SfcOptics.Index_Sat_Ang;
    double secant = 0.0, source_zenith = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(GeometryInfo,
                                                        {.Secant_Sensor_Zenith = &secant, .Source_Zenith_Radian = &source_zenith});
    const double u = 1.0 / secant;
    const double B_cos = sc.Cosmic_Background_Radiance(ChannelIndex);
    const bool solar_channel = SpcCoeff_Define::isflagset_spccoeff(sc.Channel_Flag(ChannelIndex), SpcCoeff_Define::SOLAR_FLAG);
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t K = RTV.n_Layers;

    double Planck_Surface_AD = 0.0;
    RTV_Define::Level_Values Planck_Atmosphere_AD;  // zero
    double Radiance_AD = 0.0;

    // Brightness temperature (component 0 only), then the component's weight.
    if (RTV.Azimuth_Order == 0) {
        // Adds dT/dR times the brightness-temperature adjoint into Radiance_AD, taken at the
        // forward's total radiance.
        SRT_Planck_Functions::srt_planck_temperature_ad(Coeffs, SensorIndex, ChannelIndex, RTSolution.Radiance,
                                                        RTSolution_AD.Brightness_Temperature, Radiance_AD);
        // The brightness-temperature adjoint is used up here, so the other components do not take
        // it again.
        RTSolution_AD.Brightness_Temperature = 0.0;
    }
    // RTSolution_AD.Radiance is not cleared: every component takes it times its own weight, just
    // as each component added its weighted radiance in the forward. Example: a weight of cos(pi/3)
    // = 0.5 passes half of it on.
    Radiance_AD += RTSolution_AD.Radiance * relative_azimuth_weight(GeometryInfo, RTV.Azimuth_Order);

    // Solution adjoint. The phase-matrix adjoints of the adding road are work space of
    // the record, made with it.
    auto& Phase_Forward_AD = RTV.Phase_Forward_AD;
    auto& Phase_Backward_AD = RTV.Phase_Backward_AD;
    if (RTV.Scattering_Flag) {
        RTV_Define::Angle_Values Toa_Radiance_AD;
        // Only the sensor angle's top-of-atmosphere radiance has an adjoint.
        Toa_Radiance_AD(SfcOptics.Index_Sat_Ang) = Radiance_AD;
        // The adding adjoint adds its solar term to the direct-reflectivity adjoint; it
        // must hold this component's term alone, as the surface-optics adjoint maps it
        // once per component.
        for (std::int32_t i = 1; i <= n; ++i) SfcOptics_AD.Direct_Reflectivity(i, 1) = 0.0;
        const std::int32_t status =
            srt_ada_ad(K, AtmOptics, B_cos, SfcOptics, RTV, Toa_Radiance_AD, Planck_Atmosphere_AD, Planck_Surface_AD,
                       AtmOptics_AD, SfcOptics_AD, Phase_Forward_AD, Phase_Backward_AD);
        if (status != SUCCESS) return status;
    } else {
        // srt_emission_ad overwrites the optical-depth, Planck and surface adjoints rather than
        // adding to them.
        srt_emission_ad(K, n, u, AtmOptics.Optical_Depth, RTV.Layer_Planck_Radiance, RTV.Surface_Planck_Radiance,
                        SfcOptics, RTV.Scaled_Solar_Irradiance, solar_channel, source_zenith, RTV, Radiance_AD,
                        AtmOptics_AD.Optical_Depth, Planck_Atmosphere_AD, Planck_Surface_AD, SfcOptics_AD);
    }

    // Planck adjoints into the temperatures (component 0 only).
    if (RTV.Azimuth_Order == 0) {
        // Both Planck adjoints add into the temperature adjoints.
        SRT_Planck_Functions::srt_planck_radiance_ad(Coeffs, SensorIndex, ChannelIndex, SfcOptics.Surface_Temperature,
                                                     Planck_Surface_AD, SfcOptics_AD.Surface_Temperature);
        if (K > 0)
            SRT_Planck_Functions::srt_planck_radiance_ad_layers(
                Coeffs, SensorIndex, ChannelIndex, layers(Atmosphere.Temperature, K), layers(Planck_Atmosphere_AD, K),
                layers(Atmosphere_AD.Temperature, K));
    }

    // Surface bookkeeping.
    copy_surface_angles(SfcOptics, SfcOptics_AD);

    // Derivative with respect to the one emissivity e behind the surface optics.
    double e_AD = 0.0;
    if (RTV.Scattering_Flag) {
        // The forward set every angle's emissivity to e, so each angle's adjoint adds to the
        // adjoint of e.
        for (std::int32_t i = 1; i <= n; ++i) e_AD += SfcOptics_AD.Emissivity(i, 1);
        if (RTV.Diffuse_Flag) {
            for (std::int32_t i = n; i >= 1; --i) {
                double s = 0.0;
                // In the diffuse form, as in the tangent-linear form, reflectivity (j, i) varies
                // as -Weight(i) times e, so the weighted sum of column i's adjoints comes off e.
                for (std::int32_t j = 1; j <= n; ++j) s += SfcOptics_AD.Reflectivity(j, 1, i, 1);
                e_AD -= SfcOptics.Weight(i) * s;
            }
        } else {
            // The diagonal reflectivity is 1 - e, so each diagonal adjoint comes off e.
            for (std::int32_t i = n; i >= 1; --i) e_AD -= SfcOptics_AD.Reflectivity(i, 1, i, 1);
        }
    } else {
        // With a single angle, emissivity e sits at the sensor angle and reflectivity 1 - e at
        // (1,1,1,1).
        e_AD = SfcOptics_AD.Emissivity(SfcOptics.Index_Sat_Ang, 1) - SfcOptics_AD.Reflectivity(1, 1, 1, 1);
    }
    // A channel solved in several azimuth components takes e in each: the components'
    // derivatives add up (the first component starts the sum).
    RTSolution_AD.Surface_Emissivity = (RTV.Azimuth_Order == 0 ? 0.0 : RTSolution_AD.Surface_Emissivity) + e_AD;

    // Surface-optics adjoint when the solution computed the surface optics.
    if (SfcOptics.Compute_Switch == 1) {
        const std::int32_t status = SRT_SfcOptics::srt_compute_sfcoptics_ad(
            Coeffs, Surface, SfcOptics, SfcOptics_AD, GeometryInfo, SensorIndex, ChannelIndex, Surface_AD, RTV.SRT_SOV);
        if (status != SUCCESS) {
            Message_Handler::display_message("SRT_Compute_RTSolution_AD",
                                             "Error computing SfcOptics_AD for " + channel_text(sc, ChannelIndex), status);
            return status;
        }
    }

    // Runs last, so it uses the phase adjoints that the adding adjoint left, and then clears them.
    if (RTV.Scattering_Flag) srt_phase_matrix_ad(AtmOptics, Phase_Forward_AD, Phase_Backward_AD, AtmOptics_AD, RTV);

    // The adjoint optical depths of the caller's layers.
    if (SRT_RTSolution_Define::srt_rtsolution_associated(RTSolution_AD))
        for (std::int32_t k = 1; k <= RTSolution_AD.n_Layers; ++k)
            RTSolution_AD.Layer_Optical_Depth(k) = AtmOptics_AD.Optical_Depth(RTV.n_Added_Layers + k);
    return SUCCESS;
}

// Tangent-linear form of srt_compute_rtsolution for one component, in forward order, on the RTV
// and SfcOptics the forward left. Phase matrices and surface optics are perturbed first because
// the adding perturbation reads them. The component's radiance perturbation is added to
// RTSolution_TL.Radiance, like the forward sum.
std::int32_t srt_compute_rtsolution_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Surface_Define::SRT_Surface& Surface,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                       const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                       const SRT_RTSolution_Define::SRT_RTSolution& RTSolution,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                       const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                                       SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                       SRT_RTSolution_Define::SRT_RTSolution& RTSolution_TL, RTV_Define::RTV& RTV)
{
    using Message_Handler::SUCCESS;
    const auto& sc = Coeffs.sc(SensorIndex);
    // The sensor angle the forward chose.
    const std::int32_t sensor_angle = SfcOptics.Index_Sat_Ang;
    SfcOptics_TL.Index_Sat_Ang = sensor_angle;
    double secant = 0.0, source_zenith = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(GeometryInfo,
                                                        {.Secant_Sensor_Zenith = &secant, .Source_Zenith_Radian = &source_zenith});
    const double u = 1.0 / secant;
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t K = RTV.n_Layers;

    // The optical-depth perturbations of the caller's layers.
    if (SRT_RTSolution_Define::srt_rtsolution_associated(RTSolution_TL))
        for (std::int32_t k = 1; k <= RTSolution_TL.n_Layers; ++k)
            RTSolution_TL.Layer_Optical_Depth(k) = AtmOptics_TL.Optical_Depth(RTV.n_Added_Layers + k);

    const double B_cos = sc.Cosmic_Background_Radiance(ChannelIndex);
    const bool solar_channel = SpcCoeff_Define::isflagset_spccoeff(sc.Channel_Flag(ChannelIndex), SpcCoeff_Define::SOLAR_FLAG);

    // Phase-matrix perturbations of the adding road, in the record's work space.
    if (RTV.Scattering_Flag) srt_phase_matrix_tl(AtmOptics, AtmOptics_TL, RTV.Phase_Forward_TL, RTV.Phase_Backward_TL, RTV);

    // Surface angles as the forward left them.
    copy_surface_angles(SfcOptics, SfcOptics_TL);

    // Surface-optics perturbations.
    if (SfcOptics.Compute_Switch == 1) {
        const std::int32_t status = SRT_SfcOptics::srt_compute_sfcoptics_tl(
            Coeffs, Surface, SfcOptics, Surface_TL, GeometryInfo, SensorIndex, ChannelIndex, SfcOptics_TL, RTV.SRT_SOV);
        if (status != SUCCESS) {
            Message_Handler::display_message("SRT_Compute_RTSolution_TL",
                                             "Error computing SfcOptics_TL for " + channel_text(sc, ChannelIndex), status);
            return status;
        }
    } else if (RTV.Scattering_Flag) {
        // The caller's one emissivity e at every angle, reflectivity 1 - e; its direct
        // reflectivity belongs to the azimuthal mean alone, as in the forward.
        SfcOptics_TL.Reflectivity.fill(0.0);
        const double e_TL = SfcOptics_TL.Emissivity(1, 1);
        const double r_d_TL = RTV.Azimuth_Order == 0 ? SfcOptics_TL.Direct_Reflectivity(1, 1) * kInversePi : 0.0;
        for (std::int32_t i = 1; i <= n; ++i) {
            SfcOptics_TL.Emissivity(i, 1) = e_TL;
            SfcOptics_TL.Direct_Reflectivity(i, 1) = r_d_TL;
        }
        if (RTV.Diffuse_Flag) {
            // In the diffuse form, every row i of column j gets -Weight(j) e_TL, so with weights
            // summing to 1 each row's weighted sum is -e_TL.
            for (std::int32_t j = 1; j <= n; ++j)
                for (std::int32_t i = 1; i <= n; ++i)
                    SfcOptics_TL.Reflectivity(i, 1, j, 1) = -SfcOptics.Weight(j) * SfcOptics_TL.Emissivity(j, 1);
        } else {
            // Otherwise only the diagonal gets -e_TL, matching the forward reflectivity 1 - e.
            for (std::int32_t j = 1; j <= n; ++j) SfcOptics_TL.Reflectivity(j, 1, j, 1) = -SfcOptics_TL.Emissivity(j, 1);
        }
    } else {
        SfcOptics_TL.Emissivity(sensor_angle, 1) = SfcOptics_TL.Emissivity(1, 1);
        SfcOptics_TL.Reflectivity(1, 1, 1, 1) = -SfcOptics_TL.Emissivity(1, 1);
    }

    // Planck perturbations: thermal emission only in component 0.
    RTV_Define::Level_Values Planck_Atmosphere_TL;  // zero
    double Planck_Surface_TL = 0.0;
    if (RTV.Azimuth_Order == 0) {
        // Uses the single-value form for each layer; with K = 0 no layer is added.
        for (std::int32_t k = 1; k <= K; ++k)
            SRT_Planck_Functions::srt_planck_radiance_tl(Coeffs, SensorIndex, ChannelIndex, Atmosphere.Temperature(k),
                                                         Atmosphere_TL.Temperature(k), Planck_Atmosphere_TL(k));
        SRT_Planck_Functions::srt_planck_radiance_tl(Coeffs, SensorIndex, ChannelIndex, SfcOptics.Surface_Temperature,
                                                     SfcOptics_TL.Surface_Temperature, Planck_Surface_TL);
    }

    // Solution.
    double Radiance_TL = 0.0;
    if (RTV.Scattering_Flag) {
        RTV_Define::Angle_Values Toa_Radiance_TL;
        const std::int32_t status =
            srt_ada_tl(K, AtmOptics, B_cos, SfcOptics, RTV, Planck_Atmosphere_TL, Planck_Surface_TL, AtmOptics_TL,
                       SfcOptics_TL, RTV.Phase_Forward_TL, RTV.Phase_Backward_TL, Toa_Radiance_TL);
        // A failed perturbation leaves the channel's perturbations as they were.
        if (status != SUCCESS) return status;
        // The perturbation at the sensor angle.
        Radiance_TL = Toa_Radiance_TL(sensor_angle);
    } else {
        srt_emission_tl(K, n, u, AtmOptics.Optical_Depth, RTV.Layer_Planck_Radiance, RTV.Surface_Planck_Radiance,
                        SfcOptics, RTV.Scaled_Solar_Irradiance, solar_channel, source_zenith, RTV,
                        AtmOptics_TL.Optical_Depth, Planck_Atmosphere_TL, Planck_Surface_TL, SfcOptics_TL, Radiance_TL);
    }

    // Azimuth sum; the brightness temperature of the channel after component 0.
    RTSolution_TL.Surface_Emissivity = SfcOptics_TL.Emissivity(sensor_angle, 1);
    RTSolution_TL.Radiance += relative_azimuth_weight(GeometryInfo, RTV.Azimuth_Order) * Radiance_TL;
    // Uses the forward's total radiance and the running TL sum, so at order 0 it covers the
    // components added by then.
    if (RTV.Azimuth_Order == 0)
        SRT_Planck_Functions::srt_planck_temperature_tl(Coeffs, SensorIndex, ChannelIndex, RTSolution.Radiance,
                                                        RTSolution_TL.Radiance, RTSolution_TL.Brightness_Temperature);
    return SUCCESS;
}

// Adjoint form of normalize_phase for layer KL, with the steps in reverse. The appended-angle step
// comes first, then the quadrature rows from S down to 1. Each row undoes the partial sum, then
// the mirror, then the scaling. F and B are the floored raw values, and Phase_Norm and
// Phase_Partial_Sum are the forward's. A[c] holds the adjoint of Phase_Partial_Sum(c).
void normalize_phase_ad(std::int32_t KL, const RTV_Define::RTV& RTV, const Phase_Slice& F, const Phase_Slice& B,
                        hesk::Array<double, 3>& Phase_Forward_AD, hesk::Array<double, 3>& Phase_Backward_AD)
{
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t S = RTV.n_Streams;
    const auto& W = RTV.Stream_Weight;
    auto N = [&](std::int32_t i) { return RTV.Phase_Norm(i, KL); };
    auto Sum = [&](std::int32_t i) { return RTV.Phase_Partial_Sum(i, KL); };
    auto FA = [&](std::int32_t i, std::int32_t j) -> double& { return Phase_Forward_AD(i, j, KL); };
    auto BA = [&](std::int32_t i, std::int32_t j) -> double& { return Phase_Backward_AD(i, j, KL); };
    // The size is fixed by MAX_N_ANGLES; only indices 0..n are used.
    std::array<double, RTV_Define::MAX_N_ANGLES + 1> A{};  // adjoint partial sums 0..n

    // The appended sensor angle: the last column scaled by N(n), mirrored into the last row.
    if (S < n) {
        double t = 0.0;
        const double Nn = N(n);
        for (std::int32_t i = n; i >= 1; --i) {
            // Folds each mirrored adjoint (n, i) back into (i, n) before undoing the division,
            // because the forward mirrored after dividing.
            if (i < n) {
                FA(i, n) += FA(n, i);
                FA(n, i) = 0.0;
                BA(i, n) += BA(n, i);
                BA(n, i) = 0.0;
            }
            // The value the forward divided by N(n): on a quadrature row it had been
            // normalised once already, so that value (not the raw one) enters N(n)'s adjoint.
            const double once = i <= S ? (1.0 - Sum(i - 1)) / N(i) : 1.0;
            // The adjoint of N(n), from d(x/N)/dN = -x/N^2.
            t -= F(i, n) * once * FA(i, n) / (Nn * Nn) + B(i, n) * once * BA(i, n) / (Nn * Nn);
            FA(i, n) /= Nn;
            BA(i, n) /= Nn;
        }
        // N(n) was Phase_Partial_Sum(n - 1), so its adjoint becomes that sum's adjoint.
        A[static_cast<std::size_t>(n - 1)] = t;
    }

    // The quadrature rows, last first.
    for (std::int32_t c = S; c >= 1; --c) {
        // The adjoint of Phase_Partial_Sum(c), the weighted sum of row c+1's columns 1..c.
        const double a = A[static_cast<std::size_t>(c)];
        if (c < n) {
            for (std::int32_t j = c; j >= 1; --j) {
                // Booked on (j, c+1), the entries from which row c+1's values were mirrored.
                FA(j, c + 1) += W(j) * a;
                BA(j, c + 1) += W(j) * a;
            }
            for (std::int32_t j = n; j >= c + 1; --j) {
                // Undoes the mirror of row c into column c.
                FA(c, j) += FA(j, c);
                FA(j, c) = 0.0;
                BA(c, j) += BA(j, c);
                BA(j, c) = 0.0;
            }
        }
        A[static_cast<std::size_t>(c)] = 0.0;
        double t = 0.0;
        const double Nc = N(c);
        const double left = 1.0 - Sum(c - 1);
        // left = 1 - Phase_Partial_Sum(c - 1), so the scaling's dependence on left reaches A[c-1]
        // with a minus sign.
        double& before = A[static_cast<std::size_t>(c - 1)];
        for (std::int32_t j = n; j >= c; --j) {
            const double fa = FA(c, j), ba = BA(c, j);
            before -= B(c, j) * ba / Nc;
            BA(c, j) = ba * left / Nc;
            before -= F(c, j) * fa / Nc;
            FA(c, j) = fa * left / Nc;
            // t gathers the adjoint of N(c), from d(x left / N)/dN = -x left / N^2.
            t += B(c, j) * ba * (-left) / (Nc * Nc) + F(c, j) * fa * (-left) / (Nc * Nc);
        }
        for (std::int32_t j = n; j >= c; --j) {
            // N(c) summed (F + B) x W(j) over j >= c, so its adjoint returns to both with weight
            // W(j).
            BA(c, j) += t * W(j);
            FA(c, j) += t * W(j);
        }
    }
}

// Adjoint form of srt_phase_matrix for every scattering layer. It rebuilds the floored raw values
// from the saved raw sums and undoes the order-0 normalisation. It then clears the adjoint of each
// floored entry and adds the adjoint of the Legendre sums into AtmOptics_AD.Phase_Coefficient. The
// phase adjoints are read and then cleared to 0.
void srt_phase_matrix_ad(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                         hesk::Array<double, 3>& Phase_Forward_AD, hesk::Array<double, 3>& Phase_Backward_AD,
                         SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD, const RTV_Define::RTV& RTV)
{
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t n_dir = RTV.Solar_Flag ? n + 1 : n;
    const auto& P = RTV.Legendre_Function;
    for (std::int32_t k = 1; k <= RTV.n_Layers; ++k) {
        // The same layer test as the forward, so the same layers are visited.
        if (!(AtmOptics.Single_Scatter_Albedo(k) > kScatteringAlbedo)) continue;
        Phase_Slice F, B;
        for (std::int32_t j = 1; j <= n_dir; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                F(i, j) = RTV.Phase_Forward_Raw(i, j, k);
                B(i, j) = RTV.Phase_Backward_Raw(i, j, k);
            }
        if (m == 0) {
            for (std::int32_t j = 1; j <= n_dir; ++j)
                for (std::int32_t i = 1; i <= n; ++i) {
                    // Floored copies, as the forward normalised them.
                    if (!(F(i, j) >= 0.0)) F(i, j) = kPhaseFloor;
                    if (!(B(i, j) >= 0.0)) B(i, j) = kPhaseFloor;
                }
            normalize_phase_ad(k, RTV, F, B, Phase_Forward_AD, Phase_Backward_AD);
        }
        for (std::int32_t j = 1; j <= n_dir; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                if (m == 0) {
                    // A floored entry was a constant, so none of its adjoint reaches the
                    // coefficients.
                    if (!(RTV.Phase_Forward_Raw(i, j, k) >= 0.0)) Phase_Forward_AD(i, j, k) = 0.0;
                    if (!(RTV.Phase_Backward_Raw(i, j, k) >= 0.0)) Phase_Backward_AD(i, j, k) = 0.0;
                }
                for (std::int32_t l = m; l <= AtmOptics.n_Legendre_Terms - 1; ++l) {
                    // (-1)^(l - m), the forward's backward sign, which starts at +1 for degree m.
                    const double s = ((l - m) % 2 == 0) ? 1.0 : -1.0;
                    AtmOptics_AD.Phase_Coefficient(l, 1, k) += P(l, i) * Phase_Forward_AD(i, j, k) * P(l, j);
                    AtmOptics_AD.Phase_Coefficient(l, 1, k) += P(l, i) * Phase_Backward_AD(i, j, k) * P(l, j) * s;
                }
                // Cleared once used, so the work space holds zero for the next call.
                Phase_Forward_AD(i, j, k) = 0.0;
                Phase_Backward_AD(i, j, k) = 0.0;
            }
    }
}

// Tangent-linear form of normalize_phase for layer KL, in the forward's order. F and B are the
// floored raw values, used with the forward's norms and partial sums. Each row perturbs x left /
// N, where t is the perturbation of N and g that of the previous partial sum; since left = 1 -
// that sum, the change in left is -g.
void normalize_phase_tl(std::int32_t KL, const RTV_Define::RTV& RTV, const Phase_Slice& F, const Phase_Slice& B,
                        hesk::Array<double, 3>& Phase_Forward_TL, hesk::Array<double, 3>& Phase_Backward_TL)
{
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t S = RTV.n_Streams;
    const auto& W = RTV.Stream_Weight;
    auto N = [&](std::int32_t i) { return RTV.Phase_Norm(i, KL); };
    auto Sum = [&](std::int32_t i) { return RTV.Phase_Partial_Sum(i, KL); };
    auto FT = [&](std::int32_t i, std::int32_t j) -> double& { return Phase_Forward_TL(i, j, KL); };
    auto BT = [&](std::int32_t i, std::int32_t j) -> double& { return Phase_Backward_TL(i, j, KL); };
    double g = 0.0;  // perturbation of the partial sum the previous row left

    // The quadrature rows in order, each mirrored into its column.
    for (std::int32_t i = 1; i <= S; ++i) {
        double t = 0.0;
        for (std::int32_t j = i; j <= n; ++j) t += (FT(i, j) + BT(i, j)) * W(j);
        const double Ni = N(i);
        const double left = 1.0 - Sum(i - 1);
        for (std::int32_t j = i; j <= n; ++j) {
            FT(i, j) = FT(i, j) * left / Ni - F(i, j) * t * left / (Ni * Ni) - F(i, j) * g / Ni;
            BT(i, j) = BT(i, j) * left / Ni - B(i, j) * t * left / (Ni * Ni) - B(i, j) * g / Ni;
        }
        // This row's g has been used; it is rebuilt for the next row from the mirrored values.
        g = 0.0;
        if (i < n) {
            for (std::int32_t j = i + 1; j <= n; ++j) {
                FT(j, i) = FT(i, j);
                BT(j, i) = BT(i, j);
            }
            // The perturbation of the next row's partial sum, taken over its mirrored entries in
            // columns 1..i.
            for (std::int32_t k = 1; k <= i; ++k) g += (FT(k, i + 1) + BT(k, i + 1)) * W(k);
        }
    }

    // The appended sensor angle: the last column divided by the partial sum the rows
    // left, at the values the row loop had already normalised.
    if (S < n) {
        // N(n) was the last partial sum, so the g from the last quadrature row is its
        // perturbation.
        const double Nn = N(n);
        for (std::int32_t i = 1; i <= n; ++i) {
            // For a quadrature row, FT(i, n) is already the row-normalised perturbation, and once
            // turns the raw F into the value the forward divided by N(n).
            const double once = i <= S ? (1.0 - Sum(i - 1)) / N(i) : 1.0;
            FT(i, n) = FT(i, n) / Nn - F(i, n) * once * g / (Nn * Nn);
            BT(i, n) = BT(i, n) / Nn - B(i, n) * once * g / (Nn * Nn);
            if (i < n) {
                FT(n, i) = FT(i, n);
                BT(n, i) = BT(i, n);
            }
        }
    }
}

// Tangent-linear form of srt_phase_matrix. The sums are linear in the coefficients, so the same
// Legendre functions multiply beta_TL. At order 0 it then zeroes the perturbation of every floored
// entry and normalises using the forward's saved raw values.
void srt_phase_matrix_tl(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                         hesk::Array<double, 3>& Phase_Forward_TL, hesk::Array<double, 3>& Phase_Backward_TL,
                         const RTV_Define::RTV& RTV)
{
    const std::int32_t n = RTV.n_Angles;
    const std::int32_t m = RTV.Azimuth_Order;
    const std::int32_t n_dir = RTV.Solar_Flag ? n + 1 : n;
    const auto& P = RTV.Legendre_Function;
    const auto& beta_TL = AtmOptics_TL.Phase_Coefficient;
    for (std::int32_t k = 1; k <= RTV.n_Layers; ++k) {
        if (!(AtmOptics.Single_Scatter_Albedo(k) > kScatteringAlbedo)) continue;
        for (std::int32_t j = 1; j <= n_dir; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                double forward = 0.0, backward = 0.0, sign = 1.0;
                for (std::int32_t l = m; l <= AtmOptics.n_Legendre_Terms - 1; ++l) {
                    const double term = P(l, i) * beta_TL(l, 1, k) * P(l, j);
                    forward += term;
                    backward += term * sign;
                    sign = -sign;
                }
                Phase_Forward_TL(i, j, k) = forward;
                Phase_Backward_TL(i, j, k) = backward;
            }
        // Other orders are neither floored nor normalised.
        if (m != 0) continue;
        // Order 0: a floored value is a constant; the layer is normalised.
        Phase_Slice F, B;
        for (std::int32_t j = 1; j <= n_dir; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                F(i, j) = RTV.Phase_Forward_Raw(i, j, k);
                B(i, j) = RTV.Phase_Backward_Raw(i, j, k);
                if (!(F(i, j) >= 0.0)) {
                    F(i, j) = kPhaseFloor;
                    Phase_Forward_TL(i, j, k) = 0.0;
                }
                if (!(B(i, j) >= 0.0)) {
                    B(i, j) = kPhaseFloor;
                    Phase_Backward_TL(i, j, k) = 0.0;
                }
            }
        normalize_phase_tl(k, RTV, F, B, Phase_Forward_TL, Phase_Backward_TL);
    }
}

}  // namespace SRT_RTSolution
