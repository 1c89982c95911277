// The message of a failed argument fetch, built from the fetch's result code alone.
//
// |code| = S*1000 + T*100 + F*10 + K: S the source (0 default, 1 command, 2 string
// table), T, F and K as in the token conversions. Only codes -9999 .. -1 write; the
// lines go to the error destination, which puts the command name in front of each:
//   (empty line)
//   Invalid <caller text>.                       when the caller gave a text
//   <ordinal> <KEYWORD>= argument <kind> --> <value>   (or "<ordinal> positional argument")
//   For more help, keyin:  ARGHELP <TYPE>        for invalid forms and fractions, or
//   Must be valid <what> within range <min> thru <max>.   (or "+/- <max>", day, length)
//   (empty line)
// The limits shown are the caller's, or the system limits of the type when the value
// exceeded them or the caller's range is empty.
#pragma once

#include <cstdint>
#include <string>

namespace ImArgMessages {

// Default, minimum and maximum of the failed fetch: whole numbers for integer-valued
// types, reals for decimals and for times and lat/lon in decimal form, a text default
// and a maximum length for texts.
struct ArgLimits {
    bool real = false;
    std::int32_t idefault = 0, iminimum = 0, imaximum = 0;
    double ddefault = 0.0, dminimum = 0.0, dmaximum = 0.0;
    const char* text_default = nullptr;
    bool has_maximum = true;
};

ArgLimits int_limits(std::int32_t def, std::int32_t minimum, std::int32_t maximum);
ArgLimits real_limits(double def, double minimum, double maximum);
ArgLimits text_limits(const char* def, std::int32_t max_length);

// Width W of the message lines: 78 less the length of the program's own name, the
// last path component of the command name (positional entry 0 of the list); 78 when
// the list has none. A program started by its path (build/vond_hesk) thus gets the
// lines it gets from the search path: the error destination still writes the whole
// command name in front of each line, but a long directory no longer cuts the
// argument's name out of the message.
int message_width(std::int32_t handle);

void M0argerr(std::int32_t code, std::int32_t handle, const char* pattern, std::int32_t position, const char* caller,
              const ArgLimits& limits, const char* value_text);

// Ordinal text of n: "first", "2nd", "11th", "-2nd".
std::string Imitonth(std::int32_t n);

}  // namespace ImArgMessages
