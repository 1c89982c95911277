/*
 * Regresses sea-ice emissivity at five fixed frequencies from AMSU-A or, as a fallback, AMSU-B
 * brightness temperatures plus the surface temperature, then interpolates linearly to the channel
 * frequency. pravel_iceem_amsu checks the observations, replaces an implausible ts and calls at
 * most one regression. It then applies the shared angle correction and limits. Both polarisations
 * share the regressed value.
 */
#include "srt/PRAVEL_AMSU_SICEEM_Module.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"

namespace PRAVEL_AMSU_SICEEM_Module {
namespace {

constexpr std::array<double, 5> amsu_ice_frequency = {23.8, 31.4, 50.3, 89.0, 150.0};
// e_k = c1 + c2 tba1 + c3 tba2 + c4 tba4 + c5 ts.
constexpr std::array<std::array<double, 5>, 5> amsu_ice_tba_coefficients = {{
    {0.9815214, 0.003783815, 0.0006391155, -9.106375e-05, -0.004263206},
    {0.9047181, -0.0002782826, 0.004664207, -3.121744e-05, -0.003976189},
    {1.163853, -0.001419205, 0.005505238, 0.001506867, -0.006157735},
    {1.020753, -0.0008666064, 0.0009624331, 0.004878773, -0.005055044},
    {1.438246, 0.0005667756, -0.002621972, 0.005928146, -0.005856687},
}};
// e_k = c1 + c2 tbb1 + c3 tbb1^2 + c4 tbb2 + c5 tbb2^2 + c6 cos(angle) + c7 ts, k = 1..3.
constexpr std::array<std::array<double, 7>, 3> amsu_ice_tbb_coefficients = {{
    {2.239429, -0.02153967, 5.785736e-05, 0.01366728, -3.749251e-05, -0.05128486, -0.002184161},
    {1.768085, -0.0164343, 4.850989e-05, 0.01288753, -3.628051e-05, -0.04751277, -0.002580649},
    {0.8910227, 0.006170706, -3.772921e-06, -0.0004146567, -2.208121e-06, -0.03163193, -0.003863217},
}};

// All n values must lie strictly within (100, 320) K; a NaN fails the test.
bool valid(const double* tb, int n)
{
    for (int k = 0; k < n; ++k)
        if (!(tb[k] > 100.0 && tb[k] < 320.0)) return false;
    return true;
}

}  // namespace

double siem_interpolate(double Frequency, const double* e)
{
    const auto& f = amsu_ice_frequency;
    // Values are held flat outside 23.8 to 150 GHz, so a 15 GHz channel takes the 23.8 GHz value.
    if (Frequency < f[0]) return e[0];
    if (Frequency >= f[4]) return e[4];
    std::size_t k = 0;
    while (!(Frequency < f[k + 1])) ++k;  // f[k] <= Frequency < f[k+1]
    // At 40 GHz, k = 1 and the weight toward the 50.3 GHz value is (40 - 31.4) / 18.9 ≈ 0.455.
    return e[k] + (e[k + 1] - e[k]) * (Frequency - f[k]) / (f[k + 1] - f[k]);
}

void amsu_iats(double Frequency, const double* tba, double ts, double& em_h, double& em_v)
{
    double e[5];
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& c = amsu_ice_tba_coefficients[k];
        // tba[2] at 50.3 GHz is not used here, though valid still requires it to be in range.
        e[k] = c[0] + c[1] * tba[0] + c[2] * tba[1] + c[3] * tba[3] + c[4] * ts;
    }
    em_h = em_v = siem_interpolate(Frequency, e);
}

void amsu_ibts(double Angle, double Frequency, const double* tbb, double ts, double& em_h, double& em_v)
{
    const double c = std::cos(Angle), b1 = tbb[0], b2 = tbb[1];
    double e[5];
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& q = amsu_ice_tbb_coefficients[k];
        e[k] = q[0] + q[1] * b1 + q[2] * b1 * b1 + q[3] * b2 + q[4] * b2 * b2 + q[5] * c + q[6] * ts;
    }
    // The 89 and 150 GHz values come from linear fits without squares or angle.
    e[3] = 0.9278287 + 0.005549908 * b1 - 0.0005728596 * b2 - 0.004701641 * ts;
    e[4] = 1.520531 + 0.001119648 * b1 + 0.004518667 * b2 - 0.007744607 * ts;
    em_h = em_v = siem_interpolate(Frequency, e);
}

void pravel_iceem_amsu(double Observation_Angle, double Angle, double Frequency, double& ts, const double* tba,
                       const double* tbb, double& esh, double& esv)
{
    double em_h = 0.82, em_v = 0.85;
    const bool use_a = valid(tba, 4);
    // AMSU-B is tried only when AMSU-A fails.
    const bool use_b = !use_a && valid(tbb, 2);
    // ts is a reference, so the 260 K replacement reaches the caller and feeds both the regression
    // and the angle correction.
    if (!(ts > 150.0 && ts < 280.0)) ts = 260.0;
    if (use_a)
        amsu_iats(Frequency, tba, ts, em_h, em_v);
    else if (use_b)
        amsu_ibts(Angle * std::numbers::pi / 180.0, Frequency, tbb, ts, em_h, em_v);
    namespace U = PRAVEL_Sensor_Emissivity_Utility;
    // The correction runs even when the defaults 0.82 and 0.85 were kept, with snow depth 2 and ts
    // as the second temperature.
    const double d = U::angle_correction(Observation_Angle, Angle, Frequency, ts, 2.0, ts);
    esh = U::limit(em_h - d);
    esv = U::limit(em_v - d);
}

}  // namespace PRAVEL_AMSU_SICEEM_Module
