// Access files, the busy count with a stand-in process list, and the server's log
// record with its failure report.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imago/ImFileNames.hpp"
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

std::string text_at(const RequestBlock& block, std::size_t offset, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(block.data()) + offset, n);
}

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

// An access file is absent only where no folder the look-up searches holds an entry of
// its name; the first entry is the file, and one that cannot be read as a regular file
// is not taken for absent. IMPATH names the folders a and b (in that order), the
// redirection table sends RED* to the folder c.
TEST_F(RdaAccess, AnAccessFileThatCannotBeReadIsNotAbsent)
{
    const fs::path a = dir() / "a", b = dir() / "b", c = dir() / "c";
    for (const fs::path& folder : {a, b, c}) fs::create_directory(folder);
    ::setenv("IMPATH", (a.string() + ":" + b.string()).c_str(), 1);
    write_file("a/LWPATH.NAM", "RED* " + c.string() + "\n");
    ImFileNames::m0getred("LWPATH.NAM");
    enum class Entry { none, file, folder, link_to_file, link_to_nothing, link_to_folder, fifo };
    const struct {
        const char* what;
        const char* name;
        Entry in_a;
        Entry in_b;
        std::int32_t result;
    } cases[] = {
        {"no entry anywhere", "X.USR", Entry::none, Entry::none, ImRdaAccess::kNoAccessFile},
        {"a file in the second folder", "X.USR", Entry::none, Entry::file, 0},
        {"a link to a file", "X.USR", Entry::link_to_file, Entry::none, 0},
        {"a folder before a file", "X.USR", Entry::folder, Entry::file, ImRdaAccess::kUnreadableAccessFile},
        {"a link to nothing before a file", "X.USR", Entry::link_to_nothing, Entry::file,
         ImRdaAccess::kUnreadableAccessFile},
        {"a link to a folder", "X.USR", Entry::link_to_folder, Entry::none, ImRdaAccess::kUnreadableAccessFile},
        {"a FIFO, not waited on", "X.USR", Entry::fifo, Entry::none, ImRdaAccess::kUnreadableAccessFile},
        // Only the redirection's folder is searched for a redirected name.
        {"redirected, a file in an IMPATH folder only", "RED.USR", Entry::file, Entry::file,
         ImRdaAccess::kNoAccessFile},
    };
    const auto make = [&](const fs::path& at, Entry entry) {
        switch (entry) {
        case Entry::none: break;
        case Entry::file: std::ofstream(at) << "ABCD\n"; break;
        case Entry::folder: fs::create_directory(at); break;
        case Entry::link_to_file: std::ofstream(c / "target") << "ABCD\n"; fs::create_symlink(c / "target", at); break;
        case Entry::link_to_nothing: fs::create_symlink(c / "moved", at); break;
        case Entry::link_to_folder: fs::create_symlink(c, at); break;
        case Entry::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
        }
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        make(a / row.name, row.in_a);
        make(b / row.name, row.in_b);
        EXPECT_EQ(ImRdaAccess::procusrfile(row.name, "ABCD"), row.result);
        for (const fs::path& folder : {a, b}) fs::remove_all(folder / row.name);
        fs::remove(c / "target");
    }
    fs::create_directory(c / "RED.USR");
    EXPECT_EQ(ImRdaAccess::procusrfile("RED.USR", "ABCD"), ImRdaAccess::kUnreadableAccessFile);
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


// The log is added to only where it is the server's own regular file. A link at its name
// (to a file of the server's user) or another user's file there, even one every user may
// write, gets no record: the failure goes to the sink as any failed log write does, and
// the file found is left as it was. Other users' files are made as root only.
TEST_F(RdaAccess, LogIsWrittenOnlyWhereItIsTheServersOwnRegularFile)
{
    ::setenv("RDA_LOGGING", "1", 1);
    const fs::path log = dir() / "SERVER.LOG";
    const fs::path report = dir() / "report";
    ImProcess::process_state().rda_server.syslog_sink = [report](const ImProcess::RdaSyslogRecord& r) {
        std::ofstream(report) << r.message;
    };
    const std::string before(256, 'x');
    const struct {
        const char* what;
        uid_t owner;  // of the file at the name; 0 for the server's own
        bool link;    // the name a link to a file of the server's user (holding before)
        std::string report;
        std::size_t size_after;  // of the file the name gives, or the link's target
    } cases[] = {
        {"own file", 0, false, "", 512},
        {"link to the server's own file", 0, true,
         "Unable to write RDA log record: Too many levels of symbolic links", 256},
        {"another user's file, mode 0666", 4321, false, "Unable to write RDA log record: Permission denied", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::remove(report);
        const fs::path file = c.link ? dir() / "victim" : log;
        std::ofstream(file, std::ios::binary) << before;
        if (c.link) fs::create_symlink("victim", log);
        if (c.owner != 0) {
            if (::geteuid() != 0 || ::lchown(log.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
                std::printf("[ SKIPPED  ] %s: files of another user are made as root only\n", c.what);
                continue;
            }
            ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
        }
        ImRdaBlock::RequestBlock block = rda_test::remote_block("SATGRP IR-A");
        ImRdaAccess::m0sxlogi(block);
        ImRdaAccess::m0sxlog(block);
        EXPECT_EQ(fs::exists(report) ? read_file("report") : std::string(), c.report);
        EXPECT_EQ(fs::file_size(file), c.size_after);
        EXPECT_EQ(read_file(file.filename().string()).substr(0, 256), before);
        EXPECT_EQ(fs::is_symlink(log), c.link);
    }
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
        {{{"ARCHIVE.SATGRP.PRJ", "99\n"}}, "ARCHIVE.SATGRP IR-A", false},  // and the whole group
        {{{"ARCHIVE.SATGRP.PRJ", "1234\n"}, {"SATGRP.IR-A.PRJ", "1234\n"}}, "ARCHIVE.SATGRP IR-A", true},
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
    EXPECT_EQ(fs::file_size(dir() / "SERVER.LOG"), 7u * 256u);
}

// What a client can do to get past the check or hold a server, and what another
// process's lock on the dataset table does to a request. The server reads each
// request as it would (M0sxGetClientRequest from its descriptor, the access check, then
// the dataset table and the answer), with the log on. The dataset GRP SECRET is open
// only to the user ABCD (its user file written with CR LF line ends, a CR-only and a
// blank line), ARCH.OTHER SECRET only to ABCD by its whole group's user file; every
// hostile request is by the user ZZZZ or an empty user, its honest twin by ABCD. Every
// request that is not local leaves one record, whatever became of it.
TEST_F(RdaAccess, HostileRequestsAreRefusedAndLogged)
{
    ::setenv("RDA_LOGGING", "1", 1);
    write_file("RESOLV.SRV", "N1=GRP,N2=SECRET,K=AREA,TYPE=IMAGE,C=protected,Q=,MASK=/data/secret.dat,R1=1,R2=9,\n"
                             "N1=ARCH.OTHER,N2=SECRET,K=AREA,TYPE=IMAGE,C=x,Q=,MASK=/data/secret.dat,R1=1,R2=9,\n");
    const std::string kUserFile = "GRP.SECRET.USR";
    write_file(kUserFile, "ABCD\r\n\r\n \n");
    write_file("ARCH.OTHER.SECRET.USR", "ABCD\n");
    enum class Via { pipe, loopback_tcp, unix_pair };
    // The user file of GRP SECRET as the row finds it: as written, or another entry at
    // its name (a folder, a link to nothing, a file of another user that only that user
    // may read: the server then runs as a third user).
    enum class UserFile { as_written, folder, link_to_nothing, foreign_0600 };
    // What the client does: sends its request whole and reads the answer; ends its
    // input after 100 bytes of the header; resets the connection before the answer, or
    // once it read 1,000 bytes of it; sends its header, or its long text after the
    // header, a byte every quarter of a second; reads the answer at 40 KB/s, below the
    // floor on its rate. The slow ones run with RDATIMEOUT=1.
    enum class Client { whole, stops_in_header, hangs_up, resets, trickles_header, trickles_text, reads_slowly };
    // The lock another process holds on byte 0 of the dataset table while the request is
    // served (with RDATIMEOUT=1): none, a read lock (any user who may read the table can
    // take one), a write lock.
    enum class TableHold { none, read, write };
    // What becomes of the request: the client's answer (served, refused, refused late,
    // refused for the table's lock), or a failure (the process ends with status 1, the
    // record says how).
    enum class End { served, refused, late, table_locked, answer_cut, request_cut };
    constexpr std::uint32_t kLoopback = ip(127, 0, 0, 1);
    constexpr std::uint32_t kElsewhere = ip(10, 0, 0, 5);
    constexpr int kAnswerBytes = 1 << 20;  // of the slow reader's answer, in 16 sends
    const std::string blanks130(130, ' ');
    const std::string not_valid = "Accounting data was not valid";
    const struct {
        const char* what;
        Via via;
        std::uint32_t server_address;  // bytes 0-3 as the client wrote them (mode 1)
        std::string user;
        std::string text;
        bool long_form;  // the text after the header
        End end;
        bool logged;
        std::optional<std::string> logged_text;  // bytes 40-159 of the record, blanks trimmed
        UserFile user_file = UserFile::as_written;
        Client client = Client::whole;
        TableHold table = TableHold::none;
    } cases[] = {
        // A block claiming to come from this machine is believed only when the
        // descriptor agrees.
        {"forged local block, Unix-domain socket", Via::unix_pair, kLoopback, "ZZZZ", "GRP SECRET", false, End::refused,
         true, "GRP SECRET"},
        {"forged local block, pipe from the relay", Via::pipe, kLoopback, "ZZZZ", "GRP SECRET", false, End::served,
         false, ""},
        {"forged local block, loopback TCP", Via::loopback_tcp, kLoopback, "ZZZZ", "GRP SECRET", false, End::served,
         false, ""},
        {"local block by ABCD, Unix-domain socket", Via::unix_pair, kLoopback, "ABCD", "GRP SECRET", false,
         End::served, true, "GRP SECRET"},
        // The check reads the words the dataset table's reader reads.
        {"quoted words", Via::pipe, kElsewhere, "ZZZZ", "'GRP' 'SECRET'", false, End::refused, true,
         "'GRP' 'SECRET'"},
        {"quoted words by ABCD", Via::pipe, kElsewhere, "ABCD", "'GRP' 'SECRET'", false, End::served, true,
         "'GRP' 'SECRET'"},
        {"words after 130 blanks of a long text", Via::pipe, kElsewhere, "ZZZZ", blanks130 + "GRP SECRET", true,
         End::refused, true, "GRP SECRET"},
        {"words after 130 blanks by ABCD", Via::loopback_tcp, kElsewhere, "ABCD", blanks130 + "GRP  SECRET", true,
         End::served, true, "GRP SECRET"},
        {"unbalanced quote", Via::pipe, kElsewhere, "ABCD", "GRP 'SECRET", false, End::refused, true, "GRP 'SECRET"},
        {"quoted path", Via::pipe, kElsewhere, "ABCD", "'../GRP' SECRET", false, End::refused, true,
         "'../GRP' SECRET"},
        // The table matches the whole dotted group: its access files apply, as well as
        // those of its second part (OTHER, which has none).
        {"dotted group", Via::pipe, kElsewhere, "ZZZZ", "ARCH.OTHER SECRET", false, End::refused, true,
         "ARCH.OTHER SECRET"},
        {"dotted group by ABCD", Via::pipe, kElsewhere, "ABCD", "ARCH.OTHER SECRET", false, End::served, true,
         "ARCH.OTHER SECRET"},
        // An empty user matches no line, a blank or CR-only one included.
        {"user of four blanks", Via::pipe, kElsewhere, "    ", "GRP SECRET", false, End::refused, true, "GRP SECRET"},
        {"user of four NULs", Via::unix_pair, kElsewhere, std::string(4, '\0'), "GRP SECRET", false, End::refused,
         true, "GRP SECRET"},
        {"user ABCD", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false, End::served, true, "GRP SECRET"},
        // A user file the server cannot read refuses everyone; the record names it.
        {"user file a folder", Via::pipe, kElsewhere, "ZZZZ", "GRP SECRET", false, End::refused, true, "GRP SECRET",
         UserFile::folder},
        {"user file a link to nothing", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false, End::refused, true,
         "GRP SECRET", UserFile::link_to_nothing},
        {"user file of another user, 0600", Via::pipe, kElsewhere, "ZZZZ", "GRP SECRET", false, End::refused, true,
         "GRP SECRET", UserFile::foreign_0600},
        // Clients that fail the transaction or hold the server.
        {"input ended in the header", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false, End::request_cut, true,
         std::nullopt, UserFile::as_written, Client::stops_in_header},
        {"refused client gone before the answer", Via::loopback_tcp, kElsewhere, "ZZZZ", "GRP SECRET", false,
         End::refused, true, "GRP SECRET", UserFile::as_written, Client::hangs_up},
        {"reset after 1,000 bytes of the answer", Via::loopback_tcp, kElsewhere, "ABCD", "GRP SECRET", false,
         End::answer_cut, true, "GRP SECRET", UserFile::as_written, Client::resets},
        {"header a byte every quarter second", Via::loopback_tcp, kElsewhere, "ABCD", "GRP SECRET", false, End::late,
         true, std::nullopt, UserFile::as_written, Client::trickles_header},
        {"long text a byte every quarter second", Via::loopback_tcp, kElsewhere, "ABCD", blanks130 + "GRP SECRET", true,
         End::late, true, std::nullopt, UserFile::as_written, Client::trickles_text},
        {"answer read at 40 KB/s", Via::loopback_tcp, kElsewhere, "ABCD", "GRP SECRET", false, End::answer_cut, true,
         "GRP SECRET", UserFile::as_written, Client::reads_slowly},
        // Another process locks the dataset table: readers share a read lock, so one held
        // keeps nobody out; a write lock held past RDATIMEOUT refuses the request.
        {"table read-locked by another process", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false, End::served,
         true, "GRP SECRET", UserFile::as_written, Client::whole, TableHold::read},
        {"table write-locked by another process", Via::pipe, kElsewhere, "ABCD", "GRP SECRET", false,
         End::table_locked, true, "GRP SECRET", UserFile::as_written, Client::whole, TableHold::write},
    };
    const uid_t own_euid = ::geteuid();
    const bool root = own_euid == 0;
    std::uintmax_t records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renew_pipes();
        const bool slow = c.client == Client::trickles_header || c.client == Client::trickles_text ||
                          c.client == Client::reads_slowly;
        if (slow || c.table != TableHold::none) ::setenv("RDATIMEOUT", "1", 1);
        else ::unsetenv("RDATIMEOUT");
        // The user file as the row wants it.
        const fs::path user_file = dir() / kUserFile;
        uid_t server_euid = own_euid;
        if (c.user_file != UserFile::as_written) {
            fs::rename(user_file, dir() / "kept.USR");
            if (c.user_file == UserFile::folder) fs::create_directory(user_file);
            if (c.user_file == UserFile::link_to_nothing) fs::create_symlink("moved.USR", user_file);
            if (c.user_file == UserFile::foreign_0600) {
                fs::copy_file(dir() / "kept.USR", user_file);
                if (!root || ::lchown(user_file.c_str(), 4321, static_cast<gid_t>(-1)) != 0) {
                    std::printf("[ SKIPPED  ] %s: files of another user are made as root only\n", c.what);
                    fs::remove(user_file);
                    fs::rename(dir() / "kept.USR", user_file);
                    continue;
                }
                ASSERT_EQ(::chmod(user_file.c_str(), 0600), 0);
                // The server runs as a third user: the folder open to it, the log its own.
                ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
                ASSERT_EQ(::lchown((dir() / "SERVER.LOG").c_str(), 4322, static_cast<gid_t>(-1)), 0);
                server_euid = 4322;
            }
        }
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
        std::atomic<bool> stop{false};
        std::thread client_thread;
        if (c.via == Via::pipe) {
            send(bytes.data(), c.client == Client::stops_in_header ? 100 : bytes.size());
            if (c.client == Client::stops_in_header) end_request();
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
            const std::size_t at_once = c.client == Client::trickles_header ? 0
                                        : c.client == Client::trickles_text ? ImRdaBlock::kHeaderBytes
                                                                            : bytes.size();
            ASSERT_EQ(::write(client, bytes.data(), at_once), static_cast<ssize_t>(at_once));
            if (at_once < bytes.size()) {
                client_thread = std::thread([&stop, &bytes, at_once, client] {
                    for (std::size_t k = at_once; k < bytes.size() && !stop; ++k) {
                        if (::write(client, bytes.data() + k, 1) != 1) break;
                        for (int wait = 0; wait < 25 && !stop; ++wait) ::usleep(10000);
                    }
                });
            }
        }
        if (c.client == Client::hangs_up || c.client == Client::resets || c.client == Client::reads_slowly)
            ImProcess::process_state().rda_server.output_fd = tcp->server();  // the answer on the connection
        if (c.client == Client::hangs_up) tcp->reset_client();

        std::optional<imago_test::LockHolder> holder;
        if (c.table != TableHold::none)
            holder.emplace(dir() / "RESOLV.SRV", c.table == TableHold::read ? F_RDLCK : F_WRLCK);
        const std::vector<char> data(kAnswerBytes / 16, 'd');
        const auto started = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        ASSERT_EQ(::seteuid(server_euid), 0);
        const int status = rda_test::stop_status([&] {
            RequestBlock block{};
            std::string text;
            ImRdaServer::M0sxGetClientRequest(block, text);
            ImRdaAccess::m0vserv(block);
            ImRdaServer::DatasetInfo info;
            EXPECT_EQ(ImRdaServer::M0sxdatasetinfo(text, info), 0);
            EXPECT_EQ(info.mask, "/data/secret.dat");
            if (c.client == Client::resets) {
                ImRdaServer::M0sxsend(1000, data.data());
                std::string read(1000, '\0');
                EXPECT_EQ(ImTransport::M0readtn(tcp->client(), read.data(), read.size()), 1000);
                tcp->reset_client();
                ImRdaServer::M0sxsend(1000, data.data());
            }
            if (c.client == Client::reads_slowly) {
                // Small buffers on both ends, so that the reader's pace shows at once.
                const int small = 16384;
                ::setsockopt(tcp->server(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
                ::setsockopt(tcp->client(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                client_thread = std::thread([&stop, fd = tcp->client()] {
                    char chunk[4096];
                    while (!stop) {
                        pollfd p{fd, POLLIN, 0};
                        if (::poll(&p, 1, 100) > 0 && ::read(fd, chunk, sizeof chunk) <= 0) break;
                        ::usleep(100000);
                    }
                });
                for (int k = 0; k < 16; ++k) ImRdaServer::M0sxsend(static_cast<std::int32_t>(data.size()), data.data());
            }
            ImRdaAccess::set_answer(block, 0, info.mask);
            ImRdaServer::m0sxdone_(block);
        });
        ASSERT_EQ(::seteuid(own_euid), 0);
        const std::string failure_line = testing::internal::GetCapturedStderr();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        holder.reset();
        stop = true;
        if (tcp) ::shutdown(tcp->server(), SHUT_RDWR);
        if (client_thread.joinable()) client_thread.join();

        // The client's answer, and the record's unless said otherwise below.
        std::string message;
        std::int32_t code = 0;
        switch (c.end) {
        case End::served: message = "/data/secret.dat"; break;
        case End::refused: message = not_valid; code = -1; break;
        case End::late: message = "Request not received within 1 s"; code = ImRdaServer::kRequestLate; break;
        case End::table_locked:
            message = "Dataset table locked for 1 s";
            code = ImRdaServer::kTableLocked;
            break;
        case End::answer_cut: code = ImRdaServer::kAnswerCut; break;
        case End::request_cut: message = "request cut after 100 bytes"; code = ImRdaServer::kRequestCut; break;
        }
        const bool answered = c.end != End::answer_cut && c.end != End::request_cut && c.client != Client::hangs_up;
        EXPECT_EQ(status, c.end == End::served ? -1 : answered ? 0 : 1);
        if (answered) {
            EXPECT_EQ(failure_line, "");
            const rda_test::Closing end = rda_test::closing(answer());
            EXPECT_TRUE(end.framed);
            EXPECT_EQ(end.code, code);
            EXPECT_EQ(end.message, message);
        } else if (c.end == End::request_cut) {
            EXPECT_EQ(failure_line, "m0sxread: m0adderead(160) = 100\n");
        } else {
            EXPECT_EQ(failure_line.rfind("sxsend: m0addewrite(", 0), 0u) << failure_line;
        }
        // A client that trickles its request or reads slowly holds the server about
        // RDATIMEOUT (1 s), not the 25 to 40 s its pace would take.
        if (slow) {
            EXPECT_LT(seconds, 20.0);
        }
        // A lock another process holds (up to LockHolder::kHoldSeconds, 10 s) is waited
        // for RDATIMEOUT (1 s) at most; a read lock not at all.
        if (c.table == TableHold::write) {
            EXPECT_GE(seconds, 1.0);
        }
        if (c.table != TableHold::none) {
            EXPECT_LT(seconds, 5.0);
        }

        const std::string log = read_file("SERVER.LOG");
        EXPECT_EQ(log.size(), (records + (c.logged ? 1 : 0)) * 256);
        if (c.logged && log.size() == (records + 1) * 256) {
            RequestBlock record{};
            std::copy_n(log.begin() + static_cast<std::ptrdiff_t>(records * 256), 256, record.begin());
            EXPECT_EQ(ImRdaBlock::word(record, ImRdaBlock::kReturnCode), code);
            std::string logged_message = text_at(record, ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes);
            logged_message.erase(logged_message.find_last_not_of(' ') + 1);
            if (c.user_file != UserFile::as_written) message = "Access file " + kUserFile + " cannot be read";
            if (c.client == Client::resets) message = "answer cut after 1000 bytes";
            if (c.client == Client::reads_slowly) {
                // As many bytes as the reader's pace let out, far from the whole answer.
                const std::string head = "answer cut after ";
                ASSERT_EQ(logged_message.rfind(head, 0), 0u) << logged_message;
                const long cut = std::atol(logged_message.c_str() + head.size());
                EXPECT_GT(cut, 0);
                EXPECT_LT(cut, kAnswerBytes / 2);
                message = head + std::to_string(cut) + " bytes";
            }
            EXPECT_EQ(logged_message, message);
            if (c.logged_text) {
                std::string shown = text_at(record, ImRdaBlock::kText, ImRdaBlock::kTextBytes);
                shown.erase(shown.find_last_not_of(' ') + 1);
                EXPECT_EQ(shown, *c.logged_text);
                EXPECT_EQ(text_at(record, ImRdaBlock::kUser, 4), c.user);
            }
            // The client's address comes from the descriptor: only TCP has one, and only
            // while the client is there.
            const std::uint32_t client = c.via == Via::loopback_tcp && c.client != Client::hangs_up ? kLoopback : 0;
            EXPECT_EQ(static_cast<std::uint32_t>(ImRdaBlock::word(record, ImRdaBlock::kClientAddress)), client);
            ++records;
        }
        for (const int fd : pair)
            if (fd >= 0) ::close(fd);
        if (c.user_file != UserFile::as_written) {
            fs::remove(user_file);
            fs::rename(dir() / "kept.USR", user_file);
        }
        if (server_euid != own_euid) {
            ASSERT_EQ(::lchown((dir() / "SERVER.LOG").c_str(), own_euid, static_cast<gid_t>(-1)), 0);
        }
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
