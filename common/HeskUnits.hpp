// Numbered output channels. Files are written on small integer channel numbers:
// 5 is standard input, 6 is standard output, any other number is a file opened on
// that number. A number is in use while a file is open on it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace hesk::units {

inline constexpr int kStdin = 5;
inline constexpr int kStdout = 6;

// True while a file is open on the number (6 always counts as open).
bool is_open(int unit);

// Open a file for writing on the number. What the name gives decides how:
// - this process's own standard output (the file, pipe or terminal open on descriptor 1,
//   reached by its own name, by /dev/stdout or /proc/self/fd/1, or by a link of the user's
//   own): the channel writes through channel 6, never through a second descriptor of its
//   own, which would write over what standard output has written (or cut it) where it is
//   a file. The name is walked one step at a time, its folder part a component at a time
//   and the links at its end one at a time, each from the folder it lies in, under the
//   link rule (HeskAppendOpen.hpp: in a folder other users may write, another user's
//   link is followed only where the kernel's rule for sticky folders allows it, or, in any
//   other such folder (a group's, another user's), where that user may write what the
//   chain of links from it ends at, as the kernel would answer that user, judged on the
//   entry the walk reached);
// - an existing character device (/dev/null, a terminal): written as it is, never emptied;
// - a regular file, or nothing, at the name: without append the file is made anew (a
//   regular file at the name is removed first, and the file is made with
//   O_CREAT|O_EXCL|O_NOFOLLOW, both through the descriptor of the folder the walk
//   reached); with append, the file an earlier open of this process made
//   under the name is opened again, O_APPEND and O_NOFOLLOW, to add to it: only while the
//   name still gives that same file (device and inode), and never made here;
// - anything else (another link, a folder, a FIFO, a socket) makes the open fail, without
//   waiting for a FIFO's reader and without touching what is there.
// Returns false (and opens nothing) when the file cannot be opened or the number is in use;
// why then says what was found ("it is a folder", "the link ... is not followed: ...", or
// the system's message).
bool open(int unit, const std::string& path, bool append, std::string& why);
bool open(int unit, const std::string& path, bool append = false);

// Close the file on the number (a channel on standard output only flushes it); nothing
// happens for 5, 6 or an unused number.
void close(int unit);

// The stream of an open channel. Standard input (5) or a number on which no file is
// open throws std::runtime_error naming the channel: nothing written is ever lost quietly.
std::ostream& stream(int unit);

// Write one whole line (a newline is added) to the channel; throws as stream does.
void write_line(int unit, const std::string& line);

// Name of the file open on the number (as given to open); empty for 6 or an unused number.
std::string path(int unit);

// Settings of the log written on the channels: the channel it goes to, the lowest
// message level written (0 lets every level through) and the verbosity that gates
// progress output (greater than 0, 1, 2, 3). Like the channels themselves there is one
// set per process; the error handler's names hesk_log_file_unit, hesk_log_level and
// hesk_verbosity refer to its fields.
struct LogSettings {
    std::int32_t level = 0;
    std::int32_t file_unit = kStdout;
    std::int32_t verbosity = 4;
};

extern LogSettings log_settings;

// Back to the start values (log on standard output, level 0, verbosity 4), closing a
// log file the settings name.
void reset_log_settings(LogSettings& settings);

// Send standard-output writes of channel 6 to another stream (nullptr restores std::cout).
// Used by tests that read what the run writes to its log.
void redirect_stdout(std::ostream* os);

}  // namespace hesk::units
