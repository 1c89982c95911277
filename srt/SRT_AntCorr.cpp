/*
 * The antenna correction uses the sensor's AC fractions at the geometry's field of view and the
 * given channel. The forward replaces Tb by A_earth Tb + A_platform Tb + A_space times the cosmic
 * background. The A_space term does not depend on Tb, so the tangent-linear and the adjoint both
 * just multiply their Tb by A_earth + A_platform. Only antcorr_indices_valid checks anything; the
 * three operations index the tables directly.
 */
#include "srt/SRT_AntCorr.hpp"

#include "srt/SRT_CoeffStore.hpp"

namespace SRT_AntCorr {

namespace {

std::int32_t field_of_view(const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo)
{
    std::int32_t iFOV = 0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(GeometryInfo, {.iFOV = &iFOV});
    return iFOV;
}

// A_earth + A_platform: the part of the pattern that sees the scene temperature.
double scene_fraction(const AntCorr_Define::AntCorr& AC, std::int32_t f, std::int32_t c)
{
    // Example: A_earth 0.95, A_platform 0.01 and A_space 0.04 give 0.96. With Tb 250 K the forward
    // yields 237.5 + 2.5 + 0.109 = 240.109 K.
    return AC.A_platform(f, c) + AC.A_earth(f, c);
}

}  // namespace

bool antcorr_indices_valid(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                           std::int32_t ChannelIndex, std::int32_t iFOV)
{
    // The checks run in this order so that each one only reads what the earlier ones proved
    // present. The sensor range is checked before sc is indexed, and the AC presence and
    // association are checked before n_FOVs and n_Channels are read.
    if (!Coeffs.sc.allocated() || SensorIndex < 1 || SensorIndex > Coeffs.sc.size(1)) return false;
    const auto& sc = Coeffs.sc(SensorIndex);
    if (!sc.AC_Present || !AntCorr_Define::associated_antcorr(sc.AC)) return false;
    return iFOV >= 1 && iFOV <= sc.AC.n_FOVs && ChannelIndex >= 1 && ChannelIndex <= sc.AC.n_Channels;
}

void srt_compute_antcorr(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                         std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution)
{
    const auto& AC = Coeffs.sc(SensorIndex).AC;
    const std::int32_t f = field_of_view(GeometryInfo);
    // Tb is copied before the assignment because all three terms need the uncorrected value.
    const double Tb = RTSolution.Brightness_Temperature;
    RTSolution.Brightness_Temperature = AC.A_earth(f, ChannelIndex) * Tb + Tb * AC.A_platform(f, ChannelIndex) +
                                        AC.A_space(f, ChannelIndex) * COSMIC_BACKGROUND_TEMPERATURE;
}

void srt_compute_antcorr_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution_TL)
{
    RTSolution_TL.Brightness_Temperature *=
        scene_fraction(Coeffs.sc(SensorIndex).AC, field_of_view(GeometryInfo), ChannelIndex);
}

void srt_compute_antcorr_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution_AD)
{
    // Uses the same factor as the tangent-linear: the transpose of a scalar multiplication is that
    // multiplication.
    RTSolution_AD.Brightness_Temperature *=
        scene_fraction(Coeffs.sc(SensorIndex).AC, field_of_view(GeometryInfo), ChannelIndex);
}

}  // namespace SRT_AntCorr
