/*
 * Converts cloud-property product lines, one parameter per band, to product values or to display
 * grey values through a 32,768-entry table built from the band's 10-word record in the calibration
 * block. kb1iniprd2 chooses the code from the requested output. kb1calprd2 keys the table on area,
 * band and code, rebuilds it with maktabprd2kb1 only when one of these changes, and keeps any
 * reason for failure in problem. kb1optprd2 reads the same record to answer unit queries. The
 * parameter list and the two predicates below decide how each record's grey scale is drawn.
 */
#include "imago/kb1prd2.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1prd2 {

namespace {

constexpr std::string_view kPrd2Type = "PRD2";
constexpr std::int32_t kPrd2BlockBytes = 4 * kBlockWords;
constexpr std::int32_t kFullBands = 14;  // an area of 14 bands takes its display range from y1, y2
constexpr std::int32_t kGreyLow = 50;
// The display range's ends map to these greys; greys outside the range are delivered as kGreyBelow
// or kGreyAbove.
constexpr std::int32_t kGreyHigh = 250;
constexpr std::int32_t kGreyBelow = 24;
constexpr std::int32_t kGreyAbove = 27;

// Compares a stored word with a 4-character code in the same word form.
bool is(std::int32_t word, std::string_view code) { return word == ImCalContract::unit_word(code); }

bool temperature_parameter(std::int32_t c)
{
    // For these parameters the grey scale runs the other way: y1d gives grey 250 and y2d gives 50.
    return is(c, "T3.9") || is(c, "T3.7") || is(c, "T-11") || is(c, "T-12") || is(c, "T-13") || is(c, "T6.5");
}

bool square_root_parameter(std::int32_t c, std::int32_t band)
{
    // The band number matters only for the three height codes; the other three parameters take the
    // square root on any band.
    return is(c, "TAU ") || is(c, "IWP ") || is(c, "MONL") || (is(c, "ZBOT") && (band == 23 || band == 29)) ||
           (is(c, "ZFRL") && band == 28) || (is(c, "ZTOP") && band == 30);
}

// Clamps to int32, so a large scale times a missing code cannot wrap.
std::int32_t held(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Reads the block of directory IDIR into BLOCK; false when there is none.
bool read_prd2_block(const ImAreaFormat::AreaDirectory& idir, std::array<std::int32_t, kBlockWords>& block)
{
    std::array<std::uint8_t, kPrd2BlockBytes> bytes{};
    const bool ok = ImCalContract::read_cal_block(idir, kPrd2BlockBytes, bytes);
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return ok;
}

// Labels stored with their characters reversed are handed back in reading order.
std::int32_t label_word(std::int32_t stored)
{
    // Each listed label is compared as stored and, on a match, handed back with its characters
    // reversed; any other word passes unchanged.
    for (const std::string_view r : {"2-mW", "  mu", "  mk", "  bm", "2-mg", " tfK"}) {
        if (stored != ImCalContract::unit_word(r)) continue;
        const std::string turned(r.rbegin(), r.rend());
        return ImCalContract::unit_word(turned);
    }
    return stored;
}

}  // namespace

bool parameter_code(std::int32_t word)
{
    // Linear search over the 45 codes.
    return std::any_of(kParameters.begin(), kParameters.end(), [word](std::string_view p) { return is(word, p); });
}

bool maktabprd2kb1(std::span<const std::int32_t, kRecordWords> rec, std::int32_t band, std::int32_t nbands,
                   std::int32_t code, std::vector<std::int32_t>& table)
{
    // Resized and zeroed on each build, so counts not written below read 0.
    table.assign(static_cast<std::size_t>(kEntries), 0);
    const std::int32_t c1 = rec[0];
    // A record without a parameter code gives false with the table all zero.
    if (!parameter_code(c1)) return false;
    const std::int32_t x1 = rec[1];
    const auto x1f = static_cast<float>(rec[1]);
    const auto x2f = static_cast<float>(rec[2]);
    const auto y1 = static_cast<float>(rec[3]);
    const auto y2 = static_cast<float>(rec[4]);
    const std::int64_t iscal = rec[6];
    const std::int64_t imiss = rec[7];
    const bool full = nbands == kFullBands;
    const float y1d = full ? y1 : static_cast<float>(rec[8]);
    const float y2d = full ? y2 : static_cast<float>(rec[9]);
    const bool temp = temperature_parameter(c1);
    const float x1b = temp ? kGreyHigh : kGreyLow;
    const float x2b = temp ? kGreyLow : kGreyHigh;
    const bool root = square_root_parameter(c1, band);
    // s and bb define the display line y = s g + bb (or s g² + bb for root parameters). Example:
    // linear, y1d 0, y2d 100: s = 100 / (250 - 50) = 0.5 and bb = 100 - 0.5 x 250 = -25.
    const float s = root ? (y2d - y1d) / (x2b * x2b - x1b * x1b) : (y2d - y1d) / (x2b - x1b);
    const float bb = root ? y2d - s * x2b * x2b : y2d - s * x2b;

    if (full) {
        // Fourteen bands: counts 0 and 1 get scale times the missing code for products, greys 0
        // and 30 otherwise.
        table[0] = code == kCodeProduct ? held(iscal * imiss) : 0;
        table[1] = code == kCodeProduct ? held(iscal * imiss) : 30;
    } else {
        static constexpr std::array<std::int32_t, 4> kProductPresets{-9, -8, -7, -6};
        static constexpr std::array<std::int32_t, 4> kGreyPresets{39, 36, 33, 30};
        // Other areas: presets for counts 0 to 3. Counts from max(x1, 0) on are overwritten below,
        // so an x1 of 3 or less keeps only the presets below it.
        for (std::size_t i = 0; i < 4; ++i)
            table[i] = code == kCodeProduct ? held(kProductPresets[i] * iscal) : kGreyPresets[i];
    }
    // Counts below 0 have no entry: the range starts at count 0.
    const std::int32_t first = std::max(x1, 0);
    if (x2f == x1f) {
        // No slope: the range's counts read as missing.
        for (std::int32_t x = first; x < kEntries; ++x) table[static_cast<std::size_t>(x)] = 0;
        return true;
    }
    // Example: x1 10, x2 110, y1 0, y2 1000 give m 10 and b0 -100, so count 10 gives 0. The line
    // continues past x2 up to count 32,767.
    const float m = (y2 - y1) / (x2f - x1f);
    const float b0 = y2 - x2f * m;
    for (std::int32_t x = first; x < kEntries; ++x) {
        const float y = static_cast<float>(x) * m + b0;
        if (code == kCodeProduct) {
            table[static_cast<std::size_t>(x)] = hesk::nint(y);
            continue;
        }
        // Inverts the display line; with the example above, y 50 gives q = (50 + 25) / 0.5 = 150.
        const float q = (y - bb) / s;
        // Below the display range's low end the square root has no value: darkest.
        const float g = root ? std::sqrt(std::max(q, 0.0f)) : q;
        std::int32_t grey = hesk::nint(g);
        // A NaN result reads as below the range, like greys under 50.
        if (std::isnan(g) || grey < kGreyLow) grey = kGreyBelow;
        else if (grey > kGreyHigh) grey = kGreyAbove;
        table[static_cast<std::size_t>(x)] = grey;
    }
    return true;
}

std::int32_t kb1iniprd2(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    std::int32_t code = 0;
    // Any other input or output leaves code 0 for keep_init.
    if (cout == ImCalContract::kBrit) code = kCodeBrit;
    else if (parameter_code(cout)) code = kCodeProduct;
    return ImCalContract::keep_init(s, cin == ImCalContract::kRaw ? code : 0, iopt);
}

std::int32_t kb1calprd2(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kPrd2Type, idir, reason, nval, s.src, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The band is part of the key because each band has its own record.
    if (area != s.table_area || iband != s.table_band || s.code != s.table_code) {
        s.table_area = area;
        s.table_band = iband;
        s.table_code = s.code;
        s.problem = nullptr;
        std::array<std::int32_t, kBlockWords> block{};
        // Checked before reading, so a band outside 1 to 35 never selects a record beyond the 350
        // words.
        if (iband < 1 || iband > kBands) {
            s.problem = "band outside 1 to 35";
        } else if (!read_prd2_block(idir, block)) {
            s.problem = "no readable calibration block";
        } else {
            // Band b's record starts at word 10 (b - 1), counted from 0; band 3 takes words 20 to
            // 29.
            const auto rec = std::span<const std::int32_t, kBlockWords>(block).subspan(
                static_cast<std::size_t>((iband - 1) * kRecordWords)).first<kRecordWords>();
            // Directory word 14, the area's band count, decides whether y1 and y2 or the record's
            // display pair set the grey scale.
            if (!maktabprd2kb1(rec, iband, idir(14), s.code, s.table)) s.problem = "band without a parameter code";
        }
    }
    // The refusal names the band, e.g. "band without a parameter code (band 7)".
    if (s.problem != nullptr) return refuse(s.problem + std::string(" (band ") + std::to_string(iband) + ")");
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optprd2(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    constexpr std::int32_t kOtherRequest = 1;
    constexpr std::size_t kBandWord = 3;
    constexpr std::size_t kAreaWord = 16;
    constexpr std::int32_t kLastArea = 9999;
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    // Requests other than "KEYS" and "INFO" answer 1.
    if (!info && cfunc != ImCalContract::unit_word("KEYS")) return kOtherRequest;
    if (iin.size() <= kAreaWord || iin[kAreaWord] < 1 || iin[kAreaWord] > kLastArea) return -1;
    // Input word 4 names the band; a band outside 1 to 35 answers -1.
    const std::int32_t band = iin[kBandWord];
    if (band < 1 || band > kBands) return -1;
    ImAreaFormat::AreaDirectory d;
    ImAreaAccess::readd(iin[kAreaWord], d);
    std::array<std::int32_t, kBlockWords> block{};
    read_prd2_block(d, block);
    const std::size_t at = static_cast<std::size_t>((band - 1) * kRecordWords);
    const std::int32_t blank = ImCalContract::unit_word("    ");
    // Layout: count 3; units "RAW ", the band's parameter code, "BRIT"; labels blank, the band's
    // label, blank; scales 1, the band's scale, 1. "KEYS" returns only the first 4 words.
    const std::array<std::int32_t, 10> answer{3, ImCalContract::kRaw, block[at], ImCalContract::kBrit,
                                              blank, label_word(block[at + 5]), blank, 1, block[at + 6], 1};
    // Cut to IOUT's size, so a short IOUT gets a truncated answer.
    const std::size_t n = std::min(iout.size(), info ? answer.size() : std::size_t{4});
    std::copy_n(answer.begin(), n, iout.begin());
    return 0;
}

}  // namespace kb1prd2
