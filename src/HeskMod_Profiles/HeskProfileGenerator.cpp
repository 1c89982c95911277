#include "HeskMod_Profiles/HeskProfileGenerator.hpp"

#include <algorithm>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"

namespace HeskProfileGenerator {

namespace {

// Status of an allocation that could not be had.
constexpr std::int32_t kAllocationFailed = 1;

// Size one level array, replacing what it held. 0, or kAllocationFailed.
std::int32_t size_level_array(hesk::Array<float, 1>& a, std::int32_t n_levels)
{
    return hesk::try_allocate(a, n_levels) ? 0 : kAllocationFailed;
}

// Release one level array when present. Releasing storage cannot fail here, so the
// status is 0; the caller still reports a non-zero status as a warning.
std::int32_t release_level_array(hesk::Array<float, 1>& a)
{
    if (a.allocated()) a.deallocate();
    return 0;
}

}  // namespace

std::int32_t create_profile(std::int32_t n_levels, std::int32_t n_absorbers, HeskGlobals::NwpProfile& profile)
{
    const int log = HeskErrorHandler::hesk_log_file_unit;
    std::int32_t status = 0;
    profile.n_levels = n_levels;
    profile.n_absorbers = n_absorbers;
    profile.is_allocated = 0;

    struct Level {
        hesk::Array<float, 1>* array;
        const char* text;
    };
    const Level levels[3] = {{&profile.z, "  WARNING : Problem allocating space for profile z values"},
                             {&profile.P, "  WARNING : Problem allocating space for profile P values"},
                             {&profile.T, "  WARNING : Problem allocating space for profile T values"}};
    for (const Level& l : levels) {
        const std::int32_t s = size_level_array(*l.array, n_levels);
        if (s != 0) {
            hesk::write_log_line(log, l.text, s);
            status = s;
        }
    }

    // The record has ten absorber slots: a larger count cannot be held, and fails at
    // the first slot past them.
    const int n = std::min<int>(n_absorbers, HeskGlobals::Hesk_Max_Absorbers + 1);
    for (int k = 1; k <= n; ++k) {
        const std::int32_t s = k <= HeskGlobals::Hesk_Max_Absorbers ? size_level_array(profile.A(k), n_levels)
                                                                     : kAllocationFailed;
        if (s != 0) {
            hesk::write_log_line(log, "  WARNING : Problem allocating space for profile A(", k,
                                 ") values for absorber ", s);
            status = s;
        }
    }

    if (status == 0) profile.is_allocated = 1;
    return status;
}

std::int32_t destroy_profile(HeskGlobals::NwpProfile& profile)
{
    const int log = HeskErrorHandler::hesk_log_file_unit;
    std::int32_t status = 0;

    struct Level {
        hesk::Array<float, 1>* array;
        const char* text;
    };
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

    profile.is_allocated = 0;
    return status;
}

}  // namespace HeskProfileGenerator
