// Between the user's profile and the internal pressure grid of a pressure-space
// coefficient set. map_input averages the user's temperature and absorber amounts onto
// the internal layers (a triangular kernel in ln p per internal layer, integrated by the
// trapezoidal rule over the user layers it overlaps), takes the logarithms of both sets
// of level pressures and gives every internal layer a path secant that allows for the
// Earth's curvature, from level heights integrated over the set's reference profile.
// After the optical depths are summed on the internal levels, compute_interp_index and
// interpolate_profile bring them back to the user's levels, linearly in ln p and held
// at the end values outside the grid. Tangent-linear and adjoint twins complete it.
//
// Arrays the routines take as spans hold their whole extent: position 1 of the
// description is element 0 of the span, so for a level array 0..n position p is level
// p - 1. Index pairs (2, M) are positions in that sense; a pair (k, k) stands for the
// value at k itself, otherwise the second is k + 1.
//
// Pressures must increase strictly downwards in both profiles: layeravg and map_input
// return FAILURE (after three lines on standard output) when two user layers of equal
// pressure meet inside an internal layer's kernel.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"

namespace ODPS_CoordinateMapping {

// Gas constant of dry air over gravity, km/K, and the virtual-temperature factor per
// g/kg of water vapour.
inline constexpr double RDRY_OVER_G = 0.02927139804435391;
inline constexpr double VIRTUAL_FACTOR = 0.0006077907198777926;
// Earth radius of the path secants, km.
inline constexpr double EARTH_RADIUS = 6370.0;
// The smallest mapped absorber amount (the 64-bit machine epsilon).
inline constexpr double SMALL_AMOUNT = 2.220446049250313e-16;
// Pieces narrower than this in ln p cannot be integrated.
inline constexpr double MIN_DX = 1.0e-20;

// Averaging weights W(nS, nT) and index pairs I(2, nT) (first and last source layer)
// of source layers at X2 (nS) onto target layers at X1 (nT >= 2); both ln p, strictly
// increasing. FAILURE when a kernel or source interval is narrower than MIN_DX: three
// lines go to standard output and the weights of this and the later targets are unset.
std::int32_t layeravg(std::span<const double> X1, std::span<const double> X2, hesk::Array<double, 2>& W,
                      hesk::Array<std::int32_t, 2>& I);

// Positions in X (N) bracketing every U(i) (M); both increasing. Index is (2, M) with
// any lower bound of its second dimension.
void compute_interp_index(std::span<const double> X, std::span<const double> U, hesk::Array<std::int32_t, 2>& Index);

void interp_linear(double y1, double x1, double y2, double x2, double x, double& y);
void interp_linear_f1_tl(double y1, double x1, double y2, double x2, double x, double y1_TL, double y2_TL,
                         double& y_TL);
void interp_linear_f1_ad(double y1, double x1, double y2, double x2, double x, double& y_AD, double& y1_AD,
                         double& y2_AD);
void interp_linear_f2_tl(double y1, double x1, double y2, double x2, double x, double y1_TL, double y2_TL, double x_TL,
                         double& y_TL);
void interp_linear_f2_ad(double y1, double x1, double y2, double x2, double x, double& y_AD, double& y1_AD,
                         double& y2_AD, double& x_AD);
void interp_linear_f3_tl(double y1, double x1, double y2, double x2, double x, double y1_TL, double x1_TL,
                         double y2_TL, double x2_TL, double& y_TL);
void interp_linear_f3_ad(double y1, double x1, double y2, double x2, double x, double& y_AD, double& y1_AD,
                         double& x1_AD, double& y2_AD, double& x2_AD);

// Yout(i) = Y at the pair Index(., i), interpolated in X at U(i).
void interpolate_profile(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                         std::span<const double> X, std::span<const double> U, std::span<double> Yout);
void interpolate_profile_f1_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<double> Yout_TL);
void interpolate_profile_f2_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<const double> U_TL, std::span<double> Yout_TL);
void interpolate_profile_f3_tl(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<const double> Y_TL,
                               std::span<const double> X_TL, std::span<double> Yout_TL);
// Adjoints: Yout_AD is consumed (zeroed), the others are added to.
void interpolate_profile_f1_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD);
void interpolate_profile_f2_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD, std::span<double> U_AD);
void interpolate_profile_f3_ad(const hesk::Array<std::int32_t, 2>& Index, std::span<const double> Y,
                               std::span<const double> X, std::span<const double> U, std::span<double> Yout_AD,
                               std::span<double> Y_AD, std::span<double> X_AD);

// Level heights Z(0..n), km, from level pressures P(0..n), layer temperatures T(1..n)
// (K) and water vapour Q(1..n) (g/kg), with Z(n) = Zb.
void geopotential_height(std::span<const double> P, std::span<const double> T, std::span<const double> Q, double Zb,
                         std::span<double> Z);
void geopotential_height_tl(std::span<const double> P, std::span<const double> T, std::span<const double> Q,
                            std::span<const double> T_TL, std::span<const double> Q_TL, std::span<double> Z_TL);
// Consumes Z_AD, adds into T_AD and Q_AD.
void geopotential_height_ad(std::span<const double> P, std::span<const double> T, std::span<const double> Q,
                            std::span<double> Z_AD, std::span<double> T_AD, std::span<double> Q_AD);

// The user profile on the internal grid: Temperature (n) and Absorber (n, the set's
// absorbers, in its Absorber_ID order) are the caller's arrays; the logarithmic level
// grids and the secants go into the given arrays (the predictor record's), H2O_Index
// is water vapour's position among the set's absorbers (1 when absent), and an active
// PAFV receives the mapping values (its first n_Absorbers columns). FAILURE when the
// layer averaging fails (equal user pressures); the outputs are then incomplete.
std::int32_t map_input(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm, const ODPS_Define::ODPS& TC,
                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo, hesk::Array<double, 1>& Temperature,
                       hesk::Array<double, 2>& Absorber, hesk::Array<double, 1>& User_Level_Pressure,
                       hesk::Array<double, 1>& Ref_Level_LnPressure, hesk::Array<double, 1>& Secant_Zenith,
                       std::int32_t& H2O_Index, ODPS_Predictor_Define::PAFV& PAFV);

// Perturbations of the mapped profile from the atmosphere's, at the saved mapping.
void map_input_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm, const ODPS_Define::ODPS& TC,
                  const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL, hesk::Array<double, 1>& Temperature_TL,
                  hesk::Array<double, 2>& Absorber_TL, const ODPS_Predictor_Define::PAFV& PAFV);

// Adds the internal-grid adjoints into the atmosphere's temperature and absorber
// adjoints (the PAFV's n_Absorbers columns) and zeroes them.
void map_input_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm, const ODPS_Define::ODPS& TC,
                  hesk::Array<double, 1>& Temperature_AD, hesk::Array<double, 2>& Absorber_AD,
                  SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD, const ODPS_Predictor_Define::PAFV& PAFV);

}  // namespace ODPS_CoordinateMapping
