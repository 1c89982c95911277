// A regression coefficient file for the retrieval tests and a pixel record to feed it.
#pragma once

#include <string>

#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "test_product_fixtures.hpp"

namespace vond_test {

// Tables one after another, with comments and other tables between them and the
// "NO MATCH" sentinel last. Column 1 (day) comes first, then column 2 (night).
inline const char* kCoeffFile = R"(Regression tables used by the tests
GOES-12
8
2
1.0 2.0 0.5 0.25
0.3 0.1 0.2 0.05
10.0 1.0 0.0 0.0 0.5 0.5 0.2 0.1
MSG3
8
2
1.0 2.0 0.0 0.25 0.3 0.1 0.2 0.05
1 1 1 1 1 1 1 1
MSG_NLS
8
2
1.0 0.01 0.5 0.1 0.02 0.3 0.2 0.1
0.9 0 1 0 0 0 0 0
MSG_AEROSOL  the aerosol-robust table
11
2
0.1 0.2 0.3 0.1 0.5 0.5 -0.5 0.25 1 2 3
1 0 0 0 0 0 0 0 0 0 0
ATSR
4
1
1 0.5 0.25 0.125
ATSR2_NADIR_2C
4
1
2 0.5 0.25 0.125
ATSR2_NADIR_3C
4
2
3 0.5 0.25 0.125
0 1 0 0
ATSR2_FWARD_2C
7
1
1 99 99 99 0.5 0.25 0.125
ATSR2_FWARD_3C
7
1
4 99 99 99 0.5 0.25 0.125
AATSR
4
1
5 0.5 0.25 0.125
NLSST_A
6
2
99 99 99 99 99 99
1 0.9 0.1 2 0.5 3
ATSRX
4
1
1 2 3 4
physical
4
1
1 2 3 4
GOES_SHORT
4
2
1 2 3 4 5 6 7 8
'NO MATCH'
)";

// A sea pixel with four channels (map indices 6, 7, 8, 9), seen at 60 degrees, by day.
inline HeskPixel::PixelData make_pixel()
{
    HeskPixel::PixelData p;
    p.SurfaceType = 1;
    p.Flags = 2;
    p.SatZA = 60.0f;
    p.SolZA = 30.0f;
    p.NChan = 4;
    p.Chan(1) = 6;
    p.Chan(2) = 7;
    p.Chan(3) = 8;
    p.Chan(4) = 9;
    return p;
}

// Set a regression method up in r from a coefficient file in dir.
inline void init_regression(VOND_RetrieveST::Retrieval& r, const std::string& dir, const std::string& method)
{
    VOND_RetrieveST::ChannelList none{};
    VOND_RetrieveST::init_st_retrieval(r, dir, method, 0, none, 0, none, 0, none);
}

}  // namespace vond_test
