/*
 * Copies one climatology's model pressures, temperatures and absorber amounts into caller arrays,
 * clipped to level 100 and to each array's own bounds. Nothing at all is written when the pressure
 * array is not allocated.
 */
#include "srt/SRT_Model_Profiles.hpp"

#include <algorithm>

namespace SRT_Model_Profiles {

void srt_get_model_profile(hesk::Array<double, 1>& Level_Pressure, hesk::Array<double, 1>& Level_Temperature,
                           hesk::Array<double, 2>& Level_Absorber, std::optional<std::int32_t> Climatology)
{
    std::int32_t c = DEFAULT_CLIMATOLOGY;
    // A missing or out-of-range code, such as 0 or 7, falls back to the default 6.
    if (Climatology && *Climatology >= 1 && *Climatology <= N_MODEL_CLIMATOLOGIES) c = *Climatology;
    if (!Level_Pressure.allocated()) return;
    // The levels asked for: 0..L, never beyond the model's bottom level.
    const std::int64_t last = std::min<std::int64_t>(Level_Pressure.ubound(1), N_MODEL_LEVELS - 1);
    const auto& t = level_temperature[static_cast<std::size_t>(c - 1)];
    const auto& a = level_absorber[static_cast<std::size_t>(c - 1)];
    // True while level l lies within last and within the array's own bounds, so a shorter array
    // ends its loop early.
    const auto in = [last](const auto& arr, std::int64_t l, int dim) {
        return l <= last && l >= arr.lbound(dim) && l <= arr.ubound(dim);
    };
    for (std::int64_t l = std::max<std::int64_t>(0, Level_Pressure.lbound(1)); l <= last; ++l)
        Level_Pressure(l) = model_level_pressure[static_cast<std::size_t>(l)];
    if (Level_Temperature.allocated())
        for (std::int64_t l = std::max<std::int64_t>(0, Level_Temperature.lbound(1)); in(Level_Temperature, l, 1); ++l)
            Level_Temperature(l) = t[static_cast<std::size_t>(l)];
    if (Level_Absorber.allocated())
        for (std::int64_t j = Level_Absorber.lbound(2); j <= Level_Absorber.ubound(2); ++j) {
            const std::int64_t col = j - Level_Absorber.lbound(2) + 1;  // absorber column 1, 2, ...
            // Columns past the model's two absorbers, such as col 3, are filled with 0.
            for (std::int64_t l = std::max<std::int64_t>(0, Level_Absorber.lbound(1)); in(Level_Absorber, l, 1); ++l)
                Level_Absorber(l, j) = col <= N_MODEL_ABSORBERS
                                           ? a[static_cast<std::size_t>(col - 1)][static_cast<std::size_t>(l)]
                                           : 0.0;
        }
}

}  // namespace SRT_Model_Profiles
