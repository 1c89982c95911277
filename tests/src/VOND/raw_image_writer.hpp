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

// An n x n segment for the sample job's descriptors, from (1, 1) of an image of that
// size: the 3.9, 10.8 and 12.0 um channels at 289, 288 and 287 K everywhere, latitude
// -1 + 0.1 line and longitude -1 + 0.1 element (degrees), satellite zenith 30 and solar
// zenith 120 degrees (night), every pixel sea; 21 June 2010, 12:00.
inline Image sample_segment(std::int32_t n)
{
    Image im;
    im.full_elem = im.ne = n;
    im.full_line = im.nl = n;
    im.start_elem = im.start_line = 1;
    im.start.w = {2010, 6, 21, 0, 12, 0, 0, 0, 172, 43200000};
    im.mid.w = im.end.w = im.start.w;
    im.k = 3;
    im.maps = {6, 8, 9};
    for (int p = 1; p <= 3; ++p)
        for (std::int32_t k = 0; k < n * n; ++k) im.chan.push_back(290.0f - static_cast<float>(p));
    for (std::int32_t l = 1; l <= n; ++l)
        for (std::int32_t e = 1; e <= n; ++e) {
            im.lat.push_back(-1.0f + 0.1f * static_cast<float>(l));
            im.lon.push_back(-1.0f + 0.1f * static_cast<float>(e));
            im.satza.push_back(30.0f);
            im.solza.push_back(120.0f);
            im.mask.push_back(1);
        }
    return im;
}

inline void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace raw_image
