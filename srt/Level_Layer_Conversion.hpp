// Level profiles to layer values. A radiative-transfer profile describes each layer by
// one pressure, one temperature and one amount per absorber, while forecast fields and
// climatologies give values at levels. Two ways lead from levels to layers:
//  - effective_layer_tp: the density-weighted effective pressure and temperature of
//    each layer between two adjacent levels, pressure and density varying
//    exponentially with height;
//  - create_sublevels then integrate_sublevels: every layer split into N_PER_LAYER
//    sublayers equally spaced in log-pressure (temperature and absorbers linear in
//    log-pressure), then the sublayers of each layer summed into its pressure,
//    temperature and absorber column densities.
//
// Units: pressure hPa, temperature K, water-vapour partial pressure hPa, height m,
// sublevel absorber amounts ppmv, layer absorber amounts kmol/cm^2. Profiles run in
// the caller's order (pressure may rise or fall with the index). n levels make n - 1
// layers and N * (n - 1) + 1 sublevels; sublevel (k - 1) * N + j (j = 1..N) lies in layer
// k. Absorber arrays are (position, absorber); the absorber count J is the second
// extent of the input array. Output arrays may be longer than needed; only the leading
// elements are written.
//
// Each operation returns SUCCESS or FAILURE, reports a failure as one line through
// Error_Handler under its routine name ("Effective_Layer_TP", "Create_Sublevels",
// "Integrate_Sublevels") and returns at once: outputs already written keep their
// values, the rest are untouched. A failure is never half-reported as success: a
// degenerate layer (equal pressures, densities or heights at its two levels, which
// leave the formulas without a value) and a failed inner conversion both fail.
// RCS_Id, when given, receives the module's version text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace Level_Layer_Conversion {

using Log = std::optional<std::string_view>;

// Layer k (between levels k and k + 1) goes to element k of each output.
std::int32_t effective_layer_tp(std::span<const double> Height, std::span<const double> Pressure,
                                std::span<const double> Temperature, std::span<const double> Water_Vapor_Pressure,
                                std::span<double> Effective_Pressure, std::span<double> Effective_Temperature,
                                std::string* RCS_Id = nullptr, Log Message_Log = std::nullopt);

// Sublevels of the level profile; the last sublevel is the last level unchanged.
std::int32_t create_sublevels(std::span<const double> Level_Pressure, std::span<const double> Level_Temperature,
                              const hesk::Array<double, 2>& Level_Absorber, std::int32_t N_PER_LAYER,
                              std::span<double> Sublevel_Pressure, std::span<double> Sublevel_Temperature,
                              hesk::Array<double, 2>& Sublevel_Absorber, std::string* RCS_Id = nullptr,
                              Log Message_Log = std::nullopt);

// Layers of m sublevels: L = (m - 1) / N_PER_LAYER whole layers. Layer pressure is the
// log-mean of the layer's bounding sublevel pressures, layer temperature the pressure-
// and-thickness weighted harmonic mean of the sublayer temperatures, absorber amounts
// the summed sublayer columns (the absorbers other than H2O_J_Index relative to the dry
// air left after each sublayer's water vapour).
std::int32_t integrate_sublevels(std::span<const double> Sublevel_Height, std::span<const double> Sublevel_Pressure,
                                 std::span<const double> Sublevel_Temperature,
                                 const hesk::Array<double, 2>& Sublevel_Absorber, std::int32_t N_PER_LAYER,
                                 std::int32_t H2O_J_Index, std::span<double> Layer_Pressure,
                                 std::span<double> Layer_Temperature, hesk::Array<double, 2>& Layer_Absorber,
                                 std::string* RCS_Id = nullptr, Log Message_Log = std::nullopt);

}  // namespace Level_Layer_Conversion
