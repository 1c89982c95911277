// Thermodynamic properties of moist air for the profile utilities: the molecular
// weight of moist air, air density, saturation vapour pressure over water and over
// ice, saturation mixing ratio, virtual and potential temperature.
//
// Units: pressure and water-vapour partial pressure hPa (the potential temperature
// takes its pressure in the unit of its reference 101325, i.e. Pa), temperature K,
// water-vapour mixing ratio g/kg, molecular weight g/mol, density kg/m^3, saturation
// mixing ratio g/kg, saturation vapour pressure hPa.
//
// Every property has a scalar form and a profile (rank-1) form of the same name. A
// scalar form that fails reports one FAILURE line through Error_Handler (to standard
// output, or appended to Message_Log) and returns -1. A profile form sets its result
// to -1, checks the array lengths (one message on a mismatch), then computes element
// after element through the scalar form and stops at the first negative result, the
// later elements staying -1. The saturation vapour pressures never fail: their profile
// forms compute every element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace Atmospheric_Properties {

using Log = std::optional<std::string_view>;
using Profile = hesk::Array<double, 1>;  // a result profile, elements 1..n

// Virtual temperature (K) of Temperature with Water_Vapor_Mixing_Ratio; with Reverse
// equal to 1 the first argument is a virtual temperature and the result the
// temperature. Routine name "Virtual_Temperature".
double tv(double Temperature, double Water_Vapor_Mixing_Ratio, std::optional<std::int32_t> Reverse = std::nullopt,
          Log Message_Log = std::nullopt);
Profile tv(std::span<const double> Temperature, std::span<const double> Water_Vapor_Mixing_Ratio,
           std::optional<std::int32_t> Reverse = std::nullopt, Log Message_Log = std::nullopt);

// Air density (kg/m^3). Routine name "Density" ("DENSITY" for the length check of the
// form with one molecular weight per level).
double density(double Pressure, double Temperature, double Molecular_Weight, Log Message_Log = std::nullopt);
Profile density(std::span<const double> Pressure, std::span<const double> Temperature, double Molecular_Weight,
                Log Message_Log = std::nullopt);
Profile density(std::span<const double> Pressure, std::span<const double> Temperature,
                std::span<const double> Molecular_Weight, Log Message_Log = std::nullopt);

// Molecular weight of moist air (g/mol). Routine name "MW_Air".
double mw_air(double Pressure, double Water_Vapor_Pressure, Log Message_Log = std::nullopt);
Profile mw_air(std::span<const double> Pressure, std::span<const double> Water_Vapor_Pressure,
               Log Message_Log = std::nullopt);

// Saturation vapour pressure (hPa) over water and over ice: a polynomial in the
// Celsius temperature, fitted over 188.15..343.15 K (water) and 183.15..273.15 K (ice)
// and evaluated outside those ranges all the same.
double svpw(double Temperature);
Profile svpw(std::span<const double> Temperature);
double svpi(double Temperature);
Profile svpi(std::span<const double> Temperature);

// Saturation mixing ratio (g/kg): 0 at or below Min_Pressure (default 50 hPa) and where
// the saturation vapour pressure is not below the pressure; over ice when
// Ice_Temperature is given and Temperature is below it. Routine name
// "Saturation_Mixing_Ratio".
double smr(double Pressure, double Temperature, std::optional<double> Ice_Temperature = std::nullopt,
           std::optional<double> Min_Pressure = std::nullopt, Log Message_Log = std::nullopt);
Profile smr(std::span<const double> Pressure, std::span<const double> Temperature,
            std::optional<double> Ice_Temperature = std::nullopt, std::optional<double> Min_Pressure = std::nullopt,
            Log Message_Log = std::nullopt);

// Potential temperature (K) referred to 101325 in the unit of Pressure; with Reverse
// equal to 1 the first argument is a potential temperature and the result the
// temperature. The pressure must be at least the tolerance. Routine name
// "Potential_Temperature".
double theta(double Temperature, double Pressure, std::optional<std::int32_t> Reverse = std::nullopt,
             Log Message_Log = std::nullopt);
Profile theta(std::span<const double> Temperature, std::span<const double> Pressure,
              std::optional<std::int32_t> Reverse = std::nullopt, Log Message_Log = std::nullopt);

// The common loop of the profile forms here and in the unit conversions: a result of
// n elements set to -1, then element i (from 1) = element(i - 1) in order until the first
// value that is not at least 0, which is kept while the later elements stay -1.
template <typename F>
Profile profile_through(std::size_t n, F&& element)
{
    Profile r(n);
    r.fill(-1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = element(i);
        r(i + 1) = v;
        if (!(v >= 0.0)) break;
    }
    return r;
}

// The module's version text.
void atmospheric_properties_version(std::string& Id);

}  // namespace Atmospheric_Properties
