// Microwave emissivity of sea ice for AMSR-E at any frequency and angle from its twelve
// observed brightness temperatures (tv, th: vertical and horizontal at 6.925, 10.65,
// 18.7, 23.8, 36.5 and 89 GHz) and, when plausible (100 < ts < 300 K), the surface
// temperature: regressed spectra at the observed channels for 55 degrees, extended to
// 157 GHz with the spectral step of the closest of 13 ice types, interpolated in
// frequency, carried to the requested angle by the land model (snow depth 10 mm) and
// limited to [0.3, 1]. Observations outside their windows (tv in (100, 330) K, th in
// (50, 330) K) give 0.82 (H) and 0.85 (V) without correction. An ice temperature
// outside (100, 277) K is replaced by ts, in the caller's variable too.
#pragma once

namespace PRAVEL_AMSRE_SICEEM_Module {

void pravel_amsre_ssiceem(double Frequency, double Angle, const double* tv, const double* th, double ts,
                          double& tice, double& esh, double& esv);
// The methods: em[0] horizontal, em[1] vertical at the frequency for the angle that
// weights the type recognition.
void amsre_ice_tbts(double Frequency, double Angle, const double* tv, const double* th, double ts, double tice,
                    double* em);
void amsre_ice_tb(double Frequency, double Angle, const double* tv, const double* th, double* em);
// Fills ev[6], eh[6] (seven-node arrays) and limits them; returns the type number.
int siceemiss_extrapolate(double* ev, double* eh, double Angle);

}  // namespace PRAVEL_AMSRE_SICEEM_Module
