// Pieces shared by the source files of the product module; not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VOND/VOND_Product.hpp"
#include "common/HeskBinaryIO.hpp"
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

// The folder part of a file name: before its last '/', without trailing slashes; "."
// for a name without one, "/" for a name in the root.
std::string folder_part(std::string_view file);

// The descriptor of the folder dir (as folder_part gives it): the one out holds for it,
// else reached now under the link rule and kept in out (in local without out, which then
// holds it for the caller). A folder that cannot be reached is critical in routine when
// required, the message naming it and why (a link not followed: the link, its folder and
// its owner); else -1, errno set, for the caller's own open to say why.
int product_folder(ProductOutput* out, const std::string& dir, std::string_view routine,
                   hesk::bin::OwnedFd& local, bool required = true);

// Remove from the folder dir (its descriptor folder) the temporary files of processes of
// this host and PID namespace that no longer exist, each named in the log ("Removed
// <name>, the unfinished product of a run that no longer exists"); nothing without a
// folder (-1).
void remove_orphaned_files(int folder, const std::string& dir);

// Remove the file (or symbolic link) an earlier run left under name (its last part in
// the folder of the descriptor folder), naming it in the log; anything else under the
// name is left for the rename to refuse; nothing without a folder (-1). A file that
// cannot be removed is critical, in routine.
void remove_earlier_file(int folder, const std::string& name, std::string_view routine);

// Complete files of one form that replace an earlier run's as a set (the product areas,
// the L2P files): with out, they wait in out->finished with their names as a set of
// out->replaced_as_sets for close_output_file; without, they are renamed now the same
// way (rename_products). files is left empty.
void keep_as_set(std::vector<hesk::bin::FinishedFile>& files, ProductOutput* out);

// $L2P_DIR/netcdf_input, where the L2P files go ($L2P_DIR without trailing blanks). A
// job whose L2P_DIR is unset or blank is refused first (check_l2p_destination).
std::string l2p_directory();

// True when a 2-D (or deeper) array holds at least ne elements and nl lines.
template <typename A>
bool covers_segment(const A& a, std::int32_t ne, std::int32_t nl)
{
    return a.allocated() && a.size(1) >= ne && a.size(2) >= nl;
}

}  // namespace VOND_Product::internal
