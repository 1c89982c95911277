// Infrared sea-surface emissivity at a list of zenith angles for one wind speed and one
// channel wavenumber, interpolated in the shared emissivity table (Coeffs.EmisC,
// Emissivity(angle, frequency, wind speed)) with four-point piecewise quadratics on each
// axis. A value outside an axis is held at the axis end, so the result is never
// extrapolated; an angle and its negative give the same emissivity.
//
// How a caller uses it: the forward fills an EInterp record that the caller keeps; the
// tangent-linear and adjoint then read that record for the emissivity's sensitivity to
// the wind speed (angle and wavenumber are never perturbed). The record is fixed-size
// (at most MAX_N_ANGLES angles, 4-point stencils), so no call allocates: the solution
// calls this for every channel of every profile.
//
// Every failure is reported in one message line under the routine's name and returns
// FAILURE; a failed forward leaves the record empty and writes no emissivity, a failed
// tangent-linear or adjoint changes none of its outputs.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "srt/SRT_Interpolation.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_IRSSEM {

// Capacity of the record: the surface-optics record holds 5 angles, and every stencil
// has 4 points.
inline constexpr std::int32_t MAX_N_ANGLES = 5;
inline constexpr std::int32_t N_STENCIL_POINTS = 4;

// What the forward leaves for the linear forms of the same wind speed, wavenumber and
// angles. The empty record has both counts 0, the flag clear and every LPoly cleared.
struct EInterp {
    std::int32_t n_Angles = 0;  // angles in use
    std::int32_t n_Pts = 0;     // points per stencil (4 once filled)
    bool Is_Allocated = false;
    hesk::List<SRT_Interpolation::LPoly, MAX_N_ANGLES> Angle_LPoly;
    SRT_Interpolation::LPoly Frequency_LPoly;
    SRT_Interpolation::LPoly Wind_Speed_LPoly;
    // First and last table index of each stencil (last = first + 3).
    hesk::List<std::int32_t, MAX_N_ANGLES> Angle_i1;
    hesk::List<std::int32_t, MAX_N_ANGLES> Angle_i2;
    std::int32_t Frequency_i1 = 0;
    std::int32_t Frequency_i2 = 0;
    std::int32_t Wind_Speed_i1 = 0;
    std::int32_t Wind_Speed_i2 = 0;
    // Set when the value lay outside the table's axis.
    hesk::List<bool, MAX_N_ANGLES> Angle_Outbound;
    bool Frequency_Outbound = false;
    bool Wind_Speed_Outbound = false;
    // The values after clamping to the axes (angles as magnitudes, degrees).
    hesk::List<double, MAX_N_ANGLES> Angle;
    double Frequency = 0.0;
    double Wind_Speed = 0.0;
    // The stencils' axis values: (point, angle) and (point).
    hesk::Table2<double, N_STENCIL_POINTS, MAX_N_ANGLES> Angle_LUT;
    hesk::List<double, N_STENCIL_POINTS> Frequency_LUT;
    hesk::List<double, N_STENCIL_POINTS> Wind_Speed_LUT;
};

// Reset ei to the empty record; when 1 <= n_Pts <= N_STENCIL_POINTS and
// 1 <= n_Angles <= MAX_N_ANGLES, mark it in use for those counts. Other counts leave
// the flag clear, as a refused allocation would.
void einterp_create(EInterp& ei, std::int32_t n_Pts, std::int32_t n_Angles);
// Reset ei to the empty record.
void einterp_destroy(EInterp& ei);
bool einterp_associated(const EInterp& ei);

// Emissivity(i) at |Angle(i)| degrees, the wavenumber Frequency (cm^-1) and Wind_Speed
// (m/s); ei is rebuilt for the linear forms. FAILURE when the lists differ in length,
// when there are no angles or more than MAX_N_ANGLES, or when the table is not loaded
// or an axis has fewer than 4 points.
std::int32_t srt_compute_irssem(const SRT_CoeffStore::SRT_Coefficients& Coeffs, double Wind_Speed, double Frequency,
                                std::span<const double> Angle, std::span<double> Emissivity, EInterp& ei);

// Emissivity_TL(i) for a wind-speed perturbation; zero when the wind speed lay outside
// the table. ei as the forward left it.
std::int32_t srt_compute_irssem_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, double Wind_Speed_TL,
                                   std::span<double> Emissivity_TL, const EInterp& ei);

// Adds the adjoint of Emissivity_AD into Wind_Speed_AD and zeroes Emissivity_AD; when
// the wind speed lay outside the table, nothing is added or zeroed.
std::int32_t srt_compute_irssem_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<double> Emissivity_AD,
                                   double& Wind_Speed_AD, const EInterp& ei);

}  // namespace SRT_IRSSEM
