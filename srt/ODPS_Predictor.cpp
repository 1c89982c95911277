/*
 * Builds the per-layer predictors of the pressure-space transmittance model, with tangent-linear
 * and adjoint forms that share one set of formulas. Each predictor set (ir_layer for groups other
 * than 3, mw_layer for group 3) reports every predictor to a sink with its value and its partial
 * derivatives. layer_forward stores the values, layer_tl sums perturbations and layer_ad spreads
 * adjoints. compute_predictor forms running top-down ratios and, when PAFV is active, saves them
 * for compute_predictor_tl and compute_predictor_ad, so the forward must run first on the same
 * profile. The OPTRAN routines follow the same order for cumulative water amounts and the
 * absorber-space coordinate.
 */
#include "srt/ODPS_Predictor.hpp"

#include <cmath>
#include <initializer_list>

namespace ODPS_Predictor {

using ODPS_Predictor_Define::ODPS_PredictorSet;

namespace {

// Group numbers run from 1 to N_GROUPS; for any other, the table accessors give 0 or -1 and the
// drivers stop early.
bool valid_group(std::int32_t g) { return g >= 1 && g <= N_GROUPS; }

// ---------------------------------------------------------------------------------
// The infrared set, written once. Each predictor is given with its value and its
// partial derivatives with respect to the layer's variables below; the forward keeps
// the values, the tangent-linear multiplies the partials by the perturbations and the
// adjoint by the predictor adjoints, so the three forms cannot drift apart.
// Variables: Tr = T/Tref, dT = T - Tref, r_j = A_j/Aref_j, and the driver's ratios.
enum Var : int {
    // Slots of the per-layer variable vector: Tr and dT take 0 and 1, r_1..r_6 take 2..7, Tz and
    // TzP take 8 and 9, G takes 10..15 and H takes 16..21, which makes the 22 of N_VARS.
    vTr = 0,
    vdT = 1,
    vR = 2,     // r_1..r_6 at vR + j - 1
    vTz = 8,
    vTzP = 9,
    vG = 10,    // G_1..G_6 at vG + j - 1
    vH = 16,    // H_1..H_6 at vH + j - 1
    N_VARS = 22
};

// One term of a predictor's derivative: v is the Var slot and d is the partial of the predictor
// with respect to that variable at the current layer state.
struct Partial {
    int v;
    double d;
};

// Slot of absorber j's ratio: R(1) is 2 and R(6) is 7, and G and H likewise give 10..15 and
// 16..21. Absorber partials are taken in r_j, not A_j; layer_tl and layer_ad convert through Aref.
constexpr int R(int j) { return vR + j - 1; }
constexpr int G(int j) { return vG + j - 1; }
constexpr int H(int j) { return vH + j - 1; }

// 1/(2 sqrt(x)) from the root s = sqrt(x); 0 where the root is 0 (no amount, no slope
// that could be used).
double half_inv(double s) { return s > 0.0 ? 0.5 / s : 0.0; }

// Component 1 of every group: temperature and path length only.
template <typename Sink>
void dry_component(double S, double Tr, double Tz, Sink& out)
{
    // The secant S is not one of the variables, so terms built only from S, such as predictors 1
    // and 5, carry no partials.
    out(1, 1, S, {});
    out(1, 2, Tr * S, {{vTr, S}});
    out(1, 3, Tr * Tr * S, {{vTr, 2.0 * Tr * S}});
    out(1, 4, Tr, {{vTr, 1.0}});
    out(1, 5, S * S, {});
    out(1, 6, Tr * Tr, {{vTr, 2.0 * Tr}});
    out(1, 7, Tz, {{vTz, 1.0}});
}

// Water vapour over powers of the temperature ratio, predictors 1 to 7 of component c:
// the infrared component 3 and the start of the microwave water-vapour component.
template <typename Sink>
void water_vapour_over_tr(int c, double S, double Tr, double r1, double u1, Sink& out)
{
    // Every value here is u1 over a power of Tr, so its Tr slope is minus that power times the
    // value over Tr: for example, v3 = r1 u1 / Tr^4 gives -4 v3 / Tr.
    const double Tr2 = Tr * Tr, Tr4 = Tr2 * Tr2;
    // Since u1 = r1 S, r1 u1 is r1² S and its slope 2 r1 S splits as u1 + r1 S; for example, r1 =
    // 2 and S = 1.5 give u1 = 3 and a slope of 6.
    const double dru = u1 + r1 * S;  // slope of r1 u1 in r1
    const double v1 = u1 / Tr, v2 = r1 * u1 / Tr, v3 = r1 * u1 / Tr4, v4 = u1 / Tr2, v5 = r1 * u1 / Tr2,
                 v6 = u1 / Tr4;
    out(c, 1, v1, {{R(1), S / Tr}, {vTr, -v1 / Tr}});
    out(c, 2, v2, {{R(1), dru / Tr}, {vTr, -v2 / Tr}});
    out(c, 3, v3, {{R(1), dru / Tr4}, {vTr, -4.0 * v3 / Tr}});
    out(c, 4, v4, {{R(1), S / Tr2}, {vTr, -2.0 * v4 / Tr}});
    out(c, 5, v5, {{R(1), dru / Tr2}, {vTr, -2.0 * v5 / Tr}});
    out(c, 6, v6, {{R(1), S / Tr4}, {vTr, -4.0 * v6 / Tr}});
    // Predictor 7 is u1 itself, with slope S in r1 and no Tr term.
    out(c, 7, u1, {{R(1), S}});
}

// Layer predictors for groups other than 3. Group 1 gets eight components over six absorbers, any
// other group the first five components over three absorbers. Group 1 also adds predictors 16 to
// 18 of component 2 and predictor 11 of component 5.
template <typename Sink>
void ir_layer(std::int32_t group, const IR_Layer& X, Sink& out)
{
    const bool g1 = group == 1;
    const double S = X.S;
    const double Tr = X.T / X.Tref;
    const double dT = X.T - X.Tref;
    const double adT = std::fabs(dT) * dT;
    // For example, dT = -3 gives adT = -9 and a slope of 6, that is 2|dT|; at dT = 0 the slope is
    // 0.
    const double dadT = dT > 0.0 ? 2.0 * dT : -2.0 * dT;  // slope of abs(dT) dT
    const int nj = g1 ? 6 : 3;
    // Entries 1..nj are filled, 1-based to match the absorber numbers; the rest stay 0, so a later
    // absorber reads as zero amount.
    double r[7] = {}, u[7] = {};
    for (int j = 1; j <= nj; ++j) {
        r[j] = X.A[j - 1] / X.Aref[j - 1];
        u[j] = r[j] * S;
    }
    // Gv and Hv shift the driver's six ratios to the same 1-based numbering.
    const double Gv[7] = {0, X.G[0], X.G[1], X.G[2], X.G[3], X.G[4], X.G[5]};
    const double Hv[7] = {0, X.H[0], X.H[1], X.H[2], X.H[3], X.H[4], X.H[5]};

    // Component 1: dry gases.
    dry_component(S, Tr, X.Tz, out);

    // Component 2: water vapour.
    {
        const double u1 = u[1], r1 = r[1], H1 = Hv[1], G1 = Gv[1];
        // sq and q4 are the square and fourth roots of u1. The fourth root's slope in r1 is q4/(4
        // u1) times S, which predictor 5 sets to 0 at u1 = 0, as half_inv does for the square
        // root.
        const double sq = std::sqrt(u1), q4 = std::sqrt(sq), ih = half_inv(sq);
        out(2, 1, u1, {{R(1), S}});
        out(2, 2, dT * u1, {{vdT, u1}, {R(1), dT * S}});
        out(2, 3, u1 * u1, {{R(1), 2.0 * u1 * S}});
        out(2, 4, adT * u1, {{vdT, dadT * u1}, {R(1), adT * S}});
        out(2, 5, q4, {{R(1), u1 > 0.0 ? 0.25 * q4 / u1 * S : 0.0}});
        out(2, 6, u1 * u1 * u1, {{R(1), 3.0 * u1 * u1 * S}});
        out(2, 7, sq, {{R(1), ih * S}});
        out(2, 8, dT * sq, {{vdT, sq}, {R(1), dT * ih * S}});
        out(2, 9, u1 * u1 * u1 * u1, {{R(1), 4.0 * u1 * u1 * u1 * S}});
        // For r1/H1 the slopes are 1/H1 in r1 and -r1/H1² in H1. Predictor 11 applies the product
        // rule to sq r1, which gives (ih S r1 + sq)/H1.
        out(2, 10, r1 / H1, {{R(1), 1.0 / H1}, {H(1), -r1 / (H1 * H1)}});
        out(2, 11, sq * r1 / H1, {{R(1), (ih * S * r1 + sq) / H1}, {H(1), -sq * r1 / (H1 * H1)}});
        // The square of G1 S has slope 2 G1 S² in G1; components 4, 5 and 8 and the microwave set
        // use the same form.
        out(2, 12, (G1 * S) * (G1 * S), {{G(1), 2.0 * G1 * S * S}});
        out(2, 13, G1 * S, {{G(1), S}});
        out(2, 14, S, {});
        out(2, 15, u[3], {{R(3), S}});
        // Only group 1 carries absorbers 5 and 6, so these three predictors exist only there.
        if (g1) {
            out(2, 16, u[6], {{R(6), S}});
            out(2, 17, dT * u[6] * u[6], {{vdT, u[6] * u[6]}, {R(6), 2.0 * dT * u[6] * S}});
            out(2, 18, u[5], {{R(5), S}});
        }
    }

    // Component 3: water vapour over powers of the temperature ratio.
    water_vapour_over_tr(3, S, Tr, r[1], u[1], out);

    // Component 4: ozone.
    {
        const double u2 = u[2], r2 = r[2], G2 = Gv[2];
        // gs is sqrt(G2 S). Predictor 6's G2 slope, u2 S/(2 gs), is written as u2 half_inv(gs) S
        // so that it is 0 when G2 S is 0.
        const double sq = std::sqrt(u2), ih = half_inv(sq), gs = std::sqrt(G2 * S);
        out(4, 1, u2, {{R(2), S}});
        out(4, 2, dT * u2, {{vdT, u2}, {R(2), dT * S}});
        // r2 u2 G2 equals r2² S G2, whose r2 slope 2 r2 S G2 is written as (u2 + r2 S) G2.
        out(4, 3, r2 * u2 * G2, {{R(2), (u2 + r2 * S) * G2}, {G(2), r2 * u2}});
        out(4, 4, u2 * u2, {{R(2), 2.0 * u2 * S}});
        out(4, 5, u2 * G2, {{R(2), S * G2}, {G(2), u2}});
        out(4, 6, u2 * gs, {{R(2), S * gs}, {G(2), u2 * half_inv(gs) * S}});
        out(4, 7, dT * sq, {{vdT, sq}, {R(2), dT * ih * S}});
        out(4, 8, sq, {{R(2), ih * S}});
        // The r2 slope of r2 sq / G2 comes from the product rule with ih S as the root's slope;
        // its G2 slope is minus the value over G2.
        out(4, 9, r2 * sq / G2, {{R(2), (sq + r2 * ih * S) / G2}, {G(2), -r2 * sq / (G2 * G2)}});
        out(4, 10, G2 * S, {{G(2), S}});
        out(4, 11, (G2 * S) * (G2 * S), {{G(2), 2.0 * G2 * S * S}});
    }

    // Component 5: carbon dioxide.
    {
        // sTr is sqrt(Tr); predictor 10's Tr slope, TzP S/(2 sTr), comes through half_inv.
        const double TzP = X.TzP, G3 = Gv[3], sTr = std::sqrt(Tr);
        out(5, 1, Tr * S, {{vTr, S}});
        out(5, 2, Tr * Tr * S, {{vTr, 2.0 * Tr * S}});
        out(5, 3, Tr, {{vTr, 1.0}});
        out(5, 4, Tr * Tr, {{vTr, 2.0 * Tr}});
        out(5, 5, S, {});
        out(5, 6, u[3], {{R(3), S}});
        out(5, 7, TzP * S, {{vTzP, S}});
        out(5, 8, (G3 * S) * (G3 * S), {{G(3), 2.0 * G3 * S * S}});
        out(5, 9, TzP * TzP * TzP, {{vTzP, 3.0 * TzP * TzP}});
        out(5, 10, TzP * S * sTr, {{vTzP, S * sTr}, {vTr, TzP * S * half_inv(sTr)}});
        if (g1) out(5, 11, u[5], {{R(5), S}});
    }
    // Groups other than 1 stop here, with five components.
    if (!g1) return;

    // Component 6: N2O (its last predictors also CH4 and CO).
    {
        // p4 is the fourth root of u4 taken by pow, and its slope uses the same q/(4u) form as the
        // water-vapour q4.
        const double u4 = u[4], r4 = r[4], G4 = Gv[4], H4 = Hv[4];
        const double sq = std::sqrt(u4), ih = half_inv(sq), p4 = std::pow(u4, 0.25);
        out(6, 1, dT * u4, {{vdT, u4}, {R(4), dT * S}});
        out(6, 2, sq, {{R(4), ih * S}});
        // dT r4 uses the ratio rather than the amount, so its r4 slope is dT without S.
        out(6, 3, dT * r4, {{vdT, r4}, {R(4), dT}});
        out(6, 4, p4, {{R(4), u4 > 0.0 ? 0.25 * p4 / u4 * S : 0.0}});
        out(6, 5, u4, {{R(4), S}});
        out(6, 6, G4 * S, {{G(4), S}});
        out(6, 7, H4 * S, {{H(4), S}});
        out(6, 8, u4 * u4, {{R(4), 2.0 * u4 * S}});
        out(6, 9, H4, {{H(4), 1.0}});
        out(6, 10, r4 * sq / G4, {{R(4), (sq + r4 * ih * S) / G4}, {G(4), -r4 * sq / (G4 * G4)}});
        // Predictors 11 to 14 of component 6 read absorbers 6 and 5. Predictor 14, u5 S G5 = r5 S²
        // G5, has r5 slope S² G5.
        out(6, 11, u[6], {{R(6), S}});
        out(6, 12, u[6] * Gv[6], {{R(6), S * Gv[6]}, {G(6), u[6]}});
        out(6, 13, u[5], {{R(5), S}});
        out(6, 14, u[5] * S * Gv[5], {{R(5), S * S * Gv[5]}, {G(5), u[5] * S}});
    }

    // Component 7: CO.
    {
        const double u5 = u[5], r5 = r[5], G5 = Gv[5];
        const double sq = std::sqrt(u5), ih = half_inv(sq), q4 = std::sqrt(sq), sG = std::sqrt(G5);
        // q5 = r5 u5 / G5 = r5² S / G5, so its r5 slope is 2 r5 S / G5 = (u5 + r5 S)/G5 and its G5
        // slope is -q5/G5.
        const double q5 = r5 * u5 / G5;
        const double dq_r = (u5 + r5 * S) / G5, dq_g = -q5 / G5;  // slopes of q5
        // v9 = q5 / sqrt(u5) is taken as 0, with zero slopes, when u5 is 0. Otherwise its r5 slope
        // is dq_r/sq minus v9/sq times the root's slope ih S.
        const double v9 = sq > 0.0 ? q5 / sq : 0.0;
        out(7, 1, u5, {{R(5), S}});
        out(7, 2, dT * u5, {{vdT, u5}, {R(5), dT * S}});
        out(7, 3, q4, {{R(5), u5 > 0.0 ? 0.25 * q4 / u5 * S : 0.0}});
        out(7, 4, dT * sq, {{vdT, sq}, {R(5), dT * ih * S}});
        out(7, 5, u5 * u5, {{R(5), 2.0 * u5 * S}});
        out(7, 6, sq, {{R(5), ih * S}});
        out(7, 7, adT * u5, {{vdT, dadT * u5}, {R(5), adT * S}});
        out(7, 8, q5, {{R(5), dq_r}, {G(5), dq_g}});
        out(7, 9, v9,
            {{R(5), sq > 0.0 ? dq_r / sq - v9 / sq * ih * S : 0.0}, {G(5), sq > 0.0 ? dq_g / sq : 0.0}});
        // The product rule on sqrt(G5) q5, with half_inv(sG) as the slope of the root.
        out(7, 10, sG * q5, {{R(5), sG * dq_r}, {G(5), half_inv(sG) * q5 + sG * dq_g}});
    }

    // Component 8: CH4.
    {
        // Component 8 repeats for absorber 6 the forms used in components 2, 4 and 6.
        const double u6 = u[6], r6 = r[6], G6 = Gv[6], H6 = Hv[6];
        const double sq = std::sqrt(u6), ih = half_inv(sq), q4 = std::sqrt(sq);
        out(8, 1, dT * u6, {{vdT, u6}, {R(6), dT * S}});
        out(8, 2, sq, {{R(6), ih * S}});
        out(8, 3, u6 * u6, {{R(6), 2.0 * u6 * S}});
        out(8, 4, u6, {{R(6), S}});
        out(8, 5, dT * r6, {{vdT, r6}, {R(6), dT}});
        out(8, 6, G6 * S, {{G(6), S}});
        out(8, 7, (G6 * S) * (G6 * S), {{G(6), 2.0 * G6 * S * S}});
        out(8, 8, q4, {{R(6), u6 > 0.0 ? 0.25 * q4 / u6 * S : 0.0}});
        out(8, 9, H6, {{H(6), 1.0}});
        out(8, 10, H6 * S, {{H(6), S}});
        out(8, 11, r6 * sq / G6, {{R(6), (sq + r6 * ih * S) / G6}, {G(6), -r6 * sq / (G6 * G6)}});
    }
}

// The microwave set (group 3): a dry component and one water-vapour component.
template <typename Sink>
void mw_layer(const IR_Layer& X, Sink& out)
{
    const double S = X.S;
    const double Tr = X.T / X.Tref;
    const double dT = X.T - X.Tref;
    const double r1 = X.A[0] / X.Aref[0];
    const double u1 = r1 * S;
    const double G1 = X.G[0], H1 = X.H[0];

    dry_component(S, Tr, X.Tz, out);

    water_vapour_over_tr(2, S, Tr, r1, u1, out);
    out(2, 8, dT * u1, {{vdT, u1}, {R(1), dT * S}});
    out(2, 9, (G1 * S) * (G1 * S), {{G(1), 2.0 * G1 * S * S}});
    out(2, 10, G1 * S, {{G(1), S}});
    out(2, 11, S, {});
    out(2, 12, u1 * u1 * u1, {{R(1), 3.0 * u1 * u1 * S}});
    out(2, 13, u1 * u1 * u1 * u1, {{R(1), 4.0 * u1 * u1 * u1 * S}});
    // H1 is 0 only when there is no water vapour at or above the layer, and then r1 is 0
    // as well: the ratio is taken as 0, without slopes, instead of 0/0.
    if (H1 != 0.0)
        out(2, 14, r1 / H1, {{R(1), 1.0 / H1}, {H(1), -r1 / (H1 * H1)}});
    else
        out(2, 14, 0.0, {});
}

// The layer's variables as perturbations or adjoints, laid out by Var.
using VarVector = std::array<double, N_VARS>;

// A set's predictors of layer k into Predictor_Value; Layer(out) runs the set.
template <typename Layer>
void layer_forward(std::int32_t k, ODPS_PredictorSet& P, const Layer& layer)
{
    // The forward sink stores each value at (layer, predictor, component) and ignores the
    // partials.
    auto out = [&](int c, int i, double v, std::initializer_list<Partial>) { P.Predictor_Value(k, i, c) = v; };
    layer(out);
}

// The perturbations of a set's predictors of layer k from those of its variables.
template <typename Layer>
void layer_tl(std::int32_t k, const IR_Layer& X, const IR_Layer& X_TL, ODPS_PredictorSet& P_TL, const Layer& layer)
{
    // Tref and Aref are fixed, so Tr's perturbation is δT/Tref, dT's is δT and r_j's is
    // δA_j/Aref_j, which stays 0 where Aref_j is 0. Only T, A, G, H, Tz and TzP of X_TL are read.
    VarVector d{};
    d[vTr] = X_TL.T / X.Tref;
    d[vdT] = X_TL.T;
    for (int j = 1; j <= MAX_N_ABSORBERS; ++j) {
        if (X.Aref[j - 1] != 0.0) d[R(j)] = X_TL.A[j - 1] / X.Aref[j - 1];
        d[G(j)] = X_TL.G[j - 1];
        d[H(j)] = X_TL.H[j - 1];
    }
    d[vTz] = X_TL.Tz;
    d[vTzP] = X_TL.TzP;
    // Each predictor's perturbation is the sum of each partial times its variable's perturbation;
    // for dT u1 this is u1 δT + dT S δr1.
    auto out = [&](int c, int i, double, std::initializer_list<Partial> p) {
        double s = 0.0;
        for (const Partial& q : p) s += q.d * d[q.v];
        P_TL.Predictor_Value(k, i, c) = s;
    };
    layer(out);
}

// Consumes the adjoints of a set's predictors of layer k and adds into its variables.
template <typename Layer>
void layer_ad(std::int32_t k, const IR_Layer& X, ODPS_PredictorSet& P_AD, IR_Layer& X_AD, const Layer& layer)
{
    VarVector a{};
    // Each predictor adjoint is spread onto the variable adjoints along the same partials and then
    // zeroed, so it is used only once.
    auto out = [&](int c, int i, double, std::initializer_list<Partial> p) {
        double& x_ad = P_AD.Predictor_Value(k, i, c);
        for (const Partial& q : p) a[q.v] += q.d * x_ad;
        x_ad = 0.0;
    };
    layer(out);
    // From the variables back to the inputs: T feeds both Tr (through 1/Tref) and dT (through 1),
    // and A_j feeds r_j through 1/Aref_j. Every term is added to whatever X_AD already holds.
    X_AD.T += a[vTr] / X.Tref + a[vdT];
    for (int j = 1; j <= MAX_N_ABSORBERS; ++j) {
        if (X.Aref[j - 1] != 0.0) X_AD.A[j - 1] += a[R(j)] / X.Aref[j - 1];
        X_AD.G[j - 1] += a[G(j)];
        X_AD.H[j - 1] += a[H(j)];
    }
    X_AD.Tz += a[vTz];
    X_AD.TzP += a[vTzP];
}

// Predictor counts are set for components up to the smaller of the group's count and the set's own
// n_Components.
void set_component_counts(std::int32_t group, ODPS_PredictorSet& P)
{
    const std::int32_t nc = n_components_g[static_cast<std::size_t>(group - 1)];
    for (std::int32_t c = 1; c <= nc && c <= P.n_Components; ++c)
        P.n_Component_Predictors(c) = get_n_component_predictors(c, group);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Group tables.

std::int32_t get_max_n_predicotrs(std::int32_t g) { return valid_group(g) ? max_n_predictors_g[g - 1] : 0; }
// Counts are 0 for a group outside 1..N_GROUPS.
std::int32_t get_n_components(std::int32_t g) { return valid_group(g) ? n_components_g[g - 1] : 0; }
std::int32_t get_n_absorbers(std::int32_t g) { return valid_group(g) ? n_absorbers_g[g - 1] : 0; }

// Gives -1 for a bad group or for a component number outside 1 to the group's count. A valid group
// other than 1 or 2 reads the group 3 table.
std::int32_t get_component_id(std::int32_t i, std::int32_t g)
{
    if (!valid_group(g) || i < 1 || i > n_components_g[g - 1]) return -1;
    if (g == 1) return component_id_map_g1[i - 1];
    if (g == 2) return component_id_map_g2[i - 1];
    return component_id_map_g3[i - 1];
}

// The same rules apply to absorbers, bounded by the group's absorber count.
std::int32_t get_absorber_id(std::int32_t i, std::int32_t g)
{
    if (!valid_group(g) || i < 1 || i > n_absorbers_g[g - 1]) return -1;
    if (g == 1) return absorber_id_map_g1[i - 1];
    if (g == 2) return absorber_id_map_g2[i - 1];
    return absorber_id_map_g3[i - 1];
}

// Predictor count of component i in group g, or 0 when either is out of range.
std::int32_t get_n_component_predictors(std::int32_t i, std::int32_t g)
{
    if (!valid_group(g) || i < 1 || i > n_components_g[g - 1]) return 0;
    if (g == 1) return n_predictors_g1[i - 1];
    if (g == 2) return n_predictors_g2[i - 1];
    return n_predictors_g3[i - 1];
}

// Only group 1 has an ozone component id; every other group gets -1.
std::int32_t get_ozone_component_id(std::int32_t g) { return g == 1 ? 114 : -1; }

// Always returns 1.
std::int32_t get_savefwvflag() { return 1; }

// ---------------------------------------------------------------------------------
// Infrared set.

void compute_predictor_ir(std::int32_t group, std::int32_t k, const IR_Layer& X, ODPS_PredictorSet& P)
{
    // The three infrared entry points wrap the same ir_layer call in different sinks, so value,
    // perturbation and adjoint come from one set of formulas.
    layer_forward(k, P, [&](auto& out) { ir_layer(group, X, out); });
}

void compute_predictor_ir_tl(std::int32_t group, std::int32_t k, const IR_Layer& X, const IR_Layer& X_TL,
                             ODPS_PredictorSet& P_TL)
{
    layer_tl(k, X, X_TL, P_TL, [&](auto& out) { ir_layer(group, X, out); });
}

void compute_predictor_ir_ad(std::int32_t group, std::int32_t k, const IR_Layer& X, ODPS_PredictorSet& P_AD,
                             IR_Layer& X_AD)
{
    layer_ad(k, X, P_AD, X_AD, [&](auto& out) { ir_layer(group, X, out); });
}

// ---------------------------------------------------------------------------------
// Microwave set.

void compute_predictor_mw(std::int32_t k, const IR_Layer& X, ODPS_PredictorSet& P)
{
    layer_forward(k, P, [&](auto& out) { mw_layer(X, out); });
}

void compute_predictor_mw_tl(std::int32_t k, const IR_Layer& X, const IR_Layer& X_TL, ODPS_PredictorSet& P_TL)
{
    layer_tl(k, X, X_TL, P_TL, [&](auto& out) { mw_layer(X, out); });
}

void compute_predictor_mw_ad(std::int32_t k, const IR_Layer& X, ODPS_PredictorSet& P_AD, IR_Layer& X_AD)
{
    layer_ad(k, X, P_AD, X_AD, [&](auto& out) { mw_layer(X, out); });
}

// ---------------------------------------------------------------------------------
// Driver.

namespace {

// Weight of layer k from the level pressures. With P(0) = 1, P(1) = 2 and P(2) = 5, it is 1 (2 -
// 1) = 1 for k = 1 and 5 (5 - 2) = 15 for k = 2.
double pressure_weight(const hesk::Array<double, 1>& P, std::int32_t k)
{
    // The top layer is weighted with its upper level pressure, every other layer with
    // its lower one.
    return k == 1 ? P(0) * (P(1) - P(0)) : P(k) * (P(k) - P(k - 1));
}

// Copies layer k's temperature, reference temperature, secant and first J absorbers with their
// references; Tz, TzP, G and H are left for the caller.
IR_Layer layer_state(std::int32_t k, std::int32_t J, const hesk::Array<double, 1>& T, const hesk::Array<double, 2>& A,
                     const hesk::Array<double, 1>& Tref, const hesk::Array<double, 2>& Aref,
                     const hesk::Array<double, 1>& Secant)
{
    IR_Layer X;
    X.T = T(k);
    X.Tref = Tref(k);
    X.S = Secant(k);
    for (std::int32_t j = 1; j <= J; ++j) {
        X.A[j - 1] = A(k, j);
        X.Aref[j - 1] = Aref(k, j);
    }
    return X;
}

}  // namespace

void compute_predictor(std::int32_t group, const hesk::Array<double, 1>& T, const hesk::Array<double, 2>& A,
                       const hesk::Array<double, 1>& P, const hesk::Array<double, 1>& Tref,
                       const hesk::Array<double, 2>& Aref, const hesk::Array<double, 1>& Secant,
                       ODPS_PredictorSet& Pred)
{
    // The secant is copied into the set over the set's own index range, and the copy is skipped
    // when both use the same storage. The layers then read the set's copy. This copy happens even
    // for an invalid group.
    if (Secant.data() != Pred.Secant_Zenith.data())
        for (std::int64_t k = Pred.Secant_Zenith.lbound(1); k <= Pred.Secant_Zenith.ubound(1); ++k)
            Pred.Secant_Zenith(k) = Secant(k);
    if (!valid_group(group)) return;
    const std::int32_t n = Pred.n_Layers;
    const std::int32_t J = n_absorbers_g[group - 1];
    auto& S = Pred.PAFV;
    // The running sums are kept in PAFV only when it is active, and compute_predictor_tl and
    // compute_predictor_ad take their base state and weights from there.
    const bool save = S.Active != 0;
    // The sums run from the top layer down, so each ratio covers layer k and every layer above it.
    // With Tref 250, 260 and T 255, 265, Tz is 255/250 = 1.02 at layer 1 and 520/510 ≈ 1.0196 at
    // layer 2.
    double sTref = 0.0, sT = 0.0, swTref = 0.0, swT = 0.0;
    std::array<double, MAX_N_ABSORBERS> sAref{}, sA{}, swAref{}, swA{}, swAT_ref{}, swAT{};
    set_component_counts(group, Pred);
    for (std::int32_t k = 1; k <= n; ++k) {
        const double w = pressure_weight(P, k);
        IR_Layer X = layer_state(k, J, T, A, Tref, Aref, Pred.Secant_Zenith);
        sTref += Tref(k);
        sT += T(k);
        X.Tz = sT / sTref;
        swTref += w * Tref(k);
        swT += w * T(k);
        // TzP is the same ratio with each layer weighted by pressure_weight.
        X.TzP = swT / swTref;
        if (save) {
            S.Pressure_Weight(k) = w;
            S.Ref_Temperature_Sum(k) = sTref;
            S.Integrated_Temperature_Ratio(k) = X.Tz;
            S.Ref_Temperature_Weighted_Sum(k) = swTref;
            S.Weighted_Temperature_Ratio(k) = X.TzP;
        }
        for (std::int32_t j = 1; j <= J; ++j) {
            const std::size_t i = static_cast<std::size_t>(j - 1);
            sAref[i] += Aref(k, j);
            sA[i] += A(k, j);
            // The integrated absorber ratio is saved but is not passed to any predictor.
            const double iar = sA[i] / sAref[i];
            swAref[i] += w * Aref(k, j);
            swA[i] += w * A(k, j);
            // G is the pressure-weighted absorber ratio, and H is the same ratio with each term
            // also weighted by temperature.
            X.G[i] = swA[i] / swAref[i];
            swAT_ref[i] += w * Aref(k, j) * Tref(k);
            swAT[i] += w * A(k, j) * T(k);
            X.H[i] = swAT[i] / swAT_ref[i];
            if (save) {
                S.Ref_Absorber_Sum(k, j) = sAref[i];
                S.Absorber_Sum(k, j) = sA[i];
                S.Integrated_Absorber_Ratio(k, j) = iar;
                S.Ref_Absorber_Weighted_Sum(k, j) = swAref[i];
                S.Absorber_Weighted_Sum(k, j) = swA[i];
                S.Weighted_Absorber_Ratio(k, j) = X.G[i];
                S.Ref_Absorber_Temperature_Sum(k, j) = swAT_ref[i];
                S.Absorber_Temperature_Sum(k, j) = swAT[i];
                S.Weighted_Absorber_Temperature_Ratio(k, j) = X.H[i];
            }
        }
        // Group 3 takes the microwave set; groups 1 and 2 take the infrared one.
        if (group == 3)
            compute_predictor_mw(k, X, Pred);
        else
            compute_predictor_ir(group, k, X, Pred);
    }
}

// The pressure argument is unused: weights and reference sums come from Pred.PAFV as
// compute_predictor saved them for this profile. Each ratio is a running sum over a fixed
// reference sum, so its perturbation is the running sum of perturbations over that same reference
// sum.
void compute_predictor_tl(std::int32_t group, const hesk::Array<double, 1>& T, const hesk::Array<double, 2>& A,
                          const hesk::Array<double, 1>&, const hesk::Array<double, 1>& Tref,
                          const hesk::Array<double, 2>& Aref, const hesk::Array<double, 1>& Secant,
                          const ODPS_PredictorSet& Pred, const hesk::Array<double, 1>& T_TL,
                          const hesk::Array<double, 2>& A_TL, ODPS_PredictorSet& Pred_TL)
{
    if (!valid_group(group)) return;
    const auto& S = Pred.PAFV;
    const std::int32_t n = Pred.n_Layers;
    const std::int32_t J = n_absorbers_g[group - 1];
    double sT = 0.0, swT = 0.0;
    std::array<double, MAX_N_ABSORBERS> sA{}, swA{}, swAT{};
    set_component_counts(group, Pred_TL);
    for (std::int32_t k = 1; k <= n; ++k) {
        const double w = S.Pressure_Weight(k);
        // The base state takes the secant argument directly and the ratios that the forward saved.
        IR_Layer X = layer_state(k, J, T, A, Tref, Aref, Secant);
        X.Tz = S.Integrated_Temperature_Ratio(k);
        X.TzP = S.Weighted_Temperature_Ratio(k);
        // D carries the perturbations in IR_Layer form; layer_tl reads only its T, A, G, H, Tz and
        // TzP.
        IR_Layer D;
        D.T = T_TL(k);
        sT += T_TL(k);
        D.Tz = sT / S.Ref_Temperature_Sum(k);
        swT += w * T_TL(k);
        D.TzP = swT / S.Ref_Temperature_Weighted_Sum(k);
        for (std::int32_t j = 1; j <= J; ++j) {
            const std::size_t i = static_cast<std::size_t>(j - 1);
            X.G[i] = S.Weighted_Absorber_Ratio(k, j);
            X.H[i] = S.Weighted_Absorber_Temperature_Ratio(k, j);
            D.A[i] = A_TL(k, j);
            sA[i] += A_TL(k, j);
            swA[i] += w * A_TL(k, j);
            D.G[i] = swA[i] / S.Ref_Absorber_Weighted_Sum(k, j);
            // The product A T inside H's sum perturbs as δA T + A δT.
            swAT[i] += w * (A_TL(k, j) * T(k) + A(k, j) * T_TL(k));
            D.H[i] = swAT[i] / S.Ref_Absorber_Temperature_Sum(k, j);
        }
        if (group == 3)
            compute_predictor_mw_tl(k, X, D, Pred_TL);
        else
            compute_predictor_ir_tl(group, k, X, D, Pred_TL);
    }
}

// Adjoint of compute_predictor. It consumes Pred_AD's predictor values and adds into T_AD and
// A_AD, which must hold zero or earlier adjoints on entry. The pressure argument is unused; the
// weights come from the saved PAFV.
void compute_predictor_ad(std::int32_t group, const hesk::Array<double, 1>& T, const hesk::Array<double, 2>& A,
                          const hesk::Array<double, 1>&, const hesk::Array<double, 1>& Tref,
                          const hesk::Array<double, 2>& Aref, const hesk::Array<double, 1>& Secant,
                          const ODPS_PredictorSet& Pred, ODPS_PredictorSet& Pred_AD, hesk::Array<double, 1>& T_AD,
                          hesk::Array<double, 2>& A_AD)
{
    if (!valid_group(group)) return;
    const auto& S = Pred.PAFV;
    const std::int32_t n = Pred.n_Layers;
    const std::int32_t J = n_absorbers_g[group - 1];
    // Adjoints of the running sums below each layer (suffix sums over the layers below).
    double sT_AD = 0.0, swT_AD = 0.0;
    std::array<double, MAX_N_ABSORBERS> sA_AD{}, swA_AD{}, swAT_AD{};
    // The set's adjoint and the sums' adjoint both walk up from the bottom, so they run
    // layer by layer: the ratio adjoints of a layer are used as soon as they exist.
    for (std::int32_t k = n; k >= 1; --k) {
        IR_Layer X = layer_state(k, J, T, A, Tref, Aref, Secant);
        X.Tz = S.Integrated_Temperature_Ratio(k);
        X.TzP = S.Weighted_Temperature_Ratio(k);
        for (std::int32_t j = 1; j <= J; ++j) {
            X.G[static_cast<std::size_t>(j - 1)] = S.Weighted_Absorber_Ratio(k, j);
            X.H[static_cast<std::size_t>(j - 1)] = S.Weighted_Absorber_Temperature_Ratio(k, j);
        }
        // X_AD gathers this layer's variable adjoints through the += in layer_ad.
        IR_Layer X_AD;
        if (group == 3)
            compute_predictor_mw_ad(k, X, Pred_AD, X_AD);
        else
            compute_predictor_ir_ad(group, k, X, Pred_AD, X_AD);
        // First comes the direct dependence of the layer's predictors on its own T and A.
        T_AD(k) += X_AD.T;
        for (std::int32_t j = 1; j <= J; ++j) A_AD(k, j) += X_AD.A[static_cast<std::size_t>(j - 1)];
        const double w = S.Pressure_Weight(k);
        // A ratio at layer m uses every layer k ≤ m, so layer k's share gets the sum of the ratio
        // adjoints from k down to n. With n = 3, A of layer 2 gets w2 T2 (Hbar2/ref2 + Hbar3/ref3)
        // through H.
        for (std::int32_t j = J; j >= 1; --j) {
            const std::size_t i = static_cast<std::size_t>(j - 1);
            swAT_AD[i] += X_AD.H[i] / S.Ref_Absorber_Temperature_Sum(k, j);
            swA_AD[i] += X_AD.G[i] / S.Ref_Absorber_Weighted_Sum(k, j);
            // No predictor reads the integrated absorber ratio: its adjoint is zero and
            // sA_AD stays zero.
            T_AD(k) += w * swAT_AD[i] * A(k, j);
            A_AD(k, j) += sA_AD[i] + w * swA_AD[i] + w * swAT_AD[i] * T(k);
        }
        // The same suffix sums are formed for TzP and Tz, then added to T with weights w and 1.
        swT_AD += X_AD.TzP / S.Ref_Temperature_Weighted_Sum(k);
        sT_AD += X_AD.Tz / S.Ref_Temperature_Sum(k);
        T_AD(k) += sT_AD + w * swT_AD;
    }
}

// ---------------------------------------------------------------------------------
// OPTRAN predictors.

namespace {

constexpr double kRecipGravity = 0.0010197162129779282;  // 1/980.665
// Level amounts at or below this threshold count as zero: the half-means and the saved inverse are
// then 0.
constexpr double kTinyAmount = 1.0000000000000082e-76;

// Predictors 1 to 11 and 14 of a layer.
void direct_optran_predictors(double T, double P, double Q, double S, ODPS_PredictorSet& Pred, std::int32_t k)
{
    // Here P is the layer pressure. Predictors 12 and 13 depend on the levels above, so
    // compute_predictor_optran sets them.
    auto& X = Pred.OPTRAN_Predictor_Value;
    X(k, 1) = T;
    X(k, 2) = P;
    X(k, 3) = T * T;
    X(k, 4) = P * P;
    X(k, 5) = P * T;
    X(k, 6) = T * T * P;
    X(k, 7) = P * P * T;
    X(k, 8) = P * P * T * T;
    X(k, 9) = std::pow(P, 0.25);
    X(k, 10) = Q;
    X(k, 11) = Q / (T * T);
    X(k, 14) = S;
}

// at indexes the level arrays (0..L), and at1 turns a 1-based layer into a 0-based span index.
std::size_t at(std::int32_t k) { return static_cast<std::size_t>(k); }
std::size_t at1(std::int32_t k) { return static_cast<std::size_t>(k - 1); }

}  // namespace

// T, Q, Play and Sec hold one value per layer (L), and Plev one per level (L + 1, top first). The
// direct predictors are set first, then a top-down pass accumulates the slant water amount.
// Intermediates are saved only when PAFV is active and OPTRAN_Saved is set, and the TL and AD
// forms need them.
void compute_predictor_optran(std::span<const double> T, std::span<const double> Q, std::span<const double> Plev,
                              std::span<const double> Play, std::span<const double> Sec, double Alpha,
                              double Alpha_C1, double Alpha_C2, ODPS_PredictorSet& Pred)
{
    const std::int32_t L = Pred.n_Layers;
    auto& S = Pred.PAFV;
    const bool save = S.Active != 0 && S.OPTRAN_Saved != 0;
    for (std::int32_t k = 1; k <= L; ++k) direct_optran_predictors(T[at1(k)], Play[at1(k)], Q[at1(k)], Sec[at1(k)], Pred, k);
    double A_prev = 0.0, sum_T = 0.0, sum_P = 0.0, hT_prev = 0.0, hP_prev = 0.0;
    for (std::int32_t k = 1; k <= L; ++k) {
        // The layer amount is the pressure thickness times kRecipGravity times Q times the secant;
        // A is the cumulative amount down to the layer's bottom level.
        const double dPonG = (Plev[at(k)] - Plev[at(k - 1)]) * kRecipGravity;
        const double dA = dPonG * Q[at1(k)] * Sec[at1(k)];
        Pred.Layer_Water_Amount(k) = dA;
        const double A = A_prev + dA;
        sum_T += dA * T[at1(k)];
        sum_P += dA * Play[at1(k)];
        double A_inv = 0.0, hT = 0.0, hP = 0.0;
        // hT and hP are half the amount-weighted mean temperature and pressure above the level.
        if (A > kTinyAmount) {
            A_inv = 1.0 / A;
            hT = 0.5 * sum_T * A_inv;
            hP = 0.5 * sum_P * A_inv;
        }
        // Each layer takes the sum of the half-means at its top and bottom levels, which is their
        // average. With dA 2 at T 200, then dA 2 at T 220, hT is 100 and then 840/8 = 105, giving
        // 100 for layer 1 and 205 for layer 2.
        Pred.OPTRAN_Predictor_Value(k, 12) = hT_prev + hT;
        Pred.OPTRAN_Predictor_Value(k, 13) = hP_prev + hP;
        const double A_mean = (A_prev + A) / 2.0;
        // The coordinate uses the mean of the layer's top and bottom level amounts;
        // Absorber_Space_Power(k, m) holds its m-th power up to MAX_OPTRAN_ORDER.
        const double t = std::log((A_mean - Alpha_C2) / Alpha_C1) / Alpha;
        Pred.Absorber_Space_Power(k, 1) = t;
        for (std::int32_t m = 2; m <= ODPS_Predictor_Define::MAX_OPTRAN_ORDER; ++m)
            Pred.Absorber_Space_Power(k, m) = t * Pred.Absorber_Space_Power(k, m - 1);
        if (save) {
            S.dPonG(k) = dPonG;
            S.dA(k) = dA;
            S.A_Level(k) = A;
            S.A_Mean(k) = A_mean;
            S.A_Inverse(k) = A_inv;
            S.Sum_T(k) = sum_T;
            S.Sum_P(k) = sum_P;
            S.Absorber_Space_Coordinate(k) = t;
        }
        // The bottom-level values become the next layer's top values.
        A_prev = A;
        hT_prev = hT;
        hP_prev = hP;
    }
}

// Plev and Alpha_C1 are not needed, because dPonG, dA, the level sums and A_Mean come from the
// PAFV that compute_predictor_optran saved. Pressure and secant are not perturbed, so predictors
// made only of them get 0.
void compute_predictor_optran_tl(std::span<const double> T, std::span<const double> Q, std::span<const double>,
                                 std::span<const double> Play, std::span<const double> Sec, double Alpha, double,
                                 double Alpha_C2, const ODPS_PredictorSet& Pred, std::span<const double> T_TL,
                                 std::span<const double> Q_TL, ODPS_PredictorSet& Pred_TL)
{
    const std::int32_t L = Pred.n_Layers;
    const auto& S = Pred.PAFV;
    auto& X = Pred_TL.OPTRAN_Predictor_Value;
    double A_prev_TL = 0.0, sum_T_TL = 0.0, sum_P_TL = 0.0, hT_prev_TL = 0.0, hP_prev_TL = 0.0;
    for (std::int32_t k = 1; k <= L; ++k) {
        const double t = T[at1(k)], p = Play[at1(k)], q = Q[at1(k)];
        const double t_tl = T_TL[at1(k)], q_tl = Q_TL[at1(k)];
        X(k, 1) = t_tl;
        X(k, 2) = 0.0;
        X(k, 3) = 2.0 * t * t_tl;
        X(k, 4) = 0.0;
        X(k, 5) = p * t_tl;
        X(k, 6) = 2.0 * t * p * t_tl;
        X(k, 7) = p * p * t_tl;
        X(k, 8) = 2.0 * t * p * p * t_tl;
        X(k, 9) = 0.0;
        X(k, 10) = q_tl;
        // The slope of q/t² gives δq/t² - 2 q δt/t³.
        X(k, 11) = q_tl / (t * t) - 2.0 * q * t_tl / (t * t * t);
        X(k, 14) = 0.0;
        const double dA_TL = S.dPonG(k) * q_tl * Sec[at1(k)];
        Pred_TL.Layer_Water_Amount(k) = dA_TL;
        const double A_TL = A_prev_TL + dA_TL;
        // sum_T accumulates dA t, so its perturbation gains δdA t + dA δt.
        sum_T_TL += dA_TL * t + S.dA(k) * t_tl;
        sum_P_TL += dA_TL * p;
        double hT_TL = 0.0, hP_TL = 0.0;
        if (S.A_Level(k) > kTinyAmount) {
            const double ai = S.A_Inverse(k);
            // From hT = 0.5 sum_T/A, the perturbation is 0.5 (δsum_T - sum_T δA/A)/A. As in the
            // forward, it is zero when the level amount is at or below the threshold.
            hT_TL = 0.5 * ai * (sum_T_TL - S.Sum_T(k) * ai * A_TL);
            hP_TL = 0.5 * ai * (sum_P_TL - S.Sum_P(k) * ai * A_TL);
        }
        X(k, 12) = hT_prev_TL + hT_TL;
        X(k, 13) = hP_prev_TL + hP_TL;
        const double A_mean_TL = (A_prev_TL + A_TL) / 2.0;
        // δt = δA_mean/((A_mean - Alpha_C2) Alpha); Alpha_C1 only shifts the logarithm, so it
        // drops out.
        const double c_tl = A_mean_TL / ((S.A_Mean(k) - Alpha_C2) * Alpha);
        auto& pw_tl = Pred_TL.Absorber_Space_Power;
        const auto& pw = Pred.Absorber_Space_Power;
        pw_tl(k, 1) = c_tl;
        for (std::int32_t m = 2; m <= ODPS_Predictor_Define::MAX_OPTRAN_ORDER; ++m)
            pw_tl(k, m) = c_tl * pw(k, m - 1) + pw(k, 1) * pw_tl(k, m - 1);
        A_prev_TL = A_TL;
        hT_prev_TL = hT_TL;
        hP_prev_TL = hP_TL;
    }
}

// Reverses compute_predictor_optran: a bottom-up pass undoes the powers, the half-means and the
// cumulative amount, then a second pass undoes the direct predictors. It adds into T_AD and Q_AD
// and zeroes the Pred_AD entries it reads.
void compute_predictor_optran_ad(std::span<const double> T, std::span<const double> Q, std::span<const double>,
                                 std::span<const double> Play, std::span<const double> Sec, double Alpha, double,
                                 double Alpha_C2, const ODPS_PredictorSet& Pred, ODPS_PredictorSet& Pred_AD,
                                 std::span<double> T_AD, std::span<double> Q_AD)
{
    const std::int32_t L = Pred.n_Layers;
    const auto& S = Pred.PAFV;
    const auto& pw = Pred.Absorber_Space_Power;
    auto& pw_AD = Pred_AD.Absorber_Space_Power;
    auto& X_AD = Pred_AD.OPTRAN_Predictor_Value;
    // Values carried between layers. A_carry is the adjoint of the level amount shared with the
    // layer below. ST_AD and SP_AD are the suffix sums of the level-sum adjoints, and hT_AD and
    // hP_AD carry the half-mean adjoints of the shared level.
    double A_carry = 0.0, ST_AD = 0.0, SP_AD = 0.0, hT_AD = 0.0, hP_AD = 0.0;
    for (std::int32_t k = L; k >= 1; --k) {
        const double t = pw(k, 1);
        double t_AD = 0.0;
        // Undoes pw(m) = t pw(m-1) from the highest order down, moving each adjoint onto t and the
        // next lower power.
        for (std::int32_t m = ODPS_Predictor_Define::MAX_OPTRAN_ORDER; m >= 2; --m) {
            pw_AD(k, m - 1) += t * pw_AD(k, m);
            t_AD += pw(k, m - 1) * pw_AD(k, m);
            pw_AD(k, m) = 0.0;
        }
        t_AD += pw_AD(k, 1);
        pw_AD(k, 1) = 0.0;
        const double A_mean_AD = t_AD / ((S.A_Mean(k) - Alpha_C2) * Alpha);
        // Predictors 12 and 13 are the half-means at the top and bottom of the layer.
        hT_AD += X_AD(k, 12);
        hP_AD += X_AD(k, 13);
        const double hT_AD_above = X_AD(k, 12), hP_AD_above = X_AD(k, 13);
        X_AD(k, 12) = 0.0;
        X_AD(k, 13) = 0.0;
        // A_Inverse was saved as 0 below the threshold, so no adjoint reaches the sums there.
        ST_AD += 0.5 * S.A_Inverse(k) * hT_AD;
        SP_AD += 0.5 * S.A_Inverse(k) * hP_AD;
        T_AD[at1(k)] += ST_AD * S.dA(k);
        // Level k's amount collects the carry from the layer below, half of this layer's mean and
        // the -0.5 sum/A² slope of the half-means.
        double A_AD = A_carry + 0.5 * A_mean_AD;
        const double A = S.A_Level(k);
        if (A > kTinyAmount) A_AD -= 0.5 * (hT_AD * S.Sum_T(k) + hP_AD * S.Sum_P(k)) / (A * A);
        // dA = dPonG Q Sec enters the level sums (times p and t), the cumulative amount and
        // Layer_Water_Amount, so all four adjoints reach Q through dPonG Sec.
        Q_AD[at1(k)] += (SP_AD * Play[at1(k)] + ST_AD * T[at1(k)] + Pred_AD.Layer_Water_Amount(k) + A_AD) *
                        S.dPonG(k) * Sec[at1(k)];
        Pred_AD.Layer_Water_Amount(k) = 0.0;
        // This layer's A_prev is level k-1's amount, which appears once in the mean (at 1/2) and
        // once in A = A_prev + dA.
        A_carry = 0.5 * A_mean_AD + A_AD;
        hT_AD = hT_AD_above;
        hP_AD = hP_AD_above;
    }
    for (std::int32_t k = L; k >= 1; --k) {
        const double t = T[at1(k)], p = Play[at1(k)], q = Q[at1(k)];
        // These are the T slopes of t, p t, p² t, t², t² p, t² p² and q/t². The last one, -2 q/t³,
        // is written inside the 2t factor as -q/t⁴.
        T_AD[at1(k)] += X_AD(k, 1) + p * X_AD(k, 5) + p * p * X_AD(k, 7) +
                        2.0 * t * (X_AD(k, 3) + p * X_AD(k, 6) + p * p * X_AD(k, 8) - q * X_AD(k, 11) / (t * t * t * t));
        Q_AD[at1(k)] += X_AD(k, 10) + X_AD(k, 11) / (t * t);
        // Every predictor slot is zeroed, including those of pressure and secant, which have no
        // adjoint path.
        for (std::int32_t i = 1; i <= ODPS_Predictor_Define::MAX_OPTRAN_PREDICTORS; ++i) X_AD(k, i) = 0.0;
    }
}

}  // namespace ODPS_Predictor
