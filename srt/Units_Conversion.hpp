// Conversions of the amount of one atmospheric gas between the units in which forecast
// fields, climatologies and radiative-transfer profiles carry it.
//
// Units (fixed; nothing converts implicitly): pressure and partial pressure hPa,
// temperature K, number density molecules/m^3, mass density g/m^3, mass mixing ratio
// g/kg of dry air, volume mixing ratio ppmv relative to dry air, specific amount g/kg
// of moist air, relative humidity %, layer thickness m (sign ignored), layer column
// density kmol/cm^2. Pressure is always the total pressure of the air.
//
// Water vapour against other gases: mixing ratios are relative to dry air. For water
// vapour the dry air is the total less the water vapour converted; for any other gas
// the caller gives the water-vapour amount of the same air as Water_Vapor (its unit
// depends on the conversion, see each one). Conversions with a Molecule_ID take the
// water-vapour formula when the id is absent or 1 (ignoring Water_Vapor) and need
// Water_Vapor for every other id; the others take the water-vapour formula when
// Water_Vapor is absent.
//
// Failures: a value that must be greater than zero must be at least the tolerance
// 2.220446049250313e-16; amounts must be at least 0 (a zero amount converts to zero); a
// gas amount must be below the total it is part of, and a water-vapour amount that is
// subtracted from a total must be below that total. A failed check is reported as one
// FAILURE line under the routine name given below (to standard output, or appended to
// Message_Log) and the scalar form returns exactly -1.
//
// Each conversion has a scalar form and a profile form of the same name. The profile
// form takes arrays of equal length for the amounts, pressures, temperatures and
// thicknesses (Molecule_ID, Ice_Temperature and Min_Pressure stay scalars) and returns
// an array of the length of its first argument: -1 everywhere after a length mismatch
// (one message), otherwise the elements converted in order through the scalar form up
// to the first negative result, which is kept while the later elements stay -1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/HeskArray.hpp"

namespace Units_Conversion {

using Log = std::optional<std::string_view>;
using Profile = hesk::Array<double, 1>;
using Values = std::span<const double>;
using OptValues = std::optional<std::span<const double>>;
using OptId = std::optional<std::int32_t>;
using OptReal = std::optional<double>;

// Number density to partial pressure. "ND_to_PP".
double nd_to_pp(double Number_Density, double Temperature, Log Message_Log = std::nullopt);
Profile nd_to_pp(Values Number_Density, Values Temperature, Log Message_Log = std::nullopt);

// Partial pressure to number density. "PP_to_ND".
double pp_to_nd(double Partial_Pressure, double Temperature, Log Message_Log = std::nullopt);
Profile pp_to_nd(Values Partial_Pressure, Values Temperature, Log Message_Log = std::nullopt);

// Layer column density to ppmv; Water_Vapor is the water-vapour ppmv. "KMOL_to_PPMV".
double kmol_to_ppmv(double Pressure, double Temperature, double Delta_Z, double Kmol_per_cm2,
                    OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile kmol_to_ppmv(Values Pressure, Values Temperature, Values Delta_Z, Values Kmol_per_cm2,
                     OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// ppmv to layer column density; Water_Vapor is the water-vapour column density
// (kmol/cm^2). "PPMV_to_KMOL".
double ppmv_to_kmol(double Pressure, double Temperature, double Delta_Z, double ppmv, OptReal Water_Vapor = std::nullopt,
                    Log Message_Log = std::nullopt);
Profile ppmv_to_kmol(Values Pressure, Values Temperature, Values Delta_Z, Values ppmv,
                     OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// Number density to ppmv; Water_Vapor is the water-vapour ppmv. "ND_to_PPMV".
double nd_to_ppmv(double Pressure, double Temperature, double Number_Density, OptReal Water_Vapor = std::nullopt,
                  Log Message_Log = std::nullopt);
Profile nd_to_ppmv(Values Pressure, Values Temperature, Values Number_Density, OptValues Water_Vapor = std::nullopt,
                   Log Message_Log = std::nullopt);

// ppmv to number density; Water_Vapor is the water-vapour number density. "PPMV_to_ND".
double ppmv_to_nd(double Pressure, double Temperature, double ppmv, OptReal Water_Vapor = std::nullopt,
                  Log Message_Log = std::nullopt);
Profile ppmv_to_nd(Values Pressure, Values Temperature, Values ppmv, OptValues Water_Vapor = std::nullopt,
                   Log Message_Log = std::nullopt);

// Mass density to partial pressure. "MD_to_PP".
double md_to_pp(double Mass_Density, double Temperature, OptId Molecule_ID = std::nullopt,
                Log Message_Log = std::nullopt);
Profile md_to_pp(Values Mass_Density, Values Temperature, OptId Molecule_ID = std::nullopt,
                 Log Message_Log = std::nullopt);

// Partial pressure to mass density. "PP_to_MD".
double pp_to_md(double Partial_Pressure, double Temperature, OptId Molecule_ID = std::nullopt,
                Log Message_Log = std::nullopt);
Profile pp_to_md(Values Partial_Pressure, Values Temperature, OptId Molecule_ID = std::nullopt,
                 Log Message_Log = std::nullopt);

// Partial pressure to mass mixing ratio; Water_Vapor is the water-vapour mixing ratio
// (g/kg). "PP_to_MR".
double pp_to_mr(double Pressure, double Partial_Pressure, OptId Molecule_ID = std::nullopt,
                OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile pp_to_mr(Values Pressure, Values Partial_Pressure, OptId Molecule_ID = std::nullopt,
                 OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// Mass mixing ratio to partial pressure; Water_Vapor is the water-vapour partial
// pressure (hPa). "MR_to_PP".
double mr_to_pp(double Pressure, double Mixing_Ratio, OptId Molecule_ID = std::nullopt,
                OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile mr_to_pp(Values Pressure, Values Mixing_Ratio, OptId Molecule_ID = std::nullopt,
                 OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// Partial pressure to ppmv; Water_Vapor is the water-vapour ppmv. "PP_to_PPMV".
double pp_to_ppmv(double Pressure, double Partial_Pressure, OptReal Water_Vapor = std::nullopt,
                  Log Message_Log = std::nullopt);
Profile pp_to_ppmv(Values Pressure, Values Partial_Pressure, OptValues Water_Vapor = std::nullopt,
                   Log Message_Log = std::nullopt);

// ppmv to partial pressure; Water_Vapor is the water-vapour partial pressure (hPa).
// "PPMV_to_PP".
double ppmv_to_pp(double Pressure, double ppmv, OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile ppmv_to_pp(Values Pressure, Values ppmv, OptValues Water_Vapor = std::nullopt,
                   Log Message_Log = std::nullopt);

// ppmv to mass mixing ratio. "PPMV_to_MR".
double ppmv_to_mr(double ppmv, OptId Molecule_ID = std::nullopt, Log Message_Log = std::nullopt);
Profile ppmv_to_mr(Values ppmv, OptId Molecule_ID = std::nullopt, Log Message_Log = std::nullopt);

// Mass mixing ratio to ppmv. "MR_to_PPMV".
double mr_to_ppmv(double Mixing_Ratio, OptId Molecule_ID = std::nullopt, Log Message_Log = std::nullopt);
Profile mr_to_ppmv(Values Mixing_Ratio, OptId Molecule_ID = std::nullopt, Log Message_Log = std::nullopt);

// Mass mixing ratio to specific amount; Water_Vapor is the water-vapour specific
// humidity (g/kg). "MR_to_SA".
double mr_to_sa(double Mixing_Ratio, OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile mr_to_sa(Values Mixing_Ratio, OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// Specific amount to mass mixing ratio; Water_Vapor is the water-vapour mixing ratio
// (g/kg). "SA_to_MR".
double sa_to_mr(double Specific_Amount, OptReal Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);
Profile sa_to_mr(Values Specific_Amount, OptValues Water_Vapor = std::nullopt, Log Message_Log = std::nullopt);

// Water-vapour mixing ratio to relative humidity, through the saturation mixing ratio
// with Ice_Temperature and Min_Pressure (0 % where that is 0). "MR_to_RH".
double mr_to_rh(double Pressure, double Temperature, double Mixing_Ratio, OptReal Ice_Temperature = std::nullopt,
                OptReal Min_Pressure = std::nullopt, Log Message_Log = std::nullopt);
Profile mr_to_rh(Values Pressure, Values Temperature, Values Mixing_Ratio, OptReal Ice_Temperature = std::nullopt,
                 OptReal Min_Pressure = std::nullopt, Log Message_Log = std::nullopt);

// Relative humidity (at most 100 %) to water-vapour mixing ratio. "RH_to_MR".
double rh_to_mr(double Pressure, double Temperature, double Relative_Humidity, OptReal Ice_Temperature = std::nullopt,
                OptReal Min_Pressure = std::nullopt, Log Message_Log = std::nullopt);
Profile rh_to_mr(Values Pressure, Values Temperature, Values Relative_Humidity, OptReal Ice_Temperature = std::nullopt,
                 OptReal Min_Pressure = std::nullopt, Log Message_Log = std::nullopt);

}  // namespace Units_Conversion
