// AREA files for tests and examples, built byte by byte from a short description and
// independent of the runtime that reads them.
//
// Layout written: the 256-byte directory, then the navigation block (from W35), the
// calibration block (W63), the auxiliary block (W60, W61 entries), the data block (W34:
// W9 lines of a W15-byte prefix and W10 element positions of W14 band-interleaved values
// of W11 bytes) and W64 comment records of 80 characters. build_area computes W15, W34,
// W35, W49, W50, W51, W60, W61, W63 and W64 from the description (unless keep_layout);
// every other word is taken as given.
//
// Byte order: Native writes in this machine's order. Swapped writes the other order as a
// machine of that order would: numeric directory words reversed (not W25-W32, W52, W53,
// W57, nor a W21 of four printable characters), navigation and calibration words
// reversed unless their four bytes are all of A-Z, 0-9, blank, + - . / : =, values of 2
// and 4 bytes reversed, the validity code and the prefix calibration part reversed in
// units of prefix_cal_value_bytes, auxiliary markers and counts reversed (entry data
// are written as given).
//
// Line prefix: [validity code, 4 bytes when W36 is not 0][documentation, doc_bytes]
// [calibration, cal_bytes][level map, padded so that W15 is a multiple of 4].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace area_writer {

enum class ByteOrder { Native, Swapped };

// Directory words W1..W64: dir(n).
struct Directory {
    std::array<std::int32_t, 64> w{};
    std::int32_t& operator()(int n) { return w.at(static_cast<std::size_t>(n - 1)); }
    std::int32_t operator()(int n) const { return w.at(static_cast<std::size_t>(n - 1)); }
};

struct AuxEntry {
    std::string name;
    std::vector<std::uint8_t> data;
};

struct AreaImage {
    Directory dir;
    std::vector<std::int32_t> nav;  // navigation block words (word 1 the type, text_word)
    std::vector<std::int32_t> cal;  // calibration block words
    std::vector<AuxEntry> aux;
    std::size_t doc_bytes = 0;       // W49
    std::size_t cal_bytes = 0;       // W50
    std::vector<std::uint8_t> level_map;  // the level map of every line (W51 before padding)
    int prefix_cal_value_bytes = 4;  // 2 or 4; 0 leaves the calibration part as given
    // Per line (optional; missing lines get zeros, or W36 for the validity code).
    std::vector<std::vector<std::uint8_t>> line_doc;
    std::vector<std::vector<std::uint8_t>> line_cal;  // this machine's order
    std::vector<std::int32_t> line_validity;
    // Values: value(line, element, place) at ((line x W10) + element) x W14 + place.
    std::vector<std::uint32_t> values;
    std::vector<std::string> comments;  // W64 records, cut or blank-padded to 80
    ByteOrder order = ByteOrder::Native;
    bool keep_layout = false;  // write the directory's offsets and prefix words as given
};

// Four characters as a word in storage order (the first in the lowest byte).
std::int32_t text_word(std::string_view four);
// A real value as the scaled integer a navigation block stores: value x scale, rounded.
std::int32_t scaled_word(double value, double scale);

// A directory with the usual words of a small area: W2 = 4, W9 lines, W10 elements,
// W11 bytes per value, W12 = W13 = 1, W14 bands, W19 the band map of bands 1..W14, the
// area number in W33, W52 "VISR" and W53 "RAW ".
Directory basic_directory(std::int32_t area, std::int32_t lines, std::int32_t elements, std::int32_t bytes,
                          std::int32_t bands);

// The file's bytes (layout words filled in `image.dir` order as described above).
std::vector<std::uint8_t> build_area(const AreaImage& image);
// The directory build_area writes (layout words computed), in this machine's order.
Directory layout(const AreaImage& image);

// Writes the bytes to `path`: true on success.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Puts directory word n (1-based) into built file bytes in the given order.
void put_word(std::vector<std::uint8_t>& bytes, int n, std::int32_t value, ByteOrder order);

}  // namespace area_writer
