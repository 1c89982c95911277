/*
 * Turns a failed netCDF status into two log lines, the library's text (with the file name when
 * given) and the routine's name, and then abandons the run; NC_NOERR returns at once.
 */
#include "HeskMod_ErrorHandler/HeskNetCDFErrorHandler.hpp"

#include <netcdf.h>

#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"

namespace HeskNetCDFErrorHandler {

void ncdf_handle_error(int status, std::string_view routine, std::string_view file)
{
    if (status == NC_NOERR) return;
    std::string text = nc_strerror(status);
    // The library text is capped at 80 characters and stripped of trailing blanks before the file
    // name is appended.
    if (text.size() > 80) text.resize(80);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!file.empty()) text += ": " + std::string(file);
    std::string_view r = routine;
    while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, text);
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "Stopped in ", r);
    // An abandoned run must not look finished to its scheduler: non-zero status.
    hesk::stop_run(hesk::kExitAbandoned, "STOPPED");
}

void ncdf_handle_error(int status, std::string_view routine) { ncdf_handle_error(status, routine, {}); }

}  // namespace HeskNetCDFErrorHandler
