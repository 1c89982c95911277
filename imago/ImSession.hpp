// Session tables: the terminal-characteristics file "TERMCHAR.001", the system key
// table "SYSKEY.TAB", the user string table "STRTABLE" with '#' substitution, and the
// attribute table (key=value text files).
//
// "TERMCHAR.001": records of 1024 native words. Record 0 holds 64 names of 12
// characters (26 used); records 1-10 one terminal type each, word i the value of name
// i (words 27-64 are -1). The record read is positive word 37 + 1 (a new session has
// 6: record 7, XWIN).
//
// "SYSKEY.TAB": words from 0; word 0 of 1000000 or more (unsigned, read natively)
// means the file is in the opposite byte order. Words of four printing characters are
// never reordered.
//
// Attribute files: IMTABLE_READ (a ';'-separated list, default "IMTABLE.TXT;") to
// read, IMTABLE_WRITE (default "IMTABLE.TXT") to write; lines "key=value", keys
// compared exactly. A write goes to a temporary file in the same directory that
// replaces the old file only when complete.
//
// By-reference forms take blank-padded fields. Routines that may read the string
// table take an optional "now" for its built-in time and date strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImDateTime.hpp"

namespace ImSession {

inline constexpr std::int32_t kRecordWords = 1024;
inline constexpr std::int32_t kStringChars = 160;
inline constexpr std::int32_t kMissingWord = static_cast<std::int32_t>(0x80808080u);

// Terminal characteristics. initrm writes the table into the named file (status -1
// when it cannot be opened); "TERMCHAR.001" is a session's own file (ImFileCache), in
// the session directory only: a session without one holds the table in the process
// instead, where itrmch reads it.
void initrm(std::string_view file_name, std::int32_t& status);
std::int32_t itrmch(std::string_view name);

// System keys.
std::int32_t M0GetSysKey(std::int32_t word, std::int32_t& destination);
std::int32_t m0getsyskey_(const std::int32_t& word, std::int32_t& destination);
std::int32_t M0PutSysKey(std::int32_t word, std::int32_t value);
std::int32_t m0putsyskey_(const std::int32_t& word, const std::int32_t& value);
std::int32_t M0SysKeyFlipped();
std::int32_t ksys(const std::int32_t& word);
void sysin(const std::int32_t& word, const std::int32_t& value);

// String table. lbget: the string's length (at most 160) or -1; its text
// blank-padded or cut into the destination.
std::int32_t lbget(std::string_view name, std::span<char> destination, ImDateTime::Now now = {});
// 0, -1 (a reference cannot be resolved; result holds the failing piece), -2
// (nesting deeper than five levels).
std::int32_t Imstrrepl(std::string_view text, std::string& result, ImDateTime::Now now = {});
std::int32_t lbrepl(std::string_view first, std::string_view text, std::span<char> destination,
                    ImDateTime::Now now = {});

// Attribute table.
std::string Imatrget(std::string_view key);
std::int32_t imatrget_(std::string_view key, std::span<char> value);
// Start with an empty key; each call moves the key on; none (and an empty key) at the end.
std::optional<std::string> Imatrnxt(std::string& key);
std::int32_t imatrnxt_(std::span<char> key, std::span<char> value);
// 0; -1 the write file cannot be made; -2 a write failed (the old file is kept).
std::int32_t Imatrput(std::string_view key, std::string_view value);
std::int32_t imatrput_(std::string_view key, std::string_view value);

}  // namespace ImSession
