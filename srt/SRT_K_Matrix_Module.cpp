/*
 * Computes, for each profile and each requested channel, the forward radiance into RTSolution and
 * the adjoint (K-matrix) of that radiance, added into the Atmosphere_K and Surface_K records.
 * After shape checks, each profile is set up and given its extra layers in the shared working
 * record W; the optics records are allocated on that layered profile; each sensor's predictors are
 * computed; each channel's forward optics are then built. Every azimuth component runs the forward
 * solution and then its adjoint. The adjoint then flows back through the optics, absorption,
 * predictor, surface and added-layer steps in the reverse of the forward order. W and the adjoint
 * work records are reused across channels, sensors and profiles, so each is zeroed or reallocated
 * before use.
 */
#include "srt/SRT_K_Matrix_Module.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AntCorr.hpp"
#include "srt/SRT_Atmosphere.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_MoleculeScatter.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics.hpp"

namespace SRT_K_Matrix_Module {

namespace {

using Message_Handler::display_message;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_RTSolution_Define::SRT_RTSolution;
using SRT_Surface_Define::SRT_Surface;
namespace FM = SRT_Forward_Module;

// Passed to every failure message and to the forward-module helpers so their messages name this
// routine.
constexpr std::string_view kRoutine = "SRT_K_Matrix";
constexpr std::string_view kVersion = "SRT_K_Matrix_Module 1.0";

std::string I(std::int64_t v) { return hesk::fmt::I(v, 0); }

// Shows the message with its status and hands that status back, so a caller can write return
// fail(...) in one step.
std::int32_t fail(const std::string& Message, std::int32_t Status = FAILURE)
{
    display_message(kRoutine, Message, Status);
    return Status;
}

// Maps a 1-based channel ln and profile m onto an array of any lower bounds: with lbound(1) = 0,
// ln = 1 reads index 0.
template <typename T>
T& at(hesk::Array<T, 2>& a, std::int32_t ln, std::int32_t m)
{
    return a(a.lbound(1) + ln - 1, a.lbound(2) + m - 1);
}

// An unallocated array counts as extent 0, so it fails the size checks below instead of being
// read.
template <typename T>
std::int64_t extent(const hesk::Array<T, 2>& a, int dim)
{
    return a.allocated() ? a.size(dim) : 0;
}

// An adjoint record that holds exactly the profile's layers, absorbers, clouds and aerosols.
bool same_shape(const SRT_Atmosphere& a, const SRT_Atmosphere& b)
{
    // Only a, the adjoint record, must be allocated and have capacity for its counts; b's counts
    // are only compared.
    return SRT_Atmosphere_Define::srt_atmosphere_associated(a) && a.n_Layers == b.n_Layers &&
           a.Max_Layers >= a.n_Layers && a.n_Absorbers == b.n_Absorbers && a.n_Clouds == b.n_Clouds &&
           a.n_Aerosols == b.n_Aerosols && a.Max_Clouds >= a.n_Clouds && a.Max_Aerosols >= a.n_Aerosols;
}

// The working adjoint profile: the working profile's shape, ids and units, all zero.
void create_working_adjoint(const SRT_Atmosphere& Atm, SRT_Atmosphere& Atm_K)
{
    // Built from the layered working profile, so it includes added layers. If creation fails the
    // record stays unassociated and the function returns early; the caller tests that at its
    // allocation check.
    SRT_Atmosphere_Define::srt_atmosphere_create(Atm_K, Atm.n_Layers, Atm.n_Absorbers, Atm.n_Clouds, Atm.n_Aerosols);
    if (!SRT_Atmosphere_Define::srt_atmosphere_associated(Atm_K)) return;
    Atm_K.Climatology = Atm.Climatology;
    for (std::int32_t j = 1; j <= Atm.n_Absorbers; ++j) {
        Atm_K.Absorber_ID(j) = Atm.Absorber_ID(j);
        Atm_K.Absorber_Units(j) = Atm.Absorber_Units(j);
    }
    for (std::int32_t i = 1; i <= Atm.n_Clouds; ++i) Atm_K.Cloud(i).Type = Atm.Cloud(i).Type;
    for (std::int32_t i = 1; i <= Atm.n_Aerosols; ++i) Atm_K.Aerosol(i).Type = Atm.Aerosol(i).Type;
    // The count of added layers is carried over so the adjoint record matches the working
    // profile's layering.
    Atm_K.n_Added_Layers = Atm.n_Added_Layers;
}

}  // namespace

void srt_k_matrix_version(std::string& Id) { Id = kVersion; }

std::int32_t srt_k_matrix(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                          std::span<const SRT_Atmosphere> Atmosphere, std::span<const SRT_Surface> Surface,
                          hesk::Array<SRT_RTSolution, 2>& RTSolution_K,
                          std::span<const SRT_Geometry_Define::SRT_Geometry> Geometry,
                          std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                          hesk::Array<SRT_Atmosphere, 2>& Atmosphere_K, hesk::Array<SRT_Surface, 2>& Surface_K,
                          hesk::Array<SRT_RTSolution, 2>& RTSolution,
                          std::optional<std::span<const SRT_Options_Define::SRT_Options>> Options)
{
    // Entry checks.
    const std::int32_t n_Channels = SRT_ChannelInfo_Define::n_channels(ChannelInfo);
    // Nothing requested means nothing written and success.
    if (ChannelInfo.empty() || n_Channels == 0) return SUCCESS;
    // The first dimension of each array must hold every requested channel; extra rows are allowed
    // and left untouched.
    const std::int64_t r1 = extent(RTSolution, 1), r2 = extent(Atmosphere_K, 1), r3 = extent(Surface_K, 1),
                       r4 = extent(RTSolution_K, 1);
    if (r1 < n_Channels || r2 < n_Channels || r3 < n_Channels || r4 < n_Channels)
        return fail("RTSolution and K-matrix (Atm,Sfc,RT) structure arrays too small (" + I(r1) + "," + I(r2) + "," +
                    I(r3) + "," + I(r4) + ") for the number of requested channels (" + I(n_Channels) + ")");
    // The second dimension must equal the profile count exactly: with 3 profiles, an Atmosphere_K
    // of 5 columns fails.
    const auto n_Profiles = static_cast<std::int64_t>(Atmosphere.size());
    if (static_cast<std::int64_t>(Surface.size()) != n_Profiles || extent(RTSolution_K, 2) != n_Profiles ||
        static_cast<std::int64_t>(Geometry.size()) != n_Profiles || extent(Atmosphere_K, 2) != n_Profiles ||
        extent(Surface_K, 2) != n_Profiles || extent(RTSolution, 2) != n_Profiles)
        return fail("Inconsistent profile dimensionality for input arguments.");
    // Options is optional, but when present it needs exactly one entry per profile.
    if (Options && static_cast<std::int64_t>(Options->size()) != n_Profiles)
        return fail("Inconsistent profile dimensionality for Options optional input argument.");
    if (FM::check_channel_info(Coeffs, ChannelInfo, kRoutine) != SUCCESS) return FAILURE;

    // W holds the forward working records reused for every profile; the adjoint optics, predictor
    // and profile records below are reused the same way.
    FM::Work W;
    SRT_AtmScatter_Define::SRT_AtmScatter AtmOptics_K;
    SRT_SfcOptics_Define::SRT_SfcOptics SfcOptics_K;
    SRT_AtmAbsorption::SRT_Predictor Predictor_K;
    SRT_Atmosphere Atm_K;  // the working adjoint profile

    for (std::int32_t m = 1; m <= n_Profiles; ++m) {
        const auto& atm_in = Atmosphere[static_cast<std::size_t>(m - 1)];
        const auto& sfc_in = Surface[static_cast<std::size_t>(m - 1)];
        // Null when no options were given; set_up_profile and set_surface_optics receive it as is.
        const SRT_Options_Define::SRT_Options* opt = Options ? &(*Options)[static_cast<std::size_t>(m - 1)] : nullptr;
        const std::string profile = "profile #" + I(m);

        FM::Profile_Setup Setup;
        // Fills Setup and the working record for this profile; its failure is passed on as
        // FAILURE.
        if (FM::set_up_profile(Coeffs, atm_in, sfc_in, Geometry[static_cast<std::size_t>(m - 1)], opt, n_Channels, m,
                               kRoutine, W, Setup) != SUCCESS)
            return FAILURE;
        // The adjoint records must match the profile before anything is copied or added.
        for (std::int32_t ln = 1; ln <= n_Channels; ++ln) {
            if (!same_shape(at(Atmosphere_K, ln, m), atm_in))
                return fail("Atmosphere_K counts differ from those of " + profile);
            // Layer counts are checked against the input profile, not the layered working profile.
            if (at(RTSolution, ln, m).n_Layers > atm_in.n_Layers || at(RTSolution_K, ln, m).n_Layers > atm_in.n_Layers)
                return fail("RTSolution layer count exceeds the layers of " + profile);
        }
        // Identifying fields of the adjoint records.
        for (std::int32_t ln = 1; ln <= n_Channels; ++ln) {
            // Identifiers and surface coverage and types are copied from the inputs; only the
            // numeric derivatives are added later.
            auto& ak = at(Atmosphere_K, ln, m);
            ak.Climatology = atm_in.Climatology;
            for (std::int32_t j = 1; j <= atm_in.n_Absorbers; ++j) {
                ak.Absorber_ID(j) = atm_in.Absorber_ID(j);
                ak.Absorber_Units(j) = atm_in.Absorber_Units(j);
            }
            auto& sk = at(Surface_K, ln, m);
            sk.Land_Coverage = sfc_in.Land_Coverage;
            sk.Water_Coverage = sfc_in.Water_Coverage;
            sk.Snow_Coverage = sfc_in.Snow_Coverage;
            sk.Ice_Coverage = sfc_in.Ice_Coverage;
            sk.Land_Type = sfc_in.Land_Type;
            sk.Water_Type = sfc_in.Water_Type;
            sk.Snow_Type = sfc_in.Snow_Type;
            sk.Ice_Type = sfc_in.Ice_Type;
        }

        // The working profile W.Atm is the input plus extra layers; the adjoint of this step is
        // the last one run per channel.
        if (::SRT_Atmosphere::srt_atmosphere_addlayers(atm_in, W.Atm) != SUCCESS)
            return fail("Error adding FWD extra layers to " + profile);
        // The layer limit applies after layers are added, so a valid input can still fail here.
        if (W.Atm.n_Layers > FM::MAX_N_LAYERS)
            return fail("Added layers [" + I(W.Atm.n_Added_Layers) + "] cause total [" + I(W.Atm.n_Layers) +
                        "] to exceed the maximum allowed [" + I(FM::MAX_N_LAYERS) + "] for " + profile);

        // All four are sized on the layered profile and their statuses are checked together after
        // the adjoint profile is created.
        const std::int32_t s1 = SRT_AtmScatter_Define::srt_allocate_atmscatter(
            W.Atm.n_Layers, FM::MAX_N_LEGENDRE_TERMS, FM::MAX_N_PHASE_ELEMENTS, W.AtmOptics);
        const std::int32_t s2 = SRT_AtmScatter_Define::srt_allocate_atmscatter(
            W.Atm.n_Layers, FM::MAX_N_LEGENDRE_TERMS, FM::MAX_N_PHASE_ELEMENTS, AtmOptics_K);
        const std::int32_t s3 =
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(FM::MAX_N_ANGLES, FM::MAX_N_STOKES, W.SfcOptics);
        const std::int32_t s4 =
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(FM::MAX_N_ANGLES, FM::MAX_N_STOKES, SfcOptics_K);
        create_working_adjoint(W.Atm, Atm_K);
        if (s1 != SUCCESS || s2 != SUCCESS || s3 != SUCCESS || s4 != SUCCESS ||
            !SRT_Atmosphere_Define::srt_atmosphere_associated(Atm_K))
            return fail("Error allocating local sensor independent data structures for " + profile);
        // Run once per profile; its adjoint runs once per channel and adds into that channel's
        // surface record.
        SRT_SfcOptics::srt_compute_surfacet(sfc_in, W.SfcOptics);

        // ln counts channels across all sensors in ChannelInfo order, so row ln of each output
        // belongs to the ln-th requested channel; sensors with no channels are skipped without
        // advancing it.
        std::int32_t ln = 0;
        for (const auto& ci : ChannelInfo) {
            if (ci.n_Channels == 0) continue;
            const std::int32_t n = ci.Sensor_Index;
            bool antenna = false;
            if (FM::antenna_switch(Coeffs, Setup, ci, m, kRoutine, antenna) != SUCCESS) return FAILURE;

            const std::int32_t p1 = SRT_AtmAbsorption::srt_allocate_predictor(Coeffs, n, W.Atm.n_Layers, W.Predictor, 1);
            const std::int32_t p2 = SRT_AtmAbsorption::srt_allocate_predictor(Coeffs, n, W.Atm.n_Layers, Predictor_K);
            if (p1 != SUCCESS || p2 != SUCCESS)
                return fail("Error allocating predictor structures for " + profile + " and " +
                            FM::padded_sensor_id(Coeffs, n) + " sensor.");
            // Destroyed before each sensor and rebuilt only for clouds, aerosols or a visible
            // sensor; otherwise it stays destroyed for this sensor.
            RTV_Define::rtv_destroy(W.RTV);
            if (W.Atm.n_Clouds > 0 || W.Atm.n_Aerosols > 0 ||
                Coeffs.sc(n).Sensor_Type == SpcCoeff_Define::VISIBLE_SENSOR) {
                RTV_Define::rtv_create(W.RTV, FM::MAX_N_ANGLES, FM::MAX_N_LEGENDRE_TERMS, W.Atm.n_Layers);
                if (!RTV_Define::rtv_associated(W.RTV))
                    return fail("Error allocating RTV structure for " + profile + " and " + ci.Sensor_Id + " sensor.");
            }
            // Predictors are computed once per sensor and shared by all its channels.
            if (SRT_AtmAbsorption::srt_compute_predictors(Coeffs, n, W.Atm, W.GeometryInfo, Setup.Absorption_Input,
                                                          W.Predictor, W.APV) != SUCCESS)
                return fail("Error computing predictors for " + profile + " and " + ci.Sensor_Id + " sensor.");

            for (std::int32_t l = 1; l <= ci.n_Channels; ++l) {
                ++ln;
                auto& R = at(RTSolution, ln, m);
                auto& RK = at(RTSolution_K, ln, m);
                auto& SK = at(Surface_K, ln, m);
                const std::int32_t c = ci.Channel_Index(l);
                // The channel's text is built only for a failure message.
                auto label = [&] { return FM::channel_label(ci, l, m); };

                // Each channel starts with a zero radiance and zeroed forward and adjoint optics,
                // because these records carry the previous channel's values.
                R.Radiance = 0.0;
                SRT_AtmScatter_Define::srt_zero_atmscatter(W.AtmOptics);
                SRT_AtmScatter_Define::srt_zero_atmscatter(AtmOptics_K);
                // The channel's adjoint profile starts from zero: the derivatives are then
                // added once to what the caller's record holds.
                SRT_Atmosphere_Define::srt_atmosphere_zero(Atm_K);
                Atm_K.n_Added_Layers = W.Atm.n_Added_Layers;

                if (const std::int32_t status = FM::channel_optics(Coeffs, Setup, ci, l, m, kRoutine, W, R);
                    status != SUCCESS)
                    return status;
                // The adjoint optics run on the forward's Legendre count, raised or not.
                AtmOptics_K.n_Legendre_Terms = W.AtmOptics.n_Legendre_Terms;
                // Cleared again after channel_optics so the azimuth loop starts from zero whatever
                // channel_optics left there.
                R.Radiance = 0.0;

                // Components run from 0 to Max_Azimuth_Order; each runs the forward solution and
                // then its adjoint before the next one.
                for (std::int32_t k = 0; k <= W.RTV.Max_Azimuth_Order; ++k) {
                    W.RTV.Azimuth_Order = k;
                    W.SfcOptics.Azimuth_Index = k;
                    // Before every component: the adding road scales the direct reflectivity in
                    // place, so a later component must not start from the scaled value.
                    FM::set_surface_optics(Setup, opt, ln, W.SfcOptics);
                    std::int32_t status = ::SRT_RTSolution::srt_compute_rtsolution(
                        Coeffs, W.Atm, sfc_in, W.AtmOptics, W.SfcOptics, W.GeometryInfo, n, c, R, W.RTV);
                    if (status != SUCCESS) return fail("Error computing RTSolution for " + label(), status);
                    // The antenna adjoint acts on RK before the solution adjoint reads it,
                    // mirroring the forward correction applied to R.
                    if (antenna) {
                        SRT_AntCorr::srt_compute_antcorr(Coeffs, W.GeometryInfo, n, c, R);
                        SRT_AntCorr::srt_compute_antcorr_ad(Coeffs, W.GeometryInfo, n, c, RK);
                    }
                    status = ::SRT_RTSolution::srt_compute_rtsolution_ad(Coeffs, W.Atm, sfc_in, W.AtmOptics, W.SfcOptics,
                                                                       R, RK, W.GeometryInfo, n, c, Atm_K, SK,
                                                                       AtmOptics_K, SfcOptics_K, W.RTV);
                    if (status != SUCCESS) return fail("Error computing RTSolution_K for " + label(), status);
                }
                // Checked once, after every azimuth component has contributed.
                if (FM::check_finite(R, ci, l, m, kRoutine) != SUCCESS) return FAILURE;

                // The adjoint chain runs in the reverse of the forward optics: combined optics,
                // then aerosol, cloud and molecular scattering, absorption, predictors, surface,
                // and last the added layers.
                SRT_AtmOptics::srt_combine_atmoptics_ad(W.AtmOptics, AtmOptics_K, W.AOV);
                if (W.Atm.n_Aerosols > 0) {
                    const std::int32_t status = SRT_AerosolScatter::srt_compute_aerosolscatter_ad(
                        Coeffs, W.Atm, W.AtmOptics, AtmOptics_K, n, c, Atm_K, W.ASV);
                    if (status != SUCCESS) return fail("Error computing AerosolScatter_K for " + label(), status);
                }
                if (W.Atm.n_Clouds > 0) {
                    const std::int32_t status = SRT_CloudScatter::srt_compute_cloudscatter_ad(
                        Coeffs, W.Atm, W.AtmOptics, AtmOptics_K, n, c, Atm_K, W.CSV);
                    if (status != SUCCESS) return fail("Error computing CloudScatter_K for " + label(), status);
                }
                // Molecular scattering has an adjoint only when the RTV record flagged the visible
                // case.
                if (W.RTV.Visible_Flag) {
                    const std::int32_t status = SRT_MoleculeScatter::srt_compute_moleculescatter_ad(
                        Coeffs.sc(n).Wavenumber(c), AtmOptics_K, Atm_K);
                    if (status != SUCCESS) return fail("Error computing MoleculeScatter_K for " + label(), status);
                }
                // Turns the optical-depth adjoints into predictor adjoints, which the next call
                // turns into profile adjoints in Atm_K.
                if (SRT_AtmAbsorption::srt_compute_atmabsorption_ad(Coeffs, n, c, W.Predictor, AtmOptics_K,
                                                                    Predictor_K, W.AAV) != SUCCESS)
                    return fail("Error computing AtmAbsorption_K for " + label());
                if (SRT_AtmAbsorption::srt_compute_predictors_ad(Coeffs, n, W.Atm, W.Predictor, Predictor_K,
                                                                 W.GeometryInfo, Setup.Absorption_Input, Atm_K,
                                                                 W.APV) != SUCCESS)
                    return fail("Error computing Predictor_K for " + label());
                SRT_SfcOptics::srt_compute_surfacet_ad(sfc_in, SfcOptics_K, SK);
                // Maps Atm_K, on the working layers, back onto the input profile's layers and adds
                // it into the caller's record for this channel.
                if (::SRT_Atmosphere::srt_atmosphere_addlayers_ad(atm_in, Atm_K, at(Atmosphere_K, ln, m)) != SUCCESS)
                    return fail("Error adding AD extra layers to " + profile);
            }

            // Per-sensor records are released before the next sensor reallocates them for its own
            // predictor layout.
            RTV_Define::rtv_destroy(W.RTV);
            const std::int32_t d1 = SRT_AtmAbsorption::srt_destroy_predictor(Coeffs, n, W.Predictor);
            const std::int32_t d2 = SRT_AtmAbsorption::srt_destroy_predictor(Coeffs, n, Predictor_K);
            if (d1 != SUCCESS || d2 != SUCCESS)
                return fail("Error deallocating predictor structures for " + profile + " and " +
                            FM::padded_sensor_id(Coeffs, n) + " sensor.");
        }

        // Per-profile optics records are released here; the next profile reallocates them on its
        // own layer count.
        const std::int32_t d1 = SRT_SfcOptics_Define::srt_destroy_sfcoptics(SfcOptics_K);
        const std::int32_t d2 = SRT_SfcOptics_Define::srt_destroy_sfcoptics(W.SfcOptics);
        const std::int32_t d3 = SRT_AtmScatter_Define::srt_destroy_atmscatter(AtmOptics_K);
        const std::int32_t d4 = SRT_AtmScatter_Define::srt_destroy_atmscatter(W.AtmOptics);
        if (d1 != SUCCESS || d2 != SUCCESS || d3 != SUCCESS || d4 != SUCCESS)
            return fail("Error deallocating local sensor independent data structures for " + profile);
    }
    return SUCCESS;
}

}  // namespace SRT_K_Matrix_Module
