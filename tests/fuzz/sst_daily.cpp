// The daily SST analysis as the high-resolution SST loader reads it
// (VOND_LoadAuxData::load_sst_climatology with SST_VASTRELL_DAILY_DIR set): the input
// is the gzip-compressed netCDF file of the image's day, expanded and opened in memory.
#include <stdlib.h>

#include <filesystem>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    std::filesystem::create_directories(dir.path() / "2008");
    hesk_fuzz::write_file(dir.file("2008/amsr-avhrr-v2.20080305.nc.gz"), hesk_fuzz::as_text(data, size));
    ::setenv("SST_VASTRELL_DAILY_DIR", dir.path().c_str(), 1);
    ::unsetenv("SST_ANAL");
    HeskGlobals::ImageData img;
    HeskGlobals::AuxData aux;
    img.Image_Time = {2008, 3, 5, 0, 12, 0, 0, 0, 65, 0};
    img.Start_Time = img.Image_Time;
    aux.DataPath = dir.slash();
    hesk_fuzz::run_reader([&] { VOND_LoadAuxData::load_sst_climatology(img, aux, aux.SST_Clim, img.Start_Time); });
    ::unsetenv("SST_VASTRELL_DAILY_DIR");
    return 0;
}
