// What tests of whole sessions read from the kernel about a process: the System V
// segments it created and whether it catches a signal yet. Standard library only, so
// that the runtime's tests and the processor's can share it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hesk_test {

// The System V segments that process pid created, as the kernel lists them.
inline std::vector<int> segments_created_by(pid_t pid)
{
    std::vector<int> ids;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream f(line);
        long key = 0, perms = 0, size = 0, cpid = 0;
        int id = -1;
        if (f >> key >> id >> perms >> size >> cpid && cpid == pid) ids.push_back(id);
    }
    return ids;
}

// Waits (up to about ten seconds) until process pid catches signal sig: a supervisor
// inside its wait, passing signals on.
inline bool catches_signal(pid_t pid, int sig)
{
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0 && ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u) != 0)
                return true;
        ::usleep(5000);
    }
    return false;
}

}  // namespace hesk_test
