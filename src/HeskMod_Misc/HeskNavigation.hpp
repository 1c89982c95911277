// The geometric part of the pixel record: position, satellite and solar zenith and
// relative azimuth from the navigated image arrays, and the pixel's observation time.
// The image itself is navigated by the imagery loaders; nothing here maps image
// coordinates to the earth.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Misc/HeskTimeSpace.hpp"
#include "common/HeskDateTime.hpp"

namespace HeskNavigation {

// Fill the pixel's Loc, SatZA, SolZA, Time and RelAz from the image at its Pos. Without
// a relative-azimuth array the relative azimuth is computed from the sub-satellite
// point and the sun's position at the pixel's time; the pixel keeps the image's SolZA.
void navigate(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
              HeskPixel::PixelData& pixel);

// What navigate works out from the pixel's time alone: the time of the pixel's line
// (get_pixel_time), the equation of time and solar declination at it, and from these
// the terms of the sun's position that do not depend on the place.
struct LineTime {
    HeskDateTime::DateTime time;
    float eqt = 0.0f;
    float declination = 0.0f;
    HeskTimeSpace::SunTime sun;
};
LineTime line_time(const HeskGlobals::ImageData& image, const HeskPixel::PixelData& pixel);

// navigate for a pixel of the line whose line_time is given: the same values, the time
// worked out once per line instead of at every pixel.
void navigate(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
              HeskPixel::PixelData& pixel, const LineTime& line);

// The two parts of navigate, for a caller that needs the relative azimuth only at some
// pixels: navigate_place fills Loc, SatZA, SolZA and Time and leaves RelAz as it was;
// relative_azimuth gives what navigate stores in RelAz for the pixel at element e, line
// l of the image, bit for bit.
void navigate_place(const HeskGlobals::ImageData& image, HeskPixel::PixelData& pixel, const LineTime& line);
float relative_azimuth(const HeskGlobals::SatelliteInfo& sat, const HeskGlobals::ImageData& image,
                       const LineTime& line, std::int32_t e, std::int32_t l);

// navigate_place with the pixel's latitude, longitude and zenith angles already read
// from the image, as the pixel loop reads them through the rows of its line.
inline void navigate_place(HeskPixel::PixelData& pixel, float lat, float lon, float satza, float solza,
                           const LineTime& line)
{
    pixel.Loc.lat = lat;
    pixel.Loc.lon = lon;
    pixel.SatZA = satza;
    pixel.SolZA = solza;
    pixel.Time = line.time;
}

// Observation time of the pixel: the nominal image time, or, when the scan times are
// valid, the time interpolated between scan start and end at the pixel's image line
// (line L of N at the fraction L / N).
HeskDateTime::DateTime get_pixel_time(const HeskGlobals::ImageData& image, const HeskPixel::PixelData& pixel);

// The same in decimal hours from the scan start and end times over the processed
// segment, carrying a scan across midnight into the next day; sets the pixel's Time.
void get_pixel_obs_time(const HeskGlobals::ImageData& image, HeskPixel::PixelData& pixel);

}  // namespace HeskNavigation
