/*
 * Four-node interpolation on ascending grids. Each result blends a left quadratic through stencil
 * nodes 1-3 with a right quadratic through nodes 2-4, weighted linearly between nodes 2 and 3 and
 * used alone outside them. A caller finds a stencil with find_regular_index or find_random_index,
 * builds an LPoly per dimension with lpoly, then applies the LPolys with interp_1d, interp_2d or
 * interp_3d. The tangent-linear forms carry perturbations of both node positions and data. The
 * adjoint forms need the forward LPoly and add into the x, x_int and z adjoints.
 */
#include "srt/SRT_Interpolation.hpp"

#include <cmath>

namespace SRT_Interpolation {
namespace {

// Out of range (a value that is not a number included) and, when so, moved onto the
// grid end: x(n) above the grid, x(1) otherwise.
bool clip_to_grid(std::span<const double> x, double& x_int)
{
    const double first = x.front();
    const double last = x.back();
    // Assumes an ascending grid. Example: nodes 1 to 10 with x_int = 12 move x_int to 10 and
    // return true; x_int = 0.5 moves it to 1.
    const bool out = !(first <= x_int) || x_int > last;
    if (out) x_int = x_int > last ? last : first;
    return out;
}

double dot3(const Triple& c, double z1, double z2, double z3) { return c(1) * z1 + c(2) * z2 + c(3) * z3; }

// True where the left quadratic alone counts (below node 2, or not a number).
bool left_only(std::span<const double, 4> x, double x_int) { return !(x_int >= x[1]); }
// Indices here are zero-based: x[1] and x[2] are stencil nodes 2 and 3. A value exactly on node 3
// still takes the blended branch, whose right weight is 1 there.
bool right_only(std::span<const double, 4> x, double x_int) { return x_int > x[2]; }

void zero_reals(LPoly& p)
{
    p.Left_Coeff.fill(0.0);
    p.Right_Coeff.fill(0.0);
    p.Left_Weight = 0.0;
    p.Right_Weight = 0.0;
    p.Left_Dxi.fill(0.0);
    p.Right_Dxi.fill(0.0);
    p.Left_Dx.fill(0.0);
    p.Right_Dx.fill(0.0);
}

}  // namespace

void find_regular_index(std::span<const double> x, double dx, double& x_int, std::int32_t& i1, std::int32_t& i2,
                        bool& out_of_bounds)
{
    // Needs at least four nodes and a positive uniform spacing dx. i1 and i2 are one-based, and i2
    // is i1 + 3.
    const auto n = static_cast<std::int32_t>(x.size());
    // The stencil comes from the value as given, before any move onto the grid; the
    // comparisons keep a value that is not a number (and huge quotients) away from the
    // integer conversion.
    const double q = std::floor((x_int - x.front()) / dx);
    // Example: nodes 0, 1, ..., 9 with dx = 1 and x_int = 4.5 give q = 4 and stencil 4..7, holding
    // 3 to 6, so x_int lies between its second and third nodes. A q up to 1 gives 1; one past n -
    // 3 gives the last four nodes.
    if (!(q > 1.0))
        i1 = 1;
    else if (q > static_cast<double>(n - 3))
        i1 = n - 3;
    else
        i1 = static_cast<std::int32_t>(q);
    i2 = i1 + 3;
    // The clip comes after the stencil choice, so a clipped value keeps the edge stencil chosen
    // from its original position.
    out_of_bounds = clip_to_grid(x, x_int);
}

void find_random_index(std::span<const double> x, double& x_int, std::int32_t& i1, std::int32_t& i2,
                       bool& out_of_bounds)
{
    const auto n = static_cast<std::int32_t>(x.size());
    // k ends as the first one-based node with x_int at or below it, or n + 1 when x_int is above
    // every node.
    std::int32_t k = n + 1;
    if (std::isnan(x_int)) {
        // Not a number: the stencil at the grid's start, where the value is moved to.
        k = 1;
    } else {
        for (std::int32_t i = 1; i <= n; ++i) {
            if (x_int <= x[static_cast<std::size_t>(i - 1)]) {
                k = i;
                break;
            }
        }
    }
    // Example: nodes 1, 2, 4, 8, 16 with x_int = 3 give k = 3 and stencil 1..4. Above the grid, k
    // = n + 1 gives n - 1, which is clipped to n - 3.
    i1 = k - 2;
    if (i1 < 1) i1 = 1;
    if (i1 > n - 3) i1 = n - 3;
    i2 = i1 + 3;
    out_of_bounds = clip_to_grid(x, x_int);
}

void clear_lpoly(LPoly& p)
{
    p.Order = 2;
    p.n_Points = 3;
    zero_reals(p);
}

void compute_dxi(std::span<const double, 3> x, double x_int, Triple& dxi)
{
    dxi(1) = x_int - x[0];
    dxi(2) = x_int - x[1];
    dxi(3) = x_int - x[2];
}

void compute_dx(std::span<const double, 3> x, Triple& dx)
{
    dx(1) = x[0] - x[1];
    dx(2) = x[0] - x[2];
    dx(3) = x[1] - x[2];
}

void compute_qpoly(const Triple& dxi, const Triple& dx, Triple& c)
{
    // Lagrange basis of the quadratic through the three nodes, so the coefficients sum to 1.
    // Example: nodes 0, 1, 2 at x_int = 0.5 give 0.375, 0.75 and -0.125. The nodes must be
    // distinct, as every dx sits in a denominator.
    c(1) = dxi(2) * dxi(3) / (dx(1) * dx(2));
    c(2) = dxi(1) * dxi(3) * (-1.0 / (dx(1) * dx(3)));
    c(3) = dxi(1) * dxi(2) / (dx(2) * dx(3));
}

void compute_dxi_tl(std::span<const double, 3> x_TL, double x_int_TL, Triple& dxi_TL)
{
    dxi_TL(1) = x_int_TL - x_TL[0];
    dxi_TL(2) = x_int_TL - x_TL[1];
    dxi_TL(3) = x_int_TL - x_TL[2];
}

void compute_dx_tl(std::span<const double, 3> x_TL, Triple& dx_TL)
{
    dx_TL(1) = x_TL[0] - x_TL[1];
    dx_TL(2) = x_TL[0] - x_TL[2];
    dx_TL(3) = x_TL[1] - x_TL[2];
}

void compute_qpoly_tl(const Triple& dxi, const Triple& dx, const Triple& c, const Triple& dxi_TL,
                      const Triple& dx_TL, Triple& c_TL)
{
    // Quotient rule on each coefficient: the change of the numerator product, minus the
    // coefficient times the change of the denominator product, over the denominator. The -1 factor
    // of c(2) flips the sign of its middle term.
    c_TL(1) = (dxi_TL(2) * dxi(3) + dxi(2) * dxi_TL(3) - c(1) * (dx(2) * dx_TL(1) + dx(1) * dx_TL(2))) /
              (dx(1) * dx(2));
    c_TL(2) = (dxi_TL(1) * dxi(3) + dxi(1) * dxi_TL(3) + c(2) * (dx(3) * dx_TL(1) + dx(1) * dx_TL(3))) *
              (-1.0 / (dx(1) * dx(3)));
    c_TL(3) = (dxi_TL(1) * dxi(2) + dxi(1) * dxi_TL(2) - c(3) * (dx(3) * dx_TL(2) + dx(2) * dx_TL(3))) /
              (dx(2) * dx(3));
}

void compute_dxi_ad(Triple& dxi_AD, std::span<double, 3> x_AD, double& x_int_AD)
{
    for (int i = 1; i <= 3; ++i) {
        // Adjoint of dxi(i) = x_int - x[i]: x_int gains and the node loses the same amount.
        x_AD[static_cast<std::size_t>(i - 1)] -= dxi_AD(i);
        x_int_AD += dxi_AD(i);
        dxi_AD(i) = 0.0;
    }
}

void compute_dx_ad(Triple& dx_AD, std::span<double, 3> x_AD)
{
    // Reverse order of compute_dx_tl: each dx(k) adjoint is added to its first node, subtracted
    // from its second, then zeroed.
    x_AD[2] -= dx_AD(3);
    x_AD[1] += dx_AD(3);
    dx_AD(3) = 0.0;
    x_AD[2] -= dx_AD(2);
    x_AD[0] += dx_AD(2);
    dx_AD(2) = 0.0;
    x_AD[1] -= dx_AD(1);
    x_AD[0] += dx_AD(1);
    dx_AD(1) = 0.0;
}

void compute_qpoly_ad(const Triple& dxi, const Triple& dx, const Triple& c, Triple& c_AD, Triple& dxi_AD,
                      Triple& dx_AD)
{
    // Reverse of compute_qpoly_tl, third coefficient first. c(2) feeds dx_AD with a plus sign
    // because of its -1 factor; the others feed it with a minus.
    const double h = c_AD(3) / (dx(3) * dx(2));
    dxi_AD(1) += h * dxi(2);
    dxi_AD(2) += h * dxi(1);
    dx_AD(2) -= h * dx(3) * c(3);
    dx_AD(3) -= h * dx(2) * c(3);
    c_AD(3) = 0.0;

    const double g = c_AD(2) * (-1.0 / (dx(3) * dx(1)));
    dxi_AD(1) += g * dxi(3);
    dxi_AD(3) += g * dxi(1);
    dx_AD(1) += g * dx(3) * c(2);
    dx_AD(3) += g * dx(1) * c(2);
    c_AD(2) = 0.0;

    const double f = c_AD(1) / (dx(2) * dx(1));
    dxi_AD(2) += f * dxi(3);
    dxi_AD(3) += f * dxi(2);
    dx_AD(1) -= f * dx(2) * c(1);
    dx_AD(2) -= f * dx(1) * c(1);
    c_AD(1) = 0.0;
}

void lpoly(std::span<const double, 4> x, double x_int, LPoly& p)
{
    // Both quadratics are always built, even when one of them will get weight 0.
    const auto left = x.first<3>();
    const auto right = x.last<3>();
    compute_dxi(left, x_int, p.Left_Dxi);
    compute_dxi(right, x_int, p.Right_Dxi);
    compute_dx(left, p.Left_Dx);
    compute_dx(right, p.Right_Dx);
    compute_qpoly(p.Left_Dxi, p.Left_Dx, p.Left_Coeff);
    compute_qpoly(p.Right_Dxi, p.Right_Dx, p.Right_Coeff);
    if (left_only(x, x_int)) {
        p.Left_Weight = 1.0;
        p.Right_Weight = 0.0;
    } else if (right_only(x, x_int)) {
        p.Left_Weight = 0.0;
        p.Right_Weight = 1.0;
    } else {
        // Right_Weight = (x_int - x2)/(x3 - x2), rising from 0 at node 2 to 1 at node 3 to meet
        // the one-sided branches. Example: nodes 0, 1, 2, 3 with x_int = 1.25 give 0.25, and a
        // left weight of 0.75.
        p.Right_Weight = p.Left_Dxi(2) / (-p.Left_Dx(3));
        p.Left_Weight = 1.0 - p.Right_Weight;
    }
}

void lpoly_tl(std::span<const double, 4> x, double x_int, const LPoly& p, std::span<const double, 4> x_TL,
              double x_int_TL, LPoly& p_TL)
{
    compute_dxi_tl(x_TL.first<3>(), x_int_TL, p_TL.Left_Dxi);
    compute_dxi_tl(x_TL.last<3>(), x_int_TL, p_TL.Right_Dxi);
    compute_dx_tl(x_TL.first<3>(), p_TL.Left_Dx);
    compute_dx_tl(x_TL.last<3>(), p_TL.Right_Dx);
    compute_qpoly_tl(p.Left_Dxi, p.Left_Dx, p.Left_Coeff, p_TL.Left_Dxi, p_TL.Left_Dx, p_TL.Left_Coeff);
    compute_qpoly_tl(p.Right_Dxi, p.Right_Dx, p.Right_Coeff, p_TL.Right_Dxi, p_TL.Right_Dx, p_TL.Right_Coeff);
    // Outside the blend region the weights are constants, so their perturbations are 0.
    if (left_only(x, x_int) || right_only(x, x_int)) {
        p_TL.Left_Weight = 0.0;
        p_TL.Right_Weight = 0.0;
    } else {
        // With a = Left_Dxi(2) and b = Left_Dx(3), Right_Weight = -a/b. Its change is -(a_TL +
        // Right_Weight b_TL)/b, and the left weight changes by the opposite amount.
        p_TL.Left_Weight = (p_TL.Left_Dx(3) * p.Right_Weight + p_TL.Left_Dxi(2)) / p.Left_Dx(3);
        p_TL.Right_Weight = -p_TL.Left_Weight;
    }
}

void lpoly_ad(std::span<const double, 4> x, double x_int, const LPoly& p, LPoly& p_AD, std::span<double, 4> x_AD,
              double& x_int_AD)
{
    // Weight adjoints reach the node positions only in the blend region, but they are zeroed on
    // every branch.
    if (!left_only(x, x_int) && !right_only(x, x_int)) {
        const double r = p_AD.Right_Weight - p_AD.Left_Weight;
        p_AD.Left_Dx(3) -= p.Right_Weight * r / p.Left_Dx(3);
        p_AD.Left_Dxi(2) -= r / p.Left_Dx(3);
    }
    p_AD.Left_Weight = 0.0;
    p_AD.Right_Weight = 0.0;

    // Reverse of lpoly_tl. Nodes 2 and 3 sit in both quadratics and take adjoint from each, and
    // x_int_AD gains from all six distances.
    compute_qpoly_ad(p.Right_Dxi, p.Right_Dx, p.Right_Coeff, p_AD.Right_Coeff, p_AD.Right_Dxi, p_AD.Right_Dx);
    compute_qpoly_ad(p.Left_Dxi, p.Left_Dx, p.Left_Coeff, p_AD.Left_Coeff, p_AD.Left_Dxi, p_AD.Left_Dx);
    compute_dx_ad(p_AD.Right_Dx, x_AD.last<3>());
    compute_dx_ad(p_AD.Left_Dx, x_AD.first<3>());
    compute_dxi_ad(p_AD.Right_Dxi, x_AD.last<3>(), x_int_AD);
    compute_dxi_ad(p_AD.Left_Dxi, x_AD.first<3>(), x_int_AD);
}

void interp_1d(Window<const double> z, const LPoly& p, double& z_int)
{
    z_int = p.Left_Weight * dot3(p.Left_Coeff, z(1), z(2), z(3)) +
            p.Right_Weight * dot3(p.Right_Coeff, z(2), z(3), z(4));
}

void interp_2d(Window<const double> z, const LPoly& p1, const LPoly& p2, double& z_int)
{
    double t[4];
    for (int j = 1; j <= 4; ++j) interp_1d(z.column(j), p1, t[j - 1]);
    interp_1d(Window<const double>{t}, p2, z_int);
}

void interp_3d(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3, double& z_int)
{
    double t[4];
    for (int k = 1; k <= 4; ++k) interp_2d(z.slab(k), p1, p2, t[k - 1]);
    interp_1d(Window<const double>{t}, p3, z_int);
}

void interp_1d_tl(Window<const double> z, const LPoly& p, Window<const double> z_TL, const LPoly& p_TL,
                  double& z_int_TL)
{
    const double left = dot3(p.Left_Coeff, z(1), z(2), z(3));
    const double right = dot3(p.Right_Coeff, z(2), z(3), z(4));
    // Product rule on each weighted quadratic: the weight times the quadratic's change, from both
    // data and coefficients, plus the weight's change times the quadratic.
    z_int_TL = p.Left_Weight * (dot3(p.Left_Coeff, z_TL(1), z_TL(2), z_TL(3)) + dot3(p_TL.Left_Coeff, z(1), z(2), z(3))) +
               p_TL.Left_Weight * left +
               p.Right_Weight *
                   (dot3(p.Right_Coeff, z_TL(2), z_TL(3), z_TL(4)) + dot3(p_TL.Right_Coeff, z(2), z(3), z(4))) +
               p_TL.Right_Weight * right;
}

void interp_2d_tl(Window<const double> z, const LPoly& p1, const LPoly& p2, Window<const double> z_TL,
                  const LPoly& p1_TL, const LPoly& p2_TL, double& z_int_TL)
{
    double t[4], t_TL[4];
    for (int j = 1; j <= 4; ++j) {
        // The forward column values are recomputed because the outer step along p2 needs them as
        // well as their perturbations.
        interp_1d(z.column(j), p1, t[j - 1]);
        interp_1d_tl(z.column(j), p1, z_TL.column(j), p1_TL, t_TL[j - 1]);
    }
    interp_1d_tl(Window<const double>{t}, p2, Window<const double>{t_TL}, p2_TL, z_int_TL);
}

void interp_3d_tl(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3,
                  Window<const double> z_TL, const LPoly& p1_TL, const LPoly& p2_TL, const LPoly& p3_TL,
                  double& z_int_TL)
{
    double t[4], t_TL[4];
    for (int k = 1; k <= 4; ++k) {
        interp_2d(z.slab(k), p1, p2, t[k - 1]);
        interp_2d_tl(z.slab(k), p1, p2, z_TL.slab(k), p1_TL, p2_TL, t_TL[k - 1]);
    }
    interp_1d_tl(Window<const double>{t}, p3, Window<const double>{t_TL}, p3_TL, z_int_TL);
}

void interp_1d_ad(Window<const double> z, const LPoly& p, double z_int_AD, Window<double> z_AD, LPoly& p_AD)
{
    const double a = z_int_AD;
    // Everything is added, never assigned, so z_AD and p_AD collect from every call. z entries 2
    // and 3 get contributions from both quadratics, and z_int_AD, taken by value, is not cleared.
    p_AD.Right_Weight += dot3(p.Right_Coeff, z(2), z(3), z(4)) * a;
    p_AD.Left_Weight += dot3(p.Left_Coeff, z(1), z(2), z(3)) * a;
    for (int i = 1; i <= 3; ++i) {
        p_AD.Right_Coeff(i) += p.Right_Weight * a * z(i + 1);
        p_AD.Left_Coeff(i) += p.Left_Weight * a * z(i);
    }
    for (int i = 1; i <= 3; ++i) z_AD(i) += p.Left_Weight * a * p.Left_Coeff(i);
    for (int i = 1; i <= 3; ++i) z_AD(i + 1) += p.Right_Weight * a * p.Right_Coeff(i);
}

void interp_2d_ad(Window<const double> z, const LPoly& p1, const LPoly& p2, double z_int_AD, Window<double> z_AD,
                  LPoly& p1_AD, LPoly& p2_AD)
{
    double t[4];
    // The column results along p1 are recomputed because the adjoint of the p2 step needs them;
    // t_AD starts at zero since interp_1d_ad adds into it.
    for (int j = 1; j <= 4; ++j) interp_1d(z.column(j), p1, t[j - 1]);
    double t_AD[4] = {0.0, 0.0, 0.0, 0.0};
    interp_1d_ad(Window<const double>{t}, p2, z_int_AD, Window<double>{t_AD}, p2_AD);
    for (int j = 1; j <= 4; ++j) interp_1d_ad(z.column(j), p1, t_AD[j - 1], z_AD.column(j), p1_AD);
}

void interp_3d_ad(Window<const double> z, const LPoly& p1, const LPoly& p2, const LPoly& p3, double z_int_AD,
                  Window<double> z_AD, LPoly& p1_AD, LPoly& p2_AD, LPoly& p3_AD)
{
    double t[4];
    // The slab results are recomputed for the adjoint of the p3 step. Each slab then passes its
    // share of t_AD to interp_2d_ad, which adds into z_AD, p1_AD and p2_AD.
    for (int k = 1; k <= 4; ++k) interp_2d(z.slab(k), p1, p2, t[k - 1]);
    double t_AD[4] = {0.0, 0.0, 0.0, 0.0};
    interp_1d_ad(Window<const double>{t}, p3, z_int_AD, Window<double>{t_AD}, p3_AD);
    for (int k = 1; k <= 4; ++k) interp_2d_ad(z.slab(k), p1, p2, t_AD[k - 1], z_AD.slab(k), p1_AD, p2_AD);
}

}  // namespace SRT_Interpolation
