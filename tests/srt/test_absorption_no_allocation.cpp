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
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"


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

// The SSU model's per-channel steps, on absorber-space and on pressure-space sets: the
// set weights, both sets' optical depths, their tangent-linear and adjoint. The first
// pressure-space forward with saved values sizes the lower set's store; after that no
// channel allocates.
TEST(SsuNoAllocation, PerChannelSteps)
{
    namespace su = ODSSU_AtmAbsorption;
    // Set-up, which may allocate: two coefficient sets of each kind in an SSU store.
    SRT_CoeffStore::SRT_Coefficients c;
    c.odssu.TC.allocate(2);
    for (std::int32_t r = 1; r <= 2; ++r) {
        auto& o = c.odssu.TC(r);
        o.subAlgorithm = r;
        ASSERT_EQ(ODSSU_Define::allocate_odssu(3, 1, 2, 1, o), Message_Handler::SUCCESS);
        o.TC_CellPressure(1, 1) = 10.0;
        o.TC_CellPressure(2, 1) = 20.0;
        o.Ref_Time(1) = 0.0;
        o.Ref_CellPressure(1, 1) = 14.0;
    }
    const std::int32_t K = 59;
    const auto atm = odas_test::make_profile({.n_Layers = K, .Top_Pressure = 0.005, .Absorber_IDs = {1, 3, 2}, .Seed = 8});
    auto atm_ad = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
    const auto geo = odas_test::make_geometry(30.0);
    SSU_Input_Define::SSU_Input input;
    su::ODSSU_AAV aav;
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_TL, sc_AD;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_TL);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);

    auto P = odas_test::make_set(K, 10), P_TL = odas_test::make_set(K, 10), P_AD = odas_test::make_set(K, 10);
    {
        ODAS_Predictor::ODAS_APV apv;
        hesk::Array<std::int32_t, 1> max_order(3);
        max_order.fill(10);
        hesk::Array<double, 2> alpha(3, 3);
        for (int j = 1; j <= 3; ++j) {
            alpha(1, j) = 1.0;
            alpha(2, j) = 1.0e-3;
            alpha(3, j) = -1.0e-3;
        }
        ODAS_Predictor::compute_predictors(atm, geo, max_order, alpha, P, apv);
        for (std::int32_t s = 1; s <= 2; ++s) odas_test::make_channel(odas_test::ChannelShape{}, P, 20 + s, c.odssu.TC(1).ODAS_Sets(s));
        P_TL.Predictor_Value.fill(1.0);
    }
    ODPS_Predictor_Define::ODPS_PredictorSet Q, Q_TL, Q_AD;
    for (std::int32_t s = 1; s <= 2; ++s) c.odssu.TC(2).ODPS_Sets(s) = odps_test::rich_set(true);
    c.odssu.TC(2).ODPS_Sets(2).OC.fill(2e-3);
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q, true);
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q_TL, false);
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q_AD, false);
    ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors(c.odssu.TC(2).ODPS_Sets(1), atm, geo, Q),
              Message_Handler::SUCCESS);
    ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors_tl(c.odssu.TC(2).ODPS_Sets(1), atm, geo, Q, atm, Q_TL),
              Message_Handler::SUCCESS);
    su::odssu_compute_aav(c, input, 2, 1, aav);
    su::compute_odps_atmabsorption(c, 2, 1, Q, sc, aav);

    const long before = hesk_test::allocations.load();
    for (int pass = 0; pass < 3; ++pass) {
        su::odssu_compute_aav(c, input, 1, 1, aav);
        su::compute_odas_atmabsorption(c, 1, 1, P, sc, aav);
        su::compute_odas_atmabsorption_tl(c, 1, 1, P, P_TL, sc_TL, aav);
        sc_AD.Optical_Depth.fill(1.0);
        su::compute_odas_atmabsorption_ad(c, 1, 1, P, sc_AD, P_AD, aav);

        su::odssu_compute_aav(c, input, 2, 1, aav);
        su::compute_odps_atmabsorption(c, 2, 1, Q, sc, aav);
        su::compute_odps_atmabsorption_tl(c, 2, 1, Q, Q_TL, sc_TL, aav);
        sc_AD.Optical_Depth.fill(1.0);
        ASSERT_EQ(su::compute_odps_atmabsorption_ad(c, 2, 1, Q, sc_AD, Q_AD, aav), Message_Handler::SUCCESS);
        ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors_ad(c.odssu.TC(2).ODPS_Sets(1), atm, geo, Q, Q_AD, atm_ad),
                  Message_Handler::SUCCESS);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_EQ(aav.Set_Weight(1), 0.4);  // cell pressure 14 between 10 and 20
    EXPECT_NE(atm_ad.Temperature(K), 0.0);
}

}  // namespace
