// Logical unit numbers and file inquiries of the radiative-transfer library.
//
// Files of the library are opened on small integer unit numbers held in a
// Unit_Table that the caller owns (a loader keeps one for the files it reads; the
// message line uses one for the single line it appends). get_lun hands out the
// lowest free number from 10 upward that is neither open in the table nor held by
// a common output channel (common/HeskUnits.hpp), so a coefficient file can never
// take the number of the processor's log or of one of its product files.
// File names are compared with their trailing blanks removed.
// A coefficient file is opened on a unit as a sequence of framed big-endian records
// (open_record_unit): reading goes through the unit's record reader, writing through
// its record writer, which writes under a temporary name that close_unit renames to
// the file's own name; discard_unit drops that temporary, so a failed write leaves
// no file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskBinaryIO.hpp"

namespace File_Utility {

// How a unit is opened: read-only (binary), write (binary, replacing the file) or
// append (text, read and write, positioned at the end; a missing file is created).
enum class Open_Mode { Read, Write, Append };

struct File_Closer {
    void operator()(std::FILE* f) const noexcept
    {
        if (f) std::fclose(f);
    }
};

// One open file of the table.
struct Open_File {
    std::unique_ptr<std::FILE, File_Closer> File;
    std::string Name;
    // Identity of the file at open time, so that another spelling of the same path is
    // recognised by file_open_by_name.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool Has_Identity = false;
    // Set instead of File for a unit opened with open_record_unit.
    std::unique_ptr<hesk::bin::SeqRecordReader> Reader;
    std::unique_ptr<hesk::bin::SeqRecordWriter> Writer;
};

// The unit numbers the caller has open. Closing the table (or destroying it) closes
// every file still open on it.
struct Unit_Table {
    std::map<std::int32_t, Open_File> Units;
};

// Lowest unit number from 10 upward that is valid and free; -1 when none is.
std::int32_t get_lun(const Unit_Table& Table);

// The file layer accepts any non-negative number as a unit.
bool file_unit_exists(std::int32_t Unit);

// A file is connected to the unit in the table, or the common channels hold the number.
bool file_open_by_unit(const Unit_Table& Table, std::int32_t Unit);

// A file (anything but a directory) of that name exists.
bool file_name_exists(std::string_view Filename);

// The named file is connected to some unit of the table.
bool file_open_by_name(const Unit_Table& Table, std::string_view Filename);

// The unit the named file is open on, -1 when none.
std::int32_t file_unit_of_name(const Unit_Table& Table, std::string_view Filename);

// Open the file on the unit. False (nothing opened) for an invalid or busy unit or a
// file that cannot be opened in that mode. A file opened to be read is opened as an
// input (hesk::bin::open_input): without waiting, and only where it is a regular file,
// so a FIFO or a device at its name never holds the process. A file opened to be
// written or appended to is opened as the process's own (hesk::ownfile::open_own):
// never through a link, an existing file only where it is a regular file of this user
// (or a character device), a missing one made exclusively.
bool open_unit(Unit_Table& Table, std::int32_t Unit, std::string_view Filename, Open_Mode Mode);

// Open the file on the unit for framed records: For_Output false reads an existing
// file, true writes a new one under a temporary name (the file of that name, if any,
// is replaced only by close_unit). False (nothing opened) for an invalid or busy unit
// or a file that cannot be opened; Error then says why.
bool open_record_unit(Unit_Table& Table, std::int32_t Unit, std::string_view Filename, bool For_Output,
                      std::string& Error);

// The record reader or writer of a unit opened with open_record_unit, nullptr otherwise.
hesk::bin::SeqRecordReader* unit_reader(const Unit_Table& Table, std::int32_t Unit);
hesk::bin::SeqRecordWriter* unit_writer(const Unit_Table& Table, std::int32_t Unit);

// Close the file on the unit. False when the unit was not open or the close failed
// (unwritten data; for a record writer also a failed rename, after which the
// temporary is gone); the unit is free afterwards in either case.
bool close_unit(Unit_Table& Table, std::int32_t Unit);

// Close the unit giving up what was written: a record writer's temporary is removed
// and the file of that name stays as it was. Nothing for a unit that is not open.
void discard_unit(Unit_Table& Table, std::int32_t Unit);

// The stream of an open unit, nullptr when the unit is not open.
std::FILE* unit_file(const Unit_Table& Table, std::int32_t Unit);

// Number of lines of a text file; 0 when the file is missing, cannot be opened or a
// read fails. With a non-empty Comment, lines whose first character equals its first
// character are not counted; with NoBlank true, lines of blanks only are not counted.
// Lines longer than 5000 characters count once.
std::int32_t count_lines_in_file(std::string_view Filename, std::optional<std::string_view> Comment = std::nullopt,
                                 std::optional<bool> NoBlank = std::nullopt);

}  // namespace File_Utility
