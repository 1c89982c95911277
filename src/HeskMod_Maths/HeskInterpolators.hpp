// Interpolation: forecast-model fields brought to the pixel (grid cell, corner
// weights aware of the surface type, field sums), the corner interpolator with
// excluded corners, and piecewise-linear interpolation in a table.
//
// Corner order everywhere: 1 = (lower column, lower row), 2 = (upper column, lower
// row), 3 = (upper column, upper row), 4 = (lower column, upper row); x is the
// fraction along the columns, y along the rows.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"

namespace HeskInterpolators {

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

// Piecewise-linear interpolation of the table (X, Y) at every XN into YN, extrapolating
// linearly from the end intervals. The direction of the table is taken from its first
// interval. Two adjacent abscissae closer than 1e-30 end the run. A table of one point
// gives its ordinate everywhere. Y must hold at least as many points as X, YN at least
// as many as XN.
void linear_interp(std::span<const float> X, std::span<const float> Y, std::span<const float> XN,
                   std::span<float> YN);

// The differences of the current table: grown in blocks of 100 and kept for the run.
extern std::int32_t linear_dx_size;
extern std::int32_t linear_dx_step;

}  // namespace HeskInterpolators
