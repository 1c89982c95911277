// From the pixel loop to the product file: a scene in memory is processed with the
// regression retrieval and written as the netCDF product, which is read back through
// the netCDF library.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <vector>

#include "common/HeskStop.hpp"
#include "test_chain_scene.hpp"

namespace chain_test {

namespace HESK_TEST_FILE {

TEST_F(ChainScene, RegressionSstReachesTheNetcdfProduct)
{
    HeskGlobals::JobDescriptor job;
    job.OutputPath = dir_slash();
    job.OutFormat = "netcdf";
    job.ImgDataFile = "SCENE";
    img.File = "SCENE";
    img.Format = "BINARY";
    img.CloudMask.allocate(4, 3);  // the loaders give every image a cloud mask
    try {
        VOND_Product::initialize_product(job, img, prd, out);
        run();
        ASSERT_EQ(VOND_Product::output_product(sat, img, prd, out), 0);
        ASSERT_EQ(VOND_Product::close_output_file(out), 0);
    } catch (const hesk::RunStop&) {
        FAIL() << log();
    }

    const std::string path = dir_slash() + "SCENE.BAYES_PRD.nc";
    int ncid = -1, varid = -1, dim = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR) << path;
    size_t nelem = 0, nline = 0;
    ASSERT_EQ(nc_inq_dimid(ncid, "scan_elem", &dim), NC_NOERR);
    ASSERT_EQ(nc_inq_dimlen(ncid, dim, &nelem), NC_NOERR);
    ASSERT_EQ(nc_inq_dimid(ncid, "scan_line", &dim), NC_NOERR);
    ASSERT_EQ(nc_inq_dimlen(ncid, dim, &nline), NC_NOERR);
    ASSERT_EQ(nelem, 4u);
    ASSERT_EQ(nline, 3u);
    std::vector<float> sst(nelem * nline), pclr(nelem * nline);
    ASSERT_EQ(nc_inq_varid(ncid, "retrv_sst", &varid), NC_NOERR);
    ASSERT_EQ(nc_get_var_float(ncid, varid, sst.data()), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, "pclr", &varid), NC_NOERR);
    ASSERT_EQ(nc_get_var_float(ncid, varid, pclr.data()), NC_NOERR);
    nc_close(ncid);

    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            const double x = gx(e), y = gy(l);
            const double o8 = clear_bt(8, x, y) + 0.3, o9 = clear_bt(9, x, y) + 0.2;
            const std::size_t k = static_cast<std::size_t>((l - 1) * 4 + (e - 1));  // element fastest
            SCOPED_TRACE("pixel " + std::to_string(e) + "," + std::to_string(l));
            // Regression function 4 of the scene: 1 + 0.5 T12 + 0.5 T11.
            EXPECT_NEAR(sst[k], 1.0 + 0.5 * o9 + 0.5 * o8, 1e-3);
            EXPECT_EQ(pclr[k], prd.PClr(e, l));
            EXPECT_GT(pclr[k], 0.0f);
            EXPECT_LE(pclr[k], 1.0f);
        }
}

}  // namespace HESK_TEST_FILE

}  // namespace chain_test
