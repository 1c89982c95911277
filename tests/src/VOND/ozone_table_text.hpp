// An ozone climatology table for the loaders' tests: partial pressure 1 (10^-6 hPa) in
// every band and month, at levels 0.005 and 10 to 900 hPa.
#pragma once

#include <sstream>
#include <string>

namespace ozone_test {

inline std::string flat_table()
{
    std::ostringstream t;
    t << "h\nh\nh\n";
    for (int b = 1; b <= 18; ++b) {
        t << "b\nb\nb\n";
        for (int k = 1; k <= 91; ++k) {
            t << (k == 1 ? 0.005 : 10.0 * (k - 1)) << " 0";
            for (int m = 0; m < 12; ++m) t << " 1";
            t << "\n";
        }
    }
    return t.str();
}

}  // namespace ozone_test
