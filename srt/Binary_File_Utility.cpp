/*
 * Opens, checks, reads and writes files of length-delimited records whose first record holds a
 * magic number, and wraps whole-file read, write and inquiry sequences with failure reporting. A
 * file is reached through a unit number from a File_Utility::Unit_Table. open_binary_file checks
 * an input file's magic number and reads past that first record, or writes the first record of an
 * output file. read_record and write_record then move one record at a time, and close_binary_file
 * ends the sequence. The block, table and sensor helpers run open, read or write, close and
 * announce in that order. Inquiry and table helpers use their own local Unit_Table, and every
 * failure is reported through Message_Handler under the caller's routine name.
 */
#include "srt/Binary_File_Utility.hpp"

#include <sys/stat.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "common/HeskFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "srt/Endian_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace Binary_File_Utility {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kOpenRoutine = "Open_Binary_File";
constexpr std::string_view kCheckRoutine = "Check_Binary_File";

// Used by the open and check messages, which show the IOSTAT in a field of width 5; iostat_text
// below prints it without padding.
std::string iostat5(std::int32_t v) { return hesk::fmt::I(v, 5); }

}  // namespace

// Decided at compile time from std::endian, so a mixed-endian platform also answers false.
bool big_endian() { return std::endian::native == std::endian::big; }

// Takes a unit of its own, reads the raw bytes 4 to 7 and closes the unit before looking at them.
// It returns SUCCESS only when those bytes, read big-endian, equal MAGIC_NUMBER. A file that
// matches only after a byte swap still fails; it just gets its own message.
std::int32_t check_binary_file(File_Utility::Unit_Table& Units, std::string_view Filename,
                               std::optional<std::string_view> Message_Log)
{
    // Only trailing spaces go, so a blank-padded name works and an all-blank name becomes empty.
    const std::string name = rtrim(Filename);
    const std::int32_t lun = File_Utility::get_lun(Units);
    // A negative unit means the table had none to give.
    if (lun < 0) {
        Message_Handler::display_message(kCheckRoutine, "Error obtaining file unit number for " + name, FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    if (!File_Utility::open_unit(Units, lun, name, File_Utility::Open_Mode::Read)) {
        // A FIFO, a device or a folder at the name is named with what it is.
        Message_Handler::display_message(kCheckRoutine,
                                         "Error opening " + name + hesk::bin::refusal_text(name) +
                                             ". IOSTAT = " + iostat5(IOSTAT_FRAME),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    // Bytes 4 to 7: the payload of record 1, behind its leading length marker.
    std::FILE* f = File_Utility::unit_file(Units, lun);
    std::uint8_t b[4];
    // fread runs only when the seek succeeded, and a file shorter than 8 bytes fails the read.
    const bool got = std::fseek(f, 4, SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4;
    // End of file has to be told apart before the close below, because the handle is no longer
    // valid afterwards; it selects IOSTAT_END over IOSTAT_FRAME.
    const bool at_end = !got && std::feof(f);
    // Closed on both outcomes, before any message, so a failed check keeps no unit open.
    File_Utility::close_unit(Units, lun);
    if (!got) {
        Message_Handler::display_message(
            kCheckRoutine, "Error reading file magic number. IOSTAT = " + iostat5(at_end ? IOSTAT_END : IOSTAT_FRAME),
            FAILURE, Message_Log);
        return FAILURE;
    }
    // Decoding as big-endian gives the same answer on any host.
    const std::int32_t magic = hesk::bin::load_be<std::int32_t>(b);
    if (magic == MAGIC_NUMBER) return SUCCESS;
    // The same value with its bytes reversed means the file was written in the other byte order.
    if (Endian_Utility::swap_long_integer(magic) == MAGIC_NUMBER)
        Message_Handler::display_message(kCheckRoutine, "Data file needs to be byte-swapped.", FAILURE, Message_Log);
    else
        Message_Handler::display_message(kCheckRoutine, "Unrecognised file format. Invalid magic number.", FAILURE,
                                         Message_Log);
    return FAILURE;
}

// For_Output equal to 1 opens for output; any other value, or none, opens for input. The input
// path checks that the file exists, checks its magic number unless No_Check is 1, opens it and
// reads past record 1. The output path opens it and writes the magic record. FileID is set only on
// success.
std::int32_t open_binary_file(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t& FileID,
                              std::optional<std::int32_t> For_Output, std::optional<std::int32_t> No_Check,
                              std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    const bool output = For_Output.value_or(0) == 1;
    if (!output) {
        if (!File_Utility::file_name_exists(name)) {
            Message_Handler::display_message(kOpenRoutine, "File " + name + " not found.", FAILURE, Message_Log);
            return FAILURE;
        }
        if (No_Check.value_or(0) != 1) {
            // The check opens and closes a unit of its own, so it has to finish before this
            // function takes its unit.
            const std::int32_t st = check_binary_file(Units, name, Message_Log);
            // The check's status is passed on both as the message severity and as the result.
            if (st != SUCCESS) {
                Message_Handler::display_message(kOpenRoutine, "Error checking " + name + hesk::bin::refusal_text(name), st,
                                                 Message_Log);
                return st;
            }
        }
    }
    const std::int32_t lun = File_Utility::get_lun(Units);
    if (lun < 0) {
        Message_Handler::display_message(kOpenRoutine, "Error obtaining file unit number for " + name, FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    std::string error;
    if (!File_Utility::open_record_unit(Units, lun, name, output, error)) {
        Message_Handler::display_message(kOpenRoutine,
                                         "Error opening " + name + hesk::bin::refusal_text(name) +
                                             ". IOSTAT = " + iostat5(IOSTAT_FRAME),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    if (output) {
        // The magic number is written as a record of its own, 4 bytes long, which makes bytes 4 to
        // 7 of the file the ones check_binary_file reads.
        hesk::bin::BeRecordBuilder rec;
        rec.put<std::int32_t>(MAGIC_NUMBER);
        const std::int32_t io = write_record(Units, lun, rec);
        if (io != 0) {
            // The unit is discarded rather than closed, like every failed write here, so a file
            // holding a broken first record does not appear under the name.
            discard_binary_file(Units, lun);
            Message_Handler::display_message(kOpenRoutine,
                                             "Error writing magic number to " + name + ". IOSTAT = " + iostat5(io),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
    } else {
        std::vector<std::uint8_t> scratch;
        // The content of record 1 is not looked at here. With No_Check equal to 1, any first
        // record is accepted.
        const std::int32_t io = read_record(Units, lun, scratch);
        if (io != 0) {
            File_Utility::close_unit(Units, lun);
            Message_Handler::display_message(kOpenRoutine,
                                             "Error reading magic number from " + name + ". IOSTAT = " + iostat5(io),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
    }
    // Every failure path returns before this point, leaving the caller's FileID unchanged.
    FileID = lun;
    return SUCCESS;
}

// Returns 0 on success, IOSTAT_NOT_OPEN when the unit has no reader, IOSTAT_END at end of file and
// IOSTAT_FRAME for any other failure. Error, when given, receives the reason.
std::int32_t read_record(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::vector<std::uint8_t>& Payload,
                         std::string* Error)
{
    hesk::bin::SeqRecordReader* r = File_Utility::unit_reader(Units, FileID);
    if (!r) {
        if (Error) *Error = "no coefficient file is open for reading on unit " + std::to_string(FileID);
        return IOSTAT_NOT_OPEN;
    }
    const hesk::bin::Status st = r->read_record(Payload);
    if (st == hesk::bin::Status::Ok) return 0;
    if (Error) *Error = r->last_error();
    return st == hesk::bin::Status::EndOfFile ? IOSTAT_END : IOSTAT_FRAME;
}

std::int32_t read_exact_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                               std::vector<std::uint8_t>& Payload, std::uint64_t Expected, std::string& Detail)
{
    // Cleared first so a successful read leaves no earlier text behind.
    Detail.clear();
    const std::int32_t io = read_record(Units, FileID, Payload, &Detail);
    if (io != 0) return io;
    if (Payload.size() != Expected) {
        // The reader exists here because read_record has just succeeded on it. next_record() - 1
        // is used as the number of the record just read.
        const hesk::bin::SeqRecordReader* r = File_Utility::unit_reader(Units, FileID);
        Detail = record_length_message(r->path(), r->next_record() - 1, Payload.size(), Expected);
        return IOSTAT_RECORD_LENGTH;
    }
    return 0;
}

// Reads one record and decodes its first Items.size() big-endian int32 values, ignoring any bytes
// after them. For example, a 10-byte record fills 2 items (10 / 4 = 2), but for 3 items it returns
// IOSTAT_SHORT_RECORD.
std::int32_t read_int32_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                               std::span<std::int32_t> Items)
{
    std::vector<std::uint8_t> payload;
    const std::int32_t io = read_record(Units, FileID, payload);
    if (io != 0) return io;
    if (payload.size() / 4 < Items.size()) return IOSTAT_SHORT_RECORD;
    hesk::bin::BeCursor c(payload);
    c.get_array(Items);
    return 0;
}

std::int32_t write_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                          std::span<const std::uint8_t> Payload)
{
    // A unit that is unknown or opened for input has no writer, which gives IOSTAT_NOT_OPEN.
    hesk::bin::SeqRecordWriter* w = File_Utility::unit_writer(Units, FileID);
    if (!w) return IOSTAT_NOT_OPEN;
    return w->write_record(Payload) ? 0 : IOSTAT_FRAME;
}

std::int32_t write_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                          const hesk::bin::BeRecordBuilder& Payload)
{
    return write_record(Units, FileID, std::span<const std::uint8_t>(Payload.bytes()));
}

std::int32_t close_binary_file(File_Utility::Unit_Table& Units, std::int32_t FileID)
{
    // An unknown unit is answered here, before close_unit is called on it.
    if (Units.Units.count(FileID) == 0) return IOSTAT_NOT_OPEN;
    return File_Utility::close_unit(Units, FileID) ? 0 : IOSTAT_FRAME;
}

void discard_binary_file(File_Utility::Unit_Table& Units, std::int32_t FileID)
{
    File_Utility::discard_unit(Units, FileID);
}

// Reports the size on disk of the file stored under the unit's name. Both an unknown unit and a
// failed stat give 0.
std::uint64_t binary_file_size(const File_Utility::Unit_Table& Units, std::int32_t FileID)
{
    auto it = Units.Units.find(FileID);
    if (it == Units.Units.end()) return 0;
    struct stat st {};
    if (::stat(it->second.Name.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// A record cannot be longer than the whole file, nor longer than INT32_MAX. For an unknown unit
// the size is 0, so only Bytes equal to 0 fits.
bool record_fits(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::uint64_t Bytes)
{
    return Bytes <= static_cast<std::uint64_t>(INT32_MAX) && Bytes <= binary_file_size(Units, FileID);
}

// For example, this gives "Record 3 of f.bin holds 12 bytes; its counts imply 16."
std::string record_length_message(std::string_view Filename, int Record, std::size_t Found, std::uint64_t Expected)
{
    return "Record " + std::to_string(Record) + " of " + rtrim(Filename) + " holds " + std::to_string(Found) +
           " bytes; its counts imply " + std::to_string(Expected) + ".";
}

std::string count_message(std::string_view Filename, int Record, std::string_view Name, std::int64_t Value,
                          std::string_view Why)
{
    return "Record " + std::to_string(Record) + " of " + rtrim(Filename) + ": " + std::string(Name) + " = " +
           std::to_string(Value) + " " + std::string(Why) + ".";
}

// Values are joined with " x ", so the values {3, 4} show as "3 x 4".
std::string count_message(std::string_view Filename, int Record, std::string_view Names,
                          std::initializer_list<std::int64_t> Values, std::string_view Why)
{
    std::string shown;
    for (const std::int64_t v : Values) shown += (shown.empty() ? "" : " x ") + std::to_string(v);
    return "Record " + std::to_string(Record) + " of " + rtrim(Filename) + ": " + std::string(Names) + " = " + shown +
           " " + std::string(Why) + ".";
}

// Only the space character is trimmed; tabs stay.
std::string rtrim(std::string_view Text)
{
    const auto e = Text.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(Text.substr(0, e + 1));
}

std::string trim_both(std::string_view Text)
{
    const auto b = Text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = Text.find_last_not_of(' ');
    return std::string(Text.substr(b, e - b + 1));
}

// Gives "What. IOSTAT = n", followed by "; Detail" only when Detail is not empty.
std::string iostat_text(std::string_view What, std::int32_t IO, std::string_view Detail)
{
    std::string t = std::string(What) + ". IOSTAT = " + std::to_string(IO);
    if (!Detail.empty()) t += "; " + std::string(Detail);
    return t;
}

// The record must be exactly 8 bytes: Release and then Version, each a big-endian int32.
std::int32_t read_release_version(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::int32_t& Release,
                                  std::int32_t& Version, std::string& Detail)
{
    std::vector<std::uint8_t> p;
    const std::int32_t io = read_exact_record(Units, FileID, p, 8, Detail);
    if (io != 0) return io;
    hesk::bin::BeCursor c(p);
    c.get(Release);
    c.get(Version);
    return 0;
}

// Takes Id_Length characters from the cursor and drops trailing spaces, so a blank-padded id comes
// back short.
std::string get_sensor_id(hesk::bin::BeCursor& Cursor, std::size_t Id_Length)
{
    std::string id;
    Cursor.get_text(id, Id_Length);
    return rtrim(id);
}

// Longer records are accepted. A read error is passed through unchanged.
std::int32_t read_record_of_at_least(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                                     std::vector<std::uint8_t>& Payload, std::uint64_t Minimum)
{
    const std::int32_t io = read_record(Units, FileID, Payload);
    if (io == 0 && Payload.size() < Minimum) return IOSTAT_SHORT_RECORD;
    return io;
}

// Quiet equal to 1 silences the announcement. When both process IDs are given, only the matching
// process speaks: Process_ID 3 with Output_Process_ID 0 stays silent.
bool announces(const IO_Options& Options)
{
    bool noisy = Options.Quiet.value_or(0) != 1;
    if (noisy && Options.Process_ID && Options.Output_Process_ID)
        noisy = *Options.Process_ID == *Options.Output_Process_ID;
    return noisy;
}

std::string process_suffix(const IO_Options& Options) { return process_tag(Options.Process_ID); }

std::string process_tag(std::optional<std::int32_t> Process_ID)
{
    // With no process ID the suffix is a single space.
    return Process_ID ? ";  MPI Process ID: " + hesk::fmt::I(*Process_ID, 0) : std::string(" ");
}

void file_information(std::string_view Routine, std::string_view Name, std::string_view Info,
                      std::optional<std::string_view> Message_Log, std::optional<std::size_t> Max_Length)
{
    std::string line = "FILE: " + std::string(Name) + "; " + std::string(Info);
    // The cut applies to the whole line, the "FILE: " prefix included.
    if (Max_Length) line = line.substr(0, *Max_Length);
    Message_Handler::display_message(Routine, line, Message_Handler::INFORMATION, Message_Log);
}

// Returns text to append to a failure message, which is empty when the file is not open or closes
// cleanly.
std::string close_after_failure(File_Utility::Unit_Table& Units, std::string_view Name)
{
    if (!File_Utility::file_open_by_name(Units, Name)) return {};
    const std::int32_t io = close_binary_file(Units, File_Utility::file_unit_of_name(Units, Name));
    if (io == 0) return {};
    return "; Error closing " + std::string(Name) + " during error cleanup. IOSTAT=" + std::to_string(io);
}

void discard_by_name(File_Utility::Unit_Table& Units, std::string_view Name)
{
    if (File_Utility::file_open_by_name(Units, Name))
        discard_binary_file(Units, File_Utility::file_unit_of_name(Units, Name));
}

// Checks existence itself so a missing file is reported under the caller's routine name. An open
// failure adds a second message, Open_Text followed by the name, after the open's own message.
std::int32_t open_for_inquiry(File_Utility::Unit_Table& Units, std::string_view Routine, std::string_view Name,
                              std::string_view Open_Text, std::int32_t& FileID,
                              std::optional<std::string_view> Message_Log)
{
    const std::string name(Name);
    if (!File_Utility::file_name_exists(name)) {
        Message_Handler::display_message(Routine, "File " + name + " not found.", FAILURE, Message_Log);
        return FAILURE;
    }
    if (open_binary_file(Units, name, FileID, std::nullopt, std::nullopt, Message_Log) != SUCCESS) {
        Message_Handler::display_message(Routine, std::string(Open_Text) + name, FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

// The caller picks the severity. The block read uses WARNING because its data is already read; the
// writes and inquiries use FAILURE. The status is returned either way.
std::int32_t close_after_success(File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Routine,
                                 std::string_view Close_Text, std::int32_t Severity,
                                 std::optional<std::string_view> Message_Log, std::string_view Suffix)
{
    const std::int32_t io = close_binary_file(Units, FileID);
    if (io != 0)
        Message_Handler::display_message(Routine, iostat_text(Close_Text, io) + std::string(Suffix), Severity,
                                         Message_Log);
    return io;
}

// Sets RCS_Id, checks that the file exists, then opens it with the magic-number check. It hands
// the open unit to Read_Data, closes the file and finally announces. The callbacks receive the
// name, unit, process suffix and log.
std::int32_t read_block_file(File_Utility::Unit_Table& Units, std::string_view Filename, const IO_Options& Options,
                             std::string_view Routine, std::string_view Module_Version_Id,
                             const Block_Reader& Read_Data, const Block_Info& Info)
{
    if (Options.RCS_Id) *Options.RCS_Id = Module_Version_Id;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    if (!File_Utility::file_name_exists(name)) {
        Message_Handler::display_message(Routine, "File " + name + " not found.", FAILURE, log);
        return FAILURE;
    }
    const std::string suffix = process_suffix(Options);
    std::int32_t fid = -1;
    if (open_binary_file(Units, name, fid, std::nullopt, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(Routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    if (Read_Data(Units, name, fid, suffix, log) != SUCCESS) {
        Message_Handler::display_message(Routine, "Error reading data from " + name, FAILURE, log);
        return FAILURE;
    }
    // A failed close only warns here, and the read still returns SUCCESS.
    close_after_success(Units, fid, Routine, "Error closing " + name + " after read", Message_Handler::WARNING, log,
                        suffix);
    if (announces(Options)) {
        std::string info;
        Info(info);
        file_information(Routine, name, info, log);
    }
    return SUCCESS;
}

std::int32_t write_block_file(File_Utility::Unit_Table& Units, std::string_view Filename, const IO_Options& Options,
                              std::string_view Routine, std::string_view Module_Version_Id,
                              const Block_Writer& Write_Data, const Block_Info& Info)
{
    if (Options.RCS_Id) *Options.RCS_Id = Module_Version_Id;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    std::int32_t fid = -1;
    // Opening for output also writes the magic record, so Write_Data starts at record 2.
    if (open_binary_file(Units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(Routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    if (Write_Data(Units, name, fid, log) != SUCCESS) {
        Message_Handler::display_message(Routine, "Error writing data to " + name, FAILURE, log);
        return FAILURE;
    }
    // The file takes its name only at the close: a close that fails leaves no file, so
    // the write has failed.
    if (close_after_success(Units, fid, Routine, "Error closing " + name + " after write", FAILURE, log) != 0)
        return FAILURE;
    file_information_unless_quiet(Options, Routine, name, Info);
    return SUCCESS;
}

// Builds one failure message. It appends close-failure text when the file exists and Destroy_Text
// when Destroy returns false. Trailing spaces are trimmed from the message and from the suffix
// before they are joined.
std::int32_t fail_block_read(File_Utility::Unit_Table& Units, std::string_view Name, std::string_view Routine,
                             std::string Message, const std::function<bool()>& Destroy, std::string_view Destroy_Text,
                             std::string_view Suffix, std::optional<std::string_view> Message_Log)
{
    if (File_Utility::file_name_exists(Name)) Message += close_after_failure(Units, Name);
    if (!Destroy()) Message += Destroy_Text;
    Message_Handler::display_message(Routine, rtrim(Message) + rtrim(Suffix), FAILURE, Message_Log);
    return FAILURE;
}

// Returns an empty string on success, otherwise the message. Reads, in order: Release and Version
// (exactly 8 bytes), the release check, the algorithm record (exactly 4 bytes), the algorithm
// check, then one record of exactly 4 bytes per element of Counts.
std::string read_block_head(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Name,
                            std::string_view Kind, std::int32_t& Release, std::int32_t& Version,
                            const std::function<bool()>& Release_OK, const std::function<bool()>& Algorithm_OK,
                            std::span<std::int32_t> Counts)
{
    const std::string name(Name), kind(Kind);
    std::string detail;
    // Release and Version are stored before Release_OK runs, so the callback can test the values
    // just read.
    std::int32_t io = read_release_version(Units, FileID, Release, Version, detail);
    if (io != 0) return iostat_text("Error reading Release/Version values from " + name, io, detail);
    if (!Release_OK()) return kind + " Release check failed for " + name;
    // The algorithm id of the file is read past; choosing the reader is the caller's business.
    std::vector<std::uint8_t> p;
    io = read_exact_record(Units, FileID, p, 4, detail);
    if (io != 0) return iostat_text("Error reading Algorithm ID from " + name, io, detail);
    if (!Algorithm_OK()) return kind + " Algorithm check failed for " + name;
    io = read_exact_record(Units, FileID, p, 4 * Counts.size(), detail);
    if (io != 0) return iostat_text("Error reading dimension values from " + name, io, detail);
    // Counts is filled only when every earlier step passed.
    hesk::bin::BeCursor(p).get_array(Counts);
    return {};
}

// Works on a Unit_Table of its own, so the caller's units are untouched. It reads release/version,
// algorithm and counts, skips one record for each entry of Skipped_What (the entry names that
// record in a failure), then reads the sensor record: Id_Length bytes of id followed by two int32.
std::int32_t inquire_block_file(std::string_view Filename, std::string_view Routine, std::string_view Kind,
                                std::span<std::int32_t> Counts, std::span<const std::string_view> Skipped_What,
                                std::size_t Id_Length, Block_Inquiry& Out, std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    if (open_for_inquiry(units, Routine, name, "Error opening " + std::string(Kind) + " Binary file ", fid,
                         Message_Log) != SUCCESS)
        return FAILURE;
    // io is reused for the close status only after the read failure has been put into msg.
    auto fail = [&](std::string_view what, std::int32_t io) {
        std::string msg = iostat_text(std::string(what) + " from " + name, io);
        io = close_binary_file(units, fid);
        if (io != 0) msg += "; Error closing input file during error cleanup. IOSTAT=" + std::to_string(io);
        Message_Handler::display_message(Routine, msg, FAILURE, Message_Log);
        return FAILURE;
    };
    // The inquiry takes what it needs from each record and skips the rest.
    std::int32_t rv[2], alg[1];
    // Unlike read_block_head, these reads accept records longer than asked for.
    std::int32_t io = read_int32_record(units, fid, rv);
    if (io != 0) return fail("Error reading Release/Version values", io);
    if ((io = read_int32_record(units, fid, alg)) != 0) return fail("Error reading Algorithm ID", io);
    if ((io = read_int32_record(units, fid, Counts)) != 0) return fail("Error reading dimension values", io);
    std::vector<std::uint8_t> p;
    for (const std::string_view what : Skipped_What)
        if ((io = read_record(units, fid, p)) != 0) return fail(what, io);
    if ((io = read_record_of_at_least(units, fid, p, Id_Length + 8)) != 0)
        return fail("Error reading sensor information", io);
    hesk::bin::BeCursor c(p);
    Out.Sensor_Id = get_sensor_id(c, Id_Length);
    c.get(Out.WMO_Satellite_ID);
    c.get(Out.WMO_Sensor_ID);
    // Out is written only after every record has been read.
    Out.Release = rv[0];
    Out.Version = rv[1];
    if (close_after_success(units, fid, Routine, "Error closing " + name, FAILURE, Message_Log) != 0) return FAILURE;
    return SUCCESS;
}

std::string close_input_after_failure(File_Utility::Unit_Table& Units, std::string_view Name, std::int32_t FileID)
{
    if (File_Utility::file_open_by_name(Units, Name) && close_binary_file(Units, FileID) != 0)
        return "; Error closing input file during error cleanup.";
    return {};
}

// Stops at the first record that fails, setting Failed to its index. On success Failed is left
// unchanged and 0 is returned.
std::int32_t write_records(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                           std::span<const hesk::bin::BeRecordBuilder> Records, std::size_t& Failed)
{
    for (std::size_t k = 0; k < Records.size(); ++k) {
        const std::int32_t io = write_record(Units, FileID, Records[k]);
        if (io != 0) {
            Failed = k;
            return io;
        }
    }
    return 0;
}

// Reads one int32 record per span of Counts, then a final record of at least Minimum bytes into
// Payload. k counts the spans read, so What[k] names the failing record. What therefore needs
// Counts.size() + 1 entries: with two spans, a failure on the final record uses What[2]. Each
// entry is joined directly to Name, with no separator. On failure the unit is closed and its
// status ignored.
std::int32_t inquire_leading_records(File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Routine,
                                     std::string_view Name, std::initializer_list<std::span<std::int32_t>> Counts,
                                     std::span<const std::string_view> What, std::vector<std::uint8_t>& Payload,
                                     std::uint64_t Minimum, std::optional<std::string_view> Message_Log)
{
    std::size_t k = 0;
    std::int32_t io = 0;
    for (const std::span<std::int32_t> items : Counts) {
        if ((io = read_int32_record(Units, FileID, items)) != 0) break;
        ++k;
    }
    if (io == 0) io = read_record_of_at_least(Units, FileID, Payload, Minimum);
    if (io == 0) return SUCCESS;
    close_binary_file(Units, FileID);
    Message_Handler::display_message(Routine, iostat_text(std::string(What[k]) + std::string(Name), io), FAILURE,
                                     Message_Log);
    return FAILURE;
}

// Destroy runs first to clear the target, and again on any failure. Read_Body returns an empty
// string on success and a message otherwise. Messages go without a log, and the announcement is
// cut to 256 characters.
std::int32_t read_table_file(std::string_view Filename, std::string_view Routine, bool Announce,
                             const Table_Reader& Read_Body, const std::function<void()>& Destroy,
                             const Block_Info& Info)
{
    Destroy();
    const std::string name = rtrim(Filename);
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    std::string msg;
    if (open_binary_file(units, name, fid) != SUCCESS)
        msg = "Error opening " + name;
    else
        msg = Read_Body(units, fid, name);
    // The close is attempted only when the open and the body both succeeded.
    if (msg.empty()) {
        const std::int32_t io = close_binary_file(units, fid);
        if (io != 0) msg = iostat_text("Error closing " + name, io);
    }
    if (!msg.empty()) {
        // A unit still open under the name, for example after a failed body read, is closed here,
        // and a failure to close is added to the message.
        msg += close_input_after_failure(units, name, fid);
        Destroy();
        Message_Handler::display_message(Routine, msg, FAILURE);
        return FAILURE;
    }
    if (Announce) {
        std::string info;
        Info(info);
        file_information(Routine, name, info, std::nullopt, 256);
    }
    return SUCCESS;
}

// Writes the magic record and then Records in order. What is indexed by the position of the
// failing record, so it needs one entry per record.
std::int32_t write_table_file(std::string_view Filename, std::string_view Routine, bool Announce,
                              std::span<const hesk::bin::BeRecordBuilder> Records,
                              std::span<const std::string_view> What, const Block_Info& Info)
{
    const std::string name = rtrim(Filename);
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    std::string msg;
    std::size_t failed = 0;
    std::int32_t io = 0;
    if (open_binary_file(units, name, fid, 1) != SUCCESS)
        msg = "Error opening " + name;
    else if ((io = write_records(units, fid, Records, failed)) != 0)
        msg = iostat_text(What[failed], io);
    if (!msg.empty()) {
        // Nothing of a failed write reaches the file's name.
        discard_by_name(units, name);
        Message_Handler::display_message(Routine, msg, FAILURE);
        return FAILURE;
    }
    // The file takes its name only at the close; a close that fails leaves none.
    if (close_after_success(units, fid, Routine, "Error closing " + name, FAILURE) != 0) return FAILURE;
    if (Announce) {
        std::string info;
        Info(info);
        file_information(Routine, name, info, std::nullopt, 256);
    }
    return SUCCESS;
}

// Uses a local Unit_Table. After the magic record that the open reads past, it fills
// Release_Version from record 2 and Counts from record 3, each taking as many int32 values as its
// span holds.
std::int32_t inquire_table_file(std::string_view Filename, std::string_view Routine,
                                std::span<std::int32_t> Release_Version, std::span<std::int32_t> Counts)
{
    const std::string name = rtrim(Filename);
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    if (open_for_inquiry(units, Routine, name, "Error opening ", fid) != SUCCESS) return FAILURE;
    std::string msg;
    std::int32_t io = read_int32_record(units, fid, Release_Version);
    if (io != 0) {
        msg = iostat_text("Error reading Release/Version", io);
    } else if ((io = read_int32_record(units, fid, Counts)) != 0) {
        msg = iostat_text("Error reading dimensions from " + name, io);
    }
    if (!msg.empty()) {
        if (close_binary_file(units, fid) != 0) msg += "; Error closing input file during error cleanup";
        Message_Handler::display_message(Routine, msg, FAILURE);
        return FAILURE;
    }
    if (close_after_success(units, fid, Routine, "Error closing " + name, FAILURE) != 0) return FAILURE;
    return SUCCESS;
}

// Unlike announces, ignores the process IDs, so every process that is not quiet reports.
void file_information_unless_quiet(const IO_Options& Options, std::string_view Routine, std::string_view Name,
                                   const Block_Info& Info)
{
    if (Options.Quiet.value_or(0) == 1) return;
    std::string info;
    Info(info);
    file_information(Routine, Name, info, Options.Message_Log);
}

// What needs three entries: release/version, counts and sensor record, in that order. Take_Sensor
// receives a cursor at the start of a sensor record of at least Minimum bytes, and the file is
// closed only after the callback returns.
std::int32_t inquire_sensor_file(std::string_view Filename, std::string_view Routine, std::string_view Open_Text,
                                 std::span<const std::string_view> What, std::span<std::int32_t> Release_Version,
                                 std::span<std::int32_t> Counts, std::uint64_t Minimum,
                                 const std::function<void(hesk::bin::BeCursor&)>& Take_Sensor,
                                 std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    File_Utility::Unit_Table units;
    std::int32_t fid = -1;
    if (open_for_inquiry(units, Routine, name, Open_Text, fid, Message_Log) != SUCCESS) return FAILURE;
    std::vector<std::uint8_t> p;
    if (inquire_leading_records(units, fid, Routine, name, {Release_Version, Counts}, What, p, Minimum, Message_Log) !=
        SUCCESS)
        return FAILURE;
    hesk::bin::BeCursor c(p);
    Take_Sensor(c);
    if (close_after_success(units, fid, Routine, "Error closing " + name, FAILURE, Message_Log) != 0) return FAILURE;
    return SUCCESS;
}

// Runs the checks in order and returns the message of the first one that fails, or an empty string
// when all pass. The callbacks are not called once an earlier check has failed.
std::string block_write_refusal(std::string_view Kind, bool Associated, const std::function<bool()>& Release_OK,
                                const std::function<bool()>& Algorithm_OK, bool Dimensions_OK,
                                std::string_view Dimensions_Text)
{
    const std::string kind(Kind);
    if (!Associated) return "Some or all INPUT " + kind + " pointer members are NOT associated.";
    if (!Release_OK()) return kind + " structure Release check failed.";
    if (!Algorithm_OK()) return kind + " Algorithm check failed";
    if (!Dimensions_OK) return std::string(Dimensions_Text);
    return {};
}

std::int32_t fail_block_write(File_Utility::Unit_Table& Units, std::string_view Name, std::string_view Routine,
                              const std::string& Message, std::optional<std::string_view> Message_Log)
{
    // Nothing of a failed write reaches the file's name.
    discard_by_name(Units, Name);
    Message_Handler::display_message(Routine, Message, FAILURE, Message_Log);
    return FAILURE;
}

}  // namespace Binary_File_Utility
