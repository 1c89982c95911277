// The log channel, the five message levels and the check-and-report operations.
//
// A check takes a failure condition and does nothing when it is false. Otherwise the
// message gets its level prefix and is written to the log channel, followed, when
// given, by a line naming the routine and a line naming the module. A critical check
// ends the run with exit status 1; the other levels let the caller go on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskUnits.hpp"

namespace HeskErrorHandler {

using OptText = std::optional<std::string_view>;

// The log settings, kept with the output channels (one set for the whole process):
// the lowest level written (0 lets every level through), the output channel of the
// log (6 is standard output) and the gate of progress output (greater than 0, 1, 2, 3).
inline constexpr std::int32_t& hesk_log_level = hesk::units::log_settings.level;
inline constexpr std::int32_t& hesk_log_file_unit = hesk::units::log_settings.file_unit;
inline constexpr std::int32_t& hesk_verbosity = hesk::units::log_settings.verbosity;
inline constexpr std::string_view errorstatus_text[5] = {"DEBUG   ", "INFO    ", "WARNING ", "ERROR   ", "CRITICAL"};

inline constexpr std::int32_t kDebug = 1;
inline constexpr std::int32_t kInfo = 2;
inline constexpr std::int32_t kWarning = 3;
inline constexpr std::int32_t kError = 4;
inline constexpr std::int32_t kCritical = 5;

// Write the message (and the routine and module lines when given) at a level.
void hesk_log(std::int32_t level, std::string_view message, OptText routine = std::nullopt,
              OptText module = std::nullopt);

// Checks. hesk_critical does not return when the condition is true.
void hesk_critical(bool condition, std::string_view message, OptText routine = std::nullopt,
                   OptText module = std::nullopt);
void hesk_error(bool condition, std::string_view message, OptText routine = std::nullopt,
                OptText module = std::nullopt);
void hesk_warning(bool condition, std::string_view message, OptText routine = std::nullopt,
                  OptText module = std::nullopt);
void hesk_info(bool condition, std::string_view message, OptText routine = std::nullopt,
               OptText module = std::nullopt);
void hesk_debug(bool condition, std::string_view message, OptText routine = std::nullopt,
                OptText module = std::nullopt);

// Write what a critical check writes (the "CRITICAL : " line, then the routine and the
// module lines when given) without ending the run. For the program's last exit, which
// reports a failure that did not come through a check; never throws.
void hesk_critical_report(std::string_view message, OptText routine = std::nullopt,
                          OptText module = std::nullopt) noexcept;

void hesk_setloglevel(std::int32_t level);

// Move the log to "<base name>.log" on the first free channel from 91 upwards.
void hesk_setlogfile(std::string_view name);

}  // namespace HeskErrorHandler
