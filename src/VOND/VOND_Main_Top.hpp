// The program: one job on one image from the job file name to the timing report.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "VOND/VOND_Product.hpp"

namespace VOND_Main_Top {

// Stages of a run that a caller may replace or watch; the program sets none. Tests use
// them to make a run fail (or receive a signal) at a chosen place and watch it leave
// through the one exit, without depending on timing.
struct RunHooks {
    // Called in place of the pixel stage (VOND_ProcessImagery::process_imagery) when set.
    std::function<void()> pixel_stage;
    // Called after the pixel stage, whose second pass follows the new radiance bias.
    std::function<void()> after_bias_pass;
    // Called inside the writing of a product form while it is half-written: "NETCDF"
    // after its first variable, "IMAGO" after the first line of its first area.
    std::function<void(std::string_view form)> product_write;
    // Called with the name of each product area's temporary just after it is made, before
    // anything is written to it: tests put something else at the name there, as another
    // user of the folder could.
    std::function<void(std::string_view temp)> area_made;
    // Called after each product is renamed to its name, with that name, while the run's
    // complete products are renamed one after the other.
    std::function<void(std::string_view name)> product_renamed;
    // Called after each append to the radiance-bias history and its companions, with the
    // file's name.
    std::function<void(std::string_view file)> bias_appended;
    // Called with the radiance-bias history's name just before the set-up opens it to read
    // it (before its lock is asked for): tests put a file or a link there as another user
    // could once the run has begun.
    std::function<void(std::string_view file)> history_read;
};

// Run the job whose file name is read from standard input; ends the process's work.
// The run's records live here, except the product output, which the caller owns so
// that a stopped run's netCDF file can still be abandoned.
// Throws hesk::RunStop for every early stop.
void main0(VOND_Product::ProductOutput& out, const RunHooks& hooks = {});

// The job file name in a line of standard input: the line's first word. Leading blanks
// (and tabs) are skipped; the word ends at a blank or a comma, not at a slash, so a
// path is one word; a word in single or double quotes may hold blanks and commas (a
// doubled quote inside stands for one) and is taken without its quotes. nullopt when
// the line holds no name.
std::optional<std::string> job_name_of_line(std::string_view line);

// The first job file name of the input (lines without one are passed over); nullopt at
// the end of the input.
std::optional<std::string> read_job_name(std::istream& in);

// The path the run opens for a job file name: an absolute name as it stands, a
// relative one with "./" in front (it is looked up in the current directory).
std::string job_file_path(std::string_view name);

// main0 wrapped for the process entry, the one exit of every run: a stop writes its stop
// line to standard error and returns its status; any other exception (a std::exception or
// anything else thrown) writes a critical line naming it to the log and returns 1. Either
// way a product still being written is removed. While it runs, hang-up, interrupt, quit
// and terminate remove the products being written (their temporary files), write "run
// stopped by signal <name>" to the log and to standard error and end the process by the
// signal (common/HeskPartialFiles.hpp); once the run begins appending to the
// radiance-bias history they are held instead, blocked until the process ends, so the
// run finishes its appends and ends as they do (0, or 1 when one fails).
// Both set the environment as ignore_netcdf_settings_files does before anything else.
int run_main();
int run_main(const RunHooks& hooks);

// Tells the netCDF library to read none of its settings files (NCRCENV_IGNORE=1 in the
// process's environment): at its first call in a process the library would otherwise
// read .ncrc, .daprc and .dodsrc in $HOME and in the current folder, which is the job's
// folder, one other users may write: a FIFO there holds the run for ever, a link to
// /dev/zero feeds it without end. The run reads local files only and uses none of those
// settings. Takes effect only before the library's first call in the process, and is
// inherited by the processes the run forks (the netCDF checks' children); so the
// program calls it first, before any thread starts. Leaves the environment as it is
// where the variable is already "1".
void ignore_netcdf_settings_files();

}  // namespace VOND_Main_Top
