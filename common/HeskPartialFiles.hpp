// Files a stopped run must not leave behind.
//
// A run writes its products under temporary names and gives them their final names
// only when they are complete. Two ways out of a run bypass every clean-up written in
// C++: a signal and a kill.
//
// - Signals. While a partial file exists its name is recorded here (record, or a
//   Recorded guard). StopSignals installs the handler of hang-up, interrupt, quit and
//   terminate, which does only what is safe inside a signal handler: it removes every
//   recorded name (through the descriptor of its folder where one was recorded with it), writes "run stopped by signal SIGTERM" (the signal's own name) with
//   one write to standard output (the log) and one to standard error, and then takes
//   the signal's default action, so the process still ends by that signal (its
//   supervisor reports 128 plus the signal number). The table of names is fixed in
//   size and written before the file is made, so the handler reads no half-made entry.
// - Kills. Temporary names carry their writer, the owner field: the host name, the PID
//   namespace and the process id (temporary_name: "<final name>.tmp<host>.<namespace>.
//   <pid>_<random part>"). A later run removes, with remove_orphaned_temporaries, the
//   temporary files in the directories it writes to that a process of its own host and
//   PID namespace wrote and that process no longer exists. A process id means something
//   only where it was given: on another host (output directories shared by the nodes of
//   a cluster), or in another PID namespace of this host (a container), a writer that is
//   alive cannot be seen, so its files are never touched. Only the tags this program
//   gives count: the random part of 16 hexadecimal digits, and the tags of the earlier
//   form ("nc", and the attempt numbers 0 to 99), which runs of an earlier build may
//   have left; any other name, a name of the older form without host and namespace
//   included, is left alone.
// - Names made in advance. A folder others may write (a cluster's scratch) may hold a
//   file or a link under a name a run would take. A temporary is made only where
//   nothing is (create_under_temporary_name: each create exclusive, never through a
//   link), and its name holds a random part, so that a name planted in advance neither
//   redirects a run's writes nor stops it: a name found taken is tried again with
//   another random part, kNameTries names in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

namespace hesk::partial {

inline constexpr std::size_t kSlots = 32;         // names recorded at once
inline constexpr std::size_t kPathBytes = 4096;   // longest name recorded, with its end byte

// Record a name to be removed when a stop signal arrives; a token for forget, or -1
// when the table is full or the name too long (the name is then not removed). With a
// folder descriptor, the file is the last part of path in that folder (path as the
// messages give it), removed through the descriptor, which must stay open while the
// name is recorded; without (-1), path as it stands.
int record(std::string_view path, int folder = -1) noexcept;
// Drop a recorded name (a token of -1 is ignored).
void forget(int token) noexcept;
// The names recorded now, in table order (for tests).
std::vector<std::string> recorded();

// A recorded name for the life of the guard.
class Recorded {
public:
    Recorded() = default;
    explicit Recorded(std::string_view path, int folder = -1) noexcept : token_(record(path, folder)) {}
    ~Recorded() { forget(token_); }
    Recorded(Recorded&& other) noexcept : token_(other.token_) { other.token_ = -1; }
    Recorded& operator=(Recorded&& other) noexcept;
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // Record another name in place of the one held (an empty name records nothing).
    void reset(std::string_view path = {}, int folder = -1) noexcept;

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

// Block hang-up, interrupt, quit and terminate in this process for the rest of its
// life: for the last steps of a run that must not be cut short once begun (appends to
// files that other runs read). One that arrives stays pending and is dropped when the
// process exits; nothing in the program unblocks them again, and restoring their
// dispositions (StopSignals ending) leaves them blocked.
void hold_stop_signals() noexcept;

// This host's name as it goes into file names: every character outside A-Z, a-z, 0-9
// and '-' becomes '-'; "unknown" when the name cannot be read or is empty.
std::string host_label();

// The inode number of this process's namespace of the kind ("pid", "ipc", ...), which
// tells namespaces apart on one host (/proc/self/ns/<kind>); 0 when it cannot be read.
std::uint64_t namespace_inode(const char* kind);

// The writer of a temporary file, as its name gives it.
struct TemporaryOwner {
    std::string host;             // host_label() of the writer
    std::uint64_t pid_namespace;  // namespace_inode("pid") of the writer
    long pid;                     // its process id
    std::string tag;              // the random part; "nc" or an attempt number in the earlier form
};

inline constexpr std::size_t kRandomDigits = 16;  // hexadecimal digits of a name's random part

// A fresh random part of a temporary name: kRandomDigits lowercase hexadecimal digits
// from the system's random source.
std::string random_part();

// The temporary name of final_path for this process: final_path, ".tmp", the owner
// field "<host>.<pid namespace>.<pid>", "_" and tag (a random part).
std::string temporary_name(std::string_view final_path, std::string_view tag);

// The writer of a file named by temporary_name (by any process, on any host), read from
// the name after its last directory separator: a final name of at least one character,
// ".tmp", a host of the characters host_label gives, ".", the namespace and the process
// id in decimal (the id above 0), "_" and a tag of this program: kRandomDigits lowercase
// hexadecimal digits, or one of the earlier form ("nc", or 0 to 99 without leading
// zeros); nullopt for any other name.
std::optional<TemporaryOwner> temporary_owner(std::string_view file_name);

// How one exclusive create under a temporary name went.
enum class Create { Made, Taken, Failed };

inline constexpr int kNameTries = 8;  // temporary names tried before a run gives up

// The source of random parts: random_part when empty (tests give their own).
using RandomSource = std::function<std::string()>;

// Makes the temporary file of final_path for this process: a fresh temporary name,
// recorded in recorded before create is called with it (a stop signal at any moment
// finds it; with folder, as the last part of the name in that folder, record), until
// create makes the file (Made: true, temp its name, still recorded).
// create must make the file exclusively, never opening anything already at the name
// nor following a link there, and say Taken when something is. A name taken is tried
// again with another random part, kNameTries names in all; false when create fails
// otherwise or every name was taken, with temp the last name tried and nothing
// recorded.
bool create_under_temporary_name(std::string_view final_path, std::string& temp, Recorded& recorded,
                                 const std::function<Create(const std::string& temp)>& create,
                                 const RandomSource& random = {}, int folder = -1);

// True while process pid exists and has not ended (a process that ended and waits to
// be collected by its parent counts as ended).
bool process_running(long pid);

// Remove from directory dir every regular file of this process's user named as a
// temporary (temporary_owner) whose writer ran on this host, in this PID namespace, and
// is no longer running; the names removed (paths within dir). The folder is reached
// one component at a time under the link rule (open_folder_walked) and held by that
// descriptor while it is listed and its files are looked at and removed, never reached
// again by its name; another user's files stay, in a folder others may write, for their
// own runs. A directory that cannot be reached or read removes nothing.
std::vector<std::string> remove_orphaned_temporaries(const std::string& dir);
// The same in the folder a caller reached already (its descriptor, O_PATH will do),
// named dir in the names returned.
std::vector<std::string> remove_orphaned_temporaries(int folder, const std::string& dir);

}  // namespace hesk::partial
