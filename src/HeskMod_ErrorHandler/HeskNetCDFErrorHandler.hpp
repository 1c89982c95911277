// Check of a netCDF status: a failure writes the library's error text and the
// routine's name to the log and abandons the run with the stop text "STOPPED".
#pragma once

#include <string_view>

namespace HeskNetCDFErrorHandler {

void ncdf_handle_error(int status, std::string_view routine);

}  // namespace HeskNetCDFErrorHandler
