// Infrared optics of a water surface for one channel: the sea-surface emissivity at the
// angles of the record, the specular reflectivity 1 - emissivity, and, for channels
// with a solar term, the rough-sea sun-glint reflectance of the direct beam.
// IRWater_Variables keeps what the forward computed for the tangent-linear and adjoint
// forms of the same channel; it lives in the surface-optics work record.
//
// Only the first Stokes component is computed. The forward (and the tangent-linear)
// zero the whole reflectivity array before writing its diagonal, and the direct
// reflectivity of a channel without solar term, so nothing another surface type or
// channel left in the shared record is combined by the driver as water. The adjoint
// consumes the reflectivity and direct-reflectivity adjoints (leaves them zero) and
// the emissivity adjoints through the emissivity model. The wind speed is the only
// perturbed input.
//
// Glint: the sun is reflected by wind-tilted facets with an isotropic Gaussian slope
// distribution of mean square slope 0.003 + 0.00512 W (W in m/s), each facet a Fresnel
// reflector with the refractive index of water tabulated from 500 to 3500 cm^-1
// (held at the table ends outside). One value, for the sensor's own view, is stored at
// every angle of the record; a sun at or below the horizon gives none.
#pragma once

#include <complex>
#include <cstdint>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_IRSSEM.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_IR_Water_SfcOptics {

struct IRWater_Variables {
    double Slope_PDF = 0.0;    // facet-slope density at the glint geometry
    double BRDF_Factor = 0.0;  // glint reflectance divided by Slope_PDF
    double Tan2_Slope = 0.0;   // squared tangent of the tilt of the reflecting facet
    SRT_IRSSEM::EInterp ei;    // the emissivity model's interpolation record
};

// The refractive-index table of water: 151 wavenumbers from 500 to 3500 cm^-1, 20 apart.
inline constexpr std::int32_t N_REF_INDEX = 151;
inline constexpr double REF_INDEX_FIRST_WAVENUMBER = 500.0;
inline constexpr double REF_INDEX_STEP = 20.0;

std::int32_t compute_ir_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                        const SRT_Surface_Define::SRT_Surface& Surface,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                        std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, IRWater_Variables& Variables);

std::int32_t compute_ir_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                           const IRWater_Variables& Variables);

std::int32_t compute_ir_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_Surface_Define::SRT_Surface& Surface_AD, const IRWater_Variables& Variables);

// The pieces of the glint, angles in radians, wind speed in m/s, wavenumber in cm^-1.
// brdf_rough_sea sets Slope_PDF, BRDF_Factor and Tan2_Slope of Variables; its linear
// forms hold the angles and the Fresnel term fixed. The adjoints add into Wind_Speed_AD
// and zero the adjoint they consume.
void brdf_rough_sea(double Wavenumber, double Source_Zenith, double Relative_Azimuth, double Sensor_Zenith,
                    double Wind_Speed, double& brdf, IRWater_Variables& Variables);
void brdf_rough_sea_tl(double Wavenumber, double Source_Zenith, double Relative_Azimuth, double Sensor_Zenith,
                       double Wind_Speed, double Wind_Speed_TL, double& brdf_TL, const IRWater_Variables& Variables);
void brdf_rough_sea_ad(double Wavenumber, double Source_Zenith, double Relative_Azimuth, double Sensor_Zenith,
                       double Wind_Speed, double& brdf_AD, double& Wind_Speed_AD, const IRWater_Variables& Variables);
void slope_pdf(double Tan2, double Wind_Speed, IRWater_Variables& Variables);
void slope_pdf_tl(double Tan2, double Wind_Speed, const IRWater_Variables& Variables, double Wind_Speed_TL,
                  double& pdf_TL);
void slope_pdf_ad(double Tan2, double Wind_Speed, const IRWater_Variables& Variables, double& pdf_AD,
                  double& Wind_Speed_AD);
// Unpolarised Fresnel reflectance of water at the incidence angle Angle.
double fresnel_reflectance(double Wavenumber, double Angle);
// Complex refractive index of water, interpolated linearly in the table and rounded to
// single precision; the first entry below 500 cm^-1, the last from 3500 cm^-1 up (and
// for a wavenumber that is not a number).
std::complex<double> ref_index(double Wavenumber);

}  // namespace SRT_IR_Water_SfcOptics
