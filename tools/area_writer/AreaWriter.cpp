/*
 * Turns an AreaImage description into the bytes of an AREA file. layout derives the offset and
 * prefix-size words from the block sizes. build_area then writes the directory and the navigation,
 * calibration and auxiliary blocks at those offsets, then each line's prefix and values, then the
 * comment records. Numbers go through put32 or byteswap when the order is Swapped, except words
 * recognised as text.
 */
#include "area_writer/AreaWriter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "common/HeskBinaryIO.hpp"

namespace area_writer {

namespace {

bool swapped(ByteOrder order) { return order == ByteOrder::Swapped; }

// A character of the set that marks a text word in a navigation or calibration block.
bool text_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '=';
}

// Tests the bytes in storage order, so a word made by text_word counts as text whatever its
// integer value; such words are left unswapped.
bool text_block_word(std::int32_t w)
{
    unsigned char b[4];
    std::memcpy(b, &w, 4);
    return text_char(b[0]) && text_char(b[1]) && text_char(b[2]) && text_char(b[3]);
}

bool printable_word(std::int32_t w)
{
    unsigned char b[4];
    std::memcpy(b, &w, 4);
    return std::all_of(b, b + 4, [](unsigned char c) { return c >= 32 && c < 127; });
}

// Grows the buffer with zeros when a write runs past its end, so parts may be placed at any offset
// in any order.
void put(std::vector<std::uint8_t>& out, std::size_t at, const void* p, std::size_t n)
{
    if (out.size() < at + n) out.resize(at + n, 0);
    std::memcpy(out.data() + at, p, n);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v, bool reverse)
{
    if (reverse) v = hesk::bin::byteswap(v);
    put(out, at, &v, 4);
}

std::size_t padded4(std::size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

std::int32_t scaled_word(double value, double scale) { return static_cast<std::int32_t>(std::lround(value * scale)); }

// Shorter text is blank-padded and longer text is cut to four characters; the first character
// lands at the lowest address, so the integer value depends on this machine's order.
std::int32_t text_word(std::string_view four)
{
    char c[4] = {' ', ' ', ' ', ' '};
    std::memcpy(c, four.data(), std::min<std::size_t>(four.size(), 4));
    std::int32_t w = 0;
    std::memcpy(&w, c, 4);
    return w;
}

Directory basic_directory(std::int32_t area, std::int32_t lines, std::int32_t elements, std::int32_t bytes,
                          std::int32_t bands)
{
    Directory d;
    d(2) = 4;
    d(3) = 70;
    d(4) = 126001;
    d(5) = 120000;
    d(9) = lines;
    d(10) = elements;
    d(11) = bytes;
    d(12) = 1;
    d(13) = 1;
    d(14) = bands;
    // Sets bit b - 1 for each band, up to 32 because W19 holds only 32 bits: 3 bands give 7, and
    // bands past 32 add nothing.
    for (std::int32_t b = 1; b <= bands && b <= 32; ++b) d(19) |= static_cast<std::int32_t>(1u << (b - 1));
    d(33) = area;
    d(52) = text_word("VISR");
    d(53) = text_word("RAW ");
    return d;
}

Directory layout(const AreaImage& image)
{
    Directory d = image.dir;
    if (image.keep_layout) return d;
    const std::size_t v = d(36) != 0 ? 4 : 0;
    std::size_t w15 = v + image.doc_bytes + image.cal_bytes + image.level_map.size();
    // W51 covers the level map plus the padding that rounds the prefix up. Validity 4, doc 10, cal
    // 0 and a 3-byte map give 17, so W15 = 20 and W51 = 6.
    const std::size_t w51 = image.level_map.size() + (padded4(w15) - w15);
    w15 = padded4(w15);
    d(15) = static_cast<std::int32_t>(w15);
    d(49) = static_cast<std::int32_t>(image.doc_bytes);
    d(50) = static_cast<std::int32_t>(image.cal_bytes);
    d(51) = static_cast<std::int32_t>(image.level_map.empty() ? 0 : w51);
    // Blocks follow the 256-byte directory in the order nav, cal, aux; an empty block gets offset
    // 0 and takes no space.
    std::size_t at = 256;
    d(35) = image.nav.empty() ? 0 : static_cast<std::int32_t>(at);
    at += 4 * image.nav.size();
    d(63) = image.cal.empty() ? 0 : static_cast<std::int32_t>(at);
    at += 4 * image.cal.size();
    d(60) = image.aux.empty() ? 0 : static_cast<std::int32_t>(at);
    d(61) = static_cast<std::int32_t>(image.aux.size());
    // Each entry takes a 16-byte header (marker, total, name and data lengths) plus its name and
    // data, so W34 points past the last entry.
    for (const AuxEntry& e : image.aux) at += 16 + e.name.size() + e.data.size();
    d(34) = static_cast<std::int32_t>(at);
    d(64) = static_cast<std::int32_t>(image.comments.size());
    return d;
}

std::vector<std::uint8_t> build_area(const AreaImage& image)
{
    const Directory d = layout(image);
    const bool rev = swapped(image.order);
    std::vector<std::uint8_t> out(256, 0);
    for (int n = 1; n <= 64; ++n) {
        // Words holding characters keep their byte order when swapping, as a machine of the other
        // order would store text.
        const bool text = (n >= 25 && n <= 32) || n == 52 || n == 53 || n == 57 || (n == 21 && printable_word(d(21)));
        put32(out, static_cast<std::size_t>(4 * (n - 1)), d(n), rev && !text);
    }
    auto block = [&](const std::vector<std::int32_t>& words, std::int32_t start) {
        for (std::size_t i = 0; i < words.size(); ++i)
            put32(out, static_cast<std::size_t>(start) + 4 * i, words[i], rev && !text_block_word(words[i]));
    };
    if (!image.nav.empty()) block(image.nav, d(35));
    if (!image.cal.empty()) block(image.cal, d(63));
    std::size_t at = d(60) > 0 ? static_cast<std::size_t>(d(60)) : 0;
    for (const AuxEntry& e : image.aux) {
        const auto total = static_cast<std::int32_t>(16 + e.name.size() + e.data.size());
        put32(out, at, 0x04030201, rev);
        put32(out, at + 4, total, rev);
        put32(out, at + 8, static_cast<std::int32_t>(e.name.size()), rev);
        put32(out, at + 12, static_cast<std::int32_t>(e.data.size()), rev);
        put(out, at + 16, e.name.data(), e.name.size());
        if (!e.data.empty()) put(out, at + 16 + e.name.size(), e.data.data(), e.data.size());
        at += static_cast<std::size_t>(total);
    }

    // Data block.
    const std::size_t w9 = static_cast<std::size_t>(std::max(d(9), 0));
    const std::size_t w10 = static_cast<std::size_t>(std::max(d(10), 0));
    // Bytes per value are clamped to at least 1 and the other counts to at least 0, so negative
    // words give an empty data block rather than wrapped sizes.
    const std::size_t w11 = static_cast<std::size_t>(std::max(d(11), 1));
    const std::size_t w14 = static_cast<std::size_t>(std::max(d(14), 0));
    const std::size_t w15 = static_cast<std::size_t>(std::max(d(15), 0));
    // A 20-byte prefix with 100 elements, 2 bands and 2 bytes per value gives 20 + 100 x 2 x 2 =
    // 420 bytes per line.
    const std::size_t line_size = w15 + w10 * w11 * w14;
    const std::size_t data = static_cast<std::size_t>(std::max(d(34), 0));
    out.resize(std::max(out.size(), data + w9 * line_size), 0);
    const std::size_t v = d(36) != 0 ? 4 : 0;
    for (std::size_t line = 0; line < w9; ++line) {
        const std::size_t base = data + line * line_size;
        std::vector<std::uint8_t> prefix(w15, 0);
        if (v != 0 && w15 >= 4) {
            std::int32_t code = line < image.line_validity.size() ? image.line_validity[line] : d(36);
            if (rev) code = hesk::bin::byteswap(code);
            std::memcpy(prefix.data(), &code, 4);
        }
        if (line < image.line_doc.size())
            std::copy_n(image.line_doc[line].begin(), std::min(image.line_doc[line].size(), image.doc_bytes),
                        prefix.begin() + static_cast<std::ptrdiff_t>(v));
        const std::size_t cal_at = v + image.doc_bytes;
        if (line < image.line_cal.size()) {
            std::vector<std::uint8_t> c(image.cal_bytes, 0);
            std::copy_n(image.line_cal[line].begin(), std::min(image.line_cal[line].size(), image.cal_bytes), c.begin());
            const std::size_t unit = static_cast<std::size_t>(image.prefix_cal_value_bytes);
            // For Swapped, each 2- or 4-byte unit is reversed. A trailing partial unit and any
            // other unit size are left as given.
            if (rev && (unit == 2 || unit == 4))
                for (std::size_t k = 0; k + unit <= c.size(); k += unit) std::reverse(c.begin() + k, c.begin() + k + unit);
            std::copy(c.begin(), c.end(), prefix.begin() + static_cast<std::ptrdiff_t>(cal_at));
        }
        const std::size_t map_at = cal_at + image.cal_bytes;
        // The same level map goes into every line, but only when it fits inside W15, which need
        // not hold with keep_layout.
        if (map_at + image.level_map.size() <= w15)
            std::copy(image.level_map.begin(), image.level_map.end(), prefix.begin() + static_cast<std::ptrdiff_t>(map_at));
        if (w15 > 0) put(out, base, prefix.data(), w15);
        for (std::size_t e = 0; e < w10; ++e) {
            for (std::size_t p = 0; p < w14; ++p) {
                const std::size_t i = (line * w10 + e) * w14 + p;
                const std::uint32_t value = i < image.values.size() ? image.values[i] : 0;
                const std::size_t pos = base + w15 + (e * w14 + p) * w11;
                if (w11 == 1) {
                    out[pos] = static_cast<std::uint8_t>(value);
                } else if (w11 == 2) {
                    std::uint16_t h = static_cast<std::uint16_t>(value);
                    if (rev) h = hesk::bin::byteswap(h);
                    std::memcpy(out.data() + pos, &h, 2);
                } else {
                    std::uint32_t w = value;
                    if (rev) w = hesk::bin::byteswap(w);
                    std::memcpy(out.data() + pos, &w, std::min<std::size_t>(w11, 4));
                }
            }
        }
    }
    for (const std::string& c : image.comments) {
        std::string record = c.substr(0, 80);
        record.resize(80, ' ');
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Overwrites word n at byte 4 x (n - 1), reversed for Swapped even if it holds text; a buffer that
// is too short is extended with zeros.
void put_word(std::vector<std::uint8_t>& bytes, int n, std::int32_t value, ByteOrder order)
{
    put32(bytes, static_cast<std::size_t>(4 * (n - 1)), value, swapped(order));
}

}  // namespace area_writer
