// The optical properties of the surface for the channel being computed, at the stream
// angles of the solution: emissivity, bidirectional reflectivity, reflectivity for the
// direct solar beam, the angles and their quadrature weights, and the surface
// temperature.
//
// The drivers keep one record per profile (a second one for the adjoint), allocate it
// for 5 angles and 4 Stokes components after the profile is extended, set
// Surface_Temperature once per profile, Compute_Switch per channel (1: the solution
// computes the surface optics; 0: the caller's emissivity is stored here) and
// Azimuth_Index before each call of the solution, which sets the counts in use, the
// angles and the weights. Destroy it when the profile is done. Copy only through
// srt_assign_sfcoptics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace SRT_SfcOptics_Define {

struct SRT_SfcOptics {
    std::int32_t n_Allocates = 0;     // 1 while the arrays are allocated
    std::int32_t n_Angles = 0;        // angles in use, at most the allocated extent
    std::int32_t n_Stokes = 0;        // Stokes components in use, at most the allocated extent
    std::int32_t Compute_Switch = 1;  // 1: the solution computes the surface optics
    std::int32_t Index_Sat_Ang = 1;   // position of the sensor's viewing angle in Angle
    std::int32_t Azimuth_Index = 0;   // Fourier azimuth component being solved
    double Surface_Temperature = 0.0; // kelvin
    hesk::Array<double, 1> Angle;                // (angles), zenith angles in degrees
    hesk::Array<double, 1> Weight;               // (angles), quadrature weights
    hesk::Array<double, 2> Emissivity;           // (angles, Stokes)
    hesk::Array<double, 4> Reflectivity;         // (angles, Stokes, angles, Stokes)
    hesk::Array<double, 2> Direct_Reflectivity;  // (angles, Stokes)
};

// n_Angles and n_Stokes to 0, Compute_Switch and Index_Sat_Ang to 1, Surface_Temperature
// to 0; the counter and Azimuth_Index stay.
void srt_clear_sfcoptics(SRT_SfcOptics& SfcOptics);

// True when all five arrays are allocated; with ANY_Test equal to 1, when at least one is.
bool srt_associated_sfcoptics(const SRT_SfcOptics& SfcOptics, std::optional<std::int32_t> ANY_Test = std::nullopt);

// Allocate (and zero) the arrays for n_Angles angles and n_Stokes components, freeing
// earlier arrays first; the other scalars keep their values. SUCCESS, FAILURE, or WARNING
// when the counter does not come to 1.
std::int32_t srt_allocate_sfcoptics(std::int32_t n_Angles, std::int32_t n_Stokes, SRT_SfcOptics& SfcOptics,
                                    std::string* RCS_Id = nullptr,
                                    std::optional<std::string_view> Message_Log = std::nullopt);

// Clear the record unless No_Clear is 1, then free the arrays when all five exist.
// FAILURE when the counter does not come back to 0.
std::int32_t srt_destroy_sfcoptics(SRT_SfcOptics& SfcOptics, std::optional<std::int32_t> No_Clear = std::nullopt,
                                   std::string* RCS_Id = nullptr,
                                   std::optional<std::string_view> Message_Log = std::nullopt);

// A deep copy of an allocated record (not its Azimuth_Index) into SfcOptics_out,
// reallocated to the input's counts; an input without arrays destroys the output.
std::int32_t srt_assign_sfcoptics(const SRT_SfcOptics& SfcOptics_in, SRT_SfcOptics& SfcOptics_out,
                                  std::string* RCS_Id = nullptr,
                                  std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_SfcOptics_Define
