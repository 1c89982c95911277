/*
 * Converts product lines of two stored forms, full-resolution 2-byte values (format flag -1) and
 * byte values, to product values, grey values or raw counts, turning flag values into fixed codes.
 * The first line of each area prints a description of the product. describe reads the product
 * record of the calibration block into a Product; unconvertible then decides from it, the code and
 * the stored size whether lines can convert; kb1calprdx applies to each value either the flag
 * mapping or the scaling rule of the record's kind. kb1iniprdx must run first to fix the code, and
 * a request for "INFO" prints the product details and ends the run.
 */
#include "imago/kb1prdx.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImStartup.hpp"

namespace kb1prdx {

namespace {

constexpr std::string_view kPrdxType = "PRDX";
constexpr std::int32_t kPrdxBlockBytes = 4 * kBlockWords;
// Areas with source word 87 and date word up to 92214 keep one product record per band; all others
// keep one record at word 1.
constexpr std::int32_t kOldSource = 87;
constexpr std::int32_t kLastOldDate = 92214;
// Format flag -1 marks full resolution: record values in hundredths, unit and kind read from the
// record.
constexpr std::int32_t kFullRes = -1;
constexpr std::size_t kTextChars = 48;
constexpr std::int32_t kFlagBelow = -30000;  // full-resolution 2-byte flags
constexpr std::int32_t kFirstByteFlag = 241;  // composite and 1-byte flags
constexpr std::int32_t kGreyTop = 240;
// Exit status passed to m0exit after "INFO" has been printed.
constexpr std::int32_t kInfoStop = -1;

// Characters of N words from word W (1-based) of BLOCK, in storage order.
std::string text_of(std::span<const std::int32_t, kBlockWords> block, std::int32_t w, std::int32_t n)
{
    // Four characters per word; callers keep w + n - 1 within the 128 words.
    std::string t(static_cast<std::size_t>(4 * n), ' ');
    std::memcpy(t.data(), &block[static_cast<std::size_t>(w - 1)], t.size());
    return t;
}

// Returns at most N leading characters, and the whole text when it is shorter.
std::string first(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// A value in five characters with one decimal ("*****" when it does not fit).
std::string f51(float x)
{
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%5.1f", static_cast<double>(x));
    const std::string t(buf.data());
    // E.g. 12.3 gives " 12.3", while 12345.6 or -123.4 need more than five characters and give
    // "*****".
    return t.size() > 5 ? std::string(5, '*') : t;
}

void say(const std::string& line) { ImMessages::spout(" " + line); }

// The full-resolution flag V (below -30,000) as delivered: the product flag, or for the
// grey codes its grey value; the value itself when it is no known flag.
std::int32_t two_byte_flag(std::int32_t v, bool grey)
{
    // Each product flag pairs with one grey code: e.g. -30150 gives grey 253 or product -999, the
    // same pairs byte_flag reads from 1-byte values.
    if (v == -30001) return grey ? 255 : -9999;
    if (v >= -30203 && v <= -30201) return grey ? 254 : -1;
    if (v >= -30200 && v <= -30101) return grey ? 253 : -999;
    if (v == -30301 || (v >= -30314 && v <= -30311) || v == -32037) return grey ? 242 : -99;
    return v;
}

// The composite or 1-byte flag V (241 or more) as a product value.
std::int32_t byte_flag(std::int32_t v)
{
    // Values 243 to 251 are no flag here and pass unchanged.
    switch (v) {
    case 255: return -9999;
    case 254: return -1;
    case 253: return -999;
    case 252: return -998;
    case 242: return -99;
    case 241: return 9999;
    default: return v;
    }
}

void print_description(const Product& pr, std::int32_t code)
{
    say("  " + pr.title);
    // The scaling rule is printed only for product output.
    if (code == kCodeBritProd || code == kCodeRawProd) say("  " + pr.scaling);
    say("");
}

// Prints the product's algorithm, range and flag meanings, then ends the run with status -1.
[[noreturn]] void print_info(const Product& pr)
{
    say("Algorithm: " + pr.name);
    say("Data range:" + f51(pr.range_low) + " to " + f51(pr.range_high) + " " + pr.unit);
    say("");
    say("Value = -9999 is missing data (e.g. the inter-swath gaps, missing scans, etc.)");
    say("Value =  -999 is indeterminant data (e.g. when no class# is found for LND2)");
    say("Value =   -99 is flagged data (e.g. the rain flag for TPW2)");
    say("Value =    -1 is for a land/sea/coast mask");
    std::string unit = pr.unit;
    // Right-aligns the unit in nine characters, e.g. "mm" gets seven leading blanks.
    if (unit.size() < 9) unit.insert(0, 9 - unit.size(), ' ');
    say("Value =  9999 is when result exceeded " + f51(pr.range_high) + unit + " during processing");
    say("INFO was given.");
    ImStartup::m0exit(kInfoStop);
}

// Why no product value is defined for the lines of this area and code; nullptr when
// they convert. BYTES the stored size (directory word 11).
const char* unconvertible(const Product& pr, std::int32_t code, std::int32_t bytes)
{
    // "BRIT" to "MODB" or to "RAW " uses no record value, so it converts from any form.
    if (code == kCodeBritModb || code == kCodeBritRaw) return nullptr;
    const bool full_two = pr.format == kFullRes && bytes == 2;
    const bool grey = code == kCodeRawModb || code == kCodeRawBrit;
    // Grey output and "RAW " to product need full-resolution 2-byte values.
    if ((grey || code == kCodeRawProd) && !full_two) return "no product value from this stored form";
    if (code == kCodeBritProd && bytes == 4) return "no product value from 4-byte values";
    // These are the cases that divide by the multiplier below, so a multiplier of 0 refuses them.
    const bool divides = full_two ? (pr.kind == 1 || pr.kind == 2) : code == kCodeBritProd;
    if (divides && pr.multiplier == 0.0f) return "multiplier 0";
    // Grey output divides by the range maximum.
    if (grey && pr.range_high == 0.0f) return "range maximum 0";
    return nullptr;
}

}  // namespace

bool divided_algorithm(std::int32_t algorithm)
{
    // Algorithms whose byte values are divided by the multiplier before the addend is subtracted
    // (kind 2); the others subtract first (kind 1).
    static constexpr std::array<std::int32_t, 8> kDivided{2, 9, 10, 14, 15, 16, 25, 26};
    return std::find(kDivided.begin(), kDivided.end(), algorithm) != kDivided.end();
}

const char* describe(std::span<const std::int32_t, kBlockWords> block, std::int32_t code, std::int32_t source,
                     std::int32_t date, std::int32_t band, Product& pr)
{
    // Reset so fields of an earlier record cannot carry over.
    pr = Product{};
    const bool per_band = source == kOldSource && date <= kLastOldDate;
    // Per band the record starts at 15 band - 119: band 8 at word 1, band 15 at word 106; bands
    // below 8 or above 15 fall outside the block and are refused.
    pr.p = per_band ? 15 * band - 119 : 1;
    if (pr.p < 1 || pr.p + 18 > kBlockWords) return "no product record for the band";
    const auto w = [&block, &pr](std::int32_t rel) { return block[static_cast<std::size_t>(pr.p - 1 + rel)]; };
    // The format flag is word 6 of the block, shared by all records.
    pr.format = block[5];
    if (pr.format < kFullRes) return "format flag below -1";
    // A record word of 250 gives 2.5 at full resolution and 25.0 otherwise.
    const float r = pr.format == kFullRes ? 0.01f : 0.1f;
    pr.name = text_of(block, pr.p, 1);
    pr.algorithm = w(1);
    pr.multiplier = static_cast<float>(w(2)) * r;
    pr.addend = static_cast<float>(w(3)) * r;
    pr.text_scale = static_cast<float>(w(4)) * r;
    pr.days = w(5);
    pr.description = text_of(block, pr.p + 6, 8);
    // Full resolution reads the unit from the two words after the description; otherwise it takes
    // description characters 20 to 27.
    pr.unit = pr.format == kFullRes ? text_of(block, pr.p + 14, 2) : pr.description.substr(19, 8);
    pr.kind = pr.format == kFullRes ? w(16) : (divided_algorithm(pr.algorithm) ? 2 : 1);
    // The data range is in hundredths for either form.
    pr.range_low = static_cast<float>(w(17)) * 0.01f;
    pr.range_high = static_cast<float>(w(18)) * 0.01f;

    // The text scale is rounded and shown in at most four characters.
    const std::string ctxt = first(ImNumberText::cfu(hesk::nint(pr.text_scale)), 4);
    const std::string cadd = ImNumberText::cfg(pr.addend);
    const std::string cmlt = ImNumberText::cfg(pr.multiplier);
    if (pr.kind == 1) pr.scaling = "PRODVAL = (AREAVAL- " + first(cadd, 4) + ") / " + first(cmlt, 9);
    else if (pr.kind == 2) pr.scaling = "PRODVAL = (AREAVAL/" + first(cmlt, 5) + ") - " + first(cadd, 9);
    else pr.scaling = "PRODVAL = AREAVAL";
    const std::string full = "Full res " + pr.name + " in " + pr.unit;
    // Product output gets a title with the text scale; "Global" marks only byte-form data read
    // from "BRIT".
    if (code == kCodeBritProd || code == kCodeRawProd) {
        const bool global = code == kCodeBritProd && pr.format != kFullRes;
        pr.title = (global ? "Global " + pr.name + " in " + pr.unit : full) + " scaled by " + ctxt;
    } else if (pr.format == kFullRes) {
        pr.title = full;
    } else if (pr.days == 1) {
        pr.title = "A daily browse of " + pr.name;
    } else {
        // The day count takes one character below 10 days and two otherwise.
        pr.title = first(ImNumberText::cfu(pr.days), pr.days < 10 ? 1 : 2) + "-day composite of " + pr.name;
    }
    // Title and scaling rule are cut to 48 characters.
    pr.title = first(pr.title, kTextChars);
    pr.scaling = first(pr.scaling, kTextChars);
    return nullptr;
}

std::int32_t kb1iniprdx(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const bool brit = cin == ImCalContract::kBrit;
    const bool raw = cin == ImCalContract::kRaw;
    std::int32_t code = 0;
    // "INFO" is tested before the input unit, so it is accepted with any input.
    if (cout == ImCalContract::unit_word("INFO")) code = kCodeInfo;
    else if (!brit && !raw) code = 0;
    else if (cout == ImCalContract::kModb) code = brit ? kCodeBritModb : kCodeRawModb;
    else if (brit && cout == ImCalContract::kRaw) code = kCodeBritRaw;
    else if (raw && cout == ImCalContract::kBrit) code = kCodeRawBrit;
    else code = brit ? kCodeBritProd : kCodeRawProd;
    return ImCalContract::keep_init(s, code, iopt);
}

std::int32_t kb1calprdx(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kPrdxType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The same rule as in describe, so the key changes whenever another record would be chosen.
    const bool per_band = idir(3) == kOldSource && idir(4) <= kLastOldDate;
    const std::int32_t p = per_band ? 15 * iband - 119 : 1;
    if (area != s.last_area || p != s.last_p) {
        s.last_area = area;
        s.last_p = p;
        s.problem = nullptr;
        std::array<std::int32_t, kBlockWords> block{};
        std::array<std::uint8_t, kPrdxBlockBytes> bytes{};
        // An area number below 1 prints an error message and refuses the line.
        if (idir(33) < 1) {
            ImMessages::edest("Not a valid area...abort!", 0);
            s.problem = "not a valid area number";
        } else if (!ImCalContract::read_cal_block(idir, kPrdxBlockBytes, bytes)) {
            s.problem = "no readable calibration block";
        } else {
            std::memcpy(block.data(), bytes.data(), bytes.size());
            s.problem = describe(block, s.code, idir(3), idir(4), iband, s.product);
            // "INFO" prints the details and ends the run here.
            if (s.problem == nullptr && s.code == kCodeInfo) print_info(s.product);
            // The description is printed once per area and record.
            if (s.problem == nullptr) print_description(s.product, s.code);
        }
    }
    // An area number below 1 is refused on every line.
    if (s.problem == nullptr && idir(33) < 1) s.problem = "not a valid area number";
    if (s.problem != nullptr) return refuse(s.problem);
    if (s.code == kCodeInfo) return refuse("unit INFO");  // not reached: INFO ends the run

    const Product& pr = s.product;
    // A stored size word of 0 counts as 1 byte.
    const std::int32_t bytes = idir(11) == 0 ? 1 : idir(11);
    if (const char* why = unconvertible(pr, s.code, bytes)) return refuse(why);
    if (s.code == kCodeBritModb) {
        // No breakpoint table is installed: every stored value maps to 0.
        static constexpr std::array<std::int32_t, 1> kNone{0};
        ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), kNone);
        return 0;
    }
    const bool full_two = pr.format == kFullRes && bytes == 2;
    // Byte form: any format flag of 0 or more, or full resolution stored in 1 byte.
    const bool byte_form = pr.format >= 0 || (pr.format == kFullRes && bytes == 1);
    const bool grey = s.code == kCodeRawModb || s.code == kCodeRawBrit;
    const bool product = s.code == kCodeBritProd || s.code == kCodeRawProd;
    std::vector<std::int32_t> out(static_cast<std::size_t>(nval));
    for (std::int32_t i = 0; i < nval; ++i) {
        const std::uint32_t u = ImCalContract::get_value(ibuf, i, s.src);
        std::int32_t v = static_cast<std::int32_t>(u);
        // 2-byte values are sign-extended so flags below -30,000 show: stored 35535 reads as
        // -30001 and gives grey 255 or product -9999.
        if (s.src == 2) v = static_cast<std::int16_t>(u);
        // Values that are no flag and need no scaling pass unchanged, e.g. for "BRIT" to "RAW ".
        std::int32_t result = v;
        float h = static_cast<float>(v);
        bool computed = false;
        if (full_two) {
            if (v < kFlagBelow) {
                result = two_byte_flag(v, grey);
            } else if (s.code != kCodeBritRaw) {
                // Kind 1 example: addend 0, multiplier 0.5, value 100 gives 200.
                if (pr.kind == 1) h = (static_cast<float>(v) - pr.addend) / pr.multiplier;
                else if (pr.kind == 2) h = static_cast<float>(v) / pr.multiplier - pr.addend;
                computed = true;
            }
        } else if (byte_form && product && v >= kFirstByteFlag) {
            result = byte_flag(v);
        } else if (byte_form && s.code == kCodeBritProd) {
            h = divided_algorithm(pr.algorithm) ? static_cast<float>(v) / pr.multiplier - pr.addend
                                                : (static_cast<float>(v) - pr.addend) / pr.multiplier;
            computed = true;
        }
        // Grey scales h against the range maximum onto 0 to 240: h 15 with a maximum of 30 gives
        // 120.
        if (computed && grey) result = std::clamp(hesk::nint(h / pr.range_high * static_cast<float>(kGreyTop)), 0, kGreyTop);
        else if (computed && product) result = hesk::nint(pr.text_scale * h);
        out[static_cast<std::size_t>(i)] = result;
    }
    // Grey values of "MODB" pass the breakpoint table, never installed: 0.
    if (s.code == kCodeRawModb) std::fill(out.begin(), out.end(), 0);
    // All values are read before any is written, since writes into the same buffer at another size
    // could overwrite values not yet read.
    for (std::int32_t i = 0; i < nval; ++i) ImCalContract::put_value(ibuf, i, s.dst, out[static_cast<std::size_t>(i)]);
    return 0;
}

std::int32_t kb1optprdx(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::unit_word;
    if (cfunc == unit_word("INFO")) {
        static constexpr std::array<ImCalContract::UnitAnswer, 3> kUnits{
            {{"RAW ", "    ", 1}, {"PROD", "    ", 1}, {"BRIT", "    ", 1}}};
        // A fixed answer: "RAW ", "PROD" and "BRIT", blank labels, scale 1.
        ImCalContract::answer_units(iout, kUnits, true);
        return 0;
    }
    if (cfunc == unit_word("KEYS")) {
        constexpr std::size_t kAreaWord = 16;
        constexpr std::int32_t kLastArea = 9999;
        if (iin.size() <= kAreaWord || iin[kAreaWord] < 1 || iin[kAreaWord] > kLastArea) return -1;
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(iin[kAreaWord], d);
        std::array<std::uint8_t, 4> name{};
        // Only the first word of the block, the product name, is read.
        ImCalContract::read_cal_block(d, 4, name);
        std::int32_t word = 0;
        std::memcpy(&word, name.data(), 4);
        // Count 3, then "RAW ", the product name word and "BRIT".
        const std::array<std::int32_t, 4> answer{3, ImCalContract::kRaw, word, ImCalContract::kBrit};
        std::copy_n(answer.begin(), std::min(iout.size(), answer.size()), iout.begin());
        return 0;
    }
    // No breakpoint table is kept, so "BRKP" answers -3 and any other request -1.
    if (cfunc == unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1prdx
