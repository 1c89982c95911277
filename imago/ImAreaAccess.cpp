#include "imago/ImAreaAccess.hpp"

#include "imago/ImMessages.hpp"
#include "imago/ImStartup.hpp"

namespace ImAreaAccess {

void imabort(const std::int32_t& code)
{
    if (code == 0) {
        ImMessages::edest("Program called imabort", 0);
    } else {
        ImMessages::edest("Program called imabort U", code);
    }
    ImStartup::m0exit(1);
}

}  // namespace ImAreaAccess
