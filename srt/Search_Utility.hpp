// Where values lie in a monotonic table of reals. Tables and results are indexed from
// 1: x(k) is x[k - 1] of the span. Nothing is validated: the caller passes a monotonic
// table and bounds inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Search_Utility {

// The j with x(j) < u <= x(j+1) in an ascending table (x(n) > x(1)), or x(j) >= u > x(j+1)
// in a descending one (any other table), searched between xLower (default 1) and
// xUpper (default n). Values beyond the bounds give the bound (lower) or the upper
// bound minus 1; bounds adjacent or crossed give xLower at once.
std::int32_t bisection_search(std::span<const double> x, double u, std::optional<std::int32_t> xLower = std::nullopt,
                              std::optional<std::int32_t> xUpper = std::nullopt);

// bisection_search for each u(i). Both ascending: each search starts no lower than the
// previous result. Both descending: each over the whole table. Otherwise every
// result is -1 (also for a u whose first and last values are equal).
std::vector<std::int32_t> value_locate(std::span<const double> x, std::span<const double> u);

}  // namespace Search_Utility
