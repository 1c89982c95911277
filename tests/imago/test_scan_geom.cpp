// Scan geometry of polar-orbiter instruments: the blocks' scan types, timing and
// refusals, limits and flips, the scan laws and their inverses, look vectors and their
// angles, the attitude frame against the ellipsoid normal and the orbit's velocity, and
// the Chebyshev fit of the frame against the exact orbit within the coefficients it
// dropped (computed here at the same nodes).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "area_writer/DmspNavBlocks.hpp"
#include "imago/ImBrouwer.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImScanGeom.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImScanGeom;
using DmspNavBlocks::dmsp_block;
using DmspNavBlocks::dmsp_scene;
using DmspNavBlocks::poeb_block;
using DmspNavBlocks::poeb_scene;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378.137, kB = 6356.752314;

// 2005-03-15 at SECONDS of the day.
DateStamp at(double seconds)
{
    return ImDateStamp::M0DTinc(DateStamp{ImDateStamp::M0jd_make(2005, 3, 15), 0.0}, seconds);
}
constexpr double kFirstLine = 36300.0;  // 10:05:00, the scenes' first line

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(const Vector& a, const Vector& b)
{
    return Vector{4, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double distance(const Vector& a, const Vector& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class ScanGeom : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ImPlanet::M0PLinit(t.planets, 1, "earth"), 0); }
    void TearDown() override { release_scan_tables(t); }
    std::int32_t init(const std::vector<std::int32_t>& block) { return M0DIinit(t, 1, block); }
    ScanTables t;
};

TEST_F(ScanGeom, BlocksSelectTheirScans)
{
    struct Case {
        std::vector<std::int32_t> block;
        std::int32_t rc, type, elements;
        double element_time;
    };
    const auto sensor = [](const char* name) { return dmsp_block(dmsp_scene(name)); };
    auto poes = poeb_block(poeb_scene(2048)), poex = poes, poeb409 = poeb_block(poeb_scene(409));
    poes[0] = ImByteOrder::lit("POES");
    poex[0] = ImByteOrder::lit("POEX");
    const Case cases[] = {
        {sensor("OLS "), 0, kOls, 7322, 0.0},
        {sensor(" SLO"), 0, kOls, 7322, 0.0},
        {sensor("SSMI"), 0, kMi, 7322, 0.00422},
        {sensor("MT  "), 0, kMt, 7, 3.0},
        {sensor(" TM "), 0, kMt, 7322, 3.0},
        // MT2 in either byte order is the MT2 scan, not the MT scan its letters hold.
        {sensor("MT2 "), 0, kMt2, 28, 0.19},
        {sensor(" 2TM"), 0, kMt2, 7322, 0.19},
        {sensor("ABCD"), -3, 0, 0, 0.0},
        {poeb_block(poeb_scene(2048)), 0, kAvhrr, 2048, 2.82679e-05},
        {poeb_block(poeb_scene(56)), 0, kHirs, 56, 0.1},
        {poeb_block(poeb_scene(11)), 0, kMsu, 11, 1.84},
        {poeb_block(poeb_scene(62)), 0, kGeneric, 62, 1.0 / 30.0},
        {poeb409, -2, 0, 0, 0.0},
        {poes, -2, 0, 0, 0.0},
        {poex, -2, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(init(c.block), c.rc);
        const ScanGeometry g = scan_record(t, 1);
        EXPECT_EQ(g.ready, c.rc == 0 ? 1 : 0);
        if (c.rc != 0) continue;
        EXPECT_EQ(g.scan_type, c.type);
        EXPECT_EQ(g.element_count, c.elements);
        EXPECT_NEAR(g.element_time, c.element_time, 1e-15);
    }
}

TEST_F(ScanGeom, BlocksThatGiveNoScanOrNoOrbitAreRefused)
{
    using DmspNavBlocks::Dmsp;
    using DmspNavBlocks::Poeb;
    std::vector<std::vector<std::int32_t>> bad;
    const auto dmsp = [&](auto change) {
        Dmsp d = dmsp_scene("OLS ");
        change(d);
        bad.push_back(dmsp_block(d));
    };
    const auto poeb = [&](auto change) {
        Poeb p = poeb_scene(2048);
        change(p);
        bad.push_back(poeb_block(p));
    };
    dmsp([](Dmsp& d) { d.line_period_us = 0.0; });
    dmsp([](Dmsp& d) { d.line_period_us = -5.0; });
    dmsp([](Dmsp& d) { d.lines = 0; });
    dmsp([](Dmsp& d) { d.elements = 0; });
    dmsp([](Dmsp& d) { d.mean_motion = 0.0; });
    dmsp([](Dmsp& d) { d.eccentricity = 1.0; });
    dmsp([](Dmsp& d) { d.eccentricity = -1e-7; });
    dmsp([](Dmsp& d) { d.epoch_day = 100000; });
    dmsp([](Dmsp& d) { d.epoch_day = -1; });
    poeb([](Poeb& p) { p.semi_major_km = 0.0; });
    poeb([](Poeb& p) { p.eccentricity = 1.2; });
    poeb([](Poeb& p) { p.scan_step = 0.0; });
    poeb([](Poeb& p) { p.line_period_us = 0.0; });
    poeb([](Poeb& p) { p.lines = -3; });
    poeb([](Poeb& p) { p.epoch_date = 2050315; });
    // Perigees inside the earth: 17.1 revolutions a day is a semi-major axis of some
    // 6361 km, a perigee of 6354.5 km; a = 6378.10 km on a circle is 37 m below the
    // equator. Image days that are no day of their year (2005 has 365).
    dmsp([](Dmsp& d) { d.mean_motion = 17.1; });
    poeb([](Poeb& p) {
        p.semi_major_km = 6378.10;
        p.eccentricity = 0.0;
    });
    for (const std::int32_t day : {5000, 5366, 5400, -5074}) {
        dmsp([day](Dmsp& d) { d.image_day = day; });
        poeb([day](Poeb& p) { p.image_day = day; });
    }
    auto short_block = poeb_block(poeb_scene(2048));
    short_block.resize(55);
    bad.push_back(short_block);
    for (std::size_t k = 0; k < bad.size(); ++k) {
        // A good set-up first: a refused one leaves nothing of it behind.
        ASSERT_EQ(init(dmsp_block(dmsp_scene("OLS "))), 0);
        Point p;
        Attitude att;
        for (int r = 0; r < 3; ++r) M0DIpt_sat(t, 1, at(kFirstLine), p, att);
        EXPECT_EQ(init(bad[k]), -8) << k;
        const ScanGeometry g = scan_record(t, 1);
        EXPECT_EQ(g.ready, 0);
        EXPECT_EQ(g.fit, nullptr);
        FieldOfView fv;
        EXPECT_EQ(M0DIfv_make(t, 1, fv, 1.0, 1.0, 1.0), 0);
    }
    EXPECT_EQ(M0DIinit(t, 1, std::vector<std::int32_t>{}), -2);

    // Just above the earth (perigee 6378.2 km) and the last day of a leap year load.
    Poeb low = poeb_scene(2048);
    low.semi_major_km = 6378.2;
    low.eccentricity = 0.0;
    EXPECT_EQ(init(poeb_block(low)), 0);
    for (const std::int32_t day : {4366, 5365}) {
        Dmsp d = dmsp_scene("OLS ");
        d.image_day = day;
        ASSERT_EQ(init(dmsp_block(d)), 0) << day;
        EXPECT_EQ(scan_record(t, 1).scan_start.day, ImDateStamp::M0jd_make(2000 + day / 1000, 12, 31)) << day;
    }
}

TEST_F(ScanGeom, TimingAndElementsAsTheBlocksGiveThem)
{
    ASSERT_EQ(init(dmsp_block(dmsp_scene("OLS "))), 0);
    ScanGeometry g = scan_record(t, 1);
    EXPECT_EQ(g.scan_start.day, ImDateStamp::M0jd_make(2005, 3, 15));
    EXPECT_NEAR(g.scan_start.seconds, kFirstLine + 0.03575, 1e-9);
    EXPECT_NEAR(ImDateStamp::M0DTdiff(g.scan_start, g.scan_end), 1000 * 0.42, 1e-9);
    double epoch = 0;
    ImBrouwer::Elements el{};
    ImBrouwer::m0blgetels(t.sets, 1, epoch, el);
    EXPECT_NEAR(epoch, ImDateStamp::M0jd_make(2005, 3, 15) - 0.5 + 10.0 / 24.0, 1e-9);
    EXPECT_NEAR(el[0], ImBrouwer::m0mmtoa(14.2, 0.001, 98.8), 1e-9);
    EXPECT_NEAR(el[2], 98.8 * kDeg, 1e-12);
    EXPECT_NEAR(M0DIperiod(t, 1), 86400.0 / 14.2, 1e-3);
    DateStamp t0, t1;
    M0DItime_range(t, 1, t0, t1);
    EXPECT_NEAR(ImDateStamp::M0DTdiff(g.scan_start, t0), -150.0, 1e-9);
    EXPECT_NEAR(ImDateStamp::M0DTdiff(g.scan_end, t1), 150.0, 1e-9);
    // The OLS element time is 0: the time of a sample depends on its line only.
    FieldOfView a{10.0, 1.0, 1.0}, b{10.0, 1.0, 7322.0};
    EXPECT_EQ(ImDateStamp::M0DTdiff(M0DIfv_time(t, 1, a), M0DIfv_time(t, 1, b)), 0.0);
    EXPECT_NEAR(ImDateStamp::M0DTdiff(g.scan_start, M0DIfv_time(t, 1, a)), 9 * 0.42, 1e-9);

    // Two-digit epoch years: 71 is 2071, 72 is 1972.
    for (const auto& [yyddd, year] : {std::pair{71032, 2071}, std::pair{72032, 1972}}) {
        DmspNavBlocks::Dmsp d = dmsp_scene("MT  ");
        d.epoch_day = yyddd;
        d.epoch_fraction = 0.25;
        ASSERT_EQ(init(dmsp_block(d)), 0);
        ImBrouwer::m0blgetels(t.sets, 1, epoch, el);
        EXPECT_NEAR(epoch, ImDateStamp::M0jd_make(year, 2, 1) - 0.5 + 0.25, 1e-9) << yyddd;
    }

    // POEB: scan start is the time of the first line, W47 lines after line 1; elements
    // time the HIRS samples.
    DmspNavBlocks::Poeb p = poeb_scene(56);
    p.first_line = 5;
    p.epoch_ms = 250;
    ASSERT_EQ(init(poeb_block(p)), 0);
    g = scan_record(t, 1);
    EXPECT_NEAR(g.scan_start.seconds, kFirstLine + 4 * 6.4, 1e-9);
    ImBrouwer::m0blgetels(t.sets, 1, epoch, el);
    EXPECT_NEAR((epoch - (ImDateStamp::M0jd_make(2005, 3, 15) - 0.5)) * 86400.0, 36000.25, 1e-4);
    EXPECT_NEAR(el[0], 7229.0, 1e-9);
    FieldOfView h{7.0, 1.0, 3.0};
    EXPECT_NEAR(ImDateStamp::M0DTdiff(g.scan_start, M0DIfv_time(t, 1, h)), 2 * 6.4 + 2 * 0.1, 1e-9);
}

TEST_F(ScanGeom, LimitsAndFlips)
{
    DmspNavBlocks::Dmsp d = dmsp_scene("MT2 ");
    d.first_line = 11;
    d.element_flip = 1;
    ASSERT_EQ(init(dmsp_block(d)), 0);
    std::int32_t l0, l1, d0, d1, e0, e1;
    M0DIlimits(t, 1, l0, l1, d0, d1, e0, e1);
    const std::array<std::int32_t, 6> limits{l0, l1, d0, d1, e0, e1};
    EXPECT_EQ(limits, (std::array<std::int32_t, 6>{11, 70, 1, 1, 1, 28}));
    struct Case {
        double line, detector, element;
        std::int32_t ok;
    };
    const Case cases[] = {{11, 1, 1, 1},   {70, 1, 28, 1}, {71, 1, 1, 0},  {10.9, 1, 1, 0},
                          {11, 1.5, 1, 0}, {11, 1, 0.5, 0}, {11, 1, 28.5, 0}, {std::nan(""), 1, 1, 0}};
    for (const Case& c : cases) {
        FieldOfView fv;
        EXPECT_EQ(M0DIfv_make(t, 1, fv, c.line, c.detector, c.element), c.ok) << c.line << " " << c.element;
    }
    // Element 1 is the instrument's last; extracting gives 1 back. Lines are not flipped.
    FieldOfView fv;
    ASSERT_EQ(M0DIfv_make(t, 1, fv, 12.0, 1.0, 1.0), 1);
    EXPECT_EQ(fv.element, 28.0);
    EXPECT_EQ(fv.line, 12.0);
    float line = 0, det = 0, elem = 0;
    M0DIfv_extract(t, 1, fv, line, det, elem);
    EXPECT_EQ(elem, 1.0f);
    EXPECT_EQ(line, 12.0f);

    d.line_flip = 1;
    d.element_flip = 0;
    ASSERT_EQ(init(dmsp_block(d)), 0);
    ASSERT_EQ(M0DIfv_make(t, 1, fv, 12.0, 1.0, 3.0), 1);
    EXPECT_EQ(fv.line, 69.0);
    EXPECT_EQ(fv.element, 3.0);

    // Line numbers at the end of 32 bits: the last line stays the largest integer.
    d.first_line = 2147483640;
    ASSERT_EQ(init(dmsp_block(d)), 0);
    M0DIlimits(t, 1, l0, l1, d0, d1, e0, e1);
    EXPECT_EQ(l1, 2147483647);
    EXPECT_EQ(M0DIfv_make(t, 1, fv, 2147483647.0, 1.0, 3.0), 1);
}

// The scan laws of the table and their inverses at the sample's own time.
TEST_F(ScanGeom, ScanLawsAndTheirInverses)
{
    struct Case {
        std::vector<std::int32_t> block;
        double first, second_at_1, second_at_2;
    };
    DmspNavBlocks::Dmsp mi89 = dmsp_scene("MI  ");
    mi89.satellite = 89;
    DmspNavBlocks::Poeb generic = poeb_scene(62), centred = generic;
    centred.centre_word = 20500;  // centre element 20.5
    const double generic_step = 1.6 * kDeg;
    const Case cases[] = {
        {poeb_block(poeb_scene(2048)), kPi / 2, -0.9669124056048423, -0.9669124056048423 + 0.0541 * kDeg},
        {poeb_block(poeb_scene(56)), kPi / 2, -0.8639379797371786, -0.8639379797371786 + 1.8 * kDeg},
        {poeb_block(poeb_scene(11)), kPi / 2, -0.8267624666696999, -0.8267624666696999 + 9.474 * kDeg},
        {poeb_block(generic), kPi / 2, -30.5 * generic_step, -29.5 * generic_step},
        {poeb_block(centred), kPi / 2, -19.5 * generic_step, -18.5 * generic_step},
        {dmsp_block(dmsp_scene("OLS ")), kPi / 2, -1.00967 * std::cos(0.23665),
         -1.00967 * std::cos(0.0003644735 + 0.23665)},
        {dmsp_block(dmsp_scene("MI  ")), 0.7853981633974351, -50.2 * kDeg, -49.4 * kDeg},
        {dmsp_block(mi89), 0.7789404451650561, -50.2 * kDeg, -49.4 * kDeg},
        {dmsp_block(dmsp_scene("MT  ")), kPi / 2, -36 * kDeg, -24 * kDeg},
        {dmsp_block(dmsp_scene("MT2 ")), kPi / 2, -40.5 * kDeg, -37.5 * kDeg},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(init(c.block), 0);
        const ScanGeometry g = scan_record(t, 1);
        SCOPED_TRACE(g.scan_type);
        double first = 0, second = 0;
        M0DIfv_angles(t, 1, FieldOfView{1, 1, 1}, first, second);
        EXPECT_NEAR(first, c.first, 1e-15);
        EXPECT_NEAR(second, c.second_at_1, 1e-9);
        M0DIfv_angles(t, 1, FieldOfView{1, 1, 2}, first, second);
        EXPECT_NEAR(second, c.second_at_2, 1e-9);
        // Every sample of a few lines, from its angles and time back to itself.
        for (double line : {1.0, g.line_count / 2.0, static_cast<double>(g.line_count)})
            for (int e = 1; e <= g.element_count; e += std::max(1, g.element_count / 37)) {
                const FieldOfView fv{line, 1.0, static_cast<double>(e)};
                M0DIfv_angles(t, 1, fv, first, second);
                FieldOfView back;
                ASSERT_EQ(M0DIangles_fv(t, 1, M0DIfv_time(t, 1, fv), back, first, second), 1) << e;
                EXPECT_NEAR(back.element, e, 1e-6);
                EXPECT_NEAR(back.line, line, 1e-6);
                EXPECT_EQ(back.detector, 1.0);
            }
    }
    // Beyond the OLS cosine's reach, not a number, or more than half a sample outside.
    ASSERT_EQ(init(dmsp_block(dmsp_scene("OLS "))), 0);
    FieldOfView fv;
    const DateStamp mid = at(kFirstLine + 100.0);
    EXPECT_EQ(M0DIangles_fv(t, 1, mid, fv, kPi / 2, 1.02), 0);
    EXPECT_EQ(M0DIangles_fv(t, 1, mid, fv, kPi / 2, std::nan("")), 0);
    EXPECT_EQ(M0DIangles_fv(t, 1, mid, fv, kPi / 2, 0.0), 1);
    EXPECT_EQ(M0DIangles_fv(t, 1, at(kFirstLine - 0.5), fv, kPi / 2, 0.0), 0);  // line -0.28
    ASSERT_EQ(init(poeb_block(poeb_scene(11))), 0);
    EXPECT_EQ(M0DIangles_fv(t, 1, at(kFirstLine), fv, kPi / 2, -0.8267624666696999 - 0.4 * 9.474 * kDeg), 1);
    EXPECT_EQ(M0DIangles_fv(t, 1, at(kFirstLine), fv, kPi / 2, -0.8267624666696999 - 0.6 * 9.474 * kDeg), 0);
}

TEST(ScanLook, AnglesOfALookAndBack)
{
    // A frame of three orthonormal axes in no particular orientation.
    const double c = std::cos(0.4), s = std::sin(0.4);
    Attitude att;
    att.down = Vector{4, c, s, 0.0};
    att.cross = Vector{4, 0.0, 0.0, 1.0};
    att.along = cross(att.down, att.cross);  // cross = along x down, as the model makes them
    for (double first : {0.3, kPi / 4, kPi / 2, 2.0})
        for (double second : {-1.2, -0.3, 0.0, 0.7, 1.4}) {
            const Vector look = M0DIvc_ptg(first, second, att);
            EXPECT_NEAR(std::sqrt(dot(look, look)), 1.0, 1e-14);
            // The along-track axis turned about the cross-track axis (towards down),
            // then about the along-track axis.
            const Vector tilted{4, att.along.x * std::cos(first) + att.down.x * std::sin(first),
                                att.along.y * std::cos(first) + att.down.y * std::sin(first),
                                att.along.z * std::cos(first) + att.down.z * std::sin(first)};
            const Vector ax = cross(att.along, tilted);
            const double k = dot(att.along, tilted);
            const Vector expected{4,
                                  tilted.x * std::cos(second) + ax.x * std::sin(second) +
                                      att.along.x * k * (1 - std::cos(second)),
                                  tilted.y * std::cos(second) + ax.y * std::sin(second) +
                                      att.along.y * k * (1 - std::cos(second)),
                                  tilted.z * std::cos(second) + ax.z * std::sin(second) +
                                      att.along.z * k * (1 - std::cos(second))};
            EXPECT_LT(distance(look, expected), 1e-14) << first << " " << second;
            double f = 0, g = 0;
            M0DIangles_ptg(f, g, att, Vector{4, look.x * 7, look.y * 7, look.z * 7});
            EXPECT_NEAR(f, first, 1e-12);
            EXPECT_NEAR(g, second, 1e-12);
        }
}

TEST_F(ScanGeom, AttitudeFrame)
{
    const DateStamp when = at(kFirstLine + 60.0);
    DmspNavBlocks::Dmsp d = dmsp_scene("OLS ");
    ASSERT_EQ(init(dmsp_block(d)), 0);
    Attitude up;
    const Point p = M0DIorbpred(t, 1, when, up);
    // Down along the ellipsoid normal through the satellite: its geodetic latitude by
    // the usual fixed-point iteration.
    const double e2 = 1.0 - (kB / kA) * (kB / kA);
    const double rho = std::hypot(p.x, p.y), lambda = std::atan2(p.y, p.x);
    double phi = std::atan2(p.z, rho * (1.0 - e2));
    for (int k = 0; k < 20; ++k) {
        const double nu = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        const double h = rho / std::cos(phi) - nu;
        phi = std::atan2(p.z, rho * (1.0 - e2 * nu / (nu + h)));
    }
    const Vector normal{4, -std::cos(phi) * std::cos(lambda), -std::cos(phi) * std::sin(lambda), -std::sin(phi)};
    EXPECT_LT(distance(up.down, normal), 2e-5);
    EXPECT_NEAR(dot(up.down, up.along), 0.0, 1e-14);
    EXPECT_NEAR(dot(up.down, up.cross), 0.0, 1e-14);
    EXPECT_NEAR(dot(up.cross, up.along), 0.0, 1e-14);
    EXPECT_LT(distance(up.cross, cross(up.along, up.down)), 1e-14);
    double pos[3], vel[3];
    ImBrouwer::BrouwerModel model;
    ImBrouwer::m0blpred(t.sets, model, 1, ImDateStamp::M0dabtim(when.day, when.seconds), pos, vel);
    EXPECT_NEAR(pos[0], p.x, 1e-9);
    const Vector v{4, vel[0], vel[1], vel[2]};
    EXPECT_GT(dot(up.along, v) / std::sqrt(dot(v, v)), 0.999);
    EXPECT_LT(std::fabs(dot(up.cross, v)) / std::sqrt(dot(v, v)), 1e-4);

    // Word 46 = 0 turns the spacecraft about its down axis.
    d.upright = 0;
    ASSERT_EQ(init(dmsp_block(d)), 0);
    Attitude turned;
    M0DIorbpred(t, 1, when, turned);
    EXPECT_LT(distance(turned.down, up.down), 1e-14);
    EXPECT_LT(distance(turned.along, Vector{4, -up.along.x, -up.along.y, -up.along.z}), 1e-14);
    EXPECT_LT(distance(turned.cross, Vector{4, -up.cross.x, -up.cross.y, -up.cross.z}), 1e-14);

    // The conical scanner is pitched by a right angle: its along-track axis looks down.
    d = dmsp_scene("MI  ");
    ASSERT_EQ(init(dmsp_block(d)), 0);
    Attitude mi;
    M0DIorbpred(t, 1, when, mi);
    EXPECT_LT(distance(mi.along, up.down), 1e-14);
    EXPECT_LT(distance(mi.down, Vector{4, -up.along.x, -up.along.y, -up.along.z}), 1e-14);

    // A sounder mounted turned by half a turn about down.
    ASSERT_EQ(init(dmsp_block(dmsp_scene("MT  "))), 0);
    Attitude mt;
    M0DIorbpred(t, 1, when, mt);
    EXPECT_LT(distance(mt.along, Vector{4, -up.along.x, -up.along.y, -up.along.z}), 1e-14);

    // The point below the satellite sees it; the point on the far side does not.
    const Point below{4, p.x * 0.9, p.y * 0.9, p.z * 0.9};
    const Point far{4, -p.x * 0.9, -p.y * 0.9, -p.z * 0.9};
    EXPECT_EQ(M0DIpt_visible(t, 1, when, below), 1);
    EXPECT_EQ(M0DIpt_visible(t, 1, when, far), 0);
}

// A scan of 600 s: a fitted span of 900 s and 11 nodes before the trailing rows go.
TEST_F(ScanGeom, ChebyshevFitWithinTheCoefficientsItDropped)
{
    DmspNavBlocks::Dmsp d = dmsp_scene("MT  ");
    d.line_period_us = 30.0e6;  // 20 lines
    ASSERT_EQ(init(dmsp_block(d)), 0);
    const ScanGeometry g = scan_record(t, 1);
    const DateStamp start = ImDateStamp::M0DTinc(g.scan_start, -150.0);
    constexpr int kNodes = 11;
    constexpr double kSpan = 900.0;

    // The coefficients of the exact frame at the same nodes, each of the twelve values.
    std::array<std::array<double, 12>, kNodes> values{}, coef{};
    for (int k = 0; k < kNodes; ++k) {
        Attitude a;
        const double x = std::cos((k + 0.5) * kPi / kNodes);
        M0DIorbpred(t, 1, ImDateStamp::M0DTinc(start, (x + 1) * kSpan / 2), a);
        values[k] = {a.position.x, a.position.y, a.position.z, a.down.x,  a.down.y,  a.down.z,
                     a.cross.x,    a.cross.y,    a.cross.z,    a.along.x, a.along.y, a.along.z};
    }
    for (int j = 0; j < kNodes; ++j)
        for (int c = 0; c < 12; ++c) {
            double sum = 0;
            for (int k = 0; k < kNodes; ++k) sum += std::cos(j * (k + 0.5) * kPi / kNodes) * values[k][c];
            coef[j][c] = 2.0 / kNodes * sum;
        }

    Point p;
    Attitude att;
    std::int32_t fitted = 0, requests = 0, rows = 0;
    EXPECT_EQ(M0DIpt_sat(t, 1, at(kFirstLine), p, att), 0);
    EXPECT_EQ(M0DIstatus(t, 1, fitted, requests, rows), 0);
    EXPECT_EQ(fitted, 0);
    EXPECT_EQ(M0DIpt_sat(t, 1, at(kFirstLine + 1.0), p, att), 0);
    EXPECT_EQ(M0DIstatus(t, 1, fitted, requests, rows), 0);
    EXPECT_EQ(fitted, 1);
    EXPECT_EQ(requests, 2);
    ASSERT_GE(rows, 1);
    ASSERT_LE(rows, kNodes);

    // What was dropped: each coefficient below its limit, summed per value.
    std::array<double, 12> dropped{};
    for (int j = rows; j < kNodes; ++j)
        for (int c = 0; c < 12; ++c) {
            EXPECT_LT(std::fabs(coef[j][c]), c < 3 ? 0.5 : 5e-5) << j << " " << c;
            dropped[c] += std::fabs(coef[j][c]);
        }
    // The last kept row is not all below the limits.
    bool above = false;
    for (int c = 0; c < 12; ++c) above = above || std::fabs(coef[rows - 1][c]) >= (c < 3 ? 0.5 : 5e-5);
    EXPECT_TRUE(above || rows == 1);

    for (double s = -150.0; s <= 750.0; s += 7.5) {
        const DateStamp when = ImDateStamp::M0DTinc(g.scan_start, s);
        ASSERT_EQ(M0DIpt_sat(t, 1, when, p, att), 0) << s;
        Attitude exact;
        M0DIorbpred(t, 1, when, exact);
        const std::array<double, 12> fit = {att.position.x, att.position.y, att.position.z, att.down.x,
                                            att.down.y,     att.down.z,     att.cross.x,    att.cross.y,
                                            att.cross.z,    att.along.x,    att.along.y,    att.along.z};
        const std::array<double, 12> want = {exact.position.x, exact.position.y, exact.position.z, exact.down.x,
                                             exact.down.y,     exact.down.z,     exact.cross.x,    exact.cross.y,
                                             exact.cross.z,    exact.along.x,    exact.along.y,    exact.along.z};
        // The position within the dropped terms and the rounding of values of 7000 km.
        // The axes follow the ellipsoid normal, whose latitude the planet model finds to
        // 0.1 km / b rad only (and more finely or not as the iteration's passes go, a
        // step in the exact values where the track crosses the equator, as here).
        for (int c = 0; c < 12; ++c)
            EXPECT_LE(std::fabs(fit[c] - want[c]), dropped[c] + (c < 3 ? 1e-6 : 0.1 / kB)) << s << " " << c;
        EXPECT_EQ(p.type, 4);
    }
    // Outside the span: the exact orbit and -1.
    const DateStamp early = ImDateStamp::M0DTinc(g.scan_start, -200.0);
    EXPECT_EQ(M0DIpt_sat(t, 1, early, p, att), -1);
    Attitude exact;
    M0DIorbpred(t, 1, early, exact);
    EXPECT_EQ(p.x, exact.position.x);
    EXPECT_EQ(att.along.z, exact.along.z);
    // A new set-up starts without a fit.
    ASSERT_EQ(init(dmsp_block(d)), 0);
    EXPECT_EQ(M0DIstatus(t, 1, fitted, requests, rows), 0);
    EXPECT_EQ(fitted + requests + rows, 0);

    // A scan of more than a day gets no fit: every request is answered exactly, -2, and
    // the next one tries again.
    d.lines = 6250;  // 187500 s
    ASSERT_EQ(init(dmsp_block(d)), 0);
    EXPECT_EQ(M0DIpt_sat(t, 1, early, p, att), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(M0DIpt_sat(t, 1, early, p, att), -2);
        EXPECT_EQ(p.x, exact.position.x);
        EXPECT_EQ(M0DIstatus(t, 1, fitted, requests, rows), 0);
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(fitted, 0);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
