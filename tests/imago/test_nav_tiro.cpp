// Navigation of "TIRO" areas (polar-orbiting scanners): the centre element against the
// sub-satellite point the test computes from the orbit model, at the sample instants of
// the track table and between them; off-nadir points against the scan geometry; image
// to earth and back over a scene including the swath edges, in both output modes;
// flips; the line and element periods; looks beyond the limb, lines, elements, times
// and latitudes of no place refused; the element-epoch date forms; "SPOS"; set-up
// refusals; today's date past 2038; an area made by the AREA writer through nvset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/TiroNavBlock.hpp"
#include "imago/ImBrouwer.hpp"
#include "imago/ImDateStamp.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/nv1tiro.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using TiroNavBlock::Tiro;
constexpr double kRad = 3.14159265358979323846 / 180.0;

// The writer's sample scene of 2005-03-15 (elements of 10:00:00, line 1 at 10:05:00, six
// lines a second, 2048 elements of 0.0541 degrees), with a quarter second added to the
// element epoch.
Tiro scene()
{
    Tiro t = TiroNavBlock::sample_scene();
    t.epoch_extra_seconds = 0.25;
    return t;
}

// The line period (s) and element period (s) of a block as the module reads them.
double line_period(const Tiro& t) { return static_cast<double>(static_cast<float>(t.line_period_us) * 1e-6f); }

// Julian date of 2005-03-15 at SECONDS of the day.
double julian(double seconds) { return ImDateStamp::M0jd_make(2005, 3, 15) - 0.5 + seconds / 86400.0; }

// The sub-satellite point at Julian date T from the orbit model with the block's
// elements: geodetic latitude and west longitude (degrees), and the satellite's radius.
struct Sub {
    double lat, lon_west, radius;
    double pos[3];
};
Sub sub_point(const Tiro& tiro, double t)
{
    const float to_rad = 1.7453292e-5f;
    const auto w = TiroNavBlock::tiro_block(tiro);
    const ImBrouwer::Elements el{static_cast<float>(w[6]) / 100.0f, static_cast<float>(w[7]) * 1e-6f,
                                 static_cast<float>(w[8]) * to_rad,   static_cast<float>(w[11]) * to_rad,
                                 static_cast<float>(w[10]) * to_rad,  static_cast<float>(w[9]) * to_rad};
    const double epoch = julian(10 * 3600.0 + tiro.epoch_extra_seconds);
    ImBrouwer::BrouwerModel model;
    Sub s{};
    double vel[3];
    ImBrouwer::predict_state(model, ImBrouwer::EarthConstants{}, epoch, el, (t - epoch) * 86400.0, s.pos, vel);
    s.radius = std::sqrt(s.pos[0] * s.pos[0] + s.pos[1] * s.pos[1] + s.pos[2] * s.pos[2]);
    const double geocentric = std::atan2(s.pos[2], std::hypot(s.pos[0], s.pos[1]));
    double east = std::atan2(s.pos[1], s.pos[0]) / kRad + ImEarthSun::verneq(t);
    east = std::remainder(east, 360.0);
    s.lat = ImEarthSun::geolat(static_cast<float>(geocentric), 2) / kRad;
    s.lon_west = -east;
    return s;
}

class TiroNav : public area_test::AreaTest {
protected:
    void load(const Tiro& t, nv1tiro::State& s)
    {
        ASSERT_EQ(nv1tiro::nv1initiro(s, 1, TiroNavBlock::tiro_block(t)), 0);
    }
    nv1tiro::State state;
};

TEST_F(TiroNav, CentreElementIsTheSubSatellitePoint)
{
    const Tiro t = scene();
    load(t, state);
    EXPECT_NE(debug().find("kod5,ny,nm,nd"), std::string::npos);
    const double p = line_period(t);
    const double t0 = julian(t.line1_ms / 1000.0);
    const double step_s = static_cast<double>(nv1tiro::kSampleStep) * 86400.0;
    const float centre = 1024.5f;
    // Lines whose centre element is seen at a sample instant of the track table: there the
    // table holds the orbit's own direction, so only rounding separates the two.
    for (int k = 0; k < 16; k += 3) {
        const double line = 1.0 + (k * step_s - 1023.5 * p / 2048.0) / p;
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(nv1tiro::nv1saetiro(state, static_cast<float>(line), centre, 0.0f, lat, lon, z), 0);
        const Sub s = sub_point(t, t0 + k * step_s / 86400.0);
        EXPECT_NEAR(lat, s.lat, 2e-4) << k;
        EXPECT_NEAR(std::remainder(lon - s.lon_west, 360.0), 0.0, 2e-4 / std::cos(s.lat * kRad)) << k;
        EXPECT_NEAR(z, s.radius, 0.05) << k;
    }
    // Between the samples the table's great-circle interpolation departs from the orbit
    // by up to about 2 km on the ground.
    double worst = 0.0;
    for (double line = 1.0; line <= 40000.0; line += 371.0) {
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(nv1tiro::nv1saetiro(state, static_cast<float>(line), centre, 0.0f, lat, lon, z), 0);
        const Sub s = sub_point(t, t0 + ((line - 1.0) * p + 1023.5 * p / 2048.0) / 86400.0);
        const double dlat = (lat - s.lat) * kRad;
        const double dlon = std::remainder(lon - s.lon_west, 360.0) * kRad * std::cos(s.lat * kRad);
        worst = std::max(worst, 6371.0 * std::hypot(dlat, dlon));
    }
    RecordProperty("worst_between_samples_km", std::to_string(worst));
    EXPECT_LT(worst, 2.5);
    EXPECT_GT(worst, 0.01);  // the table is interpolated, not the orbit evaluated
}

TEST_F(TiroNav, OffNadirPointsLieOnTheScanAtTheirNadirAngle)
{
    // Held against the module's own track (its table of samples), so that only the scan
    // geometry is tested here: the point seen from the satellite at the element's nadir
    // angle, on the right of the track before the centre element and on the left after.
    const Tiro t = scene();
    load(t, state);
    const double p = line_period(t);
    const double t0 = julian(t.line1_ms / 1000.0);
    // (Lines from 200 on: the minute around the instant lies inside the track table.)
    for (float line : {200.0f, 2500.0f, 5999.0f})
        for (float elem : {0.0f, 1.0f, 300.0f, 1000.0f, 1100.0f, 1700.0f, 2048.0f}) {
            float lat = 0, lon = 0, z = 0;
            ASSERT_EQ(nv1tiro::nv1saetiro(state, line, elem, 0.0f, lat, lon, z), 0);
            const double when = t0 + ((line - 1.0) * p + (elem - 1.0) * p / 2048.0) / 86400.0;
            nv1tiro::Vec3f unit{}, earlier{}, later{};
            float la = 0, lo = 0, radius = 0, r_other = 0;
            nv1tiro::track_at(state, when, unit, la, lo, radius);
            // The direction of motion over a minute: the 32-bit unit vectors of one second
            // apart would give it to 1e-4 only.
            nv1tiro::track_at(state, when - 30.0 / 86400.0, earlier, la, lo, r_other);
            nv1tiro::track_at(state, when + 30.0 / 86400.0, later, la, lo, r_other);
            double sat[3], vel[3];
            for (int k = 0; k < 3; ++k) sat[k] = unit[k] * radius, vel[k] = later[k] - earlier[k];
            // The point on the sphere of the scan geometry, celestial, at that instant.
            const double phi = ImEarthSun::geolat(static_cast<float>(lat * kRad), 1);
            const double ra = (-lon - ImEarthSun::verneq(when)) * kRad;
            const double pt[3] = {6371.0 * std::cos(phi) * std::cos(ra), 6371.0 * std::cos(phi) * std::sin(ra),
                                  6371.0 * std::sin(phi)};
            const double to[3] = {sat[0] - pt[0], sat[1] - pt[1], sat[2] - pt[2]};
            const double d = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
            const double cosang = (sat[0] * to[0] + sat[1] * to[1] + sat[2] * to[2]) / (radius * d);
            const double nadir = std::acos(std::min(1.0, cosang)) / kRad;
            const double want = (1024.5 - elem) * 0.0541;
            EXPECT_NEAR(nadir, std::fabs(want), 0.01) << line << " " << elem;
            const double right[3] = {vel[1] * sat[2] - vel[2] * sat[1], vel[2] * sat[0] - vel[0] * sat[2],
                                     vel[0] * sat[1] - vel[1] * sat[0]};
            const double side = right[0] * pt[0] + right[1] * pt[1] + right[2] * pt[2];
            if (std::fabs(want) > 0.1) {
                EXPECT_EQ(side > 0.0, want > 0.0) << line << " " << elem;
            }
            // Across the track: no distance along the motion.
            const double speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
            const double along = (pt[0] * vel[0] + pt[1] * vel[1] + pt[2] * vel[2]) / speed;
            EXPECT_LT(std::fabs(along), 0.5) << line << " " << elem;
        }
}

TEST_F(TiroNav, ImageToEarthAndBackOverTheScene)
{
    for (const bool xyz : {false, true}) {
        Tiro t = scene();
        t.window_lines = -20;  // the window opens a little before line 1
        t.lines = 6040;
        load(t, state);
        if (xyz) {
            ASSERT_EQ(nv1tiro::nv1initiro(state, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
        }
        double worst_line = 0.0, worst_elem = 0.0;
        for (float line = 1.0f; line <= 6001.0f; line += 500.0f)
            for (float elem : {1.0f, 2.0f, 200.0f, 700.0f, 1024.0f, 1025.0f, 1400.0f, 2000.0f, 2047.0f}) {
                float a = 0, b = 0, c = 0;
                ASSERT_EQ(nv1tiro::nv1saetiro(state, line, elem, 0.0f, a, b, c), 0);
                float l = 0, e = 0, d = 0;
                ASSERT_EQ(nv1tiro::nv1eastiro(state, a, b, c, l, e, d), 0) << line << " " << elem;
                worst_line = std::max(worst_line, static_cast<double>(std::fabs(l - line)));
                worst_elem = std::max(worst_elem, static_cast<double>(std::fabs(e - elem)));
            }
        // The two directions do not share one geometry: image to earth turns the scan off
        // the track by the heading of an orbit of the highest latitude and works on an
        // earth of 3437.748 nautical miles, earth to image finds the plane of the
        // satellite and the orbit normal of the first two samples on an earth of 6371
        // km. At the swath edges (1400 km from the track) that leaves up to 0.4 of a line
        // (the scan turned by about 0.013 degrees) and 0.1 of an element; near nadir a
        // twentieth of a line, the search's stop.
        RecordProperty(xyz ? "worst_line_xyz" : "worst_line", std::to_string(worst_line));
        RecordProperty(xyz ? "worst_element_xyz" : "worst_element", std::to_string(worst_elem));
        EXPECT_LT(worst_line, 0.5) << xyz;
        EXPECT_LT(worst_elem, 0.1) << xyz;
        EXPECT_GT(worst_line, 0.1) << xyz;  // the turned scan is there
    }
    // Points the scene never sees: the other side of the earth, and far ahead of the
    // window along the track.
    load(scene(), state);
    float a = 0, b = 0, c = 0, l = 0, e = 0, d = 0;
    ASSERT_EQ(nv1tiro::nv1saetiro(state, 3000.0f, 1024.5f, 0.0f, a, b, c), 0);
    EXPECT_EQ(nv1tiro::nv1eastiro(state, -a, b + 180.0f, 0.0f, l, e, d), -1);
    ASSERT_EQ(nv1tiro::nv1saetiro(state, 30000.0f, 1024.5f, 0.0f, a, b, c), 0);
    EXPECT_EQ(nv1tiro::nv1eastiro(state, a, b, 0.0f, l, e, d), -1);
    // A latitude beyond the poles names no place: mirrored across the pole (95 S for
    // 85 S, half a turn round) it was taken for the point it mirrors, with its image
    // position and status 0. The scene 22 minutes on passes the south pole's side of the
    // orbit; the pixel nearest the pole, on the swath's edge, mirrors to a latitude close
    // to its own.
    Tiro polar = scene();
    polar.line1_ms += 22 * 60 * 1000;
    load(polar, state);
    float top = 0.0f, top_line = 1.0f, top_elem = 20.0f;
    for (float line = 1.0f; line <= 6000.0f; line += 50.0f)
        for (const float elem : {20.0f, 2028.0f})
            if (nv1tiro::nv1saetiro(state, line, elem, 0.0f, a, b, c) == 0 && std::fabs(a) > std::fabs(top)) {
                top = a;
                top_line = line;
                top_elem = elem;
            }
    ASSERT_GT(std::fabs(top), 85.0f);
    ASSERT_EQ(nv1tiro::nv1saetiro(state, top_line, top_elem, 0.0f, a, b, c), 0);
    ASSERT_EQ(nv1tiro::nv1eastiro(state, a, b, 0.0f, l, e, d), 0);
    const float beyond = a >= 0.0f ? 180.0f - a : -180.0f - a;
    l = e = -7.0f;
    EXPECT_EQ(nv1tiro::nv1eastiro(state, beyond, b + 180.0f, 0.0f, l, e, d), -1);
    EXPECT_EQ(l, -7.0f);
    EXPECT_EQ(nv1tiro::nv1eastiro(state, std::nanf(""), b, 0.0f, l, e, d), -1);
}

TEST_F(TiroNav, ElementLimitsFlipsAndPeriods)
{
    const Tiro t = scene();
    load(t, state);
    float a = 0, b = 0, c = 0;
    EXPECT_EQ(nv1tiro::nv1saetiro(state, 10.0f, 0.0f, 0.0f, a, b, c), 0);
    EXPECT_EQ(nv1tiro::nv1saetiro(state, 10.0f, 2048.0f, 0.0f, a, b, c), 0);
    EXPECT_EQ(nv1tiro::nv1saetiro(state, 10.0f, 2048.5f, 0.0f, a, b, c), -1);
    EXPECT_EQ(nv1tiro::nv1saetiro(state, 10.0f, -0.5f, 0.0f, a, b, c), -1);
    // A line or element of no number has no time: it gave NaN with status 0.
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [line, elem] : {std::pair{std::nanf(""), 100.0f}, std::pair{inf, 100.0f},
                                     std::pair{-inf, 100.0f}, std::pair{10.0f, std::nanf("")}}) {
        a = b = c = 7.0f;
        EXPECT_EQ(nv1tiro::nv1saetiro(state, line, elem, 0.0f, a, b, c), -1) << line << " " << elem;
    }

    // Looks beyond the limb are refused (they were folded back onto the earth: element 1
    // at 71.6 degrees from nadir landed nearer nadir than element 50 at 68.2). The
    // satellite at 7229 km (+-9) flies 858 km (463 nautical miles) above the 6371 km
    // sphere: the limb lies at asin(3437.748 / (3437.748 + 463)) = 61.8 degrees from
    // nadir (+-0.1). With 0.07 degrees per element, element 167 looks 60.0 degrees out,
    // element 124 63.0.
    Tiro wide = t;
    wide.scan_step = 0.07;
    nv1tiro::State w;
    load(wide, w);
    struct Look {
        float elem;
        std::int32_t status;
    };
    for (const Look& k : {Look{167.0f, 0}, Look{1882.0f, 0}, Look{124.0f, -1}, Look{1925.0f, -1}, Look{50.0f, -1},
                          Look{1.0f, -1}, Look{2048.0f, -1}})
        EXPECT_EQ(nv1tiro::nv1saetiro(w, 3000.0f, k.elem, 0.0f, a, b, c), k.status) << k.elem;

    const auto same = [&](nv1tiro::State& one, float l1, float e1, nv1tiro::State& two, float l2, float e2) {
        float x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
        ASSERT_EQ(nv1tiro::nv1saetiro(one, l1, e1, 0.0f, x1, y1, z1), 0);
        ASSERT_EQ(nv1tiro::nv1saetiro(two, l2, e2, 0.0f, x2, y2, z2), 0);
        EXPECT_NEAR(x1, x2, 1e-4) << l1 << " " << e1;
        EXPECT_NEAR(y1, y2, 1e-4) << l1 << " " << e1;
    };
    Tiro flipped = t;
    flipped.flip = 1;
    nv1tiro::State f;
    load(flipped, f);
    same(f, 1.0f, 1.0f, state, 6000.0f, 2048.0f);
    same(f, 250.0f, 100.0f, state, 5751.0f, 1949.0f);
    float l = 0, e = 0, d = 0;
    ASSERT_EQ(nv1tiro::nv1saetiro(f, 250.0f, 100.0f, 0.0f, a, b, c), 0);
    ASSERT_EQ(nv1tiro::nv1eastiro(f, a, b, c, l, e, d), 0);
    EXPECT_NEAR(l, 250.0f, 0.5);
    EXPECT_NEAR(e, 100.0f, 0.1);

    // Word 49 in milliseconds when word 53 is 0; word 54 when given, else P / N.
    Tiro ms = t;
    ms.line_period_us = 0.0;
    ms.line_period_ms = 167.0;
    Tiro us = t;
    us.line_period_us = 167000.0;
    nv1tiro::State by_ms, by_us;
    load(ms, by_ms);
    load(us, by_us);
    same(by_ms, 4000.0f, 300.0f, by_us, 4000.0f, 300.0f);
    Tiro pe = us;
    pe.element_period_s = 0.167 / 2048.0;
    nv1tiro::State with_pe;
    load(pe, with_pe);
    same(with_pe, 4000.0f, 300.0f, by_us, 4000.0f, 300.0f);
    pe.element_period_s = 0.0005;  // a slower scan moves the element along the track
    load(pe, with_pe);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(nv1tiro::nv1saetiro(with_pe, 4000.0f, 2000.0f, 0.0f, x1, y1, c), 0);
    ASSERT_EQ(nv1tiro::nv1saetiro(by_us, 4000.0f, 2000.0f, 0.0f, x2, y2, c), 0);
    // 1999 elements x (0.5 ms - 81.5 us) = 0.84 s of flight, about 5.5 km.
    EXPECT_GT(std::hypot(x1 - x2, (y1 - y2) * std::cos(x1 * kRad)) * 111.2, 4.0);
}

TEST_F(TiroNav, EpochDateFormsAndSatellitePosition)
{
    const Tiro t = scene();
    load(t, state);
    // A four-digit year in word 5 reads the same.
    Tiro long_year = t;
    long_year.epoch_date = 20050315;
    nv1tiro::State s2;
    load(long_year, s2);
    EXPECT_EQ(s2.epoch, state.epoch);
    EXPECT_NEAR(state.epoch, julian(36000.25), 1e-9);

    // "SPOS" at the day's 10:30: the orbit's sub-satellite point, radius and position.
    std::array<float, 6> out{};
    ASSERT_EQ(nv1tiro::nv1opttiro(state, word("SPOS"), std::array<float, 2>{5074.0f, 10.5f}, out), 0);
    const Sub s = sub_point(t, julian(10.5 * 3600.0));
    EXPECT_NEAR(out[0], s.lat, 2e-4);
    EXPECT_NEAR(std::remainder(out[1] - s.lon_west, 360.0), 0.0, 2e-3);
    EXPECT_NEAR(out[2], s.radius, 0.05);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[3 + k], s.pos[k], 0.05);
    // The day is rounded: 5074.4 is day 5074; a day code yymmdd names the same day.
    std::array<float, 6> again{};
    ASSERT_EQ(nv1tiro::nv1opttiro(state, word("SPOS"), std::array<float, 2>{5074.4f, 10.5f}, again), 0);
    EXPECT_EQ(again, out);
    ASSERT_EQ(nv1tiro::nv1opttiro(state, word("SPOS"), std::array<float, 2>{5074.0f, 10.6f}, again), 0);
    EXPECT_NE(again[0], out[0]);
    // Fewer outputs take as many as they hold.
    std::array<float, 2> two{};
    ASSERT_EQ(nv1tiro::nv1opttiro(state, word("SPOS"), std::array<float, 2>{5074.0f, 10.5f}, two), 0);
    EXPECT_EQ(two[1], out[1]);
    // A day or time of no number names no instant: NaN came back with status 0.
    for (const auto& in : {std::array<float, 2>{5074.0f, std::nanf("")},
                           std::array<float, 2>{5074.0f, std::numeric_limits<float>::infinity()},
                           std::array<float, 2>{std::nanf(""), 10.5f}})
        EXPECT_EQ(nv1tiro::nv1opttiro(state, word("SPOS"), in, again), -1) << in[0] << " " << in[1];
    EXPECT_EQ(nv1tiro::nv1opttiro(state, word("ANG "), std::array<float, 4>{}, out), 1);
    EXPECT_EQ(nv1tiro::nv1opttiro(state, word("HGT "), std::array<float, 1>{}, out), 1);
}

TEST_F(TiroNav, HelperEdgeCases)
{
    // Parallel and antiparallel: the cosine is not strictly inside (-1, 1).
    EXPECT_EQ(nv1tiro::vecangtironv1({0, 3, 0}, {0, -5, 0}), 0.0f);
    EXPECT_EQ(nv1tiro::vecangtironv1({0, 0, 2}, {0, 0, 7}), 0.0f);
    EXPECT_NEAR(nv1tiro::vecangtironv1({1, 0, 0}, {1, 1, 0}), 45.0f, 1e-4);
    // Small angles keep their resolution: 0.001 degrees is not lost in the cosine.
    const float small = 0.001f * 3.14159265f / 180.0f;
    EXPECT_NEAR(nv1tiro::vecangtironv1({1, 0, 0}, {std::cos(small), std::sin(small), 0}), 0.001f, 2e-5f);
    // Great circles: 10 degrees east from (10 N, 0) and from (10 S, 0) and the pole
    // crossing (80 N heading north by 20 degrees ends at 80 N on the other side).
    struct Case {
        float lat, lon, az, d, want_lat, want_lon;
    } cases[] = {{10, 0, 90, 10, 9.84655f, 10.15108f}, {-10, 0, 90, 10, -9.84655f, 10.15108f},
                 {80, 30, 0, 20, 80.0f, -150.0f},     {0, 100, 180, 30, -30.0f, 100.0f},
                 {-45, -60, 270, 0, -45.0f, -60.0f}};
    for (const Case& c : cases) {
        float la = 0, lo = 0;
        nv1tiro::coordstironv1(c.lat, c.lon, c.az, c.d, la, lo);
        EXPECT_NEAR(la, c.want_lat, 2e-3) << c.lat << " " << c.az;
        EXPECT_NEAR(std::remainder(lo - c.want_lon, 360.0f), 0.0f, 2e-3) << c.lat << " " << c.az;
    }
    // A sub-satellite latitude of 0 gives what +1e-6 degrees gives.
    float la0 = 0, lo0 = 0, la1 = 0, lo1 = 0;
    nv1tiro::coordstironv1(0.0f, 20.0f, 80.0f, 5.0f, la0, lo0);
    nv1tiro::coordstironv1(1e-6f, 20.0f, 80.0f, 5.0f, la1, lo1);
    EXPECT_NEAR(la0, la1, 1e-4);
    EXPECT_NEAR(lo0, lo1, 1e-4);
    // Julian dates: day of the year when the month is 0; two-digit years of this era.
    EXPECT_EQ(nv1tiro::dabtimtironv1(5, 0, 74, 12, 0, 0), ImDateStamp::M0jd_make(2005, 3, 15));
    EXPECT_EQ(nv1tiro::dabtimtironv1(2004, 0, 60, 0, 0, 0), ImDateStamp::M0jd_make(2004, 2, 29) - 0.5);
    std::int32_t yy = 0, mm = 0, dd = 0, yyddd = 0;
    nv1tiro::datcontironv1(ImDateStamp::M0jd_make(2005, 3, 15), yy, mm, dd, yyddd);
    EXPECT_EQ(yyddd, 5074);
    nv1tiro::datcontironv1(50315, yy, mm, dd, yyddd);  // below 100001: yyddd
    EXPECT_EQ(yyddd, 50315);
    nv1tiro::datcontironv1(150315, yy, mm, dd, yyddd);
    EXPECT_EQ(yyddd, 15074);
    EXPECT_EQ(mm, 3);
    EXPECT_EQ(dd, 15);
    // Today, taken as tomorrow before 06:00 UTC, past the 32-bit count of seconds. The
    // instants in seconds since 1970 from Python's datetime (datetime(...) - datetime(1970, 1, 1)).
    struct Today {
        std::int64_t now;
        std::int32_t yyddd, month, day;
    };
    for (const Today t : {Today{2147482800, 38020, 1, 20},   // 2038-01-19 03:00:00
                          Today{2214021599, 40060, 2, 29},   // 2040-02-28 05:59:59
                          Today{2214021600, 40059, 2, 28},   // 2040-02-28 06:00:00
                          Today{4102369200, 1, 1, 1}}) {     // 2099-12-31 03:00:00
        for (const std::int32_t code : {0, word("TODA")}) {
            nv1tiro::datcontironv1(code, yy, mm, dd, yyddd, t.now);
            EXPECT_EQ(yyddd, t.yyddd) << t.now;
            EXPECT_EQ(mm * 100 + dd, t.month * 100 + t.day) << t.now;
        }
    }
}

TEST_F(TiroNav, RefusedBlocks)
{
    const auto refused = [&](Tiro t) {
        nv1tiro::State s;
        return nv1tiro::nv1initiro(s, 1, TiroNavBlock::tiro_block(t));
    };
    Tiro t = scene();
    t.elements_per_line = 0;
    EXPECT_EQ(refused(t), -1);
    t = scene();
    t.line_period_us = 0.0;
    t.line_period_ms = 0.0;
    EXPECT_EQ(refused(t), -1);
    t = scene();
    t.scan_step = 0.0;
    EXPECT_EQ(refused(t), -1);
    t = scene();
    t.semi_major_km = -7000.0;
    EXPECT_EQ(refused(t), -1);
    for (double e : {-0.001, 1.0, 1.5}) {
        t = scene();
        t.eccentricity = e;
        EXPECT_EQ(refused(t), -1) << e;
    }
    t = scene();
    t.epoch_date = 0;  // no epoch: no orbit
    EXPECT_EQ(refused(t), -1);
    t = scene();
    t.inclination = 400.0;  // beyond a turn
    EXPECT_EQ(refused(t), -1);
    // A perigee a (1 - e) inside the earth: 6600 x 0.96 = 6336 km (it loaded, and every
    // position was NaN with status 0); 6400 x 0.9965 = 6377.6 km is still inside the
    // 6378.137 km of the equator, 6400 x 0.9966 = 6378.24 km is not.
    t = scene();
    t.semi_major_km = 6600.0;
    t.eccentricity = 0.04;
    EXPECT_EQ(refused(t), -1);
    t.semi_major_km = 6400.0;
    t.eccentricity = 0.0035;
    EXPECT_EQ(refused(t), -1);
    t.eccentricity = 0.0034;
    EXPECT_EQ(refused(t), 0);
    // An image date that names no day: day 0 and day 400 of 2005 (both navigated at
    // Julian date 0).
    for (const std::int32_t date : {5000, 5400}) {
        t = scene();
        t.image_date = date;
        EXPECT_EQ(refused(t), -1) << date;
    }
    std::vector<std::int32_t> short_block = TiroNavBlock::tiro_block(scene());
    short_block.resize(53);
    EXPECT_EQ(nv1tiro::nv1initiro(state, 1, short_block), -1);
    float a = 0, b = 0, c = 0;
    EXPECT_EQ(nv1tiro::nv1saetiro(state, 1.0f, 1.0f, 0.0f, a, b, c), -1);  // nothing loaded
    // A refused block leaves the slot unloaded, and a new load resets the output mode.
    load(scene(), state);
    ASSERT_EQ(nv1tiro::nv1initiro(state, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
    EXPECT_EQ(state.mode, 1);
    load(scene(), state);
    EXPECT_EQ(state.mode, 0);
}

TEST_F(TiroNav, AreaThroughNvset)
{
    const std::int32_t area = 73;
    area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
    im.nav = TiroNavBlock::tiro_block(scene());
    write(area, im);
    ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
    float lat = 0, lon = 0, z = 0, want_lat = 0, want_lon = 0;
    ASSERT_EQ(ImSlotDispatch::nv1sae(100.0f, 1024.5f, 0.0f, lat, lon, z), 0);
    load(scene(), state);
    ASSERT_EQ(nv1tiro::nv1saetiro(state, 100.0f, 1024.5f, 0.0f, want_lat, want_lon, z), 0);
    EXPECT_EQ(lat, want_lat);
    EXPECT_EQ(lon, want_lon);
}

}  // namespace

}  // namespace HESK_TEST_FILE
