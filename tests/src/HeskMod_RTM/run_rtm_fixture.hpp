// A forecast model held in memory for the per-pixel driver, on top of the bridge's test
// run (synthetic coefficient files of the sample satellite): a grid of 3 columns and 2
// rows of 26-level columns, water vapour and ozone, and the results record of a job with
// two infrared channels (map indices 8 and 9) and two visible ones (3 and 4).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_RTM/HeskRTM.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "run_srt_fixture.hpp"
#include "visrtm_fixture.hpp"

namespace run_rtm_test {

inline constexpr int kCols = 3, kRows = 2, kLevels = 26;

class RunRtmTest : public bridge_test::BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        msg_sensor({0.02, 1.0e-3, 1.0e-3});
        sat.Name = "MSG";
        forecast_model();
        image.Image_Time.year = 2010;
        image.Image_Time.month = 7;
        image.Image_Time.day = 4;
        aux.DataPath = dir_slash();
        aux.Cov.NStates = 2;
        aux.Cov.State_ID(1) = 7;
        aux.Cov.State_ID(2) = 10;
        aux.Cov.State_NVals(1) = aux.Cov.State_NVals(2) = 1;
        pixel_at({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
        // A 6 x 6 image whose satellite zenith is 33 degrees everywhere.
        image.Npts = {6, 6};
        for (auto* a : {&image.Lat, &image.Lon, &image.SatZA}) a->allocate(6, 6);
        for (int l = 1; l <= 6; ++l)
            for (int e = 1; e <= 6; ++e) {
                image.Lat(e, l) = 10.0f - 0.5f * l;
                image.Lon(e, l) = 20.0f + 0.5f * e;
            }
        image.SatZA.fill(33.0f);
        px.Pos = {2, 3};
    }

    // Surface types: row 1 sea, land, other; row 2 sea. Column (c, r) is isothermal at
    // 270 + 2c + r K; its sea or land surface 5 K warmer.
    void forecast_model()
    {
        namespace FM = HeskForecastModel;
        auto& m = aux.Model;
        m.Grid.NCols = kCols;
        m.Grid.NRows = kRows;
        m.Grid.NLevels = kLevels;
        m.NAbs = 2;
        m.Abs_ID(1) = 1;
        m.Abs_ID(2) = 2;
        m.Abs_Units(1) = 20;
        m.Abs_Units(2) = 3;
        for (int code : {1, 2, 3, 4, 5}) m.Atm(code).allocate(kCols, kRows, kLevels);
        FM::register_3d_field(m, 2, 7);
        FM::register_3d_field(m, 3, 4);
        FM::register_3d_field(m, 4, 20);
        FM::register_3d_field(m, 5, 3);
        for (int code : {2, 7, 8, 11, 12}) {
            m.Srf(code).allocate(kCols, kRows);
            FM::register_2d_field(m, code, code == 2 ? 7 : (code >= 11 ? 17 : 4));
        }
        m.Surface_Type.allocate(kCols, kRows);
        for (auto* g : {&m.Lat, &m.Lon}) g->allocate(kCols, kRows);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const float t = 270.0f + 2.0f * c + r;
                for (int k = 1; k <= kLevels; ++k) {
                    const double f = static_cast<double>(k - 1) / (kLevels - 1);
                    m.Atm(2)(c, r, k) = static_cast<float>(1.0 * std::pow(1000.0, f));
                    m.Atm(3)(c, r, k) = t;
                    m.Atm(4)(c, r, k) = 2.0f;
                    m.Atm(5)(c, r, k) = 0.5f;
                }
                m.Srf(2)(c, r) = 1005.0f;
                m.Srf(7)(c, r) = t + 5.0f;
                m.Srf(8)(c, r) = t + 5.0f;
                m.Srf(11)(c, r) = 3.0f;
                m.Srf(12)(c, r) = 4.0f;
                m.Surface_Type(c, r) = r == 2 ? 1 : (c == 1 ? 1 : (c == 2 ? 0 : 2));
                m.Lat(c, r) = 10.0f - r;
                m.Lon(c, r) = 20.0f + c;
            }
    }

    // The job: infrared channels at map indices 8 and 9 (biases 0.5 and -0.25 K), visible
    // ones at 3 and 4; model 1 computes the first two, model 5 the last two.
    void job(std::vector<std::int32_t> ids, std::int32_t option = 1)
    {
        rtm.NCols = kCols;
        rtm.NRows = kRows;
        rtm.NAbs = 2;
        rtm.NChan = 4;
        const int maps[4] = {8, 9, 3, 4};
        for (int j = 1; j <= 4; ++j) rtm.ChanMap(j) = maps[j - 1];
        rtm.RTM_Bias(8) = 0.5f;
        rtm.RTM_Bias(9) = -0.25f;
        rtm.NRTM = static_cast<std::int32_t>(ids.size());
        for (std::size_t k = 0; k < ids.size(); ++k) rtm.IDs(static_cast<int>(k) + 1) = ids[k];
        auto& ir = rtm.Slot(1);
        ir.ID = 1;
        ir.Option = option;
        ir.NChan = 2;
        for (int i = 1; i <= 2; ++i) {
            ir.Chan(1, i) = i + 5;  // model channels 6 and 7
            ir.Chan(2, i) = i;
            ir.ChanMap(i) = maps[i - 1];
        }
        auto& vis = rtm.Slot(5);
        vis.ID = 5;
        vis.NChan = 2;
        for (int i = 1; i <= 2; ++i) {
            vis.Chan(1, i) = i;
            vis.Chan(2, i) = i + 2;
        }
        ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 2), 0);
        write_text("VRTM_MSG02.DAT", visrtm_test::coefficient_text());
    }

    void pixel_at(std::vector<std::array<int, 2>> corners)
    {
        for (int k = 1; k <= 4; ++k) {
            px.Corner(k).x = corners[static_cast<std::size_t>(k - 1)][0];
            px.Corner(k).y = corners[static_cast<std::size_t>(k - 1)][1];
        }
        px.SatZA = 25.0f;
        px.SolZA = 40.0f;
        px.RelAz = 60.0f;
        px.SurfaceType = 1;
        px.TCWVb = 30.0f;
        px.Wind_Speed = 7.0f;
        px.Chan(3) = 3;
        px.Chan(4) = 4;
        px.Obs(3) = 0.1f;
        px.Obs(4) = 0.2f;
    }

    void run_pixel() { HeskRunRTM::run_rtm(bridge, sat, image, aux, px, rtm); }

    HeskGlobals::ImageData image;
    HeskGlobals::AuxData aux;
    HeskGlobals::RtmData rtm;
    HeskPixel::PixelData px;
    HeskRunRTM::RunRTMState bridge;
};

}  // namespace run_rtm_test
