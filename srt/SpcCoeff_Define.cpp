/*
 * Manages the SpcCoeff record: eleven per-channel arrays plus an optional antenna-correction part
 * in AC. allocate_spccoeff frees any earlier arrays and AC, allocates all eleven at n_Channels,
 * sets every real to -1 and, for a positive FOV count, allocates AC and sets AC_Present;
 * destroy_spccoeff frees them again. n_Allocates is raised by each successful allocate and lowered
 * by each destroy of a fully allocated record. Any value other than 1 after an allocate gives
 * WARNING, and any value other than 0 after such a destroy gives FAILURE. Assignment, comparison,
 * the release check, the info text and the 32-bit channel flags are built on these.
 */
#include "srt/SpcCoeff_Define.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"

namespace SpcCoeff_Define {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;

void set_id(std::string* RCS_Id)
{
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
}

void report(std::string_view routine, const std::string& text, std::int32_t state,
            std::optional<std::string_view> log)
{
    Message_Handler::display_message(routine, text, state, log);
}

std::string release_version(std::int32_t r, std::int32_t v) { return hesk::fmt::I(r, 2) + "." + hesk::fmt::I(v, 2, 2); }

std::string_view sensor_type_name(std::int32_t t)
{
    // Type codes outside the name table give "Unknown" instead of indexing past its end.
    return t >= 0 && t < static_cast<std::int32_t>(SENSOR_TYPE_NAME.size()) ? SENSOR_TYPE_NAME[static_cast<std::size_t>(t)]
                                                                             : std::string_view("Unknown");
}

// Visits the three int arrays and then the eight real arrays in the same order the binary records
// use.
template <typename F>
void for_each_int_array(SpcCoeff& s, F f)
{
    f(s.Sensor_Channel);
    f(s.Polarization);
    f(s.Channel_Flag);
}
template <typename F>
void for_each_real_array(SpcCoeff& s, F f)
{
    f(s.Frequency);
    f(s.Wavenumber);
    f(s.Planck_C1);
    f(s.Planck_C2);
    f(s.Band_C1);
    f(s.Band_C2);
    f(s.Cosmic_Background_Radiance);
    f(s.Solar_Irradiance);
}

void free_arrays(SpcCoeff& s)
{
    for_each_int_array(s, [](auto& a) { a.deallocate(); });
    for_each_real_array(s, [](auto& a) { a.deallocate(); });
}

}  // namespace

// With ANY_Test = 1, a single allocated array, or an allocated AC when AC_Present is set, is
// enough. Otherwise all eleven arrays must be allocated, and AC is not examined.
bool associated_spccoeff(const SpcCoeff& Sc, std::optional<std::int32_t> ANY_Test)
{
    const bool a[11] = {Sc.Sensor_Channel.allocated(), Sc.Polarization.allocated(), Sc.Channel_Flag.allocated(),
                        Sc.Frequency.allocated(), Sc.Wavenumber.allocated(), Sc.Planck_C1.allocated(),
                        Sc.Planck_C2.allocated(), Sc.Band_C1.allocated(), Sc.Band_C2.allocated(),
                        Sc.Cosmic_Background_Radiance.allocated(), Sc.Solar_Irradiance.allocated()};
    if (ANY_Test.value_or(0) == 1)
        return std::any_of(std::begin(a), std::end(a), [](bool b) { return b; }) ||
               (Sc.AC_Present && AntCorr_Define::associated_antcorr(Sc.AC));
    return std::all_of(std::begin(a), std::end(a), [](bool b) { return b; });
}

// Resets only the scalars and the sensor id; the arrays and n_Allocates are left as they are.
void clear_spccoeff(SpcCoeff& Sc)
{
    Sc.Release = SPCCOEFF_RELEASE;
    Sc.Version = SPCCOEFF_VERSION;
    Sc.AC_Present = false;
    Sc.Sensor_Id.clear();
    Sc.Sensor_Type = INVALID_SENSOR;
    Sc.WMO_Satellite_ID = 1023;
    Sc.WMO_Sensor_ID = 2047;
}

std::int32_t allocate_spccoeff(std::int32_t n_Channels, SpcCoeff& Sc, std::optional<std::int32_t> n_FOVs,
                               std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_SpcCoeff";
    set_id(RCS_Id);
    if (n_Channels < 1) {
        report(routine, "Input N_CHANNELS must be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // Passing No_Clear = 1 keeps the scalar fields while the earlier arrays are freed.
    if (associated_spccoeff(Sc, 1)) {
        const std::int32_t st = destroy_spccoeff(Sc, 1, nullptr, Message_Log);
        if (st != SUCCESS) {
            report(routine, "Error deallocating SpcCoeff pointer members.", st, Message_Log);
            return st;
        }
    }
    // Arrays of a record that held only some of them go too, so all eleven are new.
    free_arrays(Sc);
    // AC is destroyed whatever AC_Present says, and its status is ignored.
    AntCorr_Define::destroy_antcorr(Sc.AC, 1, nullptr, Message_Log);
    // No AC part is left from before: the flag follows what is allocated now.
    Sc.AC_Present = false;
    bool ok = true;
    // ok short-circuits, so once one allocation fails the rest are not tried and everything is
    // freed below.
    for_each_int_array(Sc, [&](auto& a) { ok = ok && hesk::try_allocate(a, n_Channels); });
    for_each_real_array(Sc, [&](auto& a) { ok = ok && hesk::try_allocate(a, n_Channels); });
    if (!ok) {
        free_arrays(Sc);
        report(routine, "Error allocating SpcCoeff data arrays. STAT = 1", FAILURE, Message_Log);
        return FAILURE;
    }
    // n_Channels is set only after every array exists.
    Sc.n_Channels = n_Channels;
    for_each_real_array(Sc, [](auto& a) {
        // Every real starts at -1.0; the integer arrays are left as allocated.
        for (auto& x : a) x = -1.0;
    });
    if (n_FOVs && *n_FOVs > 0) {
        const std::int32_t st = AntCorr_Define::allocate_antcorr(*n_FOVs, n_Channels, Sc.AC, nullptr, Message_Log);
        if (st != SUCCESS) {
            free_arrays(Sc);
            // A failed AC allocation leaves the record unallocated, with n_Channels at 0 and
            // n_Allocates unchanged.
            Sc.n_Channels = 0;
            report(routine, "Error allocating AC structure.", st, Message_Log);
            return st;
        }
        Sc.AC_Present = true;
    }
    // The counter rises only after full success; any value other than 1 returns WARNING, with the
    // new arrays kept.
    Sc.n_Allocates += 1;
    if (Sc.n_Allocates != 1) {
        report(routine, "Allocation counter /= 1, Value = " + hesk::fmt::I(Sc.n_Allocates, 5), WARNING, Message_Log);
        return WARNING;
    }
    return SUCCESS;
}

std::int32_t destroy_spccoeff(SpcCoeff& Sc, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Destroy_SpcCoeff";
    set_id(RCS_Id);
    // n_Channels drops to 0 and, unless No_Clear is 1, the scalars are reset, even when nothing is
    // allocated.
    Sc.n_Channels = 0;
    if (No_Clear.value_or(0) != 1) clear_spccoeff(Sc);
    // Only a fully allocated record is freed and counted down; any other record returns SUCCESS
    // here.
    if (!associated_spccoeff(Sc)) return SUCCESS;
    std::int32_t status = SUCCESS;
    free_arrays(Sc);
    // No_Clear is passed on to the AC destroy.
    const std::int32_t st = AntCorr_Define::destroy_antcorr(Sc.AC, No_Clear, nullptr, Message_Log);
    if (st != SUCCESS) {
        status = st;
        report(routine, "Error destroying SpcCoeff Antenaa Correction structure(s).", st, Message_Log);
    }
    Sc.n_Allocates -= 1;
    if (Sc.n_Allocates != 0) {
        status = FAILURE;
        report(routine, "Allocation counter /= 0, Value = " + hesk::fmt::I(Sc.n_Allocates, 0), FAILURE, Message_Log);
    }
    return status;
}

std::int32_t assign_spccoeff(const SpcCoeff& In, SpcCoeff& Out, std::string* RCS_Id,
                             std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_SpcCoeff";
    set_id(RCS_Id);
    // Self-assignment returns at once, because allocating Out would free In.
    if (&In == &Out) return SUCCESS;
    // An unallocated In leaves Out unallocated too, with its scalars reset.
    if (!associated_spccoeff(In)) {
        const std::int32_t st = destroy_spccoeff(Out, std::nullopt, nullptr, Message_Log);
        if (st != SUCCESS) report(routine, "Error deallocating output SpcCoeff components.", st, Message_Log);
        return st;
    }
    // A FOV count of 0 leaves Out without an AC part.
    const std::int32_t n_fovs = In.AC_Present ? In.AC.n_FOVs : 0;
    std::int32_t st = allocate_spccoeff(In.n_Channels, Out, n_fovs, nullptr, Message_Log);
    if (st != SUCCESS) {
        report(routine, "Error allocating output SpcCoeff arrays.", st, Message_Log);
        return st;
    }
    Out.Release = In.Release;
    Out.Version = In.Version;
    Out.Sensor_Id = In.Sensor_Id;
    Out.Sensor_Type = In.Sensor_Type;
    Out.WMO_Satellite_ID = In.WMO_Satellite_ID;
    Out.WMO_Sensor_ID = In.WMO_Sensor_ID;
    // These array assignments follow an allocation to In's channel count.
    Out.Sensor_Channel = In.Sensor_Channel;
    Out.Polarization = In.Polarization;
    Out.Channel_Flag = In.Channel_Flag;
    Out.Frequency = In.Frequency;
    Out.Wavenumber = In.Wavenumber;
    Out.Planck_C1 = In.Planck_C1;
    Out.Planck_C2 = In.Planck_C2;
    Out.Band_C1 = In.Band_C1;
    Out.Band_C2 = In.Band_C2;
    Out.Cosmic_Background_Radiance = In.Cosmic_Background_Radiance;
    Out.Solar_Irradiance = In.Solar_Irradiance;
    if (In.AC_Present) {
        // AC is copied only when In has one, and Out's AC was allocated to match above.
        st = AntCorr_Define::assign_antcorr(In.AC, Out.AC, nullptr, Message_Log);
        if (st != SUCCESS) {
            report(routine, "Error copying AC structure for " + In.Sensor_Id, st, Message_Log);
            return st;
        }
    }
    return SUCCESS;
}

// Chooses decimals so that about 18 significant digits show. For example, x = 1234.5 gives m of
// about 3.09, which truncates to 3, so 15 decimals. The percent difference is taken relative to x
// and is 0 when x is 0.
std::string construct_message(std::string_view Name, double x, double y, std::int32_t l)
{
    double m = 0.0;
    for (const double v : {x, y})
        if (std::isfinite(v) && v > 0.0) m = std::max(m, std::log10(v));
    const int d = std::max(0, 18 - static_cast<int>(m));
    const double p = x != 0.0 ? 100.0 * (x - y) / x : 0.0;
    return std::string(Name) + " difference, " + hesk::fmt::F(x, 20, d) + " vs. " + hesk::fmt::F(y, 20, d) + "(" +
           hesk::fmt::ES(p, 9, 2) + "% diff), channel index # " + hesk::fmt::I(l, 4);
}

std::int32_t equal_spccoeff(const SpcCoeff& L, const SpcCoeff& R, std::optional<std::int32_t> ULP_Scale,
                            std::optional<std::int32_t> Check_All, std::string* RCS_Id,
                            std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Equal_SpcCoeff";
    set_id(RCS_Id);
    // An absent scale, or one below 1, becomes 1.
    const std::int32_t ulp = ULP_Scale && *ULP_Scale >= 1 ? *ULP_Scale : 1;
    const bool check_all = Check_All.value_or(0) == 1;
    if (!associated_spccoeff(L)) {
        report(routine, "Some or all INPUT SpcCoeff_LHS pointer members are NOT associated.", FAILURE, Message_Log);
        return FAILURE;
    }
    if (!associated_spccoeff(R)) {
        report(routine, "Some or all INPUT SpcCoeff_RHS pointer members are NOT associated.", FAILURE, Message_Log);
        return FAILURE;
    }
    std::int32_t status = SUCCESS;
    // Reports a difference; true when the comparison stops there.
    auto differ = [&](const std::string& text) {
        report(routine, text, FAILURE, Message_Log);
        status = FAILURE;
        return !check_all;
    };
    // Unless Check_All is 1, the first difference ends the comparison with FAILURE. With Check_All
    // set, every check runs and status stays FAILURE.
    if ((L.Release != R.Release || L.Version != R.Version) &&
        differ("Release/Version numbers are different : " + release_version(L.Release, L.Version) + " vs. " +
               release_version(R.Release, R.Version)))
        return status;
    // A channel-count mismatch always stops here, because the per-channel loops index both records
    // with the same n.
    if (L.n_Channels != R.n_Channels) {
        differ("n_Channels dimensions are different : " + std::to_string(L.n_Channels) + " vs. " +
               std::to_string(R.n_Channels));
        return FAILURE;
    }
    if (L.Sensor_Id != R.Sensor_Id && differ("Sensor_ID values are different, " + L.Sensor_Id + " vs. " + R.Sensor_Id))
        return status;
    if (L.Sensor_Type != R.Sensor_Type &&
        differ("Sensor types are different, " + std::to_string(L.Sensor_Type) + "(" +
               std::string(sensor_type_name(L.Sensor_Type)) + ") vs. " + std::to_string(R.Sensor_Type) + "(" +
               std::string(sensor_type_name(R.Sensor_Type)) + ")"))
        return status;
    if (L.WMO_Satellite_ID != R.WMO_Satellite_ID &&
        differ("WMO_Satellite_ID values are different, " + std::to_string(L.WMO_Satellite_ID) + " vs. " +
               std::to_string(R.WMO_Satellite_ID)))
        return status;
    if (L.WMO_Sensor_ID != R.WMO_Sensor_ID &&
        differ("WMO_Sensor_ID values are different, " + std::to_string(L.WMO_Sensor_ID) + " vs. " +
               std::to_string(R.WMO_Sensor_ID)))
        return status;
    const std::int32_t n = L.n_Channels;
    for (std::int32_t l = 1; l <= n; ++l)
        if (L.Sensor_Channel(l) != R.Sensor_Channel(l) &&
            differ("Sensor_Channel values are different, " + std::to_string(L.Sensor_Channel(l)) + " vs. " +
                   std::to_string(R.Sensor_Channel(l)) + ", for channel index # " + std::to_string(l)))
            return status;
    for (std::int32_t l = 1; l <= n; ++l)
        if (L.Polarization(l) != R.Polarization(l) &&
            differ("Polarization values are different, " + std::to_string(L.Polarization(l)) + " vs. " +
                   std::to_string(R.Polarization(l)) + ", for channel index # " + std::to_string(l)))
            return status;
    // Differing flags are printed as 32-bit binary strings.
    for (std::int32_t l = 1; l <= n; ++l)
        if (L.Channel_Flag(l) != R.Channel_Flag(l) &&
            differ("Channel_Flag values are different, " +
                   std::bitset<32>(static_cast<std::uint32_t>(L.Channel_Flag(l))).to_string() + " vs. " +
                   std::bitset<32>(static_cast<std::uint32_t>(R.Channel_Flag(l))).to_string() +
                   ", for channel index # " + std::to_string(l)))
            return status;
    const struct {
        std::string_view name;
        const hesk::Array<double, 1>* a;
        const hesk::Array<double, 1>* b;
    } reals[] = {{"Frequency", &L.Frequency, &R.Frequency},
                 {"Wavenumber", &L.Wavenumber, &R.Wavenumber},
                 {"Planck_C1", &L.Planck_C1, &R.Planck_C1},
                 {"Planck_C2", &L.Planck_C2, &R.Planck_C2},
                 {"Band_C1", &L.Band_C1, &R.Band_C1},
                 {"Band_C2", &L.Band_C2, &R.Band_C2},
                 {"Cosmic_Background_Radiance", &L.Cosmic_Background_Radiance, &R.Cosmic_Background_Radiance},
                 {"Solar_Irradiance", &L.Solar_Irradiance, &R.Solar_Irradiance}};
    // Reals are compared within ulp units, while the integer fields above are compared exactly.
    for (const auto& r : reals)
        for (std::int32_t l = 1; l <= n; ++l)
            if (!Compare_Float_Numbers::compare_real_double((*r.a)(l), (*r.b)(l), ulp) &&
                differ(construct_message(r.name, (*r.a)(l), (*r.b)(l), l)))
                return status;
    // AC parts are compared only when both records have one.
    if (L.AC_Present != R.AC_Present &&
        differ(std::string("AC_Present indicators different : ") + (L.AC_Present ? "T " : "F ") +
               (R.AC_Present ? "T " : "F ")))
        return status;
    if (L.AC_Present && R.AC_Present) {
        // The AC comparison uses its own defaults, not this call's ULP_Scale or Check_All.
        const std::int32_t st = AntCorr_Define::equal_antcorr(L.AC, R.AC, std::nullopt, std::nullopt, nullptr, Message_Log);
        if (st != SUCCESS) {
            report(routine, "Error comparing AC structure for " + L.Sensor_Id, st, Message_Log);
            status = FAILURE;
        }
    }
    return status;
}

std::int32_t checkrelease_spccoeff(const SpcCoeff& Sc, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    set_id(RCS_Id);
    const std::string tail = "SpcCoeff release is " + hesk::fmt::I(Sc.Release, 2) + ". Valid release is " +
                             hesk::fmt::I(SPCCOEFF_RELEASE, 2) + ".";
    // Only an exact release match passes; the version is not checked.
    if (Sc.Release < SPCCOEFF_RELEASE) {
        report("CheckRelease_SpcCoeff", "An SpcCoeff data update is needed. " + tail, FAILURE, Message_Log);
        return FAILURE;
    }
    if (Sc.Release > SPCCOEFF_RELEASE) {
        report("CheckRelease_SpcCoeff", "A SpcCoeff software update is needed. " + tail, FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

void info_spccoeff(const SpcCoeff& Sc, std::string& Info, std::string* RCS_Id)
{
    set_id(RCS_Id);
    // The text starts with a CR LF pair, any AC summary is appended, and trailing blanks are then
    // cut.
    Info = "\r\n SpcCoeff RELEASE.VERSION: " + release_version(Sc.Release, Sc.Version) +
           "  N_CHANNELS=" + std::to_string(Sc.n_Channels);
    if (Sc.AC_Present) {
        std::string ac;
        AntCorr_Define::info_antcorr(Sc.AC, ac);
        Info += ac;
    }
    const auto e = Info.find_last_not_of(' ');
    Info.resize(e == std::string::npos ? 0 : e + 1);
}

bool isflagset_spccoeff(std::int32_t Flags, std::int32_t Flag_Type)
{
    // Bit positions outside 0..31 read as unset, and the setters leave the flags unchanged for
    // them.
    if (Flag_Type < 0 || Flag_Type > 31) return false;
    // Shifts the unsigned value, so bit 31 behaves like any other bit. For example, Flags = 5 and
    // Flag_Type = 2 give true.
    return ((static_cast<std::uint32_t>(Flags) >> Flag_Type) & 1u) != 0;
}

void setflag_scalar(std::int32_t& Flags, std::int32_t Flag_Type)
{
    if (Flag_Type < 0 || Flag_Type > 31) return;
    Flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(Flags) | (1u << Flag_Type));
}

void clearflag_scalar(std::int32_t& Flags, std::int32_t Flag_Type)
{
    if (Flag_Type < 0 || Flag_Type > 31) return;
    Flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(Flags) & ~(1u << Flag_Type));
}

// Applies the scalar setter to each element, so an out-of-range bit leaves every element
// unchanged.
void setflag_rank1(std::span<std::int32_t> Flags, std::int32_t Flag_Type)
{
    for (auto& f : Flags) setflag_scalar(f, Flag_Type);
}

void clearflag_rank1(std::span<std::int32_t> Flags, std::int32_t Flag_Type)
{
    for (auto& f : Flags) clearflag_scalar(f, Flag_Type);
}

}  // namespace SpcCoeff_Define
