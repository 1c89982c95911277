/*
 * Calibrates lines of VAS counts through tables read from the shared file "VASTBLS". Init turns
 * the stored and delivered unit words into codes and keeps the options. For each line, the code
 * finds the band's entry in the line prefix and maps that entry's offset code to a table offset.
 * The 4,096-entry table is read again only when the band, the offset or the delivered unit differs
 * from the last line's. The table reader makes the file by running a command when the file is
 * missing or unreadable, and lines that cannot be calibrated are refused through the shared
 * contract.
 */
#include "imago/kb1vas.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImStartup.hpp"
#include "imago/kb1aaa.hpp"

namespace kb1vas {

namespace {

constexpr std::string_view kVasType = "VAS ";
constexpr std::string_view kTableFile = "VASTBLS";
constexpr std::int32_t kFirstEntryByte = 12;
constexpr std::int32_t kEntryBytes = 8;
constexpr std::int32_t kSingleBandEntries = 13;

struct Entry {
    bool found = false;
    std::int16_t channel = 0;
    std::int16_t spin = 0;
    std::int16_t offset_code = 0;
    std::int16_t zero = 0;
};

// Reads the four 16-bit values at byte AT in host order. A negative AT, or an entry that would run
// past the end of the prefix, comes back with found false.
Entry entry_at(std::span<const std::uint8_t> prefix, std::int64_t at)
{
    Entry e;
    if (at < 0 || at + kEntryBytes > static_cast<std::int64_t>(prefix.size())) return e;
    std::int16_t v[4];
    std::memcpy(v, prefix.data() + at, sizeof v);
    e = {true, v[0], v[1], v[2], v[3]};
    return e;
}

// The prefix entry of BAND.
Entry find_entry(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    // The base is ndoc (word 49) plus 4 when word 36 is not 0. For example, word 49 = 256 and word
    // 36 = 1 give base 260, so entry 2 starts at 260 + 12 + 8 = 280.
    const std::int64_t base = static_cast<std::int64_t>(idir(49)) + (idir(36) != 0 ? 4 : 0);
    const auto entry = [&](std::int32_t i) { return entry_at(prefix, base + kFirstEntryByte + kEntryBytes * static_cast<std::int64_t>(i - 1)); };
    // A negative ndoc means the prefix holds no entries, so no band is found.
    if (idir(49) < 0) return {};
    // A single-band area scans entries 1 to 13 and stops at the first entry that does not fit in
    // the prefix. Channels outside 1..38 are skipped rather than mapped.
    if (idir(14) < 2) {
        for (std::int32_t i = 1; i <= kSingleBandEntries; ++i) {
            const Entry e = entry(i);
            if (!e.found) break;
            if (e.channel >= 1 && e.channel <= 38 && kb1aaa::channel_band(e.channel) == band) return e;
        }
        return {};
    }
    // In a multi-band area the level map starts word 50 bytes past the base, with one byte per
    // band, and place i holding BAND selects entry i. A negative word 50, or a map that runs past
    // the prefix, ends the search.
    const std::int64_t map = base + idir(50);
    for (std::int32_t i = 1; i <= idir(14); ++i) {
        const std::int64_t at = map + i - 1;
        if (idir(50) < 0 || at >= static_cast<std::int64_t>(prefix.size())) break;
        if (prefix[static_cast<std::size_t>(at)] == band) return entry(i);
    }
    return {};
}

std::int32_t vas_code(std::int32_t unit)
{
    // Only the first three characters decide RAW and RAD, so any word beginning "RAD" gets the
    // radiance code. TEMP and BRIT must match the whole string.
    const std::string u = ImByteOrder::clit(unit);
    const std::string_view three = std::string_view(u).substr(0, 3);
    if (three == "RAW") return kCodeRaw;
    if (three == "RAD") return kCodeRad;
    if (u == "TEMP") return kCodeTemp;
    if (u == "BRIT") return kCodeBrit;
    return 0;
}

// Makes the table file by running its command; false when that failed.
bool make_file(bool failed_when_negative_only)
{
    // When the file is missing (false), any nonzero result counts as failure; when it is
    // unreadable (true), only a negative one does. A failure also sets the process code to 1.
    const std::int32_t r = ImCommands::imskeyin_("VASTBL");
    if (failed_when_negative_only ? r < 0 : r != 0) {
        ImMessages::edest("Cannot create file VASTABL.", 0);
        ImStartup::imcodeset_(1);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t table_word(const std::int32_t& kind, const std::int32_t& band, const std::int32_t& offset) noexcept
{
    // Example: kind 1, band 3 and offset -2 give 540,672 + 2 x 45,056 + 3 x 4,096 = 643,072.
    return kind * kKindWords + (band - 1) * kBandWords + (offset + 5) * kEntries;
}

std::int32_t table_offset(const std::int32_t& code, const std::int32_t& last) noexcept
{
    // Outside 0..15 the last offset is kept. The starting last_offset of -99, like any other
    // negative value, gives 0.
    static constexpr std::array<std::int32_t, 16> kOffsets{0, -1, -2, -3, -4, -5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0};
    if (code >= 0 && code <= 15) return kOffsets[static_cast<std::size_t>(code)];
    return last >= 0 ? last : 0;
}

bool rwtovaskb1(const std::int32_t& kind, const std::int32_t& band, const std::int32_t& offset,
                std::span<std::int32_t, kEntries> table)
{
    // Any result of lwfile other than 1 is treated as a missing file, which is made before the
    // first read.
    if (ImFileNames::lwfile(kTableFile) != 1) {
        ImMessages::sdest("Unable to open file VASTBLS.  Creating file, please wait.", 0);
        if (!make_file(false)) return false;
    }
    const std::int32_t at = table_word(kind, band, offset);
    // A failed read leads to one rebuild and one retry. If that fails, the function returns false
    // and the caller refuses lines until the band, offset or unit changes, because table_read
    // stays false for that key.
    if (ImFileCache::lwi(kTableFile, at, kEntries, table.data()) != 0) {
        ImMessages::sdest("Unreadable file VASTBLS.  Creating file, please wait.", 0);
        if (!make_file(true)) return false;
        if (ImFileCache::lwi(kTableFile, at, kEntries, table.data()) != 0) return false;
    }
    // The file holds big-endian words; each word is turned into host order in place.
    for (std::int32_t& w : table) w = ImByteOrder::big_endian_word(&w);
    return true;
}

std::int32_t kb1inivas(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // Radiance is delivered only into 4-byte values and temperature only into at least 2 bytes.
    // "MODB" shares the grey code. An unknown unit returns -1 and leaves the state untouched.
    const std::int32_t in = vas_code(cin);
    const std::string c = ImByteOrder::clit(cout);
    const std::int32_t dest = iopt[ImCalContract::kOptSpac];
    std::int32_t out = 0;
    if (c.compare(0, 3, "RAD") == 0 && dest == 4) out = kCodeRad;
    else if (c == "TEMP" && dest >= 2) out = kCodeTemp;
    else if (c == "BRIT" || c == "MODB") out = kCodeBrit;
    if (in == 0 || out == 0) return -1;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calvas(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Here the first two saved options serve as the stored and delivered byte sizes.
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kVasType, idir, reason, nval, src, dst, ibuf);
    };
    // An empty line is accepted without touching the buffer.
    if (nval < 1) return 0;
    if (s.in == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (iband < 1 || iband > kBands) return refuse("band " + std::to_string(iband) + " has no tables");
    const Entry e = find_entry(prefix, idir, iband);
    if (!e.found) return refuse("no entry for band " + std::to_string(iband) + " in the line prefix");
    const std::int32_t offset = table_offset(e.offset_code, s.last_offset);
    if (s.in != kCodeRaw) return refuse("stored values are not counts");
    if (src != 2 && src != 4) return refuse("stored values of " + std::to_string(src) + " bytes cannot be calibrated");

    // The table is read again only when the key changes. For example, consecutive band-4 lines
    // with offset code 11 (offset 2) reuse the table, and a following line with code 3 (offset -3)
    // reads a new one.
    if (iband != s.last_band || offset != s.last_offset || s.out != s.last_out) {
        s.last_band = iband;
        s.last_offset = offset;
        s.last_out = s.out;
        // Init never sets out to the raw code, so kind stays within 0..2.
        const std::int32_t kind = s.out - kCodeRad;  // radiance 0, temperature 1, grey 2
        s.table_read = rwtovaskb1(kind, iband, offset, s.table);
    }
    if (!s.table_read) return refuse("the table file VASTBLS can be neither read nor made");
    ImCalTables::mvastb(nval, src, dst, ibuf.data(), s.table, e.zero);
    return 0;
}

std::int32_t kb1optvas(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    // INFO reads the band from input word 1 and KEYS from word 4. Band 13 gets the visible list of
    // raw and grey; every other band gets the infrared list, which adds scaled radiance and
    // temperature.
    static constexpr std::array<UnitAnswer, 2> kVisible{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "WP**", 1000}, {"TEMP", " K  ", 10}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        if (iin[at] == 13) ImCalContract::answer_units(iout, kVisible, info);
        else ImCalContract::answer_units(iout, kInfrared, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1vas
