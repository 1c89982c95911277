// The program: one job on one image from the job file name to the timing report.
#pragma once

#include "VOND/VOND_Product.hpp"

namespace VOND_Main_Top {

// Run the job whose file name is read from standard input; ends the process's work.
// The run's records live here, except the product output, which the caller owns so
// that a stopped run's netCDF file can still be abandoned.
// Throws hesk::RunStop for every early stop.
void main0(VOND_Product::ProductOutput& out);

// main0 wrapped for the process entry: catches a stop, abandons the product still
// being written, writes the stop line to standard error and returns the exit status.
int run_main();

}  // namespace VOND_Main_Top
