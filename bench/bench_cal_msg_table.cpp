// Cost of calibrating one line of 2,000 two-byte counts: "MSG " computing each
// temperature directly from its band's coefficients, "MTST" applying its temperature
// table; and of one MTST table build (1,024 temperatures, radiances and greys). The
// modules are called as a calibration slot calls them, on areas written once to a
// directory of their own; lines after the first of a band allocate nothing.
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
#include "area_writer/MsgTableCalBlocks.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTableBlock.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1msg.hpp"

namespace {

// Area numbers 81 and 82 match the files AREA0081 and AREA0082 written below.
constexpr std::int32_t kElements = 2000;
constexpr std::int32_t kMsgArea = 81;
constexpr std::int32_t kMtstArea = 82;

// Writes a one-line, 4-element, 2-byte area for each module into a new temporary directory, points
// IMPATH at it, and reads both directories back for the calibration calls.
class CalAreas {
public:
    CalAreas()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_cal.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        std::vector<area_writer::MsgCoefficients> bands;
        // Band b uses nu = 700 + 30b, so band 9, which the MSG line uses, gets nu = 970. The first
        // two coefficients scale with nu cubed and with nu.
        for (int b = 1; b <= 12; ++b) {
            const double nu = 700.0 + 30.0 * b;
            bands.push_back({1.191042e-5 * nu * nu * nu, 1.4387752 * nu, 0.999, 0.3, 0.2, -2.0});
        }
        area_writer::AreaImage msg;
        msg.dir = area_writer::basic_directory(kMsgArea, 1, 4, 2, 12);
        msg.dir(3) = 52;
        msg.cal = area_writer::msg_cal_block(bands, true);
        msg.values.assign(4 * 12, 500);
        area_writer::write_file(dir_ + "/AREA0081", area_writer::build_area(msg));
        area_writer::AreaImage mtst;
        mtst.dir = area_writer::basic_directory(kMtstArea, 1, 4, 2, 5);
        mtst.dir(3) = 84;
        std::array<area_writer::CountTable, 4> ir{};
        // Each of the 4 infrared tables rises by 140 per count: count 0 gives 180,000 and count
        // 1023 gives 323,220.
        for (std::size_t b = 0; b < 4; ++b)
            for (std::size_t c = 0; c < 1024; ++c) ir[b][c] = 180000 + 140 * static_cast<std::int32_t>(c);
        mtst.cal = area_writer::mtst_cal_block("MVSH", {}, ir);
        mtst.values.assign(4 * 5, 500);
        area_writer::write_file(dir_ + "/AREA0082", area_writer::build_area(mtst));
        // Runs only after both files exist under IMPATH; the directories filled here are the ones
        // each cal call takes.
        ImAreaAccess::readd(kMsgArea, msg_dir);
        ImAreaAccess::readd(kMtstArea, mtst_dir);
        // The buffer holds 4 bytes per element, but only the first 2 × 2,000 bytes get counts; the
        // rest stays zero. The values are 200 + (i × 7) % 800, so i = 1 gives 207 and i = 115
        // gives 205.
        counts.resize(kElements * 4);
        for (std::int32_t i = 0; i < kElements; ++i) {
            const auto v = static_cast<std::uint16_t>(200 + (i * 7) % 800);
            std::memcpy(counts.data() + 2 * i, &v, 2);
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~CalAreas()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ImAreaFormat::AreaDirectory msg_dir;
    ImAreaFormat::AreaDirectory mtst_dir;
    std::vector<std::uint8_t> counts;

private:
    std::string dir_;
};

// Shared by every MSG and MTST call here, with the output unit "TEMP" as its third word.
const std::array<std::int32_t, 5> kIopt{2, 2, ImByteOrder::lit("TEMP"), 1, 0};

// The process state is reset before the areas are written and read, and buf is refilled from the
// counts on each pass, because the call rewrites buf in place.
void BM_CalMsgTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    CalAreas areas;
    kb1msg::State s;
    kb1msg::kb1inimsg(s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), kIopt);
    std::vector<std::uint8_t> buf(areas.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1msg::kb1calmsg(s, {}, areas.msg_dir, kElements, 9, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kElements);
}
BENCHMARK(BM_CalMsgTempLine);

// Band 2 on every call: per the header, the first call builds the band's table and later lines of
// the same band reuse it.
void BM_CalMtstTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    CalAreas areas;
    auto s = std::make_unique<ImCalTableBlock::State>();
    ImCalTableBlock::ini(*s, ImCalTableBlock::Kind::Mtst, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), kIopt);
    std::vector<std::uint8_t> buf(areas.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        benchmark::DoNotOptimize(ImCalTableBlock::cal(*s, ImCalTableBlock::Kind::Mtst, {}, areas.mtst_dir, kElements, 2, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kElements);
}
BENCHMARK(BM_CalMtstTempLine);

// One table build: the band alternates, so every call rebuilds (block read once).
void BM_CalMtstTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    CalAreas areas;
    auto s = std::make_unique<ImCalTableBlock::State>();
    ImCalTableBlock::ini(*s, ImCalTableBlock::Kind::Mtst, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), kIopt);
    // 8 bytes hold one element of the one-element call below.
    std::vector<std::uint8_t> buf(8);
    std::int32_t band = 2;
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        // The band flips before the call, so the first call uses band 3 and the sequence is 3, 2,
        // 3, and so on.
        band = band == 2 ? 3 : 2;
        benchmark::DoNotOptimize(ImCalTableBlock::cal(*s, ImCalTableBlock::Kind::Mtst, {}, areas.mtst_dir, 1, band, buf));
    }
}
BENCHMARK(BM_CalMtstTableBuild);

}  // namespace
