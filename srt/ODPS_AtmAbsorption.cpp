/*
 * Computes per-channel gas layer optical depths from regression coefficients and predictors, with
 * tangent-linear and adjoint forms. odps_compute_predictors fills the predictor record once per
 * profile. Each channel call sums coefficient times predictor on the internal grid, then clips the
 * layers and accumulates them into a path depth. It then interpolates that path onto user levels
 * and differences it by the surface secant. Where optran_component holds, the OPTRAN water-vapour
 * term replaces one component's regular sum. The forward calls save layer depths, path depths, the
 * interpolation index and OPTRAN intermediates in the record's PAFV, which the TL and AD routines
 * read back, so a forward call for the same profile and channel must precede them.
 */
#include "srt/ODPS_AtmAbsorption.hpp"

#include <cmath>
#include <span>
#include <string>

#include "srt/Message_Handler.hpp"
#include "srt/ODPS_CoordinateMapping.hpp"
#include "srt/ODPS_Predictor.hpp"

namespace ODPS_AtmAbsorption {

using ODPS_Predictor_Define::ODPS_PredictorSet;

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Views a one-dimensional array as a span of size() contiguous elements starting at data(), the
// form the mapping and predictor routines take.
std::span<const double> whole(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}
std::span<double> whole(hesk::Array<double, 1>& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }
// Views column j as size(1) contiguous elements from the first-dimension lower bound, so it treats
// the first index as varying fastest in memory.
std::span<const double> col(const hesk::Array<double, 2>& a, std::int64_t j)
{
    return {&a(a.lbound(1), j), static_cast<std::size_t>(a.size(1))};
}
std::span<double> col(hesk::Array<double, 2>& a, std::int64_t j)
{
    return {&a(a.lbound(1), j), static_cast<std::size_t>(a.size(1))};
}

// What a layer adds to the path: nothing when negative or not a number, at most 20.
double clip(double x)
{
    // The negated test sends NaN to zero as well as negatives, since every comparison with NaN is
    // false; e.g. -0.3 gives 0, 25 gives 20 and 7.5 stays 7.5.
    if (!(x >= 0.0)) return 0.0;
    return x > MAX_LAYER_OD ? MAX_LAYER_OD : x;
}
// The TL and AD apply this to the saved forward layer depth: where the forward clip changed the
// value, the derivative is zero, otherwise it passes through unchanged.
bool passes_clip(double x) { return x >= 0.0 && x <= MAX_LAYER_OD; }

// A component takes the OPTRAN path only when the record has OPTRAN active, the set has OPTRAN
// coefficients, j is the set's OPTRAN component and the channel's OSignificance is 1; otherwise
// the regular regression sum applies.
bool optran_component(const ODPS_Define::ODPS& TC, std::int32_t l, const ODPS_PredictorSet& P, std::int32_t j)
{
    return P.OPTRAN_Active != 0 && TC.n_OCoeffs > 0 && j == TC.OComponent_Index && TC.OSignificance(l) == 1;
}

// Coefficient j (0..N) of the OPTRAN polynomial i (0..m) of channel l.
struct OptranChannel {
    std::int32_t m = 0;
    std::int32_t N = 0;
    const double* c = nullptr;
    double coeff(std::int32_t i, std::int32_t j) const { return c[i * (N + 1) + j]; }
};
// The highest polynomial index m comes from OP_Index(0, l); when it is zero or negative, c stays
// null and every caller returns before reading a coefficient.
OptranChannel optran_channel(const ODPS_Define::ODPS& TC, std::int32_t l)
{
    OptranChannel o;
    o.m = TC.OP_Index(0, l);
    if (o.m <= 0) return o;
    o.N = TC.Order(l);
    o.c = &TC.OC(TC.OPos_Index(l));
    return o;
}

// Inclusive at both ends, like the forward branch that applies exp; outside it the forward chi was
// a constant, so its derivative is zero.
bool in_chi_range(double ln_chi) { return ln_chi >= -LN_CHI_LIMIT && ln_chi <= LN_CHI_LIMIT; }

// Displays the text as a FAILURE and returns FAILURE, so callers can return the result directly.
std::int32_t fail(std::string_view routine, const std::string& text)
{
    Message_Handler::display_message(routine, text, FAILURE);
    return FAILURE;
}

}  // namespace

// ---------------------------------------------------------------------------------
// OPTRAN water-vapour line term.

void add_optran_wlood(const ODPS_Define::ODPS& TC, std::int32_t l, ODPS_PredictorSet& P,
                      hesk::Array<double, 1>& Layer_OD)
{
    // For each internal layer, each polynomial i evaluates b = c(i,0) + sum over j of
    // c(i,j)*Absorber_Space_Power(k,j). Polynomial 0 is the start of ln chi; each later b
    // multiplies the OPTRAN predictor that OP_Index(i, l) names.
    const OptranChannel o = optran_channel(TC, l);
    if (o.m <= 0) return;
    auto& S = P.PAFV;
    // B values, ln chi and chi are stored only when the PAFV is active and saves OPTRAN values;
    // the TL and AD read them back from there.
    const bool save = S.Active != 0 && S.OPTRAN_Saved != 0;
    for (std::int32_t k = 1; k <= P.n_Layers; ++k) {
        double ln_chi = 0.0;
        for (std::int32_t i = 0; i <= o.m; ++i) {
            double b = o.coeff(i, 0);
            for (std::int32_t j = 1; j <= o.N; ++j) b += o.coeff(i, j) * P.Absorber_Space_Power(k, j);
            if (save) S.OPTRAN_B(k, i) = b;
            if (i == 0)
                ln_chi = b;
            else
                ln_chi += b * P.OPTRAN_Predictor_Value(k, TC.OP_Index(i, l));
        }
        // Three cases: above +20 chi is the fixed CHI_ABOVE_LIMIT, from -20 to +20 it is exp(ln
        // chi), and below -20 it stays 0; e.g. ln chi = -25 adds nothing to the layer.
        double chi = 0.0;
        if (ln_chi > LN_CHI_LIMIT)
            chi = CHI_ABOVE_LIMIT;
        else if (ln_chi >= -LN_CHI_LIMIT)
            chi = std::exp(ln_chi);
        // Adds rather than assigns, because Layer_OD already holds the other components' sums.
        Layer_OD(k) += P.Layer_Water_Amount(k) * chi;
        if (save) {
            S.LN_Chi(k) = ln_chi;
            S.Chi(k) = chi;
        }
    }
}

// Linearizes about the saved PAFV state. The constant c(i,0) drops out of b_tl, and each product
// b*predictor contributes b_tl times the forward predictor plus the saved B times the predictor
// perturbation.
void add_optran_wlood_tl(const ODPS_Define::ODPS& TC, std::int32_t l, const ODPS_PredictorSet& P,
                         const ODPS_PredictorSet& P_TL, hesk::Array<double, 1>& Layer_OD_TL)
{
    const OptranChannel o = optran_channel(TC, l);
    if (o.m <= 0) return;
    const auto& S = P.PAFV;
    for (std::int32_t k = 1; k <= P.n_Layers; ++k) {
        double ln_chi_tl = 0.0;
        for (std::int32_t i = 0; i <= o.m; ++i) {
            double b_tl = 0.0;
            for (std::int32_t j = 1; j <= o.N; ++j) b_tl += o.coeff(i, j) * P_TL.Absorber_Space_Power(k, j);
            if (i == 0) {
                ln_chi_tl = b_tl;
            } else {
                const std::int32_t idx = TC.OP_Index(i, l);
                ln_chi_tl += b_tl * P.OPTRAN_Predictor_Value(k, idx) + S.OPTRAN_B(k, i) * P_TL.OPTRAN_Predictor_Value(k, idx);
            }
        }
        // The derivative of exp is chi itself; where the forward clamped chi or set it to zero,
        // the perturbation is zero.
        const double chi_tl = in_chi_range(S.LN_Chi(k)) ? S.Chi(k) * ln_chi_tl : 0.0;
        // Product rule on the forward product water amount times chi.
        Layer_OD_TL(k) += P_TL.Layer_Water_Amount(k) * S.Chi(k) + P.Layer_Water_Amount(k) * chi_tl;
    }
}

// Walks the layers in reverse and transposes each TL step: layer-depth adjoint to water-amount and
// chi adjoints, chi to ln chi through the saved Chi, then into predictor and absorber-power
// adjoints. Layer_OD_AD is only read and every result is added into P_AD.
void add_optran_wlood_ad(const ODPS_Define::ODPS& TC, std::int32_t l, const ODPS_PredictorSet& P,
                         const hesk::Array<double, 1>& Layer_OD_AD, ODPS_PredictorSet& P_AD)
{
    const OptranChannel o = optran_channel(TC, l);
    if (o.m <= 0) return;
    const auto& S = P.PAFV;
    for (std::int32_t k = P.n_Layers; k >= 1; --k) {
        const double tau_ad = Layer_OD_AD(k);
        const double chi_ad = P.Layer_Water_Amount(k) * tau_ad;
        P_AD.Layer_Water_Amount(k) += S.Chi(k) * tau_ad;
        const double ln_chi_ad = in_chi_range(S.LN_Chi(k)) ? chi_ad * S.Chi(k) : 0.0;
        for (std::int32_t i = 0; i <= o.m; ++i) {
            // Polynomial 0 enters ln chi directly, so its b adjoint is ln_chi_ad itself; later
            // polynomials scale it by their forward predictor value.
            double b_ad = ln_chi_ad;
            if (i > 0) {
                const std::int32_t idx = TC.OP_Index(i, l);
                b_ad = P.OPTRAN_Predictor_Value(k, idx) * ln_chi_ad;
                P_AD.OPTRAN_Predictor_Value(k, idx) += S.OPTRAN_B(k, i) * ln_chi_ad;
            }
            for (std::int32_t j = 1; j <= o.N; ++j) P_AD.Absorber_Space_Power(k, j) += o.coeff(i, j) * b_ad;
        }
    }
}

// ---------------------------------------------------------------------------------
// Predictors.

std::int32_t odps_compute_predictors(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                     const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo, ODPS_PredictorSet& P)
{
    // Checks the record's shapes, then maps the profile onto the internal grid and computes the
    // group's predictors and, when active, the OPTRAN ones. It then builds the internal-to-user
    // interpolation index that each channel call of this profile reuses.
    constexpr std::string_view routine = "ODPS_Compute_Predictors";
    const std::int32_t L = P.n_Layers;
    const std::int32_t g = TC.Group_Index;
    // A lambda, so the sensor suffix is built only when a failure message needs it.
    const auto sensor = [&TC] { return " (sensor " + TC.Sensor_Id + ")"; };
    // Layer counts must equal the set's and the profile's, and the record needs at least the
    // group's components and predictor slots; larger records pass.
    if (L != TC.n_Layers || P.n_User_Layers != Atm.n_Layers || Atm.n_Layers < 1 ||
        P.n_Components < ODPS_Predictor::get_n_components(g) ||
        P.Max_n_Predictors < ODPS_Predictor::get_max_n_predicotrs(g))
        return fail(routine, "Predictor record not allocated for this coefficient set and profile" + sensor());
    if (P.PAFV.Active != 0 && (P.PAFV.n_Layers != L || P.PAFV.n_User_Layers != Atm.n_Layers ||
                               P.PAFV.n_Absorbers != ODPS_Predictor::get_n_absorbers(g)))
        return fail(routine, "PAFV not allocated for this coefficient set and profile" + sensor());

    hesk::Array<double, 1> T(L);
    hesk::Array<double, 2> A(L, TC.n_Absorbers);
    // The column of A that the OPTRAN predictors below read as water vapour; it starts at 1 and is
    // handed to map_input.
    std::int32_t h2o = 1;
    if (ODPS_CoordinateMapping::map_input(Atm, TC, GeoInfo, T, A, P.User_Level_Pressure, P.Ref_Level_LnPressure,
                                          P.Secant_Zenith, h2o, P.PAFV) != SUCCESS)
        return fail(routine, "Profile pressures cannot be mapped onto the internal grid" + sensor());
    // The limited surface secant is what each channel call divides its user-layer depths by.
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(GeoInfo, {.Secant_Limited_Zenith = &P.Secant_Zenith_Surface});
    ODPS_Predictor::compute_predictor(g, T, A, TC.Ref_Level_Pressure, TC.Ref_Temperature, TC.Ref_Absorber,
                                      P.Secant_Zenith, P);
    if (TC.n_OCoeffs > 0 && P.OPTRAN_Active != 0)
        ODPS_Predictor::compute_predictor_optran(whole(T), col(A, h2o), whole(TC.Ref_Level_Pressure),
                                                 whole(TC.Ref_Pressure), whole(P.Secant_Zenith), TC.Alpha, TC.Alpha_C1,
                                                 TC.Alpha_C2, P);
    // The interpolation index serves every channel of the profile.
    ODPS_CoordinateMapping::compute_interp_index(whole(P.Ref_Level_LnPressure), whole(P.User_Level_Pressure),
                                                 P.Work.Interp_Index);
    // Copies both rows of the index for levels 0 to n_User_Layers, because the TL and AD
    // interpolation read it from the PAFV, not from Work.
    if (P.PAFV.Active != 0)
        for (std::int32_t i = 0; i <= P.n_User_Layers; ++i) {
            P.PAFV.User_Interp_Index(1, i) = P.Work.Interp_Index(1, i);
            P.PAFV.User_Interp_Index(2, i) = P.Work.Interp_Index(2, i);
        }
    return SUCCESS;
}

// Maps the atmosphere perturbations onto the internal grid, then linearizes the group's predictors
// about the mapped profile saved in the PAFV. When the forward call saved OPTRAN values, it also
// linearizes the OPTRAN predictors.
std::int32_t odps_compute_predictors_tl(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo&, const ODPS_PredictorSet& P,
                                        const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL, ODPS_PredictorSet& P_TL)
{
    const auto& S = P.PAFV;
    if (S.Active == 0) return fail("ODPS_Compute_Predictors_TL", "No saved forward values (PAFV inactive)");
    const std::int32_t L = P.n_Layers;
    hesk::Array<double, 1> T_TL(L);
    hesk::Array<double, 2> A_TL(L, S.n_Absorbers);
    ODPS_CoordinateMapping::map_input_tl(Atm, TC, Atm_TL, T_TL, A_TL, S);
    ODPS_Predictor::compute_predictor_tl(TC.Group_Index, S.Mapped_Temperature, S.Mapped_Absorber,
                                         TC.Ref_Level_Pressure, TC.Ref_Temperature, TC.Ref_Absorber, P.Secant_Zenith,
                                         P, T_TL, A_TL, P_TL);
    // Without saved OPTRAN values this step is skipped rather than failing, unlike in the adjoint.
    if (TC.n_OCoeffs > 0 && P.OPTRAN_Active != 0 && S.OPTRAN_Saved != 0)
        ODPS_Predictor::compute_predictor_optran_tl(
            whole(S.Mapped_Temperature), col(S.Mapped_Absorber, S.H2O_Index), whole(TC.Ref_Level_Pressure),
            whole(TC.Ref_Pressure), whole(P.Secant_Zenith), TC.Alpha, TC.Alpha_C1, TC.Alpha_C2, P, whole(T_TL),
            col(A_TL, S.H2O_Index), P_TL);
    return SUCCESS;
}

// Runs the forward steps backwards: OPTRAN predictor adjoints first, then the group's predictors,
// then the mapping back to the user profile, which adds into Atm_AD. The internal-grid temperature
// and absorber adjoints live in the PAFV's scratch.
std::int32_t odps_compute_predictors_ad(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo&, ODPS_PredictorSet& P,
                                        ODPS_PredictorSet& P_AD, SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD)
{
    constexpr std::string_view routine = "ODPS_Compute_Predictors_AD";
    auto& S = P.PAFV;
    if (S.Active == 0) return fail(routine, "No saved forward values (PAFV inactive)");
    const bool optran = TC.n_OCoeffs > 0 && P.OPTRAN_Active != 0;
    // The OPTRAN adjoint reads saved B values and chi, which the forward stores only when
    // OPTRAN_Saved is set.
    if (optran && S.OPTRAN_Saved == 0) return fail(routine, "No saved OPTRAN forward values");
    auto& T_AD = S.Temperature_AD;
    auto& A_AD = S.Absorber_AD;
    // Both predictor adjoints add into these, so they must start at zero on each call.
    T_AD.fill(0.0);
    A_AD.fill(0.0);
    if (optran)
        ODPS_Predictor::compute_predictor_optran_ad(
            whole(S.Mapped_Temperature), col(S.Mapped_Absorber, S.H2O_Index), whole(TC.Ref_Level_Pressure),
            whole(TC.Ref_Pressure), whole(P.Secant_Zenith), TC.Alpha, TC.Alpha_C1, TC.Alpha_C2, P, P_AD, whole(T_AD),
            col(A_AD, S.H2O_Index));
    ODPS_Predictor::compute_predictor_ad(TC.Group_Index, S.Mapped_Temperature, S.Mapped_Absorber,
                                         TC.Ref_Level_Pressure, TC.Ref_Temperature, TC.Ref_Absorber, P.Secant_Zenith,
                                         P, P_AD, T_AD, A_AD);
    ODPS_CoordinateMapping::map_input_ad(Atm, TC, T_AD, A_AD, Atm_AD, S);
    return SUCCESS;
}

// ---------------------------------------------------------------------------------
// Optical depth.

void odps_compute_atmabsorption(const ODPS_Define::ODPS& TC, std::int32_t l, ODPS_PredictorSet& P,
                                SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption)
{
    // Layer depth for channel l is the sum over components j and predictors p of C times
    // Predictor_Value on each internal layer. It is then clipped, accumulated into the path from
    // level 0, saved to an active PAFV, interpolated to user levels and differenced.
    const std::int32_t L = P.n_Layers;
    const std::int64_t Ls = L;
    auto& tau = P.Work.Layer_OD;
    auto& D = P.Work.OD_Path;
    // Components add into tau, so it restarts at zero for each channel.
    tau.fill(0.0);
    for (std::int32_t j = 1; j <= P.n_Components; ++j) {
        const std::int32_t np = TC.n_Predictors(j, l);
        if (np <= 0) continue;
        if (optran_component(TC, l, P, j)) {
            add_optran_wlood(TC, l, P, tau);
            continue;
        }
        // Component j's coefficients start at Pos_Index(j, l), one block of L floats per
        // predictor; e.g. with L = 100, predictor 3's block starts 200 after that position.
        const float* c = &TC.C(TC.Pos_Index(j, l));
        for (std::int32_t p = 1; p <= np; ++p) {
            const float* cp = c + (p - 1) * Ls;
            // Predictor_Value(1..L, p, j) is read as L contiguous doubles, which requires layers
            // to vary fastest in the record.
            const double* x = &P.Predictor_Value(1, p, j);
            double* t = tau.data();
            for (std::int64_t i = 0; i < Ls; ++i) t[i] += static_cast<double>(cp[i]) * x[i];
        }
    }
    // Level 0 is zero and each level adds its clipped layer; e.g. layers 1.0, -0.2 and 30 give
    // path values 0, 1, 1 and 21.
    D(0) = 0.0;
    for (std::int32_t i = 1; i <= L; ++i) D(i) = D(i - 1) + clip(tau(i));
    auto& S = P.PAFV;
    if (S.Active != 0) {
        // The unclipped layer depths are saved so the TL and AD can tell where the clip acted.
        for (std::int32_t i = 1; i <= L; ++i) S.Layer_OD(i) = tau(i);
        for (std::int32_t i = 0; i <= L; ++i) S.OD_Path(i) = D(i);
    }
    auto& Du = P.Work.OD_Path_User;
    ODPS_CoordinateMapping::interpolate_profile(P.Work.Interp_Index, whole(D), whole(P.Ref_Level_LnPressure),
                                                whole(P.User_Level_Pressure), whole(Du));
    const double s = P.Secant_Zenith_Surface;
    // Each user layer gets its path difference divided by the surface secant; e.g. a path going
    // from 2.0 to 2.6 with secant 1.5 gives 0.4.
    for (std::int32_t k = 1; k <= P.n_User_Layers; ++k) AtmAbsorption.Optical_Depth(k) = (Du(k) - Du(k - 1)) / s;
}

// Mirrors the forward with perturbed predictors. The path accumulates only layers whose saved
// depth passed the clip, and the interpolation is linearized about the saved OD_Path and index.
// P_TL's Work serves as scratch.
void odps_compute_atmabsorption_tl(const ODPS_Define::ODPS& TC, std::int32_t l, const ODPS_PredictorSet& P,
                                   ODPS_PredictorSet& P_TL, SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_TL)
{
    const std::int32_t L = P.n_Layers;
    const auto& S = P.PAFV;
    auto& tau = P_TL.Work.Layer_OD;
    auto& D = P_TL.Work.OD_Path;
    auto& Du = P_TL.Work.OD_Path_User;
    tau.fill(0.0);
    for (std::int32_t j = 1; j <= P.n_Components; ++j) {
        const std::int32_t np = TC.n_Predictors(j, l);
        if (np <= 0) continue;
        if (optran_component(TC, l, P, j)) {
            add_optran_wlood_tl(TC, l, P, P_TL, tau);
            continue;
        }
        const std::int32_t p0 = TC.Pos_Index(j, l);
        for (std::int32_t p = 1; p <= np; ++p)
            for (std::int32_t i = 1; i <= L; ++i)
                tau(i) += static_cast<double>(TC.C(p0 + (p - 1) * L + i - 1)) * P_TL.Predictor_Value(i, p, j);
    }
    D(0) = 0.0;
    for (std::int32_t i = 1; i <= L; ++i) D(i) = D(i - 1) + (passes_clip(S.Layer_OD(i)) ? tau(i) : 0.0);
    ODPS_CoordinateMapping::interpolate_profile_f1_tl(S.User_Interp_Index, whole(S.OD_Path),
                                                      whole(P.Ref_Level_LnPressure), whole(P.User_Level_Pressure),
                                                      whole(D), whole(Du));
    const double s = P.Secant_Zenith_Surface;
    for (std::int32_t k = 1; k <= P.n_User_Layers; ++k) AtmAbsorption_TL.Optical_Depth(k) = (Du(k) - Du(k - 1)) / s;
}

// Reverses the forward chain. User-layer adjoints go to user path levels, then through the
// interpolation adjoint to internal levels. From there the cumulative sum sends them to the layer
// depths, zero where the clip acted, and then each component adds into Predictor_AD. Optical_Depth
// of AtmAbsorption_AD is zeroed as it is consumed.
std::int32_t odps_compute_atmabsorption_ad(const ODPS_Define::ODPS& TC, std::int32_t l, ODPS_PredictorSet& P,
                                           SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_AD,
                                           ODPS_PredictorSet& P_AD)
{
    auto& S = P.PAFV;
    if (S.Active == 0) return fail("ODPS_Compute_AtmAbsorption_AD", "No saved forward values (PAFV inactive)");
    const std::int32_t L = P.n_Layers;
    const std::int32_t nU = P.n_User_Layers;
    const double s = P.Secant_Zenith_Surface;
    auto& OD_AD = AtmAbsorption_AD.Optical_Depth;
    auto& Du_AD = S.OD_Path_User_AD;
    auto& D_AD = S.OD_Path_AD;
    auto& tau_AD = S.Layer_OD_AD;
    // Top level nU gets only layer nU's share, so it starts at zero. Each lower level k-1 is first
    // set from layer k and then added to from layer k-1 on the next pass.
    Du_AD(nU) = 0.0;
    for (std::int32_t k = nU; k >= 1; --k) {
        Du_AD(k) += OD_AD(k) / s;
        Du_AD(k - 1) = -OD_AD(k) / s;
        OD_AD(k) = 0.0;
    }
    // The interpolation adjoint adds into D_AD, so it starts at zero.
    D_AD.fill(0.0);
    ODPS_CoordinateMapping::interpolate_profile_f1_ad(S.User_Interp_Index, whole(S.OD_Path),
                                                      whole(P.Ref_Level_LnPressure), whole(P.User_Level_Pressure),
                                                      whole(Du_AD), whole(D_AD));
    // Transposes D(i) = D(i-1) + clip(tau(i)): level i's adjoint flows to level i-1 and to layer
    // i, the latter only when the saved depth passed the clip.
    for (std::int32_t i = L; i >= 1; --i) {
        D_AD(i - 1) += D_AD(i);
        tau_AD(i) = passes_clip(S.Layer_OD(i)) ? D_AD(i) : 0.0;
        D_AD(i) = 0.0;
    }
    // Level 0 was fixed at zero in the forward, so its adjoint leads nowhere.
    D_AD(0) = 0.0;
    const std::int64_t Ls = L;
    for (std::int32_t j = 1; j <= P.n_Components; ++j) {
        const std::int32_t np = TC.n_Predictors(j, l);
        if (np <= 0) continue;
        if (optran_component(TC, l, P, j)) {
            add_optran_wlood_ad(TC, l, P, tau_AD, P_AD);
            continue;
        }
        const float* c = &TC.C(TC.Pos_Index(j, l));
        for (std::int32_t p = 1; p <= np; ++p) {
            const float* cp = c + (p - 1) * Ls;
            double* x = &P_AD.Predictor_Value(1, p, j);
            const double* t = tau_AD.data();
            // Adds coefficient times layer adjoint into each predictor adjoint, the transpose of
            // the forward sum.
            for (std::int64_t i = Ls - 1; i >= 0; --i) x[i] += static_cast<double>(cp[i]) * t[i];
        }
    }
    return SUCCESS;
}

}  // namespace ODPS_AtmAbsorption
