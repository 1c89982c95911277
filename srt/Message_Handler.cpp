/*
 * Formats and delivers one-line status messages and prints a starred program banner.
 * display_message maps the state to its severity name, builds the line " Routine(SEVERITY) :
 * text", and writes it to standard output or appends it to the named log file. Each message opens
 * and closes the log through a fresh File_Utility unit table, so no file state survives between
 * calls. The banner writes only to standard output and wraps the description at word boundaries.
 */
#include "srt/Message_Handler.hpp"

#include <algorithm>
#include <cstdio>

#include "common/HeskUnits.hpp"

namespace Message_Handler {
namespace {

// Trims trailing spaces only; an all-blank string becomes empty.
std::string_view rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

std::string_view trim_both(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string_view() : rtrim(s.substr(b));
}

constexpr std::size_t kChunkLength = 57;

}  // namespace

std::string_view severity_name(std::int32_t Error_State)
{
    // Any state outside the descriptor table, including negative ones, reads as the UNDEFINED
    // descriptor.
    if (Error_State < 0 || Error_State >= static_cast<std::int32_t>(state_descriptor.size()))
        return rtrim(state_descriptor[UNDEFINED]);
    return rtrim(state_descriptor[static_cast<std::size_t>(Error_State)]);
}

std::string message_line(std::string_view Routine_Name, std::string_view Message, std::string_view Severity)
{
    std::string line = " ";
    line += rtrim(Routine_Name);
    line += '(';
    line += rtrim(Severity);
    line += ") : ";
    line += rtrim(Message);
    return line;
}

// File_ID is set only when a unit is obtained and opened for appending; on failure it keeps its
// value.
std::int32_t open_message_log(File_Utility::Unit_Table& Units, std::string_view Message_Log, std::int32_t& File_ID)
{
    const std::int32_t lun = File_Utility::get_lun(Units);
    if (lun < 0) return FAILURE;
    if (!File_Utility::open_unit(Units, lun, Message_Log, File_Utility::Open_Mode::Append)) return FAILURE;
    File_ID = lun;
    return SUCCESS;
}

void deliver_message_line(const std::string& Line, std::optional<std::string_view> Message_Log)
{
    if (!Message_Log) {
        hesk::units::write_line(hesk::units::kStdout, Line);
        return;
    }
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    // If the log cannot be opened, a FAILURE notice about the log goes to standard output,
    // followed by the message itself.
    if (open_message_log(units, rtrim(*Message_Log), fid) != SUCCESS) {
        hesk::units::write_line(hesk::units::kStdout,
                                message_line("Display_Message", "Error opening message log file", "FAILURE"));
        hesk::units::write_line(hesk::units::kStdout, Line);
        return;
    }
    std::FILE* f = File_Utility::unit_file(units, fid);
    const bool written = std::fputs(Line.c_str(), f) >= 0 && std::fputc('\n', f) != EOF;
    const bool closed = File_Utility::close_unit(units, fid);
    // A line the log could not take is not lost: it goes to standard output.
    if (!written || !closed) hesk::units::write_line(hesk::units::kStdout, Line);
}

void display_message(std::string_view Routine_Name, std::string_view Message, std::int32_t Error_State,
                     std::optional<std::string_view> Message_Log)
{
    deliver_message_line(message_line(Routine_Name, Message, severity_name(Error_State)), Message_Log);
}

void program_message(std::string_view Program_Name, std::string_view Program_Description,
                     std::string_view Version_Text)
{
    using hesk::units::kStdout;
    using hesk::units::write_line;
    const std::string stars = std::string(5, ' ') + std::string(58, '*');
    const std::string_view name = trim_both(Program_Name);
    const auto half = static_cast<std::int64_t>(name.size() / 2);
    // Centres the name: a name of 10 characters gives half = 5 and 29 - 5 + 5 = 29 spaces. Names
    // of 58 characters or more get the minimum of 5.
    const std::size_t indent = static_cast<std::size_t>(std::max<std::int64_t>(0, 29 - half) + 5);

    write_line(kStdout, "");
    write_line(kStdout, stars);
    write_line(kStdout, std::string(indent, ' ') + std::string(name));
    write_line(kStdout, "");

    // The description in chunks of at most 57 characters; a chunk that would end inside
    // a word, short of the end, is cut back to its last blank (a chunk without a blank
    // runs to the end of the text).
    const std::string_view desc = rtrim(Program_Description);
    const std::string six(6, ' ');
    if (desc.size() <= kChunkLength) {
        write_line(kStdout, six + std::string(desc));
    } else {
        std::size_t start = 0;
        while (start < desc.size()) {
            std::size_t end = std::min(start + kChunkLength, desc.size());  // one past the chunk
            // For example, if character 56 of a long text is not a blank and the last blank in the
            // first 57 is at position 50, then end becomes 51. The blank stays at the end of that
            // chunk, and the next chunk starts at 51.
            if (end < desc.size() && desc[end - 1] != ' ') {
                const auto blank = desc.substr(start, end - start).find_last_of(' ');
                end = blank == std::string_view::npos ? desc.size() : start + blank + 1;
            }
            write_line(kStdout, six + std::string(desc.substr(start, end - start)));
            start = end;
        }
    }

    write_line(kStdout, "");
    write_line(kStdout, six + std::string(rtrim(Version_Text)));
    write_line(kStdout, stars);
    write_line(kStdout, "");
}

}  // namespace Message_Handler
