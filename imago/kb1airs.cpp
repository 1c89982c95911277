/*
 * Converts lines of AIRS sounder areas in place. Init maps the stored and asked unit words to this
 * type's codes. Each line is then either only resized, or turned from radiance into brightness
 * temperature or a grey value using one wavenumber for its band. That wavenumber is read from the
 * area's calibration block and cached in State together with the area key and band, so the block
 * is read again only when either changes. kb1optairs answers unit questions and looks up a band's
 * wavenumber at a fixed block byte of an area the caller names.
 */
#include "imago/kb1airs.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/kb1hirs.hpp"

namespace kb1airs {

namespace {

constexpr std::string_view kAirsType = "AIRS";
// Stored values are radiance times this; it is also the scale of the BAND answers.
constexpr double kRadianceScale = 100000.0;

// Maps a unit word, through the shared sounder codes, to this type's codes; any other word gives
// 0, which init takes as a refusal.
std::int32_t airs_code(std::int32_t word)
{
    switch (kb1hirs::sounder_code(word)) {
    case kb1hirs::kCodeRad: return kCodeRad;
    case kb1hirs::kCodeRaw: return kCodeRaw;
    case kb1hirs::kCodeTemp: return kCodeTemp;
    case kb1hirs::kCodeBrit: return kCodeBrit;
    default: return 0;
    }
}

// The wavenumber of BAND from the block of area AREA whose first two words lie at byte
// OFFSET; false when the block cannot be read or does not hold the band.
bool band_wavenumber(std::int32_t area, std::int64_t offset, std::int32_t band, float& wavenumber)
{
    std::array<std::int32_t, 2> range{};
    // The offset must be positive and leave room for the two leading words within a 32-bit byte
    // address; those words give the first and last band held.
    if (offset <= 0 || offset > INT32_MAX - 8 || ImAreaAccess::araget(area, static_cast<std::int32_t>(offset), 8, range.data()) != 0)
        return false;
    if (band < range[0] || band > range[1]) return false;
    // Example: first band 5, band 7, offset 768: the real lies at 768 + 8 + 4 x 2 = 784.
    const std::int64_t at = offset + 8 + 4 * (static_cast<std::int64_t>(band) - range[0]);
    if (at > INT32_MAX - 4) return false;
    return ImAreaAccess::araget(area, static_cast<std::int32_t>(at), 4, &wavenumber) == 0;
}

}  // namespace

std::int32_t temptobritairskb1(const double& t) noexcept
{
    const std::int32_t whole = hesk::trunc_int(t);
    // Example: 250.4 K gives 660 - 500 = 160 and 241.9 K gives 418 - 241 = 177, so the two lines
    // meet near 242 K.
    return std::clamp(t < 242.0 ? 418 - whole : 660 - 2 * whole, 0, 255);
}

std::int32_t kb1iniairs(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t in = airs_code(cin);
    // Values are read as 4-byte radiances: another stored size would be misread.
    if (in == 0 || iopt[ImCalContract::kOptPrec] != 4) return -1;
    // MODB delivers the grey scale, so it is kept as BRIT.
    const std::int32_t out = cout == ImCalContract::kModb ? kCodeBrit : airs_code(cout);
    if (out == 0) return -2;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calairs(State& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& why) {
        return ImCalContract::refuse_line(s.refusals, kAirsType, idir, why, nval, 4, dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.in == 0 || !ImCalContract::line_fits(nval, 4, dst, ibuf)) return refuse("buffer or set-up unusable");
    const bool stored_radiance = s.in == kCodeRad || s.in == kCodeRaw;
    const bool asked_radiance = s.out == kCodeRad || s.out == kCodeRaw;
    // Only a stored radiance asked as TEMP or BRIT needs converting; a radiance asked as radiance,
    // or a unit asked as itself, is only resized.
    if (!stored_radiance || asked_radiance) {
        if (stored_radiance || s.in == s.out) {
            ImByteOrder::mpixel(nval, 4, dst, ibuf.data());
            return 0;
        }
        return refuse("stored values are not radiances");
    }
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // A failed lookup is cached as well, so later lines of that area and band are refused without
    // the block being read again.
    if (area != s.area || iband != s.band) {
        s.area = area;
        s.band = iband;
        s.found = band_wavenumber(idir(33), idir(63), iband, s.wavenumber);
    }
    if (!s.found) return refuse("no wavenumber of band " + std::to_string(iband) + " in the calibration block");
    for (std::int32_t i = 0; i < nval; ++i) {
        std::int32_t v = 0;
        std::memcpy(&v, ibuf.data() + 4 * i, 4);
        std::int32_t w = 0;
        // A zero value stays 0 instead of passing R = 0 to britem.
        if (v != 0) {
            // Example: v = 5,000,000 gives R = 50; its temperature is then rounded to hundredths
            // for TEMP or truncated into the grey scale for BRIT.
            const auto r = static_cast<float>(v / kRadianceScale);
            const double t = ImCalCurves::britem(s.wavenumber, r);
            w = s.out == kCodeTemp ? hesk::nint(100.0 * t) : temptobritairskb1(t);
        }
        std::memcpy(ibuf.data() + 4 * i, &w, 4);
    }
    // The words were converted in place at 4 bytes each; only now are they resized to the
    // delivered size.
    ImByteOrder::mpixel(nval, 4, dst, ibuf.data());
    return 0;
}

std::int32_t kb1optairs(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    using ImCalContract::unit_word;
    const bool keys = cfunc == unit_word("KEYS");
    if (keys || cfunc == unit_word("INFO")) {
        static constexpr std::array<UnitAnswer, 4> kUnits{
            {{"RAW ", "    ", 1}, {"RAD ", "MW**", 100000}, {"TEMP", "K   ", 100}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, kUnits, !keys);
        return 0;
    }
    if (cfunc == unit_word("BAND")) {
        // The block as it stands after the directory and a 512-byte navigation block.
        constexpr std::int64_t kBlockByte = 768;
        float wavenumber = 0.0f;
        // With short arguments, a band the block does not hold or a non-positive wavenumber, IOUT
        // is left as it was.
        if (iin.size() >= 2 && iout.size() >= 4 && band_wavenumber(iin[0], kBlockByte, iin[1], wavenumber) &&
            wavenumber > 0.0f) {
            iout[0] = hesk::nint(kRadianceScale * wavenumber);
            // 10,000 / wavenumber is the wavelength in um: 1,000 cm-1 gives 10 um, so IOUT(2) =
            // 1,000,000.
            iout[1] = hesk::nint(kRadianceScale * 10000.0 / wavenumber);
            iout[2] = iout[3] = static_cast<std::int32_t>(kRadianceScale);
        }
        return 0;
    }
    return -4;
}

}  // namespace kb1airs
