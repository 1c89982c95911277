// Microwave emissivity of snow for the SSMIS imager at any frequency and angle, from
// its eight observed brightness temperatures (19.35 V, 19.35 H, 22.235 V, 37 V, 37 H,
// 91.655 V, 91.655 H, 150 H) and, when plausible (140 < ts < 330 K), the surface
// temperature: regressed emissivities at the observed channels, interpolated in
// frequency per polarisation, carried from 53 degrees to the requested angle with the
// land model at the depth limited to [0.1, 10] (on a copy), limited to [0.3, 1] with
// the vertical not below the horizontal. An observation outside (50, 330) K gives 0.88
// (H) and 0.9 (V) without correction.
#pragma once

namespace PRAVEL_SSMIS_SnowEM_Module {

void pravel_ssmis_snowem(double Frequency, double Angle, double ts, const double* tb, double depth, double& esh, double& esv);
// The methods: em[0] horizontal, em[1] vertical, for 53 degrees.
void ssmis_snowem_tbts(double Frequency, double ts, const double* tb, double* em);
void ssmis_snowem_tb(double Frequency, const double* tb, double* em);

}  // namespace PRAVEL_SSMIS_SnowEM_Module
