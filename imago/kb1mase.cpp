/*
 * Converts the values of one line per call. mas_cal checks the set-up and the band, holds the
 * flight day's record from the table file, and derives the line's coefficients: thermal ones from
 * the blackbody group in the prefix, reflective ones from the record. It then maps each value
 * through convert in a widened work buffer. The Variant argument selects the "MASE" or "MASR" rule
 * at each shared step, and the kb1*mase entries pass Variant::Mase. mas_ini must succeed first,
 * since mas_cal refuses while in is 0; State carries the record and the work buffer across lines.
 */
#include "imago/kb1mase.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImTransport.hpp"

namespace kb1mase {

namespace {

// The per-line coefficients: R = x slope + intercept (thermal), or the reflective
// offset, slope and grey factor.
struct LineCoefficients {
    // True when the channel's record offset is negative; then t, slope and intercept apply,
    // otherwise offset, slope and grey.
    bool thermal = false;
    Thermal t;
    float slope = 0.0f;
    float intercept = 0.0f;
    float offset = 0.0f;
    float grey = 0.0f;
};

// Any other word maps to 0, which makes init fail.
std::int32_t unit_in(std::int32_t word)
{
    if (word == ImCalContract::kRaw) return kRaw;
    if (word == ImCalContract::kRad) return kRad;
    if (word == ImCalContract::kTemp) return kTemp;
    if (word == ImCalContract::kBrit) return kBrit;
    return 0;
}

// "RAW " is absent, so an init asking for raw output fails; "MODB" is served as "BRIT".
std::int32_t unit_out(std::int32_t word)
{
    if (word == ImCalContract::kRad) return kRad;
    if (word == ImCalContract::kTemp) return kTemp;
    if (word == ImCalContract::kBrit || word == ImCalContract::kModb) return kBrit;
    return 0;
}

// Reads two bytes in host order and swaps them when SWAP is set; the caller must know that BYTE +
// 2 lies within the prefix.
std::int16_t prefix_word(std::span<const std::uint8_t> prefix, std::size_t byte, bool swap)
{
    std::uint16_t u = 0;
    std::memcpy(&u, prefix.data() + byte, 2);
    if (swap) u = static_cast<std::uint16_t>((u >> 8) | (u << 8));
    return static_cast<std::int16_t>(u);
}

bool test_word_ok(std::int16_t w) { return w >= 1 && w <= kChannels; }

// The byte-order test of "MASE" on the 16-bit word at BYTE: 0 as stored, 1 swapped, -1
// neither.
std::int32_t byte_order(std::span<const std::uint8_t> prefix, std::size_t byte)
{
    // The stored order is tried first, so a word valid both ways counts as unswapped.
    if (test_word_ok(prefix_word(prefix, byte, false))) return 0;
    return test_word_ok(prefix_word(prefix, byte, true)) ? 1 : -1;
}

void trace_mase(Variant variant, const char* text)
{
    if (variant == Variant::Mase) ImTransport::M0sxtrce(text);
}

// The coefficients of a thermal line from its prefix group; the reason when it has none.
const char* thermal_line(Variant variant, const MasRecord& rec, std::int32_t c, std::span<const std::uint8_t> prefix,
                         const ImAreaFormat::AreaDirectory& idir, std::int32_t band, LineCoefficients& k)
{
    // Example: with word 19 bits for bands 1, 2 and 4, band 4 has slot 3 and its group starts 32
    // bytes past directory word 49's value. The bounds check keeps every word read below inside
    // the prefix.
    const std::int64_t at = static_cast<std::int64_t>(idir(49)) + 16 * (static_cast<std::int64_t>(band_slot(idir, band)) - 1);
    if (at < 0 || at + 16 > static_cast<std::int64_t>(prefix.size())) return "line prefix too short for the blackbody group";
    const auto base = static_cast<std::size_t>(at);
    bool swap = false;
    if (variant == Variant::Mase) {
        // The test word is word 4 of the group; "MASR" reads the group as stored, without this
        // test.
        const std::int32_t order = byte_order(prefix, base + 8);
        if (order != 0) ImTransport::M0sxtrce("KBXMASE: Flip the bytes");
        else ImTransport::M0sxtrce("KBXMASE: Do NOT Flip the bytes");
        if (order < 0) return "byte-order test word of the blackbody group outside 1 to 50";
        swap = order == 1;
    }
    const auto word = [&](std::size_t i) { return prefix_word(prefix, base + 2 * i, swap); };
    const std::int32_t t1 = word(2);
    const std::int32_t t2 = word(3);
    const std::int32_t c1 = word(5);
    const std::int32_t c2 = word(6);
    // Equal counts would make the slope divide by zero.
    if (c1 == c2) return "equal blackbody counts";
    const auto ci = static_cast<std::size_t>(c - 1);
    k.thermal = true;
    k.t = Thermal{rec.vab[3 * ci], rec.vab[3 * ci + 1], rec.vab[3 * ci + 2]};
    // Example: T1 = 2,500 gives 25 + 273.15 = 298.15 K for "MASE" and 298.16 K for "MASR".
    const float zero = variant == Variant::Mase ? 273.15f : 273.16f;
    const float r1 = planckmasekb1(k.t, static_cast<float>(t1) / 100.0f + zero);
    const float r2 = planckmasekb1(k.t, static_cast<float>(t2) / 100.0f + zero);
    const auto counts = static_cast<float>(c2 - c1);
    if (variant == Variant::Mase) {
        std::int32_t h = word(7);
        // The fallback takes the mean of T1 and T2 from 0.01 degC to 0.1 K: 2,500 and 2,700 give
        // 5,200 / 20 + 2,732 = 2,992 (299.2 K). Integer division truncates, and the result is not
        // checked against the range again.
        if (h < 2450 || h > 3000) h = (t1 + t2) / 20 + 2732;
        const float e = rec.s[ci];
        const float ra = planckmasekb1(k.t, static_cast<float>(h) / 10.0f);
        k.slope = (r2 - r1) * e / counts;
        // The emissivity enters twice: the slope is scaled by e, and the housing radiance enters
        // the intercept with weight 1 - e.
        k.intercept = r1 + (ra - r1) * (1.0f - e) - k.slope * static_cast<float>(c1);
    } else {
        k.slope = (r2 - r1) / counts;
        k.intercept = r1 - k.slope * static_cast<float>(c1);
    }
    return nullptr;
}

// The delivered value of count X.
std::int32_t convert(Variant variant, const LineCoefficients& k, std::int32_t out, std::int32_t x, std::int32_t dst)
{
    if (k.thermal) {
        // R is linear in the count. "RAD " delivers 100 R; "TEMP" and "BRIT" first pass through
        // the inverse Planck temperature.
        const float r = static_cast<float>(x) * k.slope + k.intercept;
        if (out == kRad) return ImCalContract::scaled(r, 100.0);
        const float t = mamtmpmasekb1(k.t, r);
        if (out == kTemp) return ImCalContract::temperature_for_bytes(ImCalContract::scaled(t, 100.0), dst);
        return grysclmasekb1(t);
    }
    float y = static_cast<float>(x) - k.offset;
    // Only "MASR" raises counts below the offset to 0; "MASE" keeps a negative y and so a negative
    // radiance.
    if (variant == Variant::Masr && y < 0.0f) y = 0.0f;
    const float r = y * k.slope;
    // Any output other than "BRIT", "TEMP" included, delivers 100 R on reflective lines.
    if (out != kBrit) return ImCalContract::scaled(r, 100.0);
    // The logarithm needs R above -10: at or below it the grey is 0.
    if (!(r > -10.0f)) return 0;
    const float g = 10.0f * k.grey;
    // Example: R = 90 and G = 10 give g = 100 and 100 log10(100) - 100 = 100.
    return ImCalContract::scaled(g * std::log10(r + 10.0f) - g, 1.0);
}

}  // namespace

std::int32_t band_slot(const ImAreaFormat::AreaDirectory& idir, std::int32_t band) noexcept
{
    // Band numbers below 1 have slot 0.
    if (band < 1) return 0;
    const auto low = static_cast<std::uint32_t>(idir(19));
    const auto high = static_cast<std::uint32_t>(idir(20));
    const auto below = [](std::uint32_t word, std::int32_t bits) {
        // Bit n - 1 stands for band n, so counting the lowest BITS bits counts the bands up to the
        // band itself. The 32 case avoids the undefined shift 1u << 32.
        return bits >= 32 ? std::popcount(word) : std::popcount(word & ((1u << bits) - 1u));
    };
    std::int32_t slot = below(low, std::min(band, 32));
    // Bands from 33 on add every band present in word 19 to those of word 20 up to band - 32.
    if (band > 32) slot += below(high, std::min(band - 32, 32));
    return slot;
}

float planckmasekb1(const Thermal& c, float t)
{
    const float v3 = c.v * c.v * c.v;
    // The temperature is first corrected as (t - a) / b; Thermal's default b is 1.
    return v3 * kC1 / (std::exp(kC2 * c.v / ((t - c.a) / c.b)) - 1.0f);
}

float mamtmpmasekb1(const Thermal& c, float r)
{
    // The negated comparison also sends NaN to 0.
    if (!(r > 0.0f)) return 0.0f;
    // Solving planckmasekb1 for the corrected temperature gives this, and b T + a undoes the
    // correction.
    return c.b * (kC2 * c.v) / std::log(kC1 * c.v * c.v * c.v / r + 1.0f) + c.a;
}

std::int32_t grysclmasekb1(float t)
{
    // Both branches give 176 at 242 K, so the scale is continuous. Examples: 250 K gives 160 and
    // 200 K gives 218; values are capped at 255 below 163 K and floored at 0 above 330 K.
    if (t > 242.0f) return std::max(hesk::nint(660.0 - 2.0 * static_cast<double>(t)), 0);
    return std::min(hesk::nint(418.0 - static_cast<double>(t)), 255);
}

bool read_record(std::int32_t date, MasRecord& rec)
{
    std::int32_t n = 0;
    // A failed read or a record count below 1 means no record.
    if (ImFileCache::lwi(kTableFile, 0, 1, &n) != 0 || n < 1) return false;
    for (std::int32_t i = 1; i <= n; ++i) {
        // The guard keeps 302 i within int32 before the word offset is computed.
        if (i > (INT_MAX - kRecordWords) / kRecordWords) return false;
        // Record 1 starts at word 2 and record 2 at word 304.
        const std::int32_t at = kRecordWords * i - 300;
        std::int32_t d = 0;
        if (ImFileCache::lwi(kTableFile, at, 1, &d) != 0) return false;
        if (d != date) continue;
        std::array<std::int32_t, kRecordWords> w{};
        // All 302 words from the date word on are read; the first record with a matching date
        // wins.
        if (ImFileCache::lwi(kTableFile, at, kRecordWords, w.data()) != 0) return false;
        rec.date = d;
        std::copy_n(w.begin() + 1, kChannels, rec.off.begin());
        // These words are taken as float bit patterns, not converted from integers.
        std::memcpy(rec.s.data(), w.data() + 51, sizeof rec.s);
        std::memcpy(rec.g.data(), w.data() + 101, sizeof rec.g);
        std::memcpy(rec.vab.data(), w.data() + 151, sizeof rec.vab);
        return true;
    }
    return false;
}

std::int32_t mas_ini(Variant variant, State& s, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t in = unit_in(cin);
    const std::int32_t out = unit_out(cout);
    // Only the units are checked here: a stored unit other than "RAW " passes init and is refused
    // line by line.
    if (in == 0 || out == 0) return -1;
    s.in = in;
    s.out = out;
    // Option words 1 and 2 are the stored and delivered byte sizes that mas_cal reads.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    trace_mase(variant, "KBXMASE: Initialization was successful");
    return 0;
}

std::int32_t mas_cal(Variant variant, State& s, std::span<const std::uint8_t> prefix,
                     const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                     std::span<std::uint8_t> ibuf)
{
    trace_mase(variant, "KBXMASE: Calibration");
    const char* type = variant == Variant::Mase ? "MASE" : "MASR";
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, type, idir, reason, nval, src, dst, ibuf);
    };
    // A line of no values returns 0 and leaves the buffer untouched.
    if (nval < 1) return 0;
    if (s.in == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (s.in != kRaw) return refuse("stored unit " + ImByteOrder::clit(idir(53)) + " is not RAW");
    // Example: "MASE" band 3 reads channel 28 and "MASR" band 3 reads channel 3; channels above 50
    // are refused.
    const std::int32_t c = variant == Variant::Mase ? iband + 25 : iband;
    if (c < 1 || c > kChannels) return refuse("band " + std::to_string(iband) + " has no table channel");

    const std::int32_t date = idir(4) % 100000;
    // The record is reread only when the date changes or the last read failed. A failed read keeps
    // record_held false, so every later line of that date tries the file again.
    if (!s.record_held || s.rec.date != date) {
        s.record_held = read_record(date, s.rec);
        if (!s.record_held) {
            trace_mase(variant, "KBXMASE: MASTBL was NOT found");
            return refuse("MASTBL50 holds no record for day " + std::to_string(date));
        }
    }
    const auto ci = static_cast<std::size_t>(c - 1);
    LineCoefficients k;
    // A negative offset marks a thermal channel.
    if (s.rec.off[ci] < 0) {
        if (const char* why = thermal_line(variant, s.rec, c, prefix, idir, iband, k)) return refuse(why);
    } else {
        if (variant == Variant::Mase) {
            // "MASE" tests the prefix's bytes 8 and 9 here only to refuse the line; the reflective
            // conversion uses no prefix word.
            if (prefix.size() < 10) return refuse("line prefix too short for the byte-order test word");
            if (byte_order(prefix, 8) < 0) return refuse("byte-order test word of the prefix outside 1 to 50");
        }
        k.offset = static_cast<float>(s.rec.off[ci]);
        k.slope = s.rec.s[ci];
        k.grey = s.rec.g[ci];
    }

    const auto n = static_cast<std::size_t>(nval);
    if (s.work.size() < n) s.work.resize(n);
    // The values are widened in place to 4 bytes, converted, narrowed to the delivered size and
    // copied back; both copies rest on the line_fits check above.
    std::memcpy(s.work.data(), ibuf.data(), n * static_cast<std::size_t>(src));
    ImByteOrder::mpixel(nval, src, 4, s.work.data());
    for (std::size_t i = 0; i < n; ++i) s.work[i] = convert(variant, k, s.out, s.work[i], dst);
    ImByteOrder::mpixel(nval, 4, dst, s.work.data());
    std::memcpy(ibuf.data(), s.work.data(), n * static_cast<std::size_t>(dst));
    return 0;
}

std::int32_t mas_opt(Variant variant, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 3> kThree{{{"RAW ", "    ", 1}, {"RAD ", "MW**", 100}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kFour{
        {{"RAW ", "    ", 1}, {"RAD ", "MW**", 100}, {"TEMP", "K   ", 100}, {"BRIT", "    ", 1}}};
    // "MASE" band b is channel b + 25 and "MASR" band b is channel b, so both list "TEMP" exactly
    // for channels above 25.
    const auto four = [variant](std::int32_t band) { return variant == Variant::Mase ? band >= 1 : band > 25; };
    const bool keys = cfunc == ImCalContract::unit_word("KEYS");
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (keys || info) {
        // "KEYS" takes the band from word 4 and "INFO" from word 1; too short an input gives -1.
        const std::size_t at = keys ? 3 : 0;
        if (iin.size() <= at) return -1;
        if (four(iin[at])) ImCalContract::answer_units(iout, kFour, info);
        else ImCalContract::answer_units(iout, kThree, info);
        // A breakpoint table named from word 38 on cannot be installed: none is kept.
        if (keys && iin.size() >= 38 && ImByteOrder::ischar(iin[37]) != 0) return -3;
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;
    return -1;
}

std::int32_t kb1inimase(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return mas_ini(Variant::Mase, s, cin, cout, iopt);
}

std::int32_t kb1calmase(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return mas_cal(Variant::Mase, s, prefix, idir, nval, iband, ibuf);
}

std::int32_t kb1optmase(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    // The state is unused: the answer depends only on the variant and the band.
    return mas_opt(Variant::Mase, cfunc, iin, iout);
}

}  // namespace kb1mase
