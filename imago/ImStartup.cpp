#include "imago/ImStartup.hpp"

#include "common/HeskStop.hpp"
#include "imago/ImProcess.hpp"

namespace ImStartup {

void Imcodeset(std::int32_t code) { ImProcess::process_state().startup.return_code = code; }

std::int32_t Imcodeget() { return ImProcess::process_state().startup.return_code; }

void imcodeset_(const std::int32_t& code) { Imcodeset(code); }

std::int32_t imcodeget_() { return Imcodeget(); }

void m0exit(const std::int32_t& status) { hesk::stop_run(status); }

std::string M0prefixRootPath(std::string_view path)
{
    std::string full = ImProcess::process_state().startup.root_prefix;
    full += path;
    return full;
}

void set_root_prefix(std::string_view prefix) { ImProcess::process_state().startup.root_prefix = prefix; }

}  // namespace ImStartup
