// The command-line model: a parsed command held as an argument list.
//
// A list has a positional row (row 0: entry 0 the command name, entry k positional
// value k) and keyword rows (entry 0 the keyword as typed, entries 1.. its values);
// the quote field is the keyword row named `"`. The entry "x" is the default marker:
// lookups treat it as absent, so the program's default applies. A keyword given twice
// gets two rows; lookups see the first, additions by name go to the last.
//
// Lists are reached by handle: the handle-pool entry number plus 1. Handle 0 is the
// current command, set once at start-up with M0cmdput. The lists, the current command,
// the string-table switch and the string-table cache list are members of the process
// record.
//
// Keyword matching (M0keycmp, pattern = what the program asks for, typed = what the
// user wrote; trailing blanks dropped, case ignored): "DEV.ICE" accepts DEV to DEVICE;
// "CALB*" accepts every name beginning with CALB; any other pattern must be equal.
//
// String-table defaults: while the switch is on and negative user-common word 30 is
// positive, a keyword missing from the current command is looked up as "#NAME" in the
// string table (shortest abbreviation first); the entry's text, parsed as a command,
// becomes a row of the cache list and answers with code 2000.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imago/ImProcess.hpp"

namespace ImCmdModel {

using ImKwArg = ImProcess::ImKwArg;
using ImArgList = ImProcess::ImArgList;

inline constexpr std::int32_t kFoundInCommand = 1000;
inline constexpr std::int32_t kFoundInStringTable = 2000;
inline constexpr std::int32_t kNoList = -1;
inline constexpr std::int32_t kTooManyNames = -905;
inline constexpr std::int32_t kBadHandle = -909;
inline constexpr std::string_view kDefaultMarker = "x";
inline constexpr std::string_view kQuoteRow = "\"";

// Lists.
std::int32_t M0argalloc();
std::int32_t M0argaddkw(std::int32_t handle, std::string_view name);
// keyword none, empty or starting with a blank: the positional row.
std::int32_t M0argadd(std::int32_t handle, const char* keyword, std::string value);
std::int32_t M0arggetkw(std::int32_t handle, const char* pattern, const ImKwArg** row);
std::int32_t M0argget(std::int32_t handle, const char* pattern, std::int32_t position, std::string* value);
std::int32_t M0argput(std::int32_t handle, const char* pattern, std::int32_t position, std::string_view text);
std::int32_t Imargnum(std::int32_t handle, const char* pattern);
// names may be none only with n = 0 (count only).
std::int32_t Imargnam(std::int32_t handle, std::int32_t n, std::vector<std::string>* names);
std::int32_t Imargfree(std::int32_t handle);
ImArgList* M0argptr(std::int32_t handle);

// The current command.
std::int32_t M0cmdput(std::int32_t handle);
std::int32_t M0cmdget();
std::int32_t Imcmdnum(const char* pattern);
std::int32_t Imcmdnam(std::int32_t n, std::vector<std::string>* names);

std::int32_t M0keycmp(std::string_view pattern, std::string_view typed);

// The process's argument vector as a list; its handle, or kNoMemory.
std::int32_t M0varg(int argc, const char* const* argv);

std::int32_t M0argstrtabset(std::int32_t value);

// Name of the current command (positional entry 0); none when there is none.
std::optional<std::string> current_command_name();

// By-reference twins: texts are blank-padded fields (trailing blanks ignored).
std::int32_t m0cmdget_();
std::int32_t m0cmdput_(const std::int32_t& handle);
std::int32_t imargnum_(const std::int32_t& handle, std::string_view keyword);
// names as n fields of field_length characters; a negative result counts the names
// that had to be cut.
std::int32_t imargnam_(const std::int32_t& handle, const std::int32_t& n, std::span<char> names,
                       std::int32_t field_length);
std::int32_t imargfree_(const std::int32_t& handle);
std::int32_t m0argput_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       std::string_view text);
std::int32_t m0keycmp_(std::string_view pattern, std::string_view typed);
std::int32_t m0argstrtabset_(const std::int32_t& value);
std::int32_t imcmdnum_(std::string_view keyword);
std::int32_t imcmdnam_(const std::int32_t& n, std::span<char> names, std::int32_t field_length);

}  // namespace ImCmdModel

// Up the order. The parser builds its lists with this model and so sits above it; the
// string-table defaults parse their entries through this declaration, the one
// ImCmdParse.hpp makes (ImCmdParse.cpp sees both).
namespace ImCmdParse {
std::int32_t parse_text(std::string_view text);
}
