// Exit statuses of a session's two processes.
//
// The work process ends with the status of its work routine; when that is 0 but the
// runtime recorded a return code (Imcodeset, for example a calibration module whose
// table could not be made), it ends with that code instead, so a recorded failure is
// never reported as success. The supervisor ends with the work process's exit code,
// or with 128 plus the signal number when a signal ended the work process, as shells
// report it.
#pragma once

#include <cstdint>

namespace retcode {

// Exit status of the work process: the work status when it is not 0, else the
// recorded return code. A non-zero status whose low 8 bits are 0 (256, -256) would
// read as success once the system cuts it to 8 bits: it becomes 1.
int work_exit_status(int work_status, std::int32_t return_code);

// Exit status the supervisor passes on for a wait status of the work process.
int supervisor_exit_status(int wait_status);

}  // namespace retcode
