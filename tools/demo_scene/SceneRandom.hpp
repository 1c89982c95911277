// The sample scene's own random numbers. Every draw of the scene maker (noise, clouds,
// eddies, the water-vapour field) comes from here, so a seed gives the same draws on any
// machine and with any standard library: the generator uses integer arithmetic only,
// and the distributions the basic IEEE double operations (+, -, *, / and sqrt, all
// correctly rounded), never a library's exp, log or sin.
//
//   next      64 random bits: the SplitMix64 sequence (the state advances by the 64-bit
//             golden-ratio increment 0x9E3779B97F4A7C15; the output mixes it with shifts
//             by 30, 27 and 31 and the multipliers 0xBF58476D1CE4E5B9 and 0x94D049BB133111EB)
//   uniform   the top 53 bits of next() times 2^-53: a multiple of 2^-53 in [0, 1)
//   normal    standard normal by the polar method: u, v uniform in [-1, 1) until
//             0 < s = u^2 + v^2 < 1, then u m and v m with m = sqrt(-2 ln s / s); the
//             second value is kept for the next call
//   natural_log  ln x from x = m 2^e (m in [sqrt(1/2), sqrt(2)), taken from the bits) as
//             2 atanh((m - 1) / (m + 1)) by its series, plus e ln 2
#pragma once

#include <cstdint>

namespace SceneRandom {

struct Generator {
    std::uint64_t state = 0;
    bool has_spare = false;  // the second value of the last polar pair, not yet returned
    double spare = 0.0;
};

Generator seeded(std::uint64_t seed);
std::uint64_t next(Generator& g);
double uniform(Generator& g);
// lo + (hi - lo) u
double uniform(Generator& g, double lo, double hi);
double normal(Generator& g);

// Natural logarithm of a positive finite x (a subnormal x included).
double natural_log(double x);

}  // namespace SceneRandom
