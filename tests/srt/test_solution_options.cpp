/*
 * Tests for the solution record, the options record with its SSU and Zeeman inputs, and the
 * channel-info record. They cover creation, destruction, equality and tolerance comparison,
 * validity checks and their messages, and exact printout layouts. Each test builds records,
 * changes one field at a time, and checks the result. Printed output is captured from stdout with
 * StdoutCapture and compared line by line, so any change to spacing, number width or message
 * wording in the inspect and validity routines breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;
using namespace SRT_RTSolution_Define;
// The record, not the module of the same name that another test source may include.
using SRT_RTSolution_Define::SRT_RTSolution;
using namespace SRT_Options_Define;
using namespace SRT_ChannelInfo_Define;
using namespace SSU_Input_Define;
using namespace Zeeman_Input_Define;

namespace {
// A quiet NaN, used to show which checks reject NaN and which let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Formats a value 13 columns wide with six decimals, as the printouts use; 2.5 gives "
// 2.500000E+00", with one leading blank.
std::string es13(double v) { return hesk::fmt::ES(v, 13, 6); }
}  // namespace

TEST(SrtRTSolution, CreateDestroyCompareAndPrintout)
{
    SRT_RTSolution r;
    // A count of 0 leaves the record unallocated.
    srt_rtsolution_create(r, 0);
    EXPECT_FALSE(srt_rtsolution_associated(r));
    // Non-default values set before the real create, so the following checks show that create
    // resets Scattering_Flag to true and Radiance to 0.
    r.Scattering_Flag = false;
    r.Radiance = 3.0;
    srt_rtsolution_create(r, 6);
    ASSERT_TRUE(srt_rtsolution_associated(r));
    EXPECT_TRUE(r.Scattering_Flag);
    EXPECT_EQ(r.n_Layers, 6);
    EXPECT_EQ(r.Radiance, 0.0);
    // Upwelling_Radiance has an element at index n_Layers, here 6, which the printout below shows
    // as a sixth value.
    EXPECT_EQ(r.Upwelling_Radiance(6), 0.0);
    EXPECT_EQ(r.Layer_Optical_Depth.ubound(1), 6);

    SRT_RTSolution s = r;
    // Equal still holds although Surface_Emissivity differs.
    s.Surface_Emissivity = 0.9;  // not compared
    r.Brightness_Temperature = 290.0;
    s.Brightness_Temperature = 290.0;
    EXPECT_TRUE(srt_rtsolution_equal(r, s));
    // A relative change of 2e-5: equal and the default compare both reject it, while compare with
    // -4 accepts it.
    s.Brightness_Temperature = 290.0 * (1 + 2e-5);
    EXPECT_FALSE(srt_rtsolution_equal(r, s));
    EXPECT_FALSE(srt_rtsolution_compare(r, s));
    EXPECT_TRUE(srt_rtsolution_compare(r, s, -4));
    s = r;
    // Recreated with 5 layers, so only the layer count differs from r.
    srt_rtsolution_create(s, 5);
    s.Brightness_Temperature = 290.0;
    EXPECT_FALSE(srt_rtsolution_equal(r, s));  // n_Layers differ
    // Compare accepts records whose layer counts differ, where equal does not.
    EXPECT_TRUE(srt_rtsolution_compare(r, s));

    r.Upwelling_Radiance(6) = 1.25;
    r.Up_Radiance = 2.5;
    // Output is captured only from here on, so the inspect call below is the only source of lines.
    StdoutCapture cap;
    srt_rtsolution_inspect(r);
    std::string row1;
    // Each value is preceded by a blank, and five values fill one line.
    for (int k = 1; k <= 5; ++k) row1 += " " + es13(0.0);
    // The layered arrays print five values per line, so the sixth value of each array sits alone
    // on the next line.
    const std::vector<std::string> expected = {" RTSolution OBJECT",
                                               "   Surface Emissivity      : " + es13(0.0),
                                               "   Up Radiance             :  2.500000E+00",
                                               "   Down Radiance           : " + es13(0.0),
                                               "   Down Solar Radiance     : " + es13(0.0),
                                               "   Surface Planck Radiance : " + es13(0.0),
                                               "   n_Layers : 6",
                                               "   Upwelling Radiance",
                                               row1,
                                               "  1.250000E+00",
                                               "   Layer Optical Depth",
                                               row1,
                                               " " + es13(0.0),
                                               "   Radiance                : " + es13(0.0),
                                               "   Brightness Temperature  :  2.900000E+02"};
    EXPECT_EQ(cap.lines(), expected);

    cap.clear();
    // Destroy resets n_Layers to 0 and drops the arrays, so the inspect after it prints only the
    // scalar lines.
    srt_rtsolution_destroy(r);
    EXPECT_FALSE(srt_rtsolution_associated(r));
    EXPECT_EQ(r.n_Layers, 0);
    srt_rtsolution_inspect(r);
    EXPECT_EQ(cap.lines().size(), 8u);  // no per-layer lines
}

TEST(SrtOptions, ChecksAndMessages)
{
    // Each validity message starts with the routine name and the INFORMATION tag; the lists below
    // hold complete lines.
    const std::string opt = " SRT_Options_IsValid(INFORMATION) : ";
    const std::string ssu = " SSU_Input_IsValid(INFORMATION) : ";
    const std::string zee = " Zeeman_Input_IsValid(INFORMATION) : ";
    // Allocates n channels and gives every emissivity 0.5, a value that passes, so each case
    // changes only what it tests.
    auto created = [](int n) {
        SRT_Options o;
        srt_options_create(o, n);
        for (int i = 1; i <= n; ++i) o.Emissivity(i) = 0.5;
        return o;
    };
    // One case: the record, the expected result and the exact lines printed, in order.
    struct Case {
        const char* what;
        SRT_Options o;
        bool valid;
        std::vector<std::string> messages;
    };
    std::vector<Case> cases;
    // A default record passes and prints nothing.
    cases.push_back({"new record", SRT_Options{}, true, {}});
    {
        SRT_Options o;
        o.Use_Direct_Reflectivity = true;
        o.SSU.Mission_Time = -1.0;  // not examined
        // When the arrays are missing, only the allocation message appears, even though the
        // mission time is invalid.
        cases.push_back({"switch on without arrays", o, false, {opt + "Options structure not allocated"}});
    }
    {
        SRT_Options o = created(3);
        o.Use_Emissivity = true;
        // An emissivity of exactly 1 passes, so the upper bound is inclusive.
        o.Emissivity(3) = 1.0;
        o.Direct_Reflectivity(1) = -1.0;  // not in use
        cases.push_back({"emissivity 1 passes", o, true, {}});
        // The smallest step above 1 tested here already fails.
        o.Emissivity(2) = 1.0000001;
        cases.push_back({"emissivity above 1", o, false, {opt + "Invalid emissivity"}});
        // NaN fails the emissivity check. Once direct reflectivity is switched on, the -1 set
        // earlier is checked too, and its message follows the emissivity one.
        o.Emissivity(2) = kNaN;
        o.Use_Direct_Reflectivity = true;
        cases.push_back({"NaN emissivity, negative reflectivity", o, false,
                         {opt + "Invalid emissivity", opt + "Invalid direct reflectivity"}});
    }
    {
        SRT_Options o = created(2);
        o.Use_Emissivity = true;
        o.Emissivity(1) = 2.0;
        o.SSU.Mission_Time = -1.0;
        o.SSU.Channel_Cell_Pressure(3) = kNaN;
        o.Zeeman.Field_Strength = -0.1;
        o.Zeeman.Cos_ThetaB = 2.0e9;
        o.Zeeman.Cos_PhiB = 1.5e9;
        o.Zeeman.Doppler_Shift = -2.0e9;
        // A failing emissivity does not stop the SSU and Zeeman checks: every failure is reported,
        // in this order.
        cases.push_back({"every check runs", o, false,
                         {opt + "Invalid emissivity", ssu + "Invalid mission time", ssu + "Invalid cell pressures",
                          zee + "Invalid field strength", zee + "Invalid COS(ThetaB)", zee + "Invalid COS(PhiB)",
                          zee + "Invalid Doppler shift"}});
    }
    {
        SRT_Options o;
        o.Zeeman.Cos_ThetaB = 1.5;  // bound is 1.0e9
        o.Zeeman.Cos_PhiB = kNaN;   // a NaN cosine passes
        // A Doppler shift of exactly 1e9 passes, while -2e9 above fails.
        o.Zeeman.Doppler_Shift = 1.0e9;
        cases.push_back({"cosines up to 1e9", o, true, {}});
        // Unlike the NaN cosine, a NaN field strength is rejected.
        o.Zeeman.Field_Strength = kNaN;
        cases.push_back({"NaN field strength", o, false, {zee + "Invalid field strength"}});
    }
    for (const auto& c : cases) {
        // A fresh capture per case, so messages from one case never reach the next.
        StdoutCapture cap;
        EXPECT_EQ(srt_options_isvalid(c.o), c.valid) << c.what;
        EXPECT_EQ(cap.lines(), c.messages) << c.what;
    }
}

TEST(SrtOptions, CreateDestroyAndEqual)
{
    SRT_Options o;
    o.Check_Input = false;
    // A negative count allocates nothing but still resets Check_Input to true.
    srt_options_create(o, -2);
    EXPECT_FALSE(srt_options_associated(o));
    EXPECT_TRUE(o.Check_Input);
    srt_options_create(o, 2);
    ASSERT_TRUE(srt_options_associated(o));
    EXPECT_EQ(o.n_Channels, 2);
    EXPECT_EQ(o.Direct_Reflectivity(2), 0.0);
    // Create gives the Zeeman field strength its default of 0.3.
    EXPECT_EQ(o.Zeeman.Field_Strength, 0.3);
    EXPECT_FALSE(o.Use_Antenna_Correction);

    SRT_Options p = o;
    EXPECT_TRUE(srt_options_equal(o, p));
    p.Emissivity(2) = std::nextafter(0.0, 1.0) * 4;  // within the smallest normal spacing
    EXPECT_TRUE(srt_options_equal(o, p));
    // A difference well above the tiny one just accepted makes the records unequal.
    p.Emissivity(2) = 0.1;
    EXPECT_FALSE(srt_options_equal(o, p));
    p = o;
    // Equality also covers the flags and both sub-records, as the next three changes show.
    p.Use_Antenna_Correction = true;
    EXPECT_FALSE(srt_options_equal(o, p));
    p = o;
    p.Zeeman.Doppler_Shift = 1.0;
    EXPECT_FALSE(srt_options_equal(o, p));
    p = o;
    p.SSU.Channel_Cell_Pressure(2) = 1.0;
    EXPECT_FALSE(srt_options_equal(o, p));

    srt_options_destroy(o);
    EXPECT_FALSE(srt_options_associated(o));
    EXPECT_EQ(o.n_Channels, 0);
    // Destroy also frees the emissivity array itself, not just the count.
    EXPECT_FALSE(o.Emissivity.allocated());
}

TEST(SrtOptions, PrintoutLayout)
{
    SRT_Options o;
    srt_options_create(o, 2);
    o.Use_Emissivity = true;
    o.Emissivity(1) = 0.98;
    o.Emissivity(2) = 0.5;
    o.SSU.Mission_Time = 1234.5;
    StdoutCapture cap;
    srt_options_inspect(o);
    // The emissivity row uses the 13-column form, while SSU and Zeeman values use a 22-column
    // form. Three cell pressures print even though only two channels exist.
    const std::vector<std::string> expected = {
        " Options OBJECT",
        "   Emissivity component",
        "     n_Channels    : 2",
        "     Channel index : 0",
        "     Use emissivity : YES",
        "     Emissivity :",
        "  9.800000E-01  5.000000E-01",
        "     Use direct reflectivity : NO",
        "   Antenna correction component",
        "     Use antenna correction : NO",
        "   SSU_Input OBJECT",
        "     Mission time:  1.234500000000000E+03",
        "     Channel cell pressures:  0.000000000000000E+00  0.000000000000000E+00  0.000000000000000E+00",
        "   Zeeman_Input OBJECT",
        "     Field strength (gauss):  3.000000000000000E-01",
        "     COS(ThetaB)           :  0.000000000000000E+00",
        "     COS(PhiB)             :  0.000000000000000E+00",
        "     Doppler shift (KHz)   :  0.000000000000000E+00",
    };
    EXPECT_EQ(cap.lines(), expected);
    // The 22-column form: a blank, one digit, the point, fifteen decimals, E and two digits.
    EXPECT_EQ(hesk::fmt::ES(0.3, 22, 15), " 3.000000000000000E-01");
}

TEST(SsuInput, SetGetAndCellPressure)
{
    SSU_Input s;
    EXPECT_FALSE(ssu_input_cellpressureisset(s));
    struct Case {
        std::optional<std::int32_t> channel;
        int stored_in;  // 0: nothing stored
    };
    // Channel 0 and -4 store into slot 1 and channel 7 into slot 3, so the channel is clamped to
    // 1..3; with no channel nothing is stored.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 3}, {-4, 1}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        SSU_Input t;
        ssu_input_setvalue(t, 5.0, 900.0, c.channel);
        EXPECT_EQ(t.Mission_Time, 5.0);
        for (int ch = 1; ch <= 3; ++ch)
            EXPECT_EQ(t.Channel_Cell_Pressure(ch), ch == c.stored_in ? 900.0 : 0.0) << ch;
    }
    // No mission time is given, so Mission_Time keeps its 0, which the getvalue below returns.
    ssu_input_setvalue(s, std::nullopt, 10.0, 1);
    ssu_input_setvalue(s, std::nullopt, 20.0, 2);
    // With the third slot still 0, the pressure is not yet reported as set.
    EXPECT_FALSE(ssu_input_cellpressureisset(s));
    ssu_input_setvalue(s, std::nullopt, 30.0, 3);
    EXPECT_TRUE(ssu_input_cellpressureisset(s));
    ssu_input_setvalue(s, std::nullopt, -1.0, 3);
    // A negative third slot makes it false again; here it is true only while all three slots hold
    // positive values.
    EXPECT_FALSE(ssu_input_cellpressureisset(s));

    // Sentinel values show which outputs each getvalue call writes.
    double time = -1.0, pressure = -1.0;
    std::int32_t n = 0;
    ssu_input_getvalue(s, 9, &time, nullptr, &n);  // no pressure output: none delivered
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(pressure, -1.0);
    // The last output receives the number of cell-pressure slots, 3.
    EXPECT_EQ(n, 3);
    // Channel 0 reads slot 1, which holds 10.
    ssu_input_getvalue(s, 0, nullptr, &pressure);
    EXPECT_EQ(pressure, 10.0);
    // Channel 9 is clamped to slot 3, which holds -1.
    ssu_input_getvalue(s, 9, nullptr, &pressure);
    EXPECT_EQ(pressure, -1.0);
    pressure = 7.0;
    ssu_input_getvalue(s, std::nullopt, nullptr, &pressure);  // no channel: nothing delivered
    EXPECT_EQ(pressure, 7.0);

    StdoutCapture cap;
    EXPECT_TRUE(ssu_input_isvalid(SSU_Input{}));
    SSU_Input bad;
    bad.Mission_Time = -1.0;
    EXPECT_FALSE(ssu_input_isvalid(bad));
    // An invalid SSU record prints the same message text as when it is checked inside the options
    // record.
    EXPECT_EQ(cap.lines(), std::vector<std::string>{" SSU_Input_IsValid(INFORMATION) : Invalid mission time"});
}

TEST(SsuZeemanInput, EqualWithinOneSpacing)
{
    SSU_Input a, b;
    a.Mission_Time = 1.0e6;
    b.Mission_Time = 1.0e6 + 0x1p-34;  // below the spacing at 1e6 (2^-33)
    EXPECT_TRUE(ssu_input_equal(a, b));
    b.Mission_Time = 1.0e6 + 0x1p-33;
    EXPECT_FALSE(ssu_input_equal(a, b));
    b = a;
    // 1e-300 is a normal number, so unlike the subnormal below it counts as different from 0.
    b.Channel_Cell_Pressure(3) = 1e-300;
    EXPECT_FALSE(ssu_input_equal(a, b));

    Zeeman_Input z, w;
    EXPECT_TRUE(zeeman_input_equal(z, w));
    // The very next double after 0.3 already makes the Zeeman inputs unequal.
    w.Field_Strength = std::nextafter(0.3, 1.0);
    EXPECT_FALSE(zeeman_input_equal(z, w));
    w = z;
    w.Cos_PhiB = 1e-320;  // below the smallest normal number
    EXPECT_TRUE(zeeman_input_equal(z, w));

    // Fields passed as nullopt keep their values, so the field strength stays at its default 0.3.
    zeeman_input_setvalue(z, std::nullopt, 0.5, std::nullopt, 12.0);
    double fs = 0, ct = 0, cp = -1, ds = 0;
    // A null output pointer is skipped, so cp keeps its -1.
    zeeman_input_getvalue(z, &fs, &ct, nullptr, &ds);
    EXPECT_EQ(fs, 0.3);
    EXPECT_EQ(ct, 0.5);
    EXPECT_EQ(cp, -1.0);
    EXPECT_EQ(ds, 12.0);
}

TEST(SrtChannelInfo, CreateEqualCountAndPrintout)
{
    SRT_ChannelInfo c;
    // Counts of 0 and -1 both leave the record unallocated, with the default WMO identifiers 1023
    // and 2047.
    for (int n : {0, -1}) {
        srt_channelinfo_create(c, n);
        EXPECT_FALSE(srt_channelinfo_associated(c));
        EXPECT_EQ(c.n_Channels, 0);
        EXPECT_EQ(c.WMO_Satellite_ID, 1023);
        EXPECT_EQ(c.WMO_Sensor_ID, 2047);
    }
    std::vector<SRT_ChannelInfo> list(3);
    srt_channelinfo_create(list[0], 2);
    srt_channelinfo_create(list[2], 5);
    // The count over a list adds the channels of each record: 2 + 0 + 5 = 7, with the unallocated
    // middle record adding 0.
    EXPECT_EQ(n_channels(std::span<const SRT_ChannelInfo>(list)), 7);
    EXPECT_EQ(n_channels(list[2]), 5);
    EXPECT_EQ(n_channels(std::span<const SRT_ChannelInfo>()), 0);
    // Create fills Channel_Index with 0.
    EXPECT_EQ(list[2].Channel_Index(5), 0);

    EXPECT_FALSE(srt_channelinfo_equal(list[1], SRT_ChannelInfo{}));  // both unallocated
    SRT_ChannelInfo a = list[2], b = list[2];
    a.Sensor_Id = b.Sensor_Id = "imgr_g12";
    EXPECT_TRUE(srt_channelinfo_equal(a, b));
    // Sensor_Index, the channel indices and Sensor_Id each take part in equality.
    b.Sensor_Index = 1;
    EXPECT_FALSE(srt_channelinfo_equal(a, b));
    b = a;
    b.Channel_Index(4) = 9;
    EXPECT_FALSE(srt_channelinfo_equal(a, b));
    b = a;
    b.Sensor_Id = "imgr_g13";
    EXPECT_FALSE(srt_channelinfo_equal(a, b));

    // Destroys every record in the list at once.
    srt_channelinfo_destroy(std::span<SRT_ChannelInfo>(list));
    EXPECT_FALSE(srt_channelinfo_associated(list[2]));
    EXPECT_EQ(list[2].n_Channels, 0);

    StdoutCapture cap;
    srt_channelinfo_inspect(list[0]);
    // The first record was destroyed above, so its printout keeps only the six header lines and no
    // channel rows.
    EXPECT_EQ(cap.lines().size(), 6u);
    cap.clear();
    SRT_ChannelInfo p;
    srt_channelinfo_create(p, 6);
    // Trailing blanks are dropped from the printed Sensor Id.
    p.Sensor_Id = "abi_gr   ";
    p.Sensor_Index = 2;
    for (int i = 1; i <= 6; ++i) {
        // Sensor channels 7 to 12 and channel indices 1 to 6.
        p.Sensor_Channel(i) = 6 + i;
        p.Channel_Index(i) = i;
    }
    p.Sensor_Channel(6) = 123456;  // does not fit five columns
    srt_channelinfo_inspect(p);
    // Each value takes a blank and five columns, five values to a line; 123456 prints as five
    // asterisks.
    const std::vector<std::string> expected = {" ChannelInfo OBJECT",
                                               "   n_Channels       : 6",
                                               "   Sensor Id        : abi_gr",
                                               "   WMO_Satellite_ID : 1023",
                                               "   WMO_Sensor_ID    : 2047",
                                               "   Sensor_Index     : 2",
                                               "   ChannelInfo Sensor Channel:",
                                               "     7     8     9    10    11",
                                               " *****",
                                               "   ChannelInfo Channel Index:",
                                               "     1     2     3     4     5",
                                               "     6"};
    EXPECT_EQ(cap.lines(), expected);
}

}  // namespace HESK_TEST_FILE
