// A netCDF-4 file opened first in a child process, so that a fault of the netCDF
// library on a damaged file ends the child, not the run.
//
// The netCDF library, and the HDF5 library under it, can crash (an invalid free while
// listing a group's links) or loop forever (following a damaged dimension-scale
// reference) on a damaged netCDF-4 file, inside the open or inside the first question
// about a variable; and a damaged chunk record of a compressed variable makes the HDF5
// library read past its buffer, or take compressed bytes as values, once a reader asks
// for the values. So before a reader opens a file of no classic netCDF format (a
// netCDF-4 file is an HDF5 file), a child process (fork) opens it as the reader will,
// from the file or from the same bytes in memory, walks what the library reads lazily
// (nc_inq_var and nc_inq_var_fill for every variable of the root group, nc_inq_att for
// each of their attributes and for every global attribute) and closes it; then, for a
// netCDF-4 file, it opens the file with the HDF5 library beside it (over the file's
// bytes in memory) and checks the chunk records of every chunked variable and the byte
// ranges of every variable, and reads through the library every chunk of a variable
// with a filter the check cannot undo itself (HeskChunkCheck): a crash there is the
// child's.
//
// The child may use kTimeLimitSeconds of processor time (RLIMIT_CPU, set in the child
// alone), or less where the process's own hard limit is lower (ulimit -t 3: 3 s). The
// library's endless loops burn processor time; a child waiting for a slow file system,
// or stopped with the whole job (Ctrl-Z, a scheduler's suspension), uses none, so
// neither counts. At the limit the kernel ends the child: by SIGXCPU, or by SIGKILL
// where the hard limit is the limit (a second later where it is not, in case SIGXCPU is
// caught). The parent takes a SIGXCPU end for the time limit (the kernel samples the
// time at its clock ticks and may end the child before wait4 shows the whole limit
// used), and a SIGKILL end when the child's processor time (from wait4) reached the
// limit the child had; the message gives that limit. A child that neither ends nor uses
// its processor time (a deadlock) is ended by the parent after kBackstopMinutes of its
// own waiting steps: a stop of the job, however long, ends at most one step.
//
// The reader then:
// - refuses the file with Verdict::Fault when the child found a damaged chunk record
//   (naming the file, the variable and, where known, the chunk's offset, or both chunks
//   where two share bytes), crashed, reached the time
//   limit or the backstop, was ended by a signal sent from outside ("was stopped by
//   signal SIGTERM") or ended in any way but its own verdict (the fault names the file
//   and the signal, the exit status or the limit; the sanitizer builds end a crashed
//   process with status 1);
// - refuses it with the library's text for Verdict::Status, as for a failed open, and
//   does not open it, when the library reported an error in the child;
// - opens it as usual otherwise.
// Both verdicts first check the header (HeskNetCDFHeader::header_fault): a classic file
// (magic "CDF" 1, 2 or 5) whose counts the file cannot hold is refused with that fault,
// and a sound one gets no child. A child that cannot be started is a WARNING, and the
// file is opened as usual.
//
// The verdict comes back through a pipe: the library's status and the length of the
// fault text, then the text, followed by the child's own exit status; any other end of
// the child is judged by how it ended. Before it, the child says in the pipe when the
// chunk check begins, and again with the count of the file's chunk records before it
// walks them, so that a crash or the time limit from there on is refused as the check's
// ("the check of the 6553600 chunk records of <file> did not finish within 5 s of
// processor time ..."), not as the netCDF library's opening of the file. A file of
// millions of chunks can take the check past the limit, sound or not: it is refused so.
//
// Signals. The parent holds (blocks) hang-up, interrupt, quit and terminate from just
// before the fork until the fork returns, and the child holds them until it has given
// them, and the crash signals SIGSEGV, SIGBUS and SIGFPE, their default action where the
// run installed a handler of its own. A stop signal sent to the whole job in between
// thus never runs the run's handler in the child: it waits there until the default
// action is back and then ends the child without removing the run's temporary files or
// writing the run's stop line (the run does both once, in the parent, and ends by it:
// 128 plus its number), and a crash ends the child by its signal. An ignored signal
// stays ignored (a run started immune to hang-ups), and a handler installed with
// SA_SIGINFO (a sanitizer's, the fuzzer's) stays. The child sets its core-file limit to
// 0, so that a crash or the time limit leaves no core of the run's memory in the job's
// directory.
//
// The child ends with _exit only: a normal exit would run the process's static
// destructors and the HDF5 library's exit handler on the files the run holds open. It
// dies with its parent (PR_SET_PDEATHSIG), so it never outlives a run that was killed,
// and under libFuzzer it drops the fuzzer's death and crash handlers, so that a crash it
// contains is not taken for a finding of the run.
//
// The verdict on a file is remembered for the process by the file's path, device, inode,
// size and modification and change times, so a file opened again (the land mask, once per
// part) costs one child. A verdict that says nothing about the file is not remembered:
// the time limit and the backstop (a loaded machine, a slow file system) and a signal
// sent from outside. Nor is a file modified less than two seconds before it was opened
// first: a file rewritten within the resolution of the file system's clock could keep
// the same times (the fuzz targets rewrite one file for every input).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/HeskAppendOpen.hpp"

namespace HeskNetCDFProbe {

// The processor time the child may use (less where the process's hard limit is lower).
inline constexpr int kTimeLimitSeconds = 5;
// How long the parent waits, in steps of its own, for a child that neither ends nor uses
// its processor time.
inline constexpr int kBackstopMinutes = 10;

struct Verdict {
    // The library's status for the first step that failed in the child; 0 (NC_NOERR)
    // when every step succeeded, when no child was needed or when none could be started.
    int Status = 0;
    // Why the file must not reach the library, naming it: its classic header's fault, a
    // damaged chunk record, or how the child ended when it gave no verdict; empty
    // otherwise.
    std::string Fault;
};

// A netCDF input opened once and judged. The name is opened as an input (without
// waiting, a regular file alone: HeskInputOpen.hpp), and everything after reads that one
// descriptor: the header check, the child (the library opens the descriptor's name,
// "/proc/self/fd/N", and the chunk check maps the descriptor), the reader's own open of
// the file and its checks of the values. A name another process changes after the open
// thus changes nothing the run reads. Where the process file system is missing
// (HeskProcFd.hpp), the library is handed the file's own name, and a name exchanged
// between the check and the library's open is not seen.
struct CheckedInput {
    // The verdict on the file opened. A name that gives no regular file (a FIFO, a
    // device, a folder) is refused at once with the fault "<Path>: it is a FIFO"; a name
    // that cannot be opened at all gets the system's error number as Status, as the
    // library's open would give it (ENOENT for none).
    Verdict Result;
    // The file judged, open for reading, kept open by the reader until it has closed the
    // file in the library and made its last check; -1 where it could not be opened.
    hesk::bin::OwnedFd File;
    // The name the reader hands the library (nc_open(LibraryName, NC_NOWRITE, ...)): the
    // descriptor's name, or the file's own name without the process file system. The
    // messages name the file by the name the job gave, never by this one.
    std::string LibraryName;
};

// The file at Path opened, judged as nc_open(Path, NC_NOWRITE) would open it, and handed
// back open: a reader runs this in place of its own open of the name, then opens
// LibraryName.
CheckedInput open_checked(const std::string& Path);

// The verdict alone on the file at Path (open_checked, the file closed once judged).
Verdict file_verdict(const std::string& Path);

// The verdict on the file held whole in Bytes, named Name, opened as nc_open_mem opens it.
// Not remembered: such a file is read once.
Verdict memory_verdict(std::span<const std::uint8_t> Bytes, const std::string& Name);

// For tests: a function the child calls, to hold it there or end it as a fault or a
// signal would: right after the fork, before it gives the stop signals their default
// action (they are still held), once its limits and signals are set, just before it
// opens the file, or in the chunk check of a netCDF-4 file, once the parent knows the
// count of its chunk records, just before the chunks are walked. Null (the default)
// calls nothing.
enum class HookPoint { AfterFork, BeforeOpen, BeforeChunkWalk };
using ChildHook = void (*)();
void set_child_hook(ChildHook Hook, HookPoint At = HookPoint::BeforeOpen);

// For tests: a function open_checked calls in the run's own process once it has judged
// the file, just before it hands the file back, with the name it was given (to put
// something else at that name, as another process could then). Null (the default) calls
// nothing.
using CheckedHook = void (*)(const std::string& Path);
void set_checked_hook(CheckedHook Hook);

}  // namespace HeskNetCDFProbe
