// SSU absorption with variable cell pressure, loaded and run through the gas-absorption
// container and dispatch: the cell pressure from the mission time (before, between and
// after the reference times, with the warning), the bracketing sets and weights
// (extrapolation included, rising and falling tables), optical depths equal to the
// weighted closed forms of the absorber-space sets and to the weighted depths of the
// pressure-space sets, and the K-matrix chain of an SSU channel (tangent-linear against
// adjoint, adjoint against central differences) for both kinds of sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "absorption_chain_support.hpp"
#include "coeff_file_support.hpp"
#include "odas_test_support.hpp"
#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/ODSSU_Binary_IO.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::SUCCESS;
using SRT_AtmAbsorption::SRT_Predictor;
using SRT_Atmosphere_Define::SRT_Atmosphere;
namespace aa = SRT_AtmAbsorption;
namespace su = ODSSU_AtmAbsorption;
namespace sd = ODSSU_Define;

constexpr std::int32_t kLayers = 40;
constexpr double kG = 980.665;

// Sensors of the list, and their positions in the SSU store.
constexpr std::int32_t kPlain = 1;    // an absorber-space sensor before them
constexpr std::int32_t kSsuOdas = 2;  // SSU on absorber-space sets, store position 1
constexpr std::int32_t kSsuOdps = 3;  // SSU on pressure-space sets with OPTRAN, store position 2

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

// The generator's closed form of absorber-space set s for channel l and layer k.
double closed_form(const SRT_Atmosphere& atm, int s, int l, std::int32_t k)
{
    const double dp = atm.Level_Pressure(k) - atm.Level_Pressure(k - 1);
    return kappa(0, s, l) * atm.Absorber(k, 1) * dp / kG + kappa(1, s, l) * dp +
           kappa(2, s, l) * atm.Absorber(k, 2) * dp / kG;
}

// Pressure-space set s: the rich set with every coefficient and the OPTRAN term scaled
// differently per set, so the sets' saved forward values differ.
ODPS_Define::ODPS odps_set(int s)
{
    auto o = odps_test::rich_set(true);
    o.Sensor_Id = "ssu_odps";
    for (float& c : o.C) c *= static_cast<float>(1.0 + 0.4 * (s - 1));
    for (double& c : o.OC) c *= 1.0 - 0.5 * (s - 1);
    return o;
}

sd::ODSSU make_ssu(std::int32_t sub)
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
            r.Sensor_Id = "ssu_odas";
            r.WMO_Sensor_ID = 627;
            r.Channels = {1, 2};
            for (int l = 1; l <= 2; ++l) {
                r.Kappa_Wet.push_back(kappa(0, s, l));
                r.Kappa_Dry.push_back(kappa(1, s, l));
                r.Kappa_Ozone.push_back(kappa(2, s, l));
            }
            EXPECT_EQ(SrtCoeffGen::build_odas(r, o.ODAS_Sets(s)), SUCCESS);
        } else {
            o.ODPS_Sets(s) = odps_set(s);
        }
    }
    return o;
}

SRT_Atmosphere test_profile(std::uint64_t seed)
{
    return odas_test::make_profile({.n_Layers = kLayers, .Top_Pressure = 0.005, .Absorber_IDs = {1, 3, 2}, .Seed = seed});
}

SRT_AtmScatter_Define::SRT_AtmScatter optics()
{
    SRT_AtmScatter_Define::SRT_AtmScatter a;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, a);
    return a;
}

aa::SRT_GasModelInput cell_pressures(double p1, double p2, double p3 = 1.0)
{
    aa::SRT_GasModelInput g;
    g.SSU.Channel_Cell_Pressure(1) = p1;
    g.SSU.Channel_Cell_Pressure(2) = p2;
    g.SSU.Channel_Cell_Pressure(3) = p3;
    return g;
}

aa::SRT_GasModelInput mission_time(double t)
{
    aa::SRT_GasModelInput g;
    g.SSU.Mission_Time = t;
    return g;
}

// Writes the three coefficient files and loads them through the container.
class SsuAbsorption : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = dir_.file("");
        SrtCoeffGen::OdasRecipe p;
        p.Sensor_Id = "plain";
        p.Channels = {1};
        p.Kappa_Wet = {0.1};
        p.Kappa_Dry = {1e-4};
        p.Kappa_Ozone = {0.01};
        ASSERT_EQ(SrtCoeffGen::write_odas(p, path + "plain.TauCoeff.bin"), SUCCESS);
        ASSERT_EQ(ODSSU_Binary_IO::write_odssu_binary(path + "ssu_odas.TauCoeff.bin", make_ssu(1), {.Quiet = 1}),
                  SUCCESS);
        ASSERT_EQ(ODSSU_Binary_IO::write_odssu_binary(path + "ssu_odps.TauCoeff.bin", make_ssu(2), {.Quiet = 1}),
                  SUCCESS);
        srt_test::StdoutCapture cap;
        const std::vector<std::string> ids{"plain", "ssu_odas", "ssu_odps"};
        ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c_, ids, path, {.Quiet = 1}), SUCCESS) << cap.text();
    }
    void TearDown() override { EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c_), SUCCESS); }

    srt_test::TempDir dir_;
    SRT_CoeffStore::SRT_Coefficients c_;
};

// Files of algorithm 3 load into the SSU store, in list order, and the container names
// their sensors from set 1; the release empties everything.
TEST_F(SsuAbsorption, LoadedThroughTheContainer)
{
    const auto& TC = c_.TC;
    EXPECT_EQ(TC.n_ODAS, 1);
    EXPECT_EQ(TC.n_ODSSU, 2);
    EXPECT_EQ(TC.Algorithm_ID(kSsuOdas), 3);
    EXPECT_EQ(TC.Algorithm_Index(kSsuOdas), 1);
    EXPECT_EQ(TC.Algorithm_Index(kSsuOdps), 2);
    EXPECT_EQ(TC.Sensor_Id(kSsuOdas), "ssu_odas");
    EXPECT_EQ(TC.WMO_Sensor_ID(kSsuOdas), 627);
    EXPECT_EQ(TC.Sensor_Id(kSsuOdps), "ssu_odps");
    EXPECT_EQ(TC.ODSSU_Store, &c_.odssu);
    ASSERT_EQ(c_.odssu.TC.size(), 2);
    EXPECT_EQ(c_.odssu.TC(2).subAlgorithm, 2);

    SRT_CoeffStore::SRT_Coefficients other;
    srt_test::StdoutCapture cap;
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(other, std::vector<std::string>{"ssu_odps"}, dir_.file(""), {.Quiet = 1}),
              SUCCESS);
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(other), SUCCESS);
    EXPECT_FALSE(other.odssu.TC.allocated());
    EXPECT_EQ(other.TC.n_ODSSU, 0);
    EXPECT_EQ(other.TC.ODSSU_Store, nullptr);
    EXPECT_EQ(cap.text(), "");

    // An SSU file that cannot be read stops the load after the store's own lines; the
    // release then finds nothing left of it.
    auto recs = coeff_test::split_records(dir_.file("ssu_odas.TauCoeff.bin"));
    recs.pop_back();
    coeff_test::join_records(dir_.file("cut.TauCoeff.bin"), recs);
    EXPECT_NE(SRT_TauCoeff::srt_load_taucoeff(other, std::vector<std::string>{"plain", "cut"}, dir_.file(""),
                                              {.Quiet = 1}),
              SUCCESS);
    const auto lines = cap.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              " SRT_Load_TauCoeff(FAILURE) : Error reading TauCoeff file #1, " + dir_.file("cut.TauCoeff.bin"));
    EXPECT_EQ(lines.back(), " SRT_Load_TauCoeff(FAILURE) : Error loading ODSSU TauCoeff data");
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(other), SUCCESS);
    EXPECT_FALSE(other.odssu.TC.allocated());
}

// The cell pressure of a channel from the mission time: the first reference value up
// to the first time (with a warning before it), linear in time between two reference
// times, the last value from the last time on.
TEST_F(SsuAbsorption, CellPressureFromMissionTime)
{
    struct Case {
        double time;
        double want[2];
        bool warns;
    };
    auto lin = [](int l, int i, double t) {
        const double a = kRefCell[l][i], b = kRefCell[l][i + 1];
        return a + (b - a) / (kTime[i + 1] - kTime[i]) * (t - kTime[i]);
    };
    const Case cases[] = {
        {-50.0, {55.0, 85.0}, true},
        {1.5, {55.0, 85.0}, false},
        {50.0, {lin(0, 0, 50.0), lin(1, 0, 50.0)}, false},
        {100.0, {lin(0, 0, 100.0), lin(1, 0, 100.0)}, false},
        {300.0, {72.5, 55.0}, false},
        {400.0, {75.0, 50.0}, false},
        {1.0e6, {75.0, 50.0}, false},
        {std::numeric_limits<double>::quiet_NaN(), {55.0, 85.0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.time);
        for (int l = 1; l <= 2; ++l) {
            srt_test::StdoutCapture cap;
            su::ODSSU_AAV aav;
            su::odssu_compute_aav(c_, mission_time(k.time).SSU, 1, l, aav);
            EXPECT_DOUBLE_EQ(aav.Cell_Pressure, k.want[l - 1]);
            EXPECT_EQ(cap.text(), k.warns ? " ODSSU_Compute_AAV(WARNING) : Invalid time. Reset to     1.50\n" : "");
            double p = 0.0;
            su::get_co2_cell_p(c_, 1, l, k.time, p);
            if (!k.warns) {
                EXPECT_DOUBLE_EQ(p, k.want[l - 1]);
            }
        }
    }
    // Cell pressures given but not all above zero are ignored: the time decides.
    su::ODSSU_AAV aav;
    auto g = cell_pressures(65.0, 0.0, 70.0);
    g.SSU.Mission_Time = 400.0;
    su::odssu_compute_aav(c_, g.SSU, 1, 1, aav);
    EXPECT_EQ(aav.Cell_Pressure, 75.0);
}

// The two sets around the cell pressure and the weight of the upper one: an entry of a
// rising table gives that set exactly, a pressure outside either end extrapolates from
// the two end sets; the falling table of channel 2 likewise.
TEST_F(SsuAbsorption, BracketingSetsAndWeights)
{
    struct Case {
        std::int32_t channel;
        double p;
        std::int32_t low;
        double w;
    };
    const Case cases[] = {{1, 45.0, 1, -0.5}, {1, 50.0, 1, 0.0}, {1, 60.0, 1, 1.0},  {1, 70.0, 2, 0.5},
                          {1, 80.0, 2, 1.0},  {1, 100.0, 2, 2.0}, {2, 95.0, 1, -0.25}, {2, 70.0, 2, 0.0},
                          {2, 55.0, 2, 0.5},  {2, 30.0, 2, 4.0 / 3.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.channel) + " " + std::to_string(k.p));
        su::ODSSU_AAV aav;
        // The channel's own entry is used; channel numbers above 3 would take the third.
        const auto g = k.channel == 1 ? cell_pressures(k.p, 1.0) : cell_pressures(1.0, k.p);
        su::odssu_compute_aav(c_, g.SSU, 1, k.channel, aav);
        EXPECT_EQ(aav.Cell_Pressure, k.p);
        EXPECT_EQ(aav.Index_Low, k.low);
        EXPECT_DOUBLE_EQ(aav.Set_Weight(1), k.w);
        EXPECT_DOUBLE_EQ(aav.Set_Weight(2), 1.0 - k.w);
    }
}

// The dispatch's optical depths of an SSU channel: for absorber-space sets the weighted
// closed forms of the two sets; for pressure-space sets the weighted depths of the two
// sets computed by the pressure-space model on its own.
TEST_F(SsuAbsorption, OpticalDepthsAreTheWeightedSets)
{
    const auto atm = test_profile(3);
    const auto geo = odas_test::make_geometry(40.0);
    struct Case {
        std::int32_t channel;
        double p;
    };
    const Case cases[] = {{1, 45.0}, {1, 60.0}, {1, 73.0}, {1, 100.0}, {2, 95.0}, {2, 55.0}, {2, 30.0}};
    for (const std::int32_t sensor : {kSsuOdas, kSsuOdps}) {
        SRT_Predictor P;
        ASSERT_EQ(aa::srt_allocate_predictor(c_, sensor, kLayers, P), SUCCESS);
        aa::SRT_APV apv;
        aa::SRT_AAV aav;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(sensor) + " " + std::to_string(k.channel) + " " + std::to_string(k.p));
            const auto g = k.channel == 1 ? cell_pressures(k.p, 1.0) : cell_pressures(1.0, k.p);
            ASSERT_EQ(aa::srt_compute_predictors(c_, sensor, atm, geo, g, P, apv), SUCCESS);
            auto sc = optics();
            aa::srt_compute_atmabsorption(c_, sensor, k.channel, g, P, sc, aav);
            const int i = aav.SSU.Index_Low;
            const double w = aav.SSU.Set_Weight(1);
            if (sensor == kSsuOdas) {
                // The sensor's order-10 predictors from set 1 leave the constant sets exact.
                EXPECT_EQ(P.ODAS_Part.n_Orders, 10);
                for (std::int32_t z = 1; z <= kLayers; ++z) {
                    const double want = w * closed_form(atm, i + 1, k.channel, z) +
                                        (1.0 - w) * closed_form(atm, i, k.channel, z);
                    ASSERT_NEAR(sc.Optical_Depth(z), want, 1e-12 * std::fabs(want) + 1e-300) << "layer " << z;
                }
            } else {
                ODPS_Predictor_Define::ODPS_PredictorSet direct;
                odps_test::allocate_for(odps_set(1), kLayers, direct, false);
                std::vector<double> od[2];
                for (int s = 0; s < 2; ++s) {
                    const auto set = odps_set(i + s);
                    ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors(set, atm, geo, direct), SUCCESS);
                    auto one = optics();
                    ODPS_AtmAbsorption::odps_compute_atmabsorption(set, k.channel, direct, one);
                    od[s] = srt_linear::Fields().add(one.Optical_Depth).values();
                }
                for (std::int32_t z = 1; z <= kLayers; ++z) {
                    const auto u = static_cast<std::size_t>(z - 1);
                    const double want = w * od[1][u] + (1.0 - w) * od[0][u];
                    ASSERT_NEAR(sc.Optical_Depth(z), want, 1e-12 * std::fabs(want) + 1e-15) << "layer " << z;
                }
                EXPECT_NE(od[0], od[1]);
            }
        }
        EXPECT_EQ(aa::srt_destroy_predictor(c_, sensor, P), SUCCESS);
    }
}

using absorption_chain::Chain;

// Temperatures and absorber amounts, and for absorber-space sets also the pressures.
srt_linear::Fields covered(SRT_Atmosphere& a, bool pressures)
{
    srt_linear::Fields f;
    if (pressures) f.add(a.Level_Pressure(1), static_cast<std::size_t>(a.n_Layers)).add(a.Pressure);
    return f.add(a.Temperature).add(a.Absorber);
}

struct LinearCase {
    std::int32_t Sensor;
    std::int32_t Channel;
    double Cell_Pressure;  // of the channel; a weight outside [0, 1] extrapolates
    std::uint64_t Seed;
};

class SsuLinear : public SsuAbsorption, public ::testing::WithParamInterface<LinearCase> {};

TEST_P(SsuLinear, DotProductAndCentralDifferences)
{
    const LinearCase k = GetParam();
    const bool pressures = k.Sensor == kSsuOdas;
    const auto g = k.Channel == 1 ? cell_pressures(k.Cell_Pressure, 1.0) : cell_pressures(1.0, k.Cell_Pressure);
    Chain chain(c_, k.Sensor, k.Channel, kLayers, g);
    SRT_Atmosphere atm = test_profile(k.Seed);
    std::mt19937_64 rng(k.Seed * 31 + 7);

    const auto od = chain.forward(atm);
    SRT_Atmosphere atm_tl = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_tl);
    covered(atm_tl, pressures).randomize_relative(rng, covered(atm, pressures).values());
    const auto dx = covered(atm_tl, pressures).values();
    const auto y = chain.tangent(atm, atm_tl);
    std::vector<double> y_ad(y.size());
    for (double& v : y_ad) v = std::uniform_real_distribution<double>(0.5, 1.5)(rng);
    SRT_Atmosphere atm_ad = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
    chain.adjoint(atm, y_ad, atm_ad);
    const auto x_ad = covered(atm_ad, pressures).values();
    const double lhs = srt_linear::dot(y, y_ad), rhs = srt_linear::dot(dx, x_ad);
    EXPECT_NE(lhs, 0.0);
    EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-11) << lhs << " vs " << rhs;

    // The gradient of J = <OD, y_ad> from the adjoint against central differences in
    // every covered value, each array on its own scale.
    const auto x0 = covered(atm, pressures).values();
    const auto parts = covered(atm, pressures).part_sizes();
    std::vector<double> cd(x0.size());
    for (std::size_t i = 0; i < x0.size(); ++i) {
        const double h = 1e-4 * std::max(std::fabs(x0[i]), 1e-3);
        auto J = [&](double step) {
            auto x = x0;
            x[i] += step;
            covered(atm, pressures).set(x);
            return srt_linear::dot(chain.forward(atm), y_ad);
        };
        cd[i] = (J(h) - J(-h)) / (2.0 * h);
    }
    covered(atm, pressures).set(x0);
    EXPECT_LT(srt_linear::worst_part_gap(parts, x_ad, cd), 1e-5);
    EXPECT_EQ(chain.forward(atm), od);
}

INSTANTIATE_TEST_SUITE_P(Channels, SsuLinear,
                         ::testing::Values(LinearCase{kSsuOdas, 1, 73.0, 1}, LinearCase{kSsuOdas, 2, 30.0, 2},
                                           LinearCase{kSsuOdps, 1, 55.0, 3}, LinearCase{kSsuOdps, 2, 95.0, 4},
                                           LinearCase{kSsuOdps, 1, 100.0, 5}));

}  // namespace

}  // namespace HESK_TEST_FILE
