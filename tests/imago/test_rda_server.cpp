// The server's framing on pipes, the local server start, the dataset table and its date
// placeholders.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imago/ImCmdModel.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaBlock.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImRdaServer.hpp"
#include "imago/ImTransport.hpp"
#include "rda_server_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

using RdaServer = rda_test::RdaServerTest;
using ImRdaBlock::RequestBlock;

// Copies N raw bytes of the block, starting at OFFSET, into a string, with no terminator needed,
// so fixed-width fields such as the 4-byte service or the 120-byte text can be compared whole,
// blanks included.
std::string text_at(const RequestBlock& block, std::size_t offset, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(block.data()) + offset, n);
}

// The header a client sends with a long text of LENGTH characters and DATA more bytes.
RequestBlock long_text_header(std::int32_t length, std::int32_t data)
{
    // Starts from a client header with an empty text, then zeroes the text field so the request
    // text can only come from the long text that follows.
    RequestBlock header = rda_test::remote_block("");
    std::fill_n(header.begin() + ImRdaBlock::kText, ImRdaBlock::kTextBytes, 0);
    ImRdaBlock::set_word(header, ImRdaBlock::kLongTextLength, length);
    // The following count covers the long text and the data together: long_text_header(300, 1000)
    // announces 1300 bytes after the header.
    ImRdaBlock::set_word(header, ImRdaBlock::kFollowing, length + data);
    return header;
}

using rda_test::stop_status;

TEST_F(RdaServer, LongRequestTextAndDataFromAPipe)
{
    std::string text;
    // Builds "KEY0=0 KEY1=7 KEY2=14 ..." until it reaches 300 characters, then cuts it to exactly
    // 300, so the text cannot fit the 120-character header field.
    for (int k = 0; text.size() < 300; ++k) text += "KEY" + std::to_string(k) + "=" + std::to_string(k * 7) + " ";
    text.resize(300);
    const RequestBlock header = long_text_header(300, 1000);
    // Header, long text and data are written in the order the server reads them.
    send(header.data(), ImRdaBlock::kHeaderBytes);
    send(text.data(), text.size());
    std::vector<char> data(1000);
    // A repeating 0..250 pattern gives neighbouring bytes different values, so a shifted or
    // reordered read would not compare equal.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k % 251);
    send(data.data(), data.size());

    RequestBlock block{};
    std::string got;
    // Reads the header and then the 300 text bytes that follow it.
    ASSERT_EQ(ImRdaServer::M0sxGetClientRequest(block, got), 0);
    EXPECT_EQ(got, text);
    // The 300 text bytes are taken off the announced count: 1300 - 300 leaves the 1000 data bytes
    // still to be read.
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kFollowing), 1000);
    // The first 120 characters of the long text are also copied into the header's own text field.
    EXPECT_EQ(text_at(block, ImRdaBlock::kText, 120), text.substr(0, 120));
    EXPECT_EQ(text_at(block, ImRdaBlock::kService, 4), "TXTG");
    std::vector<char> read(1000);
    // M0sxread then returns exactly the data bytes that follow the text.
    EXPECT_EQ(ImRdaServer::M0sxread(1000, read.data()), 0);
    EXPECT_EQ(read, data);
    // A negative count returns -1 and does not end the process.
    EXPECT_EQ(ImRdaServer::M0sxread(-1, read.data()), -1);

    // A text in the header: 120 characters, blank-padded.
    const RequestBlock short_header = rda_test::remote_block("SATGRP IR-A BAND=4");
    send(short_header.data(), ImRdaBlock::kHeaderBytes);
    ASSERT_EQ(ImRdaServer::M0sxGetClientRequest(block, got), 0);
    // With the text inside the header, the blank padding is trimmed and nothing more is announced.
    EXPECT_EQ(got, "SATGRP IR-A BAND=4");
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kFollowing), 0);

    // The by-reference form refuses a field too short for the text and keeps the block.
    send(short_header.data(), ImRdaBlock::kHeaderBytes);
    RequestBlock kept{};
    std::array<char, 10> small{};
    // The 18-character text does not fit a 10-character field, so the call returns -2 and leaves
    // the block all zero.
    EXPECT_EQ(ImRdaServer::m0sxgetclientrequest_(kept, small), -2);
    EXPECT_EQ(kept, RequestBlock{});
    send(short_header.data(), ImRdaBlock::kHeaderBytes);
    std::array<char, 24> field{};
    EXPECT_EQ(ImRdaServer::m0sxgetclientrequest_(kept, field), 0);
    // A field wider than the text is padded with blanks: 18 characters plus 6 blanks fill the 24.
    EXPECT_EQ(std::string(field.data(), field.size()), "SATGRP IR-A BAND=4      ");
    EXPECT_EQ(text_at(kept, ImRdaBlock::kUser, 4), "ABCD");
}

// No text bytes follow any of these headers, so a server that tried to read the text would fail on
// a short read (status 1, as the next test shows) instead of sending this refusal.
TEST_F(RdaServer, ImpossibleTextLengthsAreRefusedWithoutReadingThem)
{
    const struct {
        std::int32_t length;
        std::int32_t following;
    } cases[] = {
        {4097, 5000},  // beyond what a client sends
        {300, 200},    // beyond the bytes announced
        {-1, 10},
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        // Fresh pipes for each case keep one case's refusal from being read as the next case's
        // answer.
        renew_pipes();
        RequestBlock header = long_text_header(0, 0);
        ImRdaBlock::set_word(header, ImRdaBlock::kLongTextLength, c.length);
        ImRdaBlock::set_word(header, ImRdaBlock::kFollowing, c.following);
        send(header.data(), ImRdaBlock::kHeaderBytes);
        RequestBlock block{};
        std::string text;
        // The refusal ends the process; stop_status reports that end's status, 0 here, and the
        // streamed length labels a failing case.
        EXPECT_EQ(stop_status([&] { ImRdaServer::M0sxGetClientRequest(block, text); }), 0) << c.length;
        // The answer holds only the closing trailer, carrying kBadTextLength and its message.
        const rda_test::Closing end = rda_test::closing(answer());
        EXPECT_TRUE(end.framed);
        EXPECT_EQ(end.code, ImRdaServer::kBadTextLength);
        EXPECT_EQ(end.message, "Request text length is not valid");
    }
}

TEST_F(RdaServer, ShortReadsAndFailedWritesEndTheProcess)
{
    const RequestBlock header = rda_test::remote_block("SATGRP IR-A");
    // Only 100 of the header's bytes are sent before the request ends, so the server's read comes
    // up short.
    send(header.data(), 100);
    end_request();
    RequestBlock block{};
    std::string text;
    testing::internal::CaptureStderr();
    // A short read ends the process with status 1 and names the requested and received counts on
    // stderr.
    EXPECT_EQ(stop_status([&] { ImRdaServer::M0sxGetClientRequest(block, text); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "m0sxread: m0adderead(160) = 100\n");

    answer();  // the reader is still there; now end it
    renew_pipes();
    // The current output descriptor is kept so it can be restored once the broken pipe has been
    // tried.
    const int out = ImProcess::process_state().rda_server.output_fd;
    int pair[2];
    // The pipe's read end is closed at once, so any write to its write end fails.
    ASSERT_EQ(::pipe(pair), 0);
    ::close(pair[0]);
    ImProcess::process_state().rda_server.output_fd = pair[1];
    testing::internal::CaptureStderr();
    // A failed write ends the process with status 1 after a message giving the write's -1 result.
    EXPECT_EQ(stop_status([&] { ImRdaServer::M0sxsend(4, "abcd"); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sxsend: m0addewrite(4) = -1\n");
    ::close(pair[1]);
    ImProcess::process_state().rda_server.output_fd = out;
    // A negative length returns -1 without writing or ending the process.
    EXPECT_EQ(ImRdaServer::M0sxsend(-1, "abcd"), -1);
}

TEST_F(RdaServer, TransactionEndsWithZeroCountAndTrailer)
{
    RequestBlock block = rda_test::remote_block("SATGRP IR-A");
    // Trailer fields the client gets back: CPU time 17, return code -5 and a blank-padded message.
    ImRdaBlock::set_word(block, ImRdaBlock::kCpuTime, 17);
    ImRdaBlock::set_word(block, ImRdaBlock::kReturnCode, -5);
    std::fill_n(block.begin() + ImRdaBlock::kMessage, ImRdaBlock::kMessageBytes, ' ');
    std::copy_n("No such band", 12, block.begin() + ImRdaBlock::kMessage);
    ASSERT_EQ(ImRdaServer::M0sxsend(3, "xyz"), 0);
    // Ends the transaction: a zero 4-byte count after the data, then the 92 trailer bytes starting
    // at kCpuTime.
    ASSERT_EQ(ImRdaServer::M0sxdone(&block), 0);
    // A null block returns -1 and writes nothing, as the 99-byte total below confirms.
    EXPECT_EQ(ImRdaServer::M0sxdone(nullptr), -1);
    const std::string out = answer();
    // 3 data bytes, 4 bytes of zero count and the 92-byte trailer.
    ASSERT_EQ(out.size(), 3u + 4u + 92u);
    EXPECT_EQ(out.substr(0, 7), std::string("xyz\0\0\0\0", 7));
    // The trailer is the block's bytes from kCpuTime on, so the return code, 4 bytes after the CPU
    // time, lands at output offset 7 + 4 = 11.
    EXPECT_EQ(out.substr(7), text_at(block, ImRdaBlock::kCpuTime, 92));
    EXPECT_EQ(out.substr(11, 4), "\xFF\xFF\xFF\xFB");  // -5 in network order
    EXPECT_EQ(rda_test::closing(out).message, "No such band");
}

TEST_F(RdaServer, LocalServerStartFillsTheBlockAndTheCommandLine)
{
    // The arguments carry, in order, the server address and the user and service in "$" hex form,
    // the mode, the project, a further "0", and the request text last.
    const char* argv[] = {"txtgserv", "$7F000001", "1", "$41424344", "1234", "$54585447", "0",
                          "SATGRP IR-A BAND=4", nullptr};
    RequestBlock block{};
    std::string text;
    ASSERT_EQ(ImRdaServer::M0InitLocalServer("txtgserv", 8, argv, block, text), 0);
    EXPECT_EQ(text, "SATGRP IR-A BAND=4");
    // "$7F000001" lands in the address field as 0x7F000001, and "$41424344" lands as the user
    // bytes "ABCD".
    EXPECT_EQ(static_cast<std::uint32_t>(ImRdaBlock::word(block, ImRdaBlock::kServerAddress)), 0x7F000001u);
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kMode), 1);
    EXPECT_EQ(text_at(block, ImRdaBlock::kUser, 4), "ABCD");
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kProject), 1234);
    EXPECT_EQ(text_at(block, ImRdaBlock::kService, 4), "TXTG");
    // The text field is blank-padded: 18 characters plus 102 blanks make 120.
    EXPECT_EQ(text_at(block, ImRdaBlock::kText, 120), "SATGRP IR-A BAND=4" + std::string(102, ' '));
    EXPECT_EQ(text_at(block, ImRdaBlock::kMessage, 72), std::string(72, ' '));
    // The request is now the command line.
    std::string value;
    EXPECT_EQ(ImCmdModel::M0argget(0, "BAND", 1, &value), ImCmdModel::kFoundInCommand);
    EXPECT_EQ(value, "4");
    // With no keyword, position 1 gives "IR-A", the word after "SATGRP".
    EXPECT_EQ(ImCmdModel::M0argget(0, nullptr, 1, &value), ImCmdModel::kFoundInCommand);
    EXPECT_EQ(value, "IR-A");

    const char* bad_mode[] = {"txtgserv", "$7F000001", "one", "$41424344", "1234", "$54585447", "0", "A B", nullptr};
    // A mode that is not a number fails with -1, and the block carries return code -1001 and the
    // parse message.
    EXPECT_EQ(ImRdaServer::M0InitLocalServer("txtgserv", 8, bad_mode, block, text), -1);
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kReturnCode), -1001);
    EXPECT_EQ(text_at(block, ImRdaBlock::kMessage, 30), "Unable to parse client request");
    // A count of 5 arguments stops before the request text and fails.
    EXPECT_EQ(ImRdaServer::M0InitLocalServer("txtgserv", 5, argv, block, text), -1);
    // An unterminated quote in the request text is refused with the same -1001 code.
    const char* unparsable[] = {"txtgserv", "1", "1", "1", "1", "1", "0", "A 'open", nullptr};
    EXPECT_EQ(ImRdaServer::M0InitLocalServer("txtgserv", 8, unparsable, block, text), -1);
    EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kReturnCode), -1001);
}

TEST_F(RdaServer, LocalServerStartRunsTheAccessCheck)
{
    ::setenv("RDA_LOGGING", "1", 1);
    // The project file holds 77 while the client gives project 1234, and the start is refused as
    // below.
    write_file("SERVER.PRJ", "77\n");
    const char* argv[] = {"txtgserv", "$0A000005", "1", "$41424344", "1234", "$54585447", "0", "SATGRP IR-A",
                          nullptr};
    RequestBlock block{};
    std::string text;
    // The refused start ends the process with status 0 after sending the framed refusal.
    EXPECT_EQ(stop_status([&] { ImRdaServer::M0InitLocalServer("txtgserv", 8, argv, block, text); }), 0);
    const rda_test::Closing end = rda_test::closing(answer());
    EXPECT_TRUE(end.framed);
    EXPECT_EQ(end.code, -1);
    EXPECT_EQ(end.message, "Accounting data was not valid");
    // With logging switched on, the refused start leaves 256 bytes in SERVER.LOG.
    EXPECT_EQ(fs::file_size(dir() / "SERVER.LOG"), 256u);
}

// A request's TRACE=1 switches tracing on. A link named "trce" is never written
// through (nor is a missing target created), and a request text holding CR LF stays one
// trace line with its control bytes escaped.
TEST_F(RdaServer, TraceFollowsNoLinkAndEscapesTheRequest)
{
    const fs::path cwd = fs::current_path();
    // The trace file "trce" is written in the current directory, so the test runs inside its own
    // folder until it restores the old path below.
    fs::current_path(dir());
    write_file("victim", "kept\n");
    // "trce" is made a link to a file whose content is then checked for change.
    fs::create_symlink("victim", dir() / "trce");
    const auto start = [&](const char* request) {
        const char* argv[] = {"txtgserv", "$0A000005", "1", "$41424344", "1234", "$54585447", "0", request, nullptr};
        RequestBlock block{};
        std::string text;
        ImRdaServer::M0InitLocalServer("txtgserv", 8, argv, block, text);
        // The trace word is 1 once the request's TRACE=1 has turned tracing on.
        return ImProcess::process_state().trace.word;
    };
    EXPECT_EQ(start("GRP SECRET TRACE=1"), 1);
    EXPECT_EQ(read_file("victim"), "kept\n");
    fs::remove(dir() / "trce");
    fs::create_symlink("absent", dir() / "trce");
    ImProcess::process_state().trace = {};  // a new server process
    EXPECT_EQ(start("GRP SECRET TRACE=1"), 1);
    // A link to a missing target is neither followed to create the target nor replaced.
    EXPECT_FALSE(fs::exists(dir() / "absent"));
    EXPECT_TRUE(fs::is_symlink(dir() / "trce"));

    fs::remove(dir() / "trce");
    ImProcess::process_state().trace = {};
    // The request holds CR, LF, DEL and TAB bytes.
    EXPECT_EQ(start("GRP SECRET\r\nFILE GRP.SECRET.USR: ZZZZ (0)\x7f\t TRACE=1"), 1);
    fs::current_path(cwd);
    // The trace line is the program name, the request between bars with each control byte written
    // as \xHH in upper-case hex, and a single CR LF at the end.
    EXPECT_EQ(read_file("trce"),
              "txtgserv: |GRP SECRET\\x0D\\x0AFILE GRP.SECRET.USR: ZZZZ (0)\\x7F\\x09 TRACE=1|\r\n");
}

// A server whose connection lies on a descriptor above 1024 (a select set stops at
// 1024) reads its request and answers on it.
TEST_F(RdaServer, ConnectionOnADescriptorAbove1024)
{
    // Descriptor 1100 lies above the 1024 a select set can hold.
    constexpr int kHigh = 1100;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Numbering a descriptor 1100 needs a limit of at least 1101, so the test is skipped where the
    // hard limit forbids that.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < kHigh + 1)
        GTEST_SKIP() << "the hard descriptor limit " << before.rlim_max << " is below " << kHigh + 1;
    rlimit raised = before;
    // Only the soft limit is raised, and only when it is finite and too low.
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < kHigh + 1) raised.rlim_cur = kHigh + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    {
        rda_test::LoopbackConnection connection;
        // The server end of the connection is duplicated onto descriptor 1100, and both directions
        // use it.
        ASSERT_EQ(::dup2(connection.server(), kHigh), kHigh);
        ImProcess::RdaServerState& s = ImProcess::process_state().rda_server;
        s.input_fd = kHigh;
        s.output_fd = kHigh;
        const RequestBlock header = rda_test::remote_block("SATGRP IR-A BAND=4");
        ASSERT_EQ(::write(connection.client(), header.data(), ImRdaBlock::kHeaderBytes),
                  static_cast<ssize_t>(ImRdaBlock::kHeaderBytes));
        RequestBlock block{};
        std::string text;
        EXPECT_EQ(ImRdaServer::M0sxGetClientRequest(block, text), 0);
        EXPECT_EQ(text, "SATGRP IR-A BAND=4");
        ImRdaAccess::set_answer(block, -7, "done");
        EXPECT_EQ(ImRdaServer::m0sxdone_(block), 0);
        // 96 bytes are the 4-byte zero count and the 92-byte trailer, since no data was sent.
        std::string out(96, '\0');
        EXPECT_EQ(ImTransport::M0readtn(connection.client(), out.data(), out.size()), 96);
        const rda_test::Closing end = rda_test::closing(out);
        EXPECT_TRUE(end.framed);
        EXPECT_EQ(end.code, -7);
        EXPECT_EQ(end.message, "done");
        ::close(kHigh);
        s.input_fd = -1;
        s.output_fd = -1;
    }
    // The original limits are restored once the connection has been closed.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST_F(RdaServer, FixedFieldTableRewritesTheRequest)
{
    // The first line names another group, so a matching line for SATGRP is still looked up after
    // it.
    write_file("RESOLV.SRV", "N1=OTHER,N2=IR-A,K=GRID,\n"
                             "N1=SATGRP,N2=IR-A,K=AREA,R1=1,R2=9999,\n"
                             "N1=SATGRP,N2=IR-B,K=AREA,R1=1,R2=9999\n"
                             "N1=SATGRP,N2=VIS,MASK=/d/(YYYY),Q=CAL=RAW,U=JD,P=1234,R1=20,\n"
                             "N1=SATGRP, N2=WIDE ,K=AREA,R1=1,R2=123456789012,\n");
    const struct {
        std::string request;
        std::int32_t result;
        std::string rewritten;
        std::string kind;
    } cases[] = {
        {"SATGRP  IR-A   BAND=4", 0, "1 9999 BAND=4 \"", "AREA"},
        {"SATGRP IR-B BAND=4", 0, "1 IR-B BAND=4 \"", "AREA"},  // R2 not followed by a comma
        {"SATGRP VIS", 0, "20 VIS \"CAL=RAW", "????"},          // K only inside MASK: kind untouched
        {"SATGRP IR-C", -1, "SATGRP IR-C", "????"},
        {"1234", 1, "1234", "????"},
        {"SATGRP WIDE BAND=4 UNIT=TEMP", -2, "SATGRP WIDE BAND=4 UNIT=TEMP", "????"},  // 33 characters
    };
    for (const auto& c : cases) {
        std::array<char, 28> request{};
        rda_test::fill_field(request, c.request);
        std::array<char, 4> kind{'?', '?', '?', '?'};
        EXPECT_EQ(ImRdaServer::m0sxresolv(request, kind), c.result) << c.request;
        std::string got(request.data(), request.size());
        // Trailing blanks of the field are dropped before comparing.
        got.erase(got.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, c.rewritten) << c.request;
        EXPECT_EQ(std::string(kind.data(), 4), c.kind) << c.request;
    }
    // The matching line's restrictions; blank again for the next request.
    std::array<char, 28> request{};
    rda_test::fill_field(request, "SATGRP VIS");
    std::array<char, 4> kind{};
    ASSERT_EQ(ImRdaServer::m0sxresolv(request, kind), 0);
    // The matching line's U and P fields are kept as restrictions, blank-padded to four
    // characters.
    EXPECT_EQ(ImProcess::process_state().rda_server.restrict_user, "JD  ");
    EXPECT_EQ(ImProcess::process_state().rda_server.restrict_project, "1234");
    rda_test::fill_field(request, "SATGRP IR-A");
    ASSERT_EQ(ImRdaServer::m0sxresolv(request, kind), 0);
    // A matching line with no U sets the user restriction back to blanks.
    EXPECT_EQ(ImProcess::process_state().rda_server.restrict_user, "    ");

    // A key is found only at the start of a field: "KEY=B" is not taken for K.
    EXPECT_EQ(ImRdaServer::m0sxfield("N1=A,KEY=B,K=C,", "K"), "C");
    // A value with no comma after it counts as absent, which is why the IR-B line's R2 was not
    // used.
    EXPECT_EQ(ImRdaServer::m0sxfield("N1=A,K=C", "K"), "");
    fs::remove(dir() / "RESOLV.SRV");
    rda_test::fill_field(request, "SATGRP IR-A");
    // Without the table the request is treated as unmatched.
    EXPECT_EQ(ImRdaServer::m0sxresolv(request, kind), -1);
}

TEST_F(RdaServer, DatasetInfoCodes)
{
    write_file("RESOLV.SRV",
               "\n"
               "N1=SATGRP,N2=IR-A,K=AREA,TYPE=IMAGE,C=Infrared full disk,Q=BAND=4,MASK=/data/ir/*.area,R1=1,R2=9999,RT=Y\n"
               "N1=SATGRP,N2=NOMASK,K=AREA,TYPE=IMAGE,C=x,Q=,R1=1,R2=2\n"
               "N1=SATGRP,N2=BADR1,K=AREA,TYPE=IMAGE,C=x,Q=,MASK=m,R1=one,R2=2\n"
               "N1=SATGRP,N2=ARCH,K=AREA,TYPE=IMAGE,C=x,Q=FILE=(yyyy)(ddd),MASK=/data/(YYYY)/(Mon)(DDD).txt,R1=1,R2=2,"
               "RT=NA\n"
               "N1=SATGRP,N2=PTS,K=MD,TYPE=POINT,C=x,Q=,MASK=/pt/(YYYY)(DDD),R1=1,R2=2,RT=A\n");
    ImRdaServer::DatasetInfo info;
    ASSERT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A BAND=4", info), 0);
    EXPECT_EQ(info.group, "SATGRP");
    EXPECT_EQ(info.descriptor, "IR-A");
    EXPECT_EQ(info.kind, "AREA");
    EXPECT_EQ(info.type, "IMAGE");
    EXPECT_EQ(info.comment, "Infrared full disk");
    EXPECT_EQ(info.quote, "BAND=4");  // split at the first '='
    EXPECT_EQ(info.mask, "/data/ir/*.area");
    EXPECT_EQ(info.first, 1);
    EXPECT_EQ(info.last, 9999);
    // RT=Y gives realtime 1; the ARCH line's RT=NA gives 0, with trailing blanks in the request
    // allowed.
    EXPECT_EQ(info.realtime, 1);
    EXPECT_EQ(ImRdaServer::M0isrtdataset("SATGRP IR-A"), 1);
    EXPECT_EQ(ImRdaServer::m0isrtdataset_("SATGRP ARCH DAY=2024060   "), 0);

    const struct {
        std::string request;
        std::int32_t code;
    } cases[] = {
        {"SATGRP IR-Z", -5},    {"SATGRP NOMASK", -20},          {"SATGRP BADR1", -13},
        {"", -100},             {"SATGRP", -3},                  {"SATGRP ARCH", -50},  // no day for the mask
        {"SATGRP PTS SELECT='DAY 2024060,2024061'", -51},        {"SATGRP PTS SELECT='DAY 2024060 TO 2024065'", -52},
        {"SATGRP 'open", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ImRdaServer::M0sxdatasetinfo(c.request, info), c.code) << c.request;
    EXPECT_EQ(info.first, ImRdaServer::kMissing);  // the failed parse left the integers missing

    ASSERT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP ARCH DAY=2024060", info), 0);
    // Day 60 of leap year 2024 is 29 February (31 + 29), giving "Feb"; the upper-case placeholders
    // fill the mask.
    EXPECT_EQ(info.mask, "/data/2024/Feb060.txt");
    // The lower-case placeholders in Q are filled too: (yyyy)(ddd) becomes 2024060.
    EXPECT_EQ(info.quote, "FILE=2024060");
    ASSERT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP PTS SELECT='DAY 2023365'", info), 0);
    EXPECT_EQ(info.mask, "/pt/2023365");

    // Fields too short for a value.
    std::array<char, 8> group{}, descriptor{}, type{}, kind{}, comment{}, quote{};
    std::array<char, 16> mask{};
    std::int32_t first = 0, last = 0, realtime = 0;
    // The 18-character comment does not fit 8 characters and gives -25, but the mask and the
    // integers are still filled.
    EXPECT_EQ(ImRdaServer::m0sxdatasetinfo_("SATGRP IR-A", group, descriptor, type, kind, mask, quote, comment, first,
                                            last, realtime),
              -25);  // the comment; the mask fits
    // The 15-character mask is padded with one blank to its 16-character field.
    EXPECT_EQ(std::string(mask.data(), mask.size()), "/data/ir/*.area ");
    EXPECT_EQ(last, 9999);
    write_file("RESOLV.SRV", "N1=A-LONG-GROUP,N2=D,K=K,TYPE=T,C=C,Q=Q,MASK=M,R1=1,R2=2,\n");
    // A 12-character group in an 8-character field gives -20.
    EXPECT_EQ(ImRdaServer::m0sxdatasetinfo_("A-LONG-GROUP D", group, descriptor, type, kind, mask, quote, comment,
                                            first, last, realtime),
              -20);

    // A line without N1 gives -7, one without N2 gives -8, and one without a K field gives -6.
    write_file("RESOLV.SRV", "N2=IR-A,K=AREA\n");
    EXPECT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info), -7);
    write_file("RESOLV.SRV", "N1=SATGRP,K=AREA\n");
    EXPECT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info), -8);
    write_file("RESOLV.SRV", "N1=SATGRP,N2=IR-A,AREA\n");
    EXPECT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info), -6);
    fs::remove(dir() / "RESOLV.SRV");
    // A missing table gives -18 here, whereas m0sxresolv gives -1.
    EXPECT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info), -18);
}

// Both table readers take a read lock, waiting at most RDATIMEOUT seconds (0 here: one
// try) for another process's conflicting lock, and trace the wait. Outside a request
// they say so by their result; within one the request is refused
// (RdaAccess.HostileRequestsAreRefusedAndLogged).
TEST_F(RdaServer, TableReadersShareTheLockAndGiveUpOnAWriteLock)
{
    write_file("RESOLV.SRV", "N1=SATGRP,N2=IR-A,K=AREA,TYPE=IMAGE,C=x,Q=,MASK=/m,R1=1,R2=9,\n");
    ::setenv("RDATIMEOUT", "0", 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir());  // the trace file "trce" is written here
    ImTransport::M0sxSetTraceOn();
    // Another process holds first a shared and then an exclusive lock on the table.
    for (const short type : {F_RDLCK, F_WRLCK}) {
        SCOPED_TRACE(type == F_RDLCK ? "read lock" : "write lock");
        // Read locks share, so both readers succeed under the first lock and both give
        // kTableLocked under the second.
        const std::int32_t expected = type == F_RDLCK ? 0 : ImRdaServer::kTableLocked;
        const imago_test::LockHolder holder(dir() / "RESOLV.SRV", type);
        std::array<char, 28> request{};
        rda_test::fill_field(request, "SATGRP IR-A");
        std::array<char, 4> kind{'?', '?', '?', '?'};
        EXPECT_EQ(ImRdaServer::m0sxresolv(request, kind), expected);
        // A refused read leaves the kind and the info mask untouched.
        EXPECT_EQ(std::string(kind.data(), 4), type == F_RDLCK ? "AREA" : "????");
        ImRdaServer::DatasetInfo info;
        EXPECT_EQ(ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info), expected);
        EXPECT_EQ(info.mask, type == F_RDLCK ? "/m" : "");
    }
    ImTransport::M0sxSetTraceOff();
    fs::current_path(cwd);
    const std::string waited = "RESOLV.SRV locked: waiting up to 0 s\r\n";
    // Only the write lock makes a reader wait, and each of the two readers traces its wait once.
    EXPECT_EQ(read_file("trce"), waited + waited);  // the write lock's two readers
    EXPECT_EQ(answer(), "");  // no request, so nothing answered
}

TEST_F(RdaServer, DatePlaceholders)
{
    const struct {
        std::int32_t date;
        std::int32_t status;
        std::string text;
        std::int32_t result;
        std::string replaced;
    } cases[] = {
        {2024060, 400, "/data/(YYYY)/(Mon)(DDD).txt", 3, "/data/2024/Feb060.txt"},
        {2023060, 1300, "(yyyy)(mon)(ddd)(MON)(YYYY)", 5, "2023mar060MAR2023"},  // 28 days in February
        {2024366, 1300, "(Mon)", 1, "Dec"},
        {2024001, 300, "/data/(YYYY)", -50, "/data/(YYYY)"},  // no day entered
        {2023366, 1300, "(DDD)", -50, "(DDD)"},                // beyond the year's last day
        {2024060, 0, "/data/plain", 0, "/data/plain"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ImRdaServer::M0CheckMaskReplace(c.date, c.status, text), c.result) << c.text;
        EXPECT_EQ(text, c.replaced);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
