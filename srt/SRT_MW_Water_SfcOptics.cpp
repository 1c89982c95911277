/*
 * Computes the specular microwave emissivity and reflectivity of a water surface for one channel,
 * along with its tangent-linear and adjoint. The forward picks the model from the channel
 * frequency. It fills Emissivity and the diagonal of Reflectivity at each angle in use, and stores
 * per-angle wind slopes or low-frequency state in Variables. The tangent-linear and adjoint read
 * that state back, so they need the forward's Variables for the same channel, surface and angles.
 * The adjoint walks the angles in reverse, adds into Surface_AD and clears the optics adjoints it
 * consumed.
 */
#include "srt/SRT_MW_Water_SfcOptics.hpp"

#include <algorithm>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Fastem1.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_MW_Water_SfcOptics {
namespace {

using Message_Handler::SUCCESS;
namespace LF = SRT_LowFrequency_MWSSEM;

// Channel frequency in GHz, compared against FASTEM1_FREQUENCY by all three operations, so each
// picks the same model for a given channel.
double frequency(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex, std::int32_t ChannelIndex)
{
    return Coeffs.sc(SensorIndex).Frequency(ChannelIndex);
}

// The angles in use, never more than the work record holds.
std::int32_t angles(const SRT_SfcOptics_Define::SRT_SfcOptics& s) { return std::clamp(s.n_Angles, 0, MAX_N_ANGLES); }

// Sets every element of the four-index array to 0 through its contiguous storage, whatever its
// bounds.
void zero_all(hesk::Array<double, 4>& a) { std::fill(a.data(), a.data() + a.size(), 0.0); }

}  // namespace

std::int32_t compute_mw_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                        const SRT_Surface_Define::SRT_Surface& Surface,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& /*GeometryInfo*/,
                                        std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, MWWater_Variables& Variables)
{
    // Cleared first because only the diagonal entries (i,1,i,1) and (i,2,i,2) are written below;
    // all others must read 0.
    zero_all(SfcOptics.Reflectivity);
    const double f = frequency(Coeffs, SensorIndex, ChannelIndex);
    const std::int32_t nZ = angles(SfcOptics);
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // Angles are 1-based in the optics record while Variables holds 0-based arrays, so angle 1
        // uses slot 0 and angle 5 uses slot 4.
        const auto k = static_cast<std::size_t>(i - 1);
        double e[2] = {0.0, 0.0};
        // At exactly 20 GHz FASTEM-1 is used; below it the low-frequency model, which also takes
        // salinity. Either one fills e with the two polarised emissivities and saves what the
        // tangent-linear and adjoint need in slot k.
        if (f >= FASTEM1_FREQUENCY)
            SRT_Fastem1::fastem1(f, SfcOptics.Angle(i), Surface.Water_Temperature, Surface.Wind_Speed, e,
                                 Variables.H_Wind_Derivative[k], Variables.V_Wind_Derivative[k]);
        else
            LF::lowfrequency_mwssem(f, SfcOptics.Angle(i), Surface.Water_Temperature, Surface.Salinity,
                                    Surface.Wind_Speed, e, Variables.LF_Variables[k]);
        SfcOptics.Emissivity(i, 1) = e[0];
        SfcOptics.Emissivity(i, 2) = e[1];
        // Specular surface: reflectivity is one minus emissivity, so e = 0.45 gives 0.55.
        SfcOptics.Reflectivity(i, 1, i, 1) = 1.0 - e[0];
        SfcOptics.Reflectivity(i, 2, i, 2) = 1.0 - e[1];
    }
    return SUCCESS;
}

std::int32_t compute_mw_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& /*GeometryInfo*/,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                           const MWWater_Variables& Variables)
{
    // Off-diagonal perturbations stay 0, matching the forward.
    zero_all(SfcOptics_TL.Reflectivity);
    const double f = frequency(Coeffs, SensorIndex, ChannelIndex);
    const std::int32_t nZ = angles(SfcOptics);
    for (std::int32_t i = 1; i <= nZ; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        double e_TL[2] = {0.0, 0.0};
        if (f >= FASTEM1_FREQUENCY) {
            // From 20 GHz up only the wind perturbation counts. Each component is a stored wind
            // slope times Surface_TL.Wind_Speed: component 1 uses V_Wind_Derivative and component
            // 2 uses H_Wind_Derivative. Water temperature and salinity perturbations are not used.
            e_TL[0] = Variables.V_Wind_Derivative[k] * Surface_TL.Wind_Speed;
            e_TL[1] = Variables.H_Wind_Derivative[k] * Surface_TL.Wind_Speed;
        } else {
            LF::lowfrequency_mwssem_tl(f, SfcOptics.Angle(i), Surface.Water_Temperature, Surface.Salinity,
                                       Surface.Wind_Speed, Surface_TL.Water_Temperature, Surface_TL.Salinity,
                                       Surface_TL.Wind_Speed, e_TL, Variables.LF_Variables[k]);
        }
        SfcOptics_TL.Emissivity(i, 1) = e_TL[0];
        SfcOptics_TL.Emissivity(i, 2) = e_TL[1];
        // The reflectivity perturbation is the negative of the emissivity one, since R = 1 - e.
        SfcOptics_TL.Reflectivity(i, 1, i, 1) = -e_TL[0];
        SfcOptics_TL.Reflectivity(i, 2, i, 2) = -e_TL[1];
    }
    return SUCCESS;
}

std::int32_t compute_mw_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& /*GeometryInfo*/,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_Surface_Define::SRT_Surface& Surface_AD,
                                           const MWWater_Variables& Variables)
{
    const double f = frequency(Coeffs, SensorIndex, ChannelIndex);
    const std::int32_t nZ = angles(SfcOptics);
    // Runs the angles in the reverse of the tangent-linear order; the angles are independent of
    // each other.
    for (std::int32_t i = nZ; i >= 1; --i) {
        const auto k = static_cast<std::size_t>(i - 1);
        // Emissivity feeds e with sign +1 and reflectivity with sign -1, so the combined adjoint
        // is E_AD - R_AD; for example, E_AD 2 and R_AD 0.5 give 1.5.
        double e_AD[2] = {SfcOptics_AD.Emissivity(i, 1) - SfcOptics_AD.Reflectivity(i, 1, i, 1),
                          SfcOptics_AD.Emissivity(i, 2) - SfcOptics_AD.Reflectivity(i, 2, i, 2)};
        if (f >= FASTEM1_FREQUENCY) {
            // Adds into the existing wind-speed adjoint rather than replacing it, with the same
            // slot-to-component pairing as the tangent-linear.
            Surface_AD.Wind_Speed +=
                e_AD[0] * Variables.V_Wind_Derivative[k] + e_AD[1] * Variables.H_Wind_Derivative[k];
        } else {
            LF::lowfrequency_mwssem_ad(f, SfcOptics.Angle(i), Surface.Water_Temperature, Surface.Salinity,
                                       Surface.Wind_Speed, e_AD, Surface_AD.Water_Temperature, Surface_AD.Salinity,
                                       Surface_AD.Wind_Speed, Variables.LF_Variables[k]);
        }
        // Consumed adjoints are reset so that a later pass does not count them twice.
        SfcOptics_AD.Emissivity(i, 1) = 0.0;
        SfcOptics_AD.Emissivity(i, 2) = 0.0;
    }
    // All reflectivity adjoints are cleared after the loop; their diagonal values were already
    // read into e_AD.
    zero_all(SfcOptics_AD.Reflectivity);
    return SUCCESS;
}

}  // namespace SRT_MW_Water_SfcOptics
