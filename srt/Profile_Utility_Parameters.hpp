// Molecule table and physical constants shared by the profile utilities (gas unit
// conversions, atmospheric properties, geopotential heights, level-to-layer
// conversion). Data only: nothing here changes at run time.
//
// Molecule ids are the absorber ids of the atmosphere record (1 water vapour, 2 carbon
// dioxide, 3 ozone, ... up to N_VALID_ABSORBER_IDS); the tables are indexed by the id,
// element 0 standing for an invalid id.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "srt/SRT_Atmosphere_Define.hpp"

namespace Profile_Utility_Parameters {

inline constexpr std::int32_t N_MOLECULES = SRT_Atmosphere_Define::N_VALID_ABSORBER_IDS;
inline constexpr std::int32_t H2O_ID = SRT_Atmosphere_Define::H2O_ID;

// Chemical formula of each molecule in capitals, blank-padded to 5 characters. The
// conversions read only the weights; the symbols document the ids.
inline constexpr std::array<std::string_view, N_MOLECULES + 1> molecular_symbol = {
    "     ", "H2O  ", "CO2  ", "O3   ", "N2O  ", "CO   ", "CH4  ", "O2   ", "NO   ", "SO2  ", "NO2  ",
    "NH3  ", "HNO3 ", "OH   ", "HF   ", "HCL  ", "HBR  ", "HI   ", "CLO  ", "OCS  ", "H2CO ", "HOCL ",
    "N2   ", "HCN  ", "CH3CL", "H2O2 ", "C2H2 ", "C2H6 ", "PH3  ", "COF2 ", "SF6  ", "H2S  ", "HCOOH"};

// Molecular weight of each molecule, g/mol.
inline constexpr std::array<double, N_MOLECULES + 1> molecular_weight = {
    0.0,       18.01528, 44.0095,  47.9982,   44.01288, 28.0101,  16.04246, 31.9988,  30.00614,
    64.0648,   46.00554, 17.03056, 63.01288,  17.00734, 20.00634, 36.46064, 80.91194, 127.91241,
    51.4521,   60.0761,  30.02598, 52.46004,  28.01348, 27.02538, 50.48722, 34.01468, 26.03728,
    30.06904,  33.99758, 66.0069,  146.05643, 34.08188, 46.02538};

// Smallest value accepted where a value must be greater than zero: the spacing of
// 64-bit reals at 1.
inline constexpr double TOLERANCE = 2.220446049250313e-16;

inline constexpr double MW_DRYAIR = 28.9648;                 // g/mol
inline constexpr double MW_H2O = molecular_weight[H2O_ID];  // g/mol
inline constexpr double EPS = 0.6219714964370546;           // MW_H2O / MW_DRYAIR
inline constexpr double R0 = 8.314472;                      // universal gas constant, J/(mol K)
inline constexpr double P0 = 101325.0;                      // standard pressure, Pa
inline constexpr double G0 = 9.80665;                       // standard gravity, m/s^2

// Molecules per m^3 from hPa and K: nd = pp * ND_CONSTANT / (T * P0).
inline constexpr double ND_CONSTANT = 7.338933093246931e29;
// Boltzmann's constant over 100: hPa from molecules per m^3 and K.
inline constexpr double K_BOLTZMANN_HPA = 1.3806502758995891e-25;
// kmol/cm^2 per (molecules per m^3 times m): 1e-4 over Avogadro's number per kmol.
inline constexpr double COLUMN_CONSTANT = 1.6605387280149467e-31;

// Factors derived from the dry-air and water-vapour weights, in the order the
// conversions use them.
inline constexpr double DRYAIR_MOL_PER_KG = 1000.0 / MW_DRYAIR;              // 34.524664420261836
inline constexpr double PPMV_TO_MR_FACTOR = 0.001 / MW_DRYAIR;              // 3.4524664420261834e-05
inline constexpr double MW_DRYAIR_KG = MW_DRYAIR * 0.001;                   // 0.028964800000000002
inline constexpr double MR_TO_PPMV_FACTOR = MW_DRYAIR * 1000.0;             // 28964.8
inline constexpr double H2O_MR_TO_MOLE_RATIO = 0.001 * MW_DRYAIR / MW_H2O;  // 0.0016077907198777928

static_assert(DRYAIR_MOL_PER_KG == 34.524664420261836);
static_assert(PPMV_TO_MR_FACTOR == 3.4524664420261834e-05);
static_assert(MW_DRYAIR_KG == 0.028964800000000002);
static_assert(MR_TO_PPMV_FACTOR == 28964.8);
static_assert(H2O_MR_TO_MOLE_RATIO == 0.0016077907198777928);
static_assert(MW_H2O / MW_DRYAIR == EPS);

}  // namespace Profile_Utility_Parameters
