// Helpers of the coefficient-file tests: a file as its list of record payloads and
// back, big-endian payload pieces, and the count of open file descriptors (a reader
// must leave none behind).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/HeskBinaryIO.hpp"

namespace coeff_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                  static_cast<std::streamsize>(b.size()));
}

// The payloads of a well-framed file, record 1 first.
inline std::vector<Bytes> split_records(const std::string& path)
{
    const Bytes b = file_bytes(path);
    std::vector<Bytes> recs;
    std::size_t p = 0;
    while (p + 4 <= b.size()) {
        const auto n = static_cast<std::size_t>(hesk::bin::load_be<std::int32_t>(b.data() + p));
        recs.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                          b.begin() + static_cast<std::ptrdiff_t>(p + 4 + n));
        p += n + 8;
    }
    return recs;
}

inline void join_records(const std::string& path, const std::vector<Bytes>& recs)
{
    Bytes b;
    for (const auto& r : recs) {
        std::uint8_t m[4];
        hesk::bin::store_be<std::int32_t>(m, static_cast<std::int32_t>(r.size()));
        b.insert(b.end(), m, m + 4);
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), m, m + 4);
    }
    write_bytes(path, b);
}

inline Bytes be_int32s(std::initializer_list<std::int32_t> v)
{
    Bytes b;
    for (const auto x : v) {
        std::uint8_t m[4];
        hesk::bin::store_be<std::int32_t>(m, x);
        b.insert(b.end(), m, m + 4);
    }
    return b;
}

inline void put_int32(Bytes& b, std::size_t offset, std::int32_t v) { hesk::bin::store_be<std::int32_t>(b.data() + offset, v); }

inline int open_fd_count()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace coeff_test
