// Keywords every program shares, applied by the runtime: DEV (destinations of status,
// error and debug lines), VIRTUAL, PANEL, FONT, TWINDOW and TCOLOR. m0cmdglo reads
// them from the current command and stores their effects in the negative user common.
//
// DEV=abc [value 2] [A]: letters for status, error and debug: N discard, C terminal,
// P or S the print program, T a file of plain lines, F a file of 80-character
// records, anything else the standard descriptor. Value 2 is the file for T and F
// (opened only when a letter is T or F; appended to when value 3 starts with A) and
// the print program for P and S (else IMPRINT, else "lpr"). The print program is
// started without a shell: its text is split at blanks, the first word must be an
// executable found on PATH, and it runs with those words and a pipe to its input.
// The file and the pipe stay open until the process ends (ImProcess::close_devices).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ImGlobalKeys {

// 0, or -1 when DEV could not be applied.
std::int32_t m0cmdglo();

std::int32_t Imdev2uc(char letter);
std::int32_t imdev2uc_(std::string_view letter);
char Imuc2dev(std::int32_t kind);
char imuc2dev_(std::span<char> field, const std::int32_t& kind);

// Up to n keyword names of the current command, without the global ones, into n
// fields of field_length characters.
void kwnams(const std::int32_t& n, std::int32_t& count, std::span<char> names, std::int32_t field_length);

// 1 when the program is an executable regular file (searched on PATH for a bare name).
std::int32_t canexec(std::string_view program);

}  // namespace ImGlobalKeys
