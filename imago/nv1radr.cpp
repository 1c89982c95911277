/*
 * Converts between image line/element and earth coordinates for a grid centred on a radar. When
 * nv1iniradr loads a block, decode fills the State from it. nv1saeradr and nv1easradr are inverses
 * that share turn: the first turns the pixel offsets by the stored rotation and the second by its
 * opposite. Both return -1 until a load has set loaded.
 */
#include "imago/nv1radr.hpp"

#include <cmath>

#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1radr {

namespace {

constexpr float kRad = 0.01745329f;
constexpr float kKmPerDegree = 111.32386f;
constexpr float kQuarter = 1.5707961f;
constexpr std::int32_t kMissing = static_cast<std::int32_t>(0x80808080u);

bool decode(std::span<const std::int32_t> w, State& s)
{
    if (w[5] == 0) return false;
    const std::int32_t elem_res = w[7] == 0 || w[7] == kMissing ? w[5] : w[7];
    ImNavContract::map_ellipsoid(6378.388, 0.081992, 0, 0, s.earth);
    s.radar_line = static_cast<float>(w[1]);
    s.radar_elem = static_cast<float>(w[2]);
    s.lat0 = ImEarthSun::flalo(w[3]);
    s.lon0 = ImEarthSun::flalo(w[4]);
    // Lines per degree is km per degree over km per line, so a line resolution of 1000 m gives
    // 111.32386. Word 6 divides here, which is why a zero is refused above.
    s.fl = kKmPerDegree / (static_cast<float>(w[5]) / 1000.0f);
    s.fe = kKmPerDegree / (static_cast<float>(elem_res) / 1000.0f);
    // Degrees x 1000 become radians, negated. nv1saeradr turns by this angle and nv1easradr by its
    // opposite.
    s.rotation = -static_cast<float>(w[6]) * kRad / 1000.0f;
    return true;
}

// Offsets (dl, de) turned by ANGLE.
void turn(float& dl, float& de, float angle)
{
    const float d = std::sqrt(dl * dl + de * de);
    // Offsets within 0.001 of the radar's pixel are left as they are.
    if (d <= 0.001f) return;
    const float b = std::atan2(dl, de);
    // With dl = d sin b and de = d cos b, the results are d sin(b + angle) and d cos(b + angle).
    // For example, (0, 10) turned by a quarter turn becomes (10, 0).
    dl = std::cos(b - kQuarter + angle) * d;
    de = std::sin(b + kQuarter + angle) * d;
}

}  // namespace

std::int32_t nv1iniradr(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    // The 8 reaches the last word that decode reads, w[7].
    return ImNavContract::map_ini(s, ifunc, iparms, "RADR", 8, &decode);
}

std::int32_t nv1saeradr(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    // Lines above the radar give a positive dl, and so a more northerly latitude.
    float dl = s.radar_line - line;
    float de = s.radar_elem - elem;
    turn(dl, de, s.rotation);
    const float glat = dl / s.fl + s.lat0;
    // Divides by the cosine of the latitude just found; nv1easradr multiplies by the cosine of
    // that same latitude.
    const float glon = de / s.fe / std::cos(kRad * glat) + s.lon0;
    ImNavContract::map_output(s.earth, s.mode, glat, glon, lat, lon, z);
    return 0;
}

std::int32_t nv1easradr(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    float dl = (glat - s.lat0) * s.fl;
    float de = (glon - s.lon0) * s.fe * std::cos(kRad * glat);
    turn(dl, de, -s.rotation);
    line = s.radar_line - dl;
    elem = s.radar_elem - de;
    return 0;
}

std::int32_t nv1optradr(State& s, const std::int32_t& cfunc, std::span<const float> /*xin*/, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) return ImNavContract::map_position(s.loaded, s.lat0, s.lon0, xout);
    return 1;
}

}  // namespace nv1radr
