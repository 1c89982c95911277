// Tunnels to remote-data servers with a stand-in secure-shell program below the root
// prefix: its argument vector, reuse and counts, a tunnel killed from outside, a full
// table, the listing, the end of tunnels, and the client's requests through a tunnel.
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImRdaClient.hpp"
#include "imago/ImTunnels.hpp"
#include "imago/ImUserCommon.hpp"
#include "rda_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

using ImRdaBlock::RequestBlock;

// The tunnel table holds four words per slot, read with tunnel_luc(4*slot + field). Going by the
// cases, field 0 is the server address, 1 the connection count, 2 the local port and 3 the process
// id; for example, slot 1 field 3 is tunnel word 7.
std::int32_t slot_word(std::int32_t slot, std::int32_t field) { return ImUserCommon::tunnel_luc(4 * slot + field); }

// Returns the address as in_addr stores it, in network order, to compare with field 0. The result
// of inet_pton is not checked, so bad text gives 0.
std::int32_t network(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return static_cast<std::int32_t>(a.s_addr);
}

class Tunnels : public rda_test::RdaTest {
protected:
    void SetUp() override
    {
        rda_test::RdaTest::SetUp();
        // Makes TUNT the current command; the debug lines ("TUNT*") and error lines ("TUNT:") that
        // the cases compare begin with it.
        ASSERT_EQ(ImCmdModel::M0cmdput(ImCmdParse::Imargparse("TUNT", nullptr, nullptr)), 0);
        // Status messages go to status_, which the listing and ending cases read back with
        // status_text.
        route(ImMessages::kStatusKindWord, ImMessages::kStatusFdWord, 2, status_.write_end());
    }
    void TearDown() override
    {
        // No stand-in outlives its case, nor stays a zombie of the test program.
        std::vector<pid_t> started;
        // The ids are collected before m0tunnelendall, because ending a tunnel sets field 3 to 0.
        // Values above 1 are taken as process ids.
        for (std::int32_t slot = 0; slot < ImTunnels::kSlots; ++slot)
            if (slot_word(slot, 3) > 1) started.push_back(slot_word(slot, 3));
        ImTunnels::m0tunnelendall();
        // m0tunnelendall kills the processes, and waiting here reaps those that are still children
        // of the test.
        for (const pid_t pid : started) ::waitpid(pid, nullptr, 0);
        rda_test::RdaTest::TearDown();
    }
    // The stand-in secure-shell program at <root><where>: it records its arguments, one
    // a line, in "ssh.<its pid>", then becomes a long sleep under the same id.
    void install_ssh(const std::string& where = "/usr/local/bin/ssh") const
    {
        // "/usr/local/bin/ssh" becomes dir()/usr/local/bin/ssh, so the program is found below the
        // root prefix.
        fs::create_directories(dir() / fs::path(where).relative_path().parent_path());
        // exec keeps the shell's process id, so the file ssh.<pid> is named by the same id that
        // the slot records.
        put(fs::path(where).relative_path().string(),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir().string() + "/ssh.'$$\nexec sleep 300\n");
        ::chmod((dir() / fs::path(where).relative_path()).c_str(), 0755);
    }
    // The arguments the stand-in of that process recorded (waits for them).
    std::string ssh_args(std::int32_t pid) const
    {
        const std::string name = "ssh." + std::to_string(pid);
        // The shell redirection creates the file before printf fills it, so the wait is first for
        // the name and then for content. After about five seconds in all it returns whatever it
        // has, possibly empty.
        for (int i = 0; i < 500 && !fs::exists(dir() / name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text;
        for (int i = 0; i < 100 && (text = slurp(name)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return text;
    }
    std::string status_text() { return status_.drain(); }

private:
    imago_test::Pipe status_;
};

TEST_F(Tunnels, ServerWithoutKeyFileNeedsNone)
{
    attributes("HOST_Plain=192.0.2.60\n");
    RequestBlock block{};
    // Every byte is 0x5a, so any write by m0tunnel would show.
    block.fill(0x5a);
    // Without an SSH_FILE attribute the server gets no tunnel (0). Slot 0 stays free and no
    // current slot is set (-1).
    EXPECT_EQ(ImTunnels::m0istunnel("Plain"), 0);
    EXPECT_EQ(ImTunnels::m0tunnel("Plain", block), 0);
    for (std::uint8_t b : block) ASSERT_EQ(b, 0x5a);
    EXPECT_EQ(slot_word(0, 0), 0);
    EXPECT_EQ(ImUserCommon::Imluc(ImTunnels::kCurrentSlotWord), -1);
}

TEST_F(Tunnels, AttributeValuesArriveAsPlainArguments)
{
    install_ssh();
    // 19 characters of shell text plus 41 'u' make 60, the longest user accepted; 61 is refused in
    // a later case.
    const std::string user = "$(touch${IFS}pwned)" + std::string(41, 'u');  // 60 characters, the most
    attributes("HOST_Srv1=192.0.2.50\n"
               "SSH_FILE_Srv1=/keys/id;touch&pwned more\n"
               "SSH_USER_Srv1=" + user + "\n"
               "SSH_GATEWAY_Srv1=gw.example;echo`pwned`\n");
    ::setenv("IMPORT", "2112", 1);
    RequestBlock block{};
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    EXPECT_EQ(std::memcmp(block.data(), "\x7f\x00\x00\x01", 4), 0);
    const std::int32_t port = ImRdaBlock::word(block, ImRdaBlock::kMode);
    EXPECT_GE(port, 2048);
    EXPECT_LE(port, 16383);
    const std::int32_t pid = slot_word(0, 3);
    ASSERT_GT(pid, 1);
    EXPECT_EQ(slot_word(0, 0), network("192.0.2.50"));
    EXPECT_EQ(slot_word(0, 1), 1);
    EXPECT_EQ(slot_word(0, 2), port);
    // Each value is one argument of its own. The key file is cut at its first space
    // ("/keys/id;touch&pwned more" becomes "/keys/id;touch&pwned"), and since no shell reads the
    // values, no "pwned" file appears.
    EXPECT_EQ(ssh_args(pid), "gw.example;echo`pwned`\n-l\n" + user + "\n-i\n/keys/id;touch&pwned\n-L\n" +
                                 std::to_string(port) + ":192.0.2.50:2112\n-N\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir() / "pwned"));
    const std::string debug = debug_text();
    EXPECT_NE(debug.find("TUNT* Using non-standard remote port 2112\n"), std::string::npos);
    EXPECT_NE(debug.find("TUNT* Setting up a new SSH tunnel index 0 on local port " + std::to_string(port) + "\n"),
              std::string::npos);
}

TEST_F(Tunnels, RequestsShareOneTunnelAndCountConnections)
{
    install_ssh();
    install_relay();
    put("answer", rda_test::plain_answer(0));
    attributes("RDA_ROUTE_GRP=Srv1\nHOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\nSSH_USER_Srv1=rda\n");
    std::int32_t count = -1;
    // Both requests route group GRP to Srv1. The relay records each request in request.N, and the
    // answer file gives both a plain answer.
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP A", 0, nullptr, count), 0);
    const std::int32_t pid = slot_word(0, 3);
    const std::int32_t port = slot_word(0, 2);
    ASSERT_GT(pid, 1);
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP B", 0, nullptr, count), 0);
    EXPECT_EQ(slot_word(0, 3), pid);  // the same process
    EXPECT_EQ(slot_word(0, 1), 0);    // both transactions ended
    // The relay was asked for the tunnel's local end, in the pre-header and the header.
    for (const char* request : {"request.1", "request.2"}) {
        const std::string r = slurp(request);
        EXPECT_EQ(r.substr(4, 8), std::string("\x7f\x00\x00\x01", 4) + rda_test::be32(port)) << request;
        EXPECT_EQ(r.substr(16, 8), std::string("\x7f\x00\x00\x01", 4) + rda_test::be32(port)) << request;
    }
    const std::string debug = debug_text();
    EXPECT_NE(debug.find("TUNT* Using SSH tunnel index 0 on local port " + std::to_string(port) + "\n"),
              std::string::npos);
    EXPECT_NE(debug.find("TUNT* SSH tunnel index 0 connection count is now 0\n"), std::string::npos);

    // Two connections open at once count 2; each end takes one, a second end of the
    // same connection nothing.
    RequestBlock block{};
    // Opening twice without an end counts 2 on the same slot.
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    EXPECT_EQ(slot_word(0, 1), 2);
    ImTunnels::m0tunneldone();
    EXPECT_EQ(slot_word(0, 1), 1);
    ImTunnels::m0tunneldone();
    EXPECT_EQ(slot_word(0, 1), 1);

    // The process runs until the tunnels are ended.
    EXPECT_EQ(::kill(pid, 0), 0);
    // Drains earlier debug lines, so the next comparison sees only what m0tunnelendall writes.
    debug_text();
    ImTunnels::m0tunnelendall();
    EXPECT_EQ(debug_text(), "TUNT* Terminated SSH tunnel (PID " + std::to_string(pid) +
                                ")\nTUNT* Terminated 1 SSH tunnels\n");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Ending all tunnels uses SIGKILL, and ending a slot clears its process and port words.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(slot_word(0, 3), 0);
    EXPECT_EQ(slot_word(0, 2), 0);
    // With every process word at 0, a second call finds nothing to end.
    ImTunnels::m0tunnelendall();
    EXPECT_EQ(debug_text(), "TUNT* No SSH tunnels to terminate\n");
}

TEST_F(Tunnels, RequestNotSentGivesItsTunnelUseBack)
{
    install_ssh();  // a tunnel, but no relay on the path
    attributes("RDA_ROUTE_GRP=Srv1\nHOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\n");
    std::int32_t count = -1;
    // With no relay the send fails, yet the tunnel stays up; its use is returned, so the count is
    // back to 0 and no slot is current.
    EXPECT_EQ(ImRdaClient::M0cxreq("AGET", "GRP A", 0, nullptr, count), ImRdaClient::kSendFailed);
    EXPECT_GT(slot_word(0, 3), 1);
    EXPECT_EQ(slot_word(0, 1), 0);
    EXPECT_EQ(ImUserCommon::Imluc(ImTunnels::kCurrentSlotWord), -1);
}

TEST_F(Tunnels, TunnelKilledOutsideIsRebuilt)
{
    install_ssh();
    attributes("HOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\n");
    RequestBlock block{};
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    const std::int32_t old_pid = slot_word(0, 3);
    ASSERT_EQ(slot_word(0, 1), 2);
    // Waiting for the recorded arguments makes sure the script has run before it is killed.
    ASSERT_FALSE(ssh_args(old_pid).empty());
    // Killed outside: this process's child stays a zombie until it is reaped.
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    // Gives the killed process time to die before m0tunnel checks it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    debug_text();
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    const std::int32_t new_pid = slot_word(0, 3);
    EXPECT_NE(new_pid, old_pid);
    // The new process starts the count from 1, not 3; the two earlier uses belonged to the dead
    // process.
    EXPECT_EQ(slot_word(0, 1), 1);
    EXPECT_EQ(slot_word(0, 0), network("192.0.2.50"));
    EXPECT_NE(debug_text().find("TUNT* Existing SSH tunnel was shutdown abnormally\n"), std::string::npos);
    EXPECT_FALSE(ssh_args(new_pid).empty());
}

TEST_F(Tunnels, FullTableRefusesANewServer)
{
    install_ssh();
    attributes("HOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\n");
    for (std::int32_t slot = 0; slot < ImTunnels::kSlots; ++slot)
        ImUserCommon::tunnel_puc(network(("203.0.113." + std::to_string(slot + 1)).c_str()), 4 * slot);
    RequestBlock block{};
    EXPECT_EQ(ImTunnels::imt_findtunnel("Srv1"), -1);
    // A full table gives -3 and the block stays zero, as made.
    EXPECT_EQ(ImTunnels::m0tunnel("Srv1", block), -3);
    EXPECT_EQ(error_text(), "TUNT: Unable to create a new SSH tunnel (No more slots)\n");
    for (std::uint8_t b : block) ASSERT_EQ(b, 0);
    EXPECT_EQ(ImUserCommon::Imluc(ImTunnels::kCurrentSlotWord), -1);
    // A server already in the table still finds its slot (the last one here).
    EXPECT_EQ(ImTunnels::imt_findtunnel("203.0.113.64"), 63);
}

TEST_F(Tunnels, ListingAndEndingOneServer)
{
    install_ssh("/usr/bin/ssh");  // no program in /usr/local/bin: the second place
    attributes("HOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\nHOST_Srv2=192.0.2.51\nSSH_FILE_Srv2=/keys/id\n");
    RequestBlock block{};
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    ASSERT_EQ(ImTunnels::m0tunnel("Srv2", block), 1);
    const std::int32_t pid1 = slot_word(0, 3);
    const std::int32_t pid2 = slot_word(1, 3);
    ASSERT_FALSE(ssh_args(pid1).empty());
    ASSERT_FALSE(ssh_args(pid2).empty());
    // Each listing row is "%5d %15s %10d %5s": process id, server address, local port and whether
    // the process is alive.
    const auto line = [](std::int32_t pid, const char* address, std::int32_t port, const char* alive) {
        char text[64];
        std::snprintf(text, sizeof text, "%5d %15s %10d %5s\n", pid, address, port, alive);
        return std::string(text);
    };
    const std::string head = " PID     Server IP    Local Port Alive\n----- --------------- ---------- -----\n";
    ImTunnels::m0tunnellistall();
    EXPECT_EQ(status_text(), head + line(pid1, "192.0.2.50", slot_word(0, 2), "Yes") +
                                 line(pid2, "192.0.2.51", slot_word(1, 2), "Yes"));
    ASSERT_EQ(::kill(pid2, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ImTunnels::m0tunnellist("Srv2");
    // Listing one server shows only its row; the killed process shows "No".
    EXPECT_EQ(status_text(), head + line(pid2, "192.0.2.51", slot_word(1, 2), "No"));

    ImTunnels::m0tunnelend("Srv1");
    EXPECT_EQ(status_text(), "Terminated SSH tunnel to Srv1\n");
    EXPECT_EQ(slot_word(0, 3), 0);
    // Ending a server kills and reaps its process and clears its process word but keeps the
    // address, so the next tunnel to Srv1 reuses slot 0.
    EXPECT_EQ(slot_word(0, 0), network("192.0.2.50"));  // the slot stays the server's
    EXPECT_EQ(::kill(pid1, 0), -1);  // killed and reaped
    EXPECT_EQ(::waitpid(pid1, nullptr, WNOHANG), -1);
    ImTunnels::m0tunnelend("192.0.2.50");
    // The address now has no process, so nothing is found to end.
    EXPECT_EQ(status_text(), "No SSH tunnel found to 192.0.2.50\n");
    // The ended server's next tunnel starts in its own slot from one connection.
    ASSERT_EQ(ImTunnels::m0tunnel("Srv1", block), 1);
    EXPECT_EQ(slot_word(0, 1), 1);
    EXPECT_GT(slot_word(0, 3), 1);
}

TEST_F(Tunnels, FailedStartLeavesADirectConnection)
{
    install_relay();
    put("answer", rda_test::plain_answer(0));
    attributes("RDA_ROUTE_GRP=Srv1\nHOST_Srv1=192.0.2.50\nSSH_FILE_Srv1=/keys/id\n");
    std::int32_t count = -1;
    // No script is installed, so the start fails, and the request still goes out directly.
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP A", 0, nullptr, count), 0);  // no secure-shell program
    EXPECT_EQ(error_text(), "TUNT: Failed to start a new SSH tunnel\n");
    EXPECT_EQ(slot_word(0, 3), 0);
    EXPECT_EQ(slurp("request.1").substr(4, 8), std::string("\xc0\x00\x02\x32", 4) + rda_test::be32(1));
}

TEST_F(Tunnels, OptionLikeGatewayAndOverlongValuesAreRefused)
{
    install_ssh();
    // 61 characters, one more than the 60 allowed.
    const std::string long61(61, 'k');
    attributes("HOST_Gw1=192.0.2.51\nSSH_FILE_Gw1=/keys/id\nSSH_GATEWAY_Gw1=-oProxyCommand=touch${IFS}pwned\n"
               "HOST_Fl1=192.0.2.52\nSSH_FILE_Fl1=/keys/" + long61 + "\n"
               "HOST_Us1=192.0.2.53\nSSH_FILE_Us1=/keys/id\nSSH_USER_Us1=" + long61 + "\n"
               "HOST_Gl1=192.0.2.54\nSSH_FILE_Gl1=/keys/id\nSSH_GATEWAY_Gl1=" + long61 + "\n");
    const struct {
        const char* server;
        std::string message;
    } cases[] = {
        {"Gw1", "TUNT: Attribute SSH_GATEWAY_Gw1 (the gateway -oProxyCommand=touch${IFS}pwned) begins with '-'; "
                "no SSH tunnel started\n"},
        {"Fl1", "TUNT: Attribute SSH_FILE_Fl1 is longer than 60 characters; no SSH tunnel started\n"},
        {"Us1", "TUNT: Attribute SSH_USER_Us1 is longer than 60 characters; no SSH tunnel started\n"},
        {"Gl1", "TUNT: Attribute SSH_GATEWAY_Gl1 is longer than 60 characters; no SSH tunnel started\n"},
    };
    for (const auto& c : cases) {
        RequestBlock block{};
        block.fill(0x5a);
        // A refused value gives -1 and the block is left for a direct connection.
        EXPECT_EQ(ImTunnels::m0tunnel(c.server, block), -1) << c.server;
        EXPECT_EQ(error_text(), c.message) << c.server;
        for (std::uint8_t b : block) ASSERT_EQ(b, 0x5a) << c.server;  // a direct connection
        EXPECT_EQ(ImUserCommon::Imluc(ImTunnels::kCurrentSlotWord), -1) << c.server;
    }
    // As a failed start: no process, no port taken, no program run.
    for (std::int32_t slot = 0; slot < ImTunnels::kSlots; ++slot) {
        EXPECT_EQ(slot_word(slot, 3), 0) << slot;
        EXPECT_EQ(slot_word(slot, 2), 0) << slot;
    }
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_NE(entry.path().filename().string().rfind("ssh.", 0), 0u) << entry.path();
    EXPECT_FALSE(fs::exists(dir() / "pwned"));
}

TEST_F(Tunnels, PortInUseOnTheLoopbackIsDrawnAgain)
{
    // The next two draws of the minimal standard generator from a known state.
    const std::uint64_t modulus = 2147483647u;
    // The minimal standard generator multiplies by 48271 modulo 2^31-1. From 12345 the first state
    // is 595905495, and port_of maps it to 2048 + floor(595905494/2147483646*14336) = 2048 + 3978
    // = 6026.
    const std::uint64_t s1 = 12345u * 48271u % modulus;
    const std::uint64_t s2 = s1 * 48271u % modulus;
    const auto port_of = [&](std::uint64_t s) {
        return 2048 + static_cast<std::int32_t>(static_cast<double>(s - 1) / static_cast<double>(modulus - 1) * 14336);
    };
    const std::int32_t first = port_of(s1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    sa.sin_port = ::htons(static_cast<std::uint16_t>(first));
    // Listening on the first drawn port makes imt_findport see it in use and draw again.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        GTEST_SKIP() << "port " << first << " is taken on this machine";
    }
    // Seeding the generator's state with 12345 makes the two draws above the ones imt_findport
    // takes.
    ImProcess::process_state().rda_client.port_random = 12345u;
    EXPECT_EQ(ImTunnels::imt_findport(), port_of(s2));
    ::close(fd);
    // The failed draw is logged as try 1 of 10.
    EXPECT_EQ(debug_text(), "TUNT* Try 1/10: Randomly selected port " + std::to_string(first) + " is in use\n");
}

TEST(TunnelPorts, DrawnWithinTheLocalRangeAndBindable)
{
    // Resetting the process state gives a known generator state here and leaves none behind for
    // other tests.
    ImProcess::reset_process_state();
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t port = ImTunnels::imt_randomport();
        ASSERT_GE(port, 2048);
        // 14336 ports starting at 2048 end at 16383.
        ASSERT_LE(port, 16383);
    }
    const std::int32_t port = ImTunnels::imt_findport();
    EXPECT_GE(port, 2048);
    EXPECT_LE(port, 16383);
    // imt_cleanline keeps text only up to the first blank, so "key file\tx" gives "key".
    EXPECT_EQ(ImTunnels::imt_cleanline("key file\tx"), "key");
    ImProcess::reset_process_state();
}

}  // namespace

}  // namespace HESK_TEST_FILE
