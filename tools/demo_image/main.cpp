// Writes the sample job's image and global land/sea mask into a directory (default
// examples/data/): "AREA0001", a 200 x 200 MSG-2 SEVIRI area of infrared bands 4, 9 and
// 10 around the sub-satellite point (MSG navigation at 0 degrees, a tagged MSG
// calibration block), and "NAVO-lsmask-world8-var.dist5.5.nc", a 2-degree global mask
// with a few boxes of land. The scene is synthetic: a warm sea with a cool band of
// cloud, counts from the inverse of the calibration's Planck formula.
//
// Use: demo_image [directory]
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"

namespace {

constexpr double kC1 = 1.19104e-5;  // mW/(m2 sr cm-4)
constexpr double kC2 = 1.4387752;   // cm K
constexpr int kSize = 200;

// Wavenumber, gain and offset of each of the twelve bands (only 4, 9, 10 are used).
area_writer::MsgCoefficients coefficients(int band)
{
    const double nu = band == 4 ? 2568.832 : band == 9 ? 930.659 : band == 10 ? 836.445 : 1000.0;
    const double gain = band == 4 ? 0.005 : 0.2;
    const double offset = band == 4 ? -0.1 : -2.0;
    return {kC1 * nu * nu * nu, kC2 * nu, 1.0, 0.0, gain, offset};
}

std::uint32_t count_for(int band, double kelvin)
{
    const auto c = coefficients(band);
    const double radiance = c[0] / (std::exp(c[1] / kelvin) - 1.0);
    const double n = std::round((radiance - c[5]) / c[4]);
    return static_cast<std::uint32_t>(std::min(1023.0, std::max(0.0, n)));
}

bool write_area(const std::string& path)
{
    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(1, kSize, kSize, 2, 3);
    im.dir(3) = 52;        // MSG-2
    im.dir(4) = 110172;    // 21 June 2010
    im.dir(5) = 120000;
    im.dir(6) = 5571 - kSize / 2;
    im.dir(7) = 5571 - kSize / 2;
    im.dir(19) = (1 << 3) | (1 << 8) | (1 << 9);
    im.dir(52) = area_writer::text_word("MSG ");
    im.level_map = {4, 9, 10};
    im.nav = FixedGridNavBlocks::msg_block(0.0);
    std::vector<area_writer::MsgCoefficients> bands;
    for (int b = 1; b <= 12; ++b) bands.push_back(coefficients(b));
    im.cal = area_writer::msg_cal_block(bands, true);
    for (int l = 0; l < kSize; ++l) {
        for (int e = 0; e < kSize; ++e) {
            const bool cloud = std::abs(l - e / 2 - 60) < 12;
            const double sea = 295.0 + 3.0 * std::cos(0.05 * l) - 0.02 * e;
            const double t = cloud ? 255.0 : sea;
            im.values.push_back(count_for(4, t + (cloud ? 0.0 : 1.5)));
            im.values.push_back(count_for(9, t));
            im.values.push_back(count_for(10, t - (cloud ? 0.5 : 1.2)));
        }
    }
    return area_writer::write_file(path, area_writer::build_area(im));
}

bool write_mask(const std::string& path)
{
    constexpr int nlon = 180, nlat = 90;
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    if (nc_create(path.c_str(), NC_CLOBBER, &id) != NC_NOERR) return false;
    nc_def_dim(id, "lon", nlon, &dlon);
    nc_def_dim(id, "lat", nlat, &dlat);
    nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon);
    nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat);
    const int dims[2] = {dlat, dlon};
    nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst);
    const float west = -179.0f, east = 179.0f, south = -89.0f, north = 89.0f;
    nc_put_att_float(id, NC_GLOBAL, "westernmost_longitude", NC_FLOAT, 1, &west);
    nc_put_att_float(id, NC_GLOBAL, "easternmost_longitude", NC_FLOAT, 1, &east);
    nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &south);
    nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &north);
    nc_enddef(id);
    std::vector<float> lons, lats;
    for (int i = 0; i < nlon; ++i) lons.push_back(-179.0f + 2.0f * static_cast<float>(i));
    for (int j = 0; j < nlat; ++j) lats.push_back(89.0f - 2.0f * static_cast<float>(j));
    std::vector<signed char> dst;
    for (int j = 0; j < nlat; ++j) {
        for (int i = 0; i < nlon; ++i) {
            const float lon = lons[static_cast<std::size_t>(i)], lat = lats[static_cast<std::size_t>(j)];
            const bool land = (lon > 5.0f && lon < 15.0f && lat > -3.0f && lat < 4.0f) || lat < -70.0f ||
                              (lon > -20.0f && lon < 40.0f && lat > 20.0f && lat < 35.0f);
            dst.push_back(land ? 0 : 1);
        }
    }
    bool ok = nc_put_var_float(id, vlon, lons.data()) == NC_NOERR && nc_put_var_float(id, vlat, lats.data()) == NC_NOERR &&
              nc_put_var_schar(id, vdst, dst.data()) == NC_NOERR;
    return nc_close(id) == NC_NOERR && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : "examples/data/";
    if (dir.back() != '/') dir += '/';
    if (!write_area(dir + "AREA0001")) {
        std::fprintf(stderr, "demo_image: cannot write %sAREA0001\n", dir.c_str());
        return 1;
    }
    if (!write_mask(dir + "NAVO-lsmask-world8-var.dist5.5.nc")) {
        std::fprintf(stderr, "demo_image: cannot write the land/sea mask in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
