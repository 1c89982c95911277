#include "srt_coeff_gen/SrtCoeffGen.hpp"

#include <cmath>
#include <numbers>

#include "srt/Binary_File_Utility.hpp"
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "srt/Spectral_Units_Conversion.hpp"

namespace SrtCoeffGen {
namespace {
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
constexpr std::string_view kRoutine = "SrtCoeffGen";
}  // namespace

double band_c1(double nu) { return 5.0e-5 * nu; }
double band_c2(double nu) { return 1.0 - 1.0e-6 * nu; }

double planck_radiance(double nu, double T)
{
    return kPlanckC1 * nu * nu * nu / (std::exp(kPlanckC2 * nu / T) - 1.0);
}

double cosmic_background_radiance(double nu)
{
    const double t_eff = band_c1(nu) + band_c2(nu) * kCosmicBackgroundTemperature;
    return kPlanckC1 * nu * nu * nu / (std::exp(kPlanckC2 * nu / t_eff) - 1.0);
}

double solar_irradiance(double nu)
{
    const double r = kSunRadius / kAstronomicalUnit;
    return std::numbers::pi * planck_radiance(nu, kSunTemperature) * r * r;
}

double emissivity(double angle_deg, double wind_speed)
{
    const double deg = std::numbers::pi / 180.0;
    const double q = (1.0 - std::cos(angle_deg * deg)) / (1.0 - std::cos(80.0 * deg));
    const double s = q * q;
    return 0.99 - 0.09 * s - 0.0005 * wind_speed * s;
}

std::int32_t build_spccoeff(const Recipe& R, SpcCoeff_Define::SpcCoeff& Sc)
{
    const auto n = static_cast<std::int32_t>(R.Channels.size());
    std::string fault;
    if (n < 1) fault = "the recipe has no channels";
    else if (R.Wavenumbers.size() != R.Channels.size()) fault = "one central wavenumber per channel is needed";
    else if (R.Sensor_Id.size() > static_cast<std::size_t>(SpcCoeff_Define::SENSOR_ID_LENGTH))
        fault = "the sensor id is longer than 20 characters";
    for (const double nu : R.Wavenumbers)
        if (fault.empty() && !(nu > 0.0)) fault = "central wavenumbers must be above 0";
    if (!fault.empty()) {
        Message_Handler::display_message(kRoutine, fault, FAILURE);
        return FAILURE;
    }
    const std::int32_t st = SpcCoeff_Define::allocate_spccoeff(n, Sc, R.n_FOVs);
    if (st != SUCCESS) return st;
    Sc.Sensor_Id = R.Sensor_Id;
    Sc.WMO_Satellite_ID = R.WMO_Satellite_ID;
    Sc.WMO_Sensor_ID = R.WMO_Sensor_ID;
    Sc.Sensor_Type = R.Sensor_Type;
    for (std::int32_t l = 1; l <= n; ++l) {
        const double nu = R.Wavenumbers[static_cast<std::size_t>(l - 1)];
        Sc.Sensor_Channel(l) = R.Channels[static_cast<std::size_t>(l - 1)];
        Sc.Polarization(l) = SpcCoeff_Define::UNPOLARIZED;
        Sc.Channel_Flag(l) = 0;
        if (nu > kSolarBitWavenumber) SpcCoeff_Define::setflag_scalar(Sc.Channel_Flag(l), SpcCoeff_Define::SOLAR_FLAG);
        Sc.Frequency(l) = Spectral_Units_Conversion::inverse_cm_to_ghz(nu);
        Sc.Wavenumber(l) = nu;
        Sc.Planck_C1(l) = kPlanckC1 * nu * nu * nu;
        Sc.Planck_C2(l) = kPlanckC2 * nu;
        Sc.Band_C1(l) = band_c1(nu);
        Sc.Band_C2(l) = band_c2(nu);
        Sc.Cosmic_Background_Radiance(l) = cosmic_background_radiance(nu);
        Sc.Solar_Irradiance(l) = solar_irradiance(nu);
    }
    if (Sc.AC_Present) {
        auto& ac = Sc.AC;
        ac.Sensor_Id = Sc.Sensor_Id;
        ac.WMO_Satellite_Id = Sc.WMO_Satellite_ID;
        ac.WMO_Sensor_Id = Sc.WMO_Sensor_ID;
        for (std::int32_t l = 1; l <= n; ++l) {
            ac.Sensor_Channel(l) = Sc.Sensor_Channel(l);
            for (std::int32_t i = 1; i <= ac.n_FOVs; ++i) {
                const double edge =
                    ac.n_FOVs > 1 ? std::fabs(2.0 * (i - 1) / static_cast<double>(ac.n_FOVs - 1) - 1.0) : 0.0;
                ac.A_space(i, l) = 0.01 + 0.001 * edge;
                ac.A_platform(i, l) = 0.005;
                ac.A_earth(i, l) = 1.0 - ac.A_space(i, l) - ac.A_platform(i, l);
            }
        }
    }
    return SUCCESS;
}

std::int32_t build_emiscoeff(const EmisRecipe& R, EmisCoeff_Define::EmisCoeff& E)
{
    const auto na = static_cast<std::int32_t>(R.Angles.size());
    const auto nf = static_cast<std::int32_t>(R.Frequencies.size());
    const auto nw = static_cast<std::int32_t>(R.Wind_Speeds.size());
    const std::int32_t st = EmisCoeff_Define::allocate_emiscoeff(na, nf, nw, E);
    if (st != SUCCESS) return st;
    for (std::int32_t i = 1; i <= na; ++i) E.Angle(i) = R.Angles[static_cast<std::size_t>(i - 1)];
    for (std::int32_t j = 1; j <= nf; ++j) E.Frequency(j) = R.Frequencies[static_cast<std::size_t>(j - 1)];
    for (std::int32_t k = 1; k <= nw; ++k) E.Wind_Speed(k) = R.Wind_Speeds[static_cast<std::size_t>(k - 1)];
    for (std::int32_t k = 1; k <= nw; ++k)
        for (std::int32_t j = 1; j <= nf; ++j)
            for (std::int32_t i = 1; i <= na; ++i) E.Emissivity(i, j, k) = emissivity(E.Angle(i), E.Wind_Speed(k));
    return SUCCESS;
}

std::int32_t write_spccoeff(const Recipe& R, const std::string& Path)
{
    SpcCoeff_Define::SpcCoeff sc;
    std::int32_t st = build_spccoeff(R, sc);
    if (st == SUCCESS) {
        Binary_File_Utility::IO_Options opt;
        opt.Quiet = 1;
        st = SpcCoeff_Binary_IO::write_spccoeff_binary(Path, sc, opt);
    }
    SpcCoeff_Define::destroy_spccoeff(sc);
    return st;
}

std::int32_t write_emiscoeff(const EmisRecipe& R, const std::string& Path)
{
    EmisCoeff_Define::EmisCoeff e;
    std::int32_t st = build_emiscoeff(R, e);
    if (st == SUCCESS) {
        Binary_File_Utility::IO_Options opt;
        opt.Quiet = 1;
        st = EmisCoeff_Binary_IO::write_emiscoeff_binary(Path, e, opt);
    }
    EmisCoeff_Define::destroy_emiscoeff(e);
    return st;
}

}  // namespace SrtCoeffGen
