// The command-string parser: one line of text into an argument list, and an argument
// list back into command text.
//
// The tokenizer is driven by a syntax of ten character sets (defaults in brackets):
// 0 blanks [" "], 1 keyword marks ["=,"], 2 command separators [";"], 3 quote-field
// openers ["{" and the double quote], 4 their closers by position ["}"; the double
// quote has none and runs to the end of the line], 5 string-quote openers ["'"],
// 6 their closers ["'"], 7 escape character [none: a doubled closer stands for one],
// 8 the default-marker word as typed ["X", case ignored], 9 as stored ["x"].
//
// The tokenizer keeps one pending command text per process (in the process record):
// a call with a text starts over on it, a call without continues where the last one
// stopped, so "A 1; B 2" parses as two commands.
//
// Command text (Imargcmd): every row but the quote row, then the quote row; an entry
// holding a blank, '=', ',', ';', a brace or a quote, or an upper-case X, is written
// between single quotes (inner quotes doubled); the default marker is written X.
// Parsing that text again gives the same rows and values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ImCmdParse {

inline constexpr std::int32_t kValue = -1;
inline constexpr std::int32_t kKeyword = -2;
inline constexpr std::int32_t kQuoteField = -3;
inline constexpr std::int32_t kMismatchedQuotes = -12345;

struct ArgSyntax {
    std::array<std::string, 10> field;
};

// Fills the record: each given (non-missing) entry of the ten, else the default.
void M0argsyntax(ArgSyntax& syntax, const char* const* texts);

// One token; the command text none continues the pending text.
std::int32_t M0argtok(const char* text, const char* const* syntax, std::string* token);
// Handle of a new list; the number of characters consumed (separator included).
std::int32_t Imargparse(const char* text, const char* const* syntax, std::int32_t* consumed);
std::int32_t M0cmdparse(const char* text, std::int32_t* consumed);
// Parses one text on a tokenizer of its own, leaving the pending text alone (for the
// string-table defaults, which may be reached in the middle of a parse).
std::int32_t parse_text(std::string_view text);
// The same with a syntax of ten texts (none, or a missing entry, takes the default).
std::int32_t parse_line(std::string_view text, const char* const* syntax);

std::optional<std::string> M0keytxt(std::int32_t handle, std::int32_t row);
std::optional<std::string> Imargcmd(std::int32_t handle);
std::optional<std::string> Imcmd();
void Imargdump(std::int32_t handle);

// By-reference twins: blank-padded fields; syntax as ten fields of syntax_width
// (blank fields count as missing).
std::int32_t m0argtok_(std::string_view text, std::span<const char> syntax, std::int32_t syntax_width,
                       std::span<char> token);
std::int32_t imargparse_(std::string_view text, std::span<const char> syntax, std::int32_t syntax_width,
                         std::int32_t& consumed);
std::int32_t m0cmdparse_(std::string_view text, std::int32_t& consumed);
std::int32_t imargcmd_(const std::int32_t& handle, std::span<char> text);
std::int32_t imcmd_(std::span<char> text);
void imargdump_(const std::int32_t& handle);

}  // namespace ImCmdParse
