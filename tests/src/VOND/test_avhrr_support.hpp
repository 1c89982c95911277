// What the Level 1B reader tests share: standard output captured, and how a call ended.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace avhrr_test {

// Standard output (channel 6) goes to `out` for the life of the object.
struct Capture {
    std::ostringstream out;
    Capture() { hesk::units::redirect_stdout(&out); }
    ~Capture() { hesk::units::redirect_stdout(nullptr); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

// The status and text of the stop a call ended with; status -999 when it returned.
struct Stop {
    int status = -999;
    std::string text;
};

template <typename F>
Stop stop_of(F&& f)
{
    try {
        f();
    } catch (const hesk::RunStop& s) {
        return {s.status(), s.stop_text()};
    }
    return {};
}

// The three lines of an error report of the module.
inline std::vector<std::string> error_lines(const std::string& first, const std::string& routine)
{
    return {first, "          SUBROUTINE " + routine, "          CODE - VOND_LoadAVHRRLevel1B"};
}

}  // namespace avhrr_test
