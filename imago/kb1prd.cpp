/*
 * Converts brightness-coded product lines to product units through a 256-entry table built from
 * the segment entries of the area's calibration block, and answers unit queries for such areas.
 * kb1iniprd must run first: it picks the conversion code and stores the requested unit. kb1calprd
 * rebuilds the table only when the area key, code or unit differs from the key saved with the
 * table, and keeps any reason the table cannot serve in problem. Otherwise it maps each line
 * through mpixtb. maktabprdkb1 and kb1optprd read the same 8-word entries, the first for segment
 * values and the second for units, labels and scales.
 */
#include "imago/kb1prd.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1prd {

namespace {

constexpr std::string_view kPrdType = "PRD ";
// 128 words of 4 bytes: the 512-byte block the header describes.
constexpr std::int32_t kPrdBlockBytes = 4 * kBlockWords;
constexpr std::size_t kAreaWord = 16;  // input word 17 of "KEYS" and "INFO"
constexpr std::int32_t kLastArea = 9999;

bool empty_entry(std::int32_t ctype)
{
    // Unit code 0 or the missing pattern marks an unused entry; comparing as unsigned matches the
    // pattern bit for bit, whatever its sign as an int32.
    return ctype == 0 || static_cast<std::uint32_t>(ctype) == ImCalSupport::kMissingPattern;
}

// Reads the block of directory IDIR into BLOCK; false when there is none.
bool read_prd_block(const ImAreaFormat::AreaDirectory& idir, std::array<std::int32_t, kBlockWords>& block)
{
    std::array<std::uint8_t, kPrdBlockBytes> bytes{};
    const bool ok = ImCalContract::read_cal_block(idir, kPrdBlockBytes, bytes);
    // The bytes are copied unchanged into the words; callers go by the returned flag, not by the
    // block's contents.
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return ok;
}

}  // namespace

bool maktabprdkb1(std::span<const std::int32_t, kBlockWords> block, std::int32_t unit,
                  std::span<std::int32_t, kEntries> table)
{
    // Set by the first entry of the unit; it decides both the one-time miss fill and the return
    // value.
    bool found = false;
    for (std::int32_t k = 0; k < kSegments; ++k) {
        const auto w = block.subspan(static_cast<std::size_t>(k * kSegmentWords), kSegmentWords);
        if (w[0] != unit || empty_entry(w[0])) continue;
        // Widened to 64 bits so the differences below cannot overflow, even with counts or values
        // near both int32 limits.
        std::int64_t outlo = w[1];
        std::int64_t outhi = w[2];
        std::int64_t inlo = w[3];
        std::int64_t inhi = w[4];
        const std::int32_t miss = w[7];
        // Only the first matching entry's miss fills the table; later entries of the unit
        // overwrite just their own counts, so their miss matters only for a segment with equal
        // ends.
        if (!found) std::fill(table.begin(), table.end(), miss);
        found = true;
        // Both pairs are exchanged together, so the line stays the same: inlo 200, inhi 100, outlo
        // 5, outhi 50 become inlo 100, inhi 200, outlo 50, outhi 5.
        if (inhi < inlo) {
            std::swap(outlo, outhi);
            std::swap(inlo, inhi);
        }
        if (inhi == inlo) {
            // No slope: the segment's one count reads as missing.
            if (inlo >= 0 && inlo < kEntries) table[static_cast<std::size_t>(inlo)] = miss;
            continue;
        }
        // Only the counts 0..255 of the segment have entries; each keeps its value on the line.
        const std::int64_t first = std::max<std::int64_t>(inlo, 0);
        const std::int64_t last = std::min<std::int64_t>(inhi, kEntries - 1);
        for (std::int64_t j = first; j <= last; ++j) {
            // Worked example: inlo 0, inhi 255, outlo 0, outhi 100, j 128: q = 128 x 100 / 255 =
            // 50.196, rounded to 50, plus outlo gives 50. Single precision loses exactness for
            // large spans.
            const float q = static_cast<float>(j - inlo) * static_cast<float>(outhi - outlo) / static_cast<float>(inhi - inlo);
            const std::int64_t v = static_cast<std::int64_t>(hesk::nint(q)) + outlo;
            // Values beyond the int32 range are clamped to its limits instead of wrapping.
            table[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        }
    }
    // On false the table is left as the caller filled it; kb1calprd has zeroed it first.
    return found;
}

std::int32_t kb1iniprd(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // Any output other than "MODB" and "RAW " is taken as a product unit.
    std::int32_t code = kCodeProduct;
    if (cout == ImCalContract::kModb) code = kCodeModb;
    else if (cout == ImCalContract::kRaw) code = kCodeRaw;
    // Only "BRIT" input is accepted; output "BRIT" or an empty unit code is refused with -1.
    if (cin != ImCalContract::kBrit || cout == ImCalContract::kBrit || empty_entry(cout)) return -1;
    // The unit is stored only after keep_init succeeds.
    if (ImCalContract::keep_init(s, code, iopt) != 0) return -1;
    s.unit = cout;
    return 0;
}

std::int32_t kb1calprd(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& /*iband*/, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kPrdType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    // A count of 0 or less converts nothing and leaves the buffer as it is.
    if (nval < 1) return 0;
    // Code 0 means no successful init since the state was made.
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // A new area, or a re-init with another code or unit, invalidates the table.
    if (area != s.table_area || s.code != s.table_code || s.unit != s.table_unit) {
        s.table_area = area;
        s.table_code = s.code;
        s.table_unit = s.unit;
        // Cleared so a reason found for an earlier area does not refuse this one.
        s.problem = nullptr;
        // Zero fill leaves the "MODB" table all 0 and gives product tables a defined start before
        // the segments are written.
        s.table.fill(0);
        if (s.code == kCodeRaw) {
            // Identity table: count n delivers n.
            for (std::int32_t j = 0; j < kEntries; ++j) s.table[static_cast<std::size_t>(j)] = j;
        } else if (s.code == kCodeProduct) {
            std::array<std::int32_t, kBlockWords> block{};
            if (!read_prd_block(idir, block)) s.problem = "no readable calibration block";
            else if (!maktabprdkb1(block, s.unit, s.table)) s.problem = "no segment of the unit asked for";
        }
        // "MODB": no breakpoint table is installed, the table stays 0.
    }
    // The reason stays until the key changes, so every line of that area is refused.
    if (s.problem != nullptr) return refuse(s.problem);
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optprd(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::unit_word;
    const bool info = cfunc == unit_word("INFO");
    if (info || cfunc == unit_word("KEYS")) {
        // An input too short to hold word 17, or an area number outside 1 to 9999, answers -1
        // before any directory is read.
        if (iin.size() <= kAreaWord || iin[kAreaWord] < 1 || iin[kAreaWord] > kLastArea) return -1;
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(iin[kAreaWord], d);
        std::array<std::int32_t, kBlockWords> block{};
        // Units, labels and scales: "RAW " and "BRIT", then each unit of the block once.
        std::vector<std::int32_t> units{ImCalContract::kRaw, ImCalContract::kBrit};
        std::vector<std::int32_t> labels{unit_word("    "), unit_word("    ")};
        std::vector<std::int32_t> scales{1, 1};
        // Without a readable block only "RAW " and "BRIT" are listed.
        if (read_prd_block(d, block)) {
            for (std::int32_t k = 0; k < kSegments; ++k) {
                const auto w = std::span<const std::int32_t>(block).subspan(static_cast<std::size_t>(k * kSegmentWords), kSegmentWords);
                // Empty entries and units already listed, "RAW " and "BRIT" included, are skipped,
                // so each unit appears once, in the order of its first entry.
                if (empty_entry(w[0]) || std::find(units.begin(), units.end(), w[0]) != units.end()) continue;
                units.push_back(w[0]);
                // Label 0 is reported as blanks and scale 0 as 1.
                labels.push_back(w[5] != 0 ? w[5] : unit_word("    "));
                scales.push_back(w[6] != 0 ? w[6] : 1);
            }
        }
        const std::size_t n = units.size();
        // Words past the end of IOUT are dropped, so a short IOUT gets a truncated answer.
        const auto put = [&iout](std::size_t i, std::int32_t v) {
            if (i < iout.size()) iout[i] = v;
        };
        // Layout: word 0 the count n, words 1 to n the units and, for "INFO", n+1 to 2n the labels
        // and 2n+1 to 3n the scales. With one block unit n is 3, the labels are at 4 to 6 and the
        // scales at 7 to 9.
        put(0, static_cast<std::int32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            put(1 + i, units[i]);
            if (!info) continue;
            put(1 + n + i, labels[i]);
            put(1 + 2 * n + i, scales[i]);
        }
        return 0;
    }
    if (cfunc == unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1prd
