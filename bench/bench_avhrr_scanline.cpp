// Cost of one Level 1B scan line: reading its record from the orbit file, parsing,
// navigating and calibrating it into the scan-line store, for a GAC (409 pixels) and a
// LAC (2048 pixels) orbit of the synthetic writer: KLM lines (parse_recordv3) and POD
// lines of VOND-11 (parse_recordv1: satellite zenith angle of every pixel, brightness
// temperatures with the table correction of channels 4 and 5). The store is
// allocated by the first line and never grows; "allocs_per_line" counts what the steady
// state allocates. "/fresh": each line goes to store lines not written before, as in a
// real read, so its cost includes the first touch of the store's memory (page faults);
// "/warm": the line index cycles over 100 store lines already written.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskUnits.hpp"
#include "l1b_writer/L1bWriter.hpp"

// The allocation count of the program's counting allocator (defined once, with the
// chain benchmark).
namespace hesk_test {
inline std::atomic<long> allocations{0};
}

namespace {

namespace L1b = VOND_LoadAVHRRLevel1B;
namespace W = l1b_writer;

constexpr int kOrbitLines = 100;

// A KLM orbit of the given kind, or a POD orbit of VOND-11 when pod is set.
struct Layout {
    bool pod;
    W::Kind klm;
    W::PodKind podKind;
};

void scan_line(benchmark::State& bs, Layout layout)
{
    const std::int32_t window = static_cast<std::int32_t>(bs.range(0));
    std::string dir = (std::filesystem::temp_directory_path() / "bench_l1b.XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        bs.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = dir + "/orbit.l1b";
    if (layout.pod) {
        W::PodOrbit o;
        o.kind = layout.podKind;
        o.spacecraftId = 1;
        o.lines = kOrbitLines;
        W::write_pod_orbit(path, o);
    } else {
        W::Orbit o;
        o.kind = layout.klm;
        o.lines = kOrbitLines;
        o.channel3A = [](int line) { return line % 2 == 0; };
        W::write_orbit(path, o);
    }

    std::ostringstream sink;
    hesk::units::redirect_stdout(&sink);
    L1b::ReaderState state;
    L1b::set_big_little_endian(state);
    hesk::bin::HostStreamReader unit;
    unit.open(path);
    std::int32_t version = 0, recordSize = 0, dataKind = 0, avhrrNumber = 0, headerLines = 0;
    L1b::check_header(unit, version, recordSize, state.little_endian);
    L1b::AvhrrHeaderData header;
    std::int32_t fiveChannel = 0;
    if (layout.pod) {
        L1b::read_data_headerv1(unit, header, dataKind, recordSize, avhrrNumber, fiveChannel, headerLines, state);
        L1b::apply_date_rules(state, avhrrNumber);
    } else {
        L1b::read_data_headerv3(unit, header, dataKind, recordSize, avhrrNumber, headerLines, state);
    }
    L1b::setupscanangles(dataKind, avhrrNumber, state.scanAngles);
    const std::uint64_t firstRecord = unit.position();
    L1b::AvhrrScanData store;
    store.AVHRR_No = avhrrNumber;
    const L1b::AvhrrReadControl rc;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));

    std::int32_t line = 0;
    auto one_line = [&] {
        if (unit.remaining() < record.size()) unit.seek(firstRecord);
        unit.read_bytes(record.data(), record.size());
        line = line % window + 1;
        if (layout.pod)
            L1b::parse_recordv1(header, dataKind, line, recordSize, record, store, rc, 0, fiveChannel, std::nullopt,
                                false, std::nullopt, std::nullopt, state);
        else
            L1b::parse_recordv3(header, dataKind, line, recordSize, record, store, rc, 0, false, std::nullopt,
                                std::nullopt, state);
    };
    for (std::int32_t i = 0; i < std::min(window, 100); ++i) one_line();  // allocates the store, warms the window
    const long a0 = hesk_test::allocations.load();
    std::int64_t lines = 0;
    for (auto _ : bs) {
        one_line();
        ++lines;
    }
    const long allocs = hesk_test::allocations.load() - a0;
    hesk::units::redirect_stdout(nullptr);
    bs.counters["allocs_per_line"] = lines > 0 ? static_cast<double>(allocs) / static_cast<double>(lines) : 0.0;
    bs.SetItemsProcessed(lines);
    benchmark::DoNotOptimize(store.array4(1, 1));
    std::filesystem::remove_all(dir);
}

void BM_L1bScanLineGac(benchmark::State& bs) { scan_line(bs, {false, W::Kind::GAC, W::PodKind::GAC}); }
void BM_L1bScanLineLac(benchmark::State& bs) { scan_line(bs, {false, W::Kind::LAC, W::PodKind::GAC}); }
void BM_L1bPodScanLineGac(benchmark::State& bs) { scan_line(bs, {true, W::Kind::GAC, W::PodKind::GAC}); }
void BM_L1bPodScanLineLac(benchmark::State& bs) { scan_line(bs, {true, W::Kind::GAC, W::PodKind::LAC}); }
BENCHMARK(BM_L1bScanLineGac)->ArgName("lines")->Arg(L1b::kStoreLines)->Arg(100);
BENCHMARK(BM_L1bScanLineLac)->ArgName("lines")->Arg(L1b::kStoreLines)->Arg(100);
BENCHMARK(BM_L1bPodScanLineGac)->ArgName("lines")->Arg(L1b::kStoreLines)->Arg(100);
BENCHMARK(BM_L1bPodScanLineLac)->ArgName("lines")->Arg(L1b::kStoreLines)->Arg(100);

}  // namespace
