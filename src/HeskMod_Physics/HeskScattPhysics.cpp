/*
 * Models sunlight reaching a satellite over the sea: glint reflected by wind-roughened water,
 * radiance scattered by the atmosphere at a given visibility, and the conversion between
 * brightness temperature and radiance. cox_munk_correction combines three pieces: the facet
 * incidence angle, the water reflectivity looked up at that angle, and the probability of a facet
 * slope that mirrors the sun into the view. Angles are in radians, and every table lookup shares
 * the caller's LinearInterpWork.
 */
#include "HeskMod_Physics/HeskScattPhysics.hpp"

#include <cmath>
#include <span>

#include "HeskMod_Maths/HeskInterpolators.hpp"

namespace HeskScattPhysics {

namespace {

// Incidence angles 0 to 90 degrees in radians, six significant digits.
constexpr float kAngle[91] = {
    0.0f,      0.0174533f, 0.0349066f, 0.0523599f, 0.0698132f, 0.0872665f, 0.10472f,  0.122173f, 0.139626f,
    0.15708f,  0.174533f,  0.191986f,  0.20944f,   0.226893f,  0.244346f,  0.261799f, 0.279253f, 0.296706f,
    0.314159f, 0.331613f,  0.349066f,  0.366519f,  0.383972f,  0.401426f,  0.418879f, 0.436332f, 0.453786f,
    0.471239f, 0.488692f,  0.506145f,  0.523599f,  0.541052f,  0.558505f,  0.575959f, 0.593412f, 0.610865f,
    0.628319f, 0.645772f,  0.663225f,  0.680678f,  0.698132f,  0.715585f,  0.733038f, 0.750492f, 0.767945f,
    0.785398f, 0.802851f,  0.820305f,  0.837758f,  0.855211f,  0.872665f,  0.890118f, 0.907571f, 0.925025f,
    0.942478f, 0.959931f,  0.977384f,  0.994838f,  1.01229f,   1.02974f,   1.0472f,   1.06465f,  1.0821f,
    1.09956f,  1.11701f,   1.13446f,   1.15192f,   1.16937f,   1.18682f,   1.20428f,  1.22173f,  1.23918f,
    1.25664f,  1.27409f,   1.29154f,   1.309f,     1.32645f,   1.3439f,    1.36136f,  1.37881f,  1.39626f,
    1.41372f,  1.43117f,   1.44862f,   1.46608f,   1.48353f,   1.50098f,   1.51844f,  1.53589f,  1.55334f,
    1.5708f};

// Reflectivity of a water surface for unpolarised light at each of those angles.
constexpr float kReflectivity[91] = {
    0.0235992f, 0.0235992f, 0.0235992f, 0.0235993f, 0.0235995f, 0.0235999f, 0.0236006f, 0.0236019f, 0.0236038f,
    0.0236067f, 0.0236107f, 0.0236161f, 0.0236233f, 0.0236327f, 0.0236446f, 0.0236595f, 0.0236779f, 0.0237004f,
    0.0237276f, 0.0237602f, 0.023799f,  0.0238448f, 0.0238985f, 0.0239612f, 0.024034f,  0.024118f,  0.0242147f,
    0.0243256f, 0.0244523f, 0.0245965f, 0.0247603f, 0.0249459f, 0.0251555f, 0.025392f,  0.025658f,  0.0259569f,
    0.026292f,  0.0266674f, 0.0270871f, 0.0275559f, 0.0280789f, 0.0286618f, 0.0293108f, 0.0300328f, 0.0308355f,
    0.0317273f, 0.0327174f, 0.0338161f, 0.0350348f, 0.036386f,  0.0378835f, 0.0395428f, 0.0413808f, 0.0434163f,
    0.0456704f, 0.048166f,  0.050929f,  0.0539877f, 0.0573738f, 0.0611224f, 0.0652727f, 0.0698678f, 0.0749561f,
    0.0805913f, 0.086833f,  0.0937478f, 0.10141f,   0.109902f,  0.119315f,  0.129753f,  0.141331f,  0.154176f,
    0.168433f,  0.18426f,   0.201838f,  0.221367f,  0.243073f,  0.26721f,   0.294061f,  0.323947f,  0.357227f,
    0.394308f,  0.435651f,  0.481774f,  0.533268f,  0.590802f,  0.655141f,  0.727156f,  0.807845f,  0.898352f,
    1.0f};

// Coefficients of the scattered radiance against visibility range.
constexpr float kVisRange[3] = {10.0f, 23.0f, 50.0f};
constexpr float kCoeffA1[3] = {0.12632655f, 0.054745603f, 0.024171336f};
constexpr float kCoeffA2[3] = {0.86493534f, 0.88800293f, 0.89530605f};
constexpr float kCoeffA3[3] = {-0.032430753f, -0.020006174f, -0.009666191f};

constexpr float kC1 = 1.1910659e-5f;
constexpr float kC2 = 1.438833f;

float table_value(std::span<const float> x, std::span<const float> y, float at, LinearInterpWork& work)
{
    float out = 0.0f;
    // A one-point call of the array interpolator; work is the caller's scratch, passed through as
    // given.
    HeskInterpolators::linear_interp(x, y, std::span<const float>(&at, 1), std::span<float>(&out, 1), work);
    return out;
}

}  // namespace

float angle_omega(float theta1, float theta2, float phi, float& X)
{
    // X is 1 plus the cosine of the angle between the view and sun directions, so acos(sqrt(X /
    // 2)) is half that angle, the incidence angle on the mirroring facet. Example: both zenith
    // angles 0 give X = 2 and omega = 0.
    X = std::cos(theta1) * std::cos(theta2) + std::sin(theta2) * std::sin(theta1) * std::cos(phi) + 1.0f;
    // Rounding near the exact specular or opposite geometry can carry the argument just
    // outside [0, 1], where the root or the arc cosine is undefined.
    float c = std::sqrt(std::fmax(0.5f * X, 0.0f));
    if (c > 1.0f) c = 1.0f;
    return std::acos(c);
}

float water_reflectivity(float omega, LinearInterpWork& work)
{
    return table_value(kAngle, kReflectivity, omega, work);
}

float facet_normal(float theta1, float theta2, float omega)
{
    // Tilt of the facet that mirrors the sun into the view. With both zenith angles 0 the facet is
    // flat and the result is 0.
    return std::acos((std::cos(theta2) + std::cos(theta1)) / (2.0f * std::cos(omega)));
}

float prob_facet_slope(float theta1, float theta2, float phi, float wind)
{
    // s is the mean square slope, growing linearly with wind speed; it is 0.0015 at zero wind.
    const float s = 0.00256f * wind + 0.0015f;
    const float st1 = std::sin(theta1);
    const float st2 = std::sin(theta2);
    const float cs = std::cos(theta1) + std::cos(theta2);
    // q is the squared tangent of the facet tilt, and the slopes follow an isotropic Gaussian of
    // variance s.
    const float q = (st2 * st2 + st1 * st1 + 2.0f * st2 * st1 * std::cos(phi)) / (cs * cs);
    return std::exp(q / (-2.0f * s)) * (1.0f / (6.2831855f * s));
}

float cox_munk_correction(float theta_v, float theta_s, float phi, float wind, LinearInterpWork& work)
{
    float X = 0.0f;
    const float omega = angle_omega(theta_v, theta_s, phi, X);
    const float rho = water_reflectivity(omega, work);
    const float p = prob_facet_slope(theta_v, theta_s, phi, wind);
    const float cv = std::cos(theta_v);
    const float sum = cv + std::cos(theta_s);
    const float sum2 = sum * sum;
    // Because X = 2 cos^2 omega and the cosine of the facet tilt is sum / (2 cos omega), X^2 /
    // sum^4 equals 1 / (4 cos^4 tilt). The result is therefore rho * p / (4 cos theta_v cos^4
    // tilt).
    return X * X * (rho * p) / (cv * (sum2 * sum2));
}

float atm_scatt_rad(float theta_v, float theta_s, float vis, LinearInterpWork& work)
{
    const float a1 = table_value(kVisRange, kCoeffA1, vis, work);
    const float a2 = table_value(kVisRange, kCoeffA2, vis, work);
    const float a3 = table_value(kVisRange, kCoeffA3, vis, work);
    const float sv = 1.0f / std::cos(theta_v);
    // The radiance grows with the view path 1 / cos theta_v, decays through a2 over the total
    // sun-plus-view path, and is offset by a3.
    const float L = sv * a1 * std::pow(a2, sv + 1.0f / std::cos(theta_s)) + a3;
    // A negative value, which the offset a3 can produce, is cut to 0.
    return L > 0.0f ? L : 0.0f;
}

float t_to_rad(float T, float nu, float A, float B)
{
    // Temperature enters the Planck form through the band correction B * T + A.
    const float teff = B * T + A;
    return (1.0f / (std::exp(nu * kC2 / teff) - 1.0f)) * (nu * nu * nu * kC1);
}

float rad_to_t(float L, float nu, float A, float B)
{
    // Inverts t_to_rad exactly: the Planck form gives the effective temperature, then the band
    // correction is undone. L must be positive for the log to be defined.
    const float teff = (1.0f / std::log(nu * nu * nu * kC1 / L + 1.0f)) * (nu * kC2);
    return (1.0f / B) * (teff - A);
}

}  // namespace HeskScattPhysics
