#include "imago/ImAreaAccess.hpp"

#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTransport.hpp"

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

std::int32_t aranam(const std::int32_t& iarea, std::string& cfile)
{
    const std::string& path = ImProcess::process_state().areas.full_path;
    if (!path.empty() && path.back() != '/') {
        cfile = path;
        return 0;
    }
    if (iarea < 1 || iarea > 9999) return 1;
    std::string name = "AREA" + ImByteOrder::cfj(iarea).substr(8, 4);
    if (path.substr(0, 20).find_first_not_of(' ') != std::string::npos) {
        name = path + name;
        ImTransport::imtrace_(1, "ARANAM", name);
    }
    cfile = name;
    return 0;
}

std::int32_t fullpathname(std::string_view path)
{
    std::string_view p = path.substr(0, 512);
    const auto last = p.find_last_not_of(' ');
    std::string& held = ImProcess::process_state().areas.full_path;
    if (last == std::string_view::npos) return -1;
    held.assign(p.substr(0, last + 1));
    return 0;
}

}  // namespace ImAreaAccess
