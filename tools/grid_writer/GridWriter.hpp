// GRID files for tests: a file header, a standard or an extended pointer list, grids
// whose header words and values the caller chooses, absent grids, and either the
// machine's byte order or the reverse.
//
// The image is built as 32-bit words in file order and may be altered word by word
// before it is written (put/get read and write numbers in the file's byte order), so a
// test can make a damaged file from a sound one.
//
// Layout written (word offsets from 0):
//   0            word 1 (caller's)
//   1-8          description, 32 characters, blank-padded
//   9            creation date
//   standard:    offsets 10-168 hold the pointers of grids 1-159
//   extended:    offset 10 holds -(number of grids), offsets 11.. the pointers
//   then each grid in the order given: 64 header words and its values.
// An absent grid's pointer is `absent_pointer` (0 unless the caller says otherwise).
// In the reversed byte order the writer reverses the date, offset 10, the pointers,
// every value and the numeric header words: 1-6, 8, 11, 13-17, 34-40 and 42 always,
// 10 and 43-52 unless they are four printing characters; the other header words and
// the description are written as given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GridWriter {

inline constexpr std::int32_t kHeaderWords = 64;
inline constexpr std::int32_t kStandardGrids = 159;

enum class ByteOrder { Native, Swapped };

struct Grid {
    std::int32_t number = 1;                          // grid number, 1 to the file's count
    std::array<std::int32_t, kHeaderWords> header{};  // word k at header[k - 1]
    std::vector<std::int32_t> values;                 // written after the header as given
};

struct GridFile {
    std::int32_t word1 = 0;
    std::string description = "TEST GRIDS";  // cut or blank-padded to 32 characters
    std::int32_t creation_date = 126001;      // (year - 1900) x 1000 + day of year
    bool extended = false;                    // pointer list after word 11 = -grids
    std::int32_t grids = kStandardGrids;      // number of grids of an extended list
    std::int32_t absent_pointer = 0;
    ByteOrder order = ByteOrder::Native;
    std::vector<Grid> content;
};

// The words of a file in file order, with what a test needs to alter them.
struct GridImage {
    std::vector<std::int32_t> words;
    ByteOrder order = ByteOrder::Native;
    std::vector<std::int32_t> pointers;  // header offset of grid n at [n - 1]; 0 when absent

    // The number at a word offset, reversed to and from the file's order as a numeric
    // word is.
    void put(std::size_t offset, std::int32_t value);
    std::int32_t get(std::size_t offset) const;
    // Offset of word k (1-based) of grid n's header.
    std::size_t header_offset(std::int32_t grid, std::int32_t word) const;
};

// Header words 1 and 2 of a grid of rows x columns; the other words 0.
std::array<std::int32_t, kHeaderWords> grid_header(std::int32_t rows, std::int32_t columns);

// The word holding four characters, the first in the lowest-addressed byte.
std::int32_t text_word(std::string_view four);

// True when the four bytes of the word are printing characters (32 to 126).
bool is_text_word(std::int32_t word);

// Lays the file out. Grids must have distinct numbers from 1 to the file's count.
// False (with a reason in error) otherwise.
bool build(const GridFile& file, GridImage& image, std::string& error);

// Writes the image (through a temporary file renamed on success).
bool write(const std::string& path, const GridImage& image, std::string& error);

// build and write together.
bool write_grid_file(const std::string& path, const GridFile& file, std::string& error);

}  // namespace GridWriter
