// The radiative-transfer descriptors of one model "SRT": its information file
// "SRT.INF" (the input up to its first NUL byte) and its channel-map file
// "SRT_MSG02_MAP.INF" (the rest; an input without NUL has no map file), read as the run
// reads them (VOND_Initialize::load_rtm_descriptor) for a job with channels 4, 9, 10.
#include "VOND/VOND_Initialize.hpp"
#include "fuzz_support.hpp"

namespace {

// The satellite file of the job: channels 4, 9, 10 at map indices 6, 8, 9.
constexpr std::string_view kSatellite =
    "'MSG'\n2\n12\n21\n11\n1 3 0.0 15748.0 0.0 1.0\n2 4 0.0 12345.0 0.0 1.0\n3 5 0.0 6250.0 0.0 1.0\n"
    "4 6 0.17 2568.832 3.438 0.9954\n5 10 0.1 1600.5 2.185 0.9963\n6 11 0.1 1360.3 0.527 0.9991\n"
    "7 7 0.09 1148.6 0.364 0.9996\n8 12 0.16 1034.7 0.184 0.9999\n9 8 0.08 930.659 0.627 0.9983\n"
    "10 9 0.11 836.445 0.397 0.9988\n11 13 0.21 751.8 0.578 0.9981\n9.5\n0.0\n42164.0\n3712\n3713\n'LSM.DAT'\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const auto parts = hesk_fuzz::split_at_nul(hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("MSG02.INF"), kSatellite);
    hesk_fuzz::write_file(dir.file("SRT.INF"), parts.first);
    if (parts.second) hesk_fuzz::write_file(dir.file("SRT_MSG02_MAP.INF"), *parts.second);

    HeskGlobals::JobDescriptor job;
    job.File = dir.file("fuzz.job");
    job.HeskDataPath = dir.slash();
    job.SatName = "MSG";
    job.SatNumber = 2;
    job.NChan = 3;
    job.ChanID(1) = 4;
    job.ChanID(2) = 9;
    job.ChanID(3) = 10;
    job.NRTM = 1;
    job.RTM_Name(1) = "SRT";
    job.RTM_ID(1) = 1;
    for (int c = 1; c <= 3; ++c) job.Chan_RTM(c) = 1;
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::AuxData aux;
    aux.Model.Grid.NRows = 181;
    aux.Model.Grid.NCols = 360;
    aux.Model.NAbs = 2;
    aux.Model.Abs_ID(1) = 1;
    aux.Model.Abs_ID(2) = 2;
    aux.Model.Abs_Units(2) = 3;
    HeskGlobals::RtmData rtm;
    hesk_fuzz::run_reader([&] {
        VOND_Initialize::load_satellite_info(job, sat);
        VOND_Initialize::load_rtm_descriptor(job, sat, aux, rtm);
    });
    return 0;
}
