// The runtime's process-wide state: one record per process.
//
// Everything the image-file runtime keeps between calls lives in ProcessState: the
// attachments of the two user-common halves and the lock file, the line buffers of
// the printf-style messages, the handle pool, the return code and the root prefix
// of fixed paths. Later modules of the runtime (file cache, path vectors, current
// command, open areas, slot states) add their records here.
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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
};

struct MessageState {
    // Text of each printf-style routine that has no line end yet.
    std::string status_line;
    std::string error_line;
    std::string debug_line;
    std::string bright_line;
    int imtext = -1;  // IMENV_TEXT looked at: -1 not yet, 0 unset or empty, 1 set
    // Name of the current command for error and debug lines; the command-line
    // model sets it. Empty reads as "Unknown command".
    std::string command_name;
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
};

struct ProcessState {
    UserCommonState uc;
    MessageState messages;
    HandleState handles;
    StartupState startup;
};

// Detach one half (System V detach or unmap) and clear its record.
void release_half(UcHalf& half);

// The record of this process.
ProcessState& process_state();

// Detach the user-common halves, close the descriptors the record holds and start
// again from a default record.
void reset_process_state();

}  // namespace ImProcess
