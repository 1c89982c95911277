// Process start-up pieces that the rest of the runtime needs from the beginning:
// the return code of the work process, the end of the process, the root prefix of
// every fixed absolute path of the runtime, and the wait for a child process that
// passes the terminating signals on to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ImStartup {

// Set and read the return code that main returns when the main routine comes back.
void Imcodeset(std::int32_t code);
std::int32_t Imcodeget();
void imcodeset_(const std::int32_t& code);
std::int32_t imcodeget_();

// Ends the process with the status. The program's main is the one exit, so this
// throws hesk::RunStop carrying the status; main returns it.
[[noreturn]] void m0exit(const std::int32_t& status);

// A fixed absolute path of the runtime ("/tmp", "/tmp/imlock", "/tmp/imtmp", "/bin/rm")
// with the root prefix in front. The prefix is empty in a normal run; tests set it
// to their own directory so that nothing outside it is touched.
std::string M0prefixRootPath(std::string_view path);

// Sets the root prefix (empty restores the plain paths).
void set_root_prefix(std::string_view prefix);

// The runtime's folders that other users may reach (under the system's temporary folder,
// and the session root under HOME) are trusted only where no other user can rename or
// replace what the run puts in them: a real folder (not a link), owned by the effective
// user or by root, and sticky where users other than its owner may write it (its group
// or everyone). Opens path as a folder without following a link and checks it: the
// descriptor (close-on-exec), or -1 with the reason in why ("it is a symbolic link",
// "it is owned by user 4321", ...).
int open_trusted_folder(const std::string& path, std::string& why);

// The two halves of open_trusted_folder: path opened as a folder (a last part that is a
// link followed only with follow_link), -1 with the reason in why; and the check of an
// open folder, false with the reason in why.
int open_folder(const std::string& path, std::string& why, bool follow_link = false);
bool trusted_folder(int fd, std::string& why);

// The effective user's own folder path, made 0700 where it is absent: the descriptor, or
// -1 with the reason in why when it is not a real folder owned by the effective user. One
// of this user's that others may enter or write is made 0700 again.
int open_own_folder(const std::string& path, std::string& why);

// Waits for the process (pid > 0) with hang-up, interrupt, quit and terminate passed on
// to it while it runs; the result (and errno) of the wait. The wait first sees the
// process end without collecting it, then holds (blocks) the four signals, then
// collects it: a signal arriving up to that point is passed on to a process that still
// exists (if only as a zombie), and none is ever sent after it is collected, when its id
// may already be another process's. Afterwards the previous dispositions and the signal
// mask are put back, so a signal held meanwhile then takes the caller's own disposition.
// A pid of 0 or below (any child) is waited for without passing anything on.
long M0waitpid(long pid, int* status, int flags);

// The supervisor's wait for its work process: M0waitpid with flags 0, repeated while
// interrupted, except that once the work process has ended the four signals stay held
// for the rest of the process. The supervisor then always cleans up its session and
// ends with the work process's status, however late a stop signal comes (a scheduler's
// cancel reaches the whole process group).
long supervisor_wait(long pid, int* status);

}  // namespace ImStartup
