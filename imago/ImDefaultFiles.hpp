// Default-parameter files: text files in command syntax from which a module takes its
// default parameters (the MODIS product calibrations take their valid ranges and grey
// stretches per band from them).
//
// A module names the list of files to search (M0SetDefaultFiles: the comma-separated
// names in an environment variable when it is set and not empty, else the names given),
// then asks for the values of a keyword of a command (M0GetDefaultArgStr and the typed
// variants). The first file of the list that has a line for the command wins; that line
// is parsed once into a table, which later questions for the same command reuse without
// reading any file again. The list and the table live in the process record.
//
// File layout (found by name resolution, Impathname):
//   - a physical line whose first character is '#' is a comment; a line of white space
//     only is skipped;
//   - a line whose last character other than white space is '\' continues on the next
//     physical line: it is cut at the '\' and the next line (a comment in between
//     skipped) appended there; a logical line holds at most 4,000 characters, the rest
//     is dropped (read past, never stored);
//   - a name that is not a regular file (a folder, a FIFO, a device such as /dev/zero,
//     or a link to one) is not opened, and a physical line with no end within its first
//     1 MiB (a file without line ends) ends its file: each as a read error does,
//     kReadError, and the next file is searched;
//   - trailing non-printing characters of a logical line are dropped;
//   - a logical line is one command: blanks and tabs separate words, keywords are
//     upper-cased by the parser, values keep their case. Its first word is the command
//     name, compared exactly.
//     Example: BAND1 7 RAW=0 4095 FILL=65535 gives the positional value 7, RAW with 0
//     and 4095, FILL with 65535 (a value after a keyword's value belongs to that
//     keyword).
//
// Keywords are asked for as the table holds them: exactly, so in upper case; the empty
// keyword asks for the positional values. Failures are the negative codes below (their
// texts from M0GetDefaultConfErrorString); nothing is written to the error destination,
// only debug lines. A question asked before any list is set answers kNoFiles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ImDefaultFiles {

inline constexpr std::int32_t kNullCommand = -100000;  // also: a file read to its end
inline constexpr std::int32_t kNoFiles = -100002;
inline constexpr std::int32_t kReadError = -100003;
inline constexpr std::int32_t kParseError = -100004;
inline constexpr std::int32_t kParsedValue = -100005;
inline constexpr std::int32_t kLoadNullCommand = -100100;
inline constexpr std::int32_t kTooManyKeywords = -100102;
inline constexpr std::int32_t kKeywordListMemory = -100103;
inline constexpr std::int32_t kKeywordNameMemory = -100200;
inline constexpr std::int32_t kParameterCount = -100201;
inline constexpr std::int32_t kParameterListMemory = -100202;
inline constexpr std::int32_t kParameterValue = -100203;
inline constexpr std::int32_t kNullKeyword = -100301;
inline constexpr std::int32_t kNoKeyword = -100302;
inline constexpr std::int32_t kNoPosition = -100303;
inline constexpr std::int32_t kValueMemory = -100304;
inline constexpr std::int32_t kKeywordsMemory = -100600;
inline constexpr std::int32_t kNumParmsNullKeyword = -100701;
inline constexpr std::int32_t kNumParmsNoKeyword = -100702;
inline constexpr std::int32_t kBadFileCount = -100801;
inline constexpr std::int32_t kNullFileList = -100802;
inline constexpr std::int32_t kFileListMemory = -100803;
inline constexpr std::int32_t kNoKeywordsFound = -100903;
inline constexpr std::int32_t kStringMemory = -101002;

inline constexpr std::size_t kMaxLogicalLine = 4000;
// A physical line with no end within this many characters ends its file as a read error.
inline constexpr std::size_t kMaxPhysicalLine = std::size_t{1} << 20;
inline constexpr std::size_t kMaxKeywords = 100;

// The file list: ENV (none or empty: not used) names a variable whose comma-separated
// names (empty ones skipped) replace the N names when it is set and not empty.
// 0; kBadFileCount for N below 1; kNullFileList for no names or an empty first name
// (the old list is then kept); kFileListMemory.
std::int32_t M0SetDefaultFiles(const char* env, const char* const* names, std::int32_t n);

// Value POSITION (from 1) of KEYWORD of COMMAND, a new copy.
std::int32_t M0GetDefaultArgStr(const char* command, const char* keyword, std::int32_t position, std::string* value);
// The same converted: 0; -1 when the text does not convert; the errors above.
std::int32_t M0GetDefaultArgInt(const char* command, const char* keyword, std::int32_t position, std::int32_t* value);
std::int32_t M0GetDefaultArgDbl(const char* command, const char* keyword, std::int32_t position, double* value);
std::int32_t M0GetDefaultArgIHR(const char* command, const char* keyword, std::int32_t position, std::int32_t* value);
std::int32_t M0GetDefaultArgDHR(const char* command, const char* keyword, std::int32_t position, double* value);
std::int32_t M0GetDefaultArgILL(const char* command, const char* keyword, std::int32_t position, std::int32_t* value);
std::int32_t M0GetDefaultArgDLL(const char* command, const char* keyword, std::int32_t position, double* value);
std::int32_t M0GetDefaultArgIYD(const char* command, const char* keyword, std::int32_t position, std::int32_t* value);

// Number of values of KEYWORD.
std::int32_t M0GetDefaultKeyNumParms(const char* command, const char* keyword, std::int32_t* count);
// Names of the table's entries in line order (the empty name last when the line has
// positional values).
std::int32_t M0GetDefaultKeywords(const char* command, std::int32_t* count, std::vector<std::string>* names);
// Copies of the file list: 0; -1 no list set.
std::int32_t M0GetListOfDefaultFiles(std::vector<std::string>* names, std::int32_t* count);
// KEYWORD's values as text ('a' 'b'); without a keyword the whole entry: the positional
// values first, then NAME='v' ... for each keyword, separated by blanks.
std::int32_t M0GetDefaultString(const char* command, const char* keyword, std::string* text);
// Text of a code: 0 for a code of the table, 1 for any other (the general text).
std::int32_t M0GetDefaultConfErrorString(std::int32_t code, std::string* text);

// By-reference twins: texts as blank-padded fields (trailing blanks ignored); names as N
// fields of WIDTH characters; an ENV field whose first byte is zero means none.
std::int32_t m0setdefaultfiles_(std::string_view env, std::span<const char> names, std::int32_t width,
                                const std::int32_t& n);
std::int32_t m0getdefaultargstr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::span<char> value);
std::int32_t m0getdefaultargint_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value);
std::int32_t m0getdefaultargdbl_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value);
std::int32_t m0getdefaultargihr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value);
std::int32_t m0getdefaultargdhr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value);
std::int32_t m0getdefaultargill_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value);
std::int32_t m0getdefaultargdll_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value);
std::int32_t m0getdefaultargiyd_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value);
std::int32_t m0getdefaultkeynumparms_(std::string_view command, std::string_view keyword, std::int32_t& count);
// -2 when fewer than the count of fields are given (NAMES holds CAPACITY fields).
std::int32_t m0getdefaultkeywords_(std::string_view command, std::int32_t& count, std::span<char> names,
                                   std::int32_t width, const std::int32_t& capacity);
// -10 when fewer than the count of fields are given.
std::int32_t m0getlistofdefaultfiles_(std::span<char> names, std::int32_t width, const std::int32_t& capacity,
                                      std::int32_t& count);
// A KEYWORD field whose first byte is zero means none; a blank field the positional values.
std::int32_t m0getdefaultstring_(std::string_view command, std::string_view keyword, std::span<char> text);
std::int32_t m0getdefaultconferrorstring_(const std::int32_t& code, std::span<char> text);

}  // namespace ImDefaultFiles
