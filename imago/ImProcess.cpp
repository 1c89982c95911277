/*
 * Holds the one record of this process and tears it down. release_half undoes an attachment
 * according to its storage kind, and close_devices closes the DEV descriptors and reaps the print
 * program. reset_process_state uses both, closes every descriptor the record holds, and then
 * replaces the record with a default one.
 */
#include "imago/ImProcess.hpp"

#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ImProcess {

void release_half(UcHalf& half)
{
    if (half.storage == Storage::SysV && half.words != nullptr) {
        ::shmdt(half.words);
    } else if (half.storage == Storage::Mapped && half.words != nullptr) {
        ::munmap(half.words, half.bytes);
    }
    // Resetting also drops a Private half's private_words and sets storage to None, so a second
    // call does nothing.
    half = UcHalf{};
}

ProcessState& process_state()
{
    // The process's one record (see the header for why this state is process-wide).
    static ProcessState state;
    return state;
}

void close_devices(DeviceState& devices)
{
    if (devices.file_fd >= 0) ::close(devices.file_fd);
    if (devices.print_fd >= 0) ::close(devices.print_fd);
    if (devices.print_pid > 0) {
        int status = 0;
        // Retried on EINTR so that a signal arriving during the wait does not leave the print
        // program unreaped.
        while (::waitpid(static_cast<pid_t>(devices.print_pid), &status, 0) < 0 && errno == EINTR) {
        }
    }
    devices = DeviceState{};
}

void reset_process_state()
{
    ProcessState& s = process_state();
    close_devices(s.devices);
    release_half(s.uc.positive);
    release_half(s.uc.negative);
    release_half(s.graphics.pool);
    if (s.uc.negative_fd >= 0) ::close(s.uc.negative_fd);
    if (s.uc.lock_fd >= 0) ::close(s.uc.lock_fd);
    if (s.startup.session_lock_fd >= 0) ::close(s.startup.session_lock_fd);
    if (s.startup.session_folder_fd >= 0) ::close(s.startup.session_folder_fd);
    if (s.trace.fd >= 0) ::close(s.trace.fd);
    for (const FileCacheEntry& e : s.cache.entries)
        if (e.fd >= 0) ::close(e.fd);
    for (const int fd : s.cache.comm_fds)
        if (fd >= 0) ::close(fd);
    for (const int fd : {s.rda_client.read_fd, s.rda_client.write_fd})
        if (fd >= 0) ::close(fd);
    // Assigned only after the closes, because the default record sets every descriptor to -1.
    s = ProcessState{};
}

}  // namespace ImProcess
