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

// Waits for the process with hang-up, interrupt, quit and terminate passed on to it
// while waiting; the previous dispositions are put back. The result (and errno) of
// the wait.
long M0waitpid(long pid, int* status, int flags);

}  // namespace ImStartup
