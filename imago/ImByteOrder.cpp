/*
 * Implements byte swapping, byte and value moves, in-place width conversion of 1-, 2- and 4-byte
 * values, and conversions between text and 4-byte words, all over untyped buffers. Every access
 * goes through unsigned char pointers, memcpy or memmove, so no routine needs aligned input. The
 * helpers load and store read and write one host-order value and serve only mpixel; in_text_set is
 * the character class fbytec and isan share. No routine keeps state, so calls may come in any
 * order.
 */
#include "imago/ImByteOrder.hpp"

#include <cstring>
#include <utility>

namespace ImByteOrder {

namespace {

unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* bytes_of(const void* p) { return static_cast<const unsigned char*>(p); }

// Upper-case letters, digits, blank and + - . / : = only; a lower-case letter counts as outside
// the set.
bool in_text_set(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '=';
}

// Any size other than 1 or 2 reads 4 bytes; mpixel checks sizes with valid_size before calling.
std::uint32_t load(const unsigned char* p, int size)
{
    if (size == 1) return *p;
    if (size == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Only the low bits survive: 0x12345 stored in 2 bytes becomes 0x2345.
void store(unsigned char* p, int size, std::uint32_t v)
{
    if (size == 1) {
        *p = static_cast<unsigned char>(v);
    } else if (size == 2) {
        const auto h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

bool valid_size(std::int32_t s) { return s == 1 || s == 2 || s == 4; }

}  // namespace

void fbyte2(void* buf, const std::int32_t& n)
{
    unsigned char* b = bytes_of(buf);
    // Pair i is bytes 2i and 2i+1; the buffer must hold 2n bytes, and n below 1 leaves it alone.
    for (std::int32_t i = 0; i < n; ++i) std::swap(b[2 * i], b[2 * i + 1]);
}

void swbyt2(void* buf, const std::int32_t& n) { fbyte2(buf, n); }

void fbyte4(void* buf, const std::int32_t& n)
{
    unsigned char* b = bytes_of(buf);
    for (std::int32_t i = 0; i < n; ++i) {
        // Word i's bytes 01 02 03 04 become 04 03 02 01.
        std::swap(b[4 * i], b[4 * i + 3]);
        std::swap(b[4 * i + 1], b[4 * i + 2]);
    }
}

void fbytec(void* buf, const std::int32_t& n)
{
    unsigned char* b = bytes_of(buf);
    for (std::int32_t i = 0; i < n; ++i) {
        unsigned char* w = b + 4 * i;
        // A word whose four bytes all fall in the text set is left as it is, whatever it holds;
        // every other word is reversed.
        if (!(in_text_set(w[0]) && in_text_set(w[1]) && in_text_set(w[2]) && in_text_set(w[3]))) {
            std::swap(w[0], w[3]);
            std::swap(w[1], w[2]);
        }
    }
}

std::int32_t isan(const char* text, const std::int32_t& len)
{
    // With len below 1 the loop never runs and the result is 1.
    for (std::int32_t i = 0; i < len; ++i) {
        if (!in_text_set(static_cast<unsigned char>(text[i]))) return 0;
    }
    return 1;
}

void movb(const std::int32_t& n, const void* src, void* dst, const std::int32_t& doff)
{
    // Only the destination takes an offset; memmove allows the ranges to overlap.
    if (n >= 1) std::memmove(bytes_of(dst) + doff, src, static_cast<std::size_t>(n));
}

void movc(const std::int32_t& n, const void* src, const std::int32_t& soff, void* dst, const std::int32_t& doff)
{
    if (n >= 1) std::memmove(bytes_of(dst) + doff, bytes_of(src) + soff, static_cast<std::size_t>(n));
}

void movw(const std::int32_t& n, const void* src, void* dst)
{
    // N counts 4-byte words, so 4n bytes move.
    if (n >= 1) std::memmove(dst, src, static_cast<std::size_t>(n) * 4);
}

void movh(const std::int32_t& n, const void* src, const std::int32_t& sstep, void* dst, const std::int32_t& dstep)
{
    const unsigned char* s = bytes_of(src);
    unsigned char* d = bytes_of(dst);
    // Value i sits at byte 2*i*step on each side, with i 64-bit so the products do not overflow; a
    // source step of 0 copies value 0 into every destination slot.
    for (std::int64_t i = 0; i < n; ++i) std::memmove(d + 2 * i * dstep, s + 2 * i * sstep, 2);
}

void movblk(const std::int32_t& nblk, const std::int32_t& blksiz, const void* src, const std::int32_t& soff,
            const std::int32_t& sstep, void* dst, const std::int32_t& doff, const std::int32_t& dstep)
{
    if (blksiz < 1) return;
    const unsigned char* s = bytes_of(src) + soff;
    unsigned char* d = bytes_of(dst) + doff;
    for (std::int64_t i = 0; i < nblk; ++i) {
        std::memmove(d + i * dstep, s + i * sstep, static_cast<std::size_t>(blksiz));
    }
}

void movpix(const std::int32_t& n, const void* src, const std::int32_t& soff, const std::int32_t& sstep, void* dst,
            const std::int32_t& doff, const std::int32_t& dstep)
{
    const unsigned char* s = bytes_of(src) + soff;
    unsigned char* d = bytes_of(dst) + doff;
    // Single bytes with byte strides: a source step of 2 takes every other byte.
    for (std::int64_t i = 0; i < n; ++i) d[i * dstep] = s[i * sstep];
}

void crack(const std::int32_t& n, const void* bytes, std::int32_t* words)
{
    const unsigned char* b = bytes_of(bytes);
    // Each byte becomes 0 to 255, never negative.
    for (std::int32_t k = 0; k < n; ++k) words[k] = b[k];
}

std::int32_t ic(const void* buf, const std::int32_t& k) { return bytes_of(buf)[k]; }

void mpixel(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf)
{
    if (n < 1 || from == to || !valid_size(from) || !valid_size(to)) return;
    unsigned char* b = bytes_of(buf);
    if (to > from) {
        // Widening writes value i at or beyond where it was read, so it runs from the last value
        // back; narrowing writes at or before, so it runs forward. From 1 to 4 bytes with n = 3,
        // byte 2 goes first to bytes 8..11.
        for (std::int64_t i = n - 1; i >= 0; --i) store(b + i * to, to, load(b + i * from, from));
    } else {
        for (std::int64_t i = 0; i < n; ++i) store(b + i * to, to, load(b + i * from, from));
    }
}

std::int32_t lit(std::string_view text)
{
    // Missing characters become blanks and characters past the fourth are dropped: "AB" gives A,
    // B, blank, blank, the first at the lowest address.
    char c[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
    std::int32_t word;
    std::memcpy(&word, c, 4);
    return word;
}

std::string clit(const std::int32_t& word)
{
    std::string text(4, ' ');
    std::memcpy(text.data(), &word, 4);
    return text;
}

void movcw(std::string_view text, void* words)
{
    // Copies exactly text.size() bytes with no padding; WORDS must have room for them.
    if (!text.empty()) std::memcpy(words, text.data(), text.size());
}

void movwc(const void* words, std::span<char> text)
{
    if (!text.empty()) std::memcpy(text.data(), words, text.size());
}

std::string cfj(const std::int32_t& n)
{
    std::string out(12, '0');
    // Widened to 64 bits so the lowest int32 negates without overflow; its 10 digits fit the 11
    // places. cfj(-42) gives "-00000000042".
    std::int64_t v = n < 0 ? -static_cast<std::int64_t>(n) : n;
    for (int col = 11; col >= 1 && v > 0; --col) {
        out[static_cast<std::size_t>(col)] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    if (n < 0) out[0] = '-';
    return out;
}

std::int32_t nchars(std::string_view text, std::int32_t& first, std::int32_t& last)
{
    // Only the blank counts as empty; tabs and other spaces are characters.
    const auto f = text.find_first_not_of(' ');
    if (f == std::string_view::npos) {
        first = 0;
        last = -1;
        return 0;
    }
    const auto l = text.find_last_not_of(' ');
    // One-based: " AB " gives first 2, last 3 and a count of 2.
    first = static_cast<std::int32_t>(f) + 1;
    last = static_cast<std::int32_t>(l) + 1;
    return last - first + 1;
}

std::int32_t isdgch(std::string_view text)
{
    std::int32_t first = 0;
    std::int32_t last = 0;
    if (nchars(text, first, last) == 0) return -999;
    bool digit = false;
    bool letter = false;
    // Runs from first - 1 to last - 1 (0-based); an inner blank counts as another character, so
    // "12 AB" gives -999 while "A1" gives 0.
    for (std::int32_t i = first - 1; i < last; ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            letter = true;
        } else {
            return -999;
        }
    }
    if (digit && letter) return 0;
    return digit ? 1 : -1;
}

std::int32_t ischar(const std::int32_t& word)
{
    unsigned char b[4];
    std::memcpy(b, &word, 4);
    for (unsigned char c : b) {
        if (c < 32 || c > 126) return 0;
    }
    return 1;
}

std::int32_t big_endian_word(const void* bytes)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    // The explicit shifts fix the order whatever the host: bytes 00 00 01 02 give 258.
    return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                     (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
}

}  // namespace ImByteOrder
