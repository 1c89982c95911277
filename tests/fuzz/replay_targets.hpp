// The fuzz targets a replay program holds: each target's LLVMFuzzerTestOneInput, renamed
// for the program, under the target's name. The build writes the table of each program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hesk_fuzz {

struct ReplayTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

const std::vector<ReplayTarget>& replay_targets();

}  // namespace hesk_fuzz
