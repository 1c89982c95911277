// Byte order, value movers and text words.
//
// Raw image values and header words move between files, caches and caller buffers
// through these routines. Buffers are untyped bytes; a "value" is an unsigned integer
// of 1, 2 or 4 bytes in the machine's order. A text word is a 32-bit word holding four
// characters, the first in the lowest-addressed byte. Counts below 1 do nothing;
// offsets and strides are in bytes unless stated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ImByteOrder {

// Byte order.
void fbyte2(void* buf, const std::int32_t& n);  // swap the bytes of n 2-byte values
void swbyt2(void* buf, const std::int32_t& n);  // the same
void fbyte4(void* buf, const std::int32_t& n);  // reverse n 4-byte values
// Reverses each of n words unless its four bytes are all text characters (isan).
void fbytec(void* buf, const std::int32_t& n);
// The four bytes at BYTES read as one big-endian 32-bit word, whatever the host's order:
// the words of the table and coefficient files, which are written big-endian.
std::int32_t big_endian_word(const void* bytes);
// 1 when each of the len characters is in A-Z, 0-9, blank, + - . / : = (also len < 1).
std::int32_t isan(const char* text, const std::int32_t& len);

// Moving.
void movb(const std::int32_t& n, const void* src, void* dst, const std::int32_t& doff);
void movc(const std::int32_t& n, const void* src, const std::int32_t& soff, void* dst, const std::int32_t& doff);
void movw(const std::int32_t& n, const void* src, void* dst);
// n 2-byte values; steps in 2-byte units.
void movh(const std::int32_t& n, const void* src, const std::int32_t& sstep, void* dst, const std::int32_t& dstep);
void movblk(const std::int32_t& nblk, const std::int32_t& blksiz, const void* src, const std::int32_t& soff,
            const std::int32_t& sstep, void* dst, const std::int32_t& doff, const std::int32_t& dstep);
void movpix(const std::int32_t& n, const void* src, const std::int32_t& soff, const std::int32_t& sstep, void* dst,
            const std::int32_t& doff, const std::int32_t& dstep);
// words[k - 1] = byte k - 1 of bytes, k = 1..n.
void crack(const std::int32_t& n, const void* bytes, std::int32_t* words);
// Unsigned value of byte k (from 0).
std::int32_t ic(const void* buf, const std::int32_t& k);

// Converts n values in place from `from` to `to` bytes each (1, 2 or 4): widening
// zero-extends from the last value back, narrowing keeps the low bits from the first
// value on; equal or other sizes leave the buffer alone.
void mpixel(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf);

// Text words.
std::int32_t lit(std::string_view text);  // first four characters, blank-padded
std::string clit(const std::int32_t& word);
void movcw(std::string_view text, void* words);
void movwc(const void* words, std::span<char> text);
// Twelve characters: '-' or '0', then the digits of |n| zero-filled in 11 places.
std::string cfj(const std::int32_t& n);
// Characters from the first to the last non-blank; first and last 1-based (0 and -1
// when blank).
std::int32_t nchars(std::string_view text, std::int32_t& first, std::int32_t& last);
// 1 all digits, -1 all letters, 0 both, -999 blank or any other character.
std::int32_t isdgch(std::string_view text);
// 1 when all four bytes of the word are printing characters (32 to 126), else 0.
std::int32_t ischar(const std::int32_t& word);

}  // namespace ImByteOrder
