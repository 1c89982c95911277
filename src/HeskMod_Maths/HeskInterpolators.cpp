#include "HeskMod_Maths/HeskInterpolators.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace HeskInterpolators {

namespace {

void log_raw(const char* line) { hesk::units::write_line(HeskErrorHandler::hesk_log_file_unit, line); }

// Error block of the table interpolation: the message and where it came from, then the
// run is abandoned.
[[noreturn]] void table_error(const char* message)
{
    log_raw(message);
    log_raw("         SUBROUTINE Linear_Interp");
    log_raw("         MODULE HeskInterpolators");
    log_raw("         CODE - /HeskMod_Maths/HeskInterpolators");
    hesk::stop_run(hesk::kExitAbandoned);
}

}  // namespace

// ---- Corner interpolation --------------------------------------------------------------

float interp2pt(float t, float a, float b) { return (1.0f - t) * a + t * b; }

float interp3pt(float p, float q, float r1, float r2, float r3)
{
    return (1.0f - p) * r1 + (p - q) * r2 + q * r3;
}

float interp4pt(float x, float y, float v1, float v2, float v3, float v4)
{
    return (1.0f - x) * (1.0f - y) * v1 + x * (1.0f - y) * v2 + x * y * v3 + (1.0f - x) * y * v4;
}

float interpolate(const hesk::List<std::int32_t, 4>& flags, float x, float y, const hesk::List<float, 4>& values)
{
    std::int32_t n = 0, code = 0;
    for (int k = 1; k <= 4; ++k) {
        const std::int32_t f = flags(k);
        if (f != 0 && f != 1) return 0.0f;
        n += f;
        code += (1 - f) * k;
    }
    const float v1 = values(1), v2 = values(2), v3 = values(3), v4 = values(4);
    switch (n) {
    case 0:
        return interp4pt(x, y, v1, v2, v3, v4);
    case 1:
        switch (code) {
        case 6: return interp3pt(x, y, v1, v2, v3);
        case 7: return interp3pt(1.0f - x, y, v2, v1, v4);
        case 8: return interp3pt(1.0f - x, 1.0f - y, v3, v4, v1);
        case 9: return interp3pt(x, 1.0f - y, v4, v3, v2);
        }
        break;
    case 2:
        switch (code) {
        case 3: return interp2pt(x, v1, v2);
        case 4: return interp2pt((x + y) / 2.0f, v1, v3);
        case 5: return flags(1) == 0 ? interp2pt(y, v1, v4) : interp2pt(y, v2, v3);
        case 6: return interp2pt((1.0f - x + y) / 2.0f, v2, v4);
        case 7: return interp2pt(x, v4, v3);
        }
        break;
    case 3:
        return values(code);
    default:
        break;
    }
    return 0.0f;
}

// ---- Forecast grid: cell, corners and weights ------------------------------------------

namespace {

constexpr const char* kModule = "HeskMod_Maths/HeskInterpolators";

// The four match flags of the pixel's current cell, in corner order.
hesk::List<std::int32_t, 4> corner_matches(const HeskPixel::PixelData& p, const hesk::Array<std::int32_t, 2>& st)
{
    const std::int32_t c1 = p.Grid_Lon_Index(1), c2 = p.Grid_Lon_Index(2);
    const std::int32_t r1 = p.Grid_Lat_Index(1), r2 = p.Grid_Lat_Index(2);
    const std::int32_t t = p.SurfaceType;
    hesk::List<std::int32_t, 4> f;
    f(1) = st(c1, r1) == t ? 1 : 0;
    f(2) = st(c2, r1) == t ? 1 : 0;
    f(3) = st(c2, r2) == t ? 1 : 0;
    f(4) = st(c1, r2) == t ? 1 : 0;
    return f;
}

[[gnu::cold]] void surface_grid_missing(const char* routine)
{
    HeskErrorHandler::hesk_critical(true, "Surface type grid does not cover the forecast grid", routine, kModule);
}

// Checked at every pixel, inline: the error handler is called only when the check fails.
inline void require_surface_grid(const hesk::Array<std::int32_t, 2>& st, const HeskGlobals::ModelGrid& g,
                                 const char* routine)
{
    if (!st.allocated() || st.size(1) < g.NCols || st.size(2) < g.NRows || g.NCols < 1 || g.NRows < 1)
        surface_grid_missing(routine);
}

// calc_interpol_weights, inlined into modelindices: every pixel of the loop finds its
// weights there, and inline its matches and grid indices stay in registers.
HESK_ARRAY_INLINE void interpol_weights(HeskPixel::PixelData& pixel, const hesk::List<std::int32_t, 4>& match)
{
    auto& c = pixel.Corner;
    c(1).x = pixel.Grid_Lon_Index(1);
    c(1).y = pixel.Grid_Lat_Index(1);
    c(2).x = pixel.Grid_Lon_Index(2);
    c(2).y = pixel.Grid_Lat_Index(1);
    c(3).x = pixel.Grid_Lon_Index(2);
    c(3).y = pixel.Grid_Lat_Index(2);
    c(4).x = pixel.Grid_Lon_Index(1);
    c(4).y = pixel.Grid_Lat_Index(2);
    for (int k = 1; k <= 4; ++k) c(k).w = 0.0f;
    pixel.Surface_Mismatch = 0;

    const float x = pixel.Grid_Lon_Frac;
    const float y = pixel.Grid_Lat_Frac;
    const std::int32_t code = match(1) + 2 * match(2) + 4 * match(3) + 8 * match(4);
    switch (code) {
    case 0:
    case 15:
        c(1).w = (1.0f - x) * (1.0f - y);
        c(2).w = x * (1.0f - y);
        c(3).w = x * y;
        c(4).w = (1.0f - x) * y;
        if (code == 0) pixel.Surface_Mismatch = 1;
        break;
    case 1: c(1).w = 1.0f; break;
    case 2: c(2).w = 1.0f; break;
    case 3:
        c(1).w = 1.0f - x;
        c(2).w = x;
        break;
    case 4: c(3).w = 1.0f; break;
    case 5:
        c(1).w = 1.0f - (x + y) / 2.0f;
        c(3).w = (x + y) / 2.0f;
        break;
    case 6:
        c(2).w = 1.0f - y;
        c(3).w = y;
        break;
    case 7:
        c(1).w = 1.0f - x;
        c(2).w = x - y;
        c(3).w = y;
        break;
    case 8: c(4).w = 1.0f; break;
    case 9:
        c(1).w = 1.0f - y;
        c(4).w = y;
        break;
    case 10:
        c(2).w = (1.0f + x - y) / 2.0f;
        c(4).w = (1.0f - x + y) / 2.0f;
        break;
    case 11:
        c(1).w = 1.0f - x - y;
        c(2).w = x;
        c(4).w = y;
        break;
    case 12:
        c(3).w = x;
        c(4).w = 1.0f - x;
        break;
    case 13:
        c(1).w = 1.0f - y;
        c(3).w = x;
        c(4).w = y - x;
        break;
    case 14:
        c(2).w = 1.0f - y;
        c(3).w = x + y - 1.0f;
        c(4).w = 1.0f - x;
        break;
    default:
        HeskErrorHandler::hesk_critical(true, "should not be here", "Calc_Interpol_Weights", kModule);
    }
}

}  // namespace

void calc_interpol_weights(HeskPixel::PixelData& pixel, const hesk::List<std::int32_t, 4>& match)
{
    interpol_weights(pixel, match);
}

namespace {

// Steps 1 to 4 of modelindices: the pixel's cell (column and row, on the grid) and the
// shift of its longitude.
struct PixelCell {
    std::int64_t col, row;
    float shift;
};

HESK_ARRAY_INLINE PixelCell pixel_cell(const HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                                       float lat0, float lon0)
{
    const std::int64_t ncols = grid.NCols, nrows = grid.NRows;
    const bool wrap = grid.Wrap_Lon;
    const float lat = pixel.Loc.lat;
    const float lon = pixel.Loc.lon;

    // 2. A pixel west of the grid's first longitude is taken one turn further east.
    float shift = lon < grid.Lon0 ? 360.0f : 0.0f;

    // 3. Columns.
    std::int64_t col = std::int64_t{hesk::floor_int((shift + lon - lon0) / grid.DLon)} + 1;
    if (col <= 0) {
        if (wrap) {
            // West of the first grid column (a half-step origin): the cell is the one
            // from the last column across the seam, so the pixel is measured from there.
            col = ncols;
            shift += 360.0f;
        } else {
            col = 1;
        }
    }
    if (col > ncols) {
        if (wrap) {
            // A full turn east of the first grid column (longitude 180 on a grid from
            // -180): the cell is the first one, so the pixel is measured from there.
            col = 1;
            shift -= 360.0f;
        } else {
            col = ncols;
        }
    }

    // 4. Rows, never wrapped.
    std::int64_t row = std::int64_t{hesk::floor_int((lat - lat0) / grid.DLat)} + 1;
    if (row < 1) row = 1;
    if (row > nrows) row = nrows;
    return {col, row, shift};
}

// 1. Origin of the grid points.
HESK_ARRAY_INLINE void grid_origin(const HeskGlobals::ModelGrid& grid, float& lat0, float& lon0)
{
    lat0 = 0.0f;
    lon0 = 0.0f;
    if (grid.Registration == 0) {
        lat0 = grid.Lat0;
        lon0 = grid.Lon0;
    } else if (grid.Registration == 1) {
        lat0 = grid.Lat0 + 0.5f * grid.DLat;
        lon0 = grid.Lon0 + 0.5f * grid.DLon;
    }
}

// Steps 5 to 7 of modelindices and the matches step 8 weighs: what depends on the cell
// and the pixel's surface type alone.
HESK_ARRAY_INLINE void find_cell(GridCellWork& cell, const HeskGlobals::ModelGrid& grid,
                                 const hesk::Array<std::int32_t, 2>& surface_type, float lat0, float lon0,
                                 std::int64_t col, std::int64_t row, std::int32_t type)
{
    const std::int64_t ncols = grid.NCols, nrows = grid.NRows;
    const bool wrap = grid.Wrap_Lon;
    std::int64_t colLo = col, colHi = col + 1;
    if (colHi > ncols) colHi = wrap ? 1 : ncols;
    std::int64_t rowLo = row, rowHi = row + 1;
    if (rowHi > nrows) rowHi = nrows;

    // 5. Widen the cell when none of its corners has the pixel's surface type. The
    // corners' matches, in corner order, are those step 8 weighs when the cell is kept.
    hesk::List<std::int32_t, 4>& match = cell.match;
    match(1) = surface_type(colLo, rowLo) == type ? 1 : 0;
    match(2) = surface_type(colHi, rowLo) == type ? 1 : 0;
    match(3) = surface_type(colHi, rowHi) == type ? 1 : 0;
    match(4) = surface_type(colLo, rowHi) == type ? 1 : 0;
    const bool widened = match(1) + match(2) + match(3) + match(4) == 0;
    std::int32_t mc = 1, mr = 1;
    if (widened) {
        std::int32_t mark[4][4];  // [column offset][row offset], offsets -1 .. +2
        for (int a = 0; a < 4; ++a) {
            std::int64_t c = col - 1 + a;
            if (c < 1) c = wrap ? c + ncols : 1;
            if (c > ncols) c = wrap ? c - ncols : ncols;
            if (c < 1) c = 1;
            if (c > ncols) c = ncols;
            for (int b = 0; b < 4; ++b) {
                std::int64_t r = row - 1 + b;
                if (r < 1) r = 1;
                if (r > nrows) r = nrows;
                mark[a][b] = surface_type(c, r) == type ? 1 : 0;
            }
        }
        int best = 5, best_sum = 0;
        for (int br = 0; br < 3; ++br)
            for (int bc = 0; bc < 3; ++bc) {
                const int sum = mark[bc][br] + mark[bc + 1][br] + mark[bc][br + 1] + mark[bc + 1][br + 1];
                if (sum > best_sum) {
                    best_sum = sum;
                    best = 3 * br + bc + 1;
                }
            }
        const int br = (best - 1) / 3, bc = (best - 1) % 3;
        if (bc == 0) {
            colLo = col - 1;
            mc = 2;
        } else if (bc == 2) {
            colHi = colHi + 1;
            mc = 2;
        }
        if (br == 0) {
            rowLo = row - 1;
            mr = 2;
        } else if (br == 2) {
            rowHi = rowHi + 1;
            mr = 2;
        }
    }

    // 6. The cell's parts of the fractions, from the lower indices before they are
    // brought back onto the grid.
    cell.lon_from = static_cast<float>(colLo - 1) * grid.DLon + lon0;
    cell.lon_width = grid.DLon * static_cast<float>(mc);
    cell.lat_from = lat0 + static_cast<float>(rowLo - 1) * grid.DLat;
    cell.lat_scale = 1.0f / (static_cast<float>(mr) * grid.DLat);

    // 7. Indices back onto the grid.
    auto fix_col = [&](std::int64_t c) -> std::int32_t {
        if (c <= 0) return static_cast<std::int32_t>(wrap ? ncols : 1);
        if (c > ncols) return static_cast<std::int32_t>(wrap ? 1 : ncols);
        return static_cast<std::int32_t>(c);
    };
    auto fix_row = [&](std::int64_t r) -> std::int32_t {
        if (r <= 0) return 1;
        if (r > nrows) return static_cast<std::int32_t>(nrows);
        return static_cast<std::int32_t>(r);
    };
    cell.lon_index[0] = fix_col(colLo);
    cell.lon_index[1] = fix_col(colHi);
    cell.lat_index[0] = fix_row(rowLo);
    cell.lat_index[1] = fix_row(rowHi);

    // 8. A widened cell weighs the matches of its corners on the grid. A cell that was
    // not widened has its indices on the grid already (steps 3 and 4 keep them there, and
    // step 7 then leaves them as they are): its matches are those of step 5.
    if (widened) {
        const std::int32_t c1 = cell.lon_index[0], c2 = cell.lon_index[1];
        const std::int32_t r1 = cell.lat_index[0], r2 = cell.lat_index[1];
        match(1) = surface_type(c1, r1) == type ? 1 : 0;
        match(2) = surface_type(c2, r1) == type ? 1 : 0;
        match(3) = surface_type(c2, r2) == type ? 1 : 0;
        match(4) = surface_type(c1, r2) == type ? 1 : 0;
    }
    cell.code = match(1) + 2 * match(2) + 4 * match(3) + 8 * match(4);
}

// Steps 6 to 8 for the pixel in its cell: the fractions, the grid indices and the weights.
// Kept says whether the cell is one kept between pixels: its corners then have their
// weights without interpol_weights where all or none of them match, the usual cell, with
// the values and stores interpol_weights makes.
template <bool Kept>
HESK_ARRAY_INLINE void place_in_cell(HeskPixel::PixelData& pixel, const GridCellWork& cell, float shift)
{
    const float x = (shift + pixel.Loc.lon - cell.lon_from) / cell.lon_width;
    const float y = (pixel.Loc.lat - cell.lat_from) * cell.lat_scale;
    pixel.Grid_Lon_Frac = x;
    pixel.Grid_Lat_Frac = y;
    const std::int32_t c1 = cell.lon_index[0], c2 = cell.lon_index[1];
    const std::int32_t r1 = cell.lat_index[0], r2 = cell.lat_index[1];
    pixel.Grid_Lon_Index(1) = c1;
    pixel.Grid_Lon_Index(2) = c2;
    pixel.Grid_Lat_Index(1) = r1;
    pixel.Grid_Lat_Index(2) = r2;
    const std::int32_t code = cell.code;
    if (!Kept || (code != 15 && code != 0)) {
        interpol_weights(pixel, cell.match);
        return;
    }
    auto& c = pixel.Corner;
    c(1) = {c1, r1, (1.0f - x) * (1.0f - y)};
    c(2) = {c2, r1, x * (1.0f - y)};
    c(3) = {c2, r2, x * y};
    c(4) = {c1, r2, (1.0f - x) * y};
    pixel.Surface_Mismatch = code == 0 ? 1 : 0;
}

}  // namespace

void modelindices(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                  const hesk::Array<std::int32_t, 2>& surface_type)
{
    require_surface_grid(surface_type, grid, "ModelIndices");
    float lat0, lon0;
    grid_origin(grid, lat0, lon0);
    const PixelCell at = pixel_cell(pixel, grid, lat0, lon0);
    GridCellWork cell;
    find_cell(cell, grid, surface_type, lat0, lon0, at.col, at.row, pixel.SurfaceType);
    place_in_cell<false>(pixel, cell, at.shift);
}

namespace {

// A new cell for the work: once per cell, out of line, so that the pixel's path through
// a kept cell keeps few values across it.
[[gnu::noinline]] void find_new_cell(GridCellWork& work, const HeskGlobals::ModelGrid& grid,
                                     const hesk::Array<std::int32_t, 2>& surface_type, std::int64_t col,
                                     std::int64_t row, std::int32_t type)
{
    find_cell(work, grid, surface_type, work.lat0, work.lon0, col, row, type);
    ++work.cells;
    work.col = col;
    work.row = row;
    work.type = type;
    work.held = true;
}

}  // namespace

void modelindices(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                  const hesk::Array<std::int32_t, 2>& surface_type, GridCellWork& work)
{
    if (work.grid != &grid || work.surface_type != &surface_type) {
        require_surface_grid(surface_type, grid, "ModelIndices");
        work.grid = &grid;
        work.surface_type = &surface_type;
        grid_origin(grid, work.lat0, work.lon0);
        work.held = false;
    }
    const PixelCell at = pixel_cell(pixel, grid, work.lat0, work.lon0);
    const std::int32_t type = pixel.SurfaceType;
    if (!(work.held && at.col == work.col && at.row == work.row && type == work.type))
        find_new_cell(work, grid, surface_type, at.col, at.row, type);
    place_in_cell<true>(pixel, work, at.shift);
}

void modelindices_imagecoords(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                              const hesk::Array<std::int32_t, 2>* surface_type)
{
    if (grid.NRows == 1 && grid.NCols == 1) {
        pixel.Grid_Lon_Index(1) = pixel.Grid_Lon_Index(2) = 1;
        pixel.Grid_Lat_Index(1) = pixel.Grid_Lat_Index(2) = 1;
        pixel.Grid_Lon_Frac = 1.0f;
        pixel.Grid_Lat_Frac = 1.0f;
        for (int k = 1; k <= 4; ++k) {
            pixel.Corner(k).x = 1;
            pixel.Corner(k).y = 1;
            pixel.Corner(k).w = k == 1 ? 1.0f : 0.0f;
        }
        pixel.Surface_Mismatch = 0;
        return;
    }
    if (surface_type) require_surface_grid(*surface_type, grid, "ModelIndices_ImageCoords");

    const std::int64_t L = std::int64_t{pixel.Pos.line} + pixel.Offset.line;
    const std::int64_t E = std::int64_t{pixel.Pos.elem} + pixel.Offset.elem;
    const std::int64_t r = hesk::floor_int(static_cast<float>(L - grid.Line0) / static_cast<float>(grid.DLine));
    const std::int64_t c = hesk::floor_int(static_cast<float>(E - grid.Elem0) / static_cast<float>(grid.DElem));
    std::int64_t rowLo = r + 1, rowHi = r + 2;
    if (rowHi > grid.NRows) rowHi = grid.NRows;
    std::int64_t colLo = c + 1, colHi = c + 2;
    if (colHi > grid.NCols) colHi = grid.NCols;
    if (colLo <= 0) colLo = 1;

    pixel.Grid_Lat_Frac =
        static_cast<float>(L - (grid.Line0 + (rowLo - 1) * grid.DLine)) / static_cast<float>(grid.DLine);
    pixel.Grid_Lon_Frac =
        static_cast<float>(E - (grid.Elem0 + (colLo - 1) * grid.DElem)) * (1.0f / static_cast<float>(grid.DElem));

    auto clamp = [](std::int64_t v, std::int64_t n) -> std::int32_t {
        if (v < 1) return 1;
        if (v > n) return static_cast<std::int32_t>(n < 1 ? 1 : n);
        return static_cast<std::int32_t>(v);
    };
    pixel.Grid_Lon_Index(1) = clamp(colLo, grid.NCols);
    pixel.Grid_Lon_Index(2) = clamp(colHi, grid.NCols);
    pixel.Grid_Lat_Index(1) = clamp(rowLo, grid.NRows);
    pixel.Grid_Lat_Index(2) = clamp(rowHi, grid.NRows);

    hesk::List<std::int32_t, 4> match;
    if (surface_type) {
        match = corner_matches(pixel, *surface_type);
    } else {
        match.fill(1);
    }
    calc_interpol_weights(pixel, match);
}

namespace {

// Weighted sum of the four corners' runs of n values, element by element, the
// corners added in their order.
inline void blend_corners(const float* const p[4], const Corners& corner, float* o, std::int64_t n)
{
    const float w1 = corner(1).w, w2 = corner(2).w, w3 = corner(3).w, w4 = corner(4).w;
    for (std::int64_t i = 0; i < n; ++i) o[i] = corner_sum(w1, w2, w3, w4, p[0][i], p[1][i], p[2][i], p[3][i]);
}

}  // namespace

void interpolatefield3(const hesk::Array<float, 3>& F, const Corners& corner, hesk::Array<float, 1>& out)
{
    const std::int64_t n = F.size(1);
    if (!out.allocated() || out.size(1) != n) out.allocate(n);
    if (n == 0) return;
    const float* p[4];
    for (int k = 1; k <= 4; ++k) p[k - 1] = &F(F.lbound(1), corner(k).x, corner(k).y);
    blend_corners(p, corner, out.data(), n);
}

hesk::Array<float, 1> interpolatefield3(const hesk::Array<float, 3>& F, const Corners& corner)
{
    hesk::Array<float, 1> out;
    interpolatefield3(F, corner, out);
    return out;
}

void interpolatefield4(const hesk::Array<float, 4>& F, const Corners& corner, hesk::Array<float, 2>& out)
{
    const std::int64_t n1 = F.size(1), n2 = F.size(2);
    if (!out.allocated() || out.size(1) != n1 || out.size(2) != n2) out.allocate(n1, n2);
    if (n1 == 0 || n2 == 0) return;
    // The leading two dimensions of one grid point are contiguous, a run of n1 n2 values,
    // and the grid points' runs follow one another column by column, n3 columns to a
    // row: corner k's run starts (x_k - x_1) + (y_k - y_1) n3 runs after corner 1's.
    // Corner 1 is found through the array; checked builds check the others as well.
    const std::int64_t run = n1 * n2;
    const std::int64_t n3 = F.size(3);
    const std::int32_t x1 = corner(1).x, y1 = corner(1).y;
    const float* p1 = &F(F.lbound(1), F.lbound(2), x1, y1);
    const auto run_of = [&](int k) {
#ifdef HESK_BOUNDS_CHECK
        static_cast<void>(F.linear(F.lbound(1), F.lbound(2), corner(k).x, corner(k).y));
#endif
        return p1 + (std::int64_t{corner(k).x - x1} + std::int64_t{corner(k).y - y1} * n3) * run;
    };
    const float* const p[4] = {p1, run_of(2), run_of(3), run_of(4)};
    blend_corners(p, corner, out.data(), run);
}

hesk::Array<float, 2> interpolatefield4(const hesk::Array<float, 4>& F, const Corners& corner)
{
    hesk::Array<float, 2> out;
    interpolatefield4(F, corner, out);
    return out;
}

std::int32_t interpolateflags(const hesk::Array<std::int32_t, 2>& flags, const Corners& corner)
{
    if (!flags.allocated()) return 0;
    std::int32_t v = 0;
    for (int k = 1; k <= 4; ++k) v |= flags(corner(k).x, corner(k).y);
    return v;
}

// ---- Table interpolation ---------------------------------------------------------------

void linear_interp(std::span<const float> X, std::span<const float> Y, std::span<const float> XN,
                   std::span<float> YN, LinearInterpWork& work)
{
    const std::size_t n = X.size();
    const std::size_t m = XN.size();
    if (Y.size() < n || YN.size() < m)
        HeskErrorHandler::hesk_critical(true, "Table and result sizes do not match", "Linear_Interp",
                                        "HeskMod_Maths/HeskInterpolators");
    if (n == 0) table_error(" ERROR : empty table");
    if (n == 1) {
        // No interval: the one tabulated value holds everywhere.
        for (std::size_t k = 0; k < m; ++k) YN[k] = Y[0];
        return;
    }

    if (n > static_cast<std::size_t>(work.linear_dx_size)) {
        const std::int32_t blocks = static_cast<std::int32_t>(n / 100 + 1);
        if (blocks > work.linear_dx_step) {
            work.linear_dx.reset();
            work.linear_dx_size = 0;
            work.linear_dx_step = 0;
            work.linear_dx.reset(new (std::nothrow) float[static_cast<std::size_t>(blocks) * 100]);
            if (!work.linear_dx) {
                log_raw(" ERROR : Cannot allocate linear_dx (Linear_Interp)");
                hesk::stop_run(hesk::kExitAbandoned);
            }
            work.linear_dx_step = blocks;
            work.linear_dx_size = 100 * blocks;
        }
    }
    float* dx = work.linear_dx.get();  // dx[i-1] = X(i+1) - X(i)
    for (std::size_t i = 0; i + 1 < n; ++i) dx[i] = X[i + 1] - X[i];
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(std::fabs(dx[i]) >= 1e-30f)) table_error(" ERROR : dx too small");

    const bool ascending = dx[0] > 0.0f;
    for (std::size_t k = 0; k < m; ++k) {
        const float xn = XN[k];
        std::size_t i = 1;  // 1-based table index
        if (ascending) {
            if (xn > X[0]) {
                i = 2;
                while (xn > X[i - 1] && i < n) ++i;
            }
        } else {
            if (xn < X[0]) {
                i = 2;
                while (xn < X[i - 1] && i < n) ++i;
            }
        }
        std::size_t c = (i == 1) ? 1 : i - 1;
        if (c >= n) c = n - 1;
        const float t = (xn - X[c - 1]) * (1.0f / dx[c - 1]);
        YN[k] = (1.0f - t) * Y[c - 1] + t * Y[c];
    }
}

}  // namespace HeskInterpolators
