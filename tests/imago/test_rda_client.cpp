// The remote-data client against a stand-in relay: request blocks byte for byte, modes,
// routes, retries, answers with data and trailers, the finish and error texts, text
// lines, the address routines and dataset names.
#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImRdaClient.hpp"
#include "imago/ImUserCommon.hpp"
#include "rda_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImRdaBlock::RequestBlock;
using rda_test::be32;
using rda_test::plain_answer;
using rda_test::trailer;

// The header a request should produce, built byte by byte from the layout.
std::string expected_header(const std::string& service, std::int32_t mode, const std::string& user,
                            std::int32_t project, std::int32_t following, const std::string& text_part)
{
    std::string h;
    h += std::string("\x7f\x00\x00\x01", 4);     // bytes 0-3: loopback
    h += be32(mode);                             // 4-7
    h += std::string(4, '\0');                   // 8-11: client address
    h += user;                                   // 12-15
    h += be32(project);                          // 16-19
    h += std::string(12, '\0');                  // 20-31
    h += service;                                // 32-35
    h += be32(following);                        // 36-39
    h += text_part;                              // 40-159
    return h;
}

class RdaClient : public rda_test::RdaTest {
protected:
    void SetUp() override
    {
        rda_test::RdaTest::SetUp();
        ImRdaClient::set_retry_wait(1);
        command("RDAT");  // error lines read "RDAT: ...", debug lines "RDAT* ..."
    }
    // Makes the given command text the current command.
    static void command(const std::string& text)
    {
        ASSERT_EQ(ImCmdModel::M0cmdput(ImCmdParse::Imargparse(text.c_str(), nullptr, nullptr)), 0);
    }
};

TEST_F(RdaClient, RequestBlocksByteForByte)
{
    install_relay();
    put("answer", plain_answer(0));
    ImUserCommon::Impuc(0x44434241, 2);  // user initials: the word's bytes as they lie
    ImUserCommon::Impuc(1234, 1);         // project
    char initials[4];
    const std::int32_t user_word = 0x44434241;
    std::memcpy(initials, &user_word, 4);
    const std::string user(initials, 4);
    const std::string data = "DATA1234";

    // 120 characters: the text stands in the header, only the data follows.
    const std::string t120 = "GRP/DS " + std::string(113, 'a');
    ASSERT_EQ(t120.size(), 120u);
    std::int32_t count = -1;
    EXPECT_EQ(ImRdaClient::M0cxreq("TXTG", t120, 8, data.data(), count), 0);
    EXPECT_EQ(count, 0);
    const std::string pre = be32(1) + std::string("\x7f\x00\x00\x01", 4) + be32(1) + "TXTG";
    EXPECT_EQ(slurp("request.1"), pre + expected_header("TXTG", 1, user, 1234, 8, t120));
    EXPECT_EQ(slurp("follow.1"), data);
    EXPECT_EQ(slurp("args.1"), "-R\n");

    // 121 characters: bytes 40-43 the length, 44-159 zero, the text and data after it.
    const std::string t121 = t120 + "b";
    EXPECT_EQ(ImRdaClient::m0cxreq_("TXTG", t121 + "    ", 8, data.data(), count), 0);
    EXPECT_EQ(slurp("request.2"),
              pre + expected_header("TXTG", 1, user, 1234, 121 + 8, be32(121) + std::string(116, '\0')));
    EXPECT_EQ(slurp("follow.2"), t121 + data);

    // Repeated blanks are squeezed before the length is taken; a short text is padded.
    EXPECT_EQ(ImRdaClient::M0cxreq("TXTG", "  GRP/DS    A  B ", 0, nullptr, count), 0);
    EXPECT_EQ(slurp("request.3").substr(16 + 40, 120), "GRP/DS A B" + std::string(110, ' '));
    EXPECT_EQ(slurp("request.3").substr(16 + 36, 4), be32(0));
}

TEST_F(RdaClient, TransferModes)
{
    struct Case {
        const char* env;      // IMCOMPRESS, nullptr unset
        std::int32_t kept;    // negative user-common word 41 before the request
        const char* keyword;  // IMCOMPRESS keyword of the command, nullptr none
        std::int32_t mode;
    };
    const Case cases[] = {
        {nullptr, 0, nullptr, 1}, {"gzip", 0, nullptr, 3},   {"2000", 0, nullptr, 2000},
        {"500", 0, nullptr, 1},   {"fast", 0, nullptr, 2},   {"none", 0, nullptr, 1},
        {"1023", 0, nullptr, 2},  {"gzip", 1, nullptr, 1},   {nullptr, 4000, nullptr, 4000},
        {"gzip", 0, "NONE", 1},   {nullptr, 0, "compress", 2}, {nullptr, 3, "5000", 5000},
        {nullptr, 0, "7", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "-") + " " + std::to_string(c.kept) + " " +
                     (c.keyword ? c.keyword : "-"));
        if (c.env) ::setenv("IMCOMPRESS", c.env, 1);
        else ::unsetenv("IMCOMPRESS");
        ImUserCommon::Impuc(c.kept, ImRdaClient::kModeWord);
        command(c.keyword ? std::string("PROG IMC=") + c.keyword : std::string("PROG"));
        RequestBlock block{};
        EXPECT_EQ(ImRdaClient::m0cxaddr(block), 0);
        EXPECT_EQ(ImRdaBlock::word(block, ImRdaBlock::kMode), c.mode);
        EXPECT_EQ(ImUserCommon::Imluc(ImRdaClient::kModeWord), c.mode);
    }
    const std::string debug = debug_text();
    EXPECT_NE(debug.find("RDA request using port 112 with compression: GZIP\n"), std::string::npos);
    EXPECT_NE(debug.find("RDA request using port 2000\n"), std::string::npos);

    // Any other keyword value ends the program with status 1.
    ImUserCommon::Impuc(0, ImRdaClient::kModeWord);
    command("PROG IMCOMPRESS=FAST");
    RequestBlock block{};
    try {
        ImRdaClient::m0cxaddr(block);
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), 1);
    }
    const std::string errors = error_text();
    EXPECT_NE(errors.find("IMCOMPRESS may only be set to: NONE, COMPRESS, or GZIP\n"), std::string::npos);
    EXPECT_NE(errors.find("done\n"), std::string::npos);
}

TEST_F(RdaClient, RoutesFromTheAttributeTable)
{
    attributes("RDA_ROUTE_SATGRP=192.0.2.10\n"
               "RDA_ROUTE_NAMED=Gateway1 \n"
               "HOST_Gateway1=198.51.100.7\n"
               "RDA_ROUTE_TEXT=203.0.113.4\n"
               "RDA_ROUTE_NAV=203.0.113.5\n"
               "RDA_ROUTE_BROKEN=not.an.address\n"
               "RDA_ROUTE_HOSTLESS=Nowhere\n");
    struct Case {
        const char* service;
        const char* text;
        std::int32_t result;
        const char* address;  // dotted, bytes 0-3
    };
    const Case cases[] = {
        {"AGET", "SATGRP IR-A X", 0, "192.0.2.10"},
        {"AGET", "NAMED IR", 0, "198.51.100.7"},
        {"LWPR", "XXXXSATGRP REST", 0, "192.0.2.10"},  // the group starts at the fifth character
        {"TXTG", "OTHER FILE", 0, "203.0.113.4"},      // no route of its own: the text route
        {"NAVG", "OTHER A", 0, "203.0.113.5"},         // the navigation route
        {"AGET", "OTHER A", 0, "127.0.0.1"},           // no route: the local server
        {"AGET", "BROKEN A", -1, "255.255.255.255"},
        {"AGET", "HOSTLESS A", -1, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RequestBlock block{};
        std::memcpy(block.data() + ImRdaBlock::kService, c.service, 4);
        std::string text = c.text;
        text.resize(120, ' ');
        std::memcpy(block.data() + ImRdaBlock::kText, text.data(), 120);
        EXPECT_EQ(ImRdaClient::m0cxaddr(block), c.result);
        std::array<char, 16> dotted{};
        std::uint32_t address = 0;
        std::memcpy(&address, block.data(), 4);
        ASSERT_EQ(ImRdaClient::m0cxipst(address, dotted), 0);
        EXPECT_EQ(std::string(dotted.data(), 16), std::string(c.address) + std::string(16 - std::strlen(c.address), ' '));
        EXPECT_EQ(ImRdaClient::m0localreq(block), std::string(c.address) == "127.0.0.1" ? 1 : 0);
    }

    // A request whose route names no address is not sent.
    install_relay();
    std::int32_t count = -1;
    EXPECT_EQ(ImRdaClient::m0cxout("AGET", "BROKEN A", 0), ImRdaClient::kNoRoute);
    EXPECT_EQ(ImRdaClient::M0cxreq("AGET", "BROKEN A", 0, nullptr, count), ImRdaClient::kSendFailed);
    EXPECT_EQ(calls(), 0);
    const RequestBlock& block = ImProcess::process_state().rda_client.block;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + ImRdaBlock::kMessage), 38),
              "Local interface module cannot be found");
}

TEST_F(RdaClient, BusyServerIsAskedAgainNineTimes)
{
    install_relay();
    put("answer", plain_answer(ImRdaClient::kServerBusy, "BUSY"));
    std::int32_t count = -1;
    EXPECT_EQ(ImRdaClient::M0cxreq("TXTG", "GRP/DS", 0, nullptr, count), ImRdaClient::kServerBusy);
    EXPECT_EQ(calls(), 10);
    const std::string debug = debug_text();
    for (int i = 1; i <= 9; ++i)
        EXPECT_NE(debug.find("DDE retry number " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_EQ(debug.find("DDE retry number 10"), std::string::npos);

    // Busy twice, then an answer: the third try's code is the result.
    std::filesystem::remove(dir() / "calls");
    put("answer.3", plain_answer(-7, "NOT FOUND"));
    EXPECT_EQ(ImRdaClient::M0cxreq("TXTG", "GRP/DS", 0, nullptr, count), -7);
    EXPECT_EQ(calls(), 3);
    EXPECT_EQ(count, 0);
}

TEST_F(RdaClient, AnswerWithDataThenTrailer)
{
    install_relay();
    const std::string data = "abcdefgh";
    put("answer", be32(8) + data + trailer(150, 0, "OK"));
    std::int32_t count = -1;
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP/DS", 0, nullptr, count), 0);
    EXPECT_EQ(count, 8);
    char got[8] = {};
    EXPECT_EQ(ImRdaClient::m0cxread_(8, got), 0);
    EXPECT_EQ(std::string(got, 8), data);
    EXPECT_EQ(ImRdaClient::m0cxfin(), 0);
    EXPECT_EQ(ImProcess::process_state().rda_client.read_fd, -1);
    EXPECT_EQ(ImProcess::process_state().rda_client.write_fd, -1);
    // 150 hundredths: F6.2 "  1.50"; the elapsed time rounds to whole seconds (F5.0).
    const std::string debug = debug_text();
    EXPECT_NE(debug.find("Server CPU time=  1.50 sec, transaction elapsed time=   0.\n"), std::string::npos) << debug;
    EXPECT_EQ(ImRdaClient::m0cxerms(), 0);
    EXPECT_EQ(error_text(), "");

    // A failing answer: its code, and m0cxerms shows the message with control bytes
    // blanked; the message is squeezed by the finish.
    put("answer", be32(4) + "wxyz" + trailer(0, -5, "NO  SUCH\x01" "DATASET"));
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP/DS", 0, nullptr, count), 0);
    EXPECT_EQ(ImRdaClient::M0cxread(4, got), 0);
    EXPECT_EQ(ImRdaClient::m0cxfin(), -5);
    debug_text();
    EXPECT_EQ(ImRdaClient::m0cxerms(), 0);
    EXPECT_EQ(debug_text(), "RDAT* Server returned error number -5\n");
    EXPECT_EQ(error_text(), "RDAT: NO SUCH DATASET\n");

    // The relay ends before the data it announced: the read fails with its counts, and
    // the finish, finding no trailer, reports the failure rather than success.
    put("answer", be32(8) + "abcd");
    ASSERT_EQ(ImRdaClient::M0cxreq("AGET", "GRP/DS", 0, nullptr, count), 0);
    debug_text();
    EXPECT_EQ(ImRdaClient::m0cxread_(8, got), -1);
    EXPECT_EQ(debug_text(), "RDAT* Read of server has failed. Wanted 8\nRDAT* " + std::string(30, ' ') + "Did 4\n");
    EXPECT_EQ(ImRdaClient::M0cxread(-1, got), -1);
    EXPECT_EQ(ImRdaClient::m0cxfin(), ImRdaClient::kTransferFailed);
}

TEST_F(RdaClient, NoRelayOnThePath)
{
    std::int32_t count = -1;
    EXPECT_EQ(ImRdaClient::M0cxreq("AGET", "GRP/DS", 0, nullptr, count), ImRdaClient::kSendFailed);
    EXPECT_EQ(error_text(), "RDAT: Data service module problem, RC=-1\n");
    EXPECT_EQ(ImProcess::process_state().rda_client.read_fd, -1);
    // Writes without an open relay fail with their counts.
    debug_text();
    EXPECT_EQ(ImRdaClient::m0cxwrit(4, "abcd"), -1);
    EXPECT_EQ(debug_text(), "RDAT* Write to server has failed. Wanted 4\nRDAT* " + std::string(31, ' ') + "Did -1\n");
}

TEST_F(RdaClient, TextLinesOfTheAnswer)
{
    install_relay();
    const std::string lines = be32(5) + "first" + be32(12) + "a long line!" + be32(3) + "end" + be32(0);
    put("answer", be32(4) + be32(0) + lines + trailer(0, 0, ""));
    std::int32_t count = -1;
    ASSERT_EQ(ImRdaClient::M0cxreq("TXTG", "GRP/DS", 0, nullptr, count), 0);
    ASSERT_EQ(count, 4);
    char word[4];
    ASSERT_EQ(ImRdaClient::M0cxread(4, word), 0);
    std::array<char, 8> line{};
    line.fill('?');
    EXPECT_EQ(ImRdaClient::M0txtread(line), 0);
    EXPECT_EQ(std::string(line.data(), 8), std::string("first\0\0\0", 8));
    // Longer than the buffer: refused, and its bytes skipped so the next line follows.
    EXPECT_EQ(ImRdaClient::M0txtread(line), ImRdaClient::kLineTooLong);
    std::array<char, 6> field{};
    EXPECT_EQ(ImRdaClient::m0txtread_(field), 0);
    EXPECT_EQ(std::string(field.data(), 6), "end   ");
    EXPECT_EQ(ImRdaClient::m0txtread_(field), 1);  // the end of the text
    EXPECT_EQ(ImRdaClient::m0cxfin(), 0);
    // Nothing open: the read fails.
    EXPECT_EQ(ImRdaClient::M0txtread(line), -1);
}

TEST_F(RdaClient, AddressRoutines)
{
    const std::uint32_t loopback = ImRdaClient::m0lbaddrn();
    EXPECT_EQ(std::memcmp(&loopback, "\x7f\x00\x00\x01", 4), 0);

    RequestBlock block{};
    EXPECT_EQ(ImRdaClient::m0cxipad("192.0.2.33   ", block), 0);
    EXPECT_EQ(std::memcmp(block.data(), "\xc0\x00\x02\x21", 4), 0);
    EXPECT_EQ(ImRdaClient::m0cxipad("192.0.2", block), -1);
    EXPECT_EQ(std::memcmp(block.data(), "\xff\xff\xff\xff", 4), 0);
    EXPECT_EQ(ImRdaClient::m0localreq(block), 0);
    std::memcpy(block.data(), &loopback, 4);
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, 1024);
    EXPECT_EQ(ImRdaClient::m0localreq(block), 2);

    std::uint32_t a = 0;
    std::memcpy(&a, "\xc0\x00\x02\x21", 4);
    std::array<char, 12> wide{};
    EXPECT_EQ(ImRdaClient::m0cxipst(a, wide), 0);
    EXPECT_EQ(std::string(wide.data(), 12), "192.0.2.33  ");
    std::array<char, 10> exact{};
    EXPECT_EQ(ImRdaClient::m0cxipst(a, exact), 0);
    std::array<char, 9> narrow{};
    EXPECT_EQ(ImRdaClient::m0cxipst(a, narrow), -1);
}

// A resolver that knows one host, so that no name server is asked.
std::optional<std::uint32_t> one_address(std::string_view name)
{
    if (name != "dataserver") return std::nullopt;
    return ::htonl(0xc0000221u);  // 192.0.2.33
}

std::optional<std::string> one_name(std::uint32_t address)
{
    if (address == ::htonl(0xc0000221u)) return std::string("dataserver");
    if (address == ::htonl(0xc0000222u)) return std::string("a-very-long-host-name.example");
    return std::nullopt;
}

TEST_F(RdaClient, HostNameLookUps)
{
    ImRdaClient::set_resolver({&one_address, &one_name});
    std::uint32_t address = 0;
    EXPECT_EQ(ImRdaClient::m0cxnnip("dataserver   ", address), 0);
    EXPECT_EQ(address, ::htonl(0xc0000221u));
    EXPECT_EQ(ImRdaClient::m0cxnnip("unknown", address), -1);
    EXPECT_EQ(address, 0xffffffffu);
    std::array<char, 12> name{};
    EXPECT_EQ(ImRdaClient::m0cxipnn(0xc0000221u, name), 0);  // host order in
    EXPECT_EQ(std::string(name.data(), 12), "dataserver  ");
    EXPECT_EQ(ImRdaClient::m0cxipnn(0xc0000222u, name), -2);
    EXPECT_EQ(ImRdaClient::m0cxipnn(0xc0000223u, name), -1);

    // The system's resolver, asked only about "localhost" (the hosts file).
    ImRdaClient::set_resolver({});
    EXPECT_EQ(ImRdaClient::m0cxnnip("localhost", address), 0);
    EXPECT_EQ(address, ImRdaClient::m0lbaddrn());
}

TEST_F(RdaClient, DatasetNames)
{
    attributes("NICKNAME_IRDATA=SATGRP/IR-A\n"
               "NICKNAME_GROUPONLY=SATGRP\n"
               "NICKNAME_LONGGROUP=ABCDEFGHIJ\n");
    struct Case {
        const char* name;
        std::size_t field;
        std::int32_t result;
        const char* text;  // the field when the result is 0
    };
    const Case cases[] = {
        {"SATGRP/IR-A", 12, 0, "SATGRP IR-A "},
        {"SATGRP/IR-A  ", 11, 0, "SATGRP IR-A"},
        {"SATGRP/IR-A", 10, -1, ""},
        {"IRDATA", 12, 0, "SATGRP IR-A "},
        {"GROUPONLY", 10, 0, "SATGRP X  "},
        {"LONGGROUP", 12, 0, "ABCDEFGHIJ X"},
        {"LONGGROUP", 11, -1, ""},  // no room for " X"
        {"UNKNOWN", 12, -2, ""},
        {"", 12, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> field(c.field, '#');
        EXPECT_EQ(ImRdaClient::m0split_(c.name, field), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(field.data(), field.size()), c.text);
        }
    }
    std::string out;
    EXPECT_EQ(ImRdaClient::M0split("GROUPONLY", out), 0);
    EXPECT_EQ(out, "SATGRP X");
    EXPECT_EQ(ImRdaClient::M0split("LONGGROUP", out), 0);
    EXPECT_EQ(out, "ABCDEFGHIJ X");
    EXPECT_EQ(ImRdaClient::M0split("", out), -1);
    EXPECT_EQ(ImRdaClient::M0split("UNKNOWN", out), -2);
    EXPECT_EQ(ImRdaClient::M0split(std::string(513, 'N'), out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
