// Optical depth of the absorber-space model and its coefficient store: the closed form
// of the generator's coefficient set at any zenith angle, the clipped exponential and
// what its linear forms pass, absorbers without terms, the reset of the whole optical
// depth, and loading and releasing the store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "odas_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_TauCoeff.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Parameters.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace op = ODAS_Predictor;
namespace oa = ODAS_AtmAbsorption;
namespace asd = SRT_AtmScatter_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr double kG = 980.665;

SrtCoeffGen::OdasRecipe closed_form_recipe()
{
    SrtCoeffGen::OdasRecipe r;
    r.Sensor_Id = "closed_form";
    r.Channels = {1, 2};
    r.Kappa_Wet = {0.08, 0.5};
    r.Kappa_Dry = {2e-5, 3e-4};
    r.Kappa_Ozone = {0.02, 0.7};
    return r;
}

// Layer optical depth kappa_wet w dp/g + kappa_dry dp + kappa_o3 o dp/g whatever the
// zenith angle, on profiles whose top lies at or above 0.005 hPa; a top below it gives
// layer 1 the dry amount P(1) - 0.005 hPa. Ozone is listed first and a third gas sits
// between: the amounts are found by id.
TEST(OdasAbsorption, ClosedFormAtAnyZenithAngle)
{
    const auto recipe = closed_form_recipe();
    ODAS_Define::ODAS O;
    ASSERT_EQ(SrtCoeffGen::build_odas(recipe, O), SUCCESS);
    for (const double top : {0.005, 0.001, 0.02}) {
        const std::int32_t K = 50;
        const auto atm =
            odas_test::make_profile({.n_Layers = K, .Top_Pressure = top, .Absorber_IDs = {3, 2, 1}, .Seed = 11});
        for (const double zenith : {0.0, 30.0, 60.0, 63.6122, 70.0, 85.0}) {
            SCOPED_TRACE("top " + std::to_string(top) + " zenith " + std::to_string(zenith));
            auto P = odas_test::make_set(K, 1);
            op::ODAS_APV apv;
            op::compute_predictors(atm, odas_test::make_geometry(zenith), O.Max_Order, O.Alpha, P, apv);
            asd::SRT_AtmScatter sc;
            ASSERT_EQ(asd::srt_allocate_atmscatter(K, 4, 1, sc), SUCCESS);
            oa::ODAS_AAV aav;
            for (std::int32_t l = 1; l <= 2; ++l) {
                oa::compute_atmabsorption(O, l, P, sc, aav);
                const auto u = static_cast<std::size_t>(l - 1);
                for (std::int32_t k = 1; k <= K; ++k) {
                    const double dp = atm.Level_Pressure(k) - atm.Level_Pressure(k - 1);
                    const double dry = k == 1 && top > 0.005 ? atm.Level_Pressure(1) - 0.005 : dp;
                    const double want = recipe.Kappa_Wet[u] * atm.Absorber(k, 3) * dp / kG + recipe.Kappa_Dry[u] * dry +
                                        recipe.Kappa_Ozone[u] * atm.Absorber(k, 1) * dp / kG;
                    ASSERT_NEAR(sc.Optical_Depth(k), want, 1e-12 * want) << "layer " << k << " channel " << l;
                }
            }
        }
    }
}

// A hand-made predictor set of 3 layers with secant 2 and a one-channel coefficient set
// whose water-vapour log absorption is L exactly (term 0 = L + 1 x c with c = 0); dry gas
// and ozone have no terms.
struct ClipCase {
    ODAS_Define::ODAS O;
    ODAS_Predictor_Define::ODAS_PredictorSet P = odas_test::make_set(3, 1);
    explicit ClipCase(double L)
    {
        ODAS_Define::allocate_odas(29, 3, 1, 3, 2, O);
        O.Order(1, 1) = 1;
        O.Pre_Index(0, 1, 1) = 0;
        O.Pos_Index(1, 1) = 1;
        O.C(1) = L;
        O.C(2) = 1.0;
        for (int j = 2; j <= 3; ++j) {
            O.Order(j, 1) = 0;
            O.Pre_Index(0, j, 1) = -1;
            O.Pos_Index(j, 1) = 1;
        }
        P.Secant_Sensor_Zenith = 2.0;
        for (int k = 1; k <= 3; ++k)
            for (int j = 1; j <= 3; ++j) P.Layer_Absorber(k, j) = static_cast<double>(k);
    }
};

// Above 20: 4.8e8; at 20: exp(20) (larger); between: exp; at -20: exp(-20); below: 0.
// The log perturbation passes at exactly +-20 and not beyond; the layer amount always
// passes with the coefficient.
TEST(OdasAbsorption, ClippedExponentialAndWhatItPasses)
{
    struct Row {
        double L, coefficient;
        bool passes;
    };
    const Row rows[] = {{20.5, 4.8e8, false},          {20.0, std::exp(20.0), true}, {3.0, std::exp(3.0), true},
                        {-20.0, std::exp(-20.0), true}, {-20.5, 0.0, false},          {1.0e300, 4.8e8, false}};
    EXPECT_GT(std::exp(20.0), 4.8e8);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.L);
        ClipCase c(r.L);
        asd::SRT_AtmScatter sc;
        ASSERT_EQ(asd::srt_allocate_atmscatter(3, 4, 1, sc), SUCCESS);
        oa::ODAS_AAV aav;
        oa::compute_atmabsorption(c.O, 1, c.P, sc, aav);
        for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(sc.Optical_Depth(k), r.coefficient * k / 2.0);

        // Tangent-linear: a unit coordinate perturbation moves the log absorption by 1.
        auto P_TL = odas_test::make_set(3, 1);
        for (int k = 1; k <= 3; ++k) P_TL.Index_Power(k, 1, 1) = 1.0;
        asd::SRT_AtmScatter sc_TL;
        ASSERT_EQ(asd::srt_allocate_atmscatter(3, 4, 1, sc_TL), SUCCESS);
        oa::compute_atmabsorption_tl(c.O, 1, c.P, P_TL, sc_TL, aav);
        for (int k = 1; k <= 3; ++k)
            EXPECT_DOUBLE_EQ(sc_TL.Optical_Depth(k), r.passes ? r.coefficient * k / 2.0 : 0.0);

        // Adjoint of a unit optical depth.
        auto P_AD = odas_test::make_set(3, 1);
        asd::SRT_AtmScatter sc_AD;
        ASSERT_EQ(asd::srt_allocate_atmscatter(3, 4, 1, sc_AD), SUCCESS);
        sc_AD.Optical_Depth.fill(1.0);
        oa::compute_atmabsorption_ad(c.O, 1, c.P, sc_AD, P_AD, aav);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_DOUBLE_EQ(P_AD.Layer_Absorber(k, 1), r.coefficient / 2.0);
            EXPECT_DOUBLE_EQ(P_AD.Index_Power(k, 1, 1), r.passes ? r.coefficient * k / 2.0 : 0.0);
            EXPECT_EQ(sc_AD.Optical_Depth(k), 0.0);
        }
    }
}

// np = 0: the coefficient is exp of the term-0 polynomial alone, whatever the
// predictors; np < 0: the absorber plays no part, in the forward or the adjoint.
// Optical_Depth is reset and scaled over its whole extent, beyond the profile's layers too.
TEST(OdasAbsorption, AbsorbersWithoutTermsAndWholeExtent)
{
    const std::int32_t K = 4;
    ODAS_Define::ODAS O;
    ASSERT_EQ(ODAS_Define::allocate_odas(29, 3, 1, 3, 7, O), SUCCESS);
    // wet: np 0, order 2 (C 1..3); dry: np -1; ozo: np 1 on predictor 5, order 1 (C 4..7).
    const double c[8] = {0, -2.0, 0.3, -0.05, -1.0, 0.2, 1e-5, -2e-6};
    for (int i = 1; i <= 7; ++i) O.C(i) = c[i];
    O.Order(1, 1) = 2;
    O.Pre_Index(0, 1, 1) = 0;
    O.Pos_Index(1, 1) = 1;
    O.Order(2, 1) = 3;
    O.Pre_Index(0, 2, 1) = -1;
    O.Pos_Index(2, 1) = 1;
    O.Order(3, 1) = 1;
    O.Pre_Index(0, 3, 1) = 1;
    O.Pre_Index(1, 3, 1) = 5;
    O.Pos_Index(3, 1) = 4;

    auto P = odas_test::make_set(K, 3);
    P.Secant_Sensor_Zenith = 1.25;
    for (int k = 1; k <= K; ++k) {
        for (int j = 1; j <= 3; ++j) {
            P.Layer_Absorber(k, j) = 0.1 * k + j;
            for (int n = 1; n <= 3; ++n) P.Index_Power(k, n, j) = std::pow(1.5 + k, n);
        }
        for (int m = 1; m <= 29; ++m) P.Predictor_Value(k, m) = 100.0 * k + m;
    }
    asd::SRT_AtmScatter sc;
    ASSERT_EQ(asd::srt_allocate_atmscatter(K + 3, 4, 1, sc), SUCCESS);
    sc.Optical_Depth.fill(9.0);
    sc.Single_Scatter_Albedo.fill(0.5);
    oa::ODAS_AAV aav;
    oa::compute_atmabsorption(O, 1, P, sc, aav);
    for (int k = 1; k <= K; ++k) {
        const double x = 1.5 + k;
        const double wet = std::exp(c[1] + c[2] * x + c[3] * x * x);
        const double ozo = std::exp((c[4] + c[5] * x) + (c[6] + c[7] * x) * P.Predictor_Value(k, 5));
        const double want = (wet * P.Layer_Absorber(k, 1) + ozo * P.Layer_Absorber(k, 3)) / 1.25;
        EXPECT_NEAR(sc.Optical_Depth(k), want, 1e-13 * want);
    }
    for (int k = K + 1; k <= K + 3; ++k) EXPECT_EQ(sc.Optical_Depth(k), 0.0);
    EXPECT_EQ(sc.Single_Scatter_Albedo(2), 0.5);

    // The adjoint leaves every dry-gas entry as it found it and zeroes the whole extent.
    auto P_AD = odas_test::make_set(K, 3);
    P_AD.Layer_Absorber.fill(0.25);
    P_AD.Index_Power.fill(0.25);
    asd::SRT_AtmScatter sc_AD;
    ASSERT_EQ(asd::srt_allocate_atmscatter(K + 3, 4, 1, sc_AD), SUCCESS);
    sc_AD.Optical_Depth.fill(1.0);
    oa::compute_atmabsorption_ad(O, 1, P, sc_AD, P_AD, aav);
    for (int k = 1; k <= K; ++k) {
        EXPECT_EQ(P_AD.Layer_Absorber(k, 2), 0.25);
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(P_AD.Index_Power(k, n, 2), 0.25);
        EXPECT_NE(P_AD.Layer_Absorber(k, 1), 0.25);
        // Water vapour's order 2: power 2 gains C(3) x the log adjoint, power 3 nothing.
        const double log_AD = aav.Absorption_Coefficient(k, 1) * P.Layer_Absorber(k, 1) / 1.25;
        EXPECT_NEAR(P_AD.Index_Power(k, 2, 1), 0.25 + c[3] * log_AD, 1e-14);
        EXPECT_EQ(P_AD.Index_Power(k, 3, 1), 0.25);
    }
    for (int k = 1; k <= K + 3; ++k) EXPECT_EQ(sc_AD.Optical_Depth(k), 0.0);
}

// ---------------------------------------------------------------------------------
// The coefficient store
// ---------------------------------------------------------------------------------

struct StoreFiles {
    srt_test::TempDir dir;
    std::string write(const std::string& subdir, const std::string& id, std::vector<std::int32_t> channels)
    {
        auto r = closed_form_recipe();
        r.Sensor_Id = id;
        r.Channels = channels;
        r.Kappa_Wet.assign(channels.size(), 0.1);
        r.Kappa_Dry.assign(channels.size(), 1e-4);
        r.Kappa_Ozone.assign(channels.size(), 0.01);
        const std::string folder = dir.file(subdir);
        std::filesystem::create_directories(folder);
        const std::string name = folder + "/" + id + ".TauCoeff.bin";
        EXPECT_EQ(SrtCoeffGen::write_odas(r, name), SUCCESS);
        return folder + "/";
    }
};

// Sensors in list order, path and ids trimmed and joined as they stand; a path longer
// than 256 characters is used whole. Destroy empties the store and resets the channel count.
TEST(OdasTauCoeff, LoadsInListOrderAndDestroys)
{
    StoreFiles f;
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    const std::string path = f.write(deep, "sensor_a", {3, 4, 5});
    f.write(deep, "sensor_b", {7});
    ASSERT_GT(path.size() + std::string("sensor_a.TauCoeff.bin").size(), 256u);
    const std::vector<std::string> ids{"  sensor_b  ", "sensor_a"};

    SRT_CoeffStore::SRT_Coefficients coeffs;
    srt_test::StdoutCapture cap;
    ASSERT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, ids, "  " + path + "  ", {.Quiet = 1}), SUCCESS) << cap.text();
    ASSERT_EQ(coeffs.odas.TC.size(), 2);
    EXPECT_EQ(coeffs.odas.TC(1).Sensor_Id, "sensor_b");
    EXPECT_EQ(coeffs.odas.TC(1).n_Channels, 1);
    EXPECT_EQ(coeffs.odas.TC(2).Sensor_Id, "sensor_a");
    EXPECT_EQ(coeffs.odas.TC(2).Sensor_Channel(3), 5);
    EXPECT_EQ(cap.text(), "");

    // A loaded store is not loaded over.
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, ids, path, {.Quiet = 1}), FAILURE);
    EXPECT_NE(cap.text().find("TauCoeff structure array allocation failed. STAT=1"), std::string::npos);
    EXPECT_EQ(coeffs.odas.TC(2).n_Channels, 3);

    SRT_Parameters::srt_set_max_nchannels(coeffs, 4);
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs), SUCCESS);
    EXPECT_FALSE(coeffs.odas.TC.allocated());
    EXPECT_FALSE(SRT_Parameters::srt_isset_max_nchannels(coeffs));

    // An unloaded store destroys as empty, with no message.
    cap.clear();
    SRT_Parameters::srt_set_max_nchannels(coeffs, 4);
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs, 3), SUCCESS);
    EXPECT_EQ(cap.text(), "");
    EXPECT_FALSE(SRT_Parameters::srt_isset_max_nchannels(coeffs));

    // An empty list reads nothing.
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, std::vector<std::string>{}, path), SUCCESS);
    EXPECT_TRUE(coeffs.odas.TC.allocated());
    EXPECT_EQ(coeffs.odas.TC.size(), 0);
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs), SUCCESS);
}

// The first missing file stops the load with its number and name (and the process id
// when given), the files before it stay loaded; 101 sensors fail before any file; no
// list reads "TauCoeff.bin".
TEST(OdasTauCoeff, Failures)
{
    StoreFiles f;
    const std::string path = f.write("c", "present", {1, 2});
    SRT_CoeffStore::SRT_Coefficients coeffs;
    srt_test::StdoutCapture cap;
    const std::vector<std::string> ids{"present", "absent", "present"};
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, ids, path, {.Quiet = 1, .Process_ID = 7}), FAILURE);
    EXPECT_NE(cap.text().find("SRT_Load_TauCoeff"), std::string::npos);
    EXPECT_NE(cap.text().find("Error reading TauCoeff file #2, " + path + "absent.TauCoeff.bin;  MPI Process ID: 7"),
              std::string::npos)
        << cap.text();
    ASSERT_EQ(coeffs.odas.TC.size(), 3);
    EXPECT_EQ(coeffs.odas.TC(1).n_Channels, 2);
    EXPECT_EQ(coeffs.odas.TC(3).n_Channels, 0);
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs), SUCCESS);

    cap.clear();
    const std::vector<std::string> many(101, "present");
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, many, path), FAILURE);
    EXPECT_NE(cap.text().find("Too many sensors, 101 specified. Maximum of 100 sensors allowed."), std::string::npos)
        << cap.text();
    EXPECT_FALSE(coeffs.odas.TC.allocated());
    const std::vector<std::string> hundred(100, "present");
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, hundred, path, {.Quiet = 1}), SUCCESS);
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs), SUCCESS);

    cap.clear();
    EXPECT_EQ(ODAS_TauCoeff::load_taucoeff(coeffs, std::nullopt, path), FAILURE);
    EXPECT_NE(cap.text().find("Error reading TauCoeff file #1, " + path + "TauCoeff.bin"), std::string::npos)
        << cap.text();
    EXPECT_EQ(ODAS_TauCoeff::destroy_taucoeff(coeffs), SUCCESS);
}

}  // namespace

}  // namespace HESK_TEST_FILE
