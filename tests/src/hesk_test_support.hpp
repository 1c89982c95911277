// What the processor's test programs share besides tests/support/hesk_test_common.hpp:
// a test whose log is captured from standard output with the log settings reset
// around it, alone or with a directory of its own.
#pragma once

#include <sstream>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_common.hpp"

namespace hesk_test {

// A test whose log (standard output) is captured, with the log settings reset
// before and after so that no log file or level leaks from one test to the next.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hesk::units::reset_log_settings(hesk::units::log_settings);
        hesk::units::redirect_stdout(&log_);
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
    }
    std::string log() const { return log_.str(); }
    void clear_log() { log_.str(""); }

    std::ostringstream log_;
};

using DirLogTest = WithTestDir<LogTest>;

// How long a netCDF reader may take to load or refuse one of its small test files. A
// file of no classic format is first opened in a child process (a fork of the test
// program), which costs tens of milliseconds quietly and several hundred in the
// sanitizer build on a loaded machine; a reader that allocates or reads what a damaged
// header states takes far longer.
inline constexpr double kNetcdfReadSeconds = 2.0;

}  // namespace hesk_test
