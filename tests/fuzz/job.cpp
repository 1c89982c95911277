// The job descriptor, read as the run reads it (VOND_Initialize::load_job_descriptor).
#include "VOND/VOND_Initialize.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    HeskGlobals::JobDescriptor job;
    job.File = dir.file("fuzz.job");
    hesk_fuzz::write_file(job.File, hesk_fuzz::as_text(data, size));
    hesk_fuzz::run_reader([&] { VOND_Initialize::load_job_descriptor(job); });
    return 0;
}
