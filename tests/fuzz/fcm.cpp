// The forecast-model descriptor "NWP.INF" of a job, read as the run reads it
// (VOND_Initialize::load_fcm_descriptor).
#include "VOND/VOND_Initialize.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("NWP.INF"), hesk_fuzz::as_text(data, size));
    HeskGlobals::JobDescriptor job;
    job.File = dir.file("fuzz.job");
    job.HeskDataPath = dir.slash();
    job.ModelName = "NWP";
    job.ModelFormat = "IMAGO";
    job.FCMDataDir = dir.slash();
    job.FCMDataFile = "GRID5001";
    HeskGlobals::AuxData aux;
    hesk_fuzz::run_reader([&] { VOND_Initialize::load_fcm_descriptor(job, aux); });
    return 0;
}
