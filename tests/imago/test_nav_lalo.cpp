// Navigation of "LALO" grids: grids filled from a polar stereographic projection,
// image to earth as the bilinear interpolation of the cell's nodes computed here, earth
// to image back through Newton's inverse at fractional cell positions, round trips over
// the grid up to its last cell, across the date line too, and across the equator and
// the Greenwich meridian (nodes at latitude or longitude 0); polar caps with the pole on a
// node, inside a cell or on an edge between two nodes, and whole-earth grids across
// longitude 0/360 whose pole nodes carry their columns' longitudes or one longitude for
// the whole pole, in both directions (the cells that hold a pole refused, the cells along
// a pole of a latitude/longitude grid exact); the last row and column, a missing node in
// both directions, the options; grids from an area's file (named AREA0012 by its number,
// byte-swapped, through nvset), from a held area and shared between slots (a slot never
// reads past grids another slot loaded); bad blocks and grid files refused with their
// messages; a seeded mutation test of a LALO area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/LaloNavBlock.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImHeldArea.hpp"
#include "imago/nv1lalo.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using LaloNavBlock::Lalo;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Grid rows and columns, image lines and elements per cell, and the image position of
// node (0, 0).
constexpr std::int32_t kRows = 9, kCols = 11, kRl = 10, kRe = 8, kL0 = 5, kE0 = 3;

// A north polar stereographic image, 6 km pixels, the pole at line 400, element 150, the
// image's columns along 100W. East-positive longitude into -180..180.
void polar(double line, double elem, double& lat, double& lon_east)
{
    const double x = (elem - 150.0) * 6.0;
    const double y = (line - 400.0) * 6.0;
    const double rho = std::sqrt(x * x + y * y);
    lat = 90.0 - 2.0 * std::atan(rho / (2.0 * 6371.0)) / kDeg;
    lon_east = std::remainder(-100.0 + std::atan2(x, -y) / kDeg, 360.0);
}

// A strip along the date line: 0.25 degrees of longitude per element from 178.5E, 0.2
// degrees of latitude per line down from 60N, sheared a little.
void date_line_strip(double line, double elem, double& lat, double& lon_east)
{
    lat = 60.0 - 0.2 * line + 0.01 * elem;
    lon_east = std::remainder(178.5 + 0.25 * elem + 0.005 * line, 360.0);
}

// A grid across the equator and the Greenwich meridian: nodes at latitude exactly 0 (grid
// row 4 column 5, row 3 column 1, row 5 column 9) and at longitude exactly 0 (row 2 column
// 5, row 4 column 4, ...), none at both (that is the missing marker). 2 degrees of
// latitude per row, 1 of longitude per column, sheared by half a degree. A node on either
// line was once taken as missing: every cell touching one of them was refused.
void equator_greenwich(double line, double elem, double& lat, double& lon_east)
{
    const double r = (line - kL0) / kRl, c = (elem - kE0) / kRe;
    lat = 2.0 * (4.0 - r) + 0.5 * (c - 5.0);
    lon_east = (c - 5.0) + 0.5 * (r - 2.0);
}

Lalo grid_of(const std::function<void(double, double, double&, double&)>& map)
{
    Lalo n;
    n.rows = kRows;
    n.cols = kCols;
    n.lines_per_row = kRl;
    n.elems_per_col = kRe;
    n.line0 = kL0;
    n.elem0 = kE0;
    for (std::int32_t r = 0; r < kRows; ++r)
        for (std::int32_t c = 0; c < kCols; ++c) {
            double lat = 0.0, lon = 0.0;
            map(kL0 + r * kRl, kE0 + c * kRe, lat, lon);
            n.lat.push_back(static_cast<float>(lat));
            n.lon.push_back(static_cast<float>(lon));
        }
    LaloNavBlock::fit_bounds(n);
    // A grid across the date line is bounded by the whole circle, as its producer writes it.
    if (n.max_lon - n.min_lon > 300.0f) {
        n.min_lon = -180.0f;
        n.max_lon = 180.0f;
    }
    return n;
}

// The bilinear interpolation of the grid at image position (LINE, ELEM): node values
// weighted by the fractions of the cell; longitudes kept continuous across the date line.
void bilinear(const Lalo& n, double line, double elem, double& lat, double& lon_east)
{
    const double r = (line - n.line0) / n.lines_per_row, c = (elem - n.elem0) / n.elems_per_col;
    const auto r0 = static_cast<std::int32_t>(std::floor(r)), c0 = static_cast<std::int32_t>(std::floor(c));
    const double f = r - r0, g = c - c0;
    double la[2][2], lo[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const std::size_t k = static_cast<std::size_t>((r0 + i) * n.cols + c0 + j);
            la[i][j] = n.lat[k];
            lo[i][j] = n.lon[k];
            if (lo[i][j] < lo[0][0] - 180.0) lo[i][j] += 360.0;
            if (lo[i][j] > lo[0][0] + 180.0) lo[i][j] -= 360.0;
        }
    lat = (1 - f) * ((1 - g) * la[0][0] + g * la[0][1]) + f * ((1 - g) * la[1][0] + g * la[1][1]);
    lon_east = std::remainder((1 - f) * ((1 - g) * lo[0][0] + g * lo[0][1]) + f * ((1 - g) * lo[1][0] + g * lo[1][1]),
                              360.0);
}

// Grids round a pole and across longitude 0/360. A cap: a polar stereographic image on a
// sphere, 10 km pixels, the pole at image line PL and element PE (SIGN 1 north, -1
// south); x grows 10 km per element, y 10 km per line towards line 0; SCALE is the
// sphere's radius times 1 + the sine of the latitude of true scale. With the defaults
// this is pyproj's "+proj=stere +lat_0=90 +lat_ts=90 +lon_0=0 +R=6371000" (lat_0 and
// lat_ts -90 for the south); with kScale70 and LON0 it is "+proj=stere +lat_0=90
// +lat_ts=70 +lon_0=LON0 +R=6371200". Both were checked once at every node of the cap
// grids below: latitudes and longitudes within 4e-13 degrees, and the pole itself at the
// central longitude as pyproj gives it. Longitude 0 runs down the image from a north pole
// and up from a south one, so each cap has cells where nodes near 0 meet nodes near 360
// once the grid's negative longitudes gain 360.
const double kScale70 = 6371.2 * (1.0 + std::sin(70.0 * kDeg));

struct Cap {
    double sign, pl, pe;
    double lon0 = 0.0;
    double scale = 2.0 * 6371.0;
    void operator()(double line, double elem, double& lat, double& lon_east) const
    {
        const double x = (elem - pe) * 10.0, y = (pl - line) * 10.0;
        const double rho = std::hypot(x, y);
        lat = sign * (90.0 - 2.0 * std::atan(rho / scale) / kDeg);
        lon_east = std::remainder(lon0 + (rho == 0.0 ? 0.0 : std::atan2(x, -sign * y) / kDeg), 360.0);
    }
};

// An equal-angle image of the whole earth, 0.5 degrees per pixel, line 0 at 90N and
// element 0 at longitude WEST (pyproj's "+proj=eqc +R=6371000" is this linear map); on
// its side (SIDEWAYS) the lines run along the longitudes and the elements down the
// latitudes, so the poles are the first and last columns of nodes. With nodes every 10
// degrees from 175W or every 5 degrees from 177.5W the grid crosses longitude 0/360
// between two columns and holds no node at (0, 0).
struct World {
    double west;
    bool sideways = false;
    void operator()(double line, double elem, double& lat, double& lon_east) const
    {
        if (sideways) std::swap(line, elem);
        lat = 90.0 - 0.5 * line;
        lon_east = west + 0.5 * elem;
    }
};

// A grid of the image MAP with a node every STEP lines and elements from (0, 0), the
// longitude bounds words given and the latitude bounds the whole globe (near a pole only
// the cells decide). EXACT: a grid of latitudes and longitudes, whose every answer is the
// map's own; otherwise the answers are the bilinear interpolation of the nodes, and the
// cells that hold a pole are refused. POLE_LON: the one longitude written at the nodes on
// a pole, as some producers do, in place of the map's.
struct PoleGrid {
    const char* what;
    std::function<void(double, double, double&, double&)> map;
    std::int32_t rows, cols, step;
    float min_lon, max_lon;
    std::vector<std::pair<std::int32_t, std::int32_t>> pole_cells;  // (row, column) of the cells holding a pole
    std::int32_t probe;  // pixel stride of the earth-to-image probes
    bool exact = false;
    std::optional<float> pole_lon = std::nullopt;

    Lalo grid() const
    {
        Lalo n;
        n.rows = rows;
        n.cols = cols;
        n.lines_per_row = n.elems_per_col = step;
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c) {
                double lat = 0.0, lon = 0.0;
                map(r * step, c * step, lat, lon);
                if (pole_lon && std::fabs(lat) == 90.0) lon = *pole_lon;
                n.lat.push_back(static_cast<float>(lat));
                n.lon.push_back(static_cast<float>(lon));
            }
        n.min_lat = -90.0f;
        n.max_lat = 90.0f;
        n.min_lon = min_lon;
        n.max_lon = max_lon;
        return n;
    }
    bool holds_pole(double line, double elem) const
    {
        const std::pair<std::int32_t, std::int32_t> cell{static_cast<std::int32_t>(line) / step,
                                                         static_cast<std::int32_t>(elem) / step};
        return std::find(pole_cells.begin(), pole_cells.end(), cell) != pole_cells.end();
    }
    // What the grid should answer at image position (LINE, ELEM) of a cell without a pole.
    void expected(const Lalo& n, double line, double elem, double& lat, double& lon_east) const
    {
        if (exact)
            map(line, elem, lat, lon_east);
        else
            bilinear(n, line, elem, lat, lon_east);
    }
};

const std::vector<PoleGrid>& pole_grids()
{
    static const std::vector<PoleGrid> grids = {
        // The pole on node (12, 12), (10, 14): the four cells round it hold it.
        {"north cap, pole on a node", Cap{1.0, 120.0, 120.0}, 25, 25, 10, -180.0f, 180.0f,
         {{11, 11}, {11, 12}, {12, 11}, {12, 12}}, 1},
        {"south cap, pole on a node", Cap{-1.0, 100.0, 140.0}, 25, 25, 10, -180.0f, 180.0f,
         {{9, 13}, {9, 14}, {10, 13}, {10, 14}}, 1},
        // The pole at line 123, element 126: inside cell (12, 12), its corners all round it.
        {"north cap, pole inside a cell", Cap{1.0, 123.0, 126.0}, 25, 25, 10, -180.0f, 180.0f, {{12, 12}}, 1},
        // The pole half-way between two nodes, 50 km from each (a grid of 100 km cells
        // moved 50 km along x or y): the two cells either side of that edge hold it. The
        // edge's ends lie at longitudes 180 degrees apart (-90 and 90 along a row, 0 and
        // 180 along a column), as do the ends of any edge through a pole.
        {"north cap, pole on a row edge, +50 km in x", Cap{1.0, 100.0, 155.0, 0.0, kScale70}, 21, 31, 10, -180.0f,
         180.0f, {{9, 15}, {10, 15}}, 1},
        {"north cap, pole on a row edge, -50 km in x", Cap{1.0, 100.0, 145.0, 0.0, kScale70}, 21, 31, 10, -180.0f,
         180.0f, {{9, 14}, {10, 14}}, 1},
        {"north cap, pole on a column edge, +50 km in y", Cap{1.0, 95.0, 150.0, 0.0, kScale70}, 21, 31, 10, -180.0f,
         180.0f, {{9, 14}, {9, 15}}, 1},
        {"north cap, pole on a column edge, -50 km in y", Cap{1.0, 105.0, 150.0, 0.0, kScale70}, 21, 31, 10, -180.0f,
         180.0f, {{10, 14}, {10, 15}}, 1},
        // Central longitude 98.2W: the edge's ends at 171.8E and 8.2W, stored as 32-bit
        // reals (the western one plus 360), lie 179.99998 degrees apart in one of the cells.
        {"north cap, pole on a row edge, central longitude 98.2W", Cap{1.0, 100.0, 155.0, -98.2, kScale70}, 21, 31, 10,
         -180.0f, 180.0f, {{9, 15}, {10, 15}}, 1},
        // No cell holds a pole: the poles are whole edges of the first and last rows of cells,
        // whose corners keep their columns' longitudes. The western bounds word lies 5
        // degrees inside the first column of cells, which the bounds alone then refuse.
        {"world, equal angles", World{-175.0}, 19, 36, 20, -170.0f, 175.0f, {}, 3, true},
        // The same with 5 degree nodes whose poles all carry longitude 0: a cell with a pole
        // edge is still the grid's rectangle of latitudes and longitudes, whichever
        // longitude its pole corners carry; along rows and along columns of nodes.
        {"world, poles at longitude 0", World{-177.5}, 37, 72, 10, -175.0f, 177.5f, {}, 3, true, 0.0f},
        {"world on its side, poles at longitude 0", World{-177.5, true}, 72, 37, 10, -175.0f, 177.5f, {}, 3, true,
         0.0f},
    };
    return grids;
}

// Great-circle distance in km between two points given in degrees.
double km_between(double lat1, double lon1, double lat2, double lon2)
{
    const double a = std::pow(std::sin((lat2 - lat1) * kDeg / 2.0), 2) +
                     std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::pow(std::sin((lon2 - lon1) * kDeg / 2.0), 2);
    return 2.0 * 6371.0 * std::asin(std::min(1.0, std::sqrt(a)));
}

class LaloTest : public area_test::AreaTest {
protected:
    // Writes area AREA holding the grids of N and returns its block (source AREA, word 4 = 0).
    std::vector<std::int32_t> area_with(std::int32_t area, Lalo& n,
                                        area_writer::ByteOrder order = area_writer::ByteOrder::Native)
    {
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.order = order;
        n.number = area;
        LaloNavBlock::lalo_area(im, n);
        write(area, im);
        std::vector<std::int32_t> block = LaloNavBlock::lalo_block(n);
        return block;
    }
    std::int32_t load(std::int32_t slot, const std::vector<std::int32_t>& block, const char* mode = "LL  ")
    {
        const std::int32_t status = ImSlotDispatch::nvprep(slot, block);
        const std::array<std::int32_t, 1> code{word(mode)};
        ImSlotDispatch::nvini(slot, 2, code);
        return status;
    }
    static std::int32_t to_earth(std::int32_t slot, float line, float elem, float& lat, float& lon)
    {
        float z = 0.0f;
        return ImSlotDispatch::nvsae(slot, line, elem, 0.0f, lat, lon, z);
    }
    static std::int32_t to_image(std::int32_t slot, float lat, float lon, float& line, float& elem)
    {
        float d = 0.0f;
        return ImSlotDispatch::nveas(slot, lat, lon, 0.0f, line, elem, d);
    }
};

TEST_F(LaloTest, ImageToEarthInterpolatesTheCell)
{
    for (const auto& map : {std::function(polar), std::function(date_line_strip), std::function(equator_greenwich)}) {
        Lalo n = grid_of(map);
        ASSERT_EQ(load(1, area_with(12, n)), 0);
        for (std::int32_t line = kL0; line < kL0 + (kRows - 1) * kRl; line += 3)
            for (std::int32_t elem = kE0; elem < kE0 + (kCols - 1) * kRe; elem += 3) {
                double elat = 0.0, elon = 0.0;
                bilinear(n, line, elem, elat, elon);
                float lat = 0.0f, lon = 0.0f;
                ASSERT_EQ(to_earth(1, static_cast<float>(line), static_cast<float>(elem), lat, lon), 0);
                EXPECT_NEAR(lat, elat, 1e-4) << line << " " << elem;
                EXPECT_NEAR(std::remainder(-lon - elon, 360.0), 0.0, 1e-4) << line << " " << elem;
                EXPECT_LE(std::fabs(lon), 180.0f);
            }
        // Only whole pixels count: a fraction of a line or element changes nothing.
        float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
        to_earth(1, 27.0f, 30.0f, a, b);
        to_earth(1, 27.9f, 30.6f, c, d);
        EXPECT_EQ(a, c);
        EXPECT_EQ(b, d);
    }
}

TEST_F(LaloTest, EarthToImageInvertsTheInterpolation)
{
    for (const auto& map : {std::function(polar), std::function(date_line_strip), std::function(equator_greenwich)}) {
        Lalo n = grid_of(map);
        ASSERT_EQ(load(1, area_with(12, n)), 0);
        // Fractional positions in every cell, the cells of the last row and column too.
        for (double line = kL0 + 0.37; line < kL0 + (kRows - 1) * kRl; line += 4.3)
            for (double elem = kE0 + 0.61; elem < kE0 + (kCols - 1) * kRe; elem += 3.9) {
                double lat = 0.0, lon = 0.0;
                bilinear(n, line, elem, lat, lon);
                float l = 0.0f, e = 0.0f;
                ASSERT_EQ(to_image(1, static_cast<float>(lat), static_cast<float>(-lon), l, e), 0) << line << " " << elem;
                EXPECT_NEAR(l, line, 0.01) << elem;
                EXPECT_NEAR(e, elem, 0.01) << line;
            }
        // Whole pixels there and back, up to the last one before the last row and column
        // (a point on the grid's outer edge may fall just outside it by rounding; a node
        // of it is a vertex of its cell).
        for (const auto& [line, elem] : std::vector<std::pair<float, float>>{
                 {5.0f, 3.0f}, {6.0f, 4.0f}, {6.0f, 50.0f}, {44.0f, 4.0f}, {44.0f, 50.0f}, {84.0f, 82.0f}, {6.0f, 82.0f},
                 {84.0f, 4.0f}}) {
                float lat = 0.0f, lon = 0.0f, l = 0.0f, e = 0.0f;
                ASSERT_EQ(to_earth(1, line, elem, lat, lon), 0);
                ASSERT_EQ(to_image(1, lat, lon, l, e), 0) << line << " " << elem;
                EXPECT_NEAR(l, line, 0.01);
                EXPECT_NEAR(e, elem, 0.01);
            }
        // x, y, z in and out.
        ASSERT_EQ(load(1, area_with(12, n), "XY  "), 0);
        float x = 0.0f, y = 0.0f, z = 0.0f, l = 0.0f, e = 0.0f, d = 0.0f;
        ASSERT_EQ(ImSlotDispatch::nvsae(1, 33.0f, 41.0f, 0.0f, x, y, z), 0);
        float ex = 0.0f, ey = 0.0f, ez = 0.0f;
        double lat = 0.0, lon = 0.0;
        bilinear(n, 33.0, 41.0, lat, lon);
        ImEarthSun::llcart(static_cast<float>(lat), static_cast<float>(-lon), ex, ey, ez);
        EXPECT_NEAR(x, ex, 0.05);
        EXPECT_NEAR(y, ey, 0.05);
        EXPECT_NEAR(z, ez, 0.05);
        ASSERT_EQ(ImSlotDispatch::nveas(1, x, y, z, l, e, d), 0);
        EXPECT_NEAR(l, 33.0f, 0.02);
        EXPECT_NEAR(e, 41.0f, 0.02);
    }
}

TEST_F(LaloTest, GridEdgesMissingNodesAndOptions)
{
    Lalo n = grid_of(polar);
    const std::size_t missing = 3 * kCols + 4;  // row 3, column 4
    const float lat3 = n.lat[missing], lon3 = n.lon[missing];
    n.lat[missing] = n.lon[missing] = 0.0f;
    ASSERT_EQ(load(1, area_with(12, n)), 0);
    const float last_line = kL0 + (kRows - 1) * kRl, last_elem = kE0 + (kCols - 1) * kRe;
    struct Case {
        float line, elem;
        std::int32_t status;
    };
    float lat = 0.0f, lon = 0.0f;
    for (const Case& c : {Case{last_line, 10.0f, -1}, Case{last_line - 1.0f, 10.0f, 0}, Case{20.0f, last_elem, -1},
                          Case{20.0f, last_elem - 1.0f, 0}, Case{kL0 - 1.0f, 10.0f, -1}, Case{20.0f, kE0 - 1.0f, -1},
                          // the four cells around the missing node
                          Case{kL0 + 3 * kRl, kE0 + 4 * kRe, -1}, Case{kL0 + 3 * kRl - 1, kE0 + 4 * kRe - 1, -1},
                          Case{kL0 + 3 * kRl - 1, kE0 + 4 * kRe, -1}, Case{kL0 + 3 * kRl, kE0 + 4 * kRe - 1, -1},
                          Case{kL0 + 3 * kRl, kE0 + 5 * kRe, 0}})
        EXPECT_EQ(to_earth(1, c.line, c.elem, lat, lon), c.status) << c.line << " " << c.elem;
    // The point of the missing node, and a point inside one of its cells, have no image position.
    float l = 0.0f, e = 0.0f;
    EXPECT_EQ(to_image(1, lat3, -lon3, l, e), -1);
    double plat = 0.0, plon = 0.0;
    polar(kL0 + 3 * kRl + 4.0, kE0 + 4 * kRe + 3.0, plat, plon);
    EXPECT_EQ(to_image(1, static_cast<float>(plat), static_cast<float>(-plon), l, e), -1);
    // Outside the block's bounds.
    EXPECT_EQ(to_image(1, n.max_lat + 0.5f, -n.lon[0], l, e), -1);
    // The type answers no option.
    std::array<float, 4> out{};
    for (const char* option : {"SPOS", "ANG ", "HGT ", "ORAD"})
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word(option), out, out), -1) << option;
}

// Image to earth at every whole pixel of grids round a pole and across longitude 0/360:
// within 0.01 km of the bilinear interpolation of the cell's nodes with their longitudes
// brought together (of the map itself on grids of latitudes and longitudes, the cells
// along a pole included), refused exactly in the cells that hold a pole.
TEST_F(LaloTest, ImageToEarthRoundAPoleAndAcrossLongitudeZero)
{
    for (const PoleGrid& grid : pole_grids()) {
        SCOPED_TRACE(grid.what);
        Lalo n = grid.grid();
        ASSERT_EQ(load(1, area_with(12, n)), 0);
        int wrong_status = 0, answered = 0;
        double worst = 0.0, worst_line = -1.0, worst_elem = -1.0;
        for (std::int32_t line = 0; line < (grid.rows - 1) * grid.step; ++line)
            for (std::int32_t elem = 0; elem < (grid.cols - 1) * grid.step; ++elem) {
                float lat = 0.0f, lon = 0.0f;
                const std::int32_t status = to_earth(1, static_cast<float>(line), static_cast<float>(elem), lat, lon);
                if (status != (grid.holds_pole(line, elem) ? -1 : 0)) {
                    if (++wrong_status <= 5) ADD_FAILURE() << "status " << status << " at " << line << " " << elem;
                    continue;
                }
                if (status != 0) continue;
                ++answered;
                double elat = 0.0, elon = 0.0;
                grid.expected(n, line, elem, elat, elon);
                const double off = std::fabs(lon) <= 180.0f ? km_between(lat, -lon, elat, elon) : 1e9;
                if (off > worst) std::tie(worst, worst_line, worst_elem) = std::tuple(off, line, elem);
            }
        EXPECT_EQ(wrong_status, 0);
        EXPECT_LT(worst, 0.01) << "at " << worst_line << " " << worst_elem;
        EXPECT_GT(answered, 50000);
    }
}

// Earth to image of the interpolation's points (the map's on grids of latitudes and
// longitudes) in every cell that holds no pole, at fractional positions (every pixel's,
// every third pixel's on the world grids): back within 0.01 px. The points of the cells
// that hold a pole (the projection's own), and those outside the bounds words, are
// refused.
TEST_F(LaloTest, EarthToImageRoundAPoleAndAcrossLongitudeZero)
{
    for (const PoleGrid& grid : pole_grids()) {
        SCOPED_TRACE(grid.what);
        Lalo n = grid.grid();
        ASSERT_EQ(load(1, area_with(12, n)), 0);
        int wrong_status = 0, answered = 0, refused = 0;
        double worst = 0.0, worst_line = -1.0, worst_elem = -1.0;
        for (std::int32_t l = 0; l < (grid.rows - 1) * grid.step; l += grid.probe)
            for (std::int32_t e = 0; e < (grid.cols - 1) * grid.step; e += grid.probe) {
                const double line = l + 0.37, elem = e + 0.61;
                const bool pole = grid.holds_pole(line, elem);
                double lat = 0.0, lon = 0.0;
                if (pole)
                    grid.map(line, elem, lat, lon);
                else
                    grid.expected(n, line, elem, lat, lon);
                const bool outside = lat < n.min_lat || lat > n.max_lat || lon < n.min_lon || lon > n.max_lon;
                float gl = 0.0f, ge = 0.0f;
                const std::int32_t status = to_image(1, static_cast<float>(lat), static_cast<float>(-lon), gl, ge);
                if (status != (pole || outside ? -1 : 0)) {
                    if (++wrong_status <= 5) ADD_FAILURE() << "status " << status << " at " << line << " " << elem;
                    continue;
                }
                if (status != 0) {
                    ++refused;
                    continue;
                }
                ++answered;
                const double off = std::max(std::fabs(gl - line), std::fabs(ge - elem));
                if (off > worst) std::tie(worst, worst_line, worst_elem) = std::tuple(off, line, elem);
            }
        EXPECT_EQ(wrong_status, 0);
        EXPECT_LT(worst, 0.01) << "at " << worst_line << " " << worst_elem;
        EXPECT_GT(answered, 20000);
        EXPECT_GT(refused, 0);
    }
}

TEST_F(LaloTest, GridsFromFilesHeldAreasAndOtherSlots)
{
    Lalo polar_grid = grid_of(polar);
    const std::vector<std::int32_t> block = area_with(12, polar_grid);
    ASSERT_EQ(load(1, block), 0);
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(to_earth(1, 45.0f, 43.0f, lat, lon), 0);
    const float polar_lat = lat, polar_lon = lon;

    // The same grids from a byte-swapped file, through nvset (its name in the block).
    Lalo swapped = grid_of(polar);
    area_with(14, swapped, area_writer::ByteOrder::Swapped);
    ASSERT_EQ(ImSlotDispatch::nvset("AREA", 14), 0);
    float z = 0.0f;
    ASSERT_EQ(ImSlotDispatch::nv1sae(45.0f, 43.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, polar_lat);

    // From a held area, in both byte orders.
    for (const bool reversed : {false, true}) {
        Lalo held = grid_of(polar);
        const std::vector<std::uint8_t> aux = LaloNavBlock::lalo_held_aux(held, reversed);
        ImAreaFormat::AreaDirectory dir;
        dir(2) = 4;
        dir(52) = word("VISR");
        dir(60) = 256;
        dir(34) = 256 + static_cast<std::int32_t>(aux.size());
        std::int32_t h = -1;
        ASSERT_EQ(ImHeldArea::m0asave(dir, {}, {}, ImHeldArea::HeldValues{}, h), 0);
        ASSERT_EQ(ImHeldArea::m0asaveaux(h, static_cast<std::int32_t>(aux.size()), 0, aux), 0);
        held.number = h;
        ASSERT_EQ(load(2, LaloNavBlock::lalo_block(held)), 0);
        ASSERT_EQ(to_earth(2, 45.0f, 43.0f, lat, lon), 0);
        EXPECT_EQ(lat, polar_lat) << reversed;
        EXPECT_EQ(lon, polar_lon) << reversed;
        ASSERT_EQ(ImHeldArea::m0afree(h), 0);
    }

    // Slot 2 loads other grids: slot 1 navigates them too.
    Lalo strip = grid_of(date_line_strip);
    ASSERT_EQ(load(1, block), 0);
    ASSERT_EQ(load(2, area_with(13, strip)), 0);
    float lat1 = 0.0f, lon1 = 0.0f, lat2 = 0.0f, lon2 = 0.0f;
    ASSERT_EQ(to_earth(1, 45.0f, 43.0f, lat1, lon1), 0);
    ASSERT_EQ(to_earth(2, 45.0f, 43.0f, lat2, lon2), 0);
    EXPECT_EQ(lat1, lat2);
    EXPECT_EQ(lon1, lon2);
    float l = 0.0f, e = 0.0f;
    // Smaller grids loaded in slot 2: slot 1, still indexing with its own size, gets -1
    // wherever its cells lie beyond them, and never reads past them.
    Lalo small = strip;
    small.rows = 3;
    small.cols = 3;
    small.lat.resize(9);
    small.lon.resize(9);
    ASSERT_EQ(load(2, area_with(15, small)), 0);
    int refused = 0;
    for (float line = kL0; line < kL0 + (kRows - 1) * kRl; line += 7.0f)
        for (float elem = kE0; elem < kE0 + (kCols - 1) * kRe; elem += 7.0f) {
            refused += to_earth(1, line, elem, lat, lon) == -1;
            to_image(1, 60.0f - line * 0.2f, -(178.5f + elem * 0.25f), l, e);
        }
    EXPECT_GT(refused, 50);
}

TEST_F(LaloTest, BadBlocksAndGridFilesAreRefused)
{
    Lalo good = grid_of(polar);
    const std::vector<std::int32_t> block = area_with(12, good);
    std::int32_t h = -1;
    {
        ImAreaFormat::AreaDirectory dir;
        dir(2) = 4;
        dir(52) = word("VISR");
        dir(60) = 256;
        dir(34) = 256 + 2000;
        ASSERT_EQ(ImHeldArea::m0asave(dir, {}, {}, ImHeldArea::HeldValues{}, h), 0);
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<std::int32_t>&)> change;
        std::string message;
    };
    const std::int32_t serv = word("SERV");
    const std::vector<Case> cases = {
        {"no rows", [](auto& b) { b[65] = 0; }, "AREA0012: grid of NL 0"},
        {"negative columns", [](auto& b) { b[66] = -1; }, "NE -1"},
        {"grid beyond 32-bit sizes", [](auto& b) { b[65] = b[66] = 1 << 20; }, "cannot be navigated"},
        {"counts whose product passes 64 bits", [](auto& b) { b[65] = b[66] = 0x7fffffff; }, "cannot be navigated"},
        {"two large negative counts", [](auto& b) { b[65] = b[66] = -1987475063; }, "NL -1987475063"},
        {"no lines per row", [](auto& b) { b[71] = 0; }, "RL 0"},
        {"no elements per column", [](auto& b) { b[72] = 0; }, "RE 0"},
        {"latitudes past the end of the file", [](auto& b) { b[80] += 100000; }, "run past the end of the file"},
        {"negative longitude offset", [](auto& b) { b[81] = -4; }, "run past the end of the file"},
        {"no such file", [](auto& b) { b[2] = 77; }, "AREA0077: the file cannot be read"},
        {"no file name", [](auto& b) { b[2] = 0; }, "AREA NAV: unable to create file name"},
        {"name too long", [](auto& b) { b[3] = 300; }, "AREA NAV: unable to create file name"},
        {"held area not registered",
         [&](auto& b) { b[1] = serv; b[2] = h + 5; b[77] = 3000; b[78] = 4; b[79] = 400; },
         "SERVER NAV: read from aux failed."},
        {"held block larger than its copy",
         [&](auto& b) { b[1] = serv; b[2] = h; b[77] = 1000; b[78] = 4; b[79] = 400; },
         "SERVER NAV: read from aux failed."},
        {"grids past the held block", [&](auto& b) { b[1] = serv; b[2] = h; b[77] = 100; b[78] = 4; b[79] = 8; },
         "do not lie in an auxiliary block of 100 bytes"},
        {"frame without navigation", [](auto& b) { b[1] = word("FRAM"); b[2] = 3; }, "LALO NAV: frame 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> bad = block;
        c.change(bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(1, bad), -2);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        float lat = 0.0f, lon = 0.0f, l = 0.0f, e = 0.0f;
        EXPECT_EQ(to_earth(1, 20.0f, 20.0f, lat, lon), -1);
        EXPECT_EQ(to_image(1, 80.0f, 100.0f, l, e), -1);
    }
    ImHeldArea::m0afree(h);
    // Another type or source, or a short block: -1.
    std::vector<std::int32_t> other = block;
    other[1] = word("DISK");
    EXPECT_EQ(load(1, other), -1);
    other = block;
    other.resize(81);
    EXPECT_EQ(load(1, other), -1);
}

TEST_F(LaloTest, MutantsOfALaloAreaEndInNavigationOrARefusal)
{
    Lalo n = grid_of(polar);
    area_writer::AreaImage im = area_test::small_area(70, 2, 4, 1, 1);
    n.number = 70;
    LaloNavBlock::lalo_area(im, n);
    const std::vector<std::uint8_t> valid = area_writer::build_area(im);
    const area_writer::Directory d = area_writer::layout(im);
    write_bytes(70, valid);
    const int fd = ::open((dir() / "AREA0070").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::int32_t interesting[] = {0, -1, 1, 2, 3, 255, 256, 1000, 65536, INT32_MAX, INT32_MIN, INT32_MAX - 3,
                                        0x7F800000, 0x7FC00000};
    route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 0, -1);  // debug lines discarded
    const int saved_stderr = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);  // the loader's refusals are many
    std::mt19937 rng(20261213);
    int navigated = 0, refused = 0;
    for (int mutant = 0; mutant < 1500; ++mutant) {
        std::vector<std::uint8_t> bytes = valid;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            switch (rng() % 4) {
            case 0: {  // a navigation word the loader reads
                const int words[] = {3, 4, 66, 67, 68, 69, 70, 71, 72, 73, 76, 77, 81, 82};
                const std::size_t at = static_cast<std::size_t>(d(35)) + 4 * (words[rng() % std::size(words)] - 1);
                const std::int32_t v = interesting[rng() % std::size(interesting)];
                if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
                break;
            }
            case 1:  // a directory word to a value on an edge
                area_writer::put_word(bytes, 1 + static_cast<int>(rng() % 64),
                                      interesting[rng() % std::size(interesting)], area_writer::ByteOrder::Native);
                break;
            case 2:  // a byte of the grids or the auxiliary headers
                if (bytes.size() > static_cast<std::size_t>(d(60)))
                    bytes[static_cast<std::size_t>(d(60)) + rng() % (bytes.size() - static_cast<std::size_t>(d(60)))] =
                        static_cast<std::uint8_t>(rng());
                break;
            default:  // cut the file
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            }
        }
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        const std::int32_t status = ImSlotDispatch::nvset("AREA", 70);
        ASSERT_TRUE(status >= -3 && status <= 0) << status;
        if (status != 0) {
            ++refused;
            errors();
            continue;
        }
        ++navigated;
        for (const float line : {-1.0f, 5.0f, 40.0f, 84.0f, 85.0f, 3e9f})
            for (const float elem : {-1.0f, 3.0f, 44.0f, 82.0f, 83.0f, -3e9f}) {
                float lat = 0.0f, lon = 0.0f, z = 0.0f, l = 0.0f, e = 0.0f;
                const std::int32_t to_earth_status = ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z);
                ASSERT_TRUE(to_earth_status == 0 || to_earth_status == -1);
                if (to_earth_status == 0) {
                    ASSERT_LE(std::fabs(lat), 90.0f);
                    ASSERT_LE(std::fabs(lon), 180.0f);
                }
                const std::int32_t to_image_status = ImSlotDispatch::nv1eas(70.0f + line / 100.0f, 100.0f, 0.0f, l, e, z);
                ASSERT_TRUE(to_image_status == 0 || to_image_status == -1);
            }
        errors();
    }
    ::dup2(saved_stderr, 2);
    ::close(saved_stderr);
    ::close(null_fd);
    ::close(fd);
    EXPECT_GT(navigated, 200);
    EXPECT_GT(refused, 200);
}

}  // namespace

}  // namespace HESK_TEST_FILE
