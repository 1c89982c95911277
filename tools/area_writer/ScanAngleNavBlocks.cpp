/*
 * Builds the scan-angle navigation blocks as vectors of 32-bit words. Each builder starts from a
 * zero-filled block whose word 1 is the type name, then writes its fields at fixed indexes: some
 * as given, some scaled by area_writer::scaled_word, and the sub-satellite longitudes of ABIS and
 * MSAT packed as dddmmss by packed_degrees. Index n holds word n + 1.
 */
#include "area_writer/ScanAngleNavBlocks.hpp"

#include <cmath>
#include <cstdlib>

#include "area_writer/AreaWriter.hpp"

namespace ScanAngleNavBlocks {

namespace {


// A block of N words with the type's name in word 1.
std::vector<std::int32_t> scan_block(const char* type, std::size_t n)
{
    // Words the type does not fill stay 0.
    std::vector<std::int32_t> block(n, 0);
    block[0] = area_writer::text_word(type);
    return block;
}

}  // namespace

std::int32_t packed_degrees(double degrees)
{
    // The value is rounded to whole seconds before it is split, so something like 59.9999 seconds
    // carries into the minutes instead of giving 60 seconds. For example, -75.5 becomes 271800
    // seconds, which packs as 75 * 10000 + 30 * 100 + 0 = 753000 and is returned as -753000.
    const long seconds = std::lround(std::fabs(degrees) * 3600.0);
    const long packed = seconds / 3600 * 10000 + seconds / 60 % 60 * 100 + seconds % 60;
    return static_cast<std::int32_t>(degrees < 0.0 ? -packed : packed);
}

std::vector<std::int32_t> abis_block(const Abis& nav)
{
    // Eleven words, of which indexes 1, 2 and 9 (words 2, 3 and 10) stay 0.
    std::vector<std::int32_t> block = scan_block("ABIS", 11);
    block[3] = nav.a;
    block[4] = nav.b;
    block[5] = nav.c;
    block[6] = packed_degrees(nav.sub_lon_west);
    block[7] = nav.grid_steps;
    block[8] = nav.image_steps;
    // With the default of 17.76 degrees, word 11 holds 177600.
    block[10] = area_writer::scaled_word(nav.scan_angle, 10000.0);
    return block;
}

std::vector<std::int32_t> geos_block(const Geos& nav)
{
    std::vector<std::int32_t> block = scan_block("GEOS", 7);
    // Unlike the other types, GEOS fills every word from word 2 on.
    block[1] = area_writer::scaled_word(nav.loff, 10.0);
    block[2] = area_writer::scaled_word(nav.coff, 10.0);
    block[3] = area_writer::scaled_word(nav.lfac, 10.0);
    block[4] = area_writer::scaled_word(nav.cfac, 10.0);
    block[5] = area_writer::scaled_word(nav.sub_lon_east, 10.0);
    block[6] = nav.resolution;
    return block;
}

std::vector<std::int32_t> msat_block(const Msat& nav)
{
    std::vector<std::int32_t> block = scan_block("MSAT", 7);
    block[3] = nav.l4;
    block[4] = nav.l5;
    block[5] = nav.l6;
    block[6] = packed_degrees(nav.sub_lon_west);
    return block;
}

std::vector<std::int32_t> kalp_block(const Kalp& nav)
{
    std::vector<std::int32_t> block = scan_block("KALP", 15);
    block[6] = area_writer::scaled_word(nav.sub_lon_west, 10000.0);
    block[10] = area_writer::scaled_word(nav.scan_reference, 10000.0);
    block[11] = area_writer::scaled_word(nav.orbit_radius, 10000.0);
    // The scan step is in radians, so the 10^9 factor keeps nanoradians.
    block[12] = area_writer::scaled_word(nav.step, 1e9);
    block[13] = area_writer::scaled_word(nav.centre_line, 10.0);
    block[14] = area_writer::scaled_word(nav.centre_element, 10.0);
    return block;
}

}  // namespace ScanAngleNavBlocks
