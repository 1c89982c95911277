/*
 * Converts gas amounts between number density, partial pressure, layer column density, ppmv, mass
 * density, mass mixing ratio, specific amount and relative humidity. Each pair has a scalar form
 * and a profile form. The scalar form checks its inputs and returns -1 after logging a FAILURE
 * message. The profile form checks array lengths, then applies the scalar form level by level
 * through profile_through. Several conversions first pass the total pressure through pp_to_nd to
 * get the total number density. An optional Water_Vapor argument switches the dry-air remainder
 * from one taken from the gas itself to one taken from the given water-vapour amount, and an
 * optional Molecule_ID selects a molecular weight, water vapour's when absent.
 */
#include "srt/Units_Conversion.hpp"

#include <cmath>
#include <initializer_list>

#include "srt/Atmospheric_Properties.hpp"
#include "srt/Error_Handler.hpp"
#include "srt/Profile_Utility_Parameters.hpp"

namespace Units_Conversion {
namespace {

namespace pup = Profile_Utility_Parameters;
using Atmospheric_Properties::profile_through;

constexpr double kPpmv = 1.0e-06;  // ppmv to a plain ratio
// The factor of md_to_pp: temperature times mass density times this, divided by the molecular
// weight, gives the partial pressure.
constexpr double kMdToPp = 0.08314472;

// Shared messages; lengths_ok reports kWaterVaporLength whenever an optional water-vapour array
// differs in length.
constexpr std::string_view kUnrecognisedId = "Unrecognised Molecule_ID.";
constexpr std::string_view kTotalNdError = "Error calculating total number density.";
constexpr std::string_view kWaterVaporLength = "Inconsistent input Pressure/Water_Vapor array sizes.";

// "At least the tolerance" and "at least 0", written so that a NaN fails them.
bool positive(double x) { return x >= pup::TOLERANCE; }
bool nonnegative(double x) { return x >= 0.0; }

// Logs message as a FAILURE under routine and returns -1, the error value of every scalar
// conversion; callers that chain conversions test for a negative result, as kmol_to_ppmv does with
// pp_to_nd.
double fail(std::string_view routine, std::string_view message, Log log)
{
    Error_Handler::display_message(routine, message, Error_Handler::FAILURE, log);
    return -1.0;
}

// An absent id passes; a given id must lie in 1..N_MOLECULES before mw indexes the weight table
// with it.
bool valid_id(OptId id) { return !id || (*id >= 1 && *id <= pup::N_MOLECULES); }
// The water-vapour formula applies when the id is absent or water vapour's.
bool is_h2o(OptId id) { return !id || *id == pup::H2O_ID; }
// Reads molecular_weight at the id itself, at H2O_ID when the id is absent; every caller runs
// valid_id first.
double mw(OptId id) { return pup::molecular_weight[static_cast<std::size_t>(id.value_or(pup::H2O_ID))]; }

// The profile form's checks: every array of the list as long as the first argument,
// and the optional water-vapour array too. A mismatch gives one message and the result
// of -1; true means the loop may run.
bool lengths_ok(std::size_t n, std::initializer_list<std::size_t> others, std::string_view routine,
                std::string_view message, const OptValues& wv, std::string_view wv_message, Log log)
{
    // Only the first mismatch is reported, and the water-vapour length is then left unchecked.
    for (const std::size_t m : others)
        if (m != n) {
            Error_Handler::display_message(routine, message, Error_Handler::FAILURE, log);
            return false;
        }
    // An absent optional array has no length to check.
    if (wv && wv->size() != n) {
        Error_Handler::display_message(routine, wv_message, Error_Handler::FAILURE, log);
        return false;
    }
    return true;
}

// The result after a length failure: n entries of -1, the same marker as a failed level, sized by
// the first argument.
Profile all_failed(std::size_t n)
{
    Profile r(n);
    r.fill(-1.0);
    return r;
}

// Hands level i of the optional water-vapour array to the scalar form, or nothing when no array
// was given, so the scalar form picks its formula without water vapour.
OptReal at(const OptValues& wv, std::size_t i) { return wv ? OptReal((*wv)[i]) : std::nullopt; }

}  // namespace

// --- number density and partial pressure -----------------------------------------------

double nd_to_pp(double Number_Density, double Temperature, Log Message_Log)
{
    // A zero density is allowed, but the temperature must reach TOLERANCE; a NaN in either fails.
    if (!nonnegative(Number_Density) || !positive(Temperature))
        return fail("ND_to_PP", "Input number density < 0.0, or Temperature < or = 0.0", Message_Log);
    return Temperature * Number_Density * pup::K_BOLTZMANN_HPA;
}

Profile nd_to_pp(Values Number_Density, Values Temperature, Log Message_Log)
{
    const std::size_t n = Number_Density.size();
    if (!lengths_ok(n, {Temperature.size()}, "ND_to_PP", "Inconsistent input Number_Density/Temperature array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    // Each level is converted on its own, so a bad level gets -1 and its own message while the
    // other levels still convert.
    return profile_through(n, [&](std::size_t i) { return nd_to_pp(Number_Density[i], Temperature[i], Message_Log); });
}

double pp_to_nd(double Partial_Pressure, double Temperature, Log Message_Log)
{
    if (!nonnegative(Partial_Pressure) || !positive(Temperature))
        return fail("PP_to_ND", "Input partial Pressure < 0, or Temperature = 0.", Message_Log);
    return Partial_Pressure * pup::ND_CONSTANT / (Temperature * pup::P0);
}

Profile pp_to_nd(Values Partial_Pressure, Values Temperature, Log Message_Log)
{
    const std::size_t n = Partial_Pressure.size();
    if (!lengths_ok(n, {Temperature.size()}, "PP_to_ND", "Inconsistent input Pressure/Temperature array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    return profile_through(n,
                           [&](std::size_t i) { return pp_to_nd(Partial_Pressure[i], Temperature[i], Message_Log); });
}

// --- layer column density and ppmv ------------------------------------------------------

double kmol_to_ppmv(double Pressure, double Temperature, double Delta_Z, double Kmol_per_cm2, OptReal Water_Vapor,
                    Log Message_Log)
{
    constexpr std::string_view routine = "KMOL_to_PPMV";
    // Delta_Z enters by its magnitude, so a layer thickness of either sign gives the same column.
    if (!positive(Pressure) || !positive(Temperature) || !positive(std::fabs(Delta_Z)) || !nonnegative(Kmol_per_cm2))
        return fail(routine, "Input values  < or = 0.0 found.", Message_Log);
    // The total number density of the layer from its full pressure. The checks above already meet
    // pp_to_nd's conditions, and a negative result is still tested.
    const double nd_total = pp_to_nd(Pressure, Temperature, Message_Log);
    if (nd_total < 0.0) return fail(routine, kTotalNdError, Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor)) return fail(routine, "Input water vapor ppmv < 0.0", Message_Log);
    // The total layer column is |Delta_Z| x total number density x COLUMN_CONSTANT, and it is
    // compared directly with Kmol_per_cm2 below.
    const double col_total = std::fabs(Delta_Z) * nd_total * pup::COLUMN_CONSTANT;
    // A part at or above its whole has no mixing ratio (the dry-air remainder would be
    // zero or negative).
    if (!(Kmol_per_cm2 < col_total))
        return fail(routine, "Input column density >= total column density.", Message_Log);
    // Without water vapour the dry air is the total column minus the gas itself; e.g. a gas column
    // of 1 in a total of 1001 gives 1 x 1e6 / 1000 = 1000 ppmv.
    if (!Water_Vapor) return Kmol_per_cm2 * 1.0e06 / (col_total - Kmol_per_cm2);
    // With water vapour W in ppmv the dry column is total / (1 + W x 1e-6); e.g. W = 10000 divides
    // the total by 1.01.
    return Kmol_per_cm2 * 1.0e06 / (col_total / (1.0 + *Water_Vapor * kPpmv));
}

Profile kmol_to_ppmv(Values Pressure, Values Temperature, Values Delta_Z, Values Kmol_per_cm2, OptValues Water_Vapor,
                     Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), Delta_Z.size(), Kmol_per_cm2.size()}, "KMOL_to_PPMV",
                    "Inconsistent input array sizes.", Water_Vapor, kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return kmol_to_ppmv(Pressure[i], Temperature[i], Delta_Z[i], Kmol_per_cm2[i], at(Water_Vapor, i), Message_Log);
    });
}

double ppmv_to_kmol(double Pressure, double Temperature, double Delta_Z, double ppmv, OptReal Water_Vapor,
                    Log Message_Log)
{
    constexpr std::string_view routine = "PPMV_to_KMOL";
    if (!positive(Pressure) || !positive(Temperature) || !positive(std::fabs(Delta_Z)))
        return fail(routine, "Input values < or = 0.0 found.", Message_Log);
    if (!nonnegative(ppmv)) return fail(routine, "Input values < or = 0.0 found.", Message_Log);
    const double nd_total = pp_to_nd(Pressure, Temperature, Message_Log);
    if (nd_total < 0.0) return fail(routine, kTotalNdError, Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input water vapor column density < 0.0", Message_Log);
    const double col_total = std::fabs(Delta_Z) * nd_total * pup::COLUMN_CONSTANT;
    // x is the mixing ratio against dry air. Without water vapour the gas's share of the total is
    // x / (1 + x); e.g. 1000 ppmv gives 0.001 / 1.001 of col_total.
    const double x = ppmv * kPpmv;
    if (!Water_Vapor) return x / (1.0 + x) * col_total;
    // Here Water_Vapor is a column density, not a ppmv value. The dry column is the total minus
    // it, so it must stay below the total.
    if (!(*Water_Vapor < col_total))
        return fail(routine, "Input water vapor column density >= total column density.", Message_Log);
    // e.g. a total of 100 with a water-vapour column of 2 gives 98 x the ratio.
    return (col_total - *Water_Vapor) * x;
}

Profile ppmv_to_kmol(Values Pressure, Values Temperature, Values Delta_Z, Values ppmv, OptValues Water_Vapor,
                     Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), Delta_Z.size(), ppmv.size()}, "PPMV_to_KMOL",
                    "Inconsistent input array sizes.", Water_Vapor, kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return ppmv_to_kmol(Pressure[i], Temperature[i], Delta_Z[i], ppmv[i], at(Water_Vapor, i), Message_Log);
    });
}

// --- number density and ppmv ------------------------------------------------------------

double nd_to_ppmv(double Pressure, double Temperature, double Number_Density, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "ND_to_PPMV";
    // Pressure only has to be non-negative here; a zero pressure gives a zero total density, and
    // the check below then fails for any density.
    if (!nonnegative(Pressure) || !positive(Temperature) || !nonnegative(Number_Density))
        return fail(routine, "Input pressure, number density < 0.0, or Temperature < or = 0.0", Message_Log);
    const double nd_total = pp_to_nd(Pressure, Temperature, Message_Log);
    if (nd_total < 0.0) return fail(routine, kTotalNdError, Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input water vapor volume mixing ratio < 0.0.", Message_Log);
    // The gas must be strictly below the total, which leaves a positive dry-air remainder as the
    // divisor.
    if (!(Number_Density < nd_total))
        return fail(routine, "Input number density >= total number density.", Message_Log);
    if (!Water_Vapor) return Number_Density * 1.0e06 / (nd_total - Number_Density);
    // The same scaling as kmol_to_ppmv: water vapour in ppmv shrinks the total to its dry part.
    return Number_Density * 1.0e06 / (nd_total / (1.0 + *Water_Vapor * kPpmv));
}

Profile nd_to_ppmv(Values Pressure, Values Temperature, Values Number_Density, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), Number_Density.size()}, "ND_to_PPMV",
                    "Inconsistent input Pressure/Number_Density/Temperature array sizes.", Water_Vapor,
                    kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return nd_to_ppmv(Pressure[i], Temperature[i], Number_Density[i], at(Water_Vapor, i), Message_Log);
    });
}

double ppmv_to_nd(double Pressure, double Temperature, double ppmv, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "PPMV_to_ND";
    if (!nonnegative(Pressure) || !positive(Temperature) || !nonnegative(ppmv))
        return fail(routine, "Input pressure,ppmv < 0.0, or temperature < or = 0.0", Message_Log);
    const double nd_total = pp_to_nd(Pressure, Temperature, Message_Log);
    if (nd_total < 0.0) return fail(routine, kTotalNdError, Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input water vapor number density < 0.0", Message_Log);
    const double x = ppmv * kPpmv;
    // Without water vapour 1e6 ppmv (x = 1) gives half of nd_total.
    if (!Water_Vapor) return x / (1.0 + x) * nd_total;
    // Here Water_Vapor is a number density, and the dry part is the total minus it.
    if (!(*Water_Vapor < nd_total))
        return fail(routine, "Input water vapor number density >= total number density.", Message_Log);
    return (nd_total - *Water_Vapor) * x;
}

Profile ppmv_to_nd(Values Pressure, Values Temperature, Values ppmv, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), ppmv.size()}, "PPMV_to_ND", "Inconsistent input array sizes.",
                    Water_Vapor, kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return ppmv_to_nd(Pressure[i], Temperature[i], ppmv[i], at(Water_Vapor, i), Message_Log);
    });
}

// --- mass density and partial pressure --------------------------------------------------

double md_to_pp(double Mass_Density, double Temperature, OptId Molecule_ID, Log Message_Log)
{
    if (!nonnegative(Mass_Density) || !positive(Temperature))
        return fail("MD_to_PP", "Input mass density < 0, or temperature = 0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail("MD_to_PP", kUnrecognisedId, Message_Log);
    // e.g. doubling the temperature at a fixed mass density doubles the partial pressure; a
    // heavier molecule gives a lower one.
    return Temperature * Mass_Density * kMdToPp / mw(Molecule_ID);
}

Profile md_to_pp(Values Mass_Density, Values Temperature, OptId Molecule_ID, Log Message_Log)
{
    const std::size_t n = Mass_Density.size();
    if (!lengths_ok(n, {Temperature.size()}, "MD_to_PP", "Inconsistent input Mass Density/Temperature array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    return profile_through(
        n, [&](std::size_t i) { return md_to_pp(Mass_Density[i], Temperature[i], Molecule_ID, Message_Log); });
}

double pp_to_md(double Partial_Pressure, double Temperature, OptId Molecule_ID, Log Message_Log)
{
    if (!nonnegative(Partial_Pressure) || !positive(Temperature))
        return fail("PP_to_MD", "Input partial pressure < 0, or temperature = 0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail("PP_to_MD", kUnrecognisedId, Message_Log);
    // Mass density from partial pressure: p x molecular weight x 100 / (T x R0).
    return Partial_Pressure * mw(Molecule_ID) * 100.0 / (Temperature * pup::R0);
}

Profile pp_to_md(Values Partial_Pressure, Values Temperature, OptId Molecule_ID, Log Message_Log)
{
    const std::size_t n = Partial_Pressure.size();
    if (!lengths_ok(n, {Temperature.size()}, "PP_to_MD", "Inconsistent input Pressure/Temperature array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    return profile_through(
        n, [&](std::size_t i) { return pp_to_md(Partial_Pressure[i], Temperature[i], Molecule_ID, Message_Log); });
}

// --- partial pressure and mass mixing ratio ---------------------------------------------

double pp_to_mr(double Pressure, double Partial_Pressure, OptId Molecule_ID, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "PP_to_MR";
    if (!positive(Pressure) || !nonnegative(Partial_Pressure))
        return fail(routine, "Input Pressure/Partial_Pressure < or = 0.0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail(routine, kUnrecognisedId, Message_Log);
    // An absent id counts as water vapour, whose dry-air remainder comes from its own partial
    // pressure; any other gas needs the water-vapour mixing ratio.
    const bool h2o = is_h2o(Molecule_ID);
    if (!h2o && !Water_Vapor)
        return fail(routine, "Must specify Water_Vapor mixing ratio for non-H2O Partial_Pressure input.", Message_Log);
    if (!h2o && !nonnegative(*Water_Vapor))
        return fail(routine, "Input Water_Vapor mixing ratio < 0.0.", Message_Log);
    // The partial pressure must stay below the total, which keeps water vapour's remainder
    // Pressure - Partial_Pressure positive; the check applies to other gases too.
    if (!(Partial_Pressure < Pressure)) return fail(routine, "Input Partial_Pressure >= Pressure.", Message_Log);
    if (h2o) return pup::MW_H2O * Partial_Pressure * pup::DRYAIR_MOL_PER_KG / (Pressure - Partial_Pressure);
    // For another gas the dry-air pressure is the total reduced by the water vapour, whose mixing
    // ratio becomes a mole ratio through H2O_MR_TO_MOLE_RATIO.
    const double p_dry = Pressure / (1.0 + *Water_Vapor * pup::H2O_MR_TO_MOLE_RATIO);
    return mw(Molecule_ID) * Partial_Pressure * pup::DRYAIR_MOL_PER_KG / p_dry;
}

Profile pp_to_mr(Values Pressure, Values Partial_Pressure, OptId Molecule_ID, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Partial_Pressure.size()}, "PP_to_MR",
                    "Inconsistent input Pressure/Partial_Pressure array sizes.", Water_Vapor, kWaterVaporLength,
                    Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return pp_to_mr(Pressure[i], Partial_Pressure[i], Molecule_ID, at(Water_Vapor, i), Message_Log);
    });
}

double mr_to_pp(double Pressure, double Mixing_Ratio, OptId Molecule_ID, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "MR_to_PP";
    if (!positive(Pressure) || !nonnegative(Mixing_Ratio))
        return fail(routine, "Input Pressure/Mixing_Ratio < or = 0.0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail(routine, kUnrecognisedId, Message_Log);
    const bool h2o = is_h2o(Molecule_ID);
    if (!h2o && !Water_Vapor)
        return fail(routine, "Must specify Water_Vapor partial pressure for non-H2O Mixing_Ratio input.", Message_Log);
    if (!h2o && !nonnegative(*Water_Vapor))
        return fail(routine, "Input Water_Vapor partial pressure < 0.0.", Message_Log);
    // x is the gas's mole ratio against dry air: its mass ratio times MW_DRYAIR_KG over its
    // molecular weight. Water vapour then takes x / (1 + x) of the total pressure.
    const double x = Mixing_Ratio * pup::MW_DRYAIR_KG / mw(Molecule_ID);
    if (h2o) return x / (1.0 + x) * Pressure;
    // Any other gas takes x of the dry pressure, the total minus the water-vapour partial
    // pressure, which must stay below the total.
    if (!(*Water_Vapor < Pressure))
        return fail(routine, "Input Water_Vapor partial pressure >= Pressure.", Message_Log);
    return (Pressure - *Water_Vapor) * x;
}

Profile mr_to_pp(Values Pressure, Values Mixing_Ratio, OptId Molecule_ID, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Mixing_Ratio.size()}, "MR_to_PP", "Inconsistent input Pressure/Mixing_Ratio array sizes.",
                    Water_Vapor, kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return mr_to_pp(Pressure[i], Mixing_Ratio[i], Molecule_ID, at(Water_Vapor, i), Message_Log);
    });
}

// --- partial pressure and ppmv ----------------------------------------------------------

double pp_to_ppmv(double Pressure, double Partial_Pressure, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "PP_to_PPMV";
    if (!positive(Pressure) || !nonnegative(Partial_Pressure))
        return fail(routine, "Input pressures < or = 0.0.", Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor)) return fail(routine, "Input Water_Vapor ppmv < 0.0.", Message_Log);
    if (!(Partial_Pressure < Pressure)) return fail(routine, "Input Partial_Pressure >= Pressure.", Message_Log);
    // e.g. a partial pressure of 1 in a total of 1000 gives 1e6 / 999, about 1001 ppmv.
    if (!Water_Vapor) return Partial_Pressure * 1.0e06 / (Pressure - Partial_Pressure);
    // With water vapour in ppmv the dry pressure is Pressure / (1 + W x 1e-6), as in kmol_to_ppmv.
    return Partial_Pressure * 1.0e06 / (Pressure / (1.0 + *Water_Vapor * kPpmv));
}

Profile pp_to_ppmv(Values Pressure, Values Partial_Pressure, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Partial_Pressure.size()}, "PP_to_PPMV",
                    "Inconsistent input Pressure/Partial_Pressure array sizes.", Water_Vapor, kWaterVaporLength,
                    Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return pp_to_ppmv(Pressure[i], Partial_Pressure[i], at(Water_Vapor, i), Message_Log);
    });
}

double ppmv_to_pp(double Pressure, double ppmv, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "PPMV_to_PP";
    if (!positive(Pressure) || !nonnegative(ppmv))
        return fail(routine, "Input Pressure = 0.0 or ppmv < or = 0.0.", Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input Water_Vapor partial pressure < 0.0.", Message_Log);
    const double x = ppmv * kPpmv;
    // e.g. 1e6 ppmv (x = 1) at a pressure of 1000 gives 500.
    if (!Water_Vapor) return x / (1.0 + x) * Pressure;
    // Here Water_Vapor is a partial pressure, and the dry pressure is the total minus it.
    if (!(*Water_Vapor < Pressure))
        return fail(routine, "Input Water_Vapor partial pressure >= Pressure.", Message_Log);
    return (Pressure - *Water_Vapor) * x;
}

Profile ppmv_to_pp(Values Pressure, Values ppmv, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {ppmv.size()}, "PPMV_to_PP", "Inconsistent input Pressure/ppmv array sizes.", Water_Vapor,
                    kWaterVaporLength, Message_Log))
        return all_failed(n);
    return profile_through(
        n, [&](std::size_t i) { return ppmv_to_pp(Pressure[i], ppmv[i], at(Water_Vapor, i), Message_Log); });
}

// --- ppmv and mass mixing ratio ---------------------------------------------------------

double ppmv_to_mr(double ppmv, OptId Molecule_ID, Log Message_Log)
{
    if (!nonnegative(ppmv)) return fail("PPMV_to_MR", "Input ppmv < 0.0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail("PPMV_to_MR", kUnrecognisedId, Message_Log);
    // ppmv times molecular weight times PPMV_TO_MR_FACTOR; mr_to_ppmv uses MR_TO_PPMV_FACTOR and
    // divides by the weight instead.
    return ppmv * mw(Molecule_ID) * pup::PPMV_TO_MR_FACTOR;
}

Profile ppmv_to_mr(Values ppmv, OptId Molecule_ID, Log Message_Log)
{
    // There is no length check, because the profile has a single array and each level is converted
    // on its own.
    return profile_through(ppmv.size(), [&](std::size_t i) { return ppmv_to_mr(ppmv[i], Molecule_ID, Message_Log); });
}

double mr_to_ppmv(double Mixing_Ratio, OptId Molecule_ID, Log Message_Log)
{
    if (!nonnegative(Mixing_Ratio)) return fail("MR_to_PPMV", "Input mixing ratio < 0.", Message_Log);
    if (!valid_id(Molecule_ID)) return fail("MR_to_PPMV", kUnrecognisedId, Message_Log);
    return Mixing_Ratio * pup::MR_TO_PPMV_FACTOR / mw(Molecule_ID);
}

Profile mr_to_ppmv(Values Mixing_Ratio, OptId Molecule_ID, Log Message_Log)
{
    return profile_through(Mixing_Ratio.size(),
                           [&](std::size_t i) { return mr_to_ppmv(Mixing_Ratio[i], Molecule_ID, Message_Log); });
}

// --- mass mixing ratio and specific amount ----------------------------------------------

double mr_to_sa(double Mixing_Ratio, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "MR_to_SA";
    if (!nonnegative(Mixing_Ratio)) return fail(routine, "Input mixing ratio < 0.0.", Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input Water_Vapor specific humidity < 0.0.", Message_Log);
    // Without water vapour the mixing ratio itself supplies the moist-air correction; e.g. 10 g/kg
    // gives 10 / 1.01, about 9.90 g/kg.
    if (!Water_Vapor) return Mixing_Ratio / (1.0 + 0.001 * Mixing_Ratio);
    // Moist air holds less than 1000 g/kg of water vapour.
    if (!(*Water_Vapor < 1000.0))
        return fail(routine, "Input Water_Vapor specific humidity >= 1000 g/kg.", Message_Log);
    // With specific humidity q in g/kg the moist-air fraction is 1 - 0.001 q; e.g. q = 10 gives
    // 0.99 x the mixing ratio.
    return (1.0 - 0.001 * *Water_Vapor) * Mixing_Ratio;
}

Profile mr_to_sa(Values Mixing_Ratio, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Mixing_Ratio.size();
    // Only the water-vapour array has a length to check; the others list is empty, so the general
    // message is never shown.
    if (!lengths_ok(n, {}, "MR_to_SA", {}, Water_Vapor, "Inconsistent input Mixing_Ratio/Water_Vapor array sizes.",
                    Message_Log))
        return all_failed(n);
    return profile_through(
        n, [&](std::size_t i) { return mr_to_sa(Mixing_Ratio[i], at(Water_Vapor, i), Message_Log); });
}

double sa_to_mr(double Specific_Amount, OptReal Water_Vapor, Log Message_Log)
{
    constexpr std::string_view routine = "SA_to_MR";
    if (!nonnegative(Specific_Amount)) return fail(routine, "Input specific amount < 0.0.", Message_Log);
    if (Water_Vapor && !nonnegative(*Water_Vapor))
        return fail(routine, "Input Water_Vapor mixing ratio < 0.0.", Message_Log);
    // With water vapour as a mixing ratio w in g/kg the result is (1 + 0.001 w) x the specific
    // amount; e.g. w = 10 gives 1.01 x.
    if (Water_Vapor) return (1.0 + 0.001 * *Water_Vapor) * Specific_Amount;
    // A gas cannot be 1000 g/kg or more of the moist air it is part of.
    if (!(Specific_Amount < 1000.0)) return fail(routine, "Input specific amount >= 1000 g/kg.", Message_Log);
    // e.g. a specific amount of 10 gives 10 / 0.99, about 10.10 g/kg.
    return Specific_Amount / (1.0 - 0.001 * Specific_Amount);
}

Profile sa_to_mr(Values Specific_Amount, OptValues Water_Vapor, Log Message_Log)
{
    const std::size_t n = Specific_Amount.size();
    if (!lengths_ok(n, {}, "SA_to_MR", {}, Water_Vapor,
                    "Inconsistent input Specific_Amount/Water_Vapor array sizes.", Message_Log))
        return all_failed(n);
    return profile_through(
        n, [&](std::size_t i) { return sa_to_mr(Specific_Amount[i], at(Water_Vapor, i), Message_Log); });
}

// --- relative humidity ------------------------------------------------------------------

double mr_to_rh(double Pressure, double Temperature, double Mixing_Ratio, OptReal Ice_Temperature,
                OptReal Min_Pressure, Log Message_Log)
{
    constexpr std::string_view routine = "MR_to_RH";
    if (!positive(Pressure) || !positive(Temperature) || !nonnegative(Mixing_Ratio))
        return fail(routine, "Input argument values < or = 0.0 found.", Message_Log);
    // Saturation mixing ratio from Atmospheric_Properties::smr with the same optional ice
    // temperature and minimum pressure; a negative value marks its failure.
    const double smr = Atmospheric_Properties::smr(Pressure, Temperature, Ice_Temperature, Min_Pressure, Message_Log);
    if (smr < 0.0) return fail(routine, "Error calculating saturation mixing ratio.", Message_Log);
    // A zero saturation mixing ratio gives 0 % instead of a division by zero; e.g. a mixing ratio
    // of 5 against a saturation value of 10 gives 50 %.
    return smr > 0.0 ? 100.0 * Mixing_Ratio / smr : 0.0;
}

Profile mr_to_rh(Values Pressure, Values Temperature, Values Mixing_Ratio, OptReal Ice_Temperature,
                 OptReal Min_Pressure, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), Mixing_Ratio.size()}, "MR_to_RH", "Inconsistent input array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        // Ice_Temperature and Min_Pressure are scalars shared by every level.
        return mr_to_rh(Pressure[i], Temperature[i], Mixing_Ratio[i], Ice_Temperature, Min_Pressure, Message_Log);
    });
}

double rh_to_mr(double Pressure, double Temperature, double Relative_Humidity, OptReal Ice_Temperature,
                OptReal Min_Pressure, Log Message_Log)
{
    constexpr std::string_view routine = "RH_to_MR";
    if (!positive(Pressure) || !positive(Temperature) || !nonnegative(Relative_Humidity))
        return fail(routine, "Input argument values < or = 0.0 found.", Message_Log);
    // Values above 100 % are refused, so the result never exceeds the saturation mixing ratio.
    if (Relative_Humidity > 100.0) return fail(routine, "Input Relative_Humidity > 100%", Message_Log);
    const double smr = Atmospheric_Properties::smr(Pressure, Temperature, Ice_Temperature, Min_Pressure, Message_Log);
    if (smr < 0.0) return fail(routine, "Error calculating saturation mixing ratio.", Message_Log);
    // e.g. 50 % of a saturation mixing ratio of 10 gives 5.
    return smr * Relative_Humidity * 0.01;
}

Profile rh_to_mr(Values Pressure, Values Temperature, Values Relative_Humidity, OptReal Ice_Temperature,
                 OptReal Min_Pressure, Log Message_Log)
{
    const std::size_t n = Pressure.size();
    if (!lengths_ok(n, {Temperature.size(), Relative_Humidity.size()}, "RH_to_MR", "Inconsistent input array sizes.",
                    std::nullopt, {}, Message_Log))
        return all_failed(n);
    return profile_through(n, [&](std::size_t i) {
        return rh_to_mr(Pressure[i], Temperature[i], Relative_Humidity[i], Ice_Temperature, Min_Pressure,
                        Message_Log);
    });
}

}  // namespace Units_Conversion
