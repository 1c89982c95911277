// What the targets of the fixed-length SST files share: the file made from an input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hesk_fuzz {

// The input itself, or, when its first byte is odd, the input repeated to `length`
// bytes: the readers take only files of one exact length.
inline std::string sst_file_bytes(const std::uint8_t* data, std::size_t size, std::size_t length)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size == 0 || (data[0] & 1u) == 0) return input;
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(input, 0, std::min(size, length - out.size()));
    return out;
}

}  // namespace hesk_fuzz
