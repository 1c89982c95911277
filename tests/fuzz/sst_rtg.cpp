// The RTG SST analysis as the high-resolution SST loader reads it
// (VOND_LoadAuxData::load_sst_climatology with SST_ANAL set, image of 2 January 2008):
// the file of the day before the image. Only a file of exactly 4320 x 2160 reals is read,
// so an input whose first byte is odd is repeated to that length; any other input is
// written as it is (and refused for its length, the climatology following).
#include <filesystem>

#include "fuzz_support.hpp"
#include "sst_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    std::filesystem::create_directories(dir.path() / "rtg");
    hesk_fuzz::write_file(dir.file("rtg/rtg_sst_grb_hr_0.083.20080101.dat"),
                          hesk_fuzz::sst_file_bytes(data, size, std::size_t{4320} * 2160 * 4));
    hesk_fuzz::load_sst(dir, {2008, 1, 2, 0, 12, 0, 0, 0, 2, 0}, nullptr, dir.path().c_str());
    return 0;
}
