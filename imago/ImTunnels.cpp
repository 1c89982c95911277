#include "imago/ImTunnels.hpp"

#include <signal.h>

#include "imago/ImMessages.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImTunnels {

void m0tunnelendall()
{
    int ended = 0;
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        const std::int32_t pid_word = 4 * slot + 3;
        const std::int32_t pid = ImUserCommon::tunnel_luc(pid_word);
        if (pid == 0) continue;
        if (pid > 1) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ImMessages::Imdprintf("Terminated SSH tunnel (PID %d)\n", pid);
            ++ended;
        }
        ImUserCommon::tunnel_puc(0, pid_word);
        ImUserCommon::tunnel_puc(0, pid_word - 1);
    }
    if (ended > 0)
        ImMessages::Imdprintf("Terminated %d SSH tunnels\n", ended);
    else
        ImMessages::Imdprintf("No SSH tunnels to terminate\n");
}

}  // namespace ImTunnels
