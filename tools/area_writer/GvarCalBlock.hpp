// GOES (GVAR) calibration blocks and line prefixes for test AREA files.
//
// The block is 128 words, each an IBM System/360 single-precision hexadecimal float
// held as a signed integer: a negative value is stored as the two's complement of its
// positive pattern (not as sign and magnitude). Word layout, 1-based:
//   imager:  1-8 visible bias, 9-16 visible gain, 17-24 visible second-order term per
//            detector, 25 albedo factor, 26-29 infrared bias by slot, 34-37 infrared gain
//   sounder: 1-4, 5-8, 9-12 the visible terms, 13 albedo factor, 14-31 infrared bias of
//            bands 1-18, 32-49 infrared gain of bands 1-18
// The detector side of an imager line is a big-endian 16-bit value at byte 112 of the
// documentation part of the prefix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GvarCalBlock {

inline constexpr std::size_t kWords = 128;
inline constexpr std::size_t kDetectorByte = 112;  // in the documentation part

// IBM hexadecimal float pattern of VALUE (0 gives 0), negative values as the two's
// complement of the positive pattern.
std::int32_t ibm_word(double value);
// The real an IBM pattern stands for (the block's quirk undone first).
double ibm_value(std::int32_t word);

struct ImagerCoefficients {
    std::array<double, 8> vis_bias{};
    std::array<double, 8> vis_gain{};
    std::array<double, 8> vis_second{};
    double albedo = 0.0;
    std::array<double, 4> ir_bias{};  // by slot 1-4
    std::array<double, 4> ir_gain{};
};

struct SounderCoefficients {
    std::array<double, 4> vis_bias{};
    std::array<double, 4> vis_gain{};
    std::array<double, 4> vis_second{};
    double albedo = 0.0;
    std::array<double, 18> ir_bias{};  // bands 1-18
    std::array<double, 18> ir_gain{};
};

std::vector<std::int32_t> imager_block(const ImagerCoefficients& c);
std::vector<std::int32_t> sounder_block(const SounderCoefficients& c);

// A documentation part of DOC_BYTES bytes (at least 114) holding DETECTOR at byte 112.
std::vector<std::uint8_t> detector_doc(std::size_t doc_bytes, std::uint16_t detector);

}  // namespace GvarCalBlock
