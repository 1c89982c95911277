/*
 * Computes vertical and horizontal microwave emissivity of land as a scattering layer over rough
 * soil. pravel_landem chooses a path by snow depth: above 10 mm a tabulated spectrum from
 * snowem_default, above 0.1 mm a snow layer of ice grains, otherwise a leaf canopy. The layered
 * paths run in a fixed order: permittivities from the diel functions, refraction angles by Snell's
 * law, Fresnel reflectivities and transmissivities, a roughness mix of the lower interface, layer
 * optics, and finally two_stream_solution. The helpers share no state; each returns its value or
 * writes its reference arguments.
 */
#include "srt/PRAVEL_LandEM_Module.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "srt/PRAVEL_SnowEM_Parameters.hpp"

namespace PRAVEL_LandEM_Module {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kK0PerGHz = 0.020943951023931956;  // 2 pi / 300 per millimetre
constexpr Complex kI{0.0, 1.0};
// Ice permittivity used for every snow grain.
constexpr double kIcePermReal = 3.2, kIcePermImag = -0.0005;
// Bulk and particle densities and sand and clay fractions, fixed for all soils.
constexpr double kRhoB = 1.18, kRhoS = 2.65, kSand = 0.8, kClay = 0.2;
// Leaf thickness in millimetres, to match the per-millimetre wavenumber.
constexpr double kLeafThickness = 0.07;

// A lossy medium keeps a negative imaginary part.
Complex lossy(Complex e) { return e.imag() >= 0.0 ? Complex(e.real(), -1.0e-4) : e; }

// Holds the end values outside the table; the scan finds f[k-1] < F <= f[k] and interpolates
// linearly.
double interpolate7(const PRAVEL_SnowEM_Parameters::Spectrum7& e, double F)
{
    const auto& f = PRAVEL_SnowEM_Parameters::frequency_amsre;
    if (F <= f.front()) return e.front();
    if (F >= f.back()) return e.back();
    std::size_t k = 1;
    while (k < f.size() - 1 && F > f[k]) ++k;  // f[k-1] < F <= f[k]
    return e[k - 1] + (e[k] - e[k - 1]) * (F - f[k - 1]) / (f[k] - f[k - 1]);
}

// One polarisation of the two-stream solution.
double two_stream(double mu, double w, double g, double tau, double r12, double r23, double t12)
{
    // a and r_inf give the reflectivity of an infinitely thick layer; gamma carries the lower
    // interface and decays with optical depth over mu, so a thick layer gives (1 - r_inf) t12 / (1
    // - r_inf r12).
    const double a = std::sqrt((1.0 - w) / (1.0 - w * g));
    const double r_inf = (1.0 - a) / (1.0 + a);
    const double gamma =
        (r_inf - r23) / (1.0 - r23 * r_inf) * std::exp(-2.0 * std::sqrt((1.0 - w) * (1.0 - w * g)) * tau / mu);
    // Worked case without scattering (w = 0): a = 1, r_inf = 0 and gamma = -r23 exp(-2 tau / mu),
    // so e = t12 (1 + gamma) / (1 + r12 gamma).
    return (1.0 - r_inf) * t12 * (1.0 + gamma) / (1.0 - r_inf * r12 + (r12 - r_inf) * gamma);
}

}  // namespace

void snowem_default(double Frequency, double Temperature, double Snow_Depth, double& Emissivity_V,
                    double& Emissivity_H)
{
    namespace P = PRAVEL_SnowEM_Parameters;
    const P::Spectrum7* ev = &P::grass_after_snow_ev_amsre;
    const P::Spectrum7* eh = &P::grass_after_snow_eh_amsre;
    // The checks run in order: cold with at least 100 mm is deep, then over 50 mm is powder, then
    // at least 270 K is wet, else grass after snow. For example, 230 K at 80 mm is powder and 275
    // K at 30 mm is wet.
    if (Temperature <= 235.0 && Snow_Depth >= 100.0) {
        ev = &P::deep_snow_ev_amsre;
        eh = &P::deep_snow_eh_amsre;
    } else if (Snow_Depth > 50.0) {
        ev = &P::powder_snow_ev_amsre;
        eh = &P::powder_snow_eh_amsre;
    } else if (Temperature >= 270.0) {
        ev = &P::wet_snow_ev_amsre;
        eh = &P::wet_snow_eh_amsre;
    }
    Emissivity_V = interpolate7(*ev, Frequency);
    Emissivity_H = interpolate7(*eh, Frequency);
}

Complex soil_diel(double Frequency, double Soil_Temperature, double mv, double rho_b, double rho_s, double Sand,
                  double Clay)
{
    constexpr double alpha = 0.65, inv_alpha = 1.5384615384615383;
    // t is in degrees Celsius for the water polynomials h and s.
    const double t = Soil_Temperature - 273.0;
    const double h = Frequency * 1.0e9 * (1.1109e-10 - 3.824e-12 * t + 6.938e-14 * t * t - 5.096e-16 * t * t * t);
    const double s = 81.634 - 0.1949 * t - 0.01276 * t * t + 0.0002491 * t * t * t;
    // The conductivity term is skipped for dry soil, so mv = 0 never divides.
    const double c = mv > 0.0 ? (rho_s - rho_b) * (1.939 * rho_b - 1.645 - 0.020213 * Sand + 0.01594 * Clay) /
                                    (-2.0 * kPi * 0.008854 * Frequency * rho_s * mv)
                              : 0.0;
    const double d = 1.0 + h * h;
    const Complex e_w(5.5 + s / d, c - h * s / d);
    const double e_s = (1.01 + 0.44 * rho_s) * (1.01 + 0.44 * rho_s) - 0.062;
    const double beta = 1.09 - 0.11 * Sand + 0.18 * Clay;
    // Power-law mixing of solids, water and air with exponent alpha, undone by raising the result
    // to 1/alpha.
    const Complex e_alpha =
        1.0 + (rho_b / rho_s) * (std::pow(e_s, alpha) - 1.0) + std::pow(mv, beta) * std::pow(e_w, alpha) - mv;
    return lossy(std::pow(e_alpha, inv_alpha));
}

Complex canopy_diel(double Frequency, double mg)
{
    const double F = Frequency;
    // Free and bound water volume fractions from the moisture mg; mg = 0 makes both zero and
    // leaves e = 1.7.
    const double v_fw = mg * (0.55 * mg - 0.076);
    const double v_b = 4.64 * mg * mg / (1.0 + 7.36 * mg * mg);
    const Complex e = 1.7 - 0.74 * mg + 6.16 * mg * mg +
                      v_fw * (4.9 + 75.0 / (1.0 + kI * F / 18.0) - kI * 18.0 / F) +
                      v_b * (2.9 + 55.0 / (1.0 + std::sqrt(kI * F / 0.18)));
    return lossy(e);
}

Complex snow_diel(double Frequency, double ep_real, double ep_imag, double Radius, double Fraction)
{
    const double f = Fraction;
    const Complex y = Complex(ep_real - 1.0, ep_imag) / (ep_real + 2.0);
    // x is the size parameter k0 r; the term in x cubed adds a size-dependent imaginary part.
    const double x = kK0PerGHz * Frequency * Radius;
    const Complex a = 1.0 - f * y;
    const Complex e = (1.0 + 2.0 * f * y) / a - 2.0 * kI * x * x * x * std::pow(1.0 - f, 4) * f * y * y /
                                                    (a * a * (1.0 + 2.0 * f) * (1.0 + 2.0 * f));
    return lossy(e);
}

void reflectance(Complex e1, Complex e2, double theta1, double theta2, double& r_v, double& r_h)
{
    const Complex n1 = std::sqrt(e1), n2 = std::sqrt(e2);
    const double c1 = std::cos(theta1), c2 = std::cos(theta2);
    // Reflectivities are the squared magnitudes of the Fresnel amplitudes, with refractive indices
    // sqrt(e).
    r_v = std::norm((n1 * c2 - n2 * c1) / (n1 * c2 + n2 * c1));
    r_h = std::norm((n1 * c1 - n2 * c2) / (n1 * c1 + n2 * c2));
}

void transmittance(Complex e1, Complex e2, double theta1, double theta2, double& t_v, double& t_h)
{
    const Complex n1 = std::sqrt(e1), n2 = std::sqrt(e2);
    const double c1 = std::cos(theta1), c2 = std::cos(theta2);
    // Index and cosine ratio that convert amplitude transmission into power.
    const double q = std::abs(n2 / n1) * c2 / c1;
    t_v = q * std::norm(2.0 * n1 * c1 / (n1 * c2 + n2 * c1));
    t_h = q * std::norm(2.0 * n1 * c1 / (n1 * c1 + n2 * c2));
}

void roughness_reflectance(double Frequency, double sigma, double& r_v, double& r_h)
{
    // Q rises from 0 toward 0.35 with sigma squared times F and mixes the two polarisations; sigma
    // = 1 at 89 GHz gives almost exactly 0.35. Both reflectivities are first scaled by 0.3.
    const double Q = 0.35 * (1.0 - std::exp(-0.6 * sigma * sigma * Frequency));
    const double v = 0.3 * r_v, h = 0.3 * r_h;
    r_v = v + Q * (h - v);
    r_h = h + Q * (v - h);
}

Layer_Optics canopy_optic(double LAI, double Frequency, double theta, Complex e_leaf, double Thickness)
{
    const double k0 = kK0PerGHz * Frequency, d = Thickness;
    const double sn = std::sin(theta);
    const double kz0 = k0 * std::cos(theta);
    // kz is the vertical wavenumber inside a leaf slab of thickness d; the slab's amplitudes
    // include multiple reflections, and L is the power not transmitted, summed over both
    // polarisations.
    const Complex kz = k0 * std::sqrt(e_leaf - sn * sn);
    const Complex P = std::exp(-2.0 * kI * kz * d);
    const Complex G = std::exp(kI * d * (kz0 - kz));
    const Complex Rv = (e_leaf * kz0 - kz) / (e_leaf * kz0 + kz);
    const Complex Rh = (kz0 - kz) / (kz0 + kz);
    const Complex rv = Rv * (1.0 - P) / (1.0 - Rv * Rv * P);
    const Complex rh = Rh * (1.0 - P) / (1.0 - Rh * Rh * P);
    const Complex th = 4.0 * kz0 * kz * G / ((kz0 + kz) * (kz0 + kz) * (1.0 - Rh * Rh * P));
    const Complex tv = 4.0 * e_leaf * kz0 * kz * G / ((e_leaf * kz0 + kz) * (e_leaf * kz0 + kz) * (1.0 - Rv * Rv * P));
    const double L = 2.0 - std::norm(tv) - std::norm(th);
    Layer_Optics o;
    // Optical depth is half the leaf area index times L; albedo is reflected power over L, capped
    // at 0.999.
    o.tau_v = o.tau_h = 0.5 * LAI * L;
    o.ssa_v = o.ssa_h = std::min((std::norm(rv) + std::norm(rh)) / L, 0.999);
    return o;
}

Layer_Optics snow_optic(double Frequency, double Radius, double Depth, double Fraction, double ep_real,
                        double ep_imag)
{
    const double k0 = kK0PerGHz * Frequency, f = Fraction;
    const double yr = (ep_real - 1.0) / (ep_real + 2.0);
    // yr and yi split the grain factor; E is the effective permittivity, ke the extinction and ks
    // the scattering per millimetre.
    const double yi = -ep_imag / (ep_real + 2.0);
    const double x = k0 * Radius;
    const double m = std::pow(1.0 - f, 4) * f * x * x * x / ((1.0 + 2.0 * f) * (1.0 + 2.0 * f));
    const double a = 1.0 - f * yr;
    const double E = (1.0 + 2.0 * f * yr) / a + 4.0 * m * yr * yi / (a * a * a);
    const double ke = (k0 / (2.0 * std::sqrt(E))) * (3.0 * f * yi / (a * a) + 2.0 * m * yr * yr / (a * a));
    const double ks = k0 * std::sqrt(a / (1.0 + 2.0 * f * yr)) * m * yr * yr / (a * a);
    Layer_Optics o;
    // Albedo is capped at 0.999, so 1 - w stays positive in the two-stream terms.
    o.ssa_v = o.ssa_h = std::min(ks / ke, 0.999);
    o.tau_v = o.tau_h = 2.0 * ke * Depth;
    return o;
}

void two_stream_solution(double mu, const Layer_Optics& L, double r12_h, double r12_v, double r23_h, double r23_v,
                         double t12_v, double t12_h, double& e_v, double& e_h)
{
    e_h = two_stream(mu, L.ssa_h, L.g_h, L.tau_h, r12_h, r23_h, t12_h);
    e_v = two_stream(mu, L.ssa_v, L.g_v, L.tau_v, r12_v, r23_v, t12_v);
    // Horizontal is clamped to [0.25, 1] and vertical to [0.3, 1].
    e_h = std::min(std::max(e_h, 0.25), 1.0);
    e_v = std::min(std::max(e_v, 0.3), 1.0);
}

void pravel_landem(double Angle, double Frequency, double Soil_Moisture, double Vegetation_Fraction,
                   double Soil_Temperature, double Land_Temperature, double Snow_Depth, double& Emissivity_H,
                   double& Emissivity_V)
{
    const double theta = Angle * kPi / 180.0;
    double t_soil = Soil_Temperature;
    // A soil temperature outside (100, 350) K falls back to the land temperature when that lies in
    // [100, 350].
    if (!(t_soil > 100.0 && t_soil < 350.0) && Land_Temperature >= 100.0 && Land_Temperature <= 350.0)
        t_soil = Land_Temperature;
    const double mv = std::clamp(Soil_Moisture, 0.0, 1.0);

    // Snow deeper than 10 mm skips the layer model entirely.
    if (Snow_Depth > 10.0) {
        snowem_default(Frequency, Land_Temperature, Snow_Depth, Emissivity_V, Emissivity_H);
        return;
    }

    const Complex e_air(1.0, 0.0);
    // Without snow the upper interface is absent: no reflection and full transmission.
    double r12_v = 0.0, r12_h = 0.0, t12_v = 1.0, t12_h = 1.0, r23_v = 0.0, r23_h = 0.0, mu = 0.0;
    Layer_Optics layer;
    if (Snow_Depth > 0.1) {
        const double d = Snow_Depth;
        // Grain radius and volume fraction grow with depth; for example, 5 mm gives r = 0.525 mm
        // and f = 0.402.
        const double r = 0.5 + 0.005 * d, f = 0.4 + 0.0004 * d;
        // Soil under snow is taken as no warmer than 280 K.
        t_soil = std::min(t_soil, 280.0);
        const Complex e_snow = snow_diel(Frequency, kIcePermReal, kIcePermImag, r, f);
        const Complex e_soil = soil_diel(Frequency, t_soil, mv, kRhoB, kRhoS, kSand, kClay);
        // Refraction angle inside the snow from Snell's law, using only the real part.
        const double theta_s = std::asin((std::sin(theta) * std::sqrt(e_air) / std::sqrt(e_snow)).real());
        reflectance(e_snow, e_air, theta_s, theta, r12_v, r12_h);
        transmittance(e_snow, e_air, theta_s, theta, t12_v, t12_h);
        mu = std::cos(theta_s);
        const double theta_g = std::asin((std::sin(theta_s) * std::sqrt(e_snow) / std::sqrt(e_soil)).real());
        reflectance(e_snow, e_soil, theta_s, theta_g, r23_v, r23_h);
        // The lower interface is roughened with sigma 1 under snow and 0.5 for bare soil below.
        roughness_reflectance(Frequency, 1.0, r23_v, r23_h);
        layer = snow_optic(Frequency, r, d, f, kIcePermReal, kIcePermImag);
    } else {
        // Depths of at most 0.1 mm, including zero or negative, take the canopy path.
        const double v = std::clamp(Vegetation_Fraction, 0.0, 1.0);
        // Full cover v = 1 gives mg = 0.5 and LAI 3.5; v = 0 gives mg = 0 and LAI 0.5.
        const double mg = 0.5 * v, lai = 3.0 * v + 0.5;
        mu = std::cos(theta);
        const Complex e_soil = soil_diel(Frequency, t_soil, mv, kRhoB, kRhoS, kSand, kClay);
        const double theta_g = std::asin((std::sin(theta) * std::sqrt(e_air) / std::sqrt(e_soil)).real());
        reflectance(e_air, e_soil, theta, theta_g, r23_v, r23_h);
        roughness_reflectance(Frequency, 0.5, r23_v, r23_h);
        layer = canopy_optic(lai, Frequency, theta, canopy_diel(Frequency, mg), kLeafThickness);
    }
    // Outputs are passed V then H, matching two_stream_solution's order.
    two_stream_solution(mu, layer, r12_h, r12_v, r23_h, r23_v, t12_v, t12_h, Emissivity_V, Emissivity_H);
}

}  // namespace PRAVEL_LandEM_Module
