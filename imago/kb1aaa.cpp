/*
 * Converts lines of stored counts into radiance, temperature or grey brightness, with one State
 * per calibration slot carrying everything between calls. kb1iniaaa fixes the input and output
 * codes, kb1optaaa answers unit queries and takes a supplied block, and kb1calaaa converts one
 * line at a time. For each line, kb1calaaa finds the channel for the band in the prefix, loads the
 * area's calibration block only when the area key changes, and maps the counts through a table.
 * That table is either the visible square-root table, built once, or one of two cached infrared
 * tables.
 */
#include "imago/kb1aaa.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1aaa {

namespace {

using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

// The type name is padded to four characters, as unit words are, and is written into each refusal
// note.
constexpr std::string_view kType = "AAA ";
// Entries are counted from this byte past ndoc plus ncod, so with directory word 49 at 0 and word
// 36 non-zero, the first entry is at byte 16 and the next at byte 24.
constexpr std::int32_t kFirstEntryByte = 12;  // of the prefix's calibration part
constexpr std::int32_t kEntryBytes = 8;
constexpr std::int32_t kMaxEntries = 13;

// "MODB" collapses to the "BRIT" code, so it is served by the same tables. Any unit not listed
// gives 0, which kb1iniaaa refuses.
std::int32_t code_of(std::int32_t unit)
{
    if (unit == kRaw) return kCodeRaw;
    if (unit == kRad) return kCodeRad;
    if (unit == kTemp) return kCodeTemp;
    if (unit == kBrit || unit == kModb) return kCodeBrit;
    return 0;
}

// Code 1 and every unknown code print as "RAW ". Only refusal texts use these names.
const char* unit_name(std::int32_t code)
{
    switch (code) {
    case kCodeRad: return "RAD ";
    case kCodeTemp: return "TEMP";
    case kCodeBrit: return "BRIT";
    default: return "RAW ";
    }
}

// A block supplied through "CALB" replaces the area's own block for every area while calb_present
// stays set. block_read tells kb1calaaa whether the area's own block was read in full.
void load_block(State& s, const ImAreaFormat::AreaDirectory& idir, const ImCalContract::AreaKey& area)
{
    s.block_area = area;
    if (s.calb_present) {
        s.block = s.calb_block;
        s.block_read = true;
    } else {
        std::array<std::uint8_t, kBlockWords * 4> bytes{};
        s.block_read = ImCalContract::read_cal_block(idir, kBlockWords * 4, bytes);
        std::memcpy(s.block.data(), bytes.data(), bytes.size());
    }
    // Forcing the code even makes 31 select the same set as 30 and 33 the same as 32, because
    // planck_set only knows 30 and 32.
    s.block[0] -= s.block[0] % 2;  // the satellite code made even
}

// The table depends on nothing in the area or the block, so it is built once per State. For
// example, v = 100 gives 40, and v = 4095 gives 4 × 63.99, which rounds to 256 and is capped to
// 255.
void build_visible(State& s)
{
    for (std::int32_t v = 0; v < kEntries; ++v)
        s.visible[static_cast<std::size_t>(v)] = std::min(hesk::nint(4.0 * std::sqrt(static_cast<double>(v))), 255);
    s.visible_built = true;
}

void build_infrared(const State& s, IrTable& t, std::int32_t channel, std::int32_t dest_bytes)
{
    // Block words are numbered from 1, as in the layout, so word n is element n - 1.
    const auto word = [&s](std::int32_t n) { return s.block[static_cast<std::size_t>(n - 1)]; };
    const double ab0 = word(2 * channel + 2);
    const double ab1 = word(2 * channel + 3);
    // With fab = 15 the divisor is 1. For example, ab1 = 8 and ab0 = 0 at j = 100 give R = 200,
    // which "RAD " stores as 200000.
    const double scale = std::ldexp(1.0, 15 - word(79 + channel));
    // Entry 0 stays 0 whatever the unit.
    t.values[0] = 0;
    for (std::int32_t j = 1; j < kEntries; ++j) {
        const double r = (0.25 * ab1 * j - ab0) / scale;
        std::int32_t v = 0;
        // Radiance scales by 1000 and never goes negative. Temperature and grey both pass through
        // the Planck inversion first, using the block's even satellite code.
        if (s.out == kCodeRad) {
            v = r > 0.0 ? hesk::nint(1000.0 * r) : 0;
        } else {
            const double temp = vastbbaaakb1(r, channel, s.block[0]);
            if (s.out == kCodeTemp) {
                v = ImCalContract::temperature_for_bytes(hesk::nint(10.0 * temp), dest_bytes);
            } else {
                ImCalSupport::gryscl(static_cast<float>(temp), v);
            }
        }
        t.values[static_cast<std::size_t>(j)] = v;
    }
}

// The table of the key, rebuilt in the table not used last when neither holds it.
const IrTable& infrared_table(State& s, const ImCalContract::AreaKey& area, std::int32_t channel)
{
    const auto holds = [&](const IrTable& t) {
        return t.built && t.area == area && t.channel == channel && t.unit == s.out;
    };
    // A hit on the current table avoids touching the other one at all.
    if (holds(s.tables[s.current])) return s.tables[s.current];
    // Flipping first means that on a miss in both tables, the table overwritten is the one not
    // used last, and current then points to the freshly built one.
    s.current = 1 - s.current;
    IrTable& t = s.tables[s.current];
    if (holds(t)) return t;
    build_infrared(s, t, channel, s.iopt[1]);
    t.built = true;
    t.area = area;
    t.channel = channel;
    t.unit = s.out;
    return t;
}

// Only the two even codes have constant sets. nullptr makes kb1calaaa refuse "TEMP" and "BRIT"
// lines of any other satellite.
const PlanckSet* planck_set(std::int32_t code)
{
    if (code == 32) return &kPlanck32;
    if (code == 30) return &kPlanck30;
    return nullptr;
}

}  // namespace

std::int32_t channel_band(const std::int32_t& channel) noexcept
{
    static constexpr std::array<std::int32_t, 7> kUpper{3, 4, 5, 7, 8, 9, 10};
    // For example, channel 27 maps through kUpper[2] to band 5, and channel 34 also maps through
    // kUpper[2] to band 5.
    if (channel >= 1 && channel <= 12) return channel;
    if (channel >= 13 && channel <= 24) return channel - 12;
    if (channel >= 25 && channel <= 31) return kUpper[static_cast<std::size_t>(channel - 25)];
    if (channel >= 32 && channel <= 38) return kUpper[static_cast<std::size_t>(channel - 32)];
    return 0;
}

std::int32_t gtchanaaakb1(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                          const std::int32_t& band) noexcept
{
    // Band 13 has no channel of its own in the prefix, so it takes the line's band 8 channel.
    const std::int32_t wanted = band == 13 ? 8 : band;
    const std::int64_t start = static_cast<std::int64_t>(idir(49)) + (idir(36) != 0 ? 4 : 0) + kFirstEntryByte;
    if (idir(49) < 0) return 0;
    for (std::int32_t i = 0; i < kMaxEntries; ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(kEntryBytes) * i;
        // A prefix too short for the next 16-bit number ends the search with no channel rather
        // than reading past it.
        if (at + 2 > static_cast<std::int64_t>(prefix.size())) return 0;
        std::int16_t channel = 0;
        std::memcpy(&channel, prefix.data() + at, 2);
        // The first number outside 1..38 marks the end of the entries.
        if (channel < 1 || channel > kChannels) return 0;
        if (channel_band(channel) == wanted) return channel;
    }
    return 0;
}

double vastbbaaakb1(const double& radiance, const std::int32_t& channel, const std::int32_t& code) noexcept
{
    const PlanckSet* set = planck_set(code);
    // The negated test also rejects a NaN radiance. Channel 13 is then read from row 7, which
    // holds channel 8's constants.
    if (set == nullptr || channel < 1 || channel > 13 || !(radiance > 0.0)) return 0.0;
    const PlanckRow& p = (*set)[static_cast<std::size_t>(channel == 13 ? 7 : channel - 1)];
    return (p.fk2 / std::log(p.fk1 / radiance + 1.0) - p.tc1) / p.tc2;
}

std::int32_t kb1iniaaa(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // The options are copied even when the codes are refused. A refused call leaves in and out as
    // they were.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    const std::int32_t in = code_of(cin);
    // Forcing RAW output to 0 means this type never delivers raw counts, and kb1iniaaa answers -1.
    const std::int32_t out = cout == kRaw ? 0 : code_of(cout);
    const std::int32_t dest = iopt[ImCalContract::kOptSpac];
    // Radiance, scaled by 1000, needs 4 destination bytes, and tenths of a kelvin need at least 2.
    if (in == 0 || out == 0 || (out == kCodeRad && dest != 4) || (out == kCodeTemp && dest < 2)) return -1;
    s.in = in;
    s.out = out;
    return 0;
}

std::int32_t kb1calaaa(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kType, idir, reason, nval, src, dst, ibuf);
    };
    // An empty line returns 0 without writing anything or leaving a refusal note.
    if (nval < 1) return 0;
    if (s.out == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (s.in != kCodeRaw) return refuse(std::string("stored unit ") + unit_name(s.in) + " is not converted");

    if (iband == kVisibleBand) {
        if (s.out != kCodeBrit)
            return refuse(std::string("no ") + unit_name(s.out) + " for the visible band 14");
        // The visible path needs neither the prefix nor the block.
        if (!s.visible_built) build_visible(s);
        ImCalTables::mpixtb(nval, src, dst, ibuf.data(), s.visible);
        return 0;
    }
    const std::int32_t channel = gtchanaaakb1(prefix, idir, iband);
    if (channel == 0) return refuse("no channel for band " + std::to_string(iband) + " in the line prefix");
    // Only the infrared path checks the stored size, because maaatb indexes its table by stored
    // value.
    if (src != 2 && src != 4) return refuse("stored values of " + std::to_string(src) + " bytes cannot be calibrated");

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // Loading happens only on a change of area key, so every line of one area reuses the block.
    // After "CALB" the key is cleared, which forces one reload.
    if (area != s.block_area) load_block(s, idir, area);
    if (!s.block_read) return refuse("no calibration block");
    // Radiance needs no Planck constants, so channels above 13 and unknown satellites are still
    // served for "RAD ".
    if (s.out != kCodeRad) {
        if (channel > 13)
            return refuse(std::string("no Planck constants for ") + unit_name(s.out) + " of channel " +
                          std::to_string(channel));
        if (planck_set(s.block[0]) == nullptr)
            return refuse("satellite code " + std::to_string(s.block[0]) + " selects no Planck constants");
    }
    ImCalTables::maaatb(nval, src, dst, ibuf.data(), infrared_table(s, area, channel).values);
    return 0;
}

std::int32_t kb1optaaa(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 2> kVisible{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "MW**", 1000}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
    // "INFO" carries the band in its first word and "KEYS" carries it in its fourth word.
    if (cfunc == ImCalContract::unit_word("KEYS") || cfunc == ImCalContract::unit_word("INFO")) {
        const bool info = cfunc == ImCalContract::unit_word("INFO");
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        const std::int32_t band = iin[at];
        // Only "INFO" checks the band range. For "KEYS", any band other than 14 gets the infrared
        // units.
        if (info && (band < 1 || band > kVisibleBand)) return -2;
        if (band == kVisibleBand) ImCalContract::answer_units(iout, kVisible, info);
        else ImCalContract::answer_units(iout, kInfrared, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("CALB")) {
        if (iin.size() < static_cast<std::size_t>(kBlockWords)) return -1;
        std::copy_n(iin.begin(), kBlockWords, s.calb_block.begin());
        s.calb_present = true;
        // Clearing the area key and both tables makes the next infrared line reload from the
        // supplied block and rebuild its table. The visible table depends on no block, so it
        // stays.
        s.block_area = {};
        s.tables = {};
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1aaa
