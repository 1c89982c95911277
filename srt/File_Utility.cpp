/*
 * Implements the unit table: plain streams and framed-record files opened on integer units,
 * lookups by number or by file identity, closing, and line counting. Each open checks that the
 * unit is free and the trimmed name is not empty before touching the disk. It then stores an
 * Open_File under the unit, with the device and inode where known, so file_unit_of_name can match
 * another spelling of the same path. close_unit and discard_unit remove the entry before closing
 * it. count_lines_in_file uses a table of its own, so its unit never clashes with the caller's.
 */
#include "srt/File_Utility.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "common/HeskInputOpen.hpp"
#include "common/HeskOwnFile.hpp"
#include "common/HeskUnits.hpp"

namespace File_Utility {
namespace {

constexpr std::int32_t kFirstUnit = 10;
constexpr std::size_t kMaxRecordLength = 5000;

std::string trimmed(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// False for an empty name or one that cannot be stat'ed; the lookup then falls back to exact name
// matches.
bool identity_of(const std::string& name, std::uint64_t& dev, std::uint64_t& ino)
{
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    dev = static_cast<std::uint64_t>(st.st_dev);
    ino = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

}  // namespace

// Every number get_lun tries is at least 10, so this never ends its scan.
bool file_unit_exists(std::int32_t Unit) { return Unit >= 0; }

bool file_open_by_unit(const Unit_Table& Table, std::int32_t Unit)
{
    return Table.Units.count(Unit) != 0 || hesk::units::is_open(Unit);
}

std::int32_t get_lun(const Unit_Table& Table)
{
    // Takes the first number free in both the table and the common channels. With 10 and 11 open,
    // the result is 12.
    for (std::int32_t u = kFirstUnit;; ++u) {
        if (!file_unit_exists(u)) return -1;
        if (!file_open_by_unit(Table, u)) return u;
        // Stops before ++u would overflow.
        if (u == std::numeric_limits<std::int32_t>::max()) return -1;
    }
}

bool file_name_exists(std::string_view Filename)
{
    const std::string name = trimmed(Filename);
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    // Only a directory is refused; a FIFO or a device counts as existing.
    return !S_ISDIR(st.st_mode);
}

std::int32_t file_unit_of_name(const Unit_Table& Table, std::string_view Filename)
{
    const std::string name = trimmed(Filename);
    std::uint64_t dev = 0, ino = 0;
    const bool have_id = identity_of(name, dev, ino);
    // The map is in ascending unit order, so the lowest matching unit is returned. Each entry is
    // tested by name first, then by identity.
    for (const auto& [unit, f] : Table.Units) {
        if (f.Name == name) return unit;
        if (have_id && f.Has_Identity && f.Device == dev && f.Inode == ino) return unit;
    }
    return -1;
}

bool file_open_by_name(const Unit_Table& Table, std::string_view Filename)
{
    return file_unit_of_name(Table, Filename) >= 0;
}

bool open_unit(Unit_Table& Table, std::int32_t Unit, std::string_view Filename, Open_Mode Mode)
{
    if (!file_unit_exists(Unit) || file_open_by_unit(Table, Unit)) return false;
    const std::string name = trimmed(Filename);
    if (name.empty()) return false;
    // A file read is an input: opened without waiting, and read only where it is a
    // regular file (a FIFO, a device or a folder at its name is refused at once). A file
    // written (a message log) is the process's own: never through a link, an existing
    // one only where it is a regular file of this user, a missing one made exclusively.
    std::string why;
    int fd = -1;
    if (Mode == Open_Mode::Read) {
        fd = hesk::bin::open_input(name, why);
    } else {
        hesk::ownfile::OwnOpen how;
        // O_APPEND keeps every log write at the end of the file; Write truncates the existing
        // file.
        how.flags = O_CLOEXEC | (Mode == Open_Mode::Append ? O_APPEND : 0);
        how.truncate = Mode == Open_Mode::Write;
        how.char_device_ok = true;  // /dev/null, a terminal: only root makes one
        fd = hesk::ownfile::open_own(name.c_str(), how, why);
    }
    if (fd < 0) return false;
    // If fdopen fails, no FILE owns the descriptor, so it is closed by hand.
    std::FILE* f = ::fdopen(fd, Mode == Open_Mode::Read ? "rb" : Mode == Open_Mode::Write ? "wb" : "ab");
    if (!f) {
        ::close(fd);
        return false;
    }
    // The identity comes from the open descriptor rather than the name, so it describes the file
    // actually opened.
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return false;
    }
    Open_File entry;
    entry.File.reset(f);
    entry.Name = name;
    entry.Device = static_cast<std::uint64_t>(st.st_dev);
    entry.Inode = static_cast<std::uint64_t>(st.st_ino);
    entry.Has_Identity = true;
    // The emplace cannot meet an existing key, because file_open_by_unit already refused a busy
    // unit.
    Table.Units.emplace(Unit, std::move(entry));
    return true;
}

bool open_record_unit(Unit_Table& Table, std::int32_t Unit, std::string_view Filename, bool For_Output,
                      std::string& Error)
{
    Error.clear();
    if (!file_unit_exists(Unit) || file_open_by_unit(Table, Unit)) {
        Error = "unit " + std::to_string(Unit) + " is not free";
        return false;
    }
    const std::string name = trimmed(Filename);
    if (name.empty()) {
        Error = "empty file name";
        return false;
    }
    Open_File entry;
    entry.Name = name;
    // No identity is kept for an output unit, so file_unit_of_name finds it only by its exact
    // trimmed name.
    if (For_Output) {
        entry.Writer = std::make_unique<hesk::bin::SeqRecordWriter>();
        if (!entry.Writer->open(name)) {
            Error = entry.Writer->last_error();
            return false;
        }
    } else {
        struct stat st {};
        // Checked before opening so that a directory is refused. The identity recorded below comes
        // from this stat.
        if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            Error = "cannot open " + name + " for reading";
            return false;
        }
        entry.Reader = std::make_unique<hesk::bin::SeqRecordReader>();
        if (!entry.Reader->open(name)) {
            Error = entry.Reader->last_error();
            return false;
        }
        entry.Device = static_cast<std::uint64_t>(st.st_dev);
        entry.Inode = static_cast<std::uint64_t>(st.st_ino);
        entry.Has_Identity = true;
    }
    Table.Units.emplace(Unit, std::move(entry));
    return true;
}

hesk::bin::SeqRecordReader* unit_reader(const Unit_Table& Table, std::int32_t Unit)
{
    auto it = Table.Units.find(Unit);
    return it == Table.Units.end() ? nullptr : it->second.Reader.get();
}

hesk::bin::SeqRecordWriter* unit_writer(const Unit_Table& Table, std::int32_t Unit)
{
    auto it = Table.Units.find(Unit);
    return it == Table.Units.end() ? nullptr : it->second.Writer.get();
}

bool close_unit(Unit_Table& Table, std::int32_t Unit)
{
    auto it = Table.Units.find(Unit);
    if (it == Table.Units.end()) return false;
    // The entry is taken out and erased first, so the unit is free even when the close fails.
    Open_File entry = std::move(it->second);
    Table.Units.erase(it);
    // The writer's commit result, which covers the rename to the final name, is returned.
    if (entry.Writer) return entry.Writer->commit();
    if (entry.Reader) {
        entry.Reader->close();
        return true;
    }
    // Released from the unique_ptr so that File_Closer does not close the stream a second time.
    std::FILE* f = entry.File.release();
    return f != nullptr && std::fclose(f) == 0;
}

void discard_unit(Unit_Table& Table, std::int32_t Unit)
{
    auto it = Table.Units.find(Unit);
    if (it == Table.Units.end()) return;
    Open_File entry = std::move(it->second);
    Table.Units.erase(it);
    // Only a writer needs an explicit step; a plain stream is closed by File_Closer when the entry
    // goes out of scope.
    if (entry.Writer) entry.Writer->discard();
}

std::FILE* unit_file(const Unit_Table& Table, std::int32_t Unit)
{
    auto it = Table.Units.find(Unit);
    return it == Table.Units.end() ? nullptr : it->second.File.get();
}

std::int32_t count_lines_in_file(std::string_view Filename, std::optional<std::string_view> Comment,
                                 std::optional<bool> NoBlank)
{
    if (!file_name_exists(Filename)) return 0;
    // An empty Comment counts as none; only its first character is used.
    const bool use_comment = Comment.has_value() && !Comment->empty();
    const char comment = use_comment ? (*Comment)[0] : ' ';
    const bool no_blank = NoBlank.value_or(false);

    // A private table, so the unit never collides with the caller's.
    Unit_Table units;
    const std::int32_t lun = get_lun(units);
    if (lun < 0) return 0;
    if (!open_unit(units, lun, Filename, Open_Mode::Read)) return 0;
    std::FILE* f = unit_file(units, lun);

    // One record at a time: the first kMaxRecordLength characters decide whether the
    // line counts, the rest of a longer line is skipped.
    std::int32_t count = 0;
    std::string rec;
    for (;;) {
        rec.clear();
        bool any = false;
        int c;
        // any tells a last line without a newline from the end of the file. "a\nb" counts 2 lines,
        // and "a\n" counts 1, because the pass after the newline reads nothing.
        while ((c = std::fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (rec.size() < kMaxRecordLength) rec.push_back(static_cast<char>(c));
        }
        // A read error makes the whole count 0.
        if (c == EOF && std::ferror(f)) {
            close_unit(units, lun);
            return 0;
        }
        if (!any) break;
        bool counted = true;
        // A comment is recognised only in the first column.
        if (use_comment && !rec.empty() && rec[0] == comment) counted = false;
        // Only spaces make a line blank; a line holding a tab is counted.
        if (no_blank && rec.find_first_not_of(' ') == std::string::npos) counted = false;
        if (counted) ++count;
        if (c == EOF) break;
    }
    close_unit(units, lun);
    return count;
}

}  // namespace File_Utility
