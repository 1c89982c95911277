// What the targets of the SST files share: the file made from an input, and the load as
// the run makes it, with the variables that choose the source set as given.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskDateTime.hpp"
#include "fuzz_support.hpp"

namespace hesk_fuzz {

// The input itself, or, when its first byte is odd, the input repeated to `length`
// bytes: the readers of the RTG analysis and the climatology take only files of one
// exact length.
inline std::string sst_file_bytes(const std::uint8_t* data, std::size_t size, std::size_t length)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size == 0 || (data[0] & 1u) == 0) return input;
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(input, 0, std::min(size, length - out.size()));
    return out;
}

// load_sst_climatology for an image starting (and centred) at `time`, the data directory
// being dir; daily and anal are the values of SST_VASTRELL_DAILY_DIR and SST_ANAL
// (nullptr: unset), unset again afterwards.
inline void load_sst(const PrivateDir& dir, const HeskDateTime::DateTime& time, const char* daily, const char* anal)
{
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    set("SST_VASTRELL_DAILY_DIR", daily);
    set("SST_ANAL", anal);
    HeskGlobals::ImageData img;
    HeskGlobals::AuxData aux;
    img.Start_Time = time;
    img.Image_Time = time;
    img.DataPath = aux.DataPath = dir.slash();
    run_reader([&] { VOND_LoadAuxData::load_sst_climatology(img, aux, aux.SST_Clim, img.Start_Time); });
    set("SST_VASTRELL_DAILY_DIR", nullptr);
    set("SST_ANAL", nullptr);
}

}  // namespace hesk_fuzz
