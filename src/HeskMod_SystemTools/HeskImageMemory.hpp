// Memory for whole-image arrays.
//
// A full disk's per-pixel arrays run to hundreds of megabytes each, and on some hosts
// every first touch of a 4 KB page costs tens of microseconds. Such an array is
// allocated without writing its elements (its owner writes every element before any
// is read: a reset to start values, or a loader that fills it whole), and the kernel
// is asked to take its pages at once, so that the one pass that writes it does not
// fault per page. The request is a hint: where the kernel refuses it the array is an
// ordinary one.
#pragma once

#include <cstddef>

#include "common/HeskArray.hpp"

namespace HeskImageMemory {

// Ask the kernel to take the whole pages of [data, data + bytes) now, for writing;
// regions below 4 MB and a refusal are left as they are.
void populate_pages(void* data, std::size_t bytes);

// hesk::try_allocate_uninitialized, then populate_pages over the elements. The
// elements have no value until the caller writes them.
template <typename T, int Rank, typename... E>
bool try_allocate_image(hesk::Array<T, Rank>& a, E... extents)
{
    if (!hesk::try_allocate_uninitialized(a, extents...)) return false;
    populate_pages(a.data(), sizeof(T) * static_cast<std::size_t>(a.size()));
    return true;
}

}  // namespace HeskImageMemory
