// A netCDF-4 file opened first in a child process, so that a fault of the netCDF
// library on a damaged file ends the child, not the run.
//
// The netCDF library, and the HDF5 library under it, can crash (an invalid free while
// listing a group's links) or loop forever (following a damaged dimension-scale
// reference) on a damaged netCDF-4 file, inside the open or inside the first question
// about a variable. So before a reader opens a file of no classic netCDF format (a
// netCDF-4 file is an HDF5 file), a child process (fork) opens it as the reader will,
// from the file or from the same bytes in memory, and walks what the library reads
// lazily: nc_inq_var and nc_inq_var_fill for every variable of the root group, nc_inq_att
// for each of their attributes and for every global attribute. The child has
// kTimeLimitSeconds to finish; one that has not is killed. The reader then:
// - refuses the file with Verdict::Fault when the child crashed, ran out of time or ended
//   in any way but its own verdict (the fault names the file and the signal, the exit
//   status or the time limit; the sanitizer builds end a crashed process with status 1);
// - refuses it with the library's text for Verdict::Status, as for a failed open, and
//   does not open it, when the library reported an error in the child;
// - opens it as usual otherwise.
// Both verdicts first check the header (HeskNetCDFHeader::header_fault): a classic file
// (magic "CDF" 1, 2 or 5) whose counts the file cannot hold is refused with that fault,
// and a sound one gets no child. A child that cannot be started is a WARNING, and the
// file is opened as usual.
//
// The child ends with _exit only: a normal exit would run the process's static
// destructors and the HDF5 library's exit handler on the files the run holds open. It
// dies with its parent (PR_SET_PDEATHSIG) and by its own alarm, so it never outlives a
// run that was killed, and under libFuzzer it drops the fuzzer's death and crash
// handlers, so that a crash it contains is not taken for a finding of the run.
//
// The verdict on a file is remembered for the process by the file's path, device, inode,
// size and modification and change times, so a file opened again (the land mask, once per
// part) costs one child. A file modified less than two seconds before it was opened first
// is not remembered: a file rewritten within the resolution of the file system's clock
// could keep the same times (the fuzz targets rewrite one file for every input).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace HeskNetCDFProbe {

inline constexpr int kTimeLimitSeconds = 5;

struct Verdict {
    // The library's status for the first step that failed in the child; 0 (NC_NOERR)
    // when every step succeeded, when no child was needed or when none could be started.
    int Status = 0;
    // Why the file must not reach the library, naming it: its classic header's fault, or
    // how the child ended when it gave no verdict; empty otherwise.
    std::string Fault;
};

// The verdict on the file at Path, opened as nc_open(Path, NC_NOWRITE) opens it.
Verdict file_verdict(const std::string& Path);

// The verdict on the file held whole in Bytes, named Name, opened as nc_open_mem opens it.
// Not remembered: such a file is read once.
Verdict memory_verdict(std::span<const std::uint8_t> Bytes, const std::string& Name);

}  // namespace HeskNetCDFProbe
