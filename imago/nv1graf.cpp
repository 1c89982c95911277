/*
 * Navigates a map image drawn in one of two projections: a linear latitude/longitude grid (name
 * "MERC") or a conformal cone with one or two standard latitudes (name "CONF"). nv1inigraf reads
 * the 33-word "GRAF" block. mapdefgrafnv1 stores its bounds, screen box and standard latitudes in
 * the state's map definition, and proprpgrafnv1 derives the cone constant, scales and offsets from
 * them. llyxgrafnv1 and iyxllgrafnv1 then turn latitude/longitude into screen line/element and
 * back. The sae and eas entry points shift those by the block's first screen line and element,
 * convert to x, y, z in mode 1, and refuse (-1) until a load has succeeded.
 */
#include "imago/nv1graf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNavContract.hpp"
#include "imago/ImNumberText.hpp"

namespace nv1graf {

namespace {

// Degrees to radians, and half of that for the half-colatitude in the cone radius.
constexpr float kGrafRad = 0.01745329f;
constexpr float kGrafHalfRad = 0.008726645f;
// Scale used while fitting: screen positions come out as line1 or elem1 plus 100000 times the
// radius terms, kept in integers, and are divided back afterwards.
constexpr float kGrafProvisional = 100000.0f;
constexpr std::int32_t kGrafXyz = 1;
// The last block word read (word 33, the map scale).
constexpr std::size_t kGrafWords = 33;

void graf_message(std::string_view text) { ImMessages::edest(text, 0); }

// The set-up's message for a box that cannot be fitted: the routine's name padded to 56
// characters, then the reason.
void graf_inconsistent()
{
    std::string text = "PROPRPgrafnv1";
    text.resize(56, ' ');
    graf_message(text + ":DATA INCONSISTENCY-CHECK LAT,LON,SLON,SLAT");
}

// Screen positions are summed in 64 bits and held to the 32-bit range: a point near the
// far pole of a cone map lies far off any screen.
std::int32_t graf_screen(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Refuses NaN and infinities as well as zero and negative values.
bool graf_positive(float x) { return std::isfinite(x) && x > 0.0f; }

// Longitude brought into -180..180 as the set-up does it.
float graf_wrap180(float x) { return std::fmod(x + 900.0f, 360.0f) - 180.0f; }

// The central longitude the set-up uses for a block asking for a computed one (361).
float graf_central(const MapDefinition& m, const Projection& p)
{
    const float h = p.hemisphere;
    const float lon1 = graf_wrap180(m.lon1);
    float lon2 = graf_wrap180(m.lon2);
    // Carries the eastern bound past the western one, so d is the box's width in degrees.
    if (lon2 < lon1) lon2 += 360.0f;
    float d = lon2 - lon1;
    float g = 1.0f;
    // A box wider than half the globe is measured the short way round, and g = -1 makes the code
    // below measure from the other end.
    if (d > 180.0f) {
        g = -1.0f;
        d = 360.0f - d;
    }
    // The width is taken on the unrolled cone, where longitudes shrink by the cone constant n.
    d *= p.n;
    float c = 50.2f;
    // Searches t in steps of 0.2 up to 50 for the first value where cot t - cot(d - t) falls below
    // 2; if none is found, the default 50.2 stays.
    for (int i = 1; i <= 250; ++i) {
        const float t = 0.2f * static_cast<float>(i);
        if (ImNumberText::cotan(kGrafRad * t) - ImNumberText::cotan(kGrafRad * (d - t)) - 2.0f < 0.0f) {
            c = t;
            break;
        }
    }
    // The found angle is turned back from cone degrees by n and measured from lon1, or back from
    // lon2 when hemisphere and direction disagree.
    float central = h * c / p.n + lon1;
    if (h * g == -1.0f) central = h * (c / p.n - 180.0f) + lon2;
    central = std::fmod(central, 180.0f);
    // In the southern hemisphere, a box whose ends sum below 0, or whose eastern end passes 180,
    // is turned half a turn.
    if (h == -1.0f) {
        const float sum = lon1 + lon2;
        if (sum < 0.0f || (sum > 0.0f && lon2 > 180.0f)) central -= 180.0f;
    }
    return central;
}

// Projection properties of the stored map definition.
std::int32_t proprpgrafnv1(State& s, std::int32_t name)
{
    MapDefinition& m = s.map;
    Projection& p = s.proj;
    if (name == ImByteOrder::lit("MERC")) {
        // Equal bounds or an empty screen side would divide by zero here or on the way back.
        if (m.lat2 == m.lat1 || m.line2 == m.line1 || m.elem2 == m.elem1) {
            graf_inconsistent();
            return -1;
        }
        // Linear grid: lines per degree of latitude and elements per degree of longitude; lat1 20,
        // lat2 50, line1 1 and line2 301 give 10 lines a degree.
        p.code = kLinear;
        p.line_scale = static_cast<float>(std::int64_t{m.line2} - m.line1) / (m.lat2 - m.lat1);
        p.elem_scale = static_cast<float>(std::int64_t{m.elem2} - m.elem1) / (m.lon2 - m.lon1);
        return 0;
    }
    if (name != ImByteOrder::lit("CONF")) {
        graf_message("WRONG PROJECTION");
        return -1;
    }
    p.code = kConformal;
    // Hemisphere from the sign of the standard latitudes' sum; a sum of 0 counts as northern.
    const float h = m.std1 + m.std2 < 0.0f ? -1.0f : 1.0f;
    p.hemisphere = h;
    // The far pole cannot be drawn on a cone opening from the near one; a southern lat1 of 361 is
    // let through.
    const bool available = h > 0.0f ? (m.lat1 > -89.0f && m.lat2 > -89.0f)
                                    : ((m.lat1 < 89.0f || m.lat1 == 361.0f) && m.lat2 < 89.0f);
    if (!available) {
        graf_message("PROJECTION NOT AVAILABLE");
        return -1;
    }
    // Colatitudes of the standard latitudes, measured from the hemisphere's pole.
    const float chi1 = kGrafRad * (90.0f - h * m.std1);
    const float chi2 = kGrafRad * (90.0f - h * m.std2);
    // When the rounded standard latitudes are equal, n stays 1 and the radius grows as tan of half
    // the colatitude; otherwise the secant-cone constant applies, e.g. 30 and 60 north give n of
    // about 0.716.
    p.n = 1.0f;
    if (hesk::nint(m.std1 - m.std2) != 0)
        p.n = std::log(std::sin(chi1) / std::sin(chi2)) / std::log(std::tan(chi1 / 2.0f) / std::tan(chi2 / 2.0f));
    // Standard latitudes symmetric about the equator make a cylinder, which this family
    // does not hold: the cone constant would come out as 0 from rounding noise.
    const bool cylinder = m.std1 + m.std2 == 0.0f && m.std1 != m.std2;
    // k fits the radius to the first standard latitude; near its pole sin and tan both vanish, so
    // 2 is taken instead.
    p.k = std::fabs(chi1) > 0.02f ? std::sin(chi1) / p.n / std::pow(std::tan(chi1 / 2.0f), p.n) : 2.0f;
    // Standard latitudes that give no cone (symmetric about the equator, or one at the far
    // pole) would divide by zero below and on every navigation.
    if (cylinder || !graf_positive(p.n) || !graf_positive(p.k)) {
        graf_message("PROJECTION NOT AVAILABLE");
        return -1;
    }
    // A central longitude of 361 asks for a computed one, which the fitting calls below then use.
    if (m.central == 361.0f) m.central = graf_central(m, p);

    // Provisional scale with no offset, so the calls below return raw cone positions in units of
    // 1/100000.
    p.line_scale = p.elem_scale = kGrafProvisional;
    p.line_offset = p.elem_offset = 0;
    std::int32_t tl2 = 0, te2 = 0;
    llyxgrafnv1(s, m.lat2, m.lon2, tl2, te2);
    if (m.scale != 0.0f) {
        // With a map scale, the screen is sized from the provisional distance between two points
        // two degrees of latitude apart, about the mean standard latitude on the central
        // longitude.
        float la = (m.std1 + m.std2) / 2.0f;
        if (std::fabs(la) > 89.0f) la = h * 89.0f;
        std::int32_t tl1 = 0, tl3 = 0, te = 0;
        llyxgrafnv1(s, la + 1.0f, m.central, tl1, te);
        llyxgrafnv1(s, la - 1.0f, m.central, tl3, te);
        const float pixels = static_cast<float>(std::llabs(std::int64_t{tl1} - tl3)) / kGrafProvisional;
        const float scale = 22239800.0f / (pixels * 0.05783f * m.scale);
        // A zero distance between the two points makes the scale infinite.
        if (!std::isfinite(scale) || scale == 0.0f) {
            graf_inconsistent();
            return -1;
        }
        p.line_scale = p.elem_scale = scale;
    } else {
        // Without a map scale, the scales are fitted so (lat1, lon1) lands on line2/elem2 and
        // (lat2, lon2) on line1/elem1; a ratio that is not positive means the corners run the
        // wrong way for this cone.
        std::int32_t tl1 = 0, te1 = 0;
        llyxgrafnv1(s, m.lat1, m.lon1, tl1, te1);
        if (tl1 == tl2 || te1 == te2) {
            graf_inconsistent();
            return -1;
        }
        const float fl = static_cast<float>(std::int64_t{m.line2} - m.line1) * kGrafProvisional / static_cast<float>(std::int64_t{tl1} - tl2);
        const float fe = static_cast<float>(std::int64_t{m.elem2} - m.elem1) * kGrafProvisional / static_cast<float>(std::int64_t{te1} - te2);
        if (!(fl > 0.0f) || !(fe > 0.0f)) {
            graf_inconsistent();
            return -1;
        }
        p.line_scale = fl;
        p.elem_scale = fe;
    }
    // (lat2, lon2) falls on the first screen line and element.
    p.line_offset = hesk::trunc_int(static_cast<float>(std::int64_t{tl2} - m.line1) * p.line_scale / kGrafProvisional);
    p.elem_offset = hesk::trunc_int(static_cast<float>(std::int64_t{te2} - m.elem1) * p.elem_scale / kGrafProvisional);
    return 0;
}

}  // namespace

// The definition is stored before anything is checked, so a refused one still replaces the bounds.
std::int32_t mapdefgrafnv1(State& s, const float bounds[4], const std::int32_t screen[4], const std::int32_t& name,
                           const float standard[4])
{
    MapDefinition& m = s.map;
    m.lat1 = bounds[0];
    m.lat2 = bounds[1];
    m.lon1 = bounds[2];
    m.lon2 = bounds[3];
    // A box crossing 180 gets an eastern bound above 180: 170 to -170 becomes 170 to 190.
    if (m.lon1 >= m.lon2) m.lon2 += 360.0f;
    m.line1 = screen[0];
    m.line2 = screen[1];
    m.elem1 = screen[2];
    m.elem2 = screen[3];
    m.std1 = standard[0];
    m.std2 = standard[1];
    m.central = standard[2];
    m.scale = standard[3];
    // A "SAT " projection is refused before the projection properties are touched.
    if (name == ImByteOrder::lit("SAT ")) return -1;
    const std::int32_t status = proprpgrafnv1(s, name);
    // Puts back the block's central longitude, which proprpgrafnv1 may have replaced.
    m.central = standard[2];
    return status;
}

std::int32_t llyxgrafnv1(const State& s, const float& lat, const float& lon, std::int32_t& line, std::int32_t& elem)
{
    const MapDefinition& m = s.map;
    const Projection& p = s.proj;
    // Longitudes above 180 are taken as negative.
    const float lam = lon > 180.0f ? lon - 360.0f : lon;
    if (p.code == kConformal) {
        const float h = p.hemisphere;
        const std::int32_t side = h > 0.0f ? 1 : -1;
        // The difference is wrapped into -180..180; with n = 1 wrapping would change nothing,
        // since sin and cos repeat every full turn.
        const float r = p.n != 1.0f ? graf_wrap180(lam - m.central) : lam - m.central;
        const float theta = p.n * h * r * kGrafRad;
        // Cone radius for the colatitude in the map's hemisphere, in the units fitted by k.
        const float rho = p.k * std::pow(std::tan((90.0f - h * lat) * kGrafHalfRad), p.n);
        // side flips both screen axes for southern maps; the offsets put (lat2, lon2) at
        // line1/elem1.
        line = graf_screen(std::int64_t{m.line1} + side * std::int64_t{hesk::nint(rho * p.line_scale * std::cos(theta))} -
                           p.line_offset);
        elem = graf_screen(std::int64_t{m.elem1} - side * std::int64_t{hesk::nint(rho * p.elem_scale * std::sin(theta))} -
                           p.elem_offset);
    } else if (p.code == kLinear) {
        // A box pushed past 180 carries longitudes west of lon1 up by 360: with lon1 170 and lon2
        // 190, -175 becomes 185.
        const float shifted = lam < m.lon1 && m.lon2 > 180.0f ? lam + 360.0f : lon;
        // lat2 lands on line1 and lon2 on elem1; with 10 lines a degree and lat2 50, latitude 35
        // falls on line1 + 150.
        line = graf_screen(std::int64_t{hesk::nint((m.lat2 - lat) * p.line_scale)} + m.line1);
        elem = graf_screen(std::int64_t{hesk::nint((m.lon2 - shifted) * p.elem_scale)} + m.elem1);
    } else {
        graf_message("INVALID PROJECTION");
        return -1;
    }
    // Points off the screen box still get their line and element, but the result is -1.
    if (line < m.line1 || line > m.line2 || elem < m.elem1 || elem > m.elem2) return -1;
    return 0;
}

std::int32_t iyxllgrafnv1(const State& s, const std::int32_t& line, const std::int32_t& elem, float& lat, float& lon)
{
    const MapDefinition& m = s.map;
    const Projection& p = s.proj;
    if (p.code == kLinear) {
        // Inverse of the linear grid in llyxgrafnv1.
        lat = m.lat2 - static_cast<float>(std::int64_t{line} - m.line1) / p.line_scale;
        lon = m.lon2 - static_cast<float>(std::int64_t{elem} - m.elem1) / p.elem_scale;
        return 0;
    }
    if (p.code != kConformal) {
        graf_message("NOT IMPLEMENTED");
        return -1;
    }
    const float h = p.hemisphere;
    // Undoes the offset and scale back to cone units, flipped by hemisphere as llyxgrafnv1 flips
    // them.
    const float x = static_cast<float>(std::int64_t{p.line_offset} + line - m.line1) * h / p.line_scale;
    const float y = -h * static_cast<float>(std::int64_t{p.elem_offset} + elem - m.elem1) / p.elem_scale;
    // The cone's apex is the pole, where longitude has no value, so 0 is given.
    if (x == 0.0f && y == 0.0f) {
        lat = 90.0f * h;
        lon = 0.0f;
        return 0;
    }
    const float rho = std::sqrt(x * x + y * y);
    const float theta = std::atan2(y, x) / (h * kGrafRad);
    // Inverts rho = k tan(colatitude/2)^n.
    lat = (90.0f - 2.0f * std::atan(std::exp(std::log(rho / p.k) / p.n)) / kGrafRad) * h;
    // For n below 1 the unrolled cone spans only 360n degrees; a point in the gap returns -1 with
    // lat set and lon untouched.
    if (p.n < 1.0f && std::fabs(theta) > 180.0f * p.n) return -1;
    lon = std::fmod(theta / p.n + m.central + 900.0f, 360.0f) - 180.0f;
    return 0;
}

std::int32_t nv1inigraf(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        // Word 21 is the projection name; words 22-25 bounds and 30-32 standard latitudes and
        // central longitude are in degrees x 10000; 26-29 are the screen lines and elements; 33 is
        // the map scale.
        if (iparms.size() < kGrafWords || iparms[0] != ImByteOrder::lit("GRAF")) return -1;
        s.mode = kGrafXyz;
        // The state stays unready until mapdefgrafnv1 succeeds, so after a refused block
        // navigation refuses rather than using the earlier map.
        s.ready = false;
        const auto word = [&](std::size_t n) { return iparms[n - 1]; };
        const auto degrees = [&](std::size_t n) { return static_cast<float>(word(n)) / 10000.0f; };
        const float bounds[4] = {degrees(22), degrees(23), degrees(24), degrees(25)};
        const std::int32_t screen[4] = {word(26), word(27), word(28), word(29)};
        const float standard[4] = {degrees(30), degrees(31), degrees(32), static_cast<float>(word(33))};
        // The first screen line and element become image line and element 0 in sae and eas.
        s.first_line = word(26);
        s.first_elem = word(28);
        // Mid-point of the raw bounds, returned by "SPOS".
        s.spos_lat = (bounds[0] + bounds[1]) / 2.0f;
        s.spos_lon = (bounds[2] + bounds[3]) / 2.0f;
        if (mapdefgrafnv1(s, bounds, screen, word(21), standard) != 0) return -1;
        s.ready = true;
        return 0;
    }
    // Any other IFUNC, or 2 without parameters, changes nothing and returns 0.
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saegraf(State& s, const float& line, const float& elem, const float& /*dummy*/, float& out1,
                        float& out2, float& out3)
{
    if (!s.ready) return -1;
    // Image coordinates are shifted onto the screen and truncated to whole screen positions.
    const std::int32_t sl = hesk::trunc_int(static_cast<float>(s.first_line) + line);
    const std::int32_t se = hesk::trunc_int(static_cast<float>(s.first_elem) + elem);
    float lat = 0.0f, lon = 0.0f;
    // The outputs are filled even when iyxllgrafnv1 returns -1.
    const std::int32_t status = iyxllgrafnv1(s, sl, se, lat, lon);
    if (lon > 180.0f) lon -= 360.0f;
    if (lon < -180.0f) lon += 360.0f;
    if (s.mode == kGrafXyz) {
        ImEarthSun::nllxyz(lat, lon, out1, out2, out3);
    } else {
        out1 = lat;
        out2 = lon;
    }
    return status;
}

std::int32_t nv1easgraf(State& s, const float& in1, const float& in2, const float& in3, float& line, float& elem,
                        float& /*dummy*/)
{
    if (!s.ready) return -1;
    float lat = in1, lon = in2;
    // In x, y, z mode the inputs are first turned into latitude/longitude.
    if (s.mode == kGrafXyz) ImEarthSun::nxyzll(in1, in2, in3, lat, lon);
    std::int32_t sl = 0, se = 0;
    const std::int32_t status = llyxgrafnv1(s, lat, lon, sl, se);
    // Line and element are written even for points off the screen box.
    line = static_cast<float>(std::int64_t{sl} - s.first_line);
    elem = static_cast<float>(std::int64_t{se} - s.first_elem);
    return status;
}

std::int32_t nv1optgraf(State& s, const std::int32_t& cfunc, std::span<const float> /*xin*/, std::span<float> xout)
{
    // Only "SPOS" is known; it reads no input and needs room for two outputs.
    if (!ImNavContract::option_is(cfunc, "SPOS")) return 1;
    if (xout.size() < 2) return -1;
    xout[0] = s.spos_lat;
    xout[1] = s.spos_lon;
    return 0;
}

}  // namespace nv1graf
