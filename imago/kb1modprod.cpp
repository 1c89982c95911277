/*
 * Shared engine for the five MODIS product kinds. ini maps the input and output unit codes to
 * numbers and keeps the options. cal reads the band's six-word record from the area's calibration
 * block, converts it by kind, fills a table of 65,535 entries for the output unit, and looks each
 * stored value up. The record and the table are kept in State and rebuilt only when the band, the
 * source, the area or the output unit changes. opt answers the unit lists by kind, and ini must
 * succeed before cal converts anything.
 */
#include "imago/kb1modprod.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImTransport.hpp"

namespace kb1modprod {

namespace {

// The product unit (number 2) of the kinds that have one.
const char* modprod_product_unit(Kind kind)
{
    // Only MODR has no product unit, so it offers just "RAW " and "BRIT".
    switch (kind) {
    case Kind::Mod4: return "SCAL";
    case Kind::Mod8:
    case Kind::Modl: return "TEMP";
    case Kind::Modi: return "VEG ";
    case Kind::Modr: return nullptr;
    }
    return nullptr;
}

// MODR has no product unit in slot 2, so its "BRIT" moves down to 2.
std::int32_t modprod_brit_number(Kind kind) { return kind == Kind::Modr ? 2 : 3; }

const char* modprod_type_name(Kind kind)
{
    switch (kind) {
    case Kind::Mod4: return "MOD4";
    case Kind::Mod8: return "MOD8";
    case Kind::Modi: return "MODI";
    case Kind::Modl: return "MODL";
    case Kind::Modr: return "MODR";
    }
    return "MOD?";
}

// The value is truncated towards zero and then clamped, so 255.9 gives 255 and -0.5 gives 0.
std::int32_t modprod_grey(float x) { return std::clamp(hesk::trunc_int(x), 0, 255); }

// The stretch of V over MIN..MAX with the divisor DIVISOR: 5 below, 255 above, else
// 250 steps from 5; a divisor of 0 gives an in-range value the grey of the minimum.
std::int32_t modprod_stretch(float v, float min, float max, float divisor)
{
    if (v < min) return 5;
    if (v > max) return 255;
    if (divisor == 0.0f) return 5;
    // For example, v = 0.5, min 0, divisor 1 gives 0.5 x 250 + 5 = 130.
    return modprod_grey((v - min) / divisor * 250.0f + 5.0f);
}

std::int32_t modprod_entry(Kind kind, std::int32_t out, const Record& r, std::int32_t i)
{
    const auto x = static_cast<float>(i);
    // The fill value is compared with the table index, that is, with the stored value itself.
    const bool fill = i == r.fill;
    if (kind == Kind::Mod4) {
        const float v = x * r.scale + r.offset;
        // For example, i = 500, scale 0.002, offset 0 gives v = 1.0, delivered as 1000.
        if (out == 2) return fill ? 0 : hesk::nint(v * 1000.0f);
        // MOD4 divides by the maximum itself, while MOD8 below divides by the span.
        return fill ? 3 : modprod_stretch(v, r.min, r.max, r.max);
    }
    if (kind == Kind::Mod8) {
        if (out == 2) return fill ? 0 : i;
        // Dividing by 100 puts the stored value in the same scale as the record, which is also
        // divided by 100.
        return fill ? 3 : modprod_stretch(x / 100.0f, r.min, r.max, r.max - r.min);
    }
    if (kind == Kind::Modi) {
        if (out == 2) return fill || i > 20000 ? 0 : i;
        // For example, i = 5000 gives trunc(24.5) = 24, so the first part covers grey 0 to 48.
        if (i <= 9999) return hesk::trunc_int(x * 0.0001f * 49.0f);
        // For example, i = 15000 gives trunc(5000 x 0.0001 x 200) + 50 = 150.
        if (i <= 20000) return hesk::trunc_int((x - 10000.0f) * 0.0001f * 200.0f) + 50;
        return 0;
    }
    if (kind == Kind::Modl) {
        if (out == 2) return i >= 1600 && i <= 3300 ? i : 0;
        if (i == 0) return 0;
        if (i == 9999) return 255;
        if (i <= 1599) return 253;
        if (i > 3300) return 3;
        // For example, i = 2500 gives (250 - 160) / 170 x 245 + 5 = 134.7, truncated to 134, so
        // the grey is 116. Warmer values give darker grey.
        return 250 - hesk::trunc_int((0.1f * x - 160.0f) / 170.0f * 245.0f + 5.0f);
    }
    // Only MODR reaches this point. Its stored 32,767 maps to 0, and, for example, 10,000 gives
    // 255.
    if (i == 32767) return 0;
    return std::clamp(hesk::nint(x * 0.0001f * 255.0f), 0, 255);
}

// Reads band B's record of the area; the reason when it cannot serve.
const char* modprod_load_record(State& s, Kind kind, const ImAreaFormat::AreaDirectory& idir, std::int32_t b)
{
    if (b < 1) return "band number below 1";
    // Band b's record ends at byte 24b of the block. For example, band 3 ends at 72 and starts at
    // 48.
    const std::int64_t end = static_cast<std::int64_t>(b) * kRecordWords * 4;
    // A block offset of 0 or below means the area has no calibration block.
    if (idir(63) <= 0 || end > ImAreaFormat::m0arasize("CAL", idir)) return "band record beyond the calibration block";
    std::array<std::int32_t, kRecordWords> words{};
    const auto at = static_cast<std::int32_t>(idir(63) + end - kRecordWords * 4);
    if (ImAreaAccess::araget(idir(33), at, kRecordWords * 4, words.data()) != 0) return "band record cannot be read";
    if (words[0] != b) return "band record does not carry the band's number";
    s.rec = convert_record(kind, words);
    // A null reason means the record was loaded into s.rec.
    return nullptr;
}

}  // namespace

std::int32_t unit_number(Kind kind, std::int32_t code, bool output) noexcept
{
    using ImByteOrder::lit;
    // Only the first three characters are compared, so any code starting "RAW" is unit 1.
    if (ImByteOrder::clit(code).compare(0, 3, "RAW") == 0) return 1;
    const char* product = modprod_product_unit(kind);
    if (product != nullptr && code == lit(product)) return 2;
    // "MODB" is accepted only as an output unit.
    if (code == lit("BRIT") || (output && code == lit("MODB"))) return modprod_brit_number(kind);
    return 0;
}

Record convert_record(Kind kind, std::span<const std::int32_t, kRecordWords> w) noexcept
{
    const auto f = [kind](std::int32_t v) {
        const auto x = static_cast<float>(v);
        if (kind == Kind::Mod4) return x * 0.001f;
        if (kind == Kind::Mod8 || kind == Kind::Modl) return x / 100.0f;
        return x;
    };
    // Word 0, the band number, has already been checked and is not kept.
    return Record{f(w[1]), f(w[2]), f(w[3]), f(w[4]), w[5]};
}

void build_table(Kind kind, std::int32_t out, const Record& rec, Table& table) noexcept
{
    // Every entry is filled, so stored values 0 to 65,534 all have an answer.
    for (std::int32_t i = 0; i < kEntries; ++i) table[static_cast<std::size_t>(i)] = modprod_entry(kind, out, rec, i);
}

std::int32_t ini(State& s, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt)
{
    // The options are copied even when the units are refused. A refused set-up leaves the earlier
    // unit numbers in place.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    const std::int32_t in = unit_number(kind, cin, false);
    const std::int32_t out = unit_number(kind, cout, true);
    if (in == 0 || out == 0) return -1;
    s.in = in;
    s.out = out;
    return 0;
}

std::int32_t cal(State& s, Kind kind, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                 const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Words 0 and 1 of the options are the stored and the delivered value sizes.
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    if (nval < 1) return 0;
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, modprod_type_name(kind), idir, reason, nval, src, dst, ibuf);
    };
    // s.out is 0 until ini has succeeded once, so cal refuses every line before that.
    if (s.out == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    // "RAW " output only resizes the values and never reads a record.
    if (s.out == 1) {
        ImByteOrder::mpixel(nval, src, dst, ibuf.data());
        return 0;
    }
    const std::int32_t source = idir(3);
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The output unit is part of the key because a later ini may change it while the band and the
    // area stay the same.
    if (iband != s.last_band || source != s.last_source || area != s.last_area || s.out != s.table_out) {
        if (const char* why = modprod_load_record(s, kind, idir, iband)) {
            // Kinds other than MOD4 all write the "KBXMOD8" trace text.
            ImTransport::m0sxtrce_(kind == Kind::Mod4 ? "KBXMOD4: ***** ABORT ***** " : "KBXMOD8: ***** ABORT ***** ");
            return refuse("band " + std::to_string(iband) + ": " + why);
        }
        // The cache key is updated only after a successful load, so a failed band is read again on
        // the next line.
        s.last_band = iband;
        s.last_source = source;
        s.last_area = area;
        build_table(kind, s.out, s.rec, s.table);
        s.table_out = s.out;
    }
    // Each stored value is replaced by its table entry and written in the delivered size.
    ImCalTables::mpixtb(nval, src, dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t opt(Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    const bool keys = cfunc == ImByteOrder::lit("KEYS");
    if (!keys && cfunc != ImByteOrder::lit("INFO")) return -4;
    std::array<UnitAnswer, 3> units{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}, {"BRIT", "    ", 1}}};
    // By default only "RAW " and "BRIT" are answered. Kinds with a product unit put it in slot 1
    // and answer three units.
    std::size_t n = 2;
    switch (kind) {
    case Kind::Mod4: units[1] = {"SCAL", "    ", 1000}; n = 3; break;
    case Kind::Mod8: units[1] = {"TEMP", "K   ", 100}; n = 3; break;
    case Kind::Modi: units[1] = {"VEG ", "    ", 10000}; n = 3; break;
    case Kind::Modl: units[1] = {"TEMP", "K   ", 10}; n = 3; break;
    case Kind::Modr: break;
    }
    ImCalContract::answer_units(iout, std::span<const UnitAnswer>(units.data(), n), !keys);
    // A breakpoint table named from word 38 cannot be installed: no table is kept.
    constexpr std::size_t kBreakpointWord = 37;
    // Word 38 naming a breakpoint table makes "KEYS" fail, even though the units were already
    // written.
    if (keys && iin.size() > kBreakpointWord && ImByteOrder::ischar(iin[kBreakpointWord]) != 0) return -4;
    return 0;
}

}  // namespace kb1modprod
