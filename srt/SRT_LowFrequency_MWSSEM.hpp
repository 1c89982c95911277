// Microwave emissivity of the sea surface below 20 GHz at one frequency and zenith angle,
// vertical and horizontal, from water temperature, salinity and wind speed, with its
// tangent-linear and adjoint forms.
//
// The model: sea-water permittivity (single-Debye below 20 GHz, double-Debye from
// 20 GHz), Fresnel reflectivities Rv, Rh of the flat surface, a small-scale roughness
// attenuation q = exp(-sd cos^2) above 15 GHz with the exponent sd read from a
// frequency-by-wind table (3..23 GHz, 0.5..20 m/s, the look-up point held inside), an
// additive large-scale term W kV (W kH), and foam, a reflector of reflectivity rV, rH
// covering Fc = 7.751e-6 W^3.231 of the surface from 7 m/s up:
//   e = 1 - (1 - Fc) (q R + W k) - Fc r.
// Units: GHz, degrees, kelvin, parts per thousand, m/s.
//
// The tangent-linear and adjoint are the linearisation at the point the forward saved
// in its LFMWSSEM_Variables. Where the forward held the wind speed at an end of the
// roughness table (below 0.5 or above 20 m/s), the table term passes no wind
// derivative; the foam and large-scale terms always use the actual wind. Frequency and
// angle are never perturbed. Every operation returns SUCCESS; nothing is reported and
// nothing is allocated.
#pragma once

#include <complex>
#include <cstdint>

#include "srt/Fresnel.hpp"
#include "srt/Ocean_Permittivity.hpp"
#include "srt/SRT_Interpolation.hpp"

namespace SRT_LowFrequency_MWSSEM {

struct LFMWSSEM_Variables {
    Fresnel::Fresnel_Variables fv;
    Ocean_Permittivity::Ellison_Variables ev;
    Ocean_Permittivity::Guillou_Variables gv;
    SRT_Interpolation::LPoly f_poly, w_poly;  // roughness-table weights of frequency and wind
    std::int32_t i1 = 0, i2 = 0, j1 = 0, j2 = 0;  // table stencil (frequency, wind)
    double f_int = 0.0, w_int = 0.0;  // the look-up point, held inside the table
    bool Wind_Held = false;           // the wind lay outside the table's wind axis
    bool Ellison = false;             // which permittivity model ran
    double sd = 0.0;                  // roughness exponent
    double cos_z = 0.0, cos2_z = 0.0;
    std::complex<double> Permittivity;
    double Rv = 0.0, Rh = 0.0;  // flat-surface reflectivities
    double rV = 0.0, rH = 0.0;  // foam reflectivities
    double Fc = 0.0;            // foam coverage
    double q = 1.0;             // small-scale factor
    double kV = 0.0, kH = 0.0;  // large-scale coefficients
    double RV = 0.0, RH = 0.0;  // corrected reflectivities
};

// The roughness-exponent table axes.
inline constexpr std::int32_t N_FREQUENCY_SDD = 11;  // 3, 5, ..., 23 GHz
inline constexpr std::int32_t N_WIND_SPEED_SDD = 40; // 0.5, 1.0, ..., 20 m/s

// Emissivity(1) vertical, Emissivity(2) horizontal (a pointer to at least 2 values).
std::int32_t lowfrequency_mwssem(double Frequency, double Angle, double Temperature, double Salinity,
                                 double Wind_Speed, double* Emissivity, LFMWSSEM_Variables& Variables);
// Angle, Temperature and Salinity are not read (the saved values stand for them).
std::int32_t lowfrequency_mwssem_tl(double Frequency, double Angle, double Temperature, double Salinity,
                                    double Wind_Speed, double Temperature_TL, double Salinity_TL,
                                    double Wind_Speed_TL, double* Emissivity_TL, const LFMWSSEM_Variables& Variables);
// Reads Emissivity_AD(1:2), adds into the three input adjoints, sets Emissivity_AD(1:2)
// to 0.
std::int32_t lowfrequency_mwssem_ad(double Frequency, double Angle, double Temperature, double Salinity,
                                    double Wind_Speed, double* Emissivity_AD, double& Temperature_AD,
                                    double& Salinity_AD, double& Wind_Speed_AD, const LFMWSSEM_Variables& Variables);

// The pieces of the model. The adjoints set the adjoints they consume to 0.
void small_scale_correction(double sdd, double cos2, double Frequency, double& corrV, double& corrH, double& q);
void small_scale_correction_tl(double sdd_TL, double cos2, double Frequency, double& corrV_TL, double& corrH_TL,
                               double q);
void small_scale_correction_ad(double& corrV_AD, double& corrH_AD, double cos2, double Frequency, double& sdd_AD,
                               double q);
void large_scale_correction(double Wind_Speed, double Angle, double Frequency, double& dRV, double& dRH, double& kV,
                            double& kH);
void large_scale_correction_tl(double Wind_Speed_TL, double& dRV_TL, double& dRH_TL, double kV, double kH);
void large_scale_correction_ad(double& dRV_AD, double& dRH_AD, double& Wind_Speed_AD, double kV, double kH);
void foam_coverage(double Wind_Speed, double& Fc);
void foam_coverage_tl(double Wind_Speed, double Wind_Speed_TL, double& Fc_TL);
void foam_coverage_ad(double Wind_Speed, double& Fc_AD, double& Wind_Speed_AD);
void foam_reflectivity(double Angle, double& rV, double& rH);

}  // namespace SRT_LowFrequency_MWSSEM
