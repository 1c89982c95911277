/*
 * Layout arithmetic on the 64 directory words: fahed reverses the numeric words, m0arasize derives
 * block sizes from the block offsets, and the prefix helpers place the validity code and the level
 * map.
 */
#include "imago/ImAreaFormat.hpp"

#include <algorithm>
#include <limits>

#include "imago/ImByteOrder.hpp"

namespace ImAreaFormat {

namespace {

std::int32_t held(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void fahed(AreaDirectory& dir)
{
    for (int n = 1; n <= 64; ++n) {
        if ((n >= 25 && n <= 32) || n == 52 || n == 53 || n == 57) continue;
        // ischar is asked of W21 as it stands, before any reversal.
        if (n == 21 && ImByteOrder::ischar(dir(21)) == 1) continue;
        ImByteOrder::fbyte4(&dir(n), 1);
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
        // Each later test overrides, so the block ends at W63 when set, else W60, else W34; W35 =
        // 256, W63 = 1280 gives 1024.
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
    // A W36 of 0x80808080 counts no code here; W36 set, W49 = 6, W50 = 3 gives 4 x floor(13 / 4) =
    // 12.
    const std::int64_t c = (dir(36) != 0 && dir(36) != kMissingWord) ? 4 : 0;
    return 4 * ((c + dir(49) + dir(50)) / 4);
}

}  // namespace ImAreaFormat
