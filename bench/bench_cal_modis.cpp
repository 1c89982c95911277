// Cost of "MODS" calibration: one line of 2,000 two-byte values through the table of its
// band and unit, as a calibration slot calls the module on an area written once to a
// directory of its own; and one build of the 65,535-entry table for a reflective unit,
// for temperature (a logarithm per entry) and for radiance in wavenumber units (a
// logarithm and an exponential per entry).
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
#include "area_writer/ModsCalBlock.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1mods.hpp"

namespace {

constexpr std::int32_t kModsElements = 2000;
constexpr std::int32_t kModsArea = 83;

// An area of bands 1..36 of Terra, radiance 0.0008 per count above 1,000.
class ModsArea {
public:
    ModsArea()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_mods.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(kModsArea, 1, 4, 2, 32);
        im.dir(3) = kb1mods::kTerra;
        im.cal = area_writer::mods_cal_block(
            std::vector<area_writer::ModsBandCoefficients>(32, {0.0008f, 1000.0f, 0.00005f, 300.0f, 0.5f, 200.0f}));
        im.values.assign(4 * 32, 500);
        area_writer::write_file(dir_ + "/AREA0083", area_writer::build_area(im));
        ImAreaAccess::readd(kModsArea, dir);
        counts.resize(kModsElements * 4);
        for (std::int32_t i = 0; i < kModsElements; ++i) {
            const auto v = static_cast<std::uint16_t>(1500 + (i * 37) % 20000);
            std::memcpy(counts.data() + 2 * i, &v, 2);
        }
    }
    ~ModsArea()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ImAreaFormat::AreaDirectory dir;
    std::vector<std::uint8_t> counts;

private:
    std::string dir_;
};

void BM_CalModsTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    ModsArea area;
    auto s = std::make_unique<kb1mods::State>();
    const std::array<std::int32_t, 5> iopt{2, 2, ImByteOrder::lit("TEMP"), 1, 0};
    kb1mods::kb1inimods(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), iopt);
    std::vector<std::uint8_t> buf(area.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), area.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1mods::kb1calmods(*s, {}, area.dir, kModsElements, 31, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kModsElements);
}
BENCHMARK(BM_CalModsTempLine);

// One table build of 65,535 entries; the argument is the output unit number.
void BM_CalModsTableBuild(benchmark::State& st)
{
    const auto out = static_cast<std::int32_t>(st.range(0));
    const std::int32_t band = out == kb1mods::kRef ? 1 : 31;
    const kb1mods::Coefficients c{0.0008f, 1000.0f, 0.00005f, 300.0f, 0.5f, 200.0f};
    auto table = std::make_unique<kb1mods::Table>();
    for (auto _ : st) {
        benchmark::DoNotOptimize(kb1mods::build_table(out, band, kb1mods::kTerra, c, *table));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kb1mods::kEntries);
}
BENCHMARK(BM_CalModsTableBuild)->Arg(kb1mods::kRef)->Arg(kb1mods::kTemp)->Arg(kb1mods::kRad);

}  // namespace
