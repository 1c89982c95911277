// Water vapour in the forms forecast fields and radiative-transfer profiles carry it:
// specific humidity (kg/kg), volume mixing ratio (ppmv), ln q (q in g/kg), mass
// mixing ratio (kg/kg) and relative humidity (%); the saturation vapour pressure over
// water, the molecular weight of moist air and the total column water vapour.
//
// Array operations take input and output of the same length; each output element
// depends only on the input elements of the same index. Each operation works in the
// precision its name or argument types state.
#pragma once

#include <cstdint>
#include <span>

namespace HeskAtmPhysics {

// Missing value passed through or produced by the humidity conversions.
inline constexpr float kMissing = -1.0e30f;

// Total column water vapour (kg m-2) of the levels 1..N (top down) above the surface
// pressure Ps; pressures in hPa. 0 when no level lies above the surface.
float tcwv(std::span<const float> SH, std::span<const float> P, float Ps, std::int32_t N);

void sh_to_ppmv(std::span<const float> SH, std::span<float> PPMV);
void ppmv_to_sh(std::span<const float> PPMV, std::span<float> SH);
void sh_to_lnq(std::span<const float> SH, std::span<float> LNQ);
// The output comes first.
void lnq_to_sh(std::span<float> SH, std::span<const float> LNQ);
void ppmv_to_lnq(std::span<const float> PPMV, std::span<float> LNQ);

// Mass mixing ratio from partial and total pressure (same unit).
void pp_to_mr(std::span<const double> e, std::span<const double> P, std::span<double> MR);
// Saturation vapour pressure over water (hPa) of temperatures in K.
void atm_svp(std::span<const double> T, std::span<double> ES);
// Mass mixing ratio (kg/kg) from relative humidity (%), temperature (K), pressure (hPa).
void rh_to_mr(std::span<const float> RH, std::span<const float> T, std::span<const float> P,
              std::span<float> MR);

// Molecular weight of moist air (g/mol) for a water-vapour mixing ratio in ppmv.
double molweight_air(double ppmv);

double svp_water_dble(double T);
float svp_water_real(float T);

// Relative humidity (%) from a volume mixing ratio (ppmv), pressure (hPa), temperature (K).
double ppmv_to_rh_dble(double x, double P, double T);
float ppmv_to_rh_real(float x, float P, float T);
// Volume mixing ratio (ppmv) from relative humidity (%), pressure (hPa), temperature (K).
double rh_to_ppmv_dble(double RH, double P, double T);
float rh_to_ppmv_real(float RH, float P, float T);

}  // namespace HeskAtmPhysics
