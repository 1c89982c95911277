// Forecast-grid cell, corner weights and field interpolation at the pixel.
// Expected indices and weights are worked by hand from the grid geometry.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskInterpolators;
using HeskGlobals::ModelGrid;
using HeskPixel::PixelData;

namespace {

constexpr int kSea = 1;
constexpr int kLand = 0;

ModelGrid latlon_grid(int ncols, int nrows, float lat0, float lon0, bool wrap, int registration = 0)
{
    ModelGrid g;
    g.LatLon_Grid = true;
    g.Wrap_Lon = wrap;
    g.NCols = ncols;
    g.NRows = nrows;
    g.Lat0 = lat0;
    g.Lon0 = lon0;
    g.DLat = 1.0f;
    g.DLon = 1.0f;
    g.Registration = registration;
    return g;
}

hesk::Array<std::int32_t, 2> types(int ncols, int nrows, int fill)
{
    hesk::Array<std::int32_t, 2> t(ncols, nrows);
    t.fill(fill);
    return t;
}

PixelData pixel_at(float lat, float lon, int type = kSea)
{
    PixelData p;
    p.Loc.lat = lat;
    p.Loc.lon = lon;
    p.SurfaceType = type;
    return p;
}

// Field whose value at (column, row) is 100 row + column: bilinear weights reproduce it.
hesk::Array<float, 2> ramp(int ncols, int nrows)
{
    hesk::Array<float, 2> f(ncols, nrows);
    for (int c = 1; c <= ncols; ++c)
        for (int r = 1; r <= nrows; ++r) f(c, r) = static_cast<float>(100 * r + c);
    return f;
}

void expect_cell(const PixelData& p, int c1, int c2, int r1, int r2)
{
    EXPECT_EQ(p.Grid_Lon_Index(1), c1);
    EXPECT_EQ(p.Grid_Lon_Index(2), c2);
    EXPECT_EQ(p.Grid_Lat_Index(1), r1);
    EXPECT_EQ(p.Grid_Lat_Index(2), r2);
    const int xs[4] = {c1, c2, c2, c1}, ys[4] = {r1, r1, r2, r2};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(p.Corner(k).x, xs[k - 1]) << "corner " << k;
        EXPECT_EQ(p.Corner(k).y, ys[k - 1]) << "corner " << k;
    }
}

void expect_weights(const PixelData& p, float w1, float w2, float w3, float w4)
{
    EXPECT_NEAR(p.Corner(1).w, w1, 1e-5f);
    EXPECT_NEAR(p.Corner(2).w, w2, 1e-5f);
    EXPECT_NEAR(p.Corner(3).w, w3, 1e-5f);
    EXPECT_NEAR(p.Corner(4).w, w4, 1e-5f);
}

using hesk_test::StdoutCapture;

}  // namespace

TEST(GridWeights, EveryMatchCodeFollowsItsFormula)
{
    // x = 0.3, y = 0.2.
    const float expected[16][4] = {
        {0.56f, 0.24f, 0.06f, 0.14f}, {1, 0, 0, 0},         {0, 1, 0, 0},          {0.7f, 0.3f, 0, 0},
        {0, 0, 1, 0},                 {0.75f, 0, 0.25f, 0}, {0, 0.8f, 0.2f, 0},    {0.7f, 0.1f, 0.2f, 0},
        {0, 0, 0, 1},                 {0.8f, 0, 0, 0.2f},   {0, 0.55f, 0, 0.45f},  {0.5f, 0.3f, 0, 0.2f},
        {0, 0, 0.3f, 0.7f},           {0.8f, 0, 0.3f, -0.1f}, {0, 0.8f, -0.5f, 0.7f}, {0.56f, 0.24f, 0.06f, 0.14f},
    };
    for (int code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        PixelData p;
        p.Grid_Lon_Index(1) = 7;
        p.Grid_Lon_Index(2) = 8;
        p.Grid_Lat_Index(1) = 3;
        p.Grid_Lat_Index(2) = 4;
        p.Grid_Lon_Frac = 0.3f;
        p.Grid_Lat_Frac = 0.2f;
        p.Surface_Mismatch = 5;
        hesk::List<std::int32_t, 4> f;
        for (int k = 1; k <= 4; ++k) f(k) = (code >> (k - 1)) & 1;
        calc_interpol_weights(p, f);
        expect_cell(p, 7, 8, 3, 4);
        expect_weights(p, expected[code][0], expected[code][1], expected[code][2], expected[code][3]);
        EXPECT_EQ(p.Surface_Mismatch, code == 0 ? 1 : 0);
    }
}

TEST(GridWeights, FlagOutsideZeroAndOneStopsTheRun)
{
    hesk::units::reset_log_settings(hesk::units::log_settings);
    PixelData p;
    p.Grid_Lon_Index.fill(1);
    p.Grid_Lat_Index.fill(1);
    hesk::List<std::int32_t, 4> f;
    f.fill(0);
    f(4) = 2;  // code 16
    StdoutCapture cap;
    EXPECT_THROW(calc_interpol_weights(p, f), hesk::RunStop);
    EXPECT_NE(cap.out.str().find("CRITICAL : should not be here"), std::string::npos);
    EXPECT_NE(cap.out.str().find("Calc_Interpol_Weights"), std::string::npos);
}

TEST(GridIndices, RegularGridCellsFractionsAndTheDateLine)
{
    struct Case {
        const char* name;
        ModelGrid g;
        float lat, lon;
        int c1, c2, r1, r2;
        float x, y;
    };
    const Case cases[] = {
        {"inside", latlon_grid(360, 5, 0, 0, true), 1.25f, 10.5f, 11, 12, 2, 3, 0.5f, 0.25f},
        {"on a grid point", latlon_grid(360, 5, 0, 0, true), 2.0f, 20.0f, 21, 22, 3, 4, 0.0f, 0.0f},
        {"east of the last column", latlon_grid(360, 5, 0, 0, true), 1.0f, 359.5f, 360, 1, 2, 3, 0.5f, 0.0f},
        {"west of the first longitude", latlon_grid(360, 5, 0, 0, true), 1.0f, -0.25f, 360, 1, 2, 3, 0.75f, 0.0f},
        {"grid from -180", latlon_grid(360, 5, 0, -180, true), 1.0f, 179.5f, 360, 1, 2, 3, 0.5f, 0.0f},
        // Longitude 180 is -180, the first column of this grid, not 360 columns past it.
        {"grid from -180 at longitude 180", latlon_grid(360, 5, 0, -180, true), 1.0f, 180.0f, 1, 2, 2, 3, 0.0f, 0.0f},
        {"grid from -180 just past 180", latlon_grid(360, 5, 0, -180, true), 1.0f, 180.25f, 1, 2, 2, 3, 0.25f, 0.0f},
        // Cell centres half a step from the origin: a pixel between Lon0 and the first
        // centre lies in the cell across the seam, 0.7 of the way from column 360.
        {"half-step origin at the seam", latlon_grid(360, 5, 0, 0, true, 1), 1.0f, 0.2f, 360, 1, 1, 2, 0.7f, 0.5f},
        {"half-step origin inside", latlon_grid(360, 5, 0, 0, true, 1), 1.75f, 10.75f, 11, 12, 2, 3, 0.25f, 0.25f},
        {"origin 0, 0", latlon_grid(10, 10, 5, 5, false, 2), 7.5f, 8.25f, 9, 10, 8, 9, 0.25f, 0.5f},
        // Non-wrapping grid: south of the first row extrapolates from rows 1 and 2.
        {"south of the grid", latlon_grid(20, 5, 0, 0, false), -0.5f, 3.5f, 4, 5, 1, 2, 0.5f, -0.5f},
        {"north of the grid", latlon_grid(20, 5, 0, 0, false), 10.0f, 3.5f, 4, 5, 5, 5, 0.5f, 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto st = types(c.g.NCols, c.g.NRows, kSea);
        PixelData p = pixel_at(c.lat, c.lon);
        modelindices(p, c.g, st);
        expect_cell(p, c.c1, c.c2, c.r1, c.r2);
        EXPECT_NEAR(p.Grid_Lon_Frac, c.x, 1e-4f);
        EXPECT_NEAR(p.Grid_Lat_Frac, c.y, 1e-4f);
        expect_weights(p, (1 - c.x) * (1 - c.y), c.x * (1 - c.y), c.x * c.y, (1 - c.x) * c.y);
        EXPECT_EQ(p.Surface_Mismatch, 0);
    }
}

TEST(GridIndices, OutsideANonWrappingGridTakesTheEdgeValues)
{
    const auto F = ramp(11, 5);
    const auto st = types(11, 5, kSea);
    const ModelGrid g = latlon_grid(11, 5, 0, 100, false);

    // North of the last row: the last row's value, interpolated along it.
    PixelData p = pixel_at(9.0f, 103.25f);
    modelindices(p, g, st);
    EXPECT_NEAR(interpolatefield2(F, p.Corner), 504.25f, 1e-3f);

    // West of Lon0: taken a turn further east, beyond the last column, so both columns are
    // the last one and its value holds.
    p = pixel_at(2.5f, 95.0f);
    modelindices(p, g, st);
    EXPECT_EQ(p.Grid_Lon_Index(1), 11);
    EXPECT_EQ(p.Grid_Lon_Index(2), 11);
    EXPECT_NEAR(interpolatefield2(F, p.Corner), 361.0f, 1e-2f);

    // Inside: the ramp is reproduced.
    p = pixel_at(2.5f, 104.75f);
    modelindices(p, g, st);
    EXPECT_NEAR(interpolatefield2(F, p.Corner), 355.75f, 1e-3f);
}

TEST(GridIndices, SurfaceTypeSelectsTheCorners)
{
    // 4 x 4 grid, pixel at the centre of the cell of columns 2-3 and rows 2-3.
    const ModelGrid g = latlon_grid(4, 4, 0, 0, false);
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> sea;  // sea points (column, row); the rest land
        float lat, lon;
        int c1, c2, r1, r2;
        float w1, w2, w3, w4;
        int mismatch;
    };
    const Case cases[] = {
        {"only corner 2 at sea", {{3, 2}}, 1.5f, 1.5f, 2, 3, 2, 3, 0, 1, 0, 0, 0},
        {"diagonal 1-3 at the centre", {{2, 2}, {3, 3}}, 1.5f, 1.5f, 2, 3, 2, 3, 0.5f, 0, 0.5f, 0, 0},
        {"diagonal 1-3 at corner 1", {{2, 2}, {3, 3}}, 1.0f, 1.0f, 2, 3, 2, 3, 1, 0, 0, 0, 0},
        {"diagonal 2-4 at corner 2", {{3, 2}, {2, 3}}, 1.0f, 1.999f, 2, 3, 2, 3, 0, 0.9995f, 0, 0.0005f, 0},
        {"diagonal 2-4 at the centre", {{3, 2}, {2, 3}}, 1.5f, 1.5f, 2, 3, 2, 3, 0, 0.5f, 0, 0.5f, 0},
        {"triangle 1-2-3", {{2, 2}, {3, 2}, {3, 3}}, 1.25f, 1.75f, 2, 3, 2, 3, 0.25f, 0.5f, 0.25f, 0, 0},
        // No sea corner; block 4 (one column west) holds two sea points, every other block
        // fewer: the cell spans columns 1 to 3 and its corners 1 and 4 are at sea.
        {"widened west", {{1, 2}, {1, 3}}, 1.5f, 1.5f, 1, 3, 2, 3, 0.5f, 0, 0, 0.5f, 0},
        // Blocks 3 and 7 both hold one sea point: block 3 wins (columns 2-4, rows 1-3).
        {"tie of blocks 3 and 7", {{4, 1}, {1, 4}}, 1.5f, 1.5f, 2, 4, 1, 3, 0, 1, 0, 0, 0},
        {"no sea anywhere", {}, 1.5f, 1.5f, 2, 3, 2, 3, 0.25f, 0.25f, 0.25f, 0.25f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = types(4, 4, kLand);
        for (const auto& [col, row] : c.sea) st(col, row) = kSea;
        PixelData p = pixel_at(c.lat, c.lon);
        modelindices(p, g, st);
        expect_cell(p, c.c1, c.c2, c.r1, c.r2);
        expect_weights(p, c.w1, c.w2, c.w3, c.w4);
        EXPECT_EQ(p.Surface_Mismatch, c.mismatch);
    }
    // The widened cell's fraction is measured over two steps.
    auto st = types(4, 4, kLand);
    st(1, 2) = st(1, 3) = kSea;
    PixelData p = pixel_at(1.5f, 1.5f);
    modelindices(p, g, st);
    EXPECT_NEAR(p.Grid_Lon_Frac, 0.75f, 1e-6f);
    EXPECT_NEAR(p.Grid_Lat_Frac, 0.5f, 1e-6f);
}

TEST(GridIndices, WideningAcrossTheDateLine)
{
    // Global grid; the pixel's cell is columns 1-2 and all land; column 360 (across the
    // seam) is at sea in rows 2 and 3: block 4 is chosen, the cell runs from column 360.
    const ModelGrid g = latlon_grid(360, 5, 0, 0, true);
    auto st = types(360, 5, kLand);
    st(360, 2) = st(360, 3) = kSea;
    PixelData p = pixel_at(1.5f, 0.5f);
    modelindices(p, g, st);
    expect_cell(p, 360, 2, 2, 3);
    EXPECT_NEAR(p.Grid_Lon_Frac, 0.75f, 1e-5f);
    expect_weights(p, 0.5f, 0, 0, 0.5f);
}

TEST(GridIndices, MissingSurfaceTypeGridStopsTheRun)
{
    hesk::units::reset_log_settings(hesk::units::log_settings);
    StdoutCapture cap;
    PixelData p = pixel_at(1.0f, 1.0f);
    EXPECT_THROW(modelindices(p, latlon_grid(4, 4, 0, 0, false), hesk::Array<std::int32_t, 2>()), hesk::RunStop);
    EXPECT_THROW(modelindices(p, latlon_grid(4, 4, 0, 0, false), types(3, 4, kSea)), hesk::RunStop);
}

// modelindices with the last pixel's cell kept gives the bits of modelindices alone,
// pixel after pixel along lines that cross cells, a coast (cells widened towards the
// sea), the seam of a wrapping grid and the edges of one that does not wrap (where a
// pixel east of the grid and one west of its first longitude share the last column with
// different shifts), with the surface type changing inside a cell, and at positions that
// are not numbers, infinite or the missing value. A pixel that leaves the work's count of
// cells as it was has the last pixel's corners (the steps after it keep their places).
TEST(GridIndices, KeptCellGivesTheBitsOfTheCellFoundAgain)
{
    struct Case {
        const char* name;
        ModelGrid g;
        float lat0, lon0, dlon;  // the lines' first pixel and the step along them
    };
    const Case cases[] = {
        {"wrapping from 0", latlon_grid(12, 6, 0, 0, true), -0.7f, -2.3f, 0.37f},
        {"wrapping from -180", latlon_grid(12, 6, 0, -180, true), 0.2f, 172.4f, 0.41f},
        {"half-step origin", latlon_grid(12, 6, 0, 0, true, 1), 0.1f, -0.9f, 0.29f},
        {"origin 0, 0", latlon_grid(12, 6, 1, 1, false, 2), -1.2f, -1.5f, 0.33f},
        {"not wrapping", latlon_grid(12, 6, 0, 100, false), -1.3f, 98.2f, 0.43f},
    };
    const float odd[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f};
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sea with land in rows 3 and 4 west of column 8, and a land point at sea.
        auto st = types(12, 6, kSea);
        for (int col = 1; col <= 7; ++col) st(col, 3) = st(col, 4) = kLand;
        st(10, 2) = kLand;
        GridCellWork work;
        int n = 0;
        for (int line = 0; line < 8; ++line)
            for (int e = 0; e < 40; ++e) {
                float lat = c.lat0 + 0.9f * static_cast<float>(line);
                float lon = c.lon0 + c.dlon * static_cast<float>(e);
                if (line == 7) lon = e % 2 == 0 ? c.g.Lon0 - 0.5f : c.g.Lon0 + 15.5f;  // both sides of the grid
                if (n % 37 == 5) lat = odd[(n / 37) % 3];
                if (n % 41 == 7) lon = odd[(n / 41) % 3];
                const int type = (e / 3) % 4 == 3 ? kLand : (e % 11 == 10 ? 2 : kSea);
                PixelData want = pixel_at(lat, lon, type);
                PixelData got = want;
                modelindices(want, c.g, st);
                const std::uint64_t cells = work.cells;
                const GridCellWork last = work;
                modelindices(got, c.g, st, work);
                SCOPED_TRACE("pixel " + std::to_string(n++));
                if (work.cells == cells) {
                    EXPECT_TRUE(last.held);
                    for (int k = 1; k <= 4; ++k) {
                        EXPECT_EQ(got.Corner(k).x, last.lon_index[k == 2 || k == 3 ? 1 : 0]);
                        EXPECT_EQ(got.Corner(k).y, last.lat_index[k >= 3 ? 1 : 0]);
                    }
                }
                EXPECT_EQ(bits(got.Grid_Lon_Frac), bits(want.Grid_Lon_Frac));
                EXPECT_EQ(bits(got.Grid_Lat_Frac), bits(want.Grid_Lat_Frac));
                expect_cell(got, want.Grid_Lon_Index(1), want.Grid_Lon_Index(2), want.Grid_Lat_Index(1),
                            want.Grid_Lat_Index(2));
                for (int k = 1; k <= 4; ++k) {
                    EXPECT_EQ(got.Corner(k).x, want.Corner(k).x);
                    EXPECT_EQ(got.Corner(k).y, want.Corner(k).y);
                    EXPECT_EQ(bits(got.Corner(k).w), bits(want.Corner(k).w));
                }
                EXPECT_EQ(got.Surface_Mismatch, want.Surface_Mismatch);
            }
    }
    // The surface-type grid is checked when the work first meets it.
    hesk::units::reset_log_settings(hesk::units::log_settings);
    StdoutCapture cap;
    PixelData p = pixel_at(1.0f, 1.0f);
    GridCellWork work;
    EXPECT_THROW(modelindices(p, latlon_grid(4, 4, 0, 0, false), types(3, 4, kSea), work), hesk::RunStop);
}

TEST(GridIndices, ImageCoordinateGrid)
{
    ModelGrid g;
    g.NCols = 5;
    g.NRows = 5;
    g.Line0 = 1;
    g.Elem0 = 1;
    g.DLine = 10;
    g.DElem = 10;

    PixelData p;
    p.Pos.line = 5;
    p.Pos.elem = 26;
    p.Offset.line = 10;
    p.Offset.elem = 0;
    modelindices_imagecoords(p, g);  // line 15, element 26
    expect_cell(p, 3, 4, 2, 3);
    EXPECT_NEAR(p.Grid_Lat_Frac, 0.4f, 1e-6f);
    EXPECT_NEAR(p.Grid_Lon_Frac, 0.5f, 1e-6f);
    expect_weights(p, 0.3f, 0.3f, 0.2f, 0.2f);

    // Surface types: only corner 3 shares the pixel's type.
    auto st = types(5, 5, kLand);
    st(4, 3) = kSea;
    p.SurfaceType = kSea;
    modelindices_imagecoords(p, g, &st);
    expect_weights(p, 0, 0, 1, 0);

    // Past the last grid line: both rows are the last; before the first element: both
    // columns the first, the fraction extrapolates.
    p.Pos.line = 50;  // line 60
    p.Pos.elem = 1;
    p.Offset.elem = -2;  // element -1
    modelindices_imagecoords(p, g);
    expect_cell(p, 1, 1, 5, 5);
    EXPECT_NEAR(p.Grid_Lat_Frac, 0.9f, 1e-6f);
    EXPECT_NEAR(p.Grid_Lon_Frac, -0.2f, 1e-6f);

    // A grid of one point: all weight on (1, 1), whatever the pixel.
    g.NCols = g.NRows = 1;
    p.Pos.line = 300;
    modelindices_imagecoords(p, g, &st);
    expect_cell(p, 1, 1, 1, 1);
    expect_weights(p, 1, 0, 0, 0);
    EXPECT_EQ(p.Surface_Mismatch, 0);
    EXPECT_EQ(p.Grid_Lat_Frac, 1.0f);
}

TEST(GridFields, MultiDimensionalFieldsAndFlags)
{
    PixelData p;
    p.Grid_Lon_Index(1) = 2;
    p.Grid_Lon_Index(2) = 3;
    p.Grid_Lat_Index(1) = 1;
    p.Grid_Lat_Index(2) = 2;
    p.Grid_Lon_Frac = 0.25f;
    p.Grid_Lat_Frac = 0.5f;
    hesk::List<std::int32_t, 4> all;
    all.fill(1);
    calc_interpol_weights(p, all);

    // TL(i, j, column, row) = i + 10 j + 100 column + 1000 row: linear in the grid position.
    hesk::Array<float, 4> TL(2, 3, 4, 3);
    hesk::Array<float, 3> F3(2, 4, 3);
    for (int i = 1; i <= 2; ++i)
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 3; ++r) {
                F3(i, c, r) = static_cast<float>(i + 100 * c + 1000 * r);
                for (int j = 1; j <= 3; ++j) TL(i, j, c, r) = static_cast<float>(i + 10 * j + 100 * c + 1000 * r);
            }
    hesk::Array<float, 2> out;
    interpolatefield4(TL, p.Corner, out);
    ASSERT_EQ(out.size(1), 2);
    ASSERT_EQ(out.size(2), 3);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(out(i, j), i + 10 * j + 225.0f + 1500.0f, 1e-2f);
    const float* before = out.data();
    interpolatefield4(TL, p.Corner, out);
    EXPECT_EQ(out.data(), before) << "the caller's array is reused";
    EXPECT_EQ(interpolatefield4(TL, p.Corner)(2, 3), out(2, 3));

    const auto v = interpolatefield3(F3, p.Corner);
    ASSERT_EQ(v.size(1), 2);
    EXPECT_NEAR(v(2), 2 + 225.0f + 1500.0f, 1e-2f);

    hesk::Array<std::int32_t, 2> flags(4, 3);
    flags(2, 1) = 1;
    flags(3, 2) = 4;
    flags(4, 3) = 64;  // not a corner
    EXPECT_EQ(interpolateflags(flags, p.Corner), 5);
    EXPECT_EQ(interpolateflags(hesk::Array<std::int32_t, 2>(), p.Corner), 0);
}

// The corners' places, found once and kept for fields of the same bounds, give the bits
// of interpolatefield2 and of element access in every field of a sequence whose bounds
// change and come back, with values that are not numbers, infinite or missing.
TEST(GridFields, CornerPlacesGiveTheFieldSumsOfEveryField)
{
    HeskPixel::GridCorner corner[4] = {{2, 3, 0.125f}, {3, 3, 0.375f}, {3, 4, 0.3f}, {2, 4, 0.2f}};
    Corners c;
    for (int k = 1; k <= 4; ++k) c(k) = corner[k - 1];
    using Bounds = std::array<hesk::Array<float, 2>::Index, 2>;
    struct Shape {
        Bounds lo, hi;
    };
    // The same bounds twice, then each bound changed on its own (the column count, the
    // row count that moves no place, each lower bound), both lower bounds, and back.
    const Shape shapes[] = {{{1, 1}, {4, 5}}, {{1, 1}, {4, 5}}, {{1, 1}, {6, 5}}, {{1, 1}, {6, 7}},
                            {{1, 0}, {6, 6}}, {{0, 0}, {5, 6}}, {{2, -1}, {3, 4}}, {{1, 1}, {4, 5}}};
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -1.0e30f, -0.0f};
    CornerPlaces places(c);
    int n = 0;
    for (const Shape& s : shapes) {
        hesk::Array<float, 2> f;
        f.allocate_bounds(s.lo, s.hi);
        for (auto l = s.lo[1]; l <= s.hi[1]; ++l)
            for (auto e = s.lo[0]; e <= s.hi[0]; ++e)
                f(e, l) = 0.37f * static_cast<float>(e) - 1.3f * static_cast<float>(l);
        // One corner of every other field holds a special value.
        if (n % 2 == 1) f(corner[n % 4].x, corner[n % 4].y) = special[(n / 2) % 4];
        ++n;
        float v[4];
        places.values(f, v);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v[k]), std::bit_cast<std::uint32_t>(f(corner[k].x, corner[k].y)))
                << "field " << n << " corner " << k + 1;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(places.sum(f)), std::bit_cast<std::uint32_t>(interpolatefield2(f, c)))
            << "field " << n;
        EXPECT_EQ(places.weight(3), 0.3f);
    }
}

// interpolatefield4 finds the corners' runs from the first corner's: every value has the
// bits of the corners' elements summed in corner order, for corners anywhere in the grid
// (not only a cell's, in any order, repeated) and grids whose bounds do not start at 1.
TEST(GridFields, FourDimensionalSumsHaveTheBitsOfTheCornerElements)
{
    using Bounds = std::array<hesk::Array<float, 4>::Index, 4>;
    struct Case {
        Bounds lo, hi;
        int x[4], y[4];
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, {2, 3, 5, 4}, {2, 3, 3, 2}, {1, 1, 2, 2}},
        {{1, 1, 1, 1}, {2, 3, 5, 4}, {5, 1, 4, 5}, {4, 1, 1, 3}},
        {{0, 2, -1, 3}, {1, 4, 2, 6}, {2, -1, 0, 2}, {3, 6, 4, 3}},
        {{1, 1, 1, 1}, {1, 1, 3, 3}, {3, 3, 1, 2}, {3, 1, 3, 2}},
    };
    const float w[4] = {0.1f, 0.35f, 0.2f, 0.35f};
    for (const Case& c : cases) {
        hesk::Array<float, 4> F;
        F.allocate_bounds(c.lo, c.hi);
        float v = 0.013f;
        for (float& f : F) {
            v = v * 1.7f + 0.31f;
            if (v > 97.0f) v *= 0.013f;
            f = v;
        }
        F(c.lo[0], c.hi[1], c.x[2], c.y[2]) = std::numeric_limits<float>::quiet_NaN();
        Corners corner;
        for (int k = 1; k <= 4; ++k) corner(k) = {c.x[k - 1], c.y[k - 1], w[k - 1]};
        hesk::Array<float, 2> out;
        interpolatefield4(F, corner, out);
        ASSERT_EQ(out.size(1), c.hi[0] - c.lo[0] + 1);
        ASSERT_EQ(out.size(2), c.hi[1] - c.lo[1] + 1);
        for (auto j = c.lo[1]; j <= c.hi[1]; ++j)
            for (auto i = c.lo[0]; i <= c.hi[0]; ++i) {
                float want = w[0] * F(i, j, c.x[0], c.y[0]);
                for (int k = 1; k < 4; ++k) want += w[k] * F(i, j, c.x[k], c.y[k]);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(out(i - c.lo[0] + 1, j - c.lo[1] + 1)),
                          std::bit_cast<std::uint32_t>(want))
                    << "element " << i << ", " << j << " of the grid from " << c.lo[2] << ", " << c.lo[3];
            }
    }
}

}  // namespace HESK_TEST_FILE
