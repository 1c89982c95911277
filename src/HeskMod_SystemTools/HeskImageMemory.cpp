#include "HeskMod_SystemTools/HeskImageMemory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace HeskImageMemory {

void populate_pages(void* data, std::size_t bytes)
{
    constexpr std::size_t kSmallest = std::size_t{4} << 20;
    if (data == nullptr || bytes < kSmallest) return;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last <= first) return;
    // The owner writes every element soon after, so the pages are taken now, in one call,
    // rather than one fault at a time during that pass: on a virtual machine a fault can
    // cost far more than the page it brings. A kernel without the request (before Linux
    // 5.14) or short of memory refuses it, and that pass faults the pages in as before.
    // Huge pages are not asked for: where the kernel compacts memory to find them (its
    // default for arrays that ask), a full disk's arrays took seconds longer to get.
#ifdef MADV_POPULATE_WRITE
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace HeskImageMemory
