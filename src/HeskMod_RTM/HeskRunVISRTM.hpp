// The system's own model of the clear-sky top-of-atmosphere reflectance of visible and
// near-infrared channels (radiative-transfer model id 5).
//
// Per channel it combines a surface term with a single-scattering path term and a gas
// transmittance:
// - sea: sun glint from wave-slope statistics (slope variance 0.0015 + 0.0026176816 U)
//   with the facet's tabulated reflectance, plus whitecaps covering
//   1.95e-5 U^2.55 e^0.0861 of the surface at the channel's whitecap albedo;
// - land: the observed reflectance itself, as the surface albedo;
// - path: Rayleigh scattering of the molecules and single scattering of one aerosol
//   (forward-scattering fraction removed from its optical depth), through a gas
//   transmittance a1 + a2 W + a3 W^2 whose coefficients follow the air mass.
// It also gives the derivatives of the reflectance with respect to total column water
// vapour W (through the surface term only), wind speed U and aerosol optical depth.
//
// How a run uses it: the per-pixel driver calls initialize_visrtm once, the first time a
// pixel needs model 5, and run_visrtm for every pixel. The coefficients live in a
// VisRtmCoef record owned by the caller.
//
// The coefficient file, <data directory>VRTM_<satellite name><number, 2 digits>.DAT:
// line 1 "IDENTIFICATION", line 2 the instrument, line 3 the coefficient date, then
// sections, each introduced by a line whose first word is its name (lines with another
// first word are passed over); values are read item by item, each item on a new line:
//   CHANNELS            channel count n (1 to 30); a text line; n lines of 3 values
//   GAS_TRANS_COEF      per channel: a text line, then G(1,1) G(2,1) G(3,1) G(1,2) ...
//                       G(3,12), the gas coefficients at air masses 1 to 12
//   COX_MUNK_COEF       per channel: a text line, then the facet reflectance at
//                       incidence 0, 1, ... 89 degrees
//   RAYLEIGH_COEF       per channel a line: the Rayleigh optical depth
//   WATER_OPTICAL_COEF  a text line, then per channel a line of 4 values (the fourth is
//                       the whitecap albedo)
//   AEROSOL_COEF        per channel a line: optical depth, single-scattering albedo, an
//                       unused value, forward-scattering fraction; a text line; the 112
//                       scattering angles of the phase function (degrees, strictly
//                       ascending); per channel a text line and the 112 phase values
// CHANNELS comes first; sections before it store nothing. A missing file, a first line
// other than "IDENTIFICATION", a channel count outside 1 to 30 or phase angles that do
// not ascend stop the run (exit status 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"

namespace HeskRunVISRTM {

inline constexpr int kGasNodes = 12;
inline constexpr int kFresnelNodes = 90;
inline constexpr int kPhaseNodes = 112;

// The coefficients of one channel.
struct VisChannelCoef {
    hesk::List<float, 3> Chan_Values{};                 // kept, not used
    hesk::Table2<float, 3, kGasNodes> Gas{};            // (coefficient, air-mass node)
    hesk::List<float, kFresnelNodes> Fresnel{};         // at incidence 0 .. 89 degrees
    float Tau_Rayleigh = 0.0f;
    hesk::List<float, 4> Water{};                       // (4) whitecap albedo
    hesk::List<float, 4> Aerosol{};                     // optical depth, albedo, unused, forward fraction
    hesk::List<float, kPhaseNodes> Phase{};             // phase function at Phase_Angles
};

// The model's coefficients; loaded exactly when Coef is allocated.
struct VisRtmCoef {
    hesk::Array<VisChannelCoef, 1> Coef;
    hesk::List<float, kPhaseNodes> Phase_Angles{};  // degrees, ascending
    std::string Path;                               // the file read
};

// Geometry and state of a model run.
struct VisGeometry {
    double satza = 0.0;  // degrees
    double solza = 0.0;
    double relaz = 0.0;
    double tcwv = 50.0;  // total column water vapour W
    double wind = 8.5;   // m/s
    std::int32_t whitecaps = 1;
};

// Positions in the derivative vector of a channel (7 per channel).
inline constexpr int kDerivTcwv = 4, kDerivWind = 5, kDerivAod = 6, kDerivCount = 7;

// Read the satellite's coefficient file from directory (trailing blanks removed) into
// coef, replacing what it held.
void initialize_visrtm(VisRtmCoef& coef, const HeskGlobals::SatelliteInfo& sat, std::string_view directory);

// The pixel's modelled reflectance for each channel of the slot (slot.Chan row 1: the
// file's channel, row 2: the job channel whose map index gives the observation) into
// slot.BT, and its tangent linears into slot.TL (state row, slot channel): per covariance
// state element of one row, code 10 takes the water-vapour derivative, 13 the wind one,
// 19 the aerosol-optical-depth one and any other 0; an element of several rows is 0 in
// each. Over land (surface type 0) the observations are the surface albedos. W, U and
// the whitecap switch default to 50, 8.5 and 1.
void run_visrtm(const VisRtmCoef& coef, const HeskPixel::PixelData& pixel, HeskGlobals::RtmSlot& slot,
                const HeskGlobals::CovarianceMatrix& cov, std::optional<float> tcwv = std::nullopt,
                std::optional<float> wind = std::nullopt, std::optional<std::int32_t> whitecaps = std::nullopt);

// The model for the file's channels listed in channels (1 to the file's count): the
// reflectance of each into reflectance; when derivatives is given (kDerivCount values
// per channel) positions 4, 5 and 6 of each channel's block receive the water-vapour,
// wind and aerosol-optical-depth derivatives; when albedo is given (one value per
// channel) the surface is land with that albedo, and each value is replaced by the
// two-way transmittance factor T_g T mu0 pi.
void visrtm_calc_r(const VisRtmCoef& coef, std::span<const std::int32_t> channels, const VisGeometry& geometry,
                   std::span<double> reflectance, std::optional<std::span<double>> derivatives = std::nullopt,
                   std::optional<std::span<double>> albedo = std::nullopt);

// Cosines of the view: mu = cos(satza), mu0 = cos(solza) (each at least 0.01) and the
// cosine c of the angle between the view and the specular direction.
struct VisCosines {
    double mu = 1.0, mu0 = 1.0, c = 1.0;
};

// The sea-surface reflectance (glint and whitecaps) and its wind derivative of the
// first n channels of the file, for ready-made cosines.
void cox_munk_reflectance(const VisRtmCoef& coef, std::int32_t n, std::span<double> reflectance,
                          std::span<double> wind_derivative, const VisGeometry& geometry, const VisCosines& cosines);

// Free the coefficients; status 0.
void free_visrtm(VisRtmCoef& coef, std::int32_t& status);

}  // namespace HeskRunVISRTM
