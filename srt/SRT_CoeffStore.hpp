// The coefficient record of the radiative-transfer library: every coefficient set that
// initialisation loads and the computations read. The caller creates one record, the
// initialisation fills it, the destruction empties it, and it is passed by reference
// to the drivers and everything below them; between the two it is read-only.
// Sensor n of the list given to the initialisation is element n of every per-sensor
// store (its Sensor_Index).
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/AerosolCoeff_Define.hpp"
#include "srt/CloudCoeff_Define.hpp"
#include "srt/EmisCoeff_Define.hpp"
#include "srt/ODAS_TauCoeff.hpp"
#include "srt/ODPS_TauCoeff.hpp"
#include "srt/ODSSU_TauCoeff.hpp"
#include "srt/ODZeeman_TauCoeff.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt/TauCoeff_Define.hpp"

namespace SRT_CoeffStore {

// At most this many sensors per initialisation.
inline constexpr std::int32_t MAX_N_SENSORS = 100;

struct SRT_Coefficients {
    // Spectral coefficients per sensor, 1..n_Sensors; unallocated while nothing is loaded.
    hesk::Array<SpcCoeff_Define::SpcCoeff, 1> sc;
    // Total channel count of the loaded sensors; -1 while unset.
    std::int32_t max_n_channels = -1;
    // Infrared sea-surface emissivity table.
    EmisCoeff_Define::EmisCoeff EmisC;
    // Cloud and aerosol optical-property tables; unloaded (not allocated) until loaded.
    CloudCoeff_Define::CloudCoeff cloudc;
    AerosolCoeff_Define::AerosolCoeff aeroc;
    // Absorber-space transmittance coefficients, one record per sensor of that model.
    ODAS_TauCoeff::TC_Store odas;
    // Pressure-space transmittance sets, one per sensor of that model in load order.
    ODPS_TauCoeff::TC_Store odps;
    // SSU transmittance records (sets per cell pressure), one per sensor of that model.
    ODSSU_TauCoeff::TC_Store odssu;
    // Zeeman sets, one per sensor that has a Zeeman file, in load order.
    ODZeeman_TauCoeff::TC_Store zeeman;
    // Which algorithm and store position serves each sensor; filled with the stores by
    // SRT_TauCoeff::srt_load_taucoeff, emptied by srt_destroy_taucoeff.
    TauCoeff_Define::TauCoeff TC;
};

}  // namespace SRT_CoeffStore
