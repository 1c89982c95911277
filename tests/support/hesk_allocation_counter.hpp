// Counts every allocation of the test program whose one source file includes this
// header: the program's operator new and delete are replaced by counting forms (the
// nothrow forms too, so the sanitizers pair every allocation). Include it from exactly
// one source file of a program; a test reads hesk_test::allocations before and after
// the code it watches.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace hesk_test {
inline std::atomic<long> allocations{0};

inline void* counted_allocation(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace hesk_test

void* operator new(std::size_t n) { return hesk_test::counted_allocation(n); }
void* operator new[](std::size_t n) { return hesk_test::counted_allocation(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++hesk_test::allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    ++hesk_test::allocations;
    return std::malloc(n ? n : 1);
}
// The counting forms allocate with malloc, so free is the matching release; an optimising
// build that inlines a delete into a new-expression does not see that and would report a
// mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
