/*
 * Computes sea-surface emissivity by finding a four-point stencil on each axis of the emissivity
 * table, turning each stencil into interpolation weights (LPoly) and combining a 4 x 4 x 4 block
 * of the table with them through SRT_Interpolation's 3-D routines. The forward stores stencil
 * indices, clamped values, axis points and weights in the caller's EInterp. The tangent-linear and
 * adjoint read only that record and the same table, so the forward must run first with the same
 * Coeffs. Both linear forms perturb only the wind-speed weights, which every angle shares.
 */
#include "srt/SRT_IRSSEM.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "srt/EmisCoeff_Define.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace SRT_IRSSEM {
namespace {

namespace si = SRT_Interpolation;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kRoutine = "SRT_Compute_IRSSEM";
constexpr std::string_view kRoutineTL = "SRT_Compute_IRSSEM_TL";
constexpr std::string_view kRoutineAD = "SRT_Compute_IRSSEM_AD";
constexpr std::string_view kNotAllocated = "Internal structure ei is not allocated";

// A view of the axis's size(1) elements; nothing is copied.
std::span<const double> axis(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size(1))};
}

// The table can be read: loaded, with every axis long enough for a 4-point stencil.
bool table_usable(const EmisCoeff_Define::EmisCoeff& E)
{
    // Declared counts must match the stored axis lengths, so stencil indices cannot run past an
    // axis; an n_Angles of 3 fails as fewer than 4 points.
    return E.Emissivity.allocated() && E.Angle.allocated() && E.Frequency.allocated() && E.Wind_Speed.allocated() &&
           E.n_Angles >= N_STENCIL_POINTS && E.n_Frequencies >= N_STENCIL_POINTS &&
           E.n_Wind_Speeds >= N_STENCIL_POINTS && E.Angle.size(1) == E.n_Angles &&
           E.Frequency.size(1) == E.n_Frequencies && E.Wind_Speed.size(1) == E.n_Wind_Speeds;
}

// The stencil of value x on one axis: its first and last index, whether x lay outside
// (x is then moved onto the axis end), the four axis values and the weights at x.
void stencil(std::span<const double> grid, double& x, std::int32_t& i1, std::int32_t& i2, bool& outbound,
             double* lut, si::LPoly& p)
{
    si::find_random_index(grid, x, i1, i2, outbound);
    // i1 is a 1-based first index, so i1 = 5 copies grid[4] to grid[7], the fifth to eighth axis
    // points.
    for (int k = 0; k < N_STENCIL_POINTS; ++k) lut[k] = grid[static_cast<std::size_t>(i1 - 1 + k)];
    // Weights are taken at x after find_random_index may have moved it onto the axis end.
    si::lpoly(std::span<const double, 4>(lut, 4), x, p);
}

// The 4 x 4 x 4 values of the table around angle i.
si::Window<const double> block(const EmisCoeff_Define::EmisCoeff& E, const EInterp& ei, int i)
{
    // Only the angle stencil differs between angles; frequency and wind speed start at the same
    // indices for every angle.
    return si::table_window(E.Emissivity, 1, 2, 3, ei.Angle_i1(i), ei.Frequency_i1, ei.Wind_Speed_i1);
}

}  // namespace

void einterp_create(EInterp& ei, std::int32_t n_Pts, std::int32_t n_Angles)
{
    // Resetting first means a refused count leaves the empty record: n_Angles 6 returns with
    // Is_Allocated false.
    ei = EInterp{};
    if (n_Pts < 1 || n_Pts > N_STENCIL_POINTS || n_Angles < 1 || n_Angles > MAX_N_ANGLES) return;
    ei.n_Angles = n_Angles;
    ei.n_Pts = n_Pts;
    ei.Is_Allocated = true;
}

void einterp_destroy(EInterp& ei) { ei = EInterp{}; }

bool einterp_associated(const EInterp& ei) { return ei.Is_Allocated; }

std::int32_t srt_compute_irssem(const SRT_CoeffStore::SRT_Coefficients& Coeffs, double Wind_Speed, double Frequency,
                                std::span<const double> Angle, std::span<double> Emissivity, EInterp& ei)
{
    // Cleared before any check, so a failing call leaves no record from an earlier call.
    einterp_destroy(ei);
    if (Angle.size() != Emissivity.size()) {
        Message_Handler::display_message(kRoutine, "Input Angle and output Emissivity array dimensions inconsistent.",
                                         FAILURE);
        return FAILURE;
    }
    // Capped at MAX_N_ANGLES + 1 so a longer list is refused by einterp_create instead of cut
    // short: 7 angles give min(7, 6) = 6, which is over 5. An empty list gives 0 and is refused
    // too.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(Angle.size(), MAX_N_ANGLES + 1));
    einterp_create(ei, N_STENCIL_POINTS, n);
    if (!einterp_associated(ei)) {
        Message_Handler::display_message(kRoutine, "Error allocating interpolation variable structure.", FAILURE);
        return FAILURE;
    }
    const auto& E = Coeffs.EmisC;
    if (!table_usable(E)) {
        // The record was marked in use just above, so it is cleared again before failing.
        einterp_destroy(ei);
        Message_Handler::display_message(
            kRoutine, "Infrared sea-surface emissivity table not loaded, or an axis has fewer than 4 points.",
            FAILURE);
        return FAILURE;
    }

    // Stored first because stencil may move the value onto the axis end in place; the record keeps
    // the clamped value.
    ei.Wind_Speed = Wind_Speed;
    stencil(axis(E.Wind_Speed), ei.Wind_Speed, ei.Wind_Speed_i1, ei.Wind_Speed_i2, ei.Wind_Speed_Outbound,
            ei.Wind_Speed_LUT.data(), ei.Wind_Speed_LPoly);
    ei.Frequency = Frequency;
    stencil(axis(E.Frequency), ei.Frequency, ei.Frequency_i1, ei.Frequency_i2, ei.Frequency_Outbound,
            ei.Frequency_LUT.data(), ei.Frequency_LPoly);
    for (int i = 1; i <= n; ++i) {
        // Angle spans are 0-based, record lists 1-based; taking the magnitude makes -30 and 30
        // give the same stencil.
        ei.Angle(i) = std::fabs(Angle[static_cast<std::size_t>(i - 1)]);
        bool outbound = false;
        // stencil writes four consecutive values from this address, so the four points of angle i
        // must lie side by side in Angle_LUT.
        stencil(axis(E.Angle), ei.Angle(i), ei.Angle_i1(i), ei.Angle_i2(i), outbound, &ei.Angle_LUT(1, i),
                ei.Angle_LPoly(i));
        ei.Angle_Outbound(i) = outbound;
        si::interp_3d(block(E, ei, i), ei.Angle_LPoly(i), ei.Frequency_LPoly, ei.Wind_Speed_LPoly,
                      Emissivity[static_cast<std::size_t>(i - 1)]);
    }
    return SUCCESS;
}

std::int32_t srt_compute_irssem_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, double Wind_Speed_TL,
                                   std::span<double> Emissivity_TL, const EInterp& ei)
{
    // A failed or missing forward leaves the record unallocated, so this call fails without
    // touching Emissivity_TL.
    if (!einterp_associated(ei)) {
        Message_Handler::display_message(kRoutineTL, kNotAllocated, FAILURE);
        return FAILURE;
    }
    if (Emissivity_TL.size() != static_cast<std::size_t>(ei.n_Angles)) {
        Message_Handler::display_message(
            kRoutineTL, "Input Emissivity_TL array dimensions inconsistent with number of angles.", FAILURE);
        return FAILURE;
    }
    if (ei.Wind_Speed_Outbound) {
        // The emissivity was read at the wind-speed axis end: it does not move.
        for (double& e : Emissivity_TL) e = 0.0;
        return SUCCESS;
    }
    // Only the wind speed is perturbed: the table, its axes, the angle and frequency
    // weights stay fixed.
    const std::array<double, 4> zero_axis{};
    // 64 is the 4 x 4 x 4 block; a zero block and value-built LPolys stand for the unperturbed
    // table and the fixed angle and frequency weights.
    const std::array<double, 64> zero_block{};
    const si::LPoly fixed{};
    si::LPoly wind_TL;
    // Wind-weight perturbation from Wind_Speed_TL at the stored clamped wind speed, with the axis
    // points unperturbed.
    si::lpoly_tl(std::span<const double, 4>(ei.Wind_Speed_LUT.data(), 4), ei.Wind_Speed, ei.Wind_Speed_LPoly,
                 zero_axis, Wind_Speed_TL, wind_TL);
    const auto& E = Coeffs.EmisC;
    for (int i = 1; i <= ei.n_Angles; ++i)
        si::interp_3d_tl(block(E, ei, i), ei.Angle_LPoly(i), ei.Frequency_LPoly, ei.Wind_Speed_LPoly,
                         si::Window<const double>{zero_block.data()}, fixed, fixed, wind_TL,
                         Emissivity_TL[static_cast<std::size_t>(i - 1)]);
    return SUCCESS;
}

std::int32_t srt_compute_irssem_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<double> Emissivity_AD,
                                   double& Wind_Speed_AD, const EInterp& ei)
{
    if (!einterp_associated(ei)) {
        Message_Handler::display_message(kRoutineAD, kNotAllocated, FAILURE);
        return FAILURE;
    }
    if (Emissivity_AD.size() != static_cast<std::size_t>(ei.n_Angles)) {
        Message_Handler::display_message(
            kRoutineAD, "Input Emissivity_AD array dimensions inconsistent with number of angles.", FAILURE);
        return FAILURE;
    }
    if (ei.Wind_Speed_Outbound) {
        // Held at the axis end: no wind-speed sensitivity. The adjoints are still
        // consumed, as every adjoint leaves what it was handed at zero.
        for (double& e : Emissivity_AD) e = 0.0;
        return SUCCESS;
    }
    // Weight adjoints accumulate over all angles, so they are cleared once before the loop;
    // wind_AD ends with every angle's share.
    si::LPoly angle_AD, frequency_AD, wind_AD;
    si::clear_lpoly(angle_AD);
    si::clear_lpoly(frequency_AD);
    si::clear_lpoly(wind_AD);
    std::array<double, 64> block_AD{};  // the table is not perturbed: discarded
    const auto& E = Coeffs.EmisC;
    for (int i = 1; i <= ei.n_Angles; ++i) {
        double& e_AD = Emissivity_AD[static_cast<std::size_t>(i - 1)];
        si::interp_3d_ad(block(E, ei, i), ei.Angle_LPoly(i), ei.Frequency_LPoly, ei.Wind_Speed_LPoly, e_AD,
                         si::Window<double>{block_AD.data()}, angle_AD, frequency_AD, wind_AD);
        // Consumed after use, so a second adjoint call adds nothing from it.
        e_AD = 0.0;
    }
    std::array<double, 4> axis_AD{};  // discarded
    // Runs after the loop because wind_AD must hold every angle's contribution before it is turned
    // into Wind_Speed_AD.
    si::lpoly_ad(std::span<const double, 4>(ei.Wind_Speed_LUT.data(), 4), ei.Wind_Speed, ei.Wind_Speed_LPoly, wind_AD,
                 axis_AD, Wind_Speed_AD);
    return SUCCESS;
}

}  // namespace SRT_IRSSEM
