/*
 * Routes program messages to status, error and debug destinations, each with a descriptor, output
 * kind, text window and colour read from user-common words. The printf-style entries format the
 * text, keep any unfinished line in a buffer for each destination in the process state, and pass
 * each completed line to that destination's routine. That routine may add a prefix before M0spout
 * writes the line in the destination's kind. The error and debug routines prefix the current
 * command's name, and the report and abort helpers build on them.
 */
#include "imago/ImMessages.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "common/HeskUnits.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImMessages {

namespace {

constexpr std::string_view kUnknownCommand = "Unknown command";
constexpr std::size_t kRecordWidth = 80;
constexpr std::int32_t kColourNormal = 7;
constexpr std::int32_t kColourAlert = 14;

std::string_view trim_right(std::string_view text)
{
    // Only trailing spaces are removed; text made of spaces alone becomes empty.
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// One write; standard output goes through channel 6 so that it keeps its order with
// the processor's log, and is flushed so that lines of processes sharing it interleave
// line by line.
long write_bytes(int fd, std::string_view bytes)
{
    if (fd == STDOUT_FILENO) {
        std::ostream& os = hesk::units::stream(hesk::units::kStdout);
        os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        os.flush();
        return os ? static_cast<long>(bytes.size()) : -1;
    }
    return static_cast<long>(::write(fd, bytes.data(), bytes.size()));
}

std::string with_number(std::string_view text, std::int32_t number)
{
    std::string line(text);
    // A zero number is left out: ("Bad value", 3) gives "Bad value 3", while ("Bad value", 0)
    // gives just "Bad value".
    if (number != 0) {
        line += ' ';
        line += std::to_string(number);
    }
    return line;
}

bool mentions_done(std::string_view line)
{
    // Only these three spellings count, anywhere in the line; an error line that contains one is
    // shown in the normal colour.
    return line.find("DONE") != std::string_view::npos || line.find("Done") != std::string_view::npos ||
           line.find("done") != std::string_view::npos;
}

std::string vformat(const char* format, va_list args)
{
    va_list copy;
    // The first pass runs on a copy because measuring consumes the list that the second pass still
    // needs. A result of n <= 0, including a formatting error, gives empty text.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    // Allows one more byte for the terminator that vsnprintf writes; it is trimmed afterwards.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Appends the text to the routine's buffer and sends each complete line.
void send_lines(std::string& buffer, const std::string& text, void (*sink)(std::string_view))
{
    buffer += text;
    for (;;) {
        // Text after the last newline stays in the buffer until a later call completes it, and
        // each line reaches the sink without its newline.
        const auto end = buffer.find('\n');
        if (end == std::string::npos) break;
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        sink(line);
    }
}

}  // namespace

long M0spout(int fd, std::string_view text, std::int32_t kind, std::int32_t text_window, std::int32_t colour)
{
    const std::string_view line = trim_right(text);
    switch (kind) {
    case 1:
        // In text mode a single write carries 0x02, the window's low byte, 0x03, the colour's low
        // byte, the line and a newline. Otherwise kind 1 prints like a plain line.
        if (M0imtext() == 1) {
            std::string out;
            out += '\x02';
            out += static_cast<char>(text_window & 0xff);
            out += '\x03';
            out += static_cast<char>(colour & 0xff);
            out += line;
            out += '\n';
            return write_bytes(fd, out);
        }
        [[fallthrough]];
    case 2:
    case 3:
        // An empty line skips the first write, and only the result of writing the line end is
        // returned.
        if (!line.empty()) write_bytes(fd, line);
        return write_bytes(fd, "\n");
    case 4: {
        // Writes a fixed 80-byte record with no line end: longer text is cut and shorter text is
        // padded with spaces.
        std::string record(line.substr(0, kRecordWidth));
        record.resize(kRecordWidth, ' ');
        return write_bytes(fd, record);
    }
    case 5:
        if (!line.empty()) write_bytes(fd, line);
        return write_bytes(fd, "\r\n");
    // Any other kind writes nothing and returns 0.
    default:
        return 0;
    }
}

void M0sspout(std::string_view text)
{
    using ImUserCommon::Imluc;
    M0spout(Imluc(kStatusFdWord), text, Imluc(kStatusKindWord), Imluc(kTextWindowWord), Imluc(kTextColourWord));
}

void M0espout0(std::string_view text)
{
    using ImUserCommon::Imluc;
    // Error lines use the alert colour unless they mention done.
    const std::int32_t colour = mentions_done(text) ? kColourNormal : kColourAlert;
    M0spout(Imluc(kErrorFdWord), text, Imluc(kErrorKindWord), Imluc(kTextWindowWord), colour);
}

void M0espout(std::string_view text)
{
    // Error lines read "name: text", while debug lines read "name* text" with the text trimmed.
    std::string line = command_name();
    line += ": ";
    line += text;
    M0espout0(line);
}

void M0dspout0(std::string_view text)
{
    using ImUserCommon::Imluc;
    M0spout(Imluc(kDebugFdWord), text, Imluc(kDebugKindWord), Imluc(kTextWindowWord), kColourAlert);
}

void M0dspout(std::string_view text)
{
    std::string line = command_name();
    line += "* ";
    line += trim_right(text);
    M0dspout0(line);
}

void sdest(std::string_view text, const std::int32_t& number) { M0sspout(with_number(text, number)); }

void edest(std::string_view text, const std::int32_t& number) { M0espout(with_number(text, number)); }

void ddest(std::string_view text, const std::int32_t& number) { M0dspout(with_number(text, number)); }

void spout(std::string_view text) { M0sspout(text); }

int Imprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    send_lines(ImProcess::process_state().messages.status_line, text, &M0sspout);
    // Returns the number of formatted characters, not the number of bytes written; an unfinished
    // line is still held in the buffer.
    return static_cast<int>(text.size());
}

int Imeprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    send_lines(ImProcess::process_state().messages.error_line, text, &M0espout);
    return static_cast<int>(text.size());
}

int Imdprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    send_lines(ImProcess::process_state().messages.debug_line, text, &M0dspout);
    return static_cast<int>(text.size());
}

int Imprintfb(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    const std::int32_t colour = M0tcolget();
    // Only colours 0 to 7 get a bright form, 8 higher, so colour 2 prints as 10 and is then
    // restored; any other colour prints unchanged.
    const bool bright = colour >= 0 && colour <= 7;
    if (bright) M0tcolset(colour + 8);
    send_lines(ImProcess::process_state().messages.bright_line, text, &M0sspout);
    if (bright) M0tcolset(colour);
    return static_cast<int>(text.size());
}

std::int32_t M0twinget() { return ImUserCommon::Imluc(kTextWindowWord); }

std::int32_t M0twinset(std::int32_t value)
{
    // The set functions return the previous value so that a caller can restore it.
    const std::int32_t old = M0twinget();
    ImUserCommon::Impuc(value, kTextWindowWord);
    return old;
}

std::int32_t M0tcolget() { return ImUserCommon::Imluc(kTextColourWord); }

std::int32_t M0tcolset(std::int32_t value)
{
    const std::int32_t old = M0tcolget();
    ImUserCommon::Impuc(value, kTextColourWord);
    return old;
}

// By-reference entry points for callers that pass arguments by address.
std::int32_t m0twinget_() { return M0twinget(); }
std::int32_t m0twinset_(const std::int32_t& value) { return M0twinset(value); }
std::int32_t m0tcolget_() { return M0tcolget(); }
std::int32_t m0tcolset_(const std::int32_t& value) { return M0tcolset(value); }

std::int32_t M0imtext()
{
    int& known = ImProcess::process_state().messages.imtext;
    // A negative value means not yet checked. The environment is read once per process state, and
    // any non-empty IMENV_TEXT selects text mode.
    if (known < 0) {
        const char* value = std::getenv("IMENV_TEXT");
        known = (value != nullptr && value[0] != '\0') ? 1 : 0;
    }
    return known;
}

std::int32_t m0imtext_() { return M0imtext(); }

std::string command_name()
{
    // Falls back to "Unknown command" when no command is current.
    return ImCmdModel::current_command_name().value_or(std::string(kUnknownCommand));
}

namespace {

// The reason, a line end, and the location line, all on the debug destination.
void report_location(std::string_view module, std::string_view kind, std::string_view reason, unsigned line)
{
    // These are separate calls: the "\n" completes the reason line in the debug buffer even when
    // the reason has no newline of its own, so it is sent before the location line.
    Imdprintf("%.*s", static_cast<int>(reason.size()), reason.data());
    Imdprintf("\n");
    Imdprintf("(%.*s): %.*s ERROR at line %d\n", static_cast<int>(module.size()), module.data(),
              static_cast<int>(kind.size()), kind.data(), static_cast<int>(line));
}

}  // namespace

std::int32_t report_parameter(std::string_view module, std::string_view reason, int line)
{
    report_location(module, "parameter", reason, line);
    return kBadParameter;
}

std::int32_t report_memory(std::string_view module, std::string_view kind, std::string_view reason,
                           int line)
{
    // The alert goes to the error destination, while the details go to debug.
    Imeprintf("OUT OF MEMORY\n");
    report_location(module, kind, reason, line);
    return kNoMemory;
}

void imabort(const std::int32_t& code)
{
    // A zero code is not printed, and any other code is appended, so 5 gives "Program called
    // imabort U 5". The exit status is 1 either way.
    if (code == 0) {
        edest("Program called imabort", 0);
    } else {
        edest("Program called imabort U", code);
    }
    ImStartup::m0exit(1);
}

}  // namespace ImMessages
