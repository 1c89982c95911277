/*
 * Moves bytes over descriptors, starts a detached co-process, and writes the trace file. The timed
 * movers call wait_ready before each read or write, and wait_ready takes its limit from
 * M0addeset_timeout. The M0adde entry points send sockets through the timed movers and every other
 * descriptor through the plain loops. M0copopen forks twice, so the program runs as a grandchild
 * whose process id comes back over a pipe. Tracing uses the process-wide ImProcess trace state:
 * its word gates Imtrace levels and file output, and trace_append opens the file at first use and
 * remembers a failed open.
 */
#include "imago/ImTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/HeskOwnFile.hpp"
#include "imago/ImArgFetch.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImGlobalKeys.hpp"
#include "imago/ImProcess.hpp"

namespace ImTransport {

namespace {

// Seconds waited by the timed movers when RDATIMEOUT is unset.
constexpr long kDefaultTimeout = 120;
// Cap on an Imtrace line before escaping; escaping can make the written line longer, since each
// control byte becomes four characters.
constexpr std::size_t kTraceLineChars = 512;
constexpr std::size_t kTraceNameChars = 12;

// The one trace state of the process, shared by every trace function here.
ImProcess::TraceState& trace() { return ImProcess::process_state().trace; }

// Adapts the system write to the SingleWrite pointer type that M0writen0 takes.
ssize_t plain_write(int fd, const void* buffer, std::size_t n) { return ::write(fd, buffer, n); }

// Waits until the descriptor is readable (or writable): 1, or 0 after the time-out
// (errno ETIMEDOUT), or -1. poll takes a descriptor of any number (a select set holds
// only those below FD_SETSIZE); the time-out applies to each wait.
int wait_ready(int fd, bool for_write)
{
    timeval timeout{};
    M0addeset_timeout(timeout);
    // Example: RDATIMEOUT=120 gives 120000 ms; RDATIMEOUT=2.5 parses as 2 and gives 2000 ms; a
    // non-numeric value parses as 0, so poll returns at once.
    const long long ms = static_cast<long long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
    if (timeout.tv_sec < 0) {  // as select refuses a negative time-out
        errno = EINVAL;
        return -1;
    }
    // poll takes an int of milliseconds, so very large settings are capped at INT_MAX.
    const int wait_ms = static_cast<int>(std::min<long long>(ms, INT_MAX));
    pollfd p{};
    p.fd = fd;
    p.events = for_write ? POLLOUT : POLLIN;
    for (;;) {
        const int r = ::poll(&p, 1, wait_ms);
        if (r > 0) return 1;
        if (r == 0) {
            errno = ETIMEDOUT;
            return 0;
        }
        // An interrupted poll starts again with the full wait_ms, not the time left.
        if (errno != EINTR) return -1;
    }
}

// A failed fstat counts as not a socket, which sends the descriptor down the plain, untimed path.
bool is_socket(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Only spaces are removed; tabs and other trailing bytes stay.
std::string trim_right(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n));
}

// The traced text with its control bytes (below 0x20, and 0x7F) written as \xHH, so
// that a text from a client can neither forge a trace line nor send terminal codes.
std::string trace_escaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Example: a line feed becomes the four characters \x0A, and a tab becomes \x09.
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Appends bytes to the trace file, opening it at the first use.
void trace_append(std::string_view bytes)
{
    ImProcess::TraceState& t = trace();
    if (t.fd < 0 && !t.open_failed) {
        // A trace is added to where it is the process's own regular file, and made
        // (exclusively, 0644 less the umask) where it is missing. Never through a link,
        // nor into another user's file: tracing is then dropped, said once on standard
        // error, as for any file that cannot be opened.
        std::string why;
        t.fd = hesk::ownfile::open_own(
            "trce", {.flags = O_APPEND | O_NOCTTY | O_CLOEXEC, .create_mode = 0644}, why);
        if (t.fd < 0) {
            t.open_failed = true;
            const std::string line = "Trace file trce not written: " + why + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
        }
    }
    // The write result is ignored, so a failed trace write is dropped and the next one is still
    // tried.
    if (t.fd >= 0) M0writen(t.fd, bytes.data(), bytes.size());
}

}  // namespace

// Repeats single writes until all n bytes are gone. A return of 0 or an error other than EINTR is
// returned as it is, not the count already written.
ssize_t M0writen0(int fd, const void* buffer, std::size_t n, SingleWrite writer)
{
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = writer(fd, p + done, n - done);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(n);
}

ssize_t M0writen(int fd, const void* buffer, std::size_t n) { return M0writen0(fd, buffer, n, plain_write); }

ssize_t M0writep(int fd, const void* buffer, std::size_t n)
{
    // SIGPIPE is ignored only around this one write and the previous action is then restored, so a
    // closed reader shows as -1 with EPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous);
    const ssize_t r = ::write(fd, buffer, n);
    // errno is saved because the second sigaction call could change it.
    const int saved = errno;
    ::sigaction(SIGPIPE, &previous, nullptr);
    errno = saved;
    return r;
}

ssize_t M0writepn(int fd, const void* buffer, std::size_t n) { return M0writen0(fd, buffer, n, M0writep); }

ssize_t M0writept(int fd, const void* buffer, std::size_t n)
{
    // A time-out or poll failure gives -1; on a time-out errno stays ETIMEDOUT from wait_ready.
    if (wait_ready(fd, true) <= 0) return -1;
    return M0writep(fd, buffer, n);
}

ssize_t M0writeptn(int fd, const void* buffer, std::size_t n)
{
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = M0writept(fd, p + done, n - done);
        // Stops at the first time-out and returns the bytes written so far, with errno ETIMEDOUT,
        // so the caller can tell a partial write from a full one.
        if (r == 0 || (r < 0 && errno == ETIMEDOUT)) {
            errno = ETIMEDOUT;
            return static_cast<ssize_t>(done);
        }
        if (r < 0) {
            // EAGAIN can come from a non-blocking socket even after poll reported it writable, so
            // the loop polls again.
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        done += static_cast<std::size_t>(r);
    }
    // Success clears errno, so errno 0 marks a full write.
    errno = 0;
    return static_cast<ssize_t>(n);
}

ssize_t M0readt(int fd, void* buffer, std::size_t n)
{
    // The read starts only after poll reports data or end of file.
    if (wait_ready(fd, false) <= 0) return -1;
    return ::read(fd, buffer, n);
}

ssize_t M0readtn(int fd, void* buffer, std::size_t n)
{
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = M0readt(fd, p + done, n - done);
        if (r < 0) {
            // On a time-out, errno ETIMEDOUT comes with the count read so far.
            if (errno == ETIMEDOUT) return static_cast<ssize_t>(done);
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        // End of file before n bytes returns the short count with errno 0.
        if (r == 0) {
            errno = 0;
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(n);
}

// Untimed: blocks until n bytes arrive or end of file, and returns the count actually read.
ssize_t M0readn(int fd, void* buffer, std::size_t n)
{
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

int M0set_nonblock(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // A descriptor that is already non-blocking needs no second fcntl.
    if ((flags & O_NONBLOCK) != 0) return 0;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

ssize_t M0addewrite(int fd, const void* buffer, std::size_t n)
{
    if (is_socket(fd)) {
        // Any failure to set non-blocking mode is ignored; the timed path runs anyway.
        M0set_nonblock(fd);
        return M0writeptn(fd, buffer, n);
    }
    return M0writepn(fd, buffer, n);
}

ssize_t M0adderead(int fd, void* buffer, std::size_t n)
{
    if (is_socket(fd)) {
        M0set_nonblock(fd);
        return M0readtn(fd, buffer, n);
    }
    return M0readn(fd, buffer, n);
}

// A negative count gives -1 without any write.
ssize_t m0addewrite_(const int& fd, const void* buffer, const std::int32_t& n)
{
    return n < 0 ? -1 : M0addewrite(fd, buffer, static_cast<std::size_t>(n));
}

ssize_t m0adderead_(const int& fd, void* buffer, const std::int32_t& n)
{
    return n < 0 ? -1 : M0adderead(fd, buffer, static_cast<std::size_t>(n));
}

int m0addeclose(const int& fd) { return ::close(fd); }

void M0addeset_timeout(timeval& timeout)
{
    const char* value = std::getenv("RDATIMEOUT");
    timeout.tv_sec = value != nullptr ? std::atol(value) : kDefaultTimeout;
    timeout.tv_usec = 0;
}

// One write call, so it may move fewer than n bytes.
ssize_t m0syswrite(const int& fd, const void* buffer, const std::int32_t& n)
{
    return n < 0 ? -1 : ::write(fd, buffer, static_cast<std::size_t>(n));
}

std::int32_t M0swbyt4(void* buffer, std::int32_t n)
{
    if (buffer == nullptr) return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // The caller must supply at least 4 * n bytes; n of 0 or below leaves the buffer untouched and
    // gives 0.
    for (std::int32_t i = 0; i < n; ++i) std::reverse(bytes + 4 * i, bytes + 4 * i + 4);
    return 0;
}

std::optional<std::vector<std::string>> M0fsvalloc(std::span<const char> fields, std::int32_t count,
                                                   std::int32_t width)
{
    // The product is taken in size_t, so count * width cannot overflow int32. Example: count 2,
    // width 4 needs 8 bytes, and "ls  -l  " gives {"ls", "-l"}.
    if (count < 0 || width < 0 ||
        static_cast<std::size_t>(count) * static_cast<std::size_t>(width) > fields.size())
        return std::nullopt;
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string_view f(fields.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width),
                                 static_cast<std::size_t>(width));
        out.push_back(trim_right(f));
    }
    return out;
}

long M0copopen(const std::vector<std::string>& argv, int* fds)
{
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<std::string> words = argv;
    std::vector<char*> vec;
    for (std::string& w : words) vec.push_back(w.data());
    vec.push_back(nullptr);
    int status[2] = {-1, -1};
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    const auto close_all = [&] {
        for (int fd : {status[0], status[1], to_child[0], to_child[1], from_child[0], from_child[1]})
            if (fd >= 0) ::close(fd);
    };
    // The status pipe carries the grandchild id. Its close-on-exec flag closes the pipe in the
    // program once exec succeeds.
    if (::pipe2(status, O_CLOEXEC) != 0) return -1;
    if (fds != nullptr && (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)) {
        close_all();
        return -1;
    }
    const pid_t first = ::fork();
    if (first < 0) {
        close_all();
        return -1;
    }
    if (first == 0) {
        // The first child only forks and exits. The parent reaps it, so the grandchild is
        // reparented and never becomes this process's child.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (fds != nullptr) {
                // Onto standard input and output; a descriptor already there loses its
                // close-on-exec flag instead.
                if (to_child[0] != 0) ::dup2(to_child[0], 0);
                else ::fcntl(0, F_SETFD, 0);
                if (from_child[1] != 1) ::dup2(from_child[1], 1);
                else ::fcntl(1, F_SETFD, 0);
            }
            ::execvp(vec[0], vec.data());
            ::_exit(0);
        }
        const std::int32_t id = grandchild;
        // When the grandchild fork fails nothing is written, and the parent reads end of file and
        // returns -1.
        if (grandchild > 0) (void)!::write(status[1], &id, sizeof id);
        ::_exit(0);
    }
    ::close(status[1]);
    // The parent must close its write end, or the read below would never see end of file when the
    // first child writes nothing.
    status[1] = -1;
    if (fds != nullptr) {
        ::close(to_child[0]);
        ::close(from_child[1]);
        // The parent keeps only its own pipe ends, so the co-process sees end of file on its input
        // once the caller closes fds[1].
        to_child[0] = from_child[1] = -1;
    }
    std::int32_t id = -1;
    const ssize_t got = M0readn(status[0], &id, sizeof id);
    int wstatus = 0;
    // Reaps the first child, retrying when a signal interrupts the wait.
    while (::waitpid(first, &wstatus, 0) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    status[0] = -1;
    if (got < static_cast<ssize_t>(sizeof id)) {
        close_all();
        return -1;
    }
    if (fds != nullptr) {
        fds[0] = from_child[0];
        fds[1] = to_child[1];
    }
    return id;
}

std::int32_t m0copopen_(std::span<const char> words, const std::int32_t& count, std::int32_t width, int& read_fd,
                        int& write_fd)
{
    const std::optional<std::vector<std::string>> argv = M0fsvalloc(words, count, width);
    // An empty field list or a first word that canexec rejects gives -1 before any fork.
    if (!argv || argv->empty() || ImGlobalKeys::canexec((*argv)[0]) == 0) return -1;
    int fds[2] = {-1, -1};
    if (M0copopen(*argv, fds) < 0) return -1;
    read_fd = fds[0];
    // read_fd and write_fd are set only on success.
    write_fd = fds[1];
    return 0;
}

// The word serves both as Imtrace's level mask and as the on switch for M0sxtrce. M0sxSetTraceOn
// stores 1, which enables level 1 only.
void M0SetTraceFlag(std::int32_t value) { trace().word = value; }
void m0settraceflag_(const std::int32_t& value) { M0SetTraceFlag(value); }
void M0sxSetTraceOn() { trace().word = 1; }
void M0sxSetTraceOff() { trace().word = 0; }
void m0sxsettraceon_() { M0sxSetTraceOn(); }
void m0sxsettraceoff_() { M0sxSetTraceOff(); }

void Imtrace(std::int32_t level, std::string_view name, std::string_view text)
{
    if (level < 1 || level > 31) return;
    // Level n needs bit n - 1; for example, level 3 is traced only when the word has bit value 4
    // set.
    if ((static_cast<std::uint32_t>(trace().word) & (1u << (level - 1))) == 0) return;
    std::string trimmed = trim_right(name);
    if (trimmed.size() > kTraceNameChars) trimmed.resize(kTraceNameChars);
    char head[32];
    // Example: level 5 with name "IO" gives the line head "IO   5:".
    std::snprintf(head, sizeof head, " %3d:", static_cast<int>(level));
    std::string line = trimmed + head + std::string(text);
    if (line.size() > kTraceLineChars) line.resize(kTraceLineChars);
    // M0sxtrce then trims trailing blanks from the whole line and adds CR LF after the escaping.
    M0sxtrce(line);
}

void imtrace_(const std::int32_t& level, std::string_view name, std::string_view text)
{
    Imtrace(level, name, trim_right(text));
}

std::int32_t M0sxtrce(std::string_view text)
{
    const std::string trimmed = trim_right(text);
    // An all-blank text writes nothing and gives -1, whether or not tracing is on.
    if (trimmed.empty()) return -1;
    if (trace().word != 0) trace_append(trace_escaped(trimmed) + "\r\n");
    // The trimmed length is returned even when the trace word is 0 and nothing was written.
    return static_cast<std::int32_t>(trimmed.size());
}

std::int32_t m0sxtrce_(std::string_view text) { return M0sxtrce(text); }

void M0addetrce(std::string_view text)
{
    // Keeps errno so that tracing between a failing call and its errno check does not change the
    // reported reason.
    const int saved = errno;
    trace_append(trace_escaped(text));
    errno = saved;
}

void m0addetrce_(std::string_view text) { M0addetrce(text); }

std::int32_t M0IsTraceSet(std::string_view request)
{
    const std::int32_t handle = ImCmdParse::parse_text(request);
    // An unparsable request returns 0 with the trace word left as it was.
    if (handle < 0) return 0;
    std::int32_t value = 0;
    if (ImArgFetch::Imargint(handle, "TRACE", 1, 0, INT_MIN, INT_MAX, &value) < 0) value = 0;
    ImCmdModel::Imargfree(handle);
    const char* env = std::getenv("IMTRACE");
    // Only the exact strings "1" and "0" override the keyword; any other IMTRACE value is ignored.
    if (env != nullptr && std::strcmp(env, "1") == 0) value = 1;
    if (env != nullptr && std::strcmp(env, "0") == 0) value = 0;
    trace().word = value;
    return value;
}

std::int32_t m0istraceset_(std::string_view request) { return M0IsTraceSet(trim_right(request)); }

std::int32_t m0tracearg(std::span<char> out)
{
    std::int32_t value = 0;
    if (ImArgFetch::Imcmdint("TRA.CE", 1, "m0tracearg", 0, INT_MIN, INT_MAX, &value) < 0) return -1;
    const std::string text = "TRACE=" + std::to_string(value);
    // A text longer than out returns -2 with out untouched.
    if (text.size() > out.size()) return -2;
    // Example: value 3 into a 10-byte field gives "TRACE=3" followed by three blanks.
    std::fill(out.begin(), out.end(), ' ');
    std::copy(text.begin(), text.end(), out.begin());
    return 0;
}

}  // namespace ImTransport
