/*
 * Creates and discards the matrix members of the RTV work record. rtv_create first resets the
 * record, returns early on any non-positive size, and then runs three allocation groups in turn:
 * phase, adding and layer. A bad_alloc or length_error resets the record again, so Is_Allocated is
 * set only once every member exists.
 */
#include "srt/RTV_Define.hpp"

#include <array>
#include <new>
#include <stdexcept>

namespace RTV_Define {

namespace {

using Index = hesk::Array<double, 3>::Index;

// Takes the bounds one dimension at a time (lo, hi) and regroups them into lower and upper lists.
void alloc2(hesk::Array<double, 2>& a, Index lo1, Index hi1, Index lo2, Index hi2)
{
    a.allocate_bounds({lo1, lo2}, {hi1, hi2});
}

// The first two dimensions always start at 1. For example, alloc3(a, 0, 5, 5, 20) gives (1:5, 1:5,
// 0:20).
void alloc3(hesk::Array<double, 3>& a, Index lo3, Index n1, Index n2, Index hi3)
{
    a.allocate_bounds({1, 1, lo3}, {n1, n2, hi3});
}

// The three allocation steps of rtv_create; each throws std::bad_alloc when the memory
// cannot be had.
void allocate_phase_members(RTV& r, Index nA, Index nLeg, Index nL)
{
    // The second dimension has nA + 1 columns: with nA = 5 there are 6.
    alloc3(r.Phase_Forward, 1, nA, nA + 1, nL);
    alloc3(r.Phase_Backward, 1, nA, nA + 1, nL);
    // Rows run from 0 to nLeg, so nLeg = 6 gives 7 rows.
    alloc2(r.Legendre_Function, 0, nLeg, 1, nA + 1);
    alloc3(r.Phase_Forward_Raw, 1, nA, nA + 1, nL);
    alloc3(r.Phase_Backward_Raw, 1, nA, nA + 1, nL);
    alloc2(r.Phase_Norm, 1, nA, 1, nL);
    alloc2(r.Phase_Partial_Sum, 0, nA, 1, nL);
    alloc3(r.Phase_Forward_AD, 1, nA, nA + 1, nL);
    alloc3(r.Phase_Backward_AD, 1, nA, nA + 1, nL);
    alloc3(r.Phase_Forward_TL, 1, nA, nA + 1, nL);
    alloc3(r.Phase_Backward_TL, 1, nA, nA + 1, nL);
}

void allocate_adding_members(RTV& r, Index nA, Index nL)
{
    alloc3(r.Adding_Inverse, 1, nA, nA, nL);
    alloc3(r.Trans_Adding_Inverse, 1, nA, nA, nL);
    alloc3(r.Level_Refl_Trans, 1, nA, nA, nL);
    alloc3(r.Layer_Transmission, 1, nA, nA, nL);
    alloc3(r.Layer_Reflection, 1, nA, nA, nL);
    // The only 3-D member whose level dimension starts at 0, holding nL + 1 levels.
    alloc3(r.Level_Reflection, 0, nA, nA, nL);
    alloc2(r.Level_Radiance, 1, nA, 0, nL);
}

void allocate_layer_members(RTV& r, Index nA, Index nL)
{
    for (auto* v : {&r.Layer_Source_Up, &r.Layer_Source_Down, &r.Row_Sum, &r.Eigenvalue_Squared, &r.Exp_Decay,
                    &r.Eigenvalue})
        alloc2(*v, 1, nA, 1, nL);
    for (auto* m : {&r.PPM_PPP, &r.PM, &r.PP, &r.PPM, &r.PPP, &r.PPM_Inverse, &r.Eigenvector, &r.Gm, &r.Gm_Inverse,
                    &r.Gp, &r.Eigenvector_Scaled, &r.Eigenvector_Lambda, &r.A1, &r.A2, &r.A3, &r.A4, &r.A5, &r.A6,
                    &r.Gm_A5, &r.Gm_A5_Inverse})
        alloc3(*m, 1, nA, nA, nL);
}

}  // namespace

void rtv_create(RTV& rtv, std::int32_t n_Angles, std::int32_t n_Legendre_Terms, std::int32_t n_Layers)
{
    // Any earlier allocation is discarded, so a repeated call never stacks members.
    rtv_destroy(rtv);
    if (n_Angles <= 0 || n_Legendre_Terms <= 0 || n_Layers <= 0) return;
    try {
        allocate_phase_members(rtv, n_Angles, n_Legendre_Terms, n_Layers);
        allocate_adding_members(rtv, n_Angles, n_Layers);
        allocate_layer_members(rtv, n_Angles, n_Layers);
    } catch (const std::bad_alloc&) {
        // Nothing half-made is kept: the record goes back to its defaults.
        rtv_destroy(rtv);
        return;
    } catch (const std::length_error&) {
        rtv_destroy(rtv);
        return;
    }
    // Reached only after all three groups succeed.
    rtv.Is_Allocated = 1;
}

void rtv_destroy(RTV& rtv) { rtv = RTV{}; }

bool rtv_associated(const RTV& rtv) { return rtv.Is_Allocated != 0; }

}  // namespace RTV_Define
