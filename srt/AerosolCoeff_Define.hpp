// Aerosol optical-property table: extinction coefficient ke, single-scatter albedo w,
// asymmetry factor g and Legendre phase coefficients pcoeff by wavelength, effective
// radius and aerosol type column, with a data-source text, the type codes and names of
// the columns and a relative-humidity grid. Frequency (cm^-1) is not stored in the file:
// it follows from Wavelength (micrometres) after every read. The Legendre dimension runs
// from 0 to n_Legendre_Terms. Either every array exists with the extents of the counts
// and Is_Allocated is true, or the record is in its default state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace AerosolCoeff_Define {

inline constexpr std::int32_t AEROSOLCOEFF_RELEASE = 3;
inline constexpr std::int32_t AEROSOLCOEFF_VERSION = 1;
inline constexpr std::int32_t TEXT_LENGTH = 80;  // Data_Source and each Type_Name in the file
inline constexpr std::string_view MODULE_VERSION_ID = "AerosolCoeff_Define 3.1";

struct AerosolCoeff {
    std::int32_t Release = AEROSOLCOEFF_RELEASE;
    std::int32_t Version = AEROSOLCOEFF_VERSION;
    bool Is_Allocated = false;
    std::string Data_Source;  // at most 80 characters, trailing blanks removed
    std::int32_t n_Wavelengths = 0;
    std::int32_t n_Radii = 0;
    std::int32_t n_Types = 0;
    std::int32_t n_RH = 0;
    std::int32_t Max_Legendre_Terms = 0;
    std::int32_t n_Legendre_Terms = 0;
    std::int32_t Max_Phase_Elements = 0;
    std::int32_t n_Phase_Elements = 0;
    hesk::Array<std::int32_t, 1> Type;      // (n_Types)
    hesk::Array<std::string, 1> Type_Name;  // (n_Types), at most 80 characters each
    hesk::Array<double, 1> Wavelength;      // (n_Wavelengths), micrometres
    hesk::Array<double, 1> Frequency;       // (n_Wavelengths), cm^-1
    hesk::Array<double, 2> Reff;            // (n_Radii, n_Types), micrometres
    hesk::Array<double, 1> RH;              // (n_RH)
    hesk::Array<double, 3> ke, w, g;        // (n_Wavelengths, n_Radii, n_Types)
    hesk::Array<double, 5> pcoeff;          // (n_Wavelengths, n_Radii, n_Types, 0:L, phase element)
};

bool aerosolcoeff_associated(const AerosolCoeff& A);

// Frees every array and returns the record to its default state; cannot fail.
std::int32_t aerosolcoeff_destroy(AerosolCoeff& A);

// Resets the record, then for positive counts (n_Legendre_Terms >= 0) allocates every
// array: Type 0, names blank, reals 0. Invalid counts or no memory leave it unallocated.
void aerosolcoeff_create(AerosolCoeff& A, std::int32_t n_Wavelengths, std::int32_t n_Radii, std::int32_t n_Types,
                         std::int32_t n_RH, std::int32_t n_Legendre_Terms, std::int32_t n_Phase_Elements);

// True for release 3; otherwise an INFORMATION line says which update is needed.
bool aerosolcoeff_validrelease(const AerosolCoeff& A);

// Frequency(i) = (1 / Wavelength(i)) x 10000; 0 for a wavelength below the spacing of
// doubles at 1. Nothing for an unallocated record.
void aerosolcoeff_frequency(AerosolCoeff& A);

// The one-line summary (135 characters), beginning with a carriage return and a line feed.
void aerosolcoeff_info(const AerosolCoeff& A, std::string& Info);

void aerosolcoeff_inspect(const AerosolCoeff& A);

// Both allocated, the eight counts, types and names equal and every real equal.
bool aerosolcoeff_equal(const AerosolCoeff& x, const AerosolCoeff& y);

void aerosolcoeff_defineversion(std::string& Id);

}  // namespace AerosolCoeff_Define
