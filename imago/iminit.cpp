#include "imago/iminit.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "common/HeskStop.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImCommands.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImGlobalKeys.hpp"
#include "imago/ImGraphics.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRuntimeUtil.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTunnels.hpp"
#include "imago/retcode.hpp"
#include "imago/special.hpp"

namespace iminit {

namespace {

constexpr std::array<int, 3> kFaultSignals = {SIGBUS, SIGSEGV, SIGFPE};
// What the work process receives when its supervisor dies: terminate (not hang-up, which
// a run started immune to hang-ups ignores).
constexpr int kSupervisorGoneSignal = SIGTERM;
constexpr std::int32_t kFramesWord = 13;
constexpr std::int32_t kFaultHandlerWord = 142;
constexpr std::int32_t kSessionEndWord = 194;

constexpr const char* kNoPositiveText =
    "Cannot make positive UC:\n\nThere is not enough shared memory for the requested number of\n"
    "frames.  Either decrease the number of frames requested for\nthe session or have the system "
    "administrator increase the\nshared memory on the workstation.\n";

ImProcess::StartupState& startup() { return ImProcess::process_state().startup; }

void flush_at_exit() { ImFileCache::M0cacheflush(); }

// A segment id or descriptor handed on in the environment: digits only, and a value an
// int holds. Segment ids take all ten digits of that range once the kernel has made
// enough segments, and a command started in such a session must still join it.
bool is_number(const char* text)
{
    return text != nullptr && text[0] != '\0' && std::strlen(text) <= 10 &&
           std::strspn(text, "0123456789") == std::strlen(text) && std::strtoll(text, nullptr, 10) <= INT_MAX;
}

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Mode 1: leave the session this process inherited, so that it makes its own.
void detach_inherited()
{
    const char* posuc = std::getenv("IMENV_POSUC");
    const char* impath = std::getenv("IMPATH");
    if (posuc != nullptr && impath != nullptr) {
        const std::string path(impath);
        const std::size_t colon = path.rfind(':');
        const std::string last = colon == std::string::npos ? path : path.substr(colon + 1);
        // The inherited session's directory: "imtmp/" and its name (or, made by an
        // older start-up, the id alone).
        const auto ends_with = [&](const std::string& tail) {
            return last.size() >= tail.size() && last.compare(last.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (colon != std::string::npos &&
            (ends_with("imtmp/" + special::session_name(posuc)) || ends_with(std::string("imtmp/") + posuc)))
            ::setenv("IMPATH", path.substr(0, colon).c_str(), 1);
    }
    const char* neguc = std::getenv("IMENV_NEGUC");
    if (set(neguc)) {
        if (is_number(neguc)) ::close(std::atoi(neguc));
        ::setenv("IMENV_NEGUC", "", 1);
    }
    if (set(posuc)) ::setenv("IMENV_POSUC", "", 1);
}

void install_fault_handlers()
{
    for (const int sig : kFaultSignals) {
        if (ImUserCommon::Imluc(kFaultHandlerWord) != 1) continue;
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A handler of the program's own stays; only the default or ignore is replaced.
        if ((old.sa_flags & SA_SIGINFO) != 0 || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)) continue;
        struct sigaction act {};
        act.sa_handler = signalproc;
        ::sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

// The end of a child must reach this process: with the child-ended signal ignored, or
// marked as not to be waited for, the kernel collects the work process (and any other
// child the run starts) itself, so that the waits find nothing to collect and a finished
// run is reported as failed. A launcher can pass the ignored signal on through exec (an
// ignored disposition survives exec); the mark it cannot (exec clears it), so only code
// of this process that ran before the start-up (a program embedding the runtime) can
// have set that. An ignored signal goes back to the default action, and the mark is
// dropped.
void wait_for_children()
{
    struct sigaction act {};
    if (::sigaction(SIGCHLD, nullptr, &act) != 0) return;
    if (act.sa_handler != SIG_IGN && (act.sa_flags & SA_NOCLDWAIT) == 0) return;
    if (act.sa_handler == SIG_IGN) act.sa_handler = SIG_DFL;
    act.sa_flags &= ~SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &act, nullptr);
}

// The create path before the fork: the session's files and tables.
void prepare_session()
{
    // Without a session directory (the log says why) the terminal table is held in the
    // process and the frame sizes are not recorded: nothing of the session is written
    // anywhere else.
    special::M0makefiles();
    std::int32_t status = 0;
    ImSession::initrm("TERMCHAR.001", status);
    ImRuntimeUtil::savsiz();
    ImFileCache::M0cacheflush();
    ImFileNames::m0getred("LWPATH.NAM");
    m0frameinit(1, ImUserCommon::Imluc(kFramesWord));
    special::reached("tables");
}

// The supervisor: wait, clean up, end with the work process's status. Returns only
// when the wait failed (code -1).
std::int32_t supervise(pid_t pid)
{
    ImProcess::ProcessState& ps = ImProcess::process_state();
    ps.startup.work_pid = pid;
    int status = 0;
    // From here on a stop signal cannot end the supervisor: it is passed on while the work
    // process runs and held once it has ended.
    if (ImStartup::supervisor_wait(pid, &status) < 0) return -1;
    const int exit_status = retcode::supervisor_exit_status(status);
    ImTunnels::m0tunnelendall();
    ImUserCommon::Impuc(1, kSessionEndWord);
    ImGraphics::M0GraphicsCleanPosUC();
    // Only a System V segment is removed by id; a mapped half's id is the user's
    // M0ENV_MEMMAP number, not a segment.
    if (ps.uc.positive.storage == ImProcess::Storage::SysV && ps.startup.session_id >= 0)
        ImUserCommon::M0shmctl(ps.startup.session_id);
    if (ps.startup.removing_session) ps.startup.removing_session();
    special::M0delfiles();
    ImStartup::m0exit(exit_status);
}

std::int32_t start(int argc, char** argv, std::span<const ImUserCommon::FrameConfig> frames, std::int32_t extra,
                   std::int32_t mode)
{
    ImProcess::StartupState& s = startup();
    wait_for_children();
    const std::array<ImUserCommon::FrameConfig, 1> single{ImUserCommon::kDefaultFrame};
    if (frames.empty()) frames = single;
    s.positive_size = ImUserCommon::M0posuc_size(frames, extra);

    if (mode == 1)
        detach_inherited();
    else if (mode != 0)
        std::abort();

    const bool two_argument = argc == 2 && argv != nullptr && argv[0] != nullptr && std::strchr(argv[0], ' ') != nullptr;
    s.program_name.clear();
    if (argv != nullptr && argc > 0 && argv[0] != nullptr) {
        const std::string_view first(argv[0]);
        const std::size_t cut = first.rfind(two_argument ? ' ' : '/');
        s.program_name = std::string(cut == std::string_view::npos ? first : first.substr(cut + 1));
    }
    if (argc != 0 && !s.flush_registered) {
        std::atexit(flush_at_exit);
        s.flush_registered = true;
    }

    const char* posuc = std::getenv("IMENV_POSUC");
    if (set(posuc)) {
        if (!is_number(posuc) || ImUserCommon::M0posucjoin(std::atoi(posuc)) != 0) return -4;
        const char* neguc = std::getenv("IMENV_NEGUC");
        if (set(neguc)) {
            if (!is_number(neguc) || ImUserCommon::M0negucjoin(std::atoi(neguc)) != 0) return -6;
        } else if (ImUserCommon::M0neguc() != 0) {
            return -5;
        }
    } else {
        // The start record first: whatever the set-up has made when it is killed, a later
        // start-up finds it (special.hpp).
        special::begin_session();
        const std::int32_t id = ImUserCommon::M0posuc(frames, extra);
        if (id < 0) {
            special::end_start_record();  // no half made (one not attached is removed again)
            return id;
        }
        special::reached("positive half");
        s.session_id = id;
        // A negative half that cannot be made ends the start-up; the record stays, so the
        // next start-up removes the positive half once this process has ended.
        if (ImUserCommon::M0neguc() != 0) return -5;
        special::reached("negative half");
        // The lock folder, handed to every process of the session before any of them
        // starts; the log now says which shared folders were not used.
        special::choose_lock_folder(std::to_string(id));
        prepare_session();
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t supervisor = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid > 0) return supervise(pid);
        // The work process ends with its supervisor: a supervisor killed outright must not
        // leave it working on unsupervised while its caller already has a status.
        ::prctl(PR_SET_PDEATHSIG, kSupervisorGoneSignal);
        if (::getppid() != supervisor) ::raise(kSupervisorGoneSignal);
    }

    if (argc == 0) return 0;
    install_fault_handlers();
    std::int32_t handle = -1;
    if (two_argument) {
        std::int32_t consumed = 0;
        handle = ImCmdParse::Imargparse(argv[1], nullptr, &consumed);
    } else {
        handle = ImCmdModel::M0varg(argc, argv);
    }
    if (handle < 0) return -8;
    ImCmdModel::M0cmdput(handle);
    if (ImGlobalKeys::m0cmdglo() != 0) return -7;
    return 0;
}

}  // namespace

std::int32_t M0iminit(int argc, char** argv, std::span<const ImUserCommon::FrameConfig> frames, std::int32_t extra,
                      std::int32_t mode)
{
    const std::int32_t code = start(argc, argv, frames, extra, mode);
    startup().init_error = code;
    return code;
}

std::int32_t Iminit(int argc, char** argv) { return M0iminit(argc, argv, {}, 0, 0); }

std::optional<std::string> Iminiterr()
{
    ImProcess::StartupState& s = startup();
    if (s.init_error >= 0) return std::nullopt;
    char text[512];
    switch (s.init_error) {
        case -1: std::snprintf(text, sizeof text, "%s", kNoPositiveText); break;
        case -2:
            std::snprintf(text, sizeof text, "Cannot make positive UC: could not create %d-byte shared memory segment",
                          s.positive_size);
            break;
        case -3:
            std::snprintf(text, sizeof text, "Cannot make positive UC: could not attach %d-byte shared memory segment",
                          s.positive_size);
            break;
        case -4: std::snprintf(text, sizeof text, "Cannot connect to existing positive UC"); break;
        case -5: std::snprintf(text, sizeof text, "Cannot create negative UC"); break;
        case -6: std::snprintf(text, sizeof text, "Cannot connect to negative UC"); break;
        case -7: std::snprintf(text, sizeof text, "Problem with DEV= global keyword"); break;
        default: std::snprintf(text, sizeof text, "Cannot initialize environment: error code %d", s.init_error);
    }
    s.init_error_text = s.program_name.empty() ? std::string(text) : s.program_name + ": " + text;
    // A mapped half's file that was not used: which file, and whose.
    const std::string& refusal = ImProcess::process_state().uc.storage_refusal;
    if (s.init_error >= -4 && s.init_error <= -2 && !refusal.empty()) s.init_error_text += " (" + refusal + ")";
    return s.init_error_text;
}

int Immain(int argc, char** argv, const std::function<int()>& work)
{
    try {
        if (Iminit(argc, argv) < 0) {
            std::fprintf(stderr, "%s\n", Iminiterr().value_or("").c_str());
            std::fflush(stderr);
            return 1;
        }
        const int status = work();
        return retcode::work_exit_status(status, ImStartup::Imcodeget());
    } catch (const hesk::RunStop& stop) {
        return stop.status();
    }
}

void signalproc(int signal)
{
    std::string_view text = "Program terminated, floating point error\n";
    if (signal == SIGBUS) text = "Program terminated, address out of range\n";
    if (signal == SIGSEGV) text = "Program terminated, segmentation violation\n";
    (void)!::write(2, text.data(), text.size());
    ::_exit(1);
}

void m0frameinit(const std::int32_t& first, const std::int32_t& last)
{
    for (std::int32_t i = first; i <= last; ++i) ImUserCommon::Impuc(i == 1 ? 9 : 6, 5000 + i);
    const long f = first;
    const long l = last;
    char line[128];
    for (const char* format :
         {"EG I %ld %ld DEV=NNN", "EG %ld %ld DEV=NNN", "EU REST X %ld %ld DEV=NNN", "GU REST X %ld %ld DEV=NNN"}) {
        std::snprintf(line, sizeof line, format, f, l);
        ImCommands::Imskeyin(line);
    }
    if (first == 1 && last > 1) ImCommands::Imskeyin("LB 1 MAX DEV=NNN");
}

}  // namespace iminit
