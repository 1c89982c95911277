// Writes raw binary image files for the tests: the fields in their documented order, in
// this machine's byte order (or the other one), from values the test chooses.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace raw_image {

struct Time {
    std::array<std::int32_t, 10> w{};  // year, month, day, utc_offset, hour, minute, seconds, sec1000, daynum, utc_msecs
};

struct Image {
    std::int32_t marker = 24;
    std::int32_t full_elem = 0, full_line = 0, start_elem = 0, start_line = 0;
    std::int32_t ne = 0, nl = 0;
    Time start, end, mid;
    std::int32_t k = 0;
    std::array<std::int32_t, 30> unused{};
    std::array<std::int32_t, 30> maps{};
    std::vector<float> chan;  // k x nl x ne, element fastest
    std::int32_t lsd_flag = 0;
    std::vector<float> lsd;   // written only with flag 1
    std::vector<float> lat, lon, satza, solza;
    std::int32_t relaz_flag = 0;
    std::vector<float> relaz;  // written only with flag 1
    std::vector<std::int8_t> mask;
    bool swapped = false;      // every 4-byte value in the other byte order
};

class Bytes {
public:
    explicit Bytes(bool swapped) : swapped_(swapped) {}
    template <typename T>
    void put(T v)
    {
        std::array<std::uint8_t, sizeof(T)> b{};
        std::memcpy(b.data(), &v, sizeof(T));
        if (swapped_ && sizeof(T) > 1) std::reverse(b.begin(), b.end());
        out.insert(out.end(), b.begin(), b.end());
    }
    template <typename T>
    void put_all(const std::vector<T>& v)
    {
        for (T x : v) put(x);
    }
    std::vector<std::uint8_t> out;

private:
    bool swapped_;
};

inline std::vector<std::uint8_t> bytes(const Image& im)
{
    Bytes b(im.swapped);
    for (std::int32_t v : {im.marker, im.full_elem, im.full_line, im.start_elem, im.start_line, im.ne, im.nl}) b.put(v);
    for (const Time* t : {&im.start, &im.end, &im.mid})
        for (std::int32_t v : t->w) b.put(v);
    b.put(im.k);
    for (std::int32_t v : im.unused) b.put(v);
    for (std::int32_t v : im.maps) b.put(v);
    b.put_all(im.chan);
    b.put(im.lsd_flag);
    if (im.lsd_flag == 1) b.put_all(im.lsd);
    b.put_all(im.lat);
    b.put_all(im.lon);
    b.put_all(im.satza);
    b.put_all(im.solza);
    b.put(im.relaz_flag);
    if (im.relaz_flag == 1) b.put_all(im.relaz);
    b.put_all(im.mask);
    return b.out;
}

inline void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace raw_image
