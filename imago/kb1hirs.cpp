/*
 * Converts HIRS/2 sounder counts to temperature or grey brightness, and holds the line plumbing it
 * shares with the MSU type. kb1inihirs fixes the input and output codes in State. kb1calhirs then
 * builds a SounderLine and lets start_sounder_line check it and load the values into State::work
 * as signed 16-bit numbers. It converts those values in place through hirs_value, and
 * line_from_short writes them back in the delivered size. Per-area constants from hircon are
 * cached under the area key, while the intercepts and slopes are reread from each line's prefix.
 */
#include "imago/kb1hirs.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImCalCurves.hpp"

namespace kb1hirs {

namespace {

constexpr std::string_view kHirsType = "HIRS";

// Only the first three bytes of each word, in memory order, take part in the comparison; the
// fourth is ignored.
bool first_three(std::int32_t word, std::string_view text)
{
    const std::int32_t w = ImCalContract::unit_word(text);
    return std::memcmp(&word, &w, 3) == 0;
}

// Keeps the low 16 bits as a signed value: 40000 becomes -25536, and 70000 becomes 4464.
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// One value of channel C.
std::int16_t hirs_value(const State& s, std::int16_t v, std::int32_t c, float intercept, float slope)
{
    // The missing and zero tests come before the channel split, so they apply to channel 20 as
    // well.
    if (v == kMissing && s.out == kCodeTemp) return 0;
    if (v == kMissing && s.out == kCodeBrit) return grey16(0.0);
    // "TE64" treats 0 as its empty value. It has no missing-value test, so 32767 goes through the
    // conversion.
    if (v == 0 && s.out == kCodeTe64) return 0;
    if (c == kChannels) {
        // Example with h = 2: v = 400 gives x = 4000 x 2 + 0.5 = 8000.5, which is 8001 after
        // rounding for "TEMP". For "BRIT" it gives the grey of 330 - 80.005 = 249.995.
        const double x = (v + 3600) * static_cast<double>(s.visible) + 0.5;
        if (s.out == kCodeBrit) return grey16(330.0 - x / 100.0);
        return low16(hesk::nint(x));
    }
    const float r = static_cast<float>(v) * slope + intercept;
    // The negated test also sends a NaN radiance to 0 or grey 0, so bright never receives it.
    if (!(r > 0.0f)) return s.out == kCodeBrit ? grey16(0.0) : std::int16_t{0};
    const float t = ImCalCurves::bright(s.coefficients.plnctn, r, c);
    if (s.out == kCodeBrit) return grey16(t);
    // Example: a brightness of 250.0 K gives 2500 for "TEMP" and 16000 for "TE64"; "BRIT", the
    // only other output init allows, returned above.
    return low16(hesk::nint((s.out == kCodeTe64 ? 64.0 : 10.0) * static_cast<double>(t)));
}

}  // namespace

std::int32_t sounder_code(std::int32_t word) noexcept
{
    if (first_three(word, "RAW")) return kCodeRaw;
    if (first_three(word, "RAD")) return kCodeRad;
    if (word == ImCalContract::kTemp) return kCodeTemp;
    if (word == ImCalContract::kBrit) return kCodeBrit;
    if (word == ImCalContract::unit_word("TE64")) return kCodeTe64;
    return 0;
}

bool prefix_floats(std::span<const std::uint8_t> prefix, std::int64_t at, std::span<float> out)
{
    const auto bytes = static_cast<std::int64_t>(4 * out.size());
    // The range is checked in 64 bits so that a large AT cannot wrap; OUT is left unchanged when
    // the range does not fit.
    if (at < 0 || at + bytes > static_cast<std::int64_t>(prefix.size())) return false;
    std::memcpy(out.data(), prefix.data() + at, static_cast<std::size_t>(bytes));
    // Converted in place after the raw copy, since the copied bytes are IBM floats as stored.
    ImCalSupport::fltcon(out.data(), static_cast<std::int32_t>(out.size()));
    return true;
}

void line_to_short(std::span<const std::uint8_t> ibuf, std::int32_t n, std::int32_t src, std::vector<std::int16_t>& work)
{
    // max guards against a negative count, which leaves WORK empty and skips the loop.
    work.resize(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i)
        work[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(ImCalContract::get_value(ibuf, i, src)));
}

void line_from_short(const std::vector<std::int16_t>& work, std::int32_t n, std::int32_t dst, std::span<std::uint8_t> ibuf)
{
    for (std::int32_t i = 0; i < n; ++i)
        ImCalContract::put_value(ibuf, i, dst, static_cast<std::uint16_t>(work[static_cast<std::size_t>(i)]));
}

SounderLine sounder_line(std::string_view type, std::span<const std::int32_t, 5> iopt, const std::int32_t& nval,
                         const std::int32_t& iband, std::int32_t channels) noexcept
{
    // Stored size comes from option PREC, delivered size from SPAC.
    SounderLine line{type, iopt[ImCalContract::kOptPrec], iopt[ImCalContract::kOptSpac], nval, iband, channels};
    line.all = iband == ImCalContract::unit_word("ALL ");
    // The product is formed in 64 bits: nval 200000000 with "ALL " and 20 channels gives
    // 4000000000, above INT32_MAX. values then becomes -1 and the line is refused later.
    const std::int64_t n = static_cast<std::int64_t>(nval) * (line.all ? channels : 1);
    line.values = n > INT32_MAX ? -1 : static_cast<std::int32_t>(n);
    return line;
}

std::string start_sounder_line(const SounderLine& line, bool ready, std::span<const std::uint8_t> ibuf,
                               std::vector<std::int16_t>& work)
{
    // A negative value count fails here, before line_fits sees it.
    if (!ready || line.values < 0 || !ImCalContract::line_fits(line.values, line.src, line.dst, ibuf))
        return "buffer or set-up unusable";
    // With "ALL " the band word is no channel number, so it is not checked.
    if (!line.all && (line.band < 1 || line.band > line.channels))
        return "band " + std::to_string(line.band) + " is no channel of this sounder";
    // The empty string is the success signal that callers test for.
    line_to_short(ibuf, line.values, line.src, work);
    return "";
}

std::int32_t refuse_sounder_line(const SounderLine& line, ImCalContract::RefusalNotes& notes,
                                 const ImAreaFormat::AreaDirectory& idir, const std::string& reason,
                                 std::span<std::uint8_t> ibuf)
{
    // max picks nval when values is -1, so an overflowing "ALL " line is still zero-filled for its
    // nval values.
    return ImCalContract::refuse_line(notes, line.type, idir, reason, std::max(line.values, line.nval), line.src,
                                      line.dst, ibuf);
}

std::int16_t grey16(double temperature) noexcept
{
    std::int32_t grey = 0;
    ImCalSupport::gryscl(static_cast<float>(temperature), grey);
    return static_cast<std::int16_t>(grey);
}

std::int32_t kb1inihirs(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t in = sounder_code(cin);
    std::int32_t out = sounder_code(cout);
    // "TEMP" is refused when the delivered size is below 2 bytes.
    if (out == kCodeTemp && iopt[ImCalContract::kOptSpac] < 2) out = 0;
    // Only "TEMP", "BRIT" and "TE64" pass as outputs (codes at or above kCodeTemp). A stored
    // "TE64" or an unknown stored unit is refused.
    if (in == kCodeTe64 || in == 0 || out < kCodeTemp) return -1;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calhirs(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Built before the count test so that one description serves both the checks and any refusal.
    const SounderLine line = sounder_line(kHirsType, s.iopt, nval, iband, kChannels);
    if (nval < 1) return 0;
    if (const std::string why = start_sounder_line(line, s.in != 0, ibuf, s.work); !why.empty())
        return refuse_sounder_line(line, s.refusals, idir, why, ibuf);
    if (s.in == kCodeRaw) {
        std::array<float, 2 * kChannels> coefficients{};
        const std::int64_t start = ImCalContract::prefix_cal_start(idir);
        // Read on every line: the 20 intercepts and 20 slopes come from this line's prefix, not
        // from the area.
        if (start < 0 || !prefix_floats(prefix, start, coefficients))
            return refuse_sounder_line(line, s.refusals, idir, "line prefix too short for its coefficients", ibuf);
        const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
        // Satellite constants and h change only with the area. The key is stored after hircon, so
        // a new area always refreshes them before its first conversion.
        if (area != s.area) {
            ImCalSupport::hircon(s.coefficients, ImCalSupport::imitov(idir(3)), idir(4), s.visible);
            s.area = area;
        }
        for (std::int32_t i = 0; i < line.values; ++i) {
            // With "ALL " the values cycle through channels 1 to 20 per pixel: value 43 (counting
            // from 0) is channel 43 % 20 + 1 = 4.
            const std::int32_t c = line.all ? i % kChannels + 1 : iband;
            const auto k = static_cast<std::size_t>(c - 1);
            auto& v = s.work[static_cast<std::size_t>(i)];
            // Slope c sits kChannels floats after intercept c.
            v = hirs_value(s, v, c, coefficients[k], coefficients[k + static_cast<std::size_t>(kChannels)]);
        }
    }
    // Stored units other than "RAW" skip the conversion and are only resized here from the stored
    // to the delivered size.
    line_from_short(s.work, line.values, line.dst, ibuf);
    return 0;
}

std::int32_t sounder_units(const std::int32_t& cfunc, std::span<std::int32_t> iout) noexcept
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 4> kUnits{
        {{"RAW ", "    ", 1}, {"TEMP", " K  ", 10}, {"BRIT", "    ", 1}, {"TE64", "    ", 1}}};
    const bool keys = cfunc == ImCalContract::unit_word("KEYS");
    // Answers only "KEYS" and "INFO", passing answer_units whether "INFO" was asked.
    if (!keys && cfunc != ImCalContract::unit_word("INFO")) return -1;
    ImCalContract::answer_units(iout, kUnits, !keys);
    return 0;
}

std::int32_t kb1opthirs(State&, const std::int32_t& cfunc, std::span<const std::int32_t>, std::span<std::int32_t> iout)
{
    // Neither the state nor the input words affect the answer.
    return sounder_units(cfunc, iout);
}

}  // namespace kb1hirs
