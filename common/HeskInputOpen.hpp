// Files a run reads as its input: the descriptors and tables the job names, the
// coefficient files, the auxiliary fields, the files found through IMPATH.
//
// Such a file may lie in a folder other users may write (a group's data folder), and
// whatever stands at its name is opened. A FIFO without a writer would hold the open for
// ever, and one with a writer, or a device (/dev/zero), would feed the reader bytes for
// as long as it reads; a folder holds no lines. So the name is opened without waiting
// (O_NONBLOCK), the descriptor opened is asked what it is (fstat), and only a regular
// file (a link to one included) is read, in blocking mode again; anything else is
// refused at once, and the reason names what it is.
#pragma once

#include <string>

#include <sys/types.h>

namespace hesk::bin {

// What a file of the given mode is, for messages: "a regular file", "a FIFO", "a
// character device", "a block device", "a directory", "a socket", "a symbolic link", or
// "a file of an unknown kind".
std::string file_kind(mode_t mode);

// How open_input takes what stands at the name.
enum class InputKind {
    // Only a regular file; anything else refused without waiting.
    RegularFile,
    // A regular file or a stream (a FIFO or a pipe such as /dev/fd/63, opened as a
    // plain open does: it waits for a writer; a character device): a file the user hands
    // over on purpose, such as the job file named on standard input. A directory is
    // still refused.
    Stream,
};

// Opens path for reading as an input under the rule above: the descriptor (close-on-exec,
// in blocking mode), or -1 with errno set and why saying what went wrong: for a name that
// gives no file of the kind asked for, errno EINVAL and why "it is a FIFO" (file_kind
// after "it is "); otherwise the system's message for errno (ENOENT: there is none).
int open_input(const std::string& path, std::string& why, InputKind kind = InputKind::RegularFile);

// For a message about an input that was not opened: ": it is a FIFO" where the name
// gives something that is not a regular file (asked of stat, which never waits), else
// empty.
std::string refusal_text(const std::string& path);

}  // namespace hesk::bin
