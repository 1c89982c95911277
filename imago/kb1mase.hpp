// Calibration type "MASE", and the core it shares with "MASR" (kb1masr): counts of the
// 50-channel airborne MODIS simulator to radiance, brightness temperature or grey
// brightness, from the flight day's record of the table file "MASTBL50" and, for thermal
// channels, the two on-board blackbodies of each line.
//
// "MASTBL50": 4-byte words in host order, read by word with lwi. Word 0 holds the number
// of records N; record n (1..N) starts at word 302 n - 300 and holds: +0 the date
// (YYDDD); +1..+50 per channel c the count offset OFF(c) of a reflective channel, or a
// negative word for a thermal one; +51..+100 reals S(c), the reflective slope or the
// blackbody emissivity factor e of a thermal channel; +101..+150 reals G(c), the
// reflective grey factor; +151..+300 the real triplets (v, a, b) of channel c at +151 +
// 3 (c - 1): wavenumber (cm-1) and the intercept and slope of the temperature correction.
// The record whose date is the image's (directory word 4 modulo 100,000) is held until a
// line of another date arrives. "MASE" band b uses channel b + 25, "MASR" channel b.
//
// Thermal lines: the channel's 16-byte group in the prefix starts at byte word 49 + 16
// (slot - 1), slot the band's position among the bands present (the bits of directory
// word 19 up to the band, and of word 20 for bands above 32). Its 16-bit words: 2 and 3
// the blackbody temperatures T1, T2 (0.01 degC), 4 a byte-order test word (1..50), 5 and
// 6 the blackbody counts C1, C2, 7 ("MASE") the housing temperature H (0.1 K; outside
// 2,450..3,000 replaced by (T1 + T2) / 20 + 2732). "MASE" takes the group byte-swapped
// when the test word is only in range so. With P the Planck radiance at the channel
// (P(T) = c1 v^3 / (exp(c2 v / ((T - a) / b)) - 1)):
//   "MASE": t = T / 100 + 273.15; slope = (P(t2) - P(t1)) e / (C2 - C1); intercept =
//           P(t1) + (P(H / 10) - P(t1)) (1 - e) - slope C1;
//   "MASR": t = T / 100 + 273.16; slope = (P(t2) - P(t1)) / (C2 - C1); intercept = P(t1)
//           - slope C1.
// A count x gives R = x slope + intercept; "RAD " 100 R; "TEMP" 100 M(R) with M(R) =
// b c2 v / ln(c1 v^3 / R + 1) + a (0 for R at or below 0); "BRIT" the grey of M(R):
// above 242 K 660 - 2T, else 418 - T, rounded and held within 0..255.
//
// Reflective lines: y = x - OFF(c) ("MASR" not below 0); "RAD " and "TEMP" 100 y S(c);
// "BRIT" g log10(R + 10) - g with g = 10 G(c), and 0 for R at or below -10. "MASE" applies
// its byte-order test to the prefix's bytes 8 and 9.
//
// Values are widened to 4-byte integers in a work buffer kept in the state and grown to
// the longest line seen, converted, and narrowed to the delivered size. Refused lines
// (zero-filled in the delivered size, -1, one error line per area): a stored unit other
// than "RAW ", no table file, no record for the image date, a prefix too short for the
// channel's group, a "MASE" group failing the byte-order test both ways, equal blackbody
// counts. No breakpoint table is kept: "MODB" delivers "BRIT", "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1mase {

inline constexpr std::int32_t kChannels = 50;
inline constexpr std::int32_t kRecordWords = 302;
inline constexpr const char* kTableFile = "MASTBL50";

// Unit codes.
inline constexpr std::int32_t kRaw = 1;
inline constexpr std::int32_t kRad = 2;
inline constexpr std::int32_t kTemp = 3;
inline constexpr std::int32_t kBrit = 4;

inline constexpr float kC1 = 1.1910661e-5f;
inline constexpr float kC2 = 1.43883f;

// The two types that share this core.
enum class Variant { Mase, Masr };

// One flight day's record.
struct MasRecord {
    std::int32_t date = -1;
    std::array<std::int32_t, kChannels> off{};
    std::array<float, kChannels> s{};
    std::array<float, kChannels> g{};
    std::array<float, 3 * kChannels> vab{};
};

// A thermal channel's temperature correction.
struct Thermal {
    float v = 0.0f;
    float a = 0.0f;
    float b = 1.0f;
};

struct State {
    std::int32_t in = 0;  // 0 before a successful init
    std::int32_t out = 0;
    std::array<std::int32_t, 5> iopt{};
    bool record_held = false;
    MasRecord rec;
    std::vector<std::int32_t> work;  // the line as 4-byte values, grown to the longest line
    ImCalContract::RefusalNotes refusals;
};

// The shared entries, per variant.
std::int32_t mas_ini(Variant variant, State& s, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt);
std::int32_t mas_cal(Variant variant, State& s, std::span<const std::uint8_t> prefix,
                     const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                     std::span<std::uint8_t> ibuf);
std::int32_t mas_opt(Variant variant, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout);

// Reads the record of DATE (YYDDD) from "MASTBL50"; false when the file has none.
bool read_record(std::int32_t date, MasRecord& rec);
// The band's position (from 1) among the bands present in directory words 19 and 20.
std::int32_t band_slot(const ImAreaFormat::AreaDirectory& idir, std::int32_t band) noexcept;

// Planck radiance (mW/(m2 sr cm-1)) of temperature T (K) at a channel; the temperature of
// radiance R (0 for R at or below 0); the grey value of T.
float planckmasekb1(const Thermal& c, float t);
float mamtmpmasekb1(const Thermal& c, float r);
std::int32_t grysclmasekb1(float t);

std::int32_t kb1inimase(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmase(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optmase(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimase, &kb1calmase, &kb1optmase>("MASE");

}  // namespace kb1mase
