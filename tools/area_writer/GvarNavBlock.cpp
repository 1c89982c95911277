/*
 * Builds the 640-word GVAR navigation block from the orbit-and-attitude model. Words wraps a
 * zeroed vector with a 1-based accessor that uses at(), so a word number outside 1 to 640 throws
 * std::out_of_range. gvar_nav_block writes the header flags, the reference values, the BCD epoch
 * and the four series. It then writes five attitude sets through put_set at their start words, and
 * finally the image date, time, instrument and nadir. Reals are multiplied by 10^7, or by 100 for
 * times in minutes, and rounded with lround.
 */
#include "area_writer/GvarNavBlock.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace area_writer {

namespace {

std::int32_t scaled(double value, double factor) { return static_cast<std::int32_t>(std::lround(value * factor)); }

constexpr double kReal = 1e7;
constexpr double kMinutes = 100.0;

struct Words {
    std::vector<std::int32_t> w = std::vector<std::int32_t>(640, 0);
    std::int32_t& operator()(int n) { return w.at(static_cast<std::size_t>(n - 1)); }
};

void put_set(Words& w, int k, const GvarAttitudeSet& set)
{
    // A set's words relative to k: k to k+2 the exponential magnitude, time constant and mean; k+3
    // the sinusoid count; k+4 to k+33 up to 15 pairs; k+34 the monomial count; k+35 to k+54 up to
    // four monomials of five words. The roll set at 63 therefore ends at 117.
    w(k) = scaled(set.exp_magnitude, kReal);
    w(k + 1) = scaled(set.exp_time_constant, kMinutes);
    w(k + 2) = scaled(set.mean, kReal);
    // A negative count means the vector's size, which can exceed the 15 pairs actually written; a
    // count of 0 or more is written unchanged.
    w(k + 3) = set.sinusoid_count >= 0 ? set.sinusoid_count : static_cast<std::int32_t>(set.sinusoids.size());
    for (std::size_t j = 0; j < set.sinusoids.size() && j < 15; ++j) {
        w(k + 4 + 2 * static_cast<int>(j)) = scaled(set.sinusoids[j][0], kReal);
        w(k + 5 + 2 * static_cast<int>(j)) = scaled(set.sinusoids[j][1], kReal);
    }
    w(k + 34) = set.monomial_count >= 0 ? set.monomial_count : static_cast<std::int32_t>(set.monomials.size());
    for (std::size_t j = 0; j < set.monomials.size() && j < 4; ++j) {
        const int m = k + 35 + 5 * static_cast<int>(j);
        w(m) = set.monomials[j].order;
        w(m + 1) = set.monomials[j].power;
        w(m + 2) = scaled(set.monomials[j].magnitude, kReal);
        w(m + 3) = scaled(set.monomials[j].phase, kReal);
        w(m + 4) = scaled(set.monomials[j].angle, kReal);
    }
}

// Decimal digits written as hexadecimal digits.
std::uint32_t bcd(std::uint32_t value, int digits)
{
    // Each decimal digit takes one hex digit, so 180 with 3 digits gives 0x180; digits beyond
    // DIGITS are dropped.
    std::uint32_t out = 0;
    for (int i = 0; i < digits; ++i) {
        out |= (value % 10) << (4 * i);
        value /= 10;
    }
    return out;
}

}  // namespace

std::array<std::int32_t, 2> gvar_bcd_epoch(const GvarEpoch& e)
{
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    // Example: 2024 day 180 at 17:45:00.000 gives 0x20240000 | 0x1800 | 0x1 = 0x20241801, and word
    // 14 gives 0x74500000.
    const std::uint32_t w13 = bcd(u(e.year), 4) << 16 | bcd(u(e.day), 3) << 4 | bcd(u(e.hour / 10), 1);
    const std::uint32_t w14 = bcd(u(e.hour % 10), 1) << 28 | bcd(u(e.minute), 2) << 20 | bcd(u(e.second), 2) << 12 |
                              bcd(u(e.millisecond), 3);
    return {static_cast<std::int32_t>(w13), static_cast<std::int32_t>(w14)};
}

std::vector<std::int32_t> gvar_nav_block(const GvarNav& nav)
{
    Words w;
    // The four characters are copied in memory order, so the integer value of word 1 depends on
    // the host's byte order, like the rest of the block.
    std::memcpy(&w(1), "GVAR", 4);
    // Series off sets bit 7 (128); a flipped image sets bit 15 (32768) of word 4.
    w(3) = nav.series ? 0 : 128;
    w(4) = nav.flipped ? 32768 : 0;
    w(6) = scaled(nav.longitude, kReal);
    w(7) = scaled(nav.radial_offset, kReal);
    w(8) = scaled(nav.latitude, kReal);
    w(9) = scaled(nav.orbit_yaw, kReal);
    w(10) = scaled(nav.roll, kReal);
    w(11) = scaled(nav.pitch, kReal);
    w(12) = scaled(nav.yaw, kReal);
    const auto epoch = gvar_bcd_epoch(nav.epoch);
    w(13) = epoch[0];
    w(14) = epoch[1];
    for (int i = 0; i < 3; ++i) w(16 + i) = scaled(nav.attitude_terms[static_cast<std::size_t>(i)], kReal);
    for (int i = 0; i < 13; ++i) w(19 + i) = scaled(nav.longitude_series[static_cast<std::size_t>(i)], kReal);
    for (int i = 0; i < 11; ++i) w(32 + i) = scaled(nav.radial_series[static_cast<std::size_t>(i)], kReal);
    for (int i = 0; i < 9; ++i) w(43 + i) = scaled(nav.latitude_series[static_cast<std::size_t>(i)], kReal);
    for (int i = 0; i < 9; ++i) w(52 + i) = scaled(nav.yaw_series[static_cast<std::size_t>(i)], kReal);
    w(61) = scaled(nav.attitude_rate, kReal);
    w(62) = scaled(nav.exponential_start, kMinutes);
    put_set(w, 63, nav.roll_set);
    put_set(w, 130, nav.pitch_set);
    put_set(w, 185, nav.yaw_set);
    put_set(w, 258, nav.roll_misalignment_set);
    put_set(w, 313, nav.pitch_misalignment_set);
    w(368) = nav.image_date;
    w(369) = nav.image_time;
    w(370) = nav.instrument;
    for (int i = 0; i < 4; ++i) w(380 + i) = nav.nadir[static_cast<std::size_t>(i)];
    return w.w;
}

}  // namespace area_writer
