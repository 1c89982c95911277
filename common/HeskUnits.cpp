#include "common/HeskUnits.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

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
