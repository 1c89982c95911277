// Access files, the busy count with a stand-in process list, and the server's log
// record with its failure report.
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imago/ImProcess.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImRdaBlock.hpp"
#include "imago/ImRdaServer.hpp"
#include "imago/ImTransport.hpp"
#include "rda_server_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

using RdaAccess = rda_test::RdaServerTest;
using ImRdaBlock::RequestBlock;

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST_F(RdaAccess, AddressFilesMatchUnderTheirMasks)
{
    write_file("SERVER.IP", "# staff networks\n*10.9.0.0 255.255.0.0\n\n10.1.0.0 255.255.0.0\n192.168.5.7\n"
                            "not-an-address\n172.16.0.0   255.240.0.0");
    const struct {
        std::uint32_t client;
        std::int32_t result;
    } cases[] = {
        {ip(10, 1, 200, 3), 0},    // inside the first network
        {ip(10, 2, 0, 1), 1},      // outside it
        {ip(192, 168, 5, 7), 0},   // the one address, default mask
        {ip(192, 168, 5, 8), 1},
        {ip(172, 31, 1, 1), 0},    // last line, no line end, several blanks
        {ip(172, 32, 0, 0), 1},
        {ip(10, 9, 0, 1), 1},      // a comment line is not read
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImRdaAccess::procipfile("SERVER.IP", c.client), c.result) << std::hex << c.client;
    EXPECT_EQ(ImRdaAccess::procipfile("NOSUCH.IP", ip(10, 1, 0, 1)), -1);
}

TEST_F(RdaAccess, UserAndProjectFiles)
{
    write_file("SATGRP.USR", "ABC\t# a tab ends the initials\n#ABCD\nJDOE\n");
    EXPECT_EQ(ImRdaAccess::procusrfile("SATGRP.USR", "ABC "), 0);
    EXPECT_EQ(ImRdaAccess::procusrfile("SATGRP.USR", "JDOE"), 0);
    EXPECT_EQ(ImRdaAccess::procusrfile("SATGRP.USR", "ABCD"), 1);  // only in a comment
    EXPECT_EQ(ImRdaAccess::procusrfile("SATGRP.USR", "AB  "), 1);
    EXPECT_EQ(ImRdaAccess::verifyuser("XY\n", "XY  "), 0);
    EXPECT_EQ(ImRdaAccess::verifyuser("XYZ\n", "XY  "), 1);

    write_file("SATGRP.PRJ", "1234\n  77 \n12abc\n*99\n");
    EXPECT_EQ(ImRdaAccess::procprjfile("SATGRP.PRJ", 1234), 0);
    EXPECT_EQ(ImRdaAccess::procprjfile("SATGRP.PRJ", 77), 0);
    EXPECT_EQ(ImRdaAccess::procprjfile("SATGRP.PRJ", 12), 1);  // "12abc" is not a number
    EXPECT_EQ(ImRdaAccess::procprjfile("SATGRP.PRJ", 99), 1);
    EXPECT_EQ(ImRdaAccess::procprjfile("SATGRP.PRJ", 0), 1);
    EXPECT_EQ(ImRdaAccess::procprjfile("OTHER.PRJ", 1234), -1);
}

TEST_F(RdaAccess, LookUpsAreTraced)
{
    write_file("SERVER.PRJ", "5\n");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir());
    ImTransport::M0sxSetTraceOn();
    ImRdaAccess::procprjfile("SERVER.PRJ", 5);
    ImRdaAccess::procusrfile("SERVER.USR", "AB  ");
    ImTransport::M0sxSetTraceOff();
    fs::current_path(cwd);
    EXPECT_EQ(read_file("trce"), "FILE SERVER.PRJ: 5 (0)\r\nFILE SERVER.USR: AB (-1)\r\n");
}

TEST_F(RdaAccess, LongLinesComeInPieces)
{
    write_file("PIECES", std::string(250, 'a') + "\nb\n");
    ImRdaAccess::TextFile file = ImRdaAccess::opnit("PIECES");
    ASSERT_TRUE(file);
    std::vector<std::string> pieces;
    std::string piece;
    while (ImRdaAccess::next_piece(file.get(), ImRdaAccess::kAccessLineChars, piece)) pieces.push_back(piece);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::string(199, 'a'));
    EXPECT_EQ(pieces[1], std::string(51, 'a') + "\n");
    EXPECT_EQ(pieces[2], "b\n");
}

TEST_F(RdaAccess, ServerProcessesCountedFromTheProcessList)
{
    // The stand-in sees its argument: only "-e" gives the list.
    write_script("/bin/ps", "[ \"$1\" = -e ] || exit 1\n"
                            "echo '  PID TTY          TIME CMD'\n"
                            "echo '  101 ?        00:00:00 rdaserv'\n"
                            "echo '  102 ?        00:00:00 AGETSRV'\n"
                            "echo '  103 ?        00:00:00 bash'\n"
                            "echo '  104 ?        00:00:00 ggetx'\n"
                            "printf '  105 ?        00:00:00 AGET'\n");
    const std::optional<std::int32_t> count = ImRdaAccess::count_server_processes();
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 4);
    fs::remove(dir() / "bin" / "ps");
    EXPECT_FALSE(ImRdaAccess::count_server_processes().has_value());
}

TEST_F(RdaAccess, LocalRequests)
{
    ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    EXPECT_FALSE(ImRdaAccess::local_request(block));
    ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, static_cast<std::int32_t>(ip(127, 0, 0, 1)));
    EXPECT_TRUE(ImRdaAccess::local_request(block));
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, 1023);
    EXPECT_TRUE(ImRdaAccess::local_request(block));
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, 1024);  // a port: a server of its own
    EXPECT_FALSE(ImRdaAccess::local_request(block));
}

TEST_F(RdaAccess, LogRecordsInNetworkOrder)
{
    ::setenv("RDA_LOGGING", "1", 1);
    rda_test::LoopbackConnection connection;
    ImProcess::process_state().rda_server.input_fd = connection.server();
    ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    ImRdaBlock::set_word(block, ImRdaBlock::kFollowing, 1000);
    ImRdaBlock::set_word(block, ImRdaBlock::kAnswerCount, 70000);
    ImRdaAccess::m0sxlogi(block, rda_test::kLeapDayNoon);
    ImRdaAccess::m0sxlog(block, rda_test::kLeapDayNoon + 4);
    ImRdaAccess::m0sxlog(block, rda_test::kLeapDayNoon + 5);

    const std::string log = read_file("SERVER.LOG");
    ASSERT_EQ(log.size(), 512u);
    const auto bytes = [&](std::size_t offset) {
        return std::vector<unsigned char>(log.begin() + static_cast<std::ptrdiff_t>(offset),
                                          log.begin() + static_cast<std::ptrdiff_t>(offset + 4));
    };
    using B = std::vector<unsigned char>;
    EXPECT_EQ(bytes(8), (B{127, 0, 0, 1}));             // the client's address
    EXPECT_EQ(bytes(36), (B{0x00, 0x00, 0x03, 0xE8}));  // 1000
    EXPECT_EQ(bytes(160), (B{0x00, 0x01, 0x11, 0x70}));  // 70000
    EXPECT_EQ(bytes(244), (B{0x00, 0x01, 0xE4, 0x9C}));  // 124060: day 60 of 2024
    EXPECT_EQ(bytes(248), (B{0x00, 0x01, 0xE2, 0x40}));  // 123456
    EXPECT_EQ(bytes(252), (B{0x00, 0x01, 0xE2, 0x6C}));  // 123500
    EXPECT_EQ(bytes(256 + 252), (B{0x00, 0x01, 0xE2, 0x6D}));  // 123501
    EXPECT_EQ(log.substr(12, 4), "ABCD");
    EXPECT_EQ(log.substr(40, 11), "SATGRP IR-A");
}

TEST_F(RdaAccess, NothingLoggedForLocalRequestsOrWithoutLogging)
{
    ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    ImRdaAccess::m0sxlogi(block);
    ImRdaAccess::m0sxlog(block);  // RDA_LOGGING unset
    ::setenv("RDA_LOGGING", "1", 1);
    ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, static_cast<std::int32_t>(ip(127, 0, 0, 1)));
    ImRdaAccess::m0sxlog(block);  // local
    EXPECT_FALSE(fs::exists(dir() / "SERVER.LOG"));
    // Without a socket behind the request, the client's address is 0.
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kClientAddress), 0);
}

TEST_F(RdaAccess, FailedLogWriteReachesTheSink)
{
    ::setenv("RDA_LOGGING", "1", 1);
    fs::create_directory(dir() / "SERVER.LOG");  // cannot be opened for writing
    const fs::path report = dir() / "report";
    ImProcess::process_state().rda_server.syslog_sink = [report](const ImProcess::RdaSyslogRecord& r) {
        std::ofstream out(report);
        out << r.ident << '|' << r.option << '|' << r.facility << '|' << r.priority << '|' << r.message;
    };
    ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    ImRdaAccess::m0sxlogi(block);
    ImRdaAccess::m0sxlog(block);  // the server goes on
    EXPECT_EQ(read_file("report"), "rdaserv|" + std::to_string(LOG_CONS) + "|" + std::to_string(LOG_USER) + "|" +
                                       std::to_string(LOG_LOCAL1 | LOG_WARNING) +
                                       "|Unable to write RDA log record: Is a directory");
    // Without RDA_LOGGING nothing is reported.
    fs::remove(report);
    ::unsetenv("RDA_LOGGING");
    errno = EIO;
    ImRdaAccess::sxLoggingError();
    EXPECT_FALSE(fs::exists(report));
}


TEST_F(RdaAccess, AccessCheckByKindOfFile)
{
    ::setenv("RDA_LOGGING", "1", 1);
    rda_test::LoopbackConnection connection;  // the client is 127.0.0.1
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        std::string request;
        bool passes;
    } cases[] = {
        {{}, "SATGRP IR-A", true},  // no access files at all
        {{{"SERVER.IP", "127.0.0.0 255.255.0.0\n"}}, "SATGRP IR-A", true},
        {{{"SERVER.IP", "10.1.0.0 255.255.0.0\n"}}, "SATGRP IR-A", false},
        {{{"SATGRP.USR", "WXYZ\n"}, {"SERVER.USR", "ABCD\n"}}, "SATGRP IR-A", true},  // one match suffices
        {{{"SATGRP.IR-A.USR", "WXYZ\n"}}, "SATGRP IR-A", false},
        {{{"SATGRP.IR-A.USR", "WXYZ\n"}}, "SATGRP IR-B", true},
        {{{"SATGRP.PRJ", "1234\n"}}, "SATGRP IR-A", true},
        {{{"SATGRP.PRJ", "99\n"}}, "SATGRP IR-A", false},
        {{{"SATGRP.PRJ", "99\n"}}, "ARCHIVE.SATGRP IR-A", false},  // the group after the '.'
        {{{"SATGRP.PRJ", "99\n"}}, "OTHER IR-A", true},
        {{{"ERROR.PRJ", "99\n"}}, "", false},  // missing words read as ERROR
        {{}, "../SATGRP IR-A", false},          // no access file outside resolution
    };
    for (const auto& c : cases) {
        for (const auto& [name, text] : c.files) write_file(name, text);
        renew_pipes();
        ImProcess::process_state().rda_server.input_fd = connection.server();
        ImRdaBlock::RequestBlock block = rda_test::remote_block(c.request);
        const int status = rda_test::stop_status([&] { ImRdaAccess::m0vserv(block); });
        const std::string out = answer();
        if (c.passes) {
            EXPECT_EQ(status, -1) << c.request;
            EXPECT_EQ(out, "") << c.request;
        } else {
            EXPECT_EQ(status, 0) << c.request;
            const rda_test::Closing end = rda_test::closing(out);
            EXPECT_TRUE(end.framed) << c.request;
            EXPECT_EQ(end.code, -1) << c.request;
            EXPECT_EQ(end.message, "Accounting data was not valid") << c.request;
        }
        for (const auto& [name, text] : c.files) fs::remove(dir() / name);
    }
    // The refused requests were answered, and so logged.
    EXPECT_EQ(fs::file_size(dir() / "SERVER.LOG"), 6u * 256u);
}

// What a client can write into a request to get past the check. The server reads each
// request as it would (M0sxGetClientRequest from its descriptor, the access check, then
// the dataset table), with the log on. The dataset GRP SECRET is open only to the user
// ABCD (its user file written with CR LF line ends, a CR-only and a blank line); every
// hostile request is by the user ZZZZ or an empty user, its honest twin by ABCD.
TEST_F(RdaAccess, HostileRequestsAreRefusedAndLogged)
{
    ::setenv("RDA_LOGGING", "1", 1);
    write_file("RESOLV.SRV", "N1=GRP,N2=SECRET,K=AREA,TYPE=IMAGE,C=protected,Q=,MASK=/data/secret.dat,R1=1,R2=9,\n");
    write_file("GRP.SECRET.USR", "ABCD\r\n\r\n \n");
    enum class Via { pipe, loopback_tcp, unix_pair };
    constexpr std::uint32_t kLoopback = ip(127, 0, 0, 1);
    constexpr std::uint32_t kElsewhere = ip(10, 0, 0, 5);
    const std::string blanks130(130, ' ');
    const struct {
        const char* what;
        Via via;
        std::uint32_t server_address;  // bytes 0-3 as the client wrote them (mode 1)
        std::string user;
        std::string text;
        bool long_form;  // the text after the header
        bool served;
        bool logged;
        std::string logged_text;  // bytes 40-159 of the record, blanks trimmed
    } cases[] = {
        // A block claiming to come from this machine is believed only when the
        // descriptor agrees.
        {"forged local block, Unix-domain socket", Via::unix_pair, kLoopback, "ZZZZ", "GRP SECRET", false, false, true,
         "GRP SECRET"},
        {"forged local block, pipe from the relay", Via::pipe, kLoopback, "ZZZZ", "GRP SECRET", false, true, false, ""},
        {"forged local block, loopback TCP", Via::loopback_tcp, kLoopback, "ZZZZ", "GRP SECRET", false, true, false, ""},
        {"local block by ABCD, Unix-domain socket", Via::unix_pair, kLoopback, "ABCD", "GRP SECRET", false, true, true,
         "GRP SECRET"},
        // The check reads the words the dataset table's reader reads.
        {"quoted words", Via::pipe, kElsewhere, "ZZZZ", "'GRP' 'SECRET'", false, false, true, "'GRP' 'SECRET'"},
        {"quoted words by ABCD", Via::pipe, kElsewhere, "ABCD", "'GRP' 'SECRET'", false, true, true, "'GRP' 'SECRET'"},
        {"words after 130 blanks of a long text", Via::pipe, kElsewhere, "ZZZZ", blanks130 + "GRP SECRET", true, false,
         true, "GRP SECRET"},
        {"words after 130 blanks by ABCD", Via::loopback_tcp, kElsewhere, "ABCD", blanks130 + "GRP  SECRET", true, true,
         true, "GRP SECRET"},
        {"unbalanced quote", Via::pipe, kElsewhere, "ABCD", "GRP 'SECRET", false, false, true, "GRP 'SECRET"},
        {"quoted path", Via::pipe, kElsewhere, "ABCD", "'../GRP' SECRET", false, false, true, "'../GRP' SECRET"},
        // An empty user matches no line, a blank or CR-only one included.
        {"user of four blanks", Via::pipe, kElsewhere, "    ", "GRP SECRET", false, false, true, "GRP SECRET"},
        {"user of four NULs", Via::unix_pair, kElsewhere, std::string(4, '\0'), "GRP SECRET", false, false, true,
         "GRP SECRET"},
        {"user ABCD", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false, true, true, "GRP SECRET"},
    };
    std::uintmax_t records = 0;
    for (const auto& c : cases) {
        renew_pipes();
        RequestBlock header = rda_test::remote_block(c.long_form ? "" : c.text);
        ImRdaBlock::set_word(header, ImRdaBlock::kServerAddress, static_cast<std::int32_t>(c.server_address));
        std::copy_n(c.user.begin(), 4, header.begin() + ImRdaBlock::kUser);
        if (c.long_form) {  // bytes 40-43 and 36-39 the text's length, 44-159 zero
            std::fill_n(header.begin() + ImRdaBlock::kText, ImRdaBlock::kTextBytes, 0);
            ImRdaBlock::set_word(header, ImRdaBlock::kLongTextLength, static_cast<std::int32_t>(c.text.size()));
            ImRdaBlock::set_word(header, ImRdaBlock::kFollowing, static_cast<std::int32_t>(c.text.size()));
        }
        std::string bytes(reinterpret_cast<const char*>(header.data()), ImRdaBlock::kHeaderBytes);
        if (c.long_form) bytes += c.text;
        std::optional<rda_test::LoopbackConnection> tcp;
        int pair[2] = {-1, -1};
        if (c.via == Via::pipe) {
            send(bytes.data(), bytes.size());
        } else {
            int client = -1;
            if (c.via == Via::loopback_tcp) {
                tcp.emplace();
                client = tcp->client();
                ImProcess::process_state().rda_server.input_fd = tcp->server();
            } else {
                ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
                client = pair[0];
                ImProcess::process_state().rda_server.input_fd = pair[1];
            }
            ASSERT_EQ(::write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }

        RequestBlock block{};
        std::string text;
        ASSERT_EQ(ImRdaServer::M0sxGetClientRequest(block, text), 0) << c.what;
        const int status = rda_test::stop_status([&] {
            ImRdaAccess::m0vserv(block);
            ImRdaServer::DatasetInfo info;
            EXPECT_EQ(ImRdaServer::M0sxdatasetinfo(text, info), 0) << c.what;
            EXPECT_EQ(info.mask, "/data/secret.dat") << c.what;
            ImRdaAccess::set_answer(block, 0, info.mask);
            ImRdaServer::m0sxdone_(block);
        });
        EXPECT_EQ(status, c.served ? -1 : 0) << c.what;
        const rda_test::Closing end = rda_test::closing(answer());
        EXPECT_TRUE(end.framed) << c.what;
        EXPECT_EQ(end.code, c.served ? 0 : -1) << c.what;
        EXPECT_EQ(end.message, c.served ? "/data/secret.dat" : "Accounting data was not valid") << c.what;

        const std::string log = read_file("SERVER.LOG");
        EXPECT_EQ(log.size(), (records + (c.logged ? 1 : 0)) * 256) << c.what;
        if (c.logged && log.size() == (records + 1) * 256) {
            const std::string record = log.substr(records * 256);
            std::string shown = record.substr(ImRdaBlock::kText, ImRdaBlock::kTextBytes);
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(shown, c.logged_text) << c.what;
            EXPECT_EQ(record.substr(ImRdaBlock::kUser, 4), c.user) << c.what;
            // The client's address comes from the descriptor: only TCP has one.
            const std::uint32_t client = c.via == Via::loopback_tcp ? kLoopback : 0;
            EXPECT_EQ(hesk::bin::load_be<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(record.data()) + 8), client)
                << c.what;
            ++records;
        }
        for (const int fd : pair)
            if (fd >= 0) ::close(fd);
    }
}

TEST_F(RdaAccess, BusyCheckCountsServerProcesses)
{
    write_script("/bin/ps", "echo '  101 ?  00:00:00 AGETSRV'\necho '  102 ?  00:00:00 sh'\n"
                            "echo '  103 ?  00:00:00 AGET'\necho '  104 ?  00:00:00 xAGETx'\n");
    const struct {
        const char* throttle;
        bool process_list;
        bool passes;
    } cases[] = {
        {"3", true, false}, {"4", true, true},   {"0", false, true}, {"abc", false, true},
        {"-2", false, true}, {"3", false, false},  // the list cannot be read
    };
    for (const auto& c : cases) {
        if (!c.process_list) fs::remove(dir() / "bin" / "ps");
        ::setenv("RDA_THROTTLE", c.throttle, 1);
        renew_pipes();
        // A local request: without RDA_LOGGING the busy check applies to it too.
        ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
        ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, static_cast<std::int32_t>(ip(127, 0, 0, 1)));
        const int status = rda_test::stop_status([&] { ImRdaAccess::m0vserv(block); });
        const rda_test::Closing end = rda_test::closing(answer());
        if (c.passes) {
            EXPECT_EQ(status, -1) << c.throttle;
        } else {
            EXPECT_EQ(status, 0) << c.throttle;
            EXPECT_EQ(end.code, -100) << c.throttle;
            EXPECT_EQ(end.message, "Server busy, try again later") << c.throttle;
        }
    }
    EXPECT_FALSE(fs::exists(dir() / "SERVER.LOG"));
}

TEST_F(RdaAccess, LocalRequestsAreNeitherCheckedNorLogged)
{
    ::setenv("RDA_LOGGING", "1", 1);
    write_file("SERVER.IP", "10.0.0.0 255.0.0.0\n");
    ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, static_cast<std::int32_t>(ip(127, 0, 0, 1)));
    EXPECT_EQ(rda_test::stop_status([&] { ImRdaAccess::m0vserv(block); }), -1);
    ImRdaAccess::m0sxlog(block);
    EXPECT_FALSE(fs::exists(dir() / "SERVER.LOG"));
}

}  // namespace

}  // namespace HESK_TEST_FILE
