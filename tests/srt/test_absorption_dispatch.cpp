// The gas-absorption dispatch: predictor containers shaped for each sensor's model,
// the sensor looked up through the loaded container, and the whole chain from the
// profile through the predictors to the layer optical depths, forward against its
// tangent-linear and adjoint (dot product) and the adjoint against central
// differences for every profile value it covers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "odas_test_support.hpp"
#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "absorption_chain_support.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmAbsorption::SRT_Predictor;
using SRT_Atmosphere_Define::SRT_Atmosphere;
namespace aa = SRT_AtmAbsorption;

constexpr std::int32_t kLayers = 40;

// The sensors of the fixture, in list order.
constexpr std::int32_t kOdps = 1;     // generator set, pressure space
constexpr std::int32_t kOdasGen = 2;  // generator set, absorber space
constexpr std::int32_t kOdasRich = 3; // absorber space with predictor terms and orders up to 4
constexpr std::int32_t kOdpsRich = 4; // pressure space with every predictor in use and an OPTRAN term
constexpr std::int32_t kOdpsMw = 5;   // pressure space, microwave predictors, every predictor in use

SRT_Atmosphere test_profile(std::uint64_t seed)
{
    return odas_test::make_profile({.n_Layers = kLayers, .Top_Pressure = 0.005, .Absorber_IDs = {1, 3, 2}, .Seed = seed});
}

// The generator's pressure-space set with every predictor of every component in use
// and an OPTRAN term on component 2.
ODPS_Define::ODPS rich_odps_set()
{
    auto tc = odps_test::rich_set(true);
    tc.Sensor_Id = "rich_odps";
    return tc;
}

SRT_AtmScatter_Define::SRT_AtmScatter optics()
{
    SRT_AtmScatter_Define::SRT_AtmScatter a;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, a);
    return a;
}

// Writes the three coefficient files and loads them.
class AbsorptionDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = dir_.file("");
        SrtCoeffGen::OdpsRecipe p;
        p.Sensor_Id = "gen_odps";
        p.Channels = {1, 2};
        p.A = {0.02, 0.05};
        p.B = {0.4, 1.5};
        ASSERT_EQ(SrtCoeffGen::write_odps(p, path + "gen_odps.TauCoeff.bin"), SUCCESS);
        SrtCoeffGen::OdasRecipe o;
        o.Sensor_Id = "gen_odas";
        o.Channels = {1, 2};
        o.Kappa_Wet = {0.05, 0.3};
        o.Kappa_Dry = {2e-4, 5e-5};
        o.Kappa_Ozone = {0.02, 0.004};
        ASSERT_EQ(SrtCoeffGen::write_odas(o, path + "gen_odas.TauCoeff.bin"), SUCCESS);

        // A set whose terms reach every kind of predictor, scaled on a typical profile.
        const odas_test::ChannelShape shape;
        hesk::Array<std::int32_t, 1> max_order(3);
        hesk::Array<double, 2> alpha(3, 3);
        for (int j = 1; j <= 3; ++j) {
            max_order(j) = shape.max_order[j - 1];
            alpha(1, j) = 1.0;
            alpha(2, j) = 1.0e-3;
            alpha(3, j) = -1.0e-3;
        }
        auto typical = odas_test::make_set(kLayers, 4);
        ODAS_Predictor::ODAS_APV apv;
        ODAS_Predictor::compute_predictors(test_profile(0), odas_test::make_geometry(30.0), max_order, alpha, typical,
                                           apv);
        ODAS_Define::ODAS rich;
        odas_test::make_channel(shape, typical, 11, rich);
        rich.Sensor_Id = "rich_odas";
        ASSERT_EQ(ODAS_Binary_IO::write_odas_binary(path + "rich_odas.TauCoeff.bin", rich, {.Quiet = 1}), SUCCESS);

        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(path + "rich_odps.TauCoeff.bin", rich_odps_set(), {.Quiet = 1}),
                  SUCCESS);

        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(path + "mw_odps.TauCoeff.bin", odps_test::rich_microwave_set(),
                                                    {.Quiet = 1}),
                  SUCCESS);

        srt_test::StdoutCapture cap;
        const std::vector<std::string> ids{"gen_odps", "gen_odas", "rich_odas", "rich_odps", "mw_odps"};
        ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c_, ids, path, {.Quiet = 1}), SUCCESS) << cap.text();
        ASSERT_EQ(c_.TC.Algorithm_Index(kOdasRich), 2);
        ASSERT_EQ(c_.TC.Algorithm_Index(kOdpsRich), 2);
    }
    void TearDown() override { EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c_), SUCCESS); }

    srt_test::TempDir dir_;
    SRT_CoeffStore::SRT_Coefficients c_;
};

TEST_F(AbsorptionDispatch, ContainersShapedForTheSensorsModel)
{
    // Absorber space: 29 predictors, 3 absorbers, the set's largest Max_Order; SaveFWV
    // changes nothing.
    for (const auto& [s, orders] : {std::pair{kOdasGen, 1}, std::pair{kOdasRich, 4}}) {
        for (const bool save : {false, true}) {
            SRT_Predictor p;
            ASSERT_EQ(aa::srt_allocate_predictor(c_, s, kLayers, p, save ? std::optional<std::int32_t>(1) : std::nullopt),
                      SUCCESS);
            EXPECT_EQ(p.ODAS_Part.n_Allocates, 1);
            EXPECT_EQ(p.ODAS_Part.n_Layers, kLayers);
            EXPECT_EQ(p.ODAS_Part.n_Predictors, 29);
            EXPECT_EQ(p.ODAS_Part.n_Absorbers, 3);
            EXPECT_EQ(p.ODAS_Part.n_Orders, orders);
            EXPECT_FALSE(ODPS_Predictor_Define::associated_predictor(p.ODPS_Part, 1));
            EXPECT_EQ(p.ODPS_Part.PAFV.Active, 0);
            EXPECT_EQ(aa::srt_destroy_predictor(c_, s, p), SUCCESS);
            EXPECT_FALSE(ODAS_Predictor_Define::associated_predictor(p.ODAS_Part, 1));
        }
    }
    // Pressure space: the set's internal grid and group 2's counts; the saved forward
    // values only with SaveFWV (the K-matrix forward container).
    for (const bool save : {false, true}) {
        SRT_Predictor p;
        ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdps, kLayers, p, save ? std::optional<std::int32_t>(0) : std::nullopt),
                  SUCCESS);
        EXPECT_EQ(p.ODPS_Part.n_Layers, SrtCoeffGen::kOdpsLayers);
        EXPECT_EQ(p.ODPS_Part.n_Components, 5);
        EXPECT_EQ(p.ODPS_Part.Max_n_Predictors, 15);
        EXPECT_EQ(p.ODPS_Part.n_User_Layers, kLayers);
        EXPECT_EQ(p.ODPS_Part.OPTRAN_Active, 0);
        EXPECT_EQ(p.ODPS_Part.PAFV.Active, save ? 1 : 0);
        EXPECT_EQ(p.ODPS_Part.PAFV.n_Absorbers, save ? 3 : 0);
        EXPECT_EQ(p.ODAS_Part.n_Allocates, 0);
        EXPECT_EQ(aa::srt_destroy_predictor(c_, kOdps, p), SUCCESS);
        EXPECT_FALSE(ODPS_Predictor_Define::associated_predictor(p.ODPS_Part, 1));
        EXPECT_EQ(p.ODPS_Part.PAFV.Active, 0);
    }
    // A set with OPTRAN data: OPTRAN_Active before the allocation, so the OPTRAN arrays
    // exist, in the PAFV as well; the next sensor's set without OPTRAN clears it.
    SRT_Predictor p;
    ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdpsRich, kLayers, p, 1), SUCCESS);
    EXPECT_EQ(p.ODPS_Part.OPTRAN_Active, 1);
    EXPECT_TRUE(p.ODPS_Part.OPTRAN_Predictor_Value.allocated());
    EXPECT_NE(p.ODPS_Part.PAFV.OPTRAN_Saved, 0);
    EXPECT_EQ(aa::srt_destroy_predictor(c_, kOdpsRich, p), SUCCESS);
    ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdps, kLayers, p), SUCCESS);
    EXPECT_EQ(p.ODPS_Part.OPTRAN_Active, 0);
    EXPECT_FALSE(p.ODPS_Part.OPTRAN_Predictor_Value.allocated());
    EXPECT_EQ(aa::srt_destroy_predictor(c_, kOdps, p), SUCCESS);
}

TEST_F(AbsorptionDispatch, UnknownSensorsAndAlgorithmsAreRefused)
{
    srt_test::StdoutCapture cap;
    SRT_Predictor p;
    const std::int32_t beyond = c_.TC.n_Sensors + 1;
    EXPECT_EQ(aa::srt_allocate_predictor(c_, beyond, kLayers, p), FAILURE);
    EXPECT_EQ(aa::srt_allocate_predictor(c_, 0, kLayers, p), FAILURE);
    c_.TC.Algorithm_ID(kOdasGen) = 3;  // a model this dispatch does not serve
    EXPECT_EQ(aa::srt_allocate_predictor(c_, kOdasGen, kLayers, p), FAILURE);
    c_.TC.Algorithm_ID(kOdasGen) = 1;
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{" SRT_Allocate_Predictor(FAILURE) : Error allocating Predictor for the sensor index " +
                                            std::to_string(beyond),
                                        " SRT_Allocate_Predictor(FAILURE) : Error allocating Predictor for the sensor index 0",
                                        " SRT_Allocate_Predictor(FAILURE) : Error allocating Predictor for the sensor index 2"}));
    EXPECT_EQ(p.ODAS_Part.n_Allocates, 0);
    EXPECT_EQ(p.ODPS_Part.n_Allocates, 0);
}

// The mapping's failure reaches the caller of the predictor step, and an adjoint
// without saved forward values is refused.
TEST_F(AbsorptionDispatch, StatusesOfThePressureSpaceSteps)
{
    srt_test::StdoutCapture cap;
    const auto geo = odas_test::make_geometry(20.0);
    aa::SRT_GasModelInput gmi;
    aa::SRT_APV apv;
    aa::SRT_AAV aav;
    SRT_Predictor p, p_ad;
    ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdps, kLayers - 1, p), SUCCESS);
    EXPECT_EQ(aa::srt_compute_predictors(c_, kOdps, test_profile(0), geo, gmi, p, apv), FAILURE);
    EXPECT_NE(cap.text(), "");

    ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdps, kLayers, p), SUCCESS);
    ASSERT_EQ(aa::srt_allocate_predictor(c_, kOdps, kLayers, p_ad), SUCCESS);
    const auto atm = test_profile(0);
    ASSERT_EQ(aa::srt_compute_predictors(c_, kOdps, atm, geo, gmi, p, apv), SUCCESS);
    auto sc = optics();
    aa::srt_compute_atmabsorption(c_, kOdps, 1, gmi, p, sc, aav);
    EXPECT_GT(sc.Optical_Depth(kLayers), 0.0);
    cap.clear();
    EXPECT_EQ(aa::srt_compute_atmabsorption_ad(c_, kOdps, 1, p, sc, p_ad, aav), FAILURE);
    EXPECT_NE(cap.text(), "");
    EXPECT_EQ(aa::srt_destroy_predictor(c_, kOdps, p), SUCCESS);
    EXPECT_EQ(aa::srt_destroy_predictor(c_, kOdps, p_ad), SUCCESS);
}

using absorption_chain::Chain;

SRT_Atmosphere zero_copy(const SRT_Atmosphere& atm)
{
    SRT_Atmosphere z = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(z);
    return z;
}

// The profile values the adjoint covers: temperatures and absorber amounts, and for the
// absorber-space model the layer pressures and the level pressures below the top.
srt_linear::Fields covered(SRT_Atmosphere& a, bool pressures)
{
    srt_linear::Fields f;
    if (pressures) f.add(a.Level_Pressure(1), static_cast<std::size_t>(a.n_Layers)).add(a.Pressure);
    return f.add(a.Temperature).add(a.Absorber);
}

struct LinearCase {
    std::int32_t Sensor;
    std::int32_t Channel;
    std::uint64_t Seed;
    bool Every_Part;  // every covered array reaches the optical depth
};

class DispatchLinear : public AbsorptionDispatch, public ::testing::WithParamInterface<LinearCase> {};

TEST_P(DispatchLinear, DotProductAndCentralDifferences)
{
    const LinearCase k = GetParam();
    const bool pressures = k.Sensor != kOdps && k.Sensor != kOdpsRich && k.Sensor != kOdpsMw;
    Chain chain(c_, k.Sensor, k.Channel, kLayers);
    SRT_Atmosphere atm = test_profile(k.Seed);
    std::mt19937_64 rng(k.Seed * 977 + 5);

    // <TL(dx), y_ad> = <dx, AD(y_ad)>.
    const auto od = chain.forward(atm);
    SRT_Atmosphere atm_tl = zero_copy(atm);
    covered(atm_tl, pressures).randomize_relative(rng, covered(atm, pressures).values());
    const auto dx = covered(atm_tl, pressures).values();
    const auto y = chain.tangent(atm, atm_tl);
    std::vector<double> y_ad(y.size());
    for (double& v : y_ad) v = std::uniform_real_distribution<double>(0.5, 1.5)(rng);
    SRT_Atmosphere atm_ad = zero_copy(atm);
    chain.adjoint(atm, y_ad, atm_ad);
    const auto x_ad = covered(atm_ad, pressures).values();
    const double lhs = srt_linear::dot(y, y_ad), rhs = srt_linear::dot(dx, x_ad);
    EXPECT_NE(lhs, 0.0);
    EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-11) << lhs << " vs " << rhs;

    // The gradient of J = <OD, y_ad> by the adjoint against a central difference in
    // every covered value, each array judged on its own scale.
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
    // The rich sets reach every covered array, so none of the comparisons is 0 = 0.
    std::size_t at = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        double m = 0.0;
        for (std::size_t i = at; i < at + parts[p]; ++i) m = std::max(m, std::fabs(x_ad[i]));
        at += parts[p];
        if (k.Every_Part) {
            EXPECT_GT(m, 0.0) << "part " << p;
        }
    }
    // The forward chain is repeatable: the same profile gives the same optical depths.
    EXPECT_EQ(chain.forward(atm), od);
}

INSTANTIATE_TEST_SUITE_P(Sensors, DispatchLinear,
                         ::testing::Values(LinearCase{kOdps, 2, 1, false}, LinearCase{kOdpsRich, 1, 2, true},
                                           LinearCase{kOdpsRich, 2, 3, true}, LinearCase{kOdpsMw, 1, 7, true},
                                           LinearCase{kOdpsMw, 2, 8, true}, LinearCase{kOdasGen, 2, 4, false},
                                           LinearCase{kOdasRich, 1, 5, true}));

// The dispatch finds each sensor's set at its store position: its optical depths are
// those of the model called directly with that set.
TEST_F(AbsorptionDispatch, EachSensorUsesItsOwnSet)
{
    const auto atm = test_profile(6);
    const auto geo = odas_test::make_geometry(35.0);
    for (const std::int32_t s : {kOdasGen, kOdasRich}) {
        Chain chain(c_, s, 1, kLayers);
        const auto od = chain.forward(atm);
        auto direct = odas_test::make_set(kLayers, chain.fwd.ODAS_Part.n_Orders);
        ODAS_Predictor::ODAS_APV apv;
        const auto& set = c_.odas.TC(c_.TC.Algorithm_Index(s));
        ODAS_Predictor::compute_predictors(atm, geo, set.Max_Order, set.Alpha, direct, apv);
        auto sc = optics();
        ODAS_AtmAbsorption::ODAS_AAV aav;
        ODAS_AtmAbsorption::compute_atmabsorption(set, 1, direct, sc, aav);
        EXPECT_EQ(od, srt_linear::Fields().add(sc.Optical_Depth).values()) << s;
    }
    Chain a(c_, kOdasGen, 1, kLayers), b(c_, kOdasRich, 1, kLayers);
    EXPECT_NE(a.forward(atm), b.forward(atm));
}

}  // namespace

}  // namespace HESK_TEST_FILE
