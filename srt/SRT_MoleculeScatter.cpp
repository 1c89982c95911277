/*
 * Adds Rayleigh scattering of each layer to the layer optics of one channel, and carries adjoints
 * back to the level pressures through the same formula. Inputs are checked first; on a failure a
 * message is displayed and nothing is changed. The forward and tangent-linear share one routine
 * because the added terms are linear in the level pressures. The adjoint applies the transpose of
 * that routine.
 */
#include "srt/SRT_MoleculeScatter.hpp"

#include <string>

#include "srt/Message_Handler.hpp"

namespace SRT_MoleculeScatter {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_Atmosphere_Define::SRT_Atmosphere;

// Depolarisation correction of air.
constexpr double DEPOLARISATION_FACTOR = 1.0480644994573363;

// Empty when the wavenumber is valid and the layer optics hold every layer of the
// profile and the second Legendre term of the first phase element; otherwise the
// message of the failure.
std::string check_inputs(double Wavenumber, std::int32_t n_Layers, const SRT_AtmScatter& AtmScatter)
{
    // Written as a negated comparison so that a NaN wavenumber also fails.
    if (!(Wavenumber > 0.0)) return "Invalid wavenumber";
    // With no layers there is nothing to add, so the optics record is not checked and the layer
    // loop does nothing.
    if (n_Layers <= 0) return {};
    if (!SRT_AtmScatter_Define::srt_associated_atmscatter(AtmScatter) || AtmScatter.n_Layers < n_Layers)
        return "AtmScatter holds " + std::to_string(AtmScatter.n_Layers) + " layers, fewer than the " +
               std::to_string(n_Layers) + " of the atmosphere";
    // Phase_Coefficient(2, 1, k) is written per layer, so at least two Legendre terms and one
    // phase element are needed.
    if (AtmScatter.Max_Legendre_Terms < 2 || AtmScatter.Max_Phase_Elements < 1)
        return "AtmScatter has no second Legendre term for the Rayleigh phase";
    return {};
}

// The forward and tangent-linear share everything: the depth is linear in the level
// pressures.
std::int32_t add_rayleigh(std::string_view Routine, double Wavenumber, const SRT_Atmosphere& Atmosphere,
                          SRT_AtmScatter& AtmScatter, std::optional<std::string_view> Message_Log)
{
    const std::string fault = check_inputs(Wavenumber, Atmosphere.n_Layers, AtmScatter);
    if (!fault.empty()) {
        Message_Handler::display_message(Routine, fault, FAILURE, Message_Log);
        return FAILURE;
    }
    // R depends only on the channel, so it is computed once for all layers.
    const double R = raylo(compute_wavelength(Wavenumber));
    for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
        // Layer k spans level k-1 above to level k below. For example, 500 and 550 hPa with R =
        // 1e-6 give d = 5e-5 and tau = 1.3518e-3.
        const double d = (Atmosphere.Level_Pressure(k) - Atmosphere.Level_Pressure(k - 1)) * R;
        const double tau = RAYLEIGH_SCALE * d;
        AtmScatter.Optical_Depth(k) += tau;
        AtmScatter.Single_Scatter_Albedo(k) += tau;
        AtmScatter.Phase_Coefficient(2, 1, k) += RAYLEIGH_PHASE_SCALE * d;
    }
    return SUCCESS;
}

}  // namespace

// For example, 10000 cm^-1 gives 1 micrometre and 20000 gives 0.5.
double compute_wavelength(double Wavenumber) { return (1.0 / Wavenumber) * 10000.0; }

double raylo(double Wavelength)
{
    // sigma2 grows as the wavelength shrinks, and n grows with it. Halving the wavelength
    // therefore raises the result by at least sixteen times through the fourth-power denominator.
    const double sigma2 = 1.0 / (Wavelength * Wavelength);
    const double n = 1.0 + 1.0e-8 * (6432.8 + 2949810.0 / (146.0 - sigma2) + 25540.0 / (41.0 - sigma2));
    const double n2m1 = n * n - 1.0;
    return n2m1 * n2m1 * DEPOLARISATION_FACTOR / (Wavelength * Wavelength * Wavelength * Wavelength);
}

std::int32_t srt_compute_moleculescatter(double Wavenumber, const SRT_Atmosphere& Atmosphere, SRT_AtmScatter& AtmScatter,
                                         std::optional<std::string_view> Message_Log)
{
    return add_rayleigh("SRT_Compute_MoleculeScatter", Wavenumber, Atmosphere, AtmScatter, Message_Log);
}

std::int32_t srt_compute_moleculescatter_tl(double Wavenumber, const SRT_Atmosphere& Atmosphere_TL,
                                            SRT_AtmScatter& AtmScatter_TL, std::optional<std::string_view> Message_Log)
{
    return add_rayleigh("SRT_Compute_MoleculeScatter_TL", Wavenumber, Atmosphere_TL, AtmScatter_TL, Message_Log);
}

std::int32_t srt_compute_moleculescatter_ad(double Wavenumber, const SRT_AtmScatter& AtmScatter_AD,
                                            SRT_Atmosphere& Atmosphere_AD, std::optional<std::string_view> Message_Log)
{
    const std::string fault = check_inputs(Wavenumber, Atmosphere_AD.n_Layers, AtmScatter_AD);
    if (!fault.empty()) {
        Message_Handler::display_message("SRT_Compute_MoleculeScatter_AD", fault, FAILURE, Message_Log);
        return FAILURE;
    }
    const double R = raylo(compute_wavelength(Wavenumber));
    for (std::int32_t k = 1; k <= Atmosphere_AD.n_Layers; ++k) {
        // The forward adds tau to both the depth and the albedo sum, and tau/4 to the phase term
        // (6.759075 = 27.0363/4), so those three adjoints combine with these weights.
        const double tau_AD = AtmScatter_AD.Optical_Depth(k) + AtmScatter_AD.Single_Scatter_Albedo(k) +
                              0.25 * AtmScatter_AD.Phase_Coefficient(2, 1, k);
        // Since d = (p(k) - p(k-1)) R, level k gains this adjoint and level k-1 loses it. Level
        // adjoints are only added to, so inner levels collect from both of their layers.
        const double p_AD = RAYLEIGH_SCALE * R * tau_AD;
        Atmosphere_AD.Level_Pressure(k) += p_AD;
        Atmosphere_AD.Level_Pressure(k - 1) -= p_AD;
    }
    return SUCCESS;
}

}  // namespace SRT_MoleculeScatter
