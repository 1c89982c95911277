/*
 * Turns the work routine's status or recorded return code, and the wait status of a finished work
 * process, into exit codes.
 */
#include "imago/retcode.hpp"

#include <sys/wait.h>

namespace retcode {

int work_exit_status(int work_status, std::int32_t return_code)
{
    const int status = work_status != 0 ? work_status : return_code;
    // For example, status 512 has a zero low byte, so 1 is returned instead; a status with a
    // non-zero low byte, such as 3, passes unchanged.
    return (status != 0 && (status & 0xff) == 0) ? 1 : status;
}

int supervisor_exit_status(int wait_status)
{
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

}  // namespace retcode
