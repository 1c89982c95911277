/*
 * Maps image lines and elements to earth and back on a Mollweide grid whose pole lies size pixels
 * from the centre. decode reads the block, converts a km-per-pixel size and fills the State's sine
 * table, and map_ini runs it for type "MOLL" with 15 words. Only earth to image reads the table.
 * Image to earth solves for the auxiliary angle directly from the line offset. Earth to image
 * interpolates the table instead, so the two directions agree only to the table's accuracy.
 */
#include "imago/nv1moll.hpp"

#include <cmath>

#include "common/HeskMatView.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1moll {

namespace {

constexpr float kRad = 0.01745329f;
constexpr float kQuarterTurn = 1.5708f;
constexpr float kRootTwo = 1.41421356f;
constexpr std::int32_t kCurvePoints = 101;

// The sine t of the auxiliary angle at latitudes 0 to 90: a curve t(latitude) through the
// latitudes of t = 0, 0.01, ... 1 (the last placed just beyond 90), read at whole degrees.
void sine_table(std::array<float, 91>& table)
{
    std::array<float, kCurvePoints> lat{}, t{};
    for (std::int32_t i = 0; i < kCurvePoints; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        t[static_cast<std::size_t>(i)] = x >= 1.0f ? 1.0f : x;
        lat[static_cast<std::size_t>(i)] =
            x >= 1.0f ? 90.0002f : std::asin((x * std::sqrt(1.0f - x * x) + std::asin(x)) / kQuarterTurn) / kRad;
    }
    std::array<float, 4 * kCurvePoints> coef{};
    ImCalCurves::asspl2(kCurvePoints, lat, t, hesk::MatView<float>(coef.data(), 4, kCurvePoints));
    ImCalCurves::SplineCursor cursor;
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = ImCalCurves::fval(cursor, kCurvePoints, static_cast<float>(k), lat,
                                     hesk::MatView<const float>(coef.data(), 4, kCurvePoints));
}

bool decode(std::span<const std::int32_t> w, State& s)
{
    const float radius = static_cast<float>(w[6]) / 1000.0f;
    const bool km_per_pixel = w[14] == ImByteOrder::lit("KMPP") || w[14] == ImByteOrder::lit("PPMK");
    // The pole lies sqrt(2) R from the centre of a Mollweide map: in pixels of word 4 km,
    // sqrt(2) R / word 4 (half of that would draw pixels of twice the stated size).
    const float size = km_per_pixel ? kRootTwo * radius / static_cast<float>(w[3]) : static_cast<float>(w[3]);
    if (!std::isfinite(size) || size == 0.0f) return false;
    if (!ImNavContract::map_ellipsoid(radius, static_cast<double>(w[7]) / 1e6, w[9], w[8], s.earth)) return false;
    s.centre_line = static_cast<float>(w[1]);
    s.centre_elem = static_cast<float>(w[2]);
    s.size = size;
    s.lon0 = static_cast<float>(w[4]);
    sine_table(s.sine);
    return true;
}

}  // namespace

std::int32_t nv1inimoll(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return ImNavContract::map_ini(s, ifunc, iparms, "MOLL", 15, &decode);
}

std::int32_t nv1saemoll(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    float u = (s.centre_elem - elem) / s.size;
    const float v = std::fabs(line - s.centre_line) / s.size;
    if (!(v <= 1.0f)) return -1;
    const float w = std::sqrt(1.0f - v * v);
    // w is 0 only on the pole rows, where every longitude meets and u cannot be divided out.
    if (w == 0.0f) return -1;
    u /= w;
    if (!(std::fabs(u) <= 2.0f)) return -1;
    // Example: a line size/2 below the centre gives v = 0.5, w = 0.866 and asin((0.433 + 0.524) /
    // 1.5708), about 37.5 degrees, made -37.5 because the line is below the centre.
    float glat = std::asin((v * w + std::asin(v)) / kQuarterTurn) / kRad;
    if (line > s.centre_line) glat = -glat;
    const float glon = ImNavContract::half_turn(u * 90.0f + s.lon0);
    ImNavContract::map_output(s.earth, s.mode, glat, glon, lat, lon, z);
    return 0;
}

std::int32_t nv1easmoll(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.loaded) return -1;
    float glat = 0.0f, glon = 0.0f;
    ImNavContract::map_input(s.earth, s.mode, lat, lon, z, glat, glon);
    // The table ends at the poles.
    const float a = std::fabs(glat);
    if (!(a <= 90.0f)) return -1;
    const auto k = static_cast<std::size_t>(a);
    // At exactly 90 the next entry would be past the table, so its last value is taken; at 37.5
    // the value is halfway between entries 37 and 38.
    const float t = k == 90 ? s.sine[90] : s.sine[k] + (a - static_cast<float>(k)) * (s.sine[k + 1] - s.sine[k]);
    float delta = glon - s.lon0;
    // A single add or subtract brings only offsets within 540 degrees into range.
    if (delta < -180.0f) delta += 360.0f;
    if (delta > 180.0f) delta -= 360.0f;
    const float w = std::sqrt(std::fmax(1.0f - t * t, 0.0f));
    const float u = w * delta / 90.0f;
    if (std::fabs(u) > 2.0f) return -1;
    elem = s.centre_elem - u * s.size;
    line = s.centre_line + s.size * t * (glat >= 0.0f ? -1.0f : 1.0f);
    return 0;
}

std::int32_t nv1optmoll(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) return ImNavContract::map_position(s.loaded, 0.0f, s.lon0, xout);
    if (ImNavContract::option_is(cfunc, "ORAD")) return s.loaded ? ImNavContract::map_radius(s.earth, xin, xout) : -1;
    return 1;
}

}  // namespace nv1moll
