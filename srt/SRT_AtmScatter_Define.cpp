/*
 * Manages the per-profile scattering record: four per-layer arrays and a three-index
 * phase-coefficient array, with functions to allocate, release, zero and copy them, reporting
 * status and messages through Message_Handler. Allocate first releases any arrays the record
 * already holds by calling destroy with No_Clear 1, so Legendre_Offset survives, and then
 * allocates all five arrays or none. n_Allocates is raised by allocate and lowered by destroy only
 * when all five arrays were held, and each call checks that the counter lands on 1 or 0. Assign
 * relies on allocate to shape the output before it copies the input's counts and values.
 */
#include "srt/SRT_AtmScatter_Define.hpp"

#include <string>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_AtmScatter_Define {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

std::string I0(std::int64_t v) { return hesk::fmt::I(v, 0); }

int allocated_count(const SRT_AtmScatter& A)
{
    // Counts the held arrays, from 0 to 5; srt_associated_atmscatter compares this count with 0 or
    // 5.
    return int(A.Optical_Depth.allocated()) + int(A.Single_Scatter_Albedo.allocated()) +
           int(A.Asymmetry_Factor.allocated()) + int(A.Delta_Truncation.allocated()) +
           int(A.Phase_Coefficient.allocated());
}

// Dimensions, counter and Legendre_Offset are left alone; each caller handles them itself.
void free_arrays(SRT_AtmScatter& A)
{
    A.Optical_Depth.deallocate();
    A.Single_Scatter_Albedo.deallocate();
    A.Asymmetry_Factor.deallocate();
    A.Delta_Truncation.deallocate();
    A.Phase_Coefficient.deallocate();
}

}  // namespace

bool srt_associated_atmscatter(const SRT_AtmScatter& AtmScatter, std::optional<std::int32_t> ANY_Test)
{
    const int n = allocated_count(AtmScatter);
    // With ANY_Test 1 a partly allocated record counts as associated; otherwise all five arrays
    // are needed. For example, with 3 arrays held the ANY_Test form gives true and the default
    // form gives false.
    if (ANY_Test && *ANY_Test == 1) return n > 0;
    return n == 5;
}

std::int32_t srt_allocate_atmscatter(std::int32_t n_Layers, std::int32_t n_Legendre_Terms,
                                     std::int32_t n_Phase_Elements, SRT_AtmScatter& AtmScatter,
                                     std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Allocate_AtmScatter";
    // Any dimension below 1 fails before the record is touched.
    if (n_Layers < 1 || n_Legendre_Terms < 1 || n_Phase_Elements < 1) {
        Message_Handler::display_message(routine, "Input dimensions must be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // The any-array test ensures that a partly allocated record is also released. No_Clear 1 keeps
    // Legendre_Offset, and destroy lowers the counter for a full record.
    if (srt_associated_atmscatter(AtmScatter, 1)) {
        if (srt_destroy_atmscatter(AtmScatter, 1, Message_Log) != SUCCESS) {
            Message_Handler::display_message(routine, "Error deallocating AtmScatter components.", FAILURE,
                                             Message_Log);
            return FAILURE;
        }
    }
    // The && chain stops at the first failed allocation. Phase_Coefficient's term index starts at
    // 0, so n_Legendre_Terms 8, n_Phase_Elements 1 and n_Layers 20 give a 9 x 1 x 20 array.
    const bool ok = hesk::try_allocate(AtmScatter.Optical_Depth, n_Layers) &&
                    hesk::try_allocate(AtmScatter.Single_Scatter_Albedo, n_Layers) &&
                    hesk::try_allocate(AtmScatter.Asymmetry_Factor, n_Layers) &&
                    hesk::try_allocate(AtmScatter.Delta_Truncation, n_Layers) && [&] {
                        try {
                            AtmScatter.Phase_Coefficient.allocate_bounds({0, 1, 1},
                                                                         {n_Legendre_Terms, n_Phase_Elements, n_Layers});
                            return true;
                        } catch (const std::exception&) {
                            AtmScatter.Phase_Coefficient.deallocate();
                            return false;
                        }
                    }();
    // Releasing every array, including those already allocated, keeps a failed call from leaving
    // the record partly allocated.
    if (!ok) {
        free_arrays(AtmScatter);
        Message_Handler::display_message(routine, "Error allocating AtmScatter data arrays. STAT = " + I0(1),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    // Max_ and n_ counts start equal; the in-use n_ counts may later be set lower within the Max_
    // extents.
    AtmScatter.n_Layers = n_Layers;
    AtmScatter.Max_Legendre_Terms = n_Legendre_Terms;
    AtmScatter.n_Legendre_Terms = n_Legendre_Terms;
    AtmScatter.Max_Phase_Elements = n_Phase_Elements;
    AtmScatter.n_Phase_Elements = n_Phase_Elements;
    // The arrays come zeroed from the allocation.
    AtmScatter.n_Allocates += 1;
    // A counter other than 1 here means the record's count was already off; the call then returns
    // FAILURE even though the arrays are held and the dimensions are set.
    if (AtmScatter.n_Allocates != 1) {
        Message_Handler::display_message(routine, "Allocation counter /= 1, Value = " + I0(AtmScatter.n_Allocates),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

std::int32_t srt_destroy_atmscatter(SRT_AtmScatter& AtmScatter, std::optional<std::int32_t> No_Clear,
                                    std::optional<std::string_view> Message_Log)
{
    // The dimensions are zeroed on every path, before any array test.
    AtmScatter.n_Layers = 0;
    AtmScatter.Max_Legendre_Terms = 0;
    AtmScatter.n_Legendre_Terms = 0;
    AtmScatter.Max_Phase_Elements = 0;
    AtmScatter.n_Phase_Elements = 0;
    if (!(No_Clear && *No_Clear == 1)) srt_clear_atmscatter(AtmScatter);
    // This is the all-five test: a record short of even one array takes the early branch.
    if (!srt_associated_atmscatter(AtmScatter)) {
        // A record with only some arrays (never made by allocate) loses them too, so a
        // later allocate starts clean; its counter is left as it is.
        free_arrays(AtmScatter);
        return SUCCESS;
    }
    // The counter is lowered only when the full set was held; from 1 it reaches 0 and the call
    // succeeds.
    free_arrays(AtmScatter);
    AtmScatter.n_Allocates -= 1;
    if (AtmScatter.n_Allocates != 0) {
        Message_Handler::display_message("SRT_Destroy_AtmScatter",
                                         "Allocation counter /= 0, Value = " + hesk::fmt::I(AtmScatter.n_Allocates, 5),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

// Only the offset changes; dimensions and arrays are untouched.
void srt_clear_atmscatter(SRT_AtmScatter& AtmScatter) { AtmScatter.Legendre_Offset = 0; }

void srt_zero_atmscatter(SRT_AtmScatter& AtmScatter)
{
    if (AtmScatter.Optical_Depth.allocated()) AtmScatter.Optical_Depth.fill(0.0);
    if (AtmScatter.Single_Scatter_Albedo.allocated()) AtmScatter.Single_Scatter_Albedo.fill(0.0);
    if (AtmScatter.Asymmetry_Factor.allocated()) AtmScatter.Asymmetry_Factor.fill(0.0);
    if (AtmScatter.Delta_Truncation.allocated()) AtmScatter.Delta_Truncation.fill(0.0);
    if (AtmScatter.Phase_Coefficient.allocated()) AtmScatter.Phase_Coefficient.fill(0.0);
}

std::int32_t srt_assign_atmscatter(const SRT_AtmScatter& AtmScatter_in, SRT_AtmScatter& AtmScatter_out,
                                   std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Assign_AtmScatter";
    // The input must hold all five arrays, since its extents size the output.
    if (!srt_associated_atmscatter(AtmScatter_in)) {
        Message_Handler::display_message(routine, "Some or all INPUT AtmScatter_in pointer members are NOT associated.",
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    // This test must come before allocate: allocating into the same record would first release the
    // input's arrays.
    if (&AtmScatter_in == &AtmScatter_out) return SUCCESS;
    // The output is shaped by the input's Max_ extents, and allocate sets its n_ counts to those
    // maxima. Lines that follow overwrite the n_ counts with the input's in-use values.
    const std::int32_t status = srt_allocate_atmscatter(AtmScatter_in.n_Layers, AtmScatter_in.Max_Legendre_Terms,
                                                        AtmScatter_in.Max_Phase_Elements, AtmScatter_out, Message_Log);
    if (status != SUCCESS) {
        Message_Handler::display_message(routine, "Error allocating output structure.", status, Message_Log);
        return status;
    }
    AtmScatter_out.n_Legendre_Terms = AtmScatter_in.n_Legendre_Terms;
    AtmScatter_out.n_Phase_Elements = AtmScatter_in.n_Phase_Elements;
    AtmScatter_out.Legendre_Offset = AtmScatter_in.Legendre_Offset;
    AtmScatter_out.Optical_Depth = AtmScatter_in.Optical_Depth;
    AtmScatter_out.Single_Scatter_Albedo = AtmScatter_in.Single_Scatter_Albedo;
    AtmScatter_out.Asymmetry_Factor = AtmScatter_in.Asymmetry_Factor;
    AtmScatter_out.Delta_Truncation = AtmScatter_in.Delta_Truncation;
    AtmScatter_out.Phase_Coefficient = AtmScatter_in.Phase_Coefficient;
    return SUCCESS;
}

}  // namespace SRT_AtmScatter_Define
