// The per-channel steps of the absorber-space and pressure-space models must not touch
// the heap: the optical depth, its tangent-linear and adjoint, and the predictor adjoint
// that the K-matrix run calls for every channel; nor does the absorber-space model's
// per-profile predictor computation, nor the clear-sky solution of a channel. Every
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include "hesk_allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include "odas_test_support.hpp"
#include "odps_test_support.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "zeeman_test_support.hpp"


namespace {

TEST(OdasNoAllocation, PerProfileAndPerChannelSteps)
{
    namespace op = ODAS_Predictor;
    namespace oa = ODAS_AtmAbsorption;
    // Set-up, which may allocate.
    const std::int32_t K = 59;
    const auto atm = odas_test::make_profile({.n_Layers = K, .Top_Pressure = 0.005, .Seed = 4});
    auto atm_AD = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
    const auto geo = odas_test::make_geometry(45.0);
    auto P = odas_test::make_set(K, 4), P_TL = odas_test::make_set(K, 4), P_AD = odas_test::make_set(K, 4);
    ODAS_Define::ODAS O;
    op::ODAS_APV apv;
    oa::ODAS_AAV aav;
    const odas_test::ChannelShape shape;
    hesk::Array<std::int32_t, 1> max_order(3);
    hesk::Array<double, 2> alpha(3, 3);
    for (int j = 1; j <= 3; ++j) {
        max_order(j) = shape.max_order[j - 1];
        alpha(1, j) = 1.0;
        alpha(2, j) = 1.0e-3;
        alpha(3, j) = -1.0e-3;
    }
    op::compute_predictors(atm, geo, max_order, alpha, P, apv);
    odas_test::make_channel(shape, P, 9, O);
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_TL, sc_AD;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_TL);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
    P_TL.Predictor_Value.fill(1.0);

    const long before = hesk_test::allocations.load();
    op::compute_predictors(atm, geo, max_order, alpha, P, apv);
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        oa::compute_atmabsorption(O, 1, P, sc, aav);
        oa::compute_atmabsorption_tl(O, 1, P, P_TL, sc_TL, aav);
        sc_AD.Optical_Depth.fill(1.0);
        oa::compute_atmabsorption_ad(O, 1, P, sc_AD, P_AD, aav);
        op::compute_predictors_ad(atm, P, P_AD, geo, max_order, alpha, atm_AD, apv);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_NE(atm_AD.Temperature(K), 0.0);
}

TEST(OdpsNoAllocation, PerProfileAndPerChannelSteps)
{
    namespace aa = ODPS_AtmAbsorption;
    for (const bool optran : {false, true}) {
        SCOPED_TRACE(optran ? "with OPTRAN" : "without OPTRAN");
        // Set-up, which may allocate: the set, the profile and the records of one profile.
        auto tc = odps_test::generator_set({1.0, 0.5, 2.0}, {0.2, 0.1, 0.3});
        if (optran) odps_test::add_optran(tc, {10, 11, 12}, 3, 1e-3);
        const auto atm = odps_test::profile(odps_test::log_levels(0.01, 1013.0, 53));
        auto atm_ad = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
        const auto geo = odps_test::geometry(40.0);
        const std::int32_t nU = atm.n_Layers;
        ODPS_Predictor_Define::ODPS_PredictorSet p, p_ad;
        odps_test::allocate_for(tc, nU, p, true);
        odps_test::allocate_for(tc, nU, p_ad, false);
        auto od = odps_test::optics(nU), od_ad = odps_test::optics(nU);

        // The predictors map the profile onto the internal grid with a few work arrays of
        // the profile's size, once per profile; the channels then reuse what the records hold.
        ASSERT_EQ(aa::odps_compute_predictors(tc, atm, geo, p), Message_Handler::SUCCESS);
        const long before = hesk_test::allocations.load();
        for (std::int32_t l = 1; l <= tc.n_Channels; ++l) {
            aa::odps_compute_atmabsorption(tc, l, p, od);
            od_ad.Optical_Depth.fill(1.0);
            ASSERT_EQ(aa::odps_compute_atmabsorption_ad(tc, l, p, od_ad, p_ad), Message_Handler::SUCCESS);
            ASSERT_EQ(aa::odps_compute_predictors_ad(tc, atm, geo, p, p_ad, atm_ad), Message_Handler::SUCCESS);
        }
        EXPECT_EQ(hesk_test::allocations.load() - before, 0);
        double reached = 0.0;
        for (std::int32_t k = 1; k <= nU; ++k) reached += std::abs(atm_ad.Absorber(k, 1));
        EXPECT_GT(reached, 0.0);
    }
}

// The clear-sky solution of a channel works in the fixed part of its work record: the
// Planck radiances, the emission solution, its adjoint and the Planck adjoints
// allocate nothing.
TEST(ClearSolutionNoAllocation, PlanckAndEmissionPerChannel)
{
    namespace rts = SRT_RTSolution;
    namespace pf = SRT_Planck_Functions;
    const std::int32_t K = 100;
    SRT_CoeffStore::SRT_Coefficients coeffs;
    coeffs.sc.allocate(1);
    ASSERT_EQ(SpcCoeff_Define::allocate_spccoeff(1, coeffs.sc(1)), 0);
    coeffs.sc(1).Planck_C1(1) = 1.191042972e-5 * 900.0 * 900.0 * 900.0;
    coeffs.sc(1).Planck_C2(1) = 1.4387769 * 900.0;
    coeffs.sc(1).Band_C2(1) = 1.0;
    hesk::Array<double, 1> tau(K), tau_AD(K), T(K), T_AD(K);
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc);
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc_AD);
    sfc.Emissivity(1, 1) = 0.98;
    sfc.Reflectivity(1, 1, 1, 1) = 0.02;
    for (std::int32_t k = 1; k <= K; ++k) {
        tau(k) = 0.001 * k;
        T(k) = 200.0 + 0.9 * k;
    }
    RTV_Define::RTV rtv;
    RTV_Define::Level_Values B_AD;
    double Bs_AD = 0.0, Ts_AD = 0.0, Tb = 0.0;

    const long before = hesk_test::allocations.load();
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        for (std::int32_t k = 1; k <= K; ++k) pf::srt_planck_radiance(coeffs, 1, 1, T(k), rtv.Layer_Planck_Radiance(k));
        pf::srt_planck_radiance(coeffs, 1, 1, 295.0, rtv.Surface_Planck_Radiance);
        rts::srt_emission(K, 1, 0, 0.8, tau, rtv.Layer_Planck_Radiance, rtv.Surface_Planck_Radiance, sfc, 0.004, 20.0,
                          true, 0.5, rtv);
        pf::srt_planck_temperature(coeffs, 1, 1, rtv.Level_Radiance_Up(0), Tb);
        double R_AD = 0.0;
        pf::srt_planck_temperature_ad(coeffs, 1, 1, rtv.Level_Radiance_Up(0), 1.0, R_AD);
        rts::srt_emission_ad(K, 1, 0.8, tau, rtv.Layer_Planck_Radiance, rtv.Surface_Planck_Radiance, sfc, 20.0, true,
                             0.5, rtv, R_AD, tau_AD, B_AD, Bs_AD, sfc_AD);
        for (std::int32_t k = 1; k <= K; ++k) pf::srt_planck_radiance_ad(coeffs, 1, 1, T(k), B_AD(k), T_AD(k));
        pf::srt_planck_radiance_ad(coeffs, 1, 1, 295.0, Bs_AD, Ts_AD);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_GT(Tb, 200.0);
    EXPECT_NE(T_AD(K), 0.0);
}

// The Zeeman channels of a profile: optical depth, its tangent linear and adjoint and
// the Zeeman predictor adjoint allocate nothing, for either Zeeman group.
TEST(ZeemanNoAllocation, PerChannelSteps)
{
    namespace za = ODZeeman_AtmAbsorption;
    const std::int32_t L = 12;
    zeeman_test::SsmisChannel ch;
    ch.nP = 18;
    ch.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return 1e-3 * (i + k + l); };
    const auto ssmis = zeeman_test::ssmis_set(L, {ch, ch, ch, ch});
    const auto amsua = zeeman_test::amsua_set(L, 7, [](std::int32_t b, std::int32_t k, std::int32_t l) {
        return 1e-3 * (1 + b + k + l);
    });
    const auto atm = odps_test::profile(odps_test::log_levels(0.01, 1013.0, 40));
    const std::int32_t nU = atm.n_Layers;
    const auto geo = odps_test::geometry(30.0);
    const Zeeman_Input_Define::Zeeman_Input zin;
    for (const auto* set : {&ssmis, &amsua}) {
        auto atm_ad = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
        ODPS_Predictor_Define::ODPS_PredictorSet p, p_tl, p_ad;
        zeeman_test::allocate_for(*set, nU, p, true);
        zeeman_test::allocate_for(*set, nU, p_tl, false);
        zeeman_test::allocate_for(*set, nU, p_ad, false);
        p_tl.Predictor_Value.fill(0.1);
        auto od = odps_test::optics(nU), od_tl = odps_test::optics(nU), od_ad = odps_test::optics(nU);
        ASSERT_EQ(za::zeeman_compute_predictors(zin, *set, atm, geo, p), Message_Handler::SUCCESS);
        const std::vector<std::int32_t> channels = set == &ssmis ? std::vector<std::int32_t>{19, 20, 21, 22}
                                                                 : std::vector<std::int32_t>{14};
        const long before = hesk_test::allocations.load();
        for (const std::int32_t c : channels) {
            za::zeeman_compute_atmabsorption(*set, c, p, od);
            za::zeeman_compute_atmabsorption_tl(*set, c, p, p_tl, od_tl);
            od_ad.Optical_Depth.fill(1.0);
            ASSERT_EQ(za::zeeman_compute_atmabsorption_ad(*set, c, p, od_ad, p_ad), Message_Handler::SUCCESS);
            ASSERT_EQ(za::zeeman_compute_predictors_ad(zin, *set, atm, geo, p, p_ad, atm_ad), Message_Handler::SUCCESS);
        }
        EXPECT_EQ(hesk_test::allocations.load() - before, 0);
        EXPECT_NE(atm_ad.Temperature(nU / 2), 0.0);
    }
}

}  // namespace
