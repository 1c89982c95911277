// Handle tables: small integer handles in place of pointers for by-reference callers.
//
// The handle pool (in the process record) maps handle h to entry h {pointer, free
// flag}; the array never ends with a free entry and is released when it empties. The
// variable-handle list gives a caller's integer variable its own handle the first time
// it is seen (numbers from 1) and the same handle afterwards. Failures are reported
// as debug lines with the module name "handle".
#pragma once

#include <cstdint>

namespace ImHandles {

// Lowest free entry, else a new one at the end; kNoMemory when the array cannot grow.
std::int32_t M0handalloc();
std::int32_t m0handalloc_();
// 0; kBadParameter for a negative handle or one beyond the array.
std::int32_t M0handfree(std::int32_t handle);
std::int32_t m0handfree_(const std::int32_t& handle);
// Stores the pointer: 0 for an entry in use, -1 for a free one (stored anyway),
// kBadParameter for a bad handle.
std::int32_t M0handput(std::int32_t handle, void* pointer);
// 0 with the entry's pointer; kBadParameter for a bad handle, an empty array or no
// place for the result (the result is set to none first when there is a place).
std::int32_t M0handget(std::int32_t handle, void** result);
// Writes the variable's handle into it: 1 new, 0 known, -1 no memory.
std::int32_t m0nchdl(std::int32_t& variable);

}  // namespace ImHandles
