/*
 * Shared conversion for the direct product types, where each stored value is already the physical
 * quantity. ini turns the requested unit code into an output number, which is its position in the
 * kind's unit list, and keeps the options. cal reads a line as 16-bit values, converts each one
 * for that output and band, and writes the results back at the destination size. For "MODV" it
 * also reads the band's minimum and maximum from the area's block, and it caches that record by
 * area and band. opt answers unit queries per band. cal refuses every line until an ini has
 * succeeded.
 */
#include "imago/kb1dirprod.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"

namespace kb1dirprod {

namespace {

using ImCalContract::UnitAnswer;

// The stored value that modv_grey and the MODV path of convert turn into 0.
constexpr std::int16_t kDirMissing = -32768;

// Output units of each kind in number order (number = position + 1).
std::span<const std::string_view> dirprod_units(Kind kind)
{
    // Every list ends with "BRIT", and unit_number returns position + 1. For example, CLDX "HGT "
    // is output 3 and "BRIT" is output 4.
    static constexpr std::array<std::string_view, 11> kModv{"RAW ", "HGT ", "MASS", "REFF", "MASK", "PROB",
                                                            "DPTH", "TYPE", "LOAD", "TDIF", "BRIT"};
    static constexpr std::array<std::string_view, 8> kAshx{"RAW ", "PROB", "MASS", "HGT ", "PRES", "REFF", "TEMP", "BRIT"};
    static constexpr std::array<std::string_view, 4> kCldx{"RAW ", "TEMP", "HGT ", "BRIT"};
    static constexpr std::array<std::string_view, 4> kObsx{"RAW ", "REF ", "TEMP", "BRIT"};
    static constexpr std::array<std::string_view, 3> kSstx{"RAW ", "TEMP", "BRIT"};
    switch (kind) {
    case Kind::Modv: return kModv;
    case Kind::Ashx: return kAshx;
    case Kind::Cldx: return kCldx;
    case Kind::Obsx: return kObsx;
    case Kind::Sstx: return kSstx;
    }
    // Reached only for a value outside the enumeration; the empty span makes unit_number return 0.
    return {};
}

const char* dirprod_name(Kind kind)
{
    switch (kind) {
    case Kind::Modv: return "MODV";
    case Kind::Ashx: return "ASHX";
    case Kind::Cldx: return "CLDX";
    case Kind::Obsx: return "OBSX";
    case Kind::Sstx: return "SSTX";
    }
    return "?";
}

// Because "BRIT" is last in every list, its number is the list size: 11 for MODV, 3 for SSTX.
std::int32_t dirprod_brit_number(Kind kind) { return static_cast<std::int32_t>(dirprod_units(kind).size()); }

// Infrared grey of a temperature in hundredths of a kelvin, 0 for a temperature of 0.
std::int16_t dirprod_grey(std::int16_t s)
{
    const float t = static_cast<float>(s) * 0.01f;
    // A zero temperature gives grey 0 without calling gryscl.
    if (t == 0.0f) return 0;
    std::int32_t g = 0;
    ImCalSupport::gryscl(t, g);
    return static_cast<std::int16_t>(g);
}

// Keeps the low 16 bits as a signed value, so 70,000 becomes 4,464 and 40,000 becomes -25,536.
std::int16_t dirprod_wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Stretches p linearly so that min maps to 0 and max to 255. Example for band 1 with min 0 and max
// 15: s 7,500 gives p 7.5 and grey trunc(127.5) = 127. Bands outside 1..11 pass s through
// unchanged.
std::int16_t modv_grey(std::int32_t band, std::int16_t s, float min, float max)
{
    if (s == kDirMissing) return 0;
    if (band < 1 || band > 11) return s;
    if (min == max) return 0;  // no range to stretch over
    if (band == 11) {
        // Since p - min is 0.01 s, min cancels out. With max - min = 10, s 400 gives 4 / 10 x 255
        // = 102. This result is wrapped rather than held to 0..255.
        const float p = static_cast<float>(s) * 0.01f + min;
        return dirprod_wrap16(hesk::trunc_int((p - min) / (max - min) * 255.0f));
    }
    // The stretch is held to 0..255 before it becomes a 16-bit value: cutting it to 16
    // bits first would fold a stretch far above the range back inside it.
    const float k = band == 1 || band == 3 ? 0.001f : band == 2 ? 0.1f : 1.0f;
    const float p = static_cast<float>(s) * k;
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(hesk::trunc_int((p - min) / (max - min) * 255.0f), 0, 255));
}

// Brightness for the non-MODV kinds, chosen by band. ASHX band 4 divides as integers before
// multiplying, so v 1,000 gives 0 and v 2,000 gives 255. CLDX band 1 gives 20 v, so 5 becomes 100.
// OBSX bands 1 to 3 round 0.01 s + 100, so 2,500 becomes 125.
std::int16_t dirprod_product_grey(Kind kind, std::int32_t band, std::int16_t s)
{
    const std::int32_t v = s;
    switch (kind) {
    case Kind::Ashx:
        switch (band) {
        case 1: return s != 0 ? dirprod_wrap16(v + 100) : 0;
        case 3: return dirprod_wrap16(10 * v);
        case 4: return dirprod_wrap16(v / 1100 * 255);
        case 6: return dirprod_wrap16(hesk::trunc_int(static_cast<float>(s) / 10.0f + 0.5f));
        case 7: return dirprod_grey(s);
        case 8: return s > 0 ? dirprod_wrap16(v + 100) : s;
        default: return s;
        }
    case Kind::Cldx:
        if (band == 1) return dirprod_wrap16(20 * v);
        if (band == 2) return dirprod_grey(s);
        if (band == 3) return dirprod_wrap16(10 * v);
        return s;
    case Kind::Obsx:
        if (band >= 1 && band <= 3) return dirprod_wrap16(hesk::nint(static_cast<float>(s) * 0.01f + 100.0f));
        return dirprod_grey(s);
    case Kind::Sstx: return dirprod_grey(s);
    // MODV brightness goes through modv_grey in convert, never through here.
    case Kind::Modv: break;
    }
    return s;
}

// Reads the "MODV" block and finds BAND's record; the reason when it cannot.
const char* modv_record(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    // The block is read into a fresh zeroed array on every call.
    std::array<std::uint8_t, kModvBlockBytes> bytes{};
    if (!ImCalContract::read_cal_block(idir, kModvBlockBytes, bytes)) return "no calibration block of 768 bytes";
    std::array<std::int32_t, 6 * kModvRecords> w{};
    // 32 records of six 4-byte words fill exactly the 768 bytes read. memcpy keeps the bytes as
    // stored, so the words are taken in host byte order.
    std::memcpy(w.data(), bytes.data(), bytes.size());
    for (std::size_t r = 0; r < kModvRecords; ++r) {
        // The first record whose band word matches wins, and later duplicates are ignored.
        if (w[6 * r] != band) continue;
        // Stored values are thousandths, so a record holding 1,500 and 20,000 gives min 1.5 and
        // max 20.0. A failed search leaves the previous min and max in place.
        s.min = static_cast<float>(w[6 * r + 1]) * 0.001f;
        s.max = static_cast<float>(w[6 * r + 2]) * 0.001f;
        // An empty reason marks success; cal tests only its first character.
        return "";
    }
    return "band not among the block's records";
}

// The units, labels and scales of the option entry for a band; empty when the band is not
// listed.
std::vector<UnitAnswer> dirprod_answers(Kind kind, std::int32_t band)
{
    // Each entry holds a unit, label and scale. The three helper builds "RAW ", then the band's
    // own unit, then "BRIT", and raw_scale replaces RAW's scale of 1. For example, ASHX band 6
    // answers RAW scale 100, REFF scale 100 and BRIT. Bands offering no physical unit answer two
    // entries only.
    const UnitAnswer raw{"RAW ", "    ", 1};
    const UnitAnswer brit{"BRIT", "    ", 1};
    const auto three = [&](UnitAnswer u, std::int32_t raw_scale = 1) {
        return std::vector<UnitAnswer>{{"RAW ", "    ", raw_scale}, u, brit};
    };
    switch (kind) {
    case Kind::Modv:
        switch (band) {
        case 1: return three({"HGT ", " KM ", 1000});
        case 2: return three({"MASS", "TONS", 10});
        case 3: return three({"REFF", " UM ", 1000});
        case 4:
        case 8: return three({"MASK", "    ", 1});
        case 5: return three({"PROB", " %  ", 1});
        case 6: return three({"DPTH", " M  ", 1});
        case 7:
        case 10: return three({"TYPE", "    ", 1});
        case 9: return three({"LOAD", "DOBS", 1});
        case 11: return three({"TDIF", "DEG ", 100});
        default: return {};
        }
    case Kind::Ashx:
        switch (band) {
        case 1: return three({"PROB", " %  ", 1}, 100);
        case 2: return three({"MASS", "TONS", 1});
        case 3: return three({"HGT ", " KM ", 1});
        case 4: return three({"PRES", " MB ", 1});
        case 5: return {raw, brit};
        case 6: return three({"REFF", " UM ", 100}, 100);
        case 7: return three({"TEMP", " K  ", 100});
        case 8:
        case 9:
        case 10:
        case 11: return {{"RAW ", "    ", 100}, brit};
        default: return {};
        }
    case Kind::Cldx:
        switch (band) {
        case 1:
        case 4: return {raw, brit};
        case 5: return {raw, {"BRIT", " K  ", 1}};
        case 2: return three({"TEMP", " K  ", 1});
        case 3: return three({"HGT ", "KM  ", 1});
        default: return {};
        }
    case Kind::Obsx:
        if (band >= 1 && band <= 3) return three({"REF ", " %  ", 1});
        if (band >= 4 && band <= 6) return three({"TEMP", " K  ", 100});
        return {};
    case Kind::Sstx: return three({"TEMP", " K  ", 100});
    }
    return {};
}

}  // namespace

// Compares the code with the encoded word of each unit name; a code the kind does not offer gives
// 0, which ini refuses.
std::int32_t unit_number(Kind kind, std::int32_t code) noexcept
{
    const std::span<const std::string_view> units = dirprod_units(kind);
    for (std::size_t i = 0; i < units.size(); ++i)
        if (code == ImCalContract::unit_word(units[i])) return static_cast<std::int32_t>(i) + 1;
    return 0;
}

// Output 1 ("RAW ") serves every band. ini only stores numbers from unit_number, so the out - 2
// indexes below stay inside their tables.
bool accepts(Kind kind, std::int32_t out, std::int32_t band) noexcept
{
    if (out == 1) return true;
    switch (kind) {
    case Kind::Modv: {
        static constexpr std::array<std::array<std::int32_t, 2>, 9> kBands{
            {{1, 1}, {2, 2}, {3, 3}, {4, 8}, {5, 5}, {6, 6}, {7, 10}, {9, 9}, {11, 11}}};
        if (out == 11) return true;
        // MODV outputs 2 to 10 map to table rows 0 to 8, each listing one or two bands. For
        // example, output 5 ("MASK") accepts bands 4 and 8, and output 10 accepts only band 11.
        const auto& b = kBands[static_cast<std::size_t>(out - 2)];
        return band == b[0] || band == b[1];
    }
    case Kind::Ashx: {
        static constexpr std::array<std::int32_t, 6> kBands{1, 2, 3, 4, 6, 7};
        // ASHX outputs 2 to 7 each accept the single band in the row out - 2; output 8 ("BRIT")
        // accepts any band.
        return out == 8 || band == kBands[static_cast<std::size_t>(out - 2)];
    }
    case Kind::Cldx:
        if (out == 2) return band == 2 || band == 4 || band == 5;
        if (out == 3) return band >= 3 && band <= 5;
        return band >= 1 && band <= 5;
    case Kind::Obsx:
        if (out == 2) return band < 4 || band > 6;
        if (out == 3) return band != 1 && band != 3;
        return band >= 1 && band <= 6;
    case Kind::Sstx: return true;
    }
    return false;
}

// Unit outputs other than RAW and BRIT return s unchanged for every kind except MODV. For MODV,
// only output 10 is rescaled: s 250 with min -5 gives (2.5 - 5) x 100 = -250.
std::int16_t convert(Kind kind, std::int32_t out, std::int32_t band, std::int16_t s, float min, float max) noexcept
{
    if (out == 1) return s;
    if (out == dirprod_brit_number(kind)) return kind == Kind::Modv ? modv_grey(band, s, min, max) : dirprod_product_grey(kind, band, s);
    if (kind != Kind::Modv) return s;
    if (s == kDirMissing) return 0;
    if (out == 10) return dirprod_wrap16(hesk::trunc_int((static_cast<float>(s) * 0.01f + min) * 100.0f));
    return s;
}

std::int32_t ini(State& s, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt)
{
    // The options are copied before the checks, so a refused init still replaces them.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    const std::int32_t out = unit_number(kind, cout);
    if (cin != ImCalContract::kRaw || out == 0) return -1;
    s.out = out;
    return 0;
}

std::int32_t cal(State& s, Kind kind, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                 const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Option words 0 and 1 are passed as the source and destination arguments of line_fits,
    // get_value and put_value.
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    // An empty line returns success before any check and leaves ibuf untouched.
    if (nval < 1) return 0;
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, dirprod_name(kind), idir, reason, nval, src, dst, ibuf);
    };
    // An out of 0 means no init has succeeded yet.
    if (s.out == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (kind == Kind::Modv) {
        const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
        // The block is read again only when the area key or band changes. last_band starts at
        // kModvUnset, so the first MODV line always reads it. Keeping record_problem means every
        // line of a band without a record is refused, not only the first.
        if (area != s.last_area || iband != s.last_band) {
            s.last_area = area;
            s.last_band = iband;
            s.record_problem = modv_record(s, idir, iband);
        }
        if (*s.record_problem != '\0') return refuse("band " + std::to_string(iband) + ": " + s.record_problem);
    }
    if (!accepts(kind, s.out, iband))
        return refuse(std::string(dirprod_units(kind)[static_cast<std::size_t>(s.out - 1)]) + " not offered for band " +
                      std::to_string(iband));
    // The line as 16-bit values (the low bytes of wider ones), converted, then resized.
    s.work.resize(static_cast<std::size_t>(nval));
    // The whole line is read before anything is written, because source and destination share
    // ibuf. With a wider destination, writing value i in place would overwrite source values not
    // yet read.
    for (std::int32_t i = 0; i < nval; ++i)
        s.work[static_cast<std::size_t>(i)] = dirprod_wrap16(static_cast<std::int32_t>(ImCalContract::get_value(ibuf, i, src)));
    for (std::int16_t& v : s.work) v = convert(kind, s.out, iband, v, s.min, s.max);
    // The 16-bit pattern is passed as unsigned, so -1 is delivered as 65,535.
    for (std::int32_t i = 0; i < nval; ++i)
        ImCalContract::put_value(ibuf, i, dst, static_cast<std::uint16_t>(s.work[static_cast<std::size_t>(i)]));
    return 0;
}

std::int32_t opt(Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout)
{
    // "KEYS" reads the band from iin[3] and "INFO" from iin[0]. SSTX leaves the band at 0 because
    // its answer is the same for every band.
    const bool keys = cfunc == ImCalContract::unit_word("KEYS");
    if (!keys && cfunc != ImCalContract::unit_word("INFO")) return -1;
    const std::size_t at = keys ? 3 : 0;
    std::int32_t band = 0;
    if (kind != Kind::Sstx) {
        if (iin.size() <= at) return -1;
        band = iin[at];
    }
    const std::vector<UnitAnswer> answers = dirprod_answers(kind, band);
    // A band with no entry in dirprod_answers is refused with -1.
    if (answers.empty()) return -1;
    ImCalContract::answer_units(iout, answers, !keys);
    return 0;
}

}  // namespace kb1dirprod
