// The image's land/sea mask cache file as the image loader reads it
// (IMAGO_LoadImagery::load_landsea_mask on a 3 x 2 image): used when it fits the image,
// otherwise the mask is built again from a small valid grid beside it and the cache
// rewritten.
#include <netcdf.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "landmask_support.hpp"

namespace {

// A valid grid of 8 longitudes by 4 latitudes covering the globe, made once.
std::string small_grid(const std::string& path)
{
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    nc_create(path.c_str(), NC_CLOBBER, &id);
    nc_def_dim(id, "lon", 8, &dlon);
    nc_def_dim(id, "lat", 4, &dlat);
    nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon);
    nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat);
    const int dims[2] = {dlat, dlon};
    nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst);
    const float extent[4] = {-157.5f, 157.5f, -67.5f, 67.5f};
    const char* names[4] = {"westernmost_longitude", "easternmost_longitude", "southernmost_latitude",
                            "northernmost_latitude"};
    for (int k = 0; k < 4; ++k) nc_put_att_float(id, NC_GLOBAL, names[k], NC_FLOAT, 1, &extent[k]);
    nc_enddef(id);
    const float lons[8] = {-157.5f, -112.5f, -67.5f, -22.5f, 22.5f, 67.5f, 112.5f, 157.5f};
    const float lats[4] = {67.5f, 22.5f, -22.5f, -67.5f};
    signed char dst[32];
    for (int k = 0; k < 32; ++k) dst[k] = static_cast<signed char>(k % 3 == 0 ? 0 : 1);
    nc_put_var_float(id, vlon, lons);
    nc_put_var_float(id, vlat, lats);
    nc_put_var_schar(id, vdst, dst);
    nc_close(id);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace il = IMAGO_LoadImagery;
    const auto& dir = hesk_fuzz::fresh_dir();
    static const std::string grid_bytes = small_grid(dir.file(il::kGlobalMaskFile));
    hesk_fuzz::write_file(dir.file(il::kGlobalMaskFile), grid_bytes);
    hesk_fuzz::write_file(dir.file("MSG_LSM.DAT"), hesk_fuzz::as_text(data, size));

    HeskGlobals::ImageData img = hesk_fuzz::landmask_image();
    il::LandSeaMaskGrid grid;
    hesk_fuzz::run_reader([&] { il::load_landsea_mask(img, grid, dir.slash(), "MSG_LSM.DAT"); });
    il::deallocate_landmask(grid);
    return 0;
}
