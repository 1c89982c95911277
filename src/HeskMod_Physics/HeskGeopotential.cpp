/*
 * Supplies the ellipsoid radius and normal gravity as functions of latitude. These feed the
 * hydrostatic heights of profile levels and the conversion of geopotential to geometric height.
 * geopotential_height integrates upward from the surface pressure, taking the molecular weight of
 * moist air at each level from its humidity in ppmv.
 */
#include "HeskMod_Physics/HeskGeopotential.hpp"

#include <cmath>
#include <cstddef>

#include "HeskMod_Physics/HeskAtmPhysics.hpp"
#include "common/HeskConstants.hpp"

namespace HeskGeopotential {

namespace {

using hesk::kDegToRadD;
constexpr float kSemiMinor = 6356.752f;  // km
// First eccentricity squared of the ellipsoid with semi-axes 6378.137 and 6356.752 km,
// both held in single precision.
constexpr double kEccSq = 0.006694557331792139;
constexpr float kGammaEquator = 9.7803267715f;
constexpr float kG1 = 0.0052790414f;
constexpr float kG2 = 0.0000232718f;
constexpr float kG3 = 0.0000001262f;
constexpr float kG4 = 0.0000000007f;
constexpr float kG0 = 9.80665f;
constexpr float kInvG0 = 0.10197162f;
constexpr float kGasConstant = 8.314472f;

}  // namespace

double earth_radius(double lat)
{
    const double c = std::cos(lat * kDegToRadD);
    // At the equator cos = 1 and the result is 6356.752 / sqrt(1 - kEccSq), which is 6378.137 km;
    // at the poles it is the semi-minor axis.
    return static_cast<double>(kSemiMinor) / std::sqrt(1.0 - kEccSq * c * c);
}

double normal_gravity(double lat)
{
    const double s = std::sin(lat * kDegToRadD);
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double s6 = s4 * s2;
    const double s8 = s4 * s4;
    // The series has only even powers of sin(lat), so gravity is symmetric about the equator and
    // equals kGammaEquator there.
    return static_cast<double>(kGammaEquator) *
           (1.0 + static_cast<double>(kG1) * s2 + static_cast<double>(kG2) * s4 + static_cast<double>(kG3) * s6 +
            static_cast<double>(kG4) * s8);
}

void geopotential_height(std::span<const float> P, std::span<const float> T, std::span<const float> Q, float Ps,
                         float /*surface_height*/, std::span<float> Z, std::optional<float> lat)
{
    for (float& z : Z) z = -1.0f;
    std::size_t n = P.size();
    // Only the levels that every array holds can be integrated.
    if (n > T.size()) n = T.size();
    if (n > Q.size()) n = Q.size();
    if (n > Z.size()) n = Z.size();
    if (n == 0) return;

    const double g = lat ? normal_gravity(static_cast<double>(*lat)) : static_cast<double>(kG0);
    const double R = static_cast<double>(kGasConstant);
    auto lnp = [&P](std::size_t k) { return static_cast<double>(std::log(P[k - 1])); };
    auto mw = [&Q](std::size_t k) { return HeskAtmPhysics::molweight_air(static_cast<double>(Q[k - 1])); };

    // First level below the surface (1-based); n + 1 when every level is above it.
    std::size_t s = n + 1;
    // A level whose pressure equals Ps counts as above the surface, and the log of 1 gives it a
    // height of 0.
    for (std::size_t k = 1; k <= n; ++k)
        if (P[k - 1] > Ps) {
            s = k;
            break;
        }
    for (std::size_t k = s; k <= n; ++k) Z[k - 1] = 0.0f;
    if (s == 1) return;  // no level above the surface

    const double lnps = static_cast<double>(std::log(Ps));
    // The lowest level above the surface gets the thickness from Ps to its own pressure, at its
    // own temperature. With the molecular weight in g/mol, R / (g * mw) comes out in km: T = 250 K
    // and a log ratio of 1 give about 7.32 km at standard gravity.
    Z[s - 2] = static_cast<float>((lnps - lnp(s - 1)) * static_cast<double>(T[s - 2]) * R / (g * mw(s - 1)));
    // k runs from s - 2 down to 1. Each level adds the thickness of its layer, from mean
    // temperature and molecular weight, to the height of the level below.
    for (std::size_t k = s - 1; k-- > 1;) {
        const float tbar = (T[k - 1] + T[k]) / 2.0f;
        const double mbar = (mw(k) + mw(k + 1)) / 2.0;
        Z[k - 1] = static_cast<float>(static_cast<double>(Z[k]) +
                                      (lnp(k + 1) - lnp(k)) * static_cast<double>(tbar) * R / (mbar * g));
    }
}

double geometric_height(float phi, float lat)
{
    const float z = phi * kInvG0;
    const float re = static_cast<float>(earth_radius(static_cast<double>(lat))) * 1000.0f;
    const float gr = static_cast<float>(normal_gravity(static_cast<double>(lat))) * kInvG0;
    const double zd = static_cast<double>(z);
    const double red = static_cast<double>(re);
    // z is the geopotential height in m and gr is local over standard gravity. This solves z = gr
    // * re * h / (re + h) for h.
    return zd * red / (static_cast<double>(gr) * red - zd);
}

}  // namespace HeskGeopotential
