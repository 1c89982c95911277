// Cloud detection per pixel: the cloudy densities from the tables of the pixel's class,
// the clear textural density (from a table, or from the theoretical model where the
// class has no clear table), the clear-sky spectral density and the classifier.
#include <benchmark/benchmark.h>

#include "HeskMod_Bayesian/HeskBayesian.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_PixelLoaders.hpp"

namespace {

using HeskGlobals::AuxData;
using HeskGlobals::PdfTable;
using HeskPixel::PixelData;

// Builds a table of ndims dimensions that all share nbins, min and width, with channel map indices
// taken from maps; the density count is nbins to the power ndims, so the 3-dimension, 60-bin
// spectral tables hold 216,000 densities and the 2-dimension, 40-bin textural tables hold 1,600.
PdfTable table(int spectral, int ndims, const int* maps, float min, float width, int nbins)
{
    PdfTable t;
    t.Spectral = spectral;
    t.NDims = ndims;
    int n = 1;
    for (int i = 1; i <= ndims; ++i) {
        t.NBins(i) = nbins;
        t.Chan_Index(i) = maps[i - 1];
        t.Min_Val(i) = min;
        t.Bin_Width(i) = width;
        n *= nbins;
    }
    t.Densities.allocate(n);
    // k % 997 + 1 runs from 1 to 997, so each density lies between 0.001 and 0.997 and none is
    // zero.
    for (int k = 1; k <= n; ++k) t.Densities(k) = 1.0e-3f * static_cast<float>(k % 997 + 1);
    return t;
}

// A day pixel of an image with channels of map indices 3, 6, 8, 9: three spectral
// channels (one visible), two textural channels, two background states.
struct Scene {
    AuxData aux;
    PixelData p;
    HeskPDFLoaders::ClearTextPdfWork work;  // the clear textural model's work, new with the scene

    // With clear_tables, each class gets a clear textural table of 0.0025-wide bins and LSD_Power
    // 2. Without it, the clear textural entry has only its dimensions and channels 8 and 9 and no
    // densities, which is the class-without-clear-table case.
    explicit Scene(bool clear_tables)
    {
        const int spectral[3] = {3, 8, 9};
        const int text[2] = {8, 9};
        // Classes c = 0..2 are stored at the Day offsets of the spectral, textural and clear
        // textural tables.
        for (int c = 0; c < 3; ++c) {
            aux.PDF(HeskGlobals::PDF_Spec_Day + c) = table(1, 3, spectral, 0.0f, 2.0f, 60);
            aux.PDF(HeskGlobals::PDF_Text_Day + c) = table(0, 2, text, 0.0f, 0.05f, 40);
            if (clear_tables) {
                aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c) = table(0, 2, text, 0.0f, 0.0025f, 40);
                aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c).LSD_Power = 2;
            } else {
                aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c).NDims = 2;
                aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c).Chan_Index(1) = 8;
                aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c).Chan_Index(2) = 9;
            }
        }
        // Channel positions 1..4 map to map indices 3, 6, 8, 9. Obs, Noise and LSD are indexed by
        // map index, while Spec_Chan and Text_Chan hold positions: spectral 1, 3, 4 is maps 3, 8,
        // 9 (the spectral tables' maps), and textural 3, 4 is maps 8, 9.
        p.NChan = 4;
        const int maps[4] = {3, 6, 8, 9};
        for (int j = 1; j <= 4; ++j) p.Chan(j) = maps[j - 1];
        p.NState = 2;
        p.NClass = 2;
        // H is states by channels, B is states by states, and R and S are channels by channels;
        // for example, H(1, j) gives 0.8, 0.7, 0.6, 0.5.
        p.H.allocate(2, 4);
        p.B.allocate(2, 2);
        p.R.allocate(4, 4);
        p.S.allocate(4, 4);
        for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->allocate(2);
        for (int j = 1; j <= 4; ++j) {
            p.H(1, j) = 0.9 - 0.1 * j;
            p.H(2, j) = -0.05 * j;
            p.R(j, j) = 0.04 + 0.01 * j;
        }
        p.B(1, 1) = 1.0;
        p.B(2, 2) = 25.0;
        p.B(1, 2) = p.B(2, 1) = 0.5;
        // DayNight 0 selects the Day tables, including the clear textural table picked in pixel().
        p.DayNight = 0;
        p.NSpec = 3;
        p.Spec_Chan(1) = 1;
        p.Spec_Chan(2) = 3;
        p.Spec_Chan(3) = 4;
        p.NText = 2;
        p.Text_Chan(1) = 3;
        p.Text_Chan(2) = 4;
        p.Obs(3) = 0.12f;
        p.Obs(8) = 290.0f;
        p.Obs(9) = 288.5f;
        p.Noise(8) = 0.15f;
        p.Noise(9) = 0.2f;
        p.LSD_Error(8) = 0.5f;
        p.LSD_Error(9) = 0.5f;
        p.Prior(1) = 0.6;
        p.Prior(2) = 0.4;
    }

    // w = 0.01 × (i & 63) runs from 0 to 0.63, so the inputs repeat every 64 pixels (Obs(8) spans
    // 285 to 291.3), and ObsMinusBkg(1) cycles over 8 values. Both clear densities are set in
    // class 1's slot before the classifier runs.
    void pixel(int i)
    {
        const float w = 0.01f * static_cast<float>(i & 63);
        p.Obs(8) = 285.0f + w * 10.0f;
        p.LSD(8) = 0.1f + w;
        p.LSD(9) = 0.12f + w;
        p.ObsMinusBkg(1) = 0.01 * (i & 7);
        p.ObsMinusBkg(3) = 0.3 - w;
        p.ObsMinusBkg(4) = -0.2 + w;
        VOND_PixelLoaders::vond_get_cloudy_pdf_from_lut_old(aux, p);
        p.PDF_Text(1) =
            HeskPDFLoaders::look_up_clear_txt_pdf(aux.PDF(HeskGlobals::PDF_Clr_Text_Day + p.DayNight), p, work);
        p.PDF_Spec(1) = HeskBayesian::clrskypdf_spec(p);
        HeskBayesian::bayesianclassifier(p);
    }
};

// The scene, with its table allocations, is built outside the timed loop, so only the per-pixel
// work is measured.
void run(benchmark::State& state, bool clear_tables)
{
    Scene s(clear_tables);
    int i = 0;
    for (auto _ : state) {
        s.pixel(i++);
        benchmark::DoNotOptimize(s.p.Prob(1));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CloudDetectionPerPixel_ClearTable(benchmark::State& state) { run(state, true); }
void BM_CloudDetectionPerPixel_TheoreticalClear(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_CloudDetectionPerPixel_ClearTable);
BENCHMARK(BM_CloudDetectionPerPixel_TheoreticalClear);
