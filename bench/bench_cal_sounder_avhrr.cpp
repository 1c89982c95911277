// Cost of calibrating one line of 2,000 values for a sounder type and an AVHRR count
// type: "HIRS" (value by value, Planck constants read once per area from the coefficient
// files, the line's coefficients from its prefix as IBM floats) to temperature for one
// channel and for all 20 channels of 100 pixels, and "AVHR" (a 1,024-entry table per
// spacecraft, band and kind, applied by count) to temperature, with the cost of one
// table build.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/AvhrTiroQtirCal.hpp"
#include "area_writer/HirsMsuCal.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1avhr.hpp"
#include "imago/kb1hirs.hpp"

namespace {

constexpr std::int32_t kSounderElements = 2000;

ImAreaFormat::AreaDirectory sounder_directory(std::int32_t area, std::int32_t source, std::int32_t cal_bytes)
{
    ImAreaFormat::AreaDirectory d;
    for (int i = 1; i <= 64; ++i) d(i) = 0;
    d(3) = source;
    d(4) = 126001;
    d(33) = area;
    d(50) = cal_bytes;
    return d;
}

// The HIRS coefficient files of satellite 6 in a directory of their own (IMPATH), a line
// prefix, and lines of counts.
class SounderLines {
public:
    SounderLines()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_cal_sounder.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        area_writer::ConstantsRecord record;
        record.satellite = 6;
        record.words[44] = 0.0625;
        area_writer::write_file(dir_ + "/HIRSCRPF", area_writer::constants_file({record}));
        std::array<double, 100> planck{};
        for (int k = 1; k <= 19; ++k) {
            const double nu = 650.0 + 50.0 * k;
            planck[static_cast<std::size_t>(19 + k)] = 1.191042e-5 * nu * nu * nu;
            planck[static_cast<std::size_t>(39 + k)] = 1.4387752 * nu;
            planck[static_cast<std::size_t>(59 + 2 * k)] = 1.0;
        }
        area_writer::write_file(dir_ + "/HIRSTAUL", area_writer::hirs_taul_file(6, planck));
        std::array<double, 20> intercepts{};
        std::array<double, 20> slopes{};
        intercepts.fill(10.0);
        slopes.fill(0.02);
        hirs_prefix = area_writer::hirs_prefix_cal(intercepts, slopes);
        const area_writer::AvhrBlock ir{-17000, 17500000, 0, 0, 0, 0, 28816, 0};
        avhr_prefix = area_writer::avhr_prefix_cal({ir, ir, ir, ir, ir});
        counts.resize(4 * kSounderElements);
        for (std::int32_t i = 0; i < kSounderElements; ++i) {
            const auto v = static_cast<std::uint16_t>(32 * (100 + (i * 7) % 800));
            std::memcpy(counts.data() + 2 * i, &v, 2);
        }
    }
    ~SounderLines()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::vector<std::uint8_t> hirs_prefix;
    std::vector<std::uint8_t> avhr_prefix;
    std::vector<std::uint8_t> counts;  // 2-byte values

private:
    std::string dir_;
};

std::array<std::int32_t, 5> temp_options() { return {2, 2, ImByteOrder::lit("TEMP"), 1, 0}; }

void hirs_line(benchmark::State& st, std::int32_t nval, std::int32_t band)
{
    ImProcess::reset_process_state();
    SounderLines lines;
    auto s = std::make_unique<kb1hirs::State>();
    kb1hirs::kb1inihirs(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), temp_options());
    const ImAreaFormat::AreaDirectory d = sounder_directory(95, 56, 160);
    std::vector<std::uint8_t> buf(lines.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), lines.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1hirs::kb1calhirs(*s, lines.hirs_prefix, d, nval, band, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kSounderElements);
}

void BM_CalHirsTempLine(benchmark::State& st) { hirs_line(st, kSounderElements, 8); }
BENCHMARK(BM_CalHirsTempLine);

// The band word "ALL ": 20 channels of 100 pixels.
void BM_CalHirsAllChannelsLine(benchmark::State& st) { hirs_line(st, kSounderElements / 20, ImByteOrder::lit("ALL ")); }
BENCHMARK(BM_CalHirsAllChannelsLine);

void BM_CalAvhrTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    SounderLines lines;
    auto s = std::make_unique<kb1avhr::State>();
    kb1avhr::kb1iniavhr(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), temp_options());
    const ImAreaFormat::AreaDirectory d = sounder_directory(96, 64, 160);
    std::vector<std::uint8_t> buf(lines.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), lines.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1avhr::kb1calavhr(*s, lines.avhr_prefix, d, kSounderElements, 4, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kSounderElements);
}
BENCHMARK(BM_CalAvhrTempLine);

// Coefficient words that change on every line: every call builds its table.
void BM_CalAvhrTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    SounderLines lines;
    auto s = std::make_unique<kb1avhr::State>();
    kb1avhr::kb1iniavhr(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), temp_options());
    const ImAreaFormat::AreaDirectory d = sounder_directory(96, 64, 32);
    std::array<std::vector<std::uint8_t>, 2> prefixes{
        area_writer::avhr_prefix_cal({{-17000, 17500000, 0, 0, 0, 0, 28816, 0}}),
        area_writer::avhr_prefix_cal({{-17100, 17500000, 0, 0, 0, 0, 28816, 0}})};
    std::vector<std::uint8_t> buf(8);
    std::size_t k = 0;
    for (auto _ : st) {
        std::memcpy(buf.data(), lines.counts.data(), buf.size());
        k = 1 - k;
        benchmark::DoNotOptimize(kb1avhr::kb1calavhr(*s, prefixes[k], d, 1, 4, buf));
    }
}
BENCHMARK(BM_CalAvhrTableBuild);

}  // namespace
