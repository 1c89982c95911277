#include "common/HeskUnits.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <memory>

namespace hesk::units {

constinit LogSettings log_settings{};

namespace {

struct Channel {
    std::unique_ptr<std::ofstream> file;
    std::string path;
};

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

class NullBuf : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

std::ostream& null_stream()
{
    static NullBuf buf;
    static std::ostream os(&buf);
    return os;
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
    auto f = std::make_unique<std::ofstream>(path, append ? std::ios::app : std::ios::trunc);
    if (!f->is_open()) return false;
    channels()[unit] = Channel{std::move(f), path};
    return true;
}

void close(int unit)
{
    auto it = channels().find(unit);
    if (it == channels().end()) return;
    it->second.file->close();
    channels().erase(it);
}

std::ostream& stream(int unit)
{
    if (unit == kStdout) return stdout_target() ? *stdout_target() : std::cout;
    auto it = channels().find(unit);
    if (it == channels().end()) return null_stream();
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
