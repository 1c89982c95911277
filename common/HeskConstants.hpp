// Numerical constants shared by every area.
#pragma once

namespace hesk {

// Degrees to radians in single precision: the value every angle of the per-pixel chain
// and the geometry routines is converted with, so stored results do not move.
inline constexpr float kDegToRad = 0.017453292f;

// Degrees to radians in full double precision, for the few double computations that
// were always done with it (the gravity of the geopotential heights).
inline constexpr double kDegToRadD = 0.017453292519943295;

}  // namespace hesk
