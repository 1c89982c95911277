// Cost of reading one line of an AREA file: redara of one band of a 2-byte, 3-band area
// of 2,000 elements per line (6,000 value bytes and a 16-byte prefix per line), lines
// taken in order as an image loader takes them. "pass-through": the stored unit is
// delivered (values moved out of the track cache, nothing converted); "calibrated": the
// same through a calibration slot whose row hands the values back unchanged.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace {

constexpr std::int32_t kArea = 77;
constexpr std::int32_t kLines = 600;
constexpr std::int32_t kElements = 2000;

std::int32_t keep_ini(ImSlotDispatch::WordState&, const std::int32_t&, const std::int32_t&,
                      std::span<const std::int32_t, 5>)
{
    return 0;
}
std::int32_t keep_cal(ImSlotDispatch::WordState&, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory&,
                      const std::int32_t&, const std::int32_t&, std::span<std::uint8_t>)
{
    return 0;
}
std::int32_t keep_opt(ImSlotDispatch::WordState&, const std::int32_t&, std::span<const std::int32_t>,
                      std::span<std::int32_t>)
{
    return 0;
}
constexpr std::array<ImSlotRow::CalRow, 1> kPassThrough = {
    ImSlotRow::calibration_row<ImSlotDispatch::WordState, &keep_ini, &keep_cal, &keep_opt>("VISR")};

// A directory of its own holding the area; IMPATH names it.
class AreaFile {
public:
    AreaFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_area.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(kArea, kLines, kElements, 2, 3);
        im.dir(36) = 99;
        im.doc_bytes = 8;
        im.level_map = {1, 2, 3};
        im.values.resize(static_cast<std::size_t>(kLines) * kElements * 3);
        for (std::size_t i = 0; i < im.values.size(); ++i) im.values[i] = static_cast<std::uint32_t>(i % 4096);
        area_writer::write_file((dir_ / "AREA0077").string(), area_writer::build_area(im));
    }
    ~AreaFile()
    {
        ImProcess::reset_process_state();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

void read_lines(benchmark::State& state, bool calibrated)
{
    const AreaFile file;
    ImProcess::reset_process_state();
    ImSlotDispatch::use_calibration_rows(kPassThrough);
    ImAreaAccess::opnara(kArea);
    if (calibrated) {
        const std::array<std::string_view, 1> names{"UNIT"};
        const std::array<std::int32_t, 1> values{ImByteOrder::lit("TEMP")};
        ImAreaAccess::araopt(kArea, 1, names, values);
    }
    std::vector<std::uint8_t> buf(2 * kElements);
    std::int32_t line = 0;
    std::int32_t band = 1;
    for (auto _ : state) {
        const std::int32_t status = ImAreaAccess::redara(kArea, line, 0, kElements, band, buf);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(buf.data());
        if (++line == kLines) {
            line = 0;
            band = band % 3 + 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["time_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ImAreaAccess::clsara(kArea);
}

void BM_RedaraLinePassThrough(benchmark::State& state) { read_lines(state, false); }
void BM_RedaraLineCalibrated(benchmark::State& state) { read_lines(state, true); }
BENCHMARK(BM_RedaraLinePassThrough);
BENCHMARK(BM_RedaraLineCalibrated);

}  // namespace
