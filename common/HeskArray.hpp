// N-dimensional array with explicit lower and upper bounds per dimension.
//
// Images, forecast grids, tables and matrices of this system are indexed from 1
// (or from another stated lower bound) with the first index running fastest, as
// an image is stored (element, line). Every such array uses this one template so
// that index arithmetic is written once. Element access is plain arithmetic in
// Release builds; HESK_BOUNDS_CHECK (on in Debug builds) checks every index.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace hesk {

template <typename T, int Rank>
class Array {
    static_assert(Rank >= 1 && Rank <= 7, "rank 1 to 7");

public:
    using value_type = T;
    using Index = std::int64_t;

    Array() = default;

    // Allocate with lower bound 1 in every dimension and the given extents.
    template <typename... E>
    explicit Array(E... extents) { allocate(extents...); }

    // Allocate with lower bound 1 and the given extents; contents are value-initialised (zero).
    template <typename... E>
    void allocate(E... extents)
    {
        static_assert(sizeof...(E) == Rank, "one extent per dimension");
        std::array<Index, Rank> lo;
        lo.fill(1);
        std::array<Index, Rank> hi{static_cast<Index>(extents)...};
        for (int d = 0; d < Rank; ++d) hi[d] = hi[d] - 1 + lo[d];
        allocate_bounds(lo, hi);
    }

    // Allocate with explicit bounds {lo1, hi1, lo2, hi2, ...}.
    void allocate_bounds(const std::array<Index, Rank>& lo, const std::array<Index, Rank>& hi)
    {
        std::size_t n = 1;
        Index stride = 1;
        for (int d = 0; d < Rank; ++d) {
            Index ext = hi[d] - lo[d] + 1;
            if (ext < 0) ext = 0;
            lo_[d] = lo[d];
            ext_[d] = ext;
            stride_[d] = stride;
            stride *= ext;
            n *= static_cast<std::size_t>(ext);
        }
        offset_ = 0;
        for (int d = 0; d < Rank; ++d) offset_ += lo_[d] * stride_[d];
        data_.assign(n, T{});
        allocated_ = true;
    }

    void deallocate()
    {
        std::vector<T>().swap(data_);
        allocated_ = false;
        lo_.fill(1);
        ext_.fill(0);
        stride_.fill(0);
        offset_ = 0;
    }

    bool allocated() const { return allocated_; }

    // Number of elements in dimension dim (1-based, as the description counts dimensions).
    Index size(int dim) const { return ext_[dim - 1]; }
    Index size() const { return static_cast<Index>(data_.size()); }
    Index lbound(int dim) const { return lo_[dim - 1]; }
    Index ubound(int dim) const { return lo_[dim - 1] + ext_[dim - 1] - 1; }

    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    T* begin() { return data_.data(); }
    T* end() { return data_.data() + data_.size(); }
    const T* begin() const { return data_.data(); }
    const T* end() const { return data_.data() + data_.size(); }

    void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }

    template <typename... I>
    T& operator()(I... idx)
    {
        return data_[linear(idx...)];
    }
    template <typename... I>
    const T& operator()(I... idx) const
    {
        return data_[linear(idx...)];
    }

    // Offset of an element from the first one, for callers that walk contiguous runs.
    template <typename... I>
    std::size_t linear(I... idx) const
    {
        static_assert(sizeof...(I) == Rank, "one index per dimension");
        const Index ix[Rank] = {static_cast<Index>(idx)...};
        Index off = -offset_;
        for (int d = 0; d < Rank; ++d) {
#ifdef HESK_BOUNDS_CHECK
            if (!allocated_ || ix[d] < lo_[d] || ix[d] >= lo_[d] + ext_[d]) out_of_bounds(d, ix[d]);
#endif
            off += ix[d] * stride_[d];
        }
        return static_cast<std::size_t>(off);
    }

private:
    [[noreturn]] void out_of_bounds(int d, Index i) const
    {
        throw std::out_of_range("array index " + std::to_string(i) + " outside bounds " +
                                std::to_string(lo_[d]) + ":" + std::to_string(lo_[d] + ext_[d] - 1) +
                                " of dimension " + std::to_string(d + 1) +
                                (allocated_ ? "" : " (array not allocated)"));
    }

    std::vector<T> data_;
    std::array<Index, Rank> lo_{};
    std::array<Index, Rank> ext_{};
    std::array<Index, Rank> stride_{};
    Index offset_ = 0;
    bool allocated_ = false;
};

// Allocate an array, reporting whether the memory could be had instead of throwing.
// An array that could not be allocated is left unallocated.
template <typename T, int Rank, typename... E>
bool try_allocate(Array<T, Rank>& a, E... extents)
{
    try {
        a.allocate(extents...);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    a.deallocate();
    return false;
}

// Fixed-size list indexed from Lo to Hi (the description's "list of n", numbered from 1).
template <typename T, int N, int Lo = 1>
struct List {
    std::array<T, N> v{};
    T& operator()(int i)
    {
#ifdef HESK_BOUNDS_CHECK
        if (i < Lo || i >= Lo + N) throw std::out_of_range("list index " + std::to_string(i));
#endif
        return v[static_cast<std::size_t>(i - Lo)];
    }
    const T& operator()(int i) const
    {
#ifdef HESK_BOUNDS_CHECK
        if (i < Lo || i >= Lo + N) throw std::out_of_range("list index " + std::to_string(i));
#endif
        return v[static_cast<std::size_t>(i - Lo)];
    }
    void fill(const T& x) { v.fill(x); }
    static constexpr int size() { return N; }
    T* data() { return v.data(); }
    const T* data() const { return v.data(); }
};

// Fixed-size two-dimensional table indexed (i, j) from 1, first index fastest.
template <typename T, int N1, int N2>
struct Table2 {
    std::array<T, static_cast<std::size_t>(N1) * N2> v{};
    T& operator()(int i, int j)
    {
#ifdef HESK_BOUNDS_CHECK
        if (i < 1 || i > N1 || j < 1 || j > N2)
            throw std::out_of_range("table index " + std::to_string(i) + "," + std::to_string(j));
#endif
        return v[static_cast<std::size_t>((i - 1) + (j - 1) * N1)];
    }
    const T& operator()(int i, int j) const
    {
#ifdef HESK_BOUNDS_CHECK
        if (i < 1 || i > N1 || j < 1 || j > N2)
            throw std::out_of_range("table index " + std::to_string(i) + "," + std::to_string(j));
#endif
        return v[static_cast<std::size_t>((i - 1) + (j - 1) * N1)];
    }
    void fill(const T& x) { v.fill(x); }
    static constexpr int size(int dim) { return dim == 1 ? N1 : N2; }
};

}  // namespace hesk
