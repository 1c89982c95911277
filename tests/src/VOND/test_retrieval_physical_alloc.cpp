// The physical retrievals allocate their work matrices once: pixels after the first
// take nothing from the heap. Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "test_retrieval_physical_fixtures.hpp"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace HESK_TEST_FILE {

namespace {

namespace rst = VOND_RetrieveST;

class PhysicalRetrievalHeap : public vond_test::ModuleTest {
protected:
    void TearDown() override
    {
        rst::release_physical_matrices(retrieval_.work);
        ModuleTest::TearDown();
    }
};

TEST_F(PhysicalRetrievalHeap, PixelsAfterTheFirstAllocateNothing)
{
    for (const char* method : {"PHYSICAL", "PHYSICAL_ML", "PHYSICAL_NRM", "PHYSICAL_MTLS"}) {
        SCOPED_TRACE(method);
        vond_test::init_physical(retrieval_, dir_.string(), method, {1, 3, 4}, {4, 2, 3});
        auto p = vond_test::physical_pixel();
        rst::st_retrieval_func(retrieval_, p, 2, false);  // sets the work matrices up

        const long before = g_allocations.load();
        for (int k = 0; k < 50; ++k) {
            p.Flags = 0;
            p.SolZA = (k % 2 == 0) ? 30.0f : 120.0f;   // day and night sets
            p.B(2, 2) = 25.0 + (k % 3);                // a new B now and then
            p.Obs(9) = (k % 7 == 0) ? 150.0f : 290.0f; // and a rejected pixel
            rst::st_retrieval_func(retrieval_, p, 2, false);
        }
        EXPECT_EQ(g_allocations.load() - before, 0);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
