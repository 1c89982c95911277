#include "srt/Binary_File_Utility.hpp"

#include <sys/stat.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "common/HeskFormat.hpp"
#include "srt/Endian_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace Binary_File_Utility {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kOpenRoutine = "Open_Binary_File";
constexpr std::string_view kCheckRoutine = "Check_Binary_File";

std::string rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string iostat5(std::int32_t v) { return hesk::fmt::I(v, 5); }

}  // namespace

bool big_endian() { return std::endian::native == std::endian::big; }

std::int32_t check_binary_file(File_Utility::Unit_Table& Units, std::string_view Filename,
                               std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    const std::int32_t lun = File_Utility::get_lun(Units);
    if (lun < 0) {
        Message_Handler::display_message(kCheckRoutine, "Error obtaining file unit number for " + name, FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    if (!File_Utility::open_unit(Units, lun, name, File_Utility::Open_Mode::Read)) {
        Message_Handler::display_message(kCheckRoutine, "Error opening " + name + ". IOSTAT = " + iostat5(IOSTAT_FRAME),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    // Bytes 4 to 7: the payload of record 1, behind its leading length marker.
    std::FILE* f = File_Utility::unit_file(Units, lun);
    std::uint8_t b[4];
    const bool got = std::fseek(f, 4, SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4;
    const bool at_end = !got && std::feof(f);
    File_Utility::close_unit(Units, lun);
    if (!got) {
        Message_Handler::display_message(
            kCheckRoutine, "Error reading file magic number. IOSTAT = " + iostat5(at_end ? IOSTAT_END : IOSTAT_FRAME),
            FAILURE, Message_Log);
        return FAILURE;
    }
    const std::int32_t magic = hesk::bin::load_be<std::int32_t>(b);
    if (magic == MAGIC_NUMBER) return SUCCESS;
    if (Endian_Utility::swap_long_integer(magic) == MAGIC_NUMBER)
        Message_Handler::display_message(kCheckRoutine, "Data file needs to be byte-swapped.", FAILURE, Message_Log);
    else
        Message_Handler::display_message(kCheckRoutine, "Unrecognised file format. Invalid magic number.", FAILURE,
                                         Message_Log);
    return FAILURE;
}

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
            const std::int32_t st = check_binary_file(Units, name, Message_Log);
            if (st != SUCCESS) {
                Message_Handler::display_message(kOpenRoutine, "Error checking " + name, st, Message_Log);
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
        Message_Handler::display_message(kOpenRoutine, "Error opening " + name + ". IOSTAT = " + iostat5(IOSTAT_FRAME),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    if (output) {
        hesk::bin::BeRecordBuilder rec;
        rec.put<std::int32_t>(MAGIC_NUMBER);
        const std::int32_t io = write_record(Units, lun, rec);
        if (io != 0) {
            discard_binary_file(Units, lun);
            Message_Handler::display_message(kOpenRoutine,
                                             "Error writing magic number to " + name + ". IOSTAT = " + iostat5(io),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
    } else {
        std::vector<std::uint8_t> scratch;
        const std::int32_t io = read_record(Units, lun, scratch);
        if (io != 0) {
            File_Utility::close_unit(Units, lun);
            Message_Handler::display_message(kOpenRoutine,
                                             "Error reading magic number from " + name + ". IOSTAT = " + iostat5(io),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
    }
    FileID = lun;
    return SUCCESS;
}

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
    Detail.clear();
    const std::int32_t io = read_record(Units, FileID, Payload, &Detail);
    if (io != 0) return io;
    if (Payload.size() != Expected) {
        const hesk::bin::SeqRecordReader* r = File_Utility::unit_reader(Units, FileID);
        Detail = record_length_message(r->path(), r->next_record() - 1, Payload.size(), Expected);
        return IOSTAT_RECORD_LENGTH;
    }
    return 0;
}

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
    if (Units.Units.count(FileID) == 0) return IOSTAT_NOT_OPEN;
    return File_Utility::close_unit(Units, FileID) ? 0 : IOSTAT_FRAME;
}

void discard_binary_file(File_Utility::Unit_Table& Units, std::int32_t FileID)
{
    File_Utility::discard_unit(Units, FileID);
}

std::uint64_t binary_file_size(const File_Utility::Unit_Table& Units, std::int32_t FileID)
{
    auto it = Units.Units.find(FileID);
    if (it == Units.Units.end()) return 0;
    struct stat st {};
    if (::stat(it->second.Name.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool array_bytes(std::uint64_t Size, std::initializer_list<std::int64_t> Extents, std::uint64_t& Bytes)
{
    std::uint64_t n = Size;
    for (const std::int64_t e : Extents) {
        if (e < 0 || __builtin_mul_overflow(n, static_cast<std::uint64_t>(e), &n)) return false;
    }
    Bytes = n;
    return true;
}

bool add_bytes(std::uint64_t a, std::uint64_t b, std::uint64_t& Sum) { return !__builtin_add_overflow(a, b, &Sum); }

bool record_fits(const File_Utility::Unit_Table& Units, std::int32_t FileID, std::uint64_t Bytes)
{
    return Bytes <= static_cast<std::uint64_t>(INT32_MAX) && Bytes <= binary_file_size(Units, FileID);
}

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

}  // namespace Binary_File_Utility
