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
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Bytes of an array of Size-byte elements with the given extents, computed in 64 bits;
// false for a negative extent or a size that overflows.
bool array_bytes(std::uint64_t Size, std::initializer_list<std::int64_t> Extents, std::uint64_t& Bytes);
// Sum of two sizes; false when it overflows.
bool add_bytes(std::uint64_t a, std::uint64_t b, std::uint64_t& Sum);
// A payload of Bytes fits a length marker and the file open on the unit.
bool record_fits(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::uint64_t Bytes);

// The text of a record whose length differs from what its counts imply.
std::string record_length_message(std::string_view Filename, int Record, std::size_t Found, std::uint64_t Expected);

// The text of a count refused before allocation: below its minimum, or implying more
// bytes than the file or a record can hold.
std::string count_message(std::string_view Filename, int Record, std::string_view Name, std::int64_t Value,
                          std::string_view Why);

}  // namespace Binary_File_Utility
