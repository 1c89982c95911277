// Calibration type "WSI ": radar mosaic images whose values are VIP levels ("VIP "),
// four-bit codes ("FBIT"), grey values ("BRIT") or raw 5-dBZ steps ("RAW "), converted
// through fixed rules; the type has no calibration block.
//
// Codes (stored unit, requested unit): "VIP " or "FBIT" to "RAW " 1, to "BRIT" or "MODB"
// 2, to "DBZ " 9; "FBIT" to "VIP " 10; "BRIT" to "RAW " 3, to "VIP " 4, to "MODB" 5;
// "RAW " to "VIP " 6, to "DBZ " 7, to "BRIT" or "MODB" 8. A 256-entry table per code
// (entries not listed are 0; c the stored value):
//   1: c for c < 16;  10: c - 9 for c = 10 to 15;  2: 16 c for c < 16;
//   9: 15, 36, 43, 48, 54, 60 dBZ for codes 10 to 15;  3: c;
//   4: the VIP level of grey c (1 from 20, 2 from 80, 3 from 102, 4 from 112, 5 from
//      120, 6 from 134);  5: 0 (a breakpoint table, never installed);
//   6: for c = 16 to 31 the number of 0, 29, 40, 46, 50, 57 below 5 c - 77 dBZ;
//   7: 5 c - 77 dBZ for c = 16 to 31;
//   8: 16 c for c < 6, 16 c - 32 for c = 8 and 9, 8 c for c = 16 to 31.
// The table is rebuilt when the code changes. No breakpoint table is kept: "BRKP"
// answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1wsi {

inline constexpr std::int32_t kEntries = 256;

struct State {
    std::int32_t code = 0;  // 0: no init yet
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::array<std::int32_t, 5> iopt{};
    std::int32_t table_code = 0;
    std::array<std::int32_t, kEntries> table{};
    ImCalContract::RefusalNotes refusals;
};

// The code of the pair (CIN, COUT); 0 when it is not offered.
std::int32_t conversion_code(std::int32_t cin, std::int32_t cout);
// Fills TABLE for CODE.
void maktabwsikb1(std::int32_t code, std::span<std::int32_t, kEntries> table);

// Init: the pairs above, sizes of 1, 2 or 4 bytes; else -1.
std::int32_t kb1iniwsi(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calwsi(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" and "INFO": "RAW ", "VIP ", "DBZ ", "BRIT", scales 1; "BRKP" -3; others -1.
std::int32_t kb1optwsi(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1iniwsi, &kb1calwsi, &kb1optwsi>("WSI ");

}  // namespace kb1wsi
