// Text requests through a stand-in relay: the request text and service, the data the
// server announces dropped whatever its count, lines printed to each destination, a
// line longer than the buffer first or later, the server's error shown or not, and
// the relay closed on every way out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaClient.hpp"
#include "imago/ImTextRequests.hpp"
#include "rda_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImTextRequests;
using rda_test::be32;
using rda_test::plain_answer;
using rda_test::trailer;

std::string line(const std::string& text) { return be32(static_cast<std::int64_t>(text.size())) + text; }

class TextPrint : public rda_test::RdaTest {
protected:
    void SetUp() override
    {
        rda_test::RdaTest::SetUp();
        ImRdaClient::set_retry_wait(1);
        ASSERT_EQ(ImCmdModel::M0cmdput(ImCmdParse::Imargparse("TXTP", nullptr, nullptr)), 0);
        route(-31, -35, 2, status_.write_end());
        install_relay();
    }
    static bool relay_closed()
    {
        const ImProcess::RdaClientState& s = ImProcess::process_state().rda_client;
        return s.read_fd == -1 && s.write_fd == -1;
    }
    // The request text of relay run N (bytes 40-159 of the header, after the pre-header).
    std::string request_text(int n) const { return slurp("request." + std::to_string(n)).substr(16 + 40, 120); }
    std::string status_text() { return status_.drain(); }

private:
    imago_test::Pipe status_;
};

TEST_F(TextPrint, LinesGoToTheChosenDestination)
{
    const char* params[] = {"WMO=SXUS20", "DAY=2026347"};
    // The server announces 7 bytes where 4 are usual: all 7 are dropped before the lines.
    put("answer", be32(7) + "1234567" + line("FIRST LINE") + line("second  %s") + line(std::string(1000, 'x')) +
                      be32(0) + trailer(0, 0, ""));
    const std::string lines = "FIRST LINE\nsecond  %s\n" + std::string(1000, 'x') + "\n";
    struct Case {
        std::int32_t destination;
        std::string prefix;
    };
    const Case cases[] = {{0, ""}, {1, "TXTP: "}, {2, "TXTP* "}};
    const auto output = [this](std::int32_t destination) {
        return destination == 1 ? error_text() : destination == 2 ? debug_text() : status_text();
    };
    int run = 0;
    for (const Case& c : cases) {
        debug_text();
        EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 2, params, c.destination), 0) << c.destination;
        ++run;
        EXPECT_EQ(request_text(run), "TEXT/WX WMO=SXUS20 DAY=2026347" + std::string(90, ' '));
        EXPECT_EQ(slurp("request." + std::to_string(run)).substr(16 + 32, 4), "TXTG");
        std::string expected;
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = lines.find('\n', at);
            expected += c.prefix + lines.substr(at, end + 1 - at);
            at = end + 1;
        }
        const std::string out = output(c.destination);
        if (c.destination == 2) {
            EXPECT_NE(out.find("TXTP* Number of bytes back from M0cxreq 7   0\n" + expected), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, expected) << c.destination;
        }
        EXPECT_TRUE(relay_closed());
    }
}

TEST_F(TextPrint, ALineLongerThanTheBuffer)
{
    const std::string too_long = line(std::string(1001, 'y'));
    // First: returned at once, the relay closed without reading the rest.
    put("answer", be32(4) + "abcd" + too_long + line("never") + be32(0) + trailer(0, 0, ""));
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), kLineTooLong);
    EXPECT_TRUE(relay_closed());
    EXPECT_EQ(status_text(), "");
    // Later: the lines before it are printed, then the transaction is finished.
    put("answer", be32(4) + "abcd" + line("shown") + too_long + line("never") + be32(0) + trailer(0, 0, ""));
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), kLineTooLong);
    EXPECT_TRUE(relay_closed());
    EXPECT_EQ(status_text(), "shown\n");
}

TEST_F(TextPrint, ServerErrorsAndTransferFailures)
{
    put("answer", plain_answer(-49602, "Unable to open requested file"));
    EXPECT_EQ(M0textgt("TEXT/WX", 0, nullptr, 0), -49602);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(M0textgt("TEXT/WX", 0, nullptr, 1), -49602);
    EXPECT_EQ(error_text(), "TXTP: Unable to open requested file\n");
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), -49602);
    EXPECT_EQ(error_text(), "TXTP: Unable to open requested file\n");
    EXPECT_TRUE(relay_closed());

    // Fewer data bytes than announced: a transfer failure, and the relay is closed.
    put("answer", be32(8) + "abc");
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), ImRdaClient::kTransferFailed);
    EXPECT_TRUE(relay_closed());
    // The text ends without its end mark: the first read fails.
    put("answer", be32(4) + "abcd" + be32(10) + "short");
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), ImRdaClient::kTransferFailed);
    EXPECT_TRUE(relay_closed());
    // A finish that finds no trailer after the end mark is a failure, not a success.
    put("answer", be32(4) + "abcd" + line("one") + be32(0));
    EXPECT_EQ(M0PrintTextFromServer("TEXT/WX", 0, nullptr, 0), ImRdaClient::kTransferFailed);
    EXPECT_EQ(status_text(), "one\n");
    EXPECT_TRUE(relay_closed());
}

TEST_F(TextPrint, FixedWidthRequestAndParameters)
{
    put("answer", be32(4) + "abcd" + be32(0) + trailer(0, 0, ""));
    const std::string params = "WMO=SXUS20  DAY=1       ";
    EXPECT_EQ(m0textgt_("TEXT/WX     ", 2, params, 12, 1), 0);
    EXPECT_EQ(request_text(1), "TEXT/WX WMO=SXUS20 DAY=1" + std::string(96, ' '));
    std::array<char, 8> end{};
    EXPECT_EQ(ImRdaClient::M0txtread(end), 1);  // the 4 bytes were dropped: the end mark follows
    EXPECT_EQ(ImRdaClient::m0cxfin(), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
