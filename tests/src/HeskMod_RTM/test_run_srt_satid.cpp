// The satellite number of the coefficient files, from family, sensor and number.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

// Sets only the platform, sensor and number of a SatelliteInfo; every other field keeps its
// default value.
HeskGlobals::SatelliteInfo sat(int family, int sensor, int number)
{
    HeskGlobals::SatelliteInfo s;
    s.Platform_ID = family;
    s.Sensor_ID = sensor;
    s.Number = number;
    return s;
}

TEST(RunSrtSatId, KnownSatellites)
{
    struct Case {
        int family, sensor, number, id;
    };
    // Each row gives family, sensor code and number with the expected id: family 1, sensor 5,
    // number 6 gives 42, while sensor 0 with the same number gives 1042.
    const Case cases[] = {
        {1, 5, 6, 42},   {1, 5, 9, 45},    {1, 5, 10, 60},   {1, 5, 19, 69},   {1, 0, 6, 1042},  {1, 0, 19, 1069},
        {4, 22, 8, 70},  {4, 22, 12, 78},  {4, 22, 13, 180}, {4, 22, 15, 184}, {8, 14, 1, 1001}, {8, 14, 2, 1002},
        {10, 5, 1, 240}, {10, 5, 3, 242},  {11, 14, 1, 1003}, {12, 21, 1, 51}, {12, 21, 3, 53},  {15, 24, 1, 84},
        {15, 24, 2, 85},
        // A known family with another sensor code: -1, whatever the number.
        {4, 21, 12, -1}, {12, 22, 99, -1}, {1, 3, 6, -1},
    };
    // Streaming the three inputs labels whichever case fails.
    for (const auto& c : cases)
        EXPECT_EQ(HeskRunSRT::get_satid_from_hesk(sat(c.family, c.sensor, c.number)), c.id)
            << c.family << " " << c.sensor << " " << c.number;
}

TEST(RunSrtSatId, UnknownNumberOrFamilyStops)
{
    // Capturing stdout lets the test search the error handler's log text.
    hesk_test::StdoutCapture cap;
    std::ostringstream& log = cap.out;
    // stop_status runs the lookup and yields the exit status it stops with; the lookup's own
    // return value is discarded.
    auto status = [](const HeskGlobals::SatelliteInfo& s) {
        return hesk_test::stop_status([&] { HeskRunSRT::get_satid_from_hesk(s); });
    };
    EXPECT_EQ(status(sat(1, 5, 5)), hesk::kExitCritical);
    EXPECT_EQ(status(sat(4, 22, 16)), hesk::kExitCritical);
    EXPECT_EQ(status(sat(11, 14, 2)), hesk::kExitCritical);
    EXPECT_NE(log.str().find("CRITICAL : Cannot match platform number"), std::string::npos);
    EXPECT_NE(log.str().find(" ROUTINE - Get_SatID_from_HESK"), std::string::npos);
    EXPECT_NE(log.str().find("  MODULE - HeskMod_RTM/HeskRunSRT"), std::string::npos);
    // Emptying the log makes the unknown-family checks see only that case's message, not text left
    // from the unknown-number cases.
    log.str("");
    EXPECT_EQ(status(sat(7, 22, 1)), hesk::kExitCritical);
    EXPECT_NE(log.str().find(" Platform_ID =  7\n"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("CRITICAL : Cannot match platform ID"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
