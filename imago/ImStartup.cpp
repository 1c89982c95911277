#include "imago/ImStartup.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "common/HeskStop.hpp"
#include "imago/ImProcess.hpp"

namespace ImStartup {

namespace {

constexpr std::array<int, 4> kPassedSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

ImProcess::StartupState& startup() { return ImProcess::process_state().startup; }

// Sends the signal on to the process being waited for.
void pass_on(int signal)
{
    const long target = startup().signal_target;
    if (target <= 0 || ::kill(static_cast<pid_t>(target), signal) != 0) std::abort();
}

}  // namespace

void Imcodeset(std::int32_t code) { ImProcess::process_state().startup.return_code = code; }

std::int32_t Imcodeget() { return ImProcess::process_state().startup.return_code; }

void imcodeset_(const std::int32_t& code) { Imcodeset(code); }

std::int32_t imcodeget_() { return Imcodeget(); }

void m0exit(const std::int32_t& status) { hesk::stop_run(status); }

std::string M0prefixRootPath(std::string_view path)
{
    std::string full = ImProcess::process_state().startup.root_prefix;
    full += path;
    return full;
}

void set_root_prefix(std::string_view prefix) { ImProcess::process_state().startup.root_prefix = prefix; }

long M0waitpid(long pid, int* status, int flags)
{
    ImProcess::StartupState& s = startup();
    const long previous_target = s.signal_target;
    s.signal_target = pid;
    std::array<struct sigaction, kPassedSignals.size()> previous{};
    struct sigaction act {};
    act.sa_handler = pass_on;
    act.sa_flags = SA_RESTART;
    ::sigemptyset(&act.sa_mask);
    for (std::size_t i = 0; i < kPassedSignals.size(); ++i) ::sigaction(kPassedSignals[i], &act, &previous[i]);
    const long r = ::waitpid(static_cast<pid_t>(pid), status, flags);
    const int saved_errno = errno;
    for (std::size_t i = 0; i < kPassedSignals.size(); ++i) ::sigaction(kPassedSignals[i], &previous[i], nullptr);
    s.signal_target = previous_target;
    errno = saved_errno;
    return r;
}

}  // namespace ImStartup
