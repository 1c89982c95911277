// Calibration type "PRD2": 2-byte cloud-property products, one parameter per band (up
// to 35 bands), each band's linear rule from count to product value in the calibration
// block.
//
// Calibration block: 1,400 bytes from directory word 63; band b's record is words 10 b
// - 9 to 10 b: parameter code (one of the 45 below), first and last count x1, x2 of the
// linear range, product values y1, y2 at those counts (already scaled), unit label,
// scale, missing-value code and two display values y1d, y2d (used when the area does not
// have 14 bands; with 14 bands y1 and y2 serve).
//
// Table of 32,768 entries (counts 0 to 32,767; a count above has no entry and reads 0):
// presets for the low counts (with 14 bands: product scale x missing code at counts 0
// and 1, grey 0 and 30; else -9 to -6 times the scale at counts 0 to 3, grey 39, 36, 33,
// 30), then from count max(x1, 0) on y = x m + b0 with m = (y2 - y1) / (x2 - x1):
// product rnd(y); grey rnd of y on the display scale (linear, or by the square root for
// "TAU ", "IWP ", "MONL" and some height bands) mapped so that y1d and y2d give grey 50
// and 250 (250 and 50 for the temperature parameters), a grey below 50 delivered as 24
// and one above 250 as 27. A band with x2 = x1 has no slope: its counts from x1 on read
// 0. Single precision throughout. The table is built per area (and its opening), band
// and code.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): an
// area without a readable block, a band outside 1 to 35 or whose word 1 is not one of
// the 45 codes. Option requests other than "KEYS" and "INFO" answer 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1prd2 {

inline constexpr std::int32_t kBands = 35;
inline constexpr std::int32_t kRecordWords = 10;
inline constexpr std::int32_t kBlockWords = kBands * kRecordWords;
inline constexpr std::int32_t kEntries = 32768;

inline constexpr std::array<std::string_view, 45> kParameters = {
    "TAU ", "REFF", "DEFF", "IWP ", "LWP ", "TCLD", "TEFF", "ID  ", "PHAS", "ICNG", "TD34", "TD45",
    "ZMSL", "ZTOP", "ZEFF", "ZBOT", "ZTHK", "ZFRL", "DZ  ", "PTOP", "PEFF", "PBOT", "BBLW", "BBSW",
    "BBAL", "EMIT", "R.65", "R1.6", "T3.7", "T3.9", "T6.5", "T-11", "T-12", "T-13", "T2-4", "T3-4",
    "T4-5", "T4-6", "ALB ", "NEXR", "BTD1", "BTD2", "MOL ", "MONL", "SFLX"};

// Conversion codes.
inline constexpr std::int32_t kCodeProduct = 1;
inline constexpr std::int32_t kCodeBrit = 2;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    // Key of the table built.
    ImCalContract::AreaKey table_area;
    std::int32_t table_band = 0;
    std::int32_t table_code = 0;
    const char* problem = nullptr;  // why the table cannot serve
    std::vector<std::int32_t> table;
    ImCalContract::RefusalNotes refusals;
};

// True when WORD is one of the 45 parameter codes.
bool parameter_code(std::int32_t word);

// Fills TABLE (32,768 entries) for CODE from band BAND's record REC on an area of NBANDS
// bands; false when the record's parameter code is not one of the 45.
bool maktabprd2kb1(std::span<const std::int32_t, kRecordWords> rec, std::int32_t band, std::int32_t nbands,
                   std::int32_t code, std::vector<std::int32_t>& table);

// Init: CIN "RAW ", COUT one of the 45 parameter codes or "BRIT", sizes of 1, 2 or 4
// bytes; else -1.
std::int32_t kb1iniprd2(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calprd2(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO" for the band in input word 4 of the area in input word 17; other
// requests 1.
std::int32_t kb1optprd2(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniprd2, &kb1calprd2, &kb1optprd2>("PRD2");

}  // namespace kb1prd2
