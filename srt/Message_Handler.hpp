// Error status codes and the one-line message of the radiative-transfer library.
//
// Every operation of the library returns one of the status codes below and tells
// what went wrong in one line: a blank, the routine name, the severity name in
// parentheses, " : " and the text. The line goes to the common standard-output
// channel (6), so it stays in order with the processor's log, or is appended to a
// named message log that is opened and closed again for that one line. Nothing here
// keeps state between calls and nothing stops the run: the caller decides what a
// failure means.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/File_Utility.hpp"

namespace Message_Handler {

inline constexpr std::int32_t SUCCESS = 0;
inline constexpr std::int32_t INFORMATION = 1;
inline constexpr std::int32_t WARNING = 2;
inline constexpr std::int32_t FAILURE = 3;
inline constexpr std::int32_t END_OF_FILE = 4;
inline constexpr std::int32_t UNDEFINED = 5;

// Severity names by code, 11 characters each, blank-padded.
inline constexpr std::array<std::string_view, 6> state_descriptor = {
    "SUCCESS    ", "INFORMATION", "WARNING    ", "FAILURE    ", "END-OF-FILE", "UNDEFINED  "};

// The severity name of a code, trailing blanks removed; "UNDEFINED" outside 0..5.
std::string_view severity_name(std::int32_t Error_State);

// The message line without its line end.
std::string message_line(std::string_view Routine_Name, std::string_view Message, std::string_view Severity);

// Send a finished message line to standard output or append it to Message_Log, as
// display_message does (shared with the older Error_Handler).
void deliver_message_line(const std::string& Line, std::optional<std::string_view> Message_Log);

// Write one message line to standard output, or append it to Message_Log when one is
// given. A log that cannot be opened gets a "Display_Message(FAILURE) : Error opening
// message log file" line on standard output, followed there by the caller's line.
void display_message(std::string_view Routine_Name, std::string_view Message, std::int32_t Error_State,
                     std::optional<std::string_view> Message_Log = std::nullopt);

// Open the named file for appending on a free unit of the table (a missing file is
// created). SUCCESS with the unit in File_ID, or FAILURE.
std::int32_t open_message_log(File_Utility::Unit_Table& Units, std::string_view Message_Log, std::int32_t& File_ID);

// Banner of a program on standard output: a row of asterisks, the centred name, the
// description cut at blanks into chunks of at most 57 characters, the version text
// and another row of asterisks.
void program_message(std::string_view Program_Name, std::string_view Program_Description,
                     std::string_view Version_Text);

}  // namespace Message_Handler
