/*
 * Computes virtual temperature, density, moist-air molecular weight, saturation vapour pressure
 * over water and ice, saturation mixing ratio and potential temperature for one level or a whole
 * profile. Each profile overload checks that its arrays have equal length, then applies the scalar
 * routine at every level through profile_through. Scalar routines signal bad input by displaying a
 * failure message and returning -1. A length mismatch gives a profile of n values, all -1, where n
 * is the length of the first array.
 */
#include "srt/Atmospheric_Properties.hpp"

#include <array>
#include <cmath>

#include "srt/Error_Handler.hpp"
#include "srt/Profile_Utility_Parameters.hpp"

namespace Atmospheric_Properties {
namespace {

namespace pup = Profile_Utility_Parameters;

constexpr std::string_view kVersion = "Atmospheric_Properties 1.0";

// Polynomial coefficients c0..c8 in the Celsius temperature.
constexpr std::array<double, 9> kSvpWater = {6.11583699,     0.444606896,    0.0143177157,
                                             0.000264224321, 2.99291081e-06, 2.03154182e-08,
                                             7.02620698e-11, 3.7953431e-14,  -3.21582393e-16};
constexpr std::array<double, 9> kSvpIce = {6.09868993,     0.499320233,    0.0184672631,
                                           0.000402737184, 5.65392987e-06, 5.21693933e-08,
                                           3.07839583e-10, 1.0578516e-12,  1.61444444e-15};

constexpr double kT0 = 273.15;               // 0 degrees Celsius, K
constexpr double kDefaultMinPressure = 50.0;  // hPa
// The ratio of the gas constant to the specific heat of dry air, used as the potential-temperature
// exponent.
constexpr double kThetaExponent = 0.28571428571428575;  // 2/7
constexpr double kMwDifference = 10.94952;   // MW of dry air less MW of water vapour

// "At least the tolerance" and "at least 0", written so that a NaN fails them.
bool positive(double x) { return x >= pup::TOLERANCE; }
bool nonnegative(double x) { return x >= 0.0; }

double fail(std::string_view routine, std::string_view message, Log log)
{
    Error_Handler::display_message(routine, message, Error_Handler::FAILURE, log);
    return -1.0;
}

// Failure profile for mismatched sizes: n values, each -1, where n is the size of the first input.
Profile mismatch(std::size_t n, std::string_view routine, std::string_view message, Log log)
{
    Profile r(n);
    r.fill(-1.0);
    Error_Handler::display_message(routine, message, Error_Handler::FAILURE, log);
    return r;
}

// Horner evaluation from c8 down to c0, so v = c0 + t(c1 + t(c2 + ...)). At t = 0 the result is
// c0; for example, svpw(273.15) returns 6.11583699.
double polynomial(const std::array<double, 9>& c, double t)
{
    double v = c[8];
    for (int k = 7; k >= 0; --k) v = c[static_cast<std::size_t>(k)] + t * v;
    return v;
}

}  // namespace

double tv(double Temperature, double Water_Vapor_Mixing_Ratio, std::optional<std::int32_t> Reverse, Log Message_Log)
{
    if (!positive(Temperature) || !nonnegative(Water_Vapor_Mixing_Ratio))
        return fail("Virtual_Temperature", "Input temperature/water vapor mixing ratio < or = 0.0.", Message_Log);
    // Mixing ratio is taken in g/kg and converted to kg/kg. The factor f = (w + EPS) / ((1 + w)
    // EPS) is 1 for dry air, so Tv equals T at w = 0. Reverse = 1 divides by f to recover
    // temperature from virtual temperature.
    const double w = 0.001 * Water_Vapor_Mixing_Ratio;
    const double f = (w + pup::EPS) / ((1.0 + w) * pup::EPS);
    return (Reverse && *Reverse == 1) ? Temperature / f : Temperature * f;
}

Profile tv(std::span<const double> Temperature, std::span<const double> Water_Vapor_Mixing_Ratio,
           std::optional<std::int32_t> Reverse, Log Message_Log)
{
    const std::size_t n = Temperature.size();
    if (Water_Vapor_Mixing_Ratio.size() != n)
        return mismatch(n, "Virtual_Temperature",
                        "Inconsistent input Temperature/Water_Vapor_Mixing_Ratio array sizes.", Message_Log);
    return profile_through(
        n, [&](std::size_t i) { return tv(Temperature[i], Water_Vapor_Mixing_Ratio[i], Reverse, Message_Log); });
}

double density(double Pressure, double Temperature, double Molecular_Weight, Log Message_Log)
{
    if (!positive(Pressure) || !positive(Temperature) || !positive(Molecular_Weight))
        return fail("Density", "Input Pressures/Temperature/MW < or = 0.0 found.", Message_Log);
    // Ideal-gas density: molecular weight times pressure over R0 times temperature, with a 0.1
    // scale on the pressure.
    return Molecular_Weight * Pressure * 0.1 / (Temperature * pup::R0);
}

Profile density(std::span<const double> Pressure, std::span<const double> Temperature, double Molecular_Weight,
                Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (Temperature.size() != n)
        return mismatch(n, "Density", "Inconsistent input Pressure/Temperature array sizes.", Message_Log);
    return profile_through(
        n, [&](std::size_t i) { return density(Pressure[i], Temperature[i], Molecular_Weight, Message_Log); });
}

Profile density(std::span<const double> Pressure, std::span<const double> Temperature,
                std::span<const double> Molecular_Weight, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (Temperature.size() != n || Molecular_Weight.size() != n)
        return mismatch(n, "DENSITY", "Inconsistent input array sizes.", Message_Log);
    return profile_through(
        n, [&](std::size_t i) { return density(Pressure[i], Temperature[i], Molecular_Weight[i], Message_Log); });
}

double mw_air(double Pressure, double Water_Vapor_Pressure, Log Message_Log)
{
    if (!positive(Pressure) || !nonnegative(Water_Vapor_Pressure))
        return fail("MW_Air", "Input pressures < or = 0.0.", Message_Log);
    // Water vapour lowers the mean molecular weight in proportion to its pressure fraction. With
    // e/p = 0.02 the result is MW_DRYAIR less 0.219; dry air (e = 0) gives MW_DRYAIR itself.
    return pup::MW_DRYAIR - kMwDifference * Water_Vapor_Pressure / Pressure;
}

Profile mw_air(std::span<const double> Pressure, std::span<const double> Water_Vapor_Pressure, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (Water_Vapor_Pressure.size() != n)
        return mismatch(n, "MW_Air", "Inconsistent input array sizes.", Message_Log);
    return profile_through(n, [&](std::size_t i) { return mw_air(Pressure[i], Water_Vapor_Pressure[i], Message_Log); });
}

// Temperature is in kelvin and converted to Celsius before the polynomial; no range check is made
// and -1 is never returned.
double svpw(double Temperature) { return polynomial(kSvpWater, Temperature - kT0); }
double svpi(double Temperature) { return polynomial(kSvpIce, Temperature - kT0); }

Profile svpw(std::span<const double> Temperature)
{
    Profile r(Temperature.size());
    // Profile uses 1-based indices, so input element i goes to r(i + 1).
    for (std::size_t i = 0; i < Temperature.size(); ++i) r(i + 1) = svpw(Temperature[i]);
    return r;
}

Profile svpi(std::span<const double> Temperature)
{
    Profile r(Temperature.size());
    for (std::size_t i = 0; i < Temperature.size(); ++i) r(i + 1) = svpi(Temperature[i]);
    return r;
}

double smr(double Pressure, double Temperature, std::optional<double> Ice_Temperature,
           std::optional<double> Min_Pressure, Log Message_Log)
{
    if (!positive(Pressure) || !positive(Temperature))
        return fail("Saturation_Mixing_Ratio", "Input argument values < or = 0.0 found.", Message_Log);
    const double p_min = Min_Pressure.value_or(kDefaultMinPressure);
    // At or below the minimum pressure (default 50 hPa) the result is 0. It is also 0 when the
    // vapour pressure reaches the total pressure, where the denominator would be 0 or negative.
    if (Pressure <= p_min) return 0.0;
    // The ice curve is used only when Ice_Temperature is given and the temperature is below it;
    // otherwise the water curve is used.
    const double es = (Ice_Temperature && Temperature < *Ice_Temperature) ? svpi(Temperature) : svpw(Temperature);
    // Result in g/kg: 1000 x EPS x es / (p - es).
    if (Pressure - es > 0.0) return 1000.0 * pup::EPS * es / (Pressure - es);
    return 0.0;
}

Profile smr(std::span<const double> Pressure, std::span<const double> Temperature, std::optional<double> Ice_Temperature,
            std::optional<double> Min_Pressure, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (Temperature.size() != n)
        return mismatch(n, "Saturation_Mixing_Ratio", "Inconsistent input Pressure/Temperature array sizes.",
                        Message_Log);
    return profile_through(n, [&](std::size_t i) {
        return smr(Pressure[i], Temperature[i], Ice_Temperature, Min_Pressure, Message_Log);
    });
}

double theta(double Temperature, double Pressure, std::optional<std::int32_t> Reverse, Log Message_Log)
{
    // A pressure of 0 would make the ratio unbounded: it must be at least the tolerance,
    // as in the other properties.
    if (!positive(Temperature) || !positive(Pressure))
        return fail("Potential_Temperature", "Input temperature/pressure < or = 0.0.", Message_Log);
    // theta = T (P0 / p)^(2/7); Reverse = 1 divides instead, recovering T from theta at pressure
    // p.
    const double f = std::pow(pup::P0 / Pressure, kThetaExponent);
    return (Reverse && *Reverse == 1) ? Temperature / f : Temperature * f;
}

Profile theta(std::span<const double> Temperature, std::span<const double> Pressure,
              std::optional<std::int32_t> Reverse, Log Message_Log)
{
    const std::size_t n = Temperature.size();
    if (Pressure.size() != n)
        return mismatch(n, "Potential_Temperature", "Inconsistent input Temperature/Pressure array sizes.",
                        Message_Log);
    return profile_through(n,
                           [&](std::size_t i) { return theta(Temperature[i], Pressure[i], Reverse, Message_Log); });
}

void atmospheric_properties_version(std::string& Id) { Id = kVersion; }

}  // namespace Atmospheric_Properties
