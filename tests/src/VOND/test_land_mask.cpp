// The land/sea mask grid read from a small netCDF mask written here: the image mask
// against this test's own nearest-cell look-up, the cache file's reuse and rebuilding,
// the point look-up over the whole grid and its slices, the release, the refusals, and
// the older builder on a sparse one-kilometre file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskBinaryIO.hpp"
#include "demo_scene/SceneGeometry.hpp"
#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using namespace IMAGO_LoadImagery;
using HeskGlobals::ImageData;

// The test grid: 36 longitudes from -180 by 10, 7 latitudes from 60 by -20.
constexpr int kNlon = 36;
constexpr int kNlat = 7;
float axis_lon(int i) { return -180.0f + 10.0f * static_cast<float>(i - 1); }
float axis_lat(int j) { return 60.0f - 20.0f * static_cast<float>(j - 1); }
// A pattern whose neighbours mostly differ, so a cell off by one shows.
std::int8_t cell(int i, int j) { return static_cast<std::int8_t>((i * 5 + j * 3) % 7 < 3 ? 1 : 0); }

// The nearest axis cell by search, independent of the index formula.
int nearest(float v, int n, float (*axis)(int))
{
    int best = 1;
    for (int i = 2; i <= n; ++i)
        if (std::fabs(axis(i) - v) < std::fabs(axis(best) - v)) best = i;
    return best;
}
// The longitude axis spans the globe (36 cells of 10 degrees): the first column also
// stands at 180, and takes a point as near to it as to the last column.
int nearest_column(float lon)
{
    if (lon >= 180.0f) lon -= 360.0f;
    const int i = nearest(lon, kNlon, axis_lon);
    return std::fabs(180.0f - lon) <= std::fabs(axis_lon(i) - lon) ? 1 : i;
}
int reference(float lon, float lat)
{
    if (lat < axis_lat(kNlat) || lat > axis_lat(1)) return 0;
    return cell(nearest_column(lon), nearest(lat, kNlat, axis_lat));
}

void nc(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// The four global attributes of the mask's extent.
void put_limits(int id, float west, float east, float south, float north)
{
    nc(nc_put_att_float(id, NC_GLOBAL, "westernmost_longitude", NC_FLOAT, 1, &west));
    nc(nc_put_att_float(id, NC_GLOBAL, "easternmost_longitude", NC_FLOAT, 1, &east));
    nc(nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &south));
    nc(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &north));
}

// Writes the mask file; nlon longitudes, dst as (lon, lat) or, swapped, as (lat, lon).
// swapped: the mask's dimensions in the wrong order; crossed_axes: the variable "lat"
// along the longitude dimension and "lon" along the latitude dimension; dst_type: the
// mask's type (a text mask is left unwritten).
void write_mask(const fs::path& path, int nlon = kNlon, bool swapped = false, bool crossed_axes = false,
                nc_type dst_type = NC_BYTE)
{
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    nc(nc_create(path.c_str(), NC_CLOBBER, &id));
    nc(nc_def_dim(id, "lon", static_cast<std::size_t>(nlon), &dlon));
    nc(nc_def_dim(id, "lat", kNlat, &dlat));
    nc(nc_def_var(id, "lon", NC_FLOAT, 1, crossed_axes ? &dlat : &dlon, &vlon));
    nc(nc_def_var(id, "lat", NC_FLOAT, 1, crossed_axes ? &dlon : &dlat, &vlat));
    const int dims[2] = {swapped ? dlon : dlat, swapped ? dlat : dlon};
    nc(nc_def_var(id, "dst", dst_type, 2, dims, &vdst));
    // Attribute values unlike the axes: the longitudes are taken from the axis.
    put_limits(id, -999.0f, 999.0f, axis_lat(kNlat), axis_lat(1));
    nc(nc_enddef(id));
    std::vector<float> lons, lats;
    for (int i = 1; i <= nlon; ++i) lons.push_back(axis_lon(i));
    for (int j = 1; j <= kNlat; ++j) lats.push_back(axis_lat(j));
    std::vector<signed char> dst;
    for (int j = 1; j <= kNlat; ++j)
        for (int i = 1; i <= nlon; ++i) dst.push_back(cell(i, j));
    nc(nc_put_var_float(id, vlon, crossed_axes ? lats.data() : lons.data()));
    nc(nc_put_var_float(id, vlat, crossed_axes ? lons.data() : lats.data()));
    if (dst_type != NC_CHAR) nc(nc_put_var_schar(id, vdst, dst.data()));
    nc(nc_close(id));
}

std::vector<std::uint8_t> file_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class LandMask : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        data_ = dir_.string() + "/";
        write_mask(dir_ / std::string(kGlobalMaskFile));
        // 6 x 4 pixels; latitudes and longitudes away from cell borders, with 180 itself,
        // a pixel beyond the grid's south and an unnavigated one.
        img.Npts.elem = 6;
        img.Npts.line = 4;
        img.Lat.allocate(6, 4);
        img.Lon.allocate(6, 4);
        for (int l = 1; l <= 4; ++l)
            for (int e = 1; e <= 6; ++e) {
                img.Lat(e, l) = 57.0f - 13.3f * static_cast<float>(l) - 1.7f * static_cast<float>(e);
                img.Lon(e, l) = -176.0f + 63.1f * static_cast<float>(e) + 2.2f * static_cast<float>(l);
            }
        img.Lon(2, 2) = 180.0f;
        img.Lat(3, 4) = -75.0f;
        img.Lat(4, 1) = -999.0f;
        img.Lon(4, 1) = 999.0f;
    }
    void TearDown() override
    {
        deallocate_landmask(grid);
        hesk_test::DirLogTest::TearDown();
    }
    void expect_reference_mask()
    {
        for (int l = 1; l <= 4; ++l)
            for (int e = 1; e <= 6; ++e)
                EXPECT_EQ(img.LandSeaMask(e, l), reference(img.Lon(e, l), img.Lat(e, l))) << e << "," << l;
    }
    // The cache file as this test expects it for the image.
    std::vector<std::uint8_t> expected_cache() const
    {
        std::vector<std::uint8_t> b(16);
        const std::int32_t ne = 6, nl = 4;
        const float lon = img.Lon(3, 2), lat = img.Lat(3, 2);
        std::memcpy(&b[0], &ne, 4);
        std::memcpy(&b[4], &nl, 4);
        std::memcpy(&b[8], &lon, 4);
        std::memcpy(&b[12], &lat, 4);
        for (int l = 1; l <= 4; ++l)
            for (int e = 1; e <= 6; ++e) b.push_back(static_cast<std::uint8_t>(reference(img.Lon(e, l), img.Lat(e, l))));
        return b;
    }
    std::string data_;
    ImageData img;
    LandSeaMaskGrid grid;
};

TEST_F(LandMask, ImageMaskIsTheNearestCellAndIsCached)
{
    load_landsea_mask(img, grid, data_, "cache.dat");
    expect_reference_mask();
    EXPECT_EQ(img.LandSeaMask(2, 2), cell(1, nearest(img.Lat(2, 2), kNlat, axis_lat)));  // 180 is -180
    EXPECT_EQ(img.LandSeaMask(3, 4), 0);
    EXPECT_EQ(img.LandSeaMask(4, 1), 0);
    // The pixel south of the grid is counted; the unnavigated one has no position.
    EXPECT_NE(log().find("\n   Pixels beyond the land mask's latitudes or longitudes, made land =  1\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(file_bytes(dir_ / "cache.dat"), expected_cache());
    EXPECT_NE(log().find(" WARNING  :  Land/Sea Mask File does not exist" + data_ + "cache.dat"), std::string::npos)
        << log();
    EXPECT_NE(log().find("    Land / Sea Mask Loaded"), std::string::npos);
    EXPECT_TRUE(grid.landmask_read_in);
}

TEST_F(LandMask, CacheIsReusedWithinAHundredthOfADegreeElseRebuilt)
{
    const fs::path cache = dir_ / "cache.dat";
    // A cache whose mask is all 1: when it is used, the image mask is all 1.
    const auto planted = [&](float dlon, float dlat, std::int32_t ne, std::size_t cut) {
        std::vector<std::uint8_t> b = expected_cache();
        float lon = img.Lon(3, 2) + dlon, lat = img.Lat(3, 2) + dlat;
        std::memcpy(&b[0], &ne, 4);
        std::memcpy(&b[8], &lon, 4);
        std::memcpy(&b[12], &lat, 4);
        std::fill(b.begin() + 16, b.end(), 1);
        b.resize(b.size() - cut);
        std::ofstream(cache, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    };
    struct Case {
        const char* name;
        float dlon, dlat;
        std::int32_t ne;
        std::size_t cut;
        bool reused;
    };
    for (const Case& c : {Case{"shifted 0.005", 0.005f, -0.005f, 6, 0, true}, Case{"lon shifted 0.02", 0.02f, 0, 6, 0, false},
                          Case{"lat shifted 0.02", 0, 0.02f, 6, 0, false}, Case{"resized", 0, 0, 5, 0, false},
                          Case{"short", 0, 0, 6, 1, false}}) {
        SCOPED_TRACE(c.name);
        planted(c.dlon, c.dlat, c.ne, c.cut);
        deallocate_landmask(grid);
        clear_log();
        load_landsea_mask(img, grid, data_, "cache.dat");
        if (c.reused) {
            for (int l = 1; l <= 4; ++l)
                for (int e = 1; e <= 6; ++e) EXPECT_EQ(img.LandSeaMask(e, l), 1);
            EXPECT_EQ(log().find("Reading HR land mask"), std::string::npos);
            EXPECT_EQ(log().find("beyond the land mask"), std::string::npos);
        } else {
            expect_reference_mask();
            EXPECT_EQ(file_bytes(cache), expected_cache());
            EXPECT_NE(log().find(" WARNING  : "), std::string::npos) << log();
        }
    }
}

// The data folder may be one that others write: a cache is taken only from the run's
// user, root or the owner of the folder its name stands in (wherever a link leads), and a
// link of another user in a sticky folder every user may write is not followed (to a
// cache of the run's user elsewhere, say); else the mask is made again from the netCDF
// mask, a warning names the file and its owner, and the run's own cache takes its place
// (a link's target unchanged). Where the data folder itself is named through another
// user's link that the link rule refuses (in a group's folder, to a folder that user may
// not write), the cache there is neither read nor written. Each row plants a cache with
// the image's header and its mask inverted in a folder of the row's owner and mode, or
// a link to such a cache of the target's owner (as root: only root may give files to
// another user).
TEST_F(LandMask, CacheOfAnotherUserIsNotReadButMadeAgain)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root only";
    constexpr uid_t kUserA = 4321, kUserB = 4322;
    const fs::path folder = dir_ / "shared";
    const fs::path cache = folder / "cache.dat";
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t cache_owner;  // of the cache, or of the link where link is set
        bool taken;
        bool link = false;  // the cache's name is a link to a cache in another folder
        uid_t target_owner = 0;     // of that cache and its folder
        bool through_link = false;  // the data folder named through via/dl, the cache owner's link
    };
    const std::vector<Case> cases = {
        {"TheRunsOwn", 01777, 0, 0, true},
        {"TheFolderOwners", 0755, kUserA, kUserA, true},
        {"AnotherUsersInASharedFolder", 01777, 0, kUserA, false},
        {"AnotherUsersInAThirdUsersFolder", 01777, kUserB, kUserA, false},
        {"AnotherUsersInAGroupFolder", 0775, 0, kUserA, false},
        {"AnotherUsersLinkInASharedFolder", 01777, 0, kUserA, false, true},
        {"TheRunsOwnLink", 01777, kUserA, 0, true, true},
        {"AnotherMembersLinkToTheirOwnCacheInAGroupFolder", 02775, 0, kUserA, false, true, kUserA},
        {"DataFolderThroughAnotherMembersLink", 0755, 0, kUserA, false, false, 0, true},
    };
    // via: a group's folder (2775) of root's, holding the link dl to the data folder.
    const fs::path via = dir_ / "via";
    fs::create_directory(via);
    ASSERT_EQ(::chmod(via.c_str(), 02775), 0);
    fs::create_symlink(folder, via / "dl");
    ASSERT_EQ(::lchown((via / "dl").c_str(), kUserA, static_cast<gid_t>(-1)), 0);
    const fs::path elsewhere = dir_ / "elsewhere" / "cache.dat";
    fs::create_directories(elsewhere.parent_path());
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // a member reaches its own folder elsewhere/
    std::vector<std::uint8_t> inverted = expected_cache();
    for (std::size_t i = 16; i < inverted.size(); ++i) inverted[i] = inverted[i] == 0 ? 1 : 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directory(folder);
        write_mask(folder / std::string(kGlobalMaskFile));
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::lchown(folder.c_str(), c.folder_owner, static_cast<gid_t>(-1)), 0);
        std::ofstream(c.link ? elsewhere : cache, std::ios::binary)
            .write(reinterpret_cast<const char*>(inverted.data()), static_cast<long>(inverted.size()));
        if (c.link) fs::create_symlink(elsewhere, cache);
        ASSERT_EQ(::lchown(cache.c_str(), c.cache_owner, static_cast<gid_t>(-1)), 0);
        if (c.link) {
            ASSERT_EQ(::lchown(elsewhere.c_str(), c.target_owner, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::lchown(elsewhere.parent_path().c_str(), c.target_owner, static_cast<gid_t>(-1)), 0);
        }
        deallocate_landmask(grid);
        clear_log();
        const fs::path data = c.through_link ? via / "dl" : folder;
        load_landsea_mask(img, grid, data.string() + "/", "cache.dat");
        struct stat st {};
        ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
        if (c.taken) {
            for (int l = 1; l <= 4; ++l)
                for (int e = 1; e <= 6; ++e)
                    EXPECT_EQ(img.LandSeaMask(e, l), inverted[16 + static_cast<std::size_t>((l - 1) * 6 + e - 1)]);
            EXPECT_EQ(log().find("WARNING"), std::string::npos) << log();
            EXPECT_EQ(st.st_uid, c.cache_owner);
            continue;
        }
        expect_reference_mask();
        const std::string said = " WARNING  : land/sea mask file " + (data / "cache.dat").string() + " not read: ";
        const std::size_t at = log().find(said);
        ASSERT_NE(at, std::string::npos) << log();
        const std::string why = log().substr(at + said.size(), log().find('\n', at) - at - said.size());
        const bool link_refused = c.through_link || (c.link && c.target_owner == 0);
        EXPECT_NE(why.find(c.through_link ? "the link " + (via / "dl").string() + " is not followed"
                           : link_refused ? "the link " + cache.string() + " is not followed"
                           : c.link       ? "it belongs to uid 4321"
                                          : "uid 4321"),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find("uid 4321"), std::string::npos) << why;
        if (c.through_link) {
            EXPECT_EQ(log().find("Writing to new landmask file"), std::string::npos) << log();
            EXPECT_EQ(file_bytes(cache), inverted);
            EXPECT_EQ(st.st_uid, c.cache_owner);
            EXPECT_EQ(hesk_test::count_entries(folder), 2u);  // the global mask and the cache, nothing more
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(file_bytes(cache), expected_cache());
        EXPECT_EQ(st.st_uid, 0u);
        if (c.link) {
            EXPECT_EQ(file_bytes(elsewhere), inverted);
        }
    }
}

TEST_F(LandMask, BlankCacheNameMakesAllSea)
{
    load_landsea_mask(img, grid, data_, "   ");
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 6; ++e) EXPECT_EQ(img.LandSeaMask(e, l), 1);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(grid.landmask_read_in);
}

// The rename hook of CacheThatCannotBeWrittenIsAWarning: the cache's temporary, checked,
// put aside (as put_aside) and its name taken by a link to the user's notes just before
// the rename, as another process watching the folder could.
void link_at_rename(int folder, const char* temp, const char*)
{
    if (::renameat(folder, temp, folder, "put_aside") != 0 || ::symlinkat("notes", folder, temp) != 0) std::abort();
}

// A cache that cannot be written, or whose name something else takes as it is renamed, is
// a warning naming it and why: the mask built is used, and the link is left as it is.
TEST_F(LandMask, CacheThatCannotBeWrittenIsAWarning)
{
    struct Case {
        const char* cache;
        hesk::bin::RenameHook hook;
        const char* why;
    } cases[] = {
        {"no_such_dir/cache.dat", nullptr, ": Cannot open the folder "},
        {"cache.dat", link_at_rename,
         " was taken by something else as it was renamed: a symbolic link stands there, not the file written"},
    };
    hesk_test::write_text(dir_ / "notes", "the user's own notes\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        clear_log();
        hesk::bin::set_rename_hook(c.hook);
        load_landsea_mask(img, grid, data_, c.cache);
        hesk::bin::set_rename_hook(nullptr);
        expect_reference_mask();
        const std::string path = data_ + c.cache;
        EXPECT_NE(log().find("Unable to write the land/sea mask file " + path + ": "), std::string::npos) << log();
        EXPECT_NE(log().find(c.why), std::string::npos) << log();
        EXPECT_EQ(hesk_test::read_text(dir_ / "notes"), "the user's own notes\n");
        if (c.hook != nullptr) {
            EXPECT_EQ(fs::read_symlink(path), "notes");
            EXPECT_EQ(fs::file_size(dir_ / "put_aside"), expected_cache().size());
        }
    }
}

TEST_F(LandMask, PointLookUpOverTheGridAndItsSlices)
{
    ImageData none;
    read_in_total_landmask(none, grid, data_, "", false);
    EXPECT_FALSE(none.LandSeaMask.allocated());
    struct Point {
        float lon, lat;
    };
    // The axis spans the globe: from 170 to 180 the nearer of the last column and the
    // first, the first on the tie at 175 (the columns are told apart by EveryColumn).
    const std::vector<Point> inside = {{-176.0f, 55.0f}, {3.9f, 31.0f}, {96.0f, -12.0f}, {180.0f, 0.0f},
                                       {174.9f, -60.0f}, {-180.0f, 60.0f}, {250.0f, 9.0f}, {175.1f, 0.0f},
                                       {175.0f, 20.0f}, {-175.1f, -20.0f}};
    for (const Point& p : inside) EXPECT_EQ(hr_landmask(grid, p.lon, p.lat, 1), reference(p.lon, p.lat)) << p.lon << "," << p.lat;
    // Beyond the grid: 0, or -1 when asked.
    for (const Point& p : std::vector<Point>{{0.0f, 61.0f}, {0.0f, -61.0f}, {NAN, 0.0f}, {0.0f, NAN}}) {
        EXPECT_EQ(hr_landmask(grid, p.lon, p.lat), 0);
        EXPECT_EQ(hr_landmask(grid, p.lon, p.lat, 1), -1);
        EXPECT_EQ(hr_landmask(grid, p.lon, p.lat, 0), 0);
    }

    // Eight slices (4 longitudes each, the last 8): every longitude of the grid, and every
    // point up to half a step beyond a slice's last one, lies in exactly one slice.
    std::vector<int> hits(kNlon + 1, 0);
    for (int part = 1; part <= 8; ++part) {
        read_in_half_landmask(grid, data_, part, 8);
        EXPECT_EQ(grid.nlons, part == 8 ? 8 : 4);
        for (int i = 1; i <= kNlon; ++i) {
            for (float off : {0.0f, 4.9f}) {
                const float lat = axis_lat(3) - 2.0f;
                const int v = hr_landmask(grid, axis_lon(i) + off, lat, 1);
                if (v == -1) continue;
                if (off == 0.0f) ++hits[static_cast<std::size_t>(i)];
                EXPECT_EQ(v, reference(axis_lon(i) + off, lat)) << part << " " << i;
            }
        }
    }
    for (int i = 1; i <= kNlon; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << i;

    deallocate_landmask(grid);
    clear_log();
    EXPECT_EQ(hesk_test::stop_status([&] { hr_landmask(grid, 0.0f, 0.0f); }), 1);
    EXPECT_NE(log().find(" CRITICAL : Landmask not read in"), std::string::npos) << log();
}

TEST_F(LandMask, UnusableMaskFilesAreRefusedNamingTheFile)
{
    const std::string path = (dir_ / std::string(kGlobalMaskFile)).string();
    const auto refused = [&](const std::string& text) {
        clear_log();
        deallocate_landmask(grid);
        EXPECT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(img, grid, data_, ""); }), 1);
        EXPECT_NE(log().find(text), std::string::npos) << log();
    };
    write_mask(path, 1);
    refused("Land mask needs at least 2 latitudes and 2 longitudes: " + path);
    write_mask(path, kNlon, true);
    refused("Land mask variable dst is not (lon, lat): " + path);
    // Axis variables along the other dimension: the latitudes would have been read whole
    // into an array of the latitude count, past its end.
    write_mask(path, kNlon, false, true);
    refused("Land mask variable lat is not (lat): " + path);
    // An extent attribute of more values than one: the library would write them all over
    // the record.
    write_mask(path);
    {
        int id = -1;
        nc(nc_open(path.c_str(), NC_WRITE, &id));
        nc(nc_redef(id));
        const float three[3] = {60.0f, 1.0f, 2.0f};
        nc(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 3, three));
        nc(nc_close(id));
    }
    refused("Error getting northernmost latitude: northernmost_latitude of " + path + " holds 3 values, not one");
    // Latitude limits that place no grid: every image pixel would be land, and every
    // point looked up outside the grid. A limit may lie a tenth of the latitude axis's
    // cell (20) beyond a pole, as the axis may.
    const std::string not_latitude = ", not a latitude from -90 to 90 within a tenth of the latitude axis's cell (2)";
    const struct {
        float south, north;
        std::string text;
    } limits[] = {
        {NAN, 60.0f, "Land mask attribute southernmost_latitude of " + path + " is nan" + not_latitude},
        {-60.0f, NAN, "Land mask attribute northernmost_latitude of " + path + " is nan" + not_latitude},
        {-60.0f, 92.5f, "Land mask attribute northernmost_latitude of " + path + " is 92.5" + not_latitude},
        {-INFINITY, 60.0f, "Land mask attribute southernmost_latitude of " + path + " is -inf" + not_latitude},
        {60.0f, -60.0f,
         "Land mask attributes of " + path + ": southernmost_latitude 60 is not below northernmost_latitude -60"},
        {20.0f, 20.0f,
         "Land mask attributes of " + path + ": southernmost_latitude 20 is not below northernmost_latitude 20"},
    };
    for (const auto& l : limits) {
        write_mask(path);
        int id = -1;
        nc(nc_open(path.c_str(), NC_WRITE, &id));
        nc(nc_redef(id));
        nc(nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &l.south));
        nc(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &l.north));
        nc(nc_close(id));
        refused(" CRITICAL : " + l.text);
    }
    // The library's failures name the file and the library's reason (its text for the
    // status, taken here from the library itself).
    write_mask(path, kNlon, false, false, NC_CHAR);
    refused(" CRITICAL : Error getting landsea mask: " + path + ": " + nc_strerror(NC_ECHAR));
    fs::remove(path);
    refused("ERROR: File " + path + " not found");
    std::ofstream(path) << "not netCDF";
    int not_nc = -1;
    const int open_status = nc_open(path.c_str(), NC_NOWRITE, &not_nc);
    ASSERT_NE(open_status, NC_NOERR);
    refused(" CRITICAL : Error opening NETCDF landmask file: " + path + ": " + nc_strerror(open_status));
    // A classic header whose variable count the file cannot hold.
    hesk_test::write_values<unsigned char>(path, {'C', 'D', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 1, 0});
    refused("Error opening NETCDF landmask file: netCDF header of " + path +
            ": the variable count 256 needs more than the 0 bytes that follow");
}

// The latitude limits against the ends of the latitude axis (60 to -60 by 20): each
// within one step of its end loads (the outer cell edges lie half a step beyond), one
// further off is refused naming both limits, both ends and the step.
TEST_F(LandMask, LatitudeLimitsWithinAStepOfTheAxisEnds)
{
    const std::string path = (dir_ / std::string(kGlobalMaskFile)).string();
    const struct {
        float south, north;
        bool loads;
    } cases[] = {
        {-60.0f, 60.0f, true},  {-70.0f, 60.0f, true},  {-70.0f, 70.0f, true},  {-40.0f, 80.0f, true},
        {-90.0f, 90.0f, false}, {-39.0f, 60.0f, false}, {-60.0f, 81.0f, false}, {20.0f, 60.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.south) + " " + std::to_string(c.north));
        write_mask(path);
        int id = -1;
        nc(nc_open(path.c_str(), NC_WRITE, &id));
        nc(nc_redef(id));
        nc(nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &c.south));
        nc(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &c.north));
        nc(nc_close(id));
        clear_log();
        deallocate_landmask(grid);
        const int status = hesk_test::stop_status([&] { read_in_netcdf_landmask(path, grid); });
        if (c.loads) {
            EXPECT_EQ(status, -999) << log();
            EXPECT_EQ(grid.southernmost_latitude, c.south);
            continue;
        }
        EXPECT_EQ(status, 1);
        char limits[96];
        std::snprintf(limits, sizeof limits, "southernmost_latitude %g and northernmost_latitude %g", c.south, c.north);
        EXPECT_NE(log().find(" CRITICAL : Land mask attributes of " + path + ": " + limits +
                             " are not within one step (20) of the latitude axis's ends -60 and 60"),
                  std::string::npos)
            << log();
    }
}

// A mask file's definition as both grids below begin it: dimensions lon and lat, the
// axes and dst (a byte, latitude first), in the library's format Mode.
struct MaskFile {
    int id = -1, vlon = -1, vlat = -1, vdst = -1;
};
MaskFile define_mask(const fs::path& path, int mode, std::size_t nlon, std::size_t nlat)
{
    MaskFile f;
    int dlon = -1, dlat = -1;
    nc(nc_create(path.c_str(), NC_CLOBBER | mode, &f.id));
    nc(nc_def_dim(f.id, "lon", nlon, &dlon));
    nc(nc_def_dim(f.id, "lat", nlat, &dlat));
    nc(nc_def_var(f.id, "lon", NC_FLOAT, 1, &dlon, &f.vlon));
    nc(nc_def_var(f.id, "lat", NC_FLOAT, 1, &dlat, &f.vlat));
    const int dims[2] = {dlat, dlon};
    nc(nc_def_var(f.id, "dst", NC_BYTE, 2, dims, &f.vdst));
    return f;
}

// The test grid of write_mask (its axes, its cells, its latitude limits) in the
// library's format Mode, the latitudes written from south to north when south_first and
// the longitudes from east to west when east_first, the mask's rows and columns in the
// same order, so every place keeps its cell; then each edit puts a value in place of
// one axis value (index counted from 0 in the file's order).
struct AxisEdit {
    const char* axis;
    std::size_t index;
    float value;
};
void write_ordered_mask(const fs::path& path, int mode, bool south_first, bool east_first,
                        const std::vector<AxisEdit>& edits)
{
    const auto [id, vlon, vlat, vdst] = define_mask(path, mode, kNlon, kNlat);
    put_limits(id, -999.0f, 999.0f, axis_lat(kNlat), axis_lat(1));
    nc(nc_enddef(id));
    const auto lon_at = [&](int c) { return east_first ? kNlon - c : c + 1; };  // file column to grid index
    const auto lat_at = [&](int r) { return south_first ? kNlat - r : r + 1; };
    std::vector<float> lons, lats;
    for (int c = 0; c < kNlon; ++c) lons.push_back(axis_lon(lon_at(c)));
    for (int r = 0; r < kNlat; ++r) lats.push_back(axis_lat(lat_at(r)));
    std::vector<signed char> dst;
    for (int r = 0; r < kNlat; ++r)
        for (int c = 0; c < kNlon; ++c) dst.push_back(cell(lon_at(c), lat_at(r)));
    for (const AxisEdit& e : edits) (std::string(e.axis) == "lat" ? lats : lons).at(e.index) = e.value;
    nc(nc_put_var_float(id, vlon, lons.data()));
    nc(nc_put_var_float(id, vlat, lats.data()));
    nc(nc_put_var_schar(id, vdst, dst.data()));
    nc(nc_close(id));
}

// The look-ups place value k of an axis of n values at first + (k - 1) x step, step =
// (last - first) / (n - 1). An axis holding a value that is not a finite number or lies
// outside latitudes (-90 to 90) or longitudes (-180 to 180), then one that repeats the
// value before it, steps against the direction from the first value to the last, or lies
// more than a tenth of a cell from its place, is refused naming the file, the axis and
// the first such value by its place and value, in both formats and whether the whole
// grid or a slice is read (a slice judges the whole longitude axis), before the latitude
// limits are held against the axis. A sound axis loads either way round, as does one
// whose values lie off their places by up to a tenth of a cell, and both look-ups then
// give each place its own cell.
TEST_F(LandMask, AxesTheLookUpsCannotPlaceCellsAlongAreRefused)
{
    const std::string path = (dir_ / std::string(kGlobalMaskFile)).string();
    const std::string lat = "Land mask latitude axis lat of " + path + ": ";
    const std::string lon = "Land mask longitude axis lon of " + path + ": ";
    const std::string one_way = ": an axis runs strictly one way";
    const std::string off_place = ": every value must lie within a tenth of a cell of its place";
    const std::string lat_ends = " (step -20 from the axis's ends 60 and -60)";
    const std::string lon_ends = " (step 10 from the axis's ends -180 and 170)";
    constexpr int kNc4 = NC_NETCDF4;
    struct Case {
        const char* what;
        int mode;
        bool south_first, east_first;
        std::vector<AxisEdit> edits;
        int part;             // of eight slices; 0 the whole grid, -1 each slice in turn
        std::string message;  // empty: loads
    };
    const std::vector<Case> cases = {
        {"classic, sound", 0, false, false, {}, 0, ""},
        {"netCDF-4, sound", kNc4, false, false, {}, 0, ""},
        {"classic, south to north and east to west", 0, true, true, {}, 0, ""},
        {"netCDF-4, south to north and east to west, in slices", kNc4, true, true, {}, -1, ""},
        // Off its place (0 for latitude 4, 20 for longitude 21) by less than a tenth of a
        // cell: the look-ups take no step from it.
        {"a latitude 0.005 of a cell off its place", 0, false, false, {{"lat", 3, -0.1f}}, 0, ""},
        {"a latitude 0.095 of a cell off its place", 0, false, false, {{"lat", 3, 1.9f}}, 0, ""},
        {"netCDF-4, a longitude step 2.5 % long, in slices", kNc4, false, false, {{"lon", 20, 20.25f}}, -1, ""},
        // More than a tenth of a cell off.
        {"a latitude 0.105 of a cell off its place", 0, false, false, {{"lat", 3, 2.1f}}, 0,
         lat + "value 4 of 7 is 2.1, 0.105 of a cell from its place 0" + lat_ends + off_place},
        {"an uneven latitude", 0, false, false, {{"lat", 3, 5.0f}}, 0,
         lat + "value 4 of 7 is 5, 0.250 of a cell from its place 0" + lat_ends + off_place},
        {"a first latitude step unlike the rest", 0, false, false, {{"lat", 1, 45.0f}}, 0,
         lat + "value 2 of 7 is 45, 0.250 of a cell from its place 40" + lat_ends + off_place},
        {"netCDF-4, a longitude 0.15 of a cell off its place", kNc4, false, false, {{"lon", 20, 21.5f}}, 0,
         lon + "value 21 of 36 is 21.5, 0.150 of a cell from its place 20" + lon_ends + off_place},
        {"the same file read in slice 1 of 8, which does not hold value 21", kNc4, false, false,
         {{"lon", 20, 21.5f}}, 1,
         lon + "value 21 of 36 is 21.5, 0.150 of a cell from its place 20" + lon_ends + off_place},
        // The last latitude 25 beyond its limit moves every place (the step is -145 / 6):
        // the axis's rule speaks, not the limits', at the first value off its place.
        {"the last latitude off and beyond the limit", 0, false, false, {{"lat", 6, -85.0f}}, 0,
         lat + "value 2 of 7 is 40, 0.172 of a cell from its place 35.833332 (step -24.166666 from the axis's "
               "ends 60 and -85)" + off_place},
        // Not finite.
        {"netCDF-4, a latitude not a number", kNc4, false, false, {{"lat", 4, NAN}}, 0,
         lat + "value 5 of 7 is nan, not a finite number"},
        {"the first latitude not a number", 0, false, false, {{"lat", 0, NAN}}, 0,
         lat + "value 1 of 7 is nan, not a finite number"},
        {"the second latitude not a number", 0, false, false, {{"lat", 1, NAN}}, 0,
         lat + "value 2 of 7 is nan, not a finite number"},
        {"the last longitude infinite", 0, false, false, {{"lon", 35, INFINITY}}, 0,
         lon + "value 36 of 36 is inf, not a finite number"},
        // Not one way.
        {"a latitude back north", 0, false, false, {{"lat", 4, 20.0f}}, 0,
         lat + "value 5 of 7 is 20, a step of 20 from value 4 against the axis's direction from 60 to -60" + one_way},
        {"south to north, a latitude back south", kNc4, true, false, {{"lat", 4, -20.0f}}, 0,
         lat + "value 5 of 7 is -20, a step of -20 from value 4 against the axis's direction from -60 to 60" +
             one_way},
        {"the third longitude back west", 0, false, false, {{"lon", 2, -180.0f}}, 0,
         lon + "value 3 of 36 is -180, a step of -10 from value 2 against the axis's direction from -180 to 170" +
             one_way},
        {"the second longitude the first again", 0, false, false, {{"lon", 1, -180.0f}}, 0,
         lon + "value 2 of 36 is -180, the same as value 1" + one_way},
        {"a longitude repeated", kNc4, false, false, {{"lon", 10, -90.0f}}, 0,
         lon + "value 11 of 36 is -90, the same as value 10" + one_way},
        {"the last longitude the first again", 0, false, false, {{"lon", 35, -180.0f}}, 0,
         lon + "value 36 of 36 is -180, the same as value 1" + one_way},
        // Out of range by more than a tenth of a cell, the cell from the axis's ends:
        // (-60 - 95) / 6, (170 + 182) / 35 and (183 + 180) / 35 (written out to the
        // single-precision digits a message gives).
        {"a latitude beyond the pole", 0, false, false, {{"lat", 0, 95.0f}}, 0,
         lat + "value 1 of 7 is 95, not a latitude from -90 to 90 within a tenth of a cell (2.5833333)"},
        {"heap contents as latitudes", 0, false, false, {{"lat", 0, -5.2e14f}, {"lat", 1, 9.6e34f}}, 0,
         lat + "value 1 of 7 is -5.2e+14, not a latitude from -90 to 90 within a tenth of a cell (8.666667e+12)"},
        {"a longitude west of -180", 0, false, false, {{"lon", 0, -182.0f}}, 0,
         lon + "value 1 of 36 is -182, not a longitude from -180 to 180 within a tenth of a cell (1.0057143)"},
        // Pixel longitudes are looked up from -180 to 180: an axis of 0 to 360 would place
        // every pixel west of Greenwich in its first column.
        {"a longitude east of 180", kNc4, false, false, {{"lon", 35, 183.0f}}, 0,
         lon + "value 36 of 36 is 183, not a longitude from -180 to 180 within a tenth of a cell (1.0371429)"},
    };
    // Points within the cells (a third of a step off their centres), each the cell's own
    // by the nearest-cell search of reference.
    std::vector<std::pair<float, float>> points;
    for (int i = 1; i <= kNlon; ++i)
        for (int j = 1; j <= kNlat; ++j) points.emplace_back(axis_lon(i) + 3.3f, axis_lat(j) + (j < 4 ? -7.1f : 7.1f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_ordered_mask(path, c.mode, c.south_first, c.east_first, c.edits);
        clear_log();
        deallocate_landmask(grid);
        if (!c.message.empty()) {
            EXPECT_EQ(hesk_test::stop_status([&] {
                          if (c.part == 0) read_in_total_landmask(img, grid, data_, "");
                          else read_in_half_landmask(grid, data_, c.part, 8);
                      }),
                      1);
            EXPECT_NE(log().find(" CRITICAL : " + c.message + "\n"), std::string::npos) << log();
            continue;
        }
        if (c.part == 0) {
            ASSERT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(img, grid, data_, ""); }), -999) << log();
            expect_reference_mask();
            for (const auto& [x, y] : points) EXPECT_EQ(hr_landmask(grid, x, y, 1), reference(x, y)) << x << "," << y;
            continue;
        }
        // Each point in exactly one slice, with its own cell.
        std::vector<int> hits(points.size(), 0);
        for (int part = 1; part <= 8; ++part) {
            ASSERT_EQ(hesk_test::stop_status([&] { read_in_half_landmask(grid, data_, part, 8); }), -999) << log();
            for (std::size_t k = 0; k < points.size(); ++k) {
                const auto [x, y] = points[k];
                const int v = hr_landmask(grid, x, y, 1);
                if (v == -1) continue;
                ++hits[k];
                EXPECT_EQ(v, reference(x, y)) << part << ": " << x << "," << y;
            }
        }
        for (std::size_t k = 0; k < points.size(); ++k) EXPECT_EQ(hits[k], 1) << points[k].first;
    }
}

// The sample's mask (the scene maker's, 3600 x 1800 points of 0.1 degree, latitudes
// north to south), classic and copied to netCDF-4 by the netCDF tools, keeps the axis
// rules whether read whole or in the auxiliary loader's eight slices: its float values,
// computed in single precision by the scene maker, lie within 0.00025 of a cell of their
// places (by numpy, apart from the reader), far inside the tenth allowed.
TEST_F(LandMask, SampleMaskKeepsTheAxisRules)
{
    sample_job::make_scene(dir_, 8);
    const fs::path data = dir_ / "data";
    const std::string mask = (data / std::string(kGlobalMaskFile)).string();
    for (const bool nc4 : {false, true}) {
        SCOPED_TRACE(nc4 ? "netCDF-4" : "classic");
        if (nc4) {
            const auto copied = sample_job::shell("nccopy -k nc4 '" + mask + "' '" + mask + "4'");
            ASSERT_EQ(copied.status, 0) << copied.out;
            fs::rename(mask + "4", mask);
        }
        deallocate_landmask(grid);
        ASSERT_EQ(hesk_test::stop_status([&] { read_in_netcdf_landmask(mask, grid); }), -999) << log();
        EXPECT_EQ(grid.nlons, 3600);
        EXPECT_EQ(grid.nlats, 1800);
        for (int part = 1; part <= 8; ++part)
            ASSERT_EQ(hesk_test::stop_status([&] { read_in_half_landmask(grid, data.string() + "/", part, 8); }), -999)
                << part << log();
    }
}

// The whole globe's limits as the mask's global attributes.
void put_global_limits(int id) { put_limits(id, -180.0f, 180.0f, -90.0f, 90.0f); }

// A mask (36 x 18 cells of 10 degrees) whose cell (i, j), 0-based from the west and the
// north, holds value(i, j), or nothing when that is kUnwritten; chunked chunk_lat x
// chunk_lon in netCDF-4 (0: the library's choice), stored without fill when no_fill,
// with a _FillValue own_fill unless that is kUnwritten.
constexpr int kUnwritten = 1000;
constexpr int kPartLon = 36, kPartLat = 18;
void write_part_mask(const fs::path& path, int mode, std::size_t chunk_lat, std::size_t chunk_lon, bool no_fill,
                     int own_fill, const std::function<int(int, int)>& value)
{
    const auto [id, vlon, vlat, vdst] = define_mask(path, mode, kPartLon, kPartLat);
    if (chunk_lat > 0) {
        const std::size_t chunk[2] = {chunk_lat, chunk_lon};
        nc(nc_def_var_chunking(id, vdst, NC_CHUNKED, chunk));
    }
    if (no_fill) nc(nc_def_var_fill(id, vdst, NC_NOFILL, nullptr));
    if (own_fill != kUnwritten) {
        const signed char f = static_cast<signed char>(own_fill);
        nc(nc_put_att_schar(id, vdst, "_FillValue", NC_BYTE, 1, &f));
    }
    put_global_limits(id);
    nc(nc_enddef(id));
    std::vector<float> lons, lats;
    for (int i = 0; i < kPartLon; ++i) lons.push_back(-175.0f + 10.0f * static_cast<float>(i));
    for (int j = 0; j < kPartLat; ++j) lats.push_back(85.0f - 10.0f * static_cast<float>(j));
    nc(nc_put_var_float(id, vlon, lons.data()));
    nc(nc_put_var_float(id, vlat, lats.data()));
    // Each run of written cells along a row in one write.
    for (int j = 0; j < kPartLat; ++j)
        for (int i = 0; i < kPartLon;) {
            if (value(i, j) == kUnwritten) {
                ++i;
                continue;
            }
            std::vector<signed char> run;
            const int first = i;
            for (; i < kPartLon && value(i, j) != kUnwritten; ++i) run.push_back(static_cast<signed char>(value(i, j)));
            const std::size_t start[2] = {static_cast<std::size_t>(j), static_cast<std::size_t>(first)};
            const std::size_t count[2] = {1, run.size()};
            nc(nc_put_vara_schar(id, vdst, start, count, run.data()));
        }
    nc(nc_close(id));
}

// A mask of bytes without a _FillValue written in part, as a writer stopped part way
// leaves it: a whole chunk or a whole latitude row of the byte's default fill (-127) was
// never written and is refused, naming the file, the variable and how many values read
// lie there; a chunk or row only partly read (a slice of four) is judged whole. The same
// value scattered, or down a whole longitude, is sea. With a _FillValue of its own, any
// value equal to it is refused.
TEST_F(LandMask, MaskWrittenInPartRefusedScatteredFillIsSea)
{
    const std::string path = (dir_ / std::string(kGlobalMaskFile)).string();
    const auto land_sea = [](int i, int j) { return (i + 2 * j) % 3 == 0 ? 0 : 1; };
    const std::string footprint = " values read lie in whole latitude rows or chunks of the fill value -127, never written";
    struct Case {
        const char* what;
        int mode;
        std::size_t chunk_lat, chunk_lon;
        bool no_fill;
        int own_fill;
        std::function<int(int, int)> value;
        int part;             // of four slices; 0 for the whole grid
        std::string message;  // empty: loads
    };
    const auto south_half = [&](int i, int j) { return j >= 9 ? land_sea(i, j) : kUnwritten; };
    const auto no_north_west_chunk = [&](int i, int j) { return j < 9 && i < 18 ? kUnwritten : land_sea(i, j); };
    const auto no_row_4 = [&](int i, int j) { return j == 4 ? kUnwritten : land_sea(i, j); };
    // -127 down longitude 5, and at scattered cells, none filling a row or a chunk.
    const auto scattered = [&](int i, int j) { return i == 5 || (i * 7 + j * 3) % 11 == 0 ? -127 : land_sea(i, j); };
    // -127 over the slice's part (longitudes 0 to 8) of the north-west chunk alone.
    const auto slice_corner = [&](int i, int j) { return j < 9 && i < 9 ? -127 : land_sea(i, j); };
    const std::vector<Case> cases = {
        {"netCDF-4, chunks of 9 x 18, the southern half written", NC_NETCDF4, 9, 18, false, kUnwritten, south_half, 0,
         "324 of 648" + footprint},
        {"netCDF-4 without fill, the southern half written", NC_NETCDF4, 9, 18, true, kUnwritten, south_half, 0,
         "324 of 648" + footprint},
        {"netCDF-4, the north-west chunk never written", NC_NETCDF4, 9, 18, false, kUnwritten, no_north_west_chunk, 0,
         "162 of 648" + footprint},
        {"classic, row 4 never written", 0, 0, 0, false, kUnwritten, no_row_4, 0, "36 of 648" + footprint},
        {"netCDF-4, -127 down a longitude and scattered", NC_NETCDF4, 9, 18, false, kUnwritten, scattered, 0, ""},
        {"classic, -127 down a longitude and scattered", 0, 0, 0, false, kUnwritten, scattered, 0, ""},
        {"netCDF-4, a _FillValue of 5 held once", NC_NETCDF4, 0, 0, false, 5,
         [&](int i, int j) { return i == 7 && j == 3 ? 5 : land_sea(i, j); }, 0,
         "1 of 648 values are the fill value 5, never written"},
        {"slice 1, the north-west chunk never written", NC_NETCDF4, 9, 18, false, kUnwritten, no_north_west_chunk, 1,
         "81 of 162" + footprint},
        {"slice 3, the north-west chunk never written", NC_NETCDF4, 9, 18, false, kUnwritten, no_north_west_chunk, 3, ""},
        {"slice 2, classic, row 4 never written", 0, 0, 0, false, kUnwritten, no_row_4, 2, "9 of 162" + footprint},
        {"slice 1, -127 over its part of a chunk and of rows", NC_NETCDF4, 9, 18, false, kUnwritten, slice_corner, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_part_mask(path, c.mode, c.chunk_lat, c.chunk_lon, c.no_fill, c.own_fill, c.value);
        clear_log();
        deallocate_landmask(grid);
        const int status = hesk_test::stop_status([&] {
            if (c.part == 0) read_in_netcdf_landmask(path, grid);
            else read_in_half_landmask(grid, data_, c.part, 4);
        });
        if (!c.message.empty()) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(log().find(" CRITICAL : Land mask variable dst of " + path + ": " + c.message), std::string::npos)
                << log();
            continue;
        }
        ASSERT_EQ(status, -999) << log();
        // Every cell read as written; -127 is sea.
        const int first = c.part == 0 ? 0 : 9 * (c.part - 1);
        for (int j = 0; j < kPartLat; ++j)
            for (int i = first; i < first + grid.nlons; ++i) {
                const int v = c.value(i, j);
                ASSERT_EQ(grid.lmask(i - first + 1, j + 1), v) << i << "," << j;
                EXPECT_EQ(hr_landmask(grid, -175.0f + 10.0f * static_cast<float>(i), 85.0f - 10.0f * static_cast<float>(j)),
                          v != 0 ? 1 : 0);
            }
    }
}

// A global grid of nlon x nlat points (longitudes from -180 west to east, latitudes at
// the cell centres from north to south, the limits the outer cell edges), every cell
// sea, in the library's format Mode (netCDF-4 compresses the mask); Unwritten names a
// variable left without values ("dst" or "lat"), "all" for a file of the header alone
// as far as the library writes it, or "none". no_fill stores every variable of a
// netCDF-4 file without fill, as a copy made by the netCDF tools is.
void write_global_grid(const fs::path& path, int mode, std::size_t nlon, std::size_t nlat, const std::string& unwritten,
                       bool no_fill = false)
{
    const auto [id, vlon, vlat, vdst] = define_mask(path, mode, nlon, nlat);
    if (mode & NC_NETCDF4) nc(nc_def_var_deflate(id, vdst, 0, 1, 1));
    if (no_fill)
        for (const int v : {vlon, vlat, vdst}) nc(nc_def_var_fill(id, v, NC_NOFILL, nullptr));
    put_global_limits(id);
    int old_fill = 0;
    if (unwritten == "all") nc(nc_set_fill(id, NC_NOFILL, &old_fill));  // no fill values written either
    nc(nc_enddef(id));
    if (unwritten == "all") {
        nc(nc_close(id));
        return;
    }
    std::vector<float> lons(nlon), lats(nlat);
    for (std::size_t i = 0; i < nlon; ++i) lons[i] = -180.0f + 360.0f * static_cast<float>(i) / static_cast<float>(nlon);
    for (std::size_t j = 0; j < nlat; ++j)
        lats[j] = 90.0f - 180.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(nlat);
    nc(nc_put_var_float(id, vlon, lons.data()));
    if (unwritten != "lat") nc(nc_put_var_float(id, vlat, lats.data()));
    if (unwritten != "dst") {
        nc(nc_put_var_schar(id, vdst, std::vector<signed char>(nlon * nlat, 1).data()));
    }
    nc(nc_close(id));
}

// The grid against its bound of 67108864 (2^26) points and against the file, in both
// formats: a classic file must hold the values its header places, and an axis or a mask
// of nothing but fill values was never written. Each refusal names the file and the item,
// well within a second; a grid at the bound loads.
TEST_F(LandMask, GridWithinItsBoundAndValuesWritten)
{
    const std::string path = (dir_ / std::string(kGlobalMaskFile)).string();
    const std::string rows_or_chunks = "whole latitude rows or chunks of the fill value -127, never written";
    struct Case {
        const char* what;
        int mode;
        std::size_t nlon, nlat;
        const char* unwritten;
        std::uintmax_t keep;  // bytes of the file kept (0: all)
        std::string message;  // empty: loads
        bool no_fill = false;
    };
    const Case cases[] = {
        {"classic, the file cut within its grid", 0, 360, 180, "none", 40000,
         "Land mask of " + path + ": the values of variable dst end at byte "},
        {"classic, dst never written", 0, 36, 18, "dst", 0,
         "Land mask variable dst of " + path + ": 648 of 648 values read lie in " + rows_or_chunks},
        {"netCDF-4, dst never written", NC_NETCDF4, 36, 18, "dst", 0,
         "Land mask variable dst of " + path + ": 648 of 648 values read lie in " + rows_or_chunks},
        {"netCDF-4, lat never written", NC_NETCDF4, 36, 18, "lat", 0,
         "Land mask variable lat of " + path + ": every value is the fill value, none was written"},
        {"netCDF-4, 40000 x 20000 never written", NC_NETCDF4, 40000, 20000, "all", 0,
         "Land mask of " + path + " states 40000 x 20000 points, more than 67108864"},
        {"classic, one latitude past the bound", 0, 8192, 8193, "all", 2000,
         "Land mask of " + path + " states 8192 x 8193 points, more than 67108864"},
        {"netCDF-4 at the bound", NC_NETCDF4, 8192, 8192, "none", 0, ""},
        // Stored without fill, nothing stands where nothing was written: the values are
        // read as the fill all the same.
        {"netCDF-4 without fill, dst never written", NC_NETCDF4, 360, 180, "dst", 0,
         "Land mask variable dst of " + path + ": 64800 of 64800 values read lie in " + rows_or_chunks, true},
        {"netCDF-4 without fill, lat never written", NC_NETCDF4, 36, 18, "lat", 0,
         "Land mask variable lat of " + path + ": every value is the fill value, none was written", true},
        {"netCDF-4 without fill, written", NC_NETCDF4, 360, 180, "none", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_global_grid(path, c.mode, c.nlon, c.nlat, c.unwritten, c.no_fill);
        if (c.keep > 0) fs::resize_file(path, c.keep);
        clear_log();
        deallocate_landmask(grid);
        const auto start = std::chrono::steady_clock::now();
        const int status = hesk_test::stop_status([&] { read_in_netcdf_landmask(path, grid); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.message.empty()) {
            EXPECT_EQ(status, -999) << log();
            EXPECT_EQ(grid.nlons, static_cast<std::int32_t>(c.nlon));
            EXPECT_EQ(grid.nlats, static_cast<std::int32_t>(c.nlat));
            EXPECT_EQ(grid.lmask(static_cast<std::int32_t>(c.nlon), static_cast<std::int32_t>(c.nlat)), 1);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_LT(seconds, hesk_test::kNetcdfReadSeconds);
    }
}

// A mask of the given axes (stored as axis_type: the library rounds each value to it as
// a tool writing them does) and mask values (latitude rows, longitude fastest), its
// latitude limits the ends of the latitude axis in single precision.
void write_grid(const fs::path& path, nc_type axis_type, const std::vector<double>& lons,
                const std::vector<double>& lats, const std::vector<signed char>& dst)
{
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    nc(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &id));
    nc(nc_def_dim(id, "lon", lons.size(), &dlon));
    nc(nc_def_dim(id, "lat", lats.size(), &dlat));
    nc(nc_def_var(id, "lon", axis_type, 1, &dlon, &vlon));
    nc(nc_def_var(id, "lat", axis_type, 1, &dlat, &vlat));
    const int dims[2] = {dlat, dlon};
    nc(nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst));
    const float first = static_cast<float>(lats.front()), last = static_cast<float>(lats.back());
    put_limits(id, static_cast<float>(lons.front()), static_cast<float>(lons.back()), std::min(first, last),
               std::max(first, last));
    nc(nc_enddef(id));
    nc(nc_put_var_double(id, vlon, lons.data()));
    nc(nc_put_var_double(id, vlat, lats.data()));
    nc(nc_put_var_schar(id, vdst, dst.data()));
    nc(nc_close(id));
}

// Every column of an axis found by both look-ups. The mask's row j holds bit j of the
// column's index counted from 1 (sea for 1), so the rows a point is looked up in spell
// the column found, and a point beyond the mask (land in every row of the image mask,
// "outside" for hr_landmask) spells none (-1). Each column's centre (the exact value the
// axis stands for) and the points a third of a cell either side of it, as the
// single-precision longitudes the look-ups take, must find that column, and each point a
// test adds the column it names, or none: by hr_landmask over the whole grid and over
// each of eight slices (each point in exactly one, a point beyond the mask in none), and
// in the image mask of an image holding every point on every row's latitude, which
// counts the pixels beyond the mask in its log.
class EveryColumn : public LandMask {
protected:
    // centres: the exact centres of the columns; lats: the rows' latitudes (one per bit
    // of the largest column index plus one).
    void write(nc_type axis_type, const std::vector<double>& centres, const std::vector<double>& lats)
    {
        std::vector<signed char> dst;
        for (std::size_t j = 0; j < lats.size(); ++j)
            for (std::size_t k = 0; k < centres.size(); ++k) dst.push_back(static_cast<signed char>(((k + 1) >> j) & 1));
        write_grid(dir_ / std::string(kGlobalMaskFile), axis_type, centres, lats, dst);
        cell_ = (centres.back() - centres.front()) / static_cast<double>(centres.size() - 1);
        points_.clear();
        for (std::size_t k = 0; k < centres.size(); ++k)
            for (const double off : {-cell_ / 3.0, 0.0, cell_ / 3.0})
                points_.push_back({static_cast<float>(centres[k] + off), static_cast<std::int64_t>(k)});
        lats_.assign(lats.begin(), lats.end());
    }
    // A point at lon (made single precision) whose column (from 0) is col, -1 for none.
    void add(double lon, std::int64_t col) { points_.push_back({static_cast<float>(lon), col}); }
    // The column a look-up spells from its rows (-1 when a row answers "outside" or every
    // row is land).
    template <class LookUp>
    std::int64_t spelled(const LookUp& look_up) const
    {
        std::int64_t bits = 0;
        for (std::size_t j = 0; j < lats_.size(); ++j) {
            const int v = look_up(j);
            if (v < 0) return -1;
            bits |= static_cast<std::int64_t>(v) << j;
        }
        return bits - 1;
    }
    // The points whose look-up gave another column, as "lon: found (expected)".
    struct Misses {
        std::size_t count = 0;
        std::string first;
        void check(const auto& p, std::int64_t found)
        {
            if (found == p.col) return;
            if (count++ == 0)
                first = std::to_string(p.lon) + ": " + std::to_string(found) + " (" + std::to_string(p.col) + ")";
        }
    };
    void expect_every_column_found()
    {
        ASSERT_EQ(hesk_test::stop_status([&] { read_in_netcdf_landmask(dir_.string() + "/" + std::string(kGlobalMaskFile), grid); }), -999)
            << log();
        Misses whole;
        for (const Point& p : points_)
            whole.check(p, spelled([&](std::size_t j) { return hr_landmask(grid, p.lon, static_cast<float>(lats_[j]), 1); }));
        EXPECT_EQ(whole.count, 0u) << "of " << points_.size() << " points, by hr_landmask over the whole grid; the first "
                                   << whole.first;

        std::vector<int> hits(points_.size(), 0);
        Misses sliced;
        for (int part = 1; part <= 8; ++part) {
            ASSERT_EQ(hesk_test::stop_status([&] { read_in_half_landmask(grid, data_, part, 8); }), -999) << log();
            for (std::size_t i = 0; i < points_.size(); ++i) {
                const Point& p = points_[i];
                const std::int64_t col =
                    spelled([&](std::size_t j) { return hr_landmask(grid, p.lon, static_cast<float>(lats_[j]), 1); });
                if (col < 0) continue;
                ++hits[i];
                sliced.check(p, col);
            }
        }
        EXPECT_EQ(sliced.count, 0u) << "by hr_landmask over the slices; the first " << sliced.first;
        std::size_t beyond = 0, hit_wrong = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            beyond += points_[i].col < 0;
            hit_wrong += hits[i] != (points_[i].col < 0 ? 0 : 1);
        }
        EXPECT_EQ(hit_wrong, 0u) << "points not in exactly one slice (a point beyond the mask in none)";

        ImageData image;
        image.Npts.elem = static_cast<std::int32_t>(points_.size());
        image.Npts.line = static_cast<std::int32_t>(lats_.size());
        image.Lat.allocate(image.Npts.elem, image.Npts.line);
        image.Lon.allocate(image.Npts.elem, image.Npts.line);
        for (int l = 1; l <= image.Npts.line; ++l)
            for (int e = 1; e <= image.Npts.elem; ++e) {
                image.Lat(e, l) = static_cast<float>(lats_[static_cast<std::size_t>(l - 1)]);
                image.Lon(e, l) = points_[static_cast<std::size_t>(e - 1)].lon;
            }
        deallocate_landmask(grid);
        clear_log();
        ASSERT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(image, grid, data_, "", true); }), -999) << log();
        Misses in_image;
        for (int e = 1; e <= image.Npts.elem; ++e)
            in_image.check(points_[static_cast<std::size_t>(e - 1)],
                           spelled([&](std::size_t j) { return image.LandSeaMask(e, static_cast<int>(j) + 1); }));
        EXPECT_EQ(in_image.count, 0u) << "in the image mask; the first " << in_image.first;
        const std::string counted = "\n   Pixels beyond the land mask's latitudes or longitudes, made land =  " +
                                    std::to_string(beyond * lats_.size()) + "\n";
        EXPECT_EQ(log().find(counted) != std::string::npos, beyond > 0) << counted << log();
    }
    struct Point {
        float lon;
        std::int64_t col;
    };
    std::vector<Point> points_;
    std::vector<double> lats_;
    double cell_ = 0.0;
};

// A global axis of 1/30 degree in single precision: 10800 cell centres -180 + (k + 0.5)
// / 30 rounded to float. The rounding of two neighbouring values makes their difference
// 0.0333405, 0.02 % more than the cell: counted from the first value with that step,
// the centres beyond the 2340th column fall a cell or two off. The axis's ends give the
// step right to 1e-9 %. Its 10800 cells make 360 degrees: across the 180th meridian a
// point takes the nearer of the last column and the first; exactly 180 and -180 lie as
// near to one as to the other (the ends are each other's negatives) and take the first,
// where the image mask always put them. Longitudes of 180 and more (a forecast grid's 0
// to 360) are those less 360.
TEST_F(EveryColumn, LongFloatAxisFindsEveryColumnCentre)
{
    std::vector<double> centres, lats;
    for (int k = 0; k < 10800; ++k) centres.push_back(-180.0 + (k + 0.5) / 30.0);
    for (int j = 0; j < 14; ++j) lats.push_back(65.0 - 5.0 * j);
    write(NC_FLOAT, centres, lats);
    ASSERT_EQ(static_cast<float>(centres.front()), -static_cast<float>(centres.back()));
    const double c = cell_;
    for (const double lon : {180.0, -180.0, -180.0 + 0.05 * c, -180.0 + 0.45 * c, 180.0 + 0.05 * c, 180.0 + 0.45 * c})
        add(lon, 0);
    for (const double lon : {180.0 - 0.05 * c, 180.0 - 0.45 * c, -180.0 - 0.05 * c}) add(lon, 10799);
    expect_every_column_found();
}

// Two global axes of 0.1 degree across the 180th meridian. The sample's (-179.95 + 0.1 k
// computed in single precision as the scene maker does: its ends are exactly each
// other's negatives): exactly 180 and -180 lie as near to the last cell as to the first
// and take the first; a point up to 0.05 west of 180 the last, up to 0.05 east of -180
// the first. An axis of cell edges from -180 (-180 + 0.1 k, its last value 179.9; taken
// as centres, half a cell off): its ten cells also make 360 degrees a degree, so a point
// between 179.9 and 180 takes the nearer of the last value and of the first (-180 = 180).
TEST_F(EveryColumn, GlobalAxesTakeTheNearerCellAcrossThe180thMeridian)
{
    std::vector<double> sample, edges, lats;
    for (int k = 0; k < 3600; ++k) {
        sample.push_back(-179.95f + 0.1f * static_cast<float>(k));
        edges.push_back(-180.0 + 0.1 * k);
    }
    for (int j = 0; j < 12; ++j) lats.push_back(60.0 - 10.0 * j);
    ASSERT_EQ(sample.front(), -sample.back());
    struct Seam {
        double lon;
        std::int64_t sample_col, edges_col;
    };
    const Seam seam[] = {{180.0, 0, 0},        {-180.0, 0, 0},       {179.999, 3599, 0},   {-179.999, 0, 0},
                         {179.96, 3599, 0},    {179.94, 3599, 3599}, {-179.96, 0, 0},      {-179.94, 0, 1},
                         {180.01, 0, 0},       {-180.01, 3599, 0},   {179.949, 3599, 3599}};
    for (const bool cell_edges : {false, true}) {
        SCOPED_TRACE(cell_edges ? "cell edges" : "the sample's");
        deallocate_landmask(grid);
        write(NC_FLOAT, cell_edges ? edges : sample, lats);
        for (const Seam& p : seam) add(p.lon, cell_edges ? p.edges_col : p.sample_col);
        expect_every_column_found();
    }
}

// A regional grid of 3 arc-seconds (1/1200 degree) near 175 E: 2400 longitudes from
// 174 + 0.5 / 1200 and 12 latitudes from -40 - 0.5 / 1200 southwards, in single and in
// double precision. In single precision a value near 175 lies up to half a unit of the
// float (7.6e-6 degree, 0.009 of a cell) off its place, so the differences of
// neighbours vary by up to 1.8 % of a cell: a sound axis, accepted, every cell found.
// Not spanning the globe, it covers half a cell beyond its end values (to 174 and 176):
// a point a tenth of a cell further, or far off, lies beyond it.
TEST_F(EveryColumn, RegionalThreeArcSecondAxisNear175EastIsAccepted)
{
    std::vector<double> centres, lats;
    for (int k = 0; k < 2400; ++k) centres.push_back(174.0 + (k + 0.5) / 1200.0);
    for (int j = 0; j < 12; ++j) lats.push_back(-40.0 - (j + 0.5) / 1200.0);
    for (const nc_type type : {NC_FLOAT, NC_DOUBLE}) {
        SCOPED_TRACE(type == NC_FLOAT ? "float" : "double");
        deallocate_landmask(grid);
        write(type, centres, lats);
        const double c = cell_;
        add(174.0 + 0.1 * c, 0);
        add(176.0 - 0.1 * c, 2399);
        for (const double lon : {174.0 - 0.1 * c, 176.0 + 0.1 * c, 0.0, 180.0, -180.0, -174.0}) add(lon, -1);
        expect_every_column_found();
    }
}

// Values first + k x step for k from k0 to k1, each computed in single precision, as a
// writer storing single precision computes them.
std::vector<double> float_axis(float first, float step, int k0, int k1)
{
    std::vector<double> v;
    for (int k = k0; k <= k1; ++k) v.push_back(first + static_cast<float>(k) * step);
    return v;
}

// Gridline-registered axes (nodes on the poles and on -180 and 180) written so: at 1/30,
// 1/60 and 1/120 degree the last longitude comes out at 180.00003 and the last latitude
// at -90.000015, beyond the range by less than the tenth of a cell every value may lie
// off its place, and are taken. An end more than a tenth of a cell beyond is refused.
TEST(LandMaskAxes, GridlineAxesEndingAHairBeyondTheRangeAreTaken)
{
    for (const int per_degree : {30, 60, 120}) {
        SCOPED_TRACE(per_degree);
        const float step = 1.0f / static_cast<float>(per_degree);
        std::vector<double> lon = float_axis(-180.0f, step, 0, 360 * per_degree);
        std::vector<double> lat = float_axis(90.0f, -step, 0, 180 * per_degree);
        EXPECT_GT(lon.back(), 180.0);
        EXPECT_LT(lat.back(), -90.0);
        EXPECT_EQ(mask_axis_fault(lon, -180.0, 180.0, "longitude"), "");
        EXPECT_EQ(mask_axis_fault(lat, -90.0, 90.0, "latitude"), "");
        lat.back() = -90.0 - 0.11 / per_degree;
        const std::string fault = mask_axis_fault(lat, -90.0, 90.0, "latitude");
        const std::string n = std::to_string(lat.size());
        EXPECT_EQ(fault.rfind("value " + n + " of " + n + " is -90.00", 0), 0u) << fault;
        EXPECT_NE(fault.find(", not a latitude from -90 to 90 within a tenth of a cell ("), std::string::npos) << fault;
    }
}

// A flag per node of a global node numbering that differs from its neighbours' at
// random: a look-up a node off shows in about half the points. One random bit per
// longitude and one per latitude, so that a row of the mask is the longitudes' bits or
// their complement.
signed char random_bit(std::uint64_t k)
{
    std::uint64_t h = k * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<signed char>((h >> 17) & 1);
}
signed char node_flag(std::int64_t i, std::int64_t j)
{
    return static_cast<signed char>(random_bit(static_cast<std::uint64_t>(i)) ^
                                    random_bit(static_cast<std::uint64_t>(j) + 0x5bd1e995u));
}

// Gridline-registered masks in single precision, first + k x step, of per_degree nodes a
// degree (nodes i0 + i along longitude from -180, j0 + j along latitude from 90
// southwards), their flags node_flag(i0 + i, j0 + j), the latitude limits the axis's
// ends: points placed by construction near a node, or beyond the mask, against the image
// mask, against hr_landmask over the whole grid and, with slices, over each of eight
// slices (a point in exactly one, a point beyond the mask in none), and the count of
// pixels beyond logged.
class GridlineMask : public LandMask {
protected:
    struct Node {
        float lon, lat;
        std::int64_t i, j;  // the node of the global numbering; i -1: beyond the mask
    };
    void write(int per_degree, int i0, int i1, int j0, int j1)
    {
        const float step = 1.0f / static_cast<float>(per_degree);
        const std::vector<double> lons = float_axis(-180.0f, step, i0, i1), lats = float_axis(90.0f, -step, j0, j1);
        std::vector<signed char> row, flipped, dst;
        for (int i = i0; i <= i1; ++i) {
            row.push_back(node_flag(i, j0));
            flipped.push_back(static_cast<signed char>(1 - row.back()));
        }
        dst.reserve(lons.size() * lats.size());
        for (int j = j0; j <= j1; ++j) {
            const std::vector<signed char>& r = node_flag(i0, j) == row.front() ? row : flipped;
            dst.insert(dst.end(), r.begin(), r.end());
        }
        write_grid(dir_ / std::string(kGlobalMaskFile), NC_FLOAT, lons, lats, dst);
        per_degree_ = per_degree;
        north_ = static_cast<float>(lats.front());
        south_ = static_cast<float>(lats.back());
    }
    // A point off node (i, j) by di and dj of a cell east and south, whose node is
    // (found, j) when found is given (-1: beyond the mask), else (i, j); a latitude beyond
    // the limits is beyond the mask whatever the longitude.
    void add(std::int64_t i, std::int64_t j, double di, double dj, std::optional<std::int64_t> found = std::nullopt)
    {
        const double cell = 1.0 / per_degree_;
        const float lon = static_cast<float>(-180.0 + (static_cast<double>(i) + di) * cell);
        const float lat = static_cast<float>(90.0 - (static_cast<double>(j) + dj) * cell);
        points_.push_back({lon, lat, lat > north_ || lat < south_ ? -1 : found.value_or(i), j});
    }
    void expect_points_found(bool slices)
    {
        const auto expected = [](const Node& p) { return p.i < 0 ? -1 : node_flag(p.i, p.j); };
        ImageData image;
        image.Npts.elem = static_cast<std::int32_t>(points_.size());
        image.Npts.line = 1;
        image.Lat.allocate(image.Npts.elem, 1);
        image.Lon.allocate(image.Npts.elem, 1);
        for (int e = 1; e <= image.Npts.elem; ++e) {
            image.Lat(e, 1) = points_[static_cast<std::size_t>(e - 1)].lat;
            image.Lon(e, 1) = points_[static_cast<std::size_t>(e - 1)].lon;
        }
        clear_log();
        ASSERT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(image, grid, data_, "", true); }), -999) << log();
        std::size_t wrong_image = 0, wrong_whole = 0, beyond = 0;
        for (std::size_t k = 0; k < points_.size(); ++k) {
            const Node& p = points_[k];
            beyond += p.i < 0;
            wrong_image += image.LandSeaMask(static_cast<int>(k) + 1, 1) != std::max(0, static_cast<int>(expected(p)));
            wrong_whole += hr_landmask(grid, p.lon, p.lat, 1) != expected(p);
        }
        EXPECT_EQ(wrong_image, 0u) << "of " << points_.size() << " points in the image mask";
        EXPECT_EQ(wrong_whole, 0u) << "by hr_landmask over the whole grid";
        const std::string counted =
            "\n   Pixels beyond the land mask's latitudes or longitudes, made land =  " + std::to_string(beyond) + "\n";
        EXPECT_EQ(log().find(counted) != std::string::npos, beyond > 0) << counted << log();
        if (!slices) return;
        std::vector<int> hits(points_.size(), 0);
        std::size_t wrong_sliced = 0;
        for (int part = 1; part <= 8; ++part) {
            ASSERT_EQ(hesk_test::stop_status([&] { read_in_half_landmask(grid, data_, part, 8); }), -999) << log();
            for (std::size_t k = 0; k < points_.size(); ++k) {
                const int v = hr_landmask(grid, points_[k].lon, points_[k].lat, 1);
                if (v < 0) continue;
                ++hits[k];
                wrong_sliced += v != expected(points_[k]);
            }
        }
        EXPECT_EQ(wrong_sliced, 0u) << "by hr_landmask over the slices";
        std::size_t hit_wrong = 0;
        for (std::size_t k = 0; k < points_.size(); ++k) hit_wrong += hits[k] != (points_[k].i < 0 ? 0 : 1);
        EXPECT_EQ(hit_wrong, 0u) << "points not in exactly one slice (a point beyond the mask in none)";
    }
    std::vector<Node> points_;
    int per_degree_ = 1;
    float north_ = 0.0f, south_ = 0.0f;
};

// The global mask of 1/30 degree, 10801 x 5401 nodes, its ends 180.00003 and -90.000015:
// taken, and every point finds its node: the nodes at the poles and along both 180th
// meridians, and a spread between. Longitudes are brought into -180 to 180 first, so a
// point at or east of 180 finds the node at -180, one west of -180 the node at 180.
TEST_F(GridlineMask, GlobalOneThirtiethDegreeMaskIsTakenAndPlacesEveryPoint)
{
    write(30, 0, 10800, 0, 5400);
    std::vector<std::int64_t> is = {0, 1, 2, 5400, 10798, 10799, 10800}, js = {0, 1, 2700, 5399, 5400};
    for (std::int64_t i = 3; i < 10798; i += 613) is.push_back(i);
    for (std::int64_t j = 3; j < 5399; j += 541) js.push_back(j);
    for (const std::int64_t i : is)
        for (const std::int64_t j : js)
            for (const double di : {-0.4, 0.0, 0.3})
                for (const double dj : {-0.35, 0.0, 0.25}) {
                    if ((j == 0 && dj < 0.0) || (j == 5400 && dj > 0.0)) continue;  // beyond a pole
                    if (i == 0 && di < 0.0) add(10800, j, di, dj);                   // west of -180: east of 180
                    else if (i == 10800 && di >= 0.0) add(0, j, di, dj);            // at or east of 180
                    else add(i, j, di, dj);
                }
    deallocate_landmask(grid);
    expect_points_found(false);
}

// A block of 1/120 degree cut from the global axes at their ends (170 E to 180, 80 S to
// the pole: 1201 x 1201 nodes, ending at 180.00003 and -90.000015): taken; the points
// near its nodes find them, a point at 180 or -180 the node at 180; a point more than
// half a cell west of 170 or east of 180, or north of its northern limit, lies beyond it.
TEST_F(GridlineMask, BlockCutFromTheGlobalAxesIsTakenAndCoversHalfACellBeyond)
{
    constexpr int i0 = 42000, j0 = 20400;  // 170 E, 80 S
    write(120, i0, i0 + 1200, j0, j0 + 1200);
    std::vector<std::int64_t> is = {0, 1, 600, 1199, 1200}, js = {0, 1, 600, 1199, 1200};
    for (std::int64_t i = 2; i < 1199; i += 97) is.push_back(i);
    for (std::int64_t j = 2; j < 1199; j += 89) js.push_back(j);
    for (const std::int64_t i : is)
        for (const std::int64_t j : js)
            for (const double di : {-0.4, 0.0, 0.3})
                for (const double dj : {-0.35, 0.0, 0.25}) {
                    if (j == 1200 && dj > 0.0) continue;  // beyond the pole
                    add(i0 + i, j0 + j, di, dj);           // east of 180 too: -180 and more
                }
    // Across 180: -180, and a point within half a cell either side of it, are the node
    // at 180; one more than half a cell east of 180, or west of 170, or far off, is beyond.
    for (const double di : {-0.4, 0.0, 0.4}) add(0, j0 + 600, di, 0.1, i0 + 1200);
    for (const auto& [i, di] : {std::pair<std::int64_t, double>{i0, -0.6}, {0, 0.6}, {i0 / 2, 0.0}})
        add(i, j0 + 600, di, 0.0, -1);
    deallocate_landmask(grid);
    expect_points_found(true);
}

// The sample's image positions and global mask, made here as the scene maker makes
// them (its whole scene takes a minute under the sanitizers): 200 x 200 infrared pixels
// from satellite line 9141 and element 7011 placed by the scene's fixed-grid geometry,
// stored in single precision; a mask of 0.1 degree with the axes -179.95 + 0.1 i and
// 89.95 - 0.1 j computed in single precision, land (0) north and east of the pixel a
// quarter of the image from its north-east corner (line 51, element 151).
struct SampleFixture {
    static constexpr int kPixels = 200;
    static constexpr std::size_t kLon = 3600, kLat = 1800;
    std::vector<float> lat, lon;     // line by line
    std::vector<float> axis_lon, axis_lat;
    std::vector<signed char> dst;    // latitude rows, longitude fastest

    // An image of the sample's size whose pixels lie at its positions.
    ImageData image() const
    {
        ImageData img;
        img.Npts.elem = kPixels;
        img.Npts.line = kPixels;
        img.Lat.allocate(kPixels, kPixels);
        img.Lon.allocate(kPixels, kPixels);
        for (int l = 1; l <= kPixels; ++l)
            for (int e = 1; e <= kPixels; ++e) {
                img.Lat(e, l) = lat[static_cast<std::size_t>((l - 1) * kPixels + e - 1)];
                img.Lon(e, l) = lon[static_cast<std::size_t>((l - 1) * kPixels + e - 1)];
            }
        return img;
    }
};
SampleFixture sample_fixture()
{
    SampleFixture f;
    for (int l = 0; l < f.kPixels; ++l)
        for (int e = 0; e < f.kPixels; ++e) {
            const SceneGeometry::EarthPoint p =
                SceneGeometry::image_to_earth(DemoScene::kOffNadirLine + 3 * l, DemoScene::kOffNadirElement + 3 * e);
            f.lat.push_back(static_cast<float>(p.lat));
            f.lon.push_back(static_cast<float>(p.lon));
        }
    const std::size_t q = (f.kPixels / 4) * f.kPixels + 3 * f.kPixels / 4;
    const double land_lat = f.lat[q], land_lon = f.lon[q];
    for (std::size_t i = 0; i < f.kLon; ++i) f.axis_lon.push_back(-179.95f + 0.1f * static_cast<float>(i));
    for (std::size_t j = 0; j < f.kLat; ++j) f.axis_lat.push_back(89.95f - 0.1f * static_cast<float>(j));
    for (std::size_t j = 0; j < f.kLat; ++j)
        for (std::size_t i = 0; i < f.kLon; ++i)
            f.dst.push_back(f.axis_lat[j] > land_lat && f.axis_lon[i] > land_lon ? 0 : 1);
    return f;
}

// The sample's mask and three masks holding the same land and sea: its spread over 1/30
// degree (each cell made 3 x 3, float cell-centre axes -180 + (k + 0.5) / 30 and
// 90 - (k + 0.5) / 30 as a tool writes them), its latitudes from south to north, and its
// second longitude 0.0005 degree (0.5 % of a cell) off. Each gives every pixel of the
// sample the flag of its nearest cell on the exact 0.1 degree grid, found here in long
// double. A pixel within rounding of an edge between a land and a sea cell (1e-4 of a
// cell here) could go either way and is not compared; the sample has none: its closest,
// line 29 element 159, lies 0.0034 of a cell from one.
TEST_F(LandMask, SampleMaskItsSpreadFlipAndBumpGiveOneImageMask)
{
    const SampleFixture f = sample_fixture();
    constexpr std::size_t kLon = SampleFixture::kLon, kLat = SampleFixture::kLat;
    constexpr int n = SampleFixture::kPixels;
    const fs::path mask = dir_ / std::string(kGlobalMaskFile);

    // The reference: the nearest cell of the exact grid (centres -179.95 + 0.1 i,
    // 89.95 - 0.1 j), and whether the pixel lies within 1e-4 of a cell of an edge with a
    // cell of the other kind.
    std::vector<int> expected, near_edge;
    const auto flag = [&](long j, long i) {
        j = std::clamp<long>(j, 0, static_cast<long>(kLat) - 1);
        i = std::clamp<long>(i, 0, static_cast<long>(kLon) - 1);
        return f.dst[static_cast<std::size_t>(j) * kLon + static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    };
    for (std::size_t p = 0; p < f.lat.size(); ++p) {
        const long double fj = (89.95L - f.lat[p]) / 0.1L, fi = (f.lon[p] + 179.95L) / 0.1L;
        const long j = std::lround(fj), i = std::lround(fi);
        expected.push_back(flag(j, i));
        const bool edge_j = flag(j + (fj > j ? 1 : -1), i) != expected.back() && 0.5L - std::fabs(fj - j) < 1e-4L;
        const bool edge_i = flag(j, i + (fi > i ? 1 : -1)) != expected.back() && 0.5L - std::fabs(fi - i) < 1e-4L;
        if (edge_j || edge_i) near_edge.push_back(static_cast<int>(p));
    }
    EXPECT_EQ(near_edge.size(), 0u);
    // Land and sea both, along both borders of the land.
    EXPECT_GT(std::count(expected.begin(), expected.end(), 0), n * n / 40);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 1), n * n / 2);

    const std::vector<double> lons(f.axis_lon.begin(), f.axis_lon.end()), lats(f.axis_lat.begin(), f.axis_lat.end());
    const auto sample = [&] { write_grid(mask, NC_FLOAT, lons, lats, f.dst); };
    const auto spread = [&] {
        std::vector<double> spread_lons, spread_lats;
        for (std::size_t k = 0; k < 3 * kLon; ++k) spread_lons.push_back(-180.0 + (static_cast<double>(k) + 0.5) / 30.0);
        for (std::size_t k = 0; k < 3 * kLat; ++k) spread_lats.push_back(90.0 - (static_cast<double>(k) + 0.5) / 30.0);
        std::vector<signed char> d(9 * kLon * kLat);
        for (std::size_t j = 0; j < 3 * kLat; ++j)
            for (std::size_t i = 0; i < 3 * kLon; ++i) d[j * 3 * kLon + i] = f.dst[(j / 3) * kLon + i / 3];
        write_grid(mask, NC_FLOAT, spread_lons, spread_lats, d);
    };
    const auto flip = [&] {
        std::vector<signed char> d(f.dst.size());
        for (std::size_t j = 0; j < kLat; ++j)
            std::copy_n(f.dst.begin() + static_cast<std::ptrdiff_t>((kLat - 1 - j) * kLon), kLon,
                        d.begin() + static_cast<std::ptrdiff_t>(j * kLon));
        write_grid(mask, NC_FLOAT, lons, std::vector<double>(lats.rbegin(), lats.rend()), d);
    };
    const auto bump = [&] {
        std::vector<double> l = lons;
        l[1] -= 0.0005;
        write_grid(mask, NC_FLOAT, l, lats, f.dst);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> masks = {
        {"the sample's mask", sample}, {"its 1/30 degree spread", spread}, {"south to north", flip},
        {"the second longitude 0.0005 degree off", bump}};

    ImageData image = f.image();
    for (const auto& [what, make] : masks) {
        SCOPED_TRACE(what);
        make();
        deallocate_landmask(grid);
        ASSERT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(image, grid, data_, "", true); }), -999) << log();
        std::vector<int> moved;
        for (int l = 1; l <= n; ++l)
            for (int e = 1; e <= n; ++e) {
                const int p = (l - 1) * n + e - 1;
                if (std::find(near_edge.begin(), near_edge.end(), p) != near_edge.end()) continue;
                if (image.LandSeaMask(e, l) != expected[static_cast<std::size_t>(p)]) moved.push_back(p);
            }
        EXPECT_EQ(moved.size(), 0u) << "the first at line " << (moved.empty() ? 0 : moved[0] / n + 1) << ", element "
                                    << (moved.empty() ? 0 : moved[0] % n + 1);
    }
}

// A regional mask finer than the sample's: 1/120 degree over 37 to 40 S and 20 to 26 E
// (720 x 360 cell centres in single precision, the latitude limits the latitude axis's
// ends as a tool writes them), land where the sample's is (north and east of the
// sample's land pixel), under the sample's image, which reaches 36.0 to 44.8 S and 16.9
// to 28.7 E. Pixels beyond its latitude limits or beyond its longitudes (more than half
// a cell beyond the end values: its edges) are land in the image mask and "outside" for
// hr_landmask, and their count is logged; the others take the flag of the block's cell
// they lie in, found here in long double on the exact grid. A pixel within 1e-3 of a
// cell of an edge between cells of different flags, or of the block's edge, could go
// either way and is not compared; the sample has none.
TEST_F(LandMask, RegionalMaskMakesThePixelsBeyondItLandAndCountsThem)
{
    const SampleFixture f = sample_fixture();
    constexpr int n = SampleFixture::kPixels;
    constexpr int kLon = 720, kLat = 360;
    const std::size_t q = (n / 4) * n + 3 * n / 4;
    std::vector<double> lons, lats;
    for (int i = 0; i < kLon; ++i) lons.push_back(20.0 + (i + 0.5) / 120.0);
    for (int j = 0; j < kLat; ++j) lats.push_back(-37.0 - (j + 0.5) / 120.0);
    std::vector<signed char> dst;
    for (int j = 0; j < kLat; ++j)
        for (int i = 0; i < kLon; ++i) dst.push_back(lats[j] > f.lat[q] && lons[i] > f.lon[q] ? 0 : 1);
    write_grid(dir_ / std::string(kGlobalMaskFile), NC_FLOAT, lons, lats, dst);
    const float north = static_cast<float>(lats.front()), south = static_cast<float>(lats.back());

    // The reference: -1 beyond the block, else the flag of the cell holding the pixel.
    const auto flag = [&](long i, long j) {
        return dst[static_cast<std::size_t>(std::clamp(j, 0L, kLat - 1L) * kLon + std::clamp(i, 0L, kLon - 1L))];
    };
    std::vector<int> expected;
    std::size_t beyond_lat = 0, beyond_lon = 0, near_edge = 0, land = 0;
    for (std::size_t p = 0; p < f.lat.size(); ++p) {
        const float lat = f.lat[p], lon = f.lon[p];
        if (lat < south || lat > north) {
            ++beyond_lat;
            expected.push_back(-1);
            continue;
        }
        const long double fi = (static_cast<long double>(lon) - 20.0L) * 120.0L;
        const long double fj = (-37.0L - static_cast<long double>(lat)) * 120.0L;
        const long i = std::lround(std::floor(fi)), j = std::lround(std::floor(fj));
        // The cell edge nearest the pixel in each direction, between cells b - 1 and b.
        const long bi = std::lround(fi), bj = std::lround(fj);
        const auto near = [](long double x) { return std::fabs(x - std::round(x)) < 1e-3L; };
        near_edge += (near(fi) && (bi == 0 || bi == kLon || (bi > 0 && bi < kLon && flag(bi - 1, j) != flag(bi, j)))) ||
                     (near(fj) && bj > 0 && bj < kLat && flag(i, bj - 1) != flag(i, bj));
        if (lon < 20.0f || lon > 26.0f) {
            ++beyond_lon;
            expected.push_back(-1);
            continue;
        }
        expected.push_back(flag(i, j));
        land += flag(i, j) == 0;
    }
    // The block the figures were measured on, with land and sea inside it.
    EXPECT_EQ(beyond_lat, 25174u);
    EXPECT_EQ(beyond_lon, 4803u);
    EXPECT_EQ(near_edge, 0u);
    EXPECT_GT(land, 100u);
    EXPECT_GT(f.lat.size() - beyond_lat - beyond_lon - land, 5000u);

    ImageData image = f.image();
    ASSERT_EQ(hesk_test::stop_status([&] { read_in_total_landmask(image, grid, data_, "", true); }), -999) << log();
    std::size_t wrong_image = 0, wrong_whole = 0;
    for (int l = 1; l <= n; ++l)
        for (int e = 1; e <= n; ++e) {
            const int want = expected[static_cast<std::size_t>((l - 1) * n + e - 1)];
            wrong_image += image.LandSeaMask(e, l) != std::max(want, 0);
            wrong_whole += hr_landmask(grid, image.Lon(e, l), image.Lat(e, l), 1) != want;
        }
    EXPECT_EQ(wrong_image, 0u) << "pixels in the image mask";
    EXPECT_EQ(wrong_whole, 0u) << "pixels by hr_landmask over the whole block";
    EXPECT_NE(log().find("\n   Pixels beyond the land mask's latitudes or longitudes, made land =  " +
                         std::to_string(beyond_lat + beyond_lon) + "\n"),
              std::string::npos)
        << log();

    // In the auxiliary loader's eight slices: a pixel of the block in exactly one, one
    // beyond it in none.
    std::vector<int> hits(expected.size(), 0);
    std::size_t wrong_sliced = 0, hit_wrong = 0;
    for (int part = 1; part <= 8; ++part) {
        read_in_half_landmask(grid, data_, part, 8);
        for (std::size_t p = 0; p < expected.size(); ++p) {
            const int v = hr_landmask(grid, f.lon[p], f.lat[p], 1);
            if (v < 0) continue;
            ++hits[p];
            wrong_sliced += v != expected[p];
        }
    }
    for (std::size_t p = 0; p < expected.size(); ++p) hit_wrong += hits[p] != (expected[p] < 0 ? 0 : 1);
    EXPECT_EQ(wrong_sliced, 0u);
    EXPECT_EQ(hit_wrong, 0u);
}

// The forecast grid's column at 180 (the sample's grid of 1 degree from 0 east has one)
// on a global mask of 1 degree cell centres, water only in the first column (-179.5):
// 180 lies as near to the last column (179.5) as to the first and takes the first, in
// one of the eight slices. The first pass of the coastal reset gives the model land
// there the sea two columns east; the second pass, which widens the sea by one cell,
// could not reach it. Forecast columns at 178 to 182 on one row; model sea at 182
// alone. By hand: the first pass finds water only at 180 (178 and 179 look up 178.5 and
// 179.5, 181 and 182 -178.5 and -177.5), and its search, after the first ring (179,
// 181: land), finds 182; the second pass then makes 179 and 181 sea from 180, and 178
// stays land.
TEST_F(LandMask, ForecastColumnAt180IsResetFromTheMaskFirstColumn)
{
    std::vector<double> lons, lats;
    for (int i = 0; i < 360; ++i) lons.push_back(-179.5 + i);
    for (int j = 0; j < 180; ++j) lats.push_back(89.5 - j);
    std::vector<signed char> dst(360 * 180, 0);
    for (int j = 0; j < 180; ++j) dst[static_cast<std::size_t>(j) * 360] = 1;
    write_grid(dir_ / std::string(kGlobalMaskFile), NC_FLOAT, lons, lats, dst);

    HeskGlobals::AuxData aux;
    HeskGlobals::ForecastModelData& fcm = aux.Model;
    fcm.Grid.NCols = 5;
    fcm.Grid.NRows = 1;
    for (auto* a : {&fcm.Lat, &fcm.Lon, &fcm.Srf(7)}) a->allocate(5, 1);
    fcm.Surface_Type.allocate(5, 1);
    const float sst[5] = {281.0f, 282.0f, 283.0f, 284.0f, 285.0f};
    for (int c = 1; c <= 5; ++c) {
        fcm.Lon(c, 1) = 177.0f + static_cast<float>(c);
        fcm.Lat(c, 1) = 10.2f;
        fcm.Srf(7)(c, 1) = sst[c - 1];
        fcm.Surface_Type(c, 1) = c == 5 ? 1 : 0;
    }
    ImageData image;
    image.DataPath = data_;
    ASSERT_EQ(hesk_test::stop_status([&] { VOND_LoadAuxData::reset_model_surface_temp(aux, image, grid); }), -999)
        << log();
    const int type[5] = {0, 1, 1, 1, 1};
    const float temperature[5] = {281.0f, 285.0f, 285.0f, 285.0f, 285.0f};
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(fcm.Surface_Type(c, 1), type[c - 1]) << fcm.Lon(c, 1);
        EXPECT_EQ(fcm.Srf(7)(c, 1), temperature[c - 1]) << fcm.Lon(c, 1);
    }
}

TEST_F(LandMask, OlderBuilderReadsOnlyTheCellsItNeeds)
{
    // A sparse file of the full size: only the bytes of the pixels below are written.
    const fs::path grid_file = dir_ / "lst1km.40031.20127.equal-angle-grid";
    const int fd = ::open(grid_file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(40031) * 20127), 0);
    constexpr double kCells = 111.19723220085102;
    struct Pixel {
        float lon, lat;
        std::uint8_t stored;
        std::int8_t expected;  // through the class table 5, 1, 2, 4, 3, 6, 7, 0
    };
    const std::vector<Pixel> pixels = {{0.0f, 0.0f, 3, 1},     {12.5f, -33.25f, 1, 0}, {200.0f, 45.0f, 7, 127}, {30.0f, 10.0f, 4, 0}, {-30.0f, 10.0f, 5, 1},
                                       {-179.999f, 89.999f, 0, 1}, {179.9999f, -89.9999f, 2, 0}};
    img = ImageData{};
    img.Npts.elem = static_cast<std::int32_t>(pixels.size()) + 1;
    img.Npts.line = 1;
    img.Lat.allocate(img.Npts.elem, 1);
    img.Lon.allocate(img.Npts.elem, 1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Pixel& p = pixels[i];
        img.Lat(static_cast<int>(i) + 1, 1) = p.lat;
        img.Lon(static_cast<int>(i) + 1, 1) = p.lon;
        const double lon = p.lon >= 180.0f ? p.lon - 360.0 : p.lon;
        std::int64_t col = std::llround((lon + 180.0) * kCells), row = std::llround((p.lat + 90.0) * kCells);
        col = std::clamp<std::int64_t>(col, 1, 40031);
        row = std::clamp<std::int64_t>(row, 1, 20127);
        const std::int64_t n = row * 40031 + col - 40031;
        ASSERT_EQ(::pwrite(fd, &p.stored, 1, static_cast<off_t>(n - 1)), 1);
    }
    ::close(fd);
    img.Lat(img.Npts.elem, 1) = -999.0f;
    img.Lon(img.Npts.elem, 1) = 999.0f;
    make_new_landmask_old(img, data_, "old.dat");
    for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(img.LandSeaMask(static_cast<int>(i) + 1, 1), pixels[i].expected) << i;
    EXPECT_EQ(img.LandSeaMask(img.Npts.elem, 1), 127);
    EXPECT_EQ(file_bytes(dir_ / "old.dat").size(), 16u + pixels.size() + 1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
