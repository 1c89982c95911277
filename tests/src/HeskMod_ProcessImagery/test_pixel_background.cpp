#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

namespace HESK_TEST_FILE {

using namespace HeskPixelLoaders;
using HeskGlobals::AuxData;
using HeskGlobals::ForecastModelData;
using HeskGlobals::ImageData;
using HeskGlobals::PdfTable;
using HeskGlobals::RtmData;
using HeskPixel::PixelData;

namespace {

// Value of forecast field `code` at grid point (x, y).
float fval(int code, int x, int y) { return 10.0f * code + 1.5f * x + 0.25f * y; }

const int kX[4] = {1, 2, 2, 1}, kY[4] = {1, 1, 2, 2};
const float kW[4] = {0.1f, 0.2f, 0.3f, 0.4f};

// Weighted sum of a function of the corner, in corner order.
template <typename F>
double corner_sum(F f)
{
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += kW[k] * f(kX[k], kY[k]);
    return s;
}

void add_field(ForecastModelData& fcm, int code, float scale = 1.0f, float shift = 0.0f)
{
    fcm.Srf(code).allocate(3, 3);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) fcm.Srf(code)(x, y) = scale * fval(code, x, y) + shift;
}

PixelData corner_pixel(int surface)
{
    PixelData p;
    for (int k = 1; k <= 4; ++k) p.Corner(k) = {kX[k - 1], kY[k - 1], kW[k - 1]};
    p.SurfaceType = surface;
    return p;
}

PdfTable one_dim_table(int spectral, int map, float min, float width, std::vector<float> values, int power = 0)
{
    PdfTable t;
    t.Spectral = spectral;
    t.NDims = 1;
    t.NBins(1) = static_cast<int>(values.size());
    t.Chan_Index(1) = map;
    t.Min_Val(1) = min;
    t.Bin_Width(1) = width;
    t.LSD_Power = power;
    t.Densities.allocate(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) t.Densities(static_cast<int>(i) + 1) = values[i];
    return t;
}

}  // namespace

TEST(PixelBackground, StateFromTheForecastFields)
{
    ForecastModelData fcm;
    for (int code : {1, 5, 6, 7, 8, 10, 13}) add_field(fcm, code);
    fcm.SST_Bkg_Error = 0.7f;
    fcm.TCWV_Bkg_Error = 3.5f;
    fcm.Wind_Bkg_Error = 1.25f;
    struct Case {
        int surface, st_code;
        bool orography;
    };
    for (const Case c : {Case{1, 7, false}, Case{0, 8, true}, Case{2, 8, false}}) {
        PixelData p = corner_pixel(c.surface);
        p.Orography = 55.0f;
        EXPECT_EQ(get_background_state(fcm, p), 0);
        auto at = [](int code) { return corner_sum([code](int x, int y) { return fval(code, x, y); }); };
        EXPECT_NEAR(p.SSTb, at(c.st_code), 1e-4);
        EXPECT_EQ(p.SSTb_Error, 0.7f);
        EXPECT_NEAR(p.TCWVb, at(10), 1e-4);
        EXPECT_EQ(p.TCWVb_Error, 3.5f);
        EXPECT_NEAR(p.two_m_temp, at(6), 1e-4);
        EXPECT_NEAR(p.Wind_Speed, at(13), 1e-4);
        EXPECT_EQ(p.Wind_Speed_Error, 1.25f);
        EXPECT_NEAR(p.Orography, c.orography ? at(1) : 0.0, 1e-4);
    }
}

TEST(PixelBackground, MissingFieldsAndNegativeWind)
{
    ForecastModelData fcm;
    add_field(fcm, 5);               // only the skin temperature
    add_field(fcm, 13, -1.0f);       // a negative wind
    PixelData p = corner_pixel(1);
    p.TCWVb = 11.0f;
    p.two_m_temp = 280.0f;
    EXPECT_EQ(get_background_state(fcm, p), -1);
    EXPECT_NEAR(p.SSTb, corner_sum([](int x, int y) { return fval(5, x, y); }), 1e-4);
    EXPECT_EQ(p.TCWVb, 11.0f);  // left as it was
    EXPECT_EQ(p.two_m_temp, 280.0f);
    EXPECT_EQ(p.Wind_Speed, 0.0f);
    EXPECT_EQ(p.Orography, 0.0f);  // not land
}

TEST(PixelBackground, BrightnessTemperaturesFromTheGrids)
{
    // Channel positions 1 and 2 are infrared (map 8 and 9), position 3 a reflectance (map 3).
    RtmData rtm;
    rtm.NRTM = 1;
    rtm.IDs(1) = 1;
    rtm.NChan = 3;
    const int maps[3] = {8, 9, 3};
    rtm.TL.allocate(2, 3, 3, 3);
    for (int i = 1; i <= 3; ++i) {
        const int m = maps[i - 1];
        rtm.ChanMap(i) = m;
        rtm.RTM_Error(m) = 0.1f * i;
        for (auto* g : {&rtm.BT(m), &rtm.OpticalDepth(m), &rtm.Emissivity(m), &rtm.dBT_dEmis(m)}) g->allocate(3, 3);
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x) {
                rtm.BT(m)(x, y) = 280.0f + m + x - 0.5f * y;
                rtm.OpticalDepth(m)(x, y) = 0.01f * (m + x + y);
                rtm.Emissivity(m)(x, y) = 0.97f + 0.001f * x;
                rtm.dBT_dEmis(m)(x, y) = 40.0f + y;
                rtm.TL(1, i, x, y) = 0.5f + 0.1f * i + 0.01f * x;
                rtm.TL(2, i, x, y) = -9.0f;
            }
    }
    ForecastModelData fcm;
    add_field(fcm, 7);
    add_field(fcm, 8, 1.0f, 3.0f);

    auto bt = [&](int m, int x, int y) { return static_cast<double>(rtm.BT(m)(x, y)); };
    for (bool sst : {false, true})
        for (bool emis : {false, true}) {
            PixelData p = corner_pixel(0);
            p.SSTb = 300.0f;
            p.Emissivity(8) = 0.95f;
            p.Emissivity(9) = 0.96f;
            EXPECT_EQ(get_background_bts(rtm, fcm, p, sst, emis), 0);
            for (int i = 1; i <= 2; ++i) {
                const int m = maps[i - 1];
                const double expected = corner_sum([&](int x, int y) {
                    double v = bt(m, x, y);
                    if (sst) v += (300.0 - fcm.Srf(8)(x, y)) * rtm.TL(1, i, x, y);  // land: code 8, TL at position i
                    if (emis) v += (p.Emissivity(m) - rtm.Emissivity(m)(x, y)) * rtm.dBT_dEmis(m)(x, y);
                    return v;
                });
                EXPECT_NEAR(p.BTb(m), expected, 2e-3) << "sst " << sst << " emis " << emis << " map " << m;
                EXPECT_EQ(p.BTb_NoBias(m), p.BTb(m));
                EXPECT_EQ(p.RTM_Error(m), rtm.RTM_Error(m));
                EXPECT_NEAR(p.OpticalDepth(m), corner_sum([&](int x, int y) { return rtm.OpticalDepth(m)(x, y); }), 1e-6);
            }
            EXPECT_NEAR(p.BTb(3), corner_sum([&](int x, int y) { return bt(3, x, y); }), 1e-3);  // no adjustment
        }

    // No corner of the pixel's type: infrared error 2.0; the visible model takes the first corner.
    PixelData p = corner_pixel(1);
    p.Surface_Mismatch = 1;
    rtm.NRTM = 2;
    rtm.IDs(2) = 5;
    get_background_bts(rtm, fcm, p);
    EXPECT_EQ(p.RTM_Error(8), 2.0f);
    EXPECT_EQ(p.RTM_Error(9), 2.0f);
    EXPECT_EQ(p.RTM_Error(3), rtm.RTM_Error(3));
    EXPECT_EQ(p.BTb(3), rtm.BT(3)(1, 1));
}

// The background brightness temperatures have the bits of the corner sums formed in
// single precision in their order: a corner's grid value, plus its surface-temperature
// term, plus its emissivity term; the weighted corners added to zero in corner order;
// the optical depth summed as interpolatefield2 sums it. The emissivity grids have other
// bounds than the brightness temperatures', and one grid value is not a number.
TEST(PixelBackground, BrightnessTemperaturesHaveTheBitsOfTheCornerSums)
{
    RtmData rtm;
    rtm.NRTM = 1;
    rtm.IDs(1) = 1;
    rtm.NChan = 3;
    const int maps[3] = {6, 8, 9};
    rtm.TL.allocate(2, 3, 4, 4);
    for (int i = 1; i <= 3; ++i) {
        const int m = maps[i - 1];
        rtm.ChanMap(i) = m;
        rtm.RTM_Error(m) = 0.1f * i;
        rtm.BT(m).allocate(4, 4);
        rtm.OpticalDepth(m).allocate(4, 4);
        rtm.Emissivity(m).allocate_bounds({0, -1}, {4, 4});
        rtm.dBT_dEmis(m).allocate_bounds({0, -1}, {4, 4});
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 4; ++x) {
                rtm.BT(m)(x, y) = 270.3f + 1.7f * m + 0.9f * x - 0.55f * y;
                rtm.OpticalDepth(m)(x, y) = 0.013f * (m + 2 * x + y);
                rtm.Emissivity(m)(x, y) = 0.971f + 0.0013f * (x + y);
                rtm.dBT_dEmis(m)(x, y) = 41.3f + 0.7f * y - 0.1f * x;
                rtm.TL(1, i, x, y) = 0.51f + 0.1f * i + 0.013f * x;
                rtm.TL(2, i, x, y) = -9.0f;
            }
    }
    rtm.BT(9)(3, 3) = std::numeric_limits<float>::quiet_NaN();
    ForecastModelData fcm;
    fcm.Srf(8).allocate(4, 4);
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x) fcm.Srf(8)(x, y) = 288.1f + 0.3f * x + 0.7f * y;

    const int xs[4] = {2, 3, 3, 2}, ys[4] = {2, 2, 3, 3};
    const float ws[4] = {0.1875f, 0.3125f, 0.3f, 0.2f};
    for (bool sst : {false, true})
        for (bool emis : {false, true}) {
            PixelData p;
            for (int k = 1; k <= 4; ++k) p.Corner(k) = {xs[k - 1], ys[k - 1], ws[k - 1]};
            p.SurfaceType = 0;
            p.SSTb = 301.7f;
            for (int m : maps) p.Emissivity(m) = 0.9f + 0.01f * m;
            ASSERT_EQ(get_background_bts(rtm, fcm, p, sst, emis), 0);
            for (int i = 1; i <= 3; ++i) {
                const int m = maps[i - 1];
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const int x = xs[k], y = ys[k];
                    float v = rtm.BT(m)(x, y);
                    if (sst) v += (p.SSTb - fcm.Srf(8)(x, y)) * rtm.TL(1, i, x, y);
                    if (emis) v += (p.Emissivity(m) - rtm.Emissivity(m)(x, y)) * rtm.dBT_dEmis(m)(x, y);
                    sum += ws[k] * v;
                }
                const float od = HeskInterpolators::interpolatefield2(rtm.OpticalDepth(m), p.Corner);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(p.BTb(m)), std::bit_cast<std::uint32_t>(sum))
                    << "sst " << sst << " emis " << emis << " map " << m;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(p.BTb_NoBias(m)), std::bit_cast<std::uint32_t>(sum));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(p.OpticalDepth(m)), std::bit_cast<std::uint32_t>(od));
            }
        }
}

namespace {

// The forecast fields and results grids of a run, on a 4 x 4 grid, for the test of the
// kept grids below. Variant 1 lacks the water vapour and 2 m temperature fields; variant
// 2 runs the visible model; variant 3 has emissivity grids of other bounds than the rest;
// variant 4 a tangent-linear grid whose columns and rows have other bounds.
struct BackgroundWorld {
    ForecastModelData fcm;
    RtmData rtm;
};

std::unique_ptr<BackgroundWorld> background_world(int variant)
{
    auto w = std::make_unique<BackgroundWorld>();
    ForecastModelData& fcm = w->fcm;
    RtmData& rtm = w->rtm;
    const float odd[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f,
                          -0.0f};
    for (int code : {1, 5, 6, 7, 8, 10, 13}) {
        if (variant == 1 && (code == 10 || code == 6)) continue;
        fcm.Srf(code).allocate(4, 4);
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 4; ++x) fcm.Srf(code)(x, y) = 270.3f + 1.1f * code + 0.37f * x - 0.61f * y;
    }
    fcm.Srf(13)(2, 3) = -4.5f;  // a negative wind
    fcm.Srf(7)(4, 4) = odd[0];
    fcm.SST_Bkg_Error = 0.7f;
    fcm.TCWV_Bkg_Error = 3.5f;
    fcm.Wind_Bkg_Error = 1.25f;
    rtm.NRTM = variant == 2 ? 2 : 1;
    rtm.IDs(1) = 1;
    rtm.IDs(2) = 5;
    rtm.NChan = 4;
    const int maps[4] = {3, 6, 8, 9};
    if (variant == 4)
        rtm.TL.allocate_bounds({1, 1, 0, 1}, {2, 4, 4, 5});
    else
        rtm.TL.allocate(2, 4, 4, 4);
    for (int i = 1; i <= 4; ++i) {
        const int m = maps[i - 1];
        rtm.ChanMap(i) = m;
        rtm.RTM_Error(m) = 0.1f * i;
        rtm.BT(m).allocate(4, 4);
        if (m != 6) rtm.OpticalDepth(m).allocate(4, 4);
        if (variant == 3) {
            rtm.Emissivity(m).allocate_bounds({0, -1}, {4, 4});
            rtm.dBT_dEmis(m).allocate_bounds({0, -1}, {4, 4});
        } else if (m != 8) {
            rtm.Emissivity(m).allocate(4, 4);
            rtm.dBT_dEmis(m).allocate(4, 4);
        }
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 4; ++x) {
                rtm.BT(m)(x, y) = 270.3f + 1.7f * m + 0.9f * x - 0.55f * y;
                if (rtm.OpticalDepth(m).allocated()) rtm.OpticalDepth(m)(x, y) = 0.013f * (m + 2 * x + y);
                if (rtm.Emissivity(m).allocated()) {
                    rtm.Emissivity(m)(x, y) = 0.971f + 0.0013f * (x + y);
                    rtm.dBT_dEmis(m)(x, y) = 41.3f + 0.7f * y - 0.1f * x;
                }
                rtm.TL(1, i, x, y) = 0.51f + 0.1f * i + 0.013f * x;
                rtm.TL(2, i, x, y) = -9.0f;
            }
        rtm.BT(m)(1 + i % 4, 3) = odd[i - 1];
    }
    return w;
}

}  // namespace

// The kept grids give the bits of the calls without them, with the same status and the
// same values left as they were, over a run of pixels: cells inside and at the grid's
// edges (a cell whose upper corners are its lower ones), bilinear weights, one corner
// alone and the negative weights of a three-corner cell, every kind of surface type,
// with and without the surface-temperature and emissivity terms, grid values that are
// not numbers, infinite, missing or a negative zero, and a grid value changed between
// two pixels of one cell, which the next pixel must see. A run that wants no optical
// depths leaves the pixel's as they were. The forms that also keep the corners' places
// for the cell step's count of cells give the same bits, cell after cell.
TEST(PixelBackground, KeptGridsGiveTheBitsOfTheCallsWithout)
{
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    struct Cell {
        int x1, x2, y1, y2;
    };
    const Cell cells[] = {{2, 3, 2, 3}, {1, 2, 1, 2}, {3, 4, 3, 4}, {4, 4, 2, 3}, {3, 4, 4, 4}, {4, 4, 4, 4}};
    const float weights[][4] = {{0.1875f, 0.3125f, 0.3f, 0.2f}, {1.0f, 0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 1.0f},       {0.7f, -0.15f, 0.45f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 0.0f}};
    for (int variant = 0; variant < 5; ++variant) {
        const auto world = background_world(variant);
        RtmData& rtm = world->rtm;
        const ForecastModelData& fcm = world->fcm;
        BackgroundGrids work, cell_work;
        HeskInterpolators::GridCellWork cell;
        int n = 0;
        for (const Cell& c : cells) {
            ++cell.cells;  // the cell step found a new cell
            for (const auto& w : weights)
                for (int surface : {1, 0, 2})
                    for (int terms = 0; terms < 4; ++terms) {
                        const bool sst = (terms & 1) != 0, emis = (terms & 2) != 0;
                        PixelData want;
                        const int xs[4] = {c.x1, c.x2, c.x2, c.x1}, ys[4] = {c.y1, c.y1, c.y2, c.y2};
                        for (int k = 1; k <= 4; ++k) want.Corner(k) = {xs[k - 1], ys[k - 1], w[k - 1]};
                        want.SurfaceType = surface;
                        want.Surface_Mismatch = n % 5 == 0 ? 1 : 0;
                        want.TCWVb = 11.0f;
                        want.two_m_temp = 280.0f;
                        want.Orography = 55.0f;
                        for (int m : {3, 6, 8, 9}) {
                            want.Emissivity(m) = 0.9f + 0.01f * m;
                            want.OpticalDepth(m) = 7.5f;
                        }
                        PixelData got = want, by_cell = want;
                        const bool od = n % 3 != 0;  // whether the run wants the optical depths
                        const std::string at = "variant " + std::to_string(variant) + ", pixel " + std::to_string(n);
                        const std::int32_t state_status = get_background_state(fcm, want);
                        ASSERT_EQ(get_background_state(fcm, got, work), state_status) << at;
                        ASSERT_EQ(get_background_state(fcm, by_cell, cell_work, cell), state_status) << at;
                        const std::int32_t bts_status = get_background_bts(rtm, fcm, want, sst, emis);
                        ASSERT_EQ(get_background_bts(rtm, fcm, got, sst, emis, od, work), bts_status) << at;
                        ASSERT_EQ(get_background_bts(rtm, fcm, by_cell, sst, emis, od, cell_work, cell), bts_status)
                            << at;
                        for (const PixelData* kept : {&got, &by_cell}) {
                            const PixelData& k = *kept;
                            const float state[][2] = {{want.SSTb, k.SSTb},
                                                      {want.SSTb_Error, k.SSTb_Error},
                                                      {want.TCWVb, k.TCWVb},
                                                      {want.TCWVb_Error, k.TCWVb_Error},
                                                      {want.two_m_temp, k.two_m_temp},
                                                      {want.Wind_Speed, k.Wind_Speed},
                                                      {want.Wind_Speed_Error, k.Wind_Speed_Error},
                                                      {want.Orography, k.Orography}};
                            for (const auto& v : state) EXPECT_EQ(bits(v[1]), bits(v[0])) << at;
                            for (int m : {3, 6, 8, 9}) {
                                EXPECT_EQ(bits(k.BTb(m)), bits(want.BTb(m))) << at << ", map " << m;
                                EXPECT_EQ(bits(k.BTb_NoBias(m)), bits(want.BTb_NoBias(m))) << at << ", map " << m;
                                EXPECT_EQ(bits(k.RTM_Error(m)), bits(want.RTM_Error(m))) << at << ", map " << m;
                                // Without them, a pixel that takes the way without the grids may
                                // still write them; the kept grids leave them as they were.
                                const bool without = variant == 3 || (variant == 4 && sst);
                                const float depth = od || without ? want.OpticalDepth(m) : 7.5f;
                                EXPECT_EQ(bits(k.OpticalDepth(m)), bits(depth)) << at << ", map " << m;
                            }
                        }
                        // The radiative-transfer driver fills a corner between two pixels.
                        if (++n % 7 == 0) rtm.BT(9)(c.x2, c.y1) += 0.25f;
                    }
        }
    }
}

TEST(PixelBackground, DifferencesAndObservationErrorByPosition)
{
    PixelData p;
    p.NChan = 2;
    p.Chan(1) = 9;
    p.Chan(2) = 8;
    p.Obs(8) = 290.5f;
    p.BTb(8) = 291.25f;
    p.Obs(9) = 289.0f;
    p.BTb(9) = 288.0f;
    EXPECT_EQ(get_obs_bkg_difference(p), 0);
    EXPECT_EQ(p.ObsMinusBkg(1), 1.0);
    EXPECT_EQ(p.ObsMinusBkg(2), -0.75);

    p.R.allocate(2, 2);
    p.RTM_Error(9) = 0.2f;
    p.Noise(9) = 0.1f;
    p.RTM_Error(8) = 0.3f;
    p.Noise(8) = 0.05f;
    p.SatZA = 60.0f;
    for (int surface : {1, 0}) {
        p.SurfaceType = surface;
        get_r_matrix(p);
        const double k = surface == 1 ? 1.0 : 4.0;  // the model error counts four times off the sea
        EXPECT_NEAR(p.R(1, 1), k * 0.16 + 0.01, 1e-6);
        EXPECT_NEAR(p.R(2, 2), k * 0.36 + 0.0025, 1e-6);
        EXPECT_EQ(p.R(1, 2), 0.0);
    }
}

TEST(PixelBackground, LocalStandardDeviation)
{
    ImageData img;
    img.Npts = {3, 3};  // lines, elements
    img.LandSeaMask.allocate(3, 3);
    img.LandSeaMask.fill(1);
    img.Chan_Data(8).allocate(3, 3);
    const float t[3][3] = {{241.0f, 250.0f, 240.0f}, {245.0f, 239.5f, 252.0f}, {260.0f, 243.0f, 248.0f}};
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 3; ++e) img.Chan_Data(8)(e, l) = t[l - 1][e - 1];
    auto stdev = [](std::vector<double> v) {
        double s = 0, s2 = 0;
        for (double x : v) s += x, s2 += x * x;
        return std::sqrt(s2 / v.size() - (s / v.size()) * (s / v.size()));
    };
    std::int32_t n = -1;
    // Corner (1,1): 2 x 2 box; the centre is above 240, so 240 and 239.5 drop out.
    EXPECT_NEAR(calculate_lsd(img, 8, 1, 1, n), stdev({1.0, 10.0, 5.0}), 1e-5);
    EXPECT_EQ(n, 3);
    // Centre (2,2) at 239.5 K: no offset, all nine pixels count.
    EXPECT_NEAR(calculate_lsd(img, 8, 2, 2, n), stdev({241, 250, 240, 245, 239.5, 252, 260, 243, 248}), 1e-4);
    EXPECT_EQ(n, 9);
    // Another mask class is left out; a box without usable pixels gives -1.
    img.LandSeaMask(2, 1) = 0;
    EXPECT_NEAR(calculate_lsd(img, 8, 1, 1, n), stdev({1.0, 5.0}), 1e-5);
    EXPECT_EQ(n, 2);
    img.LandSeaMask.fill(1);
    img.Chan_Data(8).fill(230.0f);
    img.Chan_Data(8)(1, 1) = 245.0f;
    EXPECT_EQ(calculate_lsd(img, 8, 1, 1, n), 0.0f);  // only the centre: n = 1, variance 0
    EXPECT_EQ(n, 1);
    img.Chan_Data(8).fill(-1.0f);
    EXPECT_EQ(calculate_lsd(img, 8, 1, 1, n), -1.0f);
    EXPECT_EQ(n, 0);

    // local_std_dev: the image's own texture, a computed one, and the noise fall-back.
    img.Chan_Data(8)(1, 1) = 245.0f;
    img.Chan_Data(9).allocate(3, 3);
    img.Chan_Data(9).fill(280.0f);
    img.Chan_Data(9)(2, 1) = 282.0f;
    img.Chan_Data(9)(1, 2) = 284.0f;
    img.Chan_LSD(3).allocate(3, 3);
    img.Chan_LSD(3)(1, 1) = 0.042f;
    PixelData p;
    p.Pos = {1, 1};
    p.Chan(1) = 3;
    p.Chan(2) = 8;
    p.Chan(3) = 9;
    p.NText = 3;
    p.Text_Chan(1) = 1;
    p.Text_Chan(2) = 2;
    p.Text_Chan(3) = 3;
    p.Noise_Init(8) = 0.11f;
    p.Noise(8) = 0.13f;
    EXPECT_EQ(local_std_dev(p, img), 0);
    EXPECT_EQ(p.LSD(3), 0.042f);
    EXPECT_EQ(p.LSD_Count(3), 9);
    EXPECT_EQ(p.LSD_Error(3), 0.5f);
    EXPECT_EQ(p.LSD_Count(8), 1);  // one usable pixel: the noise stands in
    EXPECT_EQ(p.LSD(8), 0.11f);
    EXPECT_EQ(p.LSD_Error(8), 0.13f);
    EXPECT_EQ(p.LSD_Count(9), 4);
    EXPECT_NEAR(p.LSD(9), stdev({40, 42, 44, 40}), 1e-5);
    EXPECT_NEAR(p.LSD_Error(9), std::sqrt(2.0 / 3.0), 1e-6);
}

// Every box of a segment, at its edges and inside, gives the bits of the sums taken in
// the box's order: line by line, element by element, in double after the offset.
TEST(PixelBackground, LocalStandardDeviationMatchesBoxSumsEverywhere)
{
    ImageData img;
    const int ne = 6, nl = 5;
    img.Npts = {nl, ne};  // lines, elements
    img.LandSeaMask.allocate(ne, nl);
    img.Chan_Data(8).allocate(ne, nl);
    // Values on both sides of the 240 K offset, some not positive after it, and two mask
    // classes, from a fixed sequence.
    unsigned state = 12345u;
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) {
            state = state * 1103515245u + 12345u;
            img.Chan_Data(8)(e, l) = 236.0f + static_cast<float>((state >> 8) % 2000) * 0.0071f;
            img.LandSeaMask(e, l) = static_cast<std::int8_t>((state >> 20) % 5 == 0 ? 0 : 1);
        }
    img.Chan_Data(8)(3, 3) = -2.0f;
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) {
            const double d = img.Chan_Data(8)(e, l) > 240.0f ? 240.0 : 0.0;
            int n = 0;
            double s = 0.0, s2 = 0.0;
            for (int ll = std::max(l - 1, 1); ll <= std::min(l + 1, nl); ++ll)
                for (int ee = std::max(e - 1, 1); ee <= std::min(e + 1, ne); ++ee) {
                    const double v = static_cast<double>(img.Chan_Data(8)(ee, ll)) - d;
                    if (img.LandSeaMask(ee, ll) != img.LandSeaMask(e, l) || !(v > 0.0)) continue;
                    ++n;
                    s += v;
                    s2 += v * v;
                }
            const double var = n > 0 ? s2 / n - (s / n) * (s / n) : -1.0;
            const float want = n > 0 && var >= 0.0 ? static_cast<float>(std::sqrt(var)) : -1.0f;
            std::int32_t count = -1;
            const float got = calculate_lsd(img, 8, e, l, count);
            EXPECT_EQ(count, n) << "element " << e << ", line " << l;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
                << "element " << e << ", line " << l;
        }
}

// local_std_dev sums the box of two channels in one walk: every textural channel of
// every pixel, at the segment's edges and inside, gets the bits calculate_lsd gives it
// alone, with its count, error and the noise fall-back, whether the channels come one,
// two or three to a walk and with a channel of the image's own texture between them.
TEST(PixelBackground, LocalStdDevOfSeveralChannelsMatchesEachChannelAlone)
{
    ImageData img;
    const int ne = 5, nl = 4;
    const std::int32_t maps[4] = {7, 8, 9, 10};
    img.Npts = {nl, ne};  // lines, elements
    img.LandSeaMask.allocate(ne, nl);
    for (std::int32_t m : maps) img.Chan_Data(m).allocate(ne, nl);
    img.Chan_LSD(9).allocate(ne, nl);
    // Values on both sides of the 240 K offset, missing values, values that are not
    // numbers or infinite, and two mask classes, from a fixed sequence.
    const float special[4] = {-1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 240.0f};
    unsigned state = 2024u;
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) {
            for (std::int32_t m : maps) {
                state = state * 1103515245u + 12345u;
                const unsigned r = state >> 8;
                img.Chan_Data(m)(e, l) = r % 13 == 0 ? special[(r >> 4) % 4] : 236.0f + (r % 1000) * 0.0093f;
            }
            img.LandSeaMask(e, l) = static_cast<std::int8_t>((state >> 24) % 4 == 0 ? 0 : 1);
            img.Chan_LSD(9)(e, l) = 0.01f * static_cast<float>(e + 10 * l);
        }
    // Textural channels by position in Chan: 9 (position 3) has the image's texture.
    const std::vector<std::vector<std::int32_t>> cases = {{2},       {1, 2},       {1, 2, 4},
                                                          {2, 3, 4}, {4, 3, 1, 2}, {1, 3, 2, 4}};
    for (const auto& text : cases)
        for (int l = 1; l <= nl; ++l)
            for (int e = 1; e <= ne; ++e) {
                PixelData p;
                p.Pos = {l, e};
                for (int j = 1; j <= 4; ++j) {
                    p.Chan(j) = maps[j - 1];
                    p.Noise_Init(maps[j - 1]) = 0.1f * static_cast<float>(j);
                    p.Noise(maps[j - 1]) = 0.2f * static_cast<float>(j);
                }
                p.NText = static_cast<std::int32_t>(text.size());
                for (std::size_t k = 0; k < text.size(); ++k) p.Text_Chan(static_cast<int>(k) + 1) = text[k];
                ASSERT_EQ(local_std_dev(p, img), 0);
                for (std::int32_t j : text) {
                    const std::int32_t m = maps[j - 1];
                    std::int32_t n = -1;
                    float lsd = calculate_lsd(img, m, e, l, n);
                    float error = std::sqrt(2.0f / static_cast<float>(n - 1));
                    if (m == 9) {
                        lsd = img.Chan_LSD(9)(e, l);
                        n = 9;
                        error = 0.5f;
                    } else if (n <= 1) {
                        lsd = p.Noise_Init(m);
                        error = p.Noise(m);
                    }
                    EXPECT_EQ(p.LSD_Count(m), n) << "map " << m << " at " << e << ", " << l;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.LSD(m)), std::bit_cast<std::uint32_t>(lsd))
                        << "map " << m << " at " << e << ", " << l;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.LSD_Error(m)), std::bit_cast<std::uint32_t>(error))
                        << "map " << m << " at " << e << ", " << l;
                }
            }
}

// Every count a box can give, from one usable pixel (the noise stands in) to nine: the
// texture's uncertainty has the bits of sqrt(2 / (n - 1)) in single precision. The
// centre of a 3 x 3 segment has n - 1 neighbours of its own mask class.
TEST(PixelBackground, LocalStdDevErrorAtEveryCount)
{
    ImageData img;
    img.Npts = {3, 3};  // lines, elements
    img.LandSeaMask.allocate(3, 3);
    img.Chan_Data(8).allocate(3, 3);
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 3; ++e) img.Chan_Data(8)(e, l) = 250.0f + 0.5f * static_cast<float>(e + 3 * l);
    const int others[8][2] = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}};
    for (int n = 1; n <= 9; ++n) {
        img.LandSeaMask.fill(0);
        img.LandSeaMask(2, 2) = 1;
        for (int k = 0; k < n - 1; ++k) img.LandSeaMask(others[k][0], others[k][1]) = 1;
        PixelData p;
        p.Pos = {2, 2};
        p.Chan(1) = 8;
        p.NText = 1;
        p.Text_Chan(1) = 1;
        p.Noise_Init(8) = 0.25f;
        p.Noise(8) = 0.125f;
        ASSERT_EQ(local_std_dev(p, img), 0);
        EXPECT_EQ(p.LSD_Count(8), n);
        const float want = n > 1 ? std::sqrt(2.0f / static_cast<float>(n - 1)) : 0.125f;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(p.LSD_Error(8)), std::bit_cast<std::uint32_t>(want)) << "count " << n;
    }
}

TEST(PixelBackground, ClearTexturalDensity)
{
    HeskPDFLoaders::ClearTextPdfWork work;
    AuxData aux;
    // Day, twilight and night tables of one dimension on the texture of map 8, bin width 0.1.
    aux.PDF(HeskGlobals::PDF_Clr_Text_Day) = one_dim_table(0, 8, 0.0f, 0.1f, {1.0f, 2.0f, 3.0f}, 1);
    aux.PDF(HeskGlobals::PDF_Clr_Text_Twi) = one_dim_table(0, 8, 0.0f, 0.1f, {10.0f, 20.0f, 30.0f}, 1);
    aux.PDF(HeskGlobals::PDF_Clr_Text_Night) = one_dim_table(0, 8, 0.0f, 0.1f, {1e-20f, 200.0f, 300.0f}, 1);
    PixelData p;
    p.NClass = 2;
    p.PDF_Text.allocate(2);
    p.NChan = 1;
    p.Chan(1) = 8;
    p.NText = 1;
    p.Text_Chan(1) = 1;
    p.LSD(8) = 0.15f;  // bin 2
    const struct {
        int cls;
        double expected;
    } cases[] = {{0, 2.0}, {1, 20.0}, {2, 200.0}, {3, 200.0}};
    // Every value through the tables themselves and through the run's forms of them.
    const HeskPDFLoaders::RunTables run = HeskPDFLoaders::prepare_run_tables(aux);
    const auto density = [&](bool through_run) {
        p.PDF_Text(1) = -7.0;
        const std::int32_t status =
            through_run ? get_clear_txt_pdf_from_lut(aux, p, work, run) : get_clear_txt_pdf_from_lut(aux, p, work);
        EXPECT_EQ(status, 0);
        return p.PDF_Text(1);
    };
    for (bool through_run : {false, true}) {
        p.NText = 1;
        p.LSD(8) = 0.15f;
        for (const auto& c : cases) {
            p.DayNight = c.cls;
            EXPECT_EQ(density(through_run), c.expected) << c.cls;
        }
        p.LSD(8) = 0.05f;  // bin 1 of the night table: below the floor
        EXPECT_EQ(density(through_run), 1.0000000036274937e-15);
        aux.PDF(HeskGlobals::PDF_Clr_Text_Night).Densities(1) = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(density(through_run), 1.0000000036274937e-15);
        aux.PDF(HeskGlobals::PDF_Clr_Text_Night).Densities(1) = 1e-20f;
        p.NText = 0;  // no textural test: the neutral density
        EXPECT_EQ(density(through_run), 1.0);
    }
}

TEST(PixelBackground, CloudyDensitiesFromTheTables)
{
    AuxData aux;
    using namespace HeskGlobals;
    aux.PDF(PDF_Spec_Night) = one_dim_table(1, 8, 200.0f, 50.0f, {0.0f, 0.25f});
    aux.PDF(PDF_Spec_Twi) = one_dim_table(1, 8, 200.0f, 50.0f, {0.5f, 0.75f});
    aux.PDF(PDF_Spec_Day) = one_dim_table(1, 3, 0.0f, 0.5f, {0.8f, 0.9f});  // on the 0.6 um reflectance
    for (int t : {PDF_Text_Day, PDF_Text_Twi, PDF_Text_Night}) aux.PDF(t) = one_dim_table(0, 8, 0.0f, 1.0f, {0.125f, 1e-12f});
    PixelData p;
    p.NClass = 2;
    p.PDF_Spec.allocate(2);
    p.PDF_Text.allocate(2);
    p.NChan = 2;
    p.Chan(1) = 3;
    p.Chan(2) = 8;
    p.NSpec = 1;
    p.Spec_Chan(1) = 1;
    p.Obs(3) = 0.3f;
    p.Obs(8) = 230.0f;  // bin 1 of the night table: 0, floored
    p.LSD(8) = 0.5f;
    p.SurfaceType = 1;

    p.DayNight = 2;
    get_cloudy_pdf_from_lut(aux, p);
    EXPECT_EQ(p.CldPDFSpec_LUT, 0.0f);
    EXPECT_EQ(p.CldPDFSpec_Vis, -999.9f);
    EXPECT_EQ(p.PDF_Spec(2), static_cast<double>(1e-10f));
    EXPECT_EQ(p.PDF_Text(2), 0.125);
    p.DayNight = 1;
    get_cloudy_pdf_from_lut(aux, p);
    EXPECT_EQ(p.PDF_Spec(2), 0.5);

    // Day over water: the table value times the analytic density of the reflectance.
    p.DayNight = 0;
    get_cloudy_pdf_from_lut(aux, p);
    const float g = prob_visobs_cld_func1(0.3f, 3);
    EXPECT_EQ(p.CldPDFSpec_LUT, 0.8f);
    EXPECT_EQ(p.CldPDFSpec_Vis, g);
    EXPECT_FLOAT_EQ(static_cast<float>(p.PDF_Spec(2)), 0.8f * g);
    p.LSD(8) = 1.5f;  // textural bin 2: floored
    get_cloudy_pdf_from_lut(aux, p);
    EXPECT_EQ(p.PDF_Text(2), static_cast<double>(1e-10f));
    // Day over land: no visible factor.
    p.SurfaceType = 0;
    get_cloudy_pdf_from_lut(aux, p);
    EXPECT_EQ(p.PDF_Spec(2), static_cast<double>(0.8f));
    EXPECT_EQ(p.CldPDFSpec_Vis, -999.9f);

    // Two reflectance dimensions with the two-channel table: its factor is applied once.
    PdfTable two = one_dim_table(1, 3, 0.0f, 0.5f, {0.8f, 0.9f});
    two.NDims = 2;
    two.NBins(2) = 1;
    two.Chan_Index(2) = 4;
    two.Min_Val(2) = 0.0f;
    two.Bin_Width(2) = 2.0f;
    aux.PDF(PDF_Spec_Day) = two;
    aux.Vis_Table.allocate(62500);
    p.Obs(4) = 0.1f;  // bins: ceil(0.3 * 249.99998) = 75, ceil(0.1 * 249.99998) = 25
    aux.Vis_Table(75 + 250 * 24) = 2.5f;
    p.NSpec = 2;
    p.Chan(2) = 4;
    p.Spec_Chan(2) = 2;
    p.SurfaceType = 1;
    get_cloudy_pdf_from_lut(aux, p);
    EXPECT_EQ(p.CldPDFSpec_Vis, 2.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(p.PDF_Spec(2)), 0.8f * 2.5f);
}

}  // namespace HESK_TEST_FILE
