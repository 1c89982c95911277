// Cost of calibrating one line of 2,000 microwave imager counts ("MI  "): every value is
// computed from the gain and offset of the band in the line's prefix, to temperature and
// to the inverted grey scale, then resized to 2 bytes. The module is called as a
// calibration slot calls it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "area_writer/MiPrefixCal.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1mi.hpp"

namespace {

constexpr std::int32_t kMiElements = 2000;

struct MiLine {
    MiLine()
    {
        for (int i = 1; i <= 64; ++i) dir(i) = 0;
        dir(33) = 1;
        dir(36) = 1;
        prefix.assign(4, 0);
        const auto cal = area_writer::mi_prefix_cal({{1000, 0}, {1250, 700}, {980, -350}});
        prefix.insert(prefix.end(), cal.begin(), cal.end());
        counts.resize(2 * kMiElements);
        for (std::int32_t i = 0; i < kMiElements; ++i) {
            const auto v = static_cast<std::int16_t>(1200 + (i * 7) % 1600);
            std::memcpy(counts.data() + 2 * i, &v, 2);
        }
    }
    ImAreaFormat::AreaDirectory dir;
    std::vector<std::uint8_t> prefix;
    std::vector<std::uint8_t> counts;
};

void calibrate_mi_line(benchmark::State& st, const char* unit)
{
    ImProcess::reset_process_state();
    const MiLine line;
    auto s = std::make_unique<kb1mi::State>();
    const std::array<std::int32_t, 5> iopt{2, 2, ImByteOrder::lit(unit), 1, ImByteOrder::lit("MI  ")};
    kb1mi::kb1inimi(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit(unit), iopt);
    std::vector<std::uint8_t> buf(line.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), line.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1mi::kb1calmi(*s, line.prefix, line.dir, kMiElements, 2, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kMiElements);
}

void BM_CalMiTempLine(benchmark::State& st) { calibrate_mi_line(st, "TEMP"); }
BENCHMARK(BM_CalMiTempLine);

void BM_CalMiBritLine(benchmark::State& st) { calibrate_mi_line(st, "BRIT"); }
BENCHMARK(BM_CalMiBritLine);

}  // namespace
