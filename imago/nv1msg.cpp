/*
 * Navigates the MSG fixed grid, whose earth and grid are built into the module. Image line and
 * element become grid coordinates, grid_to_earth intersects the scan ray with the ellipsoid, and
 * the block's sub-satellite longitude turns the longitude relative to that point into a
 * west-positive one. The forward step is split into column terms and line terms so that
 * nv1saemsg_line computes the column terms once per set of element positions and keeps them in
 * State across lines. earth_to_grid is the inverse and marks points the satellite cannot see with
 * -999, which nv1easmsg reports as -1.
 */
#include "imago/nv1msg.hpp"

#include "imago/ImFixedGrid.hpp"

#include <algorithm>
#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1msg {

namespace {

constexpr float kCdr = 0.017453292f;
constexpr float kCrd = 57.295776f;
constexpr float kOffEarth = -999.0f;

constexpr float kStep = 0.0048038797f;  // degrees per grid pixel, both directions
constexpr float kCentre = 1856.0f;
constexpr float kRe = 6378.169f;        // equatorial radius, km
constexpr float kRp = 6356.766f;        // polar radius, km
constexpr float kRs = 42164.0f;         // orbit radius, km
constexpr float kRe2 = 40681040.0f;     // re^2
constexpr float kRatio2 = 1.0067452f;   // (re/rp)^2
constexpr float kYk2 = 43.701023f;      // (rs/re)^2
constexpr float kYk2m1 = 42.701023f;    // (rs/re)^2 - 1
constexpr float kRpOverRe = 0.9966444f;

constexpr std::int32_t kXyz = 1;

// The fixed grid's line or column of an image line or element.
float image_to_grid(float v) { return v / -3.0f + 3713.0f; }

}  // namespace

ColumnTerms column_terms(const float& column)
{
    ColumnTerms t;
    // Column 1856 is scan angle 0; each grid pixel away from it adds kStep degrees, converted to
    // radians.
    t.x = (column - kCentre) * kStep * kCdr;
    t.tx = std::tan(t.x);
    t.p = 1.0f + t.tx * t.tx;
    t.kp = kYk2m1 * t.p;
    t.cos_x = std::cos(t.x);
    return t;
}

LineTerms line_terms(const float& line)
{
    const float y = (line - kCentre) * kStep * kCdr;
    const float ty = std::tan(y);
    return {ty, 1.0f + kRatio2 * ty * ty};
}

void grid_to_earth(const ColumnTerms& col, const LineTerms& row, float& lat, float& rel_lon)
{
    // c is the discriminant of the ray-ellipsoid intersection in units of re^2; zero or less means
    // the ray misses the earth, and writing the test as !(c > 0) also sends NaN off the earth.
    const float c = kYk2 - col.kp * row.q;
    if (!(c > 0.0f)) {
        lat = kOffEarth;
        rel_lon = kOffEarth;
        return;
    }
    // Subtracting the square root picks the intersection nearer the satellite; xt, yt, zt are that
    // point's earth-centred coordinates with the satellite on +x.
    const float mu = (kRs - kRe * std::sqrt(c)) / (col.p * row.q);
    const float xt = kRs - mu;
    const float yt = -col.tx * mu;
    const float zt = mu * row.ty / col.cos_x;
    // Held within [-1, 1]: at the limb rounding may carry the ratio just past 1.
    const float theta = std::asin(std::clamp(zt / kRp, -1.0f, 1.0f));
    // theta is the reduced latitude; scaling its tangent by re/rp gives the geodetic latitude.
    lat = std::atan(kRe * std::tan(theta) / kRp) * kCrd;
    rel_lon = std::atan(yt / xt) * kCrd;
}

void grid_to_earth(const float& line, const float& column, float& lat, float& rel_lon)
{
    grid_to_earth(column_terms(column), line_terms(line), lat, rel_lon);
}

void earth_to_grid(const float& lat, const float& rel_lon, float& line, float& column)
{
    const float phr = lat * kCdr;
    const float lr = rel_lon * kCdr;
    // Reduced latitude, the inverse of the step in grid_to_earth, so the point is (re cos theta
    // cos lr, re cos theta sin lr, rp sin theta).
    const float theta = std::atan(kRpOverRe * std::tan(phr));
    const float xt = kRe * std::cos(theta) * std::cos(lr);
    // Visible when the tangent plane of the ellipsoid at the point faces the satellite
    // at (rs, 0, 0): the outward normal (xt/re^2, yt/re^2, zt/rp^2) has a positive
    // product with the line to the satellite, that is xt rs > re^2.
    if (!(xt * kRs > kRe2)) {
        line = kOffEarth;
        column = kOffEarth;
        return;
    }
    const float yt = kRe * std::cos(theta) * std::sin(lr);
    const float zt = kRp * std::sin(theta);
    // For a visible point xt is below re and so below kRs, which keeps xt - kRs negative in both
    // angles.
    const float px = std::atan(yt / (xt - kRs));
    const float py = std::atan(-zt / (xt - kRs) * std::cos(px));
    // Scan angle 0 gives 3713 - 1857 = 1856, the same centre that column_terms uses.
    column = 3713.0f - (1857.0f - px * kCrd / kStep);
    line = 3713.0f - (1857.0f - py * kCrd / kStep);
}

std::int32_t nv1inimsg(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    s.mode = 0;
    if (ifunc == 1) {
        if (iparms.size() < 2 || iparms[0] != ImByteOrder::lit("MSG ")) return -1;
        s.sub_lon = static_cast<float>(iparms[1]) / 10000.0f;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saemsg(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                       float& lon, float& z)
{
    float glat = 0.0f;
    float rel = 0.0f;
    grid_to_earth(image_to_grid(line), image_to_grid(elem), glat, rel);
    // Subtracting the offset east of the sub-satellite point from the west-positive sub-satellite
    // longitude gives a west-positive longitude.
    return ImFixedGrid::earth_output(s.mode == kXyz, glat, s.sub_lon - rel, lat, lon, z);
}

void nv1saemsg_line(State& s, const float& line, std::span<const float> elems, std::span<float> lat,
                    std::span<float> lon, std::span<std::int32_t> status)
{
    // The cache is keyed on the exact element values: any change in count or value rebuilds it,
    // and a first call with a non-empty span builds it because line_elems starts empty.
    if (!std::equal(elems.begin(), elems.end(), s.line_elems.begin(), s.line_elems.end())) {
        s.line_elems.assign(elems.begin(), elems.end());
        s.columns.resize(elems.size());
        for (std::size_t k = 0; k < elems.size(); ++k) s.columns[k] = column_terms(image_to_grid(elems[k]));
    }
    const LineTerms row = line_terms(image_to_grid(line));
    const bool xyz = s.mode == kXyz;
    // lat, lon and status must each hold at least elems.size() entries.
    for (std::size_t k = 0; k < elems.size(); ++k) {
        float glat = 0.0f;
        float rel = 0.0f;
        grid_to_earth(s.columns[k], row, glat, rel);
        // z is discarded because the line entry has no z output.
        float z = 0.0f;
        status[k] = ImFixedGrid::earth_output(xyz, glat, s.sub_lon - rel, lat[k], lon[k], z);
    }
}

std::int32_t nv1easmsg(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                       float& /*dummy*/)
{
    float glat = 0.0f;
    float west = 0.0f;
    if (!ImFixedGrid::earth_input(s.mode == kXyz, lat, lon, z, glat, west)) return -1;
    float gl = 0.0f;
    float gc = 0.0f;
    earth_to_grid(glat, s.sub_lon - west, gl, gc);
    // earth_to_grid puts -999 in both outputs for a hidden point, so a negative line means out of
    // view.
    if (gl < 0.0f) return -1;
    // Inverse of image_to_grid: grid 1856 gives -5568 + 11139 = 5571, and image_to_grid(5571) =
    // -1857 + 3713 = 1856.
    line = -3.0f * gl + 11136.0f + 3.0f;
    elem = -3.0f * gc + 11136.0f + 3.0f;
    return 0;
}

std::int32_t nv1optmsg(State& s, const std::int32_t& cfunc, std::span<const float> /*xin*/, std::span<float> xout)
{
    // A span shorter than two entries falls through to -1, like an unknown code.
    if (ImNavContract::option_is(cfunc, "SPOS") && xout.size() >= 2) {
        xout[0] = 0.0f;
        xout[1] = s.sub_lon;
        return 0;
    }
    return -1;
}

}  // namespace nv1msg
