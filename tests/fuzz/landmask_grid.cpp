// The global land/sea mask grid (netCDF) as the image loader and the auxiliary-data
// loader read it: the whole grid with the image's mask built from it
// (IMAGO_LoadImagery::read_in_total_landmask on a 3 x 2 image), point look-ups
// (hr_landmask), then the second of three longitude slices (read_in_half_landmask).
#include "fuzz_support.hpp"
#include "landmask_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace il = IMAGO_LoadImagery;
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file(il::kGlobalMaskFile), hesk_fuzz::as_text(data, size));

    HeskGlobals::ImageData img = hesk_fuzz::landmask_image();
    il::LandSeaMaskGrid grid;
    hesk_fuzz::run_reader([&] {
        il::read_in_total_landmask(img, grid, dir.slash(), "", true);
        for (const float lon : {-180.0f, 0.0f, 179.99f, 359.0f})
            for (const float lat : {-90.0f, 0.0f, 45.0f}) il::hr_landmask(grid, lon, lat, 1);
        il::read_in_half_landmask(grid, dir.slash(), 2, 3);
        il::hr_landmask(grid, 10.0f, 10.0f);
    });
    il::deallocate_landmask(grid);
    return 0;
}
