// Land/sea mask files of the tests: the extent attributes the reader checks against a
// mask's axes, and a small global mask for the tests of the coastal SST reset.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace sst_test {

// The extent attributes of the mask file id, in define mode; false when one cannot be put.
inline bool put_mask_extent(int id, float west, float east, float south, float north)
{
    const float bounds[4] = {west, east, south, north};
    const char* names[4] = {"westernmost_longitude", "easternmost_longitude", "southernmost_latitude",
                            "northernmost_latitude"};
    for (int k = 0; k < 4; ++k)
        if (nc_put_att_float(id, NC_GLOBAL, names[k], NC_FLOAT, 1, &bounds[k]) != NC_NOERR) return false;
    return true;
}

// A global mask of longitudes -180 to 170 by 10 degrees, latitudes 60 to -60 by -10,
// each cell water where the given test says so.
inline void write_global_mask(const std::filesystem::path& file, const std::function<bool(float lon, float lat)>& water)
{
    constexpr int nlon = 36, nlat = 13;
    const auto ok = [](int status) { EXPECT_EQ(status, NC_NOERR) << nc_strerror(status); };
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    ok(nc_create(file.c_str(), NC_CLOBBER, &id));
    ok(nc_def_dim(id, "lon", nlon, &dlon));
    ok(nc_def_dim(id, "lat", nlat, &dlat));
    ok(nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon));
    ok(nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat));
    const int dims[2] = {dlat, dlon};
    ok(nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst));
    EXPECT_TRUE(put_mask_extent(id, -180.0f, 170.0f, -60.0f, 60.0f));
    ok(nc_enddef(id));
    std::vector<float> lons, lats;
    for (int i = 0; i < nlon; ++i) lons.push_back(-180.0f + 10.0f * static_cast<float>(i));
    for (int j = 0; j < nlat; ++j) lats.push_back(60.0f - 10.0f * static_cast<float>(j));
    std::vector<signed char> dst;
    for (int j = 0; j < nlat; ++j)
        for (int i = 0; i < nlon; ++i) dst.push_back(water(lons[static_cast<std::size_t>(i)], lats[static_cast<std::size_t>(j)]) ? 1 : 0);
    ok(nc_put_var_float(id, vlon, lons.data()));
    ok(nc_put_var_float(id, vlat, lats.data()));
    ok(nc_put_var_schar(id, vdst, dst.data()));
    ok(nc_close(id));
}

}  // namespace sst_test
