/*
 * Computes the microwave sea-surface emissivity below about 23 GHz, in the order of its index 0 (V
 * terms) and index 1 (H terms), together with its tangent-linear and adjoint. The forward call
 * interpolates a roughness exponent from a frequency-by-wind table and takes a Fresnel
 * reflectivity from the ocean permittivity. It then corrects that reflectivity for small-scale and
 * large-scale roughness and blends it with foam. Every intermediate value and branch flag goes
 * into LFMWSSEM_Variables. The _tl and _ad routines read only that record together with Frequency
 * and Wind_Speed. They must therefore receive the record of a forward call made with the same
 * inputs, and they follow the branches that call took.
 */
#include "srt/SRT_LowFrequency_MWSSEM.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "srt/Message_Handler.hpp"

namespace SRT_LowFrequency_MWSSEM {
namespace {

using Message_Handler::SUCCESS;
using SRT_Interpolation::LPoly;
using SRT_Interpolation::Window;

// The conversion factor pi/180, used to turn the view angle in degrees into radians.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kFrequencyFirst = 3.0, kFrequencyLast = 23.0, kFrequencyStep = 2.0;
constexpr double kWindFirst = 0.5, kWindLast = 20.0, kWindStep = 0.5;
// Permittivity model choice: the first model applies from 20 GHz up and the second below. The flag
// saved in the record keeps the TL and AD on the same model as the forward call.
constexpr double kEllisonFrequency = 20.0;     // GHz: double-Debye permittivity from here
constexpr double kSmallScaleFrequency = 15.0;  // GHz: roughness attenuation above this
constexpr double kFoamWind = 7.0;              // m/s: foam from here
constexpr double kFoamA = 7.751e-6, kFoamB = 3.231;
// This is the derivative factor of kFoamA * W^kFoamB, namely kFoamA * kFoamB * W^(kFoamB - 1). The
// TL and AD use it directly.
constexpr double kFoamSlope = 2.5043481e-5;    // kFoamA x kFoamB

constexpr std::array<double, N_FREQUENCY_SDD> kFrequencySdd = {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23};
constexpr std::array<double, N_WIND_SPEED_SDD> make_wind_axis()
{
    std::array<double, N_WIND_SPEED_SDD> a{};
    for (std::size_t j = 0; j < a.size(); ++j) a[j] = kWindStep * static_cast<double>(j + 1);
    return a;
}
constexpr std::array<double, N_WIND_SPEED_SDD> kWindSpeedSdd = make_wind_axis();

// Roughness exponent sd(frequency, wind): one row per wind speed (0.5 .. 20 m/s), one
// column per frequency (3 .. 23 GHz); frequency runs fastest.
constexpr std::array<double, N_FREQUENCY_SDD * N_WIND_SPEED_SDD> kSdd = {
    0.003457, 0.0096028, 0.018661, 0.026397, 0.02996, 0.031163, 0.03113, 0.030225, 0.028781, 0.027321, 0.02572,  // 0.5
    0.040478, 0.042657, 0.043063, 0.042265, 0.040754, 0.039474, 0.03789, 0.036005, 0.034181, 0.032422, 0.030415,  // 1.0
    0.045959, 0.044809, 0.044642, 0.043633, 0.042489, 0.041514, 0.040195, 0.038867, 0.037478, 0.036003, 0.035326,  // 1.5
    0.045945, 0.045855, 0.044704, 0.044627, 0.044112, 0.04327, 0.042801, 0.041951, 0.041044, 0.040817, 0.041171,  // 2.0
    0.046455, 0.045636, 0.045913, 0.045552, 0.045316, 0.045144, 0.045307, 0.045161, 0.045272, 0.045909, 0.046722,  // 2.5
    0.04662, 0.045952, 0.045859, 0.04602, 0.045948, 0.046469, 0.046514, 0.047047, 0.047274, 0.048506, 0.049051,  // 3.0
    0.046143, 0.046246, 0.046381, 0.046743, 0.047704, 0.048584, 0.049564, 0.051213, 0.052502, 0.052983, 0.053846,  // 3.5
    0.046692, 0.046031, 0.046687, 0.047713, 0.048612, 0.049918, 0.051796, 0.053723, 0.05468, 0.05544, 0.056001,  // 4.0
    0.046363, 0.046985, 0.047964, 0.049421, 0.053062, 0.055018, 0.055902, 0.057514, 0.058856, 0.059931, 0.060096,  // 4.5
    0.046588, 0.047102, 0.048724, 0.050841, 0.05464, 0.056552, 0.058288, 0.059786, 0.061027, 0.062006, 0.062049,  // 5.0
    0.046377, 0.047979, 0.050789, 0.054962, 0.058333, 0.060205, 0.061913, 0.063379, 0.064578, 0.065504, 0.066163,  // 5.5
    0.046649, 0.048763, 0.054884, 0.056655, 0.060105, 0.062009, 0.063743, 0.065227, 0.066433, 0.067358, 0.068009,  // 6.0
    0.047337, 0.050407, 0.057899, 0.059865, 0.063558, 0.065595, 0.067436, 0.069, 0.070262, 0.07122, 0.071885,  // 6.5
    0.047988, 0.054397, 0.06089, 0.063126, 0.065663, 0.069325, 0.070174, 0.071948, 0.073371, 0.074453, 0.075212,  // 7.0
    0.048891, 0.058705, 0.063081, 0.06581, 0.068701, 0.071373, 0.073701, 0.075645, 0.077204, 0.07839, 0.078362,  // 7.5
    0.050895, 0.063162, 0.065839, 0.071307, 0.074545, 0.07613, 0.078842, 0.079971, 0.081855, 0.08234, 0.083447,  // 8.0
    0.055476, 0.064634, 0.068113, 0.074147, 0.076142, 0.079603, 0.081289, 0.083843, 0.08482, 0.085477, 0.086752,  // 8.5
    0.058744, 0.069111, 0.073141, 0.07774, 0.080361, 0.082891, 0.086408, 0.088103, 0.089409, 0.090332, 0.090897,  // 9.0
    0.063745, 0.071144, 0.076434, 0.081856, 0.085024, 0.087979, 0.090532, 0.092623, 0.093109, 0.094372, 0.095224,  // 9.5
    0.067533, 0.07148, 0.077854, 0.083961, 0.087599, 0.09091, 0.09236, 0.094796, 0.096705, 0.097042, 0.098091,  // 10.0
    0.068364, 0.07426, 0.081647, 0.086336, 0.090788, 0.094713, 0.096605, 0.099434, 0.10046, 0.10112, 0.10247,  // 10.5
    0.073496, 0.07953, 0.084585, 0.090082, 0.095138, 0.097904, 0.1003, 0.10224, 0.10493, 0.10586, 0.10641,  // 11.0
    0.071097, 0.080287, 0.089572, 0.09324, 0.098978, 0.10223, 0.10353, 0.10591, 0.10775, 0.10907, 0.10996,  // 11.5
    0.073682, 0.084018, 0.091212, 0.098167, 0.10237, 0.10447, 0.10785, 0.11058, 0.11143, 0.11309, 0.11427,  // 12.0
    0.081821, 0.087202, 0.095201, 0.1004, 0.10537, 0.10802, 0.11186, 0.11355, 0.1161, 0.11682, 0.11831,  // 12.5
    0.082802, 0.089906, 0.098825, 0.10226, 0.10803, 0.11126, 0.11558, 0.11765, 0.1192, 0.12028, 0.12211,  // 13.0
    0.083173, 0.092191, 0.09914, 0.10614, 0.11039, 0.116, 0.11746, 0.12005, 0.12205, 0.12351, 0.12568,  // 13.5
    0.08307, 0.094113, 0.10209, 0.10979, 0.11452, 0.11874, 0.12229, 0.12367, 0.12601, 0.12777, 0.12905,  // 14.0
    0.089117, 0.099844, 0.10478, 0.11321, 0.11637, 0.12124, 0.12531, 0.1271, 0.12979, 0.13058, 0.13222,  // 14.5
    0.088106, 0.10116, 0.10723, 0.11394, 0.12009, 0.12539, 0.12814, 0.13034, 0.13341, 0.1345, 0.13522,  // 15.0
    0.093581, 0.10222, 0.1126, 0.11694, 0.12365, 0.12751, 0.13078, 0.13341, 0.13544, 0.13827, 0.13928,  // 15.5
    0.09355, 0.10471, 0.11322, 0.12153, 0.12671, 0.13131, 0.13518, 0.1383, 0.14076, 0.14131, 0.14285,  // 16.0
    0.098513, 0.10959, 0.11824, 0.12417, 0.12991, 0.13496, 0.13745, 0.14103, 0.14387, 0.14476, 0.14661,  // 16.5
    0.096196, 0.10996, 0.11992, 0.12666, 0.13299, 0.13653, 0.14132, 0.14362, 0.14686, 0.14809, 0.15027,  // 17.0
    0.10072, 0.11461, 0.12145, 0.12902, 0.13594, 0.13992, 0.14332, 0.14769, 0.14973, 0.15131, 0.15255,  // 17.5
    0.10672, 0.11612, 0.12438, 0.13286, 0.13818, 0.14496, 0.14877, 0.15026, 0.15288, 0.15498, 0.1567,  // 18.0
    0.10361, 0.11599, 0.12895, 0.13494, 0.14086, 0.1461, 0.1505, 0.1541, 0.15701, 0.15797, 0.16003,  // 18.5
    0.1091, 0.12163, 0.13154, 0.13845, 0.14505, 0.15082, 0.15383, 0.15798, 0.15984, 0.16274, 0.1639,  // 19.0
    0.11321, 0.12119, 0.13251, 0.1403, 0.14751, 0.15376, 0.15715, 0.15995, 0.16377, 0.16552, 0.16704,  // 19.5
    0.10699, 0.12254, 0.13395, 0.14181, 0.1491, 0.15334, 0.15885, 0.1617, 0.16403, 0.16596, 0.16895,  // 20.0
};

// Large-scale coefficients: vertical (3), horizontal (3), frequency scaling (2).
constexpr std::array<double, 8> kLsc = {0.0005209, 1.582e-05, -3.51e-07, 0.0005209, -1.55e-05, -1.356e-07,
                                        1.90896,   0.120448};

// The roughness table's 4 x 4 window at the stencil corner (i1, j1).
Window<const double> sdd_window(std::int32_t i1, std::int32_t j1)
{
    // In the frequency-fastest layout, node (i1, j1) sits at offset (j1 - 1) * 11 + (i1 - 1). For
    // example, i1 = 2 and j1 = 3 give offset 23. The strides are 1 along frequency and one full
    // row along wind.
    return Window<const double>{&kSdd[static_cast<std::size_t>((j1 - 1) * N_FREQUENCY_SDD + (i1 - 1))], 1,
                                N_FREQUENCY_SDD, 0};
}

// The four axis nodes of the interpolation stencil that starts at the one-based index i1. The
// index search must keep i1 + 3 within the axis.
std::span<const double, 4> nodes(const double* axis, std::int32_t i1)
{
    return std::span<const double, 4>(axis + (i1 - 1), 4);
}

// d sd / d W at the saved point (0 when the wind was held at a table end).
double sd_wind_slope(const LFMWSSEM_Variables& v)
{
    // Beyond the table ends the wind is clamped, so the roughness exponent does not vary with wind
    // there.
    if (v.Wind_Held) return 0.0;
    // The wind weights are perturbed by a unit wind step with fixed nodes. The frequency weights
    // and the table stay unperturbed, so the result is d sd / d W, which the TL then scales by
    // Wind_Speed_TL.
    const std::array<double, 4> zero{};
    LPoly f_TL, w_TL;
    SRT_Interpolation::clear_lpoly(f_TL);
    SRT_Interpolation::clear_lpoly(w_TL);
    SRT_Interpolation::lpoly_tl(nodes(kWindSpeedSdd.data(), v.j1), v.w_int, v.w_poly, zero, 1.0, w_TL);
    const std::array<double, 16> z_TL{};
    double sd_TL = 0.0;
    SRT_Interpolation::interp_2d_tl(sdd_window(v.i1, v.j1), v.f_poly, v.w_poly, Window<const double>{z_TL.data()},
                                    f_TL, w_TL, sd_TL);
    return sd_TL;
}

}  // namespace

void small_scale_correction(double sdd, double cos2, double Frequency, double& corrV, double& corrH, double& q)
{
    // Roughness attenuation applies only above 15 GHz. There q = exp(-sd * cos^2(angle)); at or
    // below 15 GHz, q = 1, so both factors leave the Fresnel reflectivities unchanged.
    q = Frequency > kSmallScaleFrequency ? std::exp(-sdd * cos2) : 1.0;
    corrV = q;
    corrH = q;
}

void small_scale_correction_tl(double sdd_TL, double cos2, double Frequency, double& corrV_TL, double& corrH_TL,
                               double q)
{
    // The derivative of exp(-sd * cos2) with respect to sd is -q * cos2. It is 0 at or below 15
    // GHz, where q does not depend on sd.
    const double d = Frequency > kSmallScaleFrequency ? -q * cos2 * sdd_TL : 0.0;
    corrV_TL = d;
    corrH_TL = d;
}

void small_scale_correction_ad(double& corrV_AD, double& corrH_AD, double cos2, double Frequency, double& sdd_AD,
                               double q)
{
    // Both factors equal q, so the adjoints of both add into the one sd adjoint. Each is cleared
    // afterwards because it has been consumed.
    if (Frequency > kSmallScaleFrequency) sdd_AD -= (corrV_AD + corrH_AD) * q * cos2;
    corrV_AD = 0.0;
    corrH_AD = 0.0;
}

void large_scale_correction(double Wind_Speed, double Angle, double Frequency, double& dRV, double& dRH, double& kV,
                            double& kH)
{
    // A frequency-scaling factor times a quadratic in the angle, in degrees. For example, f = 10
    // GHz gives s = 10 / (1.90896 + 1.20448) ≈ 3.212, and at angle 0 this gives kV ≈ 3.212 *
    // 0.0005209 ≈ 0.001673 per m/s.
    const double s = Frequency / (kLsc[6] + kLsc[7] * Frequency);
    const double t = Angle, t2 = Angle * Angle;
    kV = s * (kLsc[0] + kLsc[1] * t + kLsc[2] * t2);
    kH = s * (kLsc[3] + kLsc[4] * t + kLsc[5] * t2);
    // The correction is linear in the unclamped wind speed. kV and kH are saved as the exact wind
    // slopes for the TL and AD.
    dRV = Wind_Speed * kV;
    dRH = Wind_Speed * kH;
}

void large_scale_correction_tl(double Wind_Speed_TL, double& dRV_TL, double& dRH_TL, double kV, double kH)
{
    dRV_TL = Wind_Speed_TL * kV;
    dRH_TL = Wind_Speed_TL * kH;
}

void large_scale_correction_ad(double& dRV_AD, double& dRH_AD, double& Wind_Speed_AD, double kV, double kH)
{
    Wind_Speed_AD += kV * dRV_AD + kH * dRH_AD;
    dRV_AD = 0.0;
    dRH_AD = 0.0;
}

void foam_coverage(double Wind_Speed, double& Fc)
{
    // Foam exists only from 7 m/s up. For example, W = 10 gives Fc ≈ 7.751e-6 * 1702 ≈ 0.0132. The
    // TL and AD use the same >= test, so they follow the forward branch.
    Fc = Wind_Speed >= kFoamWind ? kFoamA * std::pow(Wind_Speed, kFoamB) : 0.0;
}

void foam_coverage_tl(double Wind_Speed, double Wind_Speed_TL, double& Fc_TL)
{
    Fc_TL = Wind_Speed >= kFoamWind ? kFoamSlope * std::pow(Wind_Speed, kFoamB - 1.0) * Wind_Speed_TL : 0.0;
}

void foam_coverage_ad(double Wind_Speed, double& Fc_AD, double& Wind_Speed_AD)
{
    if (Wind_Speed >= kFoamWind) Wind_Speed_AD += kFoamSlope * std::pow(Wind_Speed, kFoamB - 1.0) * Fc_AD;
    Fc_AD = 0.0;
}

void foam_reflectivity(double Angle, double& rV, double& rH)
{
    // With no angle dependence in rV, and rH equal to 1 - 0.93 = 0.07 at nadir, both polarisations
    // take a foam reflectivity of 0.07 at angle 0.
    const double t = Angle;
    rV = 0.07;
    rH = 1.0 - 0.93 * (1.0 - 0.001748 * t - 7.336e-5 * t * t + 1.044e-7 * t * t * t);
}

std::int32_t lowfrequency_mwssem(double Frequency, double Angle, double Temperature, double Salinity,
                                 double Wind_Speed, double* Emissivity, LFMWSSEM_Variables& v)
{
    // Roughness exponent at the look-up point held inside the table.
    v.f_int = std::clamp(Frequency, kFrequencyFirst, kFrequencyLast);
    // Wind outside 0.5..20 m/s is clamped for the table look-up only. Foam and the large-scale
    // term below use the actual Wind_Speed.
    v.Wind_Held = Wind_Speed < kWindFirst || Wind_Speed > kWindLast;
    v.w_int = std::clamp(Wind_Speed, kWindFirst, kWindLast);
    // Both inputs have already been clamped into their axes, so the out-of-range flag returned by
    // the search is not needed.
    bool outside = false;
    SRT_Interpolation::find_regular_index(kFrequencySdd, kFrequencyStep, v.f_int, v.i1, v.i2, outside);
    SRT_Interpolation::find_regular_index(kWindSpeedSdd, kWindStep, v.w_int, v.j1, v.j2, outside);
    SRT_Interpolation::lpoly(nodes(kFrequencySdd.data(), v.i1), v.f_int, v.f_poly);
    SRT_Interpolation::lpoly(nodes(kWindSpeedSdd.data(), v.j1), v.w_int, v.w_poly);
    SRT_Interpolation::interp_2d(sdd_window(v.i1, v.j1), v.f_poly, v.w_poly, v.sd);

    v.cos_z = std::cos(Angle * kDegToRad);
    v.cos2_z = v.cos_z * v.cos_z;

    // The Fresnel reflectivities depend on temperature and salinity only through this
    // permittivity. The model-specific intermediates go to ev or gv for the permittivity TL and
    // AD.
    v.Ellison = Frequency >= kEllisonFrequency;
    if (v.Ellison)
        Ocean_Permittivity::ellison_ocean_permittivity(Temperature, Salinity, Frequency, v.Permittivity, v.ev);
    else
        Ocean_Permittivity::guillou_ocean_permittivity(Temperature, Salinity, Frequency, v.Permittivity, v.gv);
    Fresnel::fresnel_reflectivity(v.Permittivity, v.cos_z, v.Rv, v.Rh, v.fv);

    foam_reflectivity(Angle, v.rV, v.rH);
    foam_coverage(Wind_Speed, v.Fc);
    double corrV = 1.0, corrH = 1.0, dRV = 0.0, dRH = 0.0;
    small_scale_correction(v.sd, v.cos2_z, Frequency, corrV, corrH, v.q);
    large_scale_correction(Wind_Speed, Angle, Frequency, dRV, dRH, v.kV, v.kH);
    v.RV = corrV * v.Rv + dRV;
    v.RH = corrH * v.Rh + dRH;
    // Emissivity = 1 - (1 - Fc) * R - Fc * r: the foam-free fraction reflects with the corrected
    // sea reflectivity and the foam fraction with the foam reflectivity.
    Emissivity[0] = 1.0 - (1.0 - v.Fc) * v.RV - v.Fc * v.rV;
    Emissivity[1] = 1.0 - (1.0 - v.Fc) * v.RH - v.Fc * v.rH;
    return SUCCESS;
}

std::int32_t lowfrequency_mwssem_tl(double Frequency, double /*Angle*/, double /*Temperature*/, double /*Salinity*/,
                                    double Wind_Speed, double Temperature_TL, double Salinity_TL,
                                    double Wind_Speed_TL, double* Emissivity_TL, const LFMWSSEM_Variables& v)
{
    // The roughness exponent varies only with wind, because frequency is not a perturbed input
    // here.
    const double sd_TL = sd_wind_slope(v) * Wind_Speed_TL;
    std::complex<double> eps_TL;
    if (v.Ellison)
        Ocean_Permittivity::ellison_ocean_permittivity_tl(Temperature_TL, Salinity_TL, Frequency, eps_TL, v.ev);
    else
        Ocean_Permittivity::guillou_ocean_permittivity_tl(Temperature_TL, Salinity_TL, Frequency, eps_TL, v.gv);
    double Rv_TL = 0.0, Rh_TL = 0.0;
    Fresnel::fresnel_reflectivity_tl(eps_TL, v.cos_z, Rv_TL, Rh_TL, v.fv);
    double Fc_TL = 0.0, qV_TL = 0.0, qH_TL = 0.0, dRV_TL = 0.0, dRH_TL = 0.0;
    foam_coverage_tl(Wind_Speed, Wind_Speed_TL, Fc_TL);
    small_scale_correction_tl(sd_TL, v.cos2_z, Frequency, qV_TL, qH_TL, v.q);
    large_scale_correction_tl(Wind_Speed_TL, dRV_TL, dRH_TL, v.kV, v.kH);
    // Product rule on RV = q * Rv + dRV. qV_TL and qH_TL are both the derivative of the shared
    // factor q.
    const double RV_TL = qV_TL * v.Rv + v.q * Rv_TL + dRV_TL;
    const double RH_TL = qH_TL * v.Rh + v.q * Rh_TL + dRH_TL;
    // The derivative of 1 - (1 - Fc) * R - Fc * r, with r fixed because the angle is not
    // perturbed.
    Emissivity_TL[0] = (v.Fc - 1.0) * RV_TL + (v.RV - v.rV) * Fc_TL;
    Emissivity_TL[1] = (v.Fc - 1.0) * RH_TL + (v.RH - v.rH) * Fc_TL;
    return SUCCESS;
}

std::int32_t lowfrequency_mwssem_ad(double Frequency, double /*Angle*/, double /*Temperature*/, double /*Salinity*/,
                                    double Wind_Speed, double* Emissivity_AD, double& Temperature_AD,
                                    double& Salinity_AD, double& Wind_Speed_AD, const LFMWSSEM_Variables& v)
{
    // The forward emissivity step in reverse order. Both emissivity adjoints feed one
    // foam-coverage adjoint and are then zeroed as consumed. Wind_Speed_AD and the other outputs
    // are accumulated into, not overwritten.
    double Fc_AD = (v.RV - v.rV) * Emissivity_AD[0] + (v.RH - v.rH) * Emissivity_AD[1];
    const double RV_AD = (v.Fc - 1.0) * Emissivity_AD[0];
    const double RH_AD = (v.Fc - 1.0) * Emissivity_AD[1];
    Emissivity_AD[0] = 0.0;
    Emissivity_AD[1] = 0.0;

    // RV_AD reaches three terms: the large-scale term directly, q through Rv, and the Fresnel
    // reflectivity through q.
    double dRV_AD = RV_AD, dRH_AD = RH_AD;
    large_scale_correction_ad(dRV_AD, dRH_AD, Wind_Speed_AD, v.kV, v.kH);
    double qV_AD = RV_AD * v.Rv, qH_AD = RH_AD * v.Rh;
    double Rv_AD = RV_AD * v.q, Rh_AD = RH_AD * v.q;
    double sd_AD = 0.0;
    // sd_AD stays 0 at or below 15 GHz, which skips the table adjoint below.
    small_scale_correction_ad(qV_AD, qH_AD, v.cos2_z, Frequency, sd_AD, v.q);
    foam_coverage_ad(Wind_Speed, Fc_AD, Wind_Speed_AD);

    std::complex<double> eps_AD = 0.0;
    Fresnel::fresnel_reflectivity_ad(Rv_AD, Rh_AD, v.cos_z, eps_AD, v.fv);
    if (v.Ellison)
        Ocean_Permittivity::ellison_ocean_permittivity_ad(eps_AD, Frequency, Temperature_AD, Salinity_AD, v.ev);
    else
        Ocean_Permittivity::guillou_ocean_permittivity_ad(eps_AD, Frequency, Temperature_AD, Salinity_AD, v.gv);

    // The table term: through the wind weights to the held wind, which reaches the
    // actual wind only when it lay inside the table.
    if (!v.Wind_Held && sd_AD != 0.0) {
        LPoly f_AD, w_AD;
        SRT_Interpolation::clear_lpoly(f_AD);
        SRT_Interpolation::clear_lpoly(w_AD);
        std::array<double, 16> z_AD{};
        // Only the wind-weight adjoint is used. The table, frequency-weight and node adjoints are
        // computed into scratch storage and then discarded.
        SRT_Interpolation::interp_2d_ad(sdd_window(v.i1, v.j1), v.f_poly, v.w_poly, sd_AD,
                                        Window<double>{z_AD.data()}, f_AD, w_AD);
        std::array<double, 4> x_AD{};
        double w_int_AD = 0.0;
        SRT_Interpolation::lpoly_ad(nodes(kWindSpeedSdd.data(), v.j1), v.w_int, v.w_poly, w_AD, x_AD, w_int_AD);
        Wind_Speed_AD += w_int_AD;
    }
    return SUCCESS;
}

}  // namespace SRT_LowFrequency_MWSSEM
