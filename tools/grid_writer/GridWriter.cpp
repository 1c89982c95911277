/*
 * Builds a GRID file as a vector of 32-bit words in file order, then writes it out. build lays out
 * word 1, the description, the date and the pointer list, then appends each grid's 64 header words
 * and its values. For each grid it records the header offset twice: in the image's native
 * `pointers` and, in file order, in the grid's pointer slot. put and get convert through to_file,
 * so a test can change words between build and write. write_grid_file chains the two steps.
 */
#include "grid_writer/GridWriter.hpp"

#include <cstring>
#include <limits>
#include <span>

#include "common/HeskBinaryIO.hpp"

namespace GridWriter {

namespace {

constexpr std::size_t kDescriptionChars = 32;
constexpr std::size_t kDateOffset = 9;
constexpr std::size_t kWord11Offset = 10;
// A standard pointer list starts at offset 10. An extended list starts one word later, because
// offset 10 then holds the negated grid count.
constexpr std::size_t kStandardStart = 10;
constexpr std::size_t kExtendedStart = 11;

// How a header word (1-based) is stored in the reversed byte order.
enum class Kind { Number, TextOrNumber, AsGiven };

// Word numbers are 1-based, as in Grid::header[word - 1]. Numbers outside every listed range, 0
// included, fall through to AsGiven.
Kind header_word_kind(std::int32_t word)
{
    if ((word >= 1 && word <= 6) || word == 8 || word == 11 || (word >= 13 && word <= 17) ||
        (word >= 34 && word <= 40) || word == 42)
        return Kind::Number;
    if (word == 10 || (word >= 43 && word <= 52)) return Kind::TextOrNumber;
    return Kind::AsGiven;
}

// byteswap is its own inverse, so the same conversion serves both directions, writing in put and
// reading in get.
std::int32_t to_file(ByteOrder order, std::int32_t value)
{
    return order == ByteOrder::Swapped ? hesk::bin::byteswap(value) : value;
}

}  // namespace

void GridImage::put(std::size_t offset, std::int32_t value)
{
    // Writing past the end grows the file with zero words, so a test can lengthen an image. get
    // uses at() and throws instead.
    if (offset >= words.size()) words.resize(offset + 1, 0);
    words[offset] = to_file(order, value);
}

std::int32_t GridImage::get(std::size_t offset) const { return to_file(order, words.at(offset)); }

std::size_t GridImage::header_offset(std::int32_t grid, std::int32_t word) const
{
    return static_cast<std::size_t>(pointers.at(static_cast<std::size_t>(grid - 1))) +
           static_cast<std::size_t>(word - 1);
}

std::array<std::int32_t, kHeaderWords> grid_header(std::int32_t rows, std::int32_t columns)
{
    std::array<std::int32_t, kHeaderWords> header{};
    // Word 1 is the value count and word 2 the row count. For example, 3 rows by 4 columns gives
    // 12 and 3.
    header[0] = rows * columns;
    header[1] = rows;
    return header;
}

std::int32_t text_word(std::string_view four)
{
    // Short text is blank-padded and longer text is cut to four characters, so "AB" becomes
    // 'A','B',' ',' '. Copying bytes rather than shifting keeps the first character at the lowest
    // address on any host.
    char bytes[4] = {' ', ' ', ' ', ' '};
    std::memcpy(bytes, four.data(), std::min<std::size_t>(four.size(), 4));
    std::int32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

bool is_text_word(std::int32_t word)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &word, 4);
    // Each byte is tested on its own, so a word counts as text whichever byte order it is read in.
    for (const unsigned char c : bytes) {
        if (c < 32 || c > 126) return false;
    }
    return true;
}

bool build(const GridFile& file, GridImage& image, std::string& error)
{
    // A standard file always has 159 slots. Only an extended file takes its count from file.grids.
    const std::int32_t count = file.extended ? file.grids : kStandardGrids;
    if (file.extended && count < 2) {
        error = "an extended pointer list needs at least 2 grids";
        return false;
    }
    const std::size_t start = file.extended ? kExtendedStart : kStandardStart;
    // Resetting the image ensures that a reused image keeps no earlier words or pointers.
    image = GridImage{};
    image.order = file.order;
    image.pointers.assign(static_cast<std::size_t>(count), 0);
    // Sizing the vector to the pointer list's end places the first grid there. For a standard file
    // that is offset 10 + 159 = 169.
    image.words.assign(start + static_cast<std::size_t>(count), 0);

    image.put(0, file.word1);
    std::string description = file.description.substr(0, kDescriptionChars);
    description.resize(kDescriptionChars, ' ');
    // The 32 characters fill words 1 to 8 byte for byte, so put's swapping never touches them.
    std::memcpy(&image.words[1], description.data(), kDescriptionChars);  // text: never reversed
    image.put(kDateOffset, file.creation_date);
    if (file.extended) image.put(kWord11Offset, -count);
    // Every slot starts as absent. Present grids overwrite their own slot below.
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) image.put(start + k, file.absent_pointer);

    for (const Grid& grid : file.content) {
        if (grid.number < 1 || grid.number > count) {
            error = "grid number " + std::to_string(grid.number) + " outside 1 to " + std::to_string(count);
            return false;
        }
        const auto slot = static_cast<std::size_t>(grid.number - 1);
        // A real header offset is at least start + count, so a non-zero entry means this number
        // was already placed.
        if (image.pointers[slot] != 0) {
            error = "grid number " + std::to_string(grid.number) + " given twice";
            return false;
        }
        // The grid's header begins at the current end of the image.
        const std::size_t at = image.words.size();
        if (at > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            error = "the file grows past the reach of a pointer";
            return false;
        }
        image.pointers[slot] = static_cast<std::int32_t>(at);
        image.put(start + slot, static_cast<std::int32_t>(at));
        for (std::int32_t word = 1; word <= kHeaderWords; ++word) {
            const std::int32_t value = grid.header[static_cast<std::size_t>(word - 1)];
            const Kind kind = header_word_kind(word);
            // A TextOrNumber word stays as given only when all four bytes print. text_word("ABCD")
            // is kept as is, while a small number in the same word is swapped.
            const bool as_given = kind == Kind::AsGiven || (kind == Kind::TextOrNumber && is_text_word(value));
            image.words.push_back(as_given ? value : to_file(file.order, value));
        }
        for (const std::int32_t value : grid.values) image.words.push_back(to_file(file.order, value));
    }
    return true;
}

bool write(const std::string& path, const GridImage& image, std::string& error)
{
    hesk::bin::HostStreamWriter out;
    // Evaluation stops at the first failing step, and that step's message becomes the error.
    if (!out.open(path) || !out.write_array(std::span<const std::int32_t>(image.words)) || !out.commit()) {
        error = out.last_error();
        return false;
    }
    return true;
}

bool write_grid_file(const std::string& path, const GridFile& file, std::string& error)
{
    GridImage image;
    // write runs only when build succeeds, so a rejected layout writes nothing.
    return build(file, image, error) && write(path, image, error);
}

}  // namespace GridWriter
