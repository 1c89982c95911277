// The raw binary image file, read as the run reads it (VOND_LoadImagery::load_imagery
// with the format word "BINARY") for a job of 2 x 2 pixels naming map indices 6 and 9.
#include "VOND/VOND_LoadImagery.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("image.bin"), hesk_fuzz::as_text(data, size));
    HeskGlobals::ImageData img;
    HeskGlobals::SatelliteInfo sat;
    IMAGO_LoadImagery::ImageryState state;
    img.Format = "BINARY";
    img.Dir = dir.slash();
    img.File = "image.bin";
    img.Npts.elem = 2;
    img.Npts.line = 2;
    img.NChan = 2;
    img.ChanMap(1) = 6;
    img.ChanMap(2) = 9;
    hesk_fuzz::run_reader([&] { VOND_LoadImagery::load_imagery(img, sat, state); });
    return 0;
}
