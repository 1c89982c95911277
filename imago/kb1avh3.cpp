/*
 * Converts AVHRR-type lines of 16-bit counts in bands 1..6 in place. Coefficients come from two
 * places. One is the per-area calibration header, or a header supplied through CALB, loaded when
 * the area key changes. The other is the line prefix, parsed afresh for each line. Visible bands
 * 1, 2 and 6 use a two-segment linear fit from count to albedo. Infrared bands 3..5 use a
 * quadratic fit from count to radiance, then either built-in wavenumbers (older sources) or the
 * header's Planck constants to reach a temperature.
 */
#include "imago/kb1avh3.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTokens.hpp"

namespace kb1avh3 {

namespace {

constexpr std::string_view kAvh3Type = "AVH3";

// Implied decimals of the prefix's 21 fields.
constexpr std::array<std::int32_t, kPrefixFields> kPrefixDecimals = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                                     6, 6, 6, 6, 6, 6, 7, 5, 5, 7};

// For unit answers, every band above 2 except 6 counts as infrared; the radiance of band 3 is
// scaled by 1,000, the others by 100.
bool avh3_infrared(std::int32_t band) { return band > 2 && band != 6; }
std::int32_t avh3_rad_scale(std::int32_t band) { return band == 3 ? 1000 : 100; }

// Reads field K (0-based) of TEXT; false when it cannot be read or runs past the text.
bool text_field(std::span<const char> text, std::int32_t k, std::int32_t decimals, double& value)
{
    // Fields are fixed width: field K starts at K x kFieldChars characters.
    const auto at = static_cast<std::size_t>(k * kFieldChars);
    if (at + kFieldChars > text.size()) return false;
    return ImCalTokens::fixed_real(std::string_view(text.data() + at, kFieldChars), decimals, value);
}

// The header of the area: read from its block (or the one supplied) when the area changed.
void load_header(State& s, const ImAreaFormat::AreaDirectory& idir, const ImCalContract::AreaKey& area)
{
    // The key is stored before reading, so an area whose block fails is not read again for every
    // line.
    s.header_area = area;
    s.header = {};
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    // A header supplied through CALB takes the place of every area's block until the next init.
    if (s.header_supplied) {
        std::memcpy(bytes.data(), s.supplied.data(), bytes.size());
        s.header_block = true;
    } else {
        s.header_block = ImCalContract::read_cal_block(idir, kHeaderBytes, bytes);
    }
    if (!s.header_block) return;
    std::array<char, kHeaderBytes> text{};
    std::memcpy(text.data(), bytes.data(), text.size());
    read_header(text, s.header);
}

// Why infrared "TEMP" and "BRIT" of BAND (3..5) cannot be given; nullptr when they can.
const char* no_temperature(const State& s, std::int32_t source, std::int32_t band)
{
    // Older sources take their wavenumbers from the built-in table and need no header, only a
    // known spacecraft.
    if (source <= kLastOlderSource)
        return spacecraft_index(source) == 0 ? "no wavenumber for the older spacecraft" : nullptr;
    if (!s.header_block) return "no calibration block";
    const HeaderBand& h = s.header[static_cast<std::size_t>(band - 3)];
    if (!h.read) return "calibration header cannot be read";
    // The tests are negated so that a NaN constant is refused as well.
    if (!(h.r1 > 0.0) || !(h.r2 > 0.0)) return "calibration header gives no Planck constants";
    return nullptr;
}

}  // namespace

std::int32_t text_kind(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt)
{
    using namespace ImCalContract;
    const std::int32_t dst = iopt[kOptSpac];
    // Only raw 2-byte counts delivered in 1, 2 or 4 bytes are accepted; 0 refuses init.
    if (cin != kRaw || iopt[kOptPrec] != 2 || (dst != 1 && dst != 2 && dst != 4)) return 0;
    if (cout == kBrit) return kKindBrit;
    // RAD and REFL share one kind: visible bands deliver it as albedo x 100, infrared bands as
    // scaled radiance.
    if (cout == kRad || cout == kRefl) return kKindRad;
    if (cout == kTemp) return kKindTemp;
    return 0;
}

std::int32_t visible_value(std::int32_t kind, double albedo) noexcept
{
    // Example: an albedo of 37.25 % gives 3,725; as grey, 25 % gives trunc(127.5 + 0.5) = 128 and
    // 100 % gives 255.
    if (kind == kKindRad) return hesk::trunc_int(100.0 * albedo);
    if (kind == kKindBrit) return hesk::trunc_int(25.5 * std::sqrt(albedo) + 0.5);
    // TEMP asked of a visible band gives 0.
    return 0;
}

std::int32_t infrared_value(std::int32_t kind, double temperature) noexcept
{
    // Example: 273.15 K gives 2,731.
    if (kind == kKindTemp) return hesk::trunc_int(10.0 * temperature);
    std::int32_t grey = 0;
    ImCalSupport::gryscl(static_cast<float>(temperature), grey);
    return grey;
}

std::span<const char> line_text(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                                std::size_t chars) noexcept
{
    // When directory word 36 is set, the prefix starts after 4 skipped bytes; a prefix no longer
    // than that yields empty text, which parses no field.
    const std::size_t start = idir(36) != 0 ? 4 : 0;
    if (prefix.size() <= start) return {};
    const std::size_t n = std::min(chars, prefix.size() - start);
    return {reinterpret_cast<const char*>(prefix.data() + start), n};
}

bool answer_keys_info(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout,
                      bool (*infrared)(std::int32_t), std::int32_t (*rad_scale)(std::int32_t))
{
    using ImCalContract::UnitAnswer;
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (!info && cfunc != ImCalContract::unit_word("KEYS")) return false;
    // INFO names the band in IIN(1) and KEYS in IIN(4); another request, or an IIN too short,
    // gives false, so the caller goes on to its own requests.
    const std::size_t at = info ? 0 : 3;
    if (iin.size() <= at) return false;
    const std::int32_t band = iin[at];
    if (infrared(band)) {
        const std::array<UnitAnswer, 4> units{
            {{"RAW ", "    ", 1}, {"RAD ", "MW**", rad_scale(band)}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, units, info);
    } else {
        static constexpr std::array<UnitAnswer, 3> kVisible{{{"RAW ", "    ", 1}, {"REFL", "%   ", 100}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, kVisible, info);
    }
    return true;
}

std::int32_t spacecraft_index(std::int32_t source) noexcept
{
    std::int32_t index = 0;
    // Example: source 42 gives 2 and source 56 gives 2; any result outside 1..9, such as from
    // sources 46..54, gives 0.
    if (source <= 45) index = source - 40;
    else if (source <= 63) index = source - 54;
    else if (source == kLastOlderSource) index = source - 55;
    return index >= 1 && index <= 9 ? index : 0;
}

void read_header(std::span<const char> text, std::array<HeaderBand, 3>& header)
{
    std::array<double, kHeaderFields> v{};
    std::int32_t got = 0;
    while (got < kHeaderFields && text_field(text, got, 0, v[static_cast<std::size_t>(got)])) ++got;
    for (std::size_t b = 0; b < header.size(); ++b) {
        HeaderBand& h = header[b];
        // The values read stand; a band is usable when all four were read.
        const auto read = static_cast<std::int32_t>(4 * b);
        if (got > read) h.r1 = v[4 * b];
        if (got > read + 1) h.r2 = v[4 * b + 1];
        if (got > read + 2) h.r3 = v[4 * b + 2];
        if (got > read + 3) h.r4 = v[4 * b + 3];
        h.read = got >= read + 4;
    }
}

void read_prefix(std::span<const char> text, State& state)
{
    for (std::int32_t k = 0; k < kPrefixFields; ++k) {
        double v = 0.0;
        // Parsing stops at the first unreadable field; the later coefficients keep the values from
        // the last line that held them.
        if (!text_field(text, k, kPrefixDecimals[static_cast<std::size_t>(k)], v)) return;
        // Fields 0..11 are three visible sets of four and fields 12..20 three infrared sets of
        // three: field 7 is set 1's intercept2, and field 13 is infrared set 0's linear term.
        if (k < 12) {
            VisibleSet& set = state.visible[static_cast<std::size_t>(k / 4)];
            double* const fields[] = {&set.slope1, &set.intercept1, &set.slope2, &set.intercept2};
            *fields[k % 4] = v;
        } else {
            RadianceCoefficients& c = state.infrared[static_cast<std::size_t>((k - 12) / 3)];
            double* const fields[] = {&c.constant, &c.linear, &c.quadratic};
            *fields[(k - 12) % 3] = v;
        }
    }
}

std::int32_t kb1iniavh3(State& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    // A header supplied through CALB holds only until the next init, so CALB must follow init.
    state.header_supplied = false;
    const std::int32_t kind = text_kind(cin, cout, iopt);
    if (kind == 0) return -1;
    state.kind = kind;
    std::copy(iopt.begin(), iopt.end(), state.iopt.begin());
    return 0;
}

std::int32_t kb1calavh3(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    State& s = state;
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kAvh3Type, idir, reason, nval, 2, dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.kind == 0 || !ImCalContract::line_fits(nval, 2, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (iband < 1 || iband > 6) return refuse("no calibration for band " + std::to_string(iband));

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The header is reloaded only for a new area key, while the prefix coefficients are read for
    // each line.
    if (area != s.header_area) load_header(s, idir, area);
    read_prefix(line_text(prefix, idir, kPrefixChars), s);

    const std::int32_t source = idir(3);
    // Older sources use one linear segment and built-in wavenumbers; newer ones use the
    // two-segment fit and the header's constants.
    const bool older = source <= kLastOlderSource;
    std::uint8_t* p = ibuf.data();
    const bool infrared = iband >= 3 && iband <= 5;
    if (!infrared) {
        // Band 6 uses the third visible set.
        const VisibleSet& v = s.visible[static_cast<std::size_t>(iband == 6 ? 2 : iband - 1)];
        // The break is the count where the two lines cross. Example: slopes 0.05 and 0.15 with
        // intercepts -2 and -52 give 500; count 400 then gives -2 + 20 = 18 % and count 600 gives
        // -52 + 90 = 38 %.
        const std::int32_t brk = hesk::trunc_int((v.intercept1 - v.intercept2) / (v.slope2 - v.slope1));
        for (std::int32_t i = 0; i < nval; ++i) {
            const std::int32_t n = ImCalContract::get_i16(p, i);
            double a = older || n < brk ? v.intercept1 + v.slope1 * n : v.intercept2 + v.slope2 * n;
            // The albedo is held within 0..100 % before it is scaled or grey-mapped.
            a = std::clamp(a, 0.0, 100.0);
            ImCalContract::put_i16(p, i, visible_value(s.kind, a));
        }
    } else {
        // Radiance needs no header, so only TEMP and BRIT can be refused here.
        if (s.kind != kKindRad) {
            if (const char* why = no_temperature(s, source, iband))
                return refuse(std::string(why) + " (band " + std::to_string(iband) + ")");
        }
        const RadianceCoefficients& c = s.infrared[static_cast<std::size_t>(iband - 3)];
        const HeaderBand& h = s.header[static_cast<std::size_t>(iband - 3)];
        const std::int32_t index = spacecraft_index(source);
        // Index 0 gives a zero wavenumber, which only the radiance path and the newer path can
        // reach, and neither of them uses it.
        const double nu = index > 0 ? kWavenumbers[static_cast<std::size_t>(iband - 3)][static_cast<std::size_t>(index - 1)] : 0.0;
        const double c1nu3 = kC1 * nu * nu * nu;
        const double c2nu = kC2 * nu;
        const double rad_scale = iband == 3 ? 1000.0 : 100.0;
        for (std::int32_t i = 0; i < nval; ++i) {
            const std::int32_t n = ImCalContract::get_i16(p, i);
            // A 16-bit count squared fits in 32 bits.
            const double r = c.constant + c.linear * n + c.quadratic * static_cast<double>(n * n);
            std::int32_t out = 0;
            if (s.kind == kKindRad) {
                out = hesk::trunc_int(rad_scale * r);
            } else {
                double t = 0.0;
                if (older) {
                    // A radiance not above 0 has no temperature: 0 K (grey 255).
                    if (r > 0.0) t = c2nu / std::log(1.0 + c1nu3 / r);
                } else {
                    // Newer sources invert Planck's law with the header's r1 and r2, then apply
                    // the linear band correction r3 + r4 te; a radiance not above 0 passes as te
                    // unchanged.
                    const double te = r > 0.0 ? h.r2 / std::log(1.0 + h.r1 / r) : r;
                    t = h.r3 + h.r4 * te;
                }
                out = infrared_value(s.kind, t);
            }
            ImCalContract::put_i16(p, i, out);
        }
    }
    // Values were rewritten in place as 16-bit words; only now is the line resized.
    ImByteOrder::mpixel(nval, 2, dst, p);
    return 0;
}

std::int32_t kb1optavh3(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    if (answer_keys_info(cfunc, iin, iout, &avh3_infrared, &avh3_rad_scale)) return 0;
    if (cfunc == ImCalContract::unit_word("CALB")) {
        // CALB must carry the whole header, kHeaderBytes / 4 words, else it gives -1.
        constexpr std::size_t kWords = kHeaderBytes / 4;
        if (iin.size() < kWords) return -1;
        std::memcpy(state.supplied.data(), iin.data(), kHeaderBytes);
        state.header_supplied = true;
        state.header_area = {};  // the next line reads the supplied header
        return 0;
    }
    return -1;
}

}  // namespace kb1avh3
