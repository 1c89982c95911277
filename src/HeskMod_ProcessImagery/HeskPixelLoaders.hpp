// Operations on the pixel record: its allocation, its reset at the start of every
// pixel and its release; the observation error of a channel from its NEdT; the
// background state and clear-sky brightness temperatures of the pixel, its background
// error covariance, observed-minus-background vector, texture and the textural and
// cloudy densities taken from the look-up tables.
//
// One PixelData serves the whole image. Its matrices and class vectors are allocated
// once; initialize_pixel resets only what every pixel must start without, and the
// fields a step does not write keep what the previous pixel left.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace HeskPixelLoaders {

using HeskGlobals::AuxData;
using HeskGlobals::ForecastModelData;
using HeskGlobals::ImageData;
using HeskGlobals::RtmData;
using HeskPixel::PixelData;

// ---- Pixel record ----------------------------------------------------------------------

// Allocate H (NState x NChan), B (NState x NState), R and S (NChan x NChan) and the six
// class vectors (NClass). NState, NChan and NClass must be set. A failed allocation of
// either group is critical. Returns 0.
std::int32_t allocate_pixel(PixelData& pixel);

// Reset the record for the pixel at Pos (Pos and Offset already set): flags, the
// observations and their NEdT-scaled errors of the image channels, texture, background
// values, surface type and class (-1), class vectors (-1.0), emissivities and S.
// Returns 0.
std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image);

// Release every array of the record that is allocated. Returns 0, or -1 when a release
// fails.
std::int32_t release_pixel(PixelData& pixel);

// Error of an observation of brightness temperature bt from the channel's NEdT quoted
// at tref: the NEdT as a radiance noise, expressed again as a temperature at bt.
// Reflectance channels (map index 5 or below), observations at or below 200 K and a
// radiance window that reaches zero keep the quoted NEdT.
float get_scaled_error_from_nedt(std::int32_t map, float nedt, float bt, float tref, float cwn, float offset,
                                 float slope);

// Analytic cloudy probability density of a visible or near-infrared reflectance r of
// the channel of map index m; 100 for a reflectance that is not at least 0.
float prob_visobs_cld_func1(float r, std::int32_t m);

// ---- Error covariances and differences ----------------------------------------------------

// B of the pixel from the background covariance of its latitude band (Cov_Band): the
// first band whose lower limit lies above the latitude or whose upper limit is not below
// it, else the last band. A multiplicative covariance of total column water vapour is
// divided by TCWVb squared; one of any other state is critical, as is a covariance that
// does not cover the pixel's NState states. Returns 0.
std::int32_t get_b_matrix(const AuxData& aux, PixelData& pixel);

// Diagonal R by channel position: (RTM_Error / cos SatZA)^2 + Noise^2 over sea, four
// times the first term elsewhere. Returns 0.
std::int32_t get_r_matrix(PixelData& pixel);

}  // namespace HeskPixelLoaders
