// Microwave sea-surface emissivity: permittivity and Fresnel against the test's own
// evaluation of their formulas, the low-frequency model at roughness-table nodes (where
// the interpolation returns the node value), its switches (15 GHz small-scale limit,
// 7 m/s foam step, table ends), FASTEM-1 and the 20 GHz choice of the water optics,
// and every tangent-linear / adjoint pair against central differences and the
// dot-product identity.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "sfcoptics_test_support.hpp"
#include "srt/Fresnel.hpp"
#include "srt/Ocean_Permittivity.hpp"
#include "srt/SRT_Fastem1.hpp"
#include "srt/SRT_LowFrequency_MWSSEM.hpp"
#include "srt/SRT_MW_Water_SfcOptics.hpp"
#include "srt_linear_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using cd = std::complex<double>;
namespace LF = SRT_LowFrequency_MWSSEM;
namespace OP = Ocean_Permittivity;
// Degrees to radians, that is π/180.
constexpr double kDeg = 0.017453292519943295;

// Evaluates Σ c_k t^k with coefficients lowest order first. For example, poly({1, 2, 3}, 2) = 1 +
// 4 + 12 = 17.
double poly(std::initializer_list<double> c, double t)
{
    double v = 0.0, p = 1.0;
    for (const double x : c) {
        v += x * p;
        p *= t;
    }
    return v;
}

// Single-Debye sea water, from the polynomials in the Celsius temperature.
cd guillou(double T, double S, double f)
{
    // All the polynomials take the temperature in degrees Celsius.
    const double t = T - 273.15;
    // The static permittivity drops linearly with salinity, with a slope that depends on
    // temperature.
    const double es = poly({81.82, -0.060503, -0.031661, 0.0031097, -0.00011791, 1.4838e-06}, t) -
                      poly({0.12544, 0.0094037, -0.00095551, 9.0888e-05, -3.6011e-06, 4.713e-08}, t) * S;
    const double einf = poly({6.4587, -0.04203, -0.0065881, 0.00064924, -1.2328e-05, 5.0433e-08}, t);
    const double tau = poly({17.303, -0.66651, 0.0051482, 0.0012145, -5.0325e-05, 5.8272e-07}, t) +
                       poly({-0.006272, 0.0002357, 0.0005075, -6.3983e-05, 2.463e-06, -3.0676e-08}, t) * S;
    const double sigma = poly({0.086374, 0.030606, -0.0004121}, t) + poly({0.077454, 0.001687, 1.937e-05}, t) * S;
    // Vacuum permittivity computed as 1/(μ0 c²), with μ0 = 4π × 10⁻⁷.
    const double eps0 = 1.0 / (4.0e-7 * M_PI * 299792458.0 * 299792458.0);
    // tau is in picoseconds and f in GHz, so the factors 1e9 and 1e-12 give the dimensionless
    // product ωτ.
    const cd w_tau(0.0, 2.0 * M_PI * f * 1e9 * tau * 1e-12);
    // Debye relaxation plus conduction: es - (es - einf) jwt / (1 + jwt) - j sigma / (w eps0).
    return einf + (es - einf) / (1.0 + w_tau) - cd(0.0, sigma / (2.0 * M_PI * f * 1e9 * eps0));
}

cd ellison(double T, double f)
{
    const double t = T - 273.15;
    // ω is in rad/ps times 1e3. With f in GHz and tau in ps, ωτ = 2π f τ × 10⁻³.
    const double w = 2.0 * M_PI * f * 1e-3;
    const double tau1 = poly({17.535, -0.61767, 0.0089481}, t), tau2 = poly({3.1842, 0.019189, -0.010873, 0.00025818}, t);
    const double d1 = poly({68.396, -0.40643, 0.022832, -0.00053061}, t),
                 d2 = poly({4.7629, 0.1541, -0.033717, 0.00084428}, t);
    const double eps0 = 1.0 / (4.0e-7 * M_PI * 299792458.0 * 299792458.0);
    // The high-frequency limit, plus two relaxation terms, minus the conduction term. The minus
    // sign makes the imaginary part negative.
    return poly({5.3125, -0.011477}, t) + d1 / (1.0 + cd(0.0, tau1 * w)) + d2 / (1.0 + cd(0.0, tau2 * w)) -
           cd(0.0, poly({2.906, 0.09437}, t) / (2.0 * M_PI * f * 1e9 * eps0));
}

// Flat-surface reflectivities from the refraction into the water.
void fresnel(cd eps, double theta_deg, double& Rv, double& Rh)
{
    const double c = std::cos(theta_deg * kDeg), s = std::sin(theta_deg * kDeg);
    // By Snell's law sin θt = sin θ / n, so cos θt = √(1 − sin²θ / ε).
    const cd n = std::sqrt(eps), ct = std::sqrt(1.0 - s * s / eps);  // cosine of the refracted angle
    // std::norm gives the squared magnitude, that is the power reflectivity of the amplitude
    // ratio.
    Rh = std::norm((c - n * ct) / (c + n * ct));
    Rv = std::norm((n * c - ct) / (n * c + ct));
}

TEST(OceanPermittivity, BothModelsMatchTheirRelaxationForms)
{
    for (const double T : {271.0, 285.0, 300.0})
        for (const double f : {1.4, 6.9, 10.65, 18.7, 36.5}) {
            cd e;
            OP::Guillou_Variables gv;
            OP::guillou_ocean_permittivity(T, 35.0, f, e, gv);
            // The tolerance is relative, 1e-9 of |ε|.
            EXPECT_LT(std::abs(e - guillou(T, 35.0, f)), 1e-9 * std::abs(e)) << T << " " << f;
            OP::Ellison_Variables ev;
            OP::ellison_ocean_permittivity(T, 35.0, f, e, ev);
            EXPECT_LT(std::abs(e - ellison(T, f)), 1e-9 * std::abs(e)) << T << " " << f;
            EXPECT_LT(e.imag(), 0.0);
            // Salinity takes no part in the double-Debye model.
            cd e2;
            OP::ellison_ocean_permittivity(T, 5.0, f, e2, ev);
            // The call with salinity 5 must reproduce the salinity-35 value exactly.
            EXPECT_EQ(e, e2);
        }
}

TEST(FresnelReflectivity, MatchesTheRefractedFormAndIsEqualAtNadir)
{
    const cd eps(60.0, -35.0);
    Fresnel::Fresnel_Variables fv;
    for (const double th : {0.0, 30.0, 53.1, 70.0}) {
        double Rv, Rh, rv, rh;
        // The library takes the cosine of the incidence angle, while the reference function takes
        // degrees.
        Fresnel::fresnel_reflectivity(eps, std::cos(th * kDeg), Rv, Rh, fv);
        fresnel(eps, th, rv, rh);
        EXPECT_NEAR(Rv, rv, 1e-13) << th;
        EXPECT_NEAR(Rh, rh, 1e-13) << th;
        if (th == 0.0) {
            EXPECT_NEAR(Rv, Rh, 1e-15);
        } else {
            // At every angle tested off nadir, the vertical reflectivity is below the horizontal
            // one for this lossy permittivity.
            EXPECT_LT(Rv, Rh);
        }
    }
}

struct LFPoint {
    // Frequency in GHz, angle in degrees, temperature in K, salinity, and wind speed in m/s.
    double f, theta, T, S, W;
};

// The low-frequency model from the formulas, with the roughness exponent given.
void lf_expected(const LFPoint& p, double sd, double& eV, double& eH)
{
    // The permittivity model switches at 20 GHz. The double-Debye form is used from 20 GHz up.
    const cd eps = p.f >= 20.0 ? ellison(p.T, p.f) : guillou(p.T, p.S, p.f);
    double Rv, Rh;
    fresnel(eps, p.theta, Rv, Rh);
    const double c2 = std::pow(std::cos(p.theta * kDeg), 2);
    // The small-scale factor exp(−sd cos²θ) applies only above 15 GHz. At exactly 15 GHz, q = 1.
    const double q = p.f > 15.0 ? std::exp(-sd * c2) : 1.0;
    // Frequency scaling for the large-scale slopes. At 10.65 GHz, s = 10.65 / 3.1917 ≈ 3.337.
    const double s = p.f / (1.90896 + 0.120448 * p.f), t = p.theta;
    const double kV = s * (0.0005209 + 1.582e-5 * t - 3.51e-7 * t * t);
    const double kH = s * (0.0005209 - 1.55e-5 * t - 1.356e-7 * t * t);
    // Foam coverage is 0 below 7 m/s. At 7 m/s, 7.751e-6 × 7^3.231 ≈ 7.751e-6 × 537 ≈ 0.0042.
    const double Fc = p.W >= 7.0 ? 7.751e-6 * std::pow(p.W, 3.231) : 0.0;
    // Foam reflectivity for the horizontal polarisation, a cubic in angle. The vertical foam
    // reflectivity is the constant 0.07.
    const double rH = 1.0 - 0.93 * (1.0 - 0.001748 * t - 7.336e-5 * t * t + 1.044e-7 * t * t * t);
    // Emissivity is one minus the rough-surface reflectivity over the foam-free part, minus the
    // foam's reflectivity weighted by its coverage.
    eV = 1.0 - (1.0 - Fc) * (q * Rv + p.W * kV) - Fc * 0.07;
    eH = 1.0 - (1.0 - Fc) * (q * Rh + p.W * kH) - Fc * rH;
}

// pol 0 is vertical and pol 1 is horizontal.
double lf(const LFPoint& p, int pol)
{
    double e[2];
    LF::LFMWSSEM_Variables v;
    LF::lowfrequency_mwssem(p.f, p.theta, p.T, p.S, p.W, e, v);
    return e[pol];
}

TEST(LowFrequencyModel, MatchesTheFormulasAtTableNodesAndItsSwitches)
{
    // Roughness exponents of the table at (17 GHz, 5 m/s), (19 GHz, 8 m/s), (19 GHz, 20 m/s)
    // and (3 GHz, 5 m/s).
    struct Case {
        LFPoint p;
        double sd;
    };
    // The sd values are the table's roughness exponents at the points noted above. For cases at or
    // below 15 GHz they are unused, because q is 1 there.
    const Case cases[] = {
        {{17.0, 30.0, 290.0, 35.0, 5.0}, 0.059786},
        {{19.0, 53.0, 280.0, 33.0, 8.0}, 0.081855},  // foam present
        {{19.0, 10.0, 300.0, 35.0, 25.0}, 0.16403},  // table read at 20 m/s, foam and large scale at 25
        {{15.0, 40.0, 285.0, 35.0, 5.0}, 0.0},       // exactly 15 GHz: no small-scale correction
        {{1.4, 0.0, 285.0, 35.0, 5.0}, 0.0},         // below the table's first frequency
        {{10.65, 60.0, 275.0, 30.0, 6.999}, 0.0},    // just below the foam step
        {{10.65, 60.0, 275.0, 30.0, 7.0}, 0.0},      // on it: 7.751e-6 7^3.231
    };
    for (const Case& c : cases) {
        double eV, eH;
        lf_expected(c.p, c.sd, eV, eH);
        // The 1e-10 tolerance holds only at table nodes, where interpolation returns the node
        // value exactly.
        EXPECT_NEAR(lf(c.p, 0), eV, 1e-10) << c.p.f << " " << c.p.W;
        EXPECT_NEAR(lf(c.p, 1), eH, 1e-10) << c.p.f << " " << c.p.W;
    }
    // The foam step is a jump of about 0.0042 in coverage.
    EXPECT_GT(lf({10.65, 60.0, 275.0, 30.0, 7.0}, 1) - lf({10.65, 60.0, 275.0, 30.0, 6.999}, 1), 1e-3);
    // Just above 15 GHz the small-scale factor applies (less reflection, more emission).
    EXPECT_GT(lf({15.001, 0.0, 285.0, 35.0, 5.0}, 0) - lf({15.0, 0.0, 285.0, 35.0, 5.0}, 0), 1e-3);
    // At nadir the two polarisations are the same below 7 m/s (equal flat reflectivities;
    // the large-scale terms agree at 0 degrees).
    EXPECT_NEAR(lf({10.65, 0.0, 285.0, 35.0, 5.0}, 0), lf({10.65, 0.0, 285.0, 35.0, 5.0}, 1), 1e-15);
}

// Tangent-linear against central differences and the adjoint against the tangent-linear,
// for temperature, salinity and wind, at points inside and outside the roughness table.
TEST(LowFrequencyModel, LinearFormsMatchCentralDifferencesAndEachOther)
{
    // Wind speeds of 25 and 0.3 m/s lie outside the table's 0.5 to 20 m/s axis, which exercises
    // the held-roughness path.
    const LFPoint points[] = {{17.3, 35.0, 290.0, 35.0, 6.3},  {19.5, 60.0, 280.0, 33.0, 12.7},
                              {10.65, 20.0, 300.0, 36.0, 9.1}, {6.9, 50.0, 275.0, 34.0, 3.3},
                              {18.7, 45.0, 285.0, 35.0, 25.0}, {18.7, 45.0, 285.0, 35.0, 0.3}};
    std::mt19937_64 rng(28);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const LFPoint& p : points) {
        LF::LFMWSSEM_Variables v;
        double e[2];
        LF::lowfrequency_mwssem(p.f, p.theta, p.T, p.S, p.W, e, v);
        const double dT = u(rng), dS = u(rng), dW = u(rng);
        double e_TL[2];
        // The tangent-linear reads the forward state saved in v, so the forward call with the same
        // inputs must come first.
        LF::lowfrequency_mwssem_tl(p.f, p.theta, p.T, p.S, p.W, dT, dS, dW, e_TL, v);
        // Outside the wind axis the table term passes nothing: compare with the forward
        // whose roughness is held, i.e. differences of the foam and large-scale terms only.
        const bool held = p.W < 0.5 || p.W > 20.0;
        const double h = 1e-5;
        for (int k = 0; k < 2; ++k) {
            const double fd = (lf({p.f, p.theta, p.T + h * dT, p.S + h * dS, p.W + h * dW}, k) -
                               lf({p.f, p.theta, p.T - h * dT, p.S - h * dS, p.W - h * dW}, k)) /
                              (2.0 * h);
            // The tolerance is absolute near zero and relative for large slopes.
            EXPECT_NEAR(e_TL[k], fd, 1e-7 * (1.0 + std::fabs(fd))) << p.f << " " << p.W << " pol " << k
                                                                   << (held ? " (held)" : "");
        }
        double e_AD[2] = {u(rng), u(rng)};
        const double y = e_TL[0] * e_AD[0] + e_TL[1] * e_AD[1];
        double T_AD = 0.0, S_AD = 0.0, W_AD = 0.0;
        // The adjoint zeroes e_AD and adds into T_AD, S_AD and W_AD, which must start at zero.
        LF::lowfrequency_mwssem_ad(p.f, p.theta, p.T, p.S, p.W, e_AD, T_AD, S_AD, W_AD, v);
        EXPECT_EQ(e_AD[0], 0.0);
        EXPECT_EQ(e_AD[1], 0.0);
        EXPECT_LT(srt_linear::relative_gap(y, T_AD * dT + S_AD * dS + W_AD * dW), 1e-13) << p.f << " " << p.W;
    }
}

TEST(PermittivityAndFresnel, AdjointsAreTheTransposeOfTheTangentLinears)
{
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int model = 0; model < 2; ++model) {
        cd e, e_TL;
        OP::Guillou_Variables gv;
        OP::Ellison_Variables ev;
        const double dT = u(rng), dS = u(rng);
        if (model == 0) {
            OP::guillou_ocean_permittivity(288.0, 34.0, 12.0, e, gv);
            // The tangent-linear takes only the perturbations and the frequency. It reads the
            // forward state that the call above left in gv.
            OP::guillou_ocean_permittivity_tl(dT, dS, 12.0, e_TL, gv);
        } else {
            OP::ellison_ocean_permittivity(288.0, 34.0, 37.0, e, ev);
            OP::ellison_ocean_permittivity_tl(dT, dS, 37.0, e_TL, ev);
        }
        // Central differences of the forward.
        const double h = 1e-4;
        cd ep, em;
        OP::Guillou_Variables g2;
        OP::Ellison_Variables e2;
        if (model == 0) {
            OP::guillou_ocean_permittivity(288.0 + h * dT, 34.0 + h * dS, 12.0, ep, g2);
            OP::guillou_ocean_permittivity(288.0 - h * dT, 34.0 - h * dS, 12.0, em, g2);
        } else {
            // Salinity is left unperturbed because the double-Debye model ignores it.
            OP::ellison_ocean_permittivity(288.0 + h * dT, 34.0, 37.0, ep, e2);
            OP::ellison_ocean_permittivity(288.0 - h * dT, 34.0, 37.0, em, e2);
        }
        EXPECT_LT(std::abs(e_TL - (ep - em) / (2.0 * h)), 1e-8 * std::abs(e_TL)) << model;
        cd e_AD(u(rng), u(rng));
        // The complex value is treated as two real components, so the inner product is Re·Re +
        // Im·Im.
        const double y = e_TL.real() * e_AD.real() + e_TL.imag() * e_AD.imag();
        double T_AD = 0.0, S_AD = 0.0;
        if (model == 0) {
            OP::guillou_ocean_permittivity_ad(e_AD, 12.0, T_AD, S_AD, gv);
        } else {
            OP::ellison_ocean_permittivity_ad(e_AD, 37.0, T_AD, S_AD, ev);
        }
        EXPECT_EQ(e_AD, cd(0.0, 0.0));
        EXPECT_LT(srt_linear::relative_gap(y, T_AD * dT + S_AD * dS), 1e-13) << model;
        if (model == 1) {
            // The salinity adjoint of the double-Debye model must be exactly zero.
            EXPECT_EQ(S_AD, 0.0);
        }
    }

    // Fresnel: complex permittivity in, two reflectivities out.
    Fresnel::Fresnel_Variables fv;
    const cd eps(55.0, -38.0);
    const double c = std::cos(40.0 * kDeg);
    double Rv, Rh;
    Fresnel::fresnel_reflectivity(eps, c, Rv, Rh, fv);
    const cd d(u(rng), u(rng));
    double Rv_TL, Rh_TL;
    Fresnel::fresnel_reflectivity_tl(d, c, Rv_TL, Rh_TL, fv);
    const double h = 1e-5;
    double p1, p2, m1, m2;
    Fresnel::Fresnel_Variables tmp;
    Fresnel::fresnel_reflectivity(eps + h * d, c, p1, p2, tmp);
    Fresnel::fresnel_reflectivity(eps - h * d, c, m1, m2, tmp);
    EXPECT_NEAR(Rv_TL, (p1 - m1) / (2 * h), 1e-9);
    EXPECT_NEAR(Rh_TL, (p2 - m2) / (2 * h), 1e-9);
    double Rv_AD = u(rng), Rh_AD = u(rng);
    const double y = Rv_TL * Rv_AD + Rh_TL * Rh_AD;
    // The permittivity adjoint starts at zero because the adjoint adds into it.
    cd eps_AD = 0.0;
    Fresnel::fresnel_reflectivity_ad(Rv_AD, Rh_AD, c, eps_AD, fv);
    EXPECT_LT(srt_linear::relative_gap(y, eps_AD.real() * d.real() + eps_AD.imag() * d.imag()), 1e-13);
    EXPECT_EQ(Rv_AD, 0.0);
    EXPECT_EQ(Rh_AD, 0.0);
}

// FASTEM-1 from its formulas (with the single-precision permittivity parts).
void fastem_expected(double f, double theta, double T, double W, double& eV, double& eH)
{
    const double t = T - 273.15, c = std::cos(theta * kDeg), s = std::sin(theta * kDeg);
    // ω = 2π f × 10⁻³, matching the units of the permittivity reference above.
    const double w = f * 0.006283185307179587;
    const double tau1 = poly({17.535, -0.61767, 0.008948}, t), tau2 = poly({3.1842, 0.019189, -0.010873, 0.00025818}, t);
    const double d1 = poly({68.396, -0.40643, 0.022832, -0.00053061}, t),
                 d2 = poly({4.7629, 0.1541, -0.033717, 0.00084428}, t);
    const double L1 = 1.0 / (1.0 + tau1 * tau1 * w * w), L2 = 1.0 / (1.0 + tau2 * tau2 * w * w);
    // Both parts are rounded to float. The imaginary part is positive in this form, and the
    // reflectivities are unchanged by the sign.
    const cd eps(static_cast<float>(poly({5.3125, -0.011477}, t) + d1 * L1 + d2 * L2),
                 static_cast<float>(tau1 * w * d1 * L1 + tau2 * w * d2 * L2));
    const cd z = std::sqrt(eps - s * s);
    // Rv uses the ε cos θ form, which for non-magnetic water is equivalent to the n cos θ form
    // above.
    const double Rv = std::norm((eps * c - z) / (eps * c + z)), Rh = std::norm((c - z) / (c + z));
    // Each coefficient is a quadratic in frequency.
    auto q3 = [f](double a, double b, double cc) { return a + b * f + cc * f * f; };
    const double V = q3(-6.37182, 0.0253918, 3.57569e-5) + q3(9.42928, -0.0332839, -6.47724e-5) / c +
                     q3(-3.29282, 0.0096545, 2.81588e-5) / (c * c) + q3(0.252676, 0.00343867, -1.56362e-5) * W +
                     q3(-0.000156669, 1.39485e-5, -4.07633e-8) * W * W + q3(-0.141316, -0.00356556, 1.42869e-5) * W / c;
    const double H = q3(-2.40701, -0.0563888, 0.000325227) + q3(2.96005, 0.0704675, -0.00042644) / c +
                     q3(-0.751252, -0.0191934, 0.000125937) / (c * c) + q3(-0.288253, -0.00102655, 2.26701e-6) * W +
                     q3(-0.00119072, -2.63165e-5, 1.14597e-7) * W * W + q3(0.4063, 0.00200031, -7.81635e-6) * W / c;
    // The small-scale roughness factor grows toward 1 as frequency rises and as wind falls.
    const double q = std::exp(-W * c * c / (f * f));
    // Foam coverage, which has emissivity 1 in the two lines below.
    const double C = 1.95e-5 * std::pow(W, 2.55);
    eV = (1.0 - q * Rv + 0.01 * V) * (1.0 - C) + C;
    eH = (1.0 - q * Rh + 0.01 * H) * (1.0 - C) + C;
}

TEST(Fastem1, MatchesItsFormulasAndItsWindSlopesAreDerivatives)
{
    for (const double f : {20.0, 23.8, 36.5, 89.0})
        for (const double theta : {0.0, 30.0, 55.0})
            for (const double W : {0.0, 3.0, 7.0, 12.0, 20.0}) {
                double e[2], dH, dV, eV, eH;
                SRT_Fastem1::fastem1(f, theta, 285.0, W, e, dH, dV);
                fastem_expected(f, theta, 285.0, W, eV, eH);
                EXPECT_NEAR(e[0], eV, 1e-12) << f << " " << theta << " " << W;
                EXPECT_NEAR(e[1], eH, 1e-12) << f << " " << theta << " " << W;
                EXPECT_TRUE(std::isfinite(dH) && std::isfinite(dV));
                if (W == 0.0) continue;  // one-sided there
                const double h = 1e-5;
                double ep[2], em[2], x, y;
                SRT_Fastem1::fastem1(f, theta, 285.0, W + h, ep, x, y);
                SRT_Fastem1::fastem1(f, theta, 285.0, W - h, em, x, y);
                // The order of the outputs is dH then dV, while e[0] is vertical.
                EXPECT_NEAR(dV, (ep[0] - em[0]) / (2 * h), 1e-8) << f << " " << theta << " " << W;
                EXPECT_NEAR(dH, (ep[1] - em[1]) / (2 * h), 1e-8) << f << " " << theta << " " << W;
            }
}

// The water optics: the 20 GHz choice, e + r = 1 per polarisation with no other
// reflectivity, and the linear forms through the record (FASTEM-1: wind only).
class MWWaterOptics : public ::testing::Test {
protected:
    void SetUp() override
    {
        sfc_test::make_coefficients(C);
        sfc_test::make_record(fwd, 3);
        sfc_test::make_record(lin, 3);
        s.Water_Coverage = 1.0;
        s.Water_Temperature = 288.0;
        s.Salinity = 34.0;
        s.Wind_Speed = 8.3;  // off the roughness-table nodes, where the interpolant has a kink
    }
    // Only channel 1 is driven, so only its frequency changes.
    void frequency(double f) { C.sc(sfc_test::kMicrowave).Frequency(1) = f; }
    SRT_CoeffStore::SRT_Coefficients C;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics_Define::SRT_SfcOptics fwd, lin;
    SRT_Surface_Define::SRT_Surface s;
    SRT_MW_Water_SfcOptics::MWWater_Variables v;
};

TEST_F(MWWaterOptics, ChoosesTheModelAt20GHzAndIsSpecular)
{
    namespace W = SRT_MW_Water_SfcOptics;
    // The two frequencies straddle the 20 GHz switch between the low-frequency model and FASTEM-1.
    for (const double f : {19.999, 20.0}) {
        frequency(f);
        // Pre-filling with 0.5 shows that the water optics clear every entry they do not set.
        fwd.Reflectivity.fill(0.5);
        ASSERT_EQ(W::compute_mw_water_sfcoptics(C, s, geo, sfc_test::kMicrowave, 1, fwd, v), 0);
        for (std::int32_t i = 1; i <= 3; ++i) {
            double e[2], dH, dV;
            if (f >= 20.0) {
                // FASTEM-1 takes no salinity.
                SRT_Fastem1::fastem1(f, fwd.Angle(i), s.Water_Temperature, s.Wind_Speed, e, dH, dV);
            } else {
                LF::LFMWSSEM_Variables lv;
                LF::lowfrequency_mwssem(f, fwd.Angle(i), s.Water_Temperature, s.Salinity, s.Wind_Speed, e, lv);
            }
            EXPECT_EQ(fwd.Emissivity(i, 1), e[0]) << f;
            EXPECT_EQ(fwd.Emissivity(i, 2), e[1]) << f;
            for (std::int32_t l = 1; l <= 4; ++l)
                for (std::int32_t j = 1; j <= 5; ++j)
                    for (std::int32_t k = 1; k <= 4; ++k) {
                        const double r = fwd.Reflectivity(i, l, j, k);
                        if (i == j && l == k && l <= 2) {
                            // e + r = 1 holds exactly, per polarisation, for the diagonal entries
                            // of the first two components.
                            EXPECT_EQ(r + fwd.Emissivity(i, l), 1.0);
                        } else {
                            EXPECT_EQ(r, 0.0);
                        }
                    }
        }
    }
}

TEST_F(MWWaterOptics, LinearFormsMatchCentralDifferencesAndEachOther)
{
    namespace W = SRT_MW_Water_SfcOptics;
    std::mt19937_64 rng(2808);
    // Two frequencies lie below the 20 GHz switch and two above it.
    for (const double f : {6.9, 18.7, 23.8, 89.0}) {
        frequency(f);
        ASSERT_EQ(W::compute_mw_water_sfcoptics(C, s, geo, sfc_test::kMicrowave, 1, fwd, v), 0);
        SRT_Surface_Define::SRT_Surface s_tl;
        srt_linear::Fields dx, y;
        dx.add(s_tl.Water_Temperature).add(s_tl.Salinity).add(s_tl.Wind_Speed);
        // The outputs are the vertical and horizontal emissivities at three angles, then the
        // diagonal reflectivities at each angle.
        y.add(lin.Emissivity(1, 1), 3).add(lin.Emissivity(1, 2), 3);
        for (std::int32_t i = 1; i <= 3; ++i) y.add(lin.Reflectivity(i, 1, i, 1)).add(lin.Reflectivity(i, 2, i, 2));
        dx.randomize(rng);
        const auto x = dx.values();
        ASSERT_EQ(W::compute_mw_water_sfcoptics_tl(C, s, fwd, s_tl, geo, sfc_test::kMicrowave, 1, lin, v), 0);
        const auto y_tl = y.values();

        // Central differences; FASTEM-1 has no temperature or salinity slope, so from
        // 20 GHz up only the wind is compared.
        SRT_SfcOptics_Define::SRT_SfcOptics probe;
        sfc_test::make_record(probe, 3);
        srt_linear::Fields out;
        out.add(probe.Emissivity(1, 1), 3).add(probe.Emissivity(1, 2), 3);
        for (std::int32_t i = 1; i <= 3; ++i) out.add(probe.Reflectivity(i, 1, i, 1)).add(probe.Reflectivity(i, 2, i, 2));
        std::vector<double> dir = x;
        // From 20 GHz up the direction becomes pure wind and the tangent-linear is rerun, so tl
        // and fd use the same direction.
        if (f >= 20.0) {
            dir = {0.0, 0.0, 1.0};
            dx.set(dir);
            ASSERT_EQ(W::compute_mw_water_sfcoptics_tl(C, s, fwd, s_tl, geo, sfc_test::kMicrowave, 1, lin, v), 0);
        }
        const auto tl = y.values();
        const auto fd = srt_linear::central_difference(
            [&](double h) {
                SRT_Surface_Define::SRT_Surface p = s;
                p.Water_Temperature += h * dir[0];
                p.Salinity += h * dir[1];
                p.Wind_Speed += h * dir[2];
                W::MWWater_Variables w;
                EXPECT_EQ(W::compute_mw_water_sfcoptics(C, p, geo, sfc_test::kMicrowave, 1, probe, w), 0);
                return out.values();
            },
            1e-5);
        EXPECT_LT(srt_linear::relative_max_gap(tl, fd), 1e-7) << f;

        // Dot product with the random direction.
        dx.set(x);
        ASSERT_EQ(W::compute_mw_water_sfcoptics_tl(C, s, fwd, s_tl, geo, sfc_test::kMicrowave, 1, lin, v), 0);
        lin.Reflectivity.fill(0.0);
        y.randomize(rng);
        const auto y_ad = y.values();
        SRT_Surface_Define::SRT_Surface s_ad;
        SRT_Surface_Define::srt_surface_zero(s_ad);
        ASSERT_EQ(W::compute_mw_water_sfcoptics_ad(C, s, fwd, lin, geo, sfc_test::kMicrowave, 1, s_ad, v), 0);
        // The adjoint consumes every seeded output.
        EXPECT_TRUE(y.all_zero());
        for (const double r : lin.Reflectivity) ASSERT_EQ(r, 0.0);
        const std::vector<double> x_ad = {s_ad.Water_Temperature, s_ad.Salinity, s_ad.Wind_Speed};
        EXPECT_LT(srt_linear::relative_gap(srt_linear::dot(y_tl, y_ad), srt_linear::dot(x, x_ad)), 1e-13) << f;
        if (f >= 20.0) {
            EXPECT_EQ(s_ad.Water_Temperature, 0.0);
            EXPECT_EQ(s_ad.Salinity, 0.0);
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
