// The climatological model profiles that stand above a caller's profile: temperature,
// water vapour and ozone of six model atmospheres on 101 fixed pressure levels from
// 0.005 hPa (level 0, the top of the model atmosphere) to 1100 hPa (level 100).
//
// The extension of a profile to the top of the atmosphere (SRT_Atmosphere) copies the
// levels above the caller's top from here. The temperature and absorber tables are made
// by the program in tools/srt_model_profiles into SRT_Model_Profiles_Tables.cpp; most of
// their values are synthetic (see the README there), only a few rows per model are
// fixed values of the model atmospheres. The tables never change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/HeskArray.hpp"

namespace SRT_Model_Profiles {

inline constexpr std::int32_t N_MODEL_LEVELS = 101;        // levels 0..100
inline constexpr std::int32_t N_MODEL_ABSORBERS = 2;       // 1 water vapour (g/kg), 2 ozone (ppmv)
inline constexpr std::int32_t N_MODEL_CLIMATOLOGIES = 6;   // codes 1..6
inline constexpr std::int32_t DEFAULT_CLIMATOLOGY = 6;     // U.S. Standard Atmosphere

// Level pressures in hPa, level 0 (top) to 100 (bottom), indexed by level.
inline constexpr std::array<double, N_MODEL_LEVELS> model_level_pressure = {
    0.005,      0.016065,   0.038383,   0.076879,   0.136954,   0.224412,   0.345404,   0.506374,   0.714023,
    0.975274,   1.29724,    1.6872,     2.152573,   2.700897,   3.339812,   4.077038,   4.920362,   5.877623,
    6.956695,   8.16548,    9.511889,   11.003835,  12.649223,  14.455936,  16.431833,  18.584732,  20.922408,
    23.452583,  26.182918,  29.121009,  32.274378,  35.650467,  39.256633,  43.100144,  47.188171,  51.527786,
    56.125953,  60.98953,   66.125259,  71.539768,  77.23956,   83.231016,  89.52039,   96.113803,  103.017244,
    110.236565, 117.777481, 125.645562, 133.84624,  142.384796, 151.266366, 160.495939, 170.078348, 180.018279,
    190.32026,  200.988665, 212.027712, 223.441461, 235.233814, 247.408514, 259.969142, 272.91912,  286.261706,
    300.0,      314.136936, 328.675286, 343.617659, 358.966503, 374.724098, 390.892566, 407.473861, 424.469776,
    441.881941, 459.711821, 477.960722, 496.629785, 515.719989, 535.232153, 555.166935, 575.524832, 596.306182,
    617.511163, 639.139797, 661.191946, 683.667316, 706.56546,  729.885772, 753.627494, 777.789716, 802.371376,
    827.371259, 852.788003, 878.620096, 904.86588,  931.523549, 958.591154, 986.066601, 1013.947655, 1042.23194,
    1070.91694, 1100.0};

// Level temperature in kelvin: level_temperature[climatology - 1][level].
extern const std::array<std::array<double, N_MODEL_LEVELS>, N_MODEL_CLIMATOLOGIES> level_temperature;

// Level absorber amount: level_absorber[climatology - 1][absorber - 1][level], absorber 1
// water vapour as mass mixing ratio in g/kg, absorber 2 ozone as volume mixing ratio in ppmv.
extern const std::array<std::array<std::array<double, N_MODEL_LEVELS>, N_MODEL_ABSORBERS>, N_MODEL_CLIMATOLOGIES>
    level_absorber;

// Copy the model levels 0..L of one climatology, L being the upper bound of
// Level_Pressure (its lower bound is 0; at most level 100): pressures, temperatures
// and, for each absorber column j of Level_Absorber (levels 0..L by columns 1..),
// the model's absorber j. Columns beyond the model's two absorbers are set to 0, and
// arrays shorter than Level_Pressure are filled as far as they reach. The climatology
// is Climatology when given and from 1 to 6, else 6. No units are converted.
void srt_get_model_profile(hesk::Array<double, 1>& Level_Pressure, hesk::Array<double, 1>& Level_Temperature,
                           hesk::Array<double, 2>& Level_Absorber,
                           std::optional<std::int32_t> Climatology = std::nullopt);

}  // namespace SRT_Model_Profiles
