// Microwave emissivity of sea ice for the AMSU sounders from their own observations:
// a linear regression on the AMSU-A brightness temperatures at 23.8, 31.4 and 89 GHz
// (tba: 23.8, 31.4, 50.3, 89 GHz, all needed in (100, 320) K) or, failing that, on the
// AMSU-B ones at 89 and 150 GHz (tbb) with the cosine of the requested angle, each with
// the surface temperature, gives emissivities at 23.8, 31.4, 50.3, 89 and 150 GHz that
// are interpolated to the channel frequency and used for both polarisations; without
// usable observations 0.82 (H) and 0.85 (V). The result is carried from the
// observation angle to the requested angle by the change the two-stream land model
// gives between them (snow depth 2 mm), and limited to [0.3, 1].
//
// A surface temperature outside (150, 280) K is replaced by 260 K, in the caller's
// variable too. Degrees, GHz, kelvin.
#pragma once

namespace PRAVEL_AMSU_SICEEM_Module {

void pravel_iceem_amsu(double Observation_Angle, double Angle, double Frequency, double& ts, const double* tba,
                       const double* tbb, double& esh, double& esv);
void amsu_iats(double Frequency, const double* tba, double ts, double& em_h, double& em_v);
// Angle in radians.
void amsu_ibts(double Angle, double Frequency, const double* tbb, double ts, double& em_h, double& em_v);
// One emissivity at the frequency from the five at 23.8, 31.4, 50.3, 89 and 150 GHz.
double siem_interpolate(double Frequency, const double* e);

}  // namespace PRAVEL_AMSU_SICEEM_Module
