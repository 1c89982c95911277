// The "INFO" entry of the auxiliary block of radar areas (types "NEXR" and "NIDS"), for
// test AREA files: signed words, words 1 to 35 zero, word 36 the number of levels N, 37
// the offset and 38 the scale of the level-to-value rule, then the coded value of each
// level given. N is written as given, so an entry may claim more levels than it holds.
// In the Swapped order the words are written as a machine of the other byte order
// writes them (the area writer reverses the entry's header, not its data).
#pragma once

#include <cstdint>
#include <vector>

#include "area_writer/AreaWriter.hpp"

namespace area_writer {

AuxEntry radar_info_entry(std::int32_t n, std::int32_t offset, std::int32_t scale,
                          const std::vector<std::int32_t>& levels, ByteOrder order = ByteOrder::Native);

}  // namespace area_writer
