/*
 * Converts MODIS counts stored as 16-bit values into the requested unit through one lookup table
 * per band and unit. kb1inimods maps the unit codes and checks the value sizes. kb1calmods takes
 * the band's six coefficients from the calibration block, at the band's position in the area's
 * band list, and caches them by band, source and area. It then builds the table once per unit pair
 * and looks each value up. Emissive units go through the Terra or Aqua constants and the Planck
 * functions here, and kb1optmods answers the units by band family.
 */
#include "imago/kb1mods.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAux.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1mods {

namespace {

constexpr std::string_view kModsType = "MODS";
constexpr std::int32_t kModsMaxBandList = 64;

// Only the Terra and Aqua sources have constants. Any other source gives null, and the emissive
// conversions then return -1.
const PlatformConstants* mods_platform(std::int32_t source) noexcept
{
    if (source == kTerra) return &kTerraConstants;
    if (source == kAqua) return &kAquaConstants;
    return nullptr;
}

// These are the bands with platform constants, indexed as band - 20 (0 to 16). Band 26 is excluded
// because it is reflective.
bool mods_has_constants(std::int32_t band) noexcept { return band >= 20 && band <= 36 && band != 26; }

bool mods_same3(std::int32_t code, std::string_view three)
{
    return ImByteOrder::clit(code).compare(0, 3, three) == 0;
}

// Reads the coefficients of BAND for the area; the reason when they cannot be had.
const char* mods_load_coefficients(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    std::array<std::uint8_t, kBlockBytes> block{};
    if (!ImCalContract::read_cal_block(idir, kBlockBytes, block)) return "no calibration block of 916 bytes";
    std::array<std::int32_t, kModsMaxBandList> bands{};
    std::int32_t nb = 0;
    // The band list is derived from the first 64 directory words. An empty list is refused in the
    // same way as a failed call.
    if (ImAreaAux::m0bandmap(std::span<const std::int32_t>(idir.data(), 64), kModsMaxBandList, nb, bands) != 0 || nb < 1)
        return "no band list";
    const auto end = bands.begin() + nb;
    const auto at = std::find(bands.begin(), end, band);
    if (at == end) return "band not in the area's band list";
    // The position is 1-based: the first band in the list is position 1.
    const auto p = static_cast<std::int32_t>(at - bands.begin()) + 1;
    if (p > kPositions) return "band beyond the 38 positions of the calibration block";
    std::array<float, 6> v{};
    // Position p starts at byte 4(6p - 5), so p = 1 reads bytes 4 to 27 and p = 2 reads bytes 28
    // to 51. The first 4 bytes come before any position.
    std::memcpy(v.data(), block.data() + 4 * (6 * p - 5), sizeof v);
    s.coef = Coefficients{v[0], v[1], v[2], v[3], v[4], v[5]};
    // The empty string means success. The caller tests its first character, never for null.
    return "";
}

const char* mods_unit_text(std::int32_t number)
{
    // The array is indexed by unit number, and any number outside 1 to 8 gives "?".
    static constexpr std::array<const char*, 9> kNames{"?", "RAW ", "CNTS", "RAD ", "RADN", "REF ", "RERA", "TEMP", "BRIT"};
    return number >= 1 && number <= 8 ? kNames[static_cast<std::size_t>(number)] : "?";
}

}  // namespace

std::int32_t unit_number(std::int32_t code, bool output) noexcept
{
    using ImByteOrder::lit;
    if (mods_same3(code, "RAW")) return kRaw;
    if (code == lit("CNTS")) return kCnts;
    // "RADN" must be tested before the three-character "RAD" test, or it would be read as "RAD ".
    if (code == lit("RADN")) return kRadn;
    if (mods_same3(code, "RAD")) return kRad;
    if (mods_same3(code, "REF")) return kRef;
    if (code == lit("RERA")) return kRera;
    if (code == lit("TEMP")) return kTemp;
    if (code == lit("BRIT") || (output && code == lit("MODB"))) return kBrit;
    return 0;
}

bool reflective_band(std::int32_t band) noexcept
{
    // Band 26 and bands 37 and 38 count as reflective even though 26 lies inside the emissive
    // range.
    return (band >= 1 && band <= 19) || band == 26 || band == 37 || band == 38;
}

bool emissive_band(std::int32_t band) noexcept { return (band >= 20 && band <= 25) || (band >= 27 && band <= 36); }

float plancmmodskb1(const float& wavenumber, const float& temperature) noexcept
{
    // The negated tests also reject NaN, and every invalid input gives -1.
    if (!(wavenumber > 0.0f) || !(temperature > 0.0f)) return -1.0f;
    const float v = 100.0f * wavenumber;
    return kC1 * v * v * v * 1.0e5f / (std::exp(kC2 * v / temperature) - 1.0f);
}

float planckmmodskb1(const float& wavelength, const float& temperature) noexcept
{
    if (!(wavelength > 0.0f) || !(temperature > 0.0f)) return -1.0f;
    const float w = 1.0e-6f * wavelength;
    const float w5 = w * w * w * w * w;
    return kC1 / w5 * 1.0e-6f / (std::exp(kC2 / (temperature * w)) - 1.0f);
}

// This inverts plancmmodskb1: it solves the same formula for the temperature that gives this
// radiance.
float britemmodskb1(const float& wavenumber, const float& radiance) noexcept
{
    if (!(wavenumber > 0.0f) || !(radiance > 0.0f)) return -1.0f;
    const float v = 100.0f * wavenumber;
    return kC2 * v / std::log(kC1 * v * v * v / (1.0e-5f * radiance) + 1.0f);
}

// This inverts planckmmodskb1 in the same way, working from the wavelength.
float brightmmodskb1(const float& wavelength, const float& radiance) noexcept
{
    if (!(wavelength > 0.0f) || !(radiance > 0.0f)) return -1.0f;
    const float w = 1.0e-6f * wavelength;
    const float w5 = w * w * w * w * w;
    return kC2 / (w * std::log(kC1 / (radiance * 1.0e6f * w5) + 1.0f));
}

float modisbrightmodskb1(const float& radiance, const std::int32_t& band, const std::int32_t& form,
                         const std::int32_t& source) noexcept
{
    const PlatformConstants* pc = mods_platform(source);
    if (!(radiance > 0.0f) || !mods_has_constants(band) || pc == nullptr) return -1.0f;
    const auto k = static_cast<std::size_t>(band - 20);
    const float cwn = pc->cwn[k];
    // Form 1 works from the wavelength 10000 / wavenumber, and any other form works from the
    // wavenumber itself.
    const float t = form == 1 ? brightmmodskb1(10000.0f / cwn, radiance) : britemmodskb1(cwn, radiance);
    // The band correction is undone here: the Planck temperature minus the intercept, divided by
    // the slope.
    return (t - pc->tci[k]) / pc->tcs[k];
}

float modisplanckmodskb1(const float& temperature, const std::int32_t& band, const std::int32_t& form,
                         const std::int32_t& source) noexcept
{
    const PlatformConstants* pc = mods_platform(source);
    if (!(temperature > 0.0f) || !mods_has_constants(band) || pc == nullptr) return -1.0f;
    const auto k = static_cast<std::size_t>(band - 20);
    const float cwn = pc->cwn[k];
    // The band correction is applied forward before the radiance is computed, mirroring
    // modisbrightmodskb1.
    const float te = temperature * pc->tcs[k] + pc->tci[k];
    return form == 1 ? planckmmodskb1(10000.0f / cwn, te) : plancmmodskb1(cwn, te);
}

std::int32_t build_table(std::int32_t out, std::int32_t band, std::int32_t source, const Coefficients& c,
                         Table& table) noexcept
{
    const bool reflective = reflective_band(band);
    const bool emissive = emissive_band(band);
    // Count and reflectance units need a reflective band, and radiance and temperature units need
    // an emissive band. "BRIT" takes any band.
    if (out == kCnts || out == kRef || out == kRera) {
        if (!reflective) return -1;
    } else if (out == kRadn || out == kTemp || out == kRad) {
        if (!emissive) return -1;
    } else if (out != kBrit) {
        return -1;
    }
    // This test is wider than reflective_band: a "BRIT" band below 1 or above 38 also gets the
    // reflectance stretch.
    const bool grey_reflective = band < 20 || band == 26 || band > 36;
    for (std::int32_t i = 0; i < kEntries; ++i) {
        const auto x = static_cast<float>(i);
        const float l = (x - c.rad_offset) * c.rad_scale;
        std::int32_t v = 0;
        switch (out) {
        // Counts are rounded to the nearest value, while the other units below are truncated.
        case kCnts: v = hesk::nint((x - c.cnt_offset) * c.cnt_scale); break;
        case kRadn:
        case kRera: v = hesk::trunc_int(1000.0 * static_cast<double>(l)); break;
        case kRef: v = hesk::trunc_int(1000.0 * static_cast<double>((x - c.ref_offset) * c.ref_scale)); break;
        // A refused temperature of -1 becomes -100 in the table.
        case kTemp: v = hesk::trunc_int(100.0 * static_cast<double>(modisbrightmodskb1(l, band, 1, source))); break;
        case kRad: {
            // The radiance is taken to a temperature with the wavelength form and back with the
            // wavenumber form.
            const float t = modisbrightmodskb1(l, band, 1, source);
            v = hesk::trunc_int(1000.0 * static_cast<double>(modisplanckmodskb1(t, band, 0, source)));
            break;
        }
        default:
            if (grey_reflective) {
                // Counts below the reflectance offset give r = 0 and so grey 0.
                const float r = std::max(0.0f, x - c.ref_offset) * c.ref_scale;
                if (r > 0.0f) {
                    // The square-root stretch maps, for example, r = 0.25 to 255 x 0.5 = 127.5,
                    // truncated to 127.
                    const auto g = static_cast<float>(255.0 * std::sqrt(static_cast<double>(r)));
                    v = std::min(255, hesk::trunc_int(g));
                }
            } else {
                // Emissive grey comes from the brightness temperature, which is -1 for a radiance
                // of 0 or below.
                ImCalSupport::gryscl(modisbrightmodskb1(l, band, 1, source), v);
            }
        }
        table[static_cast<std::size_t>(i)] = v;
    }
    return 0;
}

std::int32_t kb1inimods(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    // The options are copied even when the set-up is refused, but the unit numbers are kept only
    // on success.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    const std::int32_t in = unit_number(cin, false);
    const std::int32_t out = unit_number(cout, true);
    if (in == 0 || out == 0) return -1;
    const std::int32_t dest = iopt[ImCalContract::kOptSpac];
    // Every output except "BRIT" needs at least 2 delivered bytes. Radiances scaled by 1000 need
    // 4.
    if (out != kBrit && dest < 2) return -1;
    if ((out == kRad || out == kRadn) && dest < 4) return -1;
    // The stored values are read as 16-bit numbers: another stored size would be misread.
    if (iopt[ImCalContract::kOptPrec] != 2) return -1;
    s.in = in;
    s.out = out;
    return 0;
}

std::int32_t kb1calmods(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const std::int32_t src = s.iopt[0];
    const std::int32_t dst = s.iopt[1];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kModsType, idir, reason, nval, src, dst, ibuf);
    };
    if (nval < 1) return 0;
    // Stored values must be 2 bytes here as well, since the table lookup reads them as 16-bit
    // numbers.
    if (s.out == 0 || src != 2 || !ImCalContract::line_fits(nval, src, dst, ibuf))
        return refuse("buffer or set-up unusable");

    const std::int32_t source = idir(3);
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The coefficients do not depend on the unit, so the output is not part of this key. A change
    // of key always forces a table rebuild.
    if (iband != s.last_band || source != s.last_source || area != s.last_area) {
        s.last_band = iband;
        s.last_source = source;
        s.last_area = area;
        s.coef_problem = mods_load_coefficients(s, idir, iband);
        s.table_built = false;
    }
    // A stored failure refuses every line of the band without reading again, until the band, the
    // source or the area changes.
    if (*s.coef_problem != '\0') return refuse("band " + std::to_string(iband) + ": " + s.coef_problem);

    if (s.in != kRaw) {
        // Stored values already in a unit other than "RAW " are passed through only when the same
        // unit is asked for.
        if (s.in != s.out) return refuse(std::string("stored unit ") + mods_unit_text(s.in) + " is not converted");
        ImByteOrder::mpixel(nval, src, dst, ibuf.data());
        return 0;
    }
    if (s.out == kRaw) {
        ImByteOrder::mpixel(nval, src, dst, ibuf.data());
        return 0;
    }
    // The table is rebuilt after new coefficients or after a new unit pair from kb1inimods.
    if (!s.table_built || s.table_in != s.in || s.table_out != s.out) {
        // Temperatures of another platform would all be the refusal value -1.
        const bool needs_platform = (s.out == kTemp || s.out == kRad || s.out == kBrit) && emissive_band(iband);
        if (needs_platform && mods_platform(source) == nullptr)
            return refuse("sensor source " + std::to_string(source) + " has no emissive-band constants");
        if (build_table(s.out, iband, source, s.coef, s.table) != 0)
            return refuse(std::string(mods_unit_text(s.out)) + " not offered for band " + std::to_string(iband));
        s.table_built = true;
        s.table_in = s.in;
        s.table_out = s.out;
    }
    // Negative 16-bit values (stored 32,768 and more) take the last entry.
    for (std::int32_t i = 0; i < nval; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, ibuf.data() + 2 * i, 2);
        if (v < 0) {
            // The value -2 is stored as 65,534, which is the index of the last table entry.
            constexpr std::int16_t kLast = -2;
            std::memcpy(ibuf.data() + 2 * i, &kLast, 2);
        }
    }
    ImCalTables::mpixtb(nval, src, dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optmods(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 4> kReflective{
        {{"RAW ", "    ", 1}, {"REF ", "1/SR", 1000}, {"RERA", "WM**", 1000}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 5> kEmissive{{{"RAW ", "    ", 1},
                                                          {"RAD ", "MW**", 1000},
                                                          {"RADN", "WM**", 1000},
                                                          {"TEMP", "K   ", 100},
                                                          {"BRIT", "    ", 1}}};
    const bool keys = cfunc == ImByteOrder::lit("KEYS");
    if (!keys && cfunc != ImByteOrder::lit("INFO")) return -4;
    // The band is word 4 of the request, so a shorter request is refused.
    if (iin.size() < 4) return -4;
    const std::int32_t band = iin[3];
    // Any band that is not emissive, including invalid ones, gets the reflective list.
    if (emissive_band(band)) ImCalContract::answer_units(iout, kEmissive, !keys);
    else ImCalContract::answer_units(iout, kReflective, !keys);
    // A breakpoint table named from word 38 cannot be installed: no table is kept.
    constexpr std::size_t kBreakpointWord = 37;
    // Word 38 naming a breakpoint table makes "KEYS" fail, even though the units were already
    // written.
    if (keys && iin.size() > kBreakpointWord && ImByteOrder::ischar(iin[kBreakpointWord]) != 0) return -4;
    return 0;
}

}  // namespace kb1mods
