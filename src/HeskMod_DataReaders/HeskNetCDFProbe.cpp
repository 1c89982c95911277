#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>
#include <vector>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskProcFd.hpp"

#include "HeskMod_DataReaders/HeskChunkCheck.hpp"
#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

// The sanitizers' hook run before a report ends the process; libFuzzer sets it to save the
// input as a finding. Absent (null) in a build without sanitizers.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace HeskNetCDFProbe {
namespace {

// The child's one exit status of its own: its verdict is then in the pipe. Any other end
// is a fault.
constexpr int kVerdictExit = 91;

// The records in the pipe, each led by its tag byte: the steps the child has reached
// (kStepTag, then the count of the file's chunk records, 8 bytes in host order, or
// kNotCounted when the chunk check has begun but not yet counted them), then its verdict
// (kVerdictTag, then the library's status and the length of the fault text, 4 bytes
// each in host order, then the text).
constexpr char kStepTag = 'S';
constexpr char kVerdictTag = 'V';
constexpr std::size_t kStepBytes = 1 + 8;
constexpr std::size_t kVerdictHead = 1 + 8;
constexpr std::uint64_t kNotCounted = UINT64_MAX;
// The longest fault text the child sends (it names the file, a variable and a chunk).
constexpr std::uint32_t kMaxFaultBytes = 16384;

// The stop signals: held in the parent from before the fork until the child has given
// them their default action.
constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The parent waits in steps of a second; only a step it waited in full counts towards
// the backstop.
constexpr int kStepMilliseconds = 1000;
constexpr int kBackstopSteps = kBackstopMinutes * 60 * 1000 / kStepMilliseconds;

// The test hook (set_child_hook): a test's pause or fault in the child, and where it is
// called; no function in a run.
struct HookAt {
    ChildHook Hook = nullptr;
    HookPoint At = HookPoint::BeforeOpen;
};
HookAt child_hook;

// The test hook of open_checked (set_checked_hook); none in a run.
CheckedHook checked_hook = nullptr;

void call_hook(HookPoint at)
{
    if (child_hook.Hook != nullptr && child_hook.At == at) child_hook.Hook();
}

// How the file is opened in the child.
struct Source {
    const std::string& Name;              // the file, as the messages name it
    std::span<const std::uint8_t> Bytes;  // the file in memory
    bool InMemory = false;
    // Where the file is not in memory: its descriptor, which the chunk check reads, and
    // the name the library opens (the descriptor's name, or Name without /proc).
    int Fd = -1;
    std::string LibraryName;
};

bool classic_magic(std::span<const std::uint8_t> head)
{
    return head.size() >= 4 && head[0] == 'C' && head[1] == 'D' && head[2] == 'F' &&
           (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

// The library's status for the first step of opening, walking and closing the file that
// fails; format receives the file's format once it is open.
int open_walk_close(const Source& source, int& format)
{
    int id = -1;
    int st = source.InMemory
                 ? nc_open_mem(source.Name.c_str(), NC_NOWRITE, source.Bytes.size(),
                               const_cast<std::uint8_t*>(source.Bytes.data()), &id)
                 : nc_open(source.LibraryName.c_str(), NC_NOWRITE, &id);
    if (st != NC_NOERR) return st;
    if ((st = nc_inq_format(id, &format)) != NC_NOERR) return st;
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
    if ((st = walk_attributes(NC_GLOBAL, ngatts)) != NC_NOERR) return st;
    return nc_close(id);
}

// Write all of text to fd; false when it cannot.
bool write_all(int fd, const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Tell the parent that the chunk check has begun, with the count of the file's chunk
// records once it is known: a crash or the time limit from here on is the check's. A
// failed write is seen again when the verdict is written.
void send_step(int out, std::uint64_t records)
{
    char step[kStepBytes] = {kStepTag};
    std::memcpy(step + 1, &records, 8);
    (void)write_all(out, step, sizeof step);
}

// The child's verdict: the library's status, or the first damaged chunk record of a
// netCDF-4 file it opened (the library reads a chunk by its record when a reader asks for
// values). The netCDF library has closed the file before the HDF5 library opens it; the
// steps of the check go to the parent through out.
Verdict open_and_check(const Source& source, int out)
{
    int format = 0;
    const int status = open_walk_close(source, format);
    if (status != NC_NOERR || (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC)) return {status, {}};
    send_step(out, kNotCounted);
    const HeskChunkCheck::RecordsCounted counted = [out](std::uint64_t records) {
        send_step(out, records);
        call_hook(HookPoint::BeforeChunkWalk);
    };
    return {NC_NOERR, source.InMemory ? HeskChunkCheck::memory_chunk_fault(source.Bytes, source.Name, counted)
                                      : HeskChunkCheck::fd_chunk_fault(source.Fd, source.Name, counted)};
}

// A handler the run installed for sig goes back to the default action. An ignored signal
// stays ignored, and a handler installed with SA_SIGINFO (a sanitizer's, the fuzzer's)
// stays.
void drop_own_handler(int sig)
{
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

// The child's processor-time limit, from the limit this process has: SIGXCPU at
// kTimeLimitSeconds, SIGKILL a second later (in case SIGXCPU is caught), never above the
// hard limit the process was given (ulimit -t 3: SIGKILL at 3 s).
rlimit child_time_limit()
{
    rlimit cpu{};
    if (::getrlimit(RLIMIT_CPU, &cpu) != 0) cpu = {RLIM_INFINITY, RLIM_INFINITY};
    const auto hard = static_cast<rlim_t>(kTimeLimitSeconds + 1);
    cpu.rlim_max = cpu.rlim_max == RLIM_INFINITY ? hard : std::min(cpu.rlim_max, hard);
    cpu.rlim_cur = std::min(static_cast<rlim_t>(kTimeLimitSeconds), cpu.rlim_max);
    return cpu;
}

// The seconds of processor time after which the kernel ends a child with that limit (a
// limit of 0 the kernel takes as 1 s).
std::int64_t limit_seconds(const rlimit& cpu)
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(cpu.rlim_cur));
}

// The child: give the stop signals their default action and then unblock them, bound its
// life, open and check the file, write the verdict and end. held is the signal mask the
// parent had before it held the stop signals.
[[noreturn]] void child(const Source& source, pid_t parent, int out, const sigset_t& held, const rlimit& cpu)
{
    call_hook(HookPoint::AfterFork);
    // A crash is reported by the sanitizer and ends this process, not the fuzzer's
    // run: its death callback and its handlers of the signals it takes for crashes go.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    for (const int sig : {SIGABRT, SIGILL, SIGTRAP, SIGALRM, SIGXFSZ, SIGXCPU}) std::signal(sig, SIG_DFL);
    // The run's stop handler would remove the run's temporary files and write its stop
    // line from here too, and its crash handler would turn a crash into an exit status.
    // A stop signal that came since the fork has waited, held, and now ends the child.
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE}) drop_own_handler(sig);
    ::sigprocmask(SIG_SETMASK, &held, nullptr);
    // A crash or the time limit would otherwise leave a core of the run's memory in the
    // job's directory wherever cores are allowed.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kVerdictExit + 1);
    call_hook(HookPoint::BeforeOpen);
    const Verdict v = open_and_check(source, out);
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(v.Fault.size(), kMaxFaultBytes));
    std::string message(kVerdictHead, '\0');
    message[0] = kVerdictTag;
    std::memcpy(message.data() + 1, &v.Status, 4);
    std::memcpy(message.data() + 5, &length, 4);
    message.append(v.Fault, 0, length);
    ::_exit(write_all(out, message.data(), message.size()) ? kVerdictExit : kVerdictExit + 1);
}

std::string signal_text(int sig)
{
    const char* text = ::strsignal(sig);
    return "signal " + std::to_string(sig) + (text != nullptr ? std::string(" (") + text + ")" : std::string());
}

// "SIGTERM": the signal's own name ("signal 40" for one without a name).
std::string signal_name(int sig)
{
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// The signals a fault of the process's own raises; any other came from outside.
bool crash_signal(int sig)
{
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        if (s == sig) return true;
    return false;
}

std::int64_t microseconds(const timeval& t) { return std::int64_t{t.tv_sec} * 1000000 + t.tv_usec; }

// Whether a child that used this much processor time reached its limit of seconds. The
// kernel checks the limit against the time it samples at its clock ticks, and wait4
// reports the time measured exactly, which may fall short of it: a tenth of the limit is
// allowed for that.
bool reached_limit(const rusage& use, std::int64_t seconds)
{
    const std::int64_t limit = seconds * 1000000;
    return microseconds(use.ru_utime) + microseconds(use.ru_stime) >= limit - limit / 10;
}

// A verdict, and whether it holds for the file whenever it is opened (a crash, the
// library's error) or says nothing about it (a limit, a signal from outside).
struct Judged {
    Verdict Result;
    bool Lasting = true;
};

// What the parent has received from the child so far: the last step it reported and,
// once whole, its verdict.
struct Received {
    std::string Record;                // the bytes of the record not yet whole
    bool Checking = false;             // the chunk check has begun
    std::uint64_t Records = kNotCounted;  // the chunk records it counted
    bool Whole = false;                // the verdict is in Record, whole
    bool Garbled = false;              // a record of no known kind

    // The bytes the record begun needs in all, as far as its head tells.
    std::size_t record_size() const
    {
        if (Record.empty()) return 1;
        if (Record[0] == kStepTag) return kStepBytes;
        if (Record.size() < kVerdictHead) return kVerdictHead;
        std::uint32_t length = 0;
        std::memcpy(&length, Record.data() + 5, 4);
        return kVerdictHead + std::min(length, kMaxFaultBytes);
    }
    // Take bytes read from the pipe, at most those the record begun still needs.
    void take(const char* bytes, std::size_t n)
    {
        Record.append(bytes, n);
        if (Record[0] != kStepTag && Record[0] != kVerdictTag) {
            Garbled = true;
            return;
        }
        if (Record.size() < record_size()) return;
        if (Record[0] == kVerdictTag) {
            Whole = true;
            return;
        }
        Checking = true;
        std::memcpy(&Records, Record.data() + 1, 8);
        Record.clear();
    }
};

// What the child was doing when it ended without a verdict, in the words of a refusal:
// the netCDF library opening the file, or the check of its chunk records (with their
// count, once known).
struct Doing {
    std::string Subject;  // "the netCDF library", "the check of the 12 chunk records of <file>"
    std::string Object;   // " opening <file>", or nothing

    std::string operator()(const std::string& verb, const std::string& rest) const
    {
        return Subject + " " + verb + Object + rest;
    }
};

Doing doing(const Received& received, const std::string& name)
{
    if (!received.Checking) return {"the netCDF library", " opening " + name};
    const std::string records =
        received.Records == kNotCounted ? "chunk records"
                                        : std::to_string(received.Records) +
                                              (received.Records == 1 ? " chunk record" : " chunk records");
    return {"the check of the " + records + " of " + name, ""};
}

// Wait for the child's verdict and for its end; seconds is the child's processor-time
// limit.
Judged await(pid_t pid, int in, const std::string& name, std::int64_t seconds)
{
    Received received;
    int waited_steps = 0;
    bool backstop = false, ended = false;
    // The pipe becomes readable when the child writes a step or its verdict or ends (the
    // write end closes with it). A step the job spends stopped ends when it goes on, so a
    // stop counts at most one step, however long it lasts.
    while (!received.Whole && !received.Garbled) {
        pollfd p{in, POLLIN, 0};
        const int r = ::poll(&p, 1, kStepMilliseconds);
        if (r == 0) {
            if (++waited_steps < kBackstopSteps) continue;
            backstop = true;
            break;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        char buf[4096];
        const std::size_t want = received.record_size() - received.Record.size();
        const ssize_t n = ::read(in, buf, std::min(want, sizeof buf));
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0;
        if (n <= 0) break;
        received.take(buf, static_cast<std::size_t>(n));
    }
    // A child still running without a verdict (at the backstop, or the pipe failed) is ended.
    const bool killed = backstop || (!received.Whole && !ended);
    if (killed) ::kill(pid, SIGKILL);
    int wstatus = 0;
    rusage use{};
    pid_t r = -1;
    do {
        r = ::wait4(pid, &wstatus, 0, &use);
    } while (r < 0 && errno == EINTR);

    if (received.Whole && (r < 0 || (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kVerdictExit))) {
        Verdict v;
        std::memcpy(&v.Status, received.Record.data() + 1, 4);
        v.Fault = received.Record.substr(kVerdictHead);
        return {v};
    }
    const Doing what = doing(received, name);
    const std::string first = "the process opening it first";
    const std::string limit = std::to_string(seconds) + " s of processor time";
    if (backstop)
        return {{0, what("did not finish", " within " + std::to_string(kBackstopMinutes) + " minutes of waiting (" +
                                               first + " had neither ended nor used its " + limit +
                                               ", and was ended)")},
                false};
    if (r == pid && WIFSIGNALED(wstatus) && !killed) {
        const int sig = WTERMSIG(wstatus);
        // Only the limit sends SIGXCPU in practice: the kernel samples the time at its
        // clock ticks and may end the child before wait4 shows the whole limit used.
        if (sig == SIGXCPU || (sig == SIGKILL && reached_limit(use, seconds)))
            return {{0, what("did not finish", " within " + limit + " (" + first + " was ended at that limit)")},
                    false};
        if (crash_signal(sig)) return {{0, what("crashed", " (" + first + " ended by " + signal_text(sig) + ")")}};
        return {{0, what("was stopped by signal " + signal_name(sig),
                         " (" + first + " was sent the signal from outside)")},
                false};
    }
    if (r == pid && WIFEXITED(wstatus))
        return {{0, what("failed", " (" + first + " ended with exit status " +
                                       std::to_string(WEXITSTATUS(wstatus)) + ")")}};
    return {{0, what("failed", " (" + first + " ended without a verdict)")}, false};
}

Judged probe(const Source& source)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        HeskErrorHandler::hesk_warning(true, "Cannot start a process to open " + source.Name + " first (" +
                                                 std::strerror(errno) + "); opening it directly");
        return {{}, false};
    }
    const pid_t parent = ::getpid();
    const rlimit cpu = child_time_limit();
    // A stop signal that comes before the child has put back the default action would
    // run the run's own handler in the child too: held across the fork, it waits in the
    // child until then, and reaches the parent's handler once the fork has returned.
    sigset_t stop{}, held{};
    ::sigemptyset(&stop);
    for (const int sig : kStopSignals) ::sigaddset(&stop, sig);
    ::sigprocmask(SIG_BLOCK, &stop, &held);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        child(source, parent, fds[1], held, cpu);
    }
    const int fork_error = errno;
    ::sigprocmask(SIG_SETMASK, &held, nullptr);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        HeskErrorHandler::hesk_warning(true, "Cannot start a process to open " + source.Name + " first (" +
                                                 std::strerror(fork_error) + "); opening it directly");
        return {{}, false};
    }
    Judged j = await(pid, fds[0], source.Name, limit_seconds(cpu));
    ::close(fds[0]);
    return j;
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

namespace {

// The verdict on the regular file open on fd, named Path.
Verdict judged(const std::string& Path, int fd, const std::string& library_name)
{
    if (std::string fault = HeskNetCDFHeader::fd_header_fault(fd, Path); !fault.empty()) return {0, std::move(fault)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {errno, {}};
    // A classic file needs no child: its header was checked above.
    std::array<std::uint8_t, 4> head{};
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n == static_cast<ssize_t>(head.size()) && classic_magic(head)) return {};
    const FileKey key{Path, st.st_dev, st.st_ino, st.st_size, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                      {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
    for (const auto& [k, v] : remembered())
        if (k == key) return v;
    const std::time_t opened = std::time(nullptr);
    Judged j = probe({Path, {}, false, fd, library_name});
    // A file modified within the last two seconds might be rewritten with the same times.
    if (j.Lasting && st.st_mtim.tv_sec < opened - 2) remembered().emplace_back(key, j.Result);
    return std::move(j.Result);
}

}  // namespace

CheckedInput open_checked(const std::string& Path)
{
    // The file is opened as an input first (without waiting, a regular file alone): a
    // FIFO, a device or a folder at the name would hold the library's open, or feed it
    // bytes, for ever. A name that cannot be opened at all gets the error the library's
    // own open would give, and the library never opens it.
    CheckedInput in;
    std::string why;
    const int fd = hesk::bin::open_input(Path, why);
    const int error = errno;
    in.File = hesk::bin::OwnedFd(fd);
    if (fd < 0) {
        in.Result = error == EINVAL ? Verdict{0, Path + ": " + why} : Verdict{error, {}};
    } else {
        in.LibraryName = hesk::procfd::fd_names_work() ? hesk::procfd::fd_name(in.File.get()) : Path;
        in.Result = judged(Path, in.File.get(), in.LibraryName);
    }
    if (checked_hook != nullptr) checked_hook(Path);
    return in;
}

Verdict file_verdict(const std::string& Path) { return open_checked(Path).Result; }

Verdict memory_verdict(std::span<const std::uint8_t> Bytes, const std::string& Name)
{
    if (std::string fault = HeskNetCDFHeader::header_fault(Bytes, Name); !fault.empty()) return {0, std::move(fault)};
    if (classic_magic(Bytes)) return {};
    return probe({Name, Bytes, true, -1, {}}).Result;
}

void set_child_hook(ChildHook Hook, HookPoint At) { child_hook = {Hook, At}; }

void set_checked_hook(CheckedHook Hook) { checked_hook = Hook; }

}  // namespace HeskNetCDFProbe
