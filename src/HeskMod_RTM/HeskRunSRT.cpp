#include "HeskMod_RTM/HeskRunSRT.hpp"

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace HeskRunSRT {

namespace {

constexpr const char* kRoutine = "Get_SatID_from_HESK";
constexpr const char* kModule = "HeskMod_RTM/HeskRunSRT";

[[noreturn]] void no_such_number()
{
    HeskErrorHandler::hesk_critical(true, "Cannot match platform number", kRoutine, kModule);
    hesk::stop_run(hesk::kExitCritical);  // not reached: a critical check does not return
}

// Polar orbiters 6 to 9 have 42 to 45, 10 to 19 have 60 to 69.
std::int32_t polar_orbiter_id(std::int32_t number)
{
    if (number >= 6 && number <= 9) return 42 + (number - 6);
    if (number >= 10 && number <= 19) return 60 + (number - 10);
    no_such_number();
}

}  // namespace

std::int32_t get_satid_from_hesk(const HeskGlobals::SatelliteInfo& sat)
{
    const std::int32_t family = sat.Platform_ID;
    const std::int32_t sensor = sat.Sensor_ID;
    const std::int32_t n = sat.Number;
    switch (family) {
    case 1:
        if (sensor == 5) return polar_orbiter_id(n);
        if (sensor == 0) return polar_orbiter_id(n) + 1000;
        return -1;
    case 4:
        if (sensor != 22) return -1;
        if (n >= 8 && n <= 12) return 70 + 2 * (n - 8);
        if (n >= 13 && n <= 15) return 180 + 2 * (n - 13);
        no_such_number();
    case 8:
        if (sensor != 14) return -1;
        if (n == 1 || n == 2) return 1000 + n;
        no_such_number();
    case 10:
        if (sensor != 5) return -1;
        if (n >= 1 && n <= 3) return 239 + n;
        no_such_number();
    case 11:
        if (sensor != 14) return -1;
        if (n == 1) return 1003;
        no_such_number();
    case 12:
        if (sensor != 21) return -1;
        if (n >= 1 && n <= 3) return 50 + n;
        no_such_number();
    case 15:
        if (sensor != 24) return -1;
        if (n == 1 || n == 2) return 83 + n;
        no_such_number();
    default:
        hesk::write_log_line(hesk::units::kStdout, "Platform_ID = ", family);
        HeskErrorHandler::hesk_critical(true, "Cannot match platform ID", kRoutine, kModule);
        return -1;  // not reached
    }
}

}  // namespace HeskRunSRT
