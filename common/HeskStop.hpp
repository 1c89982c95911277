// The one way a run ends early. Any stop (a critical check, a netCDF failure, an
// unreadable descriptor line) throws RunStop; main catches it, writes the stop
// line to standard error and returns the status. Unwinding closes open files.
#pragma once

#include <exception>
#include <string>

namespace hesk {

class RunStop : public std::exception {
public:
    RunStop(int status, std::string stop_text) : status_(status), text_(std::move(stop_text)) {}
    int status() const { return status_; }
    // The stop text ("STOPPED" after a netCDF failure); empty when the stop carries only a code.
    const std::string& stop_text() const { return text_; }
    const char* what() const noexcept override { return text_.empty() ? "run stopped" : text_.c_str(); }

private:
    int status_;
    std::string text_;
};

// Exit statuses of the processor.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitCritical = 1;
// A descriptor line read without a status test was missing or unreadable.
inline constexpr int kExitUnreadable = 2;
// A run abandoned before its products were written (a netCDF failure, a missing job file).
// Schedulers must be able to tell it from a finished run, so it is not 0.
inline constexpr int kExitAbandoned = 1;

[[noreturn]] inline void stop_run(int status, std::string stop_text = {})
{
    throw RunStop(status, std::move(stop_text));
}

}  // namespace hesk
