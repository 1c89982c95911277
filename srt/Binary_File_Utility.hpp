// The coefficient files of the radiative-transfer library: opening, checking, and
// reading and writing their records.
//
// A coefficient file is a sequence of records, each framed by its payload length as a
// big-endian int32 before and after the payload; every number in a payload is
// big-endian, texts are stored as they are. Record 1 holds only the magic number
// 123456789, so a correct file begins with 00 00 00 04 07 5B CD 15 00 00 00 04.
// Files are opened on units of a caller-owned File_Utility::Unit_Table: a block that
// lives inside another file (the antenna correction inside a spectral file) finds
// that file open by its name and goes on reading or writing at its position.
// Both length markers of a record are compared; a record whose markers differ is
// refused like a truncated one. Files are written under a temporary name and take
// their own name only when close_binary_file succeeds: a failed write leaves none.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/HeskArray.hpp"
#include "common/HeskBinaryIO.hpp"
#include "srt/File_Utility.hpp"

namespace Binary_File_Utility {

inline constexpr std::int32_t MAGIC_NUMBER = 123456789;

// I/O status numbers printed in messages: 0 on success.
inline constexpr std::int32_t IOSTAT_END = -1;              // the file ended before the record
inline constexpr std::int32_t IOSTAT_FRAME = 5001;          // a broken frame or a failed read or write
inline constexpr std::int32_t IOSTAT_SHORT_RECORD = 5002;   // the record holds fewer bytes than asked for
inline constexpr std::int32_t IOSTAT_RECORD_LENGTH = 5003;  // the record's length is not the one its counts give
inline constexpr std::int32_t IOSTAT_NOT_OPEN = 5004;       // no coefficient file on the unit

// The optional arguments of the coefficient readers and writers; each operation reads
// the ones it names and ignores the others. Integer switches act only when 1.
struct IO_Options {
    std::optional<std::int32_t> Quiet{};              // 1: no information line
    std::optional<std::int32_t> Process_ID{};         // tags failure texts; with Output_Process_ID
    std::optional<std::int32_t> Output_Process_ID{};  //   only that process prints the information line
    std::optional<std::int32_t> No_Close{};           // 1: leave the file open after the block
    std::optional<std::int32_t> No_Allocate{};        // 1: read into the arrays the record already has
    std::string* RCS_Id = nullptr;                  // receives the module's version text
    std::optional<std::string_view> Message_Log{};
};

// True when the host stores the integer 1 with its most significant byte first.
bool big_endian();

// Open a coefficient file on a free unit of Units. For input (For_Output absent or not
// 1) the file must exist and, unless No_Check is 1, carry the magic number; record 1 is
// read and the file is left at record 2. For output the magic-number record is written.
// SUCCESS with the unit in FileID, or FAILURE with the reason reported.
std::int32_t open_binary_file(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t& FileID,
                              std::optional<std::int32_t> For_Output = std::nullopt,
                              std::optional<std::int32_t> No_Check = std::nullopt,
                              std::optional<std::string_view> Message_Log = std::nullopt);

// SUCCESS when bytes 4 to 7 of the file hold the magic number big-endian; FAILURE with
// the reason reported otherwise. Nothing stays open.
std::int32_t check_binary_file(File_Utility::Unit_Table& Units, std::string_view Filename,
                               std::optional<std::string_view> Message_Log = std::nullopt);

// The next record of an input unit; the I/O status (0, IOSTAT_END, IOSTAT_FRAME,
// IOSTAT_NOT_OPEN). Error, when given, receives the reason of a failure.
std::int32_t read_record(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::vector<std::uint8_t>& Payload,
                         std::string* Error = nullptr);

// The next record, which must hold exactly Expected bytes; IOSTAT_RECORD_LENGTH
// otherwise. On any failure Detail names the file, the record and what was wrong.
std::int32_t read_exact_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                               std::vector<std::uint8_t>& Payload, std::uint64_t Expected, std::string& Detail);

// The next record taken as Items.size() int32: a longer record's rest is skipped, a
// shorter one fails with IOSTAT_SHORT_RECORD and leaves Items as they were.
std::int32_t read_int32_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                               std::span<std::int32_t> Items);

// Append one record to an output unit; the I/O status.
std::int32_t write_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                          std::span<const std::uint8_t> Payload);
std::int32_t write_record(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                          const hesk::bin::BeRecordBuilder& Payload);

// Close the unit; an output file takes its name now. The I/O status (IOSTAT_FRAME when
// the file could not be finished, IOSTAT_NOT_OPEN for a unit that is not open).
std::int32_t close_binary_file(File_Utility::Unit_Table& Units, std::int32_t FileID);

// Close the unit of a failed write: nothing of it stays on disk.
void discard_binary_file(File_Utility::Unit_Table& Units, std::int32_t FileID);

// Size in bytes of the file open on the unit (0 when unknown): a reader compares the
// sizes that counts imply with it before allocating anything.
std::uint64_t binary_file_size(const File_Utility::Unit_Table& Units, std::int32_t FileID);

// The checked size arithmetic of counts read from a file (common/HeskBinaryIO.hpp).
using hesk::bin::add_bytes;
using hesk::bin::array_bytes;
// A payload of Bytes fits a length marker and the file open on the unit.
bool record_fits(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::uint64_t Bytes);

// The text of a record whose length differs from what its counts imply.
std::string record_length_message(std::string_view Filename, int Record, std::size_t Found, std::uint64_t Expected);

// The text of a count refused before allocation: below its minimum, or implying more
// bytes than the file or a record can hold.
std::string count_message(std::string_view Filename, int Record, std::string_view Name, std::int64_t Value,
                          std::string_view Why);
// The same for counts that are refused together ("n_A x n_B = 5 x 6"): each count is
// shown as read, so no product of them is formed, which could overflow.
std::string count_message(std::string_view Filename, int Record, std::string_view Names,
                          std::initializer_list<std::int64_t> Values, std::string_view Why);

// ---- Steps the coefficient readers and writers share ------------------------------

// The text without its trailing blanks (file names and fixed-length ids).
std::string rtrim(std::string_view Text);

// The text without its leading and trailing blanks (sensor ids and paths of the loaders).
std::string trim_both(std::string_view Text);

// What + ". IOSTAT = " + the status, then "; " + Detail when there is one.
std::string iostat_text(std::string_view What, std::int32_t IO, std::string_view Detail = {});

// The whole storage of an array, first index fastest, as a record reads or writes it.
template <typename T, int R>
std::span<T> whole(hesk::Array<T, R>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}
template <typename T, int R>
std::span<const T> whole(const hesk::Array<T, R>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}

// The Release/Version record (exactly two int32): the I/O status, Detail as
// read_exact_record; Release and Version are set only on success.
std::int32_t read_release_version(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::int32_t& Release,
                                  std::int32_t& Version, std::string& Detail);

// The next Id_Length characters of a sensor-information record, trailing blanks dropped.
std::string get_sensor_id(hesk::bin::BeCursor& Cursor, std::size_t Id_Length);

// The next record, which must hold at least Minimum bytes (IOSTAT_SHORT_RECORD otherwise).
std::int32_t read_record_of_at_least(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                                     std::vector<std::uint8_t>& Payload, std::uint64_t Minimum);

// A read's information line is printed: Quiet is not 1 and, with both process ids
// given, this is the output process.
bool announces(const IO_Options& Options);

// The failure-text suffix of a block read: ";  MPI Process ID: n", or " " without an id.
std::string process_suffix(const IO_Options& Options);
// The same suffix for a process id of a loader's messages.
std::string process_tag(std::optional<std::int32_t> Process_ID);

// "FILE: name; info" as an INFORMATION line of Routine, cut to Max_Length when given.
void file_information(std::string_view Routine, std::string_view Name, std::string_view Info,
                      std::optional<std::string_view> Message_Log = std::nullopt,
                      std::optional<std::size_t> Max_Length = std::nullopt);

// Cleanup of a failed read: close the file open under Name, if any. Returns the text to
// append to the failure ("; Error closing name during error cleanup. IOSTAT=n") when the
// close fails, or nothing.
std::string close_after_failure(File_Utility::Unit_Table& Units, std::string_view Name);

// Cleanup of a failed write: whatever was written under Name goes.
void discard_by_name(File_Utility::Unit_Table& Units, std::string_view Name);

// Inquiry start: Name must exist ("File name not found.") and open for input
// (Open_Text + name otherwise), both reported under Routine. SUCCESS with the unit in FileID.
std::int32_t open_for_inquiry(File_Utility::Unit_Table& Units, std::string_view Routine, std::string_view Name,
                              std::string_view Open_Text, std::int32_t& FileID,
                              std::optional<std::string_view> Message_Log = std::nullopt);

// Close FileID after a read or write that succeeded; a failed close is reported under
// Routine as Close_Text + ". IOSTAT = n" + Suffix with the given severity. The I/O status.
std::int32_t close_after_success(File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Routine,
                                 std::string_view Close_Text, std::int32_t Severity,
                                 std::optional<std::string_view> Message_Log = std::nullopt,
                                 std::string_view Suffix = {});

// A whole stand-alone file around one block read by Read_Data(Units, name, FileID,
// suffix, log): name check, open, block, close (a failed close only warns) and the
// information line of Info. Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id
// (receives Module_Version_Id), Message_Log. Routine names the messages.
using Block_Reader = std::function<std::int32_t(File_Utility::Unit_Table&, std::string_view, std::int32_t,
                                                std::string_view, std::optional<std::string_view>)>;
using Block_Writer = std::function<std::int32_t(File_Utility::Unit_Table&, std::string_view, std::int32_t,
                                                std::optional<std::string_view>)>;
using Block_Info = std::function<void(std::string&)>;
std::int32_t read_block_file(File_Utility::Unit_Table& Units, std::string_view Filename, const IO_Options& Options,
                             std::string_view Routine, std::string_view Module_Version_Id,
                             const Block_Reader& Read_Data, const Block_Info& Info);

// The same for a write by Write_Data(Units, name, FileID, log): open for output, block,
// close (a failed close fails the write: the file never takes its name), information
// line unless Quiet is 1. Options read: Quiet, RCS_Id, Message_Log.
std::int32_t write_block_file(File_Utility::Unit_Table& Units, std::string_view Filename, const IO_Options& Options,
                              std::string_view Routine, std::string_view Module_Version_Id,
                              const Block_Writer& Write_Data, const Block_Info& Info);

// ---- The transmittance blocks (one file body each, several in a cell-pressure file) --

// Failure of a block read: the file open under Name is closed (when the name still
// exists), Destroy empties the record (Destroy_Text is appended when it fails), and
// Message, then Suffix, both without trailing blanks, are reported under Routine.
std::int32_t fail_block_read(File_Utility::Unit_Table& Units, std::string_view Name, std::string_view Routine,
                             std::string Message, const std::function<bool()>& Destroy, std::string_view Destroy_Text,
                             std::string_view Suffix, std::optional<std::string_view> Message_Log);

// Records 2 to 4 of a block: Release and Version (Release_OK checks the record once
// Release is set), the algorithm id (read past; Algorithm_OK checks the record's own)
// and exactly Counts.size() counts. Empty on success, else the failure text, which
// names Kind ("ODAS") and the file.
std::string read_block_head(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Name,
                            std::string_view Kind, std::int32_t& Release, std::int32_t& Version,
                            const std::function<bool()>& Release_OK, const std::function<bool()>& Algorithm_OK,
                            std::span<std::int32_t> Counts);

// What an inquiry of a block file returns besides its counts.
struct Block_Inquiry {
    std::int32_t Release = 0;
    std::int32_t Version = 0;
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 0;
    std::int32_t WMO_Sensor_ID = 0;
};
// Records 2 to 4 of a block file (what each needs, the rest skipped), the records named
// by Skipped_What, then the sensor-information record (id, satellite, sensor). Failure
// texts are What + " from " + name; Kind names the file in the open failure. Out and
// Counts are meant to be used only on SUCCESS.
std::int32_t inquire_block_file(std::string_view Filename, std::string_view Routine, std::string_view Kind,
                                std::span<std::int32_t> Counts, std::span<const std::string_view> Skipped_What,
                                std::size_t Id_Length, Block_Inquiry& Out,
                                std::optional<std::string_view> Message_Log = std::nullopt);

// Cleanup of a failed read of a whole file on FileID: the file is closed when it is open
// under Name; the text to append when that close fails.
std::string close_input_after_failure(File_Utility::Unit_Table& Units, std::string_view Name, std::int32_t FileID);

// Append Records in order; the I/O status, with Failed the index of the record refused.
std::int32_t write_records(const File_Utility::Unit_Table& Units, std::int32_t FileID,
                           std::span<const hesk::bin::BeRecordBuilder> Records, std::size_t& Failed);

// The leading records of a file opened by open_for_inquiry: one int32 record into each
// of Counts (each takes what it needs, the rest is skipped), then a record of at least
// Minimum bytes into Payload. A failure closes the file and reports What[i] + name +
// ". IOSTAT = n" under Routine (What names Counts.size() + 1 records).
std::int32_t inquire_leading_records(File_Utility::Unit_Table& Units, std::int32_t FileID, std::string_view Routine,
                                     std::string_view Name, std::initializer_list<std::span<std::int32_t>> Counts,
                                     std::span<const std::string_view> What, std::vector<std::uint8_t>& Payload,
                                     std::uint64_t Minimum, std::optional<std::string_view> Message_Log);

// ---- Whole table files (one record per file, read and written at once) --------------

// Reads the body of the table open on FileID from record 2 on; empty on success, else
// the failure text.
using Table_Reader = std::function<std::string(File_Utility::Unit_Table&, std::int32_t, const std::string&)>;

// Destroy empties the record, then: open Filename (failure "Error opening name"),
// Read_Body, close ("Error closing name. IOSTAT = n"). A failure closes the file, empties
// the record again and is reported under Routine; on success the information line of
// Info, cut to 256 characters, when Announce.
std::int32_t read_table_file(std::string_view Filename, std::string_view Routine, bool Announce,
                             const Table_Reader& Read_Body, const std::function<void()>& Destroy,
                             const Block_Info& Info);

// Open Filename for output and write Records (failure What[k] + ". IOSTAT = n"); the
// file takes its name at the close, whose failure fails the write. A failed write leaves
// no file. Information line as read_table_file.
std::int32_t write_table_file(std::string_view Filename, std::string_view Routine, bool Announce,
                              std::span<const hesk::bin::BeRecordBuilder> Records,
                              std::span<const std::string_view> What, const Block_Info& Info);

// Release and Version and the counts record of a table file, each taking what it needs;
// both are meant to be used only on SUCCESS.
std::int32_t inquire_table_file(std::string_view Filename, std::string_view Routine,
                                std::span<std::int32_t> Release_Version, std::span<std::int32_t> Counts);

// The information line of Info (see file_information) unless Options.Quiet is 1.
void file_information_unless_quiet(const IO_Options& Options, std::string_view Routine, std::string_view Name,
                                   const Block_Info& Info);

// An inquiry of a file whose records 2 and 3 hold Release/Version and two counts and
// whose record 4 is sensor information of at least Minimum bytes: open_for_inquiry with
// Open_Text, inquire_leading_records with What, Take_Sensor reads record 4, then the
// close ("Error closing name. IOSTAT = n"). Release_Version and Counts take two each.
std::int32_t inquire_sensor_file(std::string_view Filename, std::string_view Routine, std::string_view Open_Text,
                                 std::span<const std::string_view> What, std::span<std::int32_t> Release_Version,
                                 std::span<std::int32_t> Counts, std::uint64_t Minimum,
                                 const std::function<void(hesk::bin::BeCursor&)>& Take_Sensor,
                                 std::optional<std::string_view> Message_Log);

// Why a block cannot be written, checked in this order (empty when it can): arrays not
// associated, release or algorithm not the record's own (the checks report their own
// lines), counts out of range (Dimensions_Text).
std::string block_write_refusal(std::string_view Kind, bool Associated, const std::function<bool()>& Release_OK,
                                const std::function<bool()>& Algorithm_OK, bool Dimensions_OK,
                                std::string_view Dimensions_Text);

// Failure of a block write: whatever was written under Name goes, and Message is
// reported under Routine.
std::int32_t fail_block_write(File_Utility::Unit_Table& Units, std::string_view Name, std::string_view Routine,
                              const std::string& Message, std::optional<std::string_view> Message_Log);

}  // namespace Binary_File_Utility
