// The graphics overlay pool: graphics drawn over the frames live in a shared segment
// whose id stands in positive user-common word 505 (-1: no pool). This system draws
// no graphics; the session's supervisor removes the pool when the session ends.
#pragma once

namespace ImGraphics {

inline constexpr int kPoolIdWord = 505;

// End of session: under lock 505 (exclusive), removes the pool segment unless the
// user common lives in mapped files (M0ENV_MEMMAP set) or there is no pool.
void M0GraphicsCleanPosUC();

}  // namespace ImGraphics
