/*
 * Computes the complex permittivity of sea water with two Debye-relaxation models whose parameters
 * are polynomials in the Celsius temperature, and gives their exact tangent-linear and adjoint
 * forms. Each forward routine evaluates its polynomials with poly, stores the intermediate values
 * in the caller's Variables record and returns eps' - i eps''. The _tl and _ad routines need a
 * record filled by the matching forward routine at the same state. They rebuild a Jacobian of the
 * real and loss parts against temperature and salinity with dpoly, then apply it directly or
 * transposed. They ignore Frequency, because w and g are already in the record.
 */
#include "srt/Ocean_Permittivity.hpp"

#include <array>
#include <cstddef>

namespace Ocean_Permittivity {
namespace {

// Polynomials in the Celsius temperature, constant term first.
constexpr std::array<double, 6> a1_coeff = {81.82, -0.060503, -0.031661, 0.0031097, -0.00011791, 1.4838e-06};
constexpr std::array<double, 6> a2_coeff = {0.12544, 0.0094037, -0.00095551, 9.0888e-05, -3.6011e-06, 4.713e-08};
constexpr std::array<double, 6> b1_coeff = {6.4587, -0.04203, -0.0065881, 0.00064924, -1.2328e-05, 5.0433e-08};
constexpr std::array<double, 6> c1_coeff = {17.303, -0.66651, 0.0051482, 0.0012145, -5.0325e-05, 5.8272e-07};
constexpr std::array<double, 6> c2_coeff = {-0.006272, 0.0002357, 0.0005075, -6.3983e-05, 2.463e-06, -3.0676e-08};
constexpr std::array<double, 3> d1_coeff = {0.086374, 0.030606, -0.0004121};
constexpr std::array<double, 3> d2_coeff = {0.077454, 0.001687, 1.937e-05};
constexpr std::array<double, 3> tau1_coeff = {17.535, -0.61767, 0.0089481};
constexpr std::array<double, 4> tau2_coeff = {3.1842, 0.019189, -0.010873, 0.00025818};
constexpr std::array<double, 4> delta1_coeff = {68.396, -0.40643, 0.022832, -0.00053061};
constexpr std::array<double, 4> delta2_coeff = {4.7629, 0.1541, -0.033717, 0.00084428};
constexpr std::array<double, 2> einf_coeff = {5.3125, -0.011477};
constexpr std::array<double, 2> sigma_coeff = {2.906, 0.09437};

// Subtracted from the kelvin input so every polynomial is evaluated in Celsius: 293.15 K gives t =
// 20.
constexpr double kKelvinOffset = 273.15;
// w = f x kOmega (2 pi / 1000), g = f x kG (2 pi 1e9 eps0).
constexpr double kOmega = 0.006283185307179587;
constexpr double kG = 0.055632502802680915;

// Horner evaluation from the highest coefficient down. For einf_coeff at t = 20 it gives 5.3125 -
// 0.011477 x 20 = 5.08296.
template <std::size_t N>
double poly(const std::array<double, N>& c, double t)
{
    double v = c[N - 1];
    for (std::size_t k = N - 1; k-- > 0;) v = v * t + c[k];
    return v;
}
// Derivative of the same polynomial, by Horner on k c_k. It stops at k = 1 because the constant
// term drops out, so for d1_coeff it yields 0.030606 - 2 x 0.0004121 t.
template <std::size_t N>
double dpoly(const std::array<double, N>& c, double t)
{
    double v = 0.0;
    for (std::size_t k = N - 1; k >= 1; --k) v = v * t + static_cast<double>(k) * c[k];
    return v;
}

// Partial derivatives of eps' and eps'' with respect to temperature and salinity.
struct Jacobian {
    double re_T = 0.0, re_S = 0.0, im_T = 0.0, im_S = 0.0;
};

// Chain rule through es, einf, x = w tau and sigma. The _T partials differentiate each polynomial
// in t. The _S partials come from the salinity-linear forms es = a1 - a2 S, tau = c1 + c2 S and
// sigma = d1 + d2 S. einf has no salinity term, hence the 0.0 passed for its salinity derivative.
Jacobian guillou_jacobian(const Guillou_Variables& v)
{
    const double t = v.t, S = v.S;
    const double des_T = dpoly(a1_coeff, t) - dpoly(a2_coeff, t) * S, des_S = -v.a2;
    const double deinf_T = dpoly(b1_coeff, t);
    const double dx_T = v.w * (dpoly(c1_coeff, t) + dpoly(c2_coeff, t) * S), dx_S = v.w * v.c2;
    const double dsig_T = dpoly(d1_coeff, t) + dpoly(d2_coeff, t) * S, dsig_S = v.d2;
    const double d = v.d, x = v.x;
    // eps' = (es + einf x^2) / d, eps'' = x (es - einf) / d + sigma / g
    auto re = [&](double des, double deinf, double dx) {
        // Quotient rule on (es + einf x^2) / d, using dd = 2 x dx since d = 1 + x^2.
        return (des + deinf * v.x2 + 2.0 * v.einf * x * dx) / d - (v.es + v.einf * v.x2) * 2.0 * x * dx / (d * d);
    };
    auto im = [&](double des, double deinf, double dx, double dsig) {
        // Quotient rule on x (es - einf) / d. g depends on neither T nor S, so conductivity
        // contributes only dsig / g.
        return dx * (v.es - v.einf) / d + x * (des - deinf) / d - x * (v.es - v.einf) * 2.0 * x * dx / (d * d) +
               dsig / v.g;
    };
    // Brace order follows the fields: re_T, re_S, im_T, im_S.
    return {re(des_T, deinf_T, dx_T), re(des_S, 0.0, dx_S), im(des_T, deinf_T, dx_T, dsig_T),
            im(des_S, 0.0, dx_S, dsig_S)};
}

// d eps' / dT and d eps'' / dT of the double-Debye model.
Jacobian ellison_jacobian(const Ellison_Variables& v)
{
    const double t = v.t, w = v.w;
    const double dtau1 = dpoly(tau1_coeff, t), dtau2 = dpoly(tau2_coeff, t);
    const double ddel1 = dpoly(delta1_coeff, t), ddel2 = dpoly(delta2_coeff, t);
    const double deinf = dpoly(einf_coeff, t), dsig = dpoly(sigma_coeff, t);
    // delta / d with d = 1 + (tau w)^2: derivative ddel / d - delta 2 tau w^2 dtau / d^2.
    const double re = deinf + ddel1 / v.d1 - v.delta1 * 2.0 * v.tau1 * v.w2 * dtau1 / (v.d1 * v.d1) +
                      ddel2 / v.d2 - v.delta2 * 2.0 * v.tau2 * v.w2 * dtau2 / (v.d2 * v.d2);
    // delta tau w / d
    auto term = [&](double delta, double tau, double d, double ddel, double dtau) {
        return (ddel * tau * w + delta * dtau * w) / d - delta * tau * w * 2.0 * tau * v.w2 * dtau / (d * d);
    };
    const double im = term(v.delta1, v.tau1, v.d1, ddel1, dtau1) + term(v.delta2, v.tau2, v.d2, ddel2, dtau2) +
                      dsig / v.g;
    // Salinity partials stay zero, so the adjoint adds nothing to Salinity_AD.
    return {re, 0.0, im, 0.0};
}

// The loss derivative is negated because the permittivity is stored as re - i im. Permittivity_TL
// is overwritten, not accumulated.
void apply_tl(const Jacobian& J, double T_TL, double S_TL, std::complex<double>& eps_TL)
{
    eps_TL = {J.re_T * T_TL + J.re_S * S_TL, -(J.im_T * T_TL + J.im_S * S_TL)};
}

void apply_ad(const Jacobian& J, std::complex<double>& eps_AD, double& T_AD, double& S_AD)
{
    // eps = eps' - i eps'': the imaginary adjoint is minus that of eps''.
    const double re = eps_AD.real(), im = -eps_AD.imag();
    // Transpose of apply_tl: each input adjoint accumulates the sensitivities of both outputs,
    // then the consumed output adjoint is cleared.
    T_AD += J.re_T * re + J.im_T * im;
    S_AD += J.re_S * re + J.im_S * im;
    eps_AD = 0.0;
}

}  // namespace

void guillou_ocean_permittivity(double Temperature, double Salinity, double Frequency,
                                std::complex<double>& Permittivity, Guillou_Variables& v)
{
    v.t = Temperature - kKelvinOffset;
    v.S = Salinity;
    // w and g depend only on frequency and are stored so the linear forms need no Frequency
    // argument.
    v.w = Frequency * kOmega;
    v.g = Frequency * kG;
    v.a1 = poly(a1_coeff, v.t);
    v.a2 = poly(a2_coeff, v.t);
    // Static permittivity falls linearly with salinity at rate a2, which the Jacobian reuses as
    // -des/dS.
    v.es = v.a1 - v.a2 * Salinity;
    v.einf = poly(b1_coeff, v.t);
    v.c1 = poly(c1_coeff, v.t);
    v.c2 = poly(c2_coeff, v.t);
    v.d1 = poly(d1_coeff, v.t);
    v.d2 = poly(d2_coeff, v.t);
    // At t = 0 and S = 35, tau = 17.303 - 0.006272 x 35 ≈ 17.083. At 10 GHz w ≈ 0.0628, so x ≈
    // 1.073 and d ≈ 2.152.
    const double tau = v.c1 + v.c2 * Salinity;
    const double sigma = v.d1 + v.d2 * Salinity;
    v.x = v.w * tau;
    v.x2 = v.x * v.x;
    v.d = 1.0 + v.x2;
    const double re = (v.es + v.einf * v.x2) / v.d;
    // g is proportional to frequency, so the conductivity loss sigma / g grows as frequency falls.
    const double im = v.x * (v.es - v.einf) / v.d + sigma / v.g;
    Permittivity = {re, -im};
}

void guillou_ocean_permittivity_tl(double Temperature_TL, double Salinity_TL, double /*Frequency*/,
                                   std::complex<double>& Permittivity_TL, const Guillou_Variables& Variables)
{
    // The Jacobian is rebuilt from the stored record on every call.
    apply_tl(guillou_jacobian(Variables), Temperature_TL, Salinity_TL, Permittivity_TL);
}

void guillou_ocean_permittivity_ad(std::complex<double>& Permittivity_AD, double /*Frequency*/, double& Temperature_AD,
                                   double& Salinity_AD, const Guillou_Variables& Variables)
{
    apply_ad(guillou_jacobian(Variables), Permittivity_AD, Temperature_AD, Salinity_AD);
}

void ellison_ocean_permittivity(double Temperature, double /*Salinity*/, double Frequency,
                                std::complex<double>& Permittivity, Ellison_Variables& v)
{
    // Salinity is never read: both relaxations and the conductivity depend on temperature only.
    v.t = Temperature - kKelvinOffset;
    v.w = Frequency * kOmega;
    v.w2 = v.w * v.w;
    v.g = Frequency * kG;
    v.tau1 = poly(tau1_coeff, v.t);
    v.tau2 = poly(tau2_coeff, v.t);
    v.delta1 = poly(delta1_coeff, v.t);
    v.delta2 = poly(delta2_coeff, v.t);
    v.d1 = 1.0 + v.tau1 * v.tau1 * v.w2;
    v.d2 = 1.0 + v.tau2 * v.tau2 * v.w2;
    const double einf = poly(einf_coeff, v.t);
    const double sigma = poly(sigma_coeff, v.t);
    // At t = 20 the high-frequency term is 5.08296 and sigma is 2.906 + 0.09437 x 20 = 4.7934.
    const double re = einf + v.delta1 / v.d1 + v.delta2 / v.d2;
    const double im = v.delta1 * v.tau1 * v.w / v.d1 + v.delta2 * v.tau2 * v.w / v.d2 + sigma / v.g;
    Permittivity = {re, -im};
}

void ellison_ocean_permittivity_tl(double Temperature_TL, double /*Salinity_TL*/, double /*Frequency*/,
                                   std::complex<double>& Permittivity_TL, const Ellison_Variables& Variables)
{
    // Salinity_TL is replaced by 0.0; its Jacobian entries are zero in any case.
    apply_tl(ellison_jacobian(Variables), Temperature_TL, 0.0, Permittivity_TL);
}

void ellison_ocean_permittivity_ad(std::complex<double>& Permittivity_AD, double /*Frequency*/, double& Temperature_AD,
                                   double& Salinity_AD, const Ellison_Variables& Variables)
{
    apply_ad(ellison_jacobian(Variables), Permittivity_AD, Temperature_AD, Salinity_AD);
}

}  // namespace Ocean_Permittivity
