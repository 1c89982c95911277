// Transmittance coefficients of one SSU-type sensor (algorithm 3): the instrument looks
// through a CO2 cell whose pressure drifts over the mission, so its coefficients are
// several complete sets of one kind (absorber-space ODAS sets for subAlgorithm 1,
// pressure-space ODPS sets for subAlgorithm 2), one per cell pressure. Beside the sets
// the record keeps, per channel, the cell pressure each set was made for and a table
// of cell pressures against mission time.
//
// The absorption finds a channel's cell pressure (given, or from the time table),
// brackets it in TC_CellPressure(:, l) and interpolates linearly between the optical
// depths of the two sets around it. After a read the sensor fields (Sensor_Channel,
// Absorber_ID, Sensor_Id, WMO ids, Sensor_Type) are those of set 1, and every set has
// the record's channel and absorber counts.
//
// The record counts as allocated only when its five arrays exist and every set of its
// sub-algorithm is allocated; destroy_odssu frees it only then. It is read once at
// initialisation and then only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/ODAS_Define.hpp"
#include "srt/ODPS_Define.hpp"

namespace ODSSU_Define {

inline constexpr std::int32_t ODSSU_RELEASE = 6;
inline constexpr std::int32_t ODSSU_VERSION = 4;
inline constexpr std::int32_t ODSSU_ALGORITHM = 3;
inline constexpr std::int32_t ODAS_SUBALGORITHM = 1;
inline constexpr std::int32_t ODPS_SUBALGORITHM = 2;
inline constexpr std::int32_t SENSOR_ID_LENGTH = 20;
inline constexpr std::string_view MODULE_VERSION_ID = "ODSSU_Define 6.4";
// The absorber-space polynomial order of an SSU sensor's predictors (absorber-space
// sets): every set's orders must stay within it.
inline constexpr std::int32_t SSU_ODAS_ORDER = 10;

struct ODSSU {
    std::int32_t n_Allocates = 0;
    std::int32_t Release = ODSSU_RELEASE;
    std::int32_t Version = ODSSU_VERSION;
    std::int32_t Algorithm = ODSSU_ALGORITHM;
    std::int32_t subAlgorithm = 0;
    std::int32_t n_Channels = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_TC_CellPressures = 0;
    std::int32_t n_Ref_CellPressures = 0;
    std::string Sensor_Id;  // at most 20 characters, trailing blanks removed
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = 2;
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // (n_Channels)
    hesk::Array<std::int32_t, 1> Absorber_ID;     // (n_Absorbers)
    hesk::Array<double, 2> TC_CellPressure;       // (n_TC_CellPressures, n_Channels)
    hesk::Array<double, 1> Ref_Time;              // (n_Ref_CellPressures)
    hesk::Array<double, 2> Ref_CellPressure;      // (n_Ref_CellPressures, n_Channels)
    hesk::Array<ODAS_Define::ODAS, 1> ODAS_Sets;  // (n_TC_CellPressures), subAlgorithm 1 only
    hesk::Array<ODPS_Define::ODPS, 1> ODPS_Sets;  // (n_TC_CellPressures), subAlgorithm 2 only
};

// Without ANY_Test = 1: the five arrays exist and, for subAlgorithm 1 (2), the set array
// exists and every set is allocated. With it: any of the five arrays, the set array of
// the sub-algorithm or any allocated set. Another subAlgorithm: the five arrays only.
bool associated_odssu(const ODSSU& O, std::optional<std::int32_t> ANY_Test = std::nullopt);

// All four counts at least 1 ("Input ODSSU dimensions must all be > 0."). Frees what the
// record held, allocates the five arrays (Sensor_Channel 0, Absorber_ID -1, the reals
// -1.0) and, for subAlgorithm 1 or 2 (set before the call), n_TC_CellPressures new sets.
// What an incomplete record still holds is freed first as well.
std::int32_t allocate_odssu(std::int32_t n_Absorbers, std::int32_t n_Channels, std::int32_t n_TC_CellPressures,
                            std::int32_t n_Ref_CellPressures, ODSSU& O, std::string* RCS_Id = nullptr,
                            std::optional<std::string_view> Message_Log = std::nullopt);

// An allocated record: its sets destroyed, its arrays freed, its identity cleared unless
// No_Clear = 1, n_Channels, n_TC_CellPressures and n_Ref_CellPressures 0 (n_Absorbers
// kept). A record that is not allocated in the full sense: SUCCESS, nothing changed.
std::int32_t destroy_odssu(ODSSU& O, std::optional<std::int32_t> No_Clear = std::nullopt,
                           std::string* RCS_Id = nullptr, std::optional<std::string_view> Message_Log = std::nullopt);

// Release 6, Version 4, Algorithm 3, subAlgorithm 0, blank id, type 0, WMO ids unset.
void clear_odssu(ODSSU& O);

std::int32_t checkrelease_odssu(const ODSSU& O, std::string* RCS_Id = nullptr,
                                std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t checkalgorithm_odssu(const ODSSU& O, std::string* RCS_Id = nullptr,
                                  std::optional<std::string_view> Message_Log = std::nullopt);

// The one-line summary, beginning with a carriage return and a line feed.
void info_odssu(const ODSSU& O, std::string& Info, std::string* RCS_Id = nullptr);

}  // namespace ODSSU_Define
