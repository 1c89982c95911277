// Cost of the pressure-space gas absorption as a run calls it: a 54-level profile (53
// layers) on a coefficient set of 100 internal layers of the infrared group 2 with
// every predictor in use. Per profile the predictors; per channel the optical depth,
// its adjoint and the predictor adjoint (the K-matrix run calls all three for every
// channel, after the forward of the same channel). The /1 variants add an OPTRAN term
// on the water-vapour component.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"

namespace {

// The coefficient set's internal layer count; level_pressure spreads its 101 levels, index 0 to
// kInternal, over this many steps.
constexpr std::int32_t kInternal = 100;
constexpr std::int32_t kUserLevels = 54;
constexpr std::int32_t kChannels = 4;

// Levels are geometrically spaced from 0.005 hPa at k = 0 to 1100 hPa at k = kInternal; for
// example k = 50 gives 0.005 · sqrt(220000) ≈ 2.35 hPa.
double level_pressure(std::int32_t k) { return 0.005 * std::pow(1100.0 / 0.005, double(k) / kInternal); }

// A group-2 set on 100 layers with smooth reference profiles and small coefficients.
ODPS_Define::ODPS make_set(bool optran)
{
    ODPS_Define::ODPS o;
    std::int32_t per = 0;
    // Coefficients one channel needs: for each of the 5 components, its group-2 predictor count
    // times the 100 internal layers; times kChannels this sizes C.
    for (std::int32_t j = 1; j <= 5; ++j) per += ODPS_Predictor::get_n_component_predictors(j, 2) * kInternal;
    ODPS_Define::allocate_odps(kInternal, 5, 3, kChannels, per * kChannels, o);
    o.Group_Index = 2;
    o.Sensor_Id = "bench";
    // Absorber IDs in the order 1, 3, 2; make_profile lists them in the same order, so absorber j
    // of the profile matches absorber j of the set.
    const std::int32_t ids[3] = {1, 3, 2};
    for (std::int32_t j = 1; j <= 3; ++j) o.Absorber_ID(j) = ids[j - 1];
    for (std::int32_t k = 0; k <= kInternal; ++k) o.Ref_Level_Pressure(k) = level_pressure(k);
    for (std::int32_t k = 1; k <= kInternal; ++k) {
        const double lo = level_pressure(k - 1), hi = level_pressure(k);
        // Layer pressure as (hi − lo)/ln(hi/lo), which always lies between the two bounding level
        // pressures.
        const double p = (hi - lo) / std::log(hi / lo);
        o.Ref_Pressure(k) = p;
        o.Ref_Temperature(k) = 200.0 + 88.0 * std::sqrt(p / 1100.0);
        const double ref[3] = {0.003 + 10.0 * std::pow(p / 1100.0, 3), 0.05 + 0.8 * p * std::exp(1.0 - p / 10.0), 380.0};
        for (std::int32_t j = 1; j <= 3; ++j) {
            o.Ref_Absorber(k, j) = ref[j - 1];
            o.Min_Absorber(k, j) = 0.0;
            // The bounds span zero to a thousand times the reference amount at each layer.
            o.Max_Absorber(k, j) = 1000.0 * ref[j - 1];
        }
    }
    // pos is a 1-based offset into C; blocks are laid out channel after channel and component
    // within channel, each np · kInternal long, so after the loop pos − 1 equals per · kChannels
    // and C is filled exactly.
    std::int32_t pos = 1;
    for (std::int32_t l = 1; l <= kChannels; ++l)
        for (std::int32_t j = 1; j <= 5; ++j) {
            const std::int32_t np = ODPS_Predictor::get_n_component_predictors(j, 2);
            o.n_Predictors(j, l) = np;
            o.Pos_Index(j, l) = pos;
            for (std::int32_t q = 0; q < np * kInternal; ++q)
                o.C(pos + q) = static_cast<float>(1e-4 * std::sin(0.37 * q + l + j));
            pos += np * kInternal;
        }
    if (optran) {
        // Each channel's OPTRAN block holds (m + 1)(N + 1) coefficients: with 5 predictors and
        // order 4 that is 6 · 5 = 30.
        const std::int32_t m = 5, N = 4, blk = (m + 1) * (N + 1);
        ODPS_Define::allocate_odps_optran(blk * kChannels, o);
        o.n_OCoeffs = blk * kChannels;
        const std::int32_t preds[m] = {10, 11, 12, 13, 14};
        for (std::int32_t l = 1; l <= kChannels; ++l) {
            o.OSignificance(l) = 1;
            o.Order(l) = N;
            // Entry 0 of OP_Index holds the predictor count; entries 1..m hold the predictor
            // indices.
            o.OP_Index(0, l) = m;
            for (std::int32_t i = 1; i <= m; ++i) o.OP_Index(i, l) = preds[i - 1];
            // Channel l's block starts at 1 + 30(l − 1), giving 1, 31, 61 and 91, so the four
            // blocks fill the 120 entries of n_OCoeffs.
            o.OPos_Index(l) = 1 + blk * (l - 1);
            for (std::int32_t q = 0; q < blk; ++q) o.OC(o.OPos_Index(l) + q) = 1e-3 * std::cos(0.9 * q + l);
        }
        o.Alpha = 0.5;
        o.Alpha_C1 = 1.0;
        o.Alpha_C2 = -1.0;
        o.OComponent_Index = 2;
    }
    return o;
}

SRT_Atmosphere_Define::SRT_Atmosphere make_profile()
{
    SRT_Atmosphere_Define::SRT_Atmosphere a;
    // 54 levels give 53 layers, created with 3 absorbers, no clouds and no aerosols.
    const std::int32_t nU = kUserLevels - 1;
    SRT_Atmosphere_Define::srt_atmosphere_create(a, nU, 3, 0, 0);
    const std::int32_t ids[3] = {1, 3, 2};
    for (std::int32_t j = 1; j <= 3; ++j) a.Absorber_ID(j) = ids[j - 1];
    // User levels run geometrically from 0.01 to 1013 hPa, which lies inside the set's 0.005 to
    // 1100 hPa range.
    for (std::int32_t k = 0; k <= nU; ++k) a.Level_Pressure(k) = 0.01 * std::pow(1013.0 / 0.01, double(k) / nU);
    for (std::int32_t k = 1; k <= nU; ++k) {
        const double lo = a.Level_Pressure(k - 1), hi = a.Level_Pressure(k);
        const double p = (hi - lo) / std::log(hi / lo);
        a.Pressure(k) = p;
        a.Temperature(k) = 205.0 + 85.0 * std::sqrt(p / 1013.0);
        a.Absorber(k, 1) = 0.004 + 12.0 * std::pow(p / 1013.0, 3);
        a.Absorber(k, 2) = 0.06 + 0.7 * p * std::exp(1.0 - p / 10.0);
        // The third absorber is held constant at every layer.
        a.Absorber(k, 3) = 400.0;
    }
    return a;
}

struct Setup {
    ODPS_Define::ODPS tc;
    SRT_Atmosphere_Define::SRT_Atmosphere atm, atm_ad;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    ODPS_Predictor_Define::ODPS_PredictorSet p, p_ad;
    SRT_AtmScatter_Define::SRT_AtmScatter od, od_ad;
    // The initializer list builds tc and atm first, because the body copies atm into atm_ad and
    // reads atm.n_Layers.
    explicit Setup(bool optran) : tc(make_set(optran)), atm(make_profile())
    {
        // The copy gives atm_ad the profile's dimensions and absorber IDs; zeroing then clears its
        // values.
        atm_ad = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
        geo.user.Sensor_Zenith_Angle = 40.0;
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);
        const std::int32_t nU = atm.n_Layers;
        // Both predictor sets get the same OPTRAN flag before allocation, because
        // allocate_predictor reads it from the set it sizes.
        for (auto* r : {&p, &p_ad}) {
            r->OPTRAN_Active = optran ? 1 : 0;
            ODPS_Predictor_Define::allocate_predictor(kInternal, 5, 15, *r, r->OPTRAN_Active, nU);
        }
        // Only the forward set p gets this storage, sized with the 3 absorbers and the user layer
        // count.
        ODPS_Predictor_Define::allocate_pafv(kInternal, 3, nU, p.OPTRAN_Active, p.PAFV);
        // Optical depths are sized on the 53 user layers, not on the 100 internal ones.
        SRT_AtmScatter_Define::srt_allocate_atmscatter(nU, 1, 1, od);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(nU, 1, 1, od_ad);
    }
};

void BM_OdpsPredictors(benchmark::State& state)
{
    // The benchmark argument selects the variant: 0 runs without the OPTRAN term, 1 runs with it.
    Setup s(state.range(0) != 0);
    for (auto _ : state) {
        const std::int32_t st = ODPS_AtmAbsorption::odps_compute_predictors(s.tc, s.atm, s.geo, s.p);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.p.Predictor_Value.data());
    }
}
BENCHMARK(BM_OdpsPredictors)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OdpsOpticalDepth(benchmark::State& state)
{
    Setup s(state.range(0) != 0);
    // Predictors are computed once, outside the timed loop; each optical-depth call only reads
    // them.
    ODPS_AtmAbsorption::odps_compute_predictors(s.tc, s.atm, s.geo, s.p);
    std::int32_t l = 0;
    for (auto _ : state) {
        // Starting from 0, l cycles through 1, 2, 3, 4, 1, and so on, so successive iterations use
        // different channels.
        l = l % kChannels + 1;
        ODPS_AtmAbsorption::odps_compute_atmabsorption(s.tc, l, s.p, s.od);
        benchmark::DoNotOptimize(s.od.Optical_Depth.data());
    }
}
BENCHMARK(BM_OdpsOpticalDepth)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OdpsOpticalDepthAdjoint(benchmark::State& state)
{
    Setup s(state.range(0) != 0);
    ODPS_AtmAbsorption::odps_compute_predictors(s.tc, s.atm, s.geo, s.p);
    // The forward solution for channel 1 runs once before the adjoint, the same order the run
    // uses.
    ODPS_AtmAbsorption::odps_compute_atmabsorption(s.tc, 1, s.p, s.od);
    for (auto _ : state) {
        // Reseeding every layer with 1 before each call means every timed call starts from the
        // same input.
        s.od_ad.Optical_Depth.fill(1.0);
        const std::int32_t st = ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(s.tc, 1, s.p, s.od_ad, s.p_ad);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_OdpsOpticalDepthAdjoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OdpsPredictorAdjoint(benchmark::State& state)
{
    Setup s(state.range(0) != 0);
    ODPS_AtmAbsorption::odps_compute_predictors(s.tc, s.atm, s.geo, s.p);
    ODPS_AtmAbsorption::odps_compute_atmabsorption(s.tc, 1, s.p, s.od);
    for (auto _ : state) {
        // The predictor adjoints one channel's optical-depth adjoint leaves.
        state.PauseTiming();
        s.od_ad.Optical_Depth.fill(1.0);
        ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(s.tc, 1, s.p, s.od_ad, s.p_ad);
        state.ResumeTiming();
        const std::int32_t st = ODPS_AtmAbsorption::odps_compute_predictors_ad(s.tc, s.atm, s.geo, s.p, s.p_ad, s.atm_ad);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.atm_ad.Temperature.data());
    }
}
BENCHMARK(BM_OdpsPredictorAdjoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One channel of the K-matrix run: forward optical depth, its adjoint, predictor adjoint.
void BM_OdpsKMatrixChannel(benchmark::State& state)
{
    Setup s(state.range(0) != 0);
    ODPS_AtmAbsorption::odps_compute_predictors(s.tc, s.atm, s.geo, s.p);
    std::int32_t l = 0;
    for (auto _ : state) {
        l = l % kChannels + 1;
        // Unlike the single-step benchmarks, the forward call, the reseeding and both adjoints all
        // count towards the time of each channel.
        ODPS_AtmAbsorption::odps_compute_atmabsorption(s.tc, l, s.p, s.od);
        s.od_ad.Optical_Depth.fill(1.0);
        ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(s.tc, l, s.p, s.od_ad, s.p_ad);
        const std::int32_t st = ODPS_AtmAbsorption::odps_compute_predictors_ad(s.tc, s.atm, s.geo, s.p, s.p_ad, s.atm_ad);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.atm_ad.Temperature.data());
    }
}
BENCHMARK(BM_OdpsKMatrixChannel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
