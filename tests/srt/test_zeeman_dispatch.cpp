// Zeeman sets in the gas-absorption dispatch: which channels the Zeeman model serves,
// the Zeeman part of the predictor container, refusals passed on, and K-matrix
// Jacobians of Zeeman and regular channels of the same sensors against central
// differences of the forward chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "odas_test_support.hpp"
#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmAbsorption::SRT_Predictor;
namespace aa = SRT_AtmAbsorption;

// The profile and every predictor allocation here use 30 layers, while the Zeeman sets written in
// SetUp have L = 8 layers of their own.
constexpr std::int32_t kLayers = 30;
// Sensor indices follow the order of ids passed to srt_load_taucoeff, so kOdd = 3 is the "sensor
// index 3" that the refusal message names.
constexpr std::int32_t kSsmis = 1, kAmsua = 2, kOdd = 3;

// Three pressure-space sensors, each with a Zeeman file: an SSMIS set, an AMSU-A set
// and one of neither group. The Zeeman coefficients are positive (channel 2 holds
// logarithms), so no layer value sits at the limit at 0.
class ZeemanDispatch : public ::testing::Test {
protected:
    // Regular and Zeeman coefficient files are written to a temporary directory first, because
    // srt_load_taucoeff reads every sensor from that directory.
    void SetUp() override
    {
        const std::string path = dir_.file("");
        // Writes a regular file with channels 1..n, each with A = 0.01 + 0.002 l and B = 0.2. An
        // ASSERT in this lambda leaves only the lambda.
        const auto sensor = [&](const std::string& id, std::int32_t wmo, std::int32_t n) {
            SrtCoeffGen::OdpsRecipe r;
            r.Sensor_Id = id;
            r.WMO_Sensor_ID = wmo;
            r.Sensor_Type = 1;
            for (std::int32_t l = 1; l <= n; ++l) {
                r.Channels.push_back(l);
                r.A.push_back(0.01 + 0.002 * l);
                r.B.push_back(0.2);
            }
            ASSERT_EQ(SrtCoeffGen::write_odps(r, path + id + ".TauCoeff.bin"), SUCCESS);
        };
        // SSMIS has 24 channels, so its Zeeman channels 19..22 and their neighbours 18 and 23
        // exist. AMSU-A's 15 channels cover 13, 14 and 15. "odd" shares the SSMIS WMO id but has 2
        // channels.
        sensor("ssmis", 908, 24);
        sensor("amsua", 570, 15);
        sensor("odd", 908, 2);
        constexpr std::int32_t L = 8;
        zeeman_test::SsmisChannel ch;
        ch.nP = 18;
        // Every coefficient is positive, e.g. i = 1, k = 1, l = 1 gives 1e-3 * 1.45 = 1.45e-3.
        ch.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return 1e-3 * (1.0 + 0.3 * i + 0.1 * k + 0.05 * l); };
        zeeman_test::SsmisChannel ch2 = ch;
        // Negative values, because channel 2 is regressed as a logarithm: i = k = l = 1 gives
        // -0.056, whose exponential is still a positive depth.
        ch2.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return -0.05 - 0.002 * (i + k + l); };
        const Binary_File_Utility::IO_Options quiet{.Quiet = 1};
        // The channel order ch, ch2, ch, ch puts the log form on channel 20, the second of
        // channel_index_ssmis.
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(path + "zssmis.TauCoeff.bin",
                                                    zeeman_test::ssmis_set(L, {ch, ch2, ch, ch}), quiet),
                  SUCCESS);
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(
                      path + "zamsua.TauCoeff.bin",
                      zeeman_test::amsua_set(L, 7,
                                             [](std::int32_t b, std::int32_t k, std::int32_t l) {
                                                 // Block b adds b, so the two AMSU-A blocks differ
                                                 // and the polarization weight changes the mixed
                                                 // path.
                                                 return 1e-3 * (1.0 + b + 0.2 * k + 0.1 * l);
                                             }),
                      quiet),
                  SUCCESS);
        auto odd = zeeman_test::ssmis_set(L, {ch, ch, ch, ch});
        // Group 6 is neither the SSMIS group 4 nor the AMSU-A group 5, so get_numofzpredictors
        // gives 0 for this set.
        odd.Group_Index = 6;
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(path + "zodd.TauCoeff.bin", odd, quiet), SUCCESS);
        const std::vector<std::string> ids{"ssmis", "amsua", "odd"};
        ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(coeffs_, ids, path, quiet), SUCCESS);
        // A count of 3 shows that a Zeeman set was loaded for each of the three sensors, the odd
        // one included.
        ASSERT_EQ(coeffs_.TC.n_ODZeeman, 3);
        // A non-zero Cos_ThetaB keeps the SSMIS predictors that carry it away from 0, as they
        // would be for the default input.
        gin_.Zeeman.Field_Strength = 0.5;
        gin_.Zeeman.Cos_ThetaB = 0.3;
        gin_.Zeeman.Cos_PhiB = 0.6;
        gin_.Zeeman.Doppler_Shift = 40.0;
        geo_ = odps_test::geometry(40.0);
        // A scan angle between 0 and 90 together with Cos_PhiB = 0.6 gives the AMSU-A polarization
        // weight a value strictly between 0 and 1, so both blocks count.
        geo_.user.Sensor_Scan_Angle = 35.0;
        SRT_GeometryInfo::srt_geometryinfo_compute(geo_);
    }
    // Only the coefficients are freed here. Each test destroys its own predictors.
    void TearDown() override { SRT_TauCoeff::srt_destroy_taucoeff(coeffs_); }

    // Sum of y times the channel's optical depths, the forward dispatch on atm.
    double weighted_od(std::int32_t s, std::int32_t ch, const SRT_Atmosphere_Define::SRT_Atmosphere& atm,
                       const std::vector<double>& y)
    {
        // A fresh predictor without saved values on each call keeps the finite-difference
        // evaluations apart from the P used for the adjoint.
        SRT_Predictor P;
        EXPECT_EQ(aa::srt_allocate_predictor(coeffs_, s, kLayers, P), SUCCESS);
        EXPECT_EQ(aa::srt_compute_predictors(coeffs_, s, atm, geo_, gin_, P, apv_), SUCCESS);
        auto sc = odps_test::optics(kLayers);
        // The return code is not checked here, because ChannelsServedByEachModel already covers
        // the forward call.
        aa::srt_compute_atmabsorption(coeffs_, s, ch, gin_, P, sc, aav_);
        double f = 0.0;
        // y is 0-based while layers run 1..kLayers.
        for (std::int32_t k = 1; k <= kLayers; ++k) f += y[static_cast<std::size_t>(k - 1)] * sc.Optical_Depth(k);
        aa::srt_destroy_predictor(coeffs_, s, P);
        return f;
    }

    srt_test::TempDir dir_;
    SRT_CoeffStore::SRT_Coefficients coeffs_;
    aa::SRT_GasModelInput gin_;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo_;
    aa::SRT_APV apv_;
    aa::SRT_AAV aav_;
    // Absorber ID 1 sits in column 1, which the Jacobian test perturbs as water vapour.
    SRT_Atmosphere_Define::SRT_Atmosphere atm_ =
        odas_test::make_profile({.n_Layers = kLayers, .Top_Pressure = 0.005, .Absorber_IDs = {1, 3, 2}, .Seed = 3});
};

// Zeeman channels take their optical depths from the Zeeman model alone, every other
// channel of the same sensor from the sensor's own model.
TEST_F(ZeemanDispatch, ChannelsServedByEachModel)
{
    struct Case {
        std::int32_t sensor, channel;
        bool zeeman;
    };
    // Each sensor's Zeeman channels are bracketed by a regular channel on both sides.
    const Case cases[] = {{kSsmis, 18, false}, {kSsmis, 19, true},  {kSsmis, 20, true},  {kSsmis, 22, true},
                          {kSsmis, 23, false}, {kAmsua, 13, false}, {kAmsua, 14, true},  {kAmsua, 15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        SRT_Predictor P;
        ASSERT_EQ(aa::srt_allocate_predictor(coeffs_, c.sensor, kLayers, P), SUCCESS);
        // The Zeeman part is allocated for the sensor whatever the channel. Active is 0 here
        // because no saved-values flag is passed, unlike the flag given in the Jacobian test.
        EXPECT_TRUE(ODPS_Predictor_Define::associated_predictor(P.Zeeman_Part));
        EXPECT_EQ(P.Zeeman_Part.PAFV.Active, 0);
        ASSERT_EQ(aa::srt_compute_predictors(coeffs_, c.sensor, atm_, geo_, gin_, P, apv_), SUCCESS);
        auto got = odps_test::optics(kLayers), want = odps_test::optics(kLayers);
        aa::srt_compute_atmabsorption(coeffs_, c.sensor, c.channel, gin_, P, got, aav_);
        // Zeeman_Index maps a sensor index to its place in coeffs_.zeeman.TC.
        const auto& Z = coeffs_.zeeman.TC(coeffs_.TC.Zeeman_Index(c.sensor));
        if (c.zeeman)
            ODZeeman_AtmAbsorption::zeeman_compute_atmabsorption(Z, c.channel, P.Zeeman_Part, want);
        else
            ODPS_AtmAbsorption::odps_compute_atmabsorption(coeffs_.odps.TC(c.sensor), c.channel, P.ODPS_Part, want);
        // An all-zero result on both sides would pass the equality checks trivially, so a positive
        // depth is required.
        double most = 0.0;
        for (std::int32_t k = 1; k <= kLayers; ++k) {
            EXPECT_EQ(got.Optical_Depth(k), want.Optical_Depth(k)) << k;
            most = std::max(most, got.Optical_Depth(k));
        }
        EXPECT_GT(most, 0.0);
        EXPECT_EQ(aa::srt_destroy_predictor(coeffs_, c.sensor, P), SUCCESS);
        EXPECT_FALSE(ODPS_Predictor_Define::associated_predictor(P.Zeeman_Part, 1));
    }
}

// The K-matrix sequence (forward with saved values, optical-depth adjoint, predictor
// adjoint) against central differences of the forward dispatch, along a random
// direction of temperature and water vapour (the regular channels here depend on the
// latter only, the Zeeman channels on the former only).
TEST_F(ZeemanDispatch, JacobiansAgainstCentralDifferences)
{
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        std::int32_t sensor, channel;
    };
    for (const Case c : {Case{kSsmis, 19}, Case{kSsmis, 20}, Case{kSsmis, 21}, Case{kSsmis, 18}, Case{kAmsua, 14},
                         Case{kAmsua, 13}}) {
        SCOPED_TRACE(c.channel);
        // y weights the optical depths; dT and dQ give the direction of the derivative.
        std::vector<double> y(kLayers), dT(kLayers), dQ(kLayers);
        for (auto& v : y) v = u(rng);
        for (auto& v : dT) v = u(rng);
        // Scaling by the layer's own amount keeps h dQ, at most 1e-4 of that amount, small next to
        // it.
        for (std::int32_t k = 1; k <= kLayers; ++k) dQ[static_cast<std::size_t>(k - 1)] = 0.1 * u(rng) * atm_.Absorber(k, 1);
        SRT_Predictor P, P_AD;
        // The trailing 1 allocates saved values (Active = 1), which the adjoint calls read from P.
        ASSERT_EQ(aa::srt_allocate_predictor(coeffs_, c.sensor, kLayers, P, 1), SUCCESS);
        ASSERT_EQ(aa::srt_allocate_predictor(coeffs_, c.sensor, kLayers, P_AD), SUCCESS);
        EXPECT_EQ(P.Zeeman_Part.PAFV.Active, 1);
        ASSERT_EQ(aa::srt_compute_predictors(coeffs_, c.sensor, atm_, geo_, gin_, P, apv_), SUCCESS);
        auto sc = odps_test::optics(kLayers), sc_AD = odps_test::optics(kLayers);
        aa::srt_compute_atmabsorption(coeffs_, c.sensor, c.channel, gin_, P, sc, aav_);
        // Seeding the depth adjoint with y makes atm_AD the gradient of the same sum that
        // weighted_od evaluates.
        for (std::int32_t k = 1; k <= kLayers; ++k) sc_AD.Optical_Depth(k) = y[static_cast<std::size_t>(k - 1)];
        auto atm_AD = atm_;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        // The adjoints run in the reverse of the forward order: optical depth first, then
        // predictors.
        ASSERT_EQ(aa::srt_compute_atmabsorption_ad(coeffs_, c.sensor, c.channel, P, sc_AD, P_AD, aav_), SUCCESS);
        ASSERT_EQ(aa::srt_compute_predictors_ad(coeffs_, c.sensor, atm_, P, P_AD, geo_, gin_, atm_AD, apv_), SUCCESS);
        double adjoint = 0.0;
        // The gradient dotted with the direction is the directional derivative that the central
        // difference estimates.
        for (std::int32_t k = 1; k <= kLayers; ++k)
            adjoint += atm_AD.Temperature(k) * dT[static_cast<std::size_t>(k - 1)] +
                       atm_AD.Absorber(k, 1) * dQ[static_cast<std::size_t>(k - 1)];

        const auto f = [&](double h) {
            auto a = atm_;
            for (std::int32_t k = 1; k <= kLayers; ++k) {
                a.Temperature(k) += h * dT[static_cast<std::size_t>(k - 1)];
                a.Absorber(k, 1) += h * dQ[static_cast<std::size_t>(k - 1)];
            }
            return weighted_od(c.sensor, c.channel, a, y);
        };
        const double h = 1e-3;
        // The central difference has an O(h^2) error, so with h = 1e-3 it can be held to a
        // relative gap of 1e-6. The 1e-3 floor guards a derivative near 0.
        const double cd = (f(h) - f(-h)) / (2.0 * h);
        // A zero adjoint would mean that neither temperature nor water vapour reached the channel.
        EXPECT_NE(adjoint, 0.0);
        EXPECT_NEAR(adjoint, cd, 1e-6 * std::max(std::fabs(cd), 1e-3)) << adjoint << " " << cd;
        aa::srt_destroy_predictor(coeffs_, c.sensor, P);
        aa::srt_destroy_predictor(coeffs_, c.sensor, P_AD);
    }
}

TEST_F(ZeemanDispatch, RefusalsPassedOn)
{
    // Captures stdout so the allocation's error message can be compared word for word.
    srt_test::StdoutCapture cap;
    // A set of neither Zeeman group asks for no predictors: its allocation fails.
    SRT_Predictor P;
    // Group 6 asks for 0 predictors, so allocating the Zeeman part fails.
    EXPECT_EQ(aa::srt_allocate_predictor(coeffs_, kOdd, kLayers, P), FAILURE);
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_EQ(cap.lines().back(),
              " SRT_Allocate_Predictor(FAILURE) : Error allocating Zeeman Predictor for the sensor index 3");
    EXPECT_FALSE(ODZeeman_AtmAbsorption::is_zeeman_channel(coeffs_.zeeman.TC(3), 1));
    aa::srt_destroy_predictor(coeffs_, kOdd, P);

    // A field strength of 0 stops the SSMIS predictors; the AMSU-A ones divide by none.
    gin_.Zeeman.Field_Strength = 0.0;
    for (const std::int32_t s : {kSsmis, kAmsua}) {
        SRT_Predictor Q;
        ASSERT_EQ(aa::srt_allocate_predictor(coeffs_, s, kLayers, Q), SUCCESS);
        EXPECT_EQ(aa::srt_compute_predictors(coeffs_, s, atm_, geo_, gin_, Q, apv_), s == kSsmis ? FAILURE : SUCCESS);
        aa::srt_destroy_predictor(coeffs_, s, Q);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
