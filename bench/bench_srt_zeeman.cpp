// Cost of the Zeeman gas absorption as a run calls it: a 54-level profile (53 layers)
// on Zeeman sets of 100 internal layers, an SSMIS set (18 predictors, a Doppler grid of
// 11 points) and an AMSU-A set (7 predictors). Per profile the Zeeman predictors; per
// Zeeman channel the optical depth and one K-matrix channel (optical depth, its adjoint
// and the predictor adjoint). Argument 0: SSMIS channel 19; 1: SSMIS channel 20 (the
// logarithmic form); 2: AMSU-A channel 14.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/Zeeman_Input_Define.hpp"

namespace {

namespace za = ODZeeman_AtmAbsorption;

// Sets the Zeeman set's internal layer count, the user profile's level count and the SSMIS Doppler
// grid size.
constexpr std::int32_t kInternal = 100;
constexpr std::int32_t kUserLevels = 54;
constexpr std::int32_t kGrid = 11;

// Gives geometric levels from 0.005 at k = 0 up to 1100 at k = kInternal.
double level_pressure(std::int32_t k) { return 0.005 * std::pow(1100.0 / 0.005, double(k) / kInternal); }

ODPS_Define::ODPS make_set(std::int32_t group)
{
    // Group 4 gets the SSMIS shape of 18 predictors over 4 channels. Any other group gets 7
    // predictors for a single channel.
    const std::int32_t nP = group == 4 ? 18 : 7;
    const std::int32_t channels = group == 4 ? 4 : 1;
    // Sets the coefficient count per channel. Group 4 has 1 + 11 + 11·18·100 = 19812; other groups
    // have 2·8·100 = 1600.
    const std::int32_t per = group == 4 ? 1 + kGrid + kGrid * nP * kInternal : 2 * (nP + 1) * kInternal;
    ODPS_Define::ODPS o;
    // The total of per × channels gives 79248 coefficients for group 4 and 1600 otherwise.
    ODPS_Define::allocate_odps(kInternal, 1, 1, channels, per * channels, o);
    o.n_Coeffs = per * channels;
    o.Group_Index = group;
    o.Sensor_Id = "bench_zeeman";
    o.Absorber_ID(1) = 1;
    for (std::int32_t k = 0; k <= kInternal; ++k) o.Ref_Level_Pressure(k) = level_pressure(k);
    for (std::int32_t k = 1; k <= kInternal; ++k) {
        const double lo = level_pressure(k - 1), hi = level_pressure(k);
        // Takes the log-mean of the two bounding levels as the layer pressure, as in the user
        // profile below.
        const double p = (hi - lo) / std::log(hi / lo);
        o.Ref_Pressure(k) = p;
        o.Ref_Temperature(k) = 200.0 + 88.0 * std::sqrt(p / 1100.0);
        o.Ref_Absorber(k, 1) = 0.003 + 10.0 * std::pow(p / 1100.0, 3);
        o.Min_Absorber(k, 1) = 0.0;
        // The absorber bounds are 0 and 1000 times the reference amount.
        o.Max_Absorber(k, 1) = 1000.0 * o.Ref_Absorber(k, 1);
    }
    for (std::int32_t j = 1; j <= channels; ++j) {
        // Channel j's block starts at 1 + (j-1)·per, so the blocks are contiguous and 1-based
        // within C.
        const std::int32_t p = 1 + (j - 1) * per;
        o.n_Predictors(1, j) = nP;
        o.Pos_Index(1, j) = p;
        std::int32_t q = p;
        if (group == 4) {
            // Each group-4 block opens with the grid size and then the 11 grid points -250, -200,
            // …, 250. The coefficients follow from q onward.
            o.C(q++) = static_cast<float>(kGrid);
            for (std::int32_t i = 0; i < kGrid; ++i) o.C(q++) = static_cast<float>(-250.0 + 50.0 * i);
        }
        // Only group-4 channel 2 gets the -0.2 offset. Every other coefficient stays small and
        // positive, between 0.5e-4 and 2.5e-4.
        const double base = group == 4 && j == 2 ? -0.2 : 0.0;
        for (; q < p + per; ++q) o.C(q) = static_cast<float>(base + 1e-4 * (1.5 + std::sin(0.37 * q + j)));
    }
    return o;
}

SRT_Atmosphere_Define::SRT_Atmosphere make_profile()
{
    SRT_Atmosphere_Define::SRT_Atmosphere a;
    const std::int32_t nU = kUserLevels - 1;
    SRT_Atmosphere_Define::srt_atmosphere_create(a, nU, 1, 0, 0);
    a.Absorber_ID(1) = 1;
    // The user profile has 53 layers on geometric levels from 0.01 to 1013, a range different from
    // the set's internal grid.
    for (std::int32_t k = 0; k <= nU; ++k) a.Level_Pressure(k) = 0.01 * std::pow(1013.0 / 0.01, double(k) / nU);
    for (std::int32_t k = 1; k <= nU; ++k) {
        const double lo = a.Level_Pressure(k - 1), hi = a.Level_Pressure(k);
        const double p = (hi - lo) / std::log(hi / lo);
        a.Pressure(k) = p;
        a.Temperature(k) = 205.0 + 85.0 * std::sqrt(p / 1013.0);
        a.Absorber(k, 1) = 0.004 + 12.0 * std::pow(p / 1013.0, 3);
    }
    return a;
}

struct Setup {
    ODPS_Define::ODPS tc;
    std::int32_t channel;
    SRT_Atmosphere_Define::SRT_Atmosphere atm = make_profile(), atm_ad;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    Zeeman_Input_Define::Zeeman_Input zin;
    ODPS_Predictor_Define::ODPS_PredictorSet p, p_ad;
    SRT_AtmScatter_Define::SRT_AtmScatter od, od_ad;
    // Argument 2 selects the group-5 set and channel 14. Any other value uses the group-4 set,
    // with channel 19 for 0 and channel 20 for anything else.
    explicit Setup(std::int64_t arg) : tc(make_set(arg == 2 ? 5 : 4)), channel(arg == 0 ? 19 : arg == 1 ? 20 : 14)
    {
        // Copying atm gives atm_ad the same shape before it is zeroed.
        atm_ad = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
        geo.user.Sensor_Zenith_Angle = 40.0;
        geo.user.Sensor_Scan_Angle = 35.0;
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);
        zin.Field_Strength = 0.5;
        zin.Cos_ThetaB = 0.4;
        zin.Cos_PhiB = 0.3;
        zin.Doppler_Shift = 30.0;
        const std::int32_t nU = atm.n_Layers;
        for (auto* r : {&p, &p_ad})
            ODPS_Predictor_Define::allocate_predictor(kInternal, 1, za::get_numofzpredictors(tc.Group_Index), *r,
                                                      std::nullopt, nU);
        // Only the forward predictor set p gets a PAFV.
        ODPS_Predictor_Define::allocate_pafv(kInternal, 1, nU, 0, p.PAFV);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(nU, 1, 1, od);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(nU, 1, 1, od_ad);
        // The predictors are computed once here, so the optical-depth benchmarks start from filled
        // predictors.
        za::zeeman_compute_predictors(zin, tc, atm, geo, p);
    }
};

void BM_ZeemanPredictors(benchmark::State& state)
{
    Setup s(state.range(0));
    for (auto _ : state) {
        const std::int32_t st = za::zeeman_compute_predictors(s.zin, s.tc, s.atm, s.geo, s.p);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.p.Predictor_Value.data());
    }
}
// Arguments 0 and 1 share the same group-4 set and differ only in channel, so the predictors are
// timed for 0 and 2 alone.
BENCHMARK(BM_ZeemanPredictors)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ZeemanOpticalDepth(benchmark::State& state)
{
    Setup s(state.range(0));
    for (auto _ : state) {
        za::zeeman_compute_atmabsorption(s.tc, s.channel, s.p, s.od);
        benchmark::DoNotOptimize(s.od.Optical_Depth.data());
    }
}
BENCHMARK(BM_ZeemanOpticalDepth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One channel of the K-matrix run: forward optical depth, its adjoint, predictor adjoint.
void BM_ZeemanKMatrixChannel(benchmark::State& state)
{
    Setup s(state.range(0));
    for (auto _ : state) {
        za::zeeman_compute_atmabsorption(s.tc, s.channel, s.p, s.od);
        // The seed is rewritten on every iteration before the optical-depth adjoint reads it.
        s.od_ad.Optical_Depth.fill(1.0);
        za::zeeman_compute_atmabsorption_ad(s.tc, s.channel, s.p, s.od_ad, s.p_ad);
        // Reads the forward predictors p and the adjoint p_ad just produced, and writes the result
        // into atm_ad.
        const std::int32_t st = za::zeeman_compute_predictors_ad(s.zin, s.tc, s.atm, s.geo, s.p, s.p_ad, s.atm_ad);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.atm_ad.Temperature.data());
    }
}
BENCHMARK(BM_ZeemanKMatrixChannel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
