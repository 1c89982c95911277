// Small runtime services: a wait in milliseconds, hours to packed hhmmss, the
// process's supplementary-group test, replacing a piece of text inside a string,
// and recording the display frames' sizes at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ImRuntimeUtil {

// Working size of M0insertstring: neither the source nor the result may be longer.
inline constexpr std::size_t kInsertChars = 2048;

void imsleep_(const std::int32_t& milliseconds);

// HOURS as +-hhmmss (seconds rounded to nearest in 32-bit arithmetic, hours not
// reduced modulo 24).
std::int32_t m0itime(const float& hours);


// Replaces the first occurrence of target in src by insert, into out: 0; -1 no src
// or an empty target; -2 no insert or target not found; -3 src or the result longer
// than 2048 characters or than room (out untouched on every failure).
std::int32_t M0insertstring(const char* src, const char* target, const char* insert, std::string& out,
                            std::size_t room = kInsertChars);

// The same on blank-padded fields; the result goes through work (its length is the
// room) into string. -10 with the line "string returned as NULL" when no result came
// back, -11 (string unchanged) when the result is longer than maxlen.
std::int32_t m0insertstring_(std::span<char> string, std::string_view target, std::string_view insert,
                             std::span<char> work, const std::int32_t& maxlen);

// Writes each frame's lines and elements as four bytes (lines mod 256, lines / 256,
// elements mod 256, elements / 256) at byte 4 (1003 + k) of "ALLOC.WWW", or of the
// named file (a path is taken as it stands). "ALLOC.WWW" is a session's own file, in the
// session directory only (ImFileCache): without one nothing is written.
void savsiz();
void savsiz(std::string_view file_name);

}  // namespace ImRuntimeUtil
