// The per-channel steps of the absorber-space and pressure-space models must not touch
// the heap: the optical depth, its tangent-linear and adjoint, and the predictor adjoint
// that the K-matrix run calls for every channel; nor does the absorber-space model's
// per-profile predictor computation, nor the clear-sky or the adding solution of a
// channel, nor the molecular, cloud and aerosol scattering of a channel. Every
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include <string>

#include "hesk_allocation_counter.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <span>

#include "odas_test_support.hpp"
#include "odps_test_support.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_AerosolScatter.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_CloudScatter.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_MoleculeScatter.hpp"
#include "srt/SRT_IR_Water_SfcOptics.hpp"
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Utility.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "adding_test_support.hpp"
#include "sfcoptics_test_support.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt_driver_checks.hpp"
#include "zeeman_test_support.hpp"

#include <iostream>

namespace HESK_TEST_FILE {

namespace {

// Builds one absorber-space profile, predictor set and channel outside the counted window, then
// counts heap allocations across one predictor computation and three passes of the per-channel
// forward, tangent-linear and adjoint steps. The difference of the counter before and after must
// be 0, and the final check shows the adjoint really reached the profile.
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
    // All three predictor records have the same 59 layers and order 4, so the tangent-linear and
    // adjoint steps can read and write them in place without resizing.
    auto P = odas_test::make_set(K, 4), P_TL = odas_test::make_set(K, 4), P_AD = odas_test::make_set(K, 4);
    ODAS_Define::ODAS O;
    op::ODAS_APV apv;
    oa::ODAS_AAV aav;
    const odas_test::ChannelShape shape;
    // Per-absorber orders come from the default channel shape; every absorber j gets the same
    // three alpha values 1, 1e-3 and -1e-3.
    hesk::Array<std::int32_t, 1> max_order(3);
    hesk::Array<double, 2> alpha(3, 3);
    for (int j = 1; j <= 3; ++j) {
        max_order(j) = shape.max_order[j - 1];
        alpha(1, j) = 1.0;
        alpha(2, j) = 1.0e-3;
        alpha(3, j) = -1.0e-3;
    }
    // Fills P once so that make_channel can build channel 9's coefficients from real predictor
    // values; the same call is repeated inside the window on the already filled records.
    op::compute_predictors(atm, geo, max_order, alpha, P, apv);
    odas_test::make_channel(shape, P, 9, O);
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_TL, sc_AD;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_TL);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
    // A perturbation of 1 in every predictor, so the tangent-linear depth is not trivially zero.
    P_TL.Predictor_Value.fill(1.0);

    // Only allocations made after this snapshot are counted; everything above may allocate freely.
    const long before = hesk_test::allocations.load();
    op::compute_predictors(atm, geo, max_order, alpha, P, apv);
    // Three passes stand for three channels sharing the same records; any allocation in any pass
    // makes the difference non-zero.
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        oa::compute_atmabsorption(O, 1, P, sc, aav);
        oa::compute_atmabsorption_tl(O, 1, P, P_TL, sc_TL, aav);
        // The adjoint input is reset to 1 in every layer before each adjoint call, so each pass
        // starts from the same seed.
        sc_AD.Optical_Depth.fill(1.0);
        oa::compute_atmabsorption_ad(O, 1, P, sc_AD, P_AD, aav);
        // The predictor adjoint folds P_AD into atm_AD on each pass, as the K-matrix run would for
        // each channel.
        op::compute_predictors_ad(atm, P, P_AD, geo, max_order, alpha, atm_AD, apv);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    // A non-zero bottom-layer temperature adjoint shows the chain did work, so the zero count is
    // not from steps that skipped everything.
    EXPECT_NE(atm_AD.Temperature(K), 0.0);
}

TEST(OdpsNoAllocation, PerProfileAndPerChannelSteps)
{
    namespace aa = ODPS_AtmAbsorption;
    // The label both names the trace and selects the set: the microwave set, or the generator set
    // with or without an added OPTRAN term.
    for (const char* kind : {"without OPTRAN", "with OPTRAN", "microwave"}) {
        SCOPED_TRACE(kind);
        // Set-up, which may allocate: the set, the profile and the records of one profile.
        const std::string set = kind;
        auto tc = set == "microwave" ? odps_test::rich_microwave_set()
                                   : odps_test::generator_set({1.0, 0.5, 2.0}, {0.2, 0.1, 0.3});
        if (set == "with OPTRAN") odps_test::add_optran(tc, {10, 11, 12}, 3, 1e-3);
        // nU is taken from this profile rather than fixed, so the records below match its layer
        // count.
        const auto atm = odps_test::profile(odps_test::log_levels(0.01, 1013.0, 53));
        auto atm_ad = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
        const auto geo = odps_test::geometry(40.0);
        const std::int32_t nU = atm.n_Layers;
        ODPS_Predictor_Define::ODPS_PredictorSet p, p_ad;
        // Only the forward record p gets the flag set; p_ad is the adjoint record and is allocated
        // without it.
        odps_test::allocate_for(tc, nU, p, true);
        odps_test::allocate_for(tc, nU, p_ad, false);
        auto od = odps_test::optics(nU), od_ad = odps_test::optics(nU);

        // The predictors map the profile onto the internal grid with a few work arrays of
        // the profile's size, once per profile; the channels then reuse what the records hold.
        ASSERT_EQ(aa::odps_compute_predictors(tc, atm, geo, p), Message_Handler::SUCCESS);
        // The snapshot follows the predictor mapping, so only the per-channel loop is counted.
        const long before = hesk_test::allocations.load();
        // One pass per channel of the set, channels 1 to n_Channels.
        for (std::int32_t l = 1; l <= tc.n_Channels; ++l) {
            aa::odps_compute_atmabsorption(tc, l, p, od);
            // Each channel's adjoint starts from 1 in every layer.
            od_ad.Optical_Depth.fill(1.0);
            ASSERT_EQ(aa::odps_compute_atmabsorption_ad(tc, l, p, od_ad, p_ad), Message_Handler::SUCCESS);
            ASSERT_EQ(aa::odps_compute_predictors_ad(tc, atm, geo, p, p_ad, atm_ad), Message_Handler::SUCCESS);
        }
        EXPECT_EQ(hesk_test::allocations.load() - before, 0);
        // The absolute adjoints of absorber 1 summed over all layers must be positive, so the
        // adjoint steps reached the profile.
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
    // 100 layers, so a step that allocated per layer would add up to a clearly non-zero count.
    const std::int32_t K = 100;
    SRT_CoeffStore::SRT_Coefficients coeffs;
    // A store with a single sensor whose SpcCoeff holds one channel; allocate_spccoeff signals
    // success with 0.
    coeffs.sc.allocate(1);
    ASSERT_EQ(SpcCoeff_Define::allocate_spccoeff(1, coeffs.sc(1)), 0);
    // Channel 1's Planck constants are set by hand, the first scaled by the cube of 900 and the
    // second by 900.
    coeffs.sc(1).Planck_C1(1) = 1.191042972e-5 * 900.0 * 900.0 * 900.0;
    coeffs.sc(1).Planck_C2(1) = 1.4387769 * 900.0;
    coeffs.sc(1).Band_C2(1) = 1.0;
    hesk::Array<double, 1> tau(K), tau_AD(K), T(K), T_AD(K);
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc);
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc_AD);
    sfc.Emissivity(1, 1) = 0.98;
    sfc.Reflectivity(1, 1, 1, 1) = 0.02;
    // Depths rise from 0.001 to 0.1 and temperatures from 200.9 K to 290 K down the column.
    for (std::int32_t k = 1; k <= K; ++k) {
        tau(k) = 0.001 * k;
        T(k) = 200.0 + 0.9 * k;
    }
    RTV_Define::RTV rtv;
    RTV_Define::Level_Values B_AD;
    double Bs_AD = 0.0, Ts_AD = 0.0, Tb = 0.0;

    const long before = hesk_test::allocations.load();
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        // Layer and surface Planck radiances go into the fixed arrays of rtv, which the emission
        // solution then reads.
        for (std::int32_t k = 1; k <= K; ++k) pf::srt_planck_radiance(coeffs, 1, 1, T(k), rtv.Layer_Planck_Radiance(k));
        pf::srt_planck_radiance(coeffs, 1, 1, 295.0, rtv.Surface_Planck_Radiance);
        rts::srt_emission(K, 1, 0, 0.8, tau, rtv.Layer_Planck_Radiance, rtv.Surface_Planck_Radiance, sfc, 0.004, 20.0,
                          true, 0.5, rtv);
        // The upwelling radiance at level 0 becomes the brightness temperature Tb checked at the
        // end.
        pf::srt_planck_temperature(coeffs, 1, 1, rtv.Level_Radiance_Up(0), Tb);
        double R_AD = 0.0;
        // A seed of 1 on the brightness temperature gives R_AD, the radiance adjoint that starts
        // the emission adjoint.
        pf::srt_planck_temperature_ad(coeffs, 1, 1, rtv.Level_Radiance_Up(0), 1.0, R_AD);
        // Spreads R_AD onto the depth, Planck and surface adjoints, which the Planck adjoints
        // below turn into temperature adjoints.
        rts::srt_emission_ad(K, 1, 0.8, tau, rtv.Layer_Planck_Radiance, rtv.Surface_Planck_Radiance, sfc, 20.0, true,
                             0.5, rtv, R_AD, tau_AD, B_AD, Bs_AD, sfc_AD);
        // Layer Planck adjoints become layer temperature adjoints; the surface one follows on the
        // next line.
        for (std::int32_t k = 1; k <= K; ++k) pf::srt_planck_radiance_ad(coeffs, 1, 1, T(k), B_AD(k), T_AD(k));
        pf::srt_planck_radiance_ad(coeffs, 1, 1, 295.0, Bs_AD, Ts_AD);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    // Tb above 200 K shows the forward solution produced a radiance, and a non-zero bottom-layer
    // adjoint shows the adjoint chain ran through.
    EXPECT_GT(Tb, 200.0);
    EXPECT_NE(T_AD(K), 0.0);
}

// The adding solution of a channel and azimuth order, with the sun, its tangent-linear
// and its adjoint (and the phase matrices and their adjoint) work in the record and in
// fixed-size work matrices: nothing per layer, channel or order touches the heap.
TEST(AddingSolutionNoAllocation, ForwardTangentLinearAdjointPerOrder)
{
    namespace rts = SRT_RTSolution;
    // 30 layers, each set below; the counted work repeats per layer for every azimuth order.
    constexpr std::int32_t K = 30;
    adding_test::Column col(K, 4, 0.55);
    // Depth 0.01 k per layer, albedo 0.9 except layers 7, 14, 21 and 28, which get 0, so the
    // column mixes scattering and non-scattering layers; all share one Henyey–Greenstein phase
    // function from the helper.
    for (std::int32_t k = 1; k <= K; ++k)
        col.set_layer(k, 0.01 * k, k % 7 == 0 ? 0.0 : 0.9, adding_test::henyey_greenstein(0.6, 6));
    col.specular(0.95, 0.01);
    col.sun(true);
    col.planck(1.0, 1.2);
    // The tangent-linear and adjoint optics are copies of a new column's record, matching col.sc
    // in size without its layer values.
    auto sc_TL = adding_test::Column(K, 4, 0.55).sc, sc_AD = sc_TL;
    adding_test::SRT_SfcOptics sfc_TL, sfc_AD;
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, sfc_TL);
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, sfc_AD);
    // Tangent-linear outputs sized 5 by 6 by K; they are filled inside the window, so they must
    // exist before it.
    hesk::Array<double, 3> F_TL(5, 6, K), P_TL(5, 6, K);
    RTV_Define::Level_Values B_TL, B_AD;
    RTV_Define::Angle_Values y_TL;
    double Bs_AD = 0.0;
    auto& r = col.rtv;

    const long before = hesk_test::allocations.load();
    // Orders 0 to 3, each rebuilding the phase matrices and then running forward, tangent-linear
    // and adjoint on the same record.
    for (std::int32_t m = 0; m <= 3; ++m) {
        // srt_phase_matrix gets the order only through r, so it is set first.
        r.Azimuth_Order = m;
        ASSERT_EQ(rts::srt_phase_matrix(col.sc, r), Message_Handler::SUCCESS);
        ASSERT_EQ(rts::srt_ada(K, col.sc, 0.01, col.sfc, r), Message_Handler::SUCCESS);
        ASSERT_EQ(rts::srt_ada_tl(K, col.sc, 0.01, col.sfc, r, B_TL, 0.0, sc_TL, sfc_TL, F_TL, P_TL, y_TL),
                  Message_Handler::SUCCESS);
        // Declared inside the counted window, so constructing an Angle_Values must not allocate
        // either; its seed is 1 at the sensor's angle.
        RTV_Define::Angle_Values toa;
        toa(col.sensor) = 1.0;
        ASSERT_EQ(rts::srt_ada_ad(K, col.sc, 0.01, col.sfc, r, toa, B_AD, Bs_AD, sc_AD, sfc_AD, r.Phase_Forward_AD,
                                  r.Phase_Backward_AD),
                  Message_Handler::SUCCESS);
        // Maps the phase-matrix adjoints that srt_ada_ad left in r back onto sc_AD.
        rts::srt_phase_matrix_ad(col.sc, r.Phase_Forward_AD, r.Phase_Backward_AD, sc_AD, r);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    // A non-zero bottom-layer depth adjoint shows the adjoint reached the deepest layer.
    EXPECT_NE(sc_AD.Optical_Depth(K), 0.0);
}

// The scattering steps of a channel work in their fixed work records: aerosol and
// cloud scattering with their adjoints and tangent-linears, and the Rayleigh depth.
TEST(ScatteringNoAllocation, PerChannelSteps)
{
    const std::int32_t K = 100;
    SRT_CoeffStore::SRT_Coefficients coeffs;
    coeffs.sc.allocate(1);
    ASSERT_EQ(SpcCoeff_Define::allocate_spccoeff(1, coeffs.sc(1)), 0);
    // An infrared sensor whose single channel sits at wavenumber 900.
    coeffs.sc(1).Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    coeffs.sc(1).Wavenumber(1) = 900.0;
    coeffs.sc(1).Frequency(1) = 27000.0;
    auto& A = coeffs.aeroc;
    AerosolCoeff_Define::aerosolcoeff_create(A, 5, 5, 8, 1, 11, 1);
    auto& C = coeffs.cloudc;
    CloudCoeff_Define::cloudcoeff_create(C, 4, 4, 5, 5, 4, 3, 11, 1);
    // Five grid points per table: frequencies 700 to 1500 in steps of 200, cloud radii 4 to 20,
    // and aerosol radii 0.5 to 2.5 for each of the 8 types.
    for (int i = 1; i <= 5; ++i) {
        A.Frequency(i) = 500.0 + 200.0 * i;
        C.Frequency_IR(i) = 500.0 + 200.0 * i;
        C.Reff_IR(i) = 4.0 * i;
        for (int t = 1; t <= 8; ++t) A.Reff(i, t) = 0.5 * i;
    }
    // Values that change along every axis, so that the radius adjoints are not zero.
    auto ramp = [](auto& a, double first, double step) {
        for (std::int64_t i = 0; i < a.size(); ++i) a.data()[i] = first + step * static_cast<double>(i);
    };
    ramp(A.ke, 0.8, 0.001);
    ramp(A.w, 0.3, 0.001);
    ramp(A.pcoeff, 0.1, 0.0001);
    ramp(C.ke_IR, 0.5, 0.002);
    ramp(C.w_IR, 0.4, 0.003);
    ramp(C.pcoeff_IR, 0.2, 0.0001);
    SRT_Atmosphere_Define::SRT_Atmosphere atm;
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, K, 1, 1, 2);
    // Level pressures from 0.1 to 1000.1 in steps of 10.
    for (std::int32_t k = 0; k <= K; ++k) atm.Level_Pressure(k) = 0.1 + 10.0 * k;
    // Aerosol 1 and 2 get concentrations 0.01 and 0.02 and radii 1.7 and 2.1, inside the 0.5 to
    // 2.5 grid; the ice cloud's radius 9 lies between the grid's 8 and 12.
    for (int n = 1; n <= 2; ++n) {
        atm.Aerosol(n).Type = n;
        atm.Aerosol(n).Concentration.fill(0.01 * n);
        atm.Aerosol(n).Effective_Radius.fill(1.3 + 0.4 * n);
    }
    atm.Cloud(1).Type = SRT_Cloud_Define::ICE_CLOUD;
    atm.Cloud(1).Water_Content.fill(0.05);
    atm.Cloud(1).Effective_Radius.fill(9.0);
    // atm_TL copies atm, so every tangent-linear input is non-zero; atm_AD starts at zero and
    // collects the adjoints.
    auto atm_TL = atm, atm_AD = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_TL, sc_AD;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_TL);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
    // Adjoint seeds on depth, albedo and phase coefficients, so each scattering adjoint has
    // something to pass back.
    sc_AD.Optical_Depth.fill(1.0);
    sc_AD.Single_Scatter_Albedo.fill(0.5);
    sc_AD.Phase_Coefficient.fill(0.25);
    SRT_AerosolScatter::SRT_ASV asv;
    SRT_CloudScatter::SRT_CSV csv;
    // The work records are reserved before the snapshot, so their sizing is not counted.
    SRT_AerosolScatter::reserve_asv(asv);
    SRT_CloudScatter::reserve_csv(csv);

    const long before = hesk_test::allocations.load();
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        ASSERT_EQ(SRT_MoleculeScatter::srt_compute_moleculescatter(20000.0, atm, sc), Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_CloudScatter::srt_compute_cloudscatter(coeffs, atm, 1, 1, sc, csv), Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_AerosolScatter::srt_compute_aerosolscatter(coeffs, atm, 1, 1, sc, asv), Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_AerosolScatter::srt_compute_aerosolscatter_tl(coeffs, atm, sc, atm_TL, 1, 1, sc_TL, asv),
                  Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_CloudScatter::srt_compute_cloudscatter_tl(coeffs, atm, sc, atm_TL, 1, 1, sc_TL, csv),
                  Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_AerosolScatter::srt_compute_aerosolscatter_ad(coeffs, atm, sc, sc_AD, 1, 1, atm_AD, asv),
                  Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_CloudScatter::srt_compute_cloudscatter_ad(coeffs, atm, sc, sc_AD, 1, 1, atm_AD, csv),
                  Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_MoleculeScatter::srt_compute_moleculescatter_ad(20000.0, sc_AD, atm_AD), Message_Handler::SUCCESS);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    // Non-zero radius adjoints in the bottom layer for aerosol 2 and the ice cloud.
    EXPECT_NE(atm_AD.Aerosol(2).Effective_Radius(K), 0.0);
    EXPECT_NE(atm_AD.Cloud(1).Effective_Radius(K), 0.0);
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
    // Two SSU records: record 1 carries absorber-space sets and record 2 pressure-space sets, each
    // with subAlgorithm equal to its position.
    c.odssu.TC.allocate(2);
    for (std::int32_t r = 1; r <= 2; ++r) {
        auto& o = c.odssu.TC(r);
        o.subAlgorithm = r;
        ASSERT_EQ(ODSSU_Define::allocate_odssu(3, 1, 2, 1, o), Message_Handler::SUCCESS);
        // Set cell pressures 10 and 20 with a reference of 14 give the weight 0.4 checked at the
        // end, (14 − 10)/(20 − 10).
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

    // Order-10 predictor records, matching max_order filled with 10 below.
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
        // Both absorber-space sets of record 1 come from the same predictors with different third
        // arguments to make_channel, so they differ.
        for (std::int32_t s = 1; s <= 2; ++s) odas_test::make_channel(odas_test::ChannelShape{}, P, 20 + s, c.odssu.TC(1).ODAS_Sets(s));
        P_TL.Predictor_Value.fill(1.0);
    }
    ODPS_Predictor_Define::ODPS_PredictorSet Q, Q_TL, Q_AD;
    // Both pressure-space sets of record 2 start from the same rich set; the second gets OC filled
    // with 2e-3 so its depths differ from the first's.
    for (std::int32_t s = 1; s <= 2; ++s) c.odssu.TC(2).ODPS_Sets(s) = odps_test::rich_set(true);
    c.odssu.TC(2).ODPS_Sets(2).OC.fill(2e-3);
    // All three records are sized from set 1 only, which fits set 2 since both come from the same
    // rich set.
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q, true);
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q_TL, false);
    odps_test::allocate_for(c.odssu.TC(2).ODPS_Sets(1), K, Q_AD, false);
    ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors(c.odssu.TC(2).ODPS_Sets(1), atm, geo, Q),
              Message_Handler::SUCCESS);
    // The profile itself serves as the tangent-linear perturbation.
    ASSERT_EQ(ODPS_AtmAbsorption::odps_compute_predictors_tl(c.odssu.TC(2).ODPS_Sets(1), atm, geo, Q, atm, Q_TL),
              Message_Handler::SUCCESS);
    // Record 2's weights and a forward before the snapshot, so the counted passes find its store
    // already sized.
    su::odssu_compute_aav(c, input, 2, 1, aav);
    su::compute_odps_atmabsorption(c, 2, 1, Q, sc, aav);

    const long before = hesk_test::allocations.load();
    for (int pass = 0; pass < 3; ++pass) {
        // The weights are recomputed for record 1 before its steps, since aav is shared with
        // record 2's steps below.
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
    // Checked after the last pass, when aav holds record 2's weights.
    EXPECT_EQ(aav.Set_Weight(1), 0.4);  // cell pressure 14 between 10 and 20
    EXPECT_NE(atm_ad.Temperature(K), 0.0);
}

// The Zeeman channels of a profile: optical depth, its tangent linear and adjoint and
// the Zeeman predictor adjoint allocate nothing, for either Zeeman group.
TEST(ZeemanNoAllocation, PerChannelSteps)
{
    namespace za = ODZeeman_AtmAbsorption;
    const std::int32_t L = 12;
    zeeman_test::SsmisChannel ch;
    ch.nP = 18;
    // A coefficient that grows with each index, used for every channel of the SSMIS set.
    ch.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return 1e-3 * (i + k + l); };
    // Four identical SSMIS channels and a second set from the AMSU-A helper, so the same loop body
    // covers both Zeeman groups.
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
        // A tangent-linear perturbation of 0.1 in every predictor.
        p_tl.Predictor_Value.fill(0.1);
        auto od = odps_test::optics(nU), od_tl = odps_test::optics(nU), od_ad = odps_test::optics(nU);
        ASSERT_EQ(za::zeeman_compute_predictors(zin, *set, atm, geo, p), Message_Handler::SUCCESS);
        // Channels 19 to 22 of the SSMIS set, or channel 14 of the other set.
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
        // The middle layer's temperature adjoint must be non-zero after the channel loop.
        EXPECT_NE(atm_ad.Temperature(nU / 2), 0.0);
    }
}

// The infrared water optics of a solar channel at 5 angles, with the emissivity model's
// interpolation record, its tangent-linear and its adjoint, work in the caller's records.
TEST(IRWaterOpticsNoAllocation, ForwardTangentLinearAdjoint)
{
    namespace wo = SRT_IR_Water_SfcOptics;
    SRT_CoeffStore::SRT_Coefficients c;
    c.sc.allocate(1);
    SrtCoeffGen::Recipe r;
    r.Sensor_Id = "water";
    r.Channels = {1};
    r.Wavenumbers = {2500.0};
    ASSERT_EQ(SrtCoeffGen::build_spccoeff(r, c.sc(1)), Message_Handler::SUCCESS);
    // The emissivity model's coefficients come from the Fresnel recipe and go into c.EmisC.
    ASSERT_EQ(SrtCoeffGen::build_emiscoeff(SrtCoeffGen::fresnel_emis_recipe(), c.EmisC), Message_Handler::SUCCESS);
    SRT_SfcOptics_Define::SRT_SfcOptics so, so_tl, so_ad;
    // The forward, tangent-linear and adjoint records all get 5 angles and 1 Stokes component.
    for (auto* s : {&so, &so_tl, &so_ad}) {
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
        s->n_Angles = 5;
        s->n_Stokes = 1;
    }
    // Angles 15, 30, 45, 60 and 75 degrees.
    for (int i = 1; i <= 5; ++i) so.Angle(i) = 15.0 * i;
    SRT_Surface_Define::SRT_Surface sfc, sfc_tl, sfc_ad;
    // Only the wind speed is perturbed in the tangent-linear input.
    sfc_tl.Wind_Speed = 1.0;
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    g.Source_Zenith_Radian = 0.5;
    g.Sensor_Zenith_Radian = 0.4;
    g.Sensor_Azimuth_Radian = 3.0;
    wo::IRWater_Variables v;

    const long before = hesk_test::allocations.load();
    std::int32_t status = 0;
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        // Wind speeds 4, 5 and 6, so each pass works on a different surface.
        sfc.Wind_Speed = 4.0 + channel_pass;
        // The statuses are ORed, so status stays 0 only if every call returned 0.
        status |= wo::compute_ir_water_sfcoptics(c, sfc, g, 1, 1, so, v);
        status |= wo::compute_ir_water_sfcoptics_tl(c, sfc, so, sfc_tl, g, 1, 1, so_tl, v);
        // The adjoint seed is 1 on the direct reflectivity at the first angle, reset before each
        // adjoint call.
        so_ad.Direct_Reflectivity(1, 1) = 1.0;
        status |= wo::compute_ir_water_sfcoptics_ad(c, sfc, so, so_ad, g, 1, 1, sfc_ad, v);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_EQ(status, 0);
    EXPECT_GT(so.Direct_Reflectivity(5, 1), 0.0);
    EXPECT_NE(sfc_ad.Wind_Speed, 0.0);
}

// The microwave surface optics of a channel: water below and above 20 GHz, land,
// snow and ice with their sensor models, through the forward, tangent-linear and
// adjoint drivers, allocate nothing.
TEST(MicrowaveSfcOpticsNoAllocation, DriversAndTypes)
{
    SRT_CoeffStore::SRT_Coefficients C;
    sfc_test::make_coefficients(C);
    const std::int32_t mw = sfc_test::kMicrowave;
    // Channel 1 at 10.65 and channel 2 at 36.5, so the two channels take different water branches.
    C.sc(mw).Frequency(1) = 10.65;
    C.sc(mw).Frequency(2) = 36.5;
    SRT_SfcOptics_Define::SRT_SfcOptics f, l;
    sfc_test::make_record(f, 3);
    sfc_test::make_record(l, 3);
    SRT_Surface_Define::SRT_Surface s, s_lin;
    // Coverages of 0.4, 0.2, 0.2 and 0.2 add up to 1, so all four surface types are computed.
    s.Water_Coverage = 0.4;
    s.Land_Coverage = 0.2;
    s.Snow_Coverage = 0.2;
    s.Ice_Coverage = 0.2;
    SRT_SensorData_Define::srt_sensordata_create(s.SensorData, 18);
    s.SensorData.WMO_Sensor_Id = 908;
    // Eighteen sensor brightness temperatures, 201 to 218.
    for (std::int32_t k = 1; k <= 18; ++k) s.SensorData.Tb(k) = 200.0 + k;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics::SRT_SOV sov;
    // No call before the snapshot, so even the first channel's call must not allocate.
    const long before = hesk_test::allocations.load();
    for (std::int32_t ch = 1; ch <= 2; ++ch) {
        ASSERT_EQ(SRT_SfcOptics::srt_compute_sfcoptics(C, s, geo, mw, ch, f, sov), Message_Handler::SUCCESS);
        // s_lin is the tangent-linear input here and the adjoint output on the next line; l is the
        // tangent-linear output and then the adjoint input.
        ASSERT_EQ(SRT_SfcOptics::srt_compute_sfcoptics_tl(C, s, f, s_lin, geo, mw, ch, l, sov), Message_Handler::SUCCESS);
        ASSERT_EQ(SRT_SfcOptics::srt_compute_sfcoptics_ad(C, s, f, l, geo, mw, ch, s_lin, sov), Message_Handler::SUCCESS);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
}

}  // namespace

// The forward and K-matrix drivers allocate per call, profile and sensor (working
// profile, layer and surface optics, predictors, work records), never per channel: a
// run of eight channels allocates exactly as much as a run of one, for both
// transmittance models.
TEST(DriversNoAllocation, NothingPerChannel)
{
    srt_driver::Coefficient_Files files;
    // Eight channels at 700 to 1050 in steps of 50, with the same coefficient for every channel of
    // each vector.
    const std::vector<double> nu{700, 750, 800, 850, 900, 950, 1000, 1050};
    const std::vector<double> small(8, 1e-4), wet(8, 0.03), ozone(8, 0.05), a(8, 0.02), b(8, 0.3);
    files.odas("odas8", nu, wet, small, ozone);
    files.odps("odps8", nu, a, b);
    files.tables();
    SRT_CoeffStore::SRT_Coefficients coeffs;
    SRT_ChannelInfo_Define::SRT_ChannelInfo ci[2];
    const std::string ids[] = {"odas8", "odps8"};
    // Loads both sensors into coeffs and fills ci[0] and ci[1].
    ASSERT_EQ(SRT_LifeCycle::srt_init(coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), Message_Handler::SUCCESS);

    for (std::size_t n = 0; n < 2; ++n) {
        srt_driver::Case c;
        c.Coeffs = &coeffs;
        // A copy of the sensor's channel info; c.ChannelInfo views this copy, so changing its
        // n_Channels changes what the drivers see without touching ci.
        SRT_ChannelInfo_Define::SRT_ChannelInfo one = ci[n];
        c.ChannelInfo = std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo>(&one, 1);
        c.Atm = odas_test::make_profile({.n_Layers = 53, .Top_Pressure = 0.1});
        c.Sfc = srt_driver::water(295.0);
        c.Geo.Sensor_Zenith_Angle = 20.0;
        c.Opt = srt_driver::emissivity(8, 0.98);
        // The counts for each driver and channel count; only their equality is required, not that
        // they are 0.
        long used[2][2] = {};  // [forward, K-matrix][1 channel, 8 channels]
        for (const std::int32_t channels : {1, 8}) {
            one.n_Channels = channels;
            const int w = channels == 1 ? 0 : 1;
            srt_driver::Forward_Result f;
            // The result array is sized for 8 channels in both runs, so its own size does not vary
            // with the channel count.
            f.RT.allocate(8, 1);
            // The K-matrix records are built before the snapshot, so their allocation is not
            // counted.
            auto k = srt_driver::k_records(c);
            const std::optional<std::span<const SRT_Options_Define::SRT_Options>> opt(std::span(&*c.Opt, 1));
            // The forward count covers only the srt_forward call.
            long before = hesk_test::allocations.load();
            f.status = SRT_Forward_Module::srt_forward(coeffs, std::span(&c.Atm, 1), std::span(&c.Sfc, 1),
                                                       std::span(&c.Geo, 1), c.ChannelInfo, f.RT, opt);
            used[0][w] = hesk_test::allocations.load() - before;
            // A new snapshot so the K-matrix count is kept apart from the forward one.
            before = hesk_test::allocations.load();
            srt_driver::run_k_matrix(c, k);
            used[1][w] = hesk_test::allocations.load() - before;
            ASSERT_EQ(f.status, Message_Handler::SUCCESS);
            ASSERT_EQ(k.status, Message_Handler::SUCCESS);
        }
        // Equal counts for 1 and 8 channels mean no allocation in either driver grows with the
        // number of channels.
        EXPECT_EQ(used[0][1], used[0][0]) << ids[n] << " forward";
        EXPECT_EQ(used[1][1], used[1][0]) << ids[n] << " K-matrix";
        std::cout << ids[n] << ": allocations per call, forward " << used[0][0] << ", K-matrix " << used[1][0] << "\n";
    }
    // Releases what srt_init loaded for both sensors.
    SRT_LifeCycle::srt_destroy(coeffs, ci);
}

// The scattering kernels of a channel work in the caller's storage and their own fixed
// work areas: quadrature, Legendre functions, the phase matrices of every layer at
// orders 0 and 1, and the matrix inverse and eigen-solver at the largest orders the
// layer operator uses.
TEST(ScatteringKernelsNoAllocation, QuadraturePhaseMatrixInverseEigen)
{
    namespace su = SRT_Utility;
    const std::int32_t K = 50;
    RTV_Define::RTV rtv;
    // rtv is created up front; its counts are then set by hand for 4 streams, 5 angles and a sun
    // at cosine 0.6.
    RTV_Define::rtv_create(rtv, 5, 6, K);
    rtv.n_Layers = K;
    rtv.n_Streams = 4;
    rtv.n_Angles = 5;
    rtv.Solar_Flag = 1;
    rtv.Cos_Solar_Zenith = 0.6;
    rtv.Stream_Cosine(5) = 0.7;
    SRT_AtmScatter_Define::SRT_AtmScatter sc;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    for (std::int32_t k = 1; k <= K; ++k) {
        sc.Single_Scatter_Albedo(k) = 0.8;
        // Coefficient l is (2l + 1)·0.6^l in every layer, e.g. 1 for l = 0, 1.8 for l = 1 and 1.8
        // for l = 2.
        for (int l = 0; l <= 6; ++l) sc.Phase_Coefficient(l, 1, k) = (2 * l + 1) * std::pow(0.6, l);
    }
    hesk::Array<double, 2> A(9, 9), A0(9, 9), V(9, 9), Ai(10, 10), B(10, 10);
    // B has 4 plus 1/(3i) on the diagonal and 1/(i + 2j) elsewhere; row 1's off-diagonal entries
    // add to about 0.85, so B is strictly diagonally dominant and can be inverted.
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) B(i, j) = (i == j ? 4.0 : 0.0) + 1.0 / (i + 2 * j);
    // Upper triangular plus a small coupling below: real eigenvalues.
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j) A0(i, j) = j >= i ? 1.0 + 0.1 * i + 0.01 * j * j : (i == j + 1 ? 1e-3 : 0.0);
    // A fixed-size array on the stack for the eigenvalues.
    std::array<double, 9> e{};

    const long before = hesk_test::allocations.load();
    std::int32_t status = 0;
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        // The spans cover the first four entries of the rtv arrays, so the quadrature writes
        // straight into rtv and leaves the fifth cosine at 0.7.
        su::double_gauss_quadrature(rtv.n_Streams, std::span<double>(rtv.Stream_Cosine.data(), 4),
                                    std::span<double>(rtv.Stream_Weight.data(), 4));
        for (const std::int32_t m : {0, 1}) {
            rtv.Azimuth_Order = m;
            status |= SRT_RTSolution::srt_phase_matrix(sc, rtv);
        }
        // Inverts B into Ai; both are 10 by 10 and allocated before the window.
        status |= su::matinv(B, Ai);
        // A is reloaded from A0 before each eigen-solve so every call starts from the same matrix;
        // the diagonal runs 1.11, 1.24, … 2.71, all distinct.
        for (int i = 1; i <= 9; ++i)
            for (int j = 1; j <= 9; ++j) A(i, j) = A0(i, j);
        status |= su::asymtx(A, 9, V, e);
        for (int i = 1; i <= 9; ++i)
            for (int j = 1; j <= 9; ++j) A(i, j) = A0(i, j);
        // The leading 5-by-5 blocks, through views with the arrays' leading dimension.
        status |= su::asymtx(hesk::MatView<double>(A).block(1, 1, 5, 5), 5, hesk::MatView<double>(V).block(1, 1, 5, 5),
                             std::span<double>(e.data(), 5));
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    // status stays 0 only if every kernel returned 0, and a positive phase entry in the last layer
    // shows the phase matrices were filled.
    EXPECT_EQ(status, 0);
    EXPECT_GT(rtv.Phase_Forward(1, 1, K), 0.0);
}

// The surface optics of a channel and their adjoint combine in fixed-size work arrays:
// land, snow and ice on an infrared channel, visible water and land at the azimuthal
// mean and at a higher component, at 5 angles.
TEST(SurfaceOpticsNoAllocation, DriverAndAdjointPerChannel)
{
    SRT_CoeffStore::SRT_Coefficients coeffs;
    sfc_test::make_coefficients(coeffs);
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    sfc_test::make_record(sfc, 5);
    sfc_test::make_record(sfc_AD, 5);
    SRT_Surface_Define::SRT_Surface s, s_AD;
    // Coverages of 0.4, 0.3, 0.2 and 0.1 add up to 1.
    s.Land_Coverage = 0.4;
    s.Water_Coverage = 0.3;
    s.Snow_Coverage = 0.2;
    s.Ice_Coverage = 0.1;
    const SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics::SRT_SOV sov;
    std::int32_t status = 0;
    // No call before the snapshot, so the first pass must not allocate either.
    const long before = hesk_test::allocations.load();
    for (int channel_pass = 0; channel_pass < 3; ++channel_pass) {
        // Component 1 first and then the azimuthal mean, on the same records.
        for (const std::int32_t order : {1, 0}) {
            sfc.Azimuth_Index = order;
            for (const std::int32_t sensor : {sfc_test::kInfrared, sfc_test::kVisible}) {
                // The infrared passes drop the water coverage to 0, leaving land, snow and ice at
                // 0.7 in total.
                s.Water_Coverage = sensor == sfc_test::kVisible ? 0.3 : 0.0;
                // Channel 2 of each sensor.
                status |= SRT_SfcOptics::srt_compute_sfcoptics(coeffs, s, geo, sensor, 2, sfc, sov);
                // The emissivity adjoint seed is reset before each adjoint call.
                sfc_AD.Emissivity(1, 1) = 1.0;
                status |= SRT_SfcOptics::srt_compute_sfcoptics_ad(coeffs, s, sfc, sfc_AD, geo, sensor, 2, s_AD, sov);
            }
        }
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_EQ(status, 0);
    EXPECT_GT(sfc.Emissivity(1, 1), 0.0);
}

}  // namespace HESK_TEST_FILE
