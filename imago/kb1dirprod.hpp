// What the direct-conversion product types "MODV", "ASHX", "CLDX", "OBSX" and "SSTX"
// share (their modules kb1modv ... kb1sstx are thin entries over this one): the stored
// values are the physical quantity as 16-bit integers, delivered as stored, changed value
// by value where the unit needs it, or turned into grey brightness. No table is built.
//
// Input "RAW " only. Outputs (number) and the bands each accepts ("any": no check):
//   MODV  "RAW " 1 any; "HGT " 2, "MASS" 3, "REFF" 4, "MASK" 5, "PROB" 6, "DPTH" 7,
//         "TYPE" 8, "LOAD" 9: bands 1, 2, 3, 4 or 8, 5, 6, 7 or 10, 9 (-32,768 gives 0);
//         "TDIF" 10: band 11, trunc((s 0.01 + min) x 100) (-32,768 gives 0); "BRIT" 11 any
//   ASHX  "RAW " 1; "PROB" 2, "MASS" 3, "HGT " 4, "PRES" 5, "REFF" 6, "TEMP" 7: bands 1,
//         2, 3, 4, 6, 7; "BRIT" 8 any
//   CLDX  "RAW " 1; "TEMP" 2 bands 2, 4, 5; "HGT " 3 bands 3, 4, 5; "BRIT" 4 bands 1-5
//   OBSX  "RAW " 1; "REF " 2 all but 4-6; "TEMP" 3 all but 1 and 3; "BRIT" 4 bands 1-6
//   SSTX  "RAW " 1, "TEMP" 2, "BRIT" 3, any band
// Grey brightness of the 16-bit value s (products of integers modulo 2^16; grey(T) is 0
// for T = 0, else the infrared grey scale):
//   ASHX  1: s + 100 unless s = 0; 3: 10 s; 4: trunc(s / 1100) x 255; 6: trunc(s / 10 +
//         0.5); 7: grey(0.01 s); 8: s + 100 when s > 0; others s
//   CLDX  1: 20 s; 2: grey(0.01 s); 3: 10 s; 4, 5: s
//   OBSX  1-3: 0.01 s + 100 rounded; 4-6: grey(0.01 s)
//   SSTX  grey(0.01 s)
//   MODV  -32,768 gives 0; bands 1-10: p = k s (k 0.001 for bands 1 and 3, 0.1 for 2, 1
//         for 4-10), trunc((p - min) / (max - min) x 255) as a 16-bit value held to
//         0..255; band 11: p = 0.01 s + min, trunc((p - min) / (max - min) x 255) as a
//         16-bit value; bands above 11: s. A record whose minimum equals its maximum
//         gives 0 for bands 1 to 11.
// Values of 1 or 4 stored bytes are taken as 16-bit values (low bytes), delivered values
// are 16-bit values resized (zero-extended into 4 bytes, the low byte into 1).
//
// "MODV" block (from directory word 63): the first 768 bytes, 32 records of six 32-bit
// integers: band number, minimum x1000, maximum x1000, scale, offset, fill (minimum and
// maximum used). It is read again when the area (and its opening) or the band changes.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a band
// the unit does not accept, and for "MODV" a band absent from its block or an area
// without a readable block. The option entry answers "KEYS" (band IIN(4)) and "INFO"
// (band IIN(1); "SSTX" any band); -1 for another request or a band not listed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"

namespace kb1dirprod {

enum class Kind { Modv, Ashx, Cldx, Obsx, Sstx };

inline constexpr std::int32_t kModvRecords = 32;
inline constexpr std::int32_t kModvBlockBytes = 768;
inline constexpr std::int32_t kModvUnset = -999;

struct State {
    std::int32_t out = 0;  // output number (0: no init yet)
    std::array<std::int32_t, 5> iopt{};
    // MODV: what the block was read for, the record of the band.
    ImCalContract::AreaKey last_area;
    std::int32_t last_band = kModvUnset;
    const char* record_problem = "";  // why the band has no record; "" when it has
    float min = 0.0f;
    float max = 0.0f;
    std::vector<std::int16_t> work;  // the line as 16-bit values, grown to the longest line
    ImCalContract::RefusalNotes refusals;
};

// The output number of a unit code for the kind, 0 when the kind has none.
std::int32_t unit_number(Kind kind, std::int32_t code) noexcept;
// True when output number OUT of the kind serves BAND.
bool accepts(Kind kind, std::int32_t out, std::int32_t band) noexcept;
// The delivered 16-bit value of S for output number OUT of BAND (MIN and MAX of the
// "MODV" record).
std::int16_t convert(Kind kind, std::int32_t out, std::int32_t band, std::int16_t s, float min, float max) noexcept;

std::int32_t ini(State& s, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt);
std::int32_t cal(State& s, Kind kind, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                 const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t opt(Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout);

}  // namespace kb1dirprod
