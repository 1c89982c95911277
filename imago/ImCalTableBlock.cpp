/*
 * Calibrates lines of the MTST, FY2 and COMS types through lookup tables built from a calibration
 * block, with State carrying work from one line to the next. ini records the unit pair and the
 * stored and delivered sizes. cal reads the block when the area changes (from the area for FY2,
 * and for the others unless a block arrived through CALB), rebuilds tables when the area or band
 * changes, and maps each count through the chosen table. A problem found in the block or in a band
 * table is kept with its area, so each later line of that area is refused with the same reason
 * without another read.
 */
#include "imago/ImCalTableBlock.hpp"

#include "imago/ImCalContract.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImMessages.hpp"

namespace ImCalTableBlock {

namespace {

constexpr std::int32_t kComsFirstByte = 764;     // band 1's values; band b's 4,096 bytes further per band
constexpr std::int32_t kTableBytes = 4 * kCounts;
constexpr std::int32_t kDetWord = 192;           // 0-based word of detector 1's first albedo
constexpr std::int32_t kDetValues = 64;

const char* type_name(Kind kind)
{
    switch (kind) {
    case Kind::Mtst: return "MTST";
    case Kind::Fy2: return "FY2";
    default: return "COMS";
    }
}

// Refuses a line through the calibration contract: zero-filled in the delivered size,
// one error line per area naming the file and the reason.
std::int32_t refuse_line(State& state, Kind kind, const ImAreaFormat::AreaDirectory& idir, std::int32_t nval,
                         std::span<std::uint8_t> ibuf, const std::string& reason)
{
    return ImCalContract::refuse_line(state.refusals, type_name(kind), idir, reason, nval, state.dst, state.dst, ibuf);
}

std::int32_t word_at_byte(const State& state, std::int32_t byte)
{
    std::int32_t w = 0;
    // memcpy lets the read start at any byte offset, aligned or not, within the block.
    std::memcpy(&w, reinterpret_cast<const std::uint8_t*>(state.block.data()) + byte, 4);
    return w;
}

std::int32_t grey_of(double value) { return std::clamp(hesk::nint(value), 0, 255); }

void build_visible(State& state, Kind kind)
{
    using ImByteOrder::lit;
    const std::int32_t w5 = state.block[4];
    // An MTST block whose word 5 holds either literal gets the fixed linear formula; every other
    // MTST block and every FY2 block gets per-detector tables.
    if (kind == Kind::Mtst && (w5 == lit("MVSH") || w5 == lit("HSVM"))) {
        // Linear calibration in single precision; grey held within 0..255.
        for (std::int32_t c = 0; c < kCounts; ++c) {
            const float a = 0.09784946f * static_cast<float>(c) - 0.1f;
            state.alb[c] = hesk::nint(100.0f * a);
            // Example: count 0 gives a = -0.1, so the albedo is nint(-10) and the grey level is 0.
            state.grey[c] = a < 0.0f ? 0 : grey_of(25.5f * std::sqrt(a) + 0.5f);
        }
        state.linear = true;
    } else if (kind == Kind::Coms) {
        for (std::int32_t c = 0; c < kCounts; ++c) {
            const double v = word_at_byte(state, kComsFirstByte + 4 * c);
            state.alb[c] = hesk::nint(v / 100.0);
            // COMS stores one word per count from byte 764 on; the albedo is that value / 100,
            // rounded, and a value of 0 or less gives grey 0.
            state.grey[c] = v > 0.0 ? grey_of(25.5 * std::sqrt(v / 1000.0)) : 0;
        }
        state.linear = true;
    } else {
        for (std::size_t d = 0; d < kDetectors; ++d) {
            for (std::int32_t k = 0; k < kDetValues; ++k) {
                // Detector d's 64 values follow detector 1's from word 192, at 64 words per
                // detector. Each value covers 4 consecutive counts, so value k serves counts 4k to
                // 4k + 3.
                const double a = state.block[static_cast<std::size_t>(kDetWord + kDetValues * static_cast<std::int32_t>(d) + k)] / 10000.0;
                const std::int32_t alb = hesk::nint(100.0 * a);
                const std::int32_t grey = a > 0.0 ? grey_of(25.5 * std::sqrt(a) + 0.5) : grey_of(0.5);
                for (std::int32_t j = 0; j < 4; ++j) {
                    state.det_alb[d][static_cast<std::size_t>(4 * k + j)] = alb;
                    state.det_grey[d][static_cast<std::size_t>(4 * k + j)] = grey;
                }
            }
            // This extra entry is the missing entry to which hold_counts sends out-of-range
            // counts: albedo -1, grey 0.
            state.det_alb[d][kDetCounts] = -1;
            state.det_grey[d][kDetCounts] = 0;
        }
        state.linear = false;
    }
    state.alb[kCounts] = -1;
    state.grey[kCounts] = 0;
}

// Infrared tables of BAND; the reason when the band's table lies outside the block.
const char* build_infrared(State& state, Kind kind, std::int32_t band, std::int32_t source)
{
    const std::int32_t offset = kind == Kind::Coms ? kComsFirstByte + kTableBytes * (band - 1)
                                                   : state.block[static_cast<std::size_t>(3 + 2 * band)];
    // The offset must be word aligned and leave room for a whole table inside the block; otherwise
    // the band is refused with this reason.
    if (offset < 0 || offset % 4 != 0 || offset > kBlockBytes - kTableBytes) return "band table reaches past the block";
    for (std::int32_t c = 0; c < kCounts; ++c) {
        // Block values are thousandths of a kelvin; temp keeps hundredths and rad thousandths,
        // matching the scales 100 and 1000 that opt reports. Example: 273150 gives t = 273.15 and
        // temp 27315.
        const double t = word_at_byte(state, offset + 4 * c) / 1000.0;
        state.temp[c] = hesk::nint(100.0 * t);
        state.rad[c] = hesk::nint(1000.0 * temp_to_rad(kind, t, band, source));
        std::int32_t grey = 0;
        ImCalSupport::gryscl(static_cast<float>(t), grey);
        state.grey[c] = grey;
    }
    state.temp[kCounts] = 0;
    state.rad[kCounts] = 0;
    state.grey[kCounts] = 0;
    return nullptr;
}

// Counts beyond a table's last entry read its missing entry (index LIMIT).
void hold_counts(std::int32_t n, std::int32_t src, std::uint8_t* buf, std::uint32_t limit)
{
    // Counts are read at the stored size. With 1-byte counts, nothing can exceed a limit of 255 or
    // more, so that loop runs only for smaller limits.
    if (src == 2) {
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint16_t v = 0;
            std::memcpy(&v, buf + 2 * i, 2);
            if (v > limit) {
                v = static_cast<std::uint16_t>(limit);
                std::memcpy(buf + 2 * i, &v, 2);
            }
        }
    } else if (src == 4) {
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint32_t v = 0;
            std::memcpy(&v, buf + 4 * i, 4);
            if (v > limit) {
                v = limit;
                std::memcpy(buf + 4 * i, &v, 4);
            }
        }
    } else if (limit < 255) {
        for (std::int32_t i = 0; i < n; ++i)
            if (buf[i] > limit) buf[i] = static_cast<std::uint8_t>(limit);
    }
}

}  // namespace

const PlanckSet& planck_set(Kind kind, std::int32_t source)
{
    // Source 84 has its own MTST set, FY2 sources 35 and 36 each have their own, and every COMS
    // source shares one.
    if (kind == Kind::Mtst) return source == 84 ? kMtst84 : kMtstOther;
    if (kind == Kind::Fy2) return source == 35 ? kFy2Source35 : source == 36 ? kFy2Source36 : kFy2Other;
    return kComs;
}

double temp_to_rad(Kind kind, double t, std::int32_t band, std::int32_t source)
{
    // Only bands 2 to 5 have Planck rows (band 2 is row 0); other bands give radiance 0.
    if (band < 2 || band > 5) return 0.0;
    const PlanckRow& p = planck_set(kind, source)[static_cast<std::size_t>(band - 2)];
    return p.fk1 / (std::exp(p.fk2 / (p.tc1 + p.tc2 * t)) - 1.0);
}

std::int32_t detector(std::span<const std::uint8_t> prefix)
{
    // The detector comes from prefix bytes 6 and 7, which are used only when they agree and bytes
    // 4 and 5 are 0; a short prefix or any other pattern gives detector 1.
    if (prefix.size() < 8 || prefix[4] != 0 || prefix[5] != 0 || prefix[6] != prefix[7]) return 1;
    switch (prefix[6]) {
    case 0xB4: return 2;
    case 0xD8: return 3;
    case 0xFC: return 4;
    default: return 1;
    }
}

std::int32_t ini(State& state, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt)
{
    using ImByteOrder::lit;
    // For MTST and COMS, clearing calb_set means a block handed over through CALB before this ini
    // no longer stops the area's own block from being read at the next area change.
    if (kind != Kind::Fy2) state.calb_set = false;
    const bool unit = cout == lit("TEMP") || cout == lit("RAD ") || cout == lit("RAW ") || cout == lit("ALB ") ||
                      cout == lit("BRIT");
    const auto size_ok = [](std::int32_t b) { return b == 1 || b == 2 || b == 4; };
    // Both sizes must be 1, 2 or 4 bytes; on failure the earlier unit pair and sizes stay in
    // State.
    if (cin != lit("RAW ") || !unit || !size_ok(iopt[0]) || !size_ok(iopt[1])) return -1;
    state.cin = cin;
    state.cout = cout;
    state.src = iopt[0];
    state.dst = iopt[1];
    return 0;
}

std::int32_t cal(State& state, Kind kind, std::span<const std::uint8_t> prefix,
                 const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                 std::span<std::uint8_t> ibuf)
{
    using ImByteOrder::lit;
    if (nval < 1) return 0;
    // cout is 0 until an ini succeeds. The buffer must hold the line at the larger of the stored
    // and delivered sizes, because the line is converted within IBUF.
    if (state.cout == 0 || static_cast<std::int64_t>(nval) * std::max(state.src, state.dst) > static_cast<std::int64_t>(ibuf.size()))
        return refuse_line(state, kind, idir, nval, ibuf, "buffer or set-up unusable");
    if (state.cout == lit("RAW ")) {
        ImByteOrder::mpixel(nval, state.src, state.dst, ibuf.data());
        return 0;
    }
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    if (area != state.block_area) {
        state.block_area = area;
        state.block_problem = nullptr;
        // When a CALB block is set for MTST or COMS, the area is not read and the CALB block stays
        // in use.
        if (kind == Kind::Fy2 || !state.calb_set) {
            if (idir(63) == 0) state.block_problem = "no calibration block";
            else if (ImAreaAccess::araget(idir(33), idir(63), kBlockBytes, state.block.data()) != 0)
                state.block_problem = "calibration block cannot be read in full";
        }
    }
    if (state.block_problem != nullptr) return refuse_line(state, kind, idir, nval, ibuf, state.block_problem);
    if (iband < 1 || iband > 5) return refuse_line(state, kind, idir, nval, ibuf, "band " + std::to_string(iband) + " outside 1 to 5");

    const bool visible = iband == 1;
    const std::int32_t u = state.cout;
    const bool served = visible ? (u == lit("ALB ") || u == lit("BRIT"))
                                : (u == lit("TEMP") || u == lit("RAD ") || u == lit("BRIT"));
    if (!served)
        return refuse_line(state, kind, idir, nval, ibuf,
                           "unit " + ImByteOrder::clit(u) + " not served for band " + std::to_string(iband));

    if (area != state.table_area || iband != state.table_band) {
        state.table_area = area;
        state.table_band = iband;
        state.table_problem = nullptr;
        if (visible) build_visible(state, kind);
        else state.table_problem = build_infrared(state, kind, iband, idir(3));
    }
    if (state.table_problem != nullptr)
        return refuse_line(state, kind, idir, nval, ibuf, "band " + std::to_string(iband) + ": " + state.table_problem);

    std::span<const std::int32_t> table;
    std::uint32_t limit = kCounts;
    if (visible && !state.linear) {
        // Non-linear visible tables are per detector, chosen from the line prefix, with kDetCounts
        // entries plus the missing one.
        const auto d = static_cast<std::size_t>(detector(prefix) - 1);
        table = u == lit("ALB ") ? std::span<const std::int32_t>(state.det_alb[d]) : std::span<const std::int32_t>(state.det_grey[d]);
        limit = kDetCounts;
    } else if (visible) {
        table = u == lit("ALB ") ? std::span<const std::int32_t>(state.alb) : std::span<const std::int32_t>(state.grey);
    } else {
        table = u == lit("TEMP")   ? std::span<const std::int32_t>(state.temp)
                : u == lit("RAD ") ? std::span<const std::int32_t>(state.rad)
                                   : std::span<const std::int32_t>(state.grey);
    }
    // Clipping the counts first keeps every lookup inside the table: a count above the last entry
    // reads the missing entry.
    hold_counts(nval, state.src, ibuf.data(), limit);
    ImCalTables::mpixtb(nval, state.src, state.dst, ibuf.data(), table);
    return 0;
}

std::int32_t opt(State& state, Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout)
{
    using ImByteOrder::lit;
    const bool keys = cfunc == lit("KEYS");
    if (keys || cfunc == lit("INFO")) {
        // IOUT needs 13 words: the count, then up to 4 units, 4 labels and 4 scales.
        if (iin.size() < 4 || iout.size() < 13) return -1;
        // iin[3] is the band. Example: INFO for band 2 gives iout[0] = 4, units RAW, RAD, TEMP,
        // BRIT in words 1-4, labels in 5-8, and scales 1, 1000, 100, 1 in 9-12; KEYS fills only
        // the units.
        const bool vis = iin[3] == 1;
        const std::int32_t n = vis ? 3 : 4;
        iout[0] = n;
        const std::array<const char*, 4> vis_units{"RAW ", "ALB ", "BRIT", ""};
        const std::array<const char*, 4> ir_units{"RAW ", "RAD ", "TEMP", "BRIT"};
        const std::array<const char*, 4> vis_labels{"    ", "  % ", "    ", ""};
        const std::array<const char*, 4> ir_labels{"    ", "MW**", "  K ", "    "};
        const std::array<std::int32_t, 4> vis_scales{1, kind == Kind::Coms ? 10 : 100, 1, 0};
        const std::array<std::int32_t, 4> ir_scales{1, 1000, 100, 1};
        for (std::int32_t k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(k);
            iout[1 + i] = lit(vis ? vis_units[i] : ir_units[i]);
            if (keys) continue;
            iout[static_cast<std::size_t>(1 + n) + i] = lit(vis ? vis_labels[i] : ir_labels[i]);
            iout[static_cast<std::size_t>(1 + 2 * n) + i] = vis ? vis_scales[i] : ir_scales[i];
        }
        return 0;
    }
    if (cfunc == lit("BRKP")) return -3;  // no breakpoint table is kept by these types
    // FY2 does not take CALB and gets -1. Resetting table_area makes the next line rebuild its
    // tables from the copied block.
    if (cfunc == lit("CALB") && kind != Kind::Fy2) {
        if (iin.size() < static_cast<std::size_t>(kBlockWords)) return -1;
        std::copy_n(iin.begin(), kBlockWords, state.block.begin());
        state.calb_set = true;
        state.block_problem = nullptr;
        state.table_area = {};
        state.table_band = kNone;
        return 0;
    }
    return -1;
}

}  // namespace ImCalTableBlock
