// Derived geometry of a profile: radians, secants, the limited sensor zenith angle,
// the distance ratio and the Earth-Sun distance factor, and the conversions of the
// zenith angle between the surface, a given altitude and the satellite, with their
// tangent-linear and adjoint forms (with respect to the altitude).
#pragma once

#include <cstdint>
#include <string>

#include "srt/SRT_GeometryInfo_Define.hpp"

namespace SRT_GeometryInfo {

// Sensor zenith angles above this many degrees are limited for the transmittance models.
inline constexpr double MAX_TRANS_ZENITH_ANGLE = 63.6122;
// The limited zenith angle, radians.
inline constexpr double LIMITED_ZENITH_RADIAN = 1.1102423344371368;
// Earth radius of the angle conversions, km.
inline constexpr double EARTH_RADIUS = 6370.0;

// Fill every derived value from the embedded geometry; the geometry is not checked.
// With a sensor zenith angle of at most 1 degree the distance ratio keeps its value.
void srt_geometryinfo_compute(SRT_GeometryInfo_Define::SRT_GeometryInfo& gInfo);

// Square of mean over actual Earth-Sun distance on the date.
double compute_au_ratio2(std::int32_t Year, std::int32_t Month, std::int32_t Day);

// Zenith angle at Altitude (metres) of the ray meeting the surface at Sensor_Zenith
// (radians), and of the ray leaving a satellite at Satellite_Height (km) at View_Angle
// from nadir.
void saconv(double Sensor_Zenith, double Altitude, double& Angle);
void vaconv(double View_Angle, double Satellite_Height, double Altitude, double& Angle);
void saconv_tl(double Sensor_Zenith, double Altitude, double Altitude_TL, double& Angle_TL);
void vaconv_tl(double View_Angle, double Satellite_Height, double Altitude, double Altitude_TL, double& Angle_TL);
// Adds the adjoint into Altitude_AD and resets Angle_AD to 0.
void saconv_ad(double Sensor_Zenith, double Altitude, double& Angle_AD, double& Altitude_AD);
void vaconv_ad(double View_Angle, double Satellite_Height, double Altitude, double& Angle_AD, double& Altitude_AD);

void srt_geometryinfo_version(std::string& Id);

}  // namespace SRT_GeometryInfo
