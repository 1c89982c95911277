// The runtime's process-wide state: one record per process.
//
// Everything the image-file runtime keeps between calls lives in ProcessState: the
// attachments of the two user-common halves and the lock file, the line buffers of
// the printf-style messages, the handle pool, the return code and the root prefix
// of fixed paths, the ellipsoid settings, the file-name resolution state (private
// redirect table, path vectors, default directory), the file cache, the string-table
// directory, the session tables and the panel layout, the start-up's session (program
// name, failure code, session directory and its lock, the work process), the commands
// started asynchronously, the trace settings, the open areas with their caches,
// the calibration and navigation slots, the areas held in memory, the named list of
// GRID files and the default-parameter files with the table last loaded from them.
//
// This is the one deliberate exception to the rule that state between calls lives in
// a record owned by the caller. The runtime is reached from signal handlers, from the
// exit-time flush and through by-reference entries that carry no context, and a fork
// must copy the whole of it into the child; so it belongs to the process. Nothing
// else in imago/ keeps mutable namespace-scope or function-static state.
//
// Tests start every case from a fresh record with reset_process_state(), which
// detaches what the old record had attached and closes its descriptors (it does not
// remove shared segments or files: that is the session's clean-up).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImRdaBlock.hpp"

namespace ImHeldArea {
struct HeldStore;
}
namespace ImSlotDispatch {
struct SlotState;
}

namespace ImProcess {

// How a user-common half is held by this process.
enum class Storage {
    None,     // not attached
    Private,  // zero-filled memory of this process only (no session)
    SysV,     // System V shared-memory segment
    Mapped,   // shared file mapping
};

struct UcHalf {
    Storage storage = Storage::None;
    std::int32_t* words = nullptr;   // word 0 of the half
    std::size_t bytes = 0;           // size of the half in bytes
    std::vector<std::int32_t> private_words;  // backing of a Private half
};

struct UserCommonState {
    UcHalf positive;
    UcHalf negative;
    int negative_fd = -1;     // descriptor of the negative half's (unlinked) file
    int lock_fd = -1;         // the lock file, open for the life of the process
    std::string lock_path;    // its name, for the log
    bool lock_refusal_said = false;  // the lock file could not be used: said once
    bool lock_wait_said = false;     // a lock not granted at once: said once
    std::string storage_refusal;     // why a mapped half's file was not used (last refusal)
};

struct MessageState {
    // Text of each printf-style routine that has no line end yet.
    std::string status_line;
    std::string error_line;
    std::string debug_line;
    std::string bright_line;
    int imtext = -1;  // IMENV_TEXT looked at: -1 not yet, 0 unset or empty, 1 set
};

// One row of a parsed command: entry 0 the row's name, entries 1.. its values.
struct ImKwArg {
    std::vector<std::string> entries;
};

// One parsed command: row 0 the positional row, then the keyword rows in the order
// they were made.
struct ImArgList {
    std::vector<ImKwArg> rows;
};

// The command line: every argument list given out (the handle pool holds pointers to
// them; this vector owns them), the current command, the string-table switch and
// cache list, and the tokenizer's pending command text.
struct CommandState {
    std::vector<std::unique_ptr<ImArgList>> lists;
    std::int32_t current = 0;        // handle of the current command; 0 none
    std::int32_t strtab_switch = 0;  // string-table defaults enabled while positive
    std::int32_t strtab_cache = 0;   // handle of the string-table cache list; 0 none
    std::optional<std::string> pending;  // tokenizer: copy of the command text
    std::size_t position = 0;            // tokenizer: offset reached in it
};

// What the DEV keyword opened: the file of the T and F letters and the print program
// (its process id and the write end of the pipe to it). Closed at process end.
struct DeviceState {
    int file_fd = -1;
    int print_fd = -1;
    long print_pid = -1;
    bool exit_hook = false;  // closing at process end is registered
};

struct HandleEntry {
    void* pointer = nullptr;
    std::int32_t free = 0;  // 0 in use, 1 free
};

struct VariableHandle {
    std::int32_t handle = 0;
    const std::int32_t* variable = nullptr;
};

struct HandleState {
    std::vector<HandleEntry> pool;               // handle h is pool[h]
    std::vector<VariableHandle> variables;       // newest last (searched from the end)
    std::int32_t next_variable_handle = 1;
};

struct StartupState {
    std::int32_t return_code = 0;  // Imcodeset / Imcodeget
    std::string root_prefix;       // prepended to every fixed absolute path
    std::string program_name;      // prefix of the start-up failure texts
    std::int32_t init_error = 0;   // result of the last M0iminit (0 or a failure code)
    std::int32_t positive_size = 0;  // byte size of the positive half asked for
    std::string init_error_text;     // buffer of Iminiterr
    std::int32_t session_id = -1;    // positive half created by this process; -1 none
    // The session directory: its path (empty while the session has none) and its
    // descriptor (close-on-exec, -1 while none), through which alone the session's own
    // files are reached (ImFileCache::is_session_file). Set by M0makefiles once the folder
    // is made and checked; a joining process takes its session's from IMPATH at its
    // first use (session_folder_looked then set).
    std::string session_path;
    int session_folder_fd = -1;
    bool session_folder_looked = false;
    int session_lock_fd = -1;        // "imclean.lock", write-locked for the session
    long work_pid = 0;               // the work process (supervisor only)
    long signal_target = 0;          // receives the passed-on signals during a wait
    // Test hook (the program sets none): called by the supervisor, its work process
    // collected and the stop signals held, just before it removes the session directory.
    std::function<void()> removing_session;
    // Test hook (the program sets none): called by the create path right after each step
    // of the session's set-up, with the step's name (special::kSetupSteps).
    std::function<void(std::string_view)> setup_step;
    // Test hook (the program sets none): called by the start-up's sweep of start records
    // once it has judged that the process of a record (its id given) has ended, before it
    // removes anything the record stands for.
    std::function<void(long)> record_judged;
    bool flush_registered = false;   // M0cacheflush registered to run at exit
    // The folders this start-up chose (special.hpp): the session root (empty: none may
    // be used) once its set-up begins, the lock folder once the session id is known; the
    // lock folder as the user named it (IMLOCKDIR at the start-up; empty: the shared
    // one); the lines for the log that say which folders were not used, written once the
    // negative half exists.
    bool root_chosen = false;
    std::string session_root;
    bool lock_folder_chosen = false;
    std::string named_lock_folder;
    std::vector<std::string> folder_notes;
};

// Commands started asynchronously and not yet reaped.
struct ChildState {
    std::vector<long> children;
};

// Tracing: the trace word and the appended trace file ("trce").
struct TraceState {
    std::int32_t word = 0;
    int fd = -1;
    bool open_failed = false;  // the file could not be opened: later writes are dropped
};

// Settings of the settable ellipsoid (llopt): eccentricity squared, a^2, b^2, a*b
// (km^2), the longitude sign (-1: west positive) and the latitude kind.
struct LlOptState {
    float e2 = 0.00669438f;
    float a2 = 40683832.0f;
    float b2 = 40410332.0f;
    float ab = 40546852.0f;
    float lon_sign = -1.0f;
    bool geocentric = false;
};

struct RedirectEntry {
    std::string pattern;    // name part and extension part
    std::string directory;
};

// File-name resolution: the redirect table when no user common holds it, the list
// built from the table, the path vectors and the default directory (fixed at first
// use), the effective ids and supplementary groups (read once), the tokenizer.
struct FileNameState {
    std::vector<char> private_redirect;            // empty until the first write
    std::vector<RedirectEntry> redirects;
    std::optional<std::vector<std::string>> impath_vec;
    std::optional<std::vector<std::string>> path_vec;
    bool default_dir_known = false;
    std::optional<std::string> default_dir;
    bool ids_known = false;
    long long euid = 0;
    long long egid = 0;
    bool groups_known = false;
    std::vector<long long> groups;
    std::optional<std::string> pathtok_rest;
};

struct FileCacheEntry {
    std::string name;      // as the caller wrote it (the key)
    std::string path;      // what resolution gave when it was opened
    int fd = -1;
    bool created = false;  // the cache made this file (removed on flush while empty)
    bool in_session = false;  // a session's own file, opened in the session directory
    // Why a file that could be written was opened read-only (found in a folder other
    // users may write, not trusted there); said once, at the first write refused.
    std::string read_only_why;
    // A descriptor a caller handed over (Imadopt): never evicted nor flushed, closed only
    // by Imclose or Imremove; not counted among the 15.
    bool kept = false;
};

struct FileCacheState {
    std::vector<FileCacheEntry> entries;  // oldest first, at most 15 besides the kept ones
    std::array<int, 3> comm_fds{-1, -1, -1};
};

// The string table's directory as lbchek loads it: lbcom1 words 1..259 (index - 1)
// and the lbcom2 text (time, date and the 256 names).
struct StringTableState {
    std::array<std::int32_t, 259> lbcom1{};
    std::string lbcom2 = std::string(184 + 256 * 12, ' ');
};

struct RecentString {
    std::string name;  // 12 characters
    std::int32_t length = 0;
    std::string text;  // 160 characters
};

struct SessionState {
    // The terminal table as initrm writes it (11 records of 1024 words), held here
    // instead of in "TERMCHAR.001" by a session that has no session directory.
    std::vector<std::int32_t> termchar_table;
    bool termchar_loaded = false;
    std::vector<std::int32_t> termchar_header;  // 1024 words each once loaded
    std::vector<std::int32_t> termchar_record;
    std::optional<std::int32_t> syskey_flipped;
    std::optional<std::int32_t> strtable_generation;  // positive word 184 at the last reload
    std::array<RecentString, 10> recent;
    std::int32_t recent_last = 0;                    // 1..10, 0 before the first
    std::vector<std::pair<std::string, std::string>> attributes;  // an iteration in key order
    std::size_t attribute_next = 0;
};

struct FrameState {
    bool forget_panels = false;
    std::int32_t layout_frame = 0;  // frame whose layout is held; 0 none
    std::int32_t layout_generation = 0;
    std::int32_t rows = 1;
    std::int32_t columns = 1;
};

// The most recently used track of one open area: its tags, the dirty flag, how many of
// its bytes came from the file (the rest lay past the end of the file) and the buffer
// (allocated when the position is first used).
struct TrackCache {
    std::int32_t area = 0;     // area tag; 0 none
    std::int64_t track = -1;   // track tag; -1 none
    bool dirty = false;
    std::int64_t valid = 0;
    std::vector<std::uint8_t> buffer;
};

// The prefix of one line of one open area, byte order corrected; short_read when part
// of it lay past the end of the file.
struct PrefixCache {
    std::int32_t area = 0;  // area tag; 0 none
    std::int32_t line = 0;
    bool short_read = false;
    std::array<std::uint8_t, ImAreaFormat::kMaxPrefixBytes> buffer{};
};

// Calibration set up for an open area: the CALB type, the slot (1 to 3, 0 none), the
// stored and the delivered unit.
struct CalEntry {
    std::int32_t type = 0;
    std::int32_t slot = 0;
    std::int32_t cin = 0;
    std::int32_t cout = 0;
};

// One position of the open-area table. Sizes are 64-bit: the directory's counts
// multiply beyond 32 bits.
struct OpenArea {
    std::int32_t number = 0;
    std::int64_t opening = 0;     // this opening's number (AreaState::openings); 0 free
    std::string file;             // the name aranam gave at opening
    std::int64_t line_size = 0;
    std::int32_t prefix_size = 0;
    std::int64_t end_of_data = 0;
    ImAreaFormat::AreaDirectory dir;
    CalEntry cal;
    ImAreaFormat::AreaOptions options;
    std::int32_t swapped = 0;     // isafmt at opening: 0 native, -1 byte-swapped
    bool warned_short = false;    // the one warning for lines past the end of the file
    TrackCache track;
    PrefixCache prefix;
};

// AREA file access: the full path that names area files, the open-area table (positions
// 0 to count - 1) with its track and prefix caches and calibration entries, the count of
// openings and the number of tries of a track read.
struct AreaState {
    std::string full_path;  // set by fullpathname; blank = name files AREAnnnn
    std::int32_t count = 0;
    std::array<OpenArea, 6> open;
    bool entries_emptied = false;  // the first araopt of the process empties them
    std::int64_t openings = 0;     // openings so far: each opnara of a file gives the next
    std::int32_t tries = 1;
};

// GRID files: the list of explicit file names that igfullpathname sets (count -1: no
// list, file number n names "GRIDnnnn").
struct GridState {
    std::int32_t count = -1;
    std::vector<std::string> names;
};

// Default-parameter files: the list of files searched (none until a list is set) and the
// table of the command last loaded from them: the file it came from, its name, one
// entry per keyword of its line (name and values; the positional values last, under the
// empty name), whether that load succeeded, and the file of the last successful load.
struct DefaultEntry {
    std::string name;
    std::vector<std::string> values;
};

struct DefaultFileState {
    std::optional<std::vector<std::string>> files;
    std::string file;
    std::string command;
    std::vector<DefaultEntry> entries;
    bool loaded = false;
    std::string last_file;
};

// The calibration and navigation slots: a record that only the slot dispatch defines (it
// alone sees the type modules), created at its first use and released with the record.
struct SlotStateRelease {
    void operator()(ImSlotDispatch::SlotState* slots) const noexcept;
};
using SlotStateHandle = std::unique_ptr<ImSlotDispatch::SlotState, SlotStateRelease>;

// The areas held in memory under handles: a record that only the held-area store
// defines, created at its first use and released with the record.
struct HeldStoreRelease {
    void operator()(ImHeldArea::HeldStore* store) const noexcept;
};
using HeldStoreHandle = std::unique_ptr<ImHeldArea::HeldStore, HeldStoreRelease>;

// The remote-data server (one request per process): the restriction block that the
// dataset table sets for the request in hand (user and project, four characters each,
// blank when a request starts), the descriptors the request arrives on and is answered
// on (standard input and output), the processor clock at the start of a logged
// transaction, and where a failed write of the server log is reported: the system log,
// unless a sink has been put in (tests do). The sink runs in a child process forked
// for the report.
struct RdaSyslogRecord {
    std::string ident;    // the name the report is made under
    int option = 0;       // openlog options
    int facility = 0;     // openlog facility
    int priority = 0;     // facility and level of the report
    std::string message;
};
using RdaSyslogSink = std::function<void(const RdaSyslogRecord&)>;

struct RdaServerState {
    std::string restrict_user = "    ";
    std::string restrict_project = "    ";
    int input_fd = 0;
    int output_fd = 1;
    std::clock_t log_start_clock = 0;
    RdaSyslogSink syslog_sink;  // empty: the system log
    // The whole request text of the request in hand (the long text included), as the
    // access check reads it; none until a request is read.
    std::optional<std::string> request_text;
    // The request's block as the server last handed it over (read, its log started,
    // its transaction ended): the record written when the transaction fails; none until
    // a request is read. Set once that record, or a refusal's, has been written.
    std::optional<ImRdaBlock::RequestBlock> request_block;
    bool record_written = false;
    // Bytes of the request read and of the answer sent.
    std::int64_t request_bytes = 0;
    std::int64_t answer_bytes = 0;
    // The answer's floor on the rate: nanoseconds spent in the answer's writes, and marks
    // (that time, the answer's bytes then) of the writes since the floor's window began.
    std::int64_t answer_wait_ns = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> answer_marks;
};

// The remote-data client: the request block of the open transaction (the 256 bytes of
// the framing) and the time of day hhmmss it was sent, the two relay descriptors (-1
// when no transaction is open), the return code of the last transaction, the wait
// between retries of a busy server, and the host-name look-ups (none: the system's
// resolver; tests set their own so that no name server is asked).
struct RdaClientState {
    ImRdaBlock::RequestBlock block{};
    std::int32_t sent_hms = 0;
    int read_fd = -1;
    int write_fd = -1;
    std::int32_t last_code = 0;
    std::int32_t retry_wait_ms = 10000;
    std::optional<std::uint32_t> (*address_of)(std::string_view name) = nullptr;
    std::optional<std::string> (*name_of)(std::uint32_t address) = nullptr;
    // State of the pseudo-random draw of the tunnels' local ports; 0 until seeded from
    // the clock at the first draw.
    std::uint32_t port_random = 0;
};

// The graphics overlay pool as this process uses it: the locked frame (-1 none, -2
// graphics disabled after a failure), the attached pool and its id, the locked frame's
// current block, lines and elements, and the working copy of its 3116-byte store header
// in which the change rectangles accumulate until the frame is unlocked.
struct GraphicsState {
    std::int32_t locked = -1;
    UcHalf pool;
    std::int32_t pool_id = -1;
    std::int32_t current = -1;
    std::int32_t lines = 0;
    std::int32_t elements = 0;
    std::array<std::int32_t, 779> header{};
};

struct ProcessState {
    UserCommonState uc;
    MessageState messages;
    HandleState handles;
    StartupState startup;
    LlOptState llopt;
    FileNameState names;
    FileCacheState cache;
    StringTableState strtable;
    SessionState session;
    FrameState frames;
    CommandState command;
    DeviceState devices;
    ChildState children;
    TraceState trace;
    AreaState areas;
    SlotStateHandle slots;
    GridState grids;
    DefaultFileState defaults;
    HeldStoreHandle held_areas;
    RdaServerState rda_server;  // the remote-data server's request in hand
    RdaClientState rda_client;
    GraphicsState graphics;
};

// Detach one half (System V detach or unmap) and clear its record.
void release_half(UcHalf& half);

// The record of this process.
ProcessState& process_state();

// Closes the DEV file and the pipe to the print program and waits for the program.
void close_devices(DeviceState& devices);

// Detach the user-common halves, close the descriptors the record holds (the DEV
// devices included) and start again from a default record.
void reset_process_state();

}  // namespace ImProcess
