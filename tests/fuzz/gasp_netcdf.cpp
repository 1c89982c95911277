// A forecast file of the GASP model, read whole as the forecast loader reads each of
// its two files (BOM_LoadAuxData::read_netcdf_file), then its mixing ratios floored.
#include "VOND/BOM_LoadAuxData.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("fc.2010011406.006.nc_rect");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    BOM_LoadAuxData::GaspFile f;
    hesk_fuzz::run_reader([&] {
        BOM_LoadAuxData::read_netcdf_file(path, f);
        BOM_LoadAuxData::fix_mixing_ratio(f.nlon, f.nlat, f.nlev, f.mix_rto);
    });
    return 0;
}
