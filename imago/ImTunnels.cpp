/*
 * Starts, shares, counts and ends secure-shell port forwards to remote-data servers, and keeps
 * each tunnel's state in four words per slot of the shared tunnel table, reached through tun_get
 * and tun_put. m0tunnel turns a server name into an address and picks a slot with imt_findtunnel.
 * It then either joins the slot's live forward, or draws a free loopback port with imt_findport
 * and starts the program with tun_spawn, and points the request block at the loopback address and
 * that port. The slot in use is kept in negative word kCurrentSlotWord, so that m0tunneldone can
 * lower its count later. m0tunnelend and m0tunnelendall kill forwards, and the list functions
 * print the slots that still record a process.
 */
#include "imago/ImTunnels.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImTunnels {

namespace {

// Fields of a slot's four words.
constexpr std::int32_t kTunAddress = 0;
constexpr std::int32_t kTunCount = 1;
constexpr std::int32_t kTunPort = 2;
constexpr std::int32_t kTunPid = 3;
// Attribute values longer than this are cut by tun_attribute, and they refuse a new tunnel in
// m0tunnel.
constexpr std::size_t kTunValueChars = 60;
// Number of bind attempts imt_findport makes before it gives up with -1.
constexpr int kTunPortTries = 10;

// Slot and field map to tunnel word 4 * slot + field, so slot 5's port is word 22. tunnel_luc
// gives 0 and tunnel_puc does nothing when the word lies outside the table.
std::int32_t tun_get(std::int32_t slot, std::int32_t field) { return ImUserCommon::tunnel_luc(4 * slot + field); }
void tun_put(std::int32_t slot, std::int32_t field, std::int32_t value)
{
    ImUserCommon::tunnel_puc(value, 4 * slot + field);
}

// An attribute value cut at its first white-space character.
std::string tun_attribute_whole(const std::string& key)
{
    // Leading blanks and tabs are skipped before the cut, so "  key.pem rest" gives "key.pem". An
    // all-blank value gives an empty string.
    const std::string value = ImSession::Imatrget(key);
    const std::size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : imt_cleanline(value.substr(start));
}

// The same cut at 60 characters.
std::string tun_attribute(const std::string& key)
{
    std::string value = tun_attribute_whole(key);
    // m0tunnel has already checked the uncut length of every value that reaches the program's
    // arguments. HOST_ in imt_findip and SSH_FILE_ in m0istunnel take the cut value as it is.
    if (value.size() > kTunValueChars) value.resize(kTunValueChars);
    return value;
}

// Skips leading spaces, then cuts at the first white space. An all-space name gives an empty
// string, because the search's npos is clamped to the size.
std::string tun_name(std::string_view name) { return imt_cleanline(name.substr(std::min(name.find_first_not_of(' '), name.size()))); }

// The server's address in network order; false when it has none.
bool tun_address(std::string_view name, std::uint32_t& address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, imt_findip(name).c_str(), &a) != 1 || a.s_addr == 0) return false;
    address = a.s_addr;
    return true;
}

std::string tun_dotted(std::int32_t word)
{
    in_addr a{};
    // The table word is already in network order, so it goes into s_addr unchanged.
    a.s_addr = static_cast<std::uint32_t>(word);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Whether the tunnel process still exists. A process of this program's own that has
// ended is reaped first: as a zombie it would still exist and be used again.
bool tun_alive(std::int32_t pid)
{
    // Ids 0, 1 and negative ids never count as alive: a signal-0 probe would otherwise reach a
    // process group, init or every process.
    if (pid <= 1) return false;
    int status = 0;
    // waitpid returns the id when it has just reaped an ended child, 0 for a running child, and -1
    // otherwise, as for a process that is not this program's child. Only then does kill with
    // signal 0 probe the process, and EPERM means it exists but belongs to another user.
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == static_cast<pid_t>(pid)) return false;
    if (r == 0) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Kills the slot's process (ids above 1 only) and clears its process id and port; with
// reap, waits for the process when it is this program's child (the program that made
// the tunnel ends it), so that it leaves no zombie. True when a process was signalled.
bool tun_end_slot(std::int32_t slot, bool reap)
{
    const std::int32_t pid = tun_get(slot, kTunPid);
    bool ended = false;
    if (pid > 1) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The wait is retried only when interrupted. Without reap, or for a process that is not a
        // child, the loop ends at once.
        while (reap && ::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
        }
        ImMessages::Imdprintf("Terminated SSH tunnel (PID %d)\n", pid);
        ended = true;
    }
    // Process id and port are cleared even when nothing was signalled. The address and count stay,
    // so the slot keeps belonging to its server.
    tun_put(slot, kTunPid, 0);
    tun_put(slot, kTunPort, 0);
    return ended;
}

// The secure-shell program below the root prefix.
std::string tun_program()
{
    const std::string local = ImStartup::M0prefixRootPath("/usr/local/bin/ssh");
    // Opening for reading tests that the file exists and can be read; the descriptor is closed at
    // once.
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return local;
    }
    return ImStartup::M0prefixRootPath("/usr/bin/ssh");
}

std::int32_t tun_remote_port()
{
    const char* env = std::getenv("IMPORT");
    if (env == nullptr) return kRemotePort;
    char* end = nullptr;
    const long port = std::strtol(env, &end, 10);
    // A value that is not wholly a decimal number from 1 to 65535, such as "22x", falls back to
    // 112 silently, as does 112 itself. "2200" is used, with one debug line.
    if (end == env || *end != '\0' || port <= 0 || port > 65535 || port == kRemotePort) return kRemotePort;
    ImMessages::Imdprintf("Using non-standard remote port %d\n", static_cast<int>(port));
    return static_cast<std::int32_t>(port);
}

// Starts the program with its argument vector as a child of this process, its standard
// input on the null device: the child's id, or -1 when it could not be executed.
pid_t tun_spawn(std::vector<std::string> argv)
{
    // The strings belong to the by-value argv, so their data pointers stay valid until execv. The
    // vector is built before fork, so the child allocates nothing.
    std::vector<char*> vec;
    for (std::string& a : argv) vec.push_back(a.data());
    vec.push_back(nullptr);
    int report[2] = {-1, -1};
    // Close-on-exec on both ends lets the parent tell the outcomes apart. A successful execv
    // closes the child's write end, and the read below sees end of file. A failed one first writes
    // errno into the pipe.
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Standard input moves to the null device, so the forward never reads the caller's input.
        // When the open already returned 0, nothing needs duplicating.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0 && null_fd != 0) {
            ::dup2(null_fd, 0);
            ::close(null_fd);
        }
        ::execv(vec[0], vec.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Any result but end of file is taken as failure, and the child is waited for before -1 is
    // returned.
    if (got != 0) {
        // The program could not be executed: the child has ended.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

}  // namespace

std::string imt_cleanline(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && !std::isspace(static_cast<unsigned char>(text[n])) && text[n] != '\0') ++n;
    return std::string(text.substr(0, n));
}

std::string imt_findip(std::string_view name)
{
    const std::string n = tun_name(name);
    in_addr a{};
    // A name that already parses as a dotted address is returned as it stands. Otherwise the
    // answer is the HOST_ attribute cut at 60 characters, and it may be empty.
    if (::inet_pton(AF_INET, n.c_str(), &a) == 1) return n;
    return tun_attribute("HOST_" + n);
}

std::int32_t imt_findtunnel(std::string_view name)
{
    std::uint32_t address = 0;
    if (!tun_address(name, address)) return -1;
    // Slots are searched in order, and the first whose address is the server's or 0 wins.
    // tun_end_slot never clears an address, so a slot once used keeps its server.
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        const auto held = static_cast<std::uint32_t>(tun_get(slot, kTunAddress));
        if (held == address || held == 0) return slot;
    }
    return -1;
}

std::int32_t imt_randomport()
{
    std::uint32_t& state = ImProcess::process_state().rda_client.port_random;
    constexpr std::uint32_t kModulus = 2147483647u;  // the minimal standard generator
    // A zero state means no draw yet in this process. The clock then seeds it into 1 to
    // 2147483646, because a state of 0 would stay 0 forever.
    if (state == 0) state = static_cast<std::uint32_t>(std::time(nullptr) % (kModulus - 1)) + 1;
    // The 64-bit product avoids overflow; state 1 becomes 48271.
    state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(state) * 48271u % kModulus);
    const double r = static_cast<double>(state - 1) / static_cast<double>(kModulus - 1);
    // r lies in [0, 1), so the port stays between 2048 and 16383. State 48271 gives r of about
    // 0.0000225, and 0.0000225 * 14336 truncates to 0, so the port is 2048.
    return kFirstLocalPort + static_cast<std::int32_t>(r * kLocalPorts);
}

std::int32_t imt_findport()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ImMessages::Imeprintf("Error opening socket\n");
        return -2;
    }
    // SO_REUSEADDR lets a port whose earlier connection is still in TIME_WAIT count as free.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::int32_t port = imt_randomport();
    for (int attempt = 1;; ++attempt) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // where the forward listens
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        // A failed bind leaves the socket unbound, so the same descriptor is tried again with the
        // next draw.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) break;
        ImMessages::Imdprintf("Try %d/%d: Randomly selected port %d is in use\n", attempt, kTunPortTries, port);
        if (attempt == kTunPortTries) {
            port = -1;
            break;
        }
        port = imt_randomport();
    }
    ::close(fd);
    // The socket was closed just before, so the port is free again for the secure-shell program to
    // listen on.
    return port;
}

std::int32_t m0istunnel(std::string_view name)
{
    const std::string n = tun_name(name);
    // Only whether SSH_FILE_<name> is non-empty after the cut matters. An empty name never needs a
    // tunnel.
    return !n.empty() && !tun_attribute("SSH_FILE_" + n).empty() ? 1 : 0;
}

std::int32_t m0tunnel(std::string_view name, ImRdaBlock::RequestBlock& block)
{
    // Clearing the current slot first means every early return, including 0 for a server without a
    // tunnel, leaves m0tunneldone nothing to lower.
    ImUserCommon::Impuc(-1, kCurrentSlotWord);
    if (m0istunnel(name) == 0) return 0;
    const std::string n = tun_name(name);
    std::uint32_t address = 0;
    if (!tun_address(n, address)) {
        ImMessages::Imeprintf("Failed to start a new SSH tunnel\n");
        return -1;
    }
    const std::int32_t slot = imt_findtunnel(n);
    if (slot < 0) {
        ImMessages::Imeprintf("Unable to create a new SSH tunnel (No more slots)\n");
        return -3;
    }
    const std::int32_t pid = tun_get(slot, kTunPid);
    std::int32_t count = 1;
    bool create = true;
    // A recorded process that has gone gets its whole slot cleared, so the code below rebuilds the
    // tunnel from count 1.
    if (pid != 0 && !tun_alive(pid)) {
        ImMessages::Imdprintf("Existing SSH tunnel was shutdown abnormally\n");
        tun_put(slot, kTunCount, 0);
        tun_put(slot, kTunPort, 0);
        tun_put(slot, kTunPid, 0);
    } else if (pid != 0) {
        // A slot without a process (free, or its tunnel ended) starts again from one
        // connection; a live one gains one.
        count = tun_get(slot, kTunCount) + 1;
        create = tun_get(slot, kTunPort) == 0;
    }
    ImUserCommon::Impuc(slot, kCurrentSlotWord);
    // The count is written before the forward is started. On success it is written again, together
    // with the other three words.
    tun_put(slot, kTunCount, count);
    std::int32_t port = tun_get(slot, kTunPort);
    if (!create) {
        ImMessages::Imdprintf("Using SSH tunnel index %d on local port %d\n", slot, port);
    } else {
        // The values that reach the secure-shell program's arguments: none may be cut
        // (it would name another file, host or user), and the gateway, which stands
        // where the program takes options, may not begin with '-'.
        const std::string server = tun_dotted(static_cast<std::int32_t>(address));
        // The uncut gateway is the one passed on, so the refusal tests below see exactly what
        // reaches the program.
        std::string gateway = tun_attribute_whole("SSH_GATEWAY_" + n);
        if (gateway.empty()) gateway = server;
        std::string refusal;
        for (const char* key : {"SSH_FILE_", "SSH_GATEWAY_", "SSH_USER_"})
            if (refusal.empty() && tun_attribute_whole(key + n).size() > kTunValueChars)
                refusal = "Attribute " + (key + n) + " is longer than " + std::to_string(kTunValueChars) +
                          " characters; no SSH tunnel started\n";
        // The loop records only the first over-long attribute, so the message names one. The
        // gateway is never empty here, because an empty one was replaced by the server's dotted
        // address.
        if (refusal.empty() && gateway[0] == '-')
            refusal = "Attribute SSH_GATEWAY_" + n + " (the gateway " + gateway +
                      ") begins with '-'; no SSH tunnel started\n";
        if (!refusal.empty()) {
            tun_put(slot, kTunPid, 0);
            ImMessages::Imeprintf("%s", refusal.c_str());
            ImUserCommon::Impuc(-1, kCurrentSlotWord);
            return -1;
        }
        port = imt_findport();
        // A -1 or -2 from imt_findport fails this range test and ends as -2.
        if (port < kFirstLocalPort || port > kFirstLocalPort + kLocalPorts) {
            ImMessages::Imeprintf("Unable to find a local port to use for new SSH tunnel\n");
            ImUserCommon::Impuc(-1, kCurrentSlotWord);
            return -2;
        }
        ImMessages::Imdprintf("Setting up a new SSH tunnel index %d on local port %d\n", slot, port);
        const std::string forward =
            std::to_string(port) + ":" + server + ":" + std::to_string(tun_remote_port());
        // -N tells ssh to run no remote command, so the process only carries the forward.
        const pid_t started = tun_spawn({tun_program(), gateway, "-l", tun_attribute("SSH_USER_" + n), "-i",
                                         tun_attribute("SSH_FILE_" + n), "-L", forward, "-N"});
        if (started <= 0) {
            tun_put(slot, kTunPid, 0);
            ImMessages::Imeprintf("Failed to start a new SSH tunnel\n");
            ImUserCommon::Impuc(-1, kCurrentSlotWord);
            return -1;
        }
        // The address is written only here, after a successful start, so a free slot stays free
        // when starting fails.
        tun_put(slot, kTunAddress, static_cast<std::int32_t>(address));
        tun_put(slot, kTunCount, count);
        tun_put(slot, kTunPort, port);
        tun_put(slot, kTunPid, static_cast<std::int32_t>(started));
    }
    // The block's server-address bytes take the loopback address in network order, and its kMode
    // word takes the local port. A shared tunnel reuses the port read from the slot.
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(block.data() + ImRdaBlock::kServerAddress, &loopback, 4);
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, port);
    return 1;
}

void m0tunneldone()
{
    const std::int32_t slot = ImUserCommon::Imluc(kCurrentSlotWord);
    // A slot outside 0 to 63 changes nothing, including the -1 left by a connection without a
    // tunnel.
    if (slot < 0 || slot >= kSlots) return;
    if (tun_get(slot, kTunPid) != 0) {
        const std::int32_t count = std::max(0, tun_get(slot, kTunCount) - 1);
        tun_put(slot, kTunCount, count);
        ImMessages::Imdprintf("SSH tunnel index %d connection count is now %d\n", slot, count);
    }
    // The connection has given its use back: a second end of it changes nothing.
    ImUserCommon::Impuc(-1, kCurrentSlotWord);
}

void m0tunnelend(std::string_view name)
{
    const std::string n = tun_name(name);
    std::uint32_t address = 0;
    int found = 0;
    if (tun_address(n, address)) {
        for (std::int32_t slot = 0; slot < kSlots; ++slot) {
            // Every slot that holds the address and records a process is ended, not just the
            // first.
            if (static_cast<std::uint32_t>(tun_get(slot, kTunAddress)) != address || tun_get(slot, kTunPid) == 0)
                continue;
            tun_end_slot(slot, true);
            ++found;
        }
    }
    if (found > 0)
        ImMessages::Imprintf("Terminated SSH tunnel to %s\n", n.c_str());
    else
        ImMessages::Imprintf("No SSH tunnel found to %s\n", n.c_str());
}

void m0tunnelendall()
{
    int ended = 0;
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        if (tun_get(slot, kTunPid) == 0) continue;
        // No reap here. Only slots whose process was actually signalled (id above 1) are counted.
        if (tun_end_slot(slot, false)) ++ended;
    }
    if (ended > 0)
        ImMessages::Imdprintf("Terminated %d SSH tunnels\n", ended);
    else
        ImMessages::Imdprintf("No SSH tunnels to terminate\n");
}

void imt_printtunnel(std::int32_t slot)
{
    const std::int32_t pid = tun_get(slot, kTunPid);
    // tun_alive may reap an ended child of this program, so listing can itself change what a later
    // check sees.
    ImMessages::Imprintf("%5s %15s %10s %5s\n", std::to_string(pid).c_str(), tun_dotted(tun_get(slot, kTunAddress)).c_str(),
                         std::to_string(tun_get(slot, kTunPort)).c_str(), tun_alive(pid) ? "Yes" : "No");
}

namespace {

void tun_list(const std::uint32_t* address)
{
    ImMessages::Imprintf(" PID     Server IP    Local Port Alive\n");
    ImMessages::Imprintf("----- --------------- ---------- -----\n");
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        // Slots without a recorded process are skipped; a null address lets every other slot
        // through.
        if (tun_get(slot, kTunPid) == 0) continue;
        if (address != nullptr && static_cast<std::uint32_t>(tun_get(slot, kTunAddress)) != *address) continue;
        imt_printtunnel(slot);
    }
}

}  // namespace

void m0tunnellist(std::string_view name)
{
    std::uint32_t address = 0;
    // A name that gives no address shows only the headers, unless some slot's address word is all
    // ones.
    if (!tun_address(name, address)) address = 0xffffffffu;  // lists no slot
    tun_list(&address);
}

// A null address passes the filter for every slot.
void m0tunnellistall() { tun_list(nullptr); }

}  // namespace ImTunnels
