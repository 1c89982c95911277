/*
 * Converts KALP lines through per-band lookup tables: counts of band 1 to albedo or grey, and
 * counts of bands 2 and 3 to radiance, temperature or grey. The tables come from the area's
 * calibration block, read band by band when the area changes, or from a block handed in through
 * "CALB". Grey tables are derived from the albedo and temperature tables as each band is taken.
 * kb1inikalp fixes the unit codes, kb1calkalp loads the tables for a new area and maps each value
 * through the chosen table, and kb1optkalp answers unit queries and takes supplied blocks.
 */
#include "imago/kb1kalp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaAux.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1kalp {

namespace {

constexpr std::string_view kKalpType = "KALP";

// Unit code of a four-character unit: "RAW", "ALB" and "RAD" on three characters.
std::int32_t kalp_code(std::int32_t unit)
{
    const std::string u = ImByteOrder::clit(unit);
    const std::string_view three = std::string_view(u).substr(0, 3);
    if (three == "RAW") return kCodeRaw;
    if (three == "ALB") return kCodeAlb;
    if (three == "RAD") return kCodeRad;
    if (u == "TEMP") return kCodeTemp;
    // "MODB" is given the same code as "BRIT".
    if (u == "BRIT" || u == "MODB") return kCodeBrit;
    return 0;
}

std::int32_t albedo_grey(std::int32_t entry)
{
    // Entries hold albedo in tenths of a percent: entry 250 gives a = 25 and 25.5 x 5 = 127.5,
    // rounded to 128. Entry 1000 (100 %) gives 255, the cap.
    const double a = entry / 10.0;
    return a > 0.0 ? std::min(hesk::nint(25.5 * std::sqrt(a)), 255) : 0;
}

std::int32_t temperature_grey(std::int32_t entry)
{
    // Entries hold kelvin x 100. The two lines meet at 242 K (grey 176); 200 K gives 218 and 300 K
    // gives 60, and results are clamped to 0..255.
    const double t = entry / 100.0;
    return std::clamp(hesk::nint(t < 242.0 ? 418.0 - t : 660.0 - 2.0 * t), 0, 255);
}

void grey_of(const Table& from, Table& to, std::int32_t (*rule)(std::int32_t))
{
    // Rewrites every entry of TO from the matching entry of FROM.
    std::transform(from.begin(), from.end(), to.begin(), rule);
}

// Band B's tables from WORDS (its albedo, or its radiance then its temperature).
void take_band(State& s, std::int32_t b, std::span<const std::int32_t> words)
{
    // Band 1 takes one section (albedo). Bands 2 and 3 take two, radiance first and then
    // temperature, stored at index b - 2.
    if (b == 1) {
        std::copy_n(words.begin(), kEntries, s.alb1.begin());
        grey_of(s.alb1, s.grey1, &albedo_grey);
    } else {
        const auto i = static_cast<std::size_t>(b - 2);
        std::copy_n(words.begin(), kEntries, s.rad[i].begin());
        std::copy_n(words.begin() + kEntries, kEntries, s.temp[i].begin());
        grey_of(s.temp[i], s.grey[i], &temperature_grey);
    }
    // Marks the band, so that kb1calkalp can refuse a band whose tables were never taken.
    s.loaded[static_cast<std::size_t>(b - 1)] = true;
}

// Loads the tables of the area's bands; false when the block cannot be read.
bool load_area(State& s, const ImAreaFormat::AreaDirectory& idir, std::span<const std::int32_t> bands)
{
    // Forgets the previous area's bands before any new table is taken.
    s.loaded = {};
    // A block given through "CALB" replaces the area's own: only the supplied band is loaded, the
    // directory is not consulted, and this branch returns true.
    if (s.supplied == kSuppliedFlag) {
        if (s.supplied_band >= 1 && s.supplied_band <= kMaxBands) take_band(s, s.supplied_band, s.supplied_block);
        return true;
    }
    // Directory word 63 is where the block starts; a value not above 0 means the area has no
    // readable block.
    if (idir(63) <= 0) return false;
    std::array<std::int32_t, 2 * kEntries> words{};
    std::int64_t offset = 0;
    // Sections follow one another in the order of the area's bands. A band outside 1..kMaxBands is
    // skipped without moving the offset.
    for (const std::int32_t b : bands) {
        if (b < 1 || b > kMaxBands) continue;
        const std::int32_t sections = b == 1 ? 1 : 2;
        const std::int64_t at = idir(63) + offset;
        // araget takes a 32-bit offset, so the end of the read is checked in 64 bits first.
        if (at + static_cast<std::int64_t>(sections) * kSectionBytes > INT32_MAX) return false;
        // A failed read makes the whole area unusable for kb1calkalp.
        if (ImAreaAccess::araget(idir(33), static_cast<std::int32_t>(at), sections * kSectionBytes, words.data()) != 0)
            return false;
        take_band(s, b, words);
        offset += static_cast<std::int64_t>(sections) * kSectionBytes;
    }
    return true;
}

}  // namespace

std::int32_t kb1inikalp(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t in = kalp_code(cin);
    const std::int32_t out = kalp_code(cout);
    // "MODB" is accepted as an output but refused as a stored unit, even though it shares the
    // "BRIT" code.
    if (in == 0 || out == 0 || ImByteOrder::clit(cin) == "MODB") return -1;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calkalp(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Options 0 and 1 are the stored and delivered sizes.
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    // Zero-fills and notes the line, then returns CODE, which is either -1 or the unit-pair code.
    const auto refuse = [&](const std::string& reason, std::int32_t code) {
        ImCalContract::refuse_line(s.refusals, kKalpType, idir, reason, nval, src, dst, ibuf);
        return code;
    };
    if (nval < 1) return 0;
    if (s.in == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable", -1);

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    if (area != s.last_area) {
        std::array<std::int32_t, kMaxBands> bands{};
        std::int32_t nb = 0;
        // A failed band map returns before last_area is set, so the next line of the same area
        // tries again.
        if (ImAreaAux::m0bandmap(std::span<const std::int32_t>(idir.data(), 64), kMaxBands, nb, bands) != 0)
            return refuse("more than 3 bands", -1);
        // last_area is set before loading, so an unreadable block is not retried: every later line
        // of that area is refused below.
        s.last_area = area;
        s.area_usable = load_area(s, idir, std::span<const std::int32_t>(bands).first(static_cast<std::size_t>(nb)));
    }
    if (!s.area_usable) return refuse("calibration block cannot be read", -1);

    // Example: stored code 3 with delivered code 1 gives -301.
    const auto pair_code = -(100 * s.in + s.out);
    // Only counts are converted. A stored calibrated unit comes back untouched when it equals the
    // requested one; otherwise the line is refused with the pair code.
    if (s.in != kCodeRaw) return s.in == s.out ? 0 : refuse("stored unit is not converted", pair_code);
    if (s.out == kCodeRaw) {
        // Counts to counts is only a resize.
        ImByteOrder::mpixel(nval, src, dst, ibuf.data());
        return 0;
    }
    const bool infrared = iband == 2 || iband == 3;
    const Table* table = nullptr;
    // Each unit is tied to its bands: albedo to band 1, radiance and temperature to bands 2 and 3,
    // and grey to all three.
    if (s.out == kCodeAlb && iband == 1) table = &s.alb1;
    else if (s.out == kCodeRad && infrared) table = &s.rad[static_cast<std::size_t>(iband - 2)];
    else if (s.out == kCodeTemp && infrared) table = &s.temp[static_cast<std::size_t>(iband - 2)];
    else if (s.out == kCodeBrit && iband == 1) table = &s.grey1;
    else if (s.out == kCodeBrit && infrared) table = &s.grey[static_cast<std::size_t>(iband - 2)];
    if (table == nullptr) return refuse("unit not served for band " + std::to_string(iband), pair_code);
    // Reached only for bands 1 to 3, so the index is in range.
    if (!s.loaded[static_cast<std::size_t>(iband - 1)])
        return refuse("no tables for band " + std::to_string(iband), -1);
    ImCalTables::mpixtb(nval, src, dst, ibuf.data(), *table);
    return 0;
}

std::int32_t kb1optkalp(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 3> kVisible{{{"RAW ", "    ", 1}, {"ALB ", "%   ", 10}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "MW**", 1000}, {"TEMP", "K   ", 100}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // Both queries need the band in word 3. Band 1 gets the visible units and any other band
        // the infrared ones.
        if (iin.size() < 4) return -4;
        if (iin[3] == 1) ImCalContract::answer_units(iout, kVisible, info);
        else ImCalContract::answer_units(iout, kInfrared, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("CALB")) {
        if (iin.empty()) return -4;
        const std::int32_t band = iin[0];
        // Band 1 brings kEntries words and bands 2 and 3 twice that; any other band brings none,
        // yet its number is still recorded.
        const std::size_t words = band == 1 ? kEntries : (band == 2 || band == 3) ? 2 * kEntries : 0;
        if (iin.size() < 1 + words) return -4;
        s.supplied_block = {};
        std::copy_n(iin.begin() + 1, words, s.supplied_block.begin());
        s.supplied_band = band;
        s.supplied = kSuppliedFlag;
        // Clearing last_area makes the next calibrate call reload, this time from the supplied
        // block.
        s.last_area = {};
        return 0;
    }
    return -4;  // "BRKP" included: no breakpoint table is kept
}

}  // namespace kb1kalp
