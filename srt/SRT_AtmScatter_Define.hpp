// The optical properties of every layer of one profile for the channel being
// computed: the meeting point of the per-channel chain. The gas absorption writes
// Optical_Depth; molecular, aerosol and cloud scattering add extinction, scattering
// optical depths (in Single_Scatter_Albedo while they accumulate) and
// scattering-weighted Legendre phase coefficients; the combination of layer optics
// turns the sums into total optical depth, single-scatter albedo, normalised phase
// coefficients and a delta-truncation factor.
//
// The drivers keep one record per profile (a second one for the adjoint optics),
// allocated after the profile is extended, reused for every channel and destroyed when
// the profile is done. Layer 1 is the top layer of the extended profile. Copy only
// through srt_assign_atmscatter.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/HeskArray.hpp"

namespace SRT_AtmScatter_Define {

struct SRT_AtmScatter {
    std::int32_t n_Allocates = 0;         // 1 while the arrays are allocated
    std::int32_t n_Layers = 0;
    std::int32_t Max_Legendre_Terms = 0;  // highest term index of Phase_Coefficient
    std::int32_t n_Legendre_Terms = 0;    // terms in use for the current channel
    std::int32_t Max_Phase_Elements = 0;
    std::int32_t n_Phase_Elements = 0;
    std::int32_t Legendre_Offset = 0;     // 0 for 2 or 4 terms, 5 for 6, 12 for 8, 21 for 16
    hesk::Array<double, 1> Optical_Depth;          // (n_Layers)
    hesk::Array<double, 1> Single_Scatter_Albedo;  // (n_Layers)
    hesk::Array<double, 1> Asymmetry_Factor;       // (n_Layers)
    hesk::Array<double, 1> Delta_Truncation;       // (n_Layers)
    hesk::Array<double, 3> Phase_Coefficient;      // (0:Max_Legendre_Terms, Max_Phase_Elements, n_Layers)
};

// True when all five arrays are allocated; with Any_Test equal to 1, when at least one is.
bool srt_associated_atmscatter(const SRT_AtmScatter& AtmScatter, std::optional<std::int32_t> ANY_Test = std::nullopt);

// Allocate (and zero) the arrays for n_Layers layers, terms 0..n_Legendre_Terms and
// n_Phase_Elements elements, freeing earlier arrays first (Legendre_Offset kept).
std::int32_t srt_allocate_atmscatter(std::int32_t n_Layers, std::int32_t n_Legendre_Terms,
                                     std::int32_t n_Phase_Elements, SRT_AtmScatter& AtmScatter,
                                     std::optional<std::string_view> Message_Log = std::nullopt);

// Zero the dimensions, clear Legendre_Offset unless No_Clear is 1, free the arrays.
std::int32_t srt_destroy_atmscatter(SRT_AtmScatter& AtmScatter, std::optional<std::int32_t> No_Clear = std::nullopt,
                                    std::optional<std::string_view> Message_Log = std::nullopt);

// Legendre_Offset := 0.
void srt_clear_atmscatter(SRT_AtmScatter& AtmScatter);

// Every element of the five arrays := 0; dimensions and Legendre_Offset unchanged.
void srt_zero_atmscatter(SRT_AtmScatter& AtmScatter);

// A deep copy of an allocated record into AtmScatter_out (reallocated to the input's shape).
std::int32_t srt_assign_atmscatter(const SRT_AtmScatter& AtmScatter_in, SRT_AtmScatter& AtmScatter_out,
                                   std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_AtmScatter_Define
