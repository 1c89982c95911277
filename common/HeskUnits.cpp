#include "common/HeskUnits.hpp"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace hesk::units {

constinit LogSettings log_settings{};

namespace {

// A file open on a number: the stream over the buffer over the descriptor (the buffer
// closes the descriptor).
struct Channel {
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
    std::unique_ptr<std::ostream> file;
    std::string path;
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

// Make the file anew: what is at the name is removed where it is a regular file (never
// a link, a folder or a device: those make the open fail), and the file is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, so that a name planted between the two is not written
// either. -1 when it cannot be made.
int make_new(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return -1;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    made_files()[path] = Made{st.st_dev, st.st_ino};
    return fd;
}

// Reopen for appending the file make_new made under the name: never made here, never
// through a link, and only while the name still gives that file (device and inode).
// O_NONBLOCK keeps a FIFO planted at the name from holding the open; it changes nothing
// for the regular file accepted.
int reopen_made(const std::string& path)
{
    const auto it = made_files().find(path);
    if (it == made_files().end()) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != it->second.device || st.st_ino != it->second.inode) {
        ::close(fd);
        return -1;
    }
    return fd;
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

bool open(int unit, const std::string& path, bool append)
{
    if (unit == kStdout || unit == kStdin || channels().count(unit)) return false;
    const int fd = append ? reopen_made(path) : make_new(path);
    if (fd < 0) return false;
    const std::ios::openmode mode = std::ios::out | (append ? std::ios::app : std::ios::trunc);
    auto buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
    auto f = std::make_unique<std::ostream>(buf.get());
    channels()[unit] = Channel{std::move(buf), std::move(f), path};
    return true;
}

void close(int unit)
{
    auto it = channels().find(unit);
    if (it == channels().end()) return;
    it->second.file->flush();
    it->second.buf->close();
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
    return *it->second.file;
}

void write_line(int unit, const std::string& line)
{
    std::ostream& os = stream(unit);
    os << line << '\n';
    if (unit == kStdout) os.flush();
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
