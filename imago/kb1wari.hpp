// Calibration type "WARI": 16-bit counts of Himawari-8/9 imager areas (one band per
// area) to radiance, albedo, brightness temperature or grey brightness, through one
// table of 65,536 entries per area (and its opening), band and delivered unit.
//
// Calibration block: the first 128 signed words (512 bytes from directory word 63, or
// supplied through "CALB" until the next init). Word 5 the count of error pixels, 6 the
// count of pixels outside the scan, 7 the missing value, 8 the central wavelength in
// micrometres x 10^7, 9 the gain and 10 the offset (radiance per count, radiance) x 10^7,
// 11 and 12 the correction terms c0 and c1 x 10^7, 13 the term c2 x 10^12, 17 the
// radiance-to-albedo coefficient x 10^7. Radiance is in W m-2 sr-1 um-1.
//
// Entry of count c: count 0, the error count and the outside count have no radiance
// (entry 0); else R = c gain + offset, and R not above 0 counts as missing (entry
// trunc(1000 x missing value)); otherwise "RAD " trunc(1000 R). Visible bands (1 to 6):
// albedo a = R x coefficient, "ALB " trunc(10,000 a), "BRIT" 255 sqrt(a) rounded and
// held within 0..255 (0 for a missing radiance). Infrared bands (7 on): the effective
// temperature Te = C2 / ln(C1 / (10^6 R) + 1) with the Planck terms C1 = 2 h c^2 /
// lambda^5 and C2 = h c / (k lambda) of the record's wavelength, then T = c0 + c1 Te +
// c2 Te^2; "TEMP" trunc(100 T), "BRIT" the infrared grey scale of T; a missing radiance
// gives trunc(100 x missing value) and grey 255. "RAW " gives the count itself.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): no
// readable block, "TEMP" of a visible band and "ALB " of an infrared one. Init refuses
// stored values of other than 2 bytes. No breakpoint table is kept: "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1wari {

inline constexpr std::int32_t kBlockWords = 128;
inline constexpr std::int32_t kEntries = 65536;
inline constexpr std::int32_t kLastVisibleBand = 6;

// The constants of the record, as the module's single-precision constants carry them.
inline constexpr double kLightSpeed = 299792448.0;          // m/s
inline constexpr double kPlanck = 6.626075688705515e-34;    // J s
inline constexpr double kBoltzmann = 1.380658045430573e-23; // J/K

// Delivered units.
inline constexpr std::int32_t kOutRaw = 1;
inline constexpr std::int32_t kOutRad = 2;
inline constexpr std::int32_t kOutAlb = 3;
inline constexpr std::int32_t kOutTemp = 4;
inline constexpr std::int32_t kOutBrit = 5;

// The decoded calibration record.
struct Record {
    std::int32_t error_count = 0;    // word 5
    std::int32_t outside_count = 0;  // word 6
    double missing = 0.0;            // word 7
    double wavelength = 0.0;         // micrometres
    double gain = 0.0;
    double offset = 0.0;
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double albedo = 0.0;  // radiance-to-albedo coefficient
};

struct State {
    std::int32_t out = 0;  // delivered unit (0: no init yet)
    std::int32_t dst = 0;
    bool calb_set = false;
    std::array<std::int32_t, kBlockWords> calb{};
    ImCalContract::AreaKey last_area;
    std::int32_t last_band = 0;
    std::int32_t last_out = 0;
    const char* problem = nullptr;  // why the table cannot serve
    Record rec;
    std::vector<std::int32_t> table;
    ImCalContract::RefusalNotes refusals;
};

// The record of 128 block words (word 1 first).
Record decode_record(std::span<const std::int32_t, kBlockWords> words);
// Brightness temperature (K) of radiance RADIANCE (W m-2 sr-1 um-1) by the record's
// wavelength and correction; -9999 when the radiance is not above 0.
double radtotempwarikb1(const Record& rec, double radiance);
// Fills TABLE (65,536 entries) for unit OUT of a band (VISIBLE or not) from REC.
void maktblwarikb1(const Record& rec, std::int32_t out, bool visible, std::vector<std::int32_t>& table);

// Init: CIN beginning "RAW", COUT "TEMP", "BRIT" or beginning "RAD", "RAW" or "ALB", a
// stored size of 2 and a delivered size of 1, 2 or 4 bytes; else -1. Clears "CALB".
std::int32_t kb1iniwari(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calwari(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" (band in input word 4), "CALB" (128 words), "BRKP" -3, others -1.
std::int32_t kb1optwari(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniwari, &kb1calwari, &kb1optwari>("WARI");

}  // namespace kb1wari
