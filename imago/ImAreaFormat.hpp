// AREA file format: the directory, the line prefix and the byte-order rules.
//
// An AREA file is a 256-byte directory (64 signed 32-bit words, W1..W64) followed by
// optional navigation (from W35), calibration (from W63) and auxiliary (from W60)
// blocks, the data block (from W34: W9 lines of W15 prefix bytes and W10 element
// positions of W14 band-interleaved values of W11 bytes) and W64 comment records of 80
// characters. A file is in the reader's byte order when W2, read raw, is 4, 5 or
// 0x80808080 (ImAreaAccess::isafmt tests a file); otherwise every numeric word and
// value is byte-reversed on reading and writing. Text words (W25-W32, W52, W53, W57,
// and W21 when it holds four printable characters) are never reversed.
//
// Line prefix: [validity code, 4 bytes when W36 is not 0][documentation, W49]
// [calibration, W50][level map, W51]. The level map is looked up from byte
// 4 x floor((c + W49 + W50) / 4), c = 4 only when W36 is neither 0 nor 0x80808080.
// The runtime keeps at most 1000 prefix bytes per line and 640 navigation words.
//
// Only the layout lives here, below the process record that holds open areas'
// directories; what reads a file or an open area is in ImAreaAccess.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/HeskArray.hpp"

namespace ImAreaFormat {

// The 64 directory words, W1 = dir(1).
using AreaDirectory = hesk::List<std::int32_t, 64>;

// The options of an open area: bytes per value stored and delivered, the unit
// delivered, the scaling option and the calibration type (four characters as a word).
struct AreaOptions {
    std::int32_t prec = 0;
    std::int32_t spac = 0;
    std::int32_t unit = 0;
    std::int32_t scal = 1;
    std::int32_t calb = 0;
};

inline constexpr std::int32_t kMissingWord = static_cast<std::int32_t>(0x80808080u);
inline constexpr std::int32_t kDirectoryBytes = 256;
inline constexpr std::int32_t kMaxPrefixBytes = 1000;
inline constexpr std::int32_t kMaxNavWords = 640;
inline constexpr std::int32_t kCommentBytes = 80;

// Reverses in place the numeric words of a directory; applying it twice restores it.
void fahed(AreaDirectory& dir);

// Size in bytes of block "DIR", "NAV", "CAL" or "AUX" (three characters compared) of the
// area with directory DIR; 0 for an absent block or another name. Computed in 64 bits
// and held to the 32-bit range.
std::int32_t m0arasize(std::string_view cblock, const AreaDirectory& dir);

// Bytes of the validity code in each prefix: 4 when W36 is not 0, else 0.
std::int32_t validity_bytes(const AreaDirectory& dir);
// Byte of the prefix where the level map is looked up (see the header comment).
std::int64_t level_map_offset(const AreaDirectory& dir);

}  // namespace ImAreaFormat
