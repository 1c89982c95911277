// The prior probabilities of the clear and the cloudy class of a pixel: a fixed prior
// (clear 0.1, cloudy 0.9), or a climatological cloud probability by surface (land or
// sea), season and 2.5-degree latitude band, read once per run from the two files
// "lat_cldprior_land.dat" and "lat_cldprior_sea.dat" of the data directory.
//
// Prior file layout (free-format text): seven header lines of at least one item each
// (empty lines do not count), then four blocks of 72 values in percent, one block per
// season (December-February, March-May, June-August, September-November), bands from
// 90 S northwards; a block starts on a new line and may run over several lines.
#pragma once

#include <cstdint>
#include <optional>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace VOND_LoadCldPrior {

using HeskGlobals::AuxData;
using HeskPixel::PixelData;

// Read the land and then the sea prior file into AuxData's Cld_Prior and set
// Cld_Prior_Loaded. Does nothing once the tables are loaded. A file that cannot be
// opened or read, or that holds a value outside 0 to 100 per cent or not finite (the
// warning then names the file, the season, the band and the value), gives a warning and
// leaves the tables not loaded (every pixel then gets the fixed prior): a prior file
// never stops the run. Result 0.
std::int32_t load_cld_prior(AuxData& aux);

// Set the pixel's Prior: the fixed prior when constant is given and true or the tables
// are not loaded; otherwise the table value of the pixel's surface, season (month of
// Time) and latitude band as the cloudy prior and its complement as the clear prior.
// Result 0.
std::int32_t get_cloud_prior(const AuxData& aux, PixelData& pixel, std::optional<bool> constant = std::nullopt);

// The table value of the pixel's surface, season and latitude band as a cloud
// probability (the table's per cent times 0.01): the cloudy prior of a loaded table.
float table_cloud_prior(const AuxData& aux, const PixelData& pixel);

// The clear and the cloudy prior that get_cloud_prior sets (when the pixel's Prior holds
// at least two values), as values: inline, for a step that sets the pixel's densities
// and priors together.
struct PriorPair {
    double clear = 0.0;
    double cloudy = 0.0;
};
[[gnu::always_inline]] inline PriorPair cloud_prior_values(const AuxData& aux, const PixelData& pixel, bool constant)
{
    if (constant || !aux.Cld_Prior_Loaded) return {static_cast<double>(0.1f), static_cast<double>(0.9f)};
    const float p = table_cloud_prior(aux, pixel);
    return {static_cast<double>(1.0f - p), static_cast<double>(p)};
}

// Season of a month: 2 March-May, 3 June-August, 4 September-November, 1 any other.
std::int32_t prior_season(std::int32_t month);

// Latitude band of the table, 2.5 degrees wide from 90 S: trunc((lat + 90) * 0.4) + 1,
// kept within 1 to 72 (so 90 N falls in the last band).
std::int32_t prior_band(float lat);

}  // namespace VOND_LoadCldPrior
