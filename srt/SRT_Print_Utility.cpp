/*
 * Builds fixed-width text for printouts and sends each line to standard output through the common
 * unit layer; reals and integers are gathered into lines of a set count.
 */
#include "srt/SRT_Print_Utility.hpp"

#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"

namespace SRT_Print_Utility {

void print_line(const std::string& Line) { hesk::units::write_line(hesk::units::kStdout, Line); }

std::string es13(double Value) { return hesk::fmt::ES(Value, 13, 6); }

std::string padded(std::string_view Text, std::size_t Width)
{
    // Example: "abc" at width 5 gives "abc  ", and "abcdefg" gives "abcde".
    std::string s(Text.substr(0, Width));
    s.resize(Width, ' ');
    return s;
}

void print_reals(const double* Values, std::int64_t n, int Per_Line)
{
    std::string line;
    for (std::int64_t i = 0; i < n; ++i) {
        line += ' ';
        line += es13(Values[i]);
        // A line goes out after every Per_Line values and after the last value, so 7 values at 5 a
        // line make lines of 5 and 2.
        if ((i + 1) % Per_Line == 0 || i + 1 == n) {
            print_line(line);
            line.clear();
        }
    }
}

void print_integers(const std::int32_t* Values, std::int64_t n, int Per_Line, int Width)
{
    std::string line;
    for (std::int64_t i = 0; i < n; ++i) {
        line += ' ';
        line += hesk::fmt::I(Values[i], Width);
        if ((i + 1) % Per_Line == 0 || i + 1 == n) {
            print_line(line);
            line.clear();
        }
    }
}

std::string labelled(int Indent, std::string_view Label, std::size_t Width, std::string_view Value)
{
    // Indent blanks come first, then the padded label.
    std::string s(static_cast<std::size_t>(Indent), ' ');
    s += padded(Label, Width);
    s += ": ";
    s += Value;
    return s;
}

}  // namespace SRT_Print_Utility
