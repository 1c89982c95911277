/*
 * Turns an error code into a trimmed severity name and delivers a Message_Handler line carrying
 * it. Codes outside 0 to 4 take the last name in the table.
 */
#include "srt/Error_Handler.hpp"

#include <string>

namespace Error_Handler {
namespace {
// Returns a view into the constant table with no copy; an all-blank string gives an empty view.
std::string_view rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
}  // namespace

std::string_view severity_name(std::int32_t Error_State)
{
    // A negative code or one of 5 or more, such as -1 or 7, prints as "UNDEFINED".
    if (Error_State < 0 || Error_State >= static_cast<std::int32_t>(state_descriptor.size()))
        return rtrim(state_descriptor.back());
    return rtrim(state_descriptor[static_cast<std::size_t>(Error_State)]);
}

std::int32_t open_message_log(File_Utility::Unit_Table& Units, std::string_view Message_Log, std::int32_t& File_ID)
{
    // Zeroed first, so File_ID holds 0 unless Message_Handler sets it.
    File_ID = 0;
    return Message_Handler::open_message_log(Units, Message_Log, File_ID);
}

void display_message(std::string_view Routine_Name, std::string_view Message, std::int32_t Error_State,
                     std::optional<std::string_view> Message_Log)
{
    Message_Handler::deliver_message_line(
        Message_Handler::message_line(Routine_Name, Message, severity_name(Error_State)), Message_Log);
}

}  // namespace Error_Handler
