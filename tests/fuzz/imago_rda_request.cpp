// What a client sends a remote-data server: the whole input is the server's request
// descriptor. The server reads the header and the request text
// (`ImRdaServer::M0sxGetClientRequest`, answers going to /dev/null), then resolves the
// text in the dataset table (`m0sxresolv` into a 128-character field, `M0sxdatasetinfo`)
// of a small valid table the target writes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaBlock.hpp"
#include "imago/ImRdaServer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("request"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("RESOLV.SRV"),
                          "N1=SATGRP,N2=IR-A,K=AREA,TYPE=IMAGE,C=c,Q=BAND=4,MASK=/d/(YYYY)(DDD),R1=1,R2=99,RT=A,\n"
                          "N1=SATGRP,N2=PTS,K=MD,TYPE=POINT,C=c,Q=,MASK=/p/(Mon),R1=1,R2=2,RT=A,U=AB,P=12,\n");
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    ::unsetenv("RDA_LOGGING");
    ::unsetenv("RDA_THROTTLE");
    const int in = ::open(dir.file("request").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0) std::abort();
    ImProcess::process_state().rda_server.input_fd = in;
    ImProcess::process_state().rda_server.output_fd = out;
    hesk_fuzz::run_reader([&] {
        ImRdaBlock::RequestBlock block{};
        std::string text;
        if (ImRdaServer::M0sxGetClientRequest(block, text) != 0) return;
        if (text.size() > static_cast<std::size_t>(ImRdaServer::kMaxLongText)) std::abort();
        std::array<char, 128> field{};
        field.fill(' ');
        text.copy(field.data(), std::min(text.size(), field.size()));
        std::array<char, 8> kind{};
        ImRdaServer::m0sxresolv(field, kind);
        ImRdaServer::DatasetInfo info;
        ImRdaServer::M0sxdatasetinfo(text, info);
    });
    ::close(in);
    ::close(out);
    ImProcess::reset_process_state();
    return 0;
}
