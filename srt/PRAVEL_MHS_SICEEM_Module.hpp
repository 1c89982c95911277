// Microwave emissivity of sea ice for the MHS sounder at any frequency and angle, from
// its observed brightness temperatures at 89 and 157 GHz (Tb[0], Tb[1]), the sensor
// zenith angle and, when plausible (150 < ts < 330 K), the surface temperature: one
// regressed emissivity at 89 and at 157 GHz, interpolated linearly in frequency, then
// carried from the sensor zenith angle to the requested angle by the change the
// two-stream land model gives between them (snow depth 2 mm), limited to [0.3, 1].
// Observations outside (100, 320) K give 0.82 (H) and 0.85 (V), still angle-corrected.
// Degrees, GHz, kelvin. No input is modified.
#pragma once

namespace PRAVEL_MHS_SICEEM_Module {

void pravel_iceem_mhs(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb, double& esh,
                      double& esv);
// The methods: em[0] horizontal and em[1] vertical, equal.
void mhs_ts_em(double Zenith_Angle, double Frequency, const double* tb, double ts, double* em);
void mhs_em(double Zenith_Angle, double Frequency, const double* tb, double* em);

}  // namespace PRAVEL_MHS_SICEEM_Module
