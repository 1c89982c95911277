// The netCDF product of whole runs on the image forms besides the AREA file: a raw
// binary segment, which carries no cloud mask, and an AVHRR orbit, whose lines are not
// the job's segment. Each product reads back at the size of the image as loaded.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/HeskPartialFiles.hpp"
#include "l1b_writer/L1bWriter.hpp"
#include "raw_image_writer.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// The job's segment: n x n pixels.
constexpr int kSegment = 20;

// The sample job's descriptors and auxiliary data, its segment cut to kSegment, run on
// the image file data/<file> of the given format with the netCDF product alone.
class ImageForms : public hesk_test::DirTest {
protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        sample_job::make_scene(dir_, kSegment);
    }
    sample_job::RunResult run(const std::string& format, const std::string& file)
    {
        sample_job::write_job(dir_ / "image.job", kSegment, "NETCDF", false, {format, file});
        return sample_job::run(dir_, "image.job\n");
    }
};

// Whole variables of the product, line-major as the file holds them.
struct ReadBack {
    std::size_t ne = 0, nl = 0;
    std::vector<float> lat, lon;
    std::vector<short> mask;
};

// The product, which must be ne x nl pixels.
void read_back(const fs::path& path, std::size_t ne, std::size_t nl, ReadBack& r)
{
    int nc = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR) << path;
    int dim = -1;
    ASSERT_EQ(nc_inq_dimid(nc, "scan_elem", &dim), NC_NOERR);
    nc_inq_dimlen(nc, dim, &r.ne);
    ASSERT_EQ(nc_inq_dimid(nc, "scan_line", &dim), NC_NOERR);
    nc_inq_dimlen(nc, dim, &r.nl);
    ASSERT_EQ(r.ne, ne);
    ASSERT_EQ(r.nl, nl);
    r.lat.resize(r.ne * r.nl);
    r.lon.resize(r.ne * r.nl);
    r.mask.resize(r.ne * r.nl);
    int var = -1;
    ASSERT_EQ(nc_inq_varid(nc, "latitude", &var), NC_NOERR);
    EXPECT_EQ(nc_get_var_float(nc, var, r.lat.data()), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, "longitude", &var), NC_NOERR);
    EXPECT_EQ(nc_get_var_float(nc, var, r.lon.data()), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, "mo_cmask", &var), NC_NOERR);
    EXPECT_EQ(nc_get_var_short(nc, var, r.mask.data()), NC_NOERR);
    nc_close(nc);
}

}  // namespace

// The raw binary reader leaves the image without a cloud mask: the product is written
// all the same, its cloud mask at the fill value, with a line saying so.
TEST_F(ImageForms, RawBinarySegmentWritesTheProductWithoutCloudMask)
{
    constexpr int n = kSegment;
    raw_image::write(dir_ / "data/image.bin", raw_image::bytes(raw_image::sample_segment(n)));
    const sample_job::RunResult r = run("BINARY", "image.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO     : No cloud mask in the image: netCDF variable mo_cmask keeps its fill value"),
              std::string::npos)
        << r.out;

    ReadBack p;
    ASSERT_NO_FATAL_FAILURE(read_back(dir_ / "out/image.bin.BAYES_PRD.nc", n, n, p));
    for (int l = 1; l <= n; ++l)
        for (int e = 1; e <= n; ++e) {
            const std::size_t k = static_cast<std::size_t>((l - 1) * n + e - 1);
            // As the file stores them.
            ASSERT_EQ(p.lat[k], -1.0f + 0.1f * static_cast<float>(l)) << e << " " << l;
            ASSERT_EQ(p.lon[k], -1.0f + 0.1f * static_cast<float>(e)) << e << " " << l;
        }
    EXPECT_EQ(p.mask, std::vector<short>(p.mask.size(), NC_FILL_SHORT));
}

// An orbit of 12 lines of 409 pixels against the job's 20 x 20 segment: the product
// defined at start-up for the segment is defined again for the orbit and holds its
// positions, line by line: pixel 205 lies at the line's middle anchor, within one
// pixel's step across the swath (0.00625 degrees of latitude and 0.075 of longitude
// between the writer's anchors, eight pixels apart).
TEST_F(ImageForms, OrbitOfAnotherSizeThanTheSegmentWritesTheProductAtItsOwnSize)
{
    constexpr int lines = 12;
    l1b_writer::Orbit o;
    o.lines = lines;
    o.year = 2010;  // the scene's day and time
    o.dayNo = 172;
    o.startMsecs = 43200000;
    ASSERT_TRUE(l1b_writer::write_orbit((dir_ / "data/orbit.l1b").string(), o));
    const sample_job::RunResult r = run("AVHRR_LEVEL1B", "orbit.l1b");
    ASSERT_EQ(r.status, 0) << r.out;
    const int pixels = l1b_writer::pixels(o.kind);
    EXPECT_NE(r.out.find("  netCDF product redefined for  " + std::to_string(pixels) + "  x  " +
                         std::to_string(lines) + "  pixels\n"),
              std::string::npos)
        << r.out;

    ReadBack p;
    ASSERT_NO_FATAL_FAILURE(read_back(dir_ / "out/orbit.l1b.BAYES_PRD.nc", pixels, lines, p));
    for (int l = 1; l <= lines; ++l) {
        const l1b_writer::Anchor a = l1b_writer::anchor(l, 26);
        const std::size_t k = static_cast<std::size_t>((l - 1) * pixels + 205 - 1);
        EXPECT_NEAR(p.lat[k], a.lat * 1e-4, 0.00625) << l;
        EXPECT_NEAR(p.lon[k], a.lon * 1e-4, 0.075) << l;
    }
    // The orbit's cloud mask, its flags 0 to 3, fills the whole variable.
    for (short m : p.mask) ASSERT_TRUE(m >= 0 && m <= 3) << m;
    // The file first defined went when it was defined again under a name of its own.
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out"))
        EXPECT_FALSE(hesk::partial::temporary_owner(e.path().filename().string())) << e.path();
}

}  // namespace HESK_TEST_FILE
