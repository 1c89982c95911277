// The program: one job on one image from the job file name to the timing report.
#pragma once

namespace VOND_Main_Top {

// Run the job whose file name is read from standard input; ends the process's work.
// Throws hesk::RunStop for every early stop.
void main0();

// main0 wrapped for the process entry: catches a stop, writes the stop line to
// standard error and returns the exit status.
int run_main();

}  // namespace VOND_Main_Top
