// The forward and K-matrix drivers on SSU sensors (cell-pressure sets of both kinds)
// and on pressure-space microwave sensors with Zeeman sets, loaded by srt_init: the
// per-profile SSU and Zeeman inputs of the options reach the absorption, and the
// K-matrix Jacobians of every row match central differences of the forward model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "odas_test_support.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt_driver_checks.hpp"
#include "srt_test_support.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::SUCCESS;
using srt_driver::Case;
using srt_driver::SRT_Atmosphere;
using srt_driver::SRT_ChannelInfo;
namespace sd = ODSSU_Define;

constexpr double kG = 980.665;

// Cell pressures of the three sets: rising for channel 1, falling for channel 2.
constexpr double kCell[2][3] = {{50.0, 60.0, 80.0}, {90.0, 70.0, 40.0}};
// Reference times and the cell pressures of each channel at them.
constexpr double kTime[4] = {1.5, 100.0, 200.0, 400.0};
constexpr double kRefCell[2][4] = {{55.0, 58.0, 70.0, 75.0}, {85.0, 80.0, 60.0, 50.0}};

// Kappas (wet, dry, ozone) of absorber-space set s (1..3) and channel l (1..2).
double kappa(int which, int s, int l)
{
    const double base[3] = {0.04, 1.0e-4, 0.01};
    return base[which] * (1.0 + 0.6 * (s - 1)) * (l == 1 ? 1.0 : 0.5 + 0.3 * s);
}

// SSU sets of the sub-algorithm: absorber-space sets with the kappas above, or
// pressure-space sets whose path-secant and water-vapour scales grow with the set.
sd::ODSSU ssu_sets(const std::string& id, std::int32_t sub)
{
    sd::ODSSU o;
    o.subAlgorithm = sub;
    EXPECT_EQ(sd::allocate_odssu(3, 2, 3, 4, o), SUCCESS);
    for (int l = 1; l <= 2; ++l) {
        for (int i = 1; i <= 3; ++i) o.TC_CellPressure(i, l) = kCell[l - 1][i - 1];
        for (int t = 1; t <= 4; ++t) o.Ref_CellPressure(t, l) = kRefCell[l - 1][t - 1];
    }
    for (int t = 1; t <= 4; ++t) o.Ref_Time(t) = kTime[t - 1];
    for (int s = 1; s <= 3; ++s) {
        if (sub == sd::ODAS_SUBALGORITHM) {
            SrtCoeffGen::OdasRecipe r;
            r.Sensor_Id = id;
            r.WMO_Sensor_ID = 627;
            r.Channels = srt_driver::Coefficient_Files::channels(2);
            for (int l = 1; l <= 2; ++l) {
                r.Kappa_Wet.push_back(kappa(0, s, l));
                r.Kappa_Dry.push_back(kappa(1, s, l));
                r.Kappa_Ozone.push_back(kappa(2, s, l));
            }
            EXPECT_EQ(SrtCoeffGen::build_odas(r, o.ODAS_Sets(s)), SUCCESS);
        } else {
            SrtCoeffGen::OdpsRecipe r;
            r.Sensor_Id = id;
            r.WMO_Sensor_ID = 627;
            r.Channels = srt_driver::Coefficient_Files::channels(2);
            r.A = {0.02 * s, 0.03 + 0.01 * s};
            r.B = {0.3 + 0.2 * s, 0.1 * s};
            EXPECT_EQ(SrtCoeffGen::build_odps(r, o.ODPS_Sets(s)), SUCCESS);
        }
    }
    return o;
}

// Microwave wavenumbers (about 20 to 75 GHz) of n channels.
std::vector<double> microwave(std::int32_t n)
{
    std::vector<double> nu;
    for (std::int32_t l = 1; l <= n; ++l) nu.push_back(0.7 + 0.07 * l);
    return nu;
}

// Sensor positions of the list loaded.
enum Sensor : std::size_t { kSsuOdas = 0, kSsuOdps = 1, kAmsua = 2, kSsmis = 3 };

// Two SSU sensors (absorber- and pressure-space sets) and two pressure-space microwave
// sensors of the Zeeman WMO ids with their Zeeman sets (the SSMIS set's second channel
// holds logarithms), loaded with every shared table.
class SsuZeemanDrivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(files.ssu("ssu_a", {668.0, 669.5}, ssu_sets("ssu_a", sd::ODAS_SUBALGORITHM)), SUCCESS);
        ASSERT_EQ(files.ssu("ssu_p", {668.0, 669.5}, ssu_sets("ssu_p", sd::ODPS_SUBALGORITHM)), SUCCESS);
        const auto scales = [](std::int32_t n, double a0, double b0) {
            std::vector<double> a, b;
            for (std::int32_t l = 1; l <= n; ++l) {
                a.push_back(a0 + 0.002 * l);
                b.push_back(b0);
            }
            return std::pair{a, b};
        };
        const auto [a15, b15] = scales(15, 0.01, 0.2);
        const auto [a24, b24] = scales(24, 0.012, 0.3);
        files.odps("amsua", microwave(15), a15, b15, SpcCoeff_Define::MICROWAVE_SENSOR, 570);
        files.odps("ssmis", microwave(24), a24, b24, SpcCoeff_Define::MICROWAVE_SENSOR, 908);
        constexpr std::int32_t L = 8;
        ASSERT_EQ(files.zeeman("amsua", zeeman_test::amsua_set(L, 7,
                                                              [](std::int32_t b, std::int32_t k, std::int32_t l) {
                                                                  return 1e-3 * (1.0 + b + 0.2 * k + 0.1 * l);
                                                              })),
                  SUCCESS);
        zeeman_test::SsmisChannel ch;
        ch.nP = 18;
        ch.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) {
            return 1e-3 * (1.0 + 0.3 * i + 0.1 * k + 0.05 * l);
        };
        zeeman_test::SsmisChannel ch2 = ch;
        ch2.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return -0.05 - 0.002 * (i + k + l); };
        ASSERT_EQ(files.zeeman("ssmis", zeeman_test::ssmis_set(L, {ch, ch2, ch, ch})), SUCCESS);
        files.tables();
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"ssu_a", "ssu_p", "amsua", "ssmis"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
        ASSERT_EQ(Coeffs.TC.n_ODSSU, 2);
        ASSERT_EQ(Coeffs.TC.n_ODZeeman, 2);
        // Both SSU channels; AMSU-A 13 (regular) and 14 (Zeeman); SSMIS 18 (regular), 19
        // and 20 (Zeeman, the second in log form).
        rows = {ci[kSsuOdas], ci[kSsuOdps], srt_driver::select_channels(ci[kAmsua], {13, 14}),
                srt_driver::select_channels(ci[kSsmis], {18, 19, 20})};
    }
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    // One profile seen by the selections rows[first, first + count), with the caller's
    // emissivity 0.95, a Zeeman input that every Zeeman predictor feels and the default
    // SSU input.
    Case make_case(const SRT_Atmosphere& atm, std::size_t first, std::size_t count) const
    {
        Case c;
        c.Coeffs = &Coeffs;
        c.ChannelInfo = std::span<const SRT_ChannelInfo>(rows).subspan(first, count);
        c.Atm = atm;
        c.Sfc = srt_driver::water(290.0);
        c.Geo.Sensor_Zenith_Angle = 30.0;
        c.Geo.Sensor_Scan_Angle = 27.0;
        c.Opt = srt_driver::emissivity(c.n_Channels(), 0.95);
        c.Opt->Zeeman.Field_Strength = 0.5;
        c.Opt->Zeeman.Cos_ThetaB = 0.3;
        c.Opt->Zeeman.Cos_PhiB = 0.6;
        c.Opt->Zeeman.Doppler_Shift = 40.0;
        return c;
    }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo ci[4];
    std::vector<SRT_ChannelInfo> rows;
};

SRT_Atmosphere profile(std::int32_t n_Layers, double top, std::uint64_t seed = 0)
{
    return odas_test::make_profile({.n_Layers = n_Layers, .Top_Pressure = top, .Seed = seed});
}

// The options' SSU input decides the cell pressure, hence the two sets and their
// weights: the layer optical depths of an SSU channel run by the forward driver are
// the weighted closed forms of the absorber-space sets.
TEST_F(SsuZeemanDrivers, SsuInputOfTheOptionsSetsTheCellPressure)
{
    struct Input {
        const char* name;
        double time;
        double cell[2];  // given cell pressures of channels 1 and 2 (0: from the time)
        double want[2];  // the cell pressure each channel must get
    };
    const auto lin = [](int l, int i, double t) {
        const double a = kRefCell[l][i], b = kRefCell[l][i + 1];
        return a + (b - a) / (kTime[i + 1] - kTime[i]) * (t - kTime[i]);
    };
    const Input inputs[] = {
        {"time between the first two", 50.0, {0.0, 0.0}, {lin(0, 0, 50.0), lin(1, 0, 50.0)}},
        {"time between the last two", 300.0, {0.0, 0.0}, {72.5, 55.0}},
        {"time after the last", 900.0, {0.0, 0.0}, {75.0, 50.0}},
        {"given, below and above every set", 900.0, {45.0, 30.0}, {45.0, 30.0}},
        {"given, on a set", 0.0, {60.0, 70.0}, {60.0, 70.0}},
    };
    const SRT_Atmosphere atm = profile(30, 0.005, 5);
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        Case c = make_case(atm, kSsuOdas, 1);
        c.Opt->SSU.Mission_Time = in.time;
        if (in.cell[0] > 0.0) {
            c.Opt->SSU.Channel_Cell_Pressure(1) = in.cell[0];
            c.Opt->SSU.Channel_Cell_Pressure(2) = in.cell[1];
            c.Opt->SSU.Channel_Cell_Pressure(3) = 1.0;
        }
        const auto f = srt_driver::run_forward(c, atm.n_Layers);
        ASSERT_EQ(f.status, SUCCESS);
        for (int l = 1; l <= 2; ++l) {
            // The bracketing pair of sets (the end pair outside the table) and the weight
            // of the upper one.
            const double* p = kCell[l - 1];
            const double x = in.want[l - 1];
            const int i = (x - p[1]) * (p[2] - p[1]) > 0.0 ? 2 : 1;
            const double w = (x - p[i - 1]) / (p[i] - p[i - 1]);
            for (std::int32_t k = 1; k <= atm.n_Layers; ++k) {
                const double dp = atm.Level_Pressure(k) - atm.Level_Pressure(k - 1);
                const auto od = [&](int s) {
                    return kappa(0, s, l) * atm.Absorber(k, 1) * dp / kG + kappa(1, s, l) * dp +
                           kappa(2, s, l) * atm.Absorber(k, 2) * dp / kG;
                };
                const double want = w * od(i + 1) + (1.0 - w) * od(i);
                ASSERT_NEAR(f.RT(l, 1).Layer_Optical_Depth(k), want, 1e-12 * want) << "channel " << l << " layer " << k;
            }
        }
    }
}

// The options' Zeeman input reaches the Zeeman channels and only them: the field
// strength and its angle every Zeeman channel, the Doppler shift the SSMIS ones.
TEST_F(SsuZeemanDrivers, ZeemanInputOfTheOptionsMovesOnlyZeemanChannels)
{
    const Case c = make_case(profile(30, 0.005, 6), kAmsua, 2);  // AMSU-A 13, 14; SSMIS 18, 19, 20
    const auto base = srt_driver::forward_bt(c);
    ASSERT_EQ(base.size(), 5u);
    struct Change {
        const char* name;
        void (*apply)(Case&);
        bool moves[5];
    };
    const Change changes[] = {
        {"field strength", [](Case& x) { x.Opt->Zeeman.Field_Strength = 0.4; }, {false, true, false, true, true}},
        {"field angle", [](Case& x) { x.Opt->Zeeman.Cos_ThetaB = 0.7; }, {false, true, false, true, true}},
        {"Doppler shift", [](Case& x) { x.Opt->Zeeman.Doppler_Shift = -30.0; }, {false, false, false, true, true}},
    };
    for (const Change& change : changes) {
        Case other = c;
        change.apply(other);
        const auto bt = srt_driver::forward_bt(other);
        ASSERT_EQ(bt.size(), 5u);
        for (std::size_t r = 0; r < 5; ++r)
            if (change.moves[r]) {
                EXPECT_GT(std::fabs(bt[r] - base[r]), 1e-6) << change.name << " row " << r + 1;
            } else {
                EXPECT_EQ(bt[r], base[r]) << change.name << " row " << r + 1;
            }
    }
}

// Jacobians of every row against central differences of the forward model: layer
// temperatures, water vapour and ozone, and the surface temperature, for the SSU input
// given by the mission time and by cell pressures outside the sets (extrapolation), on
// a profile reaching the model top and on one the drivers extend (checked from the
// caller's layer 3 down, as the extension joins its layers to the caller's top two).
TEST_F(SsuZeemanDrivers, JacobiansMatchCentralDifferencesOfTheForwardModel)
{
    struct Setting {
        double time;
        double cell[2];  // 0: from the time
        double top;
        std::int32_t first_layer;
    };
    const Setting settings[] = {{250.0, {0.0, 0.0}, 0.005, 1},
                                {0.0, {45.0, 95.0}, 0.005, 1},
                                {60.0, {0.0, 0.0}, 50.0, 3},
                                {0.0, {100.0, 30.0}, 50.0, 3}};
    for (const Setting& s : settings) {
        Case c = make_case(profile(24, s.top, 7), 0, rows.size());
        c.Opt->SSU.Mission_Time = s.time;
        if (s.cell[0] > 0.0) {
            c.Opt->SSU.Channel_Cell_Pressure(1) = s.cell[0];
            c.Opt->SSU.Channel_Cell_Pressure(2) = s.cell[1];
            c.Opt->SSU.Channel_Cell_Pressure(3) = 1.0;
        }
        const std::int32_t n = c.n_Channels();
        ASSERT_EQ(n, 9);
        // Rows 1-4 SSU, 5-6 AMSU-A 13 and 14, 7-9 SSMIS 18 to 20.
        const bool zeeman[9] = {false, false, false, false, false, true, false, true, true};
        const auto k = srt_driver::run_k_matrix(c);
        ASSERT_EQ(k.status, SUCCESS);
        const auto f = srt_driver::run_forward(c);
        ASSERT_EQ(f.status, SUCCESS);
        const std::string where = "time " + std::to_string(s.time) + " cell " + std::to_string(s.cell[0]) + " top " +
                                  std::to_string(s.top);
        for (std::int32_t ln = 1; ln <= n; ++ln)
            EXPECT_EQ(k.RT(ln, 1).Brightness_Temperature, f.RT(ln, 1).Brightness_Temperature) << where << " row " << ln;

        for (const srt_driver::Layer_Kind& kind : srt_driver::layer_kinds()) {
            const auto g = srt_driver::layer_jacobian_gaps(c, k, kind, s.first_layer);
            ASSERT_EQ(g.gap.size(), static_cast<std::size_t>(n)) << where << " " << kind.name;
            EXPECT_GT(g.largest, 0.0) << where << " " << kind.name;
            for (std::int32_t ln = 1; ln <= n; ++ln)
                EXPECT_LT(g.gap[static_cast<std::size_t>(ln - 1)], 1e-4) << where << " " << kind.name << " row " << ln;
        }
        // Zeeman channels take their optical depths from the Zeeman model alone, which
        // reads no absorber amounts.
        for (std::int32_t ln = 1; ln <= n; ++ln) {
            if (!zeeman[ln - 1]) continue;
            for (std::int32_t l = 1; l <= c.Atm.n_Layers; ++l) {
                EXPECT_EQ(k.Atm_K(ln, 1).Absorber(l, 1), 0.0) << where << " row " << ln << " layer " << l;
                EXPECT_EQ(k.Atm_K(ln, 1).Absorber(l, 2), 0.0) << where << " row " << ln << " layer " << l;
            }
        }

        const srt_driver::Field sfc{"surface temperature", [](Case& x) -> double& { return x.Sfc.Water_Temperature; },
                                    [](const srt_driver::K_Result& r, std::int32_t ln) {
                                        return r.Sfc_K(ln, 1).Water_Temperature;
                                    }};
        const auto d = srt_driver::central_difference(c, sfc, 0.01);
        ASSERT_EQ(d.size(), static_cast<std::size_t>(n));
        for (std::int32_t ln = 1; ln <= n; ++ln)
            EXPECT_LT(srt_linear::relative_gap(sfc.jacobian(k, ln), d[static_cast<std::size_t>(ln - 1)]), 1e-4)
                << where << " surface temperature row " << ln;
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
