// A breakpoint (stretch) table "FUZZ.ST": the whole input, loaded as a calibration
// module loads it (ImCalCurves::brkset through the runtime's name resolution and file
// cache) and, when accepted, applied to values below, inside and above its breakpoints.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/ImProcess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("FUZZ.ST"), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        ImCalCurves::BreakpointTable table;
        std::string type;
        if (ImCalCurves::brkset(table, "FUZZ", type) != 0) return;
        if (table.n < 2 || table.n > ImCalCurves::kMaxBreakpoints) std::abort();
        for (const float v : {-1e30f, -1.0f, 0.0f, 127.5f, 300.0f, 1e30f, std::nanf("")}) {
            const std::int32_t g = ImCalCurves::brkval(table, v);
            if (g < 0 || g > 255) std::abort();
        }
    });
    ImProcess::reset_process_state();
    return 0;
}
