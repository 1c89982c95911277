/*
 * Maps a user atmosphere onto the fixed internal pressure layers of an ODPS coefficient set, and
 * maps values between level grids. map_input averages user temperature and absorber layers onto
 * internal layers with layeravg's triangular kernel in log pressure. It fills absorbers the user
 * lacks from the reference profile, then derives reference level heights and path secants. When
 * the PAFV store is active, map_input keeps the weights, index ranges and mapped values, and
 * map_input_tl and map_input_ad read them back, so those must follow an active map_input.
 * compute_interp_index builds bracketing node pairs once, and the interpolate_profile forward,
 * tangent-linear and adjoint passes all share them; geopotential_height and its linear forms
 * integrate level heights upward from the bottom level.
 */
#include "srt/ODPS_CoordinateMapping.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "srt/Message_Handler.hpp"

namespace ODPS_CoordinateMapping {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Converts a 1-based index, as every loop here counts, to the 0-based offset of a span or vector;
// an index of 0 wraps to a huge unsigned value.
std::size_t pos(std::int64_t p) { return static_cast<std::size_t>(p - 1); }

// The three lines a failed averaging leaves on standard output.
std::int32_t sublayer_error(const char* what, double d, const char* nodes_label, double a, double b, double c,
                            double x_lo, double x_hi)
{
    // Prints the failing difference, then the three kernel nodes in the order the caller passes
    // them, then the source interval being walked; layeravg returns this FAILURE directly.
    hesk::units::write_line(hesk::units::kStdout, hesk::log_line(what, d));
    hesk::units::write_line(hesk::units::kStdout, hesk::log_line(nodes_label, a, b, c));
    hesk::units::write_line(hesk::units::kStdout, hesk::log_line("px2(j),px2(j+1)    = ", x_lo, x_hi));
    return FAILURE;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Layer averaging.

std::int32_t layeravg(std::span<const double> X1, std::span<const double> X2, hesk::Array<double, 2>& W,
                      hesk::Array<std::int32_t, 2>& I)
{
    // For each target layer k of X1, builds a triangular kernel with nodes z1 (previous), z2
    // (this) and z3 (next), and integrates it over the source nodes X2, so W(j,k) is the share of
    // source j and I(1,k)..I(2,k) bounds the non-zero run. The walk assumes both X1 and X2 rise,
    // and W needs rows 1..nS and columns 1..nT.
    const auto nT = static_cast<std::int64_t>(X1.size());
    const auto nS = static_cast<std::int64_t>(X2.size());
    auto x1 = [&](std::int64_t k) { return X1[pos(k)]; };
    auto x2 = [&](std::int64_t j) { return X2[pos(j)]; };
    for (std::int64_t k = 1; k <= nT; ++k) {
        // Each search starts at the previous layer's first weight index, so the source is never
        // searched behind it.
        const std::int64_t s = k == 1 ? 1 : I(1, k - 1);
        double z2 = x1(k);
        // The first and last layers lack a neighbour, so the missing node is mirrored: for X1 = 1,
        // 2, 4 the first layer gets z1 = 0 and the last gets z3 = 2·4 − 2 = 6.
        const double z1 = k == 1 ? 2.0 * x1(1) - x1(2) : x1(k - 1);
        double z3 = k == nT ? 2.0 * x1(nT) - z1 : x1(k + 1);
        bool falling = true;
        // Past the last source node the kernel is cut there; when even the centre lies at or
        // beyond that node, the layer collapses onto it and the falling half is dropped.
        if (x2(nS) < z3) z3 = x2(nS);
        if (x2(nS) <= z2) {
            z2 = z3 = x2(nS);
            falling = false;
        }
        for (std::int64_t j = 1; j <= nS; ++j) W(j, k) = 0.0;
        // No source interval remains after the start, or the whole kernel ends before the start
        // node, so all the weight goes to a single node.
        if (s >= nS) {
            W(nS, k) = 1.0;
        } else if (z3 < x2(s)) {
            W(s, k) = 1.0;
        } else {
            // Worked example: z1, z2, z3 = 1, 2, 3 with sources 1.5, 2.5 clamps z3 to 2.5. The
            // rising half adds 0.5 and 0.25 and the falling half adds 0.25 and 0.25, so W = 0.75,
            // 0.5, normalised below to 0.6, 0.4.
            std::int64_t m = nS;
            for (std::int64_t j = s; j <= nS - 1; ++j) {
                const double xa = x2(j), xb = x2(j + 1);
                const double dx = xb - xa;
                // Rising half of the kernel.
                if (xa <= z2 && xb > z1) {
                    // The negated comparison also fails on NaN, so a not-a-number node or interval
                    // is reported instead of being divided by.
                    if (!(std::fabs(z1 - z2) >= MIN_DX))
                        return sublayer_error("SUBLAYER: ERROR: dz is <=0. dz = ", z1 - z2, "z1,z2,z3 = ", z1, z2, z3,
                                              xa, xb);
                    if (!(std::fabs(dx) >= MIN_DX))
                        return sublayer_error("SUBLAYER: ERROR: dx is <=0. dx = ", dx, "z1,z2,z3 = ", z1, z2, z3, xa,
                                              xb);
                    // Over the overlap [a, b] of this interval and the rising side, wa and wb are
                    // the kernel heights at a and b times the overlap width. When the peak z2 lies
                    // inside the interval, the part at b is split between both nodes by linear
                    // interpolation, with g the share of xa.
                    const double a = std::max(xa, z1), b = std::min(z2, xb);
                    const double wa = (a - z1) / (z2 - z1) * (b - a), wb = (b - z1) / (z2 - z1) * (b - a);
                    if (z2 <= xb) {
                        const double g = (xb - z2) / dx;
                        W(j, k) += wa + g * wb;
                        W(j + 1, k) += (1.0 - g) * wb;
                    } else {
                        W(j, k) += wa;
                        W(j + 1, k) += wb;
                    }
                }
                // Falling half.
                if (falling && xa < z3 && z2 <= xb) {
                    if (!(std::fabs(z3 - z2) >= MIN_DX))
                        return sublayer_error("SUBLAYER: ERROR: dz is <=0. dz = ", z3 - z2, "z3,z2,z1 = ", z3, z2, z1,
                                              xa, xb);
                    if (!(std::fabs(dx) >= MIN_DX))
                        return sublayer_error("SUBLAYER: ERROR: dx is <=0. dx = ", dx, "z3,z2,z1 = ", z3, z2, z1, xa,
                                              xb);
                    // The same construction on the falling side, with heights measured down from
                    // z3; when the peak lies inside the interval, the part at a is the one that is
                    // split.
                    const double a = std::max(xa, z2), b = std::min(z3, xb);
                    const double wa = (z3 - a) / (z3 - z2) * (b - a), wb = (z3 - b) / (z3 - z2) * (b - a);
                    if (xa <= z2) {
                        const double g = (xb - z2) / dx;
                        W(j, k) += g * wa;
                        W(j + 1, k) += wb + (1.0 - g) * wa;
                    } else {
                        W(j, k) += wa;
                        W(j + 1, k) += wb;
                    }
                }
                // Once an interval reaches past z3 nothing further can overlap; m keeps its upper
                // node for the fallback below.
                if (xb > z3) {
                    m = j + 1;
                    break;
                }
            }
            // A walk that added no weight (the kernel only touched nodes) takes the
            // value where it ended.
            bool added = false;
            for (std::int64_t j = s; j <= nS && !added; ++j) added = W(j, k) != 0.0;
            if (!added) W(m, k) = 1.0;
        }
        // The run of non-zero weights from the search start on, then normalised.
        std::int64_t i1 = s;
        while (i1 < nS && W(i1, k) == 0.0) ++i1;
        // i2 stops at the first zero after i1, so a gap in the weights ends the run; I(1,k) then
        // becomes the start of the next layer's search.
        std::int64_t i2 = i1;
        while (i2 < nS && W(i2 + 1, k) != 0.0) ++i2;
        I(1, k) = static_cast<std::int32_t>(i1);
        I(2, k) = static_cast<std::int32_t>(i2);
        double sum = 0.0;
        for (std::int64_t j = i1; j <= i2; ++j) sum += W(j, k);
        // Divided rather than multiplied by the reciprocal, so that a layer taking one
        // source layer gets the weight 1 exactly and its value back unchanged.
        for (std::int64_t j = i1; j <= i2; ++j) W(j, k) /= sum;
    }
    return SUCCESS;
}

// ---------------------------------------------------------------------------------
// Interpolation back to the user levels.

void compute_interp_index(std::span<const double> X, std::span<const double> U, hesk::Array<std::int32_t, 2>& Index)
{
    // Fills the Index columns from their lower bound on, one column per target U(i), with the pair
    // of X nodes that bracket that target. Targets below X(1) get (1,1) and targets above X(N) get
    // (N,N), so interpolation copies the end value there instead of extrapolating. Each search
    // resumes at the interval found for the previous target, so a rising U walks X once, and a
    // target below that interval finds none.
    const auto N = static_cast<std::int64_t>(X.size());
    const auto M = static_cast<std::int64_t>(U.size());
    const std::int64_t lb = Index.lbound(2);
    auto set = [&](std::int64_t i, std::int64_t a, std::int64_t b) {
        Index(1, lb + i - 1) = static_cast<std::int32_t>(a);
        Index(2, lb + i - 1) = static_cast<std::int32_t>(b);
    };
    auto u = [&](std::int64_t i) { return U[pos(i)]; };
    auto x = [&](std::int64_t j) { return X[pos(j)]; };
    std::int64_t i = 1;
    for (; i <= M && u(i) < x(1); ++i) set(i, 1, 1);
    const std::int64_t start = i;
    std::int64_t last = M;
    // Scans back from the last target, so only the leading and trailing runs outside X are clamped
    // here.
    for (; last >= start && u(last) > x(N); --last) set(last, N, N);
    std::int64_t j0 = 1;
    for (i = start; i <= last; ++i) {
        // A target no interval holds (not a number) gets the top value.
        set(i, 1, 1);
        for (std::int64_t j = j0; j <= N - 1; ++j) {
            if (x(j) <= u(i) && u(i) <= x(j + 1)) {
                set(i, j, j + 1);
                j0 = j;
                break;
            }
        }
    }
}

void interp_linear(double y1, double x1, double y2, double x2, double x, double& y)
{
    // Straight-line value at x through (x1, y1) and (x2, y2); x1 must differ from x2, and the
    // profile callers send equal indices to a copy instead.
    y = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

void interp_linear_f1_tl(double, double x1, double, double x2, double x, double y1_TL, double y2_TL, double& y_TL)
{
    // Only the end values are perturbed, so the tangent blends y1_TL and y2_TL with weight w = (x
    // − x1)/(x2 − x1); for x halfway, the result is their mean.
    const double w = (x - x1) / (x2 - x1);
    y_TL = y1_TL + (y2_TL - y1_TL) * w;
}

void interp_linear_f1_ad(double, double x1, double, double x2, double x, double& y_AD, double& y1_AD, double& y2_AD)
{
    // Transpose of the blend above: y_AD is shared out as 1 − w and w, added into the inputs, then
    // zeroed because it has been consumed.
    const double w = (x - x1) / (x2 - x1);
    y1_AD += (1.0 - w) * y_AD;
    y2_AD += w * y_AD;
    y_AD = 0.0;
}

void interp_linear_f2_tl(double y1, double x1, double y2, double x2, double x, double y1_TL, double y2_TL, double x_TL,
                         double& y_TL)
{
    // Also lets the target x move; its term is the slope (y2 − y1)/(x2 − x1) times x_TL.
    y_TL = y1_TL + ((y2_TL - y1_TL) * (x - x1) + (y2 - y1) * x_TL) / (x2 - x1);
}

void interp_linear_f2_ad(double y1, double x1, double y2, double x2, double x, double& y_AD, double& y1_AD,
                         double& y2_AD, double& x_AD)
{
    const double w = (x - x1) / (x2 - x1);
    y1_AD += (1.0 - w) * y_AD;
    y2_AD += w * y_AD;
    // Transpose of the x_TL term in the tangent: the slope times y_AD.
    x_AD += (y2 - y1) * y_AD / (x2 - x1);
    y_AD = 0.0;
}

void interp_linear_f3_tl(double y1, double x1, double y2, double x2, double x, double y1_TL, double x1_TL,
                         double y2_TL, double x2_TL, double& y_TL)
{
    // Moving x1 moves the weight by -(1 - w) dx1 / (x2 - x1), moving x2 by -w dx2 / (x2 - x1).
    const double w = (x - x1) / (x2 - x1);
    y_TL = y1_TL + (y2_TL - y1_TL) * w - (y2 - y1) * ((1.0 - w) * x1_TL + w * x2_TL) / (x2 - x1);
}

void interp_linear_f3_ad(double y1, double x1, double y2, double x2, double x, double& y_AD, double& y1_AD,
                         double& x1_AD, double& y2_AD, double& x2_AD)
{
    const double w = (x - x1) / (x2 - x1);
    // g is the slope times y_AD; each node receives it with the same weight and minus sign as in
    // the tangent above.
    const double g = (y2 - y1) * y_AD / (x2 - x1);
    y1_AD += (1.0 - w) * y_AD;
    y2_AD += w * y_AD;
    x1_AD -= (1.0 - w) * g;
    x2_AD -= w * g;
    y_AD = 0.0;
}

void interpolate_profile(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                         std::span<const double> X, std::span<const double> U, std::span<double> Yout)
{
    // Index column lb + i holds the nodes for U[i], as compute_interp_index leaves them. Equal
    // nodes mark a clamped target and copy Y, which also avoids a zero-width division.
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = 0; i < U.size(); ++i) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2)
            Yout[i] = Y[k1];
        else
            interp_linear(Y[k1], X[k1], Y[k2], X[k2], U[i], Yout[i]);
    }
}

// Tangent with only Y perturbed; node and target positions are fixed, so a clamped target copies
// the end node's tangent.
void interpolate_profile_f1_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<double> Yout_TL)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = 0; i < U.size(); ++i) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2)
            Yout_TL[i] = Y_TL[k1];
        else
            interp_linear_f1_tl(Y[k1], X[k1], Y[k2], X[k2], U[i], Y_TL[k1], Y_TL[k2], Yout_TL[i]);
    }
}

// Tangent with Y and the targets U perturbed; a clamped target's value does not depend on U, so it
// copies Y_TL alone.
void interpolate_profile_f2_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<const double> U_TL, std::span<double> Yout_TL)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = 0; i < U.size(); ++i) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2)
            Yout_TL[i] = Y_TL[k1];
        else
            interp_linear_f2_tl(Y[k1], X[k1], Y[k2], X[k2], U[i], Y_TL[k1], Y_TL[k2], U_TL[i], Yout_TL[i]);
    }
}

// Tangent with Y and the node coordinates X perturbed; both bracketing nodes contribute their
// position tangents.
void interpolate_profile_f3_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<const double> X_TL, std::span<double> Yout_TL)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = 0; i < U.size(); ++i) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2)
            Yout_TL[i] = Y_TL[k1];
        else
            interp_linear_f3_tl(Y[k1], X[k1], Y[k2], X[k2], U[i], Y_TL[k1], X_TL[k1], Y_TL[k2], X_TL[k2],
                                Yout_TL[i]);
    }
}

// Adjoint of the f1 tangent, taking targets last to first. Each Yout_AD is added into Y_AD and
// zeroed, so Y_AD must already hold the caller's starting gradient.
void interpolate_profile_f1_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = U.size(); i-- > 0;) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2) {
            Y_AD[k1] += Yout_AD[i];
            Yout_AD[i] = 0.0;
        } else {
            interp_linear_f1_ad(Y[k1], X[k1], Y[k2], X[k2], U[i], Yout_AD[i], Y_AD[k1], Y_AD[k2]);
        }
    }
}

// As above, but also accumulates into U_AD[i]; clamped targets leave U_AD untouched.
void interpolate_profile_f2_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD, std::span<double> U_AD)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = U.size(); i-- > 0;) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2) {
            Y_AD[k1] += Yout_AD[i];
            Yout_AD[i] = 0.0;
        } else {
            interp_linear_f2_ad(Y[k1], X[k1], Y[k2], X[k2], U[i], Yout_AD[i], Y_AD[k1], Y_AD[k2], U_AD[i]);
        }
    }
}

// Also accumulates node gradients into X_AD at both bracketing nodes; clamped targets add nothing
// to X_AD.
void interpolate_profile_f3_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD, std::span<double> X_AD)
{
    const std::int64_t lb = Index.lbound(2);
    for (std::size_t i = U.size(); i-- > 0;) {
        const std::size_t k1 = pos(Index(1, lb + static_cast<std::int64_t>(i)));
        const std::size_t k2 = pos(Index(2, lb + static_cast<std::int64_t>(i)));
        if (k1 == k2) {
            Y_AD[k1] += Yout_AD[i];
            Yout_AD[i] = 0.0;
        } else {
            interp_linear_f3_ad(Y[k1], X[k1], Y[k2], X[k2], U[i], Yout_AD[i], Y_AD[k1], X_AD[k1], Y_AD[k2],
                                X_AD[k2]);
        }
    }
}

// ---------------------------------------------------------------------------------
// Level heights.

void geopotential_height(std::span<const double> P, std::span<const double> T, std::span<const double> Q, double Zb,
                         std::span<double> Z)
{
    // Heights on the n + 1 levels of P from the n layers of T and Q. Starts from Zb at level n and
    // adds, toward level 0, each layer's hypsometric thickness RDRY_OVER_G (1 + VIRTUAL_FACTOR q)
    // T ln(P[k]/P[k−1]). P and Z need n + 1 entries.
    const std::size_t n = T.size();
    Z[n] = Zb;
    for (std::size_t k = n; k >= 1; --k)
        Z[k - 1] = Z[k] + RDRY_OVER_G * (1.0 + VIRTUAL_FACTOR * Q[k - 1]) * T[k - 1] * std::log(P[k] / P[k - 1]);
}

void geopotential_height_tl(std::span<const double> P, std::span<const double> T, std::span<const double> Q,
                            std::span<const double> T_TL, std::span<const double> Q_TL, std::span<double> Z_TL)
{
    const std::size_t n = T.size();
    // The base height is fixed, so its tangent is zero and each level gains only the thickness
    // tangents; pressures are not perturbed.
    Z_TL[n] = 0.0;
    for (std::size_t k = n; k >= 1; --k)
        Z_TL[k - 1] = Z_TL[k] + RDRY_OVER_G *
                                    ((1.0 + VIRTUAL_FACTOR * Q[k - 1]) * T_TL[k - 1] +
                                     VIRTUAL_FACTOR * Q_TL[k - 1] * T[k - 1]) *
                                    std::log(P[k] / P[k - 1]);
}

void geopotential_height_ad(std::span<const double> P, std::span<const double> T, std::span<const double> Q,
                            std::span<double> Z_AD, std::span<double> T_AD, std::span<double> Q_AD)
{
    const std::size_t n = T.size();
    // Runs from the top down, the reverse of the tangent's sweep: each level's gradient feeds its
    // layer's T and Q, then passes to the level below and is cleared.
    for (std::size_t k = 1; k <= n; ++k) {
        const double lnp = std::log(P[k] / P[k - 1]);
        T_AD[k - 1] += RDRY_OVER_G * (1.0 + VIRTUAL_FACTOR * Q[k - 1]) * lnp * Z_AD[k - 1];
        Q_AD[k - 1] += RDRY_OVER_G * VIRTUAL_FACTOR * T[k - 1] * lnp * Z_AD[k - 1];
        Z_AD[k] += Z_AD[k - 1];
        Z_AD[k - 1] = 0.0;
    }
    // Zb is not an input of the linear forms, so the gradient reaching the base is dropped.
    Z_AD[n] = 0.0;
}

// ---------------------------------------------------------------------------------
// Mapping of a profile.

namespace {

// View of column j, taken as stored contiguously from row lbound(1) for size(1) elements.
std::span<const double> col(const hesk::Array<double, 2>& a, std::int64_t j)
{
    return {&a(a.lbound(1), j), static_cast<std::size_t>(a.size(1))};
}

std::span<const double> whole(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}

}  // namespace

// Ref_Level_Pressure, RLnP and ULP are indexed from 0, while Tm, Am and Secant are indexed from 1.
// Returns FAILURE only when layeravg does.
std::int32_t map_input(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm, const ODPS_Define::ODPS& TC,
                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo, hesk::Array<double, 1>& Tm,
                       hesk::Array<double, 2>& Am, hesk::Array<double, 1>& ULP, hesk::Array<double, 1>& RLnP,
                       hesk::Array<double, 1>& Secant, std::int32_t& H2O_Index, ODPS_Predictor_Define::PAFV& S)
{
    const std::int32_t n = TC.n_Layers;
    const std::int32_t nU = Atm.n_Layers;
    const std::int32_t J = TC.n_Absorbers;

    // 1, 2: logarithms of the layer and level pressures.
    std::vector<double> Xi(static_cast<std::size_t>(n)), Xu(static_cast<std::size_t>(nU));
    for (std::int32_t k = 1; k <= n; ++k) Xi[pos(k)] = std::log(TC.Ref_Pressure(k));
    for (std::int32_t j = 1; j <= nU; ++j) Xu[pos(j)] = std::log(Atm.Pressure(j));
    for (std::int32_t k = 0; k <= n; ++k) RLnP(k) = std::log(TC.Ref_Level_Pressure(k));
    // A top level pressure of zero or less has no logarithm, so the log of half of level 1's
    // pressure is used.
    ULP(0) = Atm.Level_Pressure(0) > 0.0 ? std::log(Atm.Level_Pressure(0)) : std::log(0.5 * Atm.Level_Pressure(1));
    for (std::int32_t j = 1; j <= nU; ++j) ULP(j) = std::log(Atm.Level_Pressure(j));

    // 3: the user surface among the internal levels.
    const double Ps = Atm.Level_Pressure(nU);
    // kb is the first internal level below the user surface Ps, and w is the log-pressure fraction
    // from kb up to Ps. For example, levels 900 and 1000 with Ps = 950 give w =
    // ln(1000/950)/ln(1000/900) ≈ 0.49. If the internal bottom level is not below Ps, kb stays n
    // and w stays 0.
    std::int32_t kb = n;
    double w = 0.0;
    if (TC.Ref_Level_Pressure(n) > Ps) {
        for (std::int32_t k = n; k >= 0; --k) {
            if (Ps > TC.Ref_Level_Pressure(k)) {
                kb = k + 1;
                w = (RLnP(kb) - ULP(nU)) / (RLnP(kb) - RLnP(k));
                break;
            }
        }
    }

    // 4: surface altitude (km) and the limited zenith angle.
    double altitude_m = 0.0, theta = 0.0;
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(
        GeoInfo, {.Surface_Altitude = &altitude_m, .Limited_Zenith_Radian = &theta});
    const double h = altitude_m / 1000.0;

    // 5: averaging weights, straight into an active store of the right shape.
    const bool save = S.Active != 0;
    hesk::Array<double, 2> W_local;
    hesk::Array<std::int32_t, 2> I_local;
    // Writing straight into the store needs it active and sized for these layer counts; otherwise
    // local arrays take the weights, and step 11 copies what fits.
    const bool direct = save && S.n_Layers == n && S.n_User_Layers == nU;
    if (!direct) {
        W_local.allocate(nU, n);
        I_local.allocate(2, n);
    }
    hesk::Array<double, 2>& W = direct ? S.Layer_Avg_Weight : W_local;
    hesk::Array<std::int32_t, 2>& I = direct ? S.Layer_Avg_Index : I_local;
    // A failed averaging returns before Tm, Am, H2O_Index or Secant are set.
    if (layeravg(Xi, Xu, W, I) != SUCCESS) return FAILURE;

    // 6: temperature.
    for (std::int32_t k = 1; k <= n; ++k) {
        double t = 0.0;
        // Only the run I(1,k)..I(2,k) carries weight, and the weights sum to 1, so a uniform user
        // temperature maps to itself.
        for (std::int32_t j = I(1, k); j <= I(2, k); ++j) t += W(j, k) * Atm.Temperature(j);
        Tm(k) = t;
    }

    // 7: absorbers, by id, with their limits.
    const std::int32_t J_saved = save ? std::min(J, S.n_Absorbers) : 0;
    H2O_Index = 0;
    for (std::int32_t i = 1; i <= J; ++i) {
        // -1 marks an internal absorber the user profile lacks; otherwise the first user absorber
        // with the same id is taken.
        std::int32_t p = -1;
        for (std::int32_t j = 1; j <= Atm.n_Absorbers; ++j) {
            if (Atm.Absorber_ID(j) == TC.Absorber_ID(i)) {
                p = j;
                break;
            }
        }
        // The first water vapour absorber in coefficient order sets H2O_Index.
        if (TC.Absorber_ID(i) == SRT_Atmosphere_Define::H2O_ID && H2O_Index == 0) H2O_Index = i;
        if (i <= J_saved) S.User_Absorber_Index(i) = p;
        if (p < 0) {
            // A missing absorber takes the reference profile, with no floor or limits applied.
            for (std::int32_t k = 1; k <= n; ++k) Am(k, i) = TC.Ref_Absorber(k, i);
            continue;
        }
        for (std::int32_t k = 1; k <= n; ++k) {
            double a = 0.0;
            for (std::int32_t j = I(1, k); j <= I(2, k); ++j) a += W(j, k) * Atm.Absorber(j, p);
            // The negated test also floors NaN. Min_Absorber and Max_Absorber are then applied in
            // that order, so Max wins if the two limits cross.
            if (!(a > SMALL_AMOUNT)) a = SMALL_AMOUNT;
            if (a < TC.Min_Absorber(k, i)) a = TC.Min_Absorber(k, i);
            if (a > TC.Max_Absorber(k, i)) a = TC.Max_Absorber(k, i);
            Am(k, i) = a;
        }
    }
    // Without water vapour, column 1 of the reference absorbers feeds the height calculation
    // below.
    if (H2O_Index == 0) H2O_Index = 1;

    // 8, 9: level heights of the reference profile, brought to the surface.
    std::vector<double> z(static_cast<std::size_t>(n) + 1);
    // Reference heights with the bottom internal level at 0, using the reference water vapour
    // profile in the virtual temperature factor.
    geopotential_height(whole(TC.Ref_Level_Pressure), whole(TC.Ref_Temperature), col(TC.Ref_Absorber, H2O_Index), 0.0,
                        z);
    double shift = 0.0;
    // When the surface lies within the internal grid, the reference height at Ps is interpolated
    // between levels kb − 1 and kb with weight w, and the column is shifted so Ps sits at altitude
    // h. Equal pressures land here with kb = n and w = 0, giving a shift of h.
    if (TC.Ref_Level_Pressure(n) >= Ps) {
        const double zs = z[static_cast<std::size_t>(kb)] -
                          w * (z[static_cast<std::size_t>(kb)] - z[static_cast<std::size_t>(kb - 1)]);
        shift = h - zs;
    } else {
        // Otherwise the grid ends above the surface, and the bottom level is raised by the
        // thickness between it and pressure 1013 at the bottom layer's temperature; h is not used.
        shift = TC.Ref_Temperature(n) * std::log(1013.0 / TC.Ref_Level_Pressure(n)) * RDRY_OVER_G;
    }
    for (double& zk : z) zk += shift;

    // 10: path secants, with the height of each layer's lower level.
    const double sin_theta = std::sin(theta);
    for (std::int32_t k = 1; k <= n; ++k) {
        // Spherical geometry: the sine of the path angle at height z scales by (R + h)/(R + z), so
        // higher layers get a smaller secant than the surface angle gives.
        const double v = (EARTH_RADIUS + h) * sin_theta / (EARTH_RADIUS + z[static_cast<std::size_t>(k)]);
        Secant(k) = 1.0 / std::sqrt(1.0 - v * v);
    }

    // 11: what the adjoint needs.
    if (save) {
        // A store of other sizes receives only the overlap of layers, user layers and absorbers.
        const std::int32_t nk = std::min(n, S.n_Layers);
        if (!direct) {
            for (std::int32_t k = 1; k <= nk; ++k) {
                S.Layer_Avg_Index(1, k) = I(1, k);
                S.Layer_Avg_Index(2, k) = I(2, k);
                for (std::int32_t j = 1; j <= std::min(nU, S.n_User_Layers); ++j)
                    S.Layer_Avg_Weight(j, k) = W(j, k);
            }
        }
        for (std::int32_t k = 1; k <= nk; ++k) {
            S.Mapped_Temperature(k) = Tm(k);
            for (std::int32_t i = 1; i <= J_saved; ++i) S.Mapped_Absorber(k, i) = Am(k, i);
        }
        S.H2O_Index = H2O_Index;
    }
    return SUCCESS;
}

void map_input_tl(const SRT_Atmosphere_Define::SRT_Atmosphere&, const ODPS_Define::ODPS&,
                  const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL, hesk::Array<double, 1>& T_TL,
                  hesk::Array<double, 2>& A_TL, const ODPS_Predictor_Define::PAFV& S)
{
    // Reuses the weights, index ranges and absorber map saved by an active map_input, so that call
    // must come first for the same profile; the atmosphere and coefficient arguments are not read.
    const std::int32_t n = S.n_Layers;
    const auto& I = S.Layer_Avg_Index;
    const auto& W = S.Layer_Avg_Weight;
    for (std::int32_t k = 1; k <= n; ++k) {
        double t = 0.0;
        for (std::int32_t j = I(1, k); j <= I(2, k); ++j) t += W(j, k) * Atm_TL.Temperature(j);
        T_TL(k) = t;
    }
    for (std::int32_t i = 1; i <= S.n_Absorbers; ++i) {
        const std::int32_t p = S.User_Absorber_Index(i);
        for (std::int32_t k = 1; k <= n; ++k) {
            double a = 0.0;
            // No gradient where the absorber is missing and the reference profile was used, or
            // where map_input floored the amount at SMALL_AMOUNT.
            if (p >= 1 && S.Mapped_Absorber(k, i) > SMALL_AMOUNT)
                for (std::int32_t j = I(1, k); j <= I(2, k); ++j) a += W(j, k) * Atm_TL.Absorber(j, p);
            A_TL(k, i) = a;
        }
    }
}

void map_input_ad(const SRT_Atmosphere_Define::SRT_Atmosphere&, const ODPS_Define::ODPS&,
                  hesk::Array<double, 1>& T_AD, hesk::Array<double, 2>& A_AD,
                  SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD, const ODPS_Predictor_Define::PAFV& S)
{
    // Transpose of map_input_tl using the same store. Gradients are added into Atm_AD, so it must
    // start from the caller's values, and T_AD and A_AD are cleared once consumed.
    const std::int32_t n = S.n_Layers;
    const auto& I = S.Layer_Avg_Index;
    const auto& W = S.Layer_Avg_Weight;
    for (std::int32_t i = S.n_Absorbers; i >= 1; --i) {
        const std::int32_t p = S.User_Absorber_Index(i);
        if (p < 1) {
            // A missing absorber took the reference profile, so it feeds nothing back and its
            // gradient is just cleared.
            for (std::int32_t k = 1; k <= n; ++k) A_AD(k, i) = 0.0;
            continue;
        }
        // Floored amounts had a zero tangent, so their gradient is dropped before scattering to
        // the user layers.
        for (std::int32_t k = 1; k <= n; ++k)
            if (!(S.Mapped_Absorber(k, i) > SMALL_AMOUNT)) A_AD(k, i) = 0.0;
        for (std::int32_t k = n; k >= 1; --k)
            for (std::int32_t j = I(1, k); j <= I(2, k); ++j) Atm_AD.Absorber(j, p) += W(j, k) * A_AD(k, i);
    }
    for (std::int32_t k = n; k >= 1; --k)
        for (std::int32_t j = I(1, k); j <= I(2, k); ++j) Atm_AD.Temperature(j) += W(j, k) * T_AD(k);
    T_AD.fill(0.0);
    A_AD.fill(0.0);
}

}  // namespace ODPS_CoordinateMapping
