/*
 * Gives the extension record one owner state: either all six arrays are allocated with n_Layers
 * and n_Absorbers set, or the record is default-empty.
 */
#include "srt/iAtm_Define.hpp"

#include <new>
#include <stdexcept>

namespace iAtm_Define {

bool iatm_associated(const iAtm& a)
{
    return a.Level_Pressure.allocated() || a.Level_Temperature.allocated() || a.Level_Absorber.allocated() ||
           a.Pressure.allocated() || a.Temperature.allocated() || a.Absorber.allocated();
}

// Assigning a default record frees the arrays and sets both counts back to 0.
void iatm_destroy(iAtm& a) { a = iAtm{}; }

void iatm_create(iAtm& a, std::int32_t n, std::int32_t J)
{
    iatm_destroy(a);
    // A count below 1 leaves the record empty with both counts 0.
    if (n < 1 || J < 1) return;
    try {
        a.Level_Pressure.allocate_bounds({0}, {n});
        a.Level_Temperature.allocate_bounds({0}, {n});
        a.Level_Absorber.allocate_bounds({0, 1}, {n, J});
        a.Pressure.allocate(n);
        a.Temperature.allocate(n);
        a.Absorber.allocate(n, J);
    } catch (const std::bad_alloc&) {
        iatm_destroy(a);
        return;
    } catch (const std::length_error&) {
        iatm_destroy(a);
        return;
    }
    // The counts are set only after every allocation succeeds, so a failed create keeps them at 0.
    a.n_Layers = n;
    a.n_Absorbers = J;
}

}  // namespace iAtm_Define
