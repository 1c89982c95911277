// Four-point Lagrange interpolation: exactness on quadratics, node values, the blend of
// the two quadratics against an independent Neville evaluation, both stencil searches
// (clamping, tie-breaks, not-a-number), and every tangent-linear and adjoint pair
// (dot-product identity, central differences).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "srt/SRT_Interpolation.hpp"
#include "srt_linear_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace si = SRT_Interpolation;
using si::LPoly;
using si::Window;

// An uneven stencil, so that spacing errors show.
constexpr std::array<double, 4> kNodes = {1.0, 1.7, 2.2, 3.5};

// A quadratic: four-point interpolation must reproduce it exactly, because both of its quadratics
// and their blend do.
double quad(double x) { return 0.3 - 1.2 * x + 0.85 * x * x; }

// The quadratic through three points at x (Neville), independent of the module.
double neville3(const double* xs, const double* ys, double x)
{
    // Neville's scheme: two linear interpolants through adjacent point pairs, combined into the
    // quadratic through all three points.
    const double p01 = ((x - xs[1]) * ys[0] - (x - xs[0]) * ys[1]) / (xs[0] - xs[1]);
    const double p12 = ((x - xs[2]) * ys[1] - (x - xs[1]) * ys[2]) / (xs[1] - xs[2]);
    return ((x - xs[2]) * p01 - (x - xs[0]) * p12) / (xs[0] - xs[2]);
}

// Interpolates four table values at x on kNodes, using the module's weights and a one-dimensional
// window.
double interp1(const std::array<double, 4>& z, double x)
{
    LPoly p;
    si::lpoly(kNodes, x, p);
    double v = 0.0;
    si::interp_1d(Window<const double>{z.data()}, p, v);
    return v;
}

// The tables hold functions that are at most quadratic along each axis. Interpolation in 1-D, 2-D
// and 3-D must therefore reproduce them everywhere, including outside the stencil where the
// quadratics extrapolate.
TEST(Interpolation, QuadraticsAreReproducedInOneTwoAndThreeDimensions)
{
    std::array<double, 4> z1{};
    for (int i = 0; i < 4; ++i) z1[i] = quad(kNodes[i]);
    // Second and third axes on other stencils.
    const std::array<double, 4> y = {-2.0, -1.1, 0.4, 0.9};
    const std::array<double, 4> t = {200.0, 230.0, 250.0, 300.0};
    auto f3 = [](double a, double b, double c) {
        return quad(a) * (1.0 + 0.5 * b - 0.25 * b * b) * (0.01 * c - 1e-5 * c * c) + a * b - 0.002 * c;
    };
    std::array<double, 16> z2{};
    std::array<double, 64> z3{};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                // Tables are laid out with the first axis fastest, at index i + 4j + 16k; the 2-D
                // table is filled only on the k = 0 pass, from its own function.
                z3[i + 4 * j + 16 * k] = f3(kNodes[i], y[j], t[k]);
                if (k == 0) z2[i + 4 * j] = quad(kNodes[i]) * (1.0 + 0.5 * y[j] - 0.25 * y[j] * y[j]) + kNodes[i] * y[j];
            }
    // a runs from 0.6 to about 3.89, past both ends of kNodes (1.0 to 3.5), and b and c move with
    // it across their own stencils.
    for (double a = 0.6; a <= 3.9; a += 0.137) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(interp1(z1, a), quad(a), 1e-12);
        LPoly p1, p2, p3;
        si::lpoly(kNodes, a, p1);
        const double b = -2.0 + 0.8 * (a - 0.6), c = 200.0 + 30.0 * (a - 0.6);
        si::lpoly(y, b, p2);
        si::lpoly(t, c, p3);
        double v2 = 0.0, v3 = 0.0;
        si::interp_2d(Window<const double>{z2.data()}, p1, p2, v2);
        si::interp_3d(Window<const double>{z3.data()}, p1, p2, p3, v3);
        EXPECT_NEAR(v2, quad(a) * (1.0 + 0.5 * b - 0.25 * b * b) + a * b, 1e-11);
        EXPECT_NEAR(v3, f3(a, b, c), 1e-11);
    }
}

TEST(Interpolation, NodeValuesAndTheBlendOfTheTwoQuadratics)
{
    // Data no quadratic fits: the two quadratics differ and the blend shows.
    const std::array<double, 4> z = {1.0, -2.0, 0.5, 4.0};
    // At each node the interpolant returns the table value exactly.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(interp1(z, kNodes[i]), z[i]) << "node " << i + 1;
    for (const double x : {0.5, 1.2, 1.69, 1.7, 1.9, 2.1, 2.2, 2.9, 3.5, 4.2}) {
        SCOPED_TRACE(x);
        // left is the quadratic through nodes 1 to 3, right the one through nodes 2 to 4.
        const double left = neville3(kNodes.data(), z.data(), x);
        const double right = neville3(kNodes.data() + 1, z.data() + 1, x);
        double expected = left;
        // Above node 3 only the right quadratic counts, and below node 2 only the left. Between
        // them the weight r rises linearly; for example, x = 1.95 gives r = 0.25/0.5 = 0.5, an
        // even mix.
        if (x > kNodes[2]) expected = right;
        else if (x >= kNodes[1]) {
            const double r = (x - kNodes[1]) / (kNodes[2] - kNodes[1]);
            expected = (1.0 - r) * left + r * right;
        }
        EXPECT_NEAR(interp1(z, x), expected, 1e-12);
    }
}

// Both searches return the 1-based first stencil node i1 and the last, i2 = i1 + 3, and set the
// out flag. An out-of-range value is moved onto the nearest end node, and not-a-number is treated
// as lying below the grid.
TEST(Interpolation, StencilSearchesClampAndBreakTiesOppositeWays)
{
    // Regular grids of 4 and 9 nodes.
    for (const int n : {4, 9}) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = 10.0 + 2.5 * k;
        const double xn = x.back();
        // Each case gives the input value, the expected out flag, the value after the call and the
        // expected i1. Below the grid i1 is 1 and above it n - 3, which for n = 4 is also 1.
        const struct {
            double v;
            bool out;
            double moved;
            int i1;
        } cases[] = {{9.0, true, 10.0, 1},
                     {-1e300, true, 10.0, 1},
                     {xn + 0.1, true, xn, n - 3},
                     {1e300, true, xn, n - 3},
                     {std::numeric_limits<double>::quiet_NaN(), true, 10.0, 1},
                     {10.0, false, 10.0, 1},
                     {xn, false, xn, n - 3}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << n << " value " << c.v);
            for (int search = 0; search < 2; ++search) {
                double v = c.v;
                // The -9 start values and the flipped out flag make sure every output is actually
                // written.
                std::int32_t i1 = -9, i2 = -9;
                bool out = !c.out;
                if (search == 0) si::find_regular_index(x, 2.5, v, i1, i2, out);
                else si::find_random_index(x, v, i1, i2, out);
                EXPECT_EQ(out, c.out);
                EXPECT_EQ(v, c.moved);
                EXPECT_EQ(i1, c.i1);
                EXPECT_EQ(i2, i1 + 3);
            }
        }
        // A value on node k: second stencil node for the regular search, third for the
        // linear one, each clamped; the interpolated value is the node's either way.
        std::vector<double> z(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) z[static_cast<std::size_t>(k)] = std::sin(1.3 * k) + 0.1 * k * k;
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(testing::Message() << "n " << n << " node " << k);
            for (int search = 0; search < 2; ++search) {
                double v = x[static_cast<std::size_t>(k - 1)];
                std::int32_t i1 = 0, i2 = 0;
                bool out = true;
                if (search == 0) si::find_regular_index(x, 2.5, v, i1, i2, out);
                else si::find_random_index(x, v, i1, i2, out);
                // On node k the regular search places the value second in the stencil (i1 = k - 1)
                // and the other search places it third (i1 = k - 2), both clamped to [1, n - 3].
                // For example, n = 9 and k = 5 give 4 and 3.
                const int expected = std::min(std::max(search == 0 ? k - 1 : k - 2, 1), n - 3);
                EXPECT_EQ(i1, expected);
                EXPECT_FALSE(out);
                LPoly p;
                // i1 is 1-based, hence the - 1 to reach the first stencil node.
                si::lpoly(std::span<const double, 4>(x.data() + i1 - 1, 4), v, p);
                double zi = 0.0;
                si::interp_1d(Window<const double>{z.data() + i1 - 1}, p, zi);
                EXPECT_NEAR(zi, z[static_cast<std::size_t>(k - 1)], 1e-13);
            }
        }
        // Inside an interval the value lies between the stencil's second and third nodes.
        for (int k = 1; k < n; ++k) {
            for (int search = 0; search < 2; ++search) {
                // A value 1.0 past node k lies strictly inside interval k, because the spacing is
                // 2.5.
                double v = x[static_cast<std::size_t>(k - 1)] + 1.0;
                std::int32_t i1 = 0, i2 = 0;
                bool out = true;
                if (search == 0) si::find_regular_index(x, 2.5, v, i1, i2, out);
                else si::find_random_index(x, v, i1, i2, out);
                // Here both searches agree: i1 = k - 1, clamped, which places the value between
                // stencil nodes 2 and 3.
                EXPECT_EQ(i1, std::min(std::max(k - 1, 1), n - 3)) << "interval " << k << " search " << search;
            }
        }
    }
}

// Random perturbations of everything an operation reads, one seed per check.
std::mt19937_64 rng_for(int seed) { return std::mt19937_64(static_cast<std::uint64_t>(seed)); }

double uniform(std::mt19937_64& rng) { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }

// Triples are indexed 1 to 3; every real field of LPoly gets a value so that the adjoint identity
// exercises all of them.
void fill_random(LPoly& p, std::mt19937_64& rng)
{
    for (auto* t : {&p.Left_Coeff, &p.Right_Coeff, &p.Left_Dxi, &p.Right_Dxi, &p.Left_Dx, &p.Right_Dx})
        for (int i = 1; i <= 3; ++i) (*t)(i) = uniform(rng);
    p.Left_Weight = uniform(rng);
    p.Right_Weight = uniform(rng);
}

// Inner product over every real field of two LPoly records, including both weights; the integer
// fields Order and n_Points are left out.
double dot(const LPoly& a, const LPoly& b)
{
    double s = a.Left_Weight * b.Left_Weight + a.Right_Weight * b.Right_Weight;
    static constexpr si::Triple LPoly::*fields[] = {&LPoly::Left_Coeff, &LPoly::Right_Coeff, &LPoly::Left_Dxi,
                                                    &LPoly::Right_Dxi,  &LPoly::Left_Dx,     &LPoly::Right_Dx};
    for (const auto f : fields)
        for (int i = 1; i <= 3; ++i) s += (a.*f)(i) * (b.*f)(i);
    return s;
}

// True when an adjoint has been fully consumed: every real is zero and the integer fields still
// hold their defaults.
bool all_reals_zero(const LPoly& p)
{
    LPoly zero;
    return dot(p, p) == 0.0 && p.Order == zero.Order && p.n_Points == zero.n_Points;
}

// Checks the dot-product identity <TL(in), seed> = <in, AD(seed)> for compute_qpoly and lpoly, and
// that each adjoint zeroes the adjoint it consumes.
TEST(InterpolationLinear, QpolyAndLpolyAdjointsMatchTheirTangentLinears)
{
    auto rng = rng_for(11);
    // compute_qpoly.
    const std::array<double, 3> x3 = {1.0, 1.7, 2.2};
    si::Triple dxi, dx, c;
    si::compute_dxi(x3, 1.9, dxi);
    si::compute_dx(x3, dx);
    si::compute_qpoly(dxi, dx, c);
    si::Triple dxi_TL, dx_TL, c_TL, c_AD, dxi_AD, dx_AD;
    for (int i = 1; i <= 3; ++i) {
        dxi_TL(i) = uniform(rng);
        dx_TL(i) = uniform(rng);
        c_AD(i) = uniform(rng);
    }
    si::compute_qpoly_tl(dxi, dx, c, dxi_TL, dx_TL, c_TL);
    // The adjoint zeroes c_AD, so a copy is kept to form the left-hand side.
    const si::Triple seed = c_AD;
    si::compute_qpoly_ad(dxi, dx, c, c_AD, dxi_AD, dx_AD);
    double lhs = 0.0, rhs = 0.0;
    for (int i = 1; i <= 3; ++i) {
        lhs += c_TL(i) * seed(i);
        rhs += dxi_TL(i) * dxi_AD(i) + dx_TL(i) * dx_AD(i);
        EXPECT_EQ(c_AD(i), 0.0);
    }
    EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-14);

    // lpoly, in each of its three regions and on the blend's ends.
    for (const double x : {1.3, 1.7, 1.95, 2.2, 3.0}) {
        SCOPED_TRACE(x);
        LPoly p, p_TL, p_AD;
        si::lpoly(kNodes, x, p);
        std::array<double, 4> x_TL{}, x_AD{};
        for (auto& v : x_TL) v = uniform(rng);
        const double x_int_TL = uniform(rng);
        double x_int_AD = 0.0;
        // x_TL perturbs the four node coordinates and x_int_TL the interpolation point.
        si::lpoly_tl(kNodes, x, p, x_TL, x_int_TL, p_TL);
        fill_random(p_AD, rng);
        const LPoly seed_p = p_AD;
        // lpoly_ad turns the random seed into adjoints of the nodes and of the point.
        si::lpoly_ad(kNodes, x, p, p_AD, x_AD, x_int_AD);
        double in = x_int_TL * x_int_AD;
        for (int i = 0; i < 4; ++i) in += x_TL[i] * x_AD[i];
        EXPECT_LT(srt_linear::relative_gap(dot(p_TL, seed_p), in), 1e-13);
        EXPECT_TRUE(all_reals_zero(p_AD));
        // Weight perturbations: 0 outside the closed interval between nodes 2 and 3.
        if (x < kNodes[1] || x > kNodes[2]) {
            EXPECT_EQ(p_TL.Left_Weight, 0.0);
            EXPECT_EQ(p_TL.Right_Weight, 0.0);
        } else {
            // d/dx_int of (x - x2)/(x3 - x2) with only the value moving.
            LPoly q_TL;
            // Moving only the point by 1 changes the right weight by 1/(x3 - x2) = 1/0.5 = 2.
            si::lpoly_tl(kNodes, x, p, std::array<double, 4>{}, 1.0, q_TL);
            EXPECT_NEAR(q_TL.Right_Weight, 1.0 / (kNodes[2] - kNodes[1]), 1e-14);
        }
    }
}

// Forward of the whole chain on one point: node coordinates and value of each axis,
// table values; the output is the interpolated value.
struct Chain {
    // Number of axes in use; only the first dims entries of nodes and value, and the first 4^dims
    // table values, are read.
    int dims;
    std::array<std::array<double, 4>, 3> nodes;
    std::array<double, 3> value;
    // Sized for three dimensions; 1-D and 2-D use only a prefix.
    std::array<double, 64> z;

    double forward() const
    {
        LPoly p[3];
        for (int d = 0; d < dims; ++d) si::lpoly(nodes[d], value[d], p[d]);
        double v = 0.0;
        const Window<const double> w{z.data()};
        if (dims == 1) si::interp_1d(w, p[0], v);
        if (dims == 2) si::interp_2d(w, p[0], p[1], v);
        if (dims == 3) si::interp_3d(w, p[0], p[1], p[2], v);
        return v;
    }
    // Tangent-linear for perturbations of the same shape.
    double tangent(const Chain& d_) const
    {
        // Weights are recomputed at the base point, then their tangent-linears are formed from the
        // node and value perturbations in d_; the table perturbation is passed as a window of its
        // own.
        LPoly p[3], p_TL[3];
        for (int d = 0; d < dims; ++d) {
            si::lpoly(nodes[d], value[d], p[d]);
            si::lpoly_tl(nodes[d], value[d], p[d], d_.nodes[d], d_.value[d], p_TL[d]);
        }
        double v = 0.0;
        const Window<const double> w{z.data()}, w_TL{d_.z.data()};
        if (dims == 1) si::interp_1d_tl(w, p[0], w_TL, p_TL[0], v);
        if (dims == 2) si::interp_2d_tl(w, p[0], p[1], w_TL, p_TL[0], p_TL[1], v);
        if (dims == 3) si::interp_3d_tl(w, p[0], p[1], p[2], w_TL, p_TL[0], p_TL[1], p_TL[2], v);
        return v;
    }
    // Adjoint for a result adjoint a: the adjoints of the same shape.
    Chain adjoint(double a) const
    {
        // Starts from zero, so the returned record holds only this adjoint; the table adjoint
        // window points into out.z.
        Chain out{};
        out.dims = dims;
        LPoly p[3], p_AD[3];
        for (int d = 0; d < dims; ++d) si::lpoly(nodes[d], value[d], p[d]);
        const Window<const double> w{z.data()};
        const Window<double> w_AD{out.z.data()};
        if (dims == 1) si::interp_1d_ad(w, p[0], a, w_AD, p_AD[0]);
        if (dims == 2) si::interp_2d_ad(w, p[0], p[1], a, w_AD, p_AD[0], p_AD[1]);
        if (dims == 3) si::interp_3d_ad(w, p[0], p[1], p[2], a, w_AD, p_AD[0], p_AD[1], p_AD[2]);
        // The interpolation adjoints run first; then each axis's weight adjoints are passed back
        // to its nodes and value, and each must be fully consumed.
        for (int d = 0; d < dims; ++d) {
            si::lpoly_ad(nodes[d], value[d], p[d], p_AD[d], out.nodes[d], out.value[d]);
            EXPECT_TRUE(all_reals_zero(p_AD[d]));
        }
        return out;
    }
    double dot(const Chain& o) const
    {
        double s = 0.0;
        for (int d = 0; d < dims; ++d) {
            s += value[d] * o.value[d];
            for (int i = 0; i < 4; ++i) s += nodes[d][i] * o.nodes[d][i];
        }
        // Only the 4^dims table entries that a dims-dimensional window reads take part.
        const int n = dims == 1 ? 4 : dims == 2 ? 16 : 64;
        for (int i = 0; i < n; ++i) s += z[i] * o.z[i];
        return s;
    }
    Chain plus(const Chain& d_, double h) const
    {
        Chain c = *this;
        for (int d = 0; d < dims; ++d) {
            c.value[d] += h * d_.value[d];
            for (int i = 0; i < 4; ++i) c.nodes[d][i] += h * d_.nodes[d][i];
        }
        // All 64 table entries move, but entries beyond 4^dims are never read.
        for (int i = 0; i < 64; ++i) c.z[i] += h * d_.z[i];
        return c;
    }
};

// The points cover the left-only, blended and right-only region of every axis; for example, 1.4,
// 1.95 and 2.9 lie below, between and above kNodes 1.7 and 2.2.
TEST(InterpolationLinear, InterpolationAdjointsAndTangentLinearsInOneTwoAndThreeDimensions)
{
    auto rng = rng_for(29);
    const std::array<std::array<double, 4>, 3> nodes = {
        kNodes, std::array<double, 4>{-2.0, -1.1, 0.4, 0.9}, std::array<double, 4>{200.0, 230.0, 250.0, 300.0}};
    // Values in each region of every axis: left only, blended, right only.
    const std::array<std::array<double, 3>, 3> points = {std::array<double, 3>{1.4, -1.5, 215.0},
                                                         std::array<double, 3>{1.95, -0.2, 241.0},
                                                         std::array<double, 3>{2.9, 0.7, 280.0}};
    for (int dims = 1; dims <= 3; ++dims) {
        for (const auto& point : points) {
            SCOPED_TRACE(testing::Message() << dims << "-D at " << point[0]);
            Chain c{};
            c.dims = dims;
            c.nodes = nodes;
            c.value = point;
            for (auto& v : c.z) v = 2.0 * uniform(rng);
            Chain d{};
            d.dims = dims;
            for (int a = 0; a < 3; ++a) {
                // Perturbations are scaled to each axis's span, so axes with very different ranges
                // are stressed alike.
                d.value[a] = uniform(rng) * 0.1 * (nodes[a][3] - nodes[a][0]);
                for (auto& v : d.nodes[a]) v = uniform(rng) * 0.05 * (nodes[a][3] - nodes[a][0]);
            }
            for (auto& v : d.z) v = uniform(rng);

            const double a = uniform(rng);
            const double tl = c.tangent(d);
            const Chain ad = c.adjoint(a);
            // Dot-product identity: the result adjoint times the tangent-linear equals the
            // perturbation's inner product with the returned adjoints.
            EXPECT_LT(srt_linear::relative_gap(tl * a, d.dot(ad)), 1e-13);

            const double h = 1e-6;
            // The step h = 1e-6 keeps every point inside its region, so the tangent-linear must
            // match this central difference.
            const double cd = (c.plus(d, h).forward() - c.plus(d, -h).forward()) / (2.0 * h);
            EXPECT_NEAR(tl, cd, 1e-7 * std::max(1.0, std::fabs(cd)));
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
