// An in-memory scene for the per-pixel chain: a small image segment, the forecast
// fields on a regular latitude/longitude grid, a background covariance, the
// probability-density tables, and the radiative-transfer results set directly in
// RtmData for every grid point.
//
// Every gridded quantity is linear in the grid indices, so its value at a pixel is the
// linear function at the pixel's fractional grid position, whatever the bilinear
// weights: expected values follow from the functions below.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "test_chain_fixtures.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_ProcessImagery.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace chain_test {

// Grid: rows are latitudes 0, 1, 2, 3 (row r at r - 1), columns longitudes 100 to 103.
inline double grid_x(double lon) { return lon - 100.0 + 1.0; }
inline double grid_y(double lat) { return lat + 1.0; }

// Forecast field of a code at fractional grid position (x, y).
inline double field(int code, double x, double y)
{
    switch (code) {
    case 1: return 100.0 * x + 50.0 * y;       // orography, m
    case 5: return 285.0 + 0.5 * x + 0.25 * y;
    case 6: return 288.0 + 0.2 * x - 0.1 * y;  // 2 m temperature
    case 7: return 290.0 + 1.0 * x - 0.5 * y;  // SST
    case 8: return 295.0 + 2.0 * x + 0.5 * y;  // LST
    case 10: return 30.0 + 2.0 * x + 1.0 * y;  // TCWV
    case 13: return 6.0 + 0.5 * x - 0.25 * y;  // wind speed
    default: return 0.0;
    }
}

// Clear-sky brightness temperature of map index m at (x, y).
inline double clear_bt(int m, double x, double y) { return 280.0 + m + 0.5 * x - 0.25 * y; }

// Tangent linears: state 1 (SST) 0.8, 0.85, 0.9 by channel position; state 2 (TCWV) -0.1 j.
inline double tl(int state, int j) { return state == 1 ? 0.75 + 0.05 * j : -0.1 * j; }

inline constexpr int kMaps[3] = {6, 8, 9};          // image channels by position
inline constexpr float kCwn[3] = {2700.0f, 930.0f, 840.0f};
inline constexpr float kRtmError[3] = {0.3f, 0.2f, 0.25f};

class ChainScene : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        reset_modules();
        build(3, 4);
    }
    void TearDown() override
    {
        reset_modules();
        ChainTest::TearDown();
    }
    // A new run: the retrieval's state and the loop's run records start afresh.
    void reset_modules()
    {
        VOND_PixelLoaders::clean_up_st_all(imagery.b_matrix, retrieval.work);
        VOND_Product::abandon_output_file(out);
        out = VOND_Product::ProductOutput{};
        bias = VOND_RadianceBiasCorrect::RadianceBiasState{};
        imagery = VOND_ProcessImagery::ProcessImageryState{};
        retrieval = VOND_RetrieveST::Retrieval{};
    }

    // A segment of nl lines and ne elements starting at image line 11, element 21, all
    // sea, day, with observations 0.3 K above the clear-sky value of 11 um and 0.2 K
    // above that of 12 um. Pixel (e, l) lies at latitude 1.25 + 0.5 (l - 1) and
    // longitude 101.1 + 0.2 (e - 1).
    void build(int nl, int ne)
    {
        sat = {};
        sat.Platform_ID = 12;
        sat.Number = 2;
        img = {};
        img.Npts = {nl, ne};
        img.Start = {11, 21};
        img.Size = {100, 100};
        img.NChan = 3;
        img.ChanID.fill(-32768);
        img.ChanMap.fill(-32768);
        img.Image_Time = {2020, 7, 15, 0, 12, 0, 0, 0, 197, 0};
        img.Start_Time = img.Image_Time;
        img.Bias_For_Cloud = true;
        for (int j = 1; j <= 3; ++j) {
            const int m = kMaps[j - 1];
            img.ChanID(j) = j;
            img.ChanMap(j) = m;
            img.NEdT(j) = 0.1f;
            img.CWN(m) = kCwn[j - 1];
            img.Planck_Slope(m) = 1.0f;
            img.Chan_Data(m).allocate(ne, nl);
        }
        for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA, &img.RelAz}) a->allocate(ne, nl);
        img.LandSeaMask.allocate(ne, nl);
        img.LandSeaMask.fill(1);
        img.Chan_LSD(8).allocate(ne, nl);
        img.Chan_LSD(9).allocate(ne, nl);
        img.Chan_LSD(8).fill(0.2f);
        img.Chan_LSD(9).fill(0.2f);
        for (int l = 1; l <= nl; ++l)
            for (int e = 1; e <= ne; ++e) {
                img.Lat(e, l) = lat(e, l);
                img.Lon(e, l) = lon(e, l);
                img.SatZA(e, l) = 20.0f;
                img.SolZA(e, l) = 40.0f;
                img.RelAz(e, l) = 30.0f;
                set_obs(e, l, 0.3, 0.2);
            }

        aux = {};
        auto& fcm = aux.Model;
        fcm.Grid.LatLon_Grid = true;
        fcm.Grid.Wrap_Lon = false;
        fcm.Grid.NRows = fcm.Grid.NCols = 4;
        fcm.Grid.Lat0 = 0.0f;
        fcm.Grid.Lon0 = 100.0f;
        fcm.Grid.DLat = fcm.Grid.DLon = 1.0f;
        fcm.Surface_Type.allocate(4, 4);
        fcm.Surface_Type.fill(1);
        for (int code : {1, 6, 7, 8, 10, 13}) {
            fcm.Srf(code).allocate(4, 4);
            for (int y = 1; y <= 4; ++y)
                for (int x = 1; x <= 4; ++x) fcm.Srf(code)(x, y) = static_cast<float>(field(code, x, y));
        }
        fcm.SST_Bkg_Error = 0.6f;
        fcm.TCWV_Bkg_Error = 4.0f;

        auto& cov = aux.Cov;
        cov.NStates = 2;
        cov.NDim = 2;
        cov.NMatrices = 1;
        cov.State_ID(1) = 7;
        cov.State_ID(2) = 10;
        cov.State_NVals(1) = cov.State_NVals(2) = 1;
        cov.Lat_Lo(1) = -90.0f;
        cov.Lat_Hi(1) = 90.0f;
        cov.Values.allocate(2, 2, 1);
        cov.Values(1, 1, 1) = 1.0f;
        cov.Values(2, 2, 1) = 4.0f;

        // Day and twilight: 11 and 12 um spectral and textural; night adds 3.x um to the spectral test.
        for (int c = 1; c <= 3; ++c) {
            aux.NSel(1, c) = c == 3 ? 3 : 2;
            aux.NSel(2, c) = 2;
            const int spectral_chans[3] = {2, 3, 1};
            for (int k = 1; k <= aux.NSel(1, c); ++k) aux.Spec_List(k, c) = spectral_chans[k - 1];
            aux.Text_List(1, c) = 2;
            aux.Text_List(2, c) = 3;
        }
        using namespace HeskGlobals;
        const float cld_spec[3] = {0.01f, 0.02f, 0.03f};
        for (int c = 0; c < 3; ++c) {
            aux.PDF(PDF_Spec_Day + c) = table(1, 8, 250.0f, 50.0f, {cld_spec[c], 0.5f});
            aux.PDF(PDF_Text_Day + c) = table(0, 8, 0.0f, 1.0f, {0.3f, 0.4f});
            aux.PDF(PDF_Clr_Text_Day + c) = table(0, 8, 0.0f, 1.0f, {2.0f, 1.0f});
            aux.PDF(PDF_Clr_Text_Day + c).LSD_Power = 1;
        }

        rtm = {};
        rtm.NRTM = 1;
        rtm.IDs(1) = 1;
        rtm.NRows = rtm.NCols = 4;
        rtm.NChan = 3;
        rtm.TL.allocate(2, 3, 4, 4);
        rtm.Done.allocate(4, 4);
        rtm.Done.fill(1);  // every grid point's results are set below
        for (int j = 1; j <= 3; ++j) {
            const int m = kMaps[j - 1];
            rtm.ChanID(j) = j;
            rtm.ChanMap(j) = m;
            rtm.RTM_Error(m) = kRtmError[j - 1];
            for (auto* g : {&rtm.BT(m), &rtm.OpticalDepth(m), &rtm.Emissivity(m), &rtm.dBT_dEmis(m)}) g->allocate(4, 4);
            for (int y = 1; y <= 4; ++y)
                for (int x = 1; x <= 4; ++x) {
                    rtm.BT(m)(x, y) = static_cast<float>(clear_bt(m, x, y));
                    rtm.OpticalDepth(m)(x, y) = 0.05f;
                    rtm.Emissivity(m)(x, y) = 0.99f;
                    rtm.dBT_dEmis(m)(x, y) = 30.0f;
                    rtm.TL(1, j, x, y) = static_cast<float>(tl(1, j));
                    rtm.TL(2, j, x, y) = static_cast<float>(tl(2, j));
                }
        }
        prd = {};
        // Regression function 4: ST = 1 + 0.5 T12 + 0.5 T11.
        use_regression(4, {1.0f, 0.5f, 0.5f, 0.0f});
    }

    static float lat(int /*e*/, int l) { return 1.25f + 0.5f * static_cast<float>(l - 1); }
    static float lon(int e, int /*l*/) { return 101.1f + 0.2f * static_cast<float>(e - 1); }
    double gx(int e) const { return grid_x(lon(e, 1)); }
    double gy(int l) const { return grid_y(lat(1, l)); }

    // Observations of pixel (e, l) d8 and d9 above the clear-sky values; 3.x um 5 K above.
    void set_obs(int e, int l, double d8, double d9)
    {
        const double x = grid_x(lon(e, l)), y = grid_y(lat(e, l));
        img.Chan_Data(8)(e, l) = static_cast<float>(clear_bt(8, x, y) + d8);
        img.Chan_Data(9)(e, l) = static_cast<float>(clear_bt(9, x, y) + d9);
        img.Chan_Data(6)(e, l) = static_cast<float>(clear_bt(6, x, y) + 5.0);
    }

    void use_regression(int func, std::vector<float> day)
    {
        auto& rtv = retrieval.rtv;
        rtv.ID = "TEST";
        rtv.Func_ID = func;
        rtv.NRows = static_cast<int>(day.size());
        rtv.NCols = 2;
        rtv.Coeff.allocate(rtv.NRows, 2);
        for (int k = 1; k <= rtv.NRows; ++k) rtv.Coeff(k, 1) = rtv.Coeff(k, 2) = day[static_cast<std::size_t>(k - 1)];
        rtv.Loaded = true;
    }

    static HeskGlobals::PdfTable table(int spectral, int map, float min, float width, std::vector<float> v)
    {
        HeskGlobals::PdfTable t;
        t.Spectral = spectral;
        t.NDims = 1;
        t.NBins(1) = static_cast<int>(v.size());
        t.Chan_Index(1) = map;
        t.Min_Val(1) = min;
        t.Bin_Width(1) = width;
        t.Densities.allocate(static_cast<int>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i) t.Densities(static_cast<int>(i) + 1) = v[i];
        return t;
    }

    // A test-point dump of the 3 x 3 block around zero-based absolute line 11, element 21
    // (segment line 2, element 2) into "tp.txt" of the test's directory.
    void test_point()
    {
        aux.Test_Point = true;
        aux.Test_Loc = {11, 21};
        aux.Test_Lines(1) = 10;
        aux.Test_Lines(2) = 12;
        aux.Test_Elems(1) = 20;
        aux.Test_Elems(2) = 22;
        aux.TestDir = dir_slash();
        aux.TestFile = "tp.txt";
        aux.Test_Unit = 100;
    }

    // The visible model as a second radiative-transfer model, computing job channel 1 at
    // the pixel's corners, with the text of its coefficient file written into the test's
    // directory.
    void visible_model(const std::string& coefficient_text)
    {
        rtm.NRTM = 2;
        rtm.IDs(2) = 5;
        auto& slot = rtm.Slot(5);
        slot.ID = 5;
        slot.NChan = 1;
        slot.Chan(1, 1) = 1;
        slot.Chan(2, 1) = 1;
        aux.DataPath = dir_slash();
        write_text("VRTM_MSG02.DAT", coefficient_text);
    }

    void run() { VOND_ProcessImagery::process_imagery(sat, img, aux, rtm, prd, retrieval, bias, imagery, bridge); }
    HeskRunRTM::RunRTMState bridge;

    // Radiance bias correction on with one history file for every hour in the test's
    // directory, each channel corrected by the mean difference of the clear pixels.
    // With an empty history the loop learns a bias after its first pass and makes a
    // second one; with a history it applies what earlier runs learnt.
    void bias_on()
    {
        HeskGlobals::JobDescriptor job;
        job.Bias_Correct = true;
        job.BIAS_CORRECT_DIR = dir_slash();
        job.BIAS_CORRECT_FILE = "bias";
        job.BIAS_TIME_STEP = -1.0f;
        job.BIAS_NO_DAYS_AVERAGE = 10;
        job.Bias_Clear_Threshold = 0.0f;
        job.Bias_For_Cloud = true;
        for (int k = 1; k <= 3; ++k) {
            job.Bias_Single(k) = 1;
            job.Bias_Algo1(k) = 0;  // a mean
        }
        VOND_RadianceBiasCorrect::vond_initialize_radiance_bias_function(job, img, bias);
        VOND_RadianceBiasCorrect::vond_setup_bias_function(img, bias);
    }

    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData img;
    HeskGlobals::AuxData aux;
    HeskGlobals::RtmData rtm;
    VOND_Product::ProductData prd;
    VOND_RetrieveST::Retrieval retrieval;
    VOND_Product::ProductOutput out;
    VOND_RadianceBiasCorrect::RadianceBiasState bias;
    VOND_ProcessImagery::ProcessImageryState imagery;
};

}  // namespace chain_test
