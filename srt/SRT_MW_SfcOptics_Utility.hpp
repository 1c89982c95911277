// Steps the microwave land, snow and ice optics share: the frequency of the channel,
// the specular write of per-angle emissivity pairs, and the clearing linear forms.
#pragma once

#include <algorithm>
#include <cstdint>

#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_MW_SfcOptics_Utility {

inline double channel_frequency(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                std::int32_t ChannelIndex)
{
    return Coeffs.sc(SensorIndex).Frequency(ChannelIndex);
}

// The angles in use, never more than the record holds.
inline std::int32_t angles(const SRT_SfcOptics_Define::SRT_SfcOptics& s)
{
    return std::clamp(s.n_Angles, 0, static_cast<std::int32_t>(s.Angle.size()));
}

// Every reflectivity entry to 0, then for each angle the emissivity pair (vertical,
// horizontal) in components 1 and 2 and the diagonal reflectivities 1 - e.
template <typename Pair>
void write_specular(SRT_SfcOptics_Define::SRT_SfcOptics& s, Pair emissivity_at)
{
    std::fill(s.Reflectivity.data(), s.Reflectivity.data() + s.Reflectivity.size(), 0.0);
    const std::int32_t nZ = angles(s);
    for (std::int32_t i = 1; i <= nZ; ++i) {
        double ev = 0.0, eh = 0.0;
        emissivity_at(i, ev, eh);
        s.Emissivity(i, 1) = ev;
        s.Emissivity(i, 2) = eh;
        s.Reflectivity(i, 1, i, 1) = 1.0 - ev;
        s.Reflectivity(i, 2, i, 2) = 1.0 - eh;
    }
}

// The linear forms: nothing the optics depend on is perturbed.
inline void clear_linear(SRT_SfcOptics_Define::SRT_SfcOptics& s)
{
    s.Emissivity.fill(0.0);
    s.Reflectivity.fill(0.0);
}

}  // namespace SRT_MW_SfcOptics_Utility

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_MW_SfcOptics_Utility {

// WMO sensor ids with a sea-ice or snow model of their own.
inline constexpr std::int32_t WMO_MHS = 203;
inline constexpr std::int32_t WMO_AMSRE = 345;
inline constexpr std::int32_t WMO_AMSUA = 570;
inline constexpr std::int32_t WMO_AMSUB = 574;
inline constexpr std::int32_t WMO_SINGLE_CHANNEL = 623;  // snow estimate from channel 1
inline constexpr std::int32_t WMO_SSMI = 905;
inline constexpr std::int32_t WMO_SSMIS = 908;

// Channel numbers of the brightness temperatures the models read.
inline constexpr std::array<std::int32_t, 6> amsre_v_index = {1, 3, 5, 7, 9, 11};
inline constexpr std::array<std::int32_t, 6> amsre_h_index = {2, 4, 6, 8, 10, 12};
inline constexpr std::array<std::int32_t, 4> amsua_index = {1, 2, 3, 15};
inline constexpr std::array<std::int32_t, 8> ssmis_index = {13, 12, 14, 16, 15, 17, 18, 8};
// Missing-value brightness temperatures for the AMSU slot the sensor does not fill.
inline constexpr std::array<double, 4> not_used = {-99.9, -99.9, -99.9, -99.9};

// The highest channel number the path of a sensor id reads (0: none).
inline std::int32_t highest_channel(std::int32_t id, bool snow)
{
    switch (id) {
    case WMO_MHS: return 2;
    case WMO_AMSRE: return 12;
    case WMO_AMSUA: return 15;
    case WMO_AMSUB: return 2;
    case WMO_SSMI: return 7;
    case WMO_SSMIS: return 18;
    case WMO_SINGLE_CHANNEL: return snow ? 1 : 0;
    default: return 0;
    }
}

// SUCCESS when the sensor data hold every brightness temperature the chosen path
// reads; otherwise FAILURE with a message naming the channel.
inline std::int32_t check_tb(const SRT_Surface_Define::SRT_Surface& Surface, bool snow, std::string_view Routine,
                             std::optional<std::string_view> Message_Log)
{
    const auto& sd = Surface.SensorData;
    const std::int32_t need = highest_channel(sd.WMO_Sensor_Id, snow);
    const auto held = sd.Tb.allocated() ? static_cast<std::int32_t>(sd.Tb.size()) : 0;
    if (need <= held) return Message_Handler::SUCCESS;
    Message_Handler::display_message(Routine,
                                     "Sensor data of WMO sensor id " + hesk::fmt::I(sd.WMO_Sensor_Id, 0) + " hold " +
                                         hesk::fmt::I(held, 0) + " brightness temperatures; channel " +
                                         hesk::fmt::I(need, 0) + " is needed",
                                     Message_Handler::FAILURE, Message_Log);
    return Message_Handler::FAILURE;
}

// The brightness temperatures at the channel numbers of a map, in map order.
template <std::size_t N>
std::array<double, N> pick(const SRT_Surface_Define::SRT_Surface& Surface, const std::array<std::int32_t, N>& map)
{
    std::array<double, N> v{};
    for (std::size_t k = 0; k < N; ++k) v[k] = Surface.SensorData.Tb(map[k]);
    return v;
}

inline double sensor_zenith_angle(const SRT_GeometryInfo_Define::SRT_GeometryInfo& g)
{
    double z = 0.0;
    SRT_GeometryInfo_Define::SRT_GeometryInfo_Outputs out;
    out.Sensor_Zenith_Angle = &z;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(g, out);
    return z;
}

}  // namespace SRT_MW_SfcOptics_Utility
