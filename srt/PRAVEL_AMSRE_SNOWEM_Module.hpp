// Microwave emissivity of snow for AMSR-E at any frequency and angle from its twelve
// observed brightness temperatures (tv, th: vertical and horizontal at 6.925, 10.65,
// 18.7, 23.8, 36.5 and 89 GHz) and, when plausible (100 < ts < 280 K), the surface
// temperature: regressed spectra at the observed channels for 55 degrees (tables
// chosen by whether the horizontal spectrum is flat within 10 K), extended to 150 GHz
// with the spectral step of the closest of 16 snow types, interpolated in frequency,
// carried to the requested angle by the land model (snow depth 10 mm) and limited to
// [0.3, 1]. Observations outside their windows (tv in (100, 330) K, th in (50, 330) K)
// give 0.82 (H) and 0.85 (V) without correction. A snow temperature outside
// (100, 280) K is replaced by ts, in the caller's variable too.
#pragma once

namespace PRAVEL_AMSRE_SNOWEM_Module {

void pravel_amsre_snow(double Frequency, double Angle, const double* tv, const double* th, double ts, double& tsnow,
                       double& esh, double& esv);
void amsre_snow_tbts(double Frequency, double Angle, const double* tv, const double* th, double ts, double tsnow,
                     double* em);
void amsre_snow_tb(double Frequency, double Angle, const double* tv, const double* th, double* em);
int snowemiss_extrapolate(double* ev, double* eh, double Angle);

}  // namespace PRAVEL_AMSRE_SNOWEM_Module
