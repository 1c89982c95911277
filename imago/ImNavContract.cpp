/*
 * Carries out the rules the navigation types share: reading the output-mode code, matching option
 * words, the "ANG " angles with a sun cache per slot, and the map-grid helpers that turn latitude
 * and longitude into x, y, z on a block's ellipsoid and back. Code and option words are compared
 * as their four bytes in storage order, not as numbers. The sun cache and ellipsoid settings
 * belong to the calling type's slot and are only read or updated through the references passed in.
 */
#include "imago/ImNavContract.hpp"

#include <cmath>
#include <cstring>

#include "common/HeskConvert.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRuntimeUtil.hpp"

namespace ImNavContract {

namespace {

// The four characters of a code word, in storage order.
std::string_view chars_of(const std::int32_t& word, char (&out)[4])
{
    // The bytes go into the caller's buffer, so the returned view is valid only while that buffer
    // lives.
    std::memcpy(out, &word, 4);
    return {out, 4};
}

}  // namespace

std::int32_t output_mode(const std::int32_t& code, const ModeOrder& order, std::int32_t& mode)
{
    char buf[4];
    const std::string_view text = chars_of(code, buf);
    // The second test runs whatever the first found, so "LLXY" under kLatLonFirst ends in mode 2.
    if (text.find(order.first.pair) != std::string_view::npos) mode = order.first.mode;
    if (text.find(order.second.pair) != std::string_view::npos) mode = order.second.mode;
    return 0;
}

bool option_is(const std::int32_t& cfunc, std::string_view name, std::int32_t nchars)
{
    char buf[4];
    const std::string_view text = chars_of(cfunc, buf);
    // An NCHARS of 0 or less compares nothing and answers true. Example: name "ANG" with 4
    // compares A, N, G and a blank.
    for (std::int32_t i = 0; i < nchars && i < 4; ++i) {
        const char want = static_cast<std::size_t>(i) < name.size() ? name[static_cast<std::size_t>(i)] : ' ';
        if (text[static_cast<std::size_t>(i)] != want) return false;
    }
    return true;
}

std::int32_t angle_option(SunCache& cache, const float satellite[3], std::span<const float> xin,
                          std::span<float> xout)
{
    if (xin.size() < 4 || xout.size() < 3) return -1;
    const std::int32_t day = hesk::nint(xin[0]);
    const std::int32_t time = ImRuntimeUtil::m0itime(xin[1]);
    // The day and time are stored even when solarp finds no sun, so repeating that request does
    // not recompute; the sub-solar latitude and longitude are not used.
    if (day != cache.day || time != cache.time) {
        float sub_lat = 0.0f;
        float sub_lon = 0.0f;
        ImEarthSun::solarp(day, time, cache.hour_angle, cache.declination, sub_lat, sub_lon);
        cache.day = day;
        cache.time = time;
    }
    // No sun or no satellite: -1, and the caller computes the angles its own way.
    return ImEarthSun::view_angles(satellite, day, time, xin[2], xin[3], cache.hour_angle, cache.declination,
                                   xout[0], xout[1], xout[2])
               ? 0
               : -1;
}

// Only the sign of the word counts: the family's missing-value filler 0x80808080 or a -2
// taken as a factor would scale every longitude's distance from the central one.
float map_sign(std::int32_t word) { return word < 0 ? -1.0f : 1.0f; }

// Only one turn is applied: 190 becomes -170, but 600 becomes 240.
float half_turn(float lon)
{
    if (lon > 180.0f) return lon - 360.0f;
    if (lon < -180.0f) return lon + 360.0f;
    return lon;
}

bool map_ellipsoid(double radius_km, double eccentricity, std::int32_t iwest, std::int32_t icord,
                   ImProcess::LlOptState& settings)
{
    // Written with ! and < so a NaN eccentricity is refused too; on refusal SETTINGS keeps its old
    // value.
    if (radius_km == 0.0 || !(std::fabs(eccentricity) < 1.0)) return false;
    // Reset first so nothing of an earlier block's settings carries into llopt.
    settings = ImProcess::LlOptState{};
    ImEarthSun::llopt(settings, radius_km, eccentricity, iwest, icord);
    return true;
}

void map_output(const ImProcess::LlOptState& settings, std::int32_t mode, const float& lat, const float& lon,
                float& out1, float& out2, float& out3)
{
    if (mode == 1) {
        ImEarthSun::llcart(settings, lat, lon, out1, out2, out3);
    } else {
        out1 = lat;
        out2 = lon;
    }
}

void map_input(const ImProcess::LlOptState& settings, std::int32_t mode, const float& in1, const float& in2,
               const float& in3, float& lat, float& lon)
{
    if (mode == 1) {
        ImEarthSun::cartll(settings, in1, in2, in3, lat, lon);
    } else {
        lat = in1;
        lon = in2;
    }
}

std::int32_t map_position(bool loaded, float lat, float lon, std::span<float> xout)
{
    if (!loaded || xout.size() < 2) return -1;
    xout[0] = lat;
    xout[1] = lon;
    return 0;
}

std::int32_t map_radius(const ImProcess::LlOptState& settings, std::span<const float> xin, std::span<float> xout)
{
    if (xin.empty() || xout.empty()) return -1;
    ImEarthSun::llobl(settings, xin[0], xout[0]);
    return 0;
}

}  // namespace ImNavContract
