/*
 * Works on blank-padded texts the way fixed-length character fields behave: case changes touch
 * only ASCII letters, and compress_blanks and extract_token keep the text's length. count_tokens
 * and extract_token share next_token, so both stop at the same leading or double blank. split
 * instead takes every run of non-blanks. varstr and fixedstr both build their text with digits_of,
 * and varstr sizes it with strlen.
 */
#include "common/HeskStringUtil.hpp"

#include <cstdlib>

namespace HeskStringUtil {

namespace {

// |n| without overflow for the most negative 32-bit integer.
std::int64_t magnitude(std::int32_t n)
{
    // Widening to 64 bits before llabs lets -2147483648 become 2147483648 instead of overflowing.
    return std::llabs(static_cast<std::int64_t>(n));
}

// Digits of |n| from the least significant, each put in front, as many times as
// the text is long: the last len digits of |n|, zero-padded; "-" first for n < 0.
std::string digits_of(std::int32_t n, std::size_t len)
{
    // For n=-42 and len=3 the digits fill "042" and the first character then becomes "-", giving
    // "-42"; with len 2 the same gives "-2", losing the tens digit.
    std::string text(len, '0');
    std::int64_t m = magnitude(n);
    for (std::size_t i = len; i > 0; --i) {
        text[i - 1] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    if (n < 0 && len > 0) text[0] = '-';
    return text;
}

}  // namespace

std::string upper_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void compress_blanks(std::string& text)
{
    // w is the write position and never passes i, so writing in place never overwrites a character
    // not yet read.
    std::size_t w = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ') {
            text[w++] = c;
            in_word = true;
        } else if (in_word) {
            text[w++] = ' ';
            in_word = false;
        }
    }
    // For example, "  a  b" becomes "a b" followed by three blanks.
    for (; w < text.size(); ++w) text[w] = ' ';
}

namespace {

// Walk the words of the text as count_tokens does: each call gives the next
// word (start and length); false when the walk stops.
bool next_token(std::string_view text, std::size_t& pos, std::size_t& start, std::size_t& len)
{
    if (pos >= text.size()) return false;
    const std::size_t blank = text.find(' ', pos);
    // A blank right at pos (a leading or a second blank) ends the walk, and so does a word with no
    // blank after it: "ab cd" yields only "ab".
    if (blank == std::string_view::npos || blank == pos) return false;
    start = pos;
    len = blank - pos;
    pos = blank + 1;
    return true;
}

}  // namespace

std::int32_t count_tokens(std::string_view text)
{
    std::int32_t n = 0;
    std::size_t pos = 0, start = 0, len = 0;
    while (next_token(text, pos, start, len)) ++n;
    return n;
}

std::string extract_token(std::string_view text, std::int32_t n)
{
    std::string out(text.size(), ' ');
    if (n <= 0) return out;
    std::size_t pos = 0, start = 0, len = 0;
    for (std::int32_t k = 1; next_token(text, pos, start, len); ++k) {
        if (k == n) {
            // Replacing len characters with len characters keeps out at the text's length.
            out.replace(0, len, text.substr(start, len));
            break;
        }
    }
    return out;
}

void split(std::string_view text, std::span<std::string> words, std::int32_t* count,
           std::size_t word_length)
{
    const bool fixed = word_length != std::string::npos;
    for (std::string& w : words) w.assign(fixed ? word_length : 0, ' ');
    std::int32_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        ++n;
        // Words past the end of the span are still counted in n.
        if (static_cast<std::size_t>(n) <= words.size()) {
            std::string& w = words[static_cast<std::size_t>(n) - 1];
            w.assign(text.substr(i, j - i));
            if (fixed) w.resize(word_length, ' ');
        }
        i = j;
    }
    if (count) *count = n;
}

std::int32_t strlen(std::int32_t n)
{
    // The sign and the first digit; each further digit adds one while m > 9, so -42 gives 3.
    std::int32_t len = n < 0 ? 2 : 1;
    for (std::int64_t m = magnitude(n); m > 9; m /= 10) ++len;
    return len;
}

std::string varstr(std::int32_t n)
{
    return digits_of(n, static_cast<std::size_t>(strlen(n)));
}

std::string fixedstr(std::int32_t n, std::int32_t width)
{
    // A width of 0 or less gives len 0, so digits_of returns an empty string.
    return digits_of(n, width > 0 ? static_cast<std::size_t>(width) : 0);
}

}  // namespace HeskStringUtil
