/*
 * Infrared optics of a water surface for one channel, with tangent-linear and adjoint forms. The
 * forward takes the emissivity at the record's angles from the sea-surface emissivity model and
 * sets the reflectivity diagonal to 1 - emissivity. For a solar channel with the sun up, it fills
 * the direct reflectivity with a glint value built from a Fresnel reflectance and a wind-dependent
 * slope density. IRWater_Variables carries the model's interpolation record and the glint
 * intermediates from the forward, so the linear forms must get that record from a forward run at
 * the same surface, geometry and channel. The adjoint undoes the forward steps in reverse order.
 */
#include "srt/SRT_IR_Water_SfcOptics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_IR_Water_SfcOptics {
namespace {

using Message_Handler::SUCCESS;

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
// Mean square slope of the facets: kSlope0 + kSlopeWind W.
constexpr double kSlope0 = 0.003;
// Example: at W = 10 m/s the mean square slope is 0.003 + 0.0512 = 0.0542.
constexpr double kSlopeWind = 0.00512;
// Cosines are held above this so a grazing sun or view stays finite.
constexpr double kMinCosine = 1.0e-15;

// Real and imaginary parts of the refractive index of water at 500, 520, ... 3500 cm^-1.
constexpr std::array<float, N_REF_INDEX> kNr = {
    1.53f,   1.505f,  1.4752f, 1.4427f, 1.4111f, 1.3787f, 1.3468f, 1.3167f, 1.2887f, 1.262f,   // 500
    1.2348f, 1.2077f, 1.1823f, 1.1596f, 1.1417f, 1.1268f, 1.1152f, 1.1143f, 1.1229f, 1.1327f,  // 700
    1.152f,  1.163f,  1.177f,  1.192f,  1.205f,  1.217f,  1.228f,  1.2371f, 1.245f,  1.2523f,  // 900
    1.258f,  1.2636f, 1.268f,  1.274f,  1.278f,  1.282f,  1.285f,  1.288f,  1.291f,  1.294f,   // 1100
    1.297f,  1.3f,    1.302f,  1.304f,  1.307f,  1.308f,  1.31f,   1.312f,  1.315f,  1.317f,   // 1300
    1.32f,   1.323f,  1.328f,  1.335f,  1.349f,  1.353f,  1.343f,  1.308f,  1.263f,  1.246f,   // 1500
    1.241f,  1.254f,  1.267f,  1.276f,  1.281f,  1.29f,   1.295f,  1.3f,    1.304f,  1.307f,   // 1700
    1.31f,   1.313f,  1.316f,  1.318f,  1.32f,   1.321f,  1.322f,  1.324f,  1.324f,  1.325f,   // 1900
    1.326f,  1.325f,  1.325f,  1.325f,  1.325f,  1.325f,  1.326f,  1.327f,  1.328f,  1.328f,   // 2100
    1.329f,  1.33f,   1.331f,  1.333f,  1.335f,  1.336f,  1.338f,  1.34f,   1.341f,  1.343f,   // 2300
    1.345f,  1.348f,  1.35f,   1.352f,  1.355f,  1.358f,  1.36f,   1.361f,  1.364f,  1.366f,   // 2500
    1.368f,  1.371f,  1.374f,  1.377f,  1.381f,  1.385f,  1.389f,  1.394f,  1.398f,  1.402f,   // 2700
    1.407f,  1.412f,  1.418f,  1.424f,  1.431f,  1.437f,  1.444f,  1.451f,  1.459f,  1.466f,   // 2900
    1.472f,  1.478f,  1.484f,  1.483f,  1.482f,  1.475f,  1.469f,  1.458f,  1.439f,  1.423f,   // 3100
    1.413f,  1.396f,  1.381f,  1.356f,  1.329f,  1.297f,  1.26f,   1.217f,  1.186f,  1.159f,   // 3300
    1.141f};                                                                                   // 3500
constexpr std::array<float, N_REF_INDEX> kNi = {
    0.3874f, 0.4031f, 0.4149f, 0.4213f, 0.4243f, 0.4227f, 0.418f,  0.4105f, 0.3997f, 0.3877f,  // 500
    0.3731f, 0.3556f, 0.3341f, 0.3079f, 0.2803f, 0.2489f, 0.2144f, 0.1776f, 0.1505f, 0.1243f,  // 700
    0.097f,  0.0822f, 0.0693f, 0.0593f, 0.0517f, 0.0469f, 0.0432f, 0.0404f, 0.0384f, 0.0369f,  // 900
    0.0357f, 0.0353f, 0.0352f, 0.0348f, 0.0343f, 0.034f,  0.0338f, 0.0334f, 0.0329f, 0.033f,   // 1100
    0.0329f, 0.0326f, 0.0323f, 0.032f,  0.0318f, 0.0317f, 0.0316f, 0.0317f, 0.0323f, 0.0329f,  // 1300
    0.0337f, 0.0352f, 0.0394f, 0.0454f, 0.0538f, 0.0711f, 0.104f,  0.1239f, 0.1144f, 0.0844f,  // 1500
    0.0539f, 0.0364f, 0.0264f, 0.0177f, 0.0145f, 0.0127f, 0.0117f, 0.0108f, 0.0104f, 0.0103f,  // 1700
    0.0104f, 0.0105f, 0.0108f, 0.0114f, 0.0122f, 0.0129f, 0.0135f, 0.0143f, 0.015f,  0.0155f,  // 1900
    0.0156f, 0.0155f, 0.0152f, 0.0148f, 0.014f,  0.0132f, 0.0123f, 0.0115f, 0.0106f, 0.0098f,  // 2100
    0.0091f, 0.0085f, 0.0079f, 0.0073f, 0.0068f, 0.0064f, 0.006f,  0.0056f, 0.0052f, 0.0049f,  // 2300
    0.0046f, 0.0043f, 0.0041f, 0.0039f, 0.0038f, 0.0037f, 0.0036f, 0.0036f, 0.0037f, 0.0038f,  // 2500
    0.004f,  0.0042f, 0.0046f, 0.005f,  0.0055f, 0.0061f, 0.007f,  0.008f,  0.0092f, 0.0106f,  // 2700
    0.0124f, 0.0146f, 0.0174f, 0.0197f, 0.0259f, 0.035f,  0.0429f, 0.0476f, 0.0541f, 0.0655f,  // 2900
    0.0793f, 0.0921f, 0.1058f, 0.1232f, 0.145f,  0.1656f, 0.1833f, 0.199f,  0.2161f, 0.2267f,  // 3100
    0.2369f, 0.2487f, 0.2606f, 0.274f,  0.2819f, 0.2854f, 0.2826f, 0.2765f, 0.2637f, 0.2451f,  // 3300
    0.223f};                                                                                   // 3500

// x rounded to single precision. Through a volatile: GCC 12 at -O2 drops the rounding
// when its vectoriser pairs two neighbouring double-float-double round trips (the real
// and imaginary parts below).
double to_single(double x)
{
    volatile float f = static_cast<float>(x);
    return f;
}

double mean_square_slope(double Wind_Speed) { return kSlope0 + kSlopeWind * Wind_Speed; }

// d Slope_PDF / d Wind_Speed at the forward point.
double slope_pdf_wind_derivative(double Tan2, double Wind_Speed, const IRWater_Variables& Variables)
{
    // Differentiating exp(-T/s)/(pi s) in s gives Slope_PDF (T/s - 1)/s, and ds/dW is kSlopeWind.
    // Variables.Slope_PDF must already hold the forward value at this Tan2 and wind, so slope_pdf
    // has to run first.
    const double sigma2 = mean_square_slope(Wind_Speed);
    return kSlopeWind * (Tan2 / sigma2 - 1.0) * Variables.Slope_PDF / sigma2;
}

bool solar_channel(const SpcCoeff_Define::SpcCoeff& sc, std::int32_t ChannelIndex)
{
    return SpcCoeff_Define::isflagset_spccoeff(sc.Channel_Flag(ChannelIndex), SpcCoeff_Define::SOLAR_FLAG);
}

// The first Stokes component of angles 1..n of a (angle, Stokes) array.
std::span<double> column1(hesk::Array<double, 2>& a, std::int32_t n)
{
    // The span covers n consecutive doubles from element (1,1). It is right only when the angle
    // index is the contiguous one for a fixed Stokes index. Writes through it change the array
    // itself.
    return {&a(1, 1), static_cast<std::size_t>(n)};
}

void zero_all(hesk::Array<double, 4>& a) { std::fill(a.data(), a.data() + a.size(), 0.0); }

double relative_azimuth(const SRT_GeometryInfo_Define::SRT_GeometryInfo& g)
{
    // Only the cosine of this difference is used, so its sign and any whole turn do not matter.
    return g.Sensor_Azimuth_Radian - g.Source_Azimuth_Radian;
}

}  // namespace

std::complex<double> ref_index(double Wavenumber)
{
    // A wavenumber below 500 cm^-1 takes the first table entry unchanged, without interpolation.
    if (Wavenumber < REF_INDEX_FIRST_WAVENUMBER) return {kNr.front(), kNi.front()};
    // From the last node up (and for a value that is not a number) the last entry: the
    // node above the last one does not exist.
    const double q = (Wavenumber - REF_INDEX_FIRST_WAVENUMBER) * 0.05;
    if (!(q < static_cast<double>(N_REF_INDEX - 1))) return {kNr.back(), kNi.back()};
    // A q below 150 floors to at most 149, so the min only keeps k + 1 inside the table; k is the
    // node at or below the wavenumber.
    const auto k = std::min(static_cast<std::size_t>(q), static_cast<std::size_t>(N_REF_INDEX - 2));
    const double f1 = REF_INDEX_FIRST_WAVENUMBER + REF_INDEX_STEP * static_cast<double>(k);
    const double f2 = f1 + REF_INDEX_STEP;
    // Example: 910 cm^-1 gives q = 20.5, k = 20, f1 = 900, f2 = 920 and w = 0.5, so both parts are
    // the mean of entries 20 and 21.
    const double w = (Wavenumber - f1) / (f2 - f1);
    const double nr = kNr[k] + w * (static_cast<double>(kNr[k + 1]) - kNr[k]);
    const double ni = kNi[k] + w * (static_cast<double>(kNi[k + 1]) - kNi[k]);
    return {to_single(nr), to_single(ni)};
}

double fresnel_reflectance(double Wavenumber, double Angle)
{
    const std::complex<double> m = ref_index(Wavenumber);
    // The angle's sine and cosine are rounded to single precision, like the refractive index,
    // before the complex arithmetic.
    const double s = static_cast<float>(std::sin(Angle));
    const double c = static_cast<float>(std::cos(Angle));
    // Snell's law with a complex index gives the complex sine of the refraction angle; the
    // principal square root then gives its cosine.
    const std::complex<double> sin_t = s / m;
    const std::complex<double> cos_t = std::sqrt(1.0 - sin_t * sin_t);
    const std::complex<double> r_p = (m * c - cos_t) / (m * c + cos_t);
    const std::complex<double> r_s = (c - m * cos_t) / (c + m * cos_t);
    // The mean of the squared moduli of the two amplitude coefficients. At normal incidence both
    // have the modulus of (m - 1)/(m + 1), so R = |(m - 1)/(m + 1)|^2.
    return (std::norm(r_s) + std::norm(r_p)) / 2.0;
}

void slope_pdf(double Tan2, double Wind_Speed, IRWater_Variables& Variables)
{
    const double sigma2 = mean_square_slope(Wind_Speed);
    // Isotropic Gaussian density of facet slopes at the squared tangent Tan2. With no wind, sigma2
    // = 0.003 and a level facet (Tan2 = 0) gives 1/(pi 0.003), about 106.
    Variables.Slope_PDF = std::exp(-Tan2 / sigma2) / (kPi * sigma2);
}

void slope_pdf_tl(double Tan2, double Wind_Speed, const IRWater_Variables& Variables, double Wind_Speed_TL,
                  double& pdf_TL)
{
    pdf_TL = slope_pdf_wind_derivative(Tan2, Wind_Speed, Variables) * Wind_Speed_TL;
}

void slope_pdf_ad(double Tan2, double Wind_Speed, const IRWater_Variables& Variables, double& pdf_AD,
                  double& Wind_Speed_AD)
{
    Wind_Speed_AD += slope_pdf_wind_derivative(Tan2, Wind_Speed, Variables) * pdf_AD;
    pdf_AD = 0.0;
}

void brdf_rough_sea(double Wavenumber, double Source_Zenith, double Relative_Azimuth, double Sensor_Zenith,
                    double Wind_Speed, double& brdf, IRWater_Variables& Variables)
{
    const double sin_s = std::sin(Source_Zenith);
    // Only the cosines are clamped; the sines are used as they are. The clamp keeps cos_s, cos_v
    // and sum_cos positive for the divisions below.
    const double cos_s = std::max(std::cos(Source_Zenith), kMinCosine);
    const double sin_v = std::sin(Sensor_Zenith);
    const double cos_v = std::max(std::cos(Sensor_Zenith), kMinCosine);
    // p + cos_s cos_v is the cosine of the angle between the directions to the sun and to the
    // sensor.
    const double p = std::cos(Relative_Azimuth) * sin_s * sin_v;
    // Incidence on the reflecting facet: half the scattering angle.
    const double cos_omega = std::min(1.0, std::sqrt((p + cos_s * cos_v + 1.0) / 2.0));
    // Rounding can leave the square root a hair above 1; the min keeps acos defined.
    const double omega = std::acos(cos_omega);
    const double R = fresnel_reflectance(Wavenumber, omega);
    const double sum_cos = cos_s + cos_v;
    // Squared tangent of the tilt of the facet whose normal bisects the sun and sensor directions:
    // the squared horizontal part of their sum over the squared vertical part.
    Variables.Tan2_Slope = (sin_s * sin_s + sin_v * sin_v + 2.0 * p) / (sum_cos * sum_cos);
    slope_pdf(Variables.Tan2_Slope, Wind_Speed, Variables);
    const double t = 1.0 + Variables.Tan2_Slope;
    // Example: sun and sensor both at nadir give p = 0, omega = 0, Tan2_Slope = 0 and so
    // BRDF_Factor = R pi / 4. All three Variables fields set here are read by the linear forms.
    Variables.BRDF_Factor = t * t * R * kPi / (4.0 * cos_v * cos_s);
    brdf = Variables.BRDF_Factor * Variables.Slope_PDF;
}

void brdf_rough_sea_tl(double, double, double, double, double Wind_Speed, double Wind_Speed_TL, double& brdf_TL,
                       const IRWater_Variables& Variables)
{
    double pdf_TL = 0.0;
    slope_pdf_tl(Variables.Tan2_Slope, Wind_Speed, Variables, Wind_Speed_TL, pdf_TL);
    // Only the slope density depends on the wind. BRDF_Factor, fixed by the angles and wavenumber,
    // comes from the forward record, which is why those arguments go unused.
    brdf_TL = Variables.BRDF_Factor * pdf_TL;
}

void brdf_rough_sea_ad(double, double, double, double, double Wind_Speed, double& brdf_AD, double& Wind_Speed_AD,
                       const IRWater_Variables& Variables)
{
    // Reverse of brdf_rough_sea_tl: brdf_AD is scaled by the same factor, zeroed and passed on as
    // the density adjoint.
    double pdf_AD = Variables.BRDF_Factor * brdf_AD;
    brdf_AD = 0.0;
    slope_pdf_ad(Variables.Tan2_Slope, Wind_Speed, Variables, pdf_AD, Wind_Speed_AD);
}

std::int32_t compute_ir_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                        const SRT_Surface_Define::SRT_Surface& Surface,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                        std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, IRWater_Variables& Variables)
{
    const auto& sc = Coeffs.sc(SensorIndex);
    const double nu = sc.Wavenumber(ChannelIndex);
    const std::int32_t n = SfcOptics.n_Angles;
    // The emissivity model writes straight into column 1 of SfcOptics.Emissivity through this
    // span.
    const std::span<double> emissivity = column1(SfcOptics.Emissivity, n);
    // Angles come from SfcOptics.Angle(1..n). Variables.ei keeps the model's interpolation state
    // for the linear forms.
    const std::int32_t status = SRT_IRSSEM::srt_compute_irssem(
        Coeffs, Surface.Wind_Speed, nu, std::span<const double>(&SfcOptics.Angle(1), static_cast<std::size_t>(n)),
        emissivity, Variables.ei);
    if (status != SUCCESS) {
        Message_Handler::display_message("Compute_IR_Water_SfcOptics", "Error computing IR sea surface emissivity",
                                         status);
        // On failure the direct and diagonal reflectivities keep whatever the record held before
        // the call.
        return status;
    }

    const std::span<double> direct = column1(SfcOptics.Direct_Reflectivity, n);
    double brdf = 0.0;
    // The glint runs only for a solar channel with the sun strictly above the horizon (zenith
    // below pi/2). Otherwise brdf stays 0 and the glint fields of Variables keep their earlier
    // values.
    if (solar_channel(sc, ChannelIndex) && GeometryInfo.Source_Zenith_Radian < kHalfPi)
        brdf_rough_sea(nu, GeometryInfo.Source_Zenith_Radian, relative_azimuth(GeometryInfo),
                       GeometryInfo.Sensor_Zenith_Radian, Surface.Wind_Speed, brdf, Variables);
    // The sensor's own glint at every angle; zero with the sun down or without a solar term.
    std::fill(direct.begin(), direct.end(), brdf);

    // Every reflectivity entry is cleared first, so off-diagonal angle pairs and other Stokes
    // components end as 0. Example: an emissivity of 0.98 gives a diagonal of 0.02.
    zero_all(SfcOptics.Reflectivity);
    for (std::int32_t i = 1; i <= n; ++i) SfcOptics.Reflectivity(i, 1, i, 1) = 1.0 - SfcOptics.Emissivity(i, 1);
    return SUCCESS;
}

std::int32_t compute_ir_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                           const IRWater_Variables& Variables)
{
    const auto& sc = Coeffs.sc(SensorIndex);
    const std::int32_t n = SfcOptics.n_Angles;
    // The emissivity perturbation comes from the wind perturbation alone, through the
    // interpolation record the forward left in Variables.ei; n is taken from the forward record.
    const std::int32_t status =
        SRT_IRSSEM::srt_compute_irssem_tl(Coeffs, Surface_TL.Wind_Speed, column1(SfcOptics_TL.Emissivity, n),
                                          Variables.ei);
    if (status != SUCCESS) {
        Message_Handler::display_message("Compute_IR_Water_SfcOptics_TL",
                                         "Error computing Tangent_linear IR sea surface emissivity", status);
        return status;
    }

    const std::span<double> direct_TL = column1(SfcOptics_TL.Direct_Reflectivity, n);
    double brdf_TL = 0.0;
    // Same condition as the forward, so brdf_rough_sea_tl reads only glint fields the forward
    // actually set.
    if (solar_channel(sc, ChannelIndex) && GeometryInfo.Source_Zenith_Radian < kHalfPi)
        brdf_rough_sea_tl(sc.Wavenumber(ChannelIndex), GeometryInfo.Source_Zenith_Radian,
                          relative_azimuth(GeometryInfo), GeometryInfo.Sensor_Zenith_Radian, Surface.Wind_Speed,
                          Surface_TL.Wind_Speed, brdf_TL, Variables);
    std::fill(direct_TL.begin(), direct_TL.end(), brdf_TL);

    zero_all(SfcOptics_TL.Reflectivity);
    // Linear form of 1 - emissivity: the diagonal perturbation is minus the emissivity
    // perturbation.
    for (std::int32_t i = 1; i <= n; ++i) SfcOptics_TL.Reflectivity(i, 1, i, 1) = -SfcOptics_TL.Emissivity(i, 1);
    return SUCCESS;
}

std::int32_t compute_ir_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_Surface_Define::SRT_Surface& Surface_AD,
                                           const IRWater_Variables& Variables)
{
    const auto& sc = Coeffs.sc(SensorIndex);
    const std::int32_t n = SfcOptics.n_Angles;
    // The diagonal step is undone first because it ran last in the forward. Each diagonal adjoint
    // is subtracted from the emissivity adjoint of the same angle; the entries are independent, so
    // loop direction does not matter.
    for (std::int32_t i = n; i >= 1; --i) SfcOptics_AD.Emissivity(i, 1) -= SfcOptics_AD.Reflectivity(i, 1, i, 1);
    // The forward wrote zeros everywhere else: those adjoints are consumed too.
    zero_all(SfcOptics_AD.Reflectivity);

    const std::span<double> direct_AD = column1(SfcOptics_AD.Direct_Reflectivity, n);
    if (solar_channel(sc, ChannelIndex) && GeometryInfo.Source_Zenith_Radian < kHalfPi) {
        double brdf_AD = 0.0;
        // The forward copied one brdf into all n direct entries, so its adjoint is their sum.
        // Example: three angles with adjoints of 0.1 each give brdf_AD = 0.3.
        for (const double d : direct_AD) brdf_AD += d;
        brdf_rough_sea_ad(sc.Wavenumber(ChannelIndex), GeometryInfo.Source_Zenith_Radian,
                          relative_azimuth(GeometryInfo), GeometryInfo.Sensor_Zenith_Radian, Surface.Wind_Speed,
                          brdf_AD, Surface_AD.Wind_Speed, Variables);
    }
    // Cleared whether or not the glint ran: without it the forward wrote a constant 0, which has
    // no dependence to pass on.
    std::fill(direct_AD.begin(), direct_AD.end(), 0.0);

    // Last, the emissivity adjoints go through the emissivity model to Surface_AD.Wind_Speed,
    // using the forward's interpolation record.
    const std::int32_t status = SRT_IRSSEM::srt_compute_irssem_ad(Coeffs, column1(SfcOptics_AD.Emissivity, n),
                                                                  Surface_AD.Wind_Speed, Variables.ei);
    if (status != SUCCESS)
        Message_Handler::display_message("Compute_IR_Water_SfcOptics_AD", "Error computing Adjoint IR sea surface emissivity",
                                         status);
    // A failure status is still returned after the reflectivity and direct adjoints have been
    // consumed.
    return status;
}

}  // namespace SRT_IR_Water_SfcOptics
