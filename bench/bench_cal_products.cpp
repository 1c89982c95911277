// Cost of the "WARI" calibration: one build of its 65,536-entry table (radiance and the
// Planck inversion once per possible count) and one line of 2,000 counts converted to
// brightness temperature by look-up. The module is called as a calibration slot calls
// it, on an area written once to a directory of its own.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/WariCalBlock.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1wari.hpp"

namespace {

constexpr std::int32_t kWariElements = 2000;
constexpr std::int32_t kWariArea = 94;

class WariArea {
public:
    WariArea()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_cal_products.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        area_writer::WariRecord r;
        r.error_count = 65535;
        r.outside_count = 65534;
        r.missing = -1;
        r.wavelength = 10.4;
        r.gain = 0.002;
        r.offset = -0.5;
        r.c0 = 0.1;
        r.c1 = 0.999;
        r.c2 = 1e-6;
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(kWariArea, 1, 4, 2, 1);
        im.dir(52) = area_writer::text_word("WARI");
        im.cal = area_writer::wari_cal_block(r);
        im.values.assign(4, 100);
        area_writer::write_file(dir_ + "/AREA0094", area_writer::build_area(im));
        ImAreaAccess::readd(kWariArea, dir);
        counts.resize(2 * kWariElements);
        for (std::int32_t i = 0; i < kWariElements; ++i) {
            const auto v = static_cast<std::uint16_t>(1000 + (i * 37) % 6000);
            std::memcpy(counts.data() + 2 * i, &v, 2);
        }
    }
    ~WariArea()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    WariArea(const WariArea&) = delete;
    WariArea& operator=(const WariArea&) = delete;
    ImAreaFormat::AreaDirectory dir;
    std::vector<std::uint8_t> counts;  // 2-byte counts

private:
    std::string dir_;
};

std::int32_t wari_temperature(kb1wari::State& s)
{
    const std::array<std::int32_t, 5> iopt{2, 2, ImByteOrder::lit("TEMP"), 1, 0};
    return kb1wari::kb1iniwari(s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), iopt);
}

void BM_CalWariTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    WariArea area;
    auto s = std::make_unique<kb1wari::State>();
    wari_temperature(*s);
    std::vector<std::uint8_t> buf(area.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), area.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1wari::kb1calwari(*s, {}, area.dir, kWariElements, 13, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kWariElements);
}
BENCHMARK(BM_CalWariTempLine);

// The band alternates between two infrared bands: every call builds the whole table.
void BM_CalWariTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    WariArea area;
    auto s = std::make_unique<kb1wari::State>();
    wari_temperature(*s);
    std::vector<std::uint8_t> buf(4);
    std::int32_t band = 13;
    for (auto _ : st) {
        std::memcpy(buf.data(), area.counts.data(), buf.size());
        band = band == 13 ? 14 : 13;
        benchmark::DoNotOptimize(kb1wari::kb1calwari(*s, {}, area.dir, 1, band, buf));
    }
    st.SetItemsProcessed(st.iterations() * kb1wari::kEntries);
}
BENCHMARK(BM_CalWariTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
