/*
 * Converts level profiles to layer values. effective_layer_tp works directly on adjacent levels.
 * create_sublevels and integrate_sublevels are meant to run in that order: the first interpolates
 * sublevels in log-pressure, and the second expects exactly that layout, N sublayers per layer
 * starting at sublevel (k - 1) N + 1. Every routine validates all sizes and values before writing
 * anything, and each reports a failure through Error_Handler under its own routine name.
 */
#include "srt/Level_Layer_Conversion.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Atmospheric_Properties.hpp"
#include "srt/Error_Handler.hpp"
#include "srt/Profile_Utility_Parameters.hpp"
#include "srt/Units_Conversion.hpp"

namespace Level_Layer_Conversion {
namespace {

namespace pup = Profile_Utility_Parameters;
using Index = hesk::Array<double, 2>::Index;

constexpr std::string_view kVersion = "Level_Layer_Conversion 1.0";

// Reports a FAILURE line under the given routine and returns the status, so callers can write
// `return fail(...)`.
std::int32_t fail(std::string_view routine, const std::string& message, Log log)
{
    Error_Handler::display_message(routine, message, Error_Handler::FAILURE, log);
    return Error_Handler::FAILURE;
}

// Fixed-width formatting of level numbers and values for the failure messages.
std::string i4(std::size_t v) { return hesk::fmt::I(static_cast<std::int64_t>(v), 4); }
std::string es13(double v) { return hesk::fmt::ES(v, 13, 6); }

// Element (i, a), both counted from 1, of an absorber array whatever its lower bounds.
double& at(hesk::Array<double, 2>& A, std::size_t i, std::size_t a)
{
    return A(A.lbound(1) + static_cast<Index>(i) - 1, A.lbound(2) + static_cast<Index>(a) - 1);
}
// Read-only twin of the accessor above, with the same 1-based mapping onto the array's own lower
// bounds.
double at(const hesk::Array<double, 2>& A, std::size_t i, std::size_t a)
{
    return A(A.lbound(1) + static_cast<Index>(i) - 1, A.lbound(2) + static_cast<Index>(a) - 1);
}
std::size_t extent(const hesk::Array<double, 2>& A, int dim) { return static_cast<std::size_t>(A.size(dim)); }

}  // namespace

std::int32_t effective_layer_tp(std::span<const double> Height, std::span<const double> Pressure,
                                std::span<const double> Temperature, std::span<const double> Water_Vapor_Pressure,
                                std::span<double> Effective_Pressure, std::span<double> Effective_Temperature,
                                std::string* RCS_Id, Log Message_Log)
{
    constexpr std::string_view routine = "Effective_Layer_TP";
    if (RCS_Id) *RCS_Id = kVersion;
    const std::size_t n = Height.size();
    if (Pressure.size() != n || Temperature.size() != n || Water_Vapor_Pressure.size() != n)
        return fail(routine, "Inconsistent input array sizes.", Message_Log);
    // Guards the n - 1 against unsigned wrap-around when n is 0.
    const std::size_t n_layers = n > 0 ? n - 1 : 0;
    if (Effective_Pressure.size() < n_layers || Effective_Temperature.size() < n_layers)
        return fail(routine, "Output arrays to small to hold result.", Message_Log);
    for (const double p : Pressure)
        if (!(p >= pup::TOLERANCE)) return fail(routine, "Input Pressures < or = 0 found.", Message_Log);
    for (const double t : Temperature)
        if (!(t >= pup::TOLERANCE)) return fail(routine, "Input Temperatures < or = 0 found.", Message_Log);
    for (const double e : Water_Vapor_Pressure)
        if (!(e >= 0.0)) return fail(routine, "Input water vapor partial pressures < 0 found.", Message_Log);
    if (n == 0) return Error_Handler::SUCCESS;

    double mw = Atmospheric_Properties::mw_air(Pressure[0], Water_Vapor_Pressure[0], Message_Log);
    if (mw < 0.0) return fail(routine, "Error calculating MWair at Level 1. Value = " + es13(mw), Message_Log);
    double rho = Atmospheric_Properties::density(Pressure[0], Temperature[0], mw, Message_Log);
    if (rho < 0.0) return fail(routine, "Error calculating RHOair at Level 1. Value = " + es13(rho), Message_Log);
    // The level's own gas constant, carried with rho as the lower level of the next layer.
    double R = pup::R0 / mw;

    for (std::size_t k = 0; k < n_layers; ++k) {
        const std::size_t k1 = k + 1;  // the upper level of the layer, counted from 0
        const double mw1 = Atmospheric_Properties::mw_air(Pressure[k1], Water_Vapor_Pressure[k1], Message_Log);
        if (mw1 < 0.0)
            return fail(routine, "Error calculating MWair at Level " + i4(k1 + 1) + ". Value = " + es13(mw1),
                        Message_Log);
        const double rho1 = Atmospheric_Properties::density(Pressure[k1], Temperature[k1], mw1, Message_Log);
        if (rho1 < 0.0)
            return fail(routine, "Error calculating RHOair at Level " + i4(k1 + 1) + ". Value = " + es13(rho1),
                        Message_Log);
        const double R1 = pup::R0 / mw1;

        const double dz = Height[k1] - Height[k];
        const double ln_p = std::log(Pressure[k1] / Pressure[k]);
        const double ln_rho = std::log(rho1 / rho);
        // Equal heights, pressures or densities leave the scale heights without a value.
        if (dz == 0.0 || ln_p == 0.0 || ln_rho == 0.0)
            return fail(routine,
                        "Layer " + i4(k + 1) + " has equal heights, pressures or densities at its levels.",
                        Message_Log);
        // Pressure and density scale heights, assuming each varies as exp(z / H) across the layer.
        // Their sign follows the direction of the profile.
        const double Hp = dz / ln_p;
        const double Hrho = dz / ln_rho;
        // Inverse of the integral of rho over the layer, which is Hrho (rho1 - rho).
        const double f = 1.0 / ((rho1 - rho) * Hrho);
        // Integral of rho p over the integral of rho. The product falls off with the combined
        // scale height Hp Hrho / (Hp + Hrho), so the integral of rho p is that height times (rho1
        // p1 - rho p).
        const double p_eff = (Hp * Hrho / (Hrho + Hp)) * (rho1 * Pressure[k1] - rho * Pressure[k]) * f;
        const double r_mean = (R * rho + R1 * rho1) / (rho + rho1);
        // Density-weighted mean of T = p / (rho R), with R taken as r_mean. The integral of p over
        // the layer is Hp (p1 - p).
        const double t_eff = (Hp / r_mean) * (Pressure[k1] - Pressure[k]) * 0.1 * f;
        // Rejects overflow or NaN that the zero checks above cannot foresee, such as rho1 - rho
        // underflowing to 0.
        if (!std::isfinite(p_eff) || !std::isfinite(t_eff))
            return fail(routine, "Error calculating effective pressure/temperature of Layer " + i4(k + 1) + ".",
                        Message_Log);
        Effective_Pressure[k] = p_eff;
        Effective_Temperature[k] = t_eff;
        // Level k1 becomes the lower level of the next layer.
        rho = rho1;
        R = R1;
    }
    return Error_Handler::SUCCESS;
}

std::int32_t create_sublevels(std::span<const double> Level_Pressure, std::span<const double> Level_Temperature,
                              const hesk::Array<double, 2>& Level_Absorber, std::int32_t N_PER_LAYER,
                              std::span<double> Sublevel_Pressure, std::span<double> Sublevel_Temperature,
                              hesk::Array<double, 2>& Sublevel_Absorber, std::string* RCS_Id, Log Message_Log)
{
    constexpr std::string_view routine = "Create_Sublevels";
    if (RCS_Id) *RCS_Id = kVersion;
    const std::size_t n = Level_Pressure.size();
    if (Level_Temperature.size() != n || extent(Level_Absorber, 1) != n)
        return fail(routine, "Inconsistent input array sizes.", Message_Log);
    if (N_PER_LAYER < 1) return fail(routine, "Input N_PER_LAYER must be > 0.", Message_Log);
    const std::size_t N = static_cast<std::size_t>(N_PER_LAYER);
    // For example, n = 3 and N = 4 give 4 * 2 + 1 = 9 sublevels.
    const std::size_t n_sub = n > 0 ? N * (n - 1) + 1 : 0;
    if (Sublevel_Pressure.size() < n_sub || Sublevel_Temperature.size() < n_sub ||
        extent(Sublevel_Absorber, 1) < n_sub)
        return fail(routine, "Output arrays not large enough to hold result.", Message_Log);
    const std::size_t J = extent(Level_Absorber, 2);
    if (extent(Sublevel_Absorber, 2) < J)
        return fail(routine, "Output Sublevel_Absorber array does not have enough absorber dimension elements.",
                    Message_Log);
    for (const double p : Level_Pressure)
        if (!(p >= pup::TOLERANCE)) return fail(routine, "Input Pressures < or = 0.0 found.", Message_Log);
    // The output-size checks above have already passed for the empty case, so nothing is written.
    if (n == 0) return Error_Handler::SUCCESS;

    const double dN = static_cast<double>(N);
    double ln_p1 = std::log(Level_Pressure[0]);
    for (std::size_t k = 1; k < n; ++k) {  // layer k between levels k and k + 1
        const double ln_p0 = ln_p1;
        ln_p1 = std::log(Level_Pressure[k]);
        const double t0 = Level_Temperature[k - 1];
        const double t1 = Level_Temperature[k];
        // x runs from 0 to N - 1, so sublevel j = 1 equals level k exactly. Level k + 1 only
        // appears as the first sublevel of the next layer, or at the end.
        for (std::size_t j = 1; j <= N; ++j) {
            const std::size_t s = (k - 1) * N + j;  // counted from 1
            const double x = static_cast<double>(j - 1);
            // Interpolation is linear in ln p, which spaces pressures geometrically. For example,
            // levels 1000 and 250 with N = 2 give 1000 and 500.
            Sublevel_Pressure[s - 1] = std::exp(ln_p0 + x * (ln_p1 - ln_p0) / dN);
            Sublevel_Temperature[s - 1] = t0 + x * (t1 - t0) / dN;
            for (std::size_t a = 1; a <= J; ++a) {
                const double a0 = at(Level_Absorber, k, a);
                const double a1 = at(Level_Absorber, k + 1, a);
                at(Sublevel_Absorber, s, a) = a0 + x * (a1 - a0) / dN;
            }
        }
    }
    // The loop never reaches x = N, so the last level is copied here as the final sublevel.
    Sublevel_Pressure[n_sub - 1] = Level_Pressure[n - 1];
    Sublevel_Temperature[n_sub - 1] = Level_Temperature[n - 1];
    for (std::size_t a = 1; a <= J; ++a) at(Sublevel_Absorber, n_sub, a) = at(Level_Absorber, n, a);
    return Error_Handler::SUCCESS;
}

std::int32_t integrate_sublevels(std::span<const double> Sublevel_Height, std::span<const double> Sublevel_Pressure,
                                 std::span<const double> Sublevel_Temperature,
                                 const hesk::Array<double, 2>& Sublevel_Absorber, std::int32_t N_PER_LAYER,
                                 std::int32_t H2O_J_Index, std::span<double> Layer_Pressure,
                                 std::span<double> Layer_Temperature, hesk::Array<double, 2>& Layer_Absorber,
                                 std::string* RCS_Id, Log Message_Log)
{
    constexpr std::string_view routine = "Integrate_Sublevels";
    if (RCS_Id) *RCS_Id = kVersion;
    const std::size_t m = Sublevel_Height.size();
    if (Sublevel_Pressure.size() != m || Sublevel_Temperature.size() != m || extent(Sublevel_Absorber, 1) != m)
        return fail(routine, "Inconsistent input array sizes.", Message_Log);
    for (const double p : Sublevel_Pressure)
        if (!(p >= pup::TOLERANCE)) return fail(routine, "Input Pressures < or = 0.0 found.", Message_Log);
    for (const double t : Sublevel_Temperature)
        if (!(t >= pup::TOLERANCE)) return fail(routine, "Input Temperatures < or = 0.0 found.", Message_Log);
    const std::size_t J = extent(Sublevel_Absorber, 2);
    for (std::size_t a = 1; a <= J; ++a)
        for (std::size_t i = 1; i <= m; ++i)
            if (!(at(Sublevel_Absorber, i, a) >= 0.0))
                return fail(routine, "Input absorber amounts < 0.0 found.", Message_Log);
    if (N_PER_LAYER < 1) return fail(routine, "Input N_PER_LAYER must be > 0.", Message_Log);
    // The water-vapour index counts from 1 and must name one of the J absorbers.
    if (H2O_J_Index < 1 || static_cast<std::size_t>(H2O_J_Index) > J)
        return fail(routine, "Input H2O_J_Index value is invalid.", Message_Log);
    const std::size_t N = static_cast<std::size_t>(N_PER_LAYER);
    // Integer division. For example, m = 10 and N = 4 give L = 2, using sublevels 1 to 9; sublevel
    // 10 is ignored.
    const std::size_t L = m > 0 ? (m - 1) / N : 0;
    if (Layer_Pressure.size() < L || Layer_Temperature.size() < L || extent(Layer_Absorber, 1) < L)
        return fail(routine, "Output arrays not large enough to hold result.", Message_Log);
    if (extent(Layer_Absorber, 2) < J)
        return fail(routine, "Output Layer_Absorber array does not have enough absorber dimension elements.",
                    Message_Log);
    if (m == 0) return Error_Handler::SUCCESS;

    const auto& P = Sublevel_Pressure;
    const auto& T = Sublevel_Temperature;
    const std::size_t h = static_cast<std::size_t>(H2O_J_Index);

    // Number density at the lower end of the current sublayer. It is carried across layers, since
    // each layer starts at the sublevel where the previous one ended.
    double nd0 = Units_Conversion::pp_to_nd(P[0], T[0], Message_Log);
    if (nd0 < 0.0) return fail(routine, "Error calculating RHOair at Sublevel 1", Message_Log);

    // Reset for each layer; entry a - 1 accumulates absorber a in kmol/cm^2.
    std::vector<double> column(J);  // the column sums of the layer being built
    for (std::size_t k = 1; k <= L; ++k) {
        std::fill(column.begin(), column.end(), 0.0);
        double S1 = 0.0;
        double S2 = 0.0;
        for (std::size_t i = (k - 1) * N + 1; i <= k * N; ++i) {  // sublayer between sublevels i and i + 1
            const std::size_t i0 = i - 1;                        // sublevel i, counted from 0
            const double nd1 = Units_Conversion::pp_to_nd(P[i0 + 1], T[i0 + 1], Message_Log);
            if (nd1 < 0.0) return fail(routine, "Error calculating RHOair at Sublevel " + i4(i + 1), Message_Log);
            // The absolute value makes the thickness independent of whether height rises or falls
            // with the index.
            const double dz = std::fabs(Sublevel_Height[i0 + 1] - Sublevel_Height[i0]);
            const double ln_p = std::log(P[i0 + 1] / P[i0]);
            // Two sublevels of equal pressure have no log-mean pressure.
            if (ln_p == 0.0)
                return fail(routine, "Equal pressures at Sublevels " + i4(i) + " and " + i4(i + 1) + ".",
                            Message_Log);
            // Log-mean pressure of the sublayer, (p1 - p0) / ln(p1 / p0).
            const double p_eff = (P[i0 + 1] - P[i0]) / ln_p;
            const double t_eff = (nd1 * T[i0 + 1] + nd0 * T[i0]) / (nd0 + nd1);
            // Layer temperature becomes S1 / S2, the p dz-weighted harmonic mean of the sublayer
            // temperatures.
            S1 += p_eff * dz;
            S2 += p_eff * dz / t_eff;

            // Water vapour is converted first because each other absorber's conversion takes this
            // sublayer's water column w as an argument.
            const double a_h = (at(Sublevel_Absorber, i, h) + at(Sublevel_Absorber, i + 1, h)) * 0.5;
            const double w = Units_Conversion::ppmv_to_kmol(p_eff, t_eff, dz, a_h, std::nullopt, Message_Log);
            if (w < 0.0)
                return fail(routine, "Error calculating water vapor column density at Sublevel " + i4(i),
                            Message_Log);
            column[h - 1] += w;
            for (std::size_t a = 1; a <= J; ++a) {
                if (a == h) continue;
                const double a_a = (at(Sublevel_Absorber, i, a) + at(Sublevel_Absorber, i + 1, a)) * 0.5;
                const double c = Units_Conversion::ppmv_to_kmol(p_eff, t_eff, dz, a_a, w, Message_Log);
                if (c < 0.0)
                    return fail(routine, "Error calculating absorber column density at Sublevel " + i4(i),
                                Message_Log);
                column[a - 1] += c;
            }
            nd0 = nd1;
        }
        // Sublevels b and e bound layer k. For example, with N = 4, layer 2 uses indices 4 and 8.
        const std::size_t b = (k - 1) * N;  // bounding sublevels, counted from 0
        const std::size_t e = k * N;
        // Layer pressure is the log-mean of the bounding pressures, not a sum over the sublayer
        // pressures.
        const double ln_layer = std::log(P[e] / P[b]);
        if (ln_layer == 0.0)
            return fail(routine, "Equal pressures at the bounding sublevels of Layer " + i4(k) + ".", Message_Log);
        Layer_Temperature[k - 1] = S1 / S2;
        Layer_Pressure[k - 1] = (P[e] - P[b]) / ln_layer;
        for (std::size_t a = 1; a <= J; ++a) at(Layer_Absorber, k, a) = column[a - 1];
    }
    return Error_Handler::SUCCESS;
}

}  // namespace Level_Layer_Conversion
