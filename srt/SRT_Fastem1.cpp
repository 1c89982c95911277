/*
 * Evaluates the emissivity model from a fixed 59-entry coefficient table. Polynomials in
 * temperature give the two Debye relaxation times, their strengths and the high-frequency
 * permittivity. Combined with the frequency, these give a complex permittivity, whose Fresnel
 * reflectivities are attenuated by wind. The frequency-quadratic corrections are then added and
 * the result is blended with foam. The wind slopes are computed in the same pass from the same
 * intermediates q, a, Rv, Rh and C, so they stay consistent with the returned emissivities.
 */
#include "srt/SRT_Fastem1.hpp"

#include <array>
#include <cmath>
#include <complex>

namespace SRT_Fastem1 {
namespace {

// The model's 59 coefficients (1-based in the comments).
constexpr std::array<double, 59> emc = {
    17.535,       -0.61767,     0.008948,                     // 1-3 tau1
    3.1842,       0.019189,     -0.010873,    0.00025818,     // 4-7 tau2
    68.396,       -0.40643,     0.022832,     -0.00053061,    // 8-11 delta1
    4.7629,       0.1541,       -0.033717,    0.00084428,     // 12-15 delta2
    78.287,       -0.0043463,                                 // 16-17 unused
    5.3125,       -0.011477,                                  // 18-19 einf
    3.14159,      -1.0,                                       // 20-21 unused
    1.95e-5,      2.55,                                       // 22-23 foam coverage
    -6.37182,     0.0253918,    3.57569e-5,                   // 24-26 V0
    9.42928,      -0.0332839,   -6.47724e-5,                  // 27-29 V1
    -3.29282,     0.0096545,    2.81588e-5,                   // 30-32 V2
    0.252676,     0.00343867,   -1.56362e-5,                  // 33-35 V3
    -0.000156669, 1.39485e-5,   -4.07633e-8,                  // 36-38 V4
    -0.141316,    -0.00356556,  1.42869e-5,                   // 39-41 V5
    -2.40701,     -0.0563888,   0.000325227,                  // 42-44 H0
    2.96005,      0.0704675,    -0.00042644,                  // 45-47 H1
    -0.751252,    -0.0191934,   0.000125937,                  // 48-50 H2
    -0.288253,    -0.00102655,  2.26701e-6,                   // 51-53 H3
    -0.00119072,  -2.63165e-5,  1.14597e-7,                   // 54-56 H4
    0.4063,       0.00200031,   -7.81635e-6};                 // 57-59 H5

// pi / 180.
constexpr double kDegToRad = 0.017453292519943295;
// w = f kOmega is the angular frequency that multiplies the relaxation times. For example, 10 GHz
// gives w = 0.0628.
constexpr double kOmega = 0.006283185307179587;  // 2 pi / 1000
// This is e(22) times e(23), the factor the power rule gives: dC/dW = 1.95e-5 x 2.55 x W^1.55.
constexpr double kFoamSlope = 4.9725e-5;         // 2.55 x 1.95e-5

// A 1-based accessor matching the entry numbers in the table's comments. k must lie in 1..59.
double e(int k) { return emc[static_cast<std::size_t>(k - 1)]; }
// The correction coefficient whose triple starts at entry k, at frequency f.
double quad(int k, double f) { return e(k) + e(k + 1) * f + e(k + 2) * f * f; }

// x rounded to single precision, through a volatile so that the rounding stays.
double to_single(double x)
{
    // Storing through a volatile float forces the value to single precision, so the compiler
    // cannot keep it in a wider register and skip the rounding.
    volatile float s = static_cast<float>(x);
    return s;
}

}  // namespace

void fastem1(double Frequency, double Angle, double Temperature, double Wind_Speed, double* Emissivity,
             double& dEH_dW, double& dEV_dW)
{
    const double f = Frequency, W = Wind_Speed;
    const double c = std::cos(Angle * kDegToRad);
    const double sn = std::sin(Angle * kDegToRad);
    const double s2 = sn * sn;
    // Temperature converted to Celsius; all the polynomials take t in those units.
    const double t = Temperature - 273.15;

    // Double-Debye permittivity.
    const double tau1 = e(1) + e(2) * t + e(3) * t * t;
    // tau1 is only quadratic in t while tau2, d1 and d2 are cubic. Entries 16-17 and 20-21 are
    // never read.
    const double tau2 = e(4) + e(5) * t + e(6) * t * t + e(7) * t * t * t;
    const double d1 = e(8) + e(9) * t + e(10) * t * t + e(11) * t * t * t;
    const double d2 = e(12) + e(13) * t + e(14) * t * t + e(15) * t * t * t;
    const double einf = e(18) + e(19) * t;
    const double w = f * kOmega;
    const double L1 = 1.0 / (1.0 + (tau1 * w) * (tau1 * w));
    const double L2 = 1.0 / (1.0 + (tau2 * w) * (tau2 * w));
    // Real part of the double-Debye permittivity: einf plus each strength weighted by its
    // Lorentzian factor, where L = 1 at w = 0.
    const double re = to_single(einf + d1 * L1 + d2 * L2);
    const double im = to_single(tau1 * w * d1 * L1 + tau2 * w * d2 * L2);
    const std::complex<double> eps(re, im);

    // Specular reflectivities.
    const std::complex<double> z = std::sqrt(eps - s2);
    // std::norm gives |r|^2, the power reflectivity, for vertical polarisation; the horizontal
    // form on the next line has no eps factor.
    const double Rv = std::norm((eps * c - z) / (eps * c + z));
    const double Rh = std::norm((c - z) / (c + z));

    // Small-scale attenuation and the foam-free emissivities.
    const double a = c * c / (f * f);
    // a = c^2 / f^2 is kept because the slope needs it. W = 0 gives q = 1, which leaves the
    // specular reflectivity unattenuated.
    const double q = std::exp(-W * a);
    const double eV0 = 1.0 - q * Rv +
                       0.01 * (quad(24, f) + quad(27, f) / c + quad(30, f) / (c * c) + quad(33, f) * W +
                               quad(36, f) * W * W + quad(39, f) * W / c);
    const double eH0 = 1.0 - q * Rh +
                       0.01 * (quad(42, f) + quad(45, f) / c + quad(48, f) / (c * c) + quad(51, f) * W +
                               quad(54, f) * W * W + quad(57, f) * W / c);

    // Foam.
    const double C = e(22) * std::pow(W, e(23));
    // Foam covers a fraction C and emits as a black body: eV0 (1 - C) + C x 1.
    Emissivity[0] = eV0 - eV0 * C + C;
    Emissivity[1] = eH0 - eH0 * C + C;

    // Wind slopes: d/dW of eV0 (1 - C) + C.
    const double dC = W > 0.0 ? kFoamSlope * std::pow(W, e(23) - 1.0) : 0.0;
    // dq/dW = -a q, so the term -q Rv differentiates to +Rv q a. The polynomial part keeps only
    // the W, W^2 and W/c terms.
    const double deV0 = 0.01 * (quad(33, f) + quad(39, f) / c + 2.0 * quad(36, f) * W) + Rv * q * a;
    const double deH0 = 0.01 * (quad(51, f) + quad(57, f) / c + 2.0 * quad(54, f) * W) + Rh * q * a;
    // Product rule on eV0 (1 - C) + C: deV0 (1 - C) + dC (1 - eV0).
    dEV_dW = (1.0 - eV0) * dC + (1.0 - C) * deV0;
    dEH_dW = (1.0 - eH0) * dC + (1.0 - C) * deH0;
}

}  // namespace SRT_Fastem1
