/*
 * Sends one request to a remote-data server and reads its answer through a local relay program,
 * keeping every piece of the transaction in the process record reached through rda(): the 256-byte
 * block, the two relay descriptors, the last return code, the send time, the retry wait and the
 * resolver hooks. M0cxreq drives the exchange: m0cxout fills the block, asks m0cxaddr for mode and
 * route, then has m0cxcomm start the relay and write the pre-header and header. After the caller's
 * data, the 4-byte answer count decides the path: with a count of 0 the trailer is read and the
 * relay closed at once; otherwise the caller reads the data with m0cxread_ and ends with m0cxfin.
 * The remaining functions convert IPv4 addresses and host names, split dataset names and read
 * length-prefixed text lines from the open transaction.
 */
#include "imago/ImRdaClient.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/HeskFormat.hpp"
#include "imago/ImArgFetch.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImSharedUtil.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTransport.hpp"
#include "imago/ImTunnels.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImRdaClient {

using ImRdaBlock::RequestBlock;

// rda().block is handed straight to the word helpers and to the pipe reads, so its type has to be
// exactly the framing's block.
static_assert(std::is_same_v<decltype(ImProcess::RdaClientState::block), RequestBlock>,
              "the process record holds the request block of the framing");

namespace {

// Retries count from 0 and stop once retry reaches 9, so a busy server is sent the request up to
// ten times in all.
constexpr std::int32_t kRdaRetries = 9;
// rda_transfer_mode and m0localreq both use this bound: a mode of 1024 or more names a server
// port, anything lower is a compression choice.
constexpr std::int32_t kRdaSmallPort = 1023;  // modes above this are server ports
// Word indices passed to ImUserCommon::Imluc: the user word is copied raw into bytes 12-15, the
// project word is stored big-endian at byte 16.
constexpr std::int32_t kRdaUserWord = 2;
constexpr std::int32_t kRdaProjectWord = 1;
constexpr const char* kRdaNotFound = "Local interface module cannot be found";
constexpr const char* kRdaNoRoute = "The DDE route could not be determined";

// Every function below goes through this one record, which is why only one transaction can be open
// at a time.
ImProcess::RdaClientState& rda() { return ImProcess::process_state().rda_client; }

// Removes any isspace character from both ends; an all-blank text gives an empty string.
std::string rda_trim(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// Only removes the blank character, unlike rda_trim, so trailing tabs or newlines are kept.
std::string rda_trim_right(std::string_view text)
{
    std::size_t e = text.size();
    while (e > 0 && text[e - 1] == ' ') --e;
    return std::string(text.substr(0, e));
}

std::string rda_upper(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Copies the text blank-padded into the field: false (field untouched) when it does
// not fit.
bool rda_to_field(std::string_view text, std::span<char> field)
{
    if (text.size() > field.size()) return false;
    // Blanking the whole field first leaves blank padding after a text shorter than the field.
    std::fill(field.begin(), field.end(), ' ');
    std::copy(text.begin(), text.end(), field.begin());
    return true;
}

// Unlike rda_to_field this never fails: a text longer than width is cut, and an empty text blanks
// the whole field.
void rda_put_text(RequestBlock& block, std::size_t offset, std::size_t width, std::string_view text)
{
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(offset), width, static_cast<std::uint8_t>(' '));
    std::copy_n(text.begin(), std::min(width, text.size()), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string rda_text(const RequestBlock& block, std::size_t offset, std::size_t width)
{
    // Returns exactly width bytes, padding and NULs included, with no trimming.
    return std::string(reinterpret_cast<const char*>(block.data() + offset), width);
}

// The return code and message of a request, kept in the block (the code in host order,
// as the client holds it once read) and as the last transaction's code.
void rda_set_result(std::int32_t code, std::string_view message)
{
    RequestBlock& block = rda().block;
    // Because the code is stored in host order, reading this slot with ImRdaBlock::word would
    // byte-swap it on a little-endian host.
    std::memcpy(block.data() + ImRdaBlock::kReturnCode, &code, sizeof code);
    rda_put_text(block, ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes, message);
    rda().last_code = code;
}

std::int32_t rda_now_hms()
{
    std::int32_t hms = 0;
    // The value is hhmmss packed as decimal digits, which is how rda_hms_seconds reads it.
    ImDateTime::Imgettime(hms);
    return hms;
}

// Example: 134502 gives 13*3600 + 45*60 + 2 = 49502 seconds.
std::int32_t rda_hms_seconds(std::int32_t hms) { return hms / 10000 * 3600 + hms / 100 % 100 * 60 + hms % 100; }

// The group of a request: the text up to its first blank (for the service "LWPR", from
// its fifth character on).
std::string rda_group(const RequestBlock& block)
{
    std::string text = rda_text(block, ImRdaBlock::kText, ImRdaBlock::kTextBytes);
    // The field is always 120 bytes wide, so for LWPR the group is read from byte 44 of the block
    // onward.
    if (rda_text(block, ImRdaBlock::kService, 4) == "LWPR") text = text.size() > 4 ? text.substr(4) : std::string();
    const std::size_t blank = text.find(' ');
    // The field is blank-padded, so a text with no other blank still ends at its padding. Example:
    // "ABC DEF" gives "ABC".
    return blank == std::string::npos ? text : text.substr(0, blank);
}

bool rda_is_number(std::string_view text)
{
    // A sign, a blank or an empty text makes it false, so rda_number only ever sees digits.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number text, saturated at the 32-bit range.
std::int32_t rda_number(std::string_view text)
{
    long long v = 0;
    for (char c : text) {
        v = v * 10 + (c - '0');
        // v never exceeds the 32-bit maximum before the next multiplication, so the long long
        // cannot overflow. Example: "99999999999" returns 2147483647 at its tenth digit.
        if (v > 0x7fffffffLL) return 0x7fffffff;
    }
    return static_cast<std::int32_t>(v);
}

// Transfer mode: the IMCOMPRESS environment variable, the mode kept in the user common,
// then the IMCOMPRESS keyword of the command; an unknown keyword value ends the program.
std::int32_t rda_transfer_mode()
{
    const char* env = std::getenv("IMCOMPRESS");
    const std::string env_text = env != nullptr ? env : "";
    std::string text = "NONE";
    // Example: IMCOMPRESS=gzip is kept as "GZIP", IMCOMPRESS=5000 as a port, and IMCOMPRESS=yes or
    // 800 falls to "COMPRESS".
    if (env != nullptr) {
        const std::string up = rda_upper(env_text);
        if (rda_is_number(up) && rda_number(up) > kRdaSmallPort)
            text = up;
        else if (up == "GZIP" || up == "NONE" || up == "112" || up == "500" || up == "503")
            text = up;
        else
            text = "COMPRESS";
    }
    // A mode saved by an earlier request replaces the environment's choice. A kept value of 0, or
    // one between 4 and 1023, leaves that choice alone.
    const std::int32_t kept = ImUserCommon::Imluc(kModeWord);
    if (kept == 1) text = "NONE";
    else if (kept == 2) text = "COMPRESS";
    else if (kept == 3) text = "GZIP";
    else if (kept > kRdaSmallPort) text = std::to_string(kept);

    std::string chosen;
    // A negative result from Imcmdstr means the text chosen so far is used.
    if (ImArgFetch::Imcmdstr("IMC.OMPRESS", 1, text.c_str(), &chosen) < 0) chosen = text;
    chosen = rda_upper(rda_trim(chosen));
    std::int32_t mode = 0;
    if (rda_is_number(chosen)) {
        const std::int32_t v = rda_number(chosen);
        // Numeric choices of 1023 or below, such as "112", "500" or "503", become mode 1.
        mode = v > kRdaSmallPort ? v : 1;
    } else if (chosen == "NONE") {
        mode = 1;
    } else if (chosen == "COMPRESS") {
        mode = 2;
    } else if (chosen == "GZIP") {
        mode = 3;
    } else {
        ImMessages::edest("IMCOMPRESS may only be set to: NONE, COMPRESS, or GZIP", 0);
        ImMessages::edest("done", 0);
        ImStartup::m0exit(1);
    }
    // Saving the mode means the next request in this process starts from it.
    ImUserCommon::Impuc(mode, kModeWord);
    ImMessages::Imdprintf("ENV_COMPRESS: %s\n", env_text.c_str());
    ImMessages::Imdprintf("COMPRESS: %s\n", chosen.c_str());
    ImMessages::Imdprintf("PORT: %d\n", mode);
    if (mode > kRdaSmallPort)
        ImMessages::Imdprintf("RDA request using port %d\n", mode);
    else
        ImMessages::Imdprintf("RDA request using port 112 with compression: %s\n", chosen.c_str());
    return mode;
}

// Reads n bytes of the answer into the block at the offset.
std::int32_t rda_read_block(std::size_t offset, std::size_t n)
{
    // offset + n must stay within the 256-byte block; the callers use (160, 4) and (164, 92),
    // which end exactly at byte 256.
    return m0cxread_(static_cast<std::int32_t>(n), rda().block.data() + offset);
}

std::optional<std::uint32_t> rda_system_address_of(std::string_view name)
{
    const std::string host(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // With AF_INET in the hints only IPv4 results come back; the list is freed on every path that
    // got one.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    std::uint32_t address = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            // s_addr is already in network order, which is the form the block and m0cxnnip expect.
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            ::freeaddrinfo(found);
            return address;
        }
    }
    ::freeaddrinfo(found);
    return std::nullopt;
}

std::optional<std::string> rda_system_name_of(std::uint32_t address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail instead of coming back in numeric form.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(host);
}

// Splits a dataset name into "GROUP DESCR". room: the length of the result field (none:
// unbounded). Gives the code and the text.
std::int32_t rda_split(std::string_view name, std::optional<std::size_t> room, std::string& out)
{
    const std::string trimmed = rda_trim_right(name);
    const auto fits = [&](std::size_t n) { return !room || n <= *room; };
    const std::size_t slash = trimmed.find('/');
    if (slash != std::string::npos) {
        // Only the first slash becomes a blank. Example: "ABC/DEF" gives "ABC DEF".
        if (!fits(trimmed.size())) return -1;
        out = trimmed;
        out[slash] = ' ';
        return 0;
    }
    // Names of more than 512 characters are refused before any attribute is looked up.
    if (trimmed.empty() || trimmed.size() > 512) return -1;
    std::string value = rda_trim(ImSession::Imatrget("NICKNAME_" + trimmed));
    if (value.empty()) return -2;
    const std::size_t vslash = value.find('/');
    if (vslash != std::string::npos) {
        if (!fits(value.size())) return -1;
        value[vslash] = ' ';
        out = value;
        return 0;
    }
    // The group alone: the descriptor "X" follows at its first blank. A value that
    // leaves no room for it cannot be split.
    const std::size_t blank = std::min(value.find(' '), value.size());
    // Example: a nickname value of "ABC" or "ABC MORE" gives "ABC X".
    value = value.substr(0, blank) + " X";
    if (!fits(value.size())) return -1;
    out = value;
    return 0;
}

}  // namespace

std::int32_t m0cxreq_(std::string_view service, std::string_view request, const std::int32_t& n, const void* data,
                      std::int32_t& count)
{
    // Trailing blanks of the request field are removed before the request is built.
    return M0cxreq(service, rda_trim_right(request), n, data, count);
}

std::int32_t M0cxreq(std::string_view service, std::string_view request, std::int32_t n, const void* data,
                     std::int32_t& count)
{
    // Set before any work so that every failure path reports a count of 0.
    count = 0;
    for (std::int32_t retry = 0;; ++retry) {
        const std::int32_t sent = m0cxout(service, request, n);
        if (sent != 0) {
            // Once the route is found, a relay already started (a long text that could
            // not be written) is closed and the tunnel's use given back.
            if (sent != kNoRoute) m0cxclos("m0cxreq", 0);
            // Both failures of m0cxout reach the caller as kSendFailed, replacing the no-route
            // result that m0cxout stored.
            rda_set_result(kSendFailed, kRdaNotFound);
            return kSendFailed;
        }
        if (n > 0 && m0cxwrit(n, data) != 0) return kTransferFailed;
        if (rda_read_block(ImRdaBlock::kAnswerCount, 4) != 0) return kTransferFailed;
        const std::int32_t answer = ImRdaBlock::word(rda().block, ImRdaBlock::kAnswerCount);
        count = answer;
        // A nonzero count leaves the relay open: the caller reads that many bytes and then calls
        // m0cxfin.
        if (answer != 0) return 0;
        if (rda_read_block(ImRdaBlock::kCpuTime, ImRdaBlock::kTrailerBytes) != 0) return kTransferFailed;
        const std::int32_t code = ImRdaBlock::word(rda().block, ImRdaBlock::kReturnCode);
        // The code is written back in host order, matching what rda_set_result and m0cxfin store
        // in that slot.
        std::memcpy(rda().block.data() + ImRdaBlock::kReturnCode, &code, sizeof code);
        rda().last_code = code;
        m0cxclos("m0cxreq", 0);
        // Only a busy answer is retried; any other code, 0 included, goes straight back to the
        // caller.
        if (code != kServerBusy || retry >= kRdaRetries) return code;
        // A negative wait is treated as 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, rda().retry_wait_ms)));
        ImMessages::ddest("DDE retry number", retry + 1);
    }
}

std::int32_t m0cxread_(const std::int32_t& n, void* buffer)
{
    // Rejected before the cast to size_t, where a negative count would turn into a huge length.
    if (n < 0) return -1;
    // With no relay open the read counts as failed; a partial read fails as well, because got has
    // to equal n.
    const ssize_t got = rda().read_fd < 0 ? -1 : ImTransport::M0adderead(rda().read_fd, buffer, static_cast<std::size_t>(n));
    if (got == n) return 0;
    ImMessages::Imdprintf("Read of server has failed. Wanted %d\n", n);
    ImMessages::Imdprintf("                              Did %d\n", static_cast<int>(got));
    return -1;
}

std::int32_t M0cxread(std::int32_t n, void* buffer)
{
    if (n < 0) return -1;
    // The debug lines of a failed read still appear, but the caller always gets 0.
    m0cxread_(n, buffer);
    return 0;
}

std::int32_t m0cxwrit(const std::int32_t& n, const void* buffer)
{
    // The same rules as m0cxread_: a negative count, no relay, or a short write all give -1.
    if (n < 0) return -1;
    const ssize_t put =
        rda().write_fd < 0 ? -1 : ImTransport::M0addewrite(rda().write_fd, buffer, static_cast<std::size_t>(n));
    if (put == n) return 0;
    ImMessages::Imdprintf("Write to server has failed. Wanted %d\n", n);
    ImMessages::Imdprintf("                               Did %d\n", static_cast<int>(put));
    return -1;
}

std::int32_t m0cxfin()
{
    RequestBlock& block = rda().block;
    // If the trailer cannot be read, this failure code is what gets stored and returned.
    std::int32_t code = kTransferFailed;
    if (rda_read_block(ImRdaBlock::kCpuTime, ImRdaBlock::kTrailerBytes) == 0) {
        code = ImRdaBlock::word(block, ImRdaBlock::kReturnCode);
        // The processor time comes in hundredths of a second. Example: 1234 becomes 12.34 seconds.
        const double cpu = ImRdaBlock::word(block, ImRdaBlock::kCpuTime) * 0.01;
        std::int32_t elapsed = rda_hms_seconds(rda_now_hms()) - rda_hms_seconds(rda().sent_hms);
        // Handles a transaction that crosses midnight. Example: sent at 235950 (86390 s) and ended
        // at 000010 (10 s) gives -86380 + 86400 = 20 s.
        if (elapsed < 0) elapsed += 86400;
        if (cpu != 0.0 && code == 0) {
            const std::string line = "Server CPU time=" + hesk::fmt::F(cpu, 6, 2) +
                                     " sec, transaction elapsed time=" + hesk::fmt::F(elapsed, 5, 0);
            ImMessages::ddest(line, 0);
        }
    }
    // A trailer that cannot be read leaves the failure as the code, never a success.
    m0cxclos("m0cxfin", 0);
    ImNumberText::bsquez(std::span<char>(reinterpret_cast<char*>(block.data() + ImRdaBlock::kMessage),
                                         ImRdaBlock::kMessageBytes));
    // Host order again, so m0cxerms and later callers see the code as a plain number.
    std::memcpy(block.data() + ImRdaBlock::kReturnCode, &code, sizeof code);
    rda().last_code = code;
    return code;
}

std::int32_t m0cxerms()
{
    // last_code is set by rda_set_result, M0cxreq and m0cxfin, so it always describes the latest
    // step of a transaction.
    const std::int32_t code = rda().last_code;
    if (code == 0) return 0;
    ImMessages::ddest("Server returned error number", code);
    std::string message = rda_text(rda().block, ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes);
    // Cleaning a copy leaves the message in the block unchanged.
    ImNumberText::cleanc(std::span<char>(message.data(), message.size()));
    ImMessages::edest(rda_trim_right(message), 0);
    return 0;
}

std::int32_t m0cxout(std::string_view service, std::string_view request, const std::int32_t& n)
{
    RequestBlock& block = rda().block;
    // Zeroing the whole block gives bytes 20-31 and the trailer a known value before any field is
    // filled in.
    block.fill(0);
    rda_put_text(block, ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes, "");
    rda_put_text(block, ImRdaBlock::kService, 4, service);

    // The request squeezed of repeated blanks, at most 4096 characters.
    std::string text(request);
    ImNumberText::bsquez(std::span<char>(text.data(), text.size()));
    text = rda_trim_right(text);
    if (text.size() > static_cast<std::size_t>(kMaxRequestChars)) text.resize(kMaxRequestChars);
    // Texts of 120 characters or fewer fit in the block and send nothing extra. Example: a
    // 300-character text gives 300.
    const std::int32_t long_length = text.size() > ImRdaBlock::kTextBytes ? static_cast<std::int32_t>(text.size()) : 0;
    rda_put_text(block, ImRdaBlock::kText, ImRdaBlock::kTextBytes, text);

    // The route is looked up before the long-text words are written, because m0cxaddr reads the
    // group from the text at byte 40, which kLongTextLength then overwrites.
    if (m0cxaddr(block) != 0) {
        rda_set_result(kNoRoute, kRdaNoRoute);
        return kNoRoute;
    }
    // Example: a 300-character text with 1000 data bytes gives 1300; a negative n counts as 0.
    ImRdaBlock::set_word(block, ImRdaBlock::kFollowing, long_length + std::max(0, n));
    if (long_length > 0) {
        ImRdaBlock::set_word(block, ImRdaBlock::kLongTextLength, long_length);
        std::fill(block.begin() + ImRdaBlock::kLongTextLength + 4, block.begin() + ImRdaBlock::kHeaderBytes, 0);
    }
    // m0cxfin subtracts this time from the end time to get the transaction's elapsed time.
    rda().sent_hms = rda_now_hms();
    std::int32_t result = 0;
    if (m0cxcomm(block) != 0 || (long_length > 0 && m0cxwrit(long_length, text.data()) != 0)) result = kSendFailed;
    rda_set_result(result, result == 0 ? "" : kRdaNotFound);
    return result;
}

std::int32_t m0cxaddr(RequestBlock& block)
{
    // This call can end the program when the IMCOMPRESS keyword has a value it does not accept.
    const std::int32_t mode = rda_transfer_mode();
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, mode);

    // The loopback address stays in the block when no route is named.
    const std::uint32_t loopback = m0lbaddrn();
    std::memcpy(block.data() + ImRdaBlock::kServerAddress, &loopback, 4);
    const std::int32_t user = ImUserCommon::Imluc(kRdaUserWord);
    // The user word goes in raw, in host order, while the project word beside it is stored
    // big-endian.
    std::memcpy(block.data() + ImRdaBlock::kUser, &user, 4);
    ImRdaBlock::set_word(block, ImRdaBlock::kProject, ImUserCommon::Imluc(kRdaProjectWord));
    std::fill(block.begin() + ImRdaBlock::kZeroWords, block.begin() + ImRdaBlock::kService, 0);

    std::string name = rda_trim(ImSession::Imatrget("RDA_ROUTE_" + rda_group(block)));
    if (name.empty()) {
        const char first = static_cast<char>(block[ImRdaBlock::kService]);
        // Without a route for the group, services starting with 'T' or 'N' use a route shared by
        // their kind.
        if (first == 'T') name = rda_trim(ImSession::Imatrget("RDA_ROUTE_TEXT"));
        if (first == 'N') name = rda_trim(ImSession::Imatrget("RDA_ROUTE_NAV"));
    }
    std::string address = name;
    // A route starting with an uppercase letter is a host name, looked up as "HOST_<name>";
    // anything else is taken as a dotted address. An empty HOST_ value makes m0cxipad fail, so the
    // result is -1.
    if (!address.empty() && address[0] >= 'A' && address[0] <= 'Z')
        address = rda_trim(ImSession::Imatrget("HOST_" + address));
    if (!name.empty() && m0cxipad(address, block) != 0) return -1;
    // A server reached through a tunnel is asked at the tunnel's local end; when the
    // tunnel cannot be made the block stays as it is (a direct connection).
    ImTunnels::m0tunnel(name, block);
    return 0;
}

std::int32_t m0cxcomm(RequestBlock& block)
{
    // Sixteen characters, padded with blanks; the span below leaves out the terminating NUL.
    static constexpr char kRelayWords[] = "rdaserv -R      ";
    int read_fd = -1;
    int write_fd = -1;
    const std::int32_t started = ImTransport::m0copopen_(std::span<const char>(kRelayWords, 16), 2, 8, read_fd, write_fd);
    if (started != 0) {
        ImMessages::Imeprintf("Data service module problem, RC=%d\n", started);
        return -1;
    }
    // Stored so that m0cxwrit, m0cxread_ and m0cxclos work on this relay.
    rda().read_fd = read_fd;
    rda().write_fd = write_fd;
    std::array<std::uint8_t, ImRdaBlock::kPreHeaderBytes> pre{};
    // The word 1 big-endian, then the address (network order), the mode (already big-endian) and
    // the four service characters.
    hesk::bin::store_be<std::int32_t>(pre.data(), 1);
    std::memcpy(pre.data() + 4, block.data() + ImRdaBlock::kServerAddress, 4);
    std::memcpy(pre.data() + 8, block.data() + ImRdaBlock::kMode, 4);
    std::memcpy(pre.data() + 12, block.data() + ImRdaBlock::kService, 4);
    if (m0cxwrit(static_cast<std::int32_t>(pre.size()), pre.data()) != 0 ||
        m0cxwrit(static_cast<std::int32_t>(ImRdaBlock::kHeaderBytes), block.data()) != 0) {
        // The relay is closed before squak is called.
        m0cxclos("m0cxcomm", 0);
        ImSharedUtil::squak("m0cxwrit", -1);
    }
    return 0;
}

std::int32_t m0cxclos(std::string_view /*text*/, const std::int32_t& /*ignored*/)
{
    ImProcess::RdaClientState& s = rda();
    int failed = 0;
    for (int* fd : {&s.read_fd, &s.write_fd}) {
        // Each descriptor is set to -1 once closed, so a second call closes nothing.
        if (*fd < 0) continue;
        if (ImTransport::m0addeclose(*fd) != 0) failed = -1;
        *fd = -1;
    }
    if (failed != 0) ImSharedUtil::squak("CLOSE", failed);
    // The tunnel's use is given back even when no descriptor was open.
    ImTunnels::m0tunneldone();
    return 0;
}

std::uint32_t m0lbaddrn() { return htonl(INADDR_LOOPBACK); }

std::int32_t m0localreq(const RequestBlock& block)
{
    std::uint32_t address = 0;
    std::memcpy(&address, block.data() + ImRdaBlock::kServerAddress, 4);
    if (address != m0lbaddrn()) return 0;
    // The mode word is read big-endian, as m0cxaddr stored it.
    return ImRdaBlock::word(block, ImRdaBlock::kMode) <= kRdaSmallPort ? 1 : 2;
}

std::int32_t m0cxipad(std::string_view dotted, RequestBlock& block)
{
    const std::string text = rda_trim(dotted);
    in_addr address{};
    // The field is trimmed first because it comes blank-padded. Only numeric IPv4 text parses, so
    // "localhost" gives -1 with all ones in bytes 0-3.
    const bool ok = ::inet_pton(AF_INET, text.c_str(), &address) == 1;
    const std::uint32_t value = ok ? address.s_addr : 0xffffffffu;
    std::memcpy(block.data() + ImRdaBlock::kServerAddress, &value, 4);
    return ok ? 0 : -1;
}

std::int32_t m0cxipst(const std::uint32_t& address, std::span<char> text)
{
    in_addr a{};
    a.s_addr = address;
    char dotted[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &a, dotted, sizeof dotted) == nullptr) return -1;
    return rda_to_field(dotted, text) ? 0 : -1;
}

std::int32_t m0cxnnip(std::string_view host, std::uint32_t& address)
{
    const std::string name = rda_trim(host);
    const auto look = rda().address_of != nullptr ? rda().address_of : &rda_system_address_of;
    // An empty or all-blank name is never looked up and gives -1.
    const std::optional<std::uint32_t> found = name.empty() ? std::nullopt : look(name);
    address = found.value_or(0xffffffffu);
    return found ? 0 : -1;
}

std::int32_t m0cxipnn(const std::uint32_t& address, std::span<char> name)
{
    const auto look = rda().name_of != nullptr ? rda().name_of : &rda_system_name_of;
    // The caller's host-order address is converted to network order for the look-up; an empty name
    // counts as no name.
    const std::optional<std::string> found = look(htonl(address));
    if (!found || found->empty()) return -1;
    return rda_to_field(*found, name) ? 0 : -2;
}

void set_resolver(const Resolver& resolver)
{
    // Null members make m0cxnnip and m0cxipnn fall back to the system resolver.
    rda().address_of = resolver.address_of;
    rda().name_of = resolver.name_of;
}

void set_retry_wait(std::int32_t milliseconds) { rda().retry_wait_ms = milliseconds; }

std::int32_t m0split_(std::string_view name, std::span<char> result)
{
    std::string out;
    // The field's length bounds the result, and the field is written only when the code is 0.
    const std::int32_t code = rda_split(name, result.size(), out);
    if (code == 0) rda_to_field(out, result);
    return code;
}

std::int32_t M0split(std::string_view name, std::string& result)
{
    if (rda_trim_right(name).empty()) return -1;
    std::string out;
    const std::int32_t code = rda_split(name, std::nullopt, out);
    if (code == 0) result = std::move(out);
    return code;
}

std::int32_t M0txtread(std::span<char> destination)
{
    // Zeroing first means a line shorter than the destination is followed by NULs.
    std::fill(destination.begin(), destination.end(), '\0');
    std::uint8_t head[4] = {};
    if (m0cxread_(4, head) != 0) return -1;
    const std::int32_t n = hesk::bin::load_be<std::int32_t>(head);
    if (n == 0) return 1;
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) > destination.size()) {
        // The line's bytes are read and dropped, so the stream stays in step.
        std::vector<char> drop(4096);
        for (std::int32_t left = n; left > 0;) {
            const std::int32_t chunk = std::min<std::int32_t>(left, static_cast<std::int32_t>(drop.size()));
            if (m0cxread_(chunk, drop.data()) != 0) return -1;
            left -= chunk;
        }
        return kLineTooLong;
    }
    // A line exactly as long as the destination fills it with no terminating NUL.
    return m0cxread_(n, destination.data());
}

std::int32_t m0txtread_(std::span<char> field)
{
    std::unique_ptr<char[]> temp(new (std::nothrow) char[field.size() + 1]);
    if (!temp) return -2;
    const std::int32_t code = M0txtread(std::span<char>(temp.get(), field.size()));
    if (code != 0) return code;
    // strnlen is bounded by the field size, so a line that fills the field is taken whole, while a
    // line containing a NUL is cut there. The text can never be longer than the field, so the copy
    // always succeeds.
    rda_to_field(std::string_view(temp.get(), ::strnlen(temp.get(), field.size())), field);
    return 0;
}

}  // namespace ImRdaClient
