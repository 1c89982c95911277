// Per-call cost of the numerical kernels of the pixel chain: inversion of the small
// covariance matrices, the singular value decomposition of a retrieval's measurement
// matrix, bringing a forecast field to a pixel, and the Planck conversions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"

namespace {

// Symmetric positive-definite n x n matrix, column-major.
std::vector<double> spd(int n)
{
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i + j * n)] = (i == j ? 4.0 + i : 0.0) + 1.0 / (1.0 + i + j);
    return a;
}

void BM_Invert(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> A = spd(n);
    std::vector<double> Y(A.size());
    double d = 0.0;
    std::int32_t st = 0;
    for (auto _ : state) {
        HeskMatrixOps::invert(A.data(), n, Y.data(), d, st);
        benchmark::DoNotOptimize(Y.data());
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Invert)->DenseRange(2, 7)->ArgName("n");

// Measurement matrix of N channels by 2 states (surface temperature, water vapour),
// decomposed for singular values and right vectors as the retrievals ask.
void BM_SvdJacobian(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const int n = 2;
    std::vector<double> A(static_cast<std::size_t>(m * n));
    for (int i = 0; i < m; ++i) {
        A[static_cast<std::size_t>(i)] = 0.9 - 0.1 * i;
        A[static_cast<std::size_t>(i + m)] = -0.2 - 0.15 * i;
    }
    std::vector<double> w(n), u(A.size()), v(n * n);
    for (auto _ : state) {
        const std::int32_t r = HeskMatrixOps::svdsingle(HeskMatrixOps::CView(A.data(), m, n),
                                                        HeskMatrixOps::VecView(w.data(), n), 0,
                                                        HeskMatrixOps::View(u.data(), m, n), 1,
                                                        HeskMatrixOps::View(v.data(), n, n));
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_SvdJacobian)->DenseRange(2, 4)->ArgName("channels");

// The shapes the physical retrievals decompose: the 2 states' tangent linears with the
// departures as a third row (3 x channels, singular values only), and the channels x 3
// matrix of tangent linears and departures (singular values and right vectors).
void BM_SvdRetrievalShapes(benchmark::State& state)
{
    const int c = static_cast<int>(state.range(0));
    const bool by_rows = state.range(1) != 0;
    const int m = by_rows ? 3 : c;
    const int n = by_rows ? c : 3;
    std::vector<double> A(static_cast<std::size_t>(m * n));
    for (int k = 0; k < c; ++k) {
        const double t[3] = {0.9 - 0.1 * k, -0.2 - 0.15 * k, 0.3 + 0.05 * k * k};
        for (int i = 0; i < 3; ++i)
            A[static_cast<std::size_t>(by_rows ? i + k * m : k + i * m)] = t[i];
    }
    std::vector<double> w(static_cast<std::size_t>(n)), u(A.size()), v(static_cast<std::size_t>(n * n));
    const std::int32_t matv = by_rows ? 0 : 1;
    for (auto _ : state) {
        const std::int32_t r = HeskMatrixOps::svdsingle(HeskMatrixOps::CView(A.data(), m, n),
                                                        HeskMatrixOps::VecView(w.data(), n), 0,
                                                        HeskMatrixOps::View(u.data(), m, n), matv,
                                                        HeskMatrixOps::View(v.data(), n, n));
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_SvdRetrievalShapes)->ArgsProduct({{3, 4}, {1, 0}})->ArgNames({"channels", "states_by_channels"});

struct GridScene {
    HeskGlobals::ModelGrid grid;
    hesk::Array<std::int32_t, 2> types;
    hesk::Array<float, 2> field;
    hesk::Array<float, 4> tl;
    HeskPixel::PixelData pixel;

    GridScene()
    {
        grid.LatLon_Grid = true;
        grid.Wrap_Lon = true;
        grid.NCols = 288;
        grid.NRows = 181;
        grid.Lat0 = -90.0f;
        grid.Lon0 = 0.0f;
        grid.DLat = 1.0f;
        grid.DLon = 1.25f;
        types.allocate(288, 181);
        field.allocate(288, 181);
        tl.allocate(2, 3, 288, 181);
        for (int c = 1; c <= 288; ++c)
            for (int r = 1; r <= 181; ++r) {
                types(c, r) = (c + r) % 7 == 0 ? 0 : 1;
                field(c, r) = 280.0f + 0.01f * static_cast<float>(c + r);
            }
        tl.fill(0.5f);
        pixel.Loc.lat = -33.4f;
        pixel.Loc.lon = 151.3f;
        pixel.SurfaceType = 1;
    }
};

// The pixel's cell, corners and weights, then one two-dimensional field at the pixel.
void field_to_pixel(benchmark::State& state, std::int32_t surface_type)
{
    GridScene s;
    s.pixel.SurfaceType = surface_type;
    for (auto _ : state) {
        HeskInterpolators::modelindices(s.pixel, s.grid, s.types);
        benchmark::DoNotOptimize(HeskInterpolators::interpolatefield2(s.field, s.pixel.Corner));
    }
}

void BM_FieldToPixel(benchmark::State& state) { field_to_pixel(state, 1); }
BENCHMARK(BM_FieldToPixel);

// The same when no corner has the pixel's surface type and the cell is widened.
void BM_FieldToPixelWidened(benchmark::State& state) { field_to_pixel(state, 0); }  // land among sea corners
BENCHMARK(BM_FieldToPixelWidened);

// Tangent linears (2 states x 3 channels) at the pixel into the caller's array.
void BM_TangentLinearsToPixel(benchmark::State& state)
{
    GridScene s;
    HeskInterpolators::modelindices(s.pixel, s.grid, s.types);
    hesk::Array<float, 2> out(2, 3);
    for (auto _ : state) {
        HeskInterpolators::interpolatefield4(s.tl, s.pixel.Corner, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TangentLinearsToPixel);

void BM_PlanckRadiance(benchmark::State& state)
{
    float t = 290.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HeskScattPhysics::t_to_rad(t, 2700.0f, 1.2f, 0.998f));
        t = t + 1e-4f;
    }
}
BENCHMARK(BM_PlanckRadiance);

void BM_PlanckTemperature(benchmark::State& state)
{
    float l = 0.55f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HeskScattPhysics::rad_to_t(l, 2700.0f, 1.2f, 0.998f));
        l = l + 1e-7f;
    }
}
BENCHMARK(BM_PlanckTemperature);

// Sun-glint reflectance: facet geometry, a 91-point reflectivity table and the slope density.
void BM_GlintReflectance(benchmark::State& state)
{
    HeskInterpolators::LinearInterpWork work;
    for (auto _ : state)
        benchmark::DoNotOptimize(HeskScattPhysics::cox_munk_correction(0.5f, 0.4f, 2.9f, 6.0f, work));
}
BENCHMARK(BM_GlintReflectance);

}  // namespace
