// Calibration type "HIRS": counts of HIRS/2 sounder areas (20 channels, 2-byte values)
// to brightness temperature x 10 or x 64 ("TE64") or grey brightness, value by value.
// Also what "MSU" shares with it: the unit words compared on their first three
// characters, the IBM floats of the line prefix, and the line held as signed 16-bit
// values while it is converted.
//
// Line prefix: from the start of its calibration part (after the validity code and the
// directory word 49 bytes of documentation), 20 intercepts then 20 slopes, IBM
// single-precision floats as stored (big-endian); channel c uses intercept c and slope c.
//
// Per area (directory word 33 and its opening): the satellite imitov(word 3), the
// visible coefficient h of hircon(satellite, word 4) and the Planck constants of the
// satellite's HIRSTAUL record (hircon and pfcoef end the run when their files hold no
// record for the satellite and date).
//
// A value v of channel c (stored values first resized to 2 bytes, read signed):
// channel 20: x = (v + 3600) h + 0.5, "TEMP" and "TE64" x rounded, "BRIT" the grey of
// 330 - x / 100; channels 1 to 19: R = v slope_c + intercept_c, "TEMP" 10 bright(R, c),
// "TE64" 64 bright(R, c), "BRIT" the infrared grey scale of bright(R, c); R at or below
// 0 gives 0 (grey 255). 32767 is missing: "TEMP" 0, "BRIT" 255; "TE64" of 0 is 0. The
// results are resized to the delivered size. The band word "ALL " converts 20 values
// per pixel, channels 1 to 20 in order. Stored "RAD ", "TEMP" or "BRIT" values are only
// resized.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a band
// outside 1 to 20, a prefix too short for its 160 bytes of coefficients.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1hirs {

// Unit codes of HIRS and MSU.
inline constexpr std::int32_t kCodeRaw = 1;
inline constexpr std::int32_t kCodeRad = 2;
inline constexpr std::int32_t kCodeTemp = 3;
inline constexpr std::int32_t kCodeBrit = 4;
inline constexpr std::int32_t kCodeTe64 = 5;

inline constexpr std::int32_t kChannels = 20;
inline constexpr std::int16_t kMissing = 32767;

// The unit code of WORD: "RAW" and "RAD" on their first three characters, "TEMP",
// "BRIT" and "TE64" on all four; 0 for any other word.
std::int32_t sounder_code(std::int32_t word) noexcept;

// Reads N IBM floats from byte AT of PREFIX into OUT; false when the prefix ends before.
bool prefix_floats(std::span<const std::uint8_t> prefix, std::int64_t at, std::span<float> out);

// The values of a line as signed 16-bit numbers: stored values of SRC bytes resized to 2
// bytes (widened with zeros, narrowed to their low bytes), and back into DST bytes.
void line_to_short(std::span<const std::uint8_t> ibuf, std::int32_t n, std::int32_t src, std::vector<std::int16_t>& work);
void line_from_short(const std::vector<std::int16_t>& work, std::int32_t n, std::int32_t dst, std::span<std::uint8_t> ibuf);

// A line of HIRS or MSU values as the calibrate entry receives it: the type, the stored
// and delivered sizes, and the number of values (NVAL, or NVAL x channels for "ALL ";
// -1 when that does not fit in 32 bits).
struct SounderLine {
    std::string_view type;
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::int32_t nval = 0;
    std::int32_t band = 0;
    std::int32_t channels = 0;
    bool all = false;
    std::int32_t values = 0;
};
SounderLine sounder_line(std::string_view type, std::span<const std::int32_t, 5> iopt, const std::int32_t& nval,
                         const std::int32_t& iband, std::int32_t channels) noexcept;
// The checks every line starts with (a set-up, a buffer that holds the line, a band 1 to
// channels or "ALL "); when they pass, the values read into WORK and "" returned, else
// the reason the line is refused.
std::string start_sounder_line(const SounderLine& line, bool ready, std::span<const std::uint8_t> ibuf,
                               std::vector<std::int16_t>& work);
// Refuses the line for REASON (zero-filled, -1, one error line per area).
std::int32_t refuse_sounder_line(const SounderLine& line, ImCalContract::RefusalNotes& notes,
                                 const ImAreaFormat::AreaDirectory& idir, const std::string& reason,
                                 std::span<std::uint8_t> ibuf);

// The answer of HIRS and MSU to "KEYS" and "INFO" (units "RAW ", "TEMP", "BRIT", "TE64");
// -1 for any other request.
std::int32_t sounder_units(const std::int32_t& cfunc, std::span<std::int32_t> iout) noexcept;

// The infrared grey scale as a 16-bit value.
std::int16_t grey16(double temperature) noexcept;

struct State {
    std::int32_t in = 0;   // input code; 0 before a successful init
    std::int32_t out = 0;  // output code
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey area;  // the area whose coefficients are held
    ImCalSupport::HirsCoefficients coefficients;
    float visible = 0.0f;  // h of hircon
    std::vector<std::int16_t> work;
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inihirs(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calhirs(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1opthirs(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inihirs, &kb1calhirs, &kb1opthirs>("HIRS");

}  // namespace kb1hirs
