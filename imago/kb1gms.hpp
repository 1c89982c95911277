// Calibration type "GMS ": one-byte counts of the GMS VISSR imagers to albedo, radiance,
// brightness temperature or grey brightness, for sensor sources 12 (every band visible),
// 13 (every band infrared), 82 (band 1 visible, bands 2 and 8 infrared) and 83 (GMS-5 on:
// band 1 visible, bands 2, 3, 4 infrared, band 8 taken as band 2).
//
// A table read fills a 1,024-entry raw table of the band (four 256-entry sections, one per
// visible detector): temperatures in K x 1,000 for infrared bands, albedos in 0.0001 %
// for the visible band; for source 83 also 256 radiances x 1,000 (mW/(m2 sr cm-1)). The
// method word (bits 8, 4, 2, 1; chosen again after every init: word 151 of SYSKEY.TAB
// when it lies in 1..15, else 7 from source 83 on and 3 below, and above 3 reset to 3
// below source 83) says where the tables come from, tried in this order:
//   8 and 4  the area's GMS-5 calibration block: "GMS5", the byte length of the
//            directory from word 3 on (at most 90), pairs (name, byte offset) of
//            "COEF" and the tables "5VIS", "5IR1", "5IR2", "5IR3" (entry 1 := entry 2,
//            entry 256 := entry 255; the visible 4 x 64 albedos expanded to 4 x 256
//            counts). Bit 8: radiances by the power series of the coefficient section
//            (with METH 8 alone an infrared band with more than 5 radiances outside
//            0..190,000 falls to the files); bit 4: radiances by Planck with set A or B
//            (the sensor byte) from the temperatures.
//            A block without "COEF" or without the band's table falls to the files.
//   2        the user file "GMSCALU", 1 the system file "GMSCAL" (big-endian words: word 0
//            the number of tables, table n at word 256 (n + 1); table numbers 1 (source
//            12, visible of 82), 3 (source 13, infrared of 82), 4-7 (source 83 bands 1, 2
//            or 8, 3, 4)); radiances of source 83 by Planck.
// The method code of the read (8, 4, 2, 1, 0 when it failed) goes to word 152 of SYSKEY.TAB.
//
// Delivered (tables rebuilt per area, conversion code and band): visible "ALB " raw /
// 1,000 rounded (percent x 10), "BRIT" trunc(trunc(raw / 4,000) x 0.8 + 35); infrared
// "TEMP" raw / 100 rounded (K x 10), "RAD " 100 x the radiance rounded, "BRIT" the
// infrared grey scale; "MODB" (no breakpoint table is kept) as "BRIT"; "RAW " the counts.
// Visible lines use the section of the detector their prefix names (bytes 4-7: 0, 0,
// 180, 180 detector 2; 216, 216 detector 3; 252, 252 detector 4; else 1); infrared lines
// section 1.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): an
// unknown source or band, a failed table read, "TEMP" or "RAD " of a visible band and
// "ALB " of an infrared one. Init refuses sizes other than a one-byte source and a 1, 2
// or 4-byte destination, pairs it does not know, and an absent "GMSCAL".
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1gms {

inline constexpr std::int32_t kCounts = 256;
inline constexpr std::int32_t kRawEntries = 4 * kCounts;
inline constexpr std::int32_t kBlockBytes = 7168;
inline constexpr std::int32_t kCoefBytes = 256;
inline constexpr std::int32_t kMaxDirectoryBytes = 90;
inline constexpr std::int32_t kRadianceLimit = 190000;
inline constexpr std::int32_t kMethodWord = 151;      // of SYSKEY.TAB
inline constexpr std::int32_t kMethodUsedWord = 152;

// Method codes.
inline constexpr std::int32_t kMethodSystemFile = 1;
inline constexpr std::int32_t kMethodUserFile = 2;
inline constexpr std::int32_t kMethodPlanck = 4;
inline constexpr std::int32_t kMethodSeries = 8;

// Planck constants of one infrared band: R = k1 / (exp(k2 / (a + b T)) - 1).
struct PlanckRow {
    double wavenumber;
    double k1;
    double k2;
    double a;
    double b;
};
using PlanckSet = std::array<PlanckRow, 3>;  // bands 2, 3, 4
inline constexpr PlanckSet kSetA = {{{925.374, 9438.1, 1331.4, 0.52162, 0.99819},
                                     {869.613, 7832.7, 1251.2, 0.45456, 0.99833},
                                     {1443.508, 35825, 2076.9, 0.45842, 0.99893}}};
inline constexpr PlanckSet kSetB = {{{929.438, 9563, 1337.3, 0.53652, 0.99815},
                                     {869.225, 7822.2, 1250.6, 0.51422, 0.99811},
                                     {1444.768, 35919, 2078.7, 0.4899, 0.99886}}};
// Wavenumber factors of the power series of bands 2, 3, 4.
inline constexpr std::array<double, 3> kWavenumberFactor{0.7903, 0.7874, 0.8676};

struct State {
    std::int32_t code = 0;  // conversion code 1..7 (0: no init yet)
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::int32_t meth = 0;  // method word (0: not chosen yet)
    std::array<std::int32_t, 5> iopt{};
    std::array<std::int32_t, kCounts> rad{};  // radiances x 1,000 of the band read last (source 83)
    const PlanckSet* planck = &kSetA;         // the set last selected
    std::int32_t method_used = 0;             // code of the last read
    std::array<std::int32_t, kRawEntries> raw{};    // raw table of the last read
    std::array<std::int32_t, kRawEntries> table{};  // the table applied to the lines
    // Key of the table built.
    ImCalContract::AreaKey last_area;
    std::int32_t last_code = -1;
    std::int32_t last_band = -1;
    bool table_failed = false;  // the read for the key failed
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inigms(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calgms(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optgms(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inigms, &kb1calgms, &kb1optgms>("GMS ");

// Fills the raw table (and the radiances of source 83) of BAND by the method word: 0, or
// -1 when no source served.
std::int32_t rdcalgmskb1(State& s, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& band);
// Planck radiance of temperature T (K) in band 2..4 (8 as 2) by the set in force.
double gmtradgmskb1(const State& s, const double& temperature, const std::int32_t& band) noexcept;
// Radiance for raw entry I (1..256) whose temperature is T (K).
double vplancgmskb1(const State& s, const double& temperature, const std::int32_t& entry, const std::int32_t& source,
                    const std::int32_t& band);

}  // namespace kb1gms
