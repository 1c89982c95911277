/*
 * Builds the 128-word "LALO" block and places its latitude and longitude grids either in an area's
 * auxiliary entries or in a held area's auxiliary block. fit_bounds derives the bounds from the
 * grids. lalo_block copies fields into 0-based indices and stores the float bounds as their raw
 * bits. lalo_area must build the block twice, because the grid offsets come from the directory
 * that area_writer::layout computes, and layout needs the block in place first. lalo_held_aux sets
 * the held-area offsets in NAV, which a later lalo_block call then writes out.
 */
#include "area_writer/LaloNavBlock.hpp"

#include <algorithm>
#include <cstring>

namespace LaloNavBlock {

namespace {

std::int32_t lalo_bits(float value)
{
    std::int32_t word = 0;
    // Copies the float's bits unchanged, so 1.5f is stored as 0x3FC00000.
    std::memcpy(&word, &value, 4);
    return word;
}

// The grid's bytes, each value's four bytes reversed when SWAPPED.
std::vector<std::uint8_t> lalo_bytes(const std::vector<float>& grid, bool swapped)
{
    // Values are copied in host order; for SWAPPED each 4-byte group is then reversed.
    std::vector<std::uint8_t> out(grid.size() * 4);
    if (!grid.empty()) std::memcpy(out.data(), grid.data(), out.size());
    if (swapped)
        for (std::size_t k = 0; k < out.size(); k += 4) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(k), out.begin() + static_cast<std::ptrdiff_t>(k) + 4);
    return out;
}

}  // namespace

void fit_bounds(Lalo& nav)
{
    // If the grids are empty or every node is (0, 0), the bounds stay at these sentinels. The loop
    // also stops at the shorter grid.
    nav.min_lat = nav.min_lon = 1e30f;
    nav.max_lat = nav.max_lon = -1e30f;
    for (std::size_t k = 0; k < nav.lat.size() && k < nav.lon.size(); ++k) {
        // Only nodes with both values 0 are skipped; a node with a single 0 still counts.
        if (nav.lat[k] == 0.0f && nav.lon[k] == 0.0f) continue;
        nav.min_lat = std::min(nav.min_lat, nav.lat[k]);
        nav.max_lat = std::max(nav.max_lat, nav.lat[k]);
        nav.min_lon = std::min(nav.min_lon, nav.lon[k]);
        nav.max_lon = std::max(nav.max_lon, nav.lon[k]);
    }
}

std::vector<std::int32_t> lalo_block(const Lalo& nav)
{
    std::vector<std::int32_t> block(128, 0);
    block[0] = area_writer::text_word("LALO");
    block[1] = area_writer::text_word((nav.source + "    ").substr(0, 4));
    block[2] = nav.number;
    block[65] = nav.rows;
    block[66] = nav.cols;
    block[67] = lalo_bits(nav.min_lat);
    block[68] = lalo_bits(nav.min_lon);
    block[69] = lalo_bits(nav.max_lat);
    block[70] = lalo_bits(nav.max_lon);
    block[71] = nav.lines_per_row;
    block[72] = nav.elems_per_col;
    block[75] = nav.line0;
    block[76] = nav.elem0;
    block[77] = nav.held_bytes;
    block[78] = nav.held_lat;
    block[79] = nav.held_lon;
    block[80] = nav.file_lat;
    block[81] = nav.file_lon;
    return block;
}

void lalo_area(area_writer::AreaImage& image, Lalo& nav)
{
    const bool swapped = image.order == area_writer::ByteOrder::Swapped;
    nav.source = "AREA";
    image.aux = {{"LAT ", lalo_bytes(nav.lat, swapped)}, {"LON ", lalo_bytes(nav.lon, swapped)}};
    image.nav = lalo_block(nav);  // the size is final: the layout no longer moves
    const area_writer::Directory d = area_writer::layout(image);
    const std::int32_t grid = static_cast<std::int32_t>(nav.lat.size() * 4);
    // The latitude grid is placed 20 bytes past directory word 60's value, and the longitude grid
    // a grid length plus 20 bytes further on: 10 nodes give 40-byte grids and file_lon = file_lat
    // + 60.
    nav.file_lat = d(60) + 16 + 4;
    nav.file_lon = nav.file_lat + grid + 16 + 4;
    // Rebuilt with the offsets; the block's size is unchanged, so the layout just computed still
    // holds.
    image.nav = lalo_block(nav);
}

std::vector<std::uint8_t> lalo_held_aux(Lalo& nav, bool swapped)
{
    const std::vector<std::uint8_t> lat = lalo_bytes(nav.lat, swapped);
    const std::vector<std::uint8_t> lon = lalo_bytes(nav.lon, swapped);
    // Four zero bytes overwritten with the marker in host order, then reversed as a whole for
    // SWAPPED.
    std::vector<std::uint8_t> aux = lalo_bytes({0.0f}, false);
    const std::int32_t marker = 0x04030201;
    std::memcpy(aux.data(), &marker, 4);
    if (swapped) std::reverse(aux.begin(), aux.end());
    nav.source = "SERV";
    // The marker takes bytes 0 to 3, so the latitude grid starts at 4. With 10 nodes the longitude
    // grid starts at 44 and held_bytes is 84.
    nav.held_lat = 4;
    nav.held_lon = static_cast<std::int32_t>(4 + lat.size());
    aux.insert(aux.end(), lat.begin(), lat.end());
    aux.insert(aux.end(), lon.begin(), lon.end());
    nav.held_bytes = static_cast<std::int32_t>(aux.size());
    return aux;
}

}  // namespace LaloNavBlock
