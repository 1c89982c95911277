// A navigation type's module driven through its own entries with a State of the test's
// own (no slot), in latitude/longitude mode: load a block, image to earth and back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImByteOrder.hpp"

namespace direct_nav {

template <typename S, auto Ini, auto Sae, auto Eas>
struct DirectNav {
    S s;
    // ini(1) with BLOCK, then ini(2, "LL  "); the result of ini(1).
    std::int32_t load(const std::vector<std::int32_t>& block)
    {
        const std::int32_t status = Ini(s, 1, block);
        const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
        Ini(s, 2, ll);
        return status;
    }
    std::int32_t to_earth(float line, float elem, float& lat, float& lon)
    {
        float z = 0.0f;
        return Sae(s, line, elem, 0.0f, lat, lon, z);
    }
    std::int32_t to_image(float lat, float lon, float& line, float& elem)
    {
        float d = 0.0f;
        return Eas(s, lat, lon, 0.0f, line, elem, d);
    }
};

}  // namespace direct_nav
