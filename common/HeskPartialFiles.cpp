#include "common/HeskPartialFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hesk::partial {

namespace {

// A slot is free, being filled (never read by the handler) or holds a name.
enum : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

// The names a stop signal removes: process-wide, since the handler has no other way to
// reach them.
Slot slots[kSlots];

constexpr int kStopSignals[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct StopText {
    int sig;
    const char* name;
    std::string_view line;  // its length known here: the handler calls nothing to find it
};
constexpr StopText kStopTexts[4] = {
    {SIGHUP, "SIGHUP", "run stopped by signal SIGHUP\n"},
    {SIGINT, "SIGINT", "run stopped by signal SIGINT\n"},
    {SIGQUIT, "SIGQUIT", "run stopped by signal SIGQUIT\n"},
    {SIGTERM, "SIGTERM", "run stopped by signal SIGTERM\n"},
};

// Remove the recorded names, say why the run ends, then the signal's default action
// (the signal stays blocked until the handler returns, so the raise takes effect then).
extern "C" void on_stop_signal(int sig)
{
    const int saved = errno;
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == kHeld) ::unlink(s.path);
    for (const StopText& t : kStopTexts) {
        if (t.sig != sig) continue;
        (void)!::write(STDOUT_FILENO, t.line.data(), t.line.size());
        (void)!::write(STDERR_FILENO, t.line.data(), t.line.size());
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int record(std::string_view path) noexcept
{
    if (path.empty() || path.size() >= kPathBytes || path.find('\0') != std::string_view::npos) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].path, path.data(), path.size());
        slots[i].path[path.size()] = '\0';
        slots[i].state.store(kHeld, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void forget(int token) noexcept
{
    if (token < 0 || token >= static_cast<int>(kSlots)) return;
    slots[static_cast<std::size_t>(token)].state.store(kFree, std::memory_order_release);
}

std::vector<std::string> recorded()
{
    std::vector<std::string> names;
    for (const Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == kHeld) names.emplace_back(s.path);
    return names;
}

Recorded& Recorded::operator=(Recorded&& other) noexcept
{
    if (this != &other) {
        forget(token_);
        token_ = other.token_;
        other.token_ = -1;
    }
    return *this;
}

void Recorded::reset(std::string_view path) noexcept
{
    forget(token_);
    token_ = path.empty() ? -1 : record(path);
}

const char* stop_signal_name(int sig) noexcept
{
    for (const StopText& t : kStopTexts)
        if (t.sig == sig) return t.name;
    return nullptr;
}

StopSignals::StopSignals()
{
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    ::sigemptyset(&act.sa_mask);
    for (const int sig : kStopSignals) ::sigaddset(&act.sa_mask, sig);  // one handler at a time
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
        // A signal the caller chose to ignore (a run started immune to hang-ups) stays ignored.
        if ((previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kStopSignals[i], &act, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
}

std::string temporary_name(std::string_view final_path, std::string_view tag)
{
    std::string name(final_path);
    name += ".tmp";
    name += std::to_string(::getpid());
    name += '_';
    name += tag;
    return name;
}

std::optional<long> temporary_owner(std::string_view file_name)
{
    const std::size_t slash = file_name.rfind('/');
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const std::size_t at = file_name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = file_name.substr(at + 4);
    long pid = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        if (pid > (LONG_MAX - 9) / 10) return std::nullopt;
        pid = pid * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits == 0 || pid <= 0 || digits >= rest.size() || rest[digits] != '_') return std::nullopt;
    rest.remove_prefix(digits + 1);
    if (rest.empty()) return std::nullopt;
    for (const char c : rest)
        if (!is_alnum(c)) return std::nullopt;
    return pid;
}

bool process_running(long pid)
{
    if (pid <= 0 || pid > INT_MAX) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    // A process that has ended but not been collected still answers: its state says so.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::vector<std::string> remove_orphaned_temporaries(const std::string& dir)
{
    std::vector<std::string> removed;
    const std::string base = dir.empty() ? std::string(".") : dir;
    const std::string prefix = base.back() == '/' ? base : base + "/";
    DIR* d = ::opendir(base.c_str());
    if (d == nullptr) return removed;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    const long self = static_cast<long>(::getpid());
    for (const std::string& name : names) {
        const std::optional<long> owner = temporary_owner(name);
        if (!owner || *owner == self || process_running(*owner)) continue;
        const std::string path = prefix + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

}  // namespace hesk::partial
