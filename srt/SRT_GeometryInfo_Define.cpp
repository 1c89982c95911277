/*
 * Keeps the geometry-info record in step with its caller: the embedded SRT_Geometry (user) plus
 * derived radians, secants and ratios. Set and get hand the whole geometry and its components to
 * SRT_Geometry_Define's own set and get, then move each derived field through set_if and get_if,
 * so one Values or Outputs record can touch any mix of fields. Validity, and the geometry half of
 * equality and printing, defer to SRT_Geometry_Define; destroy and defineversion act on this
 * record alone.
 */
#include "srt/SRT_GeometryInfo_Define.hpp"

#include "srt/Compare_Float_Numbers.hpp"
#include "srt/SRT_Optional_Value_Utility.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_GeometryInfo_Define {
namespace {

// The text defineversion copies into its caller's string.
constexpr std::string_view kVersion = "SRT_GeometryInfo_Define 1.0";

using SRT_Optional_Value_Utility::get_if;
using SRT_Optional_Value_Utility::set_if;

}  // namespace

void srt_geometryinfo_setvalue(SRT_GeometryInfo& gInfo, const SRT_GeometryInfo_Values& Values)
{
    // The whole geometry is applied before its components, so a component given in the same Values
    // record overrides the matching field of that geometry; swapping these two calls would reverse
    // which one wins.
    set_if(gInfo.user, Values.Geometry);
    SRT_Geometry_Define::srt_geometry_setvalue(
        gInfo.user, {Values.iFOV, Values.Longitude, Values.Latitude, Values.Surface_Altitude, Values.Sensor_Scan_Angle,
                     Values.Sensor_Zenith_Angle, Values.Sensor_Azimuth_Angle, Values.Source_Zenith_Angle,
                     Values.Source_Azimuth_Angle, Values.Flux_Zenith_Angle, Values.Year, Values.Month, Values.Day});
    // Derived values are stored as given; none is recomputed from the geometry here, so changing
    // an angle alone leaves its radian and secant as they were.
    set_if(gInfo.Distance_Ratio, Values.Distance_Ratio);
    set_if(gInfo.Sensor_Scan_Radian, Values.Sensor_Scan_Radian);
    set_if(gInfo.Sensor_Zenith_Radian, Values.Sensor_Zenith_Radian);
    set_if(gInfo.Sensor_Azimuth_Radian, Values.Sensor_Azimuth_Radian);
    set_if(gInfo.Secant_Sensor_Zenith, Values.Secant_Sensor_Zenith);
    set_if(gInfo.Source_Zenith_Radian, Values.Source_Zenith_Radian);
    set_if(gInfo.Source_Azimuth_Radian, Values.Source_Azimuth_Radian);
    set_if(gInfo.Secant_Source_Zenith, Values.Secant_Source_Zenith);
    set_if(gInfo.Flux_Zenith_Radian, Values.Flux_Zenith_Radian);
    set_if(gInfo.Secant_Flux_Zenith, Values.Secant_Flux_Zenith);
    set_if(gInfo.Limited_Zenith_Radian, Values.Limited_Zenith_Radian);
    set_if(gInfo.Secant_Limited_Zenith, Values.Secant_Limited_Zenith);
    set_if(gInfo.AU_ratio2, Values.AU_ratio2);
}

void srt_geometryinfo_getvalue(const SRT_GeometryInfo& gInfo, const SRT_GeometryInfo_Outputs& Outputs)
{
    // The whole geometry and its separate components are read from the same gInfo.user, so the
    // order of these two reads does not matter.
    get_if(Outputs.Geometry, gInfo.user);
    SRT_Geometry_Define::srt_geometry_getvalue(
        gInfo.user, {Outputs.iFOV, Outputs.Longitude, Outputs.Latitude, Outputs.Surface_Altitude,
                     Outputs.Sensor_Scan_Angle, Outputs.Sensor_Zenith_Angle, Outputs.Sensor_Azimuth_Angle,
                     Outputs.Source_Zenith_Angle, Outputs.Source_Azimuth_Angle, Outputs.Flux_Zenith_Angle,
                     Outputs.Year, Outputs.Month, Outputs.Day});
    get_if(Outputs.Distance_Ratio, gInfo.Distance_Ratio);
    get_if(Outputs.Sensor_Scan_Radian, gInfo.Sensor_Scan_Radian);
    get_if(Outputs.Sensor_Zenith_Radian, gInfo.Sensor_Zenith_Radian);
    get_if(Outputs.Sensor_Azimuth_Radian, gInfo.Sensor_Azimuth_Radian);
    get_if(Outputs.Secant_Sensor_Zenith, gInfo.Secant_Sensor_Zenith);
    get_if(Outputs.Source_Zenith_Radian, gInfo.Source_Zenith_Radian);
    get_if(Outputs.Source_Azimuth_Radian, gInfo.Source_Azimuth_Radian);
    get_if(Outputs.Secant_Source_Zenith, gInfo.Secant_Source_Zenith);
    get_if(Outputs.Flux_Zenith_Radian, gInfo.Flux_Zenith_Radian);
    get_if(Outputs.Secant_Flux_Zenith, gInfo.Secant_Flux_Zenith);
    get_if(Outputs.Limited_Zenith_Radian, gInfo.Limited_Zenith_Radian);
    get_if(Outputs.Secant_Limited_Zenith, gInfo.Secant_Limited_Zenith);
    get_if(Outputs.AU_ratio2, gInfo.AU_ratio2);
}

// Only the embedded geometry is checked; derived values are not compared with the angles they come
// from, so they never make this false.
bool srt_geometryinfo_isvalid(const SRT_GeometryInfo& gInfo) { return SRT_Geometry_Define::srt_geometry_isvalid(gInfo.user); }

// Reassigns a default-built record, restoring the header's defaults for every field, including the
// embedded geometry's; the result is not all zeros, since AU_ratio2 returns to 1 and
// Secant_Flux_Zenith to 1.6666666666666667.
void srt_geometryinfo_destroy(SRT_GeometryInfo& gInfo) { gInfo = SRT_GeometryInfo{}; }

bool srt_geometryinfo_equal(const SRT_GeometryInfo& x, const SRT_GeometryInfo& y)
{
    using Compare_Float_Numbers::equalto_real_double;
    // The && chain stops at the first mismatch, and the geometry is tested before any derived
    // value.
    return SRT_Geometry_Define::srt_geometry_equal(x.user, y.user) &&
           equalto_real_double(x.Distance_Ratio, y.Distance_Ratio) &&
           equalto_real_double(x.Sensor_Scan_Radian, y.Sensor_Scan_Radian) &&
           equalto_real_double(x.Sensor_Zenith_Radian, y.Sensor_Zenith_Radian) &&
           equalto_real_double(x.Sensor_Azimuth_Radian, y.Sensor_Azimuth_Radian) &&
           equalto_real_double(x.Secant_Sensor_Zenith, y.Secant_Sensor_Zenith) &&
           equalto_real_double(x.Source_Zenith_Radian, y.Source_Zenith_Radian) &&
           equalto_real_double(x.Source_Azimuth_Radian, y.Source_Azimuth_Radian) &&
           equalto_real_double(x.Secant_Source_Zenith, y.Secant_Source_Zenith) &&
           equalto_real_double(x.Flux_Zenith_Radian, y.Flux_Zenith_Radian) &&
           equalto_real_double(x.Secant_Flux_Zenith, y.Secant_Flux_Zenith) &&
           equalto_real_double(x.AU_ratio2, y.AU_ratio2);
}

void srt_geometryinfo_inspect(const SRT_GeometryInfo& gInfo)
{
    using SRT_Print_Utility::es13;
    using SRT_Print_Utility::labelled;
    using SRT_Print_Utility::print_line;
    // Width passed with each label; the longest labels below, such as "Source azimuth radian",
    // have 21 characters.
    constexpr std::size_t w = 22;
    print_line(" GeometryInfo OBJECT");
    print_line(labelled(3, "Distance ratio", w, es13(gInfo.Distance_Ratio)));
    print_line(labelled(3, "Sensor scan radian", w, es13(gInfo.Sensor_Scan_Radian)));
    print_line(labelled(3, "Sensor zenith radian", w, es13(gInfo.Sensor_Zenith_Radian)));
    print_line(labelled(3, "Sensor azimuth radian", w, es13(gInfo.Sensor_Azimuth_Radian)));
    print_line(labelled(3, "Secant sensor zenith", w, es13(gInfo.Secant_Sensor_Zenith)));
    print_line(labelled(3, "Source zenith radian", w, es13(gInfo.Source_Zenith_Radian)));
    print_line(labelled(3, "Source azimuth radian", w, es13(gInfo.Source_Azimuth_Radian)));
    print_line(labelled(3, "Secant source zenith", w, es13(gInfo.Secant_Source_Zenith)));
    print_line(labelled(3, "Flux zenith radian", w, es13(gInfo.Flux_Zenith_Radian)));
    print_line(labelled(3, "Secant flux zenith", w, es13(gInfo.Secant_Flux_Zenith)));
    print_line(labelled(3, "AU ratio^2", w, es13(gInfo.AU_ratio2)));
    // The embedded geometry is printed after the derived values, under its own heading.
    SRT_Geometry_Define::srt_geometry_inspect(gInfo.user);
}

// Overwrites Id with kVersion; any earlier content is lost.
void srt_geometryinfo_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_GeometryInfo_Define
