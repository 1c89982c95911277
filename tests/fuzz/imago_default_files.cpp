// A default-parameter file "MODIS.CORE": the whole input, searched as the MODIS product
// calibrations search it (ImDefaultFiles through the runtime's name resolution) for the
// entries of a few bands, every keyword's values asked for and the entry written as text.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "imago/ImDefaultFiles.hpp"
#include "imago/ImProcess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("MODIS.CORE"), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    ::unsetenv("MODISENVVAR");
    hesk_fuzz::run_reader([&] {
        const char* names[] = {"MODIS.USER", "MODIS.SITE", "MODIS.CORE"};
        if (ImDefaultFiles::M0SetDefaultFiles("MODISENVVAR", names, 3) != 0) std::abort();
        for (const char* command : {"MOD06TOPBAND5", "MOD07ATMBAND22", "BAND1"}) {
            std::vector<std::string> keywords;
            std::int32_t n = 0;
            if (ImDefaultFiles::M0GetDefaultKeywords(command, &n, &keywords) != 0) continue;
            if (n != static_cast<std::int32_t>(keywords.size())) std::abort();
            for (const std::string& k : keywords) {
                std::int32_t values = 0;
                if (ImDefaultFiles::M0GetDefaultKeyNumParms(command, k.c_str(), &values) != 0) std::abort();
                for (std::int32_t p = 1; p <= values + 1; ++p) {
                    double d = 0.0;
                    std::string text;
                    const std::int32_t status = ImDefaultFiles::M0GetDefaultArgStr(command, k.c_str(), p, &text);
                    if ((status == 0) != (p <= values)) std::abort();
                    ImDefaultFiles::M0GetDefaultArgDbl(command, k.c_str(), p, &d);
                }
            }
            std::string whole;
            ImDefaultFiles::M0GetDefaultString(command, nullptr, &whole);
        }
    });
    ImProcess::reset_process_state();
    return 0;
}
