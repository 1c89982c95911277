/*
 * Turns the user geometry held inside a GeometryInfo record into radians, secants, a limited
 * zenith angle, a distance ratio and a date-dependent Earth-Sun factor. It also converts zenith
 * angles between the surface or the satellite and a given altitude, with tangent-linear and
 * adjoint forms. srt_geometryinfo_compute needs the geometry already stored in gInfo.user. Each
 * tangent-linear and adjoint form recomputes its forward angle first.
 */
#include "srt/SRT_GeometryInfo.hpp"

#include <cmath>

#include "srt/Date_Utility.hpp"

namespace SRT_GeometryInfo {
namespace {

constexpr std::string_view kVersion = "SRT_GeometryInfo 1.0";
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

// Altitude in metres is turned into km and added to the Earth radius; e.g. 10000 m gives 6380 km.
double distance(double altitude) { return EARTH_RADIUS + 0.001 * altitude; }

}  // namespace

void srt_geometryinfo_compute(SRT_GeometryInfo_Define::SRT_GeometryInfo& gInfo)
{
    const auto& g = gInfo.user;
    gInfo.Sensor_Scan_Radian = kDegreesToRadians * g.Sensor_Scan_Angle;
    gInfo.Sensor_Zenith_Radian = kDegreesToRadians * g.Sensor_Zenith_Angle;
    gInfo.Sensor_Azimuth_Radian = kDegreesToRadians * g.Sensor_Azimuth_Angle;
    gInfo.Secant_Sensor_Zenith = 1.0 / std::cos(gInfo.Sensor_Zenith_Radian);
    // The signed angle is compared: a negative zenith angle is never limited.
    if (g.Sensor_Zenith_Angle > MAX_TRANS_ZENITH_ANGLE) {
        // Above the limit the fixed limited radian and its secant are used; otherwise both simply
        // copy the sensor values.
        gInfo.Limited_Zenith_Radian = LIMITED_ZENITH_RADIAN;
        gInfo.Secant_Limited_Zenith = 1.0 / std::cos(gInfo.Limited_Zenith_Radian);
    } else {
        gInfo.Limited_Zenith_Radian = gInfo.Sensor_Zenith_Radian;
        gInfo.Secant_Limited_Zenith = gInfo.Secant_Sensor_Zenith;
    }
    // The sine of the zenith angle divides here, so near nadir the step is skipped and the record
    // keeps its previous value.
    if (std::fabs(g.Sensor_Zenith_Angle) > 1.0)
        gInfo.Distance_Ratio =
            std::fabs(std::sin(gInfo.Sensor_Scan_Radian) * (1.0 / std::sin(gInfo.Sensor_Zenith_Radian)));
    gInfo.Source_Zenith_Radian = kDegreesToRadians * g.Source_Zenith_Angle;
    gInfo.Source_Azimuth_Radian = kDegreesToRadians * g.Source_Azimuth_Angle;
    gInfo.Secant_Source_Zenith = 1.0 / std::cos(gInfo.Source_Zenith_Radian);
    gInfo.Flux_Zenith_Radian = kDegreesToRadians * g.Flux_Zenith_Angle;
    gInfo.Secant_Flux_Zenith = 1.0 / std::cos(gInfo.Flux_Zenith_Radian);
    gInfo.AU_ratio2 = compute_au_ratio2(g.Year, g.Month, g.Day);
}

double compute_au_ratio2(std::int32_t Year, std::int32_t Month, std::int32_t Day)
{
    const double d = Date_Utility::day_of_year(Day, Month, Year);
    const double n = Date_Utility::day_of_year(31, 12, Year);
    // t is the day angle: day 1 gives 0, and in a 365-day year day 183 gives about pi. n comes
    // from 31 December, so a leap year uses 366.
    const double t = (1.0 / n) * (kTwoPi * (d - 1.0));
    return 1.00011 + 0.034221 * std::cos(t) + 0.00128 * std::sin(t) + 0.000719 * std::cos(2.0 * t) +
           0.000077 * std::sin(2.0 * t);
}

void saconv(double Sensor_Zenith, double Altitude, double& Angle)
{
    Angle = std::asin((EARTH_RADIUS / distance(Altitude)) * std::sin(Sensor_Zenith));
}

void vaconv(double View_Angle, double Satellite_Height, double Altitude, double& Angle)
{
    Angle = std::asin(((EARTH_RADIUS + Satellite_Height) / distance(Altitude)) * std::sin(View_Angle));
}

void saconv_tl(double Sensor_Zenith, double Altitude, double Altitude_TL, double& Angle_TL)
{
    double angle = 0.0;
    saconv(Sensor_Zenith, Altitude, angle);
    // Derivative of the asin form with respect to altitude; the 0.001 turns metres into km to
    // match distance.
    Angle_TL = -0.001 * Altitude_TL * std::tan(angle) / distance(Altitude);
}

void vaconv_tl(double View_Angle, double Satellite_Height, double Altitude, double Altitude_TL, double& Angle_TL)
{
    double angle = 0.0;
    vaconv(View_Angle, Satellite_Height, Altitude, angle);
    Angle_TL = -0.001 * Altitude_TL * std::tan(angle) / distance(Altitude);
}

void saconv_ad(double Sensor_Zenith, double Altitude, double& Angle_AD, double& Altitude_AD)
{
    double angle = 0.0;
    saconv(Sensor_Zenith, Altitude, angle);
    // Adds into Altitude_AD and clears Angle_AD once it has been used.
    Altitude_AD = Altitude_AD - 0.001 * std::tan(angle) * Angle_AD / distance(Altitude);
    Angle_AD = 0.0;
}

void vaconv_ad(double View_Angle, double Satellite_Height, double Altitude, double& Angle_AD, double& Altitude_AD)
{
    double angle = 0.0;
    vaconv(View_Angle, Satellite_Height, Altitude, angle);
    Altitude_AD = Altitude_AD - 0.001 * std::tan(angle) * Angle_AD / distance(Altitude);
    Angle_AD = 0.0;
}

void srt_geometryinfo_version(std::string& Id) { Id = kVersion; }

}  // namespace SRT_GeometryInfo
