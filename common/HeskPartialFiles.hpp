// Files a stopped run must not leave behind.
//
// A run writes its products under temporary names (or, for the AREA product areas,
// in place) and gives them their final names only when they are complete. Two ways
// out of a run bypass every clean-up written in C++: a signal and a kill.
//
// - Signals. While a partial file exists its name is recorded here (record, or a
//   Recorded guard). StopSignals installs the handler of hang-up, interrupt, quit and
//   terminate, which does only what is safe inside a signal handler: it removes every
//   recorded name, writes "run stopped by signal SIGTERM" (the signal's own name) with
//   one write to standard output (the log) and one to standard error, and then takes
//   the signal's default action, so the process still ends by that signal (its
//   supervisor reports 128 plus the signal number). The table of names is fixed in
//   size and written before the file is made, so the handler reads no half-made entry.
// - Kills. Temporary names carry the process id of their writer
//   (temporary_name: "<final name>.tmp<pid>_<tag>"); a later run removes, with
//   remove_orphaned_temporaries, the temporary files in its output directory whose
//   process no longer exists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

namespace hesk::partial {

inline constexpr std::size_t kSlots = 32;         // names recorded at once
inline constexpr std::size_t kPathBytes = 4096;   // longest name recorded, with its end byte

// Record a name to be removed when a stop signal arrives; a token for forget, or -1
// when the table is full or the name too long (the name is then not removed).
int record(std::string_view path) noexcept;
// Drop a recorded name (a token of -1 is ignored).
void forget(int token) noexcept;
// The names recorded now, in table order (for tests).
std::vector<std::string> recorded();

// A recorded name for the life of the guard.
class Recorded {
public:
    Recorded() = default;
    explicit Recorded(std::string_view path) noexcept : token_(record(path)) {}
    ~Recorded() { forget(token_); }
    Recorded(Recorded&& other) noexcept : token_(other.token_) { other.token_ = -1; }
    Recorded& operator=(Recorded&& other) noexcept;
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // Record another name in place of the one held (an empty name records nothing).
    void reset(std::string_view path = {}) noexcept;

private:
    int token_ = -1;
};

// "SIGHUP", "SIGINT", "SIGQUIT" or "SIGTERM"; nullptr for any other signal.
const char* stop_signal_name(int sig) noexcept;

// The stop handler of hang-up, interrupt, quit and terminate for the life of the guard;
// the dispositions found are put back when it ends.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previous_[4] {};
};

// The temporary name of final_path for this process: final_path, ".tmp", the process
// id, "_" and tag (letters and digits).
std::string temporary_name(std::string_view final_path, std::string_view tag);

// The process id held by a file name made by temporary_name (of any process); nullopt
// for any other name.
std::optional<long> temporary_owner(std::string_view file_name);

// True while process pid exists and has not ended (a process that ended and waits to
// be collected by its parent counts as ended).
bool process_running(long pid);

// Remove from directory dir every regular file named as a temporary of a process that
// is no longer running; the names removed (paths within dir). A directory that cannot
// be read removes nothing.
std::vector<std::string> remove_orphaned_temporaries(const std::string& dir);

}  // namespace hesk::partial
