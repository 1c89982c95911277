/*
 * Runs the forward radiative-transfer chain for each profile and selected channel, writing into a
 * caller-shaped two-dimensional result array. srt_forward checks array shapes and channel
 * addressing once, then per profile calls set_up_profile (options, input checks, derived geometry
 * into the shared Work), extends the atmosphere into W.Atm and allocates layer and surface optics.
 * Per sensor it decides the antenna switch, computes predictors and creates RTV when scattering or
 * a visible sensor needs it. Per channel it clears the layer optics, runs channel_optics, then
 * calls set_surface_optics and the solution once per azimuth component. One Work record is reused
 * across all profiles, so each stage resets, reallocates or overwrites what it later reads.
 */
#include "srt/SRT_Forward_Module.hpp"

#include <algorithm>
#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AerosolCoeff.hpp"
#include "srt/SRT_AntCorr.hpp"
#include "srt/SRT_Atmosphere.hpp"
#include "srt/SRT_CloudCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_MoleculeScatter.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics.hpp"

namespace SRT_Forward_Module {

namespace {

using Message_Handler::display_message;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kRoutine = "SRT_Forward";
constexpr std::string_view kVersion = "SRT_Forward_Module 1.0";

// Integer to text for messages; every number in this file's messages is built through this helper.
std::string I(std::int64_t v) { return hesk::fmt::I(v, 0); }

// Shows Message under Routine with Status and returns that same Status, so callers can write
// return fail(...). The default makes most failures FAILURE, while a failing step passes on its
// own code.
std::int32_t fail(std::string_view Routine, const std::string& Message, std::int32_t Status = FAILURE)
{
    display_message(Routine, Message, Status);
    return Status;
}

// The caller's array of results, addressed from its first row and column.
SRT_RTSolution_Define::SRT_RTSolution& at(hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2>& a, std::int32_t ln,
                                          std::int32_t m)
{
    // Maps the 1-based channel row ln and profile m onto the array's own lower bounds, so the
    // caller may allocate with any base; e.g. with lower bounds (0,0), ln 1 and m 1 give element
    // (0,0).
    return a(a.lbound(1) + ln - 1, a.lbound(2) + m - 1);
}

}  // namespace

void srt_forward_version(std::string& Id) { Id = kVersion; }

// The label uses Sensor_Channel(l), the channel number stored for position l, rather than the
// position l itself.
std::string channel_label(const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l, std::int32_t m)
{
    return ChannelInfo.Sensor_Id + ", channel " + I(ChannelInfo.Sensor_Channel(l)) + ", profile #" + I(m);
}

std::string padded_sensor_id(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex)
{
    std::string id = Coeffs.sc(SensorIndex).Sensor_Id;
    // Longer ids are cut to 20 characters; shorter ones are padded with spaces.
    id.resize(20, ' ');
    return id;
}

std::int32_t check_channel_info(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                                std::string_view Routine)
{
    // An unallocated coefficient array counts as zero loaded sensors, so every ChannelInfo that
    // has channels then fails.
    const std::int64_t n_Loaded = Coeffs.sc.allocated() ? Coeffs.sc.size(1) : 0;
    for (std::size_t n = 0; n < ChannelInfo.size(); ++n) {
        const auto& ci = ChannelInfo[n];
        // An entry with no channels is skipped whatever its indices hold; the driver loops skip
        // such entries too.
        if (ci.n_Channels == 0) continue;
        // The size checks come before the element loop, so Channel_Index(l) and Sensor_Channel(l)
        // are in range for l up to n_Channels, and && short-circuits so Coeffs.sc(ci.Sensor_Index)
        // is reached only with an index in 1..n_Loaded.
        bool ok = ci.Sensor_Index >= 1 && ci.Sensor_Index <= n_Loaded && ci.Channel_Index.allocated() &&
                  ci.Sensor_Channel.allocated() && ci.Channel_Index.size() >= ci.n_Channels &&
                  ci.Sensor_Channel.size() >= ci.n_Channels;
        // Each channel index must lie in 1..n_Channels of the addressed sensor; the loop stops at
        // the first bad one.
        for (std::int32_t l = 1; ok && l <= ci.n_Channels; ++l)
            ok = ci.Channel_Index(l) >= 1 && ci.Channel_Index(l) <= Coeffs.sc(ci.Sensor_Index).n_Channels;
        // Entries are numbered from 1 in the message, so the first ChannelInfo is reported as #1.
        if (!ok)
            return fail(Routine, "ChannelInfo #" + I(static_cast<std::int64_t>(n) + 1) +
                                     " does not address the loaded sensors and channels");
    }
    return SUCCESS;
}

std::int32_t set_up_profile(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            const SRT_Surface_Define::SRT_Surface& Surface,
                            const SRT_Geometry_Define::SRT_Geometry& Geometry,
                            const SRT_Options_Define::SRT_Options* Options, std::int32_t n_Channels,
                            std::int32_t m, std::string_view Routine, Work& W, Profile_Setup& Setup)
{
    using namespace SRT_Atmosphere_Define;
    const std::string profile = "profile #" + I(m);

    // Tables for the scattering steps.
    if (Atmosphere.n_Clouds > 0 && !SRT_CloudCoeff::srt_cloudcoeff_isloaded(Coeffs))
        return fail(Routine, "The CloudCoeff data must be loaded (with SRT_Init routine) for the cloudy case " + profile);
    // Tables are required only when the profile actually has clouds or aerosols; a clear profile
    // passes both checks even with no tables loaded.
    if (Atmosphere.n_Aerosols > 0 && !SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(Coeffs))
        return fail(Routine,
                    "The AerosolCoeff data must be loaded (with SRT_Init routine) for the aerosol case " + profile);

    // What the work records and the absorption index, checked whether or not the values
    // are: the counts must fit the records and the arrays, and water vapour and ozone
    // must be there once each.
    if (Atmosphere.n_Clouds > MAX_N_CLOUDS || Atmosphere.n_Aerosols > MAX_N_AEROSOLS)
        return fail(Routine, "Cloud count " + I(Atmosphere.n_Clouds) + " or aerosol count " + I(Atmosphere.n_Aerosols) +
                                 " exceeds the maximum allowed [" + I(MAX_N_CLOUDS) + "," + I(MAX_N_AEROSOLS) +
                                 "] for " + profile);
    // This dimension check runs whether or not Check_Input is set: layers must be 1..Max_Layers
    // and cloud and aerosol counts non-negative and within the structure's own maxima.
    if (!srt_atmosphere_associated(Atmosphere) || Atmosphere.n_Layers < 1 ||
        Atmosphere.n_Layers > Atmosphere.Max_Layers || Atmosphere.n_Clouds < 0 || Atmosphere.n_Aerosols < 0 ||
        Atmosphere.n_Clouds > Atmosphere.Max_Clouds || Atmosphere.n_Aerosols > Atmosphere.Max_Aerosols)
        return fail(Routine, "Atmosphere structure dimensions invalid for " + profile);
    // An absorber index below 1 for either gas fails the profile before any option or geometry
    // work.
    if (srt_get_absorberidx(Atmosphere, H2O_ID) < 1 || srt_get_absorberidx(Atmosphere, O3_ID) < 1)
        return fail(Routine, "Water vapour and ozone must each be given once for " + profile);

    // Options.
    Setup = Profile_Setup{};
    // Without options, Setup keeps its defaults: no caller emissivity, no antenna correction and
    // the absorption input's record defaults.
    if (Options != nullptr) {
        Setup.Use_Emissivity = Options->Use_Emissivity;
        // Direct reflectivity is read only inside this branch, so it is ignored when
        // Use_Emissivity is off.
        if (Setup.Use_Emissivity) {
            // Both counts must cover n_Channels, the total over all sensors, because
            // set_surface_optics indexes by the overall row ln; e.g. two sensors with 3 and 5
            // channels need at least 8 entries.
            if (Options->n_Channels < n_Channels)
                return fail(Routine, "Input Options channel dimension (" + I(Options->n_Channels) +
                                         ") is less than the number of requested channels (" + I(n_Channels) + ")");
            if (!Options->Emissivity.allocated() || Options->Emissivity.size() < n_Channels)
                return fail(Routine, "Input Options emissivity array does not hold the requested channels for " +
                                         profile);
            Setup.Use_Direct_Reflectivity = Options->Use_Direct_Reflectivity;
            if (Setup.Use_Direct_Reflectivity &&
                (!Options->Direct_Reflectivity.allocated() || Options->Direct_Reflectivity.size() < n_Channels))
                return fail(Routine,
                            "Input Options direct reflectivity array does not hold the requested channels for " +
                                profile);
        }
        // The antenna request, SSU and Zeeman settings are taken from the options whether or not
        // emissivity is used.
        Setup.Use_Antenna_Correction = Options->Use_Antenna_Correction;
        Setup.Absorption_Input.SSU = Options->SSU;
        Setup.Absorption_Input.Zeeman = Options->Zeeman;
    }

    // Input checks: all three evaluated, so every fault is reported.
    if (Options == nullptr || Options->Check_Input) {
        // Checks run by default when no options are given, and otherwise only when Options asks
        // for them.
        const bool atm_ok = srt_atmosphere_isvalid(Atmosphere);
        const bool sfc_ok = SRT_Surface_Define::srt_surface_isvalid(Surface);
        const bool geo_ok = SRT_Geometry_Define::srt_geometry_isvalid(Geometry);
        if (!atm_ok || !sfc_ok || !geo_ok) return fail(Routine, "Input data check failed for " + profile);
        // Options are validated only after the atmosphere, surface and geometry have all passed.
        if (Options != nullptr && !SRT_Options_Define::srt_options_isvalid(*Options))
            return fail(Routine, "Options data check failed for " + profile);
    }

    // Derived geometry, from its defaults for every profile.
    W.GeometryInfo = SRT_GeometryInfo_Define::SRT_GeometryInfo{};
    // srt_geometryinfo_compute reads the geometry stored here. The reset above matters because
    // compute leaves Distance_Ratio unwritten for zenith angles of at most 1 degree, which would
    // otherwise keep the previous profile's value.
    SRT_GeometryInfo_Define::srt_geometryinfo_setvalue(W.GeometryInfo, {.Geometry = Geometry});
    SRT_GeometryInfo::srt_geometryinfo_compute(W.GeometryInfo);
    // iFOV drives the antenna switch and the source zenith angle drives each channel's solar flag.
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(
        W.GeometryInfo, {.iFOV = &Setup.iFOV, .Source_Zenith_Angle = &Setup.Source_Zenith_Angle});
    return SUCCESS;
}

std::int32_t antenna_switch(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const Profile_Setup& Setup,
                            const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t m,
                            std::string_view Routine, bool& On)
{
    // All three conditions must hold; with iFOV 0 the correction is simply off rather than a
    // failure.
    On = Setup.Use_Antenna_Correction && Coeffs.sc(ChannelInfo.Sensor_Index).AC_Present && Setup.iFOV != 0;
    if (!On) return SUCCESS;
    // Every channel of the sensor is checked before any of its channels is computed, so a bad
    // index stops the call before the solution runs for this sensor.
    for (std::int32_t l = 1; l <= ChannelInfo.n_Channels; ++l)
        if (!SRT_AntCorr::antcorr_indices_valid(Coeffs, ChannelInfo.Sensor_Index, ChannelInfo.Channel_Index(l),
                                                Setup.iFOV))
            return fail(Routine, "Field of view " + I(Setup.iFOV) + " or channel " + I(ChannelInfo.Sensor_Channel(l)) +
                                     " outside the antenna-correction tables of " + ChannelInfo.Sensor_Id +
                                     " for profile #" + I(m));
    return SUCCESS;
}

std::int32_t channel_optics(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const Profile_Setup& Setup,
                            const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l,
                            std::int32_t m, std::string_view Routine, Work& W,
                            SRT_RTSolution_Define::SRT_RTSolution& R)
{
    const std::int32_t n = ChannelInfo.Sensor_Index;
    const std::int32_t c = ChannelInfo.Channel_Index(l);
    const auto& sc = Coeffs.sc(n);

    // The returned count sets how many Legendre terms the later scattering steps and the
    // combination work with.
    W.AtmOptics.n_Legendre_Terms = SRT_RTSolution::srt_compute_nstreams(Coeffs, W.Atm, n, c, R);

    // Absorption uses W.Predictor, which the driver computed for this sensor before entering the
    // channel loop.
    SRT_AtmAbsorption::srt_compute_atmabsorption(Coeffs, n, c, Setup.Absorption_Input, W.Predictor, W.AtmOptics,
                                                 W.AAV);

    // The sun of this channel: its own irradiance and the profile's sun angle.
    W.RTV.Solar_Flag = sc.Solar_Irradiance(c) > 0.0 && Setup.Source_Zenith_Angle < MAX_SOURCE_ZENITH_ANGLE ? 1 : 0;

    // Example: positive irradiance with the sun at 30 degrees gives Solar_Flag 1; the sun at 85
    // degrees or more, or zero irradiance, gives 0, and a visible channel then takes the else
    // branch.
    if (sc.Sensor_Type == SpcCoeff_Define::VISIBLE_SENSOR && W.RTV.Solar_Flag) {
        W.RTV.Visible_Flag = 1;
        // A visible channel in sunlight gets at least 4 Legendre terms and is marked scattering
        // with 6 total streams; e.g. a count of 2 becomes 4 and R.n_Total_Streams 6.
        if (W.AtmOptics.n_Legendre_Terms < MIN_VISIBLE_STREAMS) {
            W.AtmOptics.n_Legendre_Terms = MIN_VISIBLE_STREAMS;
            R.Scattering_Flag = true;
            R.n_Total_Streams = MIN_VISIBLE_STREAMS + 2;
        }
        // Azimuth order is terms minus one, capped at 16; with 4 terms the driver solves
        // components 0 through 3.
        W.RTV.Max_Azimuth_Order = std::min(W.AtmOptics.n_Legendre_Terms - 1, MAX_AZIMUTH_ORDER);
        // Molecular scattering is computed only on this branch, from the channel's wavenumber.
        const std::int32_t status =
            SRT_MoleculeScatter::srt_compute_moleculescatter(sc.Wavenumber(c), W.Atm, W.AtmOptics);
        if (status != SUCCESS)
            return fail(Routine, "Error computing MoleculeScatter for " + channel_label(ChannelInfo, l, m), status);
    } else {
        // Outside the visible branch the driver solves only azimuth component 0.
        W.RTV.Visible_Flag = 0;
        W.RTV.Max_Azimuth_Order = 0;
    }

    // Cloud and aerosol steps run only when the extended profile holds them, each on the layer
    // optics already filled by absorption.
    if (W.Atm.n_Clouds > 0) {
        const std::int32_t status =
            SRT_CloudScatter::srt_compute_cloudscatter(Coeffs, W.Atm, n, c, W.AtmOptics, W.CSV);
        if (status != SUCCESS)
            return fail(Routine, "Error computing CloudScatter for " + channel_label(ChannelInfo, l, m), status);
    }
    if (W.Atm.n_Aerosols > 0) {
        const std::int32_t status =
            SRT_AerosolScatter::srt_compute_aerosolscatter(Coeffs, W.Atm, n, c, W.AtmOptics, W.ASV);
        if (status != SUCCESS)
            return fail(Routine, "Error computing AerosolScatter for " + channel_label(ChannelInfo, l, m), status);
    }

    // The combination runs last, after every absorption and scattering contribution of the channel
    // has been written.
    SRT_AtmOptics::srt_combine_atmoptics(W.AtmOptics, W.AOV);
    return SUCCESS;
}

void set_surface_optics(const Profile_Setup& Setup, const SRT_Options_Define::SRT_Options* Options, std::int32_t ln,
                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics)
{
    // Compute_Switch 1 lets the solution compute the surface optics itself. It is set on every
    // call, so a profile without emissivity never inherits 0 from an earlier one.
    SfcOptics.Compute_Switch = 1;
    if (!Setup.Use_Emissivity || Options == nullptr) return;
    SfcOptics.Compute_Switch = 0;
    // Only the first angle and Stokes element are set, from the caller's entry for overall row ln;
    // e.g. emissivity 0.95 gives reflectivity 0.05 and, without direct reflectivity, direct
    // reflectivity 0.05.
    SfcOptics.Emissivity(1, 1) = Options->Emissivity(ln);
    SfcOptics.Reflectivity(1, 1, 1, 1) = 1.0 - SfcOptics.Emissivity(1, 1);
    SfcOptics.Direct_Reflectivity(1, 1) =
        Setup.Use_Direct_Reflectivity ? Options->Direct_Reflectivity(ln) : SfcOptics.Reflectivity(1, 1, 1, 1);
}

std::int32_t check_finite(const SRT_RTSolution_Define::SRT_RTSolution& R,
                          const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l,
                          std::int32_t m, std::string_view Routine)
{
    // A NaN or infinity in either value fails the call.
    if (std::isfinite(R.Radiance) && std::isfinite(R.Brightness_Temperature)) return SUCCESS;
    return fail(Routine, "Radiance or brightness temperature not finite for " + channel_label(ChannelInfo, l, m));
}

std::int32_t srt_forward(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         std::span<const SRT_Atmosphere_Define::SRT_Atmosphere> Atmosphere,
                         std::span<const SRT_Surface_Define::SRT_Surface> Surface,
                         std::span<const SRT_Geometry_Define::SRT_Geometry> Geometry,
                         std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                         hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2>& RTSolution,
                         std::optional<std::span<const SRT_Options_Define::SRT_Options>> Options)
{
    // Entry checks.
    const std::int32_t n_Channels = SRT_ChannelInfo_Define::n_channels(ChannelInfo);
    // No selected channels is success with nothing written; this is checked before the array, so
    // an unallocated result array is then accepted.
    if (ChannelInfo.empty() || n_Channels == 0) return SUCCESS;
    // Rows must cover the total channels over all sensors; any extra rows are left untouched.
    const std::int64_t rows = RTSolution.allocated() ? RTSolution.size(1) : 0;
    if (rows < n_Channels)
        return fail(kRoutine, "Output RTSolution structure array too small (" + I(rows) +
                                  ") to hold results for the number of requested channels (" + I(n_Channels) + ")");
    const auto n_Profiles = static_cast<std::int64_t>(Atmosphere.size());
    const std::int64_t cols = RTSolution.allocated() ? RTSolution.size(2) : 0;
    // Surfaces, geometries and result columns must each match the profile count exactly; e.g. 3
    // atmospheres with a 4-column array fail. Zero profiles pass and the loop below does nothing.
    if (static_cast<std::int64_t>(Surface.size()) != n_Profiles ||
        static_cast<std::int64_t>(Geometry.size()) != n_Profiles || cols != n_Profiles)
        return fail(kRoutine, "Inconsistent profile dimensionality for input arguments.");
    if (Options && static_cast<std::int64_t>(Options->size()) != n_Profiles)
        return fail(kRoutine, "Inconsistent profile dimensionality for Options optional input argument.");
    // Validated once before any profile, so the loops below can index Coeffs.sc and Channel_Index
    // without further checks.
    if (check_channel_info(Coeffs, ChannelInfo, kRoutine) != SUCCESS) return FAILURE;

    // One Work record serves every profile; its parts are reset, reallocated or overwritten inside
    // the loop.
    Work W;
    for (std::int32_t m = 1; m <= n_Profiles; ++m) {
        const auto& atm_in = Atmosphere[static_cast<std::size_t>(m - 1)];
        const auto& sfc_in = Surface[static_cast<std::size_t>(m - 1)];
        // Options entry m is used only when the Options span was given; otherwise every helper
        // receives nullptr.
        const SRT_Options_Define::SRT_Options* opt = Options ? &(*Options)[static_cast<std::size_t>(m - 1)] : nullptr;
        const std::string profile = "profile #" + I(m);

        Profile_Setup Setup;
        if (set_up_profile(Coeffs, atm_in, sfc_in, Geometry[static_cast<std::size_t>(m - 1)], opt, n_Channels, m,
                           kRoutine, W, Setup) != SUCCESS)
            return FAILURE;
        // The results must not hold more layers than the caller's profile.
        for (std::int32_t ln = 1; ln <= n_Channels; ++ln)
            if (at(RTSolution, ln, m).n_Layers > atm_in.n_Layers)
                return fail(kRoutine, "RTSolution layer count exceeds the layers of " + profile);

        // Extension to the top of the model atmosphere.
        if (SRT_Atmosphere::srt_atmosphere_addlayers(atm_in, W.Atm) != SUCCESS)
            return fail(kRoutine, "Error adding extra layers to " + profile);
        // The extension can push a profile that fits Max_Layers past 200; e.g. 195 caller layers
        // plus 10 added gives 205 and fails.
        if (W.Atm.n_Layers > MAX_N_LAYERS)
            return fail(kRoutine, "Added layers [" + I(W.Atm.n_Added_Layers) + "] cause total [" + I(W.Atm.n_Layers) +
                                      "] to exceed the maximum allowed [" + I(MAX_N_LAYERS) + "] for " + profile);

        // Layer optics are sized to this profile's extended layer count, surface optics to fixed
        // maxima; both are freed at the end of the profile, so the next profile allocates for its
        // own count.
        const std::int32_t s1 = SRT_AtmScatter_Define::srt_allocate_atmscatter(
            W.Atm.n_Layers, MAX_N_LEGENDRE_TERMS, MAX_N_PHASE_ELEMENTS, W.AtmOptics);
        const std::int32_t s2 = SRT_SfcOptics_Define::srt_allocate_sfcoptics(MAX_N_ANGLES, MAX_N_STOKES, W.SfcOptics);
        if (s1 != SUCCESS || s2 != SUCCESS) return fail(kRoutine, "Error allocating local data structures for " + profile);
        // Runs once per profile on the freshly allocated surface optics, before any channel.
        SRT_SfcOptics::srt_compute_surfacet(sfc_in, W.SfcOptics);

        // ln counts channel rows across all sensors and restarts at 0 for each profile, so row 1
        // of every column is the first channel of the first ChannelInfo that has channels.
        std::int32_t ln = 0;
        for (const auto& ci : ChannelInfo) {
            // Entries without channels take no rows.
            if (ci.n_Channels == 0) continue;
            const std::int32_t n = ci.Sensor_Index;
            bool antenna = false;
            if (antenna_switch(Coeffs, Setup, ci, m, kRoutine, antenna) != SUCCESS) return FAILURE;

            // Predictors are per sensor: allocated for the extended layer count, computed from the
            // profile's geometry and absorption input, and destroyed after the sensor's channels.
            if (SRT_AtmAbsorption::srt_allocate_predictor(Coeffs, n, W.Atm.n_Layers, W.Predictor) != SUCCESS)
                return fail(kRoutine, "Error allocating predictor structure for " + profile + " and " +
                                          padded_sensor_id(Coeffs, n) + " sensor.");
            if (SRT_AtmAbsorption::srt_compute_predictors(Coeffs, n, W.Atm, W.GeometryInfo, Setup.Absorption_Input,
                                                          W.Predictor, W.APV) != SUCCESS)
                return fail(kRoutine, "Error computing predictors for " + profile + " and " + ci.Sensor_Id + " sensor.");

            // RTV is destroyed first so each sensor starts from an empty record; it is created
            // only when clouds, aerosols or a visible sensor need it.
            RTV_Define::rtv_destroy(W.RTV);
            if (W.Atm.n_Clouds > 0 || W.Atm.n_Aerosols > 0 ||
                Coeffs.sc(n).Sensor_Type == SpcCoeff_Define::VISIBLE_SENSOR) {
                RTV_Define::rtv_create(W.RTV, MAX_N_ANGLES, MAX_N_LEGENDRE_TERMS, W.Atm.n_Layers);
                if (!RTV_Define::rtv_associated(W.RTV))
                    return fail(kRoutine, "Error allocating RTV structure for " + profile + " and " + ci.Sensor_Id +
                                              " sensor.");
            }

            for (std::int32_t l = 1; l <= ci.n_Channels; ++l) {
                ++ln;
                auto& R = at(RTSolution, ln, m);
                const std::int32_t c = ci.Channel_Index(l);

                // The three scattering arrays are zeroed per channel, so scattering written for
                // one channel does not carry into the next; channel_optics relies on this
                // clearing.
                W.AtmOptics.Phase_Coefficient.fill(0.0);
                W.AtmOptics.Delta_Truncation.fill(0.0);
                W.AtmOptics.Single_Scatter_Albedo.fill(0.0);
                if (const std::int32_t status = channel_optics(Coeffs, Setup, ci, l, m, kRoutine, W, R);
                    status != SUCCESS)
                    return status;

                // Radiance is zeroed before the azimuth loop; for non-visible channels the loop
                // runs once with k equal to 0.
                R.Radiance = 0.0;
                // The bound comes from channel_optics through W.RTV.Max_Azimuth_Order.
                for (std::int32_t k = 0; k <= W.RTV.Max_Azimuth_Order; ++k) {
                    W.RTV.Azimuth_Order = k;
                    W.SfcOptics.Azimuth_Index = k;
                    // Before every component: the adding road scales the direct reflectivity in
                    // place, so a later component must not start from the scaled value.
                    set_surface_optics(Setup, opt, ln, W.SfcOptics);
                    const std::int32_t status = SRT_RTSolution::srt_compute_rtsolution(
                        Coeffs, W.Atm, sfc_in, W.AtmOptics, W.SfcOptics, W.GeometryInfo, n, c, R, W.RTV);
                    if (status != SUCCESS)
                        return fail(kRoutine, "Error computing RTSolution for " + channel_label(ci, l, m), status);
                }
                // The antenna correction is applied once, after all components, and before the
                // finite check, so a non-finite corrected value fails too.
                if (antenna) SRT_AntCorr::srt_compute_antcorr(Coeffs, W.GeometryInfo, n, c, R);
                if (check_finite(R, ci, l, m, kRoutine) != SUCCESS) return FAILURE;
            }

            // The destroy is conditional because RTV was created only for clouds, aerosols or
            // visible sensors.
            if (RTV_Define::rtv_associated(W.RTV)) RTV_Define::rtv_destroy(W.RTV);
            if (SRT_AtmAbsorption::srt_destroy_predictor(Coeffs, n, W.Predictor) != SUCCESS)
                return fail(kRoutine, "Error deallocating predictor structure for " + profile + " and " +
                                          padded_sensor_id(Coeffs, n) + " sensor.");
        }

        // Both destroys are attempted before either status is tested, so a failure of the first
        // still frees the layer optics.
        const std::int32_t d1 = SRT_SfcOptics_Define::srt_destroy_sfcoptics(W.SfcOptics);
        const std::int32_t d2 = SRT_AtmScatter_Define::srt_destroy_atmscatter(W.AtmOptics);
        if (d1 != SUCCESS || d2 != SUCCESS)
            return fail(kRoutine, "Error deallocating local sensor independent data structures for " + profile);
    }
    return SUCCESS;
}

}  // namespace SRT_Forward_Module
