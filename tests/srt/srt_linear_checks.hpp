// Checks of the tangent-linear and adjoint twins of the radiative-transfer model.
//
// A Fields is a list of views onto arrays (or single values) of one or more records,
// handled as one long vector: the inputs or the outputs of one linear map. With them:
//   - the dot-product test: y = TL(dx) and x_AD = AD(y_AD) must satisfy
//     <y, y_AD> = <dx, x_AD> to round-off (relative_gap of the two sums);
//   - the central-difference test: TL(dx) against (F(x + h dx) - F(x - h dx)) / 2h,
//     the forward F run on perturbed copies (relative_max_gap of the two vectors);
//   - the consumed adjoints: all_zero() of the adjoint inputs after the adjoint.
// Views keep pointers into the records: build them after the records are allocated and
// do not reallocate the records while the views are used.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/HeskArray.hpp"

namespace srt_linear {

class Fields {
public:
    Fields& add(std::span<double> s)
    {
        parts_.push_back(s);
        return *this;
    }
    Fields& add(double& x) { return add(std::span<double>(&x, 1)); }
    template <typename T, int R>
    Fields& add(hesk::Array<T, R>& a)
    {
        return add(std::span<double>(a.data(), static_cast<std::size_t>(a.size())));
    }
    // n consecutive elements starting at first (a column of a first-index-fastest array).
    Fields& add(double& first, std::size_t n) { return add(std::span<double>(&first, n)); }

    std::size_t size() const
    {
        std::size_t n = 0;
        for (const auto& p : parts_) n += p.size();
        return n;
    }

    std::vector<double> values() const
    {
        std::vector<double> v;
        v.reserve(size());
        for (const auto& p : parts_) v.insert(v.end(), p.begin(), p.end());
        return v;
    }

    void set(const std::vector<double>& v) const
    {
        if (v.size() != size()) throw std::invalid_argument("Fields::set: size mismatch");
        std::size_t i = 0;
        for (const auto& p : parts_)
            for (double& x : p) x = v[i++];
    }

    void zero() const
    {
        for (const auto& p : parts_) std::fill(p.begin(), p.end(), 0.0);
    }

    // Uniform values in [lo, hi].
    void randomize(std::mt19937_64& rng, double lo = -1.0, double hi = 1.0) const
    {
        std::uniform_real_distribution<double> u(lo, hi);
        for (const auto& p : parts_)
            for (double& x : p) x = u(rng);
    }

    // u * |base| with u uniform in [-1, 1]: a perturbation on the scale of each value.
    void randomize_relative(std::mt19937_64& rng, const std::vector<double>& base) const
    {
        if (base.size() != size()) throw std::invalid_argument("Fields::randomize_relative: size mismatch");
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::size_t i = 0;
        for (const auto& p : parts_)
            for (double& x : p) x = u(rng) * std::fabs(base[i++]);
    }

    // The length of every view, in the order they were added.
    std::vector<std::size_t> part_sizes() const
    {
        std::vector<std::size_t> v;
        for (const auto& p : parts_) v.push_back(p.size());
        return v;
    }

    double max_abs() const
    {
        double m = 0.0;
        for (const auto& p : parts_)
            for (const double x : p) m = std::max(m, std::fabs(x));
        return m;
    }
    bool all_zero() const { return max_abs() == 0.0; }

private:
    std::vector<std::span<double>> parts_;
};

inline double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) throw std::invalid_argument("dot: size mismatch");
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// |a - b| relative to the larger magnitude (0 when both are 0).
inline double relative_gap(double a, double b)
{
    const double m = std::max(std::fabs(a), std::fabs(b));
    return m == 0.0 ? 0.0 : std::fabs(a - b) / m;
}

// Largest element difference relative to the largest element of either vector.
inline double relative_max_gap(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) throw std::invalid_argument("relative_max_gap: size mismatch");
    double m = 0.0, d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        m = std::max({m, std::fabs(a[i]), std::fabs(b[i])});
        d = std::max(d, std::fabs(a[i] - b[i]));
    }
    return m == 0.0 ? 0.0 : d / m;
}

// The largest relative_max_gap over the parts of a vector laid out as part_sizes gives:
// each array (or column) is judged on its own scale, so large predictors do not hide
// errors in small ones.
inline double worst_part_gap(const std::vector<std::size_t>& part_sizes, const std::vector<double>& a,
                             const std::vector<double>& b)
{
    if (a.size() != b.size()) throw std::invalid_argument("worst_part_gap: size mismatch");
    double worst = 0.0;
    std::size_t at = 0;
    for (const std::size_t n : part_sizes) {
        if (at + n > a.size()) throw std::invalid_argument("worst_part_gap: parts exceed the vector");
        const std::vector<double> pa(a.begin() + static_cast<std::ptrdiff_t>(at),
                                     a.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::vector<double> pb(b.begin() + static_cast<std::ptrdiff_t>(at),
                                     b.begin() + static_cast<std::ptrdiff_t>(at + n));
        worst = std::max(worst, relative_max_gap(pa, pb));
        at += n;
    }
    return worst;
}

// x + h d, element by element.
inline std::vector<double> step(const std::vector<double>& x, double h, const std::vector<double>& d)
{
    if (x.size() != d.size()) throw std::invalid_argument("step: size mismatch");
    std::vector<double> v(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) v[i] = x[i] + h * d[i];
    return v;
}

// (F(+h) - F(-h)) / 2h for a forward F evaluated at the step it is given.
inline std::vector<double> central_difference(const std::function<std::vector<double>(double)>& F, double h)
{
    const auto plus = F(h);
    const auto minus = F(-h);
    if (plus.size() != minus.size()) throw std::invalid_argument("central_difference: size mismatch");
    std::vector<double> v(plus.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (plus[i] - minus[i]) / (2.0 * h);
    return v;
}

}  // namespace srt_linear
