#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

// The sanitizers' hook run before a report ends the process; libFuzzer sets it to save the
// input as a finding. Absent (null) in a build without sanitizers.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace HeskNetCDFProbe {
namespace {

// The child's one exit status of its own: its verdict (the library's status) is then in
// the pipe. Any other end is a fault.
constexpr int kVerdictExit = 91;

// How the file is opened in the child.
struct Source {
    const std::string& Name;
    std::span<const std::uint8_t> Bytes;  // the file in memory; empty: open Name
    bool InMemory = false;
};

bool classic_magic(std::span<const std::uint8_t> head)
{
    return head.size() >= 4 && head[0] == 'C' && head[1] == 'D' && head[2] == 'F' &&
           (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

// The library's status for the first step of opening and walking the file that fails.
int open_and_walk(const Source& source)
{
    int id = -1;
    int st = source.InMemory
                 ? nc_open_mem(source.Name.c_str(), NC_NOWRITE, source.Bytes.size(),
                               const_cast<std::uint8_t*>(source.Bytes.data()), &id)
                 : nc_open(source.Name.c_str(), NC_NOWRITE, &id);
    if (st != NC_NOERR) return st;
    char name[NC_MAX_NAME + 1];
    const auto walk_attributes = [&](int varid, int natts) {
        for (int a = 0; a < natts; ++a) {
            nc_type type = NC_NAT;
            std::size_t len = 0;
            if ((st = nc_inq_attname(id, varid, a, name)) != NC_NOERR) return st;
            if ((st = nc_inq_att(id, varid, name, &type, &len)) != NC_NOERR) return st;
        }
        return NC_NOERR;
    };
    int nvars = 0, ngatts = 0;
    if ((st = nc_inq_nvars(id, &nvars)) != NC_NOERR) return st;
    for (int v = 0; v < nvars; ++v) {
        nc_type type = NC_NAT;
        int ndims = 0, natts = 0, no_fill = 0;
        std::array<int, NC_MAX_VAR_DIMS> dimids{};
        if ((st = nc_inq_var(id, v, name, &type, &ndims, dimids.data(), &natts)) != NC_NOERR) return st;
        // The fill value of an atomic type but a string fits in 8 bytes; a string's or a
        // user type's is not copied (a string's would have to be freed).
        alignas(8) std::array<unsigned char, 8> fill{};
        const bool number = type >= NC_BYTE && type <= NC_UINT64;
        if ((st = nc_inq_var_fill(id, v, &no_fill, number ? fill.data() : nullptr)) != NC_NOERR) return st;
        if ((st = walk_attributes(v, natts)) != NC_NOERR) return st;
    }
    if ((st = nc_inq_natts(id, &ngatts)) != NC_NOERR) return st;
    return walk_attributes(NC_GLOBAL, ngatts);
}

// The child: bound its life, open and walk the file, write the status and end.
[[noreturn]] void child(const Source& source, pid_t parent, int out)
{
    // A crash is reported by the sanitizer and ends this process, not the fuzzer's
    // run: its death callback and its handlers of the signals it takes for crashes go.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    for (const int sig : {SIGABRT, SIGILL, SIGTRAP, SIGALRM, SIGXFSZ}) std::signal(sig, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kVerdictExit + 1);
    ::alarm(kTimeLimitSeconds + 1);
    const int status = open_and_walk(source);
    const bool sent = ::write(out, &status, sizeof status) == static_cast<ssize_t>(sizeof status);
    ::_exit(sent ? kVerdictExit : kVerdictExit + 1);
}

std::string signal_text(int sig)
{
    const char* text = ::strsignal(sig);
    return "signal " + std::to_string(sig) + (text != nullptr ? std::string(" (") + text + ")" : std::string());
}

std::string limit_fault(const std::string& name)
{
    return "the netCDF library did not finish opening " + name + " within " + std::to_string(kTimeLimitSeconds) +
           " s (the process opening it first was stopped)";
}

// Wait for the child's verdict until the time limit, killing the child at the limit.
Verdict await(pid_t pid, int in, const std::string& name)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    int status = 0;
    std::size_t got = 0;
    bool timed_out = false, ended = false;
    // The pipe becomes readable when the child writes its verdict or ends (the write end
    // closes with it), whichever comes first.
    while (got < sizeof status) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{in, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;  // the deadline is checked above
        if (r < 0) break;
        const ssize_t n = ::read(in, reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A child still running without a verdict (out of time, or the pipe failed) is ended.
    if (timed_out || (got < sizeof status && !ended)) ::kill(pid, SIGKILL);
    int wstatus = 0;
    pid_t r = -1;
    do {
        r = ::waitpid(pid, &wstatus, 0);
    } while (r < 0 && errno == EINTR);

    const bool verdict = got == sizeof status && (r < 0 || (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kVerdictExit));
    if (verdict) return {status, {}};
    if (timed_out || (r == pid && WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM)) return {0, limit_fault(name)};
    if (r == pid && WIFSIGNALED(wstatus))
        return {0, "the netCDF library crashed opening " + name + " (the process opening it first ended by " +
                       signal_text(WTERMSIG(wstatus)) + ")"};
    if (r == pid && WIFEXITED(wstatus))
        return {0, "the netCDF library failed opening " + name + " (the process opening it first ended with exit status " +
                       std::to_string(WEXITSTATUS(wstatus)) + ")"};
    return {0, "the netCDF library failed opening " + name + " (the process opening it first ended without a verdict)"};
}

Verdict probe(const Source& source)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        HeskErrorHandler::hesk_warning(true, "Cannot start a process to open " + source.Name + " first (" +
                                                 std::strerror(errno) + "); opening it directly");
        return {};
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        child(source, parent, fds[1]);
    }
    const int fork_error = errno;
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        HeskErrorHandler::hesk_warning(true, "Cannot start a process to open " + source.Name + " first (" +
                                                 std::strerror(fork_error) + "); opening it directly");
        return {};
    }
    Verdict v = await(pid, fds[0], source.Name);
    ::close(fds[0]);
    return v;
}

// What names one version of a file: a file rewritten changes at least one of these.
struct FileKey {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::pair<std::time_t, long> Modified{}, Changed{};

    bool operator==(const FileKey&) const = default;
};

// The verdicts of the files probed so far in this process.
std::vector<std::pair<FileKey, Verdict>>& remembered()
{
    static std::vector<std::pair<FileKey, Verdict>> verdicts;
    return verdicts;
}

}  // namespace

Verdict file_verdict(const std::string& Path)
{
    if (std::string fault = HeskNetCDFHeader::file_header_fault(Path); !fault.empty()) return {0, std::move(fault)};
    struct stat st {};
    const bool known = ::stat(Path.c_str(), &st) == 0;
    if (known) {
        // A classic file needs no child: its header was checked above.
        std::array<std::uint8_t, 4> head{};
        const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t n = ::read(fd, head.data(), head.size());
            ::close(fd);
            if (n == static_cast<ssize_t>(head.size()) && classic_magic(head)) return {};
        }
    }
    FileKey key;
    if (known) {
        key = {Path, st.st_dev, st.st_ino, st.st_size, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
               {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
        for (const auto& [k, v] : remembered())
            if (k == key) return v;
    }
    const std::time_t opened = std::time(nullptr);
    Verdict v = probe({Path, {}, false});
    // A file modified within the last two seconds might be rewritten with the same times.
    if (known && st.st_mtim.tv_sec < opened - 2) remembered().emplace_back(std::move(key), v);
    return v;
}

Verdict memory_verdict(std::span<const std::uint8_t> Bytes, const std::string& Name)
{
    if (std::string fault = HeskNetCDFHeader::header_fault(Bytes, Name); !fault.empty()) return {0, std::move(fault)};
    if (classic_magic(Bytes)) return {};
    return probe({Name, Bytes, true});
}

}  // namespace HeskNetCDFProbe
