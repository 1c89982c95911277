/*
 * Builds and applies 256-entry tables that turn radar level numbers or grey values into product
 * units. radar_ini keeps the conversion code that conversion_code derives from the unit pair.
 * radar_cal rebuilds s.table only when the area, band, date or code changes. It reads the area's
 * "INFO" levels through read_levels and fills the table with maktabnexrkb1, which takes its
 * per-band rules from the FamilyRow chosen by family_of. Pixels are then mapped through the table
 * by mpixtb, and radar_opt answers unit queries from the same rows.
 */
#include "imago/kb1nexr.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAux.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImStartup.hpp"

namespace kb1nexr {

namespace {

// Word 36 holds the level count; read_levels takes the offset and scale from the two words after
// it, at indexes 36 and 37.
constexpr std::int32_t kLevelCountWord = 36;

// Family None marks a band with no table, so its values always come out 0.
enum class Family { Tops, Rain, H2o, Vel, Srmv, Dba, Dzd, Dpr, Dcc, Dkd, Hc, Daa, None, Refl };

// How a family's converted values and flags come out, and what it says of itself.
struct FamilyRow {
    Family family;
    std::string_view unit;   // product unit ("KEYS", "INFO")
    std::string_view label;  // its label and scale ("INFO")
    std::int32_t scale;
    std::array<std::int32_t, 2> codes;  // product codes from "RAW " (0: none)
    // The physical value is multiplied by this factor and then truncated.
    float factor;
    bool flags_scaled;  // flags delivered times the factor, else as they are
    bool from_brit;     // values from "BRIT" and "RAW " from "BRIT" (else 0)
};

// clang-format off
constexpr FamilyRow kTops{Family::Tops, "TOPS", "K FT", 1, {4, 0}, 1.0f, false, true};
// Rain flags are scaled by 100 as well, and rain from "BRIT" is 100 L.
constexpr FamilyRow kRain{Family::Rain, "RAIN", "IN  ", 100, {5, 0}, 100.0f, true, true};
constexpr FamilyRow kH2o{Family::H2o, "H2O ", "MM  ", 100, {6, 0}, 100.0f, false, true};
// NIDS band 8 carries no factor.
constexpr FamilyRow kH2oNids{Family::H2o, "H2O ", "MM  ", 1, {6, 0}, 1.0f, false, true};
constexpr FamilyRow kVel{Family::Vel, "VEL ", "KT  ", 1, {7, 0}, 1.0f, false, false};
// The entries are indexed by band - 10 and are reached only for NEXR bands 10 to 17.
constexpr std::array<FamilyRow, 8> kDualPol{{
    {Family::Srmv, "SRMV", "KT  ", 1, {9, 0}, 1.0f, false, false},    // band 10
    {Family::Dba, "DBA ", "DBA ", 10, {10, 16}, 10.0f, false, false},  // band 11
    {Family::Dzd, "DZD ", "DB  ", 10, {11, 0}, 10.0f, true, false},    // band 12
    {Family::Dpr, "DPR ", "INHR", 1, {17, 0}, 1.0f, false, false},     // band 13
    {Family::Dcc, "DCC ", "CCOF", 100, {12, 0}, 100.0f, false, false}, // band 14
    {Family::Dkd, "DKD ", "DGKM", 10, {13, 0}, 10.0f, false, false},   // band 15
    {Family::Hc, "HC  ", "CLAS", 1, {14, 0}, 1.0f, false, false},      // band 16
    {Family::Daa, "DAA ", "IN  ", 100, {16, 0}, 100.0f, false, false}, // band 17
}};
// Band 18 for NEXR: radar_cal skips reading the levels for it, and maktabnexrkb1 leaves its table
// at 0.
constexpr FamilyRow kMl{Family::None, "ML  ", "    ", 1, {0, 0}, 1.0f, false, false};
// Reflectivity offers two product codes, "VIP " and "ECHO".
constexpr FamilyRow kRefl{Family::Refl, "ECHO", "dBZ ", 10, {kCodeVip, kCodeEcho}, 10.0f, true, true};
constexpr FamilyRow kReflNids{Family::Refl, "ECHO", "dBZ ", 1, {kCodeVip, kCodeEcho}, 1.0f, false, true};
// clang-format on

const FamilyRow& family_of(Radar radar, std::int32_t band)
{
    // The band tests run first, and any band they do not match, including 0 or negatives, counts
    // as reflectivity.
    const bool nids = radar == Radar::Nids;
    if (band == 4) return kTops;
    if (band >= 5 && band <= 7) return kRain;
    if (band == 8) return nids ? kH2oNids : kH2o;
    if (band == 9) return kVel;
    // NIDS skips this and the next test, so its bands 10 to 18 fall through to reflectivity.
    if (!nids && band >= 10 && band <= 17) return kDualPol[static_cast<std::size_t>(band - 10)];
    if (!nids && band == 18) return kMl;
    return nids ? kReflNids : kRefl;
}

// Clamps a 64-bit product into the int32 range so that a scaled flag cannot wrap.
std::int32_t held(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// The table value of coded value L for product code CODE of family ROW.
std::int32_t level_value(const FamilyRow& row, std::int32_t code, std::int32_t l, const Levels& levels)
{
    // A coded value at or below -9996 is a flag. Otherwise L / scale + offset is the physical
    // value in float; for example L = 200, scale 10 and offset -32 give -12.
    const bool flag = l <= kFlag;
    const float phys = static_cast<float>(l) / levels.scale + levels.offset;
    // VIP works from the truncated dBZ. A flag passes its raw value, which lies below every
    // threshold and so gives VIP level 0.
    if (row.family == Family::Refl && code == kCodeVip) return vip_level(flag ? l : hesk::trunc_int(phys));
    // Flags are multiplied by the factor only for families marked flags_scaled (rain, "DZD " and
    // NEXR reflectivity); all other flags are kept as stored.
    if (flag) return row.flags_scaled ? held(static_cast<std::int64_t>(l) * static_cast<std::int64_t>(row.factor)) : l;
    return hesk::trunc_int(phys * row.factor);
}

// The table value from "BRIT" of coded value L for code CODE (from "RAW " plus 50).
std::int32_t brit_value(const FamilyRow& row, std::int32_t code, std::int32_t l)
{
    // Families not marked from_brit give 0 for every grey value.
    if (!row.from_brit) return 0;
    // Rain from "BRIT" is the coded value times 100, clamped.
    if (row.family == Family::Rain) return held(100LL * l);
    // Code 51 ("VIP " from "BRIT") takes the VIP level of the coded value itself, with no offset
    // or scale applied.
    if (row.family == Family::Refl && code == kCodeVip + kFromBrit) return vip_level(l);
    return l;
}

// The unit codes of the pairs offered: index k of the list is code k + 1 from "RAW ".
constexpr std::array<std::string_view, 17> kNexrUnits = {"VIP ", "ECHO", "BRIT", "TOPS", "RAIN", "H2O ",
                                                         "VEL ", "MODB", "SRMV", "DBA ", "DZD ", "DCC ",
                                                         "DKD ", "HC  ", "",     "DAA ", "DPR "};
// NIDS searches only the first eight units, "VIP " to "MODB".
constexpr std::int32_t kNidsLastCode = 8;

// Writes the error line and exits with status 1; it never returns to its caller.
[[noreturn]] void end_run(const std::string& text)
{
    ImMessages::edest(text, 0);
    ImStartup::m0exit(1);
}

}  // namespace

std::int32_t vip_level(std::int32_t d)
{
    // Counts the thresholds strictly below D, so D = 42 gives 3 and D = 0 gives 0.
    static constexpr std::array<std::int32_t, 6> kVip{0, 30, 40, 45, 50, 55};
    return static_cast<std::int32_t>(std::count_if(kVip.begin(), kVip.end(), [d](std::int32_t t) { return t < d; }));
}

std::int32_t conversion_code(Radar radar, std::int32_t cin, std::int32_t cout)
{
    const std::int32_t last = radar == Radar::Nids ? kNidsLastCode : static_cast<std::int32_t>(kNexrUnits.size());
    const bool raw = cin == ImCalContract::kRaw;
    // Only "RAW " or "BRIT" can be the input unit; any other input gives code 0.
    if (!raw && cin != ImCalContract::kBrit) return 0;
    // "RAW " from "BRIT" has its own code, 53, and is decided before the unit search.
    if (!raw && cout == ImCalContract::kRaw) return kCodeRaw;
    std::int32_t code = 0;
    // The unit words are distinct, so at most one k matches and the loop keeps that one.
    for (std::int32_t k = 1; k <= last; ++k)
        if (!kNexrUnits[static_cast<std::size_t>(k - 1)].empty() && cout == ImCalContract::unit_word(kNexrUnits[static_cast<std::size_t>(k - 1)]))
            code = k;
    // For NEXR only, "DHC " and "HHC " are taken as the "HC  " product, code 14.
    if (radar == Radar::Nexr && (cout == ImCalContract::unit_word("DHC ") || cout == ImCalContract::unit_word("HHC ")))
        code = 14;
    // "BRIT" to "BRIT" is not offered; unknown output units are refused here too.
    if (code == 0 || (!raw && code == kCodeBrit)) return 0;
    // For example, "RAW " to "ECHO" gives 2 and "BRIT" to "ECHO" gives 52.
    return raw ? code : code + kFromBrit;
}

void maktabnexrkb1(Radar radar, std::int32_t band, std::int32_t code, const Levels& levels,
                   std::span<std::int32_t, kEntries> table)
{
    // Zeroing first means every refused case and every unfilled entry delivers 0.
    std::fill(table.begin(), table.end(), 0);
    const FamilyRow& row = family_of(radar, band);
    const std::int32_t n = levels.n;
    // An unusable level count, or too few coded values, leaves the all-zero table in place.
    if (row.family == Family::None || n < 1 || n > kEntries || static_cast<std::int32_t>(levels.coded.size()) < n) return;
    const auto coded = [&levels](std::int32_t k) { return levels.coded[static_cast<std::size_t>(k - 1)]; };
    const auto is_product = [&row](std::int32_t c) { return c != 0 && (c == row.codes[0] || c == row.codes[1]); };
    if (code == kCodeBrit) {
        // Level k (index k - 1) gets its first grey value; with N = 16, level 2 gives 16. The
        // entries from N to 255 stay 0.
        for (std::int32_t k = 1; k <= n; ++k) table[static_cast<std::size_t>(k - 1)] = (k - 1) * kEntries / n;
    } else if (code == kCodeRaw) {
        // Grey c gives level number c N / 256; with N = 16, grey 200 gives 12.
        if (row.from_brit)
            for (std::int32_t c = 0; c < kEntries; ++c) table[static_cast<std::size_t>(c)] = c * n / kEntries;
    } else if (is_product(code)) {
        // The table is indexed by level number starting at 0, and each entry is the converted
        // coded value of that level.
        for (std::int32_t k = 1; k <= n; ++k) table[static_cast<std::size_t>(k - 1)] = level_value(row, code, coded(k), levels);
    } else if (code > kFromBrit && is_product(code - kFromBrit)) {
        // Grey c is mapped to level c N / 256 + 1, and that level's coded value goes through
        // brit_value.
        for (std::int32_t c = 0; c < kEntries; ++c)
            table[static_cast<std::size_t>(c)] = brit_value(row, code, coded(c * n / kEntries + 1));
    }
    // "MODB" and codes that do not belong to the band: no breakpoint table is installed,
    // the table stays 0.
}

void read_levels(std::int32_t iarea, std::int32_t maxwords, std::int32_t maxlevels, Levels& levels)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(4 * maxwords));
    std::int32_t order = 0;
    // got is the number of bytes read, and order reports the byte order the entry was written in.
    const std::int32_t got = ImAreaAux::m0auxi(iarea, "INFO", 4 * maxwords, order, bytes);
    if (got < 1) end_run("AREA does not contain INFO AUX block");
    const std::int32_t nwords = got / 4;
    std::vector<std::int32_t> words(static_cast<std::size_t>(nwords));
    // Only whole words are copied, so any trailing bytes are dropped.
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    if (order != ImAreaAux::kAuxMarker) ImByteOrder::fbyte4(words.data(), nwords);
    // At least 38 words are needed to reach the count, the offset and the scale.
    if (nwords < kFirstLevelWord - 1) end_run("AUX block INFO too short for its level count");
    const std::int32_t n = words[kLevelCountWord - 1];
    if (n > maxlevels) end_run("AUX block #levels > max of" + ImNumberText::cfi(maxlevels));
    // The count must also fit inside the words actually read after word 38.
    if (n < 1 || n > nwords - (kFirstLevelWord - 1))
        end_run("AUX block #levels outside the levels it holds:" + ImNumberText::cfi(n));
    levels.n = n;
    // The offset and scale are stored as integers and widened to float.
    levels.offset = static_cast<float>(words[kLevelCountWord]);
    levels.scale = static_cast<float>(words[kLevelCountWord + 1]);
    levels.coded.assign(words.begin() + (kFirstLevelWord - 1), words.begin() + (kFirstLevelWord - 1 + n));
}

std::int32_t radar_ini(Radar radar, State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalContract::keep_init(s, conversion_code(radar, cin, cout), iopt);
}

std::int32_t radar_cal(Radar radar, State& s, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                       const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    if (nval < 1) return 0;
    // Code 0 means no successful init; such a line, or one that does not fit its buffer, is
    // refused.
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) {
        return ImCalContract::refuse_line(s.refusals, radar == Radar::Nids ? "NIDS" : "NEXR", idir,
                                          "buffer or set-up unusable", nval, s.src, s.dst, ibuf);
    }
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The table is keyed by area, band, date (directory word 4) and code; a change in any of them
    // rebuilds it.
    if (area != s.table_area || iband != s.table_band || idir(4) != s.table_date || s.code != s.table_code) {
        Levels levels;
        // A table-less band skips the read, so an area without "INFO" does not end the run for it;
        // Levels stays at N = 0.
        if (family_of(radar, iband).family != Family::None) {
            const bool nids = radar == Radar::Nids;
            // Directory word 33 names the area whose auxiliary block is read, with the word and
            // level limits of the radar type.
            read_levels(idir(33), nids ? kNidsWords : kNexrWords, nids ? kNidsLevels : kNexrLevels, levels);
        }
        maktabnexrkb1(radar, iband, s.code, levels, s.table);
        s.table_area = area;
        s.table_band = iband;
        s.table_date = idir(4);
        s.table_code = s.code;
    }
    // Each value is replaced by its table entry and written at the delivered size.
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t radar_opt(Radar radar, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    if (!info && cfunc != ImCalContract::unit_word("KEYS")) return -1;
    // "INFO" takes the band from input word 1 and "KEYS" from input word 4.
    const std::size_t at = info ? 0 : 3;
    // A missing band word is answered with -1.
    if (iin.size() <= at) return -1;
    const FamilyRow& row = family_of(radar, iin[at]);
    const bool nids = radar == Radar::Nids;
    // Reflectivity has four units; NIDS lists them in another order and gives "ECHO" the scale 1.
    if (row.family == Family::Refl) {
        const std::array<UnitAnswer, 4> nexr{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}, {"ECHO", "dBZ ", 10}, {"VIP ", "    ", 1}}};
        const std::array<UnitAnswer, 4> old{{{"RAW ", "    ", 1}, {"VIP ", "    ", 1}, {"ECHO", "dBZ ", 1}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, nids ? old : nexr, info);
        return 0;
    }
    // NIDS puts the product unit second and "BRIT" last; band 18 of NEXR answers with "ML  ".
    const std::array<UnitAnswer, 3> nexr{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}, {row.unit, row.label, row.scale}}};
    const std::array<UnitAnswer, 3> old{{{"RAW ", "    ", 1}, {row.unit, row.label, row.scale}, {"BRIT", "    ", 1}}};
    ImCalContract::answer_units(iout, nids ? old : nexr, info);
    return 0;
}

std::int32_t kb1ininexr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return radar_ini(Radar::Nexr, s, cin, cout, iopt);
}

// The prefix is not used, because the level data come from the area's auxiliary block.
std::int32_t kb1calnexr(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return radar_cal(Radar::Nexr, s, idir, nval, iband, ibuf);
}

std::int32_t kb1optnexr(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    return radar_opt(Radar::Nexr, cfunc, iin, iout);
}

}  // namespace kb1nexr
