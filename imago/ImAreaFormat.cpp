#include "imago/ImAreaFormat.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImAreaFormat {

namespace {

std::int32_t held(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Reverses n values of `size` bytes from byte `first`, only those lying wholly within
// the first `limit` bytes.
void reverse_values(std::span<std::uint8_t> bytes, std::int64_t limit, std::int64_t first, std::int64_t n,
                    int size)
{
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t at = first + k * size;
        if (at < 0 || at + size > limit) return;
        std::reverse(bytes.begin() + at, bytes.begin() + at + size);
    }
}

}  // namespace

std::int32_t isafmt(const std::int32_t& iarea)
{
    std::string name;
    ImAreaAccess::aranam(iarea, name);
    std::int32_t w2 = kMissingWord;
    ImFileCache::lwi(name, 1, 1, &w2);
    return (w2 == 4 || w2 == 5 || w2 == kMissingWord) ? 0 : -1;
}

void fahed(AreaDirectory& dir)
{
    for (int n = 1; n <= 64; ++n) {
        if ((n >= 25 && n <= 32) || n == 52 || n == 53 || n == 57) continue;
        if (n == 21 && ImTextUtil::ischar(dir(21)) == 1) continue;
        ImByteOrder::fbyte4(&dir(n), 1);
    }
}

void flppfx(const std::int32_t& iarea, std::span<std::uint8_t> prefix)
{
    const ImProcess::AreaState& st = ImProcess::process_state().areas;
    const ImProcess::OpenArea* a = nullptr;
    for (std::int32_t p = 0; p < st.count; ++p)
        if (st.open[static_cast<std::size_t>(p)].number == iarea) a = &st.open[static_cast<std::size_t>(p)];
    if (a == nullptr) {
        ImMessages::edest("REDPFX imABORT---REFERENCE TO UNOPENED AREA=", iarea);
        ImAreaAccess::imabort(0);
    }
    const AreaDirectory& dir = a->dir;
    const std::int64_t limit = std::min<std::int64_t>(a->prefix_size, static_cast<std::int64_t>(prefix.size()));
    if (dir(36) != 0) reverse_values(prefix, limit, 0, 1, 4);
    if (dir(50) == 0) return;
    const std::int64_t w49 = dir(49);
    const std::int64_t w50 = dir(50);
    const std::int64_t cal = 4 * (w49 / 4) + (dir(36) != 0 ? 4 : 0);  // byte of the calibration part
    const std::int32_t type = dir(52);
    if (type == ImByteOrder::lit("TIRO") || type == ImByteOrder::lit("AVHR")) {
        reverse_values(prefix, limit, cal, w50 / 4, 4);
    } else if (type == ImByteOrder::lit("MI  ")) {
        reverse_values(prefix, limit, 4, (w49 + w50) / 2, 2);
    } else if (type == ImByteOrder::lit("AAA ") || type == ImByteOrder::lit("VAS ")) {
        reverse_values(prefix, limit, cal, w50 / 2, 2);
    }
}

std::int32_t m0arasize(std::string_view cblock, const AreaDirectory& dir)
{
    const std::string_view key = cblock.substr(0, 3);
    const std::int64_t w34 = dir(34);
    const std::int64_t w35 = dir(35);
    const std::int64_t w60 = dir(60);
    const std::int64_t w63 = dir(63);
    if (key == "DIR") return kDirectoryBytes;
    if (key == "NAV") {
        if (w35 == 0) return 0;
        std::int64_t size = w34 - w35;
        if (w60 != 0) size = w60 - w35;
        if (w63 != 0) size = w63 - w35;
        return held(size);
    }
    if (key == "CAL") {
        if (w63 == 0) return 0;
        return held(w60 != 0 ? w60 - w63 : w34 - w63);
    }
    if (key == "AUX") return w60 == 0 ? 0 : held(w34 - w60);
    return 0;
}

std::int32_t validity_bytes(const AreaDirectory& dir) { return dir(36) != 0 ? 4 : 0; }

std::int64_t level_map_offset(const AreaDirectory& dir)
{
    const std::int64_t c = (dir(36) != 0 && dir(36) != kMissingWord) ? 4 : 0;
    return 4 * ((c + dir(49) + dir(50)) / 4);
}

}  // namespace ImAreaFormat
