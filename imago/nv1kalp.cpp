/*
 * Navigates fixed-scan-step images by turning block words into a State and handing the geometry to
 * ImFixedGrid. A successful ifunc 1 call must come before sae or eas, which return -1 until then.
 * Each call rebuilds the grid from State, with four image pixels to a scan step counted back from
 * the centres.
 */
#include "imago/nv1kalp.hpp"

#include <cmath>

#include "imago/ImByteOrder.hpp"
#include "imago/ImFixedGrid.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1kalp {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr std::int32_t kEquatorWord = 63781550;  // the equatorial radius as an orbit word

ImFixedGrid::Grid kalp_grid(const State& s)
{
    ImFixedGrid::Grid g = ImFixedGrid::scan_grid(s.step, s.re, s.rp, s.height, nv1msat::kFlattening);
    g.cos_turn = std::cos(s.turn * ImFixedGrid::kCdr);
    g.sin_turn = std::sin(s.turn * ImFixedGrid::kCdr);
    return g;
}

}  // namespace

std::int32_t nv1inikalp(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        // A scan step that is not positive maps no pixel; an orbit not beyond the
        // equator leaves no earth to see (and the line-of-sight quadratic divides by 0).
        if (iparms.size() < 15 || iparms[0] != ImByteOrder::lit("KALP") || iparms[12] <= 0 ||
            iparms[11] <= kEquatorWord)
            return -1;
        const float height = static_cast<float>(iparms[11]) / 10000.0f - nv1msat::kEquatorKm;
        // The negated test also refuses a height that is NaN, not only one at or below zero.
        if (!(height > 0.0f)) return -1;
        s.loaded = true;
        s.sub_lon = static_cast<float>(iparms[6]) / 10000.0f;
        s.turn = static_cast<float>(iparms[10]) / 10000.0f;
        s.height = height;
        // Word 13 is radians x 10^9: 100000 gives 1e-4 radians, which kCrd turns into the degrees
        // per step that State keeps.
        s.step = static_cast<float>(iparms[12]) / 1e9f * ImFixedGrid::kCrd;
        s.centre_line = iparms[13] == 0 ? kDefaultCentre : static_cast<float>(iparms[13]) / 40.0f;
        // Word 14 being 0 selects the default for both centres, even when word 15 is nonzero; word
        // 14 = 28180 gives 28180 / 40 = 704.5.
        s.centre_element = iparms[13] == 0 ? kDefaultCentre : static_cast<float>(iparms[14]) / 40.0f;
        s.re = nv1msat::kEquatorKm;
        s.rp = nv1msat::kPoleKm;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saekalp(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    // Element 2818 gives 704.5 - 704.5 = 0 steps, so the centre element sits on the grid's origin.
    const float xr = s.centre_element - elem / 4.0f;
    const float yr = s.centre_line - line / 4.0f;
    return ImFixedGrid::seen_output(kalp_grid(s), yr, xr, s.sub_lon, s.mode == kXyz, lat, lon, z);
}

std::int32_t nv1easkalp(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float gl = 0.0f;
    float gc = 0.0f;
    if (!s.loaded || !ImFixedGrid::scan_input(kalp_grid(s), s.mode == kXyz, lat, lon, z, s.sub_lon, gl, gc)) return -1;
    // Inverts sae's mapping, (centre - steps) x 4.
    line = (s.centre_line - gl) * 4.0f;
    elem = (s.centre_element - gc) * 4.0f;
    return 0;
}

std::int32_t nv1optkalp(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    // Every option code is handled by ImFixedGrid with this slot's radii and longitude.
    return ImFixedGrid::scan_option(s.re, s.rp, s.sub_lon, cfunc, xin, xout);
}

}  // namespace nv1kalp
