// One request through a remote-data server's start, with access control and the log on
// (RDA_LOGGING set): the header and request text (`ImRdaServer::M0sxGetClientRequest`),
// the local-request decision and the access check (`ImRdaAccess::m0vserv`) against
// access files of every kind (IP, USR, PRJ, each for the dataset, its group and the
// server), then, for a request it lets through, the dataset table
// (`M0sxdatasetinfo`) and the end of the transaction with its log record
// (`m0sxdone_`, "SERVER.LOG"). A refusal (crump) is a normal end.
//
// Input: byte 0 chooses the request descriptor (its value modulo 3): a pipe, a
// loopback TCP connection or a Unix-domain socket pair; the rest (at most 16 KiB) is
// what the client writes, after which it ends its side. Answers go to /dev/null.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImRdaBlock.hpp"
#include "imago/ImRdaServer.hpp"

namespace {

constexpr std::size_t kMaxRequest = 16384;  // below every kind's buffer: written whole

// A listening loopback socket kept for the life of the process.
int loopback_listener(sockaddr_in& address)
{
    static sockaddr_in bound{};
    static const int listener = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof bound;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            std::abort();
        return fd;
    }();
    address = bound;
    return listener;
}

// Closes a socket with a reset instead of a lingering close, so that thousands of
// connections leave no ports waiting.
void close_now(int fd)
{
    const linger off{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(fd);
}

// The client's and the server's ends: 0 a pipe, 1 loopback TCP, 2 a Unix-domain pair.
bool open_ends(int kind, int& client, int& server)
{
    if (kind == 0) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        server = p[0];
        client = p[1];
        return true;
    }
    if (kind == 2) {
        int p[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) return false;
        client = p[0];
        server = p[1];
        return true;
    }
    sockaddr_in address{};
    const int listener = loopback_listener(address);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return false;
    // libFuzzer's alarm signal may interrupt the connect: the connection then completes
    // on its own, and the socket turns writable with its result.
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) return false;
        pollfd p{client, POLLOUT, 0};
        while (::poll(&p, 1, -1) < 0)
            if (errno != EINTR) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    do {
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (server < 0 && errno == EINTR);
    return server >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const int kind = data[0] % 3;
    std::string_view request = hesk_fuzz::as_text(data + 1, size - 1);
    if (request.size() > kMaxRequest) request = request.substr(0, kMaxRequest);

    const auto& dir = hesk_fuzz::fresh_dir();
    // Access files of every kind at every level; the user files with CR LF line ends
    // and blank lines, as files written elsewhere hold them.
    hesk_fuzz::write_file(dir.file("SATGRP.IR-A.IP"), "10.0.0.0 255.0.0.0\n");
    hesk_fuzz::write_file(dir.file("SATGRP.IP"), "127.0.0.1\n# staff\n192.168.0.0 255.255.0.0\n");
    hesk_fuzz::write_file(dir.file("SERVER.IP"), "0.0.0.0\n127.0.0.0 255.0.0.0\n");
    hesk_fuzz::write_file(dir.file("SATGRP.IR-A.USR"), "ABCD\r\n\r\n\nJDOE\r\n");
    hesk_fuzz::write_file(dir.file("SATGRP.USR"), "ABCD\n*ZZZZ\n\n");
    hesk_fuzz::write_file(dir.file("SERVER.USR"), "ABCD\r\nWXYZ\n");
    hesk_fuzz::write_file(dir.file("SATGRP.IR-A.PRJ"), "1234\r\n");
    hesk_fuzz::write_file(dir.file("SATGRP.PRJ"), "1234\n 77 \n");
    hesk_fuzz::write_file(dir.file("SERVER.PRJ"), "1234\n0\n");
    hesk_fuzz::write_file(dir.file("RESOLV.SRV"),
                          "N1=SATGRP,N2=IR-A,K=AREA,TYPE=IMAGE,C=c,Q=BAND=4,MASK=/d/(YYYY)(DDD),R1=1,R2=99,RT=A,\n"
                          "N1=SATGRP,N2=PTS,K=MD,TYPE=POINT,C=c,Q=,MASK=/p/(Mon),R1=1,R2=2,RT=N,U=AB,P=12,\n");
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    ::setenv("RDA_LOGGING", "1", 1);
    ::unsetenv("RDA_THROTTLE");
    ::unsetenv("IMTRACE");

    int client = -1;
    int server = -1;
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || !open_ends(kind, client, server)) {
        std::perror("imago_rda_access: request descriptor");
        std::abort();
    }
    for (std::size_t done = 0; done < request.size();) {
        const ssize_t n = ::write(client, request.data() + done, request.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (kind == 0) {
        ::close(client);
        client = -1;
    } else {
        ::shutdown(client, SHUT_WR);  // the server reads to the end of the request
    }
    ImProcess::process_state().rda_server.input_fd = server;
    ImProcess::process_state().rda_server.output_fd = out;
    hesk_fuzz::run_reader([&] {
        ImRdaBlock::RequestBlock block{};
        std::string text;
        if (ImRdaServer::M0sxGetClientRequest(block, text) != 0) return;
        if (text.size() > static_cast<std::size_t>(ImRdaServer::kMaxLongText)) std::abort();
        ImRdaAccess::m0vserv(block);
        ImRdaServer::DatasetInfo info;
        const std::int32_t rc = ImRdaServer::M0sxdatasetinfo(text, info);
        ImRdaAccess::set_answer(block, rc, rc == 0 ? info.mask : "no such dataset");
        ImRdaServer::m0sxdone_(block);
    });
    if (kind == 0) {
        ::close(server);
    } else {
        close_now(server);
        close_now(client);
    }
    ::close(out);
    ::unsetenv("RDA_LOGGING");
    ImProcess::reset_process_state();
    return 0;
}
