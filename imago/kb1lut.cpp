/*
 * Converts 2-byte counts through one 1,024-word block per area. Init fixes the unit and sizes.
 * Each line call then makes sure the area's block is held, taken from the "CALB" words or read
 * from the area, and that a 65,536-entry table for the current area, band kind and unit exists,
 * and maps the line through that table in place. The block, the table and their keys live in
 * State, so init must come first, and only a change of key rebuilds anything.
 */
#include "imago/kb1lut.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1lut {

namespace {

constexpr std::string_view kLutType = "LUT ";
constexpr std::int32_t kBlockBytes = 4 * kTableWords;
// Value delivered in "REFL" for a band 1 count that has no entry.
constexpr std::int32_t kMissingRefl = -1;

}  // namespace

std::int32_t lut_value(std::span<const std::int32_t, kTableWords> block, std::int32_t code, bool band1,
                       std::int32_t c)
{
    // Only counts 1 to 1,024 index the block, at c - 1; count 0 and the negative counts of the
    // 16-bit read have no entry.
    const bool has_entry = c >= 1 && c <= kTableWords;
    const double e = has_entry ? block[static_cast<std::size_t>(c - 1)] : 0.0;
    if (band1) {
        if (code == kCodeTemp) return 0;
        if (!has_entry) return code == kCodeRefl ? kMissingRefl : 0;
        if (code == kCodeRefl) return static_cast<std::int32_t>(e);
        // Example: entry 4,000 (40 %) gives 4,000 / 100 x 255 / 100 = 102.
        return hesk::nint(e / 100.0 * 255.0 / 100.0);
    }
    if (code == kCodeRefl) return 0;
    // Count 0 is tested before the entry test, so it gives white even though it has no entry.
    if (code == kCodeBrit && c == 0) return 255;
    if (!has_entry) return 0;
    if (code == kCodeTemp) return static_cast<std::int32_t>(e);
    // Example: entry 27,000 (270 K) gives 255 - 90 / 120 x 255 = 63.75, rounded to 64; entries
    // below 18,000 go above 255 and are clamped.
    return std::clamp(hesk::nint(255.0 - (e / 100.0 - 180.0) / 120.0 * 255.0), 0, 255);
}

std::int32_t kb1inilut(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // The supplied table is dropped at every init, including one that is refused.
    s.calb_set = false;
    std::int32_t code = 0;
    if (cout == ImCalContract::kBrit) code = kCodeBrit;
    else if (cout == ImCalContract::kRefl) code = kCodeRefl;
    else if (cout == ImCalContract::kTemp) code = kCodeTemp;
    const std::int32_t dst = iopt[ImCalContract::kOptSpac];
    // Every value is read as a 16-bit count: another stored size would be misread.
    const bool sizes = iopt[ImCalContract::kOptPrec] == 2 && (dst == 1 || dst == 2 || dst == 4);
    // A refused init leaves code and dst as they were.
    if (cin != ImCalContract::kRaw || code == 0 || !sizes) return -1;
    s.code = code;
    s.dst = dst;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1callut(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kLutType, idir, reason, nval, 2, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, 2, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // On a new area, zeroing table_code forces the table to be rebuilt below. The block comes from
    // the "CALB" words or from the area, and a failed read refuses every line until the area
    // changes.
    if (area != s.block_area) {
        s.block_area = area;
        s.table_code = 0;
        s.block_ok = true;
        if (s.calb_set) {
            s.block = s.calb;
        } else {
            std::array<std::uint8_t, kBlockBytes> bytes{};
            s.block_ok = ImCalContract::read_cal_block(idir, kBlockBytes, bytes);
            // The bytes become 4-byte words in host order.
            std::memcpy(s.block.data(), bytes.data(), bytes.size());
        }
    }
    if (!s.block_ok) return refuse("no readable calibration block");
    const bool band1 = iband == 1;
    if (s.table_code != s.code || s.table_band1 != band1 || s.table_area != area) {
        s.table_area = area;
        s.table_band1 = band1;
        s.table_code = s.code;
        // Index u is the 16-bit pattern: the cast to int16 turns 32,768..65,535 into counts
        // -32,768..-1, which have no entry.
        s.table.resize(static_cast<std::size_t>(kEntries));
        for (std::int32_t u = 0; u < kEntries; ++u)
            s.table[static_cast<std::size_t>(u)] = lut_value(s.block, s.code, band1, static_cast<std::int16_t>(u));
    }
    // Each 2-byte count of the line is replaced by its table value, written in dst bytes.
    ImCalTables::mpixtb(nval, 2, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optlut(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    using ImCalContract::unit_word;
    static constexpr std::array<UnitAnswer, 3> kBand1{{{"RAW ", "    ", 1}, {"REFL", "%   ", 100}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 3> kOther{{{"RAW ", "    ", 1}, {"TEMP", "K   ", 100}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == unit_word("INFO");
    // "INFO" takes the band from word 1 and "KEYS" from word 4; band 1 lists "REFL", the others
    // "TEMP"; too short an input gives -1.
    if (info || cfunc == unit_word("KEYS")) {
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        ImCalContract::answer_units(iout, iin[at] == 1 ? kBand1 : kOther, info);
        return 0;
    }
    if (cfunc == unit_word("CALB")) {
        // The supplied words stay until the next init, but they enter the block only when the area
        // changes.
        ImCalContract::supply_block(iin, s.calb, s.calb_set);
        return 0;
    }
    return -1;
}

}  // namespace kb1lut
