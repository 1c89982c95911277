// The viewing geometry of one profile with the derived values the physics needs:
// angles in radians, secants, the sensor zenith angle limited for the transmittance
// models, the Earth-curvature distance ratio and the squared Earth-Sun distance factor.
// Other parts of the model read it only through srt_geometryinfo_getvalue.
#pragma once

#include <optional>
#include <string>

#include "srt/SRT_Geometry_Define.hpp"

namespace SRT_GeometryInfo_Define {

struct SRT_GeometryInfo {
    SRT_Geometry_Define::SRT_Geometry user;  // the caller's geometry
    double Distance_Ratio = 0.8884239888423989;  // Earth radius / (radius + 800 km): 6370/7170
    double Sensor_Scan_Radian = 0.0;
    double Sensor_Zenith_Radian = 0.0;
    double Sensor_Azimuth_Radian = 0.0;
    double Secant_Sensor_Zenith = 0.0;
    double Limited_Zenith_Radian = 0.0;  // sensor zenith limited to 63.6122 degrees
    double Secant_Limited_Zenith = 0.0;
    double Source_Zenith_Radian = 0.0;
    double Source_Azimuth_Radian = 0.0;
    double Secant_Source_Zenith = 0.0;
    double Flux_Zenith_Radian = 0.927295218002;
    double Secant_Flux_Zenith = 1.6666666666666667;
    double AU_ratio2 = 1.0;  // (mean / actual Earth-Sun distance)^2
};

// The values a set operation may give, in argument order: the whole geometry first,
// then its components, then the derived values (the two limited-zenith values after
// Secant_Flux_Zenith).
struct SRT_GeometryInfo_Values {
    std::optional<SRT_Geometry_Define::SRT_Geometry> Geometry = std::nullopt;
    std::optional<std::int32_t> iFOV = std::nullopt;
    std::optional<double> Longitude = std::nullopt;
    std::optional<double> Latitude = std::nullopt;
    std::optional<double> Surface_Altitude = std::nullopt;
    std::optional<double> Sensor_Scan_Angle = std::nullopt;
    std::optional<double> Sensor_Zenith_Angle = std::nullopt;
    std::optional<double> Sensor_Azimuth_Angle = std::nullopt;
    std::optional<double> Source_Zenith_Angle = std::nullopt;
    std::optional<double> Source_Azimuth_Angle = std::nullopt;
    std::optional<double> Flux_Zenith_Angle = std::nullopt;
    std::optional<std::int32_t> Year = std::nullopt;
    std::optional<std::int32_t> Month = std::nullopt;
    std::optional<std::int32_t> Day = std::nullopt;
    std::optional<double> Distance_Ratio = std::nullopt;
    std::optional<double> Sensor_Scan_Radian = std::nullopt;
    std::optional<double> Sensor_Zenith_Radian = std::nullopt;
    std::optional<double> Sensor_Azimuth_Radian = std::nullopt;
    std::optional<double> Secant_Sensor_Zenith = std::nullopt;
    std::optional<double> Source_Zenith_Radian = std::nullopt;
    std::optional<double> Source_Azimuth_Radian = std::nullopt;
    std::optional<double> Secant_Source_Zenith = std::nullopt;
    std::optional<double> Flux_Zenith_Radian = std::nullopt;
    std::optional<double> Secant_Flux_Zenith = std::nullopt;
    std::optional<double> Limited_Zenith_Radian = std::nullopt;
    std::optional<double> Secant_Limited_Zenith = std::nullopt;
    std::optional<double> AU_ratio2 = std::nullopt;
};

// The outputs of the get operation, same order; each non-null output receives its value.
struct SRT_GeometryInfo_Outputs {
    SRT_Geometry_Define::SRT_Geometry* Geometry = nullptr;
    std::int32_t* iFOV = nullptr;
    double* Longitude = nullptr;
    double* Latitude = nullptr;
    double* Surface_Altitude = nullptr;
    double* Sensor_Scan_Angle = nullptr;
    double* Sensor_Zenith_Angle = nullptr;
    double* Sensor_Azimuth_Angle = nullptr;
    double* Source_Zenith_Angle = nullptr;
    double* Source_Azimuth_Angle = nullptr;
    double* Flux_Zenith_Angle = nullptr;
    std::int32_t* Year = nullptr;
    std::int32_t* Month = nullptr;
    std::int32_t* Day = nullptr;
    double* Distance_Ratio = nullptr;
    double* Sensor_Scan_Radian = nullptr;
    double* Sensor_Zenith_Radian = nullptr;
    double* Sensor_Azimuth_Radian = nullptr;
    double* Secant_Sensor_Zenith = nullptr;
    double* Source_Zenith_Radian = nullptr;
    double* Source_Azimuth_Radian = nullptr;
    double* Secant_Source_Zenith = nullptr;
    double* Flux_Zenith_Radian = nullptr;
    double* Secant_Flux_Zenith = nullptr;
    double* Limited_Zenith_Radian = nullptr;
    double* Secant_Limited_Zenith = nullptr;
    double* AU_ratio2 = nullptr;
};

void srt_geometryinfo_setvalue(SRT_GeometryInfo& gInfo, const SRT_GeometryInfo_Values& Values);
void srt_geometryinfo_getvalue(const SRT_GeometryInfo& gInfo, const SRT_GeometryInfo_Outputs& Outputs);
bool srt_geometryinfo_isvalid(const SRT_GeometryInfo& gInfo);
void srt_geometryinfo_destroy(SRT_GeometryInfo& gInfo);
// The embedded geometries, then every derived value except the two limited-zenith ones.
bool srt_geometryinfo_equal(const SRT_GeometryInfo& x, const SRT_GeometryInfo& y);
void srt_geometryinfo_inspect(const SRT_GeometryInfo& gInfo);
void srt_geometryinfo_defineversion(std::string& Id);

}  // namespace SRT_GeometryInfo_Define
