// Aerosol scattering of one profile for one channel: adds each aerosol layer's extinction,
// scattering optical depth and scattering-weighted phase coefficients, read from the
// aerosol optical-property tables, to the layer optics before their combination.
// SRT_ASV keeps what the forward call computed per aerosol and layer for the adjoint and
// tangent-linear calls of the same channel.
//
// For every aerosol and every layer whose concentration c exceeds 1.0e-6 the extinction
// coefficient ke, single-scatter albedo w and phase coefficients are interpolated in the
// table at the channel's wavenumber and the layer's effective radius (both held within
// the table's axes), guarded (ke <= 0 drops the layer's scattering, w <= 0 its phase
// terms, w > 1 counts as 1), and c ke is added to Optical_Depth, bs = c ke w to
// Single_Scatter_Albedo and bs pcoeff to Phase_Coefficient. Microwave channels and
// profiles without aerosols are skipped.
//
// A profile, layer optics or table that does not fit the fixed work record (more than
// 200 layers, 20 aerosols, 6 Legendre terms or one phase element, an aerosol type
// outside 1 to 8, a table whose Legendre dimension ends before the term set in use)
// fails with a message before any layer is touched. Where the forward held a layer's
// effective radius at a table end, the radius has no effect there, and the
// tangent-linear and adjoint pass nothing to it.
//
// The per-layer steps shared with the cloud scattering (Legendre offset, guards and the
// accumulation with its tangent-linear and adjoint) are public here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Interpolation.hpp"

namespace SRT_AerosolScatter {

// Fixed maxima of the work records of layer scattering.
inline constexpr std::int32_t MAX_N_LAYERS = SRT_Atmosphere_Define::MAX_N_LAYERS;
inline constexpr std::int32_t MAX_N_AEROSOLS = 20;
inline constexpr std::int32_t MAX_N_LEGENDRE_TERMS = 6;
inline constexpr std::int32_t MAX_N_PHASE_ELEMENTS = 1;
// Layers with no more aerosol (or cloud water) than this contribute nothing.
inline constexpr double CONTENT_THRESHOLD = 1.0e-6;

// Phase coefficients of one layer and particle: terms 0..MAX_N_LEGENDRE_TERMS by phase
// elements 1..MAX_N_PHASE_ELEMENTS.
struct PhaseTerms {
    static constexpr int N_TERMS = MAX_N_LEGENDRE_TERMS + 1;
    std::array<double, static_cast<std::size_t>(N_TERMS * MAX_N_PHASE_ELEMENTS)> v{};

    double& operator()(int l, int m) { return v[at(l, m)]; }
    double operator()(int l, int m) const { return v[at(l, m)]; }
    void fill(double x) { v.fill(x); }

private:
    static std::size_t at(int l, int m)
    {
#ifdef HESK_BOUNDS_CHECK
        if (l < 0 || l > MAX_N_LEGENDRE_TERMS || m < 1 || m > MAX_N_PHASE_ELEMENTS)
            throw std::out_of_range("phase term " + std::to_string(l) + "," + std::to_string(m));
#endif
        return static_cast<std::size_t>(l + N_TERMS * (m - 1));
    }
};

// Interpolation state of one aerosol look-up, kept for the adjoint and tangent-linear.
struct AerosolInterp {
    SRT_Interpolation::LPoly Frequency_LPoly;
    SRT_Interpolation::LPoly Radius_LPoly;
    hesk::List<std::int32_t, 2> Frequency_Index;  // first and last stencil index
    hesk::List<std::int32_t, 2> Radius_Index;
    double Frequency_Value = 0.0;  // after holding within the table axis
    double Radius_Value = 0.0;
    std::array<double, 4> Frequency_Stencil{};
    std::array<double, 4> Radius_Stencil{};
    bool Radius_Clamped = false;  // the radius lay outside the axis and was held at its end
};

// Aerosol work record of one profile and channel. Its arrays are empty until the first
// forward call sizes them to the fixed maxima (MAX_N_LAYERS x MAX_N_AEROSOLS), so a
// driver call on a profile without aerosols neither allocates nor clears them; later
// forward calls reset only what the previous call wrote and allocate nothing.
struct SRT_ASV {
    hesk::Array<AerosolInterp, 2> Interp;
    hesk::Array<double, 2> ke;  // guarded extinction
    hesk::Array<double, 2> w;   // guarded albedo
    hesk::Array<PhaseTerms, 2> pcoeff;
    // Layers and aerosols the last forward call may have written (what the next resets).
    std::int32_t n_Layers_Used = 0;
    std::int32_t n_Aerosols_Used = 0;
};

// Sizes an empty work record to its full capacity (zeroed); a sized one is left as it is.
void reserve_asv(SRT_ASV& ASV);

std::int32_t srt_compute_aerosolscatter(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                         std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         SRT_ASV& ASV);

std::int32_t srt_compute_aerosolscatter_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            const SRT_ASV& ASV);

std::int32_t srt_compute_aerosolscatter_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            const SRT_ASV& ASV);

// Table position of an aerosol type code (the code itself).
std::int32_t aerosol_type_index(std::int32_t Type);

// Extinction, albedo and phase coefficients (terms 0..n_Legendre_Terms) of one aerosol
// type at a wavenumber and effective radius; the look-up state goes into Interp. The
// caller has checked the type and the table (srt_compute_aerosolscatter does).
void get_aerosol_opt(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                     double Frequency, std::int32_t Type, double Effective_Radius, double& ke, double& w,
                     PhaseTerms& pcoeff, AerosolInterp& Interp);
// Adds the radius adjoint of the look-up's results (nothing where the radius was held).
void get_aerosol_opt_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                        const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t Type, double ke_AD,
                        double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD,
                        const AerosolInterp& Interp);
// Perturbations of the look-up's results for a radius perturbation.
void get_aerosol_opt_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                        const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, std::int32_t Type,
                        double Effective_Radius_TL, double& ke_TL, double& w_TL, PhaseTerms& pcoeff_TL,
                        const AerosolInterp& Interp);

// ---- Steps shared by the layer-scattering modules ----

// Start of the term set for n_Legendre_Terms in the tables' Legendre dimension: 0 for 2
// or 4 terms, 5 for 6, 12 for 8, 21 for 16; false (and 0) for any other count.
bool legendre_offset(std::int32_t n_Legendre_Terms, std::int32_t& Offset);

// Empty when the sensor and channel exist in the spectral coefficients; otherwise what
// is wrong.
std::string channel_fault(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                          std::int32_t ChannelIndex);

// A value held within [first, last]; one that is not a number goes to first.
double hold_value(double x, double first, double last);

// The stencil (Index, Stencil) and record P of a value already held within the axis of
// n ascending points that starts at First.
void look_up_axis(const double* First, std::int32_t n, double Value, hesk::List<std::int32_t, 2>& Index,
                  std::array<double, 4>& Stencil, SRT_Interpolation::LPoly& P);

// Empty when the layer optics hold n_Layers layers and their term and element counts in
// use, and these fit the work records; otherwise what is wrong.
std::string layer_optics_fault(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter, std::int32_t n_Layers);

// The guards of a look-up's results, in this order: ke <= 0 sets ke and w to 0; w <= 0
// sets w and every phase coefficient to 0; w >= 1 sets w to 1.
void guard_optics(double& ke, double& w, PhaseTerms& pcoeff);

// Adds one layer's contribution (content c, guarded ke, w, pcoeff) to layer k.
void add_layer_optics(double c, double ke, double w, const PhaseTerms& pcoeff, std::int32_t k,
                      SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter);
// Its tangent-linear: the look-up perturbations are guarded on the forward values, then
// the perturbed contribution is added to layer k of AtmScatter_TL.
void add_layer_optics_tl(double c, double ke, double w, const PhaseTerms& pcoeff, double c_TL, double ke_TL,
                         double w_TL, PhaseTerms& pcoeff_TL, std::int32_t k,
                         SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL);
// Its adjoint: reads layer k of AtmScatter_AD, adds into c_AD and sets the look-up
// adjoints ke_AD, w_AD and pcoeff_AD (guarded on the forward values).
void add_layer_optics_ad(double c, double ke, double w, const PhaseTerms& pcoeff, std::int32_t k,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, double& c_AD, double& ke_AD,
                         double& w_AD, PhaseTerms& pcoeff_AD);

}  // namespace SRT_AerosolScatter
