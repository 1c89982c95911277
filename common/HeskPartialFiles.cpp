#include "common/HeskPartialFiles.hpp"

#include "common/HeskAppendOpen.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hesk::partial {

namespace {

// A slot is free, being filled (never read by the handler) or holds a name.
enum : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;       // the folder's descriptor, or -1: path as it stands
    std::size_t last = 0;  // where the name in folder starts within path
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
        if (s.state.load(std::memory_order_acquire) == kHeld) {
            if (s.folder >= 0)
                ::unlinkat(s.folder, s.path + s.last, 0);
            else
                ::unlink(s.path);
        }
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

int record(std::string_view path, int folder) noexcept
{
    if (path.empty() || path.size() >= kPathBytes || path.find('\0') != std::string_view::npos) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].path, path.data(), path.size());
        slots[i].path[path.size()] = '\0';
        slots[i].folder = folder;
        const std::size_t slash = path.rfind('/');
        slots[i].last = folder >= 0 && slash != std::string_view::npos ? slash + 1 : 0;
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

void Recorded::reset(std::string_view path, int folder) noexcept
{
    forget(token_);
    token_ = path.empty() ? -1 : record(path, folder);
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

void hold_stop_signals() noexcept
{
    sigset_t held;
    ::sigemptyset(&held);
    for (const int sig : kStopSignals) ::sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

std::string host_label()
{
    char buf[256] = {};
    std::string label;
    if (::gethostname(buf, sizeof buf - 1) == 0) label = buf;
    for (char& c : label)
        if (!is_alnum(c) && c != '-') c = '-';
    return label.empty() ? std::string("unknown") : label;
}

std::uint64_t namespace_inode(const char* kind)
{
    struct stat st {};
    if (kind == nullptr || ::stat((std::string("/proc/self/ns/") + kind).c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

std::string random_part()
{
    std::uint8_t bytes[kRandomDigits / 2] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof bytes) {
        // No random source (a kernel without the call): a name others cannot know as
        // well in advance, from the clock's nanoseconds and an address of this run.
        // The create stays exclusive, so a name foreseen can stop a run, never redirect it.
        timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        std::uint64_t v = static_cast<std::uint64_t>(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(ts.tv_sec) ^ reinterpret_cast<std::uintptr_t>(&ts);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(v);
            v = (v >> 8) | (v << 56);
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string part;
    for (const std::uint8_t b : bytes) {
        part += kHex[b >> 4];
        part += kHex[b & 0xF];
    }
    return part;
}

std::string temporary_name(std::string_view final_path, std::string_view tag)
{
    std::string name(final_path);
    name += ".tmp";
    name += host_label();
    name += '.';
    name += std::to_string(namespace_inode("pid"));
    name += '.';
    name += std::to_string(::getpid());
    name += '_';
    name += tag;
    return name;
}

bool create_under_temporary_name(std::string_view final_path, std::string& temp, Recorded& recorded,
                                 const std::function<Create(const std::string& temp)>& create,
                                 const RandomSource& random, int folder)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        temp = temporary_name(final_path, random ? random() : random_part());
        recorded.reset(temp, folder);  // before the file exists
        const Create made = create(temp);
        if (made == Create::Made) return true;
        recorded.reset();
        if (made == Create::Failed) break;
    }
    return false;
}

namespace {

// A decimal number at the front of text, at most max; the digits taken from text.
std::optional<std::uint64_t> take_number(std::string_view& text, std::uint64_t max)
{
    std::uint64_t v = 0;
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        const auto d = static_cast<std::uint64_t>(text[n] - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
        ++n;
    }
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return v;
}

// The tags this program gives: a random part (kRandomDigits lowercase hexadecimal
// digits), and those of the earlier form: "nc" (the netCDF product) and the attempt
// numbers 0 to 99 of the binary writers, without leading zeros.
bool is_own_tag(std::string_view tag)
{
    if (tag.size() == kRandomDigits) {
        for (const char c : tag)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        return true;
    }
    if (tag == "nc") return true;
    if (tag.empty() || tag.size() > 2) return false;
    for (const char c : tag)
        if (c < '0' || c > '9') return false;
    return tag.size() == 1 || tag[0] != '0';
}

}  // namespace

std::optional<TemporaryOwner> temporary_owner(std::string_view file_name)
{
    const std::size_t slash = file_name.rfind('/');
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const std::size_t at = file_name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = file_name.substr(at + 4);
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    TemporaryOwner owner;
    owner.host = std::string(rest.substr(0, dot));
    for (const char c : owner.host)
        if (!is_alnum(c) && c != '-') return std::nullopt;
    rest.remove_prefix(dot + 1);
    const auto ns = take_number(rest, UINT64_MAX);
    if (!ns || rest.empty() || rest.front() != '.') return std::nullopt;
    rest.remove_prefix(1);
    const auto pid = take_number(rest, static_cast<std::uint64_t>(LONG_MAX));
    if (!pid || *pid == 0 || rest.empty() || rest.front() != '_') return std::nullopt;
    rest.remove_prefix(1);
    if (!is_own_tag(rest)) return std::nullopt;
    owner.pid_namespace = *ns;
    owner.pid = static_cast<long>(*pid);
    owner.tag = std::string(rest);
    return owner;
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
    const std::string base = dir.empty() ? std::string(".") : dir;
    hesk::bin::OwnedFd folder;
    std::string why;
    if (hesk::bin::open_folder_walked(base, folder, why) != 0) return {};
    return remove_orphaned_temporaries(folder.get(), base);
}

std::vector<std::string> remove_orphaned_temporaries(int dfd, const std::string& dir)
{
    std::vector<std::string> removed;
    const std::string base = dir.empty() ? std::string(".") : dir;
    const std::string prefix = base.back() == '/' ? base : base + "/";
    if (dfd < 0) return removed;
    const int lfd = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = lfd >= 0 ? ::fdopendir(lfd) : nullptr;
    if (d == nullptr) {
        if (lfd >= 0) ::close(lfd);
        return removed;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    const long self = static_cast<long>(::getpid());
    const std::string host = host_label();
    const std::uint64_t pid_namespace = namespace_inode("pid");
    // Without the process file system the namespace cannot be read (0): a writer of
    // another sandbox without it on this host, alive, would carry the same 0, and its
    // process id means nothing here. Nothing is removed then.
    if (pid_namespace == 0) return removed;
    for (const std::string& name : names) {
        const std::optional<TemporaryOwner> owner = temporary_owner(name);
        // A writer elsewhere cannot be seen from here: alive or not, its files stay.
        if (!owner || owner->host != host || owner->pid_namespace != pid_namespace) continue;
        if (owner->pid == self || process_running(owner->pid)) continue;
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dfd, name.c_str(), 0) == 0) removed.push_back(prefix + name);
    }
    return removed;
}

}  // namespace hesk::partial
