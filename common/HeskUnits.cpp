#include "common/HeskUnits.hpp"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/HeskAppendOpen.hpp"

namespace hesk::units {

constinit LogSettings log_settings{};

namespace {

// A file open on a number: the stream over the buffer over the descriptor (the buffer
// closes the descriptor); or, where the name gave this process's standard output, no
// stream of its own: the channel writes through channel 6.
struct Channel {
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
    std::unique_ptr<std::ostream> file;
    std::string path;
    bool to_stdout = false;
};

// The files open made, by name: the one a reopening for appending must find there.
struct Made {
    dev_t device = 0;
    ino_t inode = 0;
};

std::map<std::string, Made>& made_files()
{
    static std::map<std::string, Made> table;
    return table;
}

// Make the file anew, in the folder the walk of its name reached (folder, the name's last
// part there: last): what is there is removed where it is a regular file (never a link, a
// folder or a device: those make the open fail), and the file is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, so that a name planted between the two is not written
// either. Both act through the folder's descriptor, never through the whole name again,
// which a link or a renamed folder could send elsewhere meanwhile. -1 when it cannot be
// made, why saying so.
int make_new(int folder, const std::string& last, const std::string& path, std::string& why)
{
    struct stat st {};
    if (::fstatat(folder, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            why = "it was replaced by something other than a regular file while it was opened";
            return -1;
        }
        if (::unlinkat(folder, last.c_str(), 0) != 0 && errno != ENOENT) {
            why = std::string("it cannot be replaced: ") + std::strerror(errno);
            return -1;
        }
    }
    const int fd = ::openat(folder, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    made_files()[path] = Made{st.st_dev, st.st_ino};
    return fd;
}

// Reopen for appending the file make_new made under the name, from the folder the walk of
// the name reached: never made here, never through a link, and only while the name still
// gives that file (device and inode). O_NONBLOCK keeps a FIFO planted at the name from
// holding the open; it changes nothing for the regular file accepted. -1 when it cannot
// be, why saying so.
int reopen_made(int folder, const std::string& last, const std::string& path, std::string& why)
{
    const auto it = made_files().find(path);
    if (it == made_files().end()) {
        why = "it is a file this process did not make, so it is not added to";
        return -1;
    }
    const int fd = ::openat(folder, last.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != it->second.device || st.st_ino != it->second.inode) {
        ::close(fd);
        why = "it is no longer the file this process made under the name, so it is not added to";
        return -1;
    }
    return fd;
}

// What a name gives a channel.
enum class Found {
    Stdout,  // this process's standard output
    Device,  // a character device, opened as it is
    File,    // a regular file or nothing: made anew or reopened by name
    Refused  // anything else
};

// Whether the file open on fd lies on the process file system, whose links (those of
// /proc/self/fd) name an open file rather than a path: the kernel's answer is the file.
bool on_proc(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Walks the name, its folder part one component at a time and the links at its end one
// at a time, each from a descriptor of the folder it lies in and only where the link rule
// trusts it (hesk::bin::start_walk and follow_link, the walk of the appends), to what the
// name gives; walk is left at the folder reached and the name's last part there. The
// entry found at the end is compared with the file open on descriptor 1; a character
// device found is opened here (device_fd), without following a link, without waiting
// and without O_TRUNC. why says what was refused.
Found find(const std::string& path, hesk::bin::LinkWalk& walk, int& device_fd, std::string& why)
{
    device_fd = -1;
    struct stat out {};
    const bool have_out = ::fstat(STDOUT_FILENO, &out) == 0;
    const auto is_out = [&](const struct stat& st) {
        return have_out && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
    };
    const auto refused = [&](std::string text) {
        why = std::move(text);
        return Found::Refused;
    };
    std::string on_the_way;
    if (const int err = hesk::bin::start_walk(path, walk, &on_the_way); err != 0)
        return refused(on_the_way.empty() ? std::string(std::strerror(err)) : on_the_way);
    for (;;) {
        struct stat entry {};
        if (!walk.pending.empty()) {
            // A link followed whose owner is judged where its chain ends: on the entry
            // reached, looked at once.
            hesk::bin::OwnedFd end;
            std::string judged;
            const int err = hesk::bin::judge_end(walk, end, entry, judged);
            if (err == EACCES && !judged.empty()) return refused(judged);
            if (err != 0 || end.get() < 0)
                return refused("it is a link to " + walk.name + ", which cannot be reached: " +
                               std::strerror(err != 0 ? err : ENOENT));
        } else if (::fstatat(walk.folder.get(), walk.last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && walk.links == 0) return Found::File;  // made anew
            return refused(walk.links == 0 ? std::string(std::strerror(errno))
                                           : "it is a link to " + walk.name + ", which cannot be reached: " +
                                                 std::strerror(errno));
        }
        if (!S_ISLNK(entry.st_mode)) {
            if (is_out(entry)) return Found::Stdout;
            if (walk.links > 0)
                return refused("it is a link (to " + walk.name + ") that does not give this process's standard output");
            if (S_ISREG(entry.st_mode)) return Found::File;
            if (S_ISDIR(entry.st_mode)) return refused("it is a folder");
            if (!S_ISCHR(entry.st_mode)) return refused("it is neither a regular file nor a character device");
            // O_NONBLOCK: should a FIFO have taken the device's place, the open does not wait.
            device_fd = ::openat(walk.folder.get(), walk.last.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (device_fd < 0) return refused(std::strerror(errno));
            struct stat st {};
            if (::fstat(device_fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != entry.st_rdev ||
                !hesk::bin::clear_nonblock(device_fd)) {
                ::close(device_fd);
                device_fd = -1;
                return refused("it was replaced while it was opened");
            }
            return Found::Device;
        }
        // The links of /proc/self/fd name an open file, not a path: the kernel's answer.
        if (on_proc(walk.folder.get())) {
            struct stat target {};
            if (::fstatat(walk.folder.get(), walk.last.c_str(), &target, 0) == 0 && is_out(target))
                return Found::Stdout;
            return refused("it is a link (" + walk.name + ") that does not give this process's standard output");
        }
        std::string untrusted;
        if (const int err = hesk::bin::follow_link(walk, untrusted); err != 0)
            return refused(err == EACCES ? untrusted
                                         : "it is a link to " + walk.name + ", which cannot be followed: " +
                                               std::strerror(err));
    }
}

std::map<int, Channel>& channels()
{
    static std::map<int, Channel> table;
    return table;
}

std::ostream*& stdout_target()
{
    static std::ostream* target = nullptr;
    return target;
}

}  // namespace

bool is_open(int unit)
{
    if (unit == kStdout || unit == kStdin) return true;
    return channels().count(unit) != 0;
}

bool open(int unit, const std::string& path, bool append, std::string& why)
{
    why.clear();
    if (unit == kStdout || unit == kStdin || channels().count(unit)) {
        why = "channel " + std::to_string(unit) + " is in use";
        return false;
    }
    int fd = -1;
    hesk::bin::LinkWalk walk;
    switch (find(path, walk, fd, why)) {
    case Found::Refused: return false;
    case Found::Stdout:
        channels()[unit] = Channel{nullptr, nullptr, path, true};
        return true;
    case Found::Device: break;
    case Found::File:
        fd = append ? reopen_made(walk.folder.get(), walk.last, path, why)
                    : make_new(walk.folder.get(), walk.last, path, why);
        if (fd < 0) return false;
        break;
    }
    const std::ios::openmode mode = std::ios::out | (append ? std::ios::app : std::ios::trunc);
    auto buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
    auto f = std::make_unique<std::ostream>(buf.get());
    channels()[unit] = Channel{std::move(buf), std::move(f), path, false};
    return true;
}

bool open(int unit, const std::string& path, bool append)
{
    std::string why;
    return open(unit, path, append, why);
}

void close(int unit)
{
    auto it = channels().find(unit);
    if (it == channels().end()) return;
    if (it->second.to_stdout) {
        stream(kStdout).flush();
    } else {
        it->second.file->flush();
        it->second.buf->close();
    }
    channels().erase(it);
}

std::ostream& stream(int unit)
{
    if (unit == kStdout) return stdout_target() ? *stdout_target() : std::cout;
    auto it = channels().find(unit);
    // A write that would go nowhere is a fault of the caller, not something to lose quietly.
    if (it == channels().end())
        throw std::runtime_error("write to output channel " + std::to_string(unit) +
                                 (unit == kStdin ? ", which is standard input" : ", on which no file is open"));
    return it->second.to_stdout ? stream(kStdout) : *it->second.file;
}

void write_line(int unit, const std::string& line)
{
    std::ostream& os = stream(unit);
    os << line << '\n';
    // Standard output is written line by line, whichever channel writes to it.
    if (&os == &stream(kStdout)) os.flush();
}

std::string path(int unit)
{
    auto it = channels().find(unit);
    return it == channels().end() ? std::string() : it->second.path;
}

void redirect_stdout(std::ostream* os) { stdout_target() = os; }

void reset_log_settings(LogSettings& settings)
{
    if (settings.file_unit != kStdout) close(settings.file_unit);
    settings = LogSettings{};
}

}  // namespace hesk::units
