// Services that the calibration modules share: grey scales from brightness
// temperature to display brightness, IBM hexadecimal floats, the HIRS and MSU
// calibration constants and the HIRS Planck and transmittance coefficients read from
// three coefficient files, the satellite number of TIROS-N series sources, and word
// clearing.
//
// Coefficient files (Imago files read by word position, every word an IBM float):
//   "HIRSCRPF", "MSUSCRPF"  records of 48 words; record 1 word 1 is the number of
//                           records N; records 2..N hold the constants in words 1-46,
//                           the satellite number in word 47 and the first date
//                           (yyyddd) from which the record holds in word 48.
//   "HIRSTAUL"              records of 506 words; satellite n (5 and above) at word
//                           ((n - 4) x 20 - 1) x 506 from the start of the file.
// The blocks the loaders fill are records owned by the caller (the calibration module
// that serves HIRS or MSU areas keeps them and reloads them when the area changes).
// A satellite or date that no record serves, and a HIRSTAUL record that is missing or
// cut short, end the process through imabort after a line on standard output that
// names the file.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "imago/ImCalCurves.hpp"

namespace ImCalSupport {

inline constexpr std::uint32_t kMissingPattern = 0x80808080u;

// What hircon and pfcoef fill (words numbered from 1).
struct HirsCoefficients {
    ImCalCurves::Plnctn plnctn;     // Planck constants and band corrections (HIRSTAUL words 1-100)
    hesk::List<float, 5> solcof;    // HIRSTAUL words 141-145
    hesk::List<float, 13> flxcof;   // HIRSTAUL words 146-158
    hesk::List<float, 8> tsurfc;    // HIRSTAUL words 181-188
    hesk::List<float, 8> tsurfe;    // HIRSTAUL words 191-198
    hesk::List<float, 44> bb;       // HIRSCRPF record words 1-44
    std::int32_t gen147 = 0;        // word 147 of the HIRS general block: the satellite number
    float gen171 = 0.0f;            // word 171 of the HIRS general block: HIRSCRPF record word 45
};

// What msucon fills (words numbered from 1). Word 35 of genmsu holds the satellite
// number as a real.
struct MsuCoefficients {
    hesk::List<float, 53> genmsu;
    std::int32_t sernum = 0;  // integer part of MSUSCRPF record word 46
};

// Display brightness of a brightness temperature: T >= 242: max(0, 660 - int(2T)),
// else min(255, 418 - int(T)) (int truncates).
void gryscl(const float& temperature, std::int32_t& grey);
// The same with T >= 250: max(0, 615 - int(2T)), else min(255, 365 - int(T)).
void grysclmi(const float& temperature, std::int32_t& grey);

// Converts n IBM floats (big-endian patterns as stored in the file) to native 32-bit
// reals in place. 0 and the sign bit alone give 0; the missing pattern 0x80808080 is
// kept as it is.
void fltcon(void* words, const std::int32_t& n);

// Fills bb, gen147 and gen171 from "HIRSCRPF" for the satellite and date (ccyyddd or
// yyyddd), returns record word 45 in OUT, then calls pfcoef.
void hircon(HirsCoefficients& hirs, const std::int32_t& satellite, const std::int32_t& date, float& out);

// Fills genmsu, sernum and OUT (record words 13-24) from "MSUSCRPF".
void msucon(MsuCoefficients& msu, const std::int32_t& satellite, const std::int32_t& date,
            hesk::List<float, 12>& out);

// Fills plnctn, solcof, flxcof, tsurfc and tsurfe from the satellite's "HIRSTAUL" record.
void pfcoef(HirsCoefficients& hirs, const std::int32_t& satellite);

// Satellite number of a TIROS-N series source: SS - 50 when SS > 45, else SS - 36.
std::int32_t imitov(const std::int32_t& source);

// Words 1..n := 0 (at most the words given); nothing when n <= 0.
void zerow(const std::int32_t& n, std::span<std::int32_t> words);

}  // namespace ImCalSupport
