// Geometry and surface type of every forecast grid point.
//
// The radiative transfer runs on the forecast grid, not on the image: for each grid
// point it needs the latitude and longitude, the satellite zenith, solar zenith and
// relative azimuth of the image's view of it, and whether it is land or sea. The two
// entry points fill these grids of the forecast model (each (column, row), created
// columns x rows when absent, overwritten when present) and differ only in how they get
// the angles:
//
// - imago_get_ancilliary_data asks the navigation of the job's AREA file (the file of
//   the image directory named by the image file name "AREAnnnn") for the angles at each
//   point, longitudes above 180 handed to it less 360. A navigation that cannot give
//   them (the fixed-grid types never do) is replaced for the whole grid: the satellite
//   zenith from the sub-satellite point the navigation gives (the satellite taken on the
//   equator), the solar zenith at the area's nominal date and time, and no relative
//   azimuth (the grid is released); the warning is written once.
// - notimago_get_ancilliary_data takes the angles of the image pixel nearest to each
//   point. The image is cut into at most 99 x 99 blocks, each summarised by the
//   latitude/longitude box of its navigated pixels (a block whose lines jump across
//   longitude 0/360 gets a box in -180 to 180); a point is looked for among the boxes,
//   then among the pixels of the first block whose box holds it. A point in no box gets,
//   for a polar orbiter, the image's largest satellite and solar zenith; for a
//   geostationary satellite (families 4, 12, 15) the angles of a geostationary view from
//   above the image's centre pixel at the image's middle time; its relative azimuth is
//   not set.
//
// Coordinates come from the caller's vectors (one longitude per column, one latitude per
// row) or from the grid description (first value and step). Surface types come from a
// caller's array of codes (1 land, 0 sea, 2 the third class; any other value leaves the
// point as it was) or from the model's land-mask file: the data directory followed by
// the model's land-mask file name, nx x ny bytes column after column (the byte of (x, y)
// at (x - 1) ny + (y - 1)), 1 land and any other value sea. Surface type: 0 land, 1 sea,
// 2 third class.
//
// Every failure stops the run with exit status 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"

namespace VOND_GetAncilliaryData {

using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;

// What a caller may hand in instead of what the grid description and the land-mask file
// give: surface codes (columns x rows), one longitude per column, one latitude per row.
using SurfaceCodes = const hesk::Array<float, 2>*;
using Coordinates = std::optional<std::span<const float>>;

// Grid geometry with angles from the navigation of the job's AREA file; the imagery
// format must be "IMAGO".
void imago_get_ancilliary_data(AuxData& aux, const ImageData& image, SurfaceCodes surface = nullptr,
                               Coordinates longitudes = std::nullopt, Coordinates latitudes = std::nullopt);

// Grid geometry with angles from the image's own per-pixel geometry (ne x nl pixels of
// latitude, longitude, satellite and solar zenith and, when allocated, relative azimuth).
void notimago_get_ancilliary_data(AuxData& aux, const ImageData& image, const SatelliteInfo& sat,
                                  SurfaceCodes surface = nullptr, Coordinates longitudes = std::nullopt,
                                  Coordinates latitudes = std::nullopt);

// A text that names a temporary file uniquely within a process and a millisecond: the
// milliseconds since the start of the wall clock's hour in nine digits, a full stop and
// the process id in six digits (16 characters).
std::string get_unique_string();
// The same text of given values; a value too wide for its digits is written as asterisks.
std::string unique_string_text(std::int64_t milliseconds, std::int64_t pid);

// How an image of ne elements and nl lines is cut into blocks: steps of
// nint(n x 0.01010101) + 1 elements and lines, and the counts of block columns and rows.
struct BlockLayout {
    std::int32_t step_elem = 0;
    std::int32_t step_line = 0;
    std::int32_t n_cols = 0;
    std::int32_t n_rows = 0;
};
BlockLayout image_block_layout(std::int32_t ne, std::int32_t nl);

// The blocks of an image, indexed (block column, block row): their first and last
// element and line, the seam flag (1 when a line of the block has longitudes more than
// 100 degrees apart), and the box of their navigated pixels (latitude 100 / -100 and
// longitude 1000 / -1000 when the block has none).
struct ImageBlocks {
    BlockLayout layout;
    hesk::Array<std::int32_t, 2> first_elem, last_elem, first_line, last_line, seam;
    hesk::Array<float, 2> lat_min, lat_max, lon_min, lon_max;
};
// The image's per-pixel arrays must be ne x nl (ne, nl at least 1), else the run stops.
void build_image_blocks(const ImageData& image, ImageBlocks& blocks);

}  // namespace VOND_GetAncilliaryData
