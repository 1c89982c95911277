#include "imago/ImNavContract.hpp"

#include <cstring>

#include "common/HeskConvert.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImRuntimeUtil.hpp"

namespace ImNavContract {

namespace {

// The four characters of a code word, in storage order.
std::string_view chars_of(const std::int32_t& word, char (&out)[4])
{
    std::memcpy(out, &word, 4);
    return {out, 4};
}

}  // namespace

std::int32_t output_mode(const std::int32_t& code, const ModeOrder& order, std::int32_t& mode)
{
    char buf[4];
    const std::string_view text = chars_of(code, buf);
    if (text.find(order.first.pair) != std::string_view::npos) mode = order.first.mode;
    if (text.find(order.second.pair) != std::string_view::npos) mode = order.second.mode;
    return 0;
}

bool option_is(const std::int32_t& cfunc, std::string_view name, std::int32_t nchars)
{
    char buf[4];
    const std::string_view text = chars_of(cfunc, buf);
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
    if (day != cache.day || time != cache.time) {
        float sub_lat = 0.0f;
        float sub_lon = 0.0f;
        ImEarthSun::solarp(day, time, cache.hour_angle, cache.declination, sub_lat, sub_lon);
        cache.day = day;
        cache.time = time;
    }
    ImEarthSun::view_angles(satellite, day, time, xin[2], xin[3], cache.hour_angle, cache.declination, xout[0],
                            xout[1], xout[2]);
    return 0;
}

}  // namespace ImNavContract
