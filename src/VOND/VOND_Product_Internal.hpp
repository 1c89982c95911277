// Pieces shared by the source files of the product module; not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImAreaAccess.hpp"

namespace VOND_Product::internal {

inline std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One free-format line on standard output.
template <typename... Items>
void say_items(const Items&... items)
{
    hesk::write_log_line(hesk::units::kStdout, items...);
}

// The area number held by characters 5 to 8 of a file name ("AREAnnnn..."), read as
// a four-character integer field: blanks count for nothing (an all-blank field reads
// 0) and a sign may lead. False when the field holds anything else.
inline bool read_area_number(std::string_view name, std::int32_t& n)
{
    const std::string_view field = name.size() > 4 ? name.substr(4, 4) : std::string_view();
    std::int32_t value = 0;
    bool negative = false;
    bool signed_ok = true;  // a sign only before the first digit
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && signed_ok) {
            negative = c == '-';
            signed_ok = false;
            continue;
        }
        if (c < '0' || c > '9') return false;
        signed_ok = false;
        value = value * 10 + (c - '0');
    }
    n = negative ? -value : value;
    return true;
}

// The AREA layer names areas in the directory the image was read from (the current
// directory when the job gives none), so the product areas go beside the input area.
inline void use_image_directory(std::string_view image_dir)
{
    std::string dir(trim_right(image_dir));
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    ImAreaAccess::fullpathname(dir);
}

// True when a 2-D (or deeper) array holds at least ne elements and nl lines.
template <typename A>
bool covers_segment(const A& a, std::int32_t ne, std::int32_t nl)
{
    return a.allocated() && a.size(1) >= ne && a.size(2) >= nl;
}

}  // namespace VOND_Product::internal
