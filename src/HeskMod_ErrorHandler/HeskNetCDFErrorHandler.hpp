// Check of a netCDF status: a failure writes the library's error text, the file it
// concerns (when given) and the routine's name to the log and abandons the run with
// the stop text "STOPPED".
#pragma once

#include <string_view>

namespace HeskNetCDFErrorHandler {

void ncdf_handle_error(int status, std::string_view routine);
// The same naming the file: "<library text>: <file>". Every check of a file's
// operation uses this form, so the log says which file failed.
void ncdf_handle_error(int status, std::string_view routine, std::string_view file);

}  // namespace HeskNetCDFErrorHandler
