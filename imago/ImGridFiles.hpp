// GRID files: numbered grids of a forecast model, one field on one level at one time
// each, read by file number and grid number.
//
// File names: file number n (1 to 999,999) names "GRID" and n in 4 digits below
// 10,000, "GRI" and 5 digits up to 99,999, "GR" and 6 digits above; names resolve like
// every runtime file name. While an explicit list is set (igfullpathname), number n
// names the n-th file of the list instead.
//
// Layout (32-bit words, word offsets from 0 = the first word of the file):
//   offset 1-8   description, 32 characters (offset 1 must be four printing characters)
//   offset 9     creation date (year - 1900) x 1000 + day of year, 0 to 199,366
//   offset 10    below -1: minus the number of grids, pointers of grids 1.. from
//                offset 11 (extended layout); otherwise the pointer of grid 1 of the
//                159 pointers at offsets 10-168 (standard layout)
//   pointer      word offset of the grid's 64-word header; 0 or negative: no grid
//   header       word 1 number of values, word 2 number of rows (columns = word 1 /
//                word 2), word 8 decimal scale of the values, word 10 level (a number
//                or four characters), word 11 decimal exponent of the level; the
//                values follow at pointer + 64.
// Byte order: a file is native when its creation date, taken unsigned, is at most
// 199,366; else, when the reversed date is, the file is byte-swapped and the readers
// reverse offset 10, the pointers, the numeric header words (fghed) and every value.
//
// The readers never stop the process: every failure is a return code. Sizes read from
// the file are checked before they are used: a grid whose rows are not positive or do
// not divide its number of values, or whose values run past the end of the file, gives
// -4, and a pointer list running past the end of the file gives -2 (iggmax: 0 grids);
// each with an error line naming the file and the grid. Nothing is written into the
// caller's DATA unless the grid is delivered whole.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ImGridFiles {

inline constexpr std::int32_t kHeaderWords = 64;
inline constexpr std::int32_t kStandardGrids = 159;
inline constexpr std::int32_t kStandardStart = 10;  // word offset of the standard pointer list
inline constexpr std::int32_t kExtendedStart = 11;  // word offset of the extended pointer list
inline constexpr std::int32_t kPagePointers = 1024;
inline constexpr std::int32_t kMaxDate = 199366;
inline constexpr std::int32_t kMaxFileNumber = 999999;
inline constexpr std::int32_t kMaxListNames = 5000;
inline constexpr std::size_t kMaxNameChars = 512;

// Word k of a grid's header is header[k - 1].
using GridHeader = std::array<std::int32_t, kHeaderWords>;

// The leading words of a GRID file: word k is words[k - 1].
struct GridFileHeader {
    std::array<std::int32_t, 11> words{};
};

// Name of file number n: 0 with NAME set; -1 with NAME blank (empty) when n names no
// file (outside 1..999,999 without a list, outside 1..count with one).
std::int32_t igfilename(const std::int32_t& n, std::string& name);

// Sets the explicit list to the first NFILES names (trailing blanks dropped), taken in
// order until a blank one: 0; -1 when a name before the NFILES-th is blank, longer
// than 512 characters or missing, or NFILES exceeds 5,000 (the names taken before stay
// in the list, at most 5,000). NFILES below 1 removes the list and gives -1.
std::int32_t igfullpathname(const std::int32_t& nfiles, std::span<const std::string> names);

// File number of NAME: its position in the list while one is set; otherwise the
// digits after "GRID", "GRI" or "GR". 0, or -1 with N = 0 when NAME names no number.
std::int32_t ignumfromname(std::string_view name, std::int32_t& n);

// 0 native, -1 byte-swapped, -2 not a GRID file (no name, absent, too short).
std::int32_t isgfmt(const std::int32_t& n);

// The number of grids of file n with START = word offset of its pointer list (10 or
// 11). 0 with START = 0 when the file does not exist, or when its pointer list runs
// past the end of the file (then with an error line).
std::int32_t iggmax(const std::int32_t& n, std::int32_t& start);

// Reads grid NGRID of file N: 0 with HEADER, NROWS, NCOLS and the header's word-1
// values in DATA. A negative NGRID asks for the |NGRID|-th present grid counted from
// the highest grid number down and is set to the number of the grid found.
//   -1 the grid is absent, or a request by negative number found none
//   -2 N names no file, the file is absent or not a GRID file, or its pointer list
//      runs past its end
//   -3 |NGRID| exceeds the number of grids
//   -4 header word 1 is not positive or exceeds MAXWORDS (or DATA's size); word 2 is
//      not positive or does not divide word 1; the values run past the end of the file
//   -5 NGRID is 0
// NROWS and NCOLS start at 0; NROWS is set once the header is read (also for -4),
// NCOLS only for a delivered grid.
std::int32_t igget(const std::int32_t& n, std::int32_t& ngrid, const std::int32_t& maxwords,
                   std::span<std::int32_t> data, std::int32_t& nrows, std::int32_t& ncols, GridHeader& header);

// Reverses the numeric words of a header read from a byte-swapped file: words 1-6, 8,
// 11, 13-17, 34-40 and 42 always, words 10 and 43-52 unless they are four printing
// characters; the others are never reversed.
void fghed(GridHeader& header);

}  // namespace ImGridFiles
