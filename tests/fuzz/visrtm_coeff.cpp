// The visible model's coefficient file "VRTM_MSG02.DAT" (the whole input), read as the
// per-pixel driver reads it (HeskRunVISRTM::initialize_visrtm), then run for a sea and
// a land pixel on its first two channels (those the file has).
#include "HeskMod_RTM/HeskRunVISRTM.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("VRTM_MSG02.DAT"), hesk_fuzz::as_text(data, size));
    HeskGlobals::SatelliteInfo sat;
    sat.Name = "MSG";
    sat.Number = 2;
    HeskRunVISRTM::VisRtmCoef coef;
    hesk_fuzz::run_reader([&] {
        HeskRunVISRTM::initialize_visrtm(coef, sat, dir.slash());
        HeskPixel::PixelData px;
        px.SatZA = 30.0f;
        px.SolZA = 50.0f;
        px.RelAz = 100.0f;
        px.Chan(1) = 3;
        px.Chan(2) = 4;
        px.Obs(3) = 0.2f;
        px.Obs(4) = 0.3f;
        HeskGlobals::RtmSlot slot;
        const auto n = static_cast<std::int32_t>(coef.Coef.size(1));
        slot.NChan = n < 2 ? n : 2;
        for (std::int32_t i = 1; i <= slot.NChan; ++i) {
            slot.Chan(1, i) = i;
            slot.Chan(2, i) = i;
        }
        HeskGlobals::CovarianceMatrix cov;
        cov.NStates = 2;
        cov.State_ID(1) = 10;
        cov.State_ID(2) = 19;
        cov.State_NVals(1) = cov.State_NVals(2) = 1;
        for (std::int32_t surface : {1, 0}) {
            px.SurfaceType = surface;
            HeskRunVISRTM::run_visrtm(coef, px, slot, cov);
        }
    });
    return 0;
}
