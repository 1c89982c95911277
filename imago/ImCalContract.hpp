// What every calibration module shares: unit words, rounding of delivered values, the
// storing of a delivered value in 1, 2 or 4 bytes, reading the area's calibration block,
// and the refusal of a line.
//
// A line a module cannot calibrate (a source it does not serve, a band without
// coefficients, a unit the band cannot give) is zero-filled in the delivered size and
// the calibrate entry returns -1; redara passes that on as kLineCalibrationRefused, so
// the reader marks the line missing instead of taking stored counts or another band's
// values for calibrated ones. The first refusal of an area writes one error line naming
// the area's file and the reason; later refusals of that area are silent.
//
// A calibration block that araget cannot read in full (no block, a file ending inside
// it) counts as missing: the module falls back as its own rules say.
//
// Brightness temperatures delivered in 2 bytes are unsigned 16-bit values (0 to 65,535
// scaled units), the same numbers the widening to 4 bytes reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"

namespace ImCalContract {

// A unit (or type) code as the 32-bit word holding its four characters in storage order.
constexpr std::int32_t unit_word(std::string_view four) noexcept
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<std::uint8_t>(i < four.size() ? four[i] : ' ');
        const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (3 - i);
        w |= static_cast<std::uint32_t>(c) << shift;
    }
    return static_cast<std::int32_t>(w);
}

inline constexpr std::int32_t kRaw = unit_word("RAW ");
inline constexpr std::int32_t kRad = unit_word("RAD ");
inline constexpr std::int32_t kTemp = unit_word("TEMP");
inline constexpr std::int32_t kAlb = unit_word("ALB ");
inline constexpr std::int32_t kRefl = unit_word("REFL");
inline constexpr std::int32_t kBrit = unit_word("BRIT");
inline constexpr std::int32_t kModb = unit_word("MODB");

inline constexpr std::int32_t kRefused = -1;  // result of a calibrate entry for a refused line
inline constexpr std::int32_t kNoArea = -1;   // "no area yet" for the per-area notes

// Option words as init receives them (1-based in the description, 0-based here).
inline constexpr std::size_t kOptPrec = 0;
inline constexpr std::size_t kOptSpac = 1;
inline constexpr std::size_t kOptUnit = 2;
inline constexpr std::size_t kOptScal = 3;
inline constexpr std::size_t kOptCalb = 4;

// A physical value times its scale, rounded half away from zero, saturating.
std::int32_t scaled(double value, double scale) noexcept;

// A scaled brightness temperature for a 2-byte destination: held within 0..65,535 so
// that the low 16 bits read unsigned give the value (4-byte values are not limited).
std::int32_t temperature_for_bytes(std::int32_t value, std::int32_t bytes) noexcept;

// Stores VALUE as value I (0-based) of a buffer of BYTES-byte values (1, 2 or 4; the low
// bits kept, host order). Reads the value I of SIZE bytes back unsigned.
void put_value(std::span<std::uint8_t> buf, std::int64_t i, std::int32_t bytes, std::int32_t value) noexcept;
std::uint32_t get_value(std::span<const std::uint8_t> buf, std::int64_t i, std::int32_t bytes) noexcept;

// Value I (0-based) of a line of 2-byte values read as a signed 16-bit integer, and a
// result stored there as one, held within -32,768..32,767: the types that convert every
// stored value as a signed count work on the line in its stored size and resize it
// afterwards. P must hold value I (the caller checks the line's size once).
inline std::int16_t get_i16(const std::uint8_t* p, std::int64_t i) noexcept
{
    std::int16_t v = 0;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}
inline void put_i16(std::uint8_t* p, std::int64_t i, std::int32_t value) noexcept
{
    const auto v = static_cast<std::int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    std::memcpy(p + 2 * i, &v, 2);
}

// The file an area's values come from, as a module keys what it loaded for an area: the
// area number (directory word 33) and the number of the area's opening (0 when it is not
// open). Two files opened one after the other under one number have different keys, so a
// module reloads its coefficients for the second as it does for another area number.
struct AreaKey {
    std::int32_t area = kNoArea;
    std::int64_t opening = -1;  // with kNoArea: no area yet
    friend bool operator==(const AreaKey&, const AreaKey&) = default;
};
AreaKey area_key(const ImAreaFormat::AreaDirectory& idir);

// The per-area memory of refusals kept in a module's state.
struct RefusalNotes {
    AreaKey last_area_reported;
};

// Refuses a line: zero-fills NVAL values of max(SOURCE, DEST) bytes (cut at the end of
// IBUF), writes the error line "<TYPE> calibration refused for <file>: <reason>" the first
// time this area (its AreaKey) is refused, and returns kRefused.
std::int32_t refuse_line(RefusalNotes& notes, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                         std::string_view reason, const std::int32_t& nval, const std::int32_t& source_bytes,
                         const std::int32_t& dest_bytes, std::span<std::uint8_t> ibuf);

// Writes that error line for the area without touching a buffer (once per area, as above).
void note_refusal(RefusalNotes& notes, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                  std::string_view reason);

// Reads NBYTES bytes of the area's calibration block (offset directory word 63) into
// BLOCK. True when the area has a block and araget delivered all of it; false (the block
// counts as missing, BLOCK zero-filled) otherwise, and when BLOCK is too small.
bool read_cal_block(const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nbytes,
                    std::span<std::uint8_t> block);

// Visible grey brightness of an albedo or reflectance in percent: 25.5 sqrt(A) rounded
// half away from zero (0 below 0 %), not limited above.
std::int32_t visible_grey(double percent) noexcept;

// True when a line of NVAL values fits IBUF both as stored (SOURCE bytes each) and as
// delivered (DEST bytes each), and both sizes are 1, 2 or 4.
bool line_fits(const std::int32_t& nval, const std::int32_t& source_bytes, const std::int32_t& dest_bytes,
               std::span<const std::uint8_t> ibuf) noexcept;

// One unit a band offers, as the option entry answers "KEYS" and "INFO": its code, its
// label and its scale factor.
struct UnitAnswer {
    std::string_view unit;
    std::string_view label;
    std::int32_t scale;
};
// Writes the answer of "KEYS" (INFO false: IOUT(1) = N, then the N unit codes) or "INFO"
// (then also the N labels and the N scales) into IOUT, cut at its end.
void answer_units(std::span<std::int32_t> iout, std::span<const UnitAnswer> units, bool info) noexcept;
// "CALB": the caller's block IIN copied into BLOCK (cut at its end, the rest zero) and
// SUPPLIED set, so that the module uses it instead of the area's block.
void supply_block(std::span<const std::int32_t> iin, std::span<std::int32_t> block, bool& supplied) noexcept;

// The option entry of a type whose units do not depend on the request's words: "KEYS" and
// "INFO" answered with UNITS, "BRKP" -3 (no breakpoint table is kept), any other -1.
std::int32_t answer_fixed_units(const std::int32_t& cfunc, std::span<std::int32_t> iout,
                                std::span<const UnitAnswer> units) noexcept;

// Keeps what an init entry learns in the module's state S (members code, iopt, src,
// dst): the conversion CODE, the five option words and the stored (PREC) and delivered
// (SPAC) sizes. 0; or -1, keeping nothing, when CODE is 0 or a size is not 1, 2 or 4.
template <typename S>
std::int32_t keep_init(S& s, std::int32_t code, std::span<const std::int32_t, 5> iopt) noexcept
{
    const auto size_ok = [](std::int32_t b) { return b == 1 || b == 2 || b == 4; };
    if (code == 0 || !size_ok(iopt[kOptPrec]) || !size_ok(iopt[kOptSpac])) return -1;
    s.code = code;
    for (std::size_t i = 0; i < iopt.size(); ++i) s.iopt[i] = iopt[i];
    s.src = iopt[kOptPrec];
    s.dst = iopt[kOptSpac];
    return 0;
}

// The first byte of a line prefix's calibration part (after the 4-byte validity code when
// directory word 36 is not 0 and the directory word 49 bytes of documentation); -1 when
// word 49 or word 50 is negative.
std::int64_t prefix_cal_start(const ImAreaFormat::AreaDirectory& idir) noexcept;
// Copies the bytes of WORDS from byte AT of PREFIX (host order, as the AREA layer hands
// them over); false, WORDS untouched, when the prefix ends before them.
bool prefix_words(std::span<const std::uint8_t> prefix, std::int64_t at, std::span<std::int32_t> words) noexcept;

}  // namespace ImCalContract
