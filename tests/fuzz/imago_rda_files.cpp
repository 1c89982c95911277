// A remote-data server's own files: the whole input is the dataset table "RESOLV.SRV"
// and each access file (SERVER.IP, SERVER.USR, SERVER.PRJ). The table is read for four
// requests (`ImRdaServer::m0sxresolv` into a 40-character field, `M0sxdatasetinfo` with
// its date placeholders), the access files by their look-ups (`ImRdaAccess::procipfile`,
// `procusrfile`, `procprjfile`).
#include <array>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImRdaServer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    for (const char* name : {"RESOLV.SRV", "SERVER.IP", "SERVER.USR", "SERVER.PRJ"})
        hesk_fuzz::write_file(dir.file(name), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        for (const std::string request : {"SATGRP IR-A BAND=4", "SATGRP ARCH DAY=2024060",
                                          "SATGRP PTS SELECT='DAY 2024060'", "1234"}) {
            std::array<char, 40> field{};
            field.fill(' ');
            request.copy(field.data(), field.size());
            std::array<char, 8> kind{};
            const std::int32_t rc = ImRdaServer::m0sxresolv(field, kind);
            if (rc < -2 || rc > 1) std::abort();
            ImRdaServer::DatasetInfo info;
            ImRdaServer::M0sxdatasetinfo(request, info);
        }
        ImRdaAccess::procipfile("SERVER.IP", 0x0A010203u);
        ImRdaAccess::procusrfile("SERVER.USR", "ABCD");
        ImRdaAccess::procprjfile("SERVER.PRJ", 1234);
    });
    ImProcess::reset_process_state();
    return 0;
}
