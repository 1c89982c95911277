/*
 * Derives the heights of the levels of a profile by hypsometric integration, and the gravity that
 * this integration can use. geopotential_height checks the profiles and picks the surface end from
 * the first two pressures. It then steps away from the surface one level at a time, getting each
 * level's moist-air molecular weight and density from Atmospheric_Properties. Each step needs the
 * height, density and gas constant of the level before it, so levels are filled strictly in that
 * order. When Gravity_Correction is 1, gravity() is evaluated at the lower level of each pair;
 * otherwise the standard gravity pup::G0 is used.
 */
#include "srt/Geopotential.hpp"

#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Atmospheric_Properties.hpp"
#include "srt/Error_Handler.hpp"
#include "srt/Profile_Utility_Parameters.hpp"

namespace Geopotential {
namespace {

namespace pup = Profile_Utility_Parameters;

constexpr std::string_view kVersion = "Geopotential 1.0";
constexpr std::string_view kHeightRoutine = "Geopotential_Height";

constexpr double kPolarRadius2 = 40410317461921.0;           // m^2
constexpr double kEccentricity2 = 0.006722965690223015;      // 1 - (polar / equatorial radius)^2
constexpr double kGammaEquator = 9.7803267715;               // normal gravity at the equator
constexpr double kGammaSin2 = 0.0052790414;
constexpr double kGammaSin4 = 2.32718e-05;
constexpr double kOmega = 7.292123516990375e-05;             // rad/s
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kGasConstantKmol = 8314.472;                // J/(kmol K)

// Reports one FAILURE line under "Geopotential_Height" and returns the status, so callers can
// write `return fail(...)`.
std::int32_t fail(std::string_view message, Log log)
{
    Error_Handler::display_message(kHeightRoutine, message, Error_Handler::FAILURE, log);
    return Error_Handler::FAILURE;
}

// Builds the failure text with the level counted from 1, as callers pass s + 1 or k + 1.
std::string level_value(std::string_view what, std::size_t level, double value)
{
    std::string m = "Error calculating ";
    m += what;
    m += " at level ";
    m += hesk::fmt::I(static_cast<std::int64_t>(level), 4);
    m += ". Value = ";
    m += hesk::fmt::ES(value, 13, 6);
    return m;
}

}  // namespace

double gravity(double Height, std::optional<double> Latitude, std::optional<double> ZONAL_WIND_VELOCITY,
               std::optional<double> MERIDIONAL_WIND_VELOCITY, Log Message_Log)
{
    // The sign of the latitude is dropped, and an absent latitude means phi = 0 (the equator).
    const double phi = std::fabs(Latitude.value_or(0.0)) * kDegToRad;
    const double cos_phi = std::cos(phi);
    const double sin2 = std::sin(phi) * std::sin(phi);
    // Ellipsoid radius at latitude phi: R^2 = b^2 / (1 - e^2 cos^2 phi). At the pole cos phi = 0
    // gives the polar radius b; at the equator it gives b / sqrt(1 - e^2), the equatorial radius.
    const double R = std::sqrt(kPolarRadius2 / (1.0 - kEccentricity2 * cos_phi * cos_phi));
    const double r = R + Height;
    // Written as !(r >= tol) so that a NaN height also fails.
    if (!(r >= pup::TOLERANCE)) {
        Error_Handler::display_message("Gravity", "Invalid Height (<Re) input argument", Error_Handler::FAILURE,
                                       Message_Log);
        return -1.0;
    }
    const double gamma = kGammaEquator * (1.0 + kGammaSin2 * sin2 + kGammaSin4 * sin2 * sin2);
    const double c = kOmega * cos_phi;
    double centrifugal = c * c * r;
    // With any wind given, the air's eastward speed is the Earth's rotation speed c r plus the
    // zonal wind, and the centrifugal term becomes v^2 / r. With both winds 0 this reduces to c^2
    // r, the same as without winds.
    if (ZONAL_WIND_VELOCITY || MERIDIONAL_WIND_VELOCITY) {
        const double eastward = c * r + ZONAL_WIND_VELOCITY.value_or(0.0);
        const double northward = MERIDIONAL_WIND_VELOCITY.value_or(0.0);
        centrifugal = (eastward * eastward + northward * northward) / r;
    }
    // Adding R c^2 back to normal gravity removes its centrifugal part; the result is scaled by (R
    // / r)^2, and the centrifugal term at r is subtracted. Check: at Height 0 with no wind, gamma
    // + R c^2 - c^2 R = gamma.
    return (gamma + R * c * c) * (R / r) * (R / r) - centrifugal;
}

std::int32_t geopotential_height(std::span<const double> Pressure, std::span<const double> Temperature,
                                 std::span<const double> Water_Vapor_Pressure, std::span<double> HEIGHT,
                                 std::optional<double> Surface_Height, std::optional<std::int32_t> Gravity_Correction,
                                 std::optional<double> Latitude,
                                 std::optional<std::span<const double>> ZONAL_WIND_VELOCITY,
                                 std::optional<std::span<const double>> MERIDIONAL_WIND_VELOCITY, std::string* RCS_Id,
                                 Log Message_Log)
{
    if (RCS_Id) *RCS_Id = kVersion;
    const std::size_t n = Pressure.size();
    if (Temperature.size() != n || Water_Vapor_Pressure.size() != n)
        return fail("Inconsistent input array sizes.", Message_Log);
    if (HEIGHT.size() < n) return fail("Output HEIGHT array too small to hold result.", Message_Log);
    // The negated comparison also rejects NaN values.
    for (const double p : Pressure)
        if (!(p >= pup::TOLERANCE)) return fail("Input Pressures < or = 0 found.", Message_Log);
    for (const double t : Temperature)
        if (!(t >= pup::TOLERANCE)) return fail("Input Temperatures < or = 0 found.", Message_Log);
    for (const double e : Water_Vapor_Pressure)
        if (!(e >= 0.0)) return fail("Input water vapor partial pressures < 0 found.", Message_Log);

    const double z0 = Surface_Height.value_or(0.0);
    std::int32_t status = Error_Handler::SUCCESS;

    // The winds count only when gravity varies; a profile of the wrong length counts as 0.
    const bool vary = Gravity_Correction && *Gravity_Correction == 1;
    std::span<const double> u, v;
    if (vary && ZONAL_WIND_VELOCITY) {
        if (ZONAL_WIND_VELOCITY->size() == n) {
            u = *ZONAL_WIND_VELOCITY;
        } else {
            Error_Handler::display_message(kHeightRoutine,
                                           "Input ZONAL_WIND_VELOCITY has inconsistent size. Setting to 0.0.",
                                           Error_Handler::WARNING, Message_Log);
            status = Error_Handler::WARNING;
        }
    }
    if (vary && MERIDIONAL_WIND_VELOCITY) {
        if (MERIDIONAL_WIND_VELOCITY->size() == n) {
            v = *MERIDIONAL_WIND_VELOCITY;
        } else {
            Error_Handler::display_message(kHeightRoutine,
                                           "Input MERIDIONAL_WIND_VELOCITY has inconsistent size. Setting to 0.0.",
                                           Error_Handler::WARNING, Message_Log);
            status = Error_Handler::WARNING;
        }
    }

    // Wind-size warnings are issued before this point, so an empty profile can still return
    // WARNING with nothing written.
    if (n == 0) return status;

    // Level 1 is the top when its pressure is not above level 2's: integrate from the
    // last level down the index; otherwise from the first up. A single level is the surface.
    const bool top_first = n >= 2 && Pressure[0] <= Pressure[1];
    // s is the surface level. For example, with n = 3 and top_first, s = 2 and the loop fills k =
    // 1 and then k = 0.
    const std::size_t s = top_first ? n - 1 : 0;

    double mw = Atmospheric_Properties::mw_air(Pressure[s], Water_Vapor_Pressure[s], Message_Log);
    if (mw < 0.0) return fail(level_value("MWair", s + 1, mw), Message_Log);
    double rho = Atmospheric_Properties::density(Pressure[s], Temperature[s], mw, Message_Log);
    if (rho < 0.0) return fail(level_value("RHOair", s + 1, rho), Message_Log);
    // Specific gas constant of the moist air, from the universal constant per kmol divided by the
    // molecular weight.
    double R = kGasConstantKmol / mw;
    HEIGHT[s] = z0;

    std::size_t p = s;
    for (std::size_t step = 1; step < n; ++step) {
        const std::size_t k = top_first ? n - 1 - step : step;
        const double mw_k = Atmospheric_Properties::mw_air(Pressure[k], Water_Vapor_Pressure[k], Message_Log);
        if (mw_k < 0.0) return fail(level_value("MWair", k + 1, mw_k), Message_Log);
        const double rho_k = Atmospheric_Properties::density(Pressure[k], Temperature[k], mw_k, Message_Log);
        if (rho_k < 0.0) return fail(level_value("RHOair", k + 1, rho_k), Message_Log);
        const double R_k = kGasConstantKmol / mw_k;

        // Both the mean temperature and the mean gas constant are weighted by the densities of the
        // two levels.
        const double t_mean = (rho_k * Temperature[k] + rho * Temperature[p]) / (rho_k + rho);
        const double r_mean = (R * rho + R_k * rho_k) / (rho_k + rho);
        double g = pup::G0;
        if (vary) {
            // A missing wind profile is passed as a present 0, so gravity() takes its wind branch,
            // which then equals its no-wind result.
            const std::optional<double> up = u.empty() ? 0.0 : u[p];
            const std::optional<double> vp = v.empty() ? 0.0 : v[p];
            g = gravity(HEIGHT[p], Latitude, up, vp, Message_Log);
            if (g < 0.0) return fail("Gravity calculation failed.", Message_Log);
        }
        // Hypsometric step z_k = z_p + (R T / g) ln(p_p / p_k). The lower level has the higher
        // pressure, so heights grow away from the surface.
        HEIGHT[k] = HEIGHT[p] + r_mean * t_mean / g * std::log(Pressure[p] / Pressure[k]);

        // Level k becomes the lower level of the next pair.
        rho = rho_k;
        R = R_k;
        p = k;
    }
    return status;
}

}  // namespace Geopotential
