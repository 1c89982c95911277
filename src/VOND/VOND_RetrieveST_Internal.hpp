// Pieces shared by the source files of the retrieval module; not for other modules.
#pragma once

#include "HeskMod_Globals/HeskPixel.hpp"

namespace VOND_RetrieveST::internal {

// A pixel that fails a retrieval's validity test: SST 0 and flag bit 4.
inline void reject(HeskPixel::PixelData& pixel)
{
    pixel.ST = 0.0f;
    pixel.Flags |= 4;
}

}  // namespace VOND_RetrieveST::internal
