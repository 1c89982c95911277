/*
 * Reproducible draws for the scene: next advances the Generator's state, both uniform overloads
 * are built on it, and normal consumes uniform pairs and parks its second value in the same
 * Generator, so any interleaving of uniform and normal calls on one generator changes every later
 * draw.
 */
#include "demo_scene/SceneRandom.hpp"

#include <bit>
#include <cmath>

namespace SceneRandom {

Generator seeded(std::uint64_t seed)
{
    Generator g;
    g.state = seed;
    return g;
}

std::uint64_t next(Generator& g)
{
    std::uint64_t z = (g.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform(Generator& g) { return static_cast<double>(next(g) >> 11) * 0x1.0p-53; }

double uniform(Generator& g, double lo, double hi) { return lo + (hi - lo) * uniform(g); }

double normal(Generator& g)
{
    // A pending spare is returned without touching the state, so normals come in pairs from one
    // accepted (u, v).
    if (g.has_spare) {
        g.has_spare = false;
        return g.spare;
    }
    double u = 0.0, v = 0.0, s = 0.0;
    do {
        u = 2.0 * uniform(g) - 1.0;
        v = 2.0 * uniform(g) - 1.0;
        s = u * u + v * v;
    } while (!(s > 0.0 && s < 1.0));
    const double m = std::sqrt(-2.0 * natural_log(s) / s);
    g.spare = v * m;
    g.has_spare = true;
    return u * m;
}

double natural_log(double x)
{
    constexpr double kLn2 = 0.6931471805599453;  // ln 2 rounded to double
    constexpr double kSqrt2 = 1.4142135623730951;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // A zero exponent field marks a subnormal; scaling by 2^54 makes it normal, and the 54 is
    // taken back from e.
    if (e == -1023) {  // subnormal: scale by 2^54 first
        bits = std::bit_cast<std::uint64_t>(x * 0x1.0p54);
        e = static_cast<int>((bits >> 52) & 0x7FF) - 1023 - 54;
    }
    // Keeping the fraction bits under a biased exponent of 1023 gives m in [1, 2). For x = 6: e =
    // 2, m = 1.5; since 1.5 >= sqrt 2, m becomes 0.75 and e 3, so ln 6 = ln 0.75 + 3 ln 2 =
    // -0.2877 + 2.0794 = 1.7918.
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    if (m >= kSqrt2) {
        m *= 0.5;
        ++e;
    }
    // |s| <= 0.1716, s^2 <= 0.0295: after 14 terms the next is below 1e-22 of the sum.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double term = s, sum = 0.0;
    for (int k = 0; k < 14; ++k) {
        sum += term / static_cast<double>(2 * k + 1);
        term *= s2;
    }
    return 2.0 * sum + static_cast<double>(e) * kLn2;
}

}  // namespace SceneRandom
