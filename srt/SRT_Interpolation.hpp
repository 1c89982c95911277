// Four-point piecewise-quadratic Lagrange interpolation on ascending grids in one, two
// and three dimensions, the search for the four-node stencil around a value, and the
// tangent-linear and adjoint of every step.
//
// A value x inside a stencil of nodes x1 < x2 < x3 < x4 is interpolated by two
// quadratics, the left one through nodes 1-3 and the right one through nodes 2-4,
// blended linearly by the position of x between x2 and x3 (below x2 only the left one
// counts, above x3 only the right one). The curve passes through every node value and
// reproduces any quadratic exactly.
//
// How a caller uses it: find the stencil (find_regular_index or find_random_index),
// take its 4 nodes, build one LPoly per axis with lpoly, then read as many tables as it
// needs at that point with interp_1d/2d/3d on the stencil's window of each table. For
// the adjoint: clear one adjoint LPoly per axis, call the interpolation adjoints once
// per table read (they add into the adjoint records), then lpoly_ad once per axis.
//
// Nothing here keeps state, returns a status or allocates. Grids must hold at least 4
// strictly ascending nodes; two equal nodes in a stencil divide by zero.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"

namespace SRT_Interpolation {

using Triple = hesk::List<double, 3>;

// The weights of one value on a four-node stencil. A perturbation or adjoint record has
// the same type, each real field holding the perturbation or adjoint of the forward
// field of the same name; the tangent-linear and adjoint operations never write Order
// or n_Points.
struct LPoly {
    std::int32_t Order = 2;     // order of each fitted polynomial
    std::int32_t n_Points = 3;  // nodes of each fitted polynomial
    Triple Left_Coeff;          // Lagrange coefficients of nodes 1, 2, 3 at the value
    Triple Right_Coeff;         // Lagrange coefficients of nodes 2, 3, 4 at the value
    double Left_Weight = 0.0;
    double Right_Weight = 0.0;
    Triple Left_Dxi;   // x - x1, x - x2, x - x3
    Triple Right_Dxi;  // x - x2, x - x3, x - x4
    Triple Left_Dx;    // x1 - x2, x1 - x3, x2 - x3
    Triple Right_Dx;   // x2 - x3, x2 - x4, x3 - x4
};

// The 4, 4 x 4 or 4 x 4 x 4 values of a table that one interpolation reads, seen in
// place: element (i, j, k), each from 1 to 4, lies at
// base[(i-1) s1 + (j-1) s2 + (k-1) s3]. The default strides describe a contiguous
// 4 x 4 x 4 block (a std::array of 4, 16 or 64 values).
template <typename T>
struct Window {
    T* base = nullptr;
    std::int64_t s1 = 1;
    std::int64_t s2 = 4;
    std::int64_t s3 = 16;

    T& operator()(int i, int j = 1, int k = 1) const { return base[(i - 1) * s1 + (j - 1) * s2 + (k - 1) * s3]; }
    // The 4 values (., j) and the 4 x 4 values (., ., k).
    Window column(int j) const { return Window{base + (j - 1) * s2, s1, 0, 0}; }
    Window slab(int k) const { return Window{base + (k - 1) * s3, s1, s2, 0}; }
};

// Distance between neighbours along dimension dim (1-based) of an array whose first
// index runs fastest.
template <typename T, int R>
std::int64_t array_stride(const hesk::Array<T, R>& a, int dim)
{
    std::int64_t s = 1;
    for (int d = 1; d < dim; ++d) s *= a.size(d);
    return s;
}

// The window of a table whose corner (lowest stencil index on every axis) is the
// element a(corner...); the window's first, second and third axes run along the
// array's dimensions axis1, axis2 and axis3 (0 for an axis the window does not use).
template <typename T, int R, typename... I>
Window<const T> table_window(const hesk::Array<T, R>& a, int axis1, int axis2, int axis3, I... corner)
{
    return Window<const T>{&a(corner...), axis1 > 0 ? array_stride(a, axis1) : 0,
                           axis2 > 0 ? array_stride(a, axis2) : 0, axis3 > 0 ? array_stride(a, axis3) : 0};
}

// Stencil searches. x holds the grid (x[0] is node 1); i1 and i2 = i1 + 3 are 1-based
// node numbers. A value outside the grid, or not a number, sets out_of_bounds and is
// moved onto the grid end (x(n) above the grid, x(1) otherwise).
//
// Regular grid of spacing dx (only x(1), x(n) and dx are read): a value on node k makes
// node k the stencil's second node.
void find_regular_index(std::span<const double> x, double dx, double& x_int, std::int32_t& i1, std::int32_t& i2,
                        bool& out_of_bounds);
// Any ascending grid, searched upwards: a value on node k makes node k the stencil's
// third node.
void find_random_index(std::span<const double> x, double& x_int, std::int32_t& i1, std::int32_t& i2,
                       bool& out_of_bounds);

// Order 2, 3 points, every real 0.
void clear_lpoly(LPoly& p);

// The record of x_int in the stencil x(1..4); Order and n_Points are left as they are.
void lpoly(std::span<const double, 4> x, double x_int, LPoly& p);
// The perturbation of the record of lpoly (p) for node and value perturbations.
void lpoly_tl(std::span<const double, 4> x, double x_int, const LPoly& p, std::span<const double, 4> x_TL,
              double x_int_TL, LPoly& p_TL);
// Adjoint of lpoly: adds into x_AD and x_int_AD and leaves every real of p_AD at 0.
void lpoly_ad(std::span<const double, 4> x, double x_int, const LPoly& p, LPoly& p_AD, std::span<double, 4> x_AD,
              double& x_int_AD);

// Building blocks of lpoly, on three nodes.
void compute_dxi(std::span<const double, 3> x, double x_int, Triple& dxi);
void compute_dx(std::span<const double, 3> x, Triple& dx);
void compute_qpoly(const Triple& dxi, const Triple& dx, Triple& c);
void compute_dxi_tl(std::span<const double, 3> x_TL, double x_int_TL, Triple& dxi_TL);
void compute_dx_tl(std::span<const double, 3> x_TL, Triple& dx_TL);
void compute_qpoly_tl(const Triple& dxi, const Triple& dx, const Triple& c, const Triple& dxi_TL,
                      const Triple& dx_TL, Triple& c_TL);
// The adjoints add into their inputs' adjoints and zero the adjoints they consume.
void compute_dxi_ad(Triple& dxi_AD, std::span<double, 3> x_AD, double& x_int_AD);
void compute_dx_ad(Triple& dx_AD, std::span<double, 3> x_AD);
void compute_qpoly_ad(const Triple& dxi, const Triple& dx, const Triple& c, Triple& c_AD, Triple& dxi_AD,
                      Triple& dx_AD);

// Interpolated values. The records are those lpoly built for the point; z is the
// stencil's window of the table (first index along p1's axis, then p2's, then p3's).
void interp_1d(Window<const double> z, const LPoly& p, double& z_int);
void interp_2d(Window<const double> z, const LPoly& p1, const LPoly& p2, double& z_int);
void interp_3d(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3, double& z_int);

// Perturbations of the interpolated values for table and record perturbations.
void interp_1d_tl(Window<const double> z, const LPoly& p, Window<const double> z_TL, const LPoly& p_TL,
                  double& z_int_TL);
void interp_2d_tl(Window<const double> z, const LPoly& p1, const LPoly& p2, Window<const double> z_TL,
                  const LPoly& p1_TL, const LPoly& p2_TL, double& z_int_TL);
void interp_3d_tl(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3,
                  Window<const double> z_TL, const LPoly& p1_TL, const LPoly& p2_TL, const LPoly& p3_TL,
                  double& z_int_TL);

// Adjoints: z_int_AD is read and left as it is; z_AD and the record adjoints are added to.
void interp_1d_ad(Window<const double> z, const LPoly& p, double z_int_AD, Window<double> z_AD, LPoly& p_AD);
void interp_2d_ad(Window<const double> z, const LPoly& p1, const LPoly& p2, double z_int_AD, Window<double> z_AD,
                  LPoly& p1_AD, LPoly& p2_AD);
void interp_3d_ad(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3, double z_int_AD,
                  Window<double> z_AD, LPoly& p1_AD, LPoly& p2_AD, LPoly& p3_AD);

}  // namespace SRT_Interpolation
