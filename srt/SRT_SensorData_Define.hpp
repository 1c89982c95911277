// Observed brightness temperatures of one sensor, carried by a surface record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/HeskArray.hpp"

namespace SRT_SensorData_Define {

// WMO ids that mark "not set"; the check rejects them.
inline constexpr std::int32_t INVALID_WMO_SATELLITE_ID = 1023;
inline constexpr std::int32_t INVALID_WMO_SENSOR_ID = 2047;
// Length of the sensor id text.
inline constexpr std::size_t SENSOR_ID_LENGTH = 20;

struct SRT_SensorData {
    bool Is_Allocated = false;
    std::int32_t n_Channels = 0;
    std::string Sensor_Id;  // up to 20 characters, trailing blanks dropped
    std::int32_t WMO_Satellite_Id = INVALID_WMO_SATELLITE_ID;
    std::int32_t WMO_Sensor_Id = INVALID_WMO_SENSOR_ID;
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // 1..n_Channels
    hesk::Array<double, 1> Tb;                    // 1..n_Channels, kelvin
};

bool srt_sensordata_associated(const SRT_SensorData& SD);
// Defaults, then both arrays for n_Channels channels, filled with 0; nothing for a count
// below 1, and the default record when an allocation fails.
void srt_sensordata_create(SRT_SensorData& SD, std::int32_t n_Channels);
void srt_sensordata_destroy(SRT_SensorData& SD);
void srt_sensordata_zero(SRT_SensorData& SD);
bool srt_sensordata_isvalid(const SRT_SensorData& SD);
bool srt_sensordata_compare(const SRT_SensorData& x, const SRT_SensorData& y,
                            std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_sensordata_equal(const SRT_SensorData& x, const SRT_SensorData& y);
// A copy of x with Tb = x.Tb + y.Tb when both are allocated for the same sensor and
// channels; otherwise the default record.
SRT_SensorData srt_sensordata_add(const SRT_SensorData& x, const SRT_SensorData& y);
void srt_sensordata_inspect(const SRT_SensorData& SD);
void srt_sensordata_defineversion(std::string& Id);

// The sensor id as stored: cut or blank-padded to 20 characters.
std::string sensor_id_text(const std::string& Sensor_Id);

}  // namespace SRT_SensorData_Define
