// The older message line of the profile utilities. It writes the same line as
// Message_Handler but knows only five severity names: codes 0 to 3 print as
// "SUCCESS", "INFORMATION", "WARNING", "FAILURE", and every other code, 4 included,
// as "UNDEFINED".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/File_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace Error_Handler {

inline constexpr std::int32_t SUCCESS = Message_Handler::SUCCESS;
inline constexpr std::int32_t INFORMATION = Message_Handler::INFORMATION;
inline constexpr std::int32_t WARNING = Message_Handler::WARNING;
inline constexpr std::int32_t FAILURE = Message_Handler::FAILURE;

// Severity names of codes 0 to 4, 11 characters each, blank-padded.
inline constexpr std::array<std::string_view, 5> state_descriptor = {"SUCCESS    ", "INFORMATION", "WARNING    ",
                                                                     "FAILURE    ", "UNDEFINED  "};

std::string_view severity_name(std::int32_t Error_State);

void display_message(std::string_view Routine_Name, std::string_view Message, std::int32_t Error_State,
                     std::optional<std::string_view> Message_Log = std::nullopt);

// As Message_Handler::open_message_log; File_ID is set to 0 first.
std::int32_t open_message_log(File_Utility::Unit_Table& Units, std::string_view Message_Log, std::int32_t& File_ID);

}  // namespace Error_Handler
