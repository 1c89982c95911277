// Running Imago commands from a program.
//
// A command line runs the program named by its first word, lower-cased, with ".k"
// ("EG I 1 1" runs "eg.k"), found along PATH only: a program word holding '/' is
// refused (-2), so a line can never run a file by path. The program receives exactly
// two arguments, a single blank and the whole line; the blank tells it to take its
// command line from the second and to join the caller's session through IMENV_POSUC
// and IMENV_NEGUC.
//
// Forms of a line: a first word "/" means KILL ("/ 5" runs "kill.k" with "KILL 5");
// a line starting with "'" and a line whose program is missing while its command
// script (name + ".IMB", found by name resolution) is readable run the script
// runner "run.k" with the line's RUN form: the line with the keyword FILE naming the
// command (or the command name RUN when it has none).
//
// Synchronous commands (Imskeyin) share the caller's negative user common; the
// caller's output destinations, panel and text settings (negative words 31-37, 40,
// 45, 46, 120-123) are restored after them. Asynchronous commands (Imkeyin) get a
// negative half of their own; their ids stay in the process's child list until they
// are reaped by M0zombie_poll (also polled after every asynchronous start).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ImCommands {

// The command's exit status (0-255 but 127); -1 when it could not be started, a
// signal ended it or it exited with 127; -2 when neither its program nor a command
// script exists.
std::int32_t Imskeyin(std::string_view line);
// 0 when started; -1 when the fork failed; -2 as above.
std::int32_t Imkeyin(std::string_view line);
// By-reference twins: the line is a blank-padded field.
std::int32_t imskeyin_(std::string_view line);
std::int32_t imkeyin_(std::string_view line);

// Runs an already chosen program file (a bare name found on PATH) with the argument
// vector: synchronously (as Imskeyin) or asynchronously (0, -1, -2; the child's id
// into pid when given). A child that cannot start its program exits with 127.
std::int32_t M0sync(std::string_view program, const std::vector<std::string>& argv);
std::int32_t M0async(std::string_view program, const std::vector<std::string>& argv, long* pid = nullptr);

void M0zombie_add(long pid);
void M0zombie_poll();
void m0zombiepoll();

// Offset of the word when the line, after leading white space, starts with it
// (case ignored) followed by a blank, a control character or the end; else -1.
std::int32_t M0iskeyin(std::string_view line, std::string_view word);

// The program file of a line: its first word, lower-cased, followed by ".k".
std::string program_file(std::string_view line);

}  // namespace ImCommands
