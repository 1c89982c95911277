/*
 * Answers whether a band is infrared by walking disjoint source ranges in isir. Each range gives a
 * fixed 0 or 1, a test on the band, or a family routine that looks at the band, the parity of the
 * source or the calibration type. Any source outside every listed range gives 0.
 */
#include "imago/ImIrBands.hpp"

#include <string>

namespace ImIrBands {

namespace {

// The calibration type as four characters, blank-padded or cut.
std::string type4(std::string_view t)
{
    // "LSM" becomes "LSM " and "MODIS" becomes "MODI", so comparisons always see four characters.
    std::string s(t.substr(0, 4));
    s.resize(4, ' ');
    return s;
}

bool starts3(std::string_view t, std::string_view three) { return type4(t).compare(0, 3, three) == 0; }

std::int32_t yes(bool b) { return b ? 1 : 0; }

bool in(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

// True for negative odd values too, since a remainder of -1 is not 0.
bool odd(std::int32_t v) { return v % 2 != 0; }

}  // namespace

std::int32_t irfy2(const std::int32_t& band) { return yes(band != 1); }
std::int32_t irmet(const std::int32_t& band) { return yes(band != 1); }
std::int32_t irmsg(const std::int32_t& band) { return yes(band > 3 && band != 12); }
std::int32_t irgvar(const std::int32_t& source, const std::int32_t& band)
{
    // Odd sources exclude band 19, even ones band 1.
    return yes(odd(source) ? band != 19 : band != 1);
}
std::int32_t irfy1(const std::int32_t& band) { return yes(in(band, 3, 5)); }
std::int32_t irabi(const std::int32_t& /*source*/, const std::int32_t& band) { return yes(band > 6); }
std::int32_t irinsat3d(const std::int32_t& source, const std::int32_t& band)
{
    return yes(odd(source) ? band != 1 : band != 19);
}

std::int32_t irlandsat(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band)
{
    if (in(source, 261, 263)) return yes(band != 7);
    // Source 264 with type "LSMS" counts band 3 as infrared; with any other type band 3 is not.
    if (in(source, 264, 265)) return yes(type4(cal_type) == "LSMS" ? band > 2 : band > 3);
    if (source == 267) return yes(band > 3);
    return yes(band > 4 && band != 8);
}

std::int32_t irmeghatropics(std::string_view cal_type, const std::int32_t& band)
{
    return yes(!starts3(cal_type, "SRB") || band != 1);
}

std::int32_t ireos(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band)
{
    // These sources answer 0 before the calibration type is looked at.
    if (source == 102 || in(source, 106, 109) || source == 112 || in(source, 116, 119)) return 0;
    if (type4(cal_type) != "MODS") return 0;
    // Band 26 falls between the two ranges and is not infrared.
    return yes(in(band, 20, 25) || in(band, 27, 36));
}

std::int32_t irtiro(std::string_view cal_type, const std::int32_t& band)
{
    const std::string t = type4(cal_type);
    // Any type starting "HIR" qualifies, for every band but 20.
    if (starts3(t, "HIR")) return yes(band != 20);
    if (t == "MSU " || t == "AMSU") return 1;
    if (t == "TIRO" || t == "QTIR" || t == "AVH3" || t == "AVHR") return yes(band > 2 && band != 6);
    return 0;
}

std::int32_t isir(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band)
{
    const std::int32_t ss = source;
    const std::int32_t b = band;
    if (ss <= 4) return 0;
    if (in(ss, 5, 6)) return 1;
    if (in(ss, 7, 11)) return 0;
    if (in(ss, 12, 19)) return yes(odd(ss));
    // Example: source 21 is odd, so band 14 gives 0 and any other band 1; source 22 gives 0 for
    // every band.
    if (in(ss, 20, 33)) return yes(b != 14 && odd(ss));
    if (in(ss, 34, 39)) return irfy2(b);
    if (ss == 40) return 0;
    if (in(ss, 41, 45)) return irtiro(cal_type, b);
    if (in(ss, 51, 53) || ss == 354) return irmsg(b);
    if (in(ss, 54, 58)) return irmet(b);
    if (in(ss, 46, 50) || ss == 59) return 0;
    if (in(ss, 60, 69)) return irtiro(cal_type, b);
    if (in(ss, 70, 79)) return irgvar(ss, b);
    if (in(ss, 80, 81)) return 0;
    if (in(ss, 82, 85)) return irmet(b);
    if (ss == 86) return yes(b > 6);
    // Only band 2 with calibration type "OLS " is visible here.
    if (in(ss, 87, 94) || ss == 195 || ss == 196) return yes(!(b == 2 && type4(cal_type) == "OLS "));
    if (in(ss, 95, 97)) return irfy1(b);
    if (in(ss, 98, 171)) return ireos(ss, cal_type, b);
    if (in(ss, 172, 185)) return irgvar(ss, b);
    if (ss == 186) return irabi(ss, b);
    if (in(ss, 187, 210)) return 1;
    if (ss == 211) return 0;
    if (in(ss, 212, 230)) return yes(b == 2 || b == 3);
    if (in(ss, 231, 242)) return irtiro(cal_type, b);
    if (ss == 300) {
        switch (b) {
        case 3: case 4: case 5: case 16: case 17: case 18: case 19: case 20: case 21: case 32: return 1;
        default: return 0;
        }
    }
    // Sources 400 and 401 count bands 2 through 6.
    if (ss == 400 || ss == 401) return yes(in(b, 2, 6));
    if (ss == 250) return yes(in(b, 2, 5));
    if (ss == 410) return irmeghatropics(cal_type, b);
    if (in(ss, 261, 268)) return irlandsat(ss, cal_type, b);
    return 0;
}

}  // namespace ImIrBands
