// Calibration type "PRDX": product images (composites and browse images) whose
// calibration block describes the product: name, algorithm number, a linear rule from
// stored value to product value, text scale, days composited, description and unit,
// data range. The description and the rule are printed when an area is first
// calibrated; the unit "INFO" prints a fuller description and ends the run.
//
// Calibration block: 128 words from directory word 63. The product record starts at
// word p = 1, or, for sensor source 87 before 1992 day 215 (directory word 4 at or
// below 92214), at word 15 x band - 119 of the band's own record. Words from p: name,
// algorithm, multiplier, addend, text scale (these three times r), days, 32-character
// description (characters 20 to 27 the unit of composites), 8-character unit, scaling
// kind, range low and high (times 0.01). Block word 6 is the format flag F: -1 for a
// full-resolution product (r = 0.01, kind from the record), 0 or more for a composite (r
// = 0.1, kind 2 for algorithms 2, 9, 10, 14, 15, 16, 25 and 26, else 1). Kind 1: h = (v
// - addend) / multiplier; kind 2: h = v / multiplier - addend; kind 0: h = v.
//
// Codes: "BRIT" or "RAW " to "MODB" 1 and 2, "BRIT" to "RAW " 3, "RAW " to "BRIT" 4,
// "BRIT" or "RAW " to "PROD" or any other unit 5 and 6, any stored unit to "INFO" 42.
// Full-resolution 2-byte values below -30,000 are flags (-9999, -1, -999, -99; grey 255,
// 254, 253, 242), else h by the kind; composite and 1-byte values of 241 on are flags for
// codes 5 and 6 (-9999, -1, -999, -998, -99, 9999; 243 to 251 kept), else code 5 takes h
// by the algorithm's rule. Delivered: codes 2 and 4 the grey value 240 h / rmax rounded
// and held within 0..240, codes 5 and 6 the text scale times h rounded, code 3 the stored
// value (full-resolution flags replaced). "MODB" delivers 0: no breakpoint table is ever
// installed.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): an
// area number below 1 (each line; the first also writes "Not a valid area...abort!"),
// no readable block, F below -1, no product record for the band, a conversion dividing
// by a multiplier of 0 (kinds 1 and 2, and code 5 of composites) or by a range maximum
// of 0 (codes 2 and 4), and the stored forms of which no product value is defined
// (codes 2, 4 and 6 other than full-resolution 2-byte values; code 5 from 4-byte values).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1prdx {

inline constexpr std::int32_t kBlockWords = 128;

// Conversion codes.
inline constexpr std::int32_t kCodeBritModb = 1;
inline constexpr std::int32_t kCodeRawModb = 2;
inline constexpr std::int32_t kCodeBritRaw = 3;
inline constexpr std::int32_t kCodeRawBrit = 4;
inline constexpr std::int32_t kCodeBritProd = 5;
inline constexpr std::int32_t kCodeRawProd = 6;
inline constexpr std::int32_t kCodeInfo = 42;

// What the block says of the product.
struct Product {
    std::int32_t p = 1;          // first word of the record
    std::int32_t format = 0;     // F
    std::int32_t algorithm = 0;
    std::int32_t days = 0;
    std::int32_t kind = 0;       // scaling kind
    float multiplier = 0.0f;
    float addend = 0.0f;
    float text_scale = 0.0f;     // rtxt
    float range_low = 0.0f;
    float range_high = 0.0f;     // rmax
    std::string name;            // cpro, 4 characters
    std::string description;     // cpis, 32 characters
    std::string unit;            // cuni, 8 characters
    std::string scaling;         // cscal
    std::string title;           // ctype
};

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey last_area;
    std::int32_t last_p = 0;
    const char* problem = nullptr;  // why the area's lines cannot be converted
    Product product;
    ImCalContract::RefusalNotes refusals;
};

// True for the algorithms whose rule is v / multiplier - addend.
bool divided_algorithm(std::int32_t algorithm);

// The product of the 128 block words for code CODE on an area of sensor source SOURCE and
// date DATE, band BAND; the reason when no product record can be derived.
const char* describe(std::span<const std::int32_t, kBlockWords> block, std::int32_t code, std::int32_t source,
                     std::int32_t date, std::int32_t band, Product& product);

// Init: the pairs of the code table, sizes of 1, 2 or 4 bytes; else -1.
std::int32_t kb1iniprdx(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calprdx(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "INFO": "RAW ", "PROD", "BRIT" with scales 1; "BRKP" -3; others -1.
std::int32_t kb1optprdx(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniprdx, &kb1calprdx, &kb1optprdx>("PRDX");

}  // namespace kb1prdx
