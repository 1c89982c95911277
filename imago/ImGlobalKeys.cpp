/*
 * Reads the shared keywords of the current command through ImArgFetch and applies them. DEV opens
 * a file or starts a print program, then records a descriptor and a kind per destination in
 * negative user-common words; VIRTUAL, PANEL, FONT, TWINDOW and TCOLOR go into their own words.
 * apply_dev, start_print and close_at_process_end share the process's DeviceState, which holds the
 * open file, the print pipe and the child's pid, and replaces them when DEV is given again. kwnams
 * lists keyword names, runs m0cmdglo, then removes the shared keywords from the list.
 */
#include "imago/ImGlobalKeys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/HeskOwnFile.hpp"
#include "imago/ImArgFetch.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImGlobalKeys {

namespace {

// Each listed name is compared with M0keycmp to find shared keywords in kwnams' list.
constexpr const char* kGlobalPatterns[] = {"DEV.ICE", "VIR.TUAL", "PAN.EL",     "FON.T",
                                           "TWI.NDOW", "TCO.LOR", "IMC.OMPRESS"};
// Kind and descriptor words for status, error and debug, in that order.
constexpr std::int32_t kKindWords[3] = {-31, -32, -33};
constexpr std::int32_t kFdWords[3] = {-35, -36, -37};
constexpr std::int32_t kVirtualWord = -34;
constexpr std::int32_t kPanelWord = -40;
constexpr std::int32_t kFontFlagWord = -120;
constexpr std::int32_t kTextWindowWord = -45;
constexpr std::int32_t kTextColourWord = -46;

// Fetch codes of 1000 or more mean the value was given on the command.
bool supplied(std::int32_t code) { return code >= 1000; }

void close_at_exit() { ImProcess::close_devices(ImProcess::process_state().devices); }

// The DEV file and the print pipe are closed (and the print program waited for) when
// the process ends, so the program sees the end of its input and finishes its work.
void close_at_process_end(ImProcess::DeviceState& devices)
{
    if (devices.exit_hook) return;
    // The hook is registered once; the flag is set only on success, so a failed registration is
    // retried on the next call.
    if (std::atexit(close_at_exit) == 0) devices.exit_hook = true;
}

std::optional<std::string> executable_path(const std::string& program)
{
    if (program.empty()) return std::nullopt;
    // A bare name is searched on PATH; a name with a directory is checked directly. Both must be
    // executable regular files.
    if (ImFileNames::M0isbasename(program) != 0)
        return ImFileNames::pathvecsearch(ImFileNames::PATHvec(), program, 1, S_IFREG);
    if (ImFileNames::imeaccess(program, 1, S_IFREG) == 0) return program;
    return std::nullopt;
}

// Splits at blanks only; runs of blanks produce no empty words, so "lpr  -P x" gives "lpr", "-P",
// "x".
std::vector<std::string> split_blanks(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && text[p] == ' ') ++p;
        std::size_t e = p;
        while (e < text.size() && text[e] != ' ') ++e;
        if (e > p) words.push_back(text.substr(p, e - p));
        p = e;
    }
    return words;
}

// Starts the print program with a pipe to its input; no shell is involved, so the
// text cannot run anything but the one program it names.
bool start_print(const std::string& command, ImProcess::DeviceState& devices)
{
    std::vector<std::string> words = split_blanks(command);
    if (words.empty()) return false;
    const std::optional<std::string> path = executable_path(words[0]);
    if (!path) return false;
    int data[2];
    int status[2];
    // Both pipes are close-on-exec. The status write end vanishes when execv succeeds, so the
    // parent then reads end of file.
    if (::pipe2(data, O_CLOEXEC) != 0) return false;
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(data[0]);
        ::close(data[1]);
        return false;
    }
    // argv points into words, which stay alive across the fork and the exec.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // In the child, dup2 makes a copy without close-on-exec, so the pipe's read end survives exec
    // as standard input.
    if (pid == 0) {
        ::dup2(data[0], 0);
        ::execv(path->c_str(), argv.data());
        // execv returns only on failure; the child sends errno through the status pipe and exits
        // with 127.
        const int e = errno;
        (void)!::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(data[0]);
    ::close(status[1]);
    // The status write end is closed above, so read returns 0 once exec has succeeded, or the
    // errno bytes on failure; EINTR is retried.
    int e = 0;
    ssize_t n = -1;
    if (pid > 0) {
        do {
            n = ::read(status[0], &e, sizeof e);
        } while (n < 0 && errno == EINTR);
    }
    ::close(status[0]);
    // On a fork or exec failure, the data pipe is closed and the child is reaped.
    if (pid < 0 || n > 0) {
        ::close(data[1]);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return false;
    }
    // The previous print program gets end of input and is waited for before it is replaced.
    if (devices.print_fd >= 0) ::close(devices.print_fd);
    if (devices.print_pid > 0) ::waitpid(static_cast<pid_t>(devices.print_pid), nullptr, 0);
    devices.print_fd = data[1];
    devices.print_pid = pid;
    close_at_process_end(devices);
    return true;
}

// Uses only the first three letters. The file is opened only for T or F with a usable value 2, and
// the print program is started only for P or S. Returns false on any failure.
bool apply_dev(const std::string& letters_value, const std::string& file, bool file_present, const std::string& mode)
{
    ImProcess::DeviceState& devices = ImProcess::process_state().devices;
    // 'D' anywhere is rejected before anything is opened.
    if (letters_value.find('D') != std::string::npos) {
        ImMessages::Imeprintf("Desktop device only valid with ZaVORI-RO\n");
        return false;
    }
    const std::string letters = letters_value.substr(0, 3);
    const bool wants_file = letters.find_first_of("TF") != std::string::npos;
    // Value 2 must be supplied, non-empty and must not start with a blank.
    if (wants_file && file_present && !file.empty() && file[0] != ' ') {
        const std::string path = ImFileNames::Impathname(file).value_or(file);
        // The file named is written where it is missing (made exclusively), the
        // process's own regular file, or a character device (/dev/null, a terminal);
        // never through a link, nor into another user's file: that is refused as a file
        // that cannot be opened.
        const bool append = !mode.empty() && mode[0] == 'A';
        std::string why;
        const hesk::ownfile::OwnOpen how{.flags = O_CLOEXEC | (append ? O_APPEND : 0),
                                         .create_mode = 0666,
                                         .truncate = !append,
                                         .char_device_ok = true};
        const int fd = hesk::ownfile::open_own(path.c_str(), how, why);
        // A failed open keeps any previous file; the loop below fails only when no file is open at
        // all.
        if (fd >= 0) {
            if (devices.file_fd >= 0) ::close(devices.file_fd);
            devices.file_fd = fd;
            close_at_process_end(devices);
        }
    }
    if (letters.find_first_of("PS") != std::string::npos) {
        std::string command = file;
        if (command.empty()) {
            const char* env = std::getenv("IMPRINT");
            command = env != nullptr ? env : "lpr";
        }
        // The same value 2 serves as the command text; when it is empty, IMPRINT is used, then
        // "lpr".
        if (!start_print(command, devices)) return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Missing letters count as blanks. For example, "TCN" sends status to the file (kind 3)
        // and error to descriptor 2 (kind 1), and sets debug to kind 0 on descriptor 2.
        const char letter = i < static_cast<int>(letters.size()) ? letters[static_cast<std::size_t>(i)] : ' ';
        const std::int32_t kind = Imdev2uc(letter);
        // Default descriptor: 1 for status, 2 for error and debug.
        std::int32_t fd = i == 0 ? 1 : 2;
        if (kind == 2) {
            fd = devices.print_fd;
        } else if (kind == 3 || kind == 4) {
            // Returning here leaves the earlier destinations' words already written.
            if (devices.file_fd < 0) return false;
            fd = devices.file_fd;
        }
        ImUserCommon::Impuc(fd, kFdWords[i]);
        // An unknown letter resets the descriptor to its default and leaves the kind word
        // unchanged.
        if (kind >= 0) ImUserCommon::Impuc(kind, kKindWords[i]);
    }
    return true;
}

}  // namespace

std::int32_t m0cmdglo()
{
    std::string dev[3];
    std::int32_t dev_code[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) dev_code[i] = ImArgFetch::Imcmdstr("DEV.ICE", i + 1, "", &dev[i]);
    bool failed = false;
    // DEV is applied only when its first value is non-empty; a failure makes the result -1, but
    // the other keywords are still applied.
    if (!dev[0].empty()) failed = !apply_dev(dev[0], dev[1], supplied(dev_code[1]), dev[2]);

    // When positive word 39 is non-zero, the virtual word is copied from positive word 51 and
    // VIRTUAL is not read.
    if (ImUserCommon::Imluc(39) != 0) {
        ImUserCommon::Impuc(ImUserCommon::Imluc(51), kVirtualWord);
    } else {
        std::int32_t frame = 0;
        if (supplied(ImArgFetch::Imcmdint("VIR.TUAL", 1, "VIRTUAL=", 0, 1, 0, &frame))) {
            ImUserCommon::Impuc(frame, kVirtualWord);
            std::string keep;
            ImArgFetch::Imcmdstr("VIR.TUAL", 2, "", &keep);
            // Unless the second value is exactly "A", the file named after the frame is removed,
            // for example "VIRT0007" for frame 7.
            if (keep != "A") {
                char name[32];
                std::snprintf(name, sizeof name, "VIRT%04d", frame);
                ImFileCache::Imremove(name);
            }
        }
    }
    std::int32_t value = 0;
    if (supplied(ImArgFetch::Imcmdint("PAN.EL", 1, "PANEL=", 0, 1, 0, &value))) ImUserCommon::Impuc(value, kPanelWord);
    std::string font;
    if (supplied(ImArgFetch::Imcmdstr("FON.T", 1, "", &font))) {
        ImUserCommon::Impuc(1, kFontFlagWord);
        // The name is padded with blanks or cut to 12 characters, then stored 4 bytes per word in
        // memory order into words -121 to -123. For example, "HELV" is followed by two all-blank
        // words.
        font.resize(12, ' ');
        for (int w = 0; w < 3; ++w) {
            std::int32_t word = 0;
            std::memcpy(&word, font.data() + 4 * w, 4);
            ImUserCommon::Impuc(word, kFontFlagWord - 1 - w);
        }
    }
    if (supplied(ImArgFetch::Imcmdint("TWI.NDOW", 1, "TWINDOW=", 0, 1, 0, &value)))
        ImUserCommon::Impuc(value, kTextWindowWord);
    if (supplied(ImArgFetch::Imcmdint("TCO.LOR", 1, "TCOLOR=", 0, 1, 0, &value)))
        ImUserCommon::Impuc(value, kTextColourWord);
    return failed ? -1 : 0;
}

std::int32_t Imdev2uc(char letter)
{
    switch (letter) {
    case 'N': return 0;
    case 'C': return 1;
    case 'P':
    // P and S share kind 2.
    case 'S': return 2;
    case 'T': return 3;
    case 'F': return 4;
    default: return -1;
    }
}

// An empty string is treated as a blank, giving -1.
std::int32_t imdev2uc_(std::string_view letter) { return Imdev2uc(letter.empty() ? ' ' : letter[0]); }

char Imuc2dev(std::int32_t kind)
{
    constexpr char kLetters[] = {'N', 'C', 'P', 'T', 'F'};
    // Kind 2 always maps back to 'P', so an 'S' does not survive a round trip.
    return kind >= 0 && kind <= 4 ? kLetters[kind] : ' ';
}

char imuc2dev_(std::span<char> field, const std::int32_t& kind)
{
    const char letter = Imuc2dev(kind);
    // The whole field is blanked and the letter placed first.
    for (char& c : field) c = ' ';
    if (!field.empty()) field[0] = letter;
    return letter;
}

void kwnams(const std::int32_t& n, std::int32_t& count, std::span<char> names, std::int32_t field_length)
{
    count = 0;
    if (n <= 0) return;
    std::vector<std::string> found;
    const std::int32_t r = ImCmdModel::Imcmdnam(n, &found);
    // The count is what Imcmdnam returns, n when it reports too many names, and 0 on any other
    // error.
    count = r >= 0 ? r : (r == ImCmdModel::kTooManyNames ? n : 0);
    if (field_length > 0) {
        for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(found.size()); ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(field_length);
            // Copying stops at the first field that would run past the end of names.
            if (at + static_cast<std::size_t>(field_length) > names.size()) break;
            ImTextUtil::strtofs(names.data() + at, found[static_cast<std::size_t>(i)], field_length);
        }
    }
    // Runs on every call, so listing names also applies the global keywords.
    m0cmdglo();
    // Fields shorter than 3 characters are not filtered.
    if (field_length < 3) return;
    const auto flen = static_cast<std::size_t>(field_length);
    std::int32_t i = 0;
    while (i < count) {
        const std::string_view name(names.data() + static_cast<std::size_t>(i) * flen, flen);
        bool global = false;
        for (const char* p : kGlobalPatterns)
            if (ImCmdModel::M0keycmp(p, name) == 0) global = true;
        if (!global) {
            ++i;
            continue;
        }
        // Removal shifts the later fields down by one; i stays put, so the name moved in is tested
        // next.
        for (std::int32_t j = i; j + 1 < count; ++j)
            std::memcpy(names.data() + static_cast<std::size_t>(j) * flen,
                        names.data() + static_cast<std::size_t>(j + 1) * flen, flen);
        --count;
    }
}

std::int32_t canexec(std::string_view program)
{
    // Returns 1 when executable_path finds the program, else 0.
    return executable_path(std::string(program)) ? 1 : 0;
}

}  // namespace ImGlobalKeys
