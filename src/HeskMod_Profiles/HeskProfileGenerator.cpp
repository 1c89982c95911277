#include "HeskMod_Profiles/HeskProfileGenerator.hpp"

#include <algorithm>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"

namespace HeskProfileGenerator {

namespace {

// Release one level array when present. Releasing storage cannot fail here, so the
// status is 0; the caller still reports a non-zero status as a warning.
std::int32_t release_level_array(hesk::Array<float, 1>& a)
{
    if (a.allocated()) a.deallocate();
    return 0;
}

}  // namespace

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
