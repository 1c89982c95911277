// Small routines shared by the number formatters and the network pieces: decimal
// scaling of a real, the stop after a failed system call, and the reload of the
// file-name redirection table.
#pragma once

#include <cstdint>
#include <string_view>

namespace ImSharedUtil {

// Splits x into an n-digit mantissa (1 <= n <= 9) and a power of ten:
// x ~ mantissa * 10^(-exponent), 10^(n-1) <= |mantissa| < 10^n. status 0, or -1 with
// mantissa and exponent 0 (n out of range, no decade within 99 steps, exponent below
// -99 after rounding). x = 0 gives 0, 0, status 0.
void dpsino(const std::int32_t& n, const double& x, std::int32_t& exponent, std::int32_t& mantissa,
            std::int32_t& status);

// Nothing when the low 16 bits of code are 0; otherwise writes "Error in <routine>
// system return code is <code>" to the error destination and ends the process (exit
// status 1).
void squak(std::string_view routine, const std::int32_t& code);

// Reloads the redirection table from "LWPATH.NAM".
void m0kltwin();

}  // namespace ImSharedUtil
