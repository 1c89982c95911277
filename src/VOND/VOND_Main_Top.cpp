#include "VOND/VOND_Main_Top.hpp"

#include <iostream>

#include "common/HeskStop.hpp"

namespace VOND_Main_Top {

void main0() {}

int run_main()
{
    try {
        main0();
    } catch (const hesk::RunStop& stop) {
        std::cout.flush();
        if (!stop.stop_text().empty())
            std::cerr << "STOP " << stop.stop_text() << '\n';
        else if (stop.status() != 0)
            std::cerr << "STOP " << stop.status() << '\n';
        return stop.status();
    }
    return hesk::kExitFinished;
}

}  // namespace VOND_Main_Top
