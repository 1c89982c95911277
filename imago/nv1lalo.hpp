// Navigation type "LALO": an image whose latitude and longitude are known at the nodes of
// a regular grid of image positions. Image to earth interpolates bilinearly inside a
// grid cell; earth to image finds the cell that holds the point (search boxes per row
// band and per column band, starting near the last hit) and inverts the bilinear
// interpolation by Newton's method.
//
// Block (32-bit words from 1): 1 "LALO"; 2 the grids' source: "SERV" an area held in
// memory (ImHeldArea, handle in word 3), "FRAM" a graphic frame (number in word 3),
// "AREA" the area's file (area number in word 3, the file name's length in word 4 and
// its characters from word 5, or "AREA" and the number in four digits when word 4 is
// below 1; nvset fills these in for a block starting "LALOAREA"); 66, 67 grid rows NL
// and columns NE; 68 to 71 smallest latitude, smallest longitude, largest latitude,
// largest longitude (32-bit reals stored as their bytes, longitudes east positive); 72,
// 73 image lines per grid row RL and elements per grid column RE; 76, 77 image line L0
// and element E0 of grid node (0, 0); SERV: 78 the size of the held area's auxiliary
// block copy and 79, 80 the byte offsets of the latitude and longitude grids in it;
// AREA: 81, 82 the byte offsets of the grids in the file. The grids are NL x NE 32-bit
// reals each, row after row, longitudes east positive; they are byte-reversed when the
// auxiliary block's first word (SERV: the copy's first word; AREA: the word at W60 of
// the file) does not read 0x04030201. A node whose latitude and longitude are both 0 is
// missing; a node value below -998 is made missing. When the block's longitudes span
// more than 300 degrees, the grid crosses the date line and its negative longitudes are
// kept plus 360; a cell whose corners' longitudes then span 300 degrees or more runs
// across longitude 0/360, and both directions take its longitudes above 180 less 360. A
// cell that holds a pole (a single corner at latitude +-90, the pole on an edge between
// two nodes, or corners all round it) has no longitude range to interpolate in: both
// directions skip it, as a missing node's cell. A pole that is a whole edge of a cell (a
// grid of latitudes and longitudes reaching it) keeps the cell, its pole corners taking
// the longitudes of their neighbours off the pole, whatever longitude the pole nodes carry.
//
// The grids, the search boxes and the search memory are one record for the three slots
// (`Grids`): a load in any slot replaces them for all. Each slot indexes them with its
// own NL and NE, but only within the grids' own size (-1 beyond), and the boxes are
// rebuilt for the grids in force at a slot's first earth-to-image request after a load.
//
// A load (-2 when refused) checks every size and offset before it allocates or reads:
// NL, NE, RL and RE positive, the grids' bytes within 32-bit sizes, within the held
// block or within the file, and every read complete; a refusal writes a line naming the
// file (or the held area or frame) and the fault on the standard error stream, and
// leaves the slot navigating nothing. Output mode 1 is x, y, z (llcart/cartll), any
// other latitude/longitude (longitude west positive); a load leaves the mode alone.
// Every option answers -1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImSlotRow.hpp"

namespace nv1lalo {

// Smallest and largest latitude and longitude of a band of grid nodes.
struct Box {
    float min_lat = 999.0f, min_lon = 999.0f, max_lat = -999.0f, max_lon = -999.0f;
};

// What the three slots share.
struct Grids {
    std::vector<float> lat;  // nl x ne, row after row
    std::vector<float> lon;  // east positive
    std::int32_t nl = 0;
    std::int32_t ne = 0;
    bool date_line = false;
    std::uint64_t generation = 0;  // counts loads, so a slot can tell whose boxes are built
    std::vector<Box> row_boxes;    // box rows and columns, as built
    std::vector<Box> col_boxes;
    std::uint64_t boxes_generation = 0;  // the grids the boxes were built for; 0 none
    std::int32_t last_row = 0;  // search memory: row and column before the last hit; 0 none
    std::int32_t last_col = 0;
};

struct State {
    bool ready = false;
    std::int32_t mode = 0;  // 1 x, y, z; anything else latitude/longitude
    std::int32_t nl = 0, ne = 0;
    float min_lat = 0.0f, min_lon = 0.0f, max_lat = 0.0f, max_lon = 0.0f;
    std::int32_t rl = 0, re = 0;
    std::int32_t line0 = 0, elem0 = 0;
    std::int32_t source = 0;  // 1 SERV, 2 FRAM, 3 AREA
    std::int32_t number = 0;
    bool boxes_built = false;
};

// IFUNC 1: load the block: -1 for another type or source, -2 when the grids cannot be
// loaded; IFUNC 2: output mode ("XY" tested first, then "LL"); other codes 0.
std::int32_t nv1inilalo(State& s, Grids& g, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth: -1 outside the grid (the last row and column included), in a cell with
// a missing node or holding a pole, or for a result beyond +-90 / +-180.
std::int32_t nv1saelalo(State& s, Grids& g, const float& line, const float& elem, const float& dummy, float& out1,
                        float& out2, float& out3);
// Earth to image: -1 outside the block's bounds or when no cell holds the point (cells
// holding a pole are not searched).
std::int32_t nv1easlalo(State& s, Grids& g, const float& in1, const float& in2, const float& in3, float& line,
                        float& elem, float& dummy);
std::int32_t nv1optlalo(State& s, Grids& g, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout);

// Loads the grids of the block: 0, or -2 source not recognised, -3 or -5 memory, -4 the
// held area's copy failed, -6 no file name, -7 a bad size or offset, -8 a read failed.
std::int32_t laloinit(Grids& g, const std::int32_t& source, const std::int32_t& number,
                      std::span<const std::int32_t> block);
// Point-in-cell test of the closed polygon VERTICES (x, y pairs; the first repeated last):
// 1 inside or on the boundary, 0 outside.
std::int32_t inside(std::span<const float> vertices, const std::int32_t& count, const float point[2]);

// The type's row of the navigation slot table (the dispatch keeps one Grids for all).
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, Grids, &nv1inilalo, &nv1saelalo, &nv1easlalo, &nv1optlalo>("LALO");

}  // namespace nv1lalo
