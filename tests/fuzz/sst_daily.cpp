// The daily SST analysis as the high-resolution SST loader reads it
// (VOND_LoadAuxData::load_sst_climatology with SST_VASTRELL_DAILY_DIR set, image of
// 5 March 2008): the input is the gzip-compressed netCDF file of the image's day,
// expanded and opened in memory.
#include <filesystem>

#include "fuzz_support.hpp"
#include "sst_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    std::filesystem::create_directories(dir.path() / "2008");
    hesk_fuzz::write_file(dir.file("2008/amsr-avhrr-v2.20080305.nc.gz"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::load_sst(dir, {2008, 3, 5, 0, 12, 0, 0, 0, 65, 0}, dir.path().c_str(), nullptr);
    return 0;
}
