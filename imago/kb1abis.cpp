/*
 * Calibrates lines of ABI areas, identified by directory word 3. Per band, one scale word from the
 * calibration block turns counts into reflectance, radiance, temperature or grey brightness.
 * kb1iniabis fixes the output unit and the byte sizes, and kb1optabis answers unit queries and
 * takes a supplied block. kb1calabis checks each line, loads the block when the area changes, and
 * rebuilds the three lookup tables only when the area, band or destination size changes. Unlike
 * type "AAA ", a block supplied through "CALB" serves only until the next init.
 */
#include "imago/kb1abis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1abis {

namespace {

using ImCalContract::kBrit;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kRefl;
using ImCalContract::kTemp;

constexpr std::string_view kAbiType = "ABIS";

// Unlike type "AAA ", the block's words are taken as they are. Only the per-band scale words are
// read later.
void load_abi_block(State& s, const ImAreaFormat::AreaDirectory& idir, const ImCalContract::AreaKey& area)
{
    s.block_area = area;
    if (s.calb_present) {
        s.block = s.calb_block;
        s.block_read = true;
        return;
    }
    std::array<std::uint8_t, kBlockWords * 4> bytes{};
    s.block_read = ImCalContract::read_cal_block(idir, kBlockWords * 4, bytes);
    std::memcpy(s.block.data(), bytes.data(), bytes.size());
}

void build_tables(State& s, std::int32_t band, double scale)
{
    // Visible bands never fill temp. For them, refl holds reflectance times 10000, while infrared
    // bands use refl for radiance times 1000.
    const bool visible = band <= kLastVisibleBand;
    s.refl.resize(kEntries);
    s.grey.resize(kEntries);
    if (!visible) s.temp.resize(kEntries);
    for (std::int32_t c = 0; c < kEntries; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // For example, scale 1000 and count 360 give x = 0.36. A visible band then gets
        // reflectance 3600 and grey 255 × 0.6 = 153.
        const double x = c / scale;
        if (visible) {
            s.refl[i] = hesk::nint(10000.0 * x);
            s.grey[i] = std::clamp(hesk::nint(255.0 * std::sqrt(x)), 0, 255);
            continue;
        }
        const double t = rad_to_tempabiskb1(x, band);
        // Hundredths of a kelvin pass through temperature_for_bytes with the current destination
        // size, which is why the table key includes dst.
        s.temp[i] = ImCalContract::temperature_for_bytes(hesk::nint(100.0 * t), s.dst);
        s.refl[i] = hesk::nint(1000.0 * x);
        ImCalSupport::gryscl(static_cast<float>(t), s.grey[i]);
    }
}

}  // namespace

double rad_to_tempabiskb1(const double& radiance, const std::int32_t& band) noexcept
{
    // Visible bands, bands above kBands and a zero radiance all give 0. Infrared band
    // kLastVisibleBand + 1 reads the first Planck row.
    if (band <= kLastVisibleBand || band > kBands || radiance == 0.0) return 0.0;
    const PlanckRow& p = kPlanck[static_cast<std::size_t>(band - kLastVisibleBand - 1)];
    return (p.fk2 / std::log(p.fk1 / radiance + 1.0) - p.tc1) / p.tc2;
}

std::int32_t kb1iniabis(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    if (s.calb_present) {  // the supplied block serves until this init: the area's block again
        s.calb_present = false;
        s.block_area = {};
        s.table_area = {};
    }
    // Only raw counts are accepted as stored input, and only these five units are offered as
    // output.
    const bool offered = cout == kTemp || cout == kRad || cout == kRaw || cout == kRefl || cout == kBrit;
    if (cin != kRaw || !offered) return -1;
    s.cout = cout;
    s.src = iopt[ImCalContract::kOptPrec];
    s.dst = iopt[ImCalContract::kOptSpac];
    return 0;
}

std::int32_t kb1calabis(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kAbiType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.cout == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    // The area's source word must match kSource before any unit, including RAW, is delivered.
    if (idir(3) != kSource) return refuse("This is not an ABI area " + std::to_string(idir(3)));
    // RAW output only repacks each value from src to dst bytes, without looking at the band or the
    // block.
    if (s.cout == kRaw) {
        ImByteOrder::mpixel(nval, s.src, s.dst, ibuf.data());
        return 0;
    }
    if (iband < 1 || iband > kBands) return refuse("band " + std::to_string(iband) + " outside 1 to 16");
    const bool visible = iband <= kLastVisibleBand;
    // Visible bands deliver only reflectance or grey, and infrared bands deliver everything except
    // reflectance.
    const bool served = visible ? (s.cout == kRefl || s.cout == kBrit) : (s.cout != kRefl);
    if (!served)
        return refuse("unit " + ImByteOrder::clit(s.cout) + " not served for band " + std::to_string(iband));

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    if (area != s.block_area) load_abi_block(s, idir, area);
    if (!s.block_read) return refuse("no calibration block");
    // Element iband of the block holds the band's count divisor, so band 1 reads the second word.
    const std::int32_t scale = s.block[static_cast<std::size_t>(iband)];
    if (scale <= 0) return refuse("band " + std::to_string(iband) + " scale " + std::to_string(scale) + " is not positive");
    // The grey table being empty means no table has been built yet, so the first line always
    // builds.
    if (area != s.table_area || iband != s.table_band || s.dst != s.table_dst || s.grey.empty()) {
        build_tables(s, iband, scale);
        s.table_area = area;
        s.table_band = iband;
        s.table_dst = s.dst;
    }
    // Both "REFL" of a visible band and "RAD " of an infrared band are read from refl.
    const std::vector<std::int32_t>& table = s.cout == kBrit ? s.grey : s.cout == kTemp ? s.temp : s.refl;
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), table);
    return 0;
}

std::int32_t kb1optabis(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 3> kVisible{{{"RAW ", "    ", 1}, {"REFL", "    ", 10000}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "MW**", 1000}, {"TEMP", "  K ", 100}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // "KEYS" and "INFO" alike carry the band in the fourth word. Without it the answer is -1.
        if (iin.size() < 4) return -1;
        if (iin[3] <= kLastVisibleBand) ImCalContract::answer_units(iout, kVisible, info);
        else ImCalContract::answer_units(iout, kInfrared, info);
        return 0;
    }
    // Clearing both keys makes the next line load the supplied block and rebuild its tables.
    // kb1iniabis drops the block again.
    if (cfunc == ImCalContract::unit_word("CALB")) {
        if (iin.size() < static_cast<std::size_t>(kBlockWords)) return -1;
        std::copy_n(iin.begin(), kBlockWords, s.calb_block.begin());
        s.calb_present = true;
        s.block_area = {};
        s.table_area = {};
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1abis
