// Heights of the levels of an atmospheric profile by hypsometric integration of moist
// air, and the gravity acceleration that the integration may use instead of standard
// gravity.
//
// Units: pressure and water-vapour partial pressure hPa, temperature K, height m,
// latitude degrees north (sign ignored), wind speeds m/s, gravity m/s^2.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Geopotential {

using Log = std::optional<std::string_view>;

// Gravity acceleration at Height above the reference ellipsoid: normal gravity at the
// surface with its centrifugal part added back, scaled by the inverse square of the
// distance from the centre, less the centrifugal acceleration of air moving with the
// Earth plus the given winds. An absent latitude means the equator, an absent wind 0.
// A height at or below minus the Earth radius fails with -1 ("Gravity").
double gravity(double Height, std::optional<double> Latitude = std::nullopt,
               std::optional<double> ZONAL_WIND_VELOCITY = std::nullopt,
               std::optional<double> MERIDIONAL_WIND_VELOCITY = std::nullopt, Log Message_Log = std::nullopt);

// Heights (m) of the n levels of a profile into HEIGHT(1..n), ordered from the surface
// up or from the top down (level 1 counts as the top when Pressure(1) <= Pressure(2)).
// The lowest level gets Surface_Height (default 0) and the integration climbs from it
// with the density-weighted mean temperature and gas constant of each pair of levels.
// Gravity is standard gravity unless Gravity_Correction is 1: then it follows gravity()
// at the lower level's height, Latitude and winds (a wind profile of the wrong length is
// taken as 0 with a WARNING). A single level gets the surface height; no level writes
// nothing. Returns SUCCESS, WARNING or FAILURE ("Geopotential_Height"); on FAILURE the
// heights already written keep their values and the others are untouched.
std::int32_t geopotential_height(std::span<const double> Pressure, std::span<const double> Temperature,
                                 std::span<const double> Water_Vapor_Pressure, std::span<double> HEIGHT,
                                 std::optional<double> Surface_Height = std::nullopt,
                                 std::optional<std::int32_t> Gravity_Correction = std::nullopt,
                                 std::optional<double> Latitude = std::nullopt,
                                 std::optional<std::span<const double>> ZONAL_WIND_VELOCITY = std::nullopt,
                                 std::optional<std::span<const double>> MERIDIONAL_WIND_VELOCITY = std::nullopt,
                                 std::string* RCS_Id = nullptr, Log Message_Log = std::nullopt);

}  // namespace Geopotential
