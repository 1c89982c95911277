// N-dimensional array with explicit lower and upper bounds per dimension.
//
// Images, forecast grids, tables and matrices of this system are indexed from 1
// (or from another stated lower bound) with the first index running fastest, as
// an image is stored (element, line). Every such array uses this one template so
// that index arithmetic is written once. Element access is plain arithmetic in
// Release builds; HESK_BOUNDS_CHECK (on in Debug builds) checks every index.
//
// Arrays start zeroed. A store that sizes an array far beyond what it will fill (the
// scan-line store holds thousands of lines it may never read) can ask instead for its
// elements to be left unwritten (allocate_uninitialized): the memory is reserved but
// not touched, so pages never written cost nothing. Such an array's elements have no
// value until the caller writes them.
//
// Sizes come from files: an allocation whose extents, element count or byte count do
// not fit the index and size types is refused like one the memory cannot hold
// (std::bad_alloc; try_allocate reports false), never made with a wrapped count.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// Element access is a few integer operations; in large loop bodies the compiler can
// leave it as a call per element, so optimised builds always inline it. Checked builds
// keep their choice (each access there carries a bounds test).
#if defined(HESK_BOUNDS_CHECK) || !defined(__GNUC__)
#define HESK_ARRAY_INLINE inline
#else
#define HESK_ARRAY_INLINE [[gnu::always_inline]] inline
#endif

namespace hesk {

// How an allocation leaves the elements: value-initialised (zero), or unwritten.
enum class ArrayInit { Zero, Unwritten };

template <typename T, int Rank>
class Array {
    static_assert(Rank >= 1 && Rank <= 7, "rank 1 to 7");

public:
    using value_type = T;
    using Index = std::int64_t;

    Array() = default;

    Array(const Array& o)
        : lo_(o.lo_), ext_(o.ext_), stride_(o.stride_), offset_(o.offset_), allocated_(o.allocated_)
    {
        if (o.data_) {
            data_.reset(new T[o.n_]);
            n_ = o.n_;
            std::copy(o.begin(), o.end(), data_.get());
        }
    }
    Array(Array&& o) noexcept
        : data_(std::move(o.data_)), n_(std::exchange(o.n_, 0)), lo_(o.lo_), ext_(o.ext_), stride_(o.stride_),
          offset_(o.offset_), allocated_(o.allocated_)
    {
        o.deallocate();
    }
    Array& operator=(const Array& o)
    {
        if (this != &o) *this = Array(o);
        return *this;
    }
    Array& operator=(Array&& o) noexcept
    {
        if (this != &o) {
            data_ = std::move(o.data_);
            n_ = std::exchange(o.n_, 0);
            lo_ = o.lo_;
            ext_ = o.ext_;
            stride_ = o.stride_;
            offset_ = o.offset_;
            allocated_ = o.allocated_;
            o.deallocate();
        }
        return *this;
    }
    ~Array() = default;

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
        for (int d = 0; d < Rank; ++d) hi[d] = hi[d] < 1 ? lo[d] - 1 : hi[d] - 1 + lo[d];  // an extent below 1 is empty
        allocate_bounds(lo, hi);
    }

    // Allocate with lower bound 1 and the given extents, leaving the elements unwritten:
    // for trivial element types only, whose every element the caller writes before it
    // reads it.
    template <typename... E>
    void allocate_uninitialized(E... extents)
    {
        static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>,
                      "unwritten elements only for trivial types");
        static_assert(sizeof...(E) == Rank, "one extent per dimension");
        std::array<Index, Rank> lo;
        lo.fill(1);
        std::array<Index, Rank> hi{static_cast<Index>(extents)...};
        for (int d = 0; d < Rank; ++d) hi[d] = hi[d] < 1 ? lo[d] - 1 : hi[d] - 1 + lo[d];  // an extent below 1 is empty
        allocate_bounds(lo, hi, ArrayInit::Unwritten);
    }

    // Allocate with explicit bounds {lo1, hi1, lo2, hi2, ...}; elements zeroed unless
    // init says Unwritten.
    void allocate_bounds(const std::array<Index, Rank>& lo, const std::array<Index, Rank>& hi,
                         ArrayInit init = ArrayInit::Zero)
    {
        // Extents, strides, the offset of the first element and the byte count are
        // formed with overflow checks: sizes that do not fit are refused as an
        // allocation failure (std::bad_array_new_length, a std::bad_alloc) and leave the
        // array unallocated, never allocated with a wrapped, too small count.
        std::array<Index, Rank> ext{};
        std::array<Index, Rank> stride{};
        Index s = 1;
        bool fits = true;
        for (int d = 0; d < Rank; ++d) {
            Index e = 0;
            if (__builtin_sub_overflow(hi[d], lo[d], &e) || __builtin_add_overflow(e, Index{1}, &e)) fits = false;
            if (e < 0) e = 0;
            ext[d] = e;
            stride[d] = s;
            if (__builtin_mul_overflow(s, e, &s)) fits = false;
        }
        Index offset = 0;
        for (int d = 0; d < Rank && fits; ++d) {
            Index term = 0;
            if (__builtin_mul_overflow(lo[d], stride[d], &term) || __builtin_add_overflow(offset, term, &offset))
                fits = false;
        }
        const auto n = static_cast<std::size_t>(s);
        if (fits && n > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T)) fits = false;
        // The old elements go before the new ones are had, so a reallocation never holds both.
        deallocate();
        if (!fits) throw std::bad_array_new_length();
        lo_ = lo;
        ext_ = ext;
        stride_ = stride;
        offset_ = offset;
        if (n > 0) {
            // new T[n] leaves trivial elements unwritten; new T[n]() zeroes them.
            data_.reset(init == ArrayInit::Unwritten ? new T[n] : new T[n]());
            n_ = n;
        }
        allocated_ = true;
    }

    void deallocate()
    {
        data_.reset();
        n_ = 0;
        allocated_ = false;
        lo_.fill(1);
        ext_.fill(0);
        stride_.fill(0);
        offset_ = 0;
    }

    bool allocated() const { return allocated_; }

    // Number of elements in dimension dim (1-based, as the description counts dimensions).
    Index size(int dim) const { return ext_[dim - 1]; }
    Index size() const { return static_cast<Index>(n_); }
    Index lbound(int dim) const { return lo_[dim - 1]; }
    Index ubound(int dim) const { return lo_[dim - 1] + ext_[dim - 1] - 1; }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + n_; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + n_; }

    void fill(const T& v) { std::fill(begin(), end(), v); }

    template <typename... I>
    HESK_ARRAY_INLINE T& operator()(I... idx)
    {
        return data_[linear(idx...)];
    }
    template <typename... I>
    HESK_ARRAY_INLINE const T& operator()(I... idx) const
    {
        return data_[linear(idx...)];
    }

    // Offset of an element from the first one, for callers that walk contiguous runs.
    template <typename... I>
    HESK_ARRAY_INLINE std::size_t linear(I... idx) const
    {
        static_assert(sizeof...(I) == Rank, "one index per dimension");
        const Index ix[Rank] = {static_cast<Index>(idx)...};
        Index off = -offset_;
        // Unrolled, so that an element of a four- or five-dimensional array costs no loop.
#pragma GCC unroll 8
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

    std::unique_ptr<T[]> data_;
    std::size_t n_ = 0;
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

// As try_allocate, leaving the elements unwritten (Array::allocate_uninitialized).
template <typename T, int Rank, typename... E>
bool try_allocate_uninitialized(Array<T, Rank>& a, E... extents)
{
    try {
        a.allocate_uninitialized(extents...);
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
