// Calibration parts of AVHRR count areas (types "AVHR", "TIRO", "QTIR"), for test AREA
// files.
//
// "AVHR" line prefix: the calibration part holds five 32-byte blocks (directory word 50
// = 160; band b at (b - 1) x 32), or the one block of the line's band (word 50 = 32).
// A block is 8 signed 32-bit words: slope, intercept, second slope, second intercept
// (x 10^5; the slope of band 3 x 10^7), two words not used, the blackbody temperature
// x 100, one word not used.
//
// "TIRO" line prefix: the calibration part holds 8 bytes per band (word 50 = 40, band b
// at (b - 1) x 8) or for the line's band only: a signed 32-bit slope x 2^30 and
// intercept x 2^22. The blackbody temperature x 100 is the eighth 32-bit word of the
// documentation part.
//
// "QTIR" calibration block: 128 words; words 2b - 1 and 2b the slope x 2^30 and
// intercept x 2^22 of band b, word 11 the blackbody temperature x 100.
//
// Prefix parts are written in this machine's order; areas are built with
// prefix_cal_value_bytes = 4.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

using AvhrBlock = std::array<std::int32_t, 8>;

// The calibration part of an AVHR line: the blocks one after the other.
std::vector<std::uint8_t> avhr_prefix_cal(const std::vector<AvhrBlock>& blocks);

// Slope and intercept of one TIRO or QTIR band, as reals (radiance or albedo per count).
struct CountCoefficients {
    double slope = 0.0;
    double intercept = 0.0;
};
// The two words of a band: slope x 2^30 and intercept x 2^22, rounded.
std::array<std::int32_t, 2> count_words(const CountCoefficients& c);

// The calibration part of a TIRO line: the bands' words one after the other.
std::vector<std::uint8_t> tiro_prefix_cal(const std::vector<CountCoefficients>& bands);
// A documentation part of 32 bytes holding the blackbody temperature (K) x 100 in its
// eighth word.
std::vector<std::uint8_t> tiro_doc(double blackbody);

// The QTIR calibration block of bands 1.. (at most 5) and the blackbody temperature (K).
std::vector<std::int32_t> qtir_cal_block(const std::vector<CountCoefficients>& bands, double blackbody);

}  // namespace area_writer
