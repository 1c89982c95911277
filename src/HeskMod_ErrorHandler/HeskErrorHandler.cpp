/*
 * Checks and log writes of the run. Each check tests a failure condition, builds its
 * level-prefixed text through prefixed and hands it to hesk_log, which drops anything below the
 * current log level and otherwise writes the message, then the routine and module lines. The level
 * and the log channel are process-wide settings changed by hesk_setloglevel and hesk_setlogfile. A
 * critical check stops the run after writing; hesk_critical_report writes the same text and falls
 * back to standard error.
 */
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

#include <cstdio>
#include <string>

#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace HeskErrorHandler {

namespace {

// Only trailing blanks are removed; critical messages and the log file name pass through here.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

void prefixed(std::int32_t level, std::string_view prefix, std::string_view message, OptText routine,
              OptText module)
{
    std::string text(prefix);
    text.append(message);
    hesk_log(level, text, routine, module);
}

}  // namespace

void hesk_log(std::int32_t level, std::string_view message, OptText routine, OptText module)
{
    // With level 0 every message is written; with 4 only errors and criticals are.
    if (level < hesk_log_level) return;
    hesk::write_log_line(hesk_log_file_unit, message);
    if (routine) hesk::write_log_line(hesk_log_file_unit, " ROUTINE - ", *routine);
    if (module) hesk::write_log_line(hesk_log_file_unit, "  MODULE - ", *module);
}

void hesk_critical(bool condition, std::string_view message, OptText routine, OptText module)
{
    if (!condition) return;
    // Only critical messages are trimmed; the other levels write the message as given.
    prefixed(kCritical, "CRITICAL : ", trim_right(message), routine, module);
    hesk::stop_run(hesk::kExitCritical);
}

void hesk_critical_report(std::string_view message, OptText routine, OptText module) noexcept
{
    try {
        prefixed(kCritical, "CRITICAL : ", trim_right(message), routine, module);
    } catch (...) {
        // The log itself failed (a closed channel, no memory): standard error is the
        // last place left to say why the run ended.
        std::fputs("CRITICAL : ", stderr);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
}

void hesk_error(bool condition, std::string_view message, OptText routine, OptText module)
{
    if (condition) prefixed(kError, "ERROR    : ", message, routine, module);
}

void hesk_warning(bool condition, std::string_view message, OptText routine, OptText module)
{
    if (condition) prefixed(kWarning, "WARNING  : ", message, routine, module);
}

void hesk_info(bool condition, std::string_view message, OptText routine, OptText module)
{
    if (condition) prefixed(kInfo, "INFO     : ", message, routine, module);
}

void hesk_debug(bool condition, std::string_view message, OptText routine, OptText module)
{
    if (condition) prefixed(kDebug, "DEBUG    : ", message, routine, module);
}

void hesk_setloglevel(std::int32_t level) { hesk_log_level = level; }

void hesk_setlogfile(std::string_view name)
{
    // Standard output is never closed; any other channel holding the previous log is.
    if (hesk_log_file_unit != hesk::units::kStdout) hesk::units::close(hesk_log_file_unit);
    std::string file(trim_right(name));
    file += ".log";
    // A name such as "run1  " becomes "run1.log"; the result is capped at 100 characters.
    if (file.size() > 100) file.resize(100);
    int unit = 90;
    do {
        ++unit;
    } while (hesk::units::is_open(unit));
    // Without its log the run cannot report anything useful: a log file that cannot be
    // opened ends the run like a critical check, reported on standard output.
    if (!hesk::units::open(unit, file)) {
        // Pointing the log at standard output first gives the critical message an open channel to
        // reach.
        hesk_log_file_unit = hesk::units::kStdout;
        hesk_critical(true, "Unable to open log file " + file, "hesk_setlogfile",
                      "HeskMod_ErrorHandler/HeskErrorHandler");
    }
    hesk_log_file_unit = unit;
}

}  // namespace HeskErrorHandler
