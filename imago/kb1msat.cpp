/*
 * Builds a 256-entry table for each area, band and output unit, mapping an 8-bit count to
 * radiance, temperature or grey brightness, and applies it to each line in place. kb1inimsat
 * records the unit and option words. kb1calmsat rebuilds the table only when the area key, unit or
 * band changes: header reads the directory's calibration words, and build_infrared fills the
 * table. kb1optmsat answers unit queries. The State shared by all three keeps the table, its key
 * and any reason it cannot serve, so kb1inimsat must succeed before kb1calmsat converts anything.
 */
#include "imago/kb1msat.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImMessages.hpp"

namespace kb1msat {

// Eighteen rows of 34 radiances x 1,000. build_infrared uses row radiance_table - 1 and pairs
// entry i with the temperature 1650 + 50 i in tenths of a kelvin: entry 0 goes with 1650, entry 33
// with 3300.
const std::array<RadianceTable, kTables> kRadianceTables = {{
    {{217, 271, 335, 409, 494, 591, 700, 823, 959, 1111, 1277, 1459, 1658, 1873, 2106, 2356, 2623, 2910, 3214, 3537, 3879, 4239, 4619, 5017, 5435, 5872, 6327, 6802, 7296, 7808, 8339, 8889, 9457, 10043}},  // 1
    {{12, 17, 25, 35, 49, 66, 89, 117, 153, 196, 250, 315, 392, 484, 592, 719, 866, 1035, 1229, 1450, 1701, 1983, 2299, 2651, 3043, 3477, 3954, 4479, 5052, 5677, 6357, 7093, 7889, 8745}},  // 2
    {{230, 287, 354, 432, 521, 622, 737, 865, 1008, 1167, 1341, 1531, 1739, 1963, 2206, 2467, 2746, 3044, 3362, 3698, 4054, 4429, 4825, 5239, 5674, 6128, 6602, 7096, 7609, 8141, 8693, 9264, 9854, 10463}},  // 3
    {{14, 21, 30, 43, 59, 80, 107, 141, 183, 235, 298, 375, 467, 575, 703, 852, 1024, 1223, 1451, 1709, 2002, 2331, 2700, 3111, 3567, 4071, 4626, 5235, 5900, 6625, 7411, 8263, 9183, 10172}},  // 4
    {{300, 475, 587, 717, 867, 1037, 1230, 1446, 1687, 1954, 2248, 2570, 2921, 3302, 3713, 4155, 4630, 5136, 5676, 6248, 6854, 7494, 8167, 8875, 9616, 10392, 11201, 12045, 12922, 13833, 14777, 15755, 16765, 17809}},  // 5
    {{7, 15, 22, 31, 43, 60, 81, 107, 141, 183, 235, 299, 375, 466, 574, 702, 850, 1023, 1221, 1449, 1707, 2000, 2330, 2700, 3113, 3571, 4078, 4636, 5250, 5921, 6653, 7448, 8310, 9241}},  // 6
    {{368, 478, 590, 721, 871, 1042, 1236, 1453, 1695, 1963, 2258, 2582, 2934, 3317, 3730, 4175, 4651, 5160, 5702, 6277, 6886, 7529, 8206, 8917, 9662, 10441, 11255, 12103, 12985, 13900, 14850, 15832, 16848, 17897}},  // 7
    {{10, 18, 26, 37, 52, 72, 98, 130, 172, 223, 286, 363, 457, 568, 700, 856, 1038, 1248, 1492, 1770, 2087, 2447, 2851, 3305, 3812, 4375, 4999, 5686, 6441, 7268, 8169, 9150, 10212, 11362}},  // 8
    {{348, 452, 559, 684, 827, 990, 1175, 1382, 1614, 1870, 2153, 2462, 2800, 3166, 3563, 3989, 4446, 4935, 5455, 6008, 6593, 7211, 7861, 8545, 9262, 10012, 10795, 11612, 12461, 13343, 14257, 15204, 16183, 17194}},  // 9
    {{10, 17, 25, 35, 49, 68, 92, 122, 161, 209, 269, 341, 429, 534, 658, 805, 977, 1176, 1405, 1668, 1967, 2307, 2689, 3118, 3598, 4130, 4720, 5370, 6085, 6867, 7721, 8649, 9656, 10744}},  // 10
    {{387, 505, 624, 761, 919, 1099, 1302, 1530, 1784, 2065, 2374, 2713, 3082, 3482, 3913, 4378, 4876, 5407, 5972, 6572, 7207, 7877, 8582, 9323, 10098, 10910, 11756, 12638, 13555, 14507, 15493, 16514, 17569, 18658}},  // 11
    {{8, 15, 22, 32, 44, 61, 82, 110, 145, 188, 242, 307, 385, 479, 591, 722, 876, 1054, 1259, 1494, 1762, 2065, 2406, 2789, 3217, 3692, 4217, 4797, 5433, 6130, 6890, 7716, 8611, 9580}},  // 12
    {{387, 503, 621, 758, 915, 1094, 1296, 1523, 1776, 2055, 2363, 2700, 3067, 3466, 3896, 4358, 4853, 5382, 5945, 6543, 7175, 7842, 8544, 9281, 10053, 10861, 11704, 12582, 13495, 14443, 15425, 16442, 17492, 18577}},  // 13
    {{8, 15, 22, 31, 44, 61, 82, 110, 144, 187, 241, 306, 384, 478, 589, 720, 873, 1051, 1256, 1490, 1758, 2060, 2401, 2784, 3211, 3685, 4210, 4790, 5426, 6122, 6881, 7707, 8602, 9570}},  // 14
    {{537, 667, 822, 1002, 1207, 1441, 1704, 1999, 2328, 2690, 3089, 3526, 4000, 4514, 5069, 5665, 6303, 6983, 7707, 8474, 9285, 10141, 11040, 11984, 12973, 14006, 15083, 16205, 17371, 18580, 19833, 21130, 22469, 23850}},  // 15
    {{13, 21, 30, 43, 60, 82, 111, 147, 193, 250, 320, 405, 507, 628, 772, 941, 1138, 1366, 1627, 1927, 2267, 2651, 3083, 3566, 4105, 4703, 5363, 6089, 6886, 7756, 8705, 9734, 10849, 12052}},  // 16
    {{534, 664, 818, 996, 1200, 1433, 1695, 1988, 2315, 2676, 3072, 3506, 3978, 4490, 5041, 5634, 6268, 6945, 7664, 8427, 9234, 10084, 10979, 11918, 12901, 13928, 14999, 16115, 17274, 18477, 19723, 21012, 22343, 23717}},  // 17
    {{11, 20, 30, 42, 59, 80, 108, 144, 189, 244, 313, 396, 496, 615, 756, 922, 1115, 1339, 1596, 1890, 2224, 2602, 3026, 3502, 4031, 4619, 5268, 5983, 6767, 7624, 8558, 9571, 10669, 11854}},  // 18
}};

namespace {

using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

constexpr std::string_view kMsatType = "MSAT";
// Old-format images dated at or before this use row 1; later old-format images use row 2.
constexpr std::int32_t kLastOldTable1Date = 88223;

// Table of satellite CODE (54515 to 54519), BAND (8 or 10) and SENSOR; 0 when none.
std::int32_t table_of(std::int32_t code, std::int32_t band, std::int32_t sensor)
{
    // Codes 54515 and 54516 choose by band alone, before the sensor is checked, so sensor 0 still
    // gets a row there. From 54517 on, each code takes four rows: sensor 1 then 2, each with band
    // 8 then 10. Example: code 54519, sensor 2, band 10 gives 7 + 8 + 2 + 1 = 18, the last row.
    // Any other code or sensor returns 0, which header replaces with row 2.
    const std::int32_t wv = band == 10 ? 1 : 0;
    if (code == 54515) return 3 + wv;
    if (code == 54516) return 5 + wv;
    if (code < 54517 || code > 54519 || (sensor != 1 && sensor != 2)) return 0;
    return 7 + 4 * (code - 54517) + 2 * (sensor - 1) + wv;
}

// Space count, slope, sensor and table of an infrared band; the reason when the
// header cannot serve.
const char* header(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    // In the old format the space count is always 5 and the row depends only on the date. In the
    // new format, slope, space count and sensor come straight from words 22 to 24.
    if (idir(4) < kNewFormatDate) {
        s.space = 5.0;
        s.radiance_table = idir(4) <= kLastOldTable1Date ? 1 : 2;
        if (idir(21) == 0) {
            s.slope = band == 8 ? 0.04 : 0.008;
        } else {
            // Example: band 8 with word 22 = 40000 and word 21 = 12100 gives head 0.04, and slope
            // 0.04 x 121 / 121 = 0.04.
            const double head = band == 8 ? idir(22) / 1e6 : (idir(23) < 5000 ? idir(23) / 1e5 : idir(23) / 1e6);
            s.slope = head * 121.0 / (idir(21) / 100.0);
        }
    } else {
        s.slope = idir(22) / 1e5;
        s.space = idir(23) / 10.0;
        s.sensor = idir(24);
        // A sensor above 2 is refused. An unmatched code or sensor only logs and falls back to row
        // 2.
        if (s.sensor > 2) {
            ImMessages::edest("Invalid sensor ID for band", band);
            ImMessages::edest("Valid IR sensors are 1, 2, or 0, not", s.sensor);
            return "sensor above 2";
        }
        const std::int32_t t = table_of(idir(21), band, s.sensor);
        if (t == 0) {
            ImMessages::edest("TABLE UNIDENTIFIED: IDIR(21)=", idir(21));
            ImMessages::edest("                       IBAND=", band);
            ImMessages::edest("                      SENSOR=", idir(24));
            ImMessages::edest("                      OFFSET=", 2);
            s.radiance_table = 2;
        } else {
            s.radiance_table = t;
        }
    }
    // This check runs after either format. A zero slope would make every radiance entry 0. The
    // reasons returned are string literals, so kb1calmsat can keep the pointer in State across
    // calls.
    if (s.slope == 0.0) {
        ImMessages::edest("ERROR: Radiance slope = 0.0", 0);
        ImMessages::edest("       Check IDIR(21-24)", 0);
        return "radiance slope 0";
    }
    return nullptr;
}

void build_infrared(State& s)
{
    // Each count becomes radiance x 1,000, rounded and floored at 0, so counts at or below the
    // space count give 0. Example: space 5, slope 0.04, count 255 gives 1000 x 250 x 0.04 = 10000.
    for (std::int32_t c = 0; c < kEntries; ++c)
        s.table[static_cast<std::size_t>(c)] = std::max(0, hesk::nint(1000.0 * (c - s.space) * s.slope));
    // For "RAD " the radiance entries are the result. The later steps overwrite each entry in
    // place, so radiance must be filled first.
    if (s.code == kCodeRad) return;
    const RadianceTable& r = kRadianceTables[static_cast<std::size_t>(s.radiance_table - 1)];
    std::array<float, kPoints> x{};
    std::array<float, kPoints> y{};
    for (std::int32_t i = 0; i < kPoints; ++i) {
        x[static_cast<std::size_t>(i)] = static_cast<float>(r[static_cast<std::size_t>(i)]);
        y[static_cast<std::size_t>(i)] = static_cast<float>(1650 + 50 * i);
    }
    std::array<float, 4 * kPoints> coef{};
    // The spline maps radiance x 1,000 (x) to temperature x 10 (y). fval reads its coefficients
    // back from a 4 by 34 matrix, and one cursor serves all 256 evaluations.
    ImCalCurves::asspl2(kPoints, x, y, hesk::MatView<float>(coef.data(), 4, kPoints));
    ImCalCurves::SplineCursor cursor;
    for (std::int32_t& e : s.table) {
        const float t10 = ImCalCurves::fval(cursor, kPoints, static_cast<float>(e), x,
                                            hesk::MatView<const float>(coef.data(), 4, kPoints));
        e = hesk::nint(t10);
        // Both "BRIT" and "MODB" land here. The tenths are turned back into kelvin before the grey
        // scale, so an entry of 2500 becomes 250.0 K.
        if (s.code == kCodeBrit) e = grysclmsatkb1(static_cast<float>(e / 10.0));
    }
}

}  // namespace

std::int32_t grysclmsatkb1(const float& temperature) noexcept
{
    std::int32_t grey = 0;
    ImCalSupport::gryscl(temperature, grey);
    return grey;
}

std::int32_t kb1inimsat(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    // Any other output unit, or an input other than raw counts, returns -1 and leaves State
    // unchanged.
    std::int32_t code = 0;
    if (cout == kRad) code = kCodeRad;
    else if (cout == kTemp) code = kCodeTemp;
    else if (cout == kBrit || cout == kModb) code = kCodeBrit;
    if (cin != kRaw || code == 0) return -1;
    s.code = code;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    s.src = iopt[ImCalContract::kOptPrec];
    s.dst = iopt[ImCalContract::kOptSpac];
    return 0;
}

std::int32_t kb1calmsat(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kMsatType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    // An empty line returns 0 and leaves the buffer untouched. A code of 0 means kb1inimsat has
    // not succeeded.
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    std::int32_t band = iband;
    // Band 0 is resolved from the band map in word 19. Any value other than 128, 512 or 1 leaves
    // 0, which can then take only brightness.
    if (band == 0) band = idir(19) == 128 ? 8 : idir(19) == 512 ? 10 : idir(19) == 1 ? 1 : 0;
    const bool infrared = band == 8 || band == 10;
    if (!infrared && s.code != kCodeBrit)
        return refuse("no radiance or temperature for band " + std::to_string(band));

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // A header failure is stored in problem, so every later line with the same key is refused
    // without reading the header again. A changed unit from kb1inimsat also forces a rebuild here.
    if (area != s.last_area || s.code != s.last_code || band != s.last_band) {
        s.last_area = area;
        s.last_code = s.code;
        s.last_band = band;
        s.problem = nullptr;
        if (infrared) {
            s.problem = header(s, idir, band);
            if (s.problem == nullptr) build_infrared(s);
        } else {
            for (std::int32_t c = 0; c < kEntries; ++c) s.table[static_cast<std::size_t>(c)] = c;
        }
    }
    if (s.problem != nullptr) return refuse(s.problem);
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optmsat(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 2> kVisible{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "WP**", 1000}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
    // INFO takes the band from iin[0] and answers -2 outside 1..12. KEYS takes it from iin[3] with
    // no range check. Either returns -1 when iin is too short.
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        const std::int32_t band = iin[at];
        if (info && (band < 1 || band > 12)) return -2;
        // Only bands 8 and 10 list radiance (scale 1000) and temperature (scale 10) beside raw and
        // brightness.
        if (band == 8 || band == 10) ImCalContract::answer_units(iout, kInfrared, info);
        else ImCalContract::answer_units(iout, kVisible, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1msat
