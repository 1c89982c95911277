// Ozone on the forecast levels from a zonal-mean monthly climatology.
//
// Neither forecast source carries ozone, but the radiative transfer needs it at every
// forecast grid point. get_ozone_climatology gives each grid point the ozone of its
// 10-degree latitude band for the image's month: for every forecast level the
// climatology level nearest in pressure (no interpolation, neither in pressure nor
// between months). The climatology gives ozone as a partial pressure; it becomes a
// volume mixing ratio (ppmv) with the forecast pressure and the forecast humidity:
// 10^6 pp / P x (1 + 10^-6 water vapour ppmv). A column whose relative humidity is 0
// at every level gets ozone 0 at every level. A conversion that fails at a level (a
// pressure or temperature that is not positive) gives -1 there and at every later level
// of the column, and those values are stored.
//
// The forecast fields are read and written in the registry's order (column, row,
// level): pressure (code 2, hPa), temperature (3, K), relative humidity (4, %) are
// read; ozone (5, ppmv) is written, created (columns, rows, levels) when absent, and
// registered with unit 3.
//
// The table "Orvane_PP_extended_table.txt" of the data directory is plain text: 3
// header lines, then 18 blocks, one per latitude band from the south (band b covers
// -90 + 10(b - 1) to -80 + 10(b - 1) degrees), each of 3 header lines and 91 level
// rows. A level row holds, read free-format (it may run over several lines), 14 numbers:
// the pressure (hPa), a number not used, and the ozone partial pressures of January to
// December in units of 10^-6 hPa. The rows of a block need not be in pressure order.
// The table is read whole at each call; only the requested month's column is kept.
//
// Besides the ozone field a call leaves, per band, the ozone mixing ratio at the top
// of the radiative-transfer profile (0.005 hPa) in an OzoneTop record the caller owns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"

namespace VOND_OzoneClimatology {

using HeskGlobals::AuxData;

inline constexpr int kBands = 18;
inline constexpr int kClimLevels = 91;
inline constexpr int kMaxRemapLevels = 150;

// The ozone at the top of the profile (0.005 hPa), per latitude band, in ppmv; filled
// by get_ozone_climatology, refilled by every later call.
struct OzoneTop {
    hesk::List<float, kBands> ozone_top{};
    float average_ozone_top = 0.0f;   // mean of the 18 bands
    bool ozone_top_there = false;     // the values above are set
};

// Fill and register the ozone field of aux's forecast model for month (1 to 12) and
// set top. The forecast pressure, temperature and humidity fields and the latitude grid
// must be present with the model's columns, rows and levels; a present ozone field
// must have them too. A grid latitude that is not finite stops the run; finite ones
// outside -90 to 90 take the nearest band. Every failure stops the run.
void get_ozone_climatology(std::int32_t month, AuxData& aux, OzoneTop& top);

// The latitude band (1 to 18) of a grid latitude: trunc((lat + 90) / 10) + 1 in single
// precision, held within 1 to 18 (so 90 falls in band 18). A latitude that is not
// finite stops the run.
std::int32_t ozone_band(float latitude);

// The top-of-profile ozone of the band of an integer latitude ((latitude + 90) div 10
// + 1, held within 1 to 18), or the mean of the bands without one. Stops the run when
// get_ozone_climatology has not yet set top.
float return_srt_top_level(const OzoneTop& top, std::optional<std::int32_t> latitude = std::nullopt);

// Re-grid a profile: the n source values b at pressures a (n at most 150) onto the m
// target levels of pressures d (ascending) and second coordinate c; the result goes to
// e. Values are interpolated log-linearly in a coordinate made from c; a target outside
// the source takes the nearer end value. Every span must hold its count of values.
void remap_ozone_clim(std::int32_t n, std::span<const float> a, std::span<const double> b, std::int32_t m,
                      std::span<const double> c, std::span<const double> d, std::span<double> e);

}  // namespace VOND_OzoneClimatology
