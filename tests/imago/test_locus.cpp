// Locus search: Brent's root finder on functions of time with known roots, the listing
// of sign changes over an open window and the walk through them, point by point and
// window by window, the closed window, and the instants at which points the scan
// geometry itself looks at are found again, through the scan plane of a cross-track
// scanner and through the cone of a conical one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "area_writer/DmspNavBlocks.hpp"
#include "imago/ImLocus.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImLocus;
using ImScanGeom::Attitude;
using ImScanGeom::FieldOfView;
constexpr double kPi = std::numbers::pi;

// 2005-03-15 at SECONDS of the day; 10:05:00 is the scenes' first line.
DateStamp at(double seconds)
{
    return ImDateStamp::M0DTinc(DateStamp{ImDateStamp::M0jd_make(2005, 3, 15), 0.0}, seconds);
}
const DateStamp kT0 = at(36300.0);
double since(const DateStamp& t) { return ImDateStamp::M0DTdiff(kT0, t); }

// Functions of the seconds u after kT0 alone (the parameter c shapes them).
double linear(ScanTables&, std::int32_t, const DateStamp& t, double c, const Point&) { return since(t) - c; }
double step_at(ScanTables&, std::int32_t, const DateStamp& t, double c, const Point&)
{
    return since(t) < c ? -1.0 : 2.0;
}
double cubic(ScanTables&, std::int32_t, const DateStamp& t, double c, const Point&)
{
    const double u = since(t) - c;
    return u * u * u + 0.5 * u;
}
// Roots at u = c/2 + k c: between every two sampling instants kT0 + k c.
double waves(ScanTables&, std::int32_t, const DateStamp& t, double c, const Point&)
{
    return std::cos(kPi * since(t) / c);
}

class Locus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ImPlanet::M0PLinit(t.planets, 1, "earth"), 0); }
    void TearDown() override
    {
        release_locus_table(loci);
        ImScanGeom::release_scan_tables(t);
    }
    void load(const std::vector<std::int32_t>& block)
    {
        ASSERT_EQ(ImScanGeom::M0DIinit(t, 1, block), 0);
        ASSERT_EQ(M0locus_init(loci, 1), 0);
    }
    // The ground point (geodetic, type 0) under the satellite at instant T.
    Point below(const DateStamp& when)
    {
        Attitude att;
        const Point s = ImScanGeom::M0DIorbpred(t, 1, when, att);
        Point p = ImPlanet::M0PLpt_convert(t.planets, 1, when, 0, s);
        p.z = 0.0;
        return p;
    }
    ScanTables t;
    HandleTable* loci = nullptr;
};

TEST_F(Locus, RootsOfKnownFunctions)
{
    load(DmspNavBlocks::dmsp_block(DmspNavBlocks::dmsp_scene("OLS ")));
    const Point g{};
    struct Case {
        LocusFunction f;
        double c, a, b, guess, root;
    };
    const Case cases[] = {
        {linear, 123.456, 0.0, 1000.0, 500.0, 123.456},
        {linear, 123.456, 0.0, 1000.0, 10.0, 123.456},
        {step_at, 700.25, 0.0, 1000.0, 500.0, 700.25},  // no interpolation helps: bisection
        {cubic, 333.0, 0.0, 1000.0, 900.0, 333.0},
        {waves, 400.0, 0.0, 400.0, 100.0, 200.0},
    };
    for (const Case& k : cases) {
        DateStamp root;
        ASSERT_EQ(M0locus_root(t, 1, k.f, at(36300.0 + k.a), at(36300.0 + k.b), at(36300.0 + k.guess), k.c, g, root), 1)
            << k.c;
        EXPECT_NEAR(since(root), k.root, 2 * kRootTolerance) << k.c;
    }
}

TEST_F(Locus, OpenWindowWalksThroughTheSignChanges)
{
    load(DmspNavBlocks::dmsp_block(DmspNavBlocks::dmsp_scene("OLS ")));
    // A window a little longer than a quarter orbit: two sampling steps, a root in the
    // middle of each, both seen from the satellite above the point at the window's middle.
    const double period = ImScanGeom::M0DIperiod(t, 1);
    const double length = period / 4 * 1.1;
    const double step = length / 2;
    const DateStamp end = ImDateStamp::M0DTinc(kT0, length);
    const Point g = below(ImDateStamp::M0DTinc(kT0, step));
    std::int32_t found = -1;
    DateStamp instant;
    for (int round = 0; round < 2; ++round) {
        for (double root : {step / 2, 1.5 * step}) {
            ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, end, found, instant, step, g), 0);
            EXPECT_EQ(found, 1);
            EXPECT_NEAR(since(instant), root, 2 * kRootTolerance);
        }
        // After the last, not found; the call after that starts again from the first.
        ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, end, found, instant, step, g), 0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(locus_record(loci, 1).count, 0);
    }
    // Another window, point or function lists again.
    ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, end, found, instant, step, g), 0);
    ASSERT_EQ(M0in_open(t, loci, 1, linear, kT0, end, found, instant, 1.5 * step, g), 0);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(since(instant), 1.5 * step, 2 * kRootTolerance);
    EXPECT_EQ(locus_record(loci, 1).count, 1);

    // A root the satellite does not see (the far side of the earth) is not an answer.
    Point far = g;
    far.x += kPi;
    ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, end, found, instant, step, far), 0);
    EXPECT_EQ(found, 0);

    // A window shorter than a quarter orbit is one step: two roots inside it make no sign
    // change between its ends; one does.
    const DateStamp short_end = ImDateStamp::M0DTinc(kT0, 600.0);
    const Point near = below(ImDateStamp::M0DTinc(kT0, 300.0));
    ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, short_end, found, instant, 250.0, near), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(M0in_open(t, loci, 1, waves, kT0, short_end, found, instant, 500.0, near), 0);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(since(instant), 250.0, 2 * kRootTolerance);

    // The closed window: bracketed or not.
    found = -1;
    EXPECT_EQ(M0in_closed(t, 1, linear, kT0, short_end, found, instant, 250.0, g), 0);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(since(instant), 250.0, 2 * kRootTolerance);
    EXPECT_EQ(M0in_closed(t, 1, linear, kT0, short_end, found, instant, 650.0, g), 0);
    EXPECT_EQ(found, 0);
}

// A sample of the scan: its time and the ground point it looks at, found again from
// the point and the detector's first angle over the image's time range.
TEST_F(Locus, FindsTheInstantTheScanLooksAtAPoint)
{
    struct Case {
        std::vector<std::int32_t> block;
        bool conical;
    };
    const Case cases[] = {
        {DmspNavBlocks::poeb_block(DmspNavBlocks::poeb_scene(2048)), false},
        {DmspNavBlocks::dmsp_block(DmspNavBlocks::dmsp_scene("OLS ")), false},
        {DmspNavBlocks::dmsp_block(DmspNavBlocks::dmsp_scene("MI  ")), true},
    };
    for (const Case& k : cases) {
        load(k.block);
        const ImScanGeom::ScanGeometry geo = ImScanGeom::scan_record(t, 1);
        DateStamp start, end;
        ImScanGeom::M0DItime_range(t, 1, start, end);
        for (double line : {1.0, geo.line_count / 3.0, static_cast<double>(geo.line_count)})
            for (double element : {1.0, geo.element_count / 2.0 + 0.25, static_cast<double>(geo.element_count)}) {
                const FieldOfView fv{line, 1.0, element};
                const DateStamp when = ImScanGeom::M0DIfv_time(t, 1, fv);
                double first = 0, second = 0;
                ImScanGeom::M0DIfv_angles(t, 1, fv, first, second);
                Attitude att;
                const Point s = ImScanGeom::M0DIorbpred(t, 1, when, att);
                Point ground;
                const ImPointVector::Vector look = ImScanGeom::M0DIvc_ptg(first, second, att);
                ASSERT_EQ(ImPlanet::M0PLintersect(t.planets, 1, ground, 0.0, s, look), 1);
                const Point fixed = ImPlanet::M0PLpt_convert(t.planets, 1, when, 2, ground);
                ASSERT_EQ(M0locus_init(loci, 1), 0);
                std::int32_t found = 0;
                DateStamp instant;
                ASSERT_EQ(M0in_locus(t, loci, 1, start, end, found, instant, first, fixed), 0);
                ASSERT_EQ(found, 1) << line << " " << element;
                EXPECT_NEAR(ImDateStamp::M0DTdiff(when, instant), 0.0, 2 * kRootTolerance) << line << " " << element;
                // Only the cone needs its lag behind the abeam direction.
                const double lag = locus_record(loci, 1).lag;
                if (k.conical) {
                    EXPECT_GT(lag, 60.0);
                    EXPECT_LT(lag, 150.0);
                } else {
                    EXPECT_EQ(lag, 0.0);
                }
            }
    }
    // M0locus_init forgets the lag.
    ASSERT_EQ(M0locus_init(loci, 1), 0);
    EXPECT_EQ(locus_record(loci, 1).lag, 0.0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
