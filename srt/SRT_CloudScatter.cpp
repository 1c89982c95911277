/*
 * Adds cloud extinction, scattering albedo and phase coefficients to the layer optics of one
 * channel, reading them from the cloud tables in cloudc, with tangent-linear and adjoint versions
 * of the same step. The forward call checks the inputs, clears and fills the SRT_CSV work record
 * with each layer's guarded optics and the interpolation state of its look-up. The tangent-linear
 * and adjoint calls read that record back, so they must follow a forward call for the same profile
 * and channel. The channel's sensor type picks the microwave or infrared path. The tangent-linear
 * passes perturbations of radius and temperature through the axis polynomials with the table
 * values held fixed. The adjoint walks the layers in reverse and folds all table adjoints of one
 * point into a single weighted window before running one interpolation adjoint.
 */
#include "srt/SRT_CloudScatter.hpp"

#include <string>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_Cloud_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_CloudScatter {
namespace {

namespace si = SRT_Interpolation;
namespace as = SRT_AerosolScatter;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_CoeffStore::SRT_Coefficients;

// Routine names shown in failure messages of the forward, adjoint and tangent-linear calls.
constexpr std::string_view ROUTINE = "SRT_Compute_CloudScatter";
constexpr std::string_view ROUTINE_AD = "SRT_Compute_CloudScatter_AD";
constexpr std::string_view ROUTINE_TL = "SRT_Compute_CloudScatter_TL";

// 64 zeros, one 4 x 4 x 4 window, the largest any look-up here reads; the tangent-linear uses it
// as the table perturbation because the tables themselves never vary.
constexpr double ZERO_WINDOW[64] = {};
// Zero perturbations of the axis nodes, since the table grids are constants.
constexpr std::array<double, 4> ZERO_NODES{};

// How a channel's sensor reads the tables.
enum class Path { Microwave, Infrared, None };

// Visible channels share the infrared tables. Any other sensor type maps to None, whose layers get
// zero optics from the forward call and zero look-up perturbations from the tangent-linear.
Path path_of(std::int32_t Sensor_Type)
{
    switch (Sensor_Type) {
    case SpcCoeff_Define::MICROWAVE_SENSOR: return Path::Microwave;
    case SpcCoeff_Define::INFRARED_SENSOR:
    case SpcCoeff_Define::VISIBLE_SENSOR: return Path::Infrared;
    default: return Path::None;
    }
}

// Shows the message and returns FAILURE, so a caller can return its result directly.
std::int32_t fail(std::string_view Routine, const std::string& Message)
{
    Message_Handler::display_message(Routine, Message, FAILURE);
    return FAILURE;
}

// Clears only the n_Layers_Used x n_Clouds_Used block that the previous forward call wrote. Before
// the first sizing both counts are 0, so the loops never touch the still-empty arrays. The counts
// are then set to 0, so a failed or cloud-free call leaves the record saying nothing is in use.
void reset_csv(SRT_CSV& CSV)
{
    for (std::int32_t n = 1; n <= CSV.n_Clouds_Used; ++n) {
        for (std::int32_t k = 1; k <= CSV.n_Layers_Used; ++k) {
            CSV.Interp(k, n) = CloudInterp{};
            CSV.ke(k, n) = 0.0;
            CSV.w(k, n) = 0.0;
            CSV.pcoeff(k, n) = PhaseTerms{};
        }
    }
    CSV.n_Layers_Used = 0;
    CSV.n_Clouds_Used = 0;
}

// Density position of an infrared look-up: water and rain 0, snow 1, graupel 2, ice
// and hail 3.
std::int32_t ir_density(std::int32_t Type)
{
    switch (Type) {
    case SRT_Cloud_Define::SNOW_CLOUD: return 1;
    case SRT_Cloud_Define::GRAUPEL_CLOUD: return 2;
    case SRT_Cloud_Define::ICE_CLOUD:
    case SRT_Cloud_Define::HAIL_CLOUD: return 3;
    default: return 0;
    }
}

// Density position of a microwave look-up in the solid tables: graupel 2, hail 3,
// every other code (snow included) 1.
std::int32_t mw_density(std::int32_t Type)
{
    switch (Type) {
    case SRT_Cloud_Define::GRAUPEL_CLOUD: return 2;
    case SRT_Cloud_Define::HAIL_CLOUD: return 3;
    default: return 1;
    }
}

// Returns the first size problem found, or empty. Layer temperatures are required only when
// Temperature is set, because only the microwave look-up reads them. What names the profile in the
// message (forward, adjoint or tangent-linear).
std::string cloud_list_fault(const SRT_Atmosphere& Atm, std::int32_t n_Clouds, std::int32_t n_Layers, bool Temperature,
                             std::string_view What)
{
    if (!Atm.Cloud.allocated() || Atm.Cloud.size(1) < n_Clouds)
        return std::string(What) + " holds fewer than " + std::to_string(n_Clouds) + " clouds";
    for (std::int32_t n = 1; n <= n_Clouds; ++n) {
        const auto& c = Atm.Cloud(n);
        if (c.Water_Content.size(1) < n_Layers || c.Effective_Radius.size(1) < n_Layers)
            return std::string(What) + " cloud " + std::to_string(n) + " holds fewer than " +
                   std::to_string(n_Layers) + " layers";
    }
    if (Temperature && Atm.Temperature.size(1) < n_Layers)
        return std::string(What) + " holds fewer than " + std::to_string(n_Layers) + " layer temperatures";
    return {};
}

// The last Legendre position read is Legendre_Offset + n_Legendre_Terms, and it must not pass the
// table's upper bound in dimension 4. For example, offset 2 with 4 terms reads up to position 6,
// so an upper bound of 5 gives the message. The sum is formed in 64 bits, so two 32-bit counts
// cannot overflow it.
std::string legendre_fault(std::int64_t Ubound, const SRT_AtmScatter& Sc, std::string_view Table)
{
    const std::int64_t last = static_cast<std::int64_t>(Sc.Legendre_Offset) + Sc.n_Legendre_Terms;
    if (last <= Ubound) return {};
    return "The cloud table " + std::string(Table) + "'s Legendre dimension ends at " + std::to_string(Ubound) +
           ", before position " + std::to_string(last) + " that " + std::to_string(Sc.n_Legendre_Terms) +
           " terms need";
}

// Empty when the profile, the layer optics and the tables of the channel's path fit
// each other and the work record.
std::string cloud_fault(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atm, const SRT_AtmScatter& Sc, Path P)
{
    // The capacity limits are tested first because the work record has a fixed size. The order of
    // checks after that is: the layer optics, the profile's cloud arrays, and then the tables only
    // for a Microwave or Infrared path. A None path needs no table, so it returns as soon as the
    // profile checks pass.
    if (Atm.n_Clouds > MAX_N_CLOUDS)
        return "The n_Clouds, " + std::to_string(Atm.n_Clouds) + ", exceed the maximum of " +
               std::to_string(MAX_N_CLOUDS);
    if (Atm.n_Layers > MAX_N_LAYERS)
        return "The n_Layers, " + std::to_string(Atm.n_Layers) + ", exceed the maximum of " +
               std::to_string(MAX_N_LAYERS);
    std::string fault = as::layer_optics_fault(Sc, Atm.n_Layers);
    if (fault.empty())
        fault = cloud_list_fault(Atm, Atm.n_Clouds, Atm.n_Layers, P == Path::Microwave, "The atmosphere");
    if (!fault.empty() || P == Path::None) return fault;

    const auto& C = Coeffs.cloudc;
    if (!CloudCoeff_Define::cloudcoeff_associated(C)) return "The cloud optical-property table is not loaded";
    // The solid tables are read at density positions up to 3 (hail, and cloud ice in microwave).
    if (C.n_Densities < 3) return "The cloud table needs 3 density positions";
    if (P == Path::Microwave) {
        // Each look-up axis takes a 4-point stencil, so each grid needs at least 4 points.
        if (C.n_MW_Frequencies < 4 || C.n_MW_Radii < 4 || C.n_Temperatures < 4)
            return "The cloud table needs at least 4 microwave frequencies, radii and temperatures";
        fault = legendre_fault(C.pcoeff_L_MW.ubound(4), Sc, "pcoeff_L_MW");
        if (fault.empty()) fault = legendre_fault(C.pcoeff_S_MW.ubound(4), Sc, "pcoeff_S_MW");
        // Both liquid and solid tables are checked whatever the cloud types are, so a profile with
        // no rain still needs enough phase elements in pcoeff_L_MW.
        if (fault.empty() && (Sc.n_Phase_Elements > C.pcoeff_L_MW.size(5) || Sc.n_Phase_Elements > C.pcoeff_S_MW.size(5)))
            fault = "The cloud table holds fewer than " + std::to_string(Sc.n_Phase_Elements) + " phase elements";
        return fault;
    }
    // The microwave path checks no cloud types, because its switch maps any code to a table. The
    // infrared path does check them below.
    if (C.n_IR_Frequencies < 4 || C.n_IR_Radii < 4)
        return "The cloud table needs at least 4 infrared frequencies and radii";
    fault = legendre_fault(C.pcoeff_IR.ubound(4), Sc, "pcoeff_IR");
    if (!fault.empty()) return fault;
    for (std::int32_t n = 1; n <= Atm.n_Clouds; ++n) {
        const std::int32_t type = Atm.Cloud(n).Type;
        if (type < 1 || type > SRT_Cloud_Define::N_VALID_CLOUD_CATEGORIES)
            return "The Type of cloud " + std::to_string(n) + ", " + std::to_string(type) +
                   ", has no infrared optical properties";
    }
    return {};
}

// The record perturbation of a look-up axis for a value perturbation (none where the
// value was held at the axis end).
void axis_tl(const std::array<double, 4>& Stencil, double Value, const si::LPoly& P, bool Clamped, double Value_TL,
             si::LPoly& P_TL)
{
    // A clamped value contributes a zero perturbation. With node perturbations also zero, P_TL
    // then carries nothing.
    si::lpoly_tl(Stencil, Value, P, ZERO_NODES, Clamped ? 0.0 : Value_TL, P_TL);
}

// The value adjoint of a look-up axis from its record adjoint (none where held).
void axis_ad(const std::array<double, 4>& Stencil, double Value, const si::LPoly& P, bool Clamped, si::LPoly& P_AD,
             double& Value_AD)
{
    // Node adjoints are thrown away because the grids are constants. The value adjoint is added
    // with += so the caller's existing adjoint is kept, and it is added only when the value was
    // not clamped.
    std::array<double, 4> nodes_AD{};
    double v_AD = 0.0;
    si::lpoly_ad(Stencil, Value, P, P_AD, nodes_AD, v_AD);
    if (!Clamped) Value_AD += v_AD;
}

// Adds a times the window's 4 x 4 x n3 values into the contiguous block acc. Every table
// read at one point is interpolated with the same records, and the interpolation is
// linear in the table values: the record adjoints of all of them together are those of
// one interpolation of the adjoint-weighted sum of their windows, with a unit result
// adjoint.
void accumulate(double* acc, si::Window<const double> z, double a, int n3)
{
    // A zero adjoint adds nothing, so its window is not read.
    if (a == 0.0) return;
    // The layout has i fastest, then j, then k, matching the block that interp_2d_ad and
    // interp_3d_ad read. n3 is 1 for two-axis windows and 4 for three-axis windows.
    for (int k = 1; k <= n3; ++k)
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 4; ++i) acc[(i - 1) + 4 * (j - 1) + 16 * (k - 1)] += a * z(i, j, k);
}

}  // namespace

void get_cloud_opt_ir(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc, double Wavenumber, std::int32_t Type,
                      double Effective_Radius, double& ke, double& w, PhaseTerms& pcoeff, CloudInterp& Interp)
{
    const auto& C = Coeffs.cloudc;
    const double* freq = C.Frequency_IR.data();
    const double* reff = C.Reff_IR.data();
    // The frequency is held inside the axis but not flagged, because no routine here perturbs it.
    Interp.Frequency_Value = as::hold_value(Wavenumber, freq[0], freq[C.n_IR_Frequencies - 1]);
    as::look_up_axis(freq, C.n_IR_Frequencies, Interp.Frequency_Value, Interp.Frequency_Index,
                     Interp.Frequency_Stencil, Interp.Frequency_LPoly);
    Interp.Radius_Value = as::hold_value(Effective_Radius, reff[0], reff[C.n_IR_Radii - 1]);
    // Written as a negated range test, so a NaN radius also counts as clamped.
    Interp.Radius_Clamped = !(Effective_Radius >= reff[0] && Effective_Radius <= reff[C.n_IR_Radii - 1]);
    as::look_up_axis(reff, C.n_IR_Radii, Interp.Radius_Value, Interp.Radius_Index, Interp.Radius_Stencil,
                     Interp.Radius_LPoly);

    // The same density position and stencil start select the window for all three tables.
    const std::int32_t d = ir_density(Type);
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    si::interp_2d(si::table_window(C.ke_IR, 1, 2, 0, i1, j1, d), pf, pr, ke);
    si::interp_2d(si::table_window(C.w_IR, 1, 2, 0, i1, j1, d), pf, pr, w);
    if (Sc.n_Phase_Elements > 0) {
        // Set whenever phase elements are requested. Only phase element 1 is filled on this path.
        pcoeff(0, 1) = 0.5;
        for (std::int32_t l = 1; l <= Sc.n_Legendre_Terms; ++l)
            si::interp_2d(si::table_window(C.pcoeff_IR, 1, 2, 0, i1, j1, d, l + Sc.Legendre_Offset), pf, pr,
                          pcoeff(l, 1));
    }
}

void get_cloud_opt_mw(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc, double Frequency, std::int32_t Type,
                      double Effective_Radius, double Temperature, double& ke, double& w, PhaseTerms& pcoeff,
                      CloudInterp& Interp)
{
    const auto& C = Coeffs.cloudc;
    // Cloud ice and cloud water set only ke, so w and pcoeff are zeroed first.
    w = 0.0;
    pcoeff.fill(0.0);
    const double* freq = C.Frequency_MW.data();
    const double* reff = C.Reff_MW.data();
    const double* temp = C.Temperature.data();
    const std::int32_t nf = C.n_MW_Frequencies, nr = C.n_MW_Radii, nt = C.n_Temperatures;
    // All three axes are looked up for every type, even types that do not read an axis, so the
    // stored record is complete for the tangent-linear and adjoint.
    Interp.Frequency_Value = as::hold_value(Frequency, freq[0], freq[nf - 1]);
    as::look_up_axis(freq, nf, Interp.Frequency_Value, Interp.Frequency_Index, Interp.Frequency_Stencil,
                     Interp.Frequency_LPoly);
    Interp.Radius_Value = as::hold_value(Effective_Radius, reff[0], reff[nr - 1]);
    Interp.Radius_Clamped = !(Effective_Radius >= reff[0] && Effective_Radius <= reff[nr - 1]);
    as::look_up_axis(reff, nr, Interp.Radius_Value, Interp.Radius_Index, Interp.Radius_Stencil, Interp.Radius_LPoly);
    Interp.Temperature_Value = as::hold_value(Temperature, temp[0], temp[nt - 1]);
    // NaN also counts as clamped here, as with the radius.
    Interp.Temperature_Clamped = !(Temperature >= temp[0] && Temperature <= temp[nt - 1]);
    as::look_up_axis(temp, nt, Interp.Temperature_Value, Interp.Temperature_Index, Interp.Temperature_Stencil,
                     Interp.Temperature_LPoly);

    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const std::int32_t k1 = Interp.Temperature_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    const auto& pt = Interp.Temperature_LPoly;
    switch (Type) {
    case SRT_Cloud_Define::ICE_CLOUD:
        // Extinction by frequency alone, at radius position 1 and density 3 of the solid table.
        si::interp_1d(si::table_window(C.ke_S_MW, 1, 0, 0, i1, 1, 3), pf, ke);
        break;
    case SRT_Cloud_Define::WATER_CLOUD:
        // Frequency and temperature at radius position 1 of the liquid table.
        si::interp_2d(si::table_window(C.ke_L_MW, 1, 3, 0, i1, 1, k1), pf, pt, ke);
        break;
    case SRT_Cloud_Define::RAIN_CLOUD:
        // The full three-axis look-up. Extinction, albedo and phase terms all share the same three
        // axis records.
        si::interp_3d(si::table_window(C.ke_L_MW, 1, 2, 3, i1, j1, k1), pf, pr, pt, ke);
        si::interp_3d(si::table_window(C.w_L_MW, 1, 2, 3, i1, j1, k1), pf, pr, pt, w);
        if (Sc.n_Phase_Elements > 0) {
            pcoeff(0, 1) = 0.5;
            for (std::int32_t m = 1; m <= Sc.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc.n_Legendre_Terms; ++l)
                    si::interp_3d(si::table_window(C.pcoeff_L_MW, 1, 2, 3, i1, j1, k1, l + Sc.Legendre_Offset, m), pf,
                                  pr, pt, pcoeff(l, m));
        }
        break;
    default: {
        // Graupel, hail, snow and any other code read the solid tables at the density from
        // mw_density.
        const std::int32_t d = mw_density(Type);
        si::interp_2d(si::table_window(C.ke_S_MW, 1, 2, 0, i1, j1, d), pf, pr, ke);
        si::interp_2d(si::table_window(C.w_S_MW, 1, 2, 0, i1, j1, d), pf, pr, w);
        if (Sc.n_Phase_Elements > 0) {
            pcoeff(0, 1) = 0.5;
            for (std::int32_t m = 1; m <= Sc.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc.n_Legendre_Terms; ++l)
                    si::interp_2d(si::table_window(C.pcoeff_S_MW, 1, 2, 0, i1, j1, d, l + Sc.Legendre_Offset, m), pf,
                                  pr, pcoeff(l, m));
        }
        break;
    }
    }
}

void get_cloud_opt_ir_ad(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_AD, std::int32_t Type, double ke_AD,
                         double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD,
                         const CloudInterp& Interp)
{
    // Only the radius can take an adjoint on this path, so a clamped radius leaves nothing to do.
    // The water-content adjoint has already been handled by the caller.
    if (Interp.Radius_Clamped) return;  // the held radius moves nothing; the frequency takes no adjoint
    const auto& C = Coeffs.cloudc;
    const std::int32_t d = ir_density(Type);
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    si::LPoly pf_AD, pr_AD;
    // Sums every table window read at this point, each weighted by its result adjoint; see
    // accumulate. The order of the sums does not matter.
    double weighted[16] = {};
    if (Sc_AD.n_Phase_Elements > 0) {
        for (std::int32_t l = 1; l <= Sc_AD.n_Legendre_Terms; ++l)
            accumulate(weighted, si::table_window(C.pcoeff_IR, 1, 2, 0, i1, j1, d, l + Sc_AD.Legendre_Offset),
                       pcoeff_AD(l, 1), 1);
    }
    accumulate(weighted, si::table_window(C.w_IR, 1, 2, 0, i1, j1, d), w_AD, 1);
    accumulate(weighted, si::table_window(C.ke_IR, 1, 2, 0, i1, j1, d), ke_AD, 1);
    double table_AD[16] = {};
    // One adjoint interpolation with unit result adjoint gives the axis-record adjoints of all
    // tables together. The table adjoint is discarded, and so is the frequency record adjoint
    // pf_AD.
    si::interp_2d_ad(si::Window<const double>{weighted}, pf, pr, 1.0, si::Window<double>{table_AD}, pf_AD, pr_AD);
    axis_ad(Interp.Radius_Stencil, Interp.Radius_Value, pr, false, pr_AD, Effective_Radius_AD);
}

void get_cloud_opt_mw_ad(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_AD, std::int32_t Type, double ke_AD,
                         double w_AD, const PhaseTerms& pcoeff_AD, double& Effective_Radius_AD, double& Temperature_AD,
                         const CloudInterp& Interp)
{
    const auto& C = Coeffs.cloudc;
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const std::int32_t k1 = Interp.Temperature_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    const auto& pt = Interp.Temperature_LPoly;
    si::LPoly pf_AD, pr_AD, pt_AD;
    double weighted[64] = {};
    double table_AD[64] = {};
    const si::Window<double> z_AD{table_AD};
    switch (Type) {
    case SRT_Cloud_Define::ICE_CLOUD:
        // The extinction depends on the channel only.
        break;
    case SRT_Cloud_Define::WATER_CLOUD:
        // Cloud water reads only temperature and frequency, so a clamped temperature leaves
        // nothing. Only one table is read, so its adjoint runs directly with ke_AD and no weighted
        // sum.
        if (Interp.Temperature_Clamped) break;
        si::interp_2d_ad(si::table_window(C.ke_L_MW, 1, 3, 0, i1, 1, k1), pf, pt, ke_AD, z_AD, pf_AD, pt_AD);
        axis_ad(Interp.Temperature_Stencil, Interp.Temperature_Value, pt, false, pt_AD, Temperature_AD);
        break;
    case SRT_Cloud_Define::RAIN_CLOUD:
        // Rain reads both radius and temperature, so the work is skipped only when both were
        // clamped. Each axis_ad call below then drops its own clamped axis.
        if (Interp.Radius_Clamped && Interp.Temperature_Clamped) break;
        if (Sc_AD.n_Phase_Elements > 0) {
            for (std::int32_t m = 1; m <= Sc_AD.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc_AD.n_Legendre_Terms; ++l)
                    accumulate(weighted,
                               si::table_window(C.pcoeff_L_MW, 1, 2, 3, i1, j1, k1, l + Sc_AD.Legendre_Offset, m),
                               pcoeff_AD(l, m), 4);
        }
        accumulate(weighted, si::table_window(C.w_L_MW, 1, 2, 3, i1, j1, k1), w_AD, 4);
        accumulate(weighted, si::table_window(C.ke_L_MW, 1, 2, 3, i1, j1, k1), ke_AD, 4);
        si::interp_3d_ad(si::Window<const double>{weighted}, pf, pr, pt, 1.0, z_AD, pf_AD, pr_AD, pt_AD);
        axis_ad(Interp.Temperature_Stencil, Interp.Temperature_Value, pt, Interp.Temperature_Clamped, pt_AD,
                Temperature_AD);
        axis_ad(Interp.Radius_Stencil, Interp.Radius_Value, pr, Interp.Radius_Clamped, pr_AD, Effective_Radius_AD);
        break;
    default: {
        // Solid types read only the radius as a perturbable axis; temperature takes no adjoint
        // here.
        if (Interp.Radius_Clamped) break;
        const std::int32_t d = mw_density(Type);
        if (Sc_AD.n_Phase_Elements > 0) {
            for (std::int32_t m = 1; m <= Sc_AD.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc_AD.n_Legendre_Terms; ++l)
                    accumulate(weighted,
                               si::table_window(C.pcoeff_S_MW, 1, 2, 0, i1, j1, d, l + Sc_AD.Legendre_Offset, m),
                               pcoeff_AD(l, m), 1);
        }
        accumulate(weighted, si::table_window(C.w_S_MW, 1, 2, 0, i1, j1, d), w_AD, 1);
        accumulate(weighted, si::table_window(C.ke_S_MW, 1, 2, 0, i1, j1, d), ke_AD, 1);
        si::interp_2d_ad(si::Window<const double>{weighted}, pf, pr, 1.0, z_AD, pf_AD, pr_AD);
        axis_ad(Interp.Radius_Stencil, Interp.Radius_Value, pr, false, pr_AD, Effective_Radius_AD);
        break;
    }
    }
}

void get_cloud_opt_ir_tl(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_TL, std::int32_t Type,
                         double Effective_Radius_TL, double& ke_TL, double& w_TL, PhaseTerms& pcoeff_TL,
                         const CloudInterp& Interp)
{
    // The outputs are zeroed first, so a clamped radius returns zero perturbations.
    ke_TL = 0.0;
    w_TL = 0.0;
    pcoeff_TL.fill(0.0);
    if (Interp.Radius_Clamped) return;
    const auto& C = Coeffs.cloudc;
    const std::int32_t d = ir_density(Type);
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    // Left in its default state, because the frequency is not perturbed.
    const si::LPoly pf_TL;
    si::LPoly pr_TL;
    axis_tl(Interp.Radius_Stencil, Interp.Radius_Value, pr, false, Effective_Radius_TL, pr_TL);
    const si::Window<const double> z_TL{ZERO_WINDOW};
    si::interp_2d_tl(si::table_window(C.ke_IR, 1, 2, 0, i1, j1, d), pf, pr, z_TL, pf_TL, pr_TL, ke_TL);
    si::interp_2d_tl(si::table_window(C.w_IR, 1, 2, 0, i1, j1, d), pf, pr, z_TL, pf_TL, pr_TL, w_TL);
    if (Sc_TL.n_Phase_Elements > 0) {
        for (std::int32_t l = 1; l <= Sc_TL.n_Legendre_Terms; ++l)
            si::interp_2d_tl(si::table_window(C.pcoeff_IR, 1, 2, 0, i1, j1, d, l + Sc_TL.Legendre_Offset), pf, pr, z_TL,
                             pf_TL, pr_TL, pcoeff_TL(l, 1));
    }
}

void get_cloud_opt_mw_tl(const SRT_Coefficients& Coeffs, const SRT_AtmScatter& Sc_TL, std::int32_t Type,
                         double Effective_Radius_TL, double Temperature_TL, double& ke_TL, double& w_TL,
                         PhaseTerms& pcoeff_TL, const CloudInterp& Interp)
{
    ke_TL = 0.0;
    w_TL = 0.0;
    pcoeff_TL.fill(0.0);
    const auto& C = Coeffs.cloudc;
    const std::int32_t i1 = Interp.Frequency_Index(1);
    const std::int32_t j1 = Interp.Radius_Index(1);
    const std::int32_t k1 = Interp.Temperature_Index(1);
    const auto& pf = Interp.Frequency_LPoly;
    const auto& pr = Interp.Radius_LPoly;
    const auto& pt = Interp.Temperature_LPoly;
    const si::LPoly pf_TL;
    si::LPoly pr_TL, pt_TL;
    // Both axes are formed for every type, and axis_tl applies each clamp flag itself.
    axis_tl(Interp.Radius_Stencil, Interp.Radius_Value, pr, Interp.Radius_Clamped, Effective_Radius_TL, pr_TL);
    axis_tl(Interp.Temperature_Stencil, Interp.Temperature_Value, pt, Interp.Temperature_Clamped, Temperature_TL,
            pt_TL);
    const si::Window<const double> z_TL{ZERO_WINDOW};
    switch (Type) {
    // The cloud-ice extinction depends on the channel only, so its perturbation stays zero.
    case SRT_Cloud_Define::ICE_CLOUD: break;
    case SRT_Cloud_Define::WATER_CLOUD:
        // Cloud water has only an extinction, which depends on temperature.
        si::interp_2d_tl(si::table_window(C.ke_L_MW, 1, 3, 0, i1, 1, k1), pf, pt, z_TL, pf_TL, pt_TL, ke_TL);
        break;
    case SRT_Cloud_Define::RAIN_CLOUD:
        si::interp_3d_tl(si::table_window(C.ke_L_MW, 1, 2, 3, i1, j1, k1), pf, pr, pt, z_TL, pf_TL, pr_TL, pt_TL, ke_TL);
        si::interp_3d_tl(si::table_window(C.w_L_MW, 1, 2, 3, i1, j1, k1), pf, pr, pt, z_TL, pf_TL, pr_TL, pt_TL, w_TL);
        if (Sc_TL.n_Phase_Elements > 0) {
            for (std::int32_t m = 1; m <= Sc_TL.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc_TL.n_Legendre_Terms; ++l)
                    si::interp_3d_tl(si::table_window(C.pcoeff_L_MW, 1, 2, 3, i1, j1, k1, l + Sc_TL.Legendre_Offset, m),
                                     pf, pr, pt, z_TL, pf_TL, pr_TL, pt_TL, pcoeff_TL(l, m));
        }
        break;
    default: {
        const std::int32_t d = mw_density(Type);
        si::interp_2d_tl(si::table_window(C.ke_S_MW, 1, 2, 0, i1, j1, d), pf, pr, z_TL, pf_TL, pr_TL, ke_TL);
        si::interp_2d_tl(si::table_window(C.w_S_MW, 1, 2, 0, i1, j1, d), pf, pr, z_TL, pf_TL, pr_TL, w_TL);
        if (Sc_TL.n_Phase_Elements > 0) {
            for (std::int32_t m = 1; m <= Sc_TL.n_Phase_Elements; ++m)
                for (std::int32_t l = 1; l <= Sc_TL.n_Legendre_Terms; ++l)
                    si::interp_2d_tl(si::table_window(C.pcoeff_S_MW, 1, 2, 0, i1, j1, d, l + Sc_TL.Legendre_Offset, m),
                                     pf, pr, z_TL, pf_TL, pr_TL, pcoeff_TL(l, m));
        }
        break;
    }
    }
}

void reserve_csv(SRT_CSV& CSV)
{
    // The size of ke stands for all four arrays, which are only ever allocated together here.
    // Sizing to the fixed maxima is why cloud_fault rejects larger profiles.
    if (CSV.ke.size() != 0) return;
    CSV.Interp = hesk::Array<CloudInterp, 2>(MAX_N_LAYERS, MAX_N_CLOUDS);
    CSV.ke = hesk::Array<double, 2>(MAX_N_LAYERS, MAX_N_CLOUDS);
    CSV.w = hesk::Array<double, 2>(MAX_N_LAYERS, MAX_N_CLOUDS);
    CSV.pcoeff = hesk::Array<PhaseTerms, 2>(MAX_N_LAYERS, MAX_N_CLOUDS);
}

std::int32_t srt_compute_cloudscatter(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex, SRT_AtmScatter& AtmScatter,
                                      SRT_CSV& CSV)
{
    // The reset comes first, so every return below, including a failed one, leaves the record with
    // zero counts.
    reset_csv(CSV);
    // Returns before any check or allocation when there are no clouds.
    if (Atmosphere.n_Clouds <= 0) return SUCCESS;
    std::string fault = as::channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE, fault);
    const auto& sc = Coeffs.sc(SensorIndex);
    const Path path = path_of(sc.Sensor_Type);
    // Checks the term count against the model before cloud_fault, because legendre_fault reads
    // Legendre_Offset. The tangent-linear and adjoint calls copy the offset from this AtmScatter
    // rather than derive it.
    if (!as::legendre_offset(AtmScatter.n_Legendre_Terms, AtmScatter.Legendre_Offset))
        return fail(ROUTINE, "The n_Legendre_Terms in CloudScatter, " + std::to_string(AtmScatter.n_Legendre_Terms) +
                                 ", do not fit model");
    fault = cloud_fault(Coeffs, Atmosphere, AtmScatter, path);
    if (!fault.empty()) return fail(ROUTINE, fault);

    const double frequency = sc.Frequency(ChannelIndex);
    const double wavenumber = sc.Wavenumber(ChannelIndex);
    reserve_csv(CSV);
    // Recorded before the loop, so the next reset clears exactly the block this call may write.
    CSV.n_Layers_Used = Atmosphere.n_Layers;
    CSV.n_Clouds_Used = Atmosphere.n_Clouds;
    for (std::int32_t n = 1; n <= Atmosphere.n_Clouds; ++n) {
        const auto& cloud = Atmosphere.Cloud(n);
        for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
            const double c = cloud.Water_Content(k);
            // The negated test also skips a NaN content. A skipped layer keeps the zeroed entries
            // from the reset, and the tangent-linear and adjoint skip the same layers.
            if (!(c > as::CONTENT_THRESHOLD)) continue;
            // References into the work record, so the guarded values below are the ones stored for
            // the tangent-linear and adjoint to linearise about.
            double& ke = CSV.ke(k, n);
            double& w = CSV.w(k, n);
            PhaseTerms& pcoeff = CSV.pcoeff(k, n);
            switch (path) {
            case Path::Microwave:
                get_cloud_opt_mw(Coeffs, AtmScatter, frequency, cloud.Type, cloud.Effective_Radius(k),
                                 Atmosphere.Temperature(k), ke, w, pcoeff, CSV.Interp(k, n));
                break;
            case Path::Infrared:
                get_cloud_opt_ir(Coeffs, AtmScatter, wavenumber, cloud.Type, cloud.Effective_Radius(k), ke, w, pcoeff,
                                 CSV.Interp(k, n));
                break;
            case Path::None:
                ke = 0.0;
                w = 0.0;
                pcoeff.fill(0.0);
                break;
            }
            // Guarding comes before the addition, so the layer optics and the work record see the
            // same values.
            as::guard_optics(ke, w, pcoeff);
            as::add_layer_optics(c, ke, w, pcoeff, k, AtmScatter);
        }
    }
    return SUCCESS;
}

std::int32_t srt_compute_cloudscatter_ad(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                         const SRT_AtmScatter& AtmScatter, SRT_AtmScatter& AtmScatter_AD,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_Atmosphere& Atmosphere_AD, const SRT_CSV& CSV)
{
    // The checks mirror the forward call, so a mismatched adjoint input fails before any adjoint
    // is touched.
    if (Atmosphere.n_Clouds <= 0) return SUCCESS;
    std::string fault = as::channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE_AD, fault);
    const Path path = path_of(Coeffs.sc(SensorIndex).Sensor_Type);
    // Copied before cloud_fault, which reads the offset.
    AtmScatter_AD.Legendre_Offset = AtmScatter.Legendre_Offset;
    fault = cloud_fault(Coeffs, Atmosphere, AtmScatter_AD, path);
    // The adjoint profile must hold as many clouds and layers as the forward profile it is walked
    // with.
    if (fault.empty())
        fault = cloud_list_fault(Atmosphere_AD, Atmosphere.n_Clouds, Atmosphere.n_Layers, path == Path::Microwave,
                                 "The adjoint atmosphere");
    if (!fault.empty()) return fail(ROUTINE_AD, fault);

    for (std::int32_t n = 1; n <= Atmosphere.n_Clouds; ++n) {
        const auto& cloud = Atmosphere.Cloud(n);
        auto& cloud_AD = Atmosphere_AD.Cloud(n);
        // Layers run in reverse, and within a layer the addition's adjoint runs before the
        // look-up's, reversing the forward order of steps.
        for (std::int32_t k = Atmosphere.n_Layers; k >= 1; --k) {
            const double c = cloud.Water_Content(k);
            if (!(c > as::CONTENT_THRESHOLD)) continue;
            double ke_AD = 0.0, w_AD = 0.0;
            PhaseTerms pcoeff_AD;
            // Takes the stored forward optics of this layer and gives the adjoints of ke, w and
            // pcoeff that the look-up adjoints below consume.
            as::add_layer_optics_ad(c, CSV.ke(k, n), CSV.w(k, n), CSV.pcoeff(k, n), k, AtmScatter_AD,
                                    cloud_AD.Water_Content(k), ke_AD, w_AD, pcoeff_AD);
            switch (path) {
            case Path::Microwave:
                get_cloud_opt_mw_ad(Coeffs, AtmScatter_AD, cloud.Type, ke_AD, w_AD, pcoeff_AD,
                                    cloud_AD.Effective_Radius(k), Atmosphere_AD.Temperature(k), CSV.Interp(k, n));
                break;
            case Path::Infrared:
                get_cloud_opt_ir_ad(Coeffs, AtmScatter_AD, cloud.Type, ke_AD, w_AD, pcoeff_AD,
                                    cloud_AD.Effective_Radius(k), CSV.Interp(k, n));
                break;
            // No look-up was made, so only the adjoint of the addition above applies.
            case Path::None: break;
            }
        }
    }
    return SUCCESS;
}

std::int32_t srt_compute_cloudscatter_tl(const SRT_Coefficients& Coeffs, const SRT_Atmosphere& Atmosphere,
                                         const SRT_AtmScatter& AtmScatter, const SRT_Atmosphere& Atmosphere_TL,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_AtmScatter& AtmScatter_TL, const SRT_CSV& CSV)
{
    if (Atmosphere.n_Clouds <= 0) return SUCCESS;
    std::string fault = as::channel_fault(Coeffs, SensorIndex, ChannelIndex);
    if (!fault.empty()) return fail(ROUTINE_TL, fault);
    const Path path = path_of(Coeffs.sc(SensorIndex).Sensor_Type);
    // Copied before cloud_fault, which reads the offset.
    AtmScatter_TL.Legendre_Offset = AtmScatter.Legendre_Offset;
    fault = cloud_fault(Coeffs, Atmosphere, AtmScatter_TL, path);
    if (fault.empty())
        fault = cloud_list_fault(Atmosphere_TL, Atmosphere.n_Clouds, Atmosphere.n_Layers, path == Path::Microwave,
                                 "The tangent-linear atmosphere");
    if (!fault.empty()) return fail(ROUTINE_TL, fault);

    for (std::int32_t n = 1; n <= Atmosphere.n_Clouds; ++n) {
        const auto& cloud = Atmosphere.Cloud(n);
        const auto& cloud_TL = Atmosphere_TL.Cloud(n);
        // Layers run in forward order because each layer's perturbation is independent of the
        // others.
        for (std::int32_t k = 1; k <= Atmosphere.n_Layers; ++k) {
            const double c = cloud.Water_Content(k);
            if (!(c > as::CONTENT_THRESHOLD)) continue;
            double ke_TL = 0.0, w_TL = 0.0;
            PhaseTerms pcoeff_TL;
            switch (path) {
            case Path::Microwave:
                get_cloud_opt_mw_tl(Coeffs, AtmScatter_TL, cloud.Type, cloud_TL.Effective_Radius(k),
                                    Atmosphere_TL.Temperature(k), ke_TL, w_TL, pcoeff_TL, CSV.Interp(k, n));
                break;
            case Path::Infrared:
                get_cloud_opt_ir_tl(Coeffs, AtmScatter_TL, cloud.Type, cloud_TL.Effective_Radius(k), ke_TL, w_TL,
                                    pcoeff_TL, CSV.Interp(k, n));
                break;
            // The look-up perturbations stay zero, but the water-content perturbation still goes
            // through add_layer_optics_tl below.
            case Path::None: break;
            }
            // Linearises the addition about the forward's stored content and guarded optics.
            as::add_layer_optics_tl(c, CSV.ke(k, n), CSV.w(k, n), CSV.pcoeff(k, n), cloud_TL.Water_Content(k), ke_TL,
                                    w_TL, pcoeff_TL, k, AtmScatter_TL);
        }
    }
    return SUCCESS;
}

}  // namespace SRT_CloudScatter
