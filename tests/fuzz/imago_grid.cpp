// A GRID file "GRID0030": the whole input, read as the forecast loader reads it
// (ImGridFiles::iggmax, then igget by number, by negative number and past the last
// grid) into a buffer of 4,096 words. Every request ends in a grid that fits the buffer
// or in a negative code with the buffer untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.hpp"
#include "imago/ImGridFiles.hpp"
#include "imago/ImProcess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int32_t kWords = 4096;
    constexpr std::int32_t kUntouched = 0x5A5A5A5A;
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("GRID0030"), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        std::int32_t start = -1;
        const std::int32_t max = ImGridFiles::iggmax(30, start);
        if (max < 0) std::abort();
        std::vector<std::int32_t> values(kWords);
        for (const std::int32_t request : {1, 2, max, max + 1, -1, -2, -max, 0}) {
            std::fill(values.begin(), values.end(), kUntouched);
            std::int32_t ngrid = request, nrows = 0, ncols = 0;
            ImGridFiles::GridHeader header{};
            const std::int32_t code = ImGridFiles::igget(30, ngrid, kWords, values, nrows, ncols, header);
            if (code > 0 || code < -5) std::abort();
            if (code < 0) {
                if (std::any_of(values.begin(), values.end(), [&](std::int32_t v) { return v != kUntouched; }))
                    std::abort();
                continue;
            }
            if (nrows < 1 || ncols < 1 || std::int64_t(nrows) * ncols > kWords) std::abort();
        }
    });
    ImProcess::reset_process_state();
    return 0;
}
