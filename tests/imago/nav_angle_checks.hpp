// The "ANG " option of a navigation type held against the viewing-angle routine
// evaluated by the test at the satellite's position: a navigation slot loaded with the
// type's block answers, for several days, times and points, the satellite zenith, solar
// zenith and relative azimuth that the routine gives for a satellite on the equator at
// the longitude and distance the test names, with the sun of `solarp` at that day and
// time.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace nav_angle_test {

// Slot SLOT asked with the option code CODE ("ANG " or a code the type takes for it);
// the satellite on the equator at SAT_EAST degrees east, RADIUS_KM from the centre.
inline void check_angles(std::int32_t slot, const char* code, double sat_east, double radius_km)
{
    const double east = sat_east * 3.141592653589793 / 180.0;
    const float radii = static_cast<float>(radius_km / 6378.137);
    const float sat[3] = {static_cast<float>(std::cos(east)) * radii, static_cast<float>(std::sin(east)) * radii,
                          0.0f};
    struct Ask {
        float day, hours, lat, lon;  // lon east positive
    };
    const float e = static_cast<float>(sat_east);
    for (const Ask a : {Ask{24180.0f, 3.0f, 0.0f, e + 0.001f}, {24180.0f, 3.0f, -30.0f, e + 10.0f},
                        {24200.0f, 23.5f, 35.0f, e - 5.0f}, {2024200.0f, 12.25f, 10.0f, e - 60.0f}}) {
        std::array<float, 3> got{};
        ASSERT_EQ(ImSlotDispatch::nvopt(slot, ImByteOrder::lit(code), std::array<float, 4>{a.day, a.hours, a.lat, a.lon},
                                        got),
                  0);
        const std::int32_t day = static_cast<std::int32_t>(a.day) % 100000;
        const std::int32_t time = static_cast<std::int32_t>(a.hours) * 10000 +
                                  static_cast<std::int32_t>(std::fmod(a.hours, 1.0f) * 60.0f + 0.5f) * 100;
        float ha = 0, dec = 0, slat = 0, slon = 0;
        ImEarthSun::solarp(day, time, ha, dec, slat, slon);
        float sat_zen = 0, sun_zen = 0, azimuth = 0;
        ImEarthSun::view_angles(sat, day, time, a.lat, a.lon, ha, dec, sat_zen, sun_zen, azimuth);
        EXPECT_NEAR(got[1], sun_zen, 1e-3) << a.lat << " " << a.lon;
        if (a.lat != 0.0f) {
            EXPECT_NEAR(got[0], sat_zen, 1e-3) << a.lat << " " << a.lon;
            EXPECT_NEAR(got[2], azimuth, 1e-2) << a.lat << " " << a.lon;
        } else {
            // Below the satellite, where the zenith angle's cosine leaves it no precision.
            EXPECT_LT(got[0], 0.05f);
        }
    }
}

}  // namespace nav_angle_test
