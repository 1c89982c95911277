/*
 * Computes Zeeman optical depths for the SSMIS and AMSU-A Zeeman groups of ODPS coefficients, as
 * forward, tangent-linear and adjoint calculations. zeeman_compute_predictors maps the profile
 * onto the set's internal levels, fills the predictors and builds the internal-to-user
 * interpolation index in the shared ODPS_PredictorSet. zeeman_compute_atmabsorption then, per
 * channel, builds a path optical depth on the internal levels, interpolates it to the user levels
 * and differences it into layer optical depths. The TL and AD routines reuse forward values saved
 * in P.PAFV, so the forward pair must first run on the same profile with PAFV active.
 */
#include "srt/ODZeeman_AtmAbsorption.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "srt/Message_Handler.hpp"
#include "srt/ODPS_CoordinateMapping.hpp"
#include "srt/ODZeeman_Predictor.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"

namespace ODZeeman_AtmAbsorption {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
namespace zp = ODZeeman_Predictor;
namespace cm = ODPS_CoordinateMapping;

// A span over every element of the array in storage order, for the coordinate-mapping routines
// that take spans.
std::span<const double> whole(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}
std::span<double> whole(hesk::Array<double, 1>& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }

// Reports the text under the routine name at FAILURE level and returns FAILURE, so a caller can
// write return fail(...).
std::int32_t fail(std::string_view routine, const std::string& text)
{
    Message_Handler::display_message(routine, text, FAILURE);
    return FAILURE;
}

// Zeeman channel of an SSMIS channel position, 0 outside the map.
std::int32_t zssmis_channel(std::int32_t c)
{
    // Positions are 1-based. A position outside the map gives 0, which callers treat like a map
    // entry that is not above 0.
    if (c < 1 || c > static_cast<std::int32_t>(zp::zssmis_channelmap.size())) return 0;
    return zp::zssmis_channelmap[static_cast<std::size_t>(c - 1)];
}

// The Doppler interpolation of one SSMIS channel: grid interval i0 and the weights of
// its two grid points.
struct Doppler {
    // The defaults are the below-grid result: interval 1 with all weight on its first point.
    std::int32_t i0 = 1;
    double w1 = 1.0;
    double w2 = 0.0;
};

// Grid G(1..nD) = C(p+1..p+nD), ascending. Below the grid the first point alone, above
// it the last point alone, on a grid point that point alone (the first bracketing
// interval wins). A shift that is not a number brackets nowhere: weights not numbers.
Doppler doppler_weights(const ODPS_Define::ODPS& TC, std::int32_t p, std::int32_t nD, double x)
{
    // C(p) holds the grid size nD and the grid follows it. Example with grid 10, 20, 30: x = 25
    // gives i0 = 2, w1 = (30 - 25) / 10 = 0.5, w2 = 0.5. x = 20 is caught by interval 1 first,
    // giving w1 = 0, w2 = 1. x = 5 gives the defaults, and x = 35 gives i0 = 2, w1 = 0, w2 = 1.
    const auto G = [&](std::int32_t i) { return static_cast<double>(TC.C(p + i)); };
    Doppler d;
    if (x < G(1)) return d;
    // Above the grid, the last interval is used with all weight on its upper point nD.
    if (x > G(nD)) return {nD - 1, 0.0, 1.0};
    for (std::int32_t i = 1; i <= nD - 1; ++i) {
        if (G(i) <= x && x <= G(i + 1)) {
            // The spacing is formed in single precision from the two stored values.
            const float spacing = TC.C(p + i + 1) - TC.C(p + i);
            d.i0 = i;
            d.w1 = (G(i + 1) - x) / static_cast<double>(spacing);
            d.w2 = 1.0 - d.w1;
            return d;
        }
    }
    // Reached only when no comparison above holds, so both weights become NaN rather than silently
    // taking a grid point.
    d.w1 = d.w2 = std::numeric_limits<double>::quiet_NaN();
    return d;
}

// Coefficient blocks of an SSMIS channel: c1 (grid point i0) and c2 (i0 + 1) point at
// predictor 1, layer 1; predictor k of layer l is at (k - 1) L + l - 1.
struct SsmisBlocks {
    std::int32_t nP = 0;
    const float* c1 = nullptr;
    const float* c2 = nullptr;
};
// Layout after C(p) = nD and the nD grid values: one block of nP·L coefficients per grid point.
// Example: p = 5, nD = 3, nP = 4, L = 100 makes a block of 400, so i0 = 2 starts c1 at C(5 + 1 + 3
// + 400) = C(409) and c2 at C(809).
SsmisBlocks ssmis_blocks(const ODPS_Define::ODPS& TC, std::int32_t j, std::int32_t L, std::int32_t i0)
{
    SsmisBlocks b;
    b.nP = TC.n_Predictors(1, j);
    const std::int32_t p = TC.Pos_Index(1, j);
    const auto nD = static_cast<std::int32_t>(TC.C(p));
    // Kept in 64 bits so that block and (i0 - 1)·block cannot overflow for large predictor and
    // layer counts.
    const std::int64_t block = static_cast<std::int64_t>(b.nP) * L;
    const std::int64_t first = p + 1 + nD + (i0 - 1) * block;
    b.c1 = &TC.C(first);
    b.c2 = b.c1 + block;
    return b;
}

// The two grid-point sums of layer l over the predictor values X (predictor k at
// X + (k - 1) rows), summed in predictor order.
void ssmis_sums(const SsmisBlocks& b, std::int32_t L, std::int32_t l, const double* X, std::int64_t rows, double& S1,
                double& S2)
{
    // X is addressed with stride rows, the allocated first extent of Predictor_Value, not L, since
    // the record may hold more rows than the set's layers.
    S1 = 0.0;
    S2 = 0.0;
    for (std::int32_t k = 1; k <= b.nP; ++k) {
        const std::int64_t off = static_cast<std::int64_t>(k - 1) * L + (l - 1);
        const double x = X[(k - 1) * rows + (l - 1)];
        S1 += static_cast<double>(b.c1[off]) * x;
        S2 += static_cast<double>(b.c2[off]) * x;
    }
}

// The AMSU-A blocks: intercept of layer l at s + l - 1, predictor k at s + k L + l - 1.
struct AmsuaBlocks {
    std::int32_t nP = 0;
    const float* a = nullptr;
    const float* b = nullptr;
};
// Block a starts at Pos_Index with one intercept row and nP predictor rows, each L long, so block
// b starts (nP + 1)·L later. With nP < 1 both pointers stay null and every caller returns before
// using them.
AmsuaBlocks amsua_blocks(const ODPS_Define::ODPS& TC, std::int32_t L)
{
    AmsuaBlocks k;
    k.nP = TC.n_Predictors(1, 1);
    if (k.nP < 1) return k;
    const std::int32_t p = TC.Pos_Index(1, 1);
    k.a = &TC.C(p);
    k.b = k.a + static_cast<std::int64_t>(k.nP + 1) * L;
    return k;
}
// Block value of layer l with or without the intercept.
double amsua_value(const float* s, std::int32_t nP, std::int32_t L, std::int32_t l, const double* X,
                   std::int64_t rows, bool intercept)
{
    // The TL passes intercept = false, because a constant term has no tangent.
    double v = intercept ? static_cast<double>(s[l - 1]) : 0.0;
    for (std::int32_t k = 1; k <= nP; ++k)
        v += static_cast<double>(s[static_cast<std::int64_t>(k) * L + l - 1]) * X[(k - 1) * rows + (l - 1)];
    return v;
}

// Points at layer 1, predictor 1, component 1. Only component 1 is ever read or written by this
// file.
const double* predictors(const ODPS_PredictorSet& P) { return &P.Predictor_Value(1, 1, 1); }
// The row stride used with predictors().
std::int64_t rows(const ODPS_PredictorSet& P) { return P.Predictor_Value.size(1); }

}  // namespace

bool is_odzeeman(const ODPS_Define::ODPS& TC)
{
    // Any other group makes the Zeeman routines below return at once or report FAILURE.
    return TC.Group_Index == ZSSMIS_GROUP || TC.Group_Index == ZAMSUA_GROUP;
}

bool is_zeeman_channel(const ODPS_Define::ODPS& TC, std::int32_t c)
{
    if (TC.Group_Index == ZSSMIS_GROUP) return zssmis_channel(c) > 0;
    if (TC.Group_Index == ZAMSUA_GROUP)
        return c >= 1 && c <= static_cast<std::int32_t>(zp::zamsua_channelmap.size()) &&
               zp::zamsua_channelmap[static_cast<std::size_t>(c - 1)] > 0;
    return false;
}

std::int32_t get_numofzpredictors(std::int32_t g)
{
    if (g == ZSSMIS_GROUP) return zp::N_ZSSMIS_PREDICTORS;
    if (g == ZAMSUA_GROUP) return zp::N_ZAMSUA_PREDICTORS;
    return 0;
}
// Both groups use one component and one absorber.
std::int32_t get_numofzcomponents(std::int32_t) { return 1; }
std::int32_t get_numofzabsorbers(std::int32_t) { return 1; }

// ---------------------------------------------------------------------------------
// Predictors.

std::int32_t zeeman_compute_predictors(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo, ODPS_PredictorSet& P)
{
    constexpr std::string_view routine = "Zeeman_Compute_Predictors";
    // A non-Zeeman set returns SUCCESS with P untouched, so the routine can be called for any ODPS
    // set.
    if (!is_odzeeman(TC)) return SUCCESS;
    const std::int32_t g = TC.Group_Index;
    const std::int32_t L = P.n_Layers;
    const auto sensor = [&TC] { return " (Zeeman set of sensor " + TC.Sensor_Id + ")"; };
    // P must be sized for this set's internal layers, for this profile's user layers and for at
    // least the group's predictor count.
    if (L != TC.n_Layers || P.n_User_Layers != Atm.n_Layers || Atm.n_Layers < 1 || P.n_Components < 1 ||
        P.Max_n_Predictors < get_numofzpredictors(g))
        return fail(routine, "Predictor record not allocated for this Zeeman set and profile" + sensor());
    // The forward values saved into PAFV need it sized for the same layers.
    if (P.PAFV.Active != 0 && (P.PAFV.n_Layers != L || P.PAFV.n_User_Layers != Atm.n_Layers))
        return fail(routine, "PAFV not allocated for this Zeeman set and profile" + sensor());

    double B = 0.0, cos_thetaB = 0.0, cos_phiB = 0.0, doppler = 0.0;
    // cos_phiB is read here only for the AMSU-A polarization weight. The TL and AD pass null for
    // it.
    Zeeman_Input_Define::zeeman_input_getvalue(Zin, &B, &cos_thetaB, &cos_phiB, &doppler);
    // The SSMIS predictors divide by the field strength.
    if (g == ZSSMIS_GROUP && !(B > 0.0))
        return fail(routine, "Field strength " + std::to_string(B) + " gauss is not above 0" + sensor());

    double scan = 0.0;
    // The scan angle feeds the polarization weight. The surface secant is later the divisor that
    // turns path depths into layer depths.
    SRT_GeometryInfo_Define::srt_geometryinfo_getvalue(
        GeoInfo, {.Sensor_Scan_Radian = &scan, .Secant_Sensor_Zenith = &P.Secant_Zenith_Surface});

    hesk::Array<double, 1> T(L);
    hesk::Array<double, 2> A(L, TC.n_Absorbers);
    std::int32_t h2o = 1;
    // Fills the internal temperatures, the level pressures, the per-layer secants and, when
    // active, the PAFV forward values.
    if (cm::map_input(Atm, TC, GeoInfo, T, A, P.User_Level_Pressure, P.Ref_Level_LnPressure, P.Secant_Zenith, h2o,
                      P.PAFV) != SUCCESS)
        return fail(routine, "Profile pressures cannot be mapped onto the internal grid" + sensor());

    if (g == ZSSMIS_GROUP) {
        // ... and by the mapped temperature.
        for (std::int32_t l = 1; l <= L; ++l)
            if (!(T(l) > 0.0))
                return fail(routine, "Mapped temperature " + std::to_string(T(l)) + " K of internal layer " +
                                         std::to_string(l) + " is not above 0" + sensor());
        zp::compute_predictors_zssmis(T, B, cos_thetaB, doppler, P.Secant_Zenith, P);
    } else {
        zp::compute_predictors_zamsua(T, TC.Ref_Temperature, B, cos_thetaB, P.Secant_Zenith, P);
        // With c = cos(scan) and gphi = cos²φB, the weight is sin²(scan)·cos²φB +
        // cos²(scan)·sin²φB. Example: at nadir (scan 0) it is 1 - gphi, so φB = 0 gives 0 and all
        // weight falls on block b.
        const double c = std::cos(scan);
        const double c2 = c * c;
        const double gphi = cos_phiB * cos_phiB;
        P.Polarization_Weight = (1.0 - c2) * gphi + c2 * (1.0 - gphi);
    }
    // The interpolation index serves every channel of the profile.
    cm::compute_interp_index(whole(P.Ref_Level_LnPressure), whole(P.User_Level_Pressure), P.Work.Interp_Index);
    if (P.PAFV.Active != 0)
        for (std::int32_t i = 0; i <= P.n_User_Layers; ++i) {
            P.PAFV.User_Interp_Index(1, i) = P.Work.Interp_Index(1, i);
            P.PAFV.User_Interp_Index(2, i) = P.Work.Interp_Index(2, i);
        }
    return SUCCESS;
}

std::int32_t zeeman_compute_predictors_tl(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                          const SRT_GeometryInfo_Define::SRT_GeometryInfo&, const ODPS_PredictorSet& P,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL,
                                          ODPS_PredictorSet& P_TL)
{
    const auto& S = P.PAFV;
    // The PAFV test comes before the group test, so even a non-Zeeman set fails when no forward
    // values were saved.
    if (S.Active == 0) return fail("Zeeman_Compute_Predictors_TL", "No saved forward values (PAFV inactive)");
    if (!is_odzeeman(TC)) return SUCCESS;
    double B = 0.0, cos_thetaB = 0.0, doppler = 0.0;
    Zeeman_Input_Define::zeeman_input_getvalue(Zin, &B, &cos_thetaB, nullptr, &doppler);
    hesk::Array<double, 1> T_TL(P.n_Layers);
    hesk::Array<double, 2> A_TL(P.n_Layers, S.n_Absorbers);
    cm::map_input_tl(Atm, TC, Atm_TL, T_TL, A_TL, S);
    // Both branches use the saved mapped temperatures, not a remapped profile.
    if (TC.Group_Index == ZSSMIS_GROUP)
        zp::compute_predictors_zssmis_tl(S.Mapped_Temperature, B, cos_thetaB, doppler, P.Secant_Zenith, T_TL, P_TL);
    else
        zp::compute_predictors_zamsua_tl(S.Mapped_Temperature, TC.Ref_Temperature, B, cos_thetaB, P.Secant_Zenith,
                                         T_TL, P_TL);
    return SUCCESS;
}

std::int32_t zeeman_compute_predictors_ad(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                          const SRT_GeometryInfo_Define::SRT_GeometryInfo&, ODPS_PredictorSet& P,
                                          ODPS_PredictorSet& P_AD, SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD)
{
    auto& S = P.PAFV;
    if (S.Active == 0) return fail("Zeeman_Compute_Predictors_AD", "No saved forward values (PAFV inactive)");
    if (!is_odzeeman(TC)) return SUCCESS;
    double B = 0.0, cos_thetaB = 0.0, doppler = 0.0;
    Zeeman_Input_Define::zeeman_input_getvalue(Zin, &B, &cos_thetaB, nullptr, &doppler);
    // These are PAFV scratch arrays. They are zeroed before the predictor adjoint writes into
    // them, so nothing left from an earlier call is carried into Atm_AD.
    auto& T_AD = S.Temperature_AD;
    auto& A_AD = S.Absorber_AD;
    T_AD.fill(0.0);
    A_AD.fill(0.0);
    if (TC.Group_Index == ZSSMIS_GROUP)
        zp::compute_predictors_zssmis_ad(S.Mapped_Temperature, B, cos_thetaB, doppler, P.Secant_Zenith, P_AD, T_AD);
    else
        zp::compute_predictors_zamsua_ad(S.Mapped_Temperature, TC.Ref_Temperature, B, cos_thetaB, P.Secant_Zenith,
                                         P_AD, T_AD);
    // Runs after the predictor adjoint, the reverse of the forward order of mapping and then
    // predictors.
    cm::map_input_ad(Atm, TC, T_AD, A_AD, Atm_AD, S);
    return SUCCESS;
}

// ---------------------------------------------------------------------------------
// Path optical depths on the internal levels.

std::int32_t compute_odpath_zssmis(std::int32_t j, const ODPS_Define::ODPS& TC, ODPS_PredictorSet& P,
                                   hesk::Array<double, 1>& D)
{
    // D runs over levels 0..L. D(0) stays 0 at the top, and a channel with no predictors leaves a
    // zero path.
    D.fill(0.0);
    if (TC.n_Predictors(1, j) < 1) return SUCCESS;
    const std::int32_t L = P.n_Layers;
    const std::int32_t p = TC.Pos_Index(1, j);
    const Doppler d = doppler_weights(TC, p, static_cast<std::int32_t>(TC.C(p)), P.Doppler_Shift);
    const SsmisBlocks b = ssmis_blocks(TC, j, L, d.i0);
    auto& S = P.PAFV;
    const bool save = S.Active != 0;
    const double* X = predictors(P);
    const std::int64_t nr = rows(P);
    for (std::int32_t l = 1; l <= L; ++l) {
        double S1 = 0.0, S2 = 0.0;
        ssmis_sums(b, L, l, X, nr, S1, S2);
        // Channel 2 regresses the logarithm of the layer optical depth.
        const double tau = j == 2 ? d.w1 * std::exp(S1) + d.w2 * std::exp(S2) : d.w1 * S1 + d.w2 * S2;
        const double e = j == 2 ? tau : (tau < 0.0 ? 0.0 : tau);
        // Accumulates from the top: D(l) = D(l-1) + e·secant(l).
        D(l) = D(l - 1) + e * P.Secant_Zenith(l);
        if (save) S.Layer_OD(l) = tau;
    }
    // The TL and AD reuse these instead of recomputing the Doppler interpolation, so the Doppler
    // shift is held fixed in them.
    if (save) {
        S.Doppler_Weight_1 = d.w1;
        S.Doppler_Weight_2 = d.w2;
        S.Doppler_Index = d.i0;
    }
    return SUCCESS;
}

std::int32_t compute_odpath_zssmis_tl(std::int32_t j, const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& P,
                                      const ODPS_PredictorSet& P_TL, hesk::Array<double, 1>& D_TL)
{
    D_TL.fill(0.0);
    if (TC.n_Predictors(1, j) < 1) return SUCCESS;
    const std::int32_t L = P.n_Layers;
    const auto& S = P.PAFV;
    const double w1 = S.Doppler_Weight_1, w2 = S.Doppler_Weight_2;
    const SsmisBlocks b = ssmis_blocks(TC, j, L, S.Doppler_Index);
    const double* X = predictors(P);
    const double* X_TL = predictors(P_TL);
    const std::int64_t nr = rows(P), nr_TL = rows(P_TL);
    for (std::int32_t l = 1; l <= L; ++l) {
        double S1_TL = 0.0, S2_TL = 0.0;
        ssmis_sums(b, L, l, X_TL, nr_TL, S1_TL, S2_TL);
        double tau_TL = 0.0;
        if (j == 2) {
            double S1 = 0.0, S2 = 0.0;
            ssmis_sums(b, L, l, X, nr, S1, S2);
            // The tangent of w1·exp(S1) + w2·exp(S2). The forward sums are rebuilt here because
            // only the layer value, not S1 and S2, was saved.
            tau_TL = w1 * std::exp(S1) * S1_TL + w2 * std::exp(S2) * S2_TL;
        } else if (!(S.Layer_OD(l) < 0.0)) {
            tau_TL = w1 * S1_TL + w2 * S2_TL;
        }
        D_TL(l) = D_TL(l - 1) + tau_TL * P.Secant_Zenith(l);
    }
    return SUCCESS;
}

std::int32_t compute_odpath_zssmis_ad(std::int32_t j, const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& P,
                                      hesk::Array<double, 1>& D_AD, ODPS_PredictorSet& P_AD)
{
    if (TC.n_Predictors(1, j) < 1) return SUCCESS;
    const std::int32_t L = P.n_Layers;
    const auto& S = P.PAFV;
    const double w1 = S.Doppler_Weight_1, w2 = S.Doppler_Weight_2;
    const SsmisBlocks b = ssmis_blocks(TC, j, L, S.Doppler_Index);
    const double* X = predictors(P);
    const std::int64_t nr = rows(P);
    // Runs from the bottom up, the reverse of the forward accumulation. Adding D_AD(l) into
    // D_AD(l-1) mirrors D(l) = D(l-1) + ….
    for (std::int32_t l = L; l >= 1; --l) {
        double g = D_AD(l) * P.Secant_Zenith(l);
        D_AD(l - 1) += D_AD(l);
        double S1_AD = 0.0, S2_AD = 0.0;
        if (j == 2) {
            double S1 = 0.0, S2 = 0.0;
            ssmis_sums(b, L, l, X, nr, S1, S2);
            S1_AD = w1 * std::exp(S1) * g;
            S2_AD = w2 * std::exp(S2) * g;
        } else {
            if (S.Layer_OD(l) < 0.0) g = 0.0;
            S1_AD = w1 * g;
            S2_AD = w2 * g;
        }
        // The transpose of ssmis_sums: each coefficient pair sends its share into the predictor
        // adjoint of layer l, component 1.
        for (std::int32_t k = 1; k <= b.nP; ++k) {
            const std::int64_t off = static_cast<std::int64_t>(k - 1) * L + (l - 1);
            P_AD.Predictor_Value(l, k, 1) +=
                static_cast<double>(b.c1[off]) * S1_AD + static_cast<double>(b.c2[off]) * S2_AD;
        }
    }
    // D_AD is consumed, including the top level that the loop fed, and returned zeroed.
    D_AD.fill(0.0);
    return SUCCESS;
}

std::int32_t compute_odpath_zamsua(const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& P,
                                   hesk::Array<double, 1>& D)
{
    D.fill(0.0);
    const std::int32_t L = P.n_Layers;
    const AmsuaBlocks k = amsua_blocks(TC, L);
    if (k.nP < 1) return SUCCESS;
    const double w = P.Polarization_Weight;
    const double* X = predictors(P);
    const std::int64_t nr = rows(P);
    double PA = 0.0, PB = 0.0;
    // Layer values below 0 are clipped before they enter the cumulative paths PA and PB.
    for (std::int32_t l = 1; l <= L; ++l) {
        double A = amsua_value(k.a, k.nP, L, l, X, nr, true);
        double B = amsua_value(k.b, k.nP, L, l, X, nr, true);
        if (A < 0.0) A = 0.0;
        if (B < 0.0) B = 0.0;
        PA += A;
        PB += B;
        // The transmittance from the top is the weighted mixture of the two blocks'.
        D(l) = -std::log(w * std::exp(-PA) + (1.0 - w) * std::exp(-PB));
    }
    return SUCCESS;
}

std::int32_t compute_odpath_zamsua_tl(const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& P,
                                      const ODPS_PredictorSet& P_TL, hesk::Array<double, 1>& D_TL)
{
    D_TL.fill(0.0);
    const std::int32_t L = P.n_Layers;
    const AmsuaBlocks k = amsua_blocks(TC, L);
    if (k.nP < 1) return SUCCESS;
    const double w = P.Polarization_Weight;
    const double* X = predictors(P);
    const double* X_TL = predictors(P_TL);
    const std::int64_t nr = rows(P), nr_TL = rows(P_TL);
    double PA = 0.0, PB = 0.0, PA_TL = 0.0, PB_TL = 0.0;
    for (std::int32_t l = 1; l <= L; ++l) {
        double A = amsua_value(k.a, k.nP, L, l, X, nr, true);
        double B = amsua_value(k.b, k.nP, L, l, X, nr, true);
        double A_TL = amsua_value(k.a, k.nP, L, l, X_TL, nr_TL, false);
        double B_TL = amsua_value(k.b, k.nP, L, l, X_TL, nr_TL, false);
        // A clipped layer also loses its tangent.
        if (A < 0.0) A = A_TL = 0.0;
        if (B < 0.0) B = B_TL = 0.0;
        PA += A;
        PB += B;
        PA_TL += A_TL;
        PB_TL += B_TL;
        const double tA = std::exp(-PA), tB = std::exp(-PB);
        // The derivative of -ln(w·tA + (1-w)·tB) with respect to PA and PB.
        D_TL(l) = (w * tA * PA_TL + (1.0 - w) * tB * PB_TL) / (w * tA + (1.0 - w) * tB);
    }
    return SUCCESS;
}

std::int32_t compute_odpath_zamsua_ad(const ODPS_Define::ODPS& TC, ODPS_PredictorSet& P,
                                      hesk::Array<double, 1>& D_AD, ODPS_PredictorSet& P_AD)
{
    const std::int32_t L = P.n_Layers;
    const AmsuaBlocks k = amsua_blocks(TC, L);
    if (k.nP >= 1) {
        const double w = P.Polarization_Weight;
        const double* X = predictors(P);
        const std::int64_t nr = rows(P);
        // The limited paths of the forward, kept in the record's forward scratch.
        auto& PA = P.Work.Layer_OD;  // (1..L)
        auto& PB = P.Work.OD_Path;   // (0..L)
        double pa = 0.0, pb = 0.0;
        for (std::int32_t l = 1; l <= L; ++l) {
            const double A = amsua_value(k.a, k.nP, L, l, X, nr, true);
            const double B = amsua_value(k.b, k.nP, L, l, X, nr, true);
            pa += A < 0.0 ? 0.0 : A;
            pb += B < 0.0 ? 0.0 : B;
            PA(l) = pa;
            PB(l) = pb;
        }
        double PA_AD = 0.0, PB_AD = 0.0;
        for (std::int32_t l = L; l >= 1; --l) {
            const double tA = std::exp(-PA(l)), tB = std::exp(-PB(l));
            // r·(-w·tA) and r·(-(1-w)·tB) are the sensitivities of D(l) to PA(l) and PB(l), which
            // are accumulated next.
            const double r = -D_AD(l) / (w * tA + (1.0 - w) * tB);
            D_AD(l) = 0.0;
            PB_AD -= r * (1.0 - w) * tB;
            PA_AD -= r * w * tA;
            // PA_AD and PB_AD carry on to the level above: each path level is the sum
            // of the block values from the top.
            double B_AD = PB_AD, A_AD = PA_AD;
            // A clipped layer passes no adjoint to its predictors. PA_AD and PB_AD still carry on
            // to the levels above.
            if (amsua_value(k.b, k.nP, L, l, X, nr, true) < 0.0) B_AD = 0.0;
            if (amsua_value(k.a, k.nP, L, l, X, nr, true) < 0.0) A_AD = 0.0;
            for (std::int32_t q = k.nP; q >= 1; --q) {
                // Offsets start at q·L, past the intercept row, since the intercept has no
                // predictor.
                const std::int64_t off = static_cast<std::int64_t>(q) * L + l - 1;
                P_AD.Predictor_Value(l, q, 1) +=
                    static_cast<double>(k.a[off]) * A_AD + static_cast<double>(k.b[off]) * B_AD;
            }
        }
    }
    D_AD.fill(0.0);
    return SUCCESS;
}

// ---------------------------------------------------------------------------------
// Layer optical depths on the user's layers.

std::int32_t zeeman_compute_atmabsorption(const ODPS_Define::ODPS& TC, std::int32_t c, ODPS_PredictorSet& P,
                                          SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter)
{
    // A channel outside the group's map returns FAILURE without a message.
    if (!is_zeeman_channel(TC, c)) return FAILURE;
    auto& D = P.Work.OD_Path;
    if (TC.Group_Index == ZSSMIS_GROUP)
        compute_odpath_zssmis(zssmis_channel(c), TC, P, D);
    else
        compute_odpath_zamsua(TC, P, D);
    auto& S = P.PAFV;
    // Saved so the TL and AD interpolate around the forward path.
    if (S.Active != 0)
        for (std::int32_t i = 0; i <= P.n_Layers; ++i) S.OD_Path(i) = D(i);
    auto& Du = P.Work.OD_Path_User;
    // The interpolation index comes from zeeman_compute_predictors, which must have run for this
    // profile.
    cm::interpolate_profile(P.Work.Interp_Index, whole(D), whole(P.Ref_Level_LnPressure), whole(P.User_Level_Pressure),
                            whole(Du));
    const double s = P.Secant_Zenith_Surface;
    // Example: Du(k-1) = 0.2, Du(k) = 0.5 and s = 1.5 give a layer optical depth of 0.3 / 1.5 =
    // 0.2.
    for (std::int32_t k = 1; k <= P.n_User_Layers; ++k) AtmScatter.Optical_Depth(k) = (Du(k) - Du(k - 1)) / s;
    return SUCCESS;
}

std::int32_t zeeman_compute_atmabsorption_tl(const ODPS_Define::ODPS& TC, std::int32_t c, const ODPS_PredictorSet& P,
                                             ODPS_PredictorSet& P_TL,
                                             SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL)
{
    const auto& S = P.PAFV;
    if (S.Active == 0) return fail("Zeeman_Compute_AtmAbsorption_TL", "No saved forward values (PAFV inactive)");
    if (!is_zeeman_channel(TC, c)) return FAILURE;
    auto& D_TL = P_TL.Work.OD_Path;
    if (TC.Group_Index == ZSSMIS_GROUP)
        compute_odpath_zssmis_tl(zssmis_channel(c), TC, P, P_TL, D_TL);
    else
        compute_odpath_zamsua_tl(TC, P, P_TL, D_TL);
    auto& Du_TL = P_TL.Work.OD_Path_User;
    // The pressures have no tangent here, so only D_TL varies. The saved index and forward path
    // stand in for the forward state.
    cm::interpolate_profile_f1_tl(S.User_Interp_Index, whole(S.OD_Path), whole(P.Ref_Level_LnPressure),
                                  whole(P.User_Level_Pressure), whole(D_TL), whole(Du_TL));
    const double s = P.Secant_Zenith_Surface;
    for (std::int32_t k = 1; k <= P.n_User_Layers; ++k)
        AtmScatter_TL.Optical_Depth(k) = (Du_TL(k) - Du_TL(k - 1)) / s;
    return SUCCESS;
}

std::int32_t zeeman_compute_atmabsorption_ad(const ODPS_Define::ODPS& TC, std::int32_t c, ODPS_PredictorSet& P,
                                             SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                             ODPS_PredictorSet& P_AD)
{
    auto& S = P.PAFV;
    if (S.Active == 0) return fail("Zeeman_Compute_AtmAbsorption_AD", "No saved forward values (PAFV inactive)");
    if (!is_zeeman_channel(TC, c)) return FAILURE;
    const std::int32_t nU = P.n_User_Layers;
    const double s = P.Secant_Zenith_Surface;
    auto& OD_AD = AtmScatter_AD.Optical_Depth;
    auto& Du_AD = S.OD_Path_User_AD;
    auto& D_AD = S.OD_Path_AD;
    // The adjoint of the layer differences. Level k-1 is first touched when k is handled, so it is
    // assigned there and added to on the next pass. Du_AD(nU) is therefore zeroed before the loop.
    Du_AD(nU) = 0.0;
    for (std::int32_t k = nU; k >= 1; --k) {
        Du_AD(k) += OD_AD(k) / s;
        Du_AD(k - 1) = -OD_AD(k) / s;
        // Each layer adjoint is consumed and returned zeroed.
        OD_AD(k) = 0.0;
    }
    // Cleared before the interpolation adjoint writes the internal-level adjoint into it.
    D_AD.fill(0.0);
    cm::interpolate_profile_f1_ad(S.User_Interp_Index, whole(S.OD_Path), whole(P.Ref_Level_LnPressure),
                                  whole(P.User_Level_Pressure), whole(Du_AD), whole(D_AD));
    // The top user level is only a reference for the differences, so its adjoint is dropped after
    // the interpolation adjoint.
    Du_AD(0) = 0.0;
    // The path adjoint comes last, the reverse of the forward order.
    if (TC.Group_Index == ZSSMIS_GROUP)
        return compute_odpath_zssmis_ad(zssmis_channel(c), TC, P, D_AD, P_AD);
    return compute_odpath_zamsua_ad(TC, P, D_AD, P_AD);
}

}  // namespace ODZeeman_AtmAbsorption
