// Interpolation: forecast-model fields brought to the pixel (grid cell, corner
// weights aware of the surface type, field sums), the corner interpolator with
// excluded corners, and piecewise-linear interpolation in a table.
//
// Corner order everywhere: 1 = (lower column, lower row), 2 = (upper column, lower
// row), 3 = (upper column, upper row), 4 = (lower column, upper row); x is the
// fraction along the columns, y along the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"

namespace HeskInterpolators {

using Corners = hesk::List<HeskPixel::GridCorner, 4>;

// ---- Forecast grid: cell, corners and weights of the pixel -------------------------

// Cell of the pixel on a regular latitude/longitude grid: fills the pixel's grid
// indices, fractions, Corner and Surface_Mismatch from its Loc and SurfaceType. Only
// corners of the pixel's surface type take part; when none has it, the cell is first
// widened by one step towards the neighbouring block with most points of that type.
// The surface-type grid (column, row) is required.
void modelindices(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                  const hesk::Array<std::int32_t, 2>& surface_type);

// What modelindices finds of a pixel's cell (its column and row on the grid) for the
// pixel's surface type, kept for the next pixel: neighbouring pixels mostly share their
// cell, and its corners, their surface-type matches, the decision to widen it near a
// coast and the cell's parts of the fractions depend on the cell and the surface type
// alone. It serves one grid and one surface-type grid, which stay as they are while the
// work is in use (one run of the pixel loop): the surface-type grid is checked against
// the grid when the work first meets them.
struct GridCellWork {
    const HeskGlobals::ModelGrid* grid = nullptr;
    const hesk::Array<std::int32_t, 2>* surface_type = nullptr;
    float lat0 = 0.0f, lon0 = 0.0f;  // origin of the grid points
    // The cell held, if any, and its surface type.
    bool held = false;
    std::int64_t col = 0, row = 0;
    std::int32_t type = 0;
    // Grid indices, the matches of the corners, and the fractions' parts: the pixel's
    // longitude fraction is (shift + lon - lon_from) / lon_width, its latitude fraction
    // (lat - lat_from) * lat_scale.
    std::int32_t lon_index[2] = {};
    std::int32_t lat_index[2] = {};
    hesk::List<std::int32_t, 4> match{};
    std::int32_t code = 0;  // the matches as interpol_weights codes them
    float lon_from = 0.0f, lon_width = 0.0f, lat_from = 0.0f, lat_scale = 0.0f;
    // Counts the cells found with the work. The corners' columns and rows depend on the
    // cell alone, so while the count stays as it was the pixel's corners lie where the
    // last pixel's did: the steps after the cell step that work out something from the
    // corners' places (places in the forecast grids, the corners' tangent linears) keep
    // it until the count changes. A caller that finds the corners another way with the
    // work at hand counts a cell for every pixel.
    std::uint64_t cells = 0;
};

// modelindices with the last pixel's cell kept in work: the same values.
void modelindices(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                  const hesk::Array<std::int32_t, 2>& surface_type, GridCellWork& work);

// The same for a grid given in image lines and elements (from the pixel's Pos and
// Offset); without a surface-type grid the weights are plain bilinear. No widening.
void modelindices_imagecoords(HeskPixel::PixelData& pixel, const HeskGlobals::ModelGrid& grid,
                              const hesk::Array<std::int32_t, 2>* surface_type = nullptr);

// Corner indices from the pixel's grid indices and the weights of the corners whose
// match flag is 1 (nearest, linear, triangular or bilinear); no match at all gives
// bilinear weights and Surface_Mismatch 1.
void calc_interpol_weights(HeskPixel::PixelData& pixel, const hesk::List<std::int32_t, 4>& match);

// The weighted sum of four corner values in corner order: the first product, then the
// others added one by one. Every interpolation at the pixel's corners sums this way.
HESK_ARRAY_INLINE float corner_sum(float w1, float w2, float w3, float w4, float v1, float v2, float v3, float v4)
{
    float v = w1 * v1;
    v += w2 * v2;
    v += w3 * v3;
    v += w4 * v4;
    return v;
}

// Weighted sum of a (column, row) field at the four corners, in corner order. Defined
// here and inlined in optimised builds as element access is, so that the pixel loop's
// many fields per pixel are summed in place, not through a call each.
HESK_ARRAY_INLINE float interpolatefield2(const hesk::Array<float, 2>& F, const Corners& corner)
{
    return corner_sum(corner(1).w, corner(2).w, corner(3).w, corner(4).w, F(corner(1).x, corner(1).y),
                      F(corner(2).x, corner(2).y), F(corner(3).x, corner(3).y), F(corner(4).x, corner(4).y));
}

// The pixel's four corners as places in the (column, row) fields that share one set of
// bounds. The pixel loop sums many fields at the same corners (forecast fields, the
// brightness temperatures and optical depths of every channel), and fields of equal
// bounds hold a corner at the same place: each place is found once for all of them, and
// again only for a field of other bounds. The corners are taken when the places are
// made; a change to them afterwards is not seen.
class CornerPlaces {
public:
    // Written out corner by corner, as the places and sums below: at -O2 a loop over
    // the four corners stays a loop, written out each is one load or store.
    explicit CornerPlaces(const Corners& corner)
        : x_{corner(1).x, corner(2).x, corner(3).x, corner(4).x},
          y_{corner(1).y, corner(2).y, corner(3).y, corner(4).y},
          w_{corner(1).w, corner(2).w, corner(3).w, corner(4).w}
    {
    }

    // The weight of corner k (1 to 4).
    float weight(int k) const { return w_[k - 1]; }

    // The values of F at the four corners, in corner order.
    HESK_ARRAY_INLINE void values(const hesk::Array<float, 2>& F, float (&v)[4])
    {
        find(F);
        const float* f = F.data();
        v[0] = f[at_[0]];
        v[1] = f[at_[1]];
        v[2] = f[at_[2]];
        v[3] = f[at_[3]];
    }

    // The weighted sum of F at the four corners, as interpolatefield2 forms it.
    HESK_ARRAY_INLINE float sum(const hesk::Array<float, 2>& F)
    {
        find(F);
        const float* f = F.data();
        return corner_sum(w_[0], w_[1], w_[2], w_[3], f[at_[0]], f[at_[1]], f[at_[2]], f[at_[3]]);
    }

private:
    // The places in F, kept from the last field when F has its bounds. A place depends on
    // the lower bounds and the column count only, so a field that differs in its row
    // count alone keeps them; checked builds find them again, so that every field's
    // corners are held to its own bounds.
    HESK_ARRAY_INLINE void find(const hesk::Array<float, 2>& F)
    {
#ifdef HESK_BOUNDS_CHECK
        const bool rows_differ = F.size(2) != n2_;
#else
        constexpr bool rows_differ = false;
#endif
        if (F.lbound(1) != lo1_ || F.lbound(2) != lo2_ || F.size(1) != n1_ || rows_differ) refind(F);
    }

    // The places in a field of other bounds than the last one's: once per pixel in the
    // usual case, so out of line.
    [[gnu::noinline]] void refind(const hesk::Array<float, 2>& F)
    {
        lo1_ = F.lbound(1);
        lo2_ = F.lbound(2);
        n1_ = F.size(1);
        n2_ = F.size(2);
        at_[0] = F.linear(x_[0], y_[0]);
        at_[1] = F.linear(x_[1], y_[1]);
        at_[2] = F.linear(x_[2], y_[2]);
        at_[3] = F.linear(x_[3], y_[3]);
    }

    std::int32_t x_[4];
    std::int32_t y_[4];
    float w_[4];
    std::size_t at_[4] = {};
    // Bounds of the field the places were found in; no field has a size of -1.
    hesk::Array<float, 2>::Index lo1_ = 0, lo2_ = 0, n1_ = -1, n2_ = -1;
};

// Weighted sums over the leading dimension(s) of a field whose last two dimensions are
// (column, row). The two-argument forms return a new array; the three-argument forms
// write into the caller's array, which is created only when its shape differs, so a
// per-pixel caller allocates once per run.
hesk::Array<float, 1> interpolatefield3(const hesk::Array<float, 3>& F, const Corners& corner);
void interpolatefield3(const hesk::Array<float, 3>& F, const Corners& corner, hesk::Array<float, 1>& out);
hesk::Array<float, 2> interpolatefield4(const hesk::Array<float, 4>& F, const Corners& corner);
void interpolatefield4(const hesk::Array<float, 4>& F, const Corners& corner, hesk::Array<float, 2>& out);

// Bitwise OR of an integer flag grid (column, row) at the four corners; 0 when the grid
// is absent.
std::int32_t interpolateflags(const hesk::Array<std::int32_t, 2>& flags, const Corners& corner);

// ---- Corner interpolation with excluded corners -------------------------------------

// (1 - t) a + t b
float interp2pt(float t, float a, float b);
// (1 - p) r1 + (p - q) r2 + q r3: barycentric weights in a triangle.
float interp3pt(float p, float q, float r1, float r2, float r3);
// Bilinear value at (x, y) from the four corners.
float interp4pt(float x, float y, float v1, float v2, float v3, float v4);

// Value at (x, y) from the usable corners (flag 1 = excluded): bilinear, triangular,
// linear or nearest corner. No usable corner, or a flag other than 0 and 1, gives 0.
float interpolate(const hesk::List<std::int32_t, 4>& flags, float x, float y, const hesk::List<float, 4>& values);

// ---- Table interpolation ---------------------------------------------------------------

// The differences of the current table: grown in blocks of 100 and kept by the caller
// for the run, so that tables of the usual sizes need no allocation after the first.
struct LinearInterpWork {
    std::int32_t linear_dx_size = 0;
    std::int32_t linear_dx_step = 0;
    std::unique_ptr<float[]> linear_dx;
};

// Piecewise-linear interpolation of the table (X, Y) at every XN into YN, extrapolating
// linearly from the end intervals. The direction of the table is taken from its first
// interval. Two adjacent abscissae closer than 1e-30 end the run. A table of one point
// gives its ordinate everywhere. Y must hold at least as many points as X, YN at least
// as many as XN. The differences of the table go to work, which only grows.
void linear_interp(std::span<const float> X, std::span<const float> Y, std::span<const float> XN,
                   std::span<float> YN, LinearInterpWork& work);

}  // namespace HeskInterpolators
