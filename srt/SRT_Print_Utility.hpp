// Printouts of the radiative-transfer records. Every line goes to the common
// standard-output channel (6), so a printout stays in order with the processor's
// log; numbers are written in the fixed-width forms of common/HeskFormat.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace SRT_Print_Utility {

// One line on standard output.
void print_line(const std::string& Line);

// A real in the 13-column scientific form with six decimals (ES13.6).
std::string es13(double Value);

// The text cut or blank-padded on the right to exactly Width characters.
std::string padded(std::string_view Text, std::size_t Width);

// n reals, Per_Line to a line, each a blank and the value in ES13.6. Nothing for n <= 0.
void print_reals(const double* Values, std::int64_t n, int Per_Line = 5);

// n integers, Per_Line to a line, each a blank and the number right-aligned in Width.
void print_integers(const std::int32_t* Values, std::int64_t n, int Per_Line, int Width);

// "   " + label padded to Width + ": " + value: the labelled line of the printouts.
std::string labelled(int Indent, std::string_view Label, std::size_t Width, std::string_view Value);

}  // namespace SRT_Print_Utility
