// Cloud optical-property table: extinction coefficient ke, single-scatter albedo w,
// asymmetry factor g and Legendre phase coefficients pcoeff for microwave liquid
// (frequency, radius, temperature), microwave solid (frequency, radius, density class)
// and infrared (wavenumber, radius, density index 0 = liquid, 1.. solid classes) clouds.
// The Legendre dimension runs from 0 to n_Legendre_Terms. Either every array exists
// with the extents of the counts and Is_Allocated is true, or the record is in its
// default state (release 3, version 1, counts 0, no arrays).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace CloudCoeff_Define {

inline constexpr std::int32_t CLOUDCOEFF_RELEASE = 3;
inline constexpr std::int32_t CLOUDCOEFF_VERSION = 1;
inline constexpr std::string_view MODULE_VERSION_ID = "CloudCoeff_Define 3.1";

struct CloudCoeff {
    std::int32_t Release = CLOUDCOEFF_RELEASE;
    std::int32_t Version = CLOUDCOEFF_VERSION;
    bool Is_Allocated = false;
    std::int32_t n_MW_Frequencies = 0;
    std::int32_t n_MW_Radii = 0;
    std::int32_t n_IR_Frequencies = 0;
    std::int32_t n_IR_Radii = 0;
    std::int32_t n_Temperatures = 0;
    std::int32_t n_Densities = 0;
    std::int32_t Max_Legendre_Terms = 0;
    std::int32_t n_Legendre_Terms = 0;
    std::int32_t Max_Phase_Elements = 0;
    std::int32_t n_Phase_Elements = 0;
    hesk::Array<double, 1> Frequency_MW;             // (n_MW_Frequencies), GHz
    hesk::Array<double, 1> Frequency_IR;             // (n_IR_Frequencies), cm^-1
    hesk::Array<double, 1> Reff_MW;                  // (n_MW_Radii), micrometres
    hesk::Array<double, 1> Reff_IR;                  // (n_IR_Radii), micrometres
    hesk::Array<double, 1> Temperature;              // (n_Temperatures), K
    hesk::Array<double, 1> Density;                  // (n_Densities)
    hesk::Array<double, 3> ke_L_MW, w_L_MW, g_L_MW;  // (freq, radius, temperature)
    hesk::Array<double, 5> pcoeff_L_MW;              // (freq, radius, temperature, 0:L, phase element)
    hesk::Array<double, 3> ke_S_MW, w_S_MW, g_S_MW;  // (freq, radius, density)
    hesk::Array<double, 5> pcoeff_S_MW;              // (freq, radius, density, 0:L, phase element)
    hesk::Array<double, 3> ke_IR, w_IR, g_IR;        // (wavenumber, radius, 0:n_Densities)
    hesk::Array<double, 4> pcoeff_IR;                // (wavenumber, radius, 0:n_Densities, 0:L)
};

bool cloudcoeff_associated(const CloudCoeff& C);

// Frees every array and returns the record to its default state; cannot fail.
std::int32_t cloudcoeff_destroy(CloudCoeff& C);

// Resets the record, then, for positive counts (n_Legendre_Terms >= 0) allocates every
// array with zeros. Invalid counts or no memory leave it unallocated, silently.
void cloudcoeff_create(CloudCoeff& C, std::int32_t n_MW_Frequencies, std::int32_t n_MW_Radii,
                       std::int32_t n_IR_Frequencies, std::int32_t n_IR_Radii, std::int32_t n_Temperatures,
                       std::int32_t n_Densities, std::int32_t n_Legendre_Terms, std::int32_t n_Phase_Elements);

// True for release 3; otherwise an INFORMATION line says which update is needed.
bool cloudcoeff_validrelease(const CloudCoeff& C);

// The one-line summary (193 characters), beginning with a carriage return and a line feed.
void cloudcoeff_info(const CloudCoeff& C, std::string& Info);

// The record on standard output.
void cloudcoeff_inspect(const CloudCoeff& C);

// Both allocated, the eight counts equal and every element equal.
bool cloudcoeff_equal(const CloudCoeff& x, const CloudCoeff& y);

void cloudcoeff_defineversion(std::string& Id);

}  // namespace CloudCoeff_Define
