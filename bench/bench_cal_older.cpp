// Cost of calibrating one line of 2,000 counts to temperature, and of one table build,
// for three of the older geostationary types: "AAA " (4,096-entry table per channel and
// unit, applied by stored value / 8), "ABIS" (200,000-entry tables per band) and "GMS "
// (256-entry tables from the GMS-5 block, radiances by Planck). The modules are called
// as a calibration slot calls them, on areas written once to a directory of their own.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "area_writer/AaaCalBlock.hpp"
#include "area_writer/AbisCalBlock.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/GmsCalBlock.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1aaa.hpp"
#include "imago/kb1abis.hpp"
#include "imago/kb1gms.hpp"

namespace {

// Area numbers 91..93 become the files AREA0091..AREA0093 through write().
constexpr std::int32_t kOlderElements = 2000;
constexpr std::int32_t kAaaArea = 91;
constexpr std::int32_t kAbisArea = 92;
constexpr std::int32_t kGmsArea = 93;

// Writes three one-line, 4-element, one-band areas into a new temporary directory and points
// IMPATH at it. It also writes the GMSCAL and SYSKEY.TAB files beside them, and builds shared
// 2-byte counts, 1-byte counts and a line prefix.
class OlderAreas {
public:
    OlderAreas()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_cal_older.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        ::setenv("IMPATH", dir_.c_str(), 1);
        std::vector<area_writer::AaaChannel> channels;
        // Twelve channels numbered 1..12, which all share the same three further values.
        for (std::int32_t c = 1; c <= 12; ++c) channels.push_back({c, 300, 11, 10});
        // The AAA and ABIS areas are written with 2-byte values and the GMS area with 1-byte
        // values; the second argument goes to directory word 3.
        write(kAaaArea, 70, area_writer::aaa_cal_block(32, channels), 2);
        std::array<std::int32_t, 16> scales{};
        scales.fill(40);
        write(kAbisArea, 186, area_writer::abis_cal_block(scales), 2);
        area_writer::GmsBlock gms;
        // Each table falls by 500 per entry, so entry 0 is 320,000 and entry 10 is 315,000.
        for (const char* name : {"5IR1", "5IR2", "5IR3"}) {
            area_writer::GmsTable t{};
            for (std::size_t c = 0; c < t.size(); ++c) t[c] = 320000 - 500 * static_cast<std::int32_t>(c);
            gms.tables.emplace_back(name, t);
        }
        write(kGmsArea, 83, area_writer::gms_cal_block(gms), 1);
        area_writer::write_file(dir_ + "/GMSCAL", area_writer::gms_table_file({}));
        // A 200-word key file that is zero except for the method word, copied in host byte order.
        std::vector<std::uint8_t> syskey(4 * 200, 0);
        const std::int32_t method = 7;  // the block's tables, radiances by Planck
        std::memcpy(syskey.data() + 4 * kb1gms::kMethodWord, &method, 4);
        area_writer::write_file(dir_ + "/SYSKEY.TAB", syskey);
        // Reads the directories only after every file is on disk.
        ImAreaAccess::readd(kAaaArea, aaa_dir);
        ImAreaAccess::readd(kAbisArea, abis_dir);
        ImAreaAccess::readd(kGmsArea, gms_dir);
        // Each stored value is 8 × (200 + (i × 7) % 800); divided by 8, as AAA applies it, this
        // gives 200..999, so i = 1 stores 1,656, which divides to 207.
        counts.resize(kOlderElements * 4);
        for (std::int32_t i = 0; i < kOlderElements; ++i) {
            const auto v = static_cast<std::uint16_t>(8 * (200 + (i * 7) % 800));
            std::memcpy(counts.data() + 2 * i, &v, 2);
            // The 1-byte counts are i × 7 % 256. After the loop, the resize quadruples the length
            // and leaves the added bytes zero.
            bytes.push_back(static_cast<std::uint8_t>(i * 7 % 256));
        }
        bytes.resize(4 * bytes.size());
        // Channels 1..12 named for bands 1..12 in every line prefix.
        std::vector<area_writer::VissrPrefixEntry> entries;
        for (std::int16_t c = 1; c <= 12; ++c) entries.push_back({c, 0, 0, 0});
        prefix = area_writer::vissr_prefix_cal(entries);
    }
    ~OlderAreas()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ImAreaFormat::AreaDirectory aaa_dir;
    ImAreaFormat::AreaDirectory abis_dir;
    ImAreaFormat::AreaDirectory gms_dir;
    std::vector<std::uint8_t> counts;  // 2-byte counts
    std::vector<std::uint8_t> bytes;   // 1-byte counts
    std::vector<std::uint8_t> prefix;

private:
    // Directory word 3 takes source, and the file name is zero-padded to four digits, so n = 91
    // writes "/AREA0091".
    void write(std::int32_t n, std::int32_t source, std::vector<std::int32_t> cal, std::int32_t size)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 4, size, 1);
        im.dir(3) = source;
        im.cal = std::move(cal);
        im.values.assign(4, 100);
        char name[16];
        std::snprintf(name, sizeof name, "/AREA%04d", n);
        area_writer::write_file(dir_ + name, area_writer::build_area(im));
    }
    std::string dir_;
};

// src is 2 for the 2-byte AAA and ABIS areas and 1 for the 1-byte GMS area.
std::array<std::int32_t, 5> options(std::int32_t src) { return {src, 2, ImByteOrder::lit("TEMP"), 1, 0}; }

// Of these benchmarks, only the AAA calls pass the line prefix; band 8 is named in it by channel
// 8.
void BM_CalAaaTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1aaa::State>();
    kb1aaa::kb1iniaaa(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), options(2));
    std::vector<std::uint8_t> buf(areas.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1aaa::kb1calaaa(*s, areas.prefix, areas.aaa_dir, kOlderElements, 8, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kOlderElements);
}
BENCHMARK(BM_CalAaaTempLine);

// Three channels in turn: the two tables never hold the next key, so every call builds.
void BM_CalAaaTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1aaa::State>();
    kb1aaa::kb1iniaaa(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), options(2));
    std::vector<std::uint8_t> buf(8);
    // The band is advanced before each call, so the calls run 3, 4, 2, 3, and so on.
    std::int32_t band = 2;
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        band = band == 4 ? 2 : band + 1;
        benchmark::DoNotOptimize(kb1aaa::kb1calaaa(*s, areas.prefix, areas.aaa_dir, 1, band, buf));
    }
}
BENCHMARK(BM_CalAaaTableBuild);

void BM_CalAbisTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1abis::State>();
    kb1abis::kb1iniabis(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), options(2));
    std::vector<std::uint8_t> buf(areas.counts.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        benchmark::DoNotOptimize(kb1abis::kb1calabis(*s, {}, areas.abis_dir, kOlderElements, 14, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kOlderElements);
}
BENCHMARK(BM_CalAbisTempLine);

// The band alternates: every call builds the 200,000-entry tables.
void BM_CalAbisTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1abis::State>();
    kb1abis::kb1iniabis(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), options(2));
    std::vector<std::uint8_t> buf(8);
    // The band flips before each call, so the first call uses band 14.
    std::int32_t band = 13;
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.counts.data(), buf.size());
        band = band == 13 ? 14 : 13;
        benchmark::DoNotOptimize(kb1abis::kb1calabis(*s, {}, areas.abis_dir, 1, band, buf));
    }
}
// Reported in milliseconds, because each call builds the 200,000-entry tables.
BENCHMARK(BM_CalAbisTableBuild)->Unit(benchmark::kMillisecond);

// Calibrates the 1-byte counts of band 2, refilled into buf on every pass because the call
// rewrites buf in place.
void BM_CalGmsTempLine(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1gms::State>();
    kb1gms::kb1inigms(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("TEMP"), options(1));
    std::vector<std::uint8_t> buf(areas.bytes.size());
    for (auto _ : st) {
        std::memcpy(buf.data(), areas.bytes.data(), buf.size());
        benchmark::DoNotOptimize(kb1gms::kb1calgms(*s, {}, areas.gms_dir, kOlderElements, 2, buf));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kOlderElements);
}
BENCHMARK(BM_CalGmsTempLine);

// The band alternates: every call reads the block's table and makes its radiances.
void BM_CalGmsTableBuild(benchmark::State& st)
{
    ImProcess::reset_process_state();
    OlderAreas areas;
    auto s = std::make_unique<kb1gms::State>();
    // Unlike the line benchmark, the output unit here is "RAD ".
    kb1gms::kb1inigms(*s, ImByteOrder::lit("RAW "), ImByteOrder::lit("RAD "), options(1));
    std::vector<std::uint8_t> buf(8);
    std::int32_t band = 2;
    for (auto _ : st) {
        // Only the 4 bytes the one-element call starts from are copied into the 8-byte buffer.
        std::memcpy(buf.data(), areas.bytes.data(), 4);
        // The flip comes before the call, so the first call uses band 3.
        band = band == 2 ? 3 : 2;
        benchmark::DoNotOptimize(kb1gms::kb1calgms(*s, {}, areas.gms_dir, 1, band, buf));
    }
}
BENCHMARK(BM_CalGmsTableBuild);

}  // namespace
