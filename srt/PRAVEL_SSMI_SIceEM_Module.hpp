// Microwave emissivity of sea ice for the SSM/I imager at any frequency and angle, from
// its seven observed brightness temperatures (19.35 V, 19.35 H, 22.235 V, 37 V, 37 H,
// 85 V, 85 H) and the surface temperature: regressed emissivities levelled so that the
// 19 GHz pair matches the surface temperature and the observed polarisation
// difference, interpolated in frequency per polarisation, carried from 53 degrees to
// the requested angle with the land model at the limited depth, limited to [0.3, 1]
// with the vertical not below the horizontal. Implausible inputs (ts outside
// (140, 330) K, an observation outside (50, 330) K) give 0.6 (H) and 0.75 (V), still
// corrected. Depth is limited to [0.1, 10] in place.
#pragma once

namespace PRAVEL_SSMI_SIceEM_Module {

void pravel_ssmi_siceem(double Frequency, double Angle, double ts, const double* tb, double& depth, double& esh, double& esv);
// The method: em[0] horizontal, em[1] vertical, for 53 degrees; tv(4), th(3).
void ssmi_iceem_core(double Frequency, double ts, const double* tv, const double* th, double* em);

}  // namespace PRAVEL_SSMI_SIceEM_Module
