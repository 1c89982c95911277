// Calibration type "MODS": two-byte scaled integers of MODIS Level 1B areas (Terra,
// sensor source 101; Aqua, 111) to corrected counts, radiance, reflectance, brightness
// temperature or grey brightness, through one table of 65,535 entries per band and unit.
//
// Bands: reflective 1-19, 26, 37 and 38 (37 and 38, the high-gain halves of 13 and 14,
// count as 13 and 14 wherever a band number is looked at); emissive 20-25 and 27-36.
//
// Calibration block: the first 916 bytes from directory word 63, 32-bit words; word 1
// unused; the band at position p (1-based) of the area's band list (ascending band
// numbers) has six 32-bit reals at words 6p-4 to 6p+1: radiance scale and offset,
// reflectance scale and offset, counts scale and offset. 38 positions fit.
//
// Units (input and output numbers): "RAW " 1, "CNTS" 2, "RAD " 3 (mW m-2 sr-1 (cm-1)-1,
// x1000), "RADN" 4 (W m-2 sr-1 um-1, x1000), "REF " 5 (x1000), "RERA" 6 (x1000), "TEMP"
// 7 (K, x100), "BRIT" 8 (and "MODB" as output). "RAW", "RAD" and "REF" are recognised on
// their first three characters ("REFL" is "REF ", and every "RAD" code but "RADN" is
// "RAD "). Table entry i (stored value 0..65,534), L = (i - radiance offset) x radiance
// scale, in single precision, the factors 1000 and 100 in double before truncation:
//   "CNTS" (reflective)  (i - counts offset) x counts scale, rounded
//   "RADN" (emissive)    1000 L, truncated
//   "REF " (reflective)  1000 (i - reflectance offset) x reflectance scale, truncated
//   "RERA" (reflective)  1000 L, truncated
//   "TEMP" (emissive)    100 T, T = modisbrightmodskb1(L, band, 1, source), truncated
//   "RAD " (emissive)    1000 modisplanckmodskb1(T, band, 0, source), truncated
//   "BRIT"/"MODB"        bands below 20, 26 and above 36: trunc(255 sqrt(r)) at most
//                        255, r = max(0, i - reflectance offset) x reflectance scale;
//                        the others gryscl(T)
// A radiance not above 0 gives T = -1 ("TEMP" -100, "RAD " -1000, "BRIT" 255). Stored
// values of 32,768 and more (negative as 16-bit numbers) deliver entry 65,534.
//
// The coefficients are read again when the band, the sensor source or the area (and its
// opening) changes; the table is built again when any of these or the unit pair changes.
// Refused lines (zero-filled in the delivered size, -1, one error line per area): an
// area without a readable block, a band not in the band list or beyond its 38th
// position, a unit of the other band class, "TEMP", "RAD " or emissive "BRIT" of a
// sensor source other than 101 and 111, and a stored unit other than "RAW " converted
// into another unit. Init refuses stored sizes other than 2 bytes (the values are read as
// 16-bit numbers), "RAW ", "CNTS", "REF ", "RERA" and "TEMP" into fewer than 2 bytes and
// "RAD " and "RADN" into fewer than 4. No breakpoint table is kept: "BRKP" answers -4.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1mods {

inline constexpr std::int32_t kBlockBytes = 916;
inline constexpr std::int32_t kPositions = 38;
inline constexpr std::int32_t kEntries = 65535;

// Unit numbers.
inline constexpr std::int32_t kRaw = 1;
inline constexpr std::int32_t kCnts = 2;
inline constexpr std::int32_t kRad = 3;
inline constexpr std::int32_t kRadn = 4;
inline constexpr std::int32_t kRef = 5;
inline constexpr std::int32_t kRera = 6;
inline constexpr std::int32_t kTemp = 7;
inline constexpr std::int32_t kBrit = 8;

inline constexpr std::int32_t kTerra = 101;
inline constexpr std::int32_t kAqua = 111;

// The six coefficients of one band, in block order.
struct Coefficients {
    float rad_scale = 0.0f;
    float rad_offset = 0.0f;
    float ref_scale = 0.0f;
    float ref_offset = 0.0f;
    float cnt_scale = 0.0f;
    float cnt_offset = 0.0f;
};

// Emissive-band constants of one platform, indexed by band - 20 (bands 20 to 36; the
// slot of band 26 holds zero).
struct PlatformConstants {
    std::array<float, 17> cwn;  // central wavenumber, cm-1
    std::array<float, 17> tcs;  // temperature-correction slope
    std::array<float, 17> tci;  // and intercept
};

inline constexpr PlatformConstants kTerraConstants = {
    {2641.775f, 2505.277f, 2518.028f, 2465.428f, 2235.815f, 2200.346f, 0.0f, 1477.967f, 1362.737f, 1173.19f,
     1027.715f, 908.0884f, 831.5399f, 748.3394f, 730.8963f, 718.8681f, 704.5367f},
    {0.9993411f, 0.9998646f, 0.9998584f, 0.9998682f, 0.9998819f, 0.9998845f, 0.0f, 0.9994877f, 0.9994918f,
     0.9995495f, 0.9997398f, 0.9995608f, 0.9997256f, 0.999916f, 0.9999167f, 0.9999191f, 0.9999281f},
    {0.4770532f, 0.09262664f, 0.09757996f, 0.08929242f, 0.07310901f, 0.07060415f, 0.0f, 0.2204921f, 0.2046087f,
     0.1599191f, 0.08253401f, 0.1302699f, 0.07181833f, 0.01972608f, 0.01913568f, 0.01817817f, 0.01583042f}};
inline constexpr PlatformConstants kAquaConstants = {
    {2647.409f, 2511.76f, 2517.908f, 2462.442f, 2248.296f, 2209.547f, 0.0f, 1474.262f, 1361.626f, 1169.626f,
     1028.74f, 907.6813f, 830.8411f, 748.2978f, 730.7766f, 718.2094f, 703.5007f},
    {0.9993363f, 0.9998626f, 0.9998627f, 0.9998707f, 0.9998737f, 0.999877f, 0.0f, 0.9995694f, 0.9994867f,
     0.999527f, 0.9997382f, 0.999527f, 0.9997271f, 0.9999173f, 0.999907f, 0.9999198f, 0.9999233f},
    {0.4818401f, 0.09426663f, 0.09458604f, 0.08736613f, 0.07873285f, 0.07550804f, 0.0f, 0.1848769f, 0.2064384f,
     0.1674982f, 0.08304364f, 0.1343433f, 0.07135051f, 0.01948513f, 0.02131043f, 0.01804156f, 0.01683156f}};

inline constexpr float kC1 = 1.1910439e-16f;  // W m2 sr-1
inline constexpr float kC2 = 0.014387686f;    // m K

using Table = std::array<std::int32_t, kEntries>;

struct State {
    std::int32_t in = 0;   // input number (0: no init yet)
    std::int32_t out = 0;  // output number
    std::array<std::int32_t, 5> iopt{};
    // What the coefficients were read for, and whether they could be.
    std::int32_t last_source = 0;
    std::int32_t last_band = -1;
    ImCalContract::AreaKey last_area;
    const char* coef_problem = "";  // why they could not; "" when they were read
    Coefficients coef;
    // What the table was built for.
    bool table_built = false;
    std::int32_t table_in = -1;
    std::int32_t table_out = -1;
    Table table{};
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inimods(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmods(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (band IIN(4)), "INFO" (band IIN(4)); -4 for "BRKP" and any other request.
std::int32_t kb1optmods(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimods, &kb1calmods, &kb1optmods>("MODS");

// The unit number of a four-character code (0 for none); "MODB" counts only as output.
std::int32_t unit_number(std::int32_t code, bool output) noexcept;
// Band class: 37 and 38 are reflective, as 13 and 14.
bool reflective_band(std::int32_t band) noexcept;
bool emissive_band(std::int32_t band) noexcept;

// Brightness temperature (K) of radiance L of an emissive band: FORM 1 wavelength units
// (W m-2 sr-1 um-1), otherwise wavenumber units (mW m-2 sr-1 (cm-1)-1); -1 for L not
// above 0, another band or a source other than 101 and 111.
float modisbrightmodskb1(const float& radiance, const std::int32_t& band, const std::int32_t& form,
                         const std::int32_t& source) noexcept;
// Radiance of temperature T, the inverse of modisbrightmodskb1; -1 on the same refusals
// (T not above 0).
float modisplanckmodskb1(const float& temperature, const std::int32_t& band, const std::int32_t& form,
                         const std::int32_t& source) noexcept;
// Planck's law and its inverse at a wavenumber (cm-1; radiance mW m-2 sr-1 (cm-1)-1)
// or a wavelength (um; W m-2 sr-1 um-1); -1 when an argument is not positive.
float plancmmodskb1(const float& wavenumber, const float& temperature) noexcept;
float planckmmodskb1(const float& wavelength, const float& temperature) noexcept;
float britemmodskb1(const float& wavenumber, const float& radiance) noexcept;
float brightmmodskb1(const float& wavelength, const float& radiance) noexcept;

// Fills TABLE for output number OUT of BAND with the coefficients C and the platform
// SOURCE: 0, or -1 when the band is of the wrong class for the unit.
std::int32_t build_table(std::int32_t out, std::int32_t band, std::int32_t source, const Coefficients& c,
                         Table& table) noexcept;

}  // namespace kb1mods
