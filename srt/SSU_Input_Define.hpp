// Per-profile input of the SSU absorption model: the mission time, or directly the
// CO2 cell pressure of each of the three SSU channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/HeskArray.hpp"

namespace SSU_Input_Define {

inline constexpr std::int32_t MAX_N_CHANNELS = 3;

struct SSU_Input {
    double Mission_Time = 0.0;
    hesk::List<double, MAX_N_CHANNELS> Channel_Cell_Pressure;  // channels 1..3
};

// A given mission time is stored; a cell pressure is stored only together with a
// channel, clamped into 1..3.
void ssu_input_setvalue(SSU_Input& ssu, std::optional<double> Mission_Time = std::nullopt,
                        std::optional<double> Cell_Pressure = std::nullopt,
                        std::optional<std::int32_t> Channel = std::nullopt);
// The mission time; the cell pressure of the clamped channel when both the channel and
// that output are given; the channel count (3).
void ssu_input_getvalue(const SSU_Input& ssu, std::optional<std::int32_t> Channel = std::nullopt,
                        double* Mission_Time = nullptr, double* Cell_Pressure = nullptr,
                        std::int32_t* n_Channels = nullptr);
// All three cell pressures above 0.
bool ssu_input_cellpressureisset(const SSU_Input& ssu);
bool ssu_input_isvalid(const SSU_Input& ssu);
void ssu_input_inspect(const SSU_Input& ssu);
bool ssu_input_equal(const SSU_Input& x, const SSU_Input& y);
void ssu_input_defineversion(std::string& Id);

}  // namespace SSU_Input_Define
