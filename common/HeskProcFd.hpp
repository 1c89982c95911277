// The names the process file system gives a process's open files (/proc/self/fd/N).
//
// A library that takes a file name and no descriptor (the netCDF library) is handed the
// name of a descriptor the run opened and checked: the kernel reopens that very file,
// whatever another process has since put at its own name. Those names exist only where
// the process file system is mounted, and mounted for this process's PID namespace; a
// chroot or a sandbox may lack it. Whether they work is found once for the process, by
// comparing what "/proc/self/fd/N" gives (stat) with the device and inode of a
// descriptor of its own (a pipe's, which no other file shares), never from a library's
// failure: a full disk or a refusal is no reason to try a name again.
#pragma once

#include <string>

namespace hesk::procfd {

// Whether "/proc/self/fd/N" gives this process's descriptor N. Found at the first call
// and kept for the life of the process: the caller that sets up a run calls it first,
// and says in the log what the run does without.
bool fd_names_work();

// "/proc/self/fd/<fd>": the name of the file open on fd, for a library that opens by name.
std::string fd_name(int fd);

}  // namespace hesk::procfd
