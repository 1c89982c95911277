// Cloud scattering of one profile for one channel: adds each cloud layer's extinction,
// scattering optical depth and scattering-weighted phase coefficients, read from the
// cloud optical-property tables, to the layer optics before their combination.
// SRT_CSV keeps what the forward call computed per cloud and layer for the adjoint and
// tangent-linear calls of the same channel.
//
// For every cloud and every layer whose water content c exceeds 1.0e-6 the look-up
// depends on the sensor: infrared and visible channels read the infrared tables by
// wavenumber and effective radius at the density position of the cloud type (water and
// rain 0, snow 1, graupel 2, ice and hail 3); microwave channels read the liquid tables
// for rain (frequency, radius, temperature), the liquid extinction at the first radius
// for cloud water (frequency, temperature; no scattering), the solid extinction at the
// first radius and density 3 for cloud ice (frequency only; no scattering), and the solid
// tables for the other types (graupel density 2, hail 3, any other code 1). Other sensor
// types add nothing. The results are guarded and added as in the aerosol scattering.
//
// A profile, layer optics or table that does not fit the fixed work record (more than
// 200 layers, 4 clouds, 6 Legendre terms or one phase element, an infrared cloud type
// outside 1 to 6, a table whose Legendre dimension ends before the term set in use)
// fails with a message before any layer is touched. Where the forward held a layer's
// effective radius (or, in microwave channels, its temperature) at a table end, the
// tangent-linear and adjoint pass nothing to it.
#pragma once

#include <array>
#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/SRT_AerosolScatter.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Interpolation.hpp"

namespace SRT_CloudScatter {

inline constexpr std::int32_t MAX_N_LAYERS = SRT_AerosolScatter::MAX_N_LAYERS;
inline constexpr std::int32_t MAX_N_CLOUDS = 4;

using SRT_AerosolScatter::PhaseTerms;

// Interpolation state of one cloud look-up, kept for the adjoint and tangent-linear.
// The infrared look-up leaves the temperature fields in their initial state.
struct CloudInterp {
    SRT_Interpolation::LPoly Frequency_LPoly;
    SRT_Interpolation::LPoly Radius_LPoly;
    SRT_Interpolation::LPoly Temperature_LPoly;
    hesk::List<std::int32_t, 2> Frequency_Index;  // first and last stencil index
    hesk::List<std::int32_t, 2> Radius_Index;
    hesk::List<std::int32_t, 2> Temperature_Index;
    double Frequency_Value = 0.0;  // after holding within the table axis
    double Radius_Value = 0.0;
    double Temperature_Value = 0.0;
    std::array<double, 4> Frequency_Stencil{};
    std::array<double, 4> Radius_Stencil{};
    std::array<double, 4> Temperature_Stencil{};
    bool Radius_Clamped = false;       // the radius lay outside its axis and was held at its end
    bool Temperature_Clamped = false;  // likewise the temperature
};

// Cloud work record of one profile and channel. Its arrays are empty until the first
// forward call sizes them to the fixed maxima (MAX_N_LAYERS x MAX_N_CLOUDS), so a driver
// call on a profile without clouds neither allocates nor clears them; later forward
// calls reset only what the previous call wrote and allocate nothing.
struct SRT_CSV {
    hesk::Array<CloudInterp, 2> Interp;
    hesk::Array<double, 2> ke;  // guarded extinction
    hesk::Array<double, 2> w;   // guarded albedo
    hesk::Array<PhaseTerms, 2> pcoeff;
    std::int32_t n_Layers_Used = 0;
    std::int32_t n_Clouds_Used = 0;
};

// Sizes an empty work record to its full capacity (zeroed); a sized one is left as it is.
void reserve_csv(SRT_CSV& CSV);

std::int32_t srt_compute_cloudscatter(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                         std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         SRT_CSV& CSV);

std::int32_t srt_compute_cloudscatter_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            const SRT_CSV& CSV);

std::int32_t srt_compute_cloudscatter_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            const SRT_CSV& CSV);

// Look-ups of one cloud type; the caller has checked the type and the tables.
void get_cloud_opt_ir(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                      double Wavenumber, std::int32_t Type, double Effective_Radius, double& ke, double& w,
                      PhaseTerms& pcoeff, CloudInterp& Interp);
void get_cloud_opt_mw(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                      double Frequency, std::int32_t Type, double Effective_Radius, double Temperature, double& ke,
                      double& w, PhaseTerms& pcoeff, CloudInterp& Interp);
void get_cloud_opt_ir_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t Type, double ke_AD,
                         double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD,
                         const CloudInterp& Interp);
void get_cloud_opt_mw_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t Type, double ke_AD,
                         double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD, double& Temperature_AD,
                         const CloudInterp& Interp);
void get_cloud_opt_ir_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, std::int32_t Type,
                         double Effective_Radius_TL, double& ke_TL, double& w_TL, PhaseTerms& pcoeff_TL,
                         const CloudInterp& Interp);
void get_cloud_opt_mw_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, std::int32_t Type,
                         double Effective_Radius_TL, double Temperature_TL, double& ke_TL, double& w_TL,
                         PhaseTerms& pcoeff_TL, const CloudInterp& Interp);

}  // namespace SRT_CloudScatter
