// The satellite information file "MSG02.INF" of a job with channels 4, 9 and 10,
// read as the run reads it (VOND_Initialize::load_satellite_info).
#include "VOND/VOND_Initialize.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("MSG02.INF"), hesk_fuzz::as_text(data, size));
    HeskGlobals::JobDescriptor job;
    job.File = dir.file("fuzz.job");
    job.HeskDataPath = dir.slash();
    job.SatName = "MSG";
    job.SatNumber = 2;
    job.NChan = 3;
    job.ChanID(1) = 4;
    job.ChanID(2) = 9;
    job.ChanID(3) = 10;
    HeskGlobals::SatelliteInfo sat;
    hesk_fuzz::run_reader([&] { VOND_Initialize::load_satellite_info(job, sat); });
    return 0;
}
