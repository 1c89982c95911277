/*
 * Re-grids a forecast column onto the 43 fixed pressures of plevels. gen_l43_profile checks the
 * input and output records, then grows the caller-owned work profile when it is too small.
 * insert_surface copies the column into the work profile with the surface appended as its last
 * level. Each target pressure then gets its interval from find_layer, and interpolate_t and
 * interpolate_absorber fill it through linear_interpolate in ln p. The work profile is the only
 * state kept between calls, and it must be sized before insert_surface runs, because that step
 * demands room for the input's levels plus one.
 */
#include "HeskMod_Profiles/HeskL43Profiles.hpp"

#include <algorithm>
#include <cmath>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"

namespace HeskL43Profiles {

using HeskGlobals::NwpProfile;

namespace {

// Names used in critical messages from this module; insert_surface passes its own routine name
// instead of kRoutine.
constexpr std::string_view kRoutine = "Gen_L43_Profile";
constexpr std::string_view kModule = "HeskMod_Profiles/HeskL43Profiles";

// True when every level array holds at least n_levels values and the absorber arrays
// of slots 1..n_absorbers as well.
bool holds(const NwpProfile& p, std::int32_t n_levels, std::int32_t n_absorbers)
{
    // A count of 0 needs no storage, so an unallocated array fits; otherwise the array must exist
    // and hold at least n_levels values.
    const auto fits = [n_levels](const hesk::Array<float, 1>& a) {
        return n_levels == 0 || (a.allocated() && a.size() >= n_levels);
    };
    // Only z, P, T and absorber slots 1..n_absorbers are checked here; altitude weights and
    // aerosol arrays are not.
    if (!fits(p.z) || !fits(p.P) || !fits(p.T)) return false;
    for (std::int32_t k = 1; k <= n_absorbers; ++k)
        if (!fits(p.A(k))) return false;
    return true;
}

// Level capacity of a profile's arrays (0 when not made).
std::int32_t level_capacity(const NwpProfile& p)
{
    // Any missing array counts as no capacity, and the shortest of z, P and T sets it: sizes 60,
    // 60 and 59 give 59.
    if (p.is_allocated == 0 || !p.z.allocated() || !p.P.allocated() || !p.T.allocated()) return 0;
    return static_cast<std::int32_t>(std::min({p.z.size(), p.P.size(), p.T.size()}));
}

// The input's counts must be ones the record can hold and its arrays must hold them.
void check_input(const NwpProfile& input)
{
    // Because of the short-circuit, holds runs only when the counts are in range, so a negative or
    // oversized absorber count never indexes past the A slots.
    const bool counts = input.n_levels >= 0 && input.n_absorbers >= 0 &&
                        input.n_absorbers <= HeskGlobals::Hesk_Max_Absorbers;
    HeskErrorHandler::hesk_critical(!counts || !holds(input, input.n_levels, input.n_absorbers),
                                    "Input profile arrays do not hold its levels and absorbers", kRoutine, kModule);
}

// The output must have been created with 43 levels and the input's absorber slots.
void check_output(const NwpProfile& input, const NwpProfile& output)
{
    // The size must be exactly 43, so an array longer than 43 is refused as well.
    const auto has_43 = [](const hesk::Array<float, 1>& a) { return a.allocated() && a.size() == kL43Levels; };
    HeskErrorHandler::hesk_critical(output.is_allocated == 0 || output.n_levels != kL43Levels || !has_43(output.z) ||
                                        !has_43(output.P) || !has_43(output.T),
                                    "Output profile not created with 43 levels", kRoutine, kModule);
    bool absorbers = true;
    // Only the slots the input uses are checked; further output slots are neither checked nor
    // written.
    for (std::int32_t k = 1; k <= input.n_absorbers; ++k) absorbers = absorbers && has_43(output.A(k));
    HeskErrorHandler::hesk_critical(!absorbers, "Output profile has fewer absorber slots than the input", kRoutine,
                                    kModule);
}

// Make the work profile on first use, and again, larger, when the input has more
// levels (plus its surface) or absorbers than it holds. It only grows, so columns of
// alternating sizes do not make it again and again.
void size_work_profile(const NwpProfile& input, NwpProfile& work)
{
    // One extra level for the surface that insert_surface appends.
    const std::int32_t needed = input.n_levels + 1;
    // For example, a work profile with 60 levels and 3 absorbers is kept as it is for an input
    // with 50 levels and 2 absorbers, because 51 levels fit.
    if (work.is_allocated != 0 && holds(work, needed, input.n_absorbers)) return;
    // Taking the larger of the need and the current capacity means the profile only grows: a
    // 40-level column after a 60-level one keeps room for 60.
    const std::int32_t levels = std::max(needed, level_capacity(work));
    // Absorber slots grow the same way; the clamp keeps a stray count in the record within
    // 0..Hesk_Max_Absorbers.
    const std::int32_t absorbers =
        std::max(input.n_absorbers, work.is_allocated != 0 ? std::clamp<std::int32_t>(work.n_absorbers, 0,
                                                                                       HeskGlobals::Hesk_Max_Absorbers)
                                                           : 0);
    // create_profile clears is_allocated first, so a failed attempt leaves the work profile marked
    // unmade before the run stops.
    if (HeskProfileGenerator::create_profile(levels, absorbers, work) != 0) {
        const int log = HeskErrorHandler::hesk_log_file_unit;
        hesk::write_log_line(log, "  Error Allocating Extra Profile Space");
        hesk::write_log_line(log, "  SUBROUTINE : Gen_L43_Profile");
        hesk::write_log_line(log, "  CODE - /HeskMod_Profiles/HeskL43Profiles");
        hesk::stop_run(hesk::kExitAbandoned);
    }
}

// Writes to standard output rather than the log file, then stops with kExitAbandoned.
[[noreturn]] void surface_up()
{
    hesk::write_log_line(hesk::units::kStdout, "Surface-up profiles not supported");
    hesk::stop_run(hesk::kExitAbandoned);
}

}  // namespace

// With x1 = 0, x2 = 2 and x = 0.5, w is 0.25 and the result is 0.75 y1 + 0.25 y2; an x outside
// [x1, x2] gives w outside 0..1 and extrapolates.
float linear_interpolate(float x1, float x2, float x, float y1, float y2)
{
    const float w = (x - x1) / (x2 - x1);
    return (1.0f - w) * y1 + w * y2;
}

// With P = 100, 500, 1000 and a surface of 1000, p = 50 gives 0, p = 300 gives 2 (between levels 1
// and 2), and p = 1000 gives 4.
std::int32_t find_layer(const NwpProfile& profile, float p)
{
    const std::int32_t n = profile.n_levels;
    // With no levels, every target lies past the end and so takes the surface values.
    if (n < 1) return n + 1;
    if (p <= profile.P(1)) return 0;
    if (p >= profile.surface_pressure) return n + 1;
    for (std::int32_t i = 2; i <= n; ++i)
        if (profile.P(i) > p) return i;
    return n + 1;
}

float interpolate_t(const NwpProfile& profile, float p, std::int32_t index)
{
    const std::int32_t n = profile.n_levels;
    if (index > n || n < 1) return profile.temp_2m;
    // Index 1 has no level above it; find_layer never gives it.
    if (index <= 1) return profile.T(1);
    // With P(1) = 100, P(2) = 500 and p = 300, w = ln 3 / ln 5 ≈ 0.68, so T lies about two-thirds
    // of the way from T(1) to T(2).
    return linear_interpolate(std::log(profile.P(index - 1)), std::log(profile.P(index)), std::log(p),
                              profile.T(index - 1), profile.T(index));
}

float interpolate_absorber(const NwpProfile& profile, float p, std::int32_t index, std::int32_t k)
{
    const std::int32_t n = profile.n_levels;
    // Past the end, the surface absorber value is used, and above the top the first level's value,
    // just as interpolate_t does for temperature.
    if (index > n || n < 1) return profile.absorber_sfc(k);
    const hesk::Array<float, 1>& a = profile.A(k);
    if (index <= 1) return a(1);
    return linear_interpolate(std::log(profile.P(index - 1)), std::log(profile.P(index)), std::log(p), a(index - 1),
                              a(index));
}

void insert_surface(const NwpProfile& input, NwpProfile& work)
{
    const std::int32_t n = input.n_levels;
    // Room for n + 1 levels guarantees that the surface slot s, which is at most n + 1, is in
    // bounds.
    HeskErrorHandler::hesk_critical(n < 0 || !holds(work, n + 1, input.n_absorbers),
                                    "Work profile cannot hold the input levels and absorbers", "Insert_Surface",
                                    kModule);
    work.grid_x = input.grid_x;
    work.grid_y = input.grid_y;
    work.sat_zenith = input.sat_zenith;
    work.surface_pressure = input.surface_pressure;
    work.temp_2m = input.temp_2m;
    // The whole surface absorber record is copied; slots 1..n_absorbers are also written below as
    // the last level.
    work.absorber_sfc = input.absorber_sfc;
    work.wind_u = input.wind_u;
    work.wind_v = input.wind_v;
    work.wind_speed = input.wind_speed;
    work.surface_temp = input.surface_temp;
    work.surface_height = input.surface_height;
    for (std::int32_t i = 1; i <= n; ++i) {
        work.z(i) = input.z(i);
        work.P(i) = input.P(i);
        work.T(i) = input.T(i);
    }
    for (std::int32_t j = 1; j <= input.n_absorbers; ++j)
        for (std::int32_t i = 1; i <= n; ++i) work.A(j)(i) = input.A(j)(i);
    work.absorber_id = input.absorber_id;
    work.absorber_units = input.absorber_units;

    // A column that starts at the surface would put the surface level after its top
    // and every target above the surface on its first level.
    if (n >= 2 && input.P(1) > input.P(2)) surface_up();
    // Since levels run from the top down, k ends at the last level at or above the surface. With P
    // = 100, 500, 900, 1010 and a surface of 950, k is 3, the surface goes into slot 4, and the
    // 1010 level is overwritten.
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i)
        if (input.P(i) <= input.surface_pressure) k = i;
    // No level lies at or above the surface, so there is nothing to interpolate into.
    if (k == 0) surface_up();

    const std::int32_t s = k + 1;
    work.P(s) = input.surface_pressure;
    work.T(s) = input.temp_2m;
    work.z(s) = input.surface_height;
    for (std::int32_t j = 1; j <= input.n_absorbers; ++j) work.A(j)(s) = input.absorber_sfc(j);
    // n_levels now ends at the surface, even when the arrays are longer, so find_layer and the
    // interpolators never see the dropped levels or stale values beyond them.
    work.n_levels = s;
}

std::int32_t gen_l43_profile(const NwpProfile& input, NwpProfile& output, L43Work& work)
{
    // Both checks run before anything is written to the output.
    check_input(input);
    check_output(input, output);

    // The heights are zeroed and the pressures are set top first from plevels.
    for (std::int32_t i = 1; i <= kL43Levels; ++i) {
        output.z(i) = 0.0f;
        output.P(i) = plevels[static_cast<std::size_t>(i - 1)];
    }
    output.grid_y = input.grid_y;
    output.grid_x = input.grid_x;
    output.n_absorbers = input.n_absorbers;
    output.absorber_id = input.absorber_id;
    output.absorber_units = input.absorber_units;
    output.sat_zenith = input.sat_zenith;
    output.sol_zenith = input.sol_zenith;
    output.rel_azimuth = input.rel_azimuth;
    output.wind_u = input.wind_u;
    output.wind_v = input.wind_v;
    output.wind_speed = input.wind_speed;
    output.surface_type = input.surface_type;
    output.emissivity = input.emissivity;

    // The work profile lives in the caller's L43Work, so its storage is reused from column to
    // column.
    NwpProfile& srf = work.profile_srf;
    size_work_profile(input, srf);
    insert_surface(input, srf);

    for (std::int32_t i = 1; i <= kL43Levels; ++i) {
        const float p = output.P(i);
        // One interval per target serves both the temperature and every absorber.
        const std::int32_t index = find_layer(srf, p);
        output.T(i) = interpolate_t(srf, p, index);
        for (std::int32_t k = 1; k <= input.n_absorbers; ++k) output.A(k)(i) = interpolate_absorber(srf, p, index, k);
    }

    // The surface values come from the input record, not from the work profile.
    output.temp_2m = input.temp_2m;
    output.surface_pressure = input.surface_pressure;
    output.absorber_sfc = input.absorber_sfc;
    output.absorber_sfc_units = input.absorber_sfc_units;
    output.surface_temp = input.surface_temp;
    output.surface_type = input.surface_type;
    return 0;
}

}  // namespace HeskL43Profiles
