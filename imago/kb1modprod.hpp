// What the MODIS product table types "MOD4", "MOD8", "MODI", "MODL" and "MODR" share
// (their modules kb1mod4 ... kb1modr are thin entries over this one): two-byte stored
// values of one product parameter per band, delivered through one table of 65,535
// entries per band and unit.
//
// Calibration block (from directory word 63): six signed 32-bit words per band, band b
// at words 6b-5 to 6b: band number (must be b), minimum, maximum, scale, offset, fill.
// Minimum to offset become reals: x 0.001 ("MOD4"), / 100 ("MOD8", "MODL"), as they are
// ("MODI", "MODR"). The record is read where it lies; one reaching beyond the block
// (its size from the directory) is refused.
//
// Units (input and output numbers; "RAW" recognised on three characters, "MODB" as an
// output is "BRIT"): "MOD4" "RAW " 1, "SCAL" 2 (x1000), "BRIT" 3; "MOD8" "RAW " 1, "TEMP"
// 2 (K x100), "BRIT" 3; "MODI" "RAW " 1, "VEG " 2 (x10,000), "BRIT" 3; "MODL" "RAW " 1,
// "TEMP" 2 (K x10), "BRIT" 3; "MODR" "RAW " 1, "BRIT" 2. Table entry i (0..65,534), in
// single precision, trunc towards zero, clamp to 0..255:
//   MOD4 SCAL  0 for the fill; else (i scale + offset) x 1000 rounded
//   MOD4 BRIT  3 for the fill; v = i scale + offset: 5 below min, 255 above max, else
//              clamp(trunc((v - min) / max x 250 + 5)) (a max of 0 gives 5)
//   MOD8 TEMP  0 for the fill; else i
//   MOD8 BRIT  3 for the fill; T = i / 100: 5 below min, 255 above max, else
//              clamp(trunc((T - min) / (max - min) x 250 + 5)) (max = min gives 5)
//   MODI VEG   0 for the fill; i up to 20,000; 0 above
//   MODI BRIT  i up to 9,999 trunc(i 0.0001 x 49); to 20,000 trunc((i - 10,000) 0.0001
//              x 200) + 50; above 0
//   MODL TEMP  i for 1,600 to 3,300, else 0
//   MODL BRIT  0 for 0, 255 for 9,999, 253 up to 1,599, 3 above 3,300, else 250 -
//              trunc((0.1 i - 160) / 170 x 245 + 5)
//   MODR BRIT  0 for 32,767; else clamp(i 0.0001 x 255 rounded)
// Stored values without an entry (65,535 and above) deliver 0.
//
// The record is read again, and the table built again, when the band, the sensor source,
// the area (and its opening) or the output unit changes. Output "RAW " only resizes.
// Refused lines (zero-filled in the delivered size, -1, one error line per area, and the
// trace line "KBXMOD4: ***** ABORT ***** " or "KBXMOD8: ***** ABORT ***** "): a band
// whose record does not carry its number, lies beyond the block or cannot be read.
// No breakpoint table is kept: "BRKP" answers -4, and so does "KEYS" naming one.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"

namespace kb1modprod {

enum class Kind { Mod4, Mod8, Modi, Modl, Modr };

inline constexpr std::int32_t kEntries = 65535;
inline constexpr std::int32_t kRecordWords = 6;

// A band record after the type's conversion.
struct Record {
    float min = 0.0f;
    float max = 0.0f;
    float scale = 0.0f;
    float offset = 0.0f;
    std::int32_t fill = 0;
};

using Table = std::array<std::int32_t, kEntries>;

struct State {
    std::int32_t in = 0;   // input number (0: no init yet)
    std::int32_t out = 0;  // output number
    std::array<std::int32_t, 5> iopt{};
    std::int32_t last_band = -1;
    std::int32_t last_source = -1;
    ImCalContract::AreaKey last_area;
    std::int32_t table_out = -1;  // the output number the table was built for
    Record rec;
    Table table{};
    ImCalContract::RefusalNotes refusals;
};

// The output number of a unit code for the kind (0 none); "BRIT" is 3 (2 for "MODR").
std::int32_t unit_number(Kind kind, std::int32_t code, bool output) noexcept;
// The record words 2..5 as reals and the fill, by the kind's conversion.
Record convert_record(Kind kind, std::span<const std::int32_t, kRecordWords> words) noexcept;
// Fills TABLE for output number OUT (not "RAW ").
void build_table(Kind kind, std::int32_t out, const Record& rec, Table& table) noexcept;

std::int32_t ini(State& s, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt);
std::int32_t cal(State& s, Kind kind, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                 const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS", "INFO" (the kind's units, labels and scales, for any band); -4 otherwise.
std::int32_t opt(Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout);

}  // namespace kb1modprod
