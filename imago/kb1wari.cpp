/*
 * Calibrates WARI 16-bit counts through a 65,536-entry table built from the area's calibration
 * block. Init picks the delivered unit, checks the sizes and forgets any block supplied earlier;
 * the option routine can supply a block through "CALB". Each line checks its band against the
 * unit, then rebuilds the table when the area key, band or unit changes. The block comes from the
 * supplied words or from the area, is decoded into a Record, and maktblwarikb1 fills every entry.
 * A failed read is kept in problem, so later lines with the same key are refused without reading
 * again.
 */
#include "imago/kb1wari.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1wari {

namespace {

constexpr std::string_view kWariType = "WARI";
// 128 words of 4 bytes, so 512 bytes.
constexpr std::int32_t kBlockBytes = 4 * kBlockWords;
// Block words are fixed-point: most are scaled by 10^-7 and c2 by 10^-12. For example, a word of
// 10,400,000 gives a wavelength of 1.04 micrometres.
constexpr double kWordScale = 1e-7;
constexpr double kC2Scale = 1e-12;

// TEMP and BRIT must match the whole string; RAD, RAW and ALB need only their first three
// characters.
std::int32_t out_of(std::int32_t cout)
{
    const std::string u = ImByteOrder::clit(cout);
    if (u == "TEMP") return kOutTemp;
    if (u == "BRIT") return kOutBrit;
    const std::string head = u.substr(0, 3);
    if (head == "RAD") return kOutRad;
    if (head == "RAW") return kOutRaw;
    if (head == "ALB") return kOutAlb;
    return 0;
}

}  // namespace

Record decode_record(std::span<const std::int32_t, kBlockWords> words)
{
    // w(n) counts from 1 to match the block's word numbering.
    const auto w = [&words](int n) { return words[static_cast<std::size_t>(n - 1)]; };
    Record r;
    r.error_count = w(5);
    r.outside_count = w(6);
    r.missing = w(7);
    r.wavelength = w(8) * kWordScale;
    r.gain = w(9) * kWordScale;
    r.offset = w(10) * kWordScale;
    r.c0 = w(11) * kWordScale;
    r.c1 = w(12) * kWordScale;
    r.c2 = w(13) * kC2Scale;
    r.albedo = w(17) * kWordScale;
    return r;
}

double radtotempwarikb1(const Record& rec, double radiance)
{
    constexpr double kNoTemperature = -9999.0;
    // The micrometre wavelength becomes metres, and radiance per micrometre becomes per metre, so
    // both agree with the SI constants. The inverse Planck function then gives Te, and the
    // quadratic in Te applies the correction.
    const double lambda = rec.wavelength / 1e6;  // metres
    const double c1 = 2.0 * kPlanck * kLightSpeed * kLightSpeed / std::pow(lambda, 5);
    const double c2 = kPlanck * kLightSpeed / (kBoltzmann * lambda);
    const double r = radiance * 1e6;  // per metre of wavelength
    // Written as a negated comparison so that NaN also returns the no-temperature value.
    if (!(r > 0.0)) return kNoTemperature;
    const double te = c2 / std::log(c1 / r + 1.0);
    return rec.c0 + rec.c1 * te + rec.c2 * te * te;
}

void maktblwarikb1(const Record& rec, std::int32_t out, bool visible, std::vector<std::int32_t>& table)
{
    // assign resizes and zero-fills, so a vector reused from an earlier key keeps no old entries.
    table.assign(static_cast<std::size_t>(kEntries), 0);
    for (std::int32_t c = 0; c < kEntries; ++c) {
        std::int32_t& entry = table[static_cast<std::size_t>(c)];
        if (out == kOutRaw) {
            entry = c;
            continue;
        }
        bool missing = true;
        double rad = rec.missing;
        std::int32_t rad_entry = 0;
        // Count 0 and the block's error and outside counts get no radiance: rad stays the missing
        // value and the radiance entry stays 0.
        if (c != 0 && c != rec.error_count && c != rec.outside_count) {
            rad = c * rec.gain + rec.offset;
            missing = !(rad > 0.0);
            if (missing) rad = rec.missing;
            // The entry is taken after the missing value is substituted. For example, gain 0.01,
            // offset -0.5 and c = 30 give -0.2, which yields trunc(1000 x missing).
            rad_entry = hesk::trunc_int(1000.0 * rad);
        }
        if (out == kOutRad) {
            entry = rad_entry;
        } else if (visible) {
            // Albedo and its grey value; a negative albedo (a negative coefficient) is dark.
            const double alb = missing ? 0.0 : rad * rec.albedo;
            if (out == kOutAlb) {
                // Example: radiance 50 with coefficient 0.01 gives albedo 0.5. The ALB entry is
                // then 5000, and BRIT is 255 x sqrt(0.5) = 180.3, rounded to 180.
                entry = hesk::trunc_int(alb * 100.0 * 100.0);
            } else {
                const float root = alb > 0.0 ? std::sqrt(static_cast<float>(alb)) : 0.0f;
                entry = std::clamp(hesk::nint(255.0 * root), 0, 255);
            }
        } else if (missing) {
            // A missing infrared radiance gives the scaled missing value for TEMP and 255 for
            // grey.
            entry = out == kOutTemp ? hesk::trunc_int(100.0 * rec.missing) : 255;
        } else {
            const double t = radtotempwarikb1(rec, rad);
            if (out == kOutTemp) {
                entry = hesk::trunc_int(100.0 * t);
            } else {
                std::int32_t grey = 0;
                // gryscl receives the corrected temperature as a float, and its result is held
                // within 0..255.
                ImCalSupport::gryscl(static_cast<float>(t), grey);
                entry = std::clamp(grey, 0, 255);
            }
        }
    }
}

std::int32_t kb1iniwari(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    // Cleared first, so a block supplied before this init is dropped even when init fails.
    s.calb_set = false;
    const std::int32_t out = out_of(cout);
    const std::int32_t dst = iopt[ImCalContract::kOptSpac];
    // Every stored value is read as a 16-bit count: another stored size would be misread.
    const bool sizes = iopt[ImCalContract::kOptPrec] == 2 && (dst == 1 || dst == 2 || dst == 4);
    // Only the first three characters of cin are checked.
    if (ImByteOrder::clit(cin).substr(0, 3) != "RAW" || out == 0 || !sizes) return -1;
    s.out = out;
    s.dst = dst;
    return 0;
}

std::int32_t kb1calwari(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        // The stored size is fixed at 2 bytes, as init requires.
        return ImCalContract::refuse_line(s.refusals, kWariType, idir, reason, nval, 2, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.out == 0 || !ImCalContract::line_fits(nval, 2, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const bool visible = iband <= kLastVisibleBand;
    if (visible && s.out == kOutTemp) return refuse("no temperature for visible band " + std::to_string(iband));
    if (!visible && s.out == kOutAlb) return refuse("no albedo for infrared band " + std::to_string(iband));

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // Any key change clears problem, so a failed block read is tried again for the next area, band
    // or unit.
    if (area != s.last_area || iband != s.last_band || s.out != s.last_out) {
        s.last_area = area;
        s.last_band = iband;
        s.last_out = s.out;
        s.problem = nullptr;
        // Starts from the words supplied through CALB; when none were supplied, the area's own
        // block replaces them.
        std::array<std::int32_t, kBlockWords> words = s.calb;
        if (!s.calb_set) {
            std::array<std::uint8_t, kBlockBytes> bytes{};
            // The 512 bytes fill the 128 words directly.
            if (ImCalContract::read_cal_block(idir, kBlockBytes, bytes)) std::memcpy(words.data(), bytes.data(), bytes.size());
            else s.problem = "no readable calibration block";
        }
        if (s.problem == nullptr) {
            s.rec = decode_record(words);
            maktblwarikb1(s.rec, s.out, visible, s.table);
        }
    }
    // problem points only to string literals, so it stays valid across calls.
    if (s.problem != nullptr) return refuse(s.problem);
    ImCalTables::mpixtb(nval, 2, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optwari(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    using ImCalContract::unit_word;
    static constexpr std::array<UnitAnswer, 4> kVisible{
        {{"RAW ", "    ", 1}, {"RAD ", "WM**", 1000}, {"ALB ", "%   ", 100}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "WM**", 1000}, {"TEMP", "K   ", 100}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == unit_word("INFO");
    if (info || cfunc == unit_word("KEYS")) {
        if (iin.size() < 4) return -1;
        // The band comes from input word 4; bands up to 6 get the visible list with albedo, the
        // others the infrared list with temperature.
        ImCalContract::answer_units(iout, iin[3] <= kLastVisibleBand ? kVisible : kInfrared, info);
        return 0;
    }
    if (cfunc == unit_word("CALB")) {
        // The supplied block is kept until the next init. The table is keyed only by area, band
        // and unit, so a block supplied after a table was built takes effect at the next key
        // change.
        ImCalContract::supply_block(iin, s.calb, s.calb_set);
        return 0;
    }
    if (cfunc == unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1wari
