/*
 * Locates grid files and reads one grid, header and values, from a file's pointer list, undoing a
 * reversed byte order. A file is named either from a per-process list set by igfullpathname or
 * from its number (GRID, GRI or GR followed by digits); igfilename and ignumfromname map between
 * the two forms. byte_order decides native or reversed order by testing header word 10 as a date
 * beside word 2 as characters. pointer_list then gives the number of pointer slots and where they
 * start, and igget follows one pointer to a header and its values. Each extent taken from the file
 * is checked against the file's end before the words it covers are trusted.
 */
#include "imago/ImGridFiles.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImTransport.hpp"

namespace ImGridFiles {

namespace {

constexpr std::int32_t kMissingWord = static_cast<std::int32_t>(0x80808080u);

// Header words (1-based) reversed in a byte-swapped file, always or unless text.
constexpr std::array<std::int32_t, 21> kAlwaysReversed = {1,  2,  3,  4,  5,  6,  8,  11, 13, 14, 15,
                                                          16, 17, 34, 35, 36, 37, 38, 39, 40, 42};
// Word 10 and words 43 to 52 may hold either characters or a number, so fghed reverses them only
// when they are not text.
constexpr std::int32_t kLevelWord = 10;
constexpr std::int32_t kFirstTextOrNumber = 43;
constexpr std::int32_t kLastTextOrNumber = 52;

ImProcess::GridState& grids() { return ImProcess::process_state().grids; }

std::string_view trim_right(std::string_view text)
{
    // A name of only spaces, or an empty one, gives an empty view; igfullpathname rejects it, and
    // it can never match a listed name.
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::int32_t reversed(std::int32_t word)
{
    ImByteOrder::fbyte4(&word, 1);
    return word;
}

// Words [offset, offset + count) of the file; what lies past its end reads as
// 0x80808080. True when every word came from the file.
bool read_words(const std::string& name, std::int64_t offset, std::int32_t count, std::int32_t* words)
{
    std::fill(words, words + count, kMissingWord);
    // lwi takes a 32-bit offset. Larger or negative offsets are refused, which leaves every word
    // at the fill value and returns false.
    if (offset < 0 || offset > INT32_MAX) return false;
    const std::int32_t off = static_cast<std::int32_t>(offset);
    return ImFileCache::lwi(name, off, count, words) == 0;
}

// True when word offset `last` lies inside the file (so every word before it does too).
bool word_in_file(const std::string& name, std::int64_t last)
{
    std::int32_t word = 0;
    return read_words(name, last, 1, &word);
}

bool passes_date_test(std::int32_t date_word, std::int32_t description_word)
{
    // The comparison is unsigned, so a negative date word counts as a very large value and fails a
    // date bound below 2^31.
    return static_cast<std::uint32_t>(date_word) <= static_cast<std::uint32_t>(kMaxDate) &&
           ImByteOrder::ischar(description_word) == 1;
}

std::int32_t byte_order(const std::string& name)
{
    GridFileHeader head;
    read_words(name, 0, static_cast<std::int32_t>(head.words.size()), head.words.data());
    // Word 10 (index 9) is tested as the date and word 2 as the description. Only the date is
    // reversed for the second try; the description word is tested unchanged both times.
    if (passes_date_test(head.words[9], head.words[1])) return 0;
    if (passes_date_test(reversed(head.words[9]), head.words[1])) return -1;
    return -2;
}

struct PointerList {
    std::int64_t count = 0;    // number of grids
    std::int32_t start = 0;    // word offset of the pointer of grid 1
    bool fits = false;         // every pointer lies inside the file
};

PointerList pointer_list(const std::string& name, bool swapped)
{
    std::int32_t word11 = 0;
    read_words(name, kStandardStart, 1, &word11);
    if (swapped) word11 = reversed(word11);
    PointerList list;
    // A word below -1 means an extended list of -word11 slots at kExtendedStart; for example,
    // -3000 gives 3000 slots. A value of -1 or higher means the standard list.
    if (word11 < -1) {
        list.count = -static_cast<std::int64_t>(word11);
        list.start = kExtendedStart;
    } else {
        list.count = kStandardGrids;
        list.start = kStandardStart;
    }
    // The count is at least 1 here, so the last slot lies at start + count - 1. A file too short
    // for its list makes iggmax and igget fail.
    list.fits = word_in_file(name, list.start + list.count - 1);
    return list;
}

void grid_error(const std::string& name, const std::int32_t* ngrid, const std::string& what)
{
    std::string line = "GRID file " + name;
    if (ngrid != nullptr) line += " grid " + std::to_string(*ngrid);
    line += ": " + what;
    ImMessages::edest(line, 0);
}

std::string list_past_end(std::int64_t count)
{
    return "the pointer list of " + std::to_string(count) + " grids runs past the end of the file";
}

void trace_status(std::string_view what, std::int32_t status)
{
    ImTransport::m0sxtrce_(std::string(what) + ImNumberText::cfr(status));
}

}  // namespace

// In list mode N indexes the list from 1. Otherwise the name is built from cfj's text of N: the
// prefix loses one letter at 10000 and again past 99999, and one more trailing character of that
// text is taken each time. NAME is empty on -1.
std::int32_t igfilename(const std::int32_t& n, std::string& name)
{
    const ImProcess::GridState& g = grids();
    name.clear();
    if (g.count >= 0) {
        // The size test keeps a count that exceeds the list from indexing past its end.
        if (n < 1 || n > g.count || static_cast<std::size_t>(n) > g.names.size()) return -1;
        name = g.names[static_cast<std::size_t>(n - 1)];
        return 0;
    }
    if (n < 1 || n > kMaxFileNumber) return -1;
    const std::string digits = ImByteOrder::cfj(n);
    if (n < 10000) {
        name = "GRID" + digits.substr(8);
    } else if (n <= 99999) {
        name = "GRI" + digits.substr(7);
    } else {
        name = "GR" + digits.substr(6);
    }
    return 0;
}

// An NFILES below 1 switches back to numbered names (count -1) and returns -1. Names beyond
// kMaxListNames are dropped with -1. An empty or overlong name ends the list there with -1,
// keeping the names before it.
std::int32_t igfullpathname(const std::int32_t& nfiles, std::span<const std::string> names)
{
    ImProcess::GridState& g = grids();
    g.names.clear();
    if (nfiles < 1) {
        g.count = -1;
        return -1;
    }
    std::int32_t result = nfiles > kMaxListNames ? -1 : 0;
    const std::int32_t wanted = std::min(nfiles, kMaxListNames);
    for (std::int32_t k = 0; k < wanted; ++k) {
        const std::string_view text =
            static_cast<std::size_t>(k) < names.size() ? trim_right(names[static_cast<std::size_t>(k)]) : "";
        if (text.empty() || text.size() > kMaxNameChars) {
            result = -1;
            break;
        }
        g.names.emplace_back(text);
    }
    // The count is what the list holds, so no number reaches past its names.
    g.count = static_cast<std::int32_t>(g.names.size());
    return result;
}

std::int32_t ignumfromname(std::string_view name, std::int32_t& n)
{
    const ImProcess::GridState& g = grids();
    const std::string_view text = trim_right(name);
    n = 0;
    if (g.count >= 0) {
        const auto it = std::find(g.names.begin(), g.names.end(), text);
        if (it == g.names.end()) return -1;
        n = static_cast<std::int32_t>(it - g.names.begin()) + 1;
        return 0;
    }
    std::size_t skip = 0;
    // GRID is tried before GRI and GR because each longer prefix also starts with the shorter
    // ones. Testing GR first would leave "ID12" as the digits and fail.
    if (text.starts_with("GRID")) {
        skip = 4;
    } else if (text.starts_with("GRI")) {
        skip = 3;
    } else if (text.starts_with("GR")) {
        skip = 2;
    } else {
        return -1;
    }
    const std::string_view digits = text.substr(skip);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Everything after the prefix must parse as one int32: "GRID12" gives 12, while "GRID" or
    // "GRID12A" gives -1.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return -1;
    n = value;
    return 0;
}

// Returns 0 for native order, -1 for reversed, and -2 when the name cannot be made, the file does
// not exist, or neither order passes.
std::int32_t isgfmt(const std::int32_t& n)
{
    std::string name;
    if (igfilename(n, name) != 0) return -2;
    if (ImFileNames::lwfile(name) == 0) return -2;
    return byte_order(name);
}

// Returns the number of pointer slots, present or absent, and puts the first slot's offset in
// START. Both are 0 when the file is missing or its list runs past its end.
std::int32_t iggmax(const std::int32_t& n, std::int32_t& start)
{
    start = 0;
    std::string name;
    if (igfilename(n, name) != 0 || ImFileNames::lwfile(name) == 0) return 0;
    const PointerList list = pointer_list(name, byte_order(name) != 0);
    if (!list.fits) {
        grid_error(name, nullptr, list_past_end(list.count));
        return 0;
    }
    start = list.start;
    return static_cast<std::int32_t>(list.count);
}

// Return codes: -2 means no name, no file, unknown byte order, or a list past the end; -3 means
// |NGRID| exceeds the slots; -5 means NGRID is 0; -1 means an absent grid; -4 means the header or
// values are unusable.
std::int32_t igget(const std::int32_t& n, std::int32_t& ngrid, const std::int32_t& maxwords,
                   std::span<std::int32_t> data, std::int32_t& nrows, std::int32_t& ncols, GridHeader& header)
{
    nrows = 0;
    ncols = 0;
    std::string name;
    const std::int32_t named = igfilename(n, name);
    if (named != 0) {
        trace_status("status from igfilenam ", named);
        return -2;
    }
    const std::int32_t exists = ImFileNames::lwfile(name);
    if (exists == 0) {
        trace_status("status from lwfile ", exists);
        return -2;
    }
    const std::int32_t order = byte_order(name);
    if (order == -2) {
        trace_status("status from isgfmt ", order);
        return -2;
    }
    const bool swapped = order == -1;

    const PointerList list = pointer_list(name, swapped);
    if (!list.fits) {
        grid_error(name, &ngrid, list_past_end(list.count));
        return -2;
    }
    // A positive NGRID names a slot directly. A negative NGRID counts present grids downward from
    // the last slot, so -1 is the highest present grid.
    const std::int64_t wanted = ngrid < 0 ? -static_cast<std::int64_t>(ngrid) : ngrid;
    if (wanted > list.count) return -3;
    if (ngrid == 0) return -5;

    std::int32_t pointer = 0;
    if (ngrid > 0) {
        read_words(name, list.start + static_cast<std::int64_t>(ngrid) - 1, 1, &pointer);
        if (swapped) pointer = reversed(pointer);
        // A slot holding 0 or less marks an absent grid.
        if (pointer <= 0) return -1;
    } else {
        // The |NGRID|-th present grid from the top: pages of 1,024 pointers, the
        // highest (partial) page first, each examined from its last pointer down.
        std::array<std::int32_t, kPagePointers> page{};
        std::int64_t found = 0;
        std::int64_t top = list.count;
        while (top >= 1 && pointer <= 0) {
            // Example with 2500 slots and 1024-pointer pages: first = 2049 with count 452, then
            // first = 1025 with count 1024, then first = 1 with count 1024.
            const std::int64_t first = (top - 1) / kPagePointers * kPagePointers + 1;
            const auto count = static_cast<std::int32_t>(top - first + 1);
            read_words(name, list.start + first - 1, count, page.data());
            if (swapped) ImByteOrder::fbyte4(page.data(), count);
            for (std::int32_t k = count - 1; k >= 0; --k) {
                if (page[static_cast<std::size_t>(k)] > 0 && ++found == wanted) {
                    pointer = page[static_cast<std::size_t>(k)];
                    // NGRID is rewritten to the slot number found, so the caller and later
                    // messages see the positive grid number.
                    ngrid = static_cast<std::int32_t>(first + k);
                    break;
                }
            }
            top = first - 1;
        }
        // Fewer present grids than |NGRID| gives -1.
        if (pointer <= 0) return -1;
    }

    read_words(name, pointer, kHeaderWords, header.data());
    if (swapped) fghed(header);
    // NROWS is set before the checks, so a caller sees the header's row count even when -4 is
    // returned.
    nrows = header[1];
    const std::int32_t values = header[0];
    // A grid larger than either MAXWORDS or DATA gives -4 without a message.
    const std::int64_t limit = std::min<std::int64_t>(maxwords, static_cast<std::int64_t>(data.size()));
    if (values <= 0 || values > limit) return -4;
    if (header[1] <= 0) {
        grid_error(name, &ngrid, "header word 2 (rows) is " + std::to_string(header[1]) + ", not positive");
        return -4;
    }
    if (values % header[1] != 0) {
        grid_error(name, &ngrid,
                   "header word 2 (rows) " + std::to_string(header[1]) + " does not divide word 1 (values) " +
                       std::to_string(values));
        return -4;
    }
    const std::int64_t first_value = static_cast<std::int64_t>(pointer) + kHeaderWords;
    // first_value is no more than the checked last offset, which read_words accepts only up to
    // INT32_MAX. The int32 cast in the read below therefore keeps its value.
    if (!word_in_file(name, first_value + values - 1)) {
        grid_error(name, &ngrid, "its " + std::to_string(values) + " values run past the end of the file");
        return -4;
    }
    // The values lie wholly inside the file: read them straight into DATA.
    if (ImFileCache::lwi(name, static_cast<std::int32_t>(first_value), values, data.data()) != 0) {
        grid_error(name, &ngrid, "its values cannot be read");
        return -4;
    }
    if (swapped) ImByteOrder::fbyte4(data.data(), values);
    // Example: 600 values in 20 rows gives 30 columns.
    ncols = values / header[1];
    return 0;
}

void fghed(GridHeader& header)
{
    // Words that are always numeric are reversed unconditionally. Word 10 and words 43 to 52 are
    // then tested for text in their stored order and reversed only when ischar reports 0.
    for (const std::int32_t word : kAlwaysReversed) ImByteOrder::fbyte4(&header[static_cast<std::size_t>(word - 1)], 1);
    auto unless_text = [&header](std::int32_t word) {
        std::int32_t& w = header[static_cast<std::size_t>(word - 1)];
        if (ImByteOrder::ischar(w) == 0) ImByteOrder::fbyte4(&w, 1);
    };
    unless_text(kLevelWord);
    for (std::int32_t word = kFirstTextOrNumber; word <= kLastTextOrNumber; ++word) unless_text(word);
}

}  // namespace ImGridFiles
