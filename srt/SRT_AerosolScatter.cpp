/*
 * Adds the aerosols' contribution to each layer's optical depth, scattering and phase coefficients
 * for one non-microwave channel, and supplies the tangent-linear and adjoint of that step. The
 * forward routine interpolates the aerosol table at the channel wavenumber and each layer's
 * effective radius, using four-point polynomial records on both axes. It clamps the results and
 * accumulates them into the layer optics, keeping the look-up state and clamped optics per layer
 * and aerosol in SRT_ASV. The tangent-linear and adjoint read that record instead of repeating the
 * look-up, so the forward call must come first with the same inputs. Only concentration and
 * effective radius are perturbed; frequency, grids and table values stay fixed.
 */
#include "srt/SRT_AerosolScatter.hpp"

#include <span>

#include "srt/Message_Handler.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_AerosolScatter {
namespace {

namespace si = SRT_Interpolation;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_CoeffStore::SRT_Coefficients;

constexpr std::string_view ROUTINE = "SRT_Compute_AerosolScatter";
constexpr std::string_view ROUTINE_AD = "SRT_Compute_AerosolScatter_AD";
constexpr std::string_view ROUTINE_TL = "SRT_Compute_AerosolScatter_TL";

// Zero table and node perturbations for the look-up tangent-linears.
constexpr double ZERO_WINDOW[64] = {};
constexpr std::array<double, 4> ZERO_NODES{};

std::int32_t fail(std::string_view Routine, const std::string& Message)
{
    Message_Handler::display_message(Routine, Message, FAILURE);
    return FAILURE;
}

// The part of the work record the previous forward call may have written, back to the
// initial state.
void reset_asv(SRT_ASV& ASV)
{
    // Only the entries counted by the previous call are cleared. This matters because the forward
    // loop skips thin layers and leaves their entries as they are.
    for (std::int32_t n = 1; n <= ASV.n_Aerosols_Used; ++n) {
        for (std::int32_t k = 1; k <= ASV.n_Layers_Used; ++k) {
            ASV.Interp(k, n) = AerosolInterp{};
            ASV.ke(k, n) = 0.0;
            ASV.w(k, n) = 0.0;
            ASV.pcoeff(k, n) = PhaseTerms{};
        }
    }
    ASV.n_Layers_Used = 0;
    ASV.n_Aerosols_Used = 0;
}

// Empty when the profile's aerosol list holds n_Aerosols aerosols of at least n_Layers
// layers each.
std::string aerosol_list_fault(const SRT_Atmosphere& Atm, std::int32_t n_Aerosols, std::int32_t n_Layers,
                               std::string_view What)
{
    if (!Atm.Aerosol.allocated() || Atm.Aerosol.size(1) < n_Aerosols)
        return std::string(What) + " holds fewer than " + std::to_string(n_Aerosols) + " aerosols";
    for (std::int32_t n = 1; n <= n_Aerosols; ++n) {
        const auto& a = Atm.Aerosol(n);
        if (a.Concentration.size(1) < n_Layers || a.Effective_Radius.size(1) < n_Layers)
            return std::string(What) + " aerosol " + std::to_string(n) + " holds fewer than " +
                   std::to_string(n_Layers) + " layers";
    }
    return {};
}

// Empty when the profile, the layer optics (their term and element counts and the
// Legendre offset already set) and the aerosol table fit each other and the work record.
std::string aerosol_fault(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atm, const SRT_AtmScatter& Sc)
{
    if (Atm.n_Aerosols > MAX_N_AEROSOLS)
        return "The n_Aerosols, " + std::to_string(Atm.n_Aerosols) + ", exceed the maximum of " +
               std::to_string(MAX_N_AEROSOLS);
    if (Atm.n_Layers > MAX_N_LAYERS)
        return "The n_Layers, " + std::to_string(Atm.n_Layers) + ", exceed the maximum of " +
               std::to_string(MAX_N_LAYERS);
    std::string fault = layer_optics_fault(Sc, Atm.n_Layers);
    if (!fault.empty()) return fault;
    fault = aerosol_list_fault(Atm, Atm.n_Aerosols, Atm.n_Layers, "The atmosphere");
    if (!fault.empty()) return fault;

    const auto& A = Coeffs.aeroc;
    if (!AerosolCoeff_Define::aerosolcoeff_associated(A)) return "The aerosol optical-property table is not loaded";
    // Four points per axis is what the stencil in look_up_axis copies.
    if (A.n_Wavelengths < 4 || A.n_Radii < 4)
        return "The aerosol table needs at least 4 wavelengths and 4 radii";
    // Term l is read at position l + Legendre_Offset for l = 1..n_Legendre_Terms, so the last
    // position is offset plus count. For example, 6 terms with offset 5 reach position 11, which
    // the table's fourth dimension must include.
    const std::int64_t last_term = static_cast<std::int64_t>(Sc.Legendre_Offset) + Sc.n_Legendre_Terms;
    if (last_term > A.pcoeff.ubound(4))
        return "The aerosol table's Legendre dimension ends at " + std::to_string(A.pcoeff.ubound(4)) +
               ", before position " + std::to_string(last_term) + " that " + std::to_string(Sc.n_Legendre_Terms) +
               " terms need";
    if (Sc.n_Phase_Elements > A.pcoeff.size(5))
        return "The aerosol table holds " + std::to_string(A.pcoeff.size(5)) + " phase elements, fewer than " +
               std::to_string(Sc.n_Phase_Elements);
    for (std::int32_t n = 1; n <= Atm.n_Aerosols; ++n) {
        const std::int32_t type = Atm.Aerosol(n).Type;
        // The type code must lie within the valid categories and the table's type columns, since
        // it is used directly as the column index.
        if (type < 1 || type > SRT_Aerosol_Define::N_VALID_AEROSOL_CATEGORIES || aerosol_type_index(type) > A.n_Types)
            return "The Type of aerosol " + std::to_string(n) + ", " + std::to_string(type) + ", is not a valid type";
    }
    return {};
}

}  // namespace

// Identity mapping: type code n reads type column n.
std::int32_t aerosol_type_index(std::int32_t Type) { return Type; }

std::string channel_fault(const SRT_Coefficients& Coeffs, std::int32_t SensorIndex, std::int32_t ChannelIndex)
{
    if (!Coeffs.sc.allocated() || SensorIndex < 1 || SensorIndex > Coeffs.sc.size(1))
        return "Invalid sensor index " + std::to_string(SensorIndex);
    const auto& sc = Coeffs.sc(SensorIndex);
    if (ChannelIndex < 1 || ChannelIndex > sc.n_Channels || sc.Wavenumber.size(1) < ChannelIndex ||
        sc.Frequency.size(1) < ChannelIndex)
        return "Invalid channel index " + std::to_string(ChannelIndex);
    return {};
}

// Clamps x into [first, last]; a NaN fails both comparisons and becomes first. With first 1 and
// last 5: 7 gives 5, 0 gives 1, and 3 stays 3.
double hold_value(double x, double first, double last) { return x > last ? last : (x >= first ? x : first); }

void look_up_axis(const double* First, std::int32_t n, double Value, hesk::List<std::int32_t, 2>& Index,
                  std::array<double, 4>& Stencil, si::LPoly& P)
{
    // The search receives copies of Value and of the out flag, so whatever it writes to them is
    // discarded. The polynomial record is built at the unchanged Value.
    double v = Value;
    bool out = false;
    si::find_random_index(std::span<const double>(First, static_cast<std::size_t>(n)), v, Index(1), Index(2), out);
    // Index(1) is the 1-based first of four nodes, so the stencil copies First[Index(1)-1] through
    // First[Index(1)+2]. This relies on n being at least 4.
    for (int i = 0; i < 4; ++i) Stencil[static_cast<std::size_t>(i)] = First[Index(1) - 1 + i];
    si::lpoly(Stencil, Value, P);
}

// Sets where the layer's Legendre terms start in the table, since term l is read at position l +
// Offset. For example, 8 terms read positions 13 to 20. Any unlisted count returns false with
// Offset 0, and the forward routine reports that as a failure.
bool legendre_offset(std::int32_t n_Legendre_Terms, std::int32_t& Offset)
{
    switch (n_Legendre_Terms) {
    case 2:
    case 4: Offset = 0; return true;
    case 6: Offset = 5; return true;
    case 8: Offset = 12; return true;
    case 16: Offset = 21; return true;
    default: Offset = 0; return false;
    }
}

std::string layer_optics_fault(const SRT_AtmScatter& Sc, std::int32_t n_Layers)
{
    if (!SRT_AtmScatter_Define::srt_associated_atmscatter(Sc)) return "The layer optics are not allocated";
    if (Sc.n_Layers < n_Layers)
        return "The layer optics hold " + std::to_string(Sc.n_Layers) + " layers, fewer than the " +
               std::to_string(n_Layers) + " of the atmosphere";
    // These counts bound every Phase_Coefficient loop below, so they must fit both the record's
    // own maxima and this module's limits.
    if (Sc.n_Legendre_Terms < 0 || Sc.n_Legendre_Terms > Sc.Max_Legendre_Terms || Sc.n_Phase_Elements < 0 ||
        Sc.n_Phase_Elements > Sc.Max_Phase_Elements)
        return "The layer optics use more Legendre terms or phase elements than they hold";
    if (Sc.n_Legendre_Terms > MAX_N_LEGENDRE_TERMS)
        return "The n_Legendre_Terms, " + std::to_string(Sc.n_Legendre_Terms) + ", exceed the maximum of " +
               std::to_string(MAX_N_LEGENDRE_TERMS);
    if (Sc.n_Phase_Elements > MAX_N_PHASE_ELEMENTS)
        return "The n_Phase_Elements, " + std::to_string(Sc.n_Phase_Elements) + ", exceed the maximum of " +
               std::to_string(MAX_N_PHASE_ELEMENTS);
    return {};
}

// The clamps cascade: a zero, negative or NaN ke zeroes w, and a w that is not positive zeroes
// every phase term; w is then capped at 1. For example, ke = -0.1 and w = 0.9 end as ke = 0, w = 0
// and all phase terms zero.
void guard_optics(double& ke, double& w, PhaseTerms& pcoeff)
{
    if (!(ke > 0.0)) {
        ke = 0.0;
        w = 0.0;
    }
    if (!(w > 0.0)) {
        w = 0.0;
        pcoeff.fill(0.0);
    }
    if (w >= 1.0) w = 1.0;
}

void add_layer_optics(double c, double ke, double w, const PhaseTerms& pcoeff, std::int32_t k, SRT_AtmScatter& Sc)
{
    // bs is the scattering depth c·ke·w. Single_Scatter_Albedo accumulates this depth rather than
    // a ratio, and each phase term is weighted by it. All three are added to whatever the layer
    // already holds.
    const double bs = c * ke * w;
    Sc.Optical_Depth(k) += ke * c;
    Sc.Single_Scatter_Albedo(k) += bs;
    for (std::int32_t m = 1; m <= Sc.n_Phase_Elements; ++m)
        for (std::int32_t l = 0; l <= Sc.n_Legendre_Terms; ++l) Sc.Phase_Coefficient(l, m, k) += bs * pcoeff(l, m);
}

void add_layer_optics_tl(double c, double ke, double w, const PhaseTerms& pcoeff, double c_TL, double ke_TL,
                         double w_TL, PhaseTerms& pcoeff_TL, std::int32_t k, SRT_AtmScatter& Sc_TL)
{
    // Repeats guard_optics on the perturbations, zeroing those whose forward value was clamped. ke
    // and w are the already-clamped stored values, so a w held at exactly 1 also loses its
    // perturbation.
    if (!(ke > 0.0)) {
        ke_TL = 0.0;
        w_TL = 0.0;
    }
    if (!(w > 0.0)) {
        w_TL = 0.0;
        pcoeff_TL.fill(0.0);
    }
    if (w >= 1.0) w_TL = 0.0;
    const double bs = c * ke * w;
    // Product rule applied to bs = c·ke·w.
    const double bs_TL = (c * ke_TL + c_TL * ke) * w + c * ke * w_TL;
    Sc_TL.Optical_Depth(k) += ke_TL * c + ke * c_TL;
    Sc_TL.Single_Scatter_Albedo(k) += bs_TL;
    for (std::int32_t m = 1; m <= Sc_TL.n_Phase_Elements; ++m)
        for (std::int32_t l = 0; l <= Sc_TL.n_Legendre_Terms; ++l)
            Sc_TL.Phase_Coefficient(l, m, k) += bs * pcoeff_TL(l, m) + bs_TL * pcoeff(l, m);
}

void add_layer_optics_ad(double c, double ke, double w, const PhaseTerms& pcoeff, std::int32_t k,
                         const SRT_AtmScatter& Sc_AD, double& c_AD, double& ke_AD, double& w_AD, PhaseTerms& pcoeff_AD)
{
    const double bs = c * ke * w;
    double bs_AD = 0.0;
    // pcoeff_AD is cleared and ke_AD and w_AD are assigned, so their incoming values are
    // discarded. c_AD is added to, accumulating into the caller's concentration adjoint. The layer
    // adjoints in Sc_AD are read but not reset.
    pcoeff_AD.fill(0.0);
    for (std::int32_t m = 1; m <= Sc_AD.n_Phase_Elements; ++m) {
        for (std::int32_t l = 0; l <= Sc_AD.n_Legendre_Terms; ++l) {
            pcoeff_AD(l, m) += bs * Sc_AD.Phase_Coefficient(l, m, k);
            bs_AD += pcoeff(l, m) * Sc_AD.Phase_Coefficient(l, m, k);
        }
    }
    c_AD += ke * Sc_AD.Optical_Depth(k);
    ke_AD = Sc_AD.Optical_Depth(k) * c;
    bs_AD += Sc_AD.Single_Scatter_Albedo(k);
    w_AD = c * ke * bs_AD;
    ke_AD += bs_AD * c * w;
    c_AD += bs_AD * ke * w;
    // Undoes the guard_optics clamps in reverse order, cap on w first and then the ke and w tests,
    // matching the zeroing in add_layer_optics_tl.
    if (w >= 1.0) w_AD = 0.0;
    if (!(ke > 0.0)) {
        ke_AD = 0.0;
        w_AD = 0.0;
    }
    if (!(w > 0.0)) {
        w_AD = 0.0;
        pcoeff_AD.fill(0.0);
    }
}

void get_aerosol_opt(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc, double Frequency, std::int32_t Type,
                     double Effective_Radius, double& ke, double& w, PhaseTerms& pcoeff, AerosolInterp& Interp)
{
    const auto& A = Coeffs.aeroc;
    const std::int32_t t = aerosol_type_index(Type);
    const double* freq = A.Frequency.data();
    const double* reff = &A.Reff(1, t);

    // The frequency is clamped without any record, since no perturbation of it is ever computed.
    Interp.Frequency_Value = hold_value(Frequency, freq[0], freq[A.n_Wavelengths - 1]);
    look_up_axis(freq, A.n_Wavelengths, Interp.Frequency_Value, Interp.Frequency_Index, Interp.Frequency_Stencil,
                 Interp.Frequency_LPoly);
    Interp.Radius_Value = hold_value(Effective_Radius, reff[0], reff[A.n_Radii - 1]);
    // Flags a radius outside the column or NaN, so the tangent-linear and adjoint drop its
    // perturbation.
    Interp.Radius_Clamped = !(Effective_Radius >= reff[0] && Effective_Radius <= reff[A.n_Radii - 1]);
    look_up_axis(reff, A.n_Radii, Interp.Radius_Value, Interp.Radius_Index, Interp.Radius_Stencil, Interp.Radius_LPoly);

    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    // Every read uses the same i1, j1 and two polynomial records: a 4×4 window of type t's table
    // starting at frequency node i1 and radius node j1.
    si::interp_2d(si::table_window(A.ke, 1, 2, 0, i1, j1, t), pf, pr, ke);
    si::interp_2d(si::table_window(A.w, 1, 2, 0, i1, j1, t), pf, pr, w);
    if (Sc.n_Phase_Elements > 0) {
        // Term 0 of the first element is fixed at 0.5 rather than read from the table; no other
        // term-0 value is written here.
        pcoeff(0, 1) = 0.5;
        for (std::int32_t m = 1; m <= Sc.n_Phase_Elements; ++m)
            for (std::int32_t l = 1; l <= Sc.n_Legendre_Terms; ++l)
                si::interp_2d(si::table_window(A.pcoeff, 1, 2, 0, i1, j1, t, l + Sc.Legendre_Offset, m), pf, pr,
                              pcoeff(l, m));
    }
}

void get_aerosol_opt_ad(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_AD, std::int32_t Type, double ke_AD,
                        double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD,
                        const AerosolInterp& Interp)
{
    // A radius held at an axis end does not move the results; the frequency has no
    // adjoint to receive. Nothing else depends on the look-up.
    if (Interp.Radius_Clamped) return;
    const auto& A = Coeffs.aeroc;
    const std::int32_t t = aerosol_type_index(Type);
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    // Every table read at this point is interpolated with the same two records, and the
    // interpolation is linear in the table values: the record adjoints of all of them
    // together are those of one interpolation of the adjoint-weighted sum of their
    // windows, with a unit result adjoint.
    std::array<double, 16> weighted{};
    auto accumulate = [&weighted](si::Window<const double> z, double a) {
        // Skipping zero adjoints avoids reading windows that would add nothing.
        if (a == 0.0) return;
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 4; ++i) weighted[static_cast<std::size_t>((i - 1) + 4 * (j - 1))] += a * z(i, j);
    };
    if (Sc_AD.n_Phase_Elements > 0) {
        for (std::int32_t m = 1; m <= Sc_AD.n_Phase_Elements; ++m)
            for (std::int32_t l = 1; l <= Sc_AD.n_Legendre_Terms; ++l)
                accumulate(si::table_window(A.pcoeff, 1, 2, 0, i1, j1, t, l + Sc_AD.Legendre_Offset, m),
                           pcoeff_AD(l, m));
    }
    accumulate(si::table_window(A.w, 1, 2, 0, i1, j1, t), w_AD);
    accumulate(si::table_window(A.ke, 1, 2, 0, i1, j1, t), ke_AD);
    si::LPoly pf_AD, pr_AD;
    double table_AD[16] = {};  // adjoint of the table values, not wanted
    // A unit result adjoint on the weighted window gives the record adjoints of every read at
    // once. pf_AD is dropped because the frequency has no adjoint.
    si::interp_2d_ad(si::Window<const double>{weighted.data()}, pf, pr, 1.0, si::Window<double>{table_AD}, pf_AD,
                     pr_AD);
    std::array<double, 4> nodes_AD{};
    double radius_AD = 0.0;
    // Maps the radius-record adjoint onto the clamped radius; node adjoints are discarded because
    // the grid is fixed. The result is added to, not assigned to, the profile's radius adjoint.
    si::lpoly_ad(Interp.Radius_Stencil, Interp.Radius_Value, pr, pr_AD, nodes_AD, radius_AD);
    Effective_Radius_AD += radius_AD;
}

void get_aerosol_opt_tl(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_TL, std::int32_t Type,
                        double Effective_Radius_TL, double& ke_TL, double& w_TL, PhaseTerms& pcoeff_TL,
                        const AerosolInterp& Interp)
{
    // Outputs are zeroed first, so a clamped radius returns zero perturbations. pcoeff_TL's term 0
    // stays zero for add_layer_optics_tl.
    pcoeff_TL.fill(0.0);
    ke_TL = 0.0;
    w_TL = 0.0;
    if (Interp.Radius_Clamped) return;
    const auto& A = Coeffs.aeroc;
    const std::int32_t t = aerosol_type_index(Type);
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    const si::LPoly pf_TL;  // the frequency is not perturbed
    si::LPoly pr_TL;
    // Grid nodes are not perturbed, so only the radius perturbation moves the radius record.
    si::lpoly_tl(Interp.Radius_Stencil, Interp.Radius_Value, pr, ZERO_NODES, Effective_Radius_TL, pr_TL);
    // Table values are fixed, so only pr_TL contributes to each interpolated perturbation.
    const si::Window<const double> z_TL{ZERO_WINDOW};
    si::interp_2d_tl(si::table_window(A.ke, 1, 2, 0, i1, j1, t), pf, pr, z_TL, pf_TL, pr_TL, ke_TL);
    si::interp_2d_tl(si::table_window(A.w, 1, 2, 0, i1, j1, t), pf, pr, z_TL, pf_TL, pr_TL, w_TL);
    if (Sc_TL.n_Phase_Elements > 0) {
        for (std::int32_t m = 1; m <= Sc_TL.n_Phase_Elements; ++m)
            for (std::int32_t l = 1; l <= Sc_TL.n_Legendre_Terms; ++l)
                si::interp_2d_tl(si::table_window(A.pcoeff, 1, 2, 0, i1, j1, t, l + Sc_TL.Legendre_Offset, m), pf,
                                 pr, z_TL, pf_TL, pr_TL, pcoeff_TL(l, m));
    }
}

// Allocates the work arrays once at the module maxima, which aerosol_fault enforces on every
// profile. Later calls find ke already sized and keep the arrays.
void reserve_asv(SRT_ASV& ASV)
{
    if (ASV.ke.size() != 0) return;
    ASV.Interp = hesk::Array<AerosolInterp, 2>(MAX_N_LAYERS, MAX_N_AEROSOLS);
    ASV.ke = hesk::Array<double, 2>(MAX_N_LAYERS, MAX_N_AEROSOLS);
    ASV.w = hesk::Array<double, 2>(MAX_N_LAYERS, MAX_N_AEROSOLS);
    ASV.pcoeff = hesk::Array<PhaseTerms, 2>(MAX_N_LAYERS, MAX_N_AEROSOLS);
}

std::int32_t srt_compute_aerosolscatter(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex, SRT_AtmScatter& AtmScatter,
                                         SRT_ASV& ASV)
{
    // Resetting first means that, after any return, no stale optics from an earlier profile remain
    // for the tangent-linear or adjoint.
    reset_asv(ASV);
    if (Atmosphere.n_Aerosols <= 0) return SUCCESS;
    std::string fault = channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE, fault);
    const auto& sc = Coeffs.sc(SensorIndex);
    // Microwave channels get no aerosol optics, and the layer optics are left untouched.
    if (sc.Sensor_Type == SpcCoeff_Define::MICROWAVE_SENSOR) return SUCCESS;
    // The channel wavenumber is what the table look-up uses as frequency.
    const double frequency = sc.Wavenumber(ChannelIndex);
    // Sets AtmScatter.Legendre_Offset, which aerosol_fault and the table reads depend on, so this
    // must precede them.
    if (!legendre_offset(AtmScatter.n_Legendre_Terms, AtmScatter.Legendre_Offset))
        return fail(ROUTINE, "The n_Legendre_Terms in AerosolScatter, " + std::to_string(AtmScatter.n_Legendre_Terms) +
                                 ", do not fit model");
    fault = aerosol_fault(Coeffs, Atmosphere, AtmScatter);
    if (!fault.empty()) return fail(ROUTINE, fault);

    reserve_asv(ASV);
    ASV.n_Layers_Used = Atmosphere.n_Layers;
    ASV.n_Aerosols_Used = Atmosphere.n_Aerosols;
    for (std::int32_t n = 1; n <= Atmosphere.n_Aerosols; ++n) {
        const auto& aerosol = Atmosphere.Aerosol(n);
        for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
            const double c = aerosol.Concentration(k);
            // Layers at or below CONTENT_THRESHOLD, or with a NaN concentration, are skipped and
            // keep their zeroed work entries. The tangent-linear and adjoint apply the same test,
            // so they skip the same layers.
            if (!(c > CONTENT_THRESHOLD)) continue;
            double& ke = ASV.ke(k, n);
            double& w = ASV.w(k, n);
            PhaseTerms& pcoeff = ASV.pcoeff(k, n);
            get_aerosol_opt(Coeffs, AtmScatter, frequency, aerosol.Type, aerosol.Effective_Radius(k), ke, w, pcoeff,
                            ASV.Interp(k, n));
            // The clamped values are what ASV keeps for the later routines.
            guard_optics(ke, w, pcoeff);
            add_layer_optics(c, ke, w, pcoeff, k, AtmScatter);
        }
    }
    return SUCCESS;
}

std::int32_t srt_compute_aerosolscatter_ad(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter& AtmScatter, SRT_AtmScatter& AtmScatter_AD,
                                            std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                            SRT_Atmosphere& Atmosphere_AD, const SRT_ASV& ASV)
{
    if (Atmosphere.n_Aerosols <= 0) return SUCCESS;
    std::string fault = channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE_AD, fault);
    if (Coeffs.sc(SensorIndex).Sensor_Type == SpcCoeff_Define::MICROWAVE_SENSOR) return SUCCESS;
    // Copies the forward offset because validation and table reads use the record passed to them.
    // The term and element counts used are those of AtmScatter_AD.
    AtmScatter_AD.Legendre_Offset = AtmScatter.Legendre_Offset;
    fault = aerosol_fault(Coeffs, Atmosphere, AtmScatter_AD);
    if (fault.empty()) fault = aerosol_list_fault(Atmosphere_AD, Atmosphere.n_Aerosols, Atmosphere.n_Layers,
                                                  "The adjoint atmosphere");
    if (!fault.empty()) return fail(ROUTINE_AD, fault);

    for (std::int32_t n = 1; n <= Atmosphere.n_Aerosols; ++n) {
        const auto& aerosol = Atmosphere.Aerosol(n);
        auto& aerosol_AD = Atmosphere_AD.Aerosol(n);
        for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
            const double c = aerosol.Concentration(k);
            if (!(c > CONTENT_THRESHOLD)) continue;
            double ke_AD = 0.0, w_AD = 0.0;
            PhaseTerms pcoeff_AD;
            // Runs the forward step in reverse. The accumulation's adjoint gives the ke, w and
            // phase adjoints, which the look-up's adjoint then maps onto the radius adjoint.
            add_layer_optics_ad(c, ASV.ke(k, n), ASV.w(k, n), ASV.pcoeff(k, n), k, AtmScatter_AD,
                                aerosol_AD.Concentration(k), ke_AD, w_AD, pcoeff_AD);
            get_aerosol_opt_ad(Coeffs, AtmScatter_AD, aerosol.Type, ke_AD, w_AD, pcoeff_AD,
                               aerosol_AD.Effective_Radius(k), ASV.Interp(k, n));
        }
    }
    return SUCCESS;
}

std::int32_t srt_compute_aerosolscatter_tl(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter& AtmScatter, const SRT_Atmosphere& Atmosphere_TL,
                                            std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                            SRT_AtmScatter& AtmScatter_TL, const SRT_ASV& ASV)
{
    if (Atmosphere.n_Aerosols <= 0) return SUCCESS;
    std::string fault = channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE_TL, fault);
    if (Coeffs.sc(SensorIndex).Sensor_Type == SpcCoeff_Define::MICROWAVE_SENSOR) return SUCCESS;
    // Copies the forward offset because validation and table reads use the record passed to them.
    AtmScatter_TL.Legendre_Offset = AtmScatter.Legendre_Offset;
    fault = aerosol_fault(Coeffs, Atmosphere, AtmScatter_TL);
    if (fault.empty()) fault = aerosol_list_fault(Atmosphere_TL, Atmosphere.n_Aerosols, Atmosphere.n_Layers,
                                                  "The tangent-linear atmosphere");
    if (!fault.empty()) return fail(ROUTINE_TL, fault);

    for (std::int32_t n = 1; n <= Atmosphere.n_Aerosols; ++n) {
        const auto& aerosol = Atmosphere.Aerosol(n);
        const auto& aerosol_TL = Atmosphere_TL.Aerosol(n);
        for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
            const double c = aerosol.Concentration(k);
            if (!(c > CONTENT_THRESHOLD)) continue;
            double ke_TL = 0.0, w_TL = 0.0;
            PhaseTerms pcoeff_TL;
            // Follows the forward order: look-up perturbations first, then their accumulation with
            // the stored clamped optics.
            get_aerosol_opt_tl(Coeffs, AtmScatter_TL, aerosol.Type, aerosol_TL.Effective_Radius(k), ke_TL, w_TL,
                               pcoeff_TL, ASV.Interp(k, n));
            add_layer_optics_tl(c, ASV.ke(k, n), ASV.w(k, n), ASV.pcoeff(k, n), aerosol_TL.Concentration(k), ke_TL,
                                w_TL, pcoeff_TL, k, AtmScatter_TL);
        }
    }
    return SUCCESS;
}

}  // namespace SRT_AerosolScatter
