// A two-dimensional view of a column-major block of numbers: base pointer, extents and
// strides, 1-based (i, j). Views let a routine hand a sub-block of a matrix to another
// routine without copying; they own nothing.
#pragma once

#include <cstdint>
#include <type_traits>

namespace hesk {

// Element (i, j), 1-based, lies at
// base[(i-1)*s1 + (j-1)*s2]. A view of const T reads only.
template <typename T>
struct MatView {
    T* base = nullptr;
    std::int64_t n1 = 0;  // rows
    std::int64_t n2 = 0;  // columns
    std::int64_t s1 = 1;  // distance between rows
    std::int64_t s2 = 0;  // distance between columns

    MatView() = default;
    MatView(T* b, std::int64_t rows, std::int64_t cols, std::int64_t row_stride, std::int64_t col_stride)
        : base(b), n1(rows), n2(cols), s1(row_stride), s2(col_stride)
    {
    }
    // Contiguous column-major block with leading dimension equal to its rows.
    MatView(T* b, std::int64_t rows, std::int64_t cols) : base(b), n1(rows), n2(cols), s1(1), s2(rows) {}
    // Whole array; a mutable view of a const array is refused at compile time.
    template <typename A>
        requires requires(A& a) { a.data(); a.size(1); }
    MatView(A& a) : base(a.data()), n1(a.size(1)), n2(a.size(2)), s1(1), s2(a.size(1))
    {
    }
    // A mutable view converts to a read-only one.
    template <typename U>
        requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
    MatView(const MatView<U>& o) : base(o.base), n1(o.n1), n2(o.n2), s1(o.s1), s2(o.s2)
    {
    }

    T& operator()(std::int64_t i, std::int64_t j) const { return base[(i - 1) * s1 + (j - 1) * s2]; }
    // Sub-block starting at (i0, j0) with the given extents.
    MatView block(std::int64_t i0, std::int64_t j0, std::int64_t rows, std::int64_t cols) const
    {
        return MatView(base + (i0 - 1) * s1 + (j0 - 1) * s2, rows, cols, s1, s2);
    }
};

}  // namespace hesk
