// Rayleigh (molecular) scattering of one layer profile for one channel: adds the
// scattering optical depth, its share of the extinction and the Rayleigh phase term to
// the layer optics before their combination. Visible channels in sunlight only.
//
// Per layer the scattering optical depth is 27.0363 R (p(k) - p(k-1)), R the Rayleigh
// coefficient of the channel's wavelength per hPa of layer thickness; it is added to
// Optical_Depth and to Single_Scatter_Albedo (which holds the summed scattering depth
// until the combination), and a quarter of it to Phase_Coefficient(2, 1, k), which
// after normalisation represents the phase function 1 + P2(cos)/2. The record is only
// added to, never reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"

namespace SRT_MoleculeScatter {

// Scale from the Rayleigh coefficient per hPa to the layer's optical depth.
inline constexpr double RAYLEIGH_SCALE = 27.0363;
// A quarter of RAYLEIGH_SCALE: the share of the second Legendre term.
inline constexpr double RAYLEIGH_PHASE_SCALE = 6.759075;

// Wavelength in micrometres of a wavenumber in cm^-1.
double compute_wavelength(double Wavenumber);

// Rayleigh coefficient per hPa of layer thickness (before RAYLEIGH_SCALE) at a
// wavelength in micrometres.
double raylo(double Wavelength);

// FAILURE with "Invalid wavenumber" for a wavenumber not above 0 (or not a number), or
// for layer optics that cannot hold the profile's layers and term 2; nothing changed.
std::int32_t srt_compute_moleculescatter(double Wavenumber, const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                         SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

// Adds into the level-pressure adjoints of the adjoint profile; the adjoint layer
// optics are read and left as they are.
std::int32_t srt_compute_moleculescatter_ad(double Wavenumber, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                            SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

// The forward applied to the perturbed level pressures (the depth is linear in them).
std::int32_t srt_compute_moleculescatter_tl(double Wavenumber, const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_MoleculeScatter
