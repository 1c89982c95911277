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
