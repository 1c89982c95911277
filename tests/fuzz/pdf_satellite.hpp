// The satellite and auxiliary records of the density-table targets: a satellite of the
// given family whose channels 1 to 10 have map indices 3, 4, 5, 6, 7, 10, 11, 12, 8, 9,
// table identifiers "00771" (spectral day: channels 1, 2, 9 and 10, so a table over 9
// and 10 loads, the visible channels 1 and 2 being left out) and "00512" (textural day:
// channel 10), and the data directory.
#pragma once

#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace hesk_fuzz {

inline void pdf_satellite(int family, const std::string& data_dir, HeskGlobals::SatelliteInfo& sat,
                          HeskGlobals::AuxData& aux)
{
    sat.Platform_ID = family;
    sat.NChan = 10;
    sat.ChanMap.allocate(10);
    const int maps[10] = {3, 4, 5, 6, 7, 10, 11, 12, 8, 9};
    for (int c = 1; c <= 10; ++c) sat.ChanMap(c) = maps[c - 1];
    aux.DataPath = data_dir;
    aux.PDF_ID(1) = "00771";
    aux.PDF_ID(4) = "00512";
}

}  // namespace hesk_fuzz
