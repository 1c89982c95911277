// Start-up of an Imago program: the session, the work process and its supervisor.
//
// Immain is the program's entry. A program started outside a session creates one:
// the two user-common halves, the session directory with its special files (module
// special), the terminal table "TERMCHAR.001", the frame sizes in "ALLOC.WWW" (in the
// session directory), the redirect table from "LWPATH.NAM", the display frames (the
// commands EG, EU, GU and LB when installed); then it forks. The child, the work
// process, asks for the terminate signal should its supervisor die (so a supervisor
// killed outright does not leave it running unsupervised), installs the fault handler,
// parses the command line into the current command, applies the global keywords and
// runs the work routine. The parent, the
// supervisor, only waits (passing hang-up, interrupt, quit and terminate on to the
// work process), then ends the tunnels, removes the graphics pool, the positive half,
// the session directory and the lock file, and ends with the work process's status
// (128 plus the signal number when a signal ended it). Once the work process has ended
// the supervisor holds those four signals until it exits: a stop that comes too late to
// reach the work process (a cancel sent to the whole process group) never turns a
// finished run into a failed one nor leaves the session behind.
//
// Before it makes its positive half, the create path removes the sessions of this user
// whose processes have all gone, however early their runs were killed, and makes its
// start record, which stands for the session until its directory holds its lock file
// (special.hpp).
//
// A program started from inside a session (IMENV_POSUC set, as every command is)
// joins it instead: no directory, no table reload, no frame commands, no fork.
// Commands receive two arguments, a blank and the command line; a first argument
// holding a blank selects that form (program name = its text after the last blank).
//
// A failed start-up writes "<program>: <text>" on standard error and ends with 1;
// codes and texts are those of Iminiterr (a mapped half's file that is not the user's
// own follows the text in parentheses, named with its owner). Every status goes back through Immain's
// result, so the caller's main returns it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "imago/ImUserCommon.hpp"

namespace iminit {

// The program's entry: start-up, then the work routine in the work process. Returns
// the status the process ends with: 1 after a failed start-up; in the work process
// the work status (or the recorded return code, module retcode); in the supervisor
// the work process's status.
int Immain(int argc, char** argv, const std::function<int()>& work);

// M0iminit with no frame configuration, no extra bytes and mode 0.
std::int32_t Iminit(int argc, char** argv);

// The start-up: 0 in the work process (or a joining process), a negative code on
// failure (also kept for Iminiterr). The supervisor does not return from it: it ends
// through ImStartup::m0exit with the work process's status.
std::int32_t M0iminit(int argc, char** argv, std::span<const ImUserCommon::FrameConfig> frames, std::int32_t extra,
                      std::int32_t mode);

// "<program>: <text of the code>" after a failed start-up; none after a success.
std::optional<std::string> Iminiterr();

// The fault handler of bus error, segmentation violation and floating-point
// exception: one line on standard error, exit status 1.
void signalproc(int signal);

// Frame initialisation: positive words 5000 + i, then the display commands.
void m0frameinit(const std::int32_t& first, const std::int32_t& last);

}  // namespace iminit
