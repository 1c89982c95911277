/*
 * Locates values in a 1-based monotonic table by bisection, either one value at a time or for a
 * whole list of values.
 */
#include "srt/Search_Utility.hpp"

#include <algorithm>

namespace Search_Utility {

std::int32_t bisection_search(std::span<const double> x, double u, std::optional<std::int32_t> xLower,
                              std::optional<std::int32_t> xUpper)
{
    const auto n = static_cast<std::int32_t>(x.size());
    std::int32_t lower = xLower.value_or(1);
    std::int32_t upper = xUpper.value_or(n);
    if (n == 0) return lower;
    // Direction comes from the two end values only; equal ends are treated as descending.
    const bool ascending = x[static_cast<std::size_t>(n - 1)] > x[0];
    while (upper - lower > 1) {
        const std::int32_t mid = lower + (upper - lower) / 2;
        // Moves lower up when u lies past x(mid) in the table's direction. For example, x =
        // 1,2,3,4 with u = 2.5 narrows 1..4, then 2..4, then 2..3, and returns 2.
        if ((u > x[static_cast<std::size_t>(mid - 1)]) == ascending)
            lower = mid;
        else
            upper = mid;
    }
    return lower;
}

std::vector<std::int32_t> value_locate(std::span<const double> x, std::span<const double> u)
{
    std::vector<std::int32_t> r(u.size(), -1);
    if (x.empty() || u.empty()) return r;
    const double x1 = x.front(), xn = x.back(), u1 = u.front(), um = u.back();
    if (xn > x1 && um > u1) {
        std::int32_t lower = 1;
        for (std::size_t i = 0; i < u.size(); ++i) {
            r[i] = bisection_search(x, u[i], lower);
            // For ascending values the next search may start at this result, clamped to at least
            // 1.
            lower = std::max(r[i], 1);
        }
    } else if (xn < x1 && um < u1) {
        for (std::size_t i = 0; i < u.size(); ++i) r[i] = bisection_search(x, u[i]);
    }
    return r;
}

}  // namespace Search_Utility
