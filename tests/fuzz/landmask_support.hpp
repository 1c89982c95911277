// What the two land/sea-mask targets share: a small image (3 x 2 pixels: navigated
// pixels on both hemispheres and both sides of 180 degrees, one not a number and one
// unnavigated) and the mask grid's name in the data directory.
#pragma once

#include <cmath>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"

namespace hesk_fuzz {

inline HeskGlobals::ImageData landmask_image()
{
    HeskGlobals::ImageData img;
    img.Npts.elem = 3;
    img.Npts.line = 2;
    img.Lat.allocate(3, 2);
    img.Lon.allocate(3, 2);
    const float lat[6] = {45.0f, -12.5f, 0.05f, NAN, -999.0f, 89.9f};
    const float lon[6] = {10.0f, 179.95f, 200.0f, 0.0f, -999.0f, -179.9f};
    for (int l = 1; l <= 2; ++l)
        for (int e = 1; e <= 3; ++e) {
            img.Lat(e, l) = lat[(l - 1) * 3 + e - 1];
            img.Lon(e, l) = lon[(l - 1) * 3 + e - 1];
        }
    return img;
}

}  // namespace hesk_fuzz
