// Values of the descriptor files that read well but cannot be used: each stops the run
// with a critical message naming the file, the item and the value.
#include <functional>

#include "HeskMod_Initialize/HeskInitialize.hpp"
#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

using BadDescriptorValues = DescriptorTest;

// The message expected in the log: "CRITICAL : <item> <what> in <file>: <value>".
std::string refusal(const std::string& item_what, const std::string& file, const std::string& value)
{
    // Item and condition arrive as one string: refusal("NClasses below 1", p, "0") gives "CRITICAL
    // : NClasses below 1 in p: 0".
    return "CRITICAL : " + item_what + " in " + file + ": " + value;
}

TEST_F(BadDescriptorValues, JobSegmentAndClasses)
{
    struct Case {
        const char* label;
        // Each edit changes one entry of a default job file before it is written and read.
        std::function<void(JobFile&)> edit;
        const char* item_what;
        const char* value;
        // When set, the generic reader is used instead of the VOND one; its layout ends in two
        // entries where VOND's has three, so the class count is the second.
        bool generic = false;
    };
    // segment holds start line, start element, line count and element count in that order; starts
    // must be at least 1, counts at least 0.
    const Case cases[] = {
        {"first line 0", [](JobFile& j) { j.segment[0] = "0"; }, "Start%line below 1", "0"},
        {"first element -3", [](JobFile& j) { j.segment[1] = "-3"; }, "Start%elem below 1", "-3"},
        {"segment lines -1", [](JobFile& j) { j.segment[2] = "-1"; }, "Npts%line below 0", "-1"},
        {"segment elements -5", [](JobFile& j) { j.segment[3] = "-5"; }, "Npts%elem below 0", "-5"},
        {"classes 0", [](JobFile& j) { j.tail = {"F", "T", "0"}; }, "NClasses below 1", "0"},
        {"classes -2 in the generic layout", [](JobFile& j) { j.tail = {"F", "-2"}; }, "NClasses below 1", "-2",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JobFile jf(dir_slash());
        c.edit(jf);
        // job_from gives the record that points the readers at the job file written from jf,
        // test.job in the test directory.
        JobDescriptor job = job_from(jf);
        clear_log();
        const Outcome o = run([&] {
            if (c.generic)
                HeskInitialize::load_job_descriptor(job);
            else
                VOND_Initialize::load_job_descriptor(job);
        });
        EXPECT_EQ(o.status, hesk::kExitCritical);
        EXPECT_NE(log().find(refusal(c.item_what, path("test.job"), c.value)), std::string::npos) << log();
    }

    // An empty segment is a run without pixels: counts of 0 are read.
    JobFile jf(dir_slash());
    // Starts at their lowest value of 1 with both counts 0, the edge the refusals above stop just
    // beyond.
    jf.segment = {"1", "1", "0", "0"};
    JobDescriptor job = job_from(jf);
    ASSERT_EQ(run([&] { VOND_Initialize::load_job_descriptor(job); }).status, -999) << log();
    EXPECT_EQ(job.Npts.line, 0);
    EXPECT_EQ(job.Npts.elem, 0);
}

TEST_F(BadDescriptorValues, SatelliteChannelsGeometryAndSize)
{
    // tail gives a complete two-channel file where only the latitude and the image size vary.
    const auto tail = [](const char* lat, const char* lines, const char* elems) {
        return join({"'MSG'", "2", "12", "21", "2", "1 8 0.1 930.0 0.0 1.0", "2 9 0.1 836.0 0.0 1.0", "9.5", lat,
                     "42164.0", lines, elems, "'LSM.DAT'"});
    };
    struct Case {
        const char* label;
        std::string text;
        const char* item_what;
        const char* value;
    };
    // NaN and infinity are refused as values and printed in lower case, so "NaN" in the file
    // appears as "nan" in the message; two channels sharing a map index are refused here at the
    // satellite step.
    const Case cases[] = {
        {"negative NEdT", satellite_file({"1 8 0.1 930 0 1", "2 9 -0.1 836 0 1"}), "NEdT(2) negative or not finite",
         "-0.1"},
        {"NEdT not a number", satellite_file({"1 8 nan 930 0 1"}), "NEdT(1) negative or not finite", "nan"},
        {"infinite NEdT", satellite_file({"1 8 inf 930 0 1"}), "NEdT(1) negative or not finite", "inf"},
        {"wavenumber 0", satellite_file({"1 8 0.1 0 0 1"}), "CWN(1) not positive or not finite", "0"},
        {"negative wavenumber", satellite_file({"1 8 0.1 930 0 1", "2 9 0.1 -836 0 1"}),
         "CWN(2) not positive or not finite", "-836"},
        {"two channels on one map index", satellite_file({"1 8 0.1 930 0 1", "2 8 0.1 836 0 1"}),
         "ChanMap(2) is also the map index of channel 1", "8"},
        {"sub-satellite latitude 90.5", tail("90.5", "3712", "3712"), "SubSat_Lat outside -90 to 90", "90.5"},
        {"sub-satellite latitude not a number", tail("NaN", "3712", "3712"), "SubSat_Lat outside -90 to 90", "nan"},
        {"no image lines", tail("0.0", "0", "3712"), "NLines below 1", "0"},
        {"negative element count", tail("0.0", "3712", "-1"), "NElems below 1", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_text("MSG02.INF", c.text);
        JobDescriptor job;
        // Only HeskDataPath, SatName and SatNumber locate MSG02.INF; File is set so that every
        // field a message could draw on is filled.
        job.File = path("test.job");
        job.HeskDataPath = dir_slash();
        job.SatName = "MSG";
        job.SatNumber = 2;
        SatelliteInfo sat;
        clear_log();
        EXPECT_EQ(run([&] { VOND_Initialize::load_satellite_info(job, sat); }).status, hesk::kExitCritical);
        EXPECT_NE(log().find(refusal(c.item_what, path("MSG02.INF"), c.value)), std::string::npos) << log();
    }

    // The real after the sub-satellite latitude is read and never used: any value passes,
    // as do latitudes at the poles.
    write_text("MSG02.INF", join({"'MSG'", "2", "12", "21", "1", "1 8 0.0 930.0 0.0 1.0", "9.5", "-90.0", "nan",
                                  "1", "1", "'LSM.DAT'"}));
    // This job leaves File empty and still loads, since the satellite file is found from the data
    // path, name and number alone.
    JobDescriptor job;
    job.HeskDataPath = dir_slash();
    job.SatName = "MSG";
    job.SatNumber = 2;
    SatelliteInfo sat;
    EXPECT_EQ(run([&] { VOND_Initialize::load_satellite_info(job, sat); }).status, -999) << log();
}

TEST_F(BadDescriptorValues, ForecastGridSteps)
{
    const auto grid = [](const char* dlat, const char* dlon) {
        // The grid steps are the eleventh and twelfth entries of the forecast model's descriptor.
        return join({"'NWP'", "T", "'m'", "F", "181", "360", "18", "F", "-90.0", "0.0", dlat, dlon, "1", "0", "0"});
    };
    struct Case {
        const char* label;
        std::string text;
        const char* item_what;
        const char* value;
    };
    const Case cases[] = {
        {"latitude step 0", grid("0.0", "1.0"), "DLat zero or not finite", "0"},
        {"longitude step not a number", grid("1.0", "NaN"), "DLon zero or not finite", "nan"},
        {"infinite latitude step", grid("-Inf", "1.0"), "DLat zero or not finite", "-inf"},
    };
    // One job serves all cases; each case rewrites NWP.INF, the file named after ModelName.
    JobDescriptor job;
    job.File = path("test.job");
    job.HeskDataPath = dir_slash();
    job.ModelName = "NWP";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_text("NWP.INF", c.text);
        AuxData aux;
        clear_log();
        // A new AuxData for each case, so nothing read in an earlier case is left in it.
        EXPECT_EQ(run([&] { VOND_Initialize::load_fcm_descriptor(job, aux); }).status, hesk::kExitCritical);
        EXPECT_NE(log().find(refusal(c.item_what, path("NWP.INF"), c.value)), std::string::npos) << log();
    }
    // A negative step (a grid running from north to south) is a usable step.
    write_text("NWP.INF", grid("-1.0", "1.0"));
    AuxData aux;
    EXPECT_EQ(run([&] { VOND_Initialize::load_fcm_descriptor(job, aux); }).status, -999) << log();
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
