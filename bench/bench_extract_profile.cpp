// Profile extraction at one forecast grid point, per iteration, in the steady state of
// a run (the working profile exists): 18 levels, water vapour and ozone, one aerosol
// type, every surface field present, the grid points visited in turn.
#include <benchmark/benchmark.h>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"

namespace {

namespace FM = HeskForecastModel;

constexpr int kCols = 96, kRows = 48, kLevels = 18;

HeskGlobals::ForecastModelData bench_model()
{
    HeskGlobals::ForecastModelData m;
    m.Grid.NCols = kCols;
    m.Grid.NRows = kRows;
    m.Grid.NLevels = kLevels;
    // Pressure from 10 to 1000 hPa; the surface pressure puts the surface between levels.
    for (int code : {1, 2, 3, 4, 5, 11}) {
        auto& a = m.Atm(code);
        a.allocate(kCols, kRows, kLevels);
        for (int c = 1; c <= kCols; ++c)
            for (int r = 1; r <= kRows; ++r)
                for (int l = 1; l <= kLevels; ++l)
                    a(c, r, l) = code == 2 ? 10.0f + 990.0f * static_cast<float>(l - 1) / (kLevels - 1)
                                           : static_cast<float>(code * 100 + l);
        FM::register_3d_field(m, code, code == 4 ? 19 : 3);
    }
    for (int code : {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 20}) {
        auto& a = m.Srf(code);
        a.allocate(kCols, kRows);
        a.fill(code == 2 ? 980.0f : static_cast<float>(code));
        FM::register_2d_field(m, code, 4);
    }
    for (auto* g : {&m.Lat, &m.Lon, &m.SatZA, &m.SolZA, &m.RelAz}) g->allocate(kCols, kRows);
    m.Surface_Type.allocate(kCols, kRows);
    for (int c = 1; c <= kCols; ++c)
        for (int r = 1; r <= kRows; ++r) m.Surface_Type(c, r) = (c + r) % 2;
    m.NAbs = 2;
    m.Abs_ID(1) = 1;
    m.Abs_ID(2) = 2;
    m.NAerosol = 1;
    m.Aerosol_ID(1) = 1;
    return m;
}

void BM_ExtractProfile(benchmark::State& state)
{
    const HeskGlobals::ForecastModelData m = bench_model();
    HeskGlobals::NwpProfile p;
    HeskProfileGenerator::create_profile(kLevels, 2, p);
    FM::extract_profile(m, 1, 1, p);  // sizes the aerosol arrays
    int c = 1, r = 1;
    for (auto _ : state) {
        FM::extract_profile(m, c, r, p);
        benchmark::DoNotOptimize(p.temp_2m);
        if (++c > kCols) {
            c = 1;
            if (++r > kRows) r = 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtractProfile);

}  // namespace
