// How one profile is viewed: field-of-view index, location, surface altitude, the
// sensor's scan, zenith and azimuth angles, the source (sun) angles, the zenith angle
// of the diffuse flux and the date. A plain value record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace SRT_Geometry_Define {

struct SRT_Geometry {
    std::int32_t iFOV = 0;
    double Longitude = 0.0;             // degrees East, 0 to 360
    double Latitude = 0.0;              // degrees North, -90 to +90
    double Surface_Altitude = 0.0;      // metres
    double Sensor_Scan_Angle = 0.0;     // degrees
    double Sensor_Zenith_Angle = 0.0;   // degrees
    double Sensor_Azimuth_Angle = 0.0;  // degrees
    double Source_Zenith_Angle = 100.0;  // degrees; the default source is below the horizon
    double Source_Azimuth_Angle = 0.0;  // degrees
    double Flux_Zenith_Angle = 53.130102354156;  // degrees; cosine 0.6
    std::int32_t Year = 2001;
    std::int32_t Month = 1;
    std::int32_t Day = 1;
};

// The components a set operation may give; absent ones leave the record unchanged.
struct SRT_Geometry_Values {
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
};

// The components a get operation delivers: each non-null output receives its component.
struct SRT_Geometry_Outputs {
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
};

// Most a flux zenith angle may be, in degrees.
inline constexpr double MAX_FLUX_ZENITH_ANGLE = 63.612200038757;

void srt_geometry_setvalue(SRT_Geometry& Geo, const SRT_Geometry_Values& Values);
void srt_geometry_getvalue(const SRT_Geometry& Geo, const SRT_Geometry_Outputs& Outputs);
// Every component within its limits; each violation is reported.
bool srt_geometry_isvalid(const SRT_Geometry& Geo);
void srt_geometry_destroy(SRT_Geometry& Geo);
bool srt_geometry_equal(const SRT_Geometry& x, const SRT_Geometry& y);
void srt_geometry_inspect(const SRT_Geometry& Geo);
void srt_geometry_defineversion(std::string& Id);

}  // namespace SRT_Geometry_Define
