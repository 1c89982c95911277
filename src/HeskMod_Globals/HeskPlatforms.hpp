// The geostationary imagers a job may name, as the satellite record codes them: the
// platform family (SatelliteInfo::Platform_ID), the instrument (Sensor_ID) and the
// satellite number (Number) give the satellite's source number, the number an AREA
// file's directory carries in its sensor-source word and the coefficient files are
// named by. Numbers run from first_number up, one source per number.
//
// The radiative transfer (HeskRunSRT::get_satid_from_hesk) and the AREA loader's check
// of the image against the job (IMAGO_LoadImagery::check_sat_id) both read this one
// table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace HeskPlatforms {

struct GeoFamily {
    std::int32_t platform_id;
    std::int32_t sensor_id;
    std::int32_t first_number;
    std::span<const std::int32_t> sources;  // source of first_number, first_number + 1, ...
    const char* instrument;                 // as a log line names it
};

inline constexpr std::array<std::int32_t, 8> kGoesSources = {70, 72, 74, 76, 78, 180, 182, 184};
inline constexpr std::array<std::int32_t, 3> kMsgSources = {51, 52, 53};
inline constexpr std::array<std::int32_t, 2> kMtsatSources = {84, 85};

inline constexpr std::array<GeoFamily, 3> kGeoFamilies = {{
    {4, 22, 8, kGoesSources, "GOES Imager"},
    {12, 21, 1, kMsgSources, "MSG SEVIRI"},
    {15, 24, 1, kMtsatSources, "MTSAT Imager"},
}};

// The family of a platform id; nullptr when it is not a geostationary family.
constexpr const GeoFamily* geo_family(std::int32_t platform_id)
{
    for (const GeoFamily& f : kGeoFamilies)
        if (f.platform_id == platform_id) return &f;
    return nullptr;
}

// The source of a satellite number of the family; -1 when the family has no such number.
constexpr std::int32_t geo_source(const GeoFamily& f, std::int32_t number)
{
    const std::int64_t i = static_cast<std::int64_t>(number) - f.first_number;
    if (i < 0 || i >= static_cast<std::int64_t>(f.sources.size())) return -1;
    return f.sources[static_cast<std::size_t>(i)];
}

}  // namespace HeskPlatforms
