// Satellite zenith angle of a forecast grid point taken from the nearest image pixel,
// for forecast models that carry no satellite-zenith grid.
//
// The search starts from an 11 x 11 window of the image at the pixel being processed
// (the window never reaches back from the pixel, except at the image's last lines and
// elements). It turns the frame on the sphere so that the window's first corner lies at
// latitude 0, longitude 0 and its element direction along the equator; in that frame
// element and line offsets are nearly angular offsets, so it steps from the first
// estimate by the remaining offsets until both are within half a step (at most 100
// steps). Angles are degrees, longitudes east positive; all in double precision.
#pragma once

#include <array>
#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace HeskGetNearestSatZA {

using Vec3 = std::array<double, 3>;

// Rotations of a vector by a degrees about the z, y and x axes (the frame turns).
void z_rotate(const Vec3& v, double a, Vec3& out);
void y_rotate(const Vec3& v, double a, Vec3& out);
void x_rotate(const Vec3& v, double a, Vec3& out);

// The search window and its corners: A (first element, first line), B (last element,
// first line), C (first element, last line), each latitude and longitude.
struct Window {
    std::int32_t first_line = 1;
    std::int32_t first_elem = 1;
    std::int32_t line_span = 0;
    std::int32_t elem_span = 0;
    double lat_a = 0.0, lon_a = 0.0;
    double lat_b = 0.0, lon_b = 0.0;
    double lat_c = 0.0, lon_c = 0.0;
};

// Azimuth (degrees) of the element direction: the bearing of corner B seen from A in
// the frame that puts A at (0, 0); a negative bearing alpha becomes 180 - alpha.
double element_azimuth(const Window& w);

// The image pixel nearest to the target (lat, lon) by the stepping search from the
// window, as (line, element), each within the image. A window whose steps come out 0
// or not finite, or corners or a target without navigation (latitude or longitude not
// finite or at -998 and below), give false and leave line and element alone.
bool nearest_pixel(const hesk::Array<float, 2>& lat, const hesk::Array<float, 2>& lon, std::int32_t nelem,
                   std::int32_t nline, double target_lat, double target_lon, const Window& w, std::int32_t& line,
                   std::int32_t& elem);

// Satellite zenith of forecast grid point (column, row): the image's satellite zenith
// at the pixel nearest to it. An image of fewer than 2 lines, a search that cannot run
// (see nearest_pixel) or a found pixel without a satellite zenith (not finite or below
// -998) give the zenith of the pixel itself.
void get_nearest_sat_za(const HeskGlobals::ForecastModelData& fcm, const HeskGlobals::ImageData& image,
                        const HeskPixel::PixelData& pixel, std::int32_t column, std::int32_t row, float& zenith);

}  // namespace HeskGetNearestSatZA
