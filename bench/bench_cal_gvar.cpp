// Cost of GOES (GVAR) calibration: one line of 2,000 two-byte imager counts converted to
// brightness temperature (x10, 2 bytes) through the cached table (per pixel), and one
// full 32,768-entry temperature table build (a new area each time, no block).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imago/ImCalContract.hpp"
#include "imago/kb1gvar.hpp"

namespace {

constexpr std::int32_t kElements = 2000;

ImAreaFormat::AreaDirectory goes_dir(std::int32_t area)
{
    ImAreaFormat::AreaDirectory d;
    for (int i = 1; i <= 64; ++i) d(i) = 0;
    d(3) = 78;
    d(33) = area;
    return d;
}

void start(kb1gvar::State& s)
{
    const std::array<std::int32_t, 5> iopt{2, 2, ImCalContract::kTemp, 1, ImCalContract::unit_word("GVAR")};
    kb1gvar::kb1inigvar(s, ImCalContract::kRaw, ImCalContract::kTemp, iopt);
}

void BM_GvarLineTemperature(benchmark::State& state)
{
    kb1gvar::State s;
    start(s);
    const auto d = goes_dir(5);
    std::vector<std::uint16_t> counts(kElements);
    for (std::int32_t i = 0; i < kElements; ++i) counts[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i % 1024) * 32);
    std::vector<std::uint8_t> buf(kElements * 2);
    std::memcpy(buf.data(), counts.data(), buf.size());
    kb1gvar::kb1calgvar(s, {}, d, kElements, 4, buf);  // builds the table
    for (auto _ : state) {
        std::memcpy(buf.data(), counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1gvar::kb1calgvar(s, {}, d, kElements, 4, buf));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_GvarTableBuild(benchmark::State& state)
{
    kb1gvar::State s;
    start(s);
    std::vector<std::uint8_t> buf(kElements * 2, 0);
    std::int32_t area = 1;
    for (auto _ : state) {
        const auto d = goes_dir(area++);
        benchmark::DoNotOptimize(kb1gvar::kb1calgvar(s, {}, d, kElements, 4, buf));
    }
    state.SetItemsProcessed(state.iterations() * kb1gvar::kTableEntries);
}

}  // namespace

BENCHMARK(BM_GvarLineTemperature);
BENCHMARK(BM_GvarTableBuild);
