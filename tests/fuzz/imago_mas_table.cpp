// The airborne simulator's table file "MASTBL50": the whole input, searched as the MASE
// and MASR calibrations search it (kb1mase::read_record through the runtime's name
// resolution and file cache) for the records of two days.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1mase.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("MASTBL50"), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        for (const std::int32_t day : {26001, 0}) {
            kb1mase::MasRecord rec;
            if (kb1mase::read_record(day, rec) && rec.date != day) std::abort();
        }
    });
    ImProcess::reset_process_state();
    return 0;
}
