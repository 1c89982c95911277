#include "imago/nv1lamb.hpp"

#include <cmath>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1lamb {

namespace {

constexpr float kRad = 0.01745329f;
constexpr float kHalfTurn = 3.1415927f;

bool decode(std::span<const std::int32_t> w, State& s)
{
    const std::int32_t pole = w[11] == 0 ? 900000 : w[11];
    const float h = pole < 0 ? -1.0f : 1.0f;
    const float spacing = static_cast<float>(w[5]) / 1000.0f;
    const float radius = static_cast<float>(w[7]) / 1000.0f;
    if (spacing == 0.0f || radius == 0.0f) return false;
    const float chi1 = kRad * (90.0f - h * ImEarthSun::flalo(w[3]));
    const float chi2 = kRad * (90.0f - h * ImEarthSun::flalo(w[4]));
    // Equal standard latitudes touch the cone along one parallel: the limit of the
    // secant cone's constant is the cosine of its colatitude.
    const float n = chi1 == chi2 ? std::cos(chi1)
                                 : (std::log(std::sin(chi1)) - std::log(std::sin(chi2))) /
                                       (std::log(std::tan(chi1 / 2.0f)) - std::log(std::tan(chi2 / 2.0f)));
    // A cone constant of 0 is a cylinder (standard latitudes symmetric about the equator).
    if (!(std::fabs(n) >= 1e-6f)) return false;
    const float f = radius * std::sin(chi1) / (n * spacing * std::pow(std::tan(chi1 / 2.0f), n));
    if (!std::isfinite(f) || f == 0.0f) return false;
    s.pole_line = static_cast<float>(w[1]);
    s.pole_elem = static_cast<float>(w[2]);
    s.hemisphere = h;
    s.pole_lat = ImEarthSun::flalo(pole);
    s.chi1 = chi1;
    s.chi2 = chi2;
    s.n = n;
    s.f = f;
    s.lon0 = ImEarthSun::flalo(w[6]);
    return true;
}

}  // namespace

std::int32_t nv1inilamb(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "LAMB", 12, &decode);
}

std::int32_t nv1saelamb(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    const float h = s.hemisphere;
    const float x = (line - s.pole_line) * h / s.f;
    const float y = -(elem - s.pole_elem) * h / s.f;
    const float psi = x == 0.0f && y == 0.0f ? 0.0f : std::atan2(y, x);
    // Beyond n half turns from the central longitude lies the gap of the unrolled cone.
    if (std::fabs(psi) > std::fabs(s.n) * kHalfTurn) return -1;
    const float glon = std::fmod(h * psi / s.n / kRad + s.lon0 + 900.0f, 360.0f) - 180.0f;
    const float rho = std::sqrt(x * x + y * y);
    const float glat = rho >= 1e-10f ? h * (90.0f - 2.0f * std::atan(std::exp(std::log(rho) / s.n)) / kRad) : 90.0f * h;
    if (s.mode == 1) {
        ImEarthSun::nllxyz(glat, glon, lat, lon, z);
    } else {
        lat = glat;
        lon = glon;
    }
    return 0;
}

std::int32_t nv1easlamb(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = lat, glon = lon;
    if (s.mode == 1) ImEarthSun::nxyzll(lat, lon, z, glat, glon);
    const float h = s.hemisphere;
    const float lam = (std::fmod((glon - s.lon0) * h + 900.0f, 360.0f) - 180.0f) * s.n * kRad;
    const float q = (90.0f - h * glat) * kRad * 0.5f;
    const float r = q == 0.0f ? 0.0f : s.f * std::pow(std::tan(std::fabs(q)), s.n);
    line = r * std::cos(lam) * h + s.pole_line;
    elem = s.pole_elem - r * std::sin(lam) * h;
    return 0;
}

std::int32_t nv1optlamb(State& s, const std::int32_t& cfunc, std::span<const float> /*xin*/, std::span<float> xout)
{
    // The mean standard latitude: the mean colatitude taken from the pole towards the
    // equator of the block's hemisphere.
    if (ImNavContract::option_is(cfunc, "SPOS"))
        return ImNavContract::map_position(s.loaded, s.hemisphere * (s.chi1 + s.chi2) / -0.03490658f + s.pole_lat,
                                           s.lon0, xout);
    return 1;
}

}  // namespace nv1lamb
