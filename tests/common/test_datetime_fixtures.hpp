// A date and time record built from its fields, for the calendar and geometry tests.
#pragma once

#include "common/HeskDateTime.hpp"

namespace misc_test {

inline HeskDateTime::DateTime datetime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0,
                                       int offset = 0)
{
    HeskDateTime::DateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.seconds = s;
    t.sec1000 = ms;
    t.utc_offset = offset;
    return t;
}

}  // namespace misc_test
