// The SST climatology as the high-resolution SST loader reads it
// (VOND_LoadAuxData::load_sst_climatology with neither SST variable set, image day 1):
// the file clim01e.sst of the data directory. Only a file of exactly 4096 x 2048 bytes is
// read, so an input whose first byte is odd is repeated to that length; any other input
// is written as it is (and refused for its length).
#include "fuzz_support.hpp"
#include "sst_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("clim01e.sst"), hesk_fuzz::sst_file_bytes(data, size, std::size_t{4096} * 2048));
    hesk_fuzz::load_sst(dir, {2008, 1, 1, 0, 12, 0, 0, 0, 1, 0}, nullptr, nullptr);
    return 0;
}
