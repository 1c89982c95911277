/*
 * Creates, copies, releases and interpolates NwpProfile columns. create_profile and
 * destroy_profile size and free the level arrays and keep is_allocated in step with them.
 * copy_profile copies every field and reshapes the destination arrays to the source's bounds.
 * Interpolation works in two passes: gen_interpol_weights gives each target pressure a level index
 * and a weight from the column's pressures, and apply_interpolate_weights applies them to any one
 * level variable together with its surface value. This lets one set of weights serve temperature
 * and each absorber; the k_below from the first pass must be passed to the second.
 */
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"

namespace HeskProfileGenerator {

namespace {

// Release one level array when present. Releasing storage cannot fail here, so the
// status is 0; the caller still reports a non-zero status as a warning.
std::int32_t release_level_array(hesk::Array<float, 1>& a)
{
    // The status is always 0.
    if (a.allocated()) a.deallocate();
    return 0;
}

// Size one level array, writing the warning line when the memory cannot be had.
// Returns 0 or the allocation status 1.
std::int32_t size_level_array(hesk::Array<float, 1>& a, std::int32_t n, const std::string& what)
{
    // On failure a warning naming the array is logged and status 1 is returned; the run is not
    // stopped.
    if (hesk::try_allocate(a, n)) return 0;
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, " WARNING : Problem allocating space for profile ",
                         what, 1);
    return 1;
}

// Copy one array's contents, reusing the destination when it already has the size.
template <typename T>
void copy_array(const hesk::Array<T, 1>& src, hesk::Array<T, 1>& dst)
{
    // The destination mirrors the source's allocation: an unallocated source frees the
    // destination.
    if (!src.allocated()) {
        if (dst.allocated()) dst.deallocate();
        return;
    }
    // The destination is reallocated only when its size or lower bound differs; otherwise its
    // storage is reused and overwritten.
    if (!dst.allocated() || dst.size() != src.size() || dst.lbound(1) != src.lbound(1))
        dst.allocate_bounds({src.lbound(1)}, {src.ubound(1)});
    std::copy(src.data(), src.data() + src.size(), dst.data());
}

// Each line goes to standard output, then the run stops with kExitCritical.
[[noreturn]] void stop_with(std::initializer_list<const char*> lines)
{
    for (const char* l : lines) hesk::units::write_line(hesk::units::kStdout, l);
    hesk::stop_run(hesk::kExitCritical);
}

}  // namespace

std::int32_t create_profile(std::int32_t n_levels, std::int32_t n_absorbers, HeskGlobals::NwpProfile& profile)
{
    // is_allocated is cleared first, so every failing return leaves the record marked unmade.
    profile.is_allocated = 0;
    // For example, zero levels or more absorbers than Hesk_Max_Absorbers return 1 with no array
    // touched.
    if (n_levels < 1 || n_absorbers < 0 || n_absorbers > HeskGlobals::Hesk_Max_Absorbers) {
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit,
                             " WARNING : Profile counts out of range: levels", n_levels, "absorbers", n_absorbers);
        return 1;
    }
    profile.n_levels = n_levels;
    profile.n_absorbers = n_absorbers;

    std::int32_t status = 0;
    // keep holds the latest non-zero status while the remaining arrays are still tried; arrays
    // that were allocated before a failure stay allocated.
    auto keep = [&](std::int32_t s) {
        if (s != 0) status = s;
    };
    keep(size_level_array(profile.z, n_levels, "z values"));
    keep(size_level_array(profile.P, n_levels, "P values"));
    keep(size_level_array(profile.T, n_levels, "T values"));
    for (int k = 1; k <= n_absorbers; ++k)
        keep(size_level_array(profile.A(k), n_levels,
                              "A(" + std::to_string(k) + ") values for absorber " + std::to_string(k)));
    // The kernel weights and the aerosol profiles are written per level by the routines
    // that fill the column, so they get the level count too.
    keep(size_level_array(profile.altitude_weight, n_levels, "altitude weights"));
    // Every aerosol slot is sized, whatever n_aerosols holds.
    for (int k = 1; k <= HeskGlobals::Hesk_Max_Aerosol_Types; ++k)
        keep(size_level_array(profile.aerosol(k), n_levels, "aerosol(" + std::to_string(k) + ") values"));

    if (status == 0) profile.is_allocated = 1;
    return status;
}

void copy_profile(const HeskGlobals::NwpProfile& src, HeskGlobals::NwpProfile& dst)
{
    if (&src == &dst) return;
    dst.grid_y = src.grid_y;
    dst.grid_x = src.grid_x;
    dst.n_levels = src.n_levels;
    dst.n_absorbers = src.n_absorbers;
    dst.n_aerosols = src.n_aerosols;
    dst.absorber_id = src.absorber_id;
    dst.absorber_units = src.absorber_units;
    dst.aerosol_id = src.aerosol_id;
    dst.aerosol_units = src.aerosol_units;
    copy_array(src.z, dst.z);
    copy_array(src.P, dst.P);
    copy_array(src.T, dst.T);
    copy_array(src.altitude_weight, dst.altitude_weight);
    // All absorber and aerosol slots are copied, not just the counted ones, so unused slots follow
    // the source's allocation.
    for (int k = 1; k <= HeskGlobals::Hesk_Max_Absorbers; ++k) copy_array(src.A(k), dst.A(k));
    for (int k = 1; k <= HeskGlobals::Hesk_Max_Aerosol_Types; ++k) copy_array(src.aerosol(k), dst.aerosol(k));
    dst.aerosol_sfc = src.aerosol_sfc;
    dst.surface_height = src.surface_height;
    dst.surface_pressure = src.surface_pressure;
    dst.temp_2m = src.temp_2m;
    dst.absorber_sfc_units = src.absorber_sfc_units;
    dst.absorber_sfc = src.absorber_sfc;
    dst.surface_temp = src.surface_temp;
    dst.wind_u = src.wind_u;
    dst.wind_v = src.wind_v;
    dst.wind_speed = src.wind_speed;
    dst.sat_zenith = src.sat_zenith;
    dst.sol_zenith = src.sol_zenith;
    dst.rel_azimuth = src.rel_azimuth;
    dst.latitude = src.latitude;
    dst.longitude = src.longitude;
    dst.tcwv = src.tcwv;
    dst.bl_rh = src.bl_rh;
    dst.sse_input = src.sse_input;
    dst.surface_type = src.surface_type;
    dst.land_class = src.land_class;
    dst.emissivity = src.emissivity;
    // The flag is taken from the source as it stands, not recomputed from the arrays.
    dst.is_allocated = src.is_allocated;
}

std::int32_t surface_level(const HeskGlobals::NwpProfile& profile)
{
    // The level count is bounded by the length of P, so an oversized n_levels cannot read past the
    // array.
    const std::int32_t n = std::min<std::int64_t>(profile.n_levels, profile.P.size());
    std::int32_t last = 0;
    for (std::int32_t k = 1; k <= n; ++k)
        if (profile.P(k) <= profile.surface_pressure) last = k;
    // With P = 100, 500, 900, 1010 and a surface of 950, the last level above ground is 3 and the
    // result is 2; with no level above ground the result is n.
    if (last == 0) return n;
    // Only level 1 above the surface would give level 0, outside the column: the
    // nearest level, 1, stands for it.
    return std::max(last - 1, 1);
}

std::int32_t gen_interpol_weights(const HeskGlobals::NwpProfile& profile, std::int32_t n_target,
                                  std::span<const float> target_pressure, std::span<std::int32_t> index,
                                  std::span<float> weight, std::int32_t& k_below)
{
    const std::int32_t n = profile.n_levels;
    // Every count must fit its array before any element is read; otherwise a critical message
    // follows.
    if (n < 1 || n > profile.P.size() || n_target < 0 || static_cast<std::size_t>(n_target) > target_pressure.size() ||
        static_cast<std::size_t>(n_target) > index.size() || static_cast<std::size_t>(n_target) > weight.size()) {
        HeskErrorHandler::hesk_critical(true, "Profile interpolation counts exceed their arrays",
                                        "Gen_Interpol_Weights", "HeskProfileGenerator");
    }
    const auto& P = profile.P;
    if (n >= 2 && P(1) > P(2))
        stop_with({"Surface-up profiles not supported",
                   "Either invert when loading or add support to Profile interpolator"});

    const double ln_sfc = std::log(static_cast<double>(profile.surface_pressure));
    // k_below is the first level below the surface, or n + 1 when there is none; the negated test
    // also counts a NaN pressure as below.
    k_below = n + 1;
    for (std::int32_t k = 1; k <= n; ++k)
        if (!(P(k) <= profile.surface_pressure)) {
            k_below = k;
            break;
        }

    // N is the deepest level that can start an interval above ground. With n = 4 and k_below = 4,
    // N is 2.
    const std::int32_t N = std::min(n - 1, k_below - 2);
    for (std::int32_t i = 0; i < n_target; ++i) {
        const float p = target_pressure[static_cast<std::size_t>(i)];
        std::int32_t l = 1;
        // l stays 1 when there is no inner interval or p lies above level 2. Otherwise it walks
        // down while p reaches the next level. With the pressures above, p = 700 gives l = 2 and w
        // = ln(500/700) / ln(500/900) ≈ 0.57.
        if (!(N <= 0 || p < P(std::min(2, n)))) {
            l = 2;
            while (l < N + 1 && p >= P(l + 1)) ++l;
        }
        const double ln_p = std::log(static_cast<double>(p));
        const double ln_l = std::log(static_cast<double>(P(l)));
        double w;
        // The interval just above ground ends at the surface pressure, not at the level below it.
        // Here p = 920 gives l = 3 and w = ln(920/900) / ln(950/900) ≈ 0.41.
        if (l == k_below - 1)
            w = (ln_l - ln_p) / (ln_l - ln_sfc);
        else
            w = (ln_l - ln_p) / (ln_l - std::log(static_cast<double>(P(std::min(l + 1, n)))));
        // A 0/0 weight from equal bounding pressures becomes 1. The clamp stops extrapolation: p =
        // 50 gives a negative w, which is clamped to 0, so the level 1 value is used.
        if (std::isnan(w)) w = 1.0;
        w = std::clamp(w, 0.0, 1.0);
        index[static_cast<std::size_t>(i)] = l;
        weight[static_cast<std::size_t>(i)] = static_cast<float>(w);
    }
    return 0;
}

void apply_interpol_weights(std::span<const float> values, float surface_value, std::int32_t n_target,
                            std::span<const std::int32_t> index, std::span<const float> weight, std::int32_t k_below,
                            std::span<float> result)
{
    const auto nv = static_cast<std::int64_t>(values.size());
    for (std::int32_t i = 0; i < n_target; ++i) {
        const auto s = static_cast<std::size_t>(i);
        const std::int32_t l = index[s];
        const float w = weight[s];
        // An index outside the values is refused with a critical message.
        if (l < 1 || l > nv) {
            HeskErrorHandler::hesk_critical(true, "Profile interpolation index outside the source column",
                                            "Apply_Interpol_Weights", "HeskProfileGenerator");
        }
        // The lower partner is level l + 1 while that level is above ground and present; otherwise
        // it is the surface value, matching the surface weights. For l = 3 and w = 0.41, the
        // result is 0.59 × level 3 + 0.41 × surface.
        const float b = (l + 1 < k_below && l + 1 <= nv) ? values[static_cast<std::size_t>(l)] : surface_value;
        result[s] = (1.0f - w) * values[static_cast<std::size_t>(l - 1)] + w * b;
    }
}

std::int32_t destroy_profile(HeskGlobals::NwpProfile& profile)
{
    const int log = HeskErrorHandler::hesk_log_file_unit;
    std::int32_t status = 0;

    struct Level {
        hesk::Array<float, 1>* array;
        const char* text;
    };
    // Only z, P, T and the counted absorber slots are released here; altitude weights and aerosol
    // arrays are left as they are.
    const Level levels[3] = {{&profile.z, "warning problem deallocating space for profile z values"},
                             {&profile.P, "warning problem deallocating space for profile P values"},
                             {&profile.T, "warning problem deallocating space for profile T values"}};
    for (const Level& l : levels) {
        const std::int32_t s = release_level_array(*l.array);
        if (s != 0) {
            hesk::write_log_line(log, l.text, s);
            status = s;
        }
    }

    // The count comes from the record; never index past the ten absorber slots.
    const int n = std::clamp<int>(profile.n_absorbers, 0, HeskGlobals::Hesk_Max_Absorbers);
    for (int k = 1; k <= n; ++k) {
        const std::int32_t s = release_level_array(profile.A(k));
        if (s != 0) {
            hesk::write_log_line(log, "warning problem deallocating space for profile A(", k,
                                 ") values for absorber ", s);
            status = s;
        }
    }

    // The flag is cleared whatever the status.
    profile.is_allocated = 0;
    return status;
}

}  // namespace HeskProfileGenerator
