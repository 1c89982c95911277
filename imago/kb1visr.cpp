/*
 * Calibrates VISR lines stored as grey counts. Init accepts only "BRIT" input, picks a
 * temperature, "MODB" or raw code, and keeps the stored and delivered sizes. Each line asks isir
 * whether its band is infrared. Visible bands are only resized, while infrared ones go through a
 * 256-entry table that is rebuilt when the image day or the code changes. Temperature tables come
 * from temptbvisrkb1, which picks the early, corrected or standard formula by day, and are then
 * fitted to the delivered size.
 */
#include "imago/kb1visr.hpp"

#include <algorithm>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImIrBands.hpp"

namespace kb1visr {

namespace {

using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

constexpr std::string_view kVisrType = "VISR";
constexpr std::int32_t kFirstCorrectedDay = 1974200;
constexpr std::int32_t kFirstStandardDay = 1974304;

struct EarlyPoint {
    std::int32_t count;
    std::int32_t temp;
};
constexpr std::array<EarlyPoint, 9> kEarly{{{41, 3297}, {60, 3216}, {90, 3079}, {120, 2926}, {150, 2751},
                                            {180, 2539}, {210, 2223}, {230, 1944}, {235, 1819}}};

// Example: c = 100 gives 2800 (280.0 K) and c = 200 gives 2420 - 240 = 2180. At c = 176 both
// pieces give 2420, so the curve is continuous.
std::int32_t standard(std::int32_t c) { return c <= 176 ? 3300 - 5 * c : 2420 - 10 * (c - 176); }

// Moves right while c lies past the next point, but never beyond the last segment, so counts below
// 41 or above 235 extend the end segments. Example: c = 100 falls in (90, 3079)-(120, 2926),
// giving 3079 + (-153 x 10) / 30 = 3079 - 51 = 3028.
std::int32_t early(std::int32_t c)
{
    std::size_t i = 0;
    while (i + 2 < kEarly.size() && c > kEarly[i + 1].count) ++i;
    const EarlyPoint& a = kEarly[i];
    const EarlyPoint& b = kEarly[i + 1];
    return a.temp + (b.temp - a.temp) * (c - a.count) / (b.count - a.count);
}

std::int32_t image_day(const ImAreaFormat::AreaDirectory& idir)
{
    std::int32_t day = idir(4);
    // Days below 1900001 are taken as yyddd and converted into day.
    if (day < 1900001) ImDateTime::imiydtocyd_(idir(4), day);
    return day;
}

}  // namespace

void temptbvisrkb1(const std::int32_t& day, Table& table)
{
    for (std::int32_t c = 0; c < kEntries; ++c) {
        std::int32_t v = standard(c);
        if (day < kFirstCorrectedDay) {
            v = early(c);
        } else if (day < kFirstStandardDay) {
            // The corrected branch starts from the standard value in kelvin, with d the number of
            // days past 1974000. The result is truncated, not rounded.
            const double t = v / 10.0;
            const double d = day - 1974000;
            const double a = ((1.443e-6 * d - 0.001195) * d + 0.3385) * d - 31.97;
            const double dt = ((-2e-5 * t - 0.031) * t + 3.8) * a;
            v = hesk::trunc_int(10.0 * (t + dt));
        }
        table[static_cast<std::size_t>(c)] = v;
    }
}

std::int32_t kb1inivisr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    std::int32_t code = 0;
    if (cout == kTemp) code = kCodeTemp;
    else if (cout == kModb) code = kCodeModb;
    else if (cout == kRaw) code = kCodeRaw;
    // An unknown delivered unit, or any input other than "BRIT", returns -1 and leaves the state
    // unchanged.
    if (cin != kBrit || code == 0) return -1;
    s.code = code;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    s.src = iopt[ImCalContract::kOptPrec];
    s.dst = iopt[ImCalContract::kOptSpac];
    return 0;
}

std::int32_t kb1calvisr(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kVisrType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    // isir takes the sensor source (word 3), the calibration type text (word 57) and the band.
    const bool infrared = ImIrBands::isir(idir(3), ImByteOrder::clit(idir(57)), iband) != 0;
    if (!infrared) {
        // Visible TEMP is refused; visible RAW and MODB only change the value size.
        if (s.code == kCodeTemp) return refuse("no temperature for the visible band " + std::to_string(iband));
        ImByteOrder::mpixel(nval, s.src, s.dst, ibuf.data());
        return 0;
    }
    const std::int32_t day = image_day(idir);
    // The cache key is the day plus the code. The visible path never reads or changes it.
    if (day != s.last_day || s.code != s.last_code) {
        s.last_day = day;
        s.last_code = s.code;
        if (s.code == kCodeTemp) {
            temptbvisrkb1(day, s.table);
            // Each entry goes through temperature_for_bytes with the delivered size once, when the
            // table is built, not once per pixel.
            for (std::int32_t& v : s.table) v = ImCalContract::temperature_for_bytes(v, s.dst);
        } else {
            // Infrared RAW and MODB use the identity table.
            for (std::int32_t c = 0; c < kEntries; ++c) s.table[static_cast<std::size_t>(c)] = c;
        }
    }
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optvisr(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 2> kVisible{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 3> kInfrared{{{"RAW ", "    ", 1}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // KEYS: a frame directory (source word 1, calibration type word 37, band word 4);
        // INFO: band, source and calibration type in words 1 to 3.
        if (iin.size() < (info ? 3u : 37u)) return -1;
        // Counted from zero, the words read are 1, 2 and 0 for INFO and 0, 36 and 3 for KEYS.
        const bool ir = info ? ImIrBands::isir(iin[1], ImByteOrder::clit(iin[2]), iin[0]) != 0
                             : ImIrBands::isir(iin[0], ImByteOrder::clit(iin[36]), iin[3]) != 0;
        if (ir) ImCalContract::answer_units(iout, kInfrared, info);
        else ImCalContract::answer_units(iout, kVisible, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1visr
