// Helpers of the physical retrieval tests: a two-state pixel with four channels, the
// set-up of a physical method, and small dense algebra for the expected values that
// does not use the code under test.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "test_retrieval_fixtures.hpp"

namespace vond_test {

// Row-major dense matrix: m[i][j] is row i, column j (0-based).
using Dense = std::vector<std::vector<double>>;

inline Dense zeros(std::size_t r, std::size_t c) { return Dense(r, std::vector<double>(c, 0.0)); }

inline Dense transpose(const Dense& a)
{
    Dense t = zeros(a.empty() ? 0 : a[0].size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
    return t;
}

inline Dense mul(const Dense& a, const Dense& b)
{
    const std::size_t inner = b.size();
    Dense c = zeros(a.size(), b.empty() ? 0 : b[0].size());
    for (std::size_t i = 0; i < c.size(); ++i)
        for (std::size_t j = 0; j < c[i].size(); ++j)
            for (std::size_t k = 0; k < inner; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

inline std::vector<double> mulv(const Dense& a, const std::vector<double>& v)
{
    std::vector<double> r(a.size(), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t k = 0; k < v.size(); ++k) r[i] += a[i][k] * v[k];
    return r;
}

// Gauss-Jordan elimination with partial pivoting.
inline Dense inverse(Dense a)
{
    const std::size_t n = a.size();
    Dense inv = zeros(n, n);
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t piv = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        std::swap(a[col], a[piv]);
        std::swap(inv[col], inv[piv]);
        const double d = a[col][col];
        for (std::size_t j = 0; j < n; ++j) {
            a[col][j] /= d;
            inv[col][j] /= d;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (std::size_t j = 0; j < n; ++j) {
                a[r][j] -= f * a[col][j];
                inv[r][j] -= f * inv[col][j];
            }
        }
    }
    return inv;
}

inline double norm(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Eigenvalues of a symmetric 3 x 3 matrix, largest first (trigonometric solution of
// the characteristic cubic).
inline std::array<double, 3> sym3_eigenvalues(const Dense& a)
{
    const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) +
                      2.0 * p1;
    const double p = std::sqrt(p2 / 6.0);
    if (p == 0.0) return {q, q, q};
    Dense b = zeros(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i][j] = (a[i][j] - (i == j ? q : 0.0)) / p;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                       b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    const double r = std::fmax(-1.0, std::fmin(1.0, det / 2.0));
    const double phi = std::acos(r) / 3.0;
    const double pi = std::acos(-1.0);
    const double e1 = q + 2.0 * p * std::cos(phi);
    const double e3 = q + 2.0 * p * std::cos(phi + 2.0 * pi / 3.0);
    return {e1, 3.0 * q - e1 - e3, e3};
}

// Unit eigenvector of a symmetric 3 x 3 matrix for a simple eigenvalue: the largest
// cross product of two rows of (a - e I).
inline std::array<double, 3> sym3_eigenvector(const Dense& a, double e)
{
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = a[i][j] - (i == j ? e : 0.0);
    std::array<double, 3> best{};
    double best_n = -1.0;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pr : pairs) {
        const double* u = m[pr[0]];
        const double* v = m[pr[1]];
        std::array<double, 3> c = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (n > best_n) {
            best_n = n;
            best = {c[0] / n, c[1] / n, c[2] / n};
        }
    }
    return best;
}

// A sea pixel by day with two states and four channels: map indices 6, 7, 8, 9 at
// positions 1 to 4, all observed at 290 K. R is full (correlated channels) and B has
// an off-diagonal term, so that every inverse matters.
inline HeskPixel::PixelData physical_pixel()
{
    HeskPixel::PixelData p = make_pixel();
    p.Flags = 0;
    p.NState = 2;
    p.SSTb = 290.25f;
    p.TCWVb = 30.5f;
    for (int m = 6; m <= 9; ++m) p.Obs(m) = 290.0f;
    p.H.allocate(2, 4);
    p.B.allocate(2, 2);
    p.R.allocate(4, 4);
    const double h_sst[4] = {0.95, 0.6, 0.9, 0.8};
    const double h_wv[4] = {-0.15, -0.4, -0.25, -0.35};
    const double omb[4] = {0.75, -1.25, 0.5, 1.5};
    for (int k = 1; k <= 4; ++k) {
        p.H(1, k) = h_sst[k - 1];
        p.H(2, k) = h_wv[k - 1];
        p.ObsMinusBkg(k) = omb[k - 1];
    }
    p.B(1, 1) = 0.8;
    p.B(1, 2) = p.B(2, 1) = 0.3;
    p.B(2, 2) = 25.0;
    const double r[4][4] = {{0.30, 0.05, 0.02, 0.01},
                            {0.05, 0.50, 0.04, 0.03},
                            {0.02, 0.04, 0.20, 0.06},
                            {0.01, 0.03, 0.06, 0.25}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) p.R(i, j) = r[i - 1][j - 1];
    return p;
}

// Set a physical method up in r with day and night lists of positions and two states.
inline void init_physical(VOND_RetrieveST::Retrieval& r, const std::string& dir, const std::string& method,
                          const std::vector<int>& day, const std::vector<int>& night)
{
    VOND_RetrieveST::ChannelList d{}, n{}, s{};
    for (std::size_t k = 0; k < day.size(); ++k) d(static_cast<int>(k) + 1) = day[k];
    for (std::size_t k = 0; k < night.size(); ++k) n(static_cast<int>(k) + 1) = night[k];
    s(1) = 1;
    s(2) = 2;
    VOND_RetrieveST::init_st_retrieval(r, dir, method, static_cast<int>(day.size()), d,
                                       static_cast<int>(night.size()), n, 2, s);
}

// Departures of the listed channels as the retrievals form them: single precision,
// re-based on the regression SST held in ST when prior is set.
inline std::vector<double> listed_departures(const HeskPixel::PixelData& p, const std::vector<int>& list, bool prior)
{
    std::vector<double> dy;
    const float D = p.SSTb - p.ST;
    for (int pk : list) {
        const double v = prior ? static_cast<double>(D) * p.H(1, pk) + p.ObsMinusBkg(pk) : p.ObsMinusBkg(pk);
        dy.push_back(static_cast<double>(static_cast<float>(v)));
    }
    return dy;
}

// The listed columns of H as a channels x states matrix.
inline Dense listed_jacobian(const HeskPixel::PixelData& p, const std::vector<int>& list)
{
    Dense k;
    for (int pk : list) k.push_back({p.H(1, pk), p.H(2, pk)});
    return k;
}

}  // namespace vond_test
