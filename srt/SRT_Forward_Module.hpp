// The forward model of the radiative-transfer library: for every profile and every
// selected channel of every sensor, the top-of-atmosphere radiance and brightness
// temperature, with the surface emissivity and per-layer diagnostics, into
// RTSolution(channel row, profile).
//
// How a run uses it: SRT_LifeCycle::srt_init fills the coefficient record and one
// SRT_ChannelInfo per sensor; srt_forward is then called any number of times with the
// caller's profiles, surfaces, geometries, a two-dimensional array of results (rows:
// the selected channels of all sensors, sensor after sensor in ChannelInfo order,
// restarting at the first row for every profile; columns: profiles) and optionally
// one SRT_Options per profile. Per profile the driver checks the inputs, extends the
// profile to 0.005 hPa and sets up its derived geometry; per sensor it computes the
// predictors; per channel it runs gas absorption, the scattering steps, the
// combination of the layer optics, the surface optics (the caller's emissivity when
// the options give one) and the solution of every azimuth component, then the antenna
// correction when asked for.
//
// Every failure writes one message under "SRT_Forward" and ends the call at once;
// results not reached keep what they held. A result that is not finite is a failure.
//
// The helpers below the driver are shared with the K-matrix driver, which runs the
// same forward chain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_AerosolScatter.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_AtmOptics.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_CloudScatter.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_Forward_Module {

// Fixed limits of the drivers.
inline constexpr std::int32_t MAX_N_LAYERS = 200;        // layers of the extended profile
inline constexpr std::int32_t MAX_N_LEGENDRE_TERMS = 6;  // of the layer optics and RTV
inline constexpr std::int32_t MAX_N_PHASE_ELEMENTS = 1;
inline constexpr std::int32_t MAX_N_ANGLES = 5;
inline constexpr std::int32_t MAX_N_STOKES = 4;
inline constexpr std::int32_t MIN_VISIBLE_STREAMS = 4;   // streams of a visible channel in sunlight
inline constexpr std::int32_t MAX_AZIMUTH_ORDER = 16;
inline constexpr double MAX_SOURCE_ZENITH_ANGLE = 85.0;  // degrees; the sun counts below it
inline constexpr std::int32_t MAX_N_CLOUDS = 4;          // held by the cloud work record
inline constexpr std::int32_t MAX_N_AEROSOLS = 20;       // held by the aerosol work record

std::int32_t srt_forward(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         std::span<const SRT_Atmosphere_Define::SRT_Atmosphere> Atmosphere,
                         std::span<const SRT_Surface_Define::SRT_Surface> Surface,
                         std::span<const SRT_Geometry_Define::SRT_Geometry> Geometry,
                         std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                         hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2>& RTSolution,
                         std::optional<std::span<const SRT_Options_Define::SRT_Options>> Options = std::nullopt);

void srt_forward_version(std::string& Id);

// ---- Shared with the K-matrix driver ----

// The work records of one driver call, each in its default state.
struct Work {
    SRT_Atmosphere_Define::SRT_Atmosphere Atm;  // the working (extended) profile
    SRT_AtmScatter_Define::SRT_AtmScatter AtmOptics;
    SRT_SfcOptics_Define::SRT_SfcOptics SfcOptics;
    SRT_GeometryInfo_Define::SRT_GeometryInfo GeometryInfo;
    SRT_AtmAbsorption::SRT_Predictor Predictor;
    RTV_Define::RTV RTV;
    SRT_AtmAbsorption::SRT_AAV AAV;
    SRT_AtmAbsorption::SRT_APV APV;
    SRT_AerosolScatter::SRT_ASV ASV;
    SRT_CloudScatter::SRT_CSV CSV;
    SRT_AtmOptics::SRT_AOV AOV;
};

// What the options and the geometry of one profile decide.
struct Profile_Setup {
    bool Use_Emissivity = false;
    bool Use_Direct_Reflectivity = false;
    bool Use_Antenna_Correction = false;
    SRT_AtmAbsorption::SRT_GasModelInput Absorption_Input;  // record defaults without options
    std::int32_t iFOV = 0;
    double Source_Zenith_Angle = 0.0;  // degrees
};

// "Profile #m" texts and the channel label "<sensor id>, channel <n>, profile #m".
std::string channel_label(const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l, std::int32_t m);

// The sensor and channel indices of every ChannelInfo address the loaded coefficients.
// FAILURE with one message under Routine otherwise.
std::int32_t check_channel_info(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                                std::string_view Routine);

// The per-profile steps before the extension: tables loaded for clouds and aerosols,
// the work records' capacities, the absorbers the absorption needs, the options, the
// input checks and the derived geometry (left in Work.GeometryInfo, started from its
// defaults). FAILURE with one message under Routine.
std::int32_t set_up_profile(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            const SRT_Surface_Define::SRT_Surface& Surface,
                            const SRT_Geometry_Define::SRT_Geometry& Geometry,
                            const SRT_Options_Define::SRT_Options* Options, std::int32_t n_Channels,
                            std::int32_t m, std::string_view Routine, Work& W, Profile_Setup& Setup);

// Whether the antenna correction applies to sensor n of the profile; FAILURE (with its
// message) when it is asked for but the field of view or a channel lies outside the
// sensor's tables.
std::int32_t antenna_switch(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const Profile_Setup& Setup,
                            const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t m,
                            std::string_view Routine, bool& On);

// Channel steps from the stream count to the combination of the layer optics, on
// layer optics the caller has cleared: Legendre terms, absorption, the solar flag of
// this channel (from its own irradiance and the sun angle), the visible branch,
// clouds, aerosols, combination. R receives the stream count and scattering flag.
// Returns the step's status after its message under Routine.
std::int32_t channel_optics(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const Profile_Setup& Setup,
                            const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l,
                            std::int32_t m, std::string_view Routine, Work& W,
                            SRT_RTSolution_Define::SRT_RTSolution& R);

// The surface optics of channel row ln before a solution call: computed by the
// solution, or the caller's emissivity e with reflectivity 1 - e and the direct
// reflectivity given or 1 - e.
void set_surface_optics(const Profile_Setup& Setup, const SRT_Options_Define::SRT_Options* Options, std::int32_t ln,
                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics);

// FAILURE (with its message) when R's radiance or brightness temperature is not finite.
std::int32_t check_finite(const SRT_RTSolution_Define::SRT_RTSolution& R,
                          const SRT_ChannelInfo_Define::SRT_ChannelInfo& ChannelInfo, std::int32_t l,
                          std::int32_t m, std::string_view Routine);

// The sensor id of the spectral coefficients padded to 20 characters.
std::string padded_sensor_id(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex);

}  // namespace SRT_Forward_Module
