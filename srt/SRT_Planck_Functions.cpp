/*
 * Converts between a channel's temperature and radiance and gives the derivatives of both
 * conversions. The four channel constants are read from the sensor's spectral coefficients through
 * constants() once per call. The tangent-linear forms set the derivative times the perturbation,
 * and the adjoint forms multiply the same derivative by the adjoint input. The layer forms read
 * the constants once and apply the single-value formulas element by element, so their results
 * match the single-value forms.
 */
#include "srt/SRT_Planck_Functions.hpp"

#include <cmath>

namespace SRT_Planck_Functions {

namespace {

// The four constants of one channel, held together so that the layer forms do not look them up for
// each element.
struct ChannelConstants {
    double C1, C2, b1, b2;
};

// Takes element s of the spectral store, then channel c of it; neither index is checked here.
ChannelConstants constants(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t s, std::int32_t c)
{
    const SpcCoeff_Define::SpcCoeff& sc = Coeffs.sc(s);
    return {sc.Planck_C1(c), sc.Planck_C2(c), sc.Band_C1(c), sc.Band_C2(c)};
}

// R = C1 / (exp(C2 / Te) - 1) with Te = b1 + b2 T.
double radiance(const ChannelConstants& k, double Temperature)
{
    // Example with C1 = 1, C2 = 1000, b1 = 0, b2 = 1 and T = 250: Te = 250 and exp(4) = 54.6, so R
    // = 1 / 53.6 = 0.01866.
    const double Te = k.b1 + k.b2 * Temperature;
    return k.C1 / (std::exp(k.C2 / Te) - 1.0);
}

// dR/dT = C1 C2 b2 E / (Te (E - 1))^2 with Te = b1 + b2 T and E = exp(C2 / Te).
double radiance_derivative(const ChannelConstants& k, double Temperature)
{
    const double Te = k.b1 + k.b2 * Temperature;
    const double E = std::exp(k.C2 / Te);
    const double d = Te * (E - 1.0);
    // The denominator is the square of Te (E - 1), so the sign of that product does not change
    // dR/dT.
    return k.C1 * k.C2 * k.b2 * E / (d * d);
}

// dT/dR = C1 C2 / ((R L)^2 (C1 / R + 1) b2) with L = ln(C1 / R + 1).
double temperature_derivative(const ChannelConstants& k, double Radiance)
{
    // x equals exp(C2 / Te) of the forward conversion, so L = C2 / Te.
    const double x = k.C1 / Radiance + 1.0;
    const double L = std::log(x);
    const double RL = Radiance * L;
    return k.C1 * k.C2 / (RL * RL * x * k.b2);
}

}  // namespace

void srt_planck_radiance(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                         std::int32_t ChannelIndex, double Temperature, double& Radiance)
{
    Radiance = radiance(constants(Coeffs, SensorIndex, ChannelIndex), Temperature);
}

void srt_planck_temperature(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Radiance, double& Temperature)
{
    const ChannelConstants k = constants(Coeffs, SensorIndex, ChannelIndex);
    // Inverts the radiance. With the example above, C1 / R + 1 = 54.6 and L = 4, so Te = 1000 / 4
    // = 250 and T = (250 - 0) / 1 = 250.
    const double L = std::log(k.C1 / Radiance + 1.0);
    Temperature = (k.C2 / L - k.b1) / k.b2;
}

void srt_planck_radiance_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Temperature, double Temperature_TL,
                            double& Radiance_TL)
{
    // Overwrites Radiance_TL rather than adding to it.
    Radiance_TL = radiance_derivative(constants(Coeffs, SensorIndex, ChannelIndex), Temperature) * Temperature_TL;
}

void srt_planck_temperature_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, double Radiance, double Radiance_TL,
                               double& Temperature_TL)
{
    Temperature_TL = temperature_derivative(constants(Coeffs, SensorIndex, ChannelIndex), Radiance) * Radiance_TL;
}

void srt_planck_radiance_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Temperature, double Radiance_AD,
                            double& Temperature_AD)
{
    // The map is scalar, so its adjoint multiplies by the same dR/dT as the tangent-linear form.
    Temperature_AD += radiance_derivative(constants(Coeffs, SensorIndex, ChannelIndex), Temperature) * Radiance_AD;
}

void srt_planck_temperature_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, double Radiance, double Temperature_AD,
                               double& Radiance_AD)
{
    Radiance_AD += temperature_derivative(constants(Coeffs, SensorIndex, ChannelIndex), Radiance) * Temperature_AD;
}

void srt_planck_radiance_layers(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                std::int32_t ChannelIndex, std::span<const double> Temperature,
                                std::span<double> Radiance)
{
    const ChannelConstants k = constants(Coeffs, SensorIndex, ChannelIndex);
    // The loop length is the size of Temperature.
    for (std::size_t i = 0; i < Temperature.size(); ++i) Radiance[i] = radiance(k, Temperature[i]);
}

void srt_planck_radiance_ad_layers(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                   std::int32_t ChannelIndex, std::span<const double> Temperature,
                                   std::span<const double> Radiance_AD, std::span<double> Temperature_AD)
{
    const ChannelConstants k = constants(Coeffs, SensorIndex, ChannelIndex);
    for (std::size_t i = 0; i < Temperature.size(); ++i)
        Temperature_AD[i] += radiance_derivative(k, Temperature[i]) * Radiance_AD[i];
}

}  // namespace SRT_Planck_Functions
