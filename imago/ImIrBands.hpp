// Whether band b of an image from sensor source SS (AREA directory word 3) is an
// infrared band. Calibration modules that serve many satellites use it to choose
// between their infrared and visible conversions. The answer comes from a fixed table
// of SS ranges; for some ranges a family routine decides from the band and, where it
// matters, from the area's four-character calibration type (blank-padded).
// Every routine answers 1 (infrared) or 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace ImIrBands {

std::int32_t isir(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band);

// Family routines.
std::int32_t irfy2(const std::int32_t& band);
std::int32_t irmet(const std::int32_t& band);
std::int32_t irmsg(const std::int32_t& band);
std::int32_t irgvar(const std::int32_t& source, const std::int32_t& band);
std::int32_t irfy1(const std::int32_t& band);
std::int32_t irabi(const std::int32_t& source, const std::int32_t& band);
// No source range selects it (sources 231 and 232 go to irtiro).
std::int32_t irinsat3d(const std::int32_t& source, const std::int32_t& band);
std::int32_t irlandsat(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band);
std::int32_t irmeghatropics(std::string_view cal_type, const std::int32_t& band);
std::int32_t ireos(const std::int32_t& source, std::string_view cal_type, const std::int32_t& band);
std::int32_t irtiro(std::string_view cal_type, const std::int32_t& band);

}  // namespace ImIrBands
