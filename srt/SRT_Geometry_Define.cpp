/*
 * Moves values in and out of the plain viewing-geometry record, checks each component against
 * fixed physical limits, and compares, prints and resets it. Set and get go component by component
 * through set_if and get_if, so a caller touches only the fields it names. The validity check
 * reports each failing component as an information message under one routine name and keeps going,
 * with one exception: a bad month ends the check at once, because the day check needs a real month
 * to count days against.
 */
#include "srt/SRT_Geometry_Define.hpp"

#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Date_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Optional_Value_Utility.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Geometry_Define {
namespace {

constexpr std::string_view kVersion = "SRT_Geometry_Define 1.0";
// Routine name that heads every validity message.
constexpr std::string_view kValidRoutine = "SRT_Geometry_IsValid";

// Fails when v is not at or above lo or is above hi: a NaN fails.
bool outside(double v, double lo, double hi) { return !(v >= lo) || v > hi; }

using SRT_Optional_Value_Utility::get_if;
using SRT_Optional_Value_Utility::set_if;

}  // namespace

void srt_geometry_setvalue(SRT_Geometry& Geo, const SRT_Geometry_Values& Values)
{
    set_if(Geo.iFOV, Values.iFOV);
    set_if(Geo.Longitude, Values.Longitude);
    set_if(Geo.Latitude, Values.Latitude);
    set_if(Geo.Surface_Altitude, Values.Surface_Altitude);
    set_if(Geo.Sensor_Scan_Angle, Values.Sensor_Scan_Angle);
    set_if(Geo.Sensor_Zenith_Angle, Values.Sensor_Zenith_Angle);
    set_if(Geo.Sensor_Azimuth_Angle, Values.Sensor_Azimuth_Angle);
    set_if(Geo.Source_Zenith_Angle, Values.Source_Zenith_Angle);
    set_if(Geo.Source_Azimuth_Angle, Values.Source_Azimuth_Angle);
    set_if(Geo.Flux_Zenith_Angle, Values.Flux_Zenith_Angle);
    set_if(Geo.Year, Values.Year);
    set_if(Geo.Month, Values.Month);
    set_if(Geo.Day, Values.Day);
}

void srt_geometry_getvalue(const SRT_Geometry& Geo, const SRT_Geometry_Outputs& Outputs)
{
    get_if(Outputs.iFOV, Geo.iFOV);
    get_if(Outputs.Longitude, Geo.Longitude);
    get_if(Outputs.Latitude, Geo.Latitude);
    get_if(Outputs.Surface_Altitude, Geo.Surface_Altitude);
    get_if(Outputs.Sensor_Scan_Angle, Geo.Sensor_Scan_Angle);
    get_if(Outputs.Sensor_Zenith_Angle, Geo.Sensor_Zenith_Angle);
    get_if(Outputs.Sensor_Azimuth_Angle, Geo.Sensor_Azimuth_Angle);
    get_if(Outputs.Source_Zenith_Angle, Geo.Source_Zenith_Angle);
    get_if(Outputs.Source_Azimuth_Angle, Geo.Source_Azimuth_Angle);
    get_if(Outputs.Flux_Zenith_Angle, Geo.Flux_Zenith_Angle);
    get_if(Outputs.Year, Geo.Year);
    get_if(Outputs.Month, Geo.Month);
    get_if(Outputs.Day, Geo.Day);
}

// fail logs and clears valid but does not return, so each later check still runs and a record with
// three bad fields yields three messages.
bool srt_geometry_isvalid(const SRT_Geometry& Geo)
{
    using hesk::fmt::F;
    bool valid = true;
    auto fail = [&valid](const std::string& message) {
        Message_Handler::display_message(kValidRoutine, message, Message_Handler::INFORMATION);
        valid = false;
    };
    if (Geo.iFOV < 0) fail("Invalid FOV index. Must be > 0.");
    // Both ends pass: 0 and 360 are accepted, while 360.1 or a NaN longitude fails.
    if (outside(Geo.Longitude, 0.0, 360.0)) fail("Invalid longitude. Must be degrees East (0->360)");
    if (outside(Geo.Latitude, -90.0, 90.0)) fail("Invalid latitude. Must be degrees North (-90->+90)");
    // Inclusive range in metres: -400 passes, -400.5 fails.
    if (outside(Geo.Surface_Altitude, -400.0, 8900.0))
        fail("Invalid surface altitude. Must be metres (" + F(-400.0, 6, 1) + "->+" + F(8900.0, 6, 1) + ")");
    // Magnitudes are compared, so -45 passes like 45 and -80.5 fails.
    if (std::fabs(Geo.Sensor_Scan_Angle) > 80.0)
        fail("Invalid sensor scan angle. Must be |thetas(i)|<=" + F(80.0, 4, 1));
    if (std::fabs(Geo.Sensor_Zenith_Angle) > 80.0)
        fail("Invalid sensor zenith angle. Must be |thetaz(i)|<=" + F(80.0, 4, 1));
    if (outside(Geo.Sensor_Azimuth_Angle, 0.0, 360.0))
        fail("Invalid sensor azimuth angle. Must be 0<=phi(i)<=" + F(360.0, 5, 1));
    // A magnitude up to 180 is accepted, so the default of 100, a source below the horizon,
    // passes.
    if (std::fabs(Geo.Source_Zenith_Angle) > 180.0) fail("Invalid source zenith angle. Must be |thetaz(s)|<=180.0");
    if (outside(Geo.Source_Azimuth_Angle, 0.0, 360.0))
        fail("Invalid source azimuth angle. Must be 0<=phi(s)<=" + F(360.0, 5, 1));
    // The default of 53.130102354156 degrees lies within this limit of 63.612200038757.
    if (std::fabs(Geo.Flux_Zenith_Angle) > MAX_FLUX_ZENITH_ANGLE)
        fail("Invalid flux zenith angle. Must be |thetaz(f)|<=" + F(MAX_FLUX_ZENITH_ANGLE, 4, 1));
    // Years before 1960 fail; 1960 itself passes.
    if (Geo.Year < 1960) fail("Invalid year. Must be > " + hesk::fmt::I(1960, 0));
    // Returning here skips the day check, which would otherwise call days_in_month with a month
    // outside 1 to 12.
    if (Geo.Month < 1 || Geo.Month > 12) {
        fail("Invalid month-of-year.");
        return false;
    }
    // The day is examined only when everything before it passed.
    if (valid && (Geo.Day < 1 || Geo.Day > Date_Utility::days_in_month(Geo.Month, Geo.Year)))
        fail("Invalid day-of-month.");
    // True only if no fail call ran.
    return valid;
}

// Reassigns a default-built record, so the result is not all zeros: the source zenith returns to
// 100 degrees and the month and day to 1.
void srt_geometry_destroy(SRT_Geometry& Geo) { Geo = SRT_Geometry{}; }

bool srt_geometry_equal(const SRT_Geometry& x, const SRT_Geometry& y)
{
    using Compare_Float_Numbers::equalto_real_double;
    // Integer fields are compared exactly and doubles through equalto_real_double; the first
    // mismatch ends the chain.
    return x.iFOV == y.iFOV && equalto_real_double(x.Longitude, y.Longitude) &&
           equalto_real_double(x.Latitude, y.Latitude) && equalto_real_double(x.Surface_Altitude, y.Surface_Altitude) &&
           equalto_real_double(x.Sensor_Scan_Angle, y.Sensor_Scan_Angle) &&
           equalto_real_double(x.Sensor_Zenith_Angle, y.Sensor_Zenith_Angle) &&
           equalto_real_double(x.Sensor_Azimuth_Angle, y.Sensor_Azimuth_Angle) &&
           equalto_real_double(x.Source_Zenith_Angle, y.Source_Zenith_Angle) &&
           equalto_real_double(x.Source_Azimuth_Angle, y.Source_Azimuth_Angle) &&
           equalto_real_double(x.Flux_Zenith_Angle, y.Flux_Zenith_Angle) && x.Year == y.Year && x.Month == y.Month &&
           x.Day == y.Day;
}

void srt_geometry_inspect(const SRT_Geometry& Geo)
{
    using SRT_Print_Utility::es13;
    using SRT_Print_Utility::labelled;
    using SRT_Print_Utility::print_line;
    // Width passed with each label; the longest labels, "Sensor azimuth angle" and "Source azimuth
    // angle", have 20 characters.
    constexpr std::size_t w = 20;
    print_line(" Geometry OBJECT");
    print_line(labelled(3, "FOV index", w, hesk::fmt::I(Geo.iFOV, 0)));
    print_line(labelled(3, "Longitude", w, es13(Geo.Longitude)));
    print_line(labelled(3, "Latitude", w, es13(Geo.Latitude)));
    print_line(labelled(3, "Surface altitude", w, es13(Geo.Surface_Altitude)));
    print_line(labelled(3, "Sensor scan angle", w, es13(Geo.Sensor_Scan_Angle)));
    print_line(labelled(3, "Sensor zenith angle", w, es13(Geo.Sensor_Zenith_Angle)));
    print_line(labelled(3, "Sensor azimuth angle", w, es13(Geo.Sensor_Azimuth_Angle)));
    print_line(labelled(3, "Source zenith angle", w, es13(Geo.Source_Zenith_Angle)));
    print_line(labelled(3, "Source azimuth angle", w, es13(Geo.Source_Azimuth_Angle)));
    print_line(labelled(3, "Flux zenith angle", w, es13(Geo.Flux_Zenith_Angle)));
    print_line(labelled(3, "Year", w, hesk::fmt::I(Geo.Year, 4)));
    print_line(labelled(3, "Month", w, hesk::fmt::I(Geo.Month, 4)));
    print_line(labelled(3, "Day", w, hesk::fmt::I(Geo.Day, 4)));
}

// Overwrites Id with kVersion.
void srt_geometry_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_Geometry_Define
