// Orbits written by the synthetic Level 1B writer and read through the reader's driver,
// with the tests' own calculations of what the reader should make of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "hesk_test_support.hpp"
#include "l1b_writer/L1bWriter.hpp"

namespace avhrr_orbit {

namespace L1b = VOND_LoadAVHRRLevel1B;
namespace W = l1b_writer;

// One read of an orbit file: the caller's store, the image, the reader's state and the
// mask grid, and how the call ended with what it printed.
struct OrbitRead {
    L1b::AvhrrScanData store;
    HeskGlobals::ImageData img;
    L1b::ReaderState state;
    IMAGO_LoadImagery::LandSeaMaskGrid grid;
    hesk_test::Outcome outcome;
    std::string log;
};

// The image of a job: the file in dir, the channels by map index, no mask cache (every
// pixel sea).
inline void prepare_image(HeskGlobals::ImageData& img, const std::string& dir, const std::string& file,
                          std::initializer_list<std::int32_t> maps)
{
    img.Dir = dir;
    img.File = file;
    img.DataPath = dir;
    img.LandSeaMaskFile = "";
    img.NChan = 0;
    for (const std::int32_t m : maps) img.ChanMap(++img.NChan) = m;
}

// Reads the orbit file dir/file into r.store (scanData given), with options.
inline void read_written(OrbitRead& r, const std::string& dir, const std::string& file, L1b::LoadOptions options,
                         std::initializer_list<std::int32_t> maps)
{
    prepare_image(r.img, dir, file, maps);
    options.scanData = &r.store;
    std::ostringstream out;
    hesk::units::redirect_stdout(&out);
    r.outcome = hesk_test::outcome_of([&] { L1b::load_imagery(r.img, r.state, r.grid, options); });
    hesk::units::redirect_stdout(nullptr);
    r.log = out.str();
}

// Writes the orbit to dir/file and reads it into r.store, with options.
inline void read_orbit(OrbitRead& r, const std::string& dir, const W::Orbit& o, L1b::LoadOptions options = {},
                       std::initializer_list<std::int32_t> maps = {3, 4, 6, 8, 9}, const std::string& file = "orbit.l1b")
{
    ASSERT_TRUE(W::write_orbit(dir + file, o));
    read_written(r, dir, file, options, maps);
}

// Writes the POD orbit to dir/pod.l1b and reads it into r.store, with options.
inline void read_pod(OrbitRead& r, const std::string& dir, const W::PodOrbit& o, L1b::LoadOptions options = {})
{
    ASSERT_TRUE(W::write_pod_orbit(dir + "pod.l1b", o));
    read_written(r, dir, "pod.l1b", options, {3, 4, 6, 8, 9});
}

// ---- The tests' own calculations -------------------------------------------------------

// Reflectance (fraction) of count c under a visible channel's two ranges.
inline double reflectance(const W::VisibleCoefs& v, double c)
{
    const double s1 = v.slope1 * 1e-7, i1 = v.intercept1 * 1e-6, s2 = v.slope2 * 1e-7, i2 = v.intercept2 * 1e-6;
    double r = c < v.intersection ? s1 * c + i1 : s2 * c + i2;
    if (r < 0.0) r = 0.0;
    return r * 0.01;
}

// Radiance of count c; a2Scale 1e-7 for versions 3 and 5, 1e-6 for version 2.
inline double radiance(const W::InfraredCoefs& k, double c, double a2Scale)
{
    return k.a0 * 1e-6 + k.a1 * 1e-6 * c + k.a2 * a2Scale * c * c;
}

// Brightness temperature of radiance R for infrared channel ch (0 3B, 1 ch 4, 2 ch 5) of
// the orbit's header: the inverse of Planck's law at the central wavenumber, then the
// band correction A + B T.
inline double brightness_temperature(const W::Orbit& o, int ch, double R)
{
    const double c1 = 1.191042e-5;  // mW m-2 sr-1 (cm-1)-4
    const double c2 = 1.4387752;    // cm K
    const double nu = o.irWavenumber[ch] * (ch == 0 ? 0.01 : 0.001);
    const double t = c2 * nu / std::log(1.0 + c1 * nu * nu * nu / R);
    return o.irA[ch] * 1e-5 + o.irB[ch] * 1e-6 * t;
}

// Temperature of PRT p (1 to 4) at mean reading c.
inline double prt_temperature(const W::Orbit& o, int p, double c)
{
    double v = 0.0;
    for (int k = 0; k <= 4; ++k) v += o.prtCoef[p - 1][k] * std::pow(10.0, -(2 + 3 * k)) * std::pow(c, k);
    return v;
}

// The mean PRT reading of a line as the parser forms it.
inline float prt_mean(int line)
{
    return static_cast<float>(W::prt_reading(line, 1) + W::prt_reading(line, 2) + W::prt_reading(line, 3)) *
           0.33333334f;
}

// Housekeeping telemetry item t of the header at byte b (coefficients scaled as the
// version writes them).
inline double telemetry_value(const W::Orbit& o, int t, std::uint8_t b)
{
    const double x = 0.02 * b;
    double v = 0.0;
    for (int k = 0; k < 6; ++k) {
        double scale = 0.0;
        if (o.version >= 3) {
            const double s3[6] = {1e-6, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};
            scale = s3[k];
        } else {
            scale = k < 5 ? 0.01 : 0.0;
        }
        v += o.telemetry(t, k) * scale * std::pow(x, k);
    }
    return v;
}

// Distance in km between two points of a sphere of 6371 km radius (degrees; longitudes
// in any turn), from the chord between them.
inline double km_apart(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    auto unit = [&](double lat, double lon) {
        return std::array<double, 3>{std::cos(lat * kDeg) * std::cos(lon * kDeg),
                                     std::cos(lat * kDeg) * std::sin(lon * kDeg), std::sin(lat * kDeg)};
    };
    const auto a = unit(lat1, lon1);
    const auto b = unit(lat2, lon2);
    const double chord = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
    return 2.0 * std::asin(std::min(1.0, chord / 2.0)) * 6371.0;
}

// Seconds from 1 January 00:00 of the base year to the line's time.
inline double seconds_since(int baseYear, int year, int dayNo, double msecs)
{
    long days = 0;
    for (int y = baseYear; y < year; ++y) days += ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 366 : 365;
    return (static_cast<double>(days) + dayNo - 1) * 86400.0 + msecs / 1000.0;
}

}  // namespace avhrr_orbit
