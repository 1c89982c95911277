#include "imago/ImRdaServer.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "imago/ImArgFetch.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImSharedUtil.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImTokenConv.hpp"
#include "imago/ImTransport.hpp"

namespace ImRdaServer {

namespace {

constexpr const char* kTable = "RESOLV.SRV";
constexpr std::size_t kFixedFieldLineChars = 4096;
constexpr std::size_t kTableLineChars = 1000;
constexpr std::int32_t kBadArguments = -1001;
constexpr std::int32_t kDayEntered = 300;  // fetch codes above it: a day was given

ImProcess::RdaServerState& server() { return ImProcess::process_state().rda_server; }

using Clock = std::chrono::steady_clock;

// Writes the record of a transaction that failed once its request was in hand (unless
// its record, or a refusal's, is written already): the request's block with the
// return code and message that say how it failed. m0sxlog decides whether the request
// is one to log.
void log_failure(std::int32_t code, const std::string& message)
{
    ImProcess::RdaServerState& s = server();
    if (!s.request_block || s.record_written) return;
    RequestBlock record = *s.request_block;
    ImRdaAccess::set_answer(record, code, message);
    s.record_written = true;
    ImRdaAccess::m0sxlog(record);
}

// A short read or write of the framing: one line on standard error, then the end.
[[noreturn]] void framing_failure(const char* what, std::int32_t n, ssize_t moved)
{
    std::fprintf(stderr, "%s(%d) = %ld\n", what, static_cast<int>(n), static_cast<long>(moved));
    std::fflush(stderr);
    ImStartup::m0exit(1);
}

// A new request: nothing read, sent or logged yet.
void begin_request()
{
    ImProcess::RdaServerState& s = server();
    s.request_text.reset();
    s.request_block.reset();
    s.record_written = false;
    s.request_bytes = 0;
    s.answer_bytes = 0;
    s.answer_wait_ns = 0;
    s.answer_marks.clear();
}

// RDATIMEOUT as the byte movers read it, in nanoseconds (0 for a value of 0 or below).
std::int64_t timeout_ns()
{
    timeval timeout{};
    ImTransport::M0addeset_timeout(timeout);
    constexpr long kLongest = 100L * 365 * 86400;  // keeps the product in range
    return static_cast<std::int64_t>(std::clamp<long>(timeout.tv_sec, 0, kLongest)) * 1000000000LL;
}

bool is_socket(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Waits for the descriptor (POLLIN or POLLOUT) at most WAIT nanoseconds: 1 ready (or
// hung up, which the next read or write tells), 0 not in time, -1 a failed wait.
int wait_for(int fd, short events, std::int64_t wait)
{
    pollfd p{};
    p.fd = fd;
    p.events = events;
    const Clock::time_point until = Clock::now() + std::chrono::nanoseconds(std::max<std::int64_t>(wait, 0));
    for (;;) {
        const std::int64_t left = std::chrono::nanoseconds(until - Clock::now()).count();
        const int ms = left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>((left + 999999) / 1000000, INT_MAX));
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return 1;
        if (r == 0) {
            if (Clock::now() < until) continue;  // woken before the time
            return 0;
        }
        if (errno != EINTR) return -1;
    }
}

// What a read of the request came to: the bytes read, and whether the deadline ended it
// (else the end of the input, or a failed read with moved -1).
struct RequestRead {
    ssize_t moved = 0;
    bool late = false;
};

// Reads N bytes of the request before the deadline; every wait is given the time left.
RequestRead read_by(int fd, std::uint8_t* buffer, std::size_t n, Clock::time_point deadline)
{
    RequestRead result;
    std::size_t done = 0;
    while (done < n) {
        const int ready = wait_for(fd, POLLIN, std::chrono::nanoseconds(deadline - Clock::now()).count());
        if (ready == 0) {
            result.late = true;
            break;
        }
        const ssize_t r = ready < 0 ? -1 : ::read(fd, buffer + done, n - done);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r < 0) {
            server().request_bytes += static_cast<std::int64_t>(done);
            result.moved = -1;
            return result;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    server().request_bytes += static_cast<std::int64_t>(done);
    result.moved = static_cast<ssize_t>(done);
    return result;
}

// The end of a request that did not arrive whole. At the deadline the client is refused
// (the record written first); at the end of the input or a failed read the record
// says how many bytes came (none is written when not one byte came: no request was
// made), then the framing's failure line. PARTIAL holds the header's bytes read so far.
[[noreturn]] void request_failed(RequestBlock partial, const RequestRead& read, std::int32_t n,
                                 std::int64_t awaited)
{
    ImProcess::RdaServerState& s = server();
    if (read.late) {
        const std::string message =
            "Request not received within " + std::to_string(timeout_ns() / 1000000000LL) + " s";
        ImRdaAccess::refuse(partial, kRequestLate, message, awaited);
    }
    if (s.request_bytes > 0) {
        ImRdaAccess::m0sxlogi(partial, awaited);
        log_failure(kRequestCut, "request cut after " + std::to_string(s.request_bytes) + " bytes");
    }
    framing_failure("m0sxread: m0adderead", n, read.moved);
}

// The time by which, on the answer's clock, more bytes must go out: the floor fails once
// fewer than kAnswerFloorBytes went out over RDATIMEOUT seconds of the answer's writes.
// The window ends at the first mark past the answer's bytes less the floor.
std::int64_t answer_due(ImProcess::RdaServerState& s, std::int64_t window)
{
    auto& marks = s.answer_marks;
    const auto first = std::find_if(marks.begin(), marks.end(), [&](const auto& mark) {
        return mark.second > s.answer_bytes - kAnswerFloorBytes;
    });
    marks.erase(marks.begin(), first);  // never needed again: the bytes only grow
    return marks.front().first + window;
}

// Sends bytes of the answer under the floor on its rate: the count sent (N in full;
// less after a failed write, or -1 as the movers give it, or when the floor fails).
// Only the time spent here counts (the server's own work between sends does not). A
// socket is written non-blocking, as the byte movers do; a pipe in pieces of PIPE_BUF,
// which a pipe that polls writable takes without blocking.
ssize_t send_answer(const void* buffer, std::int32_t n)
{
    if (n < 0) return -1;
    ImProcess::RdaServerState& s = server();
    const int fd = s.output_fd;
    const bool socket = is_socket(fd);
    if (socket) ImTransport::M0set_nonblock(fd);
    const std::size_t piece = socket ? static_cast<std::size_t>(n) : PIPE_BUF;
    const std::int64_t window = timeout_ns();
    const Clock::time_point entered = Clock::now();
    const std::int64_t base = s.answer_wait_ns;
    const auto clock = [&] { return base + std::chrono::nanoseconds(Clock::now() - entered).count(); };
    // Marks closer than this are merged (the floor then counts those bytes a little
    // early, never late): the marks stay few.
    const std::int64_t grain = std::max<std::int64_t>(window / 256, 1000000);
    if (s.answer_marks.empty()) s.answer_marks.emplace_back(base, s.answer_bytes);
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    ssize_t result = n;
    while (done < static_cast<std::size_t>(n)) {
        // Past the due time this only looks: a descriptor that takes bytes still does.
        const int ready = wait_for(fd, POLLOUT, answer_due(s, window) - clock());
        if (ready == 0) {
            if (answer_due(s, window) > clock()) continue;
            errno = ETIMEDOUT;
            result = static_cast<ssize_t>(done);
            break;
        }
        const ssize_t r =
            ready < 0 ? -1 : ImTransport::M0writep(fd, p + done, std::min(piece, static_cast<std::size_t>(n) - done));
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) {
            result = -1;
            break;
        }
        done += static_cast<std::size_t>(r);
        s.answer_bytes += r;
        const std::int64_t now = clock();
        if (now - s.answer_marks.back().first < grain) s.answer_marks.back().second = s.answer_bytes;
        else s.answer_marks.emplace_back(now, s.answer_bytes);
    }
    const int error = errno;
    s.answer_wait_ns = clock();
    errno = error;
    return result;
}

std::string trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string trim_right(std::string_view text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// The text blank-padded into the block at OFFSET over COUNT bytes.
void put_text(RequestBlock& block, std::size_t offset, std::size_t count, std::string_view text)
{
    auto* p = block.data() + offset;
    std::fill_n(p, count, static_cast<std::uint8_t>(' '));
    std::copy_n(text.begin(), std::min(text.size(), count), p);
}

// The request text in hand: kept whole for the access check, and squeezed of blanks
// (as the client squeezes it) into bytes 40-159, so that the log record shows the words
// the check read.
void keep_request(RequestBlock& block, const std::string& text)
{
    server().request_text = text;
    std::vector<char> squeezed(text.begin(), text.end());
    ImNumberText::bsquez(squeezed);
    put_text(block, ImRdaBlock::kText, ImRdaBlock::kTextBytes, std::string_view(squeezed.data(), squeezed.size()));
    server().request_block = block;
}

// Copies into a blank-padded field; false (the field cut) when the text is longer.
bool to_field(std::span<char> field, std::string_view text)
{
    ImTextUtil::strtofs(field.data(), text, static_cast<std::int32_t>(field.size()));
    return text.size() <= field.size();
}

bool decimal(const char* text, std::int32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool runtime_integer(const char* text, std::int32_t& value)
{
    return ImTokenConv::Imstrtoint(text, &value) >= 0;
}

// The table's read lock on byte 0, held for the life of the object. Readers share it;
// a writer of the table holding the write lock (M0lock) keeps them out while it writes.
// Any user who may read the table can lock it too, so the wait is bounded by RDATIMEOUT
// seconds, the deadline of a request: busy() then tells the reader to give up. A wait
// (the lock not granted at once) is traced. A lock that cannot be set for another
// reason (no descriptor, no locks on the file system) is not waited for and the table
// is read without it, as before. Declared after the
// table's own stream, so that it is released before the stream closes (closing any
// descriptor of the file would release it anyway).
class TableLock {
public:
    TableLock() : since_(std::time(nullptr)), result_(ImFileCache::M0rdlock(kTable, 0))
    {
        if (result_ != ImFileCache::kLockBusy) return;
        ImTransport::M0sxtrce(std::string(kTable) + " locked: waiting up to " +
                              std::to_string(timeout_ns() / 1000000000LL) + " s");
        result_ = ImFileCache::M0rdlock(kTable, timeout_ns());
    }
    ~TableLock()
    {
        if (result_ == 0) ImFileCache::M0unlock(kTable);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    // True when another process held a conflicting lock for the whole wait.
    bool busy() const { return result_ == ImFileCache::kLockBusy; }
    // When the wait began (seconds since 1970).
    std::int64_t since() const { return since_; }

private:
    std::int64_t since_;
    std::int32_t result_;
};

// A reader that waited RDATIMEOUT seconds for the table's lock in vain. The request in
// hand is refused: its record (the wait's start as its start time) is logged, the
// client answered and the process ended. Without a request in hand (a reader called
// outside a transaction) the reader returns kTableLocked.
std::int32_t table_locked(const TableLock& lock)
{
    const ImProcess::RdaServerState& s = server();
    if (!s.request_block) return kTableLocked;
    RequestBlock block = *s.request_block;
    ImRdaAccess::refuse(block, kTableLocked,
                        "Dataset table locked for " + std::to_string(timeout_ns() / 1000000000LL) + " s",
                        lock.since());
}

// Opens the dataset table, which must exist: 0, -17 the name does not resolve, -18 the
// file cannot be opened (a FIFO or a device at the name among them: never waited at).
std::int32_t open_table(ImRdaAccess::TextFile& table)
{
    const std::optional<std::string> path = ImFileNames::Impathname(kTable);
    if (!path) return -17;
    table = ImRdaAccess::open_regular(*path);
    return table ? 0 : -18;
}

// An argument list released on every way out.
class ParsedRequest {
public:
    explicit ParsedRequest(std::string_view text) : handle_(ImCmdParse::parse_text(text)) {}
    ~ParsedRequest()
    {
        if (handle_ > 0) ImCmdModel::Imargfree(handle_);
    }
    ParsedRequest(const ParsedRequest&) = delete;
    ParsedRequest& operator=(const ParsedRequest&) = delete;
    std::int32_t handle() const { return handle_; }
    std::optional<std::string> value(const char* keyword, std::int32_t position) const
    {
        std::string v;
        if (ImCmdModel::M0argget(handle_, keyword, position, &v) <= 0) return std::nullopt;
        return v;
    }

private:
    std::int32_t handle_;
};

// Splits a table line at ',' and '=': false when a non-empty field has no '=' or no key.
bool split_fields(std::string_view line, std::map<std::string, std::string>& fields)
{
    fields.clear();
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string field = trim(line.substr(start, end - start));
        if (!field.empty()) {
            const std::size_t eq = field.find('=');
            if (eq == std::string::npos) return false;
            const std::string key = trim(std::string_view(field).substr(0, eq));
            if (key.empty()) return false;
            fields.emplace(key, trim(std::string_view(field).substr(eq + 1)));
        }
        start = end + 1;
    }
    return true;
}

// What the DAY of a SELECT clause says: the date (with a fetch code as if typed), or a
// list of days or a range of them.
struct SelectDay {
    bool list = false;
    bool range = false;
};

void read_select_days(const ParsedRequest& request, std::int32_t& date, std::int32_t& status, SelectDay& noted)
{
    std::string clauses;
    const std::int32_t count = ImCmdModel::Imargnum(request.handle(), "SELECT");
    for (std::int32_t k = 1; k <= count; ++k)
        if (const std::optional<std::string> v = request.value("SELECT", k)) clauses += *v + " ";
    std::size_t start = 0;
    while (start < clauses.size()) {
        std::size_t end = clauses.find(';', start);
        if (end == std::string::npos) end = clauses.size();
        std::string clause = clauses.substr(start, end - start);
        start = end + 1;
        for (char& c : clause) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::size_t day = clause.find("DAY");
        if (day == std::string::npos) continue;
        const std::string rest = trim(std::string_view(clause).substr(day + 3));
        if (rest.find(',') != std::string::npos) {
            noted.list = true;
        } else if ((" " + rest + " ").find(" TO ") != std::string::npos) {
            noted.range = true;
        } else {
            std::int32_t value = 0;
            const std::int32_t code = ImTokenConv::Imstrtoiyd(rest.c_str(), &value);
            if (code >= 0) {
                date = value;
                status = ImCmdModel::kFoundInCommand + code;
            }
        }
    }
}

}  // namespace

void m0sxread_(const std::int32_t& n, void* buffer)
{
    ImProcess::RdaServerState& s = server();
    const ssize_t got = ImTransport::m0adderead_(s.input_fd, buffer, n);
    if (got > 0) s.request_bytes += got;
    if (got != n) {
        log_failure(kRequestCut, "request cut after " + std::to_string(s.request_bytes) + " bytes");
        framing_failure("m0sxread: m0adderead", n, got);
    }
}

std::int32_t M0sxread(std::int32_t n, void* buffer)
{
    if (n < 0) return -1;
    m0sxread_(n, buffer);
    return 0;
}

void m0sxsend_(const std::int32_t& n, const void* buffer)
{
    const ssize_t sent = send_answer(buffer, n);
    if (sent != n) {
        log_failure(kAnswerCut, "answer cut after " + std::to_string(server().answer_bytes) + " bytes");
        framing_failure("sxsend: m0addewrite", n, sent);
    }
}

std::int32_t M0sxsend(std::int32_t n, const void* buffer)
{
    if (n < 0) return -1;
    m0sxsend_(n, buffer);
    return 0;
}

std::int32_t M0sxGetClientRequest(RequestBlock& block, std::string& text)
{
    begin_request();
    ImProcess::RdaServerState& s = server();
    // One deadline from the wait for the first byte over the header and the long text.
    const std::int64_t awaited = std::time(nullptr);
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(timeout_ns());
    if (is_socket(s.input_fd)) ImTransport::M0set_nonblock(s.input_fd);
    RequestBlock header{};
    constexpr auto kHeader = static_cast<std::int32_t>(ImRdaBlock::kHeaderBytes);
    if (const RequestRead read = read_by(s.input_fd, header.data(), ImRdaBlock::kHeaderBytes, deadline);
        read.moved != kHeader)
        request_failed(header, read, kHeader, awaited);
    std::copy_n(header.begin(), ImRdaBlock::kHeaderBytes, block.begin());
    const auto* field = reinterpret_cast<const char*>(block.data()) + ImRdaBlock::kText;
    if (std::any_of(field + 4, field + 8, [](char c) { return c != 0; })) {
        text = trim_right(std::string_view(field, ImRdaBlock::kTextBytes));
        keep_request(block, text);
        return 0;
    }
    // A long text follows the header. Its length comes from the client: it must be one
    // the client can send and must lie within the bytes it announced.
    const std::int32_t length = ImRdaBlock::word(block, ImRdaBlock::kLongTextLength);
    const std::int32_t following = ImRdaBlock::word(block, ImRdaBlock::kFollowing);
    if (length < 0 || length > kMaxLongText || length > following)
        ImRdaAccess::refuse(block, kBadTextLength, "Request text length is not valid");
    std::string long_text(static_cast<std::size_t>(length), ' ');
    if (const RequestRead read =
            read_by(s.input_fd, reinterpret_cast<std::uint8_t*>(long_text.data()), long_text.size(), deadline);
        read.moved != length)
        request_failed(header, read, length, awaited);
    ImRdaBlock::set_word(block, ImRdaBlock::kFollowing, following - length);
    text = std::move(long_text);
    keep_request(block, text);
    return 0;
}

std::int32_t m0sxgetclientrequest_(RequestBlock& block, std::span<char> text)
{
    RequestBlock read = block;
    std::string request;
    M0sxGetClientRequest(read, request);
    if (request.size() > text.size()) return -2;
    to_field(text, request);
    block = read;
    return 0;
}

std::int32_t m0sxdone_(RequestBlock& block)
{
    if (ImRdaBlock::word(block, ImRdaBlock::kReturnCode) != 0)
        ImTransport::M0sxtrce(std::string_view(reinterpret_cast<const char*>(block.data()) + ImRdaBlock::kMessage,
                                               ImRdaBlock::kMessageBytes));
    ImProcess::RdaServerState& s = server();
    s.request_block = block;
    const std::uint8_t no_more[4] = {};
    m0sxsend_(4, no_more);
    m0sxsend_(static_cast<std::int32_t>(ImRdaBlock::kTrailerBytes), block.data() + ImRdaBlock::kCpuTime);
    if (!s.record_written) {
        s.record_written = true;
        ImRdaAccess::m0sxlog(block);
    }
    return 0;
}

std::int32_t M0sxdone(RequestBlock* block)
{
    if (block == nullptr) return -1;
    return m0sxdone_(*block);
}

std::int32_t M0InitLocalServer(std::string_view program, int argc, const char* const* argv, RequestBlock& block,
                               std::string& text)
{
    ImRdaBlock::set_word(block, ImRdaBlock::kAnswerCount, 0);
    ImRdaBlock::set_word(block, ImRdaBlock::kFollowing, 0);
    put_text(block, ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes, "");
    std::int32_t words[6] = {};
    bool parsed = argc >= 8 && argv != nullptr;
    for (int k = 1; parsed && k <= 6; ++k) {
        const char* arg = argv[k] != nullptr ? argv[k] : "";
        parsed = k % 2 == 0 ? decimal(arg, words[k - 1]) : runtime_integer(arg, words[k - 1]);
    }
    if (!parsed || argv[7] == nullptr) {
        ImRdaAccess::set_answer(block, kBadArguments, "Unable to parse client request");
        return -1;
    }
    ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, words[0]);
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, words[1]);
    ImRdaBlock::set_word(block, ImRdaBlock::kUser, words[2]);
    ImRdaBlock::set_word(block, ImRdaBlock::kProject, words[3]);
    ImRdaBlock::set_word(block, ImRdaBlock::kService, words[4]);
    ImRdaBlock::set_word(block, ImRdaBlock::kFollowing, words[5]);
    text = argv[7];
    put_text(block, ImRdaBlock::kText, ImRdaBlock::kTextBytes, text);
    begin_request();
    server().request_text = text;
    server().request_block = block;

    ImTransport::M0IsTraceSet(text);
    ImTransport::M0sxtrce(std::string(program) + ": |" + text + "|");
    ImRdaAccess::m0vserv(block);

    std::int16_t half = 0;
    initblok(half);
    const std::int32_t handle = ImCmdParse::parse_text(text);
    if (handle < 0 || ImCmdModel::M0cmdput(handle) != 0) {
        if (handle > 0) ImCmdModel::Imargfree(handle);
        ImRdaAccess::set_answer(block, kBadArguments, "Unable to parse client request");
        return -1;
    }
    return 0;
}

void initblok(std::int16_t& half)
{
    ImSharedUtil::m0kltwin();
    half = 0;
}

std::string m0sxfield(std::string_view line, std::string_view key)
{
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t field = start;
        while (field < line.size() && line[field] == ' ') ++field;
        const std::size_t comma = line.find(',', field);
        if (line.substr(field, key.size()) == key && field + key.size() < line.size() &&
            line[field + key.size()] == '=') {
            if (comma == std::string_view::npos) return {};
            const std::size_t from = field + key.size() + 1;
            return trim(line.substr(from, comma - from));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {};
}

std::int32_t m0sxresolv(std::span<char> request, std::span<char> kind)
{
    ImProcess::RdaServerState& s = server();
    s.restrict_user = "    ";
    s.restrict_project = "    ";
    std::vector<char> squeezed(request.begin(), request.end());
    ImNumberText::bsquez(squeezed);
    const std::string text = trim_right(std::string_view(squeezed.data(), squeezed.size()));
    const std::size_t first_end = std::min(text.find(' '), text.size());
    const std::string group = text.substr(0, first_end);
    const std::size_t second = std::min(first_end + 1, text.size());
    const std::size_t second_end = std::min(text.find(' ', second), text.size());
    const std::string descriptor = text.substr(second, second_end - second);
    const std::string rest = text.substr(std::min(second_end + 1, text.size()));
    if (!group.empty() && ImByteOrder::isdgch(group) == 1 && descriptor.empty()) return 1;

    ImRdaAccess::TextFile table;
    if (open_table(table) != 0) return -1;
    const TableLock lock;
    if (lock.busy()) return table_locked(lock);
    std::string piece;
    while (ImRdaAccess::next_piece(table.get(), kFixedFieldLineChars + 1, piece)) {
        ImNumberText::cleanc(piece);
        if (m0sxfield(piece, "N1") != group || m0sxfield(piece, "N2") != descriptor) continue;
        const std::string r1 = m0sxfield(piece, "R1");
        const std::string r2 = m0sxfield(piece, "R2");
        const std::string quote = "\"" + m0sxfield(piece, "Q");
        const std::string resolved = trim_right((r1.empty() ? group : r1) + " " + (r2.empty() ? descriptor : r2) +
                                                " " + (rest.empty() ? quote : rest + " " + quote));
        if (resolved.size() > request.size()) return -2;
        to_field(request, resolved);
        const std::string k = m0sxfield(piece, "K");
        if (!k.empty()) to_field(kind, k);
        s.restrict_user = (m0sxfield(piece, "U") + "    ").substr(0, 4);
        s.restrict_project = (m0sxfield(piece, "P") + "    ").substr(0, 4);
        return 0;
    }
    return -1;
}

std::int32_t M0sxdatasetinfo(std::string_view request, DatasetInfo& info)
{
    info = DatasetInfo{};
    if (trim(request).empty()) return -100;
    const ParsedRequest parsed(request);
    if (parsed.handle() < 0) return -1;
    const std::optional<std::string> group = parsed.value(nullptr, 0);
    if (!group) return -2;
    const std::optional<std::string> descriptor = parsed.value(nullptr, 1);
    if (!descriptor) return -3;
    info.group = *group;
    info.descriptor = *descriptor;
    std::int32_t date = 0;
    const std::int32_t minimum = 0;
    const std::int32_t maximum = -1;  // no range test
    std::int32_t status = ImArgFetch::Imargiyd(parsed.handle(), "DAY", 1, kMissing, minimum, maximum, &date);

    ImRdaAccess::TextFile table;
    if (const std::int32_t failure = open_table(table); failure != 0) return failure;
    const TableLock lock;
    if (lock.busy()) return table_locked(lock);
    std::string piece;
    std::map<std::string, std::string> fields;
    const auto field = [&](const char* key) -> const std::string* {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    };
    while (ImRdaAccess::next_piece(table.get(), kTableLineChars + 1, piece)) {
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
        if (trim(piece).empty()) continue;
        if (!split_fields(piece, fields)) return -6;
        const std::string* n1 = field("N1");
        if (n1 == nullptr) return -7;
        if (*n1 != info.group) continue;
        const std::string* n2 = field("N2");
        if (n2 == nullptr) return -8;
        if (*n2 != info.descriptor) continue;

        const std::string* k = field("K");
        if (k == nullptr) return -9;
        info.kind = *k;
        SelectDay noted;
        if (*k == "MD") read_select_days(parsed, date, status, noted);
        const std::pair<const char*, std::string*> texts[] = {
            {"TYPE", &info.type}, {"C", &info.comment}, {"Q", &info.quote}, {"MASK", &info.mask}};
        const std::int32_t missing_codes[] = {-10, -11, -12, -20};
        for (std::size_t t = 0; t < std::size(texts); ++t) {
            const std::string* value = field(texts[t].first);
            if (value == nullptr) return missing_codes[t];
            *texts[t].second = *value;
        }
        const std::string* r1 = field("R1");
        if (r1 == nullptr || !runtime_integer(r1->c_str(), info.first)) return -13;
        const std::string* r2 = field("R2");
        if (r2 == nullptr || !runtime_integer(r2->c_str(), info.last)) return -14;
        const std::string* rt = field("RT");
        const std::string realtime = rt != nullptr ? *rt : "N";
        info.realtime = !realtime.empty() && realtime[0] == 'Y' ? 1 : 0;
        // An archive dataset names its files by date.
        if (realtime.find('A') == std::string::npos) return 0;
        if (noted.list) return -51;
        if (noted.range) return -52;
        if (M0CheckMaskReplace(date, status, info.mask) < 0 || M0CheckMaskReplace(date, status, info.quote) < 0)
            return -50;
        return 0;
    }
    return -5;
}

std::int32_t m0sxdatasetinfo_(std::string_view request, std::span<char> group, std::span<char> descriptor,
                              std::span<char> type, std::span<char> kind, std::span<char> mask,
                              std::span<char> quote, std::span<char> comment, std::int32_t& first,
                              std::int32_t& last, std::int32_t& realtime)
{
    DatasetInfo info;
    const std::int32_t rc = M0sxdatasetinfo(trim_right(request), info);
    first = info.first;
    last = info.last;
    realtime = info.realtime;
    const std::pair<std::span<char>, const std::string*> outs[] = {
        {mask, &info.mask}, {comment, &info.comment}, {quote, &info.quote},          {kind, &info.kind},
        {type, &info.type}, {descriptor, &info.descriptor}, {group, &info.group}};
    const std::int32_t cut_codes[] = {-26, -25, -24, -23, -22, -21, -20};
    std::int32_t result = rc;
    for (std::size_t k = 0; k < std::size(outs); ++k)
        if (!to_field(outs[k].first, *outs[k].second) && result == 0) result = cut_codes[k];
    return result;
}

std::int32_t M0isrtdataset(std::string_view request)
{
    DatasetInfo info;
    const std::int32_t rc = M0sxdatasetinfo(request, info);
    return rc != 0 ? rc : info.realtime;
}

std::int32_t m0isrtdataset_(std::string_view request) { return M0isrtdataset(trim_right(request)); }

std::int32_t M0CheckMaskReplace(std::int32_t date, std::int32_t status, std::string& text)
{
    static constexpr std::string_view kYear[] = {"(YYYY)", "(yyyy)"};
    static constexpr std::string_view kMonth[] = {"(MON)", "(Mon)", "(mon)"};
    static constexpr std::string_view kDay[] = {"(DDD)", "(ddd)"};
    static constexpr std::string_view kMonthNames[3][12] = {
        {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}};
    ImTransport::M0sxtrce("CheckmaskReplace");
    const auto present = [&](std::span<const std::string_view> marks) {
        return std::any_of(marks.begin(), marks.end(),
                           [&](std::string_view m) { return text.find(m) != std::string::npos; });
    };
    if (!present(kYear) && !present(kMonth) && !present(kDay)) return 0;
    const std::int32_t year = date / 1000;
    const std::int32_t day = date % 1000;
    const bool leap = year % 4 == 0;
    if (status <= kDayEntered || date < 0 || year > 9999 || day < 1 || day > (leap ? 366 : 365)) {
        ImTransport::M0sxtrce("return -- there is no non-default time entered!");
        return -50;
    }
    std::int32_t month = 0;
    std::int32_t before = 0;  // days of the year before the month
    const std::int32_t lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (day > before + lengths[month]) before += lengths[month++];

    std::int32_t count = 0;
    const auto replace = [&](std::string_view mark, std::string_view by) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
            text.replace(at, mark.size(), by);
            ++count;
        }
    };
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(year));
    ImTransport::M0sxtrce("Replace YYYY");
    for (std::string_view mark : kYear) replace(mark, digits);
    ImTransport::M0sxtrce("Replace MON");
    for (std::size_t c = 0; c < std::size(kMonth); ++c) replace(kMonth[c], kMonthNames[c][month]);
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(day));
    for (std::string_view mark : kDay) replace(mark, digits);
    return count;
}

}  // namespace ImRdaServer
