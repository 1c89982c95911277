// The VAS table file "VASTBLS", for tests: big-endian 32-bit words, 4,096-word tables;
// the table of kind k (0 radiance x 1,000, 1 temperature x 10, 2 grey), band b (1..12)
// and table offset o (-5..5) at word k x 540,672 + (b - 1) x 45,056 + (o + 5) x 4,096.
// The file ends with the last table given; words of tables not given are 0. (The line
// prefix entries of VAS areas come from vissr_prefix_cal, AaaCalBlock.hpp.)
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

struct VasTable {
    std::int32_t kind = 0;
    std::int32_t band = 1;
    std::int32_t offset = 0;
    std::array<std::int32_t, 4096> values{};
};

std::int64_t vas_table_word(std::int32_t kind, std::int32_t band, std::int32_t offset);
std::vector<std::uint8_t> vas_table_file(const std::vector<VasTable>& tables);

}  // namespace area_writer
