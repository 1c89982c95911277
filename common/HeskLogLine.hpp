// Log and progress lines. A line is one free-format record: a leading blank, text
// items one after another without separators (each in its full length), integers
// in their minimal width with one blank between them and their neighbours, reals
// in the shortest decimal form that reads back as the same value (blank-separated
// like integers), logicals as T or F. A line is never wrapped.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/HeskUnits.hpp"

namespace hesk {

namespace logline_detail {

struct Builder {
    std::string s{" "};
    bool last_numeric = false;
    bool first = true;

    void text(std::string_view t)
    {
        if (last_numeric) s += ' ';
        s.append(t);
        last_numeric = false;
        first = false;
    }
    void number(std::string_view n)
    {
        if (!first) s += ' ';
        s.append(n);
        last_numeric = true;
        first = false;
    }
    template <typename T>
    void add(const T& v)
    {
        if constexpr (std::is_same_v<T, bool>) {
            number(v ? "T" : "F");
        } else if constexpr (std::is_integral_v<T>) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            number(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        } else if constexpr (std::is_floating_point_v<T>) {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            number(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        } else {
            text(std::string_view(v));
        }
    }
};

}  // namespace logline_detail

// The text of one log line built from its items.
template <typename... Items>
std::string log_line(const Items&... items)
{
    if constexpr (sizeof...(Items) == 0) {
        return std::string();
    } else {
        logline_detail::Builder b;
        (b.add(items), ...);
        return b.s;
    }
}

// A number as a log line writes it, without the leading blank: the text a message
// quotes a value with ("nan", "-inf", "1e+30", "-0.5").
template <typename T>
std::string number_text(T v)
{
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "numbers only");
    return log_line(v).substr(1);
}

// Write one log line built from its items to an output channel.
template <typename... Items>
void write_log_line(int unit, const Items&... items)
{
    units::write_line(unit, log_line(items...));
}

}  // namespace hesk
