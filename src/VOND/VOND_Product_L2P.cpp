// The L2P files: header, navigation and data of one image, in $L2P_DIR/netcdf_input.
//
// Everything that could refuse the job is checked before the first byte is written:
// the directory variable, the area number in the image's file name and its AREA file,
// the SST codes of the AREA product, the segment against the input area's size, the
// 3.x and 11 um channels and the arrays read. The three files are then written under
// temporary names in the target directory and, once all three are complete, wait with
// the run's other products for their renames (close_output_file), which remove an
// earlier run's three just before the first of this run's is renamed. A run that stops
// or is killed thus leaves none of them cut short under its final name and never this
// run's beside an earlier run's, and an older, longer file of the same name leaves no
// bytes behind.
#include "VOND/VOND_Product.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/VOND_Product_Internal.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskFormat.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"

namespace VOND_Product {

using HeskErrorHandler::hesk_critical;
using internal::covers_segment;
using internal::say_items;
using internal::trim_right;

namespace {

constexpr const char* kL2pRoutine = "Output_L2P";
constexpr const char* kDebugFrame = "DEBUG------------------------------------------";
constexpr std::int32_t kL2pMap39 = 6;
constexpr std::int32_t kL2pMap11 = 8;

void stop_l2p(const std::string& message) { hesk_critical(true, message, kL2pRoutine, kModule); }

// Total and available memory as the system reports them, in MB.
void say_memory()
{
    const HeskSystemTools::SystemMemory mem = HeskSystemTools::system_memory_mb();
    if (mem.total_mb < 0 || mem.available_mb < 0) {
        say_items(" Memory status not available");
        return;
    }
    say_items(" Memory (MB): total", mem.total_mb, "available", mem.available_mb);
}

template <typename... Lines>
void debug_block(const Lines&... lines)
{
    say_items(kDebugFrame);
    (lines(), ...);
    say_items(kDebugFrame);
}

void require_l2p(bool ok, std::string_view what)
{
    if (!ok) stop_l2p(std::string(what) + " does not cover the processed segment");
}

// ne x nl values of a plane, element fastest: one write when the plane is as wide as
// the segment, else line by line.
template <typename T>
bool write_plane(hesk::bin::HostStreamWriter& f, const T* first, std::int64_t stride, std::int32_t ne,
                 std::int32_t nl)
{
    if (ne <= 0 || nl <= 0) return true;
    const std::size_t row = sizeof(T) * static_cast<std::size_t>(ne);
    if (stride == ne) return f.write_bytes(first, row * static_cast<std::size_t>(nl));
    for (std::int32_t l = 0; l < nl; ++l)
        if (!f.write_bytes(first + static_cast<std::int64_t>(l) * stride, row)) return false;
    return true;
}

template <typename T>
bool write_plane(hesk::bin::HostStreamWriter& f, const hesk::Array<T, 2>& a, std::int32_t ne, std::int32_t nl)
{
    return ne <= 0 || nl <= 0 || write_plane(f, &a(1, 1), a.size(1), ne, nl);
}

template <typename T>
bool write_plane(hesk::bin::HostStreamWriter& f, const hesk::Array<T, 3>& a, std::int32_t k, std::int32_t ne,
                 std::int32_t nl)
{
    return ne <= 0 || nl <= 0 || write_plane(f, &a(1, 1, k), a.size(1), ne, nl);
}

// The file name, made in the folder of the descriptor folder.
void open_or_stop(hesk::bin::HostStreamWriter& f, const std::string& name, int folder)
{
    if (!f.open(name, folder)) stop_l2p("Cannot open output file  = " + name + ")");
}

// $L2P_DIR without trailing blanks; empty when unset or blank.
std::string l2p_root()
{
    const char* env = std::getenv("L2P_DIR");
    const std::string dir(env != nullptr ? trim_right(env) : std::string_view());
    return dir.find_first_not_of(' ') == std::string::npos ? std::string() : dir;
}

constexpr const char* kNoL2PDir = "L2P_DIR environment variable not defined";

}  // namespace

std::string internal::l2p_directory() { return l2p_root() + "/netcdf_input"; }

void check_l2p_destination(std::string_view routine)
{
    hesk_critical(l2p_root().empty(), kNoL2PDir, routine, kModule);
    const std::string dir = internal::l2p_directory();
    std::string reason;
    // Reached one component at a time under the link rule, as the files are made there.
    hesk::bin::OwnedFd folder;
    std::string why;
    const int err = hesk::bin::open_folder_walked(dir, folder, why);
    if (err == ENOTDIR)
        reason = "not a directory";
    else if (err == EACCES && why.find(" is not followed") != std::string::npos)
        reason = why;
    else if (err != 0)
        reason = std::strerror(err);
    else if (::access(dir.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
    hesk_critical(!reason.empty(), "Cannot write L2P files to " + dir + ": " + reason, routine, kModule);
}

std::int32_t output_l2p(const ProductData& prd, const ImageData& img, L2PData& l2p, ProductOutput* out)
{
    // 1. Where the files go.
    if (l2p_root().empty()) stop_l2p(kNoL2PDir);
    say_items("  Writing L2P data (GDS 2.0)");

    // 2. The area: characters 5 to 8 of the image's file name, its AREA file beside the
    // input image. The image's name, not the product's: with DUMP or FILE in the format
    // the product file is AREA(n+11).dat, whose number would give the files n + 22 and
    // the header of the first product area, which is not the area of data block 1.
    std::int32_t n = 0;
    if (!internal::read_area_number(img.File, n))
        stop_l2p("Cannot get Area Number (file = " + std::string(trim_right(img.File)) + ")");
    if (n < 1 || n + 11 > 9999)
        stop_l2p("Area number " + std::to_string(n) + " gives an L2P file number outside 1 to 9999");
    internal::use_image_directory(img.Dir);
    std::string area_file;
    ImAreaAccess::aranam(n, area_file);
    if (!HeskSystemTools::file_exists(area_file)) stop_l2p("Cannot find the AREA file " + area_file);
    ImAreaFormat::AreaDirectory dir;
    ImAreaAccess::readd(n, dir);
    if (dir(1) != 0 || (dir(2) != 4 && dir(2) != 5)) stop_l2p("No AREA directory in " + area_file);

    // 3. The codes of the AREA product and the segment within the input area.
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    if (!l2p.SST_Code.allocated() || l2p.nelem < 0 || l2p.nline < 0 || l2p.SST_Code.size(1) != l2p.nelem ||
        l2p.SST_Code.size(2) != l2p.nline)
        stop_l2p("No SST codes for the L2P data: the IMAGO product makes them");
    if (ne < 0 || nl < 0 || ne > l2p.nelem || nl > l2p.nline)
        stop_l2p("Processed segment of " + std::to_string(ne) + " x " + std::to_string(nl) +
             " pixels larger than the input area of " + std::to_string(l2p.nelem) + " x " + std::to_string(l2p.nline));

    // 4. The channels: the last of each map index.
    hesk_critical(img.NChan < 0 || img.NChan > HeskGlobals::Hesk_Max_Chans,
                  "Channel count " + std::to_string(img.NChan) + " outside 0 to 30", kL2pRoutine, kModule);
    std::int32_t pos_39 = 0;
    std::int32_t pos_11 = 0;
    for (std::int32_t i = 1; i <= img.NChan; ++i) {
        if (img.ChanMap(i) == kL2pMap39) pos_39 = i;
        if (img.ChanMap(i) == kL2pMap11) pos_11 = i;
    }
    if (pos_39 == 0 || pos_11 == 0) stop_l2p("cannot find 3.9/11 micron channels");

    require_l2p(covers_segment(img.Lat, ne, nl), "IMG%Lat");
    require_l2p(covers_segment(img.Lon, ne, nl), "IMG%Lon");
    require_l2p(covers_segment(img.SatZA, ne, nl), "IMG%SatZA");
    require_l2p(covers_segment(img.SolZA, ne, nl), "IMG%SolZA");
    require_l2p(covers_segment(prd.PClr, ne, nl), "PRD%PClr");
    require_l2p(covers_segment(prd.MTLS_Quality, ne, nl), "PRD%MTLS_Quality");
    require_l2p(covers_segment(prd.BTb, ne, nl) && prd.BTb.size(3) >= img.NChan, "PRD%BTb");
    require_l2p(covers_segment(prd.dBTdSST, ne, nl) && prd.dBTdSST.size(3) >= img.NChan, "PRD%dBTdSST");

    const std::string base = internal::l2p_directory() + "/L2P." + hesk::fmt::I(n + 11, 4, 4);
    const std::array<std::string, 3> names = {base + ".header", base + ".nav", base + ".data"};
    hesk::bin::OwnedFd local;
    const int folder = internal::product_folder(out, internal::folder_part(base), kL2pRoutine, local, false);

    // 5. Header: the input area's directory.
    hesk::bin::HostStreamWriter header;
    open_or_stop(header, names[0], folder);
    if (!header.write_bytes(dir.data(), sizeof(std::int32_t) * 64))
        stop_l2p("Cannot write to output file  = " + names[0] + ")");

    // 6-9. Navigation: the longitudes turned west-positive.
    hesk::bin::HostStreamWriter nav;
    open_or_stop(nav, names[1], folder);
    debug_block([] { say_items(" System status before allocat LonLine"); }, say_memory);
    hesk::Array<float, 2> LonLine;
    if (!hesk::try_allocate(LonLine, ne, nl)) {
        debug_block([] { say_items("Error allocating LonLine, STAT=", 1); },
                    [] { say_items(" System status after allocate fails"); }, say_memory);
        stop_l2p("Cannot allocate LonLine");
    }
    debug_block([] { say_items("SUCCESS allocating LonLine, STAT=", 0); }, say_memory);

    for (std::int32_t l = 1; l <= nl; ++l) {
        for (std::int32_t e = 1; e <= ne; ++e) {
            const float lon = img.Lon(e, l);
            const float lat = img.Lat(e, l);
            if (std::abs(lon) >= 999.0f || std::abs(lat) >= 999.0f) {
                // No navigation: no SST code, and a longitude that says so.
                l2p.SST_Code(e, l) = 0;
                LonLine(e, l) = -999.0f;
            } else if (lon > 180.0f) {
                LonLine(e, l) = 360.0f - lon;
            } else {
                LonLine(e, l) = -lon;
            }
        }
    }
    debug_block([] { say_items("Completed filling LonLine with values"); },
                [] { say_items("Next start writing out L2P NAV file"); }, say_memory);

    struct NavBlock {
        const hesk::Array<float, 2>* values;
        const char* done;
    };
    const std::array<NavBlock, 4> nav_blocks = {{
        {&img.Lat, " DEBUG=== - finished writing IMG%Lat"},
        {&LonLine, " DEBUG=== - finished writing LonLine"},
        {&img.SatZA, " DEBUG=== - finished writing IMG%satZA"},
        {&img.SolZA, " DEBUG=== - finished writing IMG%SolZA"},
    }};
    for (const NavBlock& b : nav_blocks) {
        if (!write_plane(nav, *b.values, ne, nl)) stop_l2p("Navigation file write error");
        say_items(b.done);
    }
    LonLine.deallocate();

    // 10-12. Data: the SST codes of the whole input area, then the segment's fields.
    hesk::bin::HostStreamWriter data;
    open_or_stop(data, names[2], folder);
    const std::array<bool, 6> written = {
        write_plane(data, l2p.SST_Code, l2p.nelem, l2p.nline),
        write_plane(data, prd.PClr, ne, nl),
        write_plane(data, prd.BTb, pos_39, ne, nl),
        write_plane(data, prd.BTb, pos_11, ne, nl),
        write_plane(data, prd.dBTdSST, pos_11, ne, nl),
        write_plane(data, prd.MTLS_Quality, ne, nl),
    };
    for (std::size_t b = 0; b < written.size(); ++b)
        if (!written[b]) stop_l2p("Data write line = " + hesk::fmt::I(static_cast<std::int64_t>(b) + 1, 5));

    // 13. Each complete under its temporary name; the three then replace an earlier
    // run's as a set.
    std::array<hesk::bin::HostStreamWriter*, 3> files = {&header, &nav, &data};
    std::vector<hesk::bin::FinishedFile> done(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i]->finish(done[i])) continue;
        say_items(files[i]->last_error());
        stop_l2p("Cannot write to output file  = " + names[i] + ")");
    }
    internal::keep_as_set(done, out);
    release_l2p(l2p);
    return 0;
}

}  // namespace VOND_Product
