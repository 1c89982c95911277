// Fixture of the remote-data server's tests: a fresh process record and root prefix
// (imago_test::ImagoTest), IMPATH naming the test directory, none of the remote-data
// variables set, and the server's request and answer descriptors on pipes of the
// test's own. Helpers write text files into the directory, build request blocks and
// open a loopback connection whose accepted end stands for a client's socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskBinaryIO.hpp"
#include "common/HeskStop.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaBlock.hpp"
#include "imago_test_support.hpp"

namespace rda_test {

inline constexpr const char* kRdaVariables[] = {"RDA_LOGGING", "RDA_THROTTLE", "IMTRACE", "RDATIMEOUT"};

// 2024-02-29 12:34:56 UTC in seconds since 1970 (19782 days, then 45296 seconds).
inline constexpr std::int64_t kLeapDayNoon = 19782LL * 86400 + 12 * 3600 + 34 * 60 + 56;

class RdaServerTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        for (const char* name : kRdaVariables) ::unsetenv(name);
        ::setenv("IMPATH", dir().c_str(), 1);
        renew_pipes();
    }
    void TearDown() override
    {
        close_pipes();
        for (const char* name : kRdaVariables) ::unsetenv(name);
        ImagoTest::TearDown();
    }

    // New request and answer pipes behind the server's descriptors.
    void renew_pipes()
    {
        close_pipes();
        ASSERT_EQ(::pipe(request_), 0);
        ASSERT_EQ(::pipe(answer_), 0);
        ImProcess::RdaServerState& s = ImProcess::process_state().rda_server;
        s.input_fd = request_[0];
        s.output_fd = answer_[1];
    }

    // What a client sends (written whole before the server reads; pipes hold 64 KiB).
    void send(const void* bytes, std::size_t n) const
    {
        ASSERT_EQ(::write(request_[1], bytes, n), static_cast<ssize_t>(n));
    }
    void end_request()
    {
        ::close(request_[1]);
        request_[1] = -1;
    }
    // Everything the server answered so far.
    std::string answer()
    {
        ::close(answer_[1]);
        answer_[1] = -1;
        ImProcess::process_state().rda_server.output_fd = -1;
        std::string out;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(answer_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    void write_file(const std::string& name, std::string_view text) const
    {
        std::ofstream out(dir() / name, std::ios::binary);
        out << text;
    }
    std::string read_file(const std::string& name) const
    {
        std::ifstream in(dir() / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // An executable shell script at the path under the root prefix.
    void write_script(const std::string& path, std::string_view body) const
    {
        const std::filesystem::path full = dir().string() + path;
        std::filesystem::create_directories(full.parent_path());
        {
            std::ofstream out(full);
            out << "#!/bin/sh\n" << body;
        }
        ::chmod(full.c_str(), 0755);
    }

private:
    void close_pipes()
    {
        for (int* fd : {&request_[0], &request_[1], &answer_[0], &answer_[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    int request_[2] = {-1, -1};
    int answer_[2] = {-1, -1};
};

// A request block from a client elsewhere: server address 10.0.0.5, mode 1, user
// "ABCD", project 1234, service "TXTG", the text in bytes 40-159.
inline ImRdaBlock::RequestBlock remote_block(std::string_view text)
{
    ImRdaBlock::RequestBlock block{};
    ImRdaBlock::set_word(block, ImRdaBlock::kServerAddress, 0x0A000005);
    ImRdaBlock::set_word(block, ImRdaBlock::kMode, 1);
    std::copy_n("ABCD", 4, block.begin() + ImRdaBlock::kUser);
    ImRdaBlock::set_word(block, ImRdaBlock::kProject, 1234);
    std::copy_n("TXTG", 4, block.begin() + ImRdaBlock::kService);
    std::fill_n(block.begin() + ImRdaBlock::kText, ImRdaBlock::kTextBytes, ' ');
    std::copy_n(text.begin(), std::min(text.size(), ImRdaBlock::kTextBytes), block.begin() + ImRdaBlock::kText);
    return block;
}

// The exit status of a run that ends the process (hesk::RunStop); -1 when it returns.
inline int stop_status(const std::function<void()>& run)
{
    try {
        run();
    } catch (const hesk::RunStop& stop) {
        return stop.status();
    }
    return -1;
}

// The text blank-padded into a field.
inline void fill_field(std::span<char> field, std::string_view text)
{
    std::fill(field.begin(), field.end(), ' ');
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// The end of an answer: 4 zero bytes, then the trailer (bytes 164-255 of the block).
struct Closing {
    bool framed = false;  // exactly the 96 bytes of an answer without data
    std::int32_t code = 0;
    std::string message;  // trailing blanks removed
};

inline Closing closing(const std::string& answer)
{
    Closing c;
    c.framed = answer.size() == 96 && answer.compare(0, 4, std::string(4, '\0')) == 0;
    if (answer.size() < 96) return c;
    const std::string tail = answer.substr(answer.size() - 92);
    c.code = hesk::bin::load_be<std::int32_t>(reinterpret_cast<const std::uint8_t*>(tail.data()) + 4);
    c.message = tail.substr(8, 72);
    c.message.erase(c.message.find_last_not_of(' ') + 1);
    return c;
}

// A connected loopback TCP pair: client() is the client's end, server() the accepted one.
class LoopbackConnection {
public:
    LoopbackConnection()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            ADD_FAILURE() << "loopback listener failed";
        } else {
            client_ = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect failed";
            server_ = ::accept(listener, nullptr, nullptr);
        }
        if (listener >= 0) ::close(listener);
    }
    ~LoopbackConnection()
    {
        if (client_ >= 0) ::close(client_);
        if (server_ >= 0) ::close(server_);
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    int client() const { return client_; }
    int server() const { return server_; }
    // The client goes away with a reset (a close that drops what it has not read).
    void reset_client()
    {
        const linger abort{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(client_);
        client_ = -1;
    }

private:
    int client_ = -1;
    int server_ = -1;
};

}  // namespace rda_test
