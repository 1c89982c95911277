#include "imago/ImRdaAccess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "common/HeskBinaryIO.hpp"
#include "common/HeskOwnFile.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaClient.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTransport.hpp"

namespace ImRdaAccess {

namespace {

constexpr const char* kLogFile = "SERVER.LOG";
constexpr std::string_view kNotValid = "Accounting data was not valid";
constexpr const char* kProcessList = "/bin/ps";
constexpr std::string_view kServerMarks[] = {"serv", "aget", "gget", "AGET", "GGET"};
// Clock ticks of a microsecond: the processor time becomes hundredths of a second.
constexpr std::clock_t kTicksPerHundredth = 10000;

ImProcess::RdaServerState& rda() { return ImProcess::process_state().rda_server; }

// A piece that the access files pass over: empty, a line feed, a comment.
bool access_skipped(const std::string& piece)
{
    return piece.empty() || piece[0] == '\n' || piece[0] == '#' || piece[0] == '*';
}

// The text up to its first character that is not graphic (a blank, a line end, a
// control character).
std::string_view graphic_prefix(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && std::isgraph(static_cast<unsigned char>(text[n])) != 0) ++n;
    return text.substr(0, n);
}

// A dotted IPv4 address as the 32-bit value of its network-order bytes.
std::optional<std::uint32_t> dotted_address(const std::string& text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return hesk::bin::load_be<std::uint32_t>(reinterpret_cast<const unsigned char*>(&a));
}

// One line of an IP file: the address and the optional mask, blank-separated.
bool ip_line_matches(const std::string& line, std::uint32_t client)
{
    std::string words[2];
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 2) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) == 0) ++i;
        words[count++] = line.substr(start, i - start);
    }
    if (count == 0) return false;
    const std::optional<std::uint32_t> address = dotted_address(words[0]);
    const std::optional<std::uint32_t> mask = count > 1 ? dotted_address(words[1]) : std::optional<std::uint32_t>(~0u);
    return address && mask && *address == (client & *mask);
}

// Group and descriptor of the request as the dataset table's reader reads them: the
// command parser's first two positional words of the whole request text (the text the
// server keeps, the long text included; the block's 120 characters when none is kept),
// "ERROR" for a missing word. Of a group word holding '.', the whole word (the one the
// dataset table matches) and its second '.'-separated part, each a group whose access
// files apply. None when the parser cannot read the text.
struct DatasetWords {
    std::vector<std::string> groups;
    std::string descriptor;
};

std::optional<DatasetWords> dataset_words(const RequestBlock& block)
{
    const std::optional<std::string>& kept = rda().request_text;
    const std::string text =
        kept ? *kept
             : std::string(reinterpret_cast<const char*>(block.data()) + ImRdaBlock::kText, ImRdaBlock::kTextBytes);
    const std::int32_t handle = ImCmdParse::parse_text(text);
    if (handle < 0) return std::nullopt;
    std::string words[2] = {"ERROR", "ERROR"};
    for (std::int32_t k = 0; k < 2; ++k) {
        std::string value;
        if (ImCmdModel::M0argget(handle, nullptr, k, &value) > 0) words[k] = value;
    }
    ImCmdModel::Imargfree(handle);
    DatasetWords out{{words[0]}, words[1]};
    const std::string& group = words[0];
    const std::size_t first = group.find_first_not_of('.');
    const std::size_t dot = first == std::string::npos ? first : group.find('.', first);
    if (dot != std::string::npos) {
        const std::size_t from = group.find_first_not_of('.', dot);
        if (from != std::string::npos) out.groups.push_back(group.substr(from, group.find('.', from) - from));
    }
    return out;
}

// True when the request's descriptor is local: not a socket (the pipe from the relay on
// this machine), or a socket whose peer is a loopback address (IPv4 127.0.0.0/8, IPv6
// ::1, or an IPv4-mapped 127.x). Any other peer (another host, a Unix-domain socket),
// or one that cannot be read, is not local.
bool local_descriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISSOCK(st.st_mode)) return true;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        return reinterpret_cast<const unsigned char*>(&v4->sin_addr)[0] == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) &&
               reinterpret_cast<const unsigned char*>(&v6->sin6_addr)[12] == 127;
    }
    return false;
}

// RDA_THROTTLE as a positive limit; none (no busy check) when unset, 0 or not a number.
std::optional<std::int32_t> throttle_limit()
{
    const char* value = std::getenv("RDA_THROTTLE");
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long limit = std::strtol(value, &end, 10);
    if (*end != '\0' || errno != 0 || limit <= 0 || limit > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(limit);
}

// Refused when at least one file exists and none matches (a file that cannot be read
// refuses on its own, before this).
bool refused(const std::int32_t (&results)[3])
{
    bool any_file = false;
    for (const std::int32_t r : results) {
        if (r == 0) return false;
        if (r > 0) any_file = true;
    }
    return any_file;
}

bool project_line_matches(const std::string& line, std::int32_t project)
{
    const char* text = line.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0) return false;
    while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) != 0) ++end;
    return *end == '\0' && value == project;
}

// The access file of that name: the first entry (lstat: a file, a link, a folder or
// anything else) in the folders file-name resolution searches for it, which are the
// folder of the redirection table's record for the name, or else the IMPATH folders in
// order (a name holding '/' is its own path). None when no folder holds an entry of
// that name; a folder that cannot be looked into may hold one, so it gives its path too.
std::optional<std::string> access_entry(std::string_view name)
{
    std::vector<std::string> paths;
    if (ImFileNames::M0isbasename(name) == 0) {
        paths.emplace_back(name);
    } else if (const std::optional<std::string> redirected = ImFileNames::M0redirect(name)) {
        paths.push_back(ImFileNames::pathcat(*redirected, name));
    } else {
        for (const std::string& folder : ImFileNames::IMPATHvec()) paths.push_back(ImFileNames::pathcat(folder, name));
    }
    for (const std::string& path : paths) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
    }
    return std::nullopt;
}

// Runs one look-up over the pieces of an access file; writes its trace line.
template <typename Match>
std::int32_t scan_access_file(std::string_view name, const std::string& shown, Match matches)
{
    std::int32_t result = kNoAccessFile;
    if (const std::optional<std::string> path = access_entry(name)) {
        result = kUnreadableAccessFile;
        if (TextFile file = open_regular(*path)) {
            std::int32_t found = 1;
            std::string piece;
            while (found != 0 && next_piece(file.get(), kAccessLineChars, piece))
                if (!access_skipped(piece) && matches(piece)) found = 0;
            if (found == 0 || std::ferror(file.get()) == 0) result = found;
        }
    }
    ImTransport::M0sxtrce("FILE " + std::string(name) + ": " + shown + " (" + std::to_string(result) + ")");
    return result;
}

// The access files of one group of the request, each kind (IP, USR, PRJ) over the
// dataset's, the group's and the server's files, in that order. LOOK_UP runs a kind's
// look-up on a file name (looked up once for all groups).
struct Verdict {
    bool passes = true;
    std::string unreadable;  // the first access file that cannot be read
};

template <typename LookUp>
Verdict check_group(const std::string& group, const std::string& descriptor, LookUp look_up)
{
    const std::string names[3] = {group + "." + descriptor + ".", group + ".", "SERVER."};
    static constexpr const char* kKinds[3] = {"IP", "USR", "PRJ"};
    std::int32_t results[3][3];
    for (int level = 0; level < 3; ++level)
        for (int kind = 0; kind < 3; ++kind) results[kind][level] = look_up(kind, names[level] + kKinds[kind]);
    Verdict verdict;
    for (int kind = 0; kind < 3; ++kind) {
        for (int level = 0; level < 3; ++level)
            if (results[kind][level] == kUnreadableAccessFile && verdict.unreadable.empty())
                verdict.unreadable = names[level] + kKinds[kind];
        if (refused(results[kind])) verdict.passes = false;
    }
    if (!verdict.unreadable.empty()) verdict.passes = false;
    return verdict;
}

}  // namespace

bool next_piece(std::FILE* file, std::size_t limit, std::string& piece)
{
    piece.clear();
    while (piece.size() + 1 < limit) {
        const int c = std::fgetc(file);
        if (c == EOF) break;
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !piece.empty();
}

bool local_request(const RequestBlock& block)
{
    return ImRdaClient::m0localreq(block) == 1 && local_descriptor(rda().input_fd);
}

bool logging_enabled() { return std::getenv("RDA_LOGGING") != nullptr; }

TextFile open_regular(const std::string& path)
{
    const int fd = ImFileNames::open_input(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) ::close(fd);
    return TextFile(file);
}

TextFile opnit(std::string_view name)
{
    const std::optional<std::string> path = ImFileNames::Impathname(name);
    if (!path) return nullptr;
    return open_regular(*path);
}

std::int32_t verifyuser(std::string_view line, std::string_view user)
{
    // An empty user (blanks, NULs, a blank or CR-only line) names nobody.
    const std::string_view cut = graphic_prefix(user);
    return !cut.empty() && graphic_prefix(line) == cut ? 0 : 1;
}

std::int32_t procipfile(std::string_view name, std::uint32_t client)
{
    return scan_access_file(name, std::to_string(client),
                            [&](const std::string& line) { return ip_line_matches(line, client); });
}

std::int32_t procusrfile(std::string_view name, std::string_view user)
{
    return scan_access_file(name, std::string(graphic_prefix(user)),
                            [&](const std::string& line) { return verifyuser(line, user) == 0; });
}

std::int32_t procprjfile(std::string_view name, std::int32_t project)
{
    return scan_access_file(name, std::to_string(project),
                            [&](const std::string& line) { return project_line_matches(line, project); });
}

std::optional<std::int32_t> count_server_processes()
{
    const std::string program = ImStartup::M0prefixRootPath(kProcessList);
    int out[2] = {-1, -1};
    int status[2] = {-1, -1};  // carries errno when the program cannot be started
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-e"), nullptr};
        ::execv(argv[0], argv);
        const int error = errno;
        (void)!::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(status[1]);
    std::optional<std::int32_t> count;
    int error = 0;
    if (pid > 0 && ImTransport::M0readn(status[0], &error, sizeof error) == 0) {
        count = 0;
        std::string line;
        char buffer[4096];
        ssize_t n = 0;
        const auto finish_line = [&] {
            if (std::any_of(std::begin(kServerMarks), std::end(kServerMarks),
                            [&](std::string_view mark) { return line.find(mark) != std::string::npos; }))
                ++*count;
            line.clear();
        };
        while ((n = ImTransport::M0readn(out[0], buffer, sizeof buffer)) > 0) {
            for (ssize_t k = 0; k < n; ++k) {
                if (buffer[k] == '\n') finish_line();
                else line.push_back(buffer[k]);
            }
        }
        if (!line.empty()) finish_line();
    }
    ::close(out[0]);
    ::close(status[0]);
    if (pid > 0) {
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    }
    return count;
}

void m0vserv(RequestBlock& block, Now now)
{
    if (logging_enabled()) {
        if (local_request(block)) return;
        m0sxlogi(block, now);
        const std::optional<DatasetWords> words = dataset_words(block);
        if (!words) crump(block, 0, now);
        const auto holds_slash = [](const std::string& w) { return w.find('/') != std::string::npos; };
        if (std::any_of(words->groups.begin(), words->groups.end(), holds_slash) || holds_slash(words->descriptor))
            crump(block, 0, now);
        const auto client = static_cast<std::uint32_t>(ImRdaBlock::word(block, ImRdaBlock::kClientAddress));
        const std::string user(reinterpret_cast<const char*>(block.data()) + ImRdaBlock::kUser, 4);
        const std::int32_t project = ImRdaBlock::word(block, ImRdaBlock::kProject);
        std::map<std::string, std::int32_t> looked_up;
        const auto look_up = [&](int kind, const std::string& name) {
            const auto found = looked_up.find(name);
            if (found != looked_up.end()) return found->second;
            const std::int32_t r = kind == 0   ? procipfile(name, client)
                                   : kind == 1 ? procusrfile(name, user)
                                               : procprjfile(name, project);
            looked_up.emplace(name, r);
            return r;
        };
        // A dotted group passes only where both its groups pass.
        bool passes = true;
        for (const std::string& group : words->groups) {
            const Verdict verdict = check_group(group, words->descriptor, look_up);
            if (!verdict.unreadable.empty())
                refuse(block, -1, kNotValid, now, "Access file " + verdict.unreadable + " cannot be read");
            passes = passes && verdict.passes;
        }
        if (!passes) crump(block, 0, now);
    }
    if (const std::optional<std::int32_t> limit = throttle_limit()) {
        const std::optional<std::int32_t> count = count_server_processes();
        if (!count || *count >= *limit) crump(block, 1, now);
    }
}

void set_answer(RequestBlock& block, std::int32_t code, std::string_view message)
{
    ImRdaBlock::set_word(block, ImRdaBlock::kReturnCode, code);
    auto* text = block.data() + ImRdaBlock::kMessage;
    std::fill_n(text, ImRdaBlock::kMessageBytes, static_cast<std::uint8_t>(' '));
    std::copy_n(message.begin(), std::min(message.size(), ImRdaBlock::kMessageBytes), text);
}

void refuse(RequestBlock& block, std::int32_t code, std::string_view message, Now now, std::string_view logged)
{
    m0sxlogi(block, now);
    set_answer(block, code, message);
    // The record first, so that a client that goes away does not take it along; the
    // answer then goes out as it stands (its end time and processor time unset).
    RequestBlock record = block;
    if (!logged.empty()) set_answer(record, code, logged);
    m0sxlog(record);
    rda().record_written = true;
    ImRdaServer::m0sxdone_(block);
    ImStartup::m0exit(0);
}

void crump(RequestBlock& block, std::int32_t reason, Now now)
{
    if (reason == 1) refuse(block, -100, "Server busy, try again later", now);
    refuse(block, -1, kNotValid, now);
}

void m0sxlogi(RequestBlock& block, Now now)
{
    ImProcess::RdaServerState& s = rda();
    std::uint32_t client = 0;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(s.input_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (peer.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
            client = hesk::bin::load_be<std::uint32_t>(reinterpret_cast<const unsigned char*>(&v4->sin_addr));
        } else if (peer.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
            if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
                client = hesk::bin::load_be<std::uint32_t>(
                    reinterpret_cast<const unsigned char*>(&v6->sin6_addr) + 12);
        }
    }
    ImRdaBlock::set_word(block, ImRdaBlock::kClientAddress, static_cast<std::int32_t>(client));
    std::int32_t cyd = 0;
    std::int32_t iyd = 0;
    std::int32_t hms = 0;
    ImDateTime::Imgetday(cyd, now);
    ImDateTime::Imcydtoiyd(cyd, iyd);
    ImDateTime::gettim(hms, now);
    ImRdaBlock::set_word(block, ImRdaBlock::kLogWords, iyd);
    ImRdaBlock::set_word(block, ImRdaBlock::kLogWords + 4, hms);
    s.log_start_clock = std::clock();
    s.request_block = block;
    s.record_written = false;
}

void m0sxlog(RequestBlock& block, Now now)
{
    if (!logging_enabled() || local_request(block)) return;
    std::int32_t hms = 0;
    ImDateTime::gettim(hms, now);
    ImRdaBlock::set_word(block, ImRdaBlock::kLogWords + 8, hms);
    const std::clock_t used = std::clock() - rda().log_start_clock;
    ImRdaBlock::set_word(block, ImRdaBlock::kCpuTime, static_cast<std::int32_t>(used / kTicksPerHundredth));
    const std::optional<std::string> path = ImFileNames::Impathname(kLogFile);
    // Added to only where it is the server's own regular file, never through a link;
    // made (exclusively) where it is missing. Anything else at the name is a write
    // failure of the log (EACCES or ELOOP), reported as one.
    std::string why;
    const int fd =
        path ? hesk::ownfile::open_own(path->c_str(), {.flags = O_APPEND | O_CLOEXEC, .create_mode = 0666}, why) : -1;
    if (fd < 0) {
        sxLoggingError();
        return;
    }
    const ssize_t written = ImTransport::M0writen(fd, block.data(), block.size());
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(block.size())) {
        errno = written < 0 ? error : EIO;
        sxLoggingError();
    }
}

void sxLoggingError()
{
    if (!logging_enabled()) return;
    const int error = errno;
    const pid_t pid = ::fork();
    if (pid == 0) logErrAction(error);
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    errno = error;
}

void logErrAction(int error)
{
    ImProcess::RdaSyslogRecord record;
    record.ident = "rdaserv";
    record.option = LOG_CONS;
    record.facility = LOG_USER;
    record.priority = LOG_LOCAL1 | LOG_WARNING;
    record.message = std::string("Unable to write RDA log record: ") + std::strerror(error);
    const ImProcess::RdaSyslogSink& sink = rda().syslog_sink;
    if (sink) {
        sink(record);
    } else {
        ::openlog(record.ident.c_str(), record.option, record.facility);
        ::syslog(record.priority, "%s", record.message.c_str());
        ::closelog();
    }
    ::_exit(1);
}

}  // namespace ImRdaAccess
