// The two steps behind the set and get operations of the model's value records, whose
// arguments are all optional: a given value replaces a field, a non-null output
// receives one. Internal to srt/.
#pragma once

#include <optional>

namespace SRT_Optional_Value_Utility {

// field = *v when a value is given; an absent one leaves the field unchanged.
template <typename T>
void set_if(T& field, const std::optional<T>& v)
{
    if (v) field = *v;
}

// *out = field when an output is given.
template <typename T>
void get_if(T* out, const T& field)
{
    if (out) *out = field;
}

}  // namespace SRT_Optional_Value_Utility
