// "GMSX" navigation blocks for test areas, built from a description of the satellite's
// orbit-and-attitude (OA) data and independent of the runtime that decodes them.
//
// The OA data is a byte stream of sign-magnitude decimal fields: R4(p) in 4 bytes and
// R6(p) in 6 bytes, most significant byte first, the top bit the sign, the other bits
// the magnitude = round(|value| x 10^p). It is laid out in the block's five 512-byte
// records leaving out the first word of record 1 (the type "GMSX") and the last word of
// every record. Field offsets (bytes of the OA data):
//   0 R6(8) image start time (days); 6, 10 R4(8) line step VIS, IR; 14, 18 R4(10)
//   sampling angle VIS, IR; 22, 26, 110, 114 R4(4) centre line of sensors 1..4; 30, 34,
//   118, 122 R4(4) centre element; 38, 42 R4(0) detectors VIS, IR; 46, 50 R4(0) lines;
//   54, 58 R4(0) elements; 62, 66, 70 R4(10) misalignment angles; 74..106 step 4 the
//   misalignment matrix in column order (diagonal R4(7), others R4(10)); 198, 204 R6(6)
//   sub-satellite longitude (east) and latitude; 240 R6(8) spin rate (rpm);
//   attitude record i (1..10) at 208 + 48 i: 0 time, 12 right ascension, 18 R6(11)
//   declination, 24 beta, 30 spare (R6(8) unless stated);
//   orbit record i (1..8) at 536 + 200 i: 0 R6(8) time, 48/54/60 R6(6) position (m),
//   84 R6(8) sidereal angle, 102/108 R6(8) sun longitude/latitude (degrees), 128..176
//   step 6 the nutation-precession matrix in column order at scales 12, 14, 14, 14, 12,
//   16, 12, 16, 12.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "area_writer/AreaWriter.hpp"

namespace area_writer {

struct GmsxAttitude {
    double time = 0.0;
    double right_ascension = 0.0;
    double declination = 0.0;
    double beta = 0.0;
    double spare = 0.0;
};

struct GmsxOrbit {
    double time = 0.0;
    std::array<double, 3> position{};
    double sidereal = 0.0;
    double sun_longitude = 0.0;
    double sun_latitude = 0.0;
    std::array<double, 9> nutation{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct GmsxNav {
    double start_time = 0.0;
    double line_step_vis = 0.0, line_step_ir = 0.0;
    double sampling_vis = 0.0, sampling_ir = 0.0;
    std::array<double, 4> centre_line{};
    std::array<double, 4> centre_element{};
    double detectors_vis = 0.0, detectors_ir = 0.0;
    double lines_vis = 0.0, lines_ir = 0.0;
    double elements_vis = 0.0, elements_ir = 0.0;
    std::array<double, 3> misalignment{};
    std::array<double, 9> misalignment_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double sub_longitude = 0.0;  // degrees east
    double sub_latitude = 0.0;
    double spin_rate = 0.0;
    std::array<GmsxAttitude, 10> attitude{};
    std::array<GmsxOrbit, 8> orbit{};
};

inline constexpr std::size_t kGmsxOaBytes = 2536;
inline constexpr std::size_t kGmsxBlockBytes = 2560;

// A sign-magnitude field of N bytes (4 or 6) at scale 10^P: false when it does not fit.
bool put_sign_magnitude(std::span<std::uint8_t> out, std::size_t at, std::size_t n, double value, int p);

// The OA byte stream (2,536 bytes); throws std::range_error when a value does not fit.
std::vector<std::uint8_t> gmsx_oa_bytes(const GmsxNav& nav);
// The block as stored (2,560 bytes): "GMSX", then the OA data in the five records.
std::vector<std::uint8_t> gmsx_block_bytes(const std::vector<std::uint8_t>& oa);
// Navigation words for AreaImage::nav such that the file written in ORDER holds the
// block's bytes as stored (a byte stream is written as it stands by machines of either
// order).
std::vector<std::int32_t> gmsx_nav_words(const std::vector<std::uint8_t>& block, ByteOrder order);

}  // namespace area_writer
