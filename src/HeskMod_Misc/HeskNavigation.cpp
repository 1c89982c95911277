/*
 * Works out each pixel's observation time and viewing geometry for an image. get_pixel_time places
 * the pixel between the image's start and end times by its share of the image's lines, using
 * Julian dates, and line_time adds the equation of time, the declination and the sun terms for
 * that moment. navigate fills the place terms and then the relative azimuth, which is read from
 * the image's table when one is allocated and otherwise computed from the sun and satellite
 * directions. get_pixel_obs_time interpolates separately in hours of the day, carrying the date
 * past midnight.
 */
#include "HeskMod_Misc/HeskNavigation.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "HeskMod_Misc/HeskTimeSpace.hpp"
#include "common/HeskConstants.hpp"
#include "common/HeskConvert.hpp"

namespace HeskNavigation {

namespace {

// Day of the year on which each month starts. Indexed by the 1-based month, an entry is the first
// day of the following month, so kFirstDayCommon[1] = 32 is February 1.
constexpr std::int32_t kFirstDayCommon[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr std::int32_t kFirstDayLeap[12] = {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336};

// The relative azimuth of sun and satellite at the place, from the terms of the line.
// The sine of the latitude serves both: with the sub-satellite point on the equator
// (latitude +0) the latitude difference is the latitude itself, bit for bit.
float relative_azimuth_at(const HeskGlobals::SatelliteInfo& sat, const LineTime& line, float lon, float lat)
{
    using namespace HeskTimeSpace;
    const float phi = lat * kDegToRad;
    const float sin_phi = std::sin(phi);
    const float dlon = (lon - sat.SubSat_Lon) * kDegToRad;
    // The bit test takes the shortcut only for +0.0; a sub-satellite latitude of -0.0 has other
    // bits and goes through the sine.
    const float sin_dlat = std::bit_cast<std::uint32_t>(sat.SubSat_Lat) == 0u
                               ? sin_phi
                               : std::sin((lat - sat.SubSat_Lat) * kDegToRad);
    const float sat_az = satellite_azimuth_from(std::sin(dlon), std::cos(dlon), sin_dlat);
    float sol_az = kMissingAngle;
    float cosz = 0.0f;
    // sol_az stays missing for a place that fails solar_place_valid, and is set back to missing
    // when solar_position reports failure.
    if (solar_place_valid(lon, lat) && !solar_position(line.sun, lon, sin_phi, std::cos(phi), cosz, sol_az))
        sol_az = kMissingAngle;
    return HeskTimeSpace::relative_azimuth(sol_az, sat_az);
}

}  // namespace

HeskDateTime::DateTime get_pixel_time(const HeskGlobals::ImageData& image, const HeskPixel::PixelData& pixel)
{
    // Without valid scan times, every pixel gets the single image time.
    if (!image.Scan_Times_Valid) return image.Image_Time;
    const double j0 = HeskDateTime::date_to_jd(image.Start_Time);
    const double j1 = HeskDateTime::date_to_jd(image.End_Time);
    // Without a line count the scan cannot be divided: the start time holds.
    float f = 0.0f;
    if (image.Size.line > 0)
        f = static_cast<float>(pixel.Pos.line + pixel.Offset.line) / static_cast<float>(image.Size.line);
    const double jd = j0 + (j1 - j0) * static_cast<double>(f);
    return HeskDateTime::jd_to_date(jd);
}

LineTime line_time(const HeskGlobals::ImageData& image, const HeskPixel::PixelData& pixel)
{
    LineTime line;
    line.time = get_pixel_time(image, pixel);
    // The equation of time and the declination must be filled before sun_time, which reads both.
    HeskTimeSpace::equation_of_time(line.time, line.eqt, line.declination);
    line.sun = HeskTimeSpace::sun_time(line.time, line.eqt, line.declination);
    return line;
}

void navigate(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image, HeskPixel::PixelData& pixel)
{
    navigate(sat, image, pixel, line_time(image, pixel));
}

void navigate(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
              HeskPixel::PixelData& pixel, const LineTime& line)
{
    navigate_place(image, pixel, line);
    pixel.RelAz = relative_azimuth(sat, image, line, pixel.Pos.elem, pixel.Pos.line);
}

void navigate_place(const HeskGlobals::ImageData& image, HeskPixel::PixelData& pixel, const LineTime& line)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    navigate_place(pixel, image.Lat(e, l), image.Lon(e, l), image.SatZA(e, l), image.SolZA(e, l), line);
}

float relative_azimuth(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
                       const LineTime& line, std::int32_t e, std::int32_t l)
{
    if (image.RelAz.allocated()) {
        const float r = image.RelAz(e, l);
        // A stored value above 180 is folded back, so 270 becomes 90 and stored values in 0 to 360
        // come out in 0 to 180.
        return r > 180.0f ? 360.0f - r : r;
    }
    return relative_azimuth_at(sat, line, image.Lon(e, l), image.Lat(e, l));
}

void get_pixel_obs_time(const HeskGlobals::ImageData& image, HeskPixel::PixelData& pixel)
{
    if (!image.Scan_Times_Valid) {
        pixel.Time = image.Image_Time;
        return;
    }
    const HeskDateTime::DateTime& s = image.Start_Time;
    const HeskDateTime::DateTime& en = image.End_Time;
    const float r60 = 1.0f / 60.0f;
    const float t0 =
        static_cast<float>(s.hour) + (static_cast<float>(s.minute) + static_cast<float>(s.seconds) * r60) * r60;
    float t1 =
        static_cast<float>(en.hour) + (static_cast<float>(en.minute) + static_cast<float>(en.seconds) * r60) * r60;
    // An end hour below the start hour means the scan crossed midnight, so 23.5 to 0.25 gives t1 =
    // 24.25.
    if (t0 > t1) t1 = t1 + 24.0f;
    // Without a segment line count the scan cannot be divided: the start time holds.
    float t = t0;
    // This path uses Npts.line and the line position without its offset, unlike get_pixel_time.
    if (image.Npts.line > 0)
        t = t0 + (t1 - t0) * static_cast<float>(pixel.Pos.line) / static_cast<float>(image.Npts.line);

    HeskDateTime::DateTime out = s;
    if (t >= 24.0f) {
        t = t - 24.0f;
        out.daynum = out.daynum + 1;
        const bool leap = out.year % 4 == 0;
        // Past the last day of the year the date rolls to January 1 of the next year.
        if (out.daynum > (leap ? 366 : 365)) {
            out.year = out.year + 1;
            out.month = 1;
            out.day = 1;
            out.daynum = 1;
        } else if (out.month >= 1 && out.month < 12 &&
                   out.daynum == (leap ? kFirstDayLeap : kFirstDayCommon)[out.month]) {
            // When the new day number is the first day of the next month, the month advances;
            // month 1 with daynum 32 becomes February 1.
            out.month = out.month + 1;
            out.day = 1;
        } else {
            out.day = out.day + 1;
        }
    }
    // Hours split into whole units, for example t = 13.755 gives hour 13, minute 45 and about 18
    // seconds.
    out.hour = hesk::floor_int(t);
    out.minute = hesk::floor_int(60.0f * (t - static_cast<float>(out.hour)));
    out.seconds =
        hesk::floor_int(60.0f * (60.0f * (t - static_cast<float>(out.hour)) - static_cast<float>(out.minute)));
    pixel.Time = out;
}

}  // namespace HeskNavigation
