// Calibration type "VAS ": 2- or 4-byte counts of GOES VAS areas (12 infrared sounding
// bands) to radiance, brightness temperature or grey brightness through tables read from
// the shared table file "VASTBLS".
//
// Line prefix: from byte ndoc + ncod + 12 (ndoc directory word 49, ncod 4 when word 36
// is not 0) 8-byte entries of four 16-bit values in host order: channel (1..38), spin
// count, table-offset code (0..15) and zero count. An area of one band takes the first
// of entries 1 to 13 whose channel maps to the band (channels 1-12 and 13-24 bands 1-12,
// 25-31 and 32-38 bands 3, 4, 5, 7, 8, 9, 10); an area of more bands the entry whose
// place in the level map (from byte ndoc + ncod + word 50, one byte per band) holds the
// band. Offset codes 0 to 15 give table offsets 0, -1, -2, -3, -4, -5, 0, 0, 0, 1, 2, 3,
// 4, 5, 0, 0 (another code keeps the last offset).
//
// "VASTBLS" (big-endian 32-bit words): 4,096-word tables, kind k (0 radiance x 1,000, 1
// temperature x 10, 2 grey), band b (1..12) and offset o (-5..5) at word k x 540,672 + (b
// - 1) x 45,056 + (o + 5) x 4,096; entry i serves counts zero count + 8 (i - 1) to zero
// count + 8i - 1 (mvastb). A file that is missing or cannot be read is made by running
// the Imago command "VASTBL" ("vastbl.k" along PATH) and read again. The table is kept
// until the band, the offset or the unit changes.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): no
// entry for the band, band 13 and other bands without a place in the file, a stored unit
// other than "RAW ", stored sizes other than 2 or 4 bytes, a table file that can be
// neither read nor made (which also sets the process return code to 1). No breakpoint
// table is kept: "MODB" delivers the grey table and "BRKP" answers -3.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1vas {

inline constexpr std::int32_t kEntries = 4096;
inline constexpr std::int32_t kKindWords = 540672;
inline constexpr std::int32_t kBandWords = 45056;
inline constexpr std::int32_t kBands = 12;

// Input and output codes.
inline constexpr std::int32_t kCodeRaw = 1;
inline constexpr std::int32_t kCodeRad = 2;
inline constexpr std::int32_t kCodeTemp = 3;
inline constexpr std::int32_t kCodeBrit = 4;

struct State {
    std::int32_t in = 0;   // 0: no init yet
    std::int32_t out = 0;
    std::array<std::int32_t, 5> iopt{};
    std::int32_t last_band = -1;
    std::int32_t last_offset = -99;
    std::int32_t last_out = -1;
    bool table_read = false;  // the table of the key was read
    std::array<std::int32_t, kEntries> table{};
    ImCalContract::RefusalNotes refusals;
};

std::int32_t kb1inivas(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calvas(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1optvas(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inivas, &kb1calvas, &kb1optvas>("VAS ");

// Word offset of the table of KIND (0..2), BAND (1..12) and OFFSET (-5..5) in "VASTBLS".
std::int32_t table_word(const std::int32_t& kind, const std::int32_t& band, const std::int32_t& offset) noexcept;
// Table offset of an offset code; another code keeps LAST when it is at least 0, else 0.
std::int32_t table_offset(const std::int32_t& code, const std::int32_t& last) noexcept;
// Reads one table of "VASTBLS" into TABLE (host order), making the file when needed.
// True when it was read.
bool rwtovaskb1(const std::int32_t& kind, const std::int32_t& band, const std::int32_t& offset,
                std::span<std::int32_t, kEntries> table);

}  // namespace kb1vas

// Up the order. The command runner belongs to the start-up; the table file is made by a
// command through this declaration, the one ImCommands.hpp makes (ImCommands.cpp sees
// both).
namespace ImCommands {
std::int32_t imskeyin_(std::string_view line);
}  // namespace ImCommands
