/*
 * Navigates Meteosat scan-step images for one navigation slot. nv1inimsat stores the block's three
 * line terms, the sub-satellite longitude and the default radii in State, and the two navigation
 * calls return -1 until that load has set loaded. Image to earth turns line and element into
 * east-west and north-south step counts from the centre and hands them to the shared fixed-grid
 * routine, while earth to image runs that grid backwards and undoes the same step arithmetic.
 * Options go straight to the shared scan option handler with the current radii and longitude.
 */
#include "imago/nv1msat.hpp"

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImFixedGrid.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1msat {

namespace {

constexpr std::int32_t kXyz = 1;
constexpr float kMsatHeight = 35785.844f;  // above the equator, km
constexpr float kMsatStep = 0.0072f;       // degrees per scan step, both directions
constexpr float kCentreElement = 1250.5f;

ImFixedGrid::Grid msat_grid(const State& s)
{
    return ImFixedGrid::scan_grid(kMsatStep, s.re, s.rp, kMsatHeight, kFlattening);
}

}  // namespace

std::int32_t nv1inimsat(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        // Everything is checked before any field is stored, so a refused block leaves an earlier
        // load in place.
        if (iparms.size() < 7 || iparms[0] != ImByteOrder::lit("MSAT")) return -1;
        s.loaded = true;
        s.l4 = iparms[3];
        s.l5 = iparms[4];
        s.l6 = iparms[5];
        s.sub_lon = ImEarthSun::flalo(iparms[6]);
        s.re = kEquatorKm;
        // A fresh load puts the radii back, dropping any height a previous "HGT " option added to
        // them.
        s.rp = kPoleKm;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saemsat(State& s, const float& line, const float& elem, const float& /*dummy*/, float& lat,
                        float& lon, float& z)
{
    if (!s.loaded) return -1;
    // Two image pixels per step: element 1001 gives 1250.5 - 500.5 = 750 steps from the centre.
    const float xr = kCentreElement - elem / 2.0f;
    const float yr = static_cast<float>(s.l6) - (line / 2.0f + static_cast<float>(s.l5) - static_cast<float>(s.l4));
    return ImFixedGrid::seen_output(msat_grid(s), yr, xr, s.sub_lon, s.mode == kXyz, lat, lon, z);
}

std::int32_t nv1easmsat(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& /*dummy*/)
{
    float gl = 0.0f;
    float gc = 0.0f;
    if (!s.loaded || !ImFixedGrid::scan_input(msat_grid(s), s.mode == kXyz, lat, lon, z, s.sub_lon, gl, gc)) return -1;
    // Inverts xr: gc 750 gives (1250.5 - 750) * 2 = 1001.
    elem = (kCentreElement - gc) * 2.0f;
    // The line whose north-south step image to earth makes gl.
    line = 2.0f * (static_cast<float>(s.l6) - gl - static_cast<float>(s.l5) + static_cast<float>(s.l4));
    return 0;
}

std::int32_t nv1optmsat(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return ImFixedGrid::scan_option(s.re, s.rp, s.sub_lon, cfunc, xin, xout);
}

}  // namespace nv1msat
