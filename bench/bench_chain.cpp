// The per-pixel chain of one image segment held in memory: screening, the pixel record,
// background state and brightness temperatures from the radiative-transfer grids,
// error matrices, densities, prior, classification, regression retrieval and product,
// optionally with the day-time 3.x um correction. Reported per pixel; the heap
// allocations of a run must not grow with the number of pixels.
//
// BM_ChainJobConfiguration runs the chain as the sample job configures it: optimal
// estimation, radiance-bias correction with its estimate after the first pass and the
// second pass over the image, scan times along the lines, and no relative-azimuth
// array (the job has no reader of the angle: neither the visible model nor the day-time
// 3.x um correction, so the loop does not work it out).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_ProcessImagery.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "VOND/VOND_RetrieveST.hpp"
// The process's one counting replacement of the allocation functions (shared with the
// other benchmarks that report allocations).
#include "hesk_allocation_counter.hpp"


namespace {

using namespace HeskGlobals;

PdfTable table1(int spectral, int map, float min, float width, int nbins, float base)
{
    PdfTable t;
    t.Spectral = spectral;
    t.NDims = 1;
    t.NBins(1) = nbins;
    t.Chan_Index(1) = map;
    t.Min_Val(1) = min;
    t.Bin_Width(1) = width;
    t.LSD_Power = 1;
    t.Densities.allocate(nbins);
    for (int k = 1; k <= nbins; ++k) t.Densities(k) = base * static_cast<float>(k % 7 + 1);
    return t;
}

// A sea segment of n x n pixels over a 16 x 16 forecast grid of one degree, channels of
// map indices 6, 8 and 9, two background states.
struct Scene {
    SatelliteInfo sat;
    ImageData img;
    AuxData aux;
    RtmData rtm;
    VOND_Product::ProductData prd;
    VOND_RetrieveST::Retrieval retrieval;
    VOND_RadianceBiasCorrect::RadianceBiasState bias;
    VOND_ProcessImagery::ProcessImageryState imagery;
    HeskRunRTM::RunRTMState bridge;

    // The chain's configuration: regression retrieval without or with the day-time
    // 3.x um correction, or the sample job's own.
    enum class Config { Regression, Regression3x, Job };

    Scene(int n, bool with_3x) : Scene(n, with_3x ? Config::Regression3x : Config::Regression) {}

    Scene(int n, Config config)
    {
        const bool with_3x = config == Config::Regression3x;
        const bool job = config == Config::Job;
        const int maps[3] = {6, 8, 9};
        const float cwn[3] = {2700.0f, 930.0f, 840.0f};
        sat.Platform_ID = 12;
        img.Npts = {n, n};
        img.Start = {1, 1};
        img.NChan = 3;
        img.ChanID.fill(-32768);
        img.ChanMap.fill(-32768);
        img.Image_Time = {2020, 7, 15, 0, 12, 0, 0, 0, 197, 0};
        for (int j = 1; j <= 3; ++j) {
            const int m = maps[j - 1];
            img.ChanID(j) = j;
            img.ChanMap(j) = m;
            img.NEdT(j) = 0.1f;
            img.CWN(m) = cwn[j - 1];
            img.Planck_Slope(m) = 1.0f;
            img.Chan_Data(m).allocate(n, n);
        }
        for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA}) a->allocate(n, n);
        if (!job) img.RelAz.allocate(n, n);
        if (job) {
            // A scan of 12 minutes over the segment.
            img.Size = {n, n};
            img.Start_Time = img.Image_Time;
            img.End_Time = img.Image_Time;
            img.End_Time.minute = 12;
            img.Scan_Times_Valid = true;
        }
        img.LandSeaMask.allocate(n, n);
        img.LandSeaMask.fill(1);
        for (int l = 1; l <= n; ++l)
            for (int e = 1; e <= n; ++e) {
                img.Lat(e, l) = 1.0f + 12.0f * static_cast<float>(l) / static_cast<float>(n);
                img.Lon(e, l) = 101.0f + 12.0f * static_cast<float>(e) / static_cast<float>(n);
                img.SatZA(e, l) = 10.0f + 0.3f * static_cast<float>(e % 100);
                img.SolZA(e, l) = 30.0f + 0.2f * static_cast<float>(l % 100);
                if (!job) img.RelAz(e, l) = 40.0f;
                img.Chan_Data(6)(e, l) = 300.0f + 0.01f * static_cast<float>((e * 7 + l) % 50);
                img.Chan_Data(8)(e, l) = 291.0f + 0.01f * static_cast<float>((e + 3 * l) % 50);
                img.Chan_Data(9)(e, l) = 290.0f + 0.01f * static_cast<float>((2 * e + l) % 50);
            }

        auto& fcm = aux.Model;
        fcm.Grid.LatLon_Grid = true;
        fcm.Grid.Wrap_Lon = false;
        fcm.Grid.NRows = fcm.Grid.NCols = 16;
        fcm.Grid.Lon0 = 100.0f;
        fcm.Grid.DLat = fcm.Grid.DLon = 1.0f;
        fcm.Surface_Type.allocate(16, 16);
        fcm.Surface_Type.fill(1);
        for (int code : {1, 6, 7, 8, 10, 13}) {
            fcm.Srf(code).allocate(16, 16);
            for (int y = 1; y <= 16; ++y)
                for (int x = 1; x <= 16; ++x) fcm.Srf(code)(x, y) = 280.0f + code + 0.1f * x - 0.05f * y;
        }
        auto& cov = aux.Cov;
        cov.NStates = cov.NDim = 2;
        cov.NMatrices = 1;
        cov.State_ID(1) = 7;
        cov.State_ID(2) = 10;
        cov.State_NVals(1) = cov.State_NVals(2) = 1;
        cov.Lat_Lo(1) = -90.0f;
        cov.Lat_Hi(1) = 90.0f;
        cov.Values.allocate(2, 2, 1);
        cov.Values(1, 1, 1) = 1.0f;
        cov.Values(2, 2, 1) = 4.0f;
        for (int c = 1; c <= 3; ++c) {
            aux.NSel(1, c) = 2;
            aux.NSel(2, c) = 2;
            aux.Spec_List(1, c) = 2;
            aux.Spec_List(2, c) = 3;
            aux.Text_List(1, c) = 2;
            aux.Text_List(2, c) = 3;
        }
        for (int c = 0; c < 3; ++c) {
            aux.PDF(PDF_Spec_Day + c) = table1(1, 8, 250.0f, 1.0f, 60, 0.001f);
            aux.PDF(PDF_Text_Day + c) = table1(0, 8, 0.0f, 0.05f, 40, 0.1f);
            aux.PDF(PDF_Clr_Text_Day + c) = table1(0, 8, 0.0f, 0.05f, 40, 0.5f);
        }

        rtm.NRTM = 1;
        rtm.IDs(1) = 1;
        rtm.NRows = rtm.NCols = 16;
        rtm.NChan = 3;
        rtm.TL.allocate(2, 3, 16, 16);
        rtm.Done.allocate(16, 16);
        rtm.Done.fill(1);  // every grid point's results are set below
        for (int j = 1; j <= 3; ++j) {
            const int m = maps[j - 1];
            rtm.ChanID(j) = j;
            rtm.ChanMap(j) = m;
            rtm.RTM_Error(m) = 0.2f;
            for (auto* g : {&rtm.BT(m), &rtm.OpticalDepth(m), &rtm.Emissivity(m), &rtm.dBT_dEmis(m)}) g->allocate(16, 16);
            for (int y = 1; y <= 16; ++y)
                for (int x = 1; x <= 16; ++x) {
                    rtm.BT(m)(x, y) = 290.0f + 0.1f * x - 0.05f * y;
                    rtm.OpticalDepth(m)(x, y) = 0.05f;
                    rtm.Emissivity(m)(x, y) = 0.99f;
                    rtm.dBT_dEmis(m)(x, y) = 30.0f;
                    rtm.TL(1, j, x, y) = 0.8f;
                    rtm.TL(2, j, x, y) = -0.1f * j;
                }
        }

        if (job) {
            // The sample job's retrieval and bias settings: optimal estimation from 10.8
            // and 12.0 um by day and all three channels by night; a mean bias for each
            // channel from the pixels at least 0.9 clear.
            VOND_RetrieveST::ChannelList day{}, night{}, states{};
            day(1) = 2;
            day(2) = 3;
            for (int k = 1; k <= 3; ++k) night(k) = k;
            states(1) = 7;
            states(2) = 10;
            VOND_RetrieveST::init_st_retrieval(retrieval, ".", "PHYSICAL", 2, day, 3, night, 2, states);
            JobDescriptor settings;
            settings.Bias_Correct = true;
            settings.Bias_Clear_Threshold = 0.9f;
            for (int k = 1; k <= 3; ++k) {
                settings.Bias_Single(k) = 1;
                settings.Bias_Algo1(k) = 0;
            }
            VOND_RadianceBiasCorrect::vond_initialize_radiance_bias_function(settings, img, bias);
            return;
        }
        auto& rtv = retrieval.rtv;
        rtv.ID = "BENCH";
        rtv.Func_ID = with_3x ? 1 : 4;
        rtv.NRows = 8;
        rtv.NCols = 2;
        rtv.Coeff.allocate(8, 2);
        const float c[8] = {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f};
        for (int k = 1; k <= 8; ++k) rtv.Coeff(k, 1) = rtv.Coeff(k, 2) = c[k - 1];
        rtv.Loaded = true;
    }

    void run() { VOND_ProcessImagery::process_imagery(sat, img, aux, rtm, prd, retrieval, bias, imagery, bridge); }
};

// Heap allocations of one run of the loop over a scene of n x n pixels (after a first run).
long allocations(int n, bool with_3x)
{
    Scene s(n, with_3x);
    s.run();
    const long before = hesk_test::allocations.load();
    s.run();
    return hesk_test::allocations.load() - before;
}

// The timed runs of the loop over the scene of n x n pixels, after one untimed run, and
// the time per pixel; returns the pixel count.
double time_runs(benchmark::State& state, Scene& s, int n, std::ostringstream& sink)
{
    s.run();
    for (auto _ : state) {
        s.run();
        sink.str("");
        benchmark::DoNotOptimize(s.prd.PClr.data());
    }
    const double pixels = static_cast<double>(n) * n;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
    state.counters["time_per_pixel"] =
        benchmark::Counter(state.iterations() * pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    return pixels;
}

void BM_ChainPerPixel(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool with_3x = state.range(1) != 0;
    std::ostringstream sink;
    hesk::units::redirect_stdout(&sink);
    HeskErrorHandler::hesk_verbosity = 1;

    const long small = allocations(8, with_3x);
    const long large = allocations(n, with_3x);
    Scene s(n, with_3x);
    const double pixels = time_runs(state, s, n, sink);
    state.counters["allocs_per_run"] = static_cast<double>(large);
    state.counters["extra_allocs_per_pixel"] = static_cast<double>(large - small) / (pixels - 64.0);

    hesk::units::reset_log_settings(hesk::units::log_settings);
    hesk::units::redirect_stdout(nullptr);
}

void BM_ChainJobConfiguration(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::ostringstream sink;
    hesk::units::redirect_stdout(&sink);
    HeskErrorHandler::hesk_verbosity = 1;

    Scene s(n, Scene::Config::Job);
    time_runs(state, s, n, sink);
    state.counters["bias_pass"] = VOND_RadianceBiasCorrect::vond_no_radiance_bias_function(s.bias) ? 0.0 : 1.0;

    hesk::units::reset_log_settings(hesk::units::log_settings);
    hesk::units::redirect_stdout(nullptr);
}

}  // namespace

BENCHMARK(BM_ChainJobConfiguration)->Arg(128)->ArgNames({"n"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainPerPixel)->Args({128, 0})->Args({128, 1})->ArgNames({"n", "with_3x"})->Unit(benchmark::kMillisecond);
