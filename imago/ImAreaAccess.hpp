// AREA file access. For now it holds the fatal-error routine that every part of the
// runtime uses; the AREA routines join it.
#pragma once

#include <cstdint>

namespace ImAreaAccess {

// Writes "Program called imabort" (code 0) or "Program called imabort U" and the code
// to the error destination and ends the process with exit status 1.
[[noreturn]] void imabort(const std::int32_t& code);

}  // namespace ImAreaAccess
