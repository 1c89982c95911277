// A whole Level 1B orbit file read as the run reads it: the reader selection with the
// format word "AVHRR_LEVEL1B" (VOND_LoadImagery::load_imagery), which runs the Level 1B
// driver (detection, data-set header, every scan-line record, hand-over with local
// standard deviations and an all-sea mask) for the channels of map indices 3, 4, 6, 8, 9.
#include "VOND/VOND_LoadImagery.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("orbit.l1b"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::run_reader([&] {
        HeskGlobals::ImageData img;
        img.Format = "AVHRR_LEVEL1B";
        img.Dir = dir.slash();
        img.File = "orbit.l1b";
        img.DataPath = dir.slash();
        img.LandSeaMaskFile = "";
        for (const std::int32_t m : {3, 4, 6, 8, 9}) img.ChanMap(++img.NChan) = m;
        HeskGlobals::SatelliteInfo sat;
        IMAGO_LoadImagery::ImageryState state;
        VOND_LoadImagery::load_imagery(img, sat, state);
    });
    return 0;
}
