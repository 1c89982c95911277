/*
 * Tests the surface record's create and destroy defaults, coverage typing, validity messages, zero
 * and add arithmetic, equality and tolerance comparison, and the inspect printout, all through the
 * free srt_surface_* and srt_sensordata_* functions. Each test builds SRT_Surface values field by
 * field, calls one function family, and checks either the resulting fields or the exact lines
 * written to standard output, which StdoutCapture collects. The cov and sensor helpers supply
 * expected message text and a filled sensor-data block. Expected strings therefore have to match
 * the printed text character for character, blanks included.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;
using namespace SRT_Surface_Define;
using namespace SRT_SensorData_Define;

namespace {

// Puts the routine tag and severity that the coverage check prints in front of a message, so
// expected lines compare exactly with the captured output.
std::string cov(const std::string& m) { return " SRT_Surface_IsCoverageValid(INFORMATION) : " + m; }
// The sum-check line, which the failing coverage cases expect after any bound message. The two
// blanks before the tolerance are part of the printed text.
const std::string kTotal = cov("Total coverage fraction does not sum to 1 +/-  1.000000E-10");
// The summary line srt_surface_isvalid prints once the coverage check fails; in every case below
// it comes after the coverage-check lines.
const std::string kInvalidCoverage = " SRT_Surface_IsValid(INFORMATION) : Invalid surface coverage fraction(s) found";

// Builds an allocated sensor-data block of n channels with distinct values: channel i holds number
// i+1 and Tb 280+i, so n=2 gives channels 2,3 and Tb 281,282. Later tests depend on these exact
// numbers: Tb(1)=281 doubles to 562 in the add test, and the printout lists channels 2..12.
SRT_SensorData sensor(int n)
{
    SRT_SensorData sd;
    // Allocation comes first because the per-channel writes below index arrays that this call
    // sizes.
    srt_sensordata_create(sd, n);
    sd.Sensor_Id = "imgr_g12";
    sd.WMO_Satellite_Id = 255;
    sd.WMO_Sensor_Id = 615;
    for (int i = 1; i <= n; ++i) {
        sd.Sensor_Channel(i) = i + 1;
        sd.Tb(i) = 280.0 + i;
    }
    return sd;
}

}  // namespace

// Create resets the scalars to defaults whatever they held before, a channel count of 0 leaves the
// sensor data unallocated, and destroy resets the scalars too.
TEST(SrtSurface, DefaultsAfterCreateAndDestroy)
{
    SRT_Surface s;
    // Non-default values set before create, so the checks below show that create overwrites them.
    s.Land_Type = 3;
    s.Salinity = 1.0;
    srt_surface_create(s, 3);
    EXPECT_TRUE(srt_surface_associated(s));
    EXPECT_EQ(s.Land_Type, 11);
    EXPECT_EQ(s.Salinity, 33.0);
    EXPECT_EQ(s.SensorData.n_Channels, 3);
    EXPECT_EQ(s.SensorData.Tb(3), 0.0);
    EXPECT_EQ(s.SensorData.WMO_Satellite_Id, 1023);
    EXPECT_EQ(s.SensorData.WMO_Sensor_Id, 2047);
    // Zero channels is accepted and deallocates, so the surface then reports as not associated.
    srt_surface_create(s, 0);
    EXPECT_FALSE(srt_surface_associated(s));
    EXPECT_FALSE(s.SensorData.Tb.allocated());

    srt_surface_create(s, 2);
    // A changed value, so the check after destroy shows destroy also restores scalars (Ice_Density
    // back to 0.9).
    s.Ice_Density = 5.0;
    srt_surface_destroy(s);
    EXPECT_FALSE(srt_surface_associated(s));
    EXPECT_EQ(s.Ice_Density, 0.9);
    EXPECT_EQ(s.Snow_Type, 4);
    EXPECT_EQ(s.Water_Type, 1);
    EXPECT_EQ(s.Ice_Type, 1);
    EXPECT_EQ(s.Snow_Temperature, 263.0);
    EXPECT_EQ(s.SensorData.n_Channels, 0);
}

// The coverage type is an index into surface_type_name that depends on which coverages are
// nonzero: none gives 0, water alone 2, land+water+ice 11. The names are blank-padded to a fixed
// width, so the water check compares only five characters.
TEST(SrtSurface, CoverageType)
{
    SRT_Surface s;
    EXPECT_EQ(srt_surface_coveragetype(s), 0);
    s.Water_Coverage = 1.0;
    EXPECT_EQ(srt_surface_coveragetype(s), 2);
    EXPECT_EQ(surface_type_name[2].substr(0, 5), "Water");
    s.Land_Coverage = 0.3;
    s.Ice_Coverage = 0.1;
    EXPECT_EQ(srt_surface_coveragetype(s), 11);
    EXPECT_EQ(surface_type_name[11], "Land + water + ice       ");
}

// Table-driven: each case gives a surface, the expected verdict and the exact ordered output.
// Bound messages print first, then the sum message, then the summary line. A negative land
// coverage is reported alone even though snow at 5.0 is also out of range, and 1 + tol/2 passes
// while 1 + 2·tol fails.
TEST(SrtSurface, ValidityMessages)
{
    constexpr double tol = 1.0e-10;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Sets only the four coverages; every other field keeps the record's default.
    auto surface = [](double land, double water, double snow, double ice) {
        SRT_Surface s;
        s.Land_Coverage = land;
        s.Water_Coverage = water;
        s.Snow_Coverage = snow;
        s.Ice_Coverage = ice;
        return s;
    };
    struct Case {
        const char* what;
        SRT_Surface sfc;
        bool valid;
        std::vector<std::string> messages;
    };
    std::vector<Case> cases = {
        {"new surface", SRT_Surface{}, false, {kTotal, kInvalidCoverage}},
        {"water only", surface(0, 1, 0, 0), true, {}},
        {"over by half the tolerance", surface(0, 1 + tol / 2, 0, 0), true, {}},
        {"over by twice the tolerance", surface(0, 1 + 2 * tol, 0, 0), false,
         {cov("Water coverage fraction is > 1 + 1.000000E-10"), kTotal, kInvalidCoverage}},
        {"negative land ends the bounds", surface(-0.1, 1.0, 5.0, 0), false,
         {cov("Land coverage fraction is < -1.000000E-10"), kTotal, kInvalidCoverage}},
        // A NaN total does not exceed the tolerance: the bound message alone fails it.
        {"NaN coverage", surface(0, 1, nan, 0), false,
         {cov("Snow coverage fraction is < -1.000000E-10"), kInvalidCoverage}},
    };
    {
        // Coverages 0.4+0.6 pass, so only the per-type checks print: land type 21 and soil
        // temperature -1 give two land lines, and water type 0 gives one water line.
        SRT_Surface s = surface(0.4, 0.6, 0, 0);
        s.Land_Type = 21;
        s.Soil_Temperature = -1.0;
        s.Water_Type = 0;
        s.Snow_Type = 0;  // no snow coverage: not examined
        cases.push_back({"land and water checks", s, false,
                         {" SRT_LandSurface_IsValid(INFORMATION) : Invalid Land Surface type",
                          " SRT_LandSurface_IsValid(INFORMATION) : Invalid Land Surface data",
                          " SRT_WaterSurface_IsValid(INFORMATION) : Invalid Water Surface type"}});
    }
    {
        // Both coverages are nonzero, so both the snow and ice data checks run: the NaN grain size
        // fails snow and the negative roughness fails ice.
        SRT_Surface s = surface(0, 0, 0.5, 0.5);
        s.Snow_Grain_Size = nan;
        s.Ice_Roughness = -1.0;
        cases.push_back({"snow and ice data", s, false,
                         {" SRT_SnowSurface_IsValid(INFORMATION) : Invalid Snow Surface data",
                          " SRT_IceSurface_IsValid(INFORMATION) : Invalid Ice Surface data"}});
    }
    {
        SRT_Surface s = surface(0, 1, 0, 0);
        s.Land_Type = 0;  // land coverage 0: passes
        cases.push_back({"land type without land", s, true, {}});
    }
    {
        // Sensor data with Tb -1 and 0 passes. Making both Tb negative, blanking the id, giving
        // both WMO ids the values create sets by default, and zeroing a channel then produces all
        // five sensor messages in the listed order.
        SRT_Surface s = surface(0, 1, 0, 0);
        s.SensorData = sensor(2);
        s.SensorData.Tb(1) = -1.0;
        s.SensorData.Tb(2) = 0.0;  // one value at 0 is enough
        cases.push_back({"sensor data with one Tb of 0", s, true, {}});
        s.SensorData.Tb(2) = -1.0;
        s.SensorData.Sensor_Id = "   ";
        s.SensorData.WMO_Satellite_Id = 1023;
        s.SensorData.WMO_Sensor_Id = 2047;
        s.SensorData.Sensor_Channel(2) = 0;
        const std::string sd = " SRT_SensorData_IsValid(INFORMATION) : ";
        cases.push_back({"every sensor-data test", s, false,
                         {sd + "Invalid Sensor Id found", sd + "Invalid WMO Satellite Id found", sd + "Invalid WMO Sensor Id",
                          sd + "Invalid Sensor Channel found",
                          sd + "All input SensorData brightness temperatures are negative"}});
    }
    // A fresh capture per case, so each comparison sees only what that one call printed; the case
    // name labels any failure.
    for (const auto& c : cases) {
        StdoutCapture cap;
        EXPECT_EQ(srt_surface_isvalid(c.sfc), c.valid) << c.what;
        EXPECT_EQ(cap.lines(), c.messages) << c.what;
    }

    StdoutCapture cap;
    // A default block fails as unallocated, and an allocated block with n_Channels forced to 0
    // fails on dimension: one line each, in call order.
    EXPECT_FALSE(srt_sensordata_isvalid(SRT_SensorData{}));
    SRT_SensorData sd = sensor(2);
    sd.n_Channels = 0;
    EXPECT_FALSE(srt_sensordata_isvalid(sd));
    const std::vector<std::string> sd_lines = {
        " SRT_SensorData_IsValid(INFORMATION) : SensorData structure not allocated",
        " SRT_SensorData_IsValid(INFORMATION) : SensorData structure dimension invalid"};
    EXPECT_EQ(cap.lines(), sd_lines);
}

// Zero clears numeric values but keeps Land_Type at 11 and the channel numbers (channel 2 stays
// 3), while Tb becomes 0. In the add checks, temperatures and salinity sum (280+1=281, 33+33=66,
// Tb 281+281=562). The coverages and Land_Type come out as x's values, not the sum: Land_Coverage
// stays 0 even though y has 1.0.
TEST(SrtSurface, ZeroAndAdd)
{
    SRT_Surface s;
    s.Water_Coverage = 1.0;
    s.SensorData = sensor(2);
    srt_surface_zero(s);
    EXPECT_EQ(s.Land_Type, 11);
    EXPECT_EQ(s.Salinity, 0.0);
    EXPECT_EQ(s.Water_Coverage, 0.0);
    EXPECT_EQ(s.Land_Temperature, 0.0);
    EXPECT_EQ(s.Ice_Roughness, 0.0);
    EXPECT_EQ(s.Snow_Grain_Size, 0.0);
    EXPECT_EQ(s.SensorData.Tb(2), 0.0);
    EXPECT_EQ(s.SensorData.Sensor_Channel(2), 3);

    SRT_Surface x, y;
    x.Water_Coverage = 1.0;
    x.Water_Temperature = 280.0;
    y.Land_Coverage = 1.0;
    y.Water_Temperature = 1.0;
    y.Land_Type = 2;
    x.SensorData = sensor(2);
    y.SensorData = sensor(2);
    const SRT_Surface sum = srt_surface_add(x, y);
    EXPECT_EQ(sum.Water_Temperature, 281.0);
    EXPECT_EQ(sum.Water_Coverage, 1.0);
    EXPECT_EQ(sum.Land_Coverage, 0.0);
    EXPECT_EQ(sum.Land_Type, 11);
    EXPECT_EQ(sum.Salinity, 66.0);
    EXPECT_EQ(sum.SensorData.Tb(1), 562.0);

    srt_sensordata_destroy(y.SensorData);  // only x holds sensor data: the sum keeps x's
    EXPECT_TRUE(srt_sensordata_equal(srt_surface_add(x, y).SensorData, x.SensorData));
    // Same channel count but a different channel number, so add produces unallocated sensor data;
    // the direct sensor-data add does the same.
    y.SensorData = sensor(2);
    y.SensorData.Sensor_Channel(1) = 9;  // other channels: no sensor data in the sum
    EXPECT_FALSE(srt_surface_add(x, y).SensorData.Is_Allocated);
    EXPECT_FALSE(srt_sensordata_add(x.SensorData, y.SensorData).Is_Allocated);
}

// Equal is exact, and compare allows a tolerance. A relative change of 2e-5 in wind speed (default
// 5.0) fails both equal and the default compare, but passes with a third argument of -4. Wind
// speed counts for the water compare but not for the land equality check.
TEST(SrtSurface, CompareAndEqual)
{
    SRT_Surface x, y;
    x.SensorData = sensor(2);
    y.SensorData = sensor(2);
    EXPECT_TRUE(srt_surface_equal(x, y));
    EXPECT_TRUE(srt_surface_compare(x, y));
    y.Wind_Speed = 5.0 * (1.0 + 2e-5);
    EXPECT_FALSE(srt_surface_equal(x, y));
    EXPECT_FALSE(srt_surface_compare(x, y));
    EXPECT_TRUE(srt_surface_compare(x, y, -4));
    EXPECT_FALSE(srt_watersurface_compare(x, y));
    EXPECT_TRUE(srt_landsurface_equal(x, y));
    y = x;
    y.Ice_Type = 2;
    EXPECT_FALSE(srt_surface_equal(x, y));
    EXPECT_FALSE(srt_icesurface_compare(x, y, 2));
    y = x;
    y.SensorData.Tb(2) += 1.0;
    EXPECT_FALSE(srt_surface_equal(x, y));
    // With one side unallocated, the surface check skips sensor data, but the direct sensor-data
    // equality still reports a mismatch.
    srt_sensordata_destroy(y.SensorData);  // only one allocated: sensor data not compared
    EXPECT_TRUE(srt_surface_equal(x, y));
    EXPECT_FALSE(srt_sensordata_equal(x.SensorData, y.SensorData));
    y.SensorData = sensor(2);
    y.SensorData.Sensor_Id = "imgr_g12    ";  // trailing blanks do not count
    EXPECT_TRUE(srt_sensordata_compare(x.SensorData, y.SensorData));
    y.SensorData.WMO_Sensor_Id = 1;
    EXPECT_FALSE(srt_sensordata_compare(x.SensorData, y.SensorData));
}

// Coverages print with three decimals and scalars in ES(13,6). Water type 7 prints as an invalid
// type, channel numbers wrap at ten per row, and the 11 Tb values take two rows.
TEST(SrtSurface, PrintoutLayout)
{
    SRT_Surface s;
    s.Water_Coverage = 0.75;
    s.Water_Type = 7;
    s.SensorData = sensor(11);
    StdoutCapture cap;
    srt_surface_inspect(s);
    auto es = [](double v) { return hesk::fmt::ES(v, 13, 6); };
    std::vector<std::string> expected = {
        " Surface OBJECT",
        "   Land Coverage :  0.000",
        "   Water Coverage:  0.750",
        "   Snow Coverage :  0.000",
        "   Ice Coverage  :  0.000",
        "   Land type            : Grass-soil               ",
        "   Land Temperature     : " + es(283.0),
        "   Soil Moisture Content: " + es(0.05),
        "   Canopy Water Content : " + es(0.05),
        "   Vegetation Fraction  : " + es(0.3),
        "   Soil Temperature     : " + es(283.0),
        "   Water Type       : Invalid water surface type",
        "   Water Temperature: " + es(283.0),
        "   Wind Speed       : " + es(5.0),
        "   Wind Direction   : " + es(0.0),
        "   Salinity         : " + es(33.0),
        "   Snow Type       : Powder snow              ",
        "   Snow Temperature: " + es(263.0),
        "   Snow Depth      : " + es(50.0),
        "   Snow Density    : " + es(0.2),
        "   Snow Grain_Size : " + es(2.0),
        "   Ice Type       : Fresh ice                ",
        "   Ice Temperature: " + es(263.0),
        "   Ice Thickness  : " + es(10.0),
        "   Ice Density    : " + es(0.9),
        "   Ice Roughness  : " + es(0.0),
        " SENSORDATA OBJECT",
        "   n_Channels: 11",
        "   Sensor Id       : imgr_g12            ",
        "   WMO Satellite Id: 255",
        "   WMO Sensor Id   : 615",
        "   Sensor channels:",
        "     2     3     4     5     6     7     8     9    10    11",
        "    12",
        "   Brightness temperatures:",
    };
    std::string row;
    // Each Tb field is preceded by one blank, ten to a row, so the eleventh value (291) wraps onto
    // a line of its own.
    for (int i = 1; i <= 10; ++i) row += " " + es(280.0 + i);
    expected.push_back(row);
    expected.push_back(" " + es(291.0));
    EXPECT_EQ(cap.lines(), expected);
    // Pins the number format that every es-built expected line above relies on: width 13, six
    // fraction digits, two-digit exponent.
    EXPECT_EQ(es(283.0), " 2.830000E+02");
}

}  // namespace HESK_TEST_FILE
