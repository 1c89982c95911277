// Messages of the runtime and their three destinations.
//
// Every message goes to the status, error or debug destination. A destination is a
// pair of negative user-common words: a descriptor and a kind that says how a line is
// written (0 discarded, 1 terminal, 2 and 3 plain, 4 80-column record, 5 line with a
// carriage return; any other kind discards). Defaults after the negative half is made:
// status and error on descriptor 1 (standard output), debug discarded. Error lines
// carry the current command's name and ": ", debug lines its name and "* ".
// Lines for standard output go through output channel 6, so they keep their order
// with the processor's own log.
//
// The printf-style routines format in memory, keep what has no line end yet in a
// buffer per routine (in the process record) and send each complete line.
//
// Failure reports of the runtime's own routines: the reason as a debug line, a debug
// line end and the location line "(module): kind ERROR at line n"; a memory failure
// first writes "OUT OF MEMORY" to the error destination. The routine then returns
// kBadParameter or kNoMemory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ImMessages {

inline constexpr std::int32_t kBadParameter = -22222;
inline constexpr std::int32_t kNoMemory = -11111;

// Negative user-common words of the destinations (as negative indexes).
inline constexpr std::int32_t kStatusKindWord = -31;
inline constexpr std::int32_t kErrorKindWord = -32;
inline constexpr std::int32_t kDebugKindWord = -33;
inline constexpr std::int32_t kStatusFdWord = -35;
inline constexpr std::int32_t kErrorFdWord = -36;
inline constexpr std::int32_t kDebugFdWord = -37;
inline constexpr std::int32_t kTextWindowWord = -45;
inline constexpr std::int32_t kTextColourWord = -46;

// Fixed-text calls: the text, and when the number is not 0 a blank and the number.
void sdest(std::string_view text, const std::int32_t& number);
void edest(std::string_view text, const std::int32_t& number);
void ddest(std::string_view text, const std::int32_t& number);
void spout(std::string_view text);

// Sinks: one line each.
void M0sspout(std::string_view text);
void M0espout(std::string_view text);   // with the command-name prefix
void M0espout0(std::string_view text);  // without it
void M0dspout(std::string_view text);
void M0dspout0(std::string_view text);

// Writes one line of the given kind to the descriptor (trailing blanks dropped);
// returns the result of its last write (0 when nothing is written).
long M0spout(int fd, std::string_view text, std::int32_t kind, std::int32_t text_window, std::int32_t colour);

// Printf-style calls; the result is the number of characters formatted.
int Imprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Imeprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Imdprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Imprintfb(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text window (negative word 45) and colour (negative word 46); the setters return
// the old value.
std::int32_t M0twinget();
std::int32_t M0twinset(std::int32_t value);
std::int32_t M0tcolget();
std::int32_t M0tcolset(std::int32_t value);
std::int32_t m0twinget_();
std::int32_t m0twinset_(const std::int32_t& value);
std::int32_t m0tcolget_();
std::int32_t m0tcolset_(const std::int32_t& value);

// 1 when IMENV_TEXT is set and not empty (looked at once per process), else 0.
std::int32_t M0imtext();
std::int32_t m0imtext_();

// Writes "Program called imabort" (code 0) or "Program called imabort U" and the code
// to the error destination and ends the process with exit status 1.
[[noreturn]] void imabort(const std::int32_t& code);

// Name of the current command, "Unknown command" when there is none.
std::string command_name();

// Failure reports (see the header comment); they return kBadParameter / kNoMemory.
// kind is "parameter" for the first; "malloc" or "realloc" for the second.
// line is the caller's source line (filled in at the call).
std::int32_t report_parameter(std::string_view module, std::string_view reason, int line = __builtin_LINE());
std::int32_t report_memory(std::string_view module, std::string_view kind, std::string_view reason,
                           int line = __builtin_LINE());

}  // namespace ImMessages

// Up the order. The command model reports its own failures here and so sits above the
// messages; error and debug lines name its current command through this declaration,
// the one ImCmdModel.hpp makes (ImCmdModel.cpp sees both).
namespace ImCmdModel {
std::optional<std::string> current_command_name();
}
