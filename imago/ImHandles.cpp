/*
 * Hands out small integer handles that stand for pointers, and numbers callers' integer variables,
 * both in the handle record of the process state. M0handalloc reuses the lowest free entry or
 * grows the pool, M0handput stores a pointer there, M0handget reads it back, and M0handfree marks
 * it free and trims free entries off the end. m0nchdl keeps a separate list keyed by a variable's
 * address.
 */
#include "imago/ImHandles.hpp"

#include <new>
#include <string>
#include <vector>

#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"

namespace ImHandles {

namespace {

constexpr std::string_view kModule = "handle";

ImProcess::HandleState& handles() { return ImProcess::process_state().handles; }

// A handle is valid while it indexes the pool; a freed entry inside the pool still counts, which
// is why M0handput can meet a free entry.
bool valid(std::int32_t handle) { return handle >= 0 && static_cast<std::size_t>(handle) < handles().pool.size(); }

}  // namespace

std::int32_t M0handalloc()
{
    auto& pool = handles().pool;
    // Lowest free index first: with entries 0 and 2 in use and 1 free, the next handle is 1.
    for (std::size_t h = 0; h < pool.size(); ++h) {
        if (pool[h].free == 1) {
            pool[h] = ImProcess::HandleEntry{};
            return static_cast<std::int32_t>(h);
        }
    }
    try {
        pool.push_back(ImProcess::HandleEntry{});
    } catch (const std::bad_alloc&) {
        return ImMessages::report_memory(kModule, "realloc",
                                         "Failed realloc for size " + std::to_string((pool.size() + 1) *
                                                                                     sizeof(ImProcess::HandleEntry)));
    }
    return static_cast<std::int32_t>(pool.size() - 1);
}

std::int32_t m0handalloc_() { return M0handalloc(); }

std::int32_t M0handfree(std::int32_t handle)
{
    if (!valid(handle)) {
        return ImMessages::report_parameter(kModule, "invalid parm - can't free invalid handle=" + std::to_string(handle));
    }
    auto& pool = handles().pool;
    pool[static_cast<std::size_t>(handle)].free = 1;
    while (!pool.empty() && pool.back().free == 1) pool.pop_back();
    // Swapping with an empty vector releases the storage once the pool is empty.
    if (pool.empty()) std::vector<ImProcess::HandleEntry>().swap(pool);
    return 0;
}

std::int32_t m0handfree_(const std::int32_t& handle) { return M0handfree(handle); }

std::int32_t M0handput(std::int32_t handle, void* pointer)
{
    if (!valid(handle)) {
        return ImMessages::report_parameter(kModule,
                                            "invalid parm - can't put pointer for handle=" + std::to_string(handle));
    }
    ImProcess::HandleEntry& e = handles().pool[static_cast<std::size_t>(handle)];
    e.pointer = pointer;
    return e.free == 1 ? -1 : 0;
}

std::int32_t M0handget(std::int32_t handle, void** result)
{
    if (result == nullptr) {
        return ImMessages::report_parameter(
            kModule, "missing void **ret_ptr - can't get pointer for handle=" + std::to_string(handle));
    }
    *result = nullptr;
    if (!valid(handle)) {
        return ImMessages::report_parameter(kModule,
                                            "invalid parm - can't get pointer for handle=" + std::to_string(handle));
    }
    *result = handles().pool[static_cast<std::size_t>(handle)].pointer;
    return 0;
}

std::int32_t m0nchdl(std::int32_t& variable)
{
    ImProcess::HandleState& hs = handles();
    // Newest first; the variable's address is the key, so the same variable always gets its first
    // handle back.
    for (auto it = hs.variables.rbegin(); it != hs.variables.rend(); ++it) {
        if (it->variable == &variable) {
            variable = it->handle;
            return 0;
        }
    }
    try {
        hs.variables.push_back({hs.next_variable_handle, &variable});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The counter moves only after the entry is stored, so a failed push leaves both the variable
    // and the counter untouched.
    variable = hs.next_variable_handle++;
    return 1;
}

}  // namespace ImHandles
