/*
 * Reads the land emissivity text table into an LseLut and interpolates it for each profile.
 * initialize_lse_model resets the table, checks that the file exists and hands it to read_table.
 * read_table reads the counts, channel lists, zenith nodes and emissivities in file order through
 * one free-format reader, and refuses the table with a logged error at the first count, map index
 * or node order out of bounds. get_profile_lse only reads a table whose Loaded flag is 1, and
 * release_lse_model frees the arrays and clears that flag, so a released or failed table leaves
 * every profile at the default emissivity.
 */
#include "HeskMod_Emissivity/HeskLSEModel.hpp"

#include <string>
#include <vector>

#include "HeskMod_Emissivity/HeskSSEModel.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskFreeFormat.hpp"

namespace HeskLSEModel {

using HeskGlobals::Hesk_Max_Chans;

namespace {

constexpr char kRoutine[] = "Initialize_LSE_Model";
constexpr char kModule[] = "HeskMod_Emissivity/HeskLSEModel";

// Logs an error naming the file and returns false, so each failed step of read_table ends with a
// single return.
bool refuse(const std::string& path, const std::string& what)
{
    HeskErrorHandler::hesk_error(true, "Land Surface Emissivity LUT " + path + ": " + what, kRoutine, kModule);
    return false;
}

// Reads and discards one line, the text line before each item; false at the end of the file or
// when the read fails.
bool skip_line(hesk::freefmt::Reader& in)
{
    std::string line;
    return in.read_line(line) == hesk::freefmt::Status::Ok;
}

// Each count follows its own text line. A missing count and one outside lo to hi are both refused,
// so later allocations and spans never see a count below 1 or above its limit.
bool read_count(hesk::freefmt::Reader& in, const std::string& path, const char* what, std::int32_t lo,
                std::int32_t hi, std::int32_t& n)
{
    if (!skip_line(in) || in.read({&n}) != hesk::freefmt::Status::Ok) return refuse(path, std::string("no ") + what);
    if (n < lo || n > hi)
        return refuse(path, std::string(what) + " " + std::to_string(n) + " outside " + std::to_string(lo) + " to " +
                                std::to_string(hi));
    return true;
}

bool read_table(const std::string& path, LseLut& lut)
{
    using hesk::freefmt::Status;
    hesk::freefmt::Reader in(path);
    if (!in.is_open()) return refuse(path, "cannot be opened" + in.refusal());
    if (!read_count(in, path, "channel count", 1, Hesk_Max_Chans, lut.NChan)) return false;
    const auto nch = static_cast<std::size_t>(lut.NChan);
    if (!skip_line(in) || in.read({std::span<std::int32_t>(lut.Chan_Number.data(), nch)}) != Status::Ok ||
        !skip_line(in) || in.read({std::span<std::int32_t>(lut.Chan_Map.data(), nch)}) != Status::Ok)
        return refuse(path, "channel lists incomplete");
    // Builds the reverse map from map index to table channel; when two table channels share a map
    // index, the later one is kept.
    for (std::int32_t k = 1; k <= lut.NChan; ++k) {
        const std::int32_t m = lut.Chan_Map(k);
        if (m < 1 || m > Hesk_Max_Chans) return refuse(path, "map index " + std::to_string(m) + " outside 1 to 30");
        lut.Chan_Of_Map(m) = k;
    }
    if (!read_count(in, path, "class count", 1, kMaxClasses, lut.NClass)) return false;
    if (!read_count(in, path, "zenith node count", 1, kMaxZenith, lut.NZen)) return false;
    // Both arrays are sized from the checked counts before any node or emissivity is read;
    // initialize_lse_model discards what a later failure leaves behind.
    if (!hesk::try_allocate(lut.Zenith, lut.NZen) ||
        !hesk::try_allocate(lut.Emissivity, lut.NChan, lut.NClass, lut.NZen))
        return refuse(path, "no space for the table");
    const auto nz = static_cast<std::size_t>(lut.NZen);
    if (!skip_line(in) || in.read({std::span<float>(lut.Zenith.data(), nz)}) != Status::Ok)
        return refuse(path, "zenith nodes incomplete");
    // Strict ascent lets get_profile_lse find the bracketing pair by counting the nodes below the
    // angle, and keeps every interval width above zero.
    for (std::int32_t k = 2; k <= lut.NZen; ++k)
        if (!(lut.Zenith(k) > lut.Zenith(k - 1))) return refuse(path, "zenith nodes not strictly ascending");
    std::vector<float> row(nz);
    // For each channel, two text lines are skipped, then one item per class: a leading integer
    // that is dropped and NZen emissivities, stored as Emissivity(channel, class, node).
    for (std::int32_t c = 1; c <= lut.NChan; ++c) {
        if (!skip_line(in) || !skip_line(in)) return refuse(path, "emissivities incomplete");
        for (std::int32_t s = 1; s <= lut.NClass; ++s) {
            std::int32_t unused = 0;
            if (in.read({&unused, std::span<float>(row)}) != Status::Ok) return refuse(path, "emissivities incomplete");
            for (std::int32_t z = 1; z <= lut.NZen; ++z) lut.Emissivity(c, s, z) = row[static_cast<std::size_t>(z - 1)];
        }
    }
    return true;
}

}  // namespace

std::int32_t initialize_lse_model(LseLut& lut, const HeskGlobals::SatelliteInfo& /*sat*/, std::string_view directory)
{
    const std::string path = std::string(directory) + kTableFile;
    // The reset comes first so a missing file leaves no table from an earlier load.
    lut = LseLut{};
    if (!HeskSystemTools::file_exists(path)) {
        HeskErrorHandler::hesk_error(true, "Unable to load Land Surface Emissivity LUT", kRoutine, kModule);
        return -1;
    }
    if (!read_table(path, lut)) {
        // The second reset drops the arrays and counts of a table refused part-way through.
        lut = LseLut{};
        return -1;
    }
    lut.Loaded = 1;
    return 0;
}

std::int32_t get_profile_lse(const LseLut& lut, HeskGlobals::NwpProfile& profile,
                             std::optional<std::span<const std::int32_t>> map_indices)
{
    // Defaults are written before any check, so the profile holds them even when -1 is returned or
    // its class has no row.
    profile.emissivity.fill(HeskSSEModel::kDefaultEmissivity);
    if (lut.Loaded != 1) return -1;
    const std::int32_t cls = profile.land_class;
    // Class 0 has no table entry; a class beyond the table keeps the default too.
    if (cls < 1 || cls > lut.NClass) return 0;
    const float x = profile.sat_zenith;
    // Because the nodes ascend, e ends as one more than the number of nodes below the angle. With
    // nodes 0, 30, 60 and an angle of 45, e is 3 and the weight 0.5 mixes nodes 2 and 3 equally.
    // At or below 0, e is 1; above 60, e is 4 and the last node is used. A NaN angle is above no
    // node and takes the first.
    std::int32_t e = 1;
    for (std::int32_t k = 1; k <= lut.NZen; ++k)
        if (lut.Zenith(k) < x) e = k + 1;
    auto one = [&](std::int32_t c) {
        float v;
        // A table of one node always takes one of the first two branches, so the division is only
        // reached with two distinct nodes.
        if (e == 1)
            v = lut.Emissivity(c, cls, 1);
        else if (e > lut.NZen)
            v = lut.Emissivity(c, cls, lut.NZen);
        else {
            const float w = (x - lut.Zenith(e - 1)) / (lut.Zenith(e) - lut.Zenith(e - 1));
            v = w * lut.Emissivity(c, cls, e) + (1.0f - w) * lut.Emissivity(c, cls, e - 1);
        }
        profile.emissivity(lut.Chan_Map(c)) = v;
    };
    // for_each_channel picks the table channels to write from Chan_Of_Map and map_indices; one
    // stores each of them under its map index.
    HeskSSEModel::for_each_channel(lut.NChan, lut.Chan_Of_Map, map_indices, one);
    return 0;
}

std::int32_t release_lse_model(LseLut& lut)
{
    // The counts are left as they are; Loaded = 0 is what keeps get_profile_lse away from the
    // freed arrays.
    if (lut.Zenith.allocated()) lut.Zenith.deallocate();
    if (lut.Emissivity.allocated()) lut.Emissivity.deallocate();
    lut.Loaded = 0;
    return 0;
}

}  // namespace HeskLSEModel
