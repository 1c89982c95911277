// Small operations on blank-padded texts: case conversion, blank compression,
// words separated by blanks, and integer-to-text conversion. The blank (space)
// is the only separator these operations know; character classes are ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace HeskStringUtil {

inline constexpr std::string_view ascii_lowercase = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view ascii_uppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view digits = "0123456789";
inline constexpr std::string_view alpha_numeric =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The text with a..z (upper_case) or A..Z (lower_case) replaced; same length.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// Remove leading blanks and reduce every run of blanks between words to one;
// the length of the text is kept (blanks fill the end).
void compress_blanks(std::string& text);

// Number of words, each followed by one blank, before the first double blank.
// A text starting with a blank has none; a word running to the very end of the
// text without a blank after it is not counted.
std::int32_t count_tokens(std::string_view text);

// The n-th word as count_tokens walks them, blank-padded to the length of the
// text; all blanks when there is no such word or n <= 0.
std::string extract_token(std::string_view text, std::int32_t n);

// Split the text into its words (maximal runs of non-blanks). Every element of
// words is cleared first; word k goes to element k while k does not exceed the
// number of elements. With a word_length each stored element is cut or
// blank-padded to it (a blank element is then word_length blanks); without one,
// words are stored whole and an unused element is empty. count (when given)
// receives the number of words, including those that found no element.
void split(std::string_view text, std::span<std::string> words, std::int32_t* count = nullptr,
           std::size_t word_length = std::string::npos);

// Number of characters of the decimal text of n (a minus sign included).
std::int32_t strlen(std::int32_t n);

// The decimal text of n without blanks.
std::string varstr(std::int32_t n);

// The last width digits of |n|, zero-padded on the left; for a negative n the
// first character is replaced by "-". Empty for a width below 1.
std::string fixedstr(std::int32_t n, std::int32_t width);

}  // namespace HeskStringUtil
